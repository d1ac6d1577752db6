// The presets of vornsim create: the installed drivers every host starts with, and one
// table of adapters per preset (IDs kept here, in one place, to be changed easily).
#include "sim/sim_presets.h"

#include <cstdio>
#include <optional>

#include "sim/uvo/uvo_firmware.h"

namespace sim {

namespace {

constexpr uint16_t KorvaVendorId = 0x8086;

// Native and legacy drivers as a freshly installed host has them.
struct DriverSeed {
    const char* Name;
    const char* Version;
    bool Installed;
};
constexpr DriverSeed DriverSeeds[] = {
    {"qorvn", "2.6.5.0", true},       {"paskn", "1.4.2.0", true},    {"tolvan", "1.16.2.0", true},
    {"uvon", "1.14.2.0", true},       {"tolvan_ens", "1.6.1.0", true}, {"qorvn_ens", "2.2.1.0", true},
    {"net-pask", "2.4.0.1", false},   {"net-tolva", "3.7.13.7", false}, {"net-qorv", "2.1.4.0", false},
    {"net-uvo", "1.2.0.0", false},
};

// One physical adapter: its functions share IDs, BAR layout and driver.
struct AdapterSeed {
    uint8_t Bus;
    uint8_t Functions;
    uint16_t DeviceId;
    uint16_t SubsystemId;
    uint8_t Revision;
    const char* Driver;
    uint64_t Bar0Address;  // of function 0; each next function follows at Bar0Size
    uint64_t Bar0Size;
    uint64_t Bar3Size;     // MSI-X window, 0 for none
    const char* Description;
};

// Demo: module-7 adapters (driver uvon) of three kinds: a two-quad QSFP and an SFP one of
// the generation with S-IOV, and a one-quad QSFP one without; and a module-5 adapter
// (driver qorvn). The first two keep the buses and vmnic names they always had.
constexpr AdapterSeed DemoAdapters[] = {
    {0x3b, 2, 0x1592, 0x0002, 0x02, "uvon", 0x00000000a0000000ull, 0x2000000, 0x10000,
     "Korva Corporation Ethernet Adapter U7 QSFP"},
    {0x5e, 2, 0x1583, 0x0001, 0x02, "qorvn", 0x00000000b0000000ull, 0x1000000, 0x8000,
     "Korva Corporation Ethernet Adapter Q5 QSFP"},
    {0x86, 2, 0x1593, 0x0003, 0x02, "uvon", 0x00000000c0000000ull, 0x2000000, 0x10000,
     "Korva Corporation Ethernet Adapter U7 SFP"},
    {0xaf, 1, 0x188B, 0x0001, 0x01, "uvon", 0x00000000d0000000ull, 0x2000000, 0x10000,
     "Korva Corporation Ethernet Adapter U7 QSFP Gen4"},
};

SimHost BaseHost()
{
    SimHost host;
    for (const DriverSeed& seed : DriverSeeds) {
        SimDriver driver;
        driver.Version = seed.Version;
        driver.Installed = seed.Installed;
        driver.Present = seed.Installed;
        host.Drivers[seed.Name] = driver;
    }
    return host;
}

void AddAdapter(SimHost& Host, const AdapterSeed& Seed)
{
    for (uint8_t index = 0; index < Seed.Functions; index++) {
        SimFunction function;
        function.Bus = Seed.Bus;
        function.Device = 0;
        function.Function = index;
        function.VendorId = KorvaVendorId;
        function.DeviceId = Seed.DeviceId;
        function.SubsystemVendorId = KorvaVendorId;
        function.SubsystemId = Seed.SubsystemId;
        function.Revision = Seed.Revision;
        function.ClassCode = 0x020000;
        function.InterruptLine = static_cast<uint8_t>(0x0B + index);
        function.Bars[0] = SimBar{Seed.Bar0Address + index * Seed.Bar0Size, Seed.Bar0Size, BarType::Memory64, true};
        if (Seed.Bar3Size != 0) {
            function.Bars[3] = SimBar{Seed.Bar0Address + Seed.Functions * Seed.Bar0Size + index * Seed.Bar3Size,
                                      Seed.Bar3Size, BarType::Memory64, true};
        }
        function.Capabilities = {0x01, 0x05, 0x11, 0x10, 0x03};
        function.ExtendedCapabilities = {0x0001, 0x000E, 0x0003, 0x0010};
        function.Driver = Seed.Driver;
        function.Vmnic = "vmnic" + std::to_string(Host.Functions.size());
        char mac[24];
        std::snprintf(mac, sizeof(mac), "02:4b:52:%02x:%02x:%02x", Seed.Bus, 0x10, index);
        function.Mac = mac;
        function.Description = Seed.Description;
        if (std::string_view(Seed.Driver) == "uvon") {
            function.Uvo = UvoDefaultDescription(Seed.DeviceId);
        }
        if (std::string_view(Seed.Driver) == "qorvn" && index == 0) {
            // The adapter's board, NVM and firmware, held by its first function: a port per function.
            function.Qorv.Present = true;
            function.Qorv.Ports = Seed.Functions;
        }
        Host.Functions.push_back(function);
    }
}

SimHost BuildDemo()
{
    SimHost host = BaseHost();
    for (const AdapterSeed& seed : DemoAdapters) {
        AddAdapter(host, seed);
    }
    return host;
}

SimHost BuildEmpty() { return BaseHost(); }

// External PHYs: two boards of the demo's SFP kind whose ports run through an external
// PHY, one of each part number (the netlist lists it, the firmware's MDIO commands reach it).
struct PhyAdapterSeed {
    AdapterSeed Adapter;
    uint8_t PhyPartNumber;
};
constexpr PhyAdapterSeed PhyAdapters[] = {
    {{0x3b, 2, 0x1593, 0x0004, 0x02, "uvon", 0x00000000a0000000ull, 0x2000000, 0x10000,
      "Korva Corporation Ethernet Adapter U7 SFP PHY-F"},
     SimPhyPartNvr},
    {{0x5e, 1, 0x1593, 0x0005, 0x02, "uvon", 0x00000000b0000000ull, 0x2000000, 0x10000,
      "Korva Corporation Ethernet Adapter U7 SFP PHY-E"},
     SimPhyPartSbus},
};

SimHost BuildPhy()
{
    SimHost host = BaseHost();
    for (const PhyAdapterSeed& seed : PhyAdapters) {
        const size_t first = host.Functions.size();
        AddAdapter(host, seed.Adapter);
        for (size_t index = first; index < host.Functions.size(); index++) {
            host.Functions[index].Uvo.ExternalPhy.PartNumber = seed.PhyPartNumber;
        }
    }
    return host;
}

// Benchmark hosts: module-7 four-port QSFP adapters of the demo's QSFP kind, one per bus,
// their windows above 4 GiB so that any number of them stays clear of the low ranges.
constexpr AdapterSeed BenchAdapter = {0x00, 4, 0x1592, 0x0002, 0x02, "uvon", 0, 0x2000000, 0x10000,
                                      "Korva Corporation Ethernet Adapter U7 QSFP"};
constexpr uint8_t BenchFirstBus = 0x18;
constexpr uint8_t BenchBusStep = 0x06;
constexpr unsigned BenchAdaptersMax = 32;
static_assert(BenchFirstBus + (BenchAdaptersMax - 1) * BenchBusStep <= 0xFF, "every bench adapter has a bus");
constexpr uint64_t BenchFirstWindow = 0x0000002000000000ull;
constexpr uint64_t BenchWindowStep = 0x10000000;  // four BAR 0 windows and four MSI-X windows
constexpr uint8_t BenchActiveOption = 1;  // 2x2x50 of the QSFP kind's table: a port for each function

SimHost BuildBench(unsigned Adapters, uint16_t DeviceId = BenchAdapter.DeviceId)
{
    SimHost host = BaseHost();
    for (unsigned index = 0; index < Adapters; index++) {
        AdapterSeed seed = BenchAdapter;
        seed.DeviceId = DeviceId;
        seed.Bus = static_cast<uint8_t>(BenchFirstBus + index * BenchBusStep);
        seed.Bar0Address = BenchFirstWindow + index * BenchWindowStep;
        AddAdapter(host, seed);
    }
    for (SimFunction& function : host.Functions) {
        function.Uvo.ActiveOption = BenchActiveOption;
    }
    return host;
}

// PCI Express slots: a hot-plug slot with power controller and indicator holding a
// two-port module-7 adapter whose payload size is above its port's, a hot-plug slot
// without power controller holding a module-5 adapter, and a module-7 adapter behind a
// switch on a port without slot.
struct PcieSeed {
    uint8_t Bus;
    uint8_t Device;
    uint16_t DeviceId;
    uint8_t Secondary;
    uint8_t Subordinate;
    std::optional<SimPcieSlot> Slot;
};
constexpr uint8_t PciePayload256 = 1;
constexpr uint8_t PciePayload512 = 2;
constexpr uint64_t PcieSerialBase = 0x0011223344550000ull;

SimHost BuildPcie()
{
    SimHost host = BaseHost();
    SimPcieSlot powered;
    SimPcieSlot unpowered;
    unpowered.PowerController = false;
    const PcieSeed ports[] = {
        {0x00, 0x01, 0x1901, 0x01, 0x01, powered},   {0x00, 0x02, 0x1902, 0x02, 0x02, unpowered},
        {0x00, 0x03, 0x1903, 0x03, 0x05, std::nullopt}, {0x03, 0x00, 0x1904, 0x04, 0x05, std::nullopt},
        {0x04, 0x00, 0x1905, 0x05, 0x05, std::nullopt},
    };
    for (const PcieSeed& seed : ports) {
        SimFunction port;
        port.Bus = seed.Bus;
        port.Device = seed.Device;
        port.VendorId = KorvaVendorId;
        port.DeviceId = seed.DeviceId;
        port.ClassCode = 0x060400;
        port.Capabilities = {0x10};
        port.Description = "Korva Corporation PCI Express Port";
        host.Functions.push_back(port);
        SimPcieFunction entry;
        entry.Address = port.Address();
        entry.Port = true;
        entry.SecondaryBus = seed.Secondary;
        entry.SubordinateBus = seed.Subordinate;
        entry.Slot = seed.Slot;
        entry.PayloadSize = PciePayload256;
        host.Pcie.Functions.push_back(entry);
    }
    const AdapterSeed adapters[] = {
        {0x01, 2, 0x1592, 0x0002, 0x02, "uvon", 0x00000000a0000000ull, 0x2000000, 0x10000,
         "Korva Corporation Ethernet Adapter U7 QSFP"},
        {0x02, 1, 0x1583, 0x0001, 0x02, "qorvn", 0x00000000b0000000ull, 0x1000000, 0x8000,
         "Korva Corporation Ethernet Adapter Q5 QSFP"},
        {0x05, 1, 0x1593, 0x0003, 0x02, "uvon", 0x00000000c0000000ull, 0x2000000, 0x10000,
         "Korva Corporation Ethernet Adapter U7 SFP"},
    };
    for (const AdapterSeed& seed : adapters) {
        const size_t first = host.Functions.size();
        AddAdapter(host, seed);
        for (size_t index = first; index < host.Functions.size(); index++) {
            const SimFunction& function = host.Functions[index];
            SimPcieFunction entry;
            entry.Address = function.Address();
            entry.PayloadSize = seed.Bus == 0x01 ? PciePayload512 : PciePayload256;
            entry.SerialNumber = PcieSerialBase | uint64_t{function.Bus} << 8 | function.Function;
            host.Pcie.Functions.push_back(entry);
        }
    }
    return host;
}

SimHost BuildBench1() { return BuildBench(1); }
SimHost BuildBench16() { return BuildBench(16); }
SimHost BuildBench32() { return BuildBench(32); }
// The same host of per-port switching adapters: each PF keeps a switch information per port.
constexpr uint16_t PerPortDeviceId = 0x188F;
SimHost BuildBench16PerPort() { return BuildBench(16, PerPortDeviceId); }

}  // namespace

const std::vector<SimPreset>& Presets()
{
    static const std::vector<SimPreset> presets = {
        {"demo", "native drivers installed; three module-7 adapters (uvon: QSFP, SFP, one-quad QSFP) and a module-5 adapter (qorvn)",
         BuildDemo},
        {"empty", "native drivers installed, no adapters", BuildEmpty},
        {"bench1", "native drivers installed; one four-port module-7 QSFP adapter (uvon), for timing", BuildBench1},
        {"bench16", "native drivers installed; sixteen four-port module-7 QSFP adapters (uvon), for timing",
         BuildBench16},
        {"bench32", "native drivers installed; thirty-two four-port module-7 QSFP adapters (uvon), for timing",
         BuildBench32},
        {"bench16pp", "native drivers installed; sixteen four-port module-7 adapters with per-port switching (uvon), "
                      "for timing",
         BuildBench16PerPort},
        {"phy", "native drivers installed; two module-7 SFP adapters (uvon) with external PHYs 0x32 and 0x31",
         BuildPhy},
        {"pcie", "PCI Express slots: a hot-plug slot with power controller holding a two-port module-7 adapter, one "
                 "without power controller (module 5), a module-7 adapter behind a switch",
         BuildPcie},
    };
    return presets;
}

const SimPreset* FindPreset(std::string_view Name)
{
    for (const SimPreset& preset : Presets()) {
        if (Name == preset.Name) {
            return &preset;
        }
    }
    return nullptr;
}

}  // namespace sim
