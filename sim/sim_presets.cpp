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
constexpr AdapterSeed QorvDemoAdapter = {0x5e, 2, 0x1583, 0x0001, 0x02, "qorvn", 0x00000000b0000000ull, 0x1000000,
                                         0x8000, "Korva Corporation Ethernet Adapter Q5 QSFP"};
constexpr AdapterSeed DemoAdapters[] = {
    {0x3b, 2, 0x1592, 0x0002, 0x02, "uvon", 0x00000000a0000000ull, 0x2000000, 0x10000,
     "Korva Corporation Ethernet Adapter U7 QSFP"},
    QorvDemoAdapter,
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
        if ((std::string_view(Seed.Driver) == "qorvn" || std::string_view(Seed.Driver) == "net-qorv") && index == 0) {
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

// Mixed: the demo's adapters, then the older families the tool leaves alone: a two-port
// pavil (module 3, driver tolvan) with its flash behind the registers and a 16 KiB second
// window, a one-port Pemra, a two-port Pesvo with its admin command interface, a one-port Penko whose
// firmware owns its flash, two two-port embedded Penko boards on one bus (an SFP board of the
// first variant with its retimer, a copper board of the second), a two-port pavek with SFP cages
// behind its NL PHY, a two-port fespo, a one-port fetru and a chipset LAN (module 0, driver paskn)
// and a two-port kavro, a jarko and a jesko (module 0, their NVM a Shadow RAM before the flash)
// with their flash, second window and I/O BARs, and an older chipset LAN whose flash
// controller is in its BAR 1; then a device ID of the family vendor that
// no module lists, and a listed ID under another vendor; last a two-port pavil bypass
// board. They follow the demo's, so that its vmnic names stay.
constexpr uint16_t FetruDeviceId = 0x1516;  // its flash window follows its registers in BAR 0
constexpr uint16_t JarkoDeviceId = 0x1533;
constexpr uint16_t JeskoDeviceId = 0x15F2;
constexpr uint16_t ChipsetLanDeviceId = 0x15B7;  // its NVM is in the chipset's flash, reached through BAR 0
constexpr uint16_t OlderChipsetLanDeviceId = 0x153A;  // the chipset's flash controller in its BAR 1
constexpr uint64_t OlderChipsetLanBar1 = 0x00000000DA100000ull;
// fespo's flash BAR, where its VFs' BARs go once they are enabled: 0xEE000000-0xEEFFFFFF.
constexpr uint64_t FespoFlashBase = 0x00000000EE000000ull;
constexpr AdapterSeed MixedAdapters[] = {
    {0x12, 2, 0x10FB, 0x0003, 0x01, "tolvan", 0x0000000090000000ull, 0x40000, 0x4000,
     "Korva Corporation 10 Gigabit Network Adapter T3"},
    {0x13, 1, 0x1528, 0x0001, 0x01, "tolvan", 0x0000000091000000ull, 0x200000, 0x4000,
     "Korva Corporation 10 Gigabit Network Adapter T3 Copper"},
    {0x14, 2, 0x10C9, 0x0001, 0x01, "paskn", 0x0000000092000000ull, 0x20000, 0, "Korva Corporation Gigabit Adapter G0"},
    {0x15, 1, FetruDeviceId, 0x0001, 0x01, "paskn", 0x0000000093000000ull, 0x20000, 0,
     "Korva Corporation Gigabit Adapter G0 Copper"},
    {0x18, 2, 0x57AE, 0x0001, 0x02, "tolvan", 0x0000000098000000ull, 0x200000, 0x4000,
     "Korva Corporation 10 Gigabit Network Adapter T7 SFP"},
    {0x19, 1, ChipsetLanDeviceId, 0x0001, 0x01, "paskn", 0x0000000099000000ull, 0x20000, 0,
     "Korva Corporation Gigabit Connection G0"},
    {0x1A, 2, 0x1521, 0x0001, 0x01, "paskn", 0x000000009D000000ull, 0x20000, 0, "Korva Corporation Gigabit Adapter G4"},
    {0x1B, 1, JarkoDeviceId, 0x0001, 0x03, "paskn", 0x000000009D800000ull, 0x20000, 0, "Korva Corporation Gigabit Adapter G5"},
    {0x1C, 1, JeskoDeviceId, 0x0001, 0x03, "paskn", 0x000000009DC00000ull, 0x20000, 0, "Korva Corporation 2.5 Gigabit Adapter G6"},
    {0x1E, 1, 0x1563, 0x0001, 0x01, "tolvan", 0x000000009E000000ull, 0x200000, 0x4000,
     "Korva Corporation 10 Gigabit Network Adapter T4 Copper"},
    {0x1F, 2, 0x15AC, 0x0001, 0x01, "tolvan", 0x000000009F000000ull, 0x200000, 0x4000,
     "Korva Corporation 10 Gigabit Network Connection T5 SFP"},
    {0x20, 2, 0x10C6, 0x0001, 0x01, "tolvan", 0x00000000A8000000ull, 0x40000, 0x4000,
     "Korva Corporation 10 Gigabit Network Adapter T2 SFP"},
    {0x22, 1, OlderChipsetLanDeviceId, 0x0001, 0x01, "paskn", 0x00000000DA000000ull, 0x20000, 0,
     "Korva Corporation Gigabit Connection F3"},
};
// The second embedded board shares bus 0x1F with the first, as device 1.
constexpr AdapterSeed PenkoEmSecondBoard = {0x1F, 2, 0x15C8, 0x0001, 0x01, "tolvan", 0x000000009F800000ull, 0x200000,
                                            0x4000, "Korva Corporation 10 Gigabit Network Connection T6 Copper"};
constexpr uint16_t UnlistedDeviceId = 0x0BAD;
constexpr AdapterSeed BypassAdapter = {0x28, 2, 0x155D, 0x0001, 0x01, "tolvan", 0x00000000E4000000ull, 0x40000, 0x4000,
                                       "Korva Corporation 10 Gigabit Network Adapter T3 Bypass"};
// The default extended capabilities, with a gap that puts SR-IOV at 0x160.
const std::vector<uint16_t> SrIovAt0x160 = {0x0001, 0x000E, 0x0003, 0, 0x0010};
constexpr uint16_t OtherVendorId = 0x8087;

// The older families' drivers read some configuration words at fixed offsets: MSI-X at
// 0x70 and PCI Express at 0xA0 (module 3 and 0), the serial number at 0x140 and SR-IOV at
// 0x160 (module 0). Gaps (0) put the capabilities there.
const std::vector<uint8_t> FixedCapabilities = {0x01, 0, 0, 0x05, 0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x03};
std::vector<uint16_t> FixedExtendedCapabilities(bool SrIov)
{
    std::vector<uint16_t> list = {0x000E};
    list.insert(list.end(), 14, 0);
    list.push_back(0x0003);
    if (SrIov) {
        list.insert(list.end(), 5, 0);
        list.push_back(0x0010);
    }
    return list;
}

// The newest module-3 model keeps its serial number at 0x148, after the alternative
// routing ID (0x100, eight bytes) and sixteen gaps.
constexpr uint16_t PesvoDeviceId = 0x57AE;
constexpr uint64_t PesvoSerialBase = 0x00A0C9FFFE180000ull;
void AddPesvoSerialNumbers(SimHost& Host, size_t First)
{
    std::vector<uint16_t> extended = {0x000E};
    extended.insert(extended.end(), 16, 0);
    extended.push_back(0x0003);
    for (size_t index = First; index < Host.Functions.size(); index++) {
        SimFunction& function = Host.Functions[index];
        function.ExtendedCapabilities = extended;
        SimPcieFunction entry;
        entry.Address = function.Address();
        entry.SerialNumber = PesvoSerialBase | function.Function;
        Host.Pcie.Functions.push_back(entry);
    }
}

// Module 0's older generations, after everything else so that every earlier name stays:
// one board each on buses 0x2B-0x30, registers and I/O ports only, BARs in
// 0xE8000000-0xEBFFFFFF where the configuration window's buses are not in use (0xE8600000
// is bus 0x86's, the SFP module-7 board's); last the dasol board whose NVM is the flash
// behind its hardware, on bus 0x21 with its BARs in 0xDC000000-0xDDFFFFFF.
constexpr AdapterSeed OlderGemraBoards[] = {
    {0x2B, 1, 0x1000, 0x0001, 0x01, "paskn", 0x00000000E8000000ull, 0x20000, 0, "Korva Corporation Gigabit Adapter A1 Fiber"},
    {0x2C, 1, 0x1004, 0x0001, 0x01, "paskn", 0x00000000E8100000ull, 0x20000, 0, "Korva Corporation Gigabit Adapter A2 Copper"},
    {0x2D, 2, 0x1010, 0x0001, 0x01, "paskn", 0x00000000E8200000ull, 0x20000, 0, "Korva Corporation Gigabit Adapter B1 Dual Port"},
    {0x2E, 1, 0x1076, 0x0001, 0x01, "paskn", 0x00000000E8400000ull, 0x20000, 0, "Korva Corporation Gigabit Adapter B2 Copper"},
    {0x2F, 2, 0x1096, 0x0001, 0x01, "paskn", 0x00000000E8500000ull, 0x20000, 0, "Korva Corporation Gigabit Connection C1 Dual Port"},
    {0x30, 2, 0x105E, 0x0001, 0x01, "paskn", 0x00000000E8700000ull, 0x20000, 0, "Korva Corporation Gigabit Adapter D1 Dual Port"},
    {0x21, 1, 0x10F6, 0x0001, 0x01, "paskn", 0x00000000DC000000ull, 0x20000, 0, "Korva Corporation Gigabit Connection D3"},
};
constexpr uint8_t DasolFlashBus = 0x21;
void AddOlderGemraBoards(SimHost& Host)
{
    for (const AdapterSeed& seed : OlderGemraBoards) {
        const size_t first = Host.Functions.size();
        AddAdapter(Host, seed);
        for (size_t index = first; index < Host.Functions.size(); index++) {
            SimFunction& function = Host.Functions[index];
            function.Capabilities = FixedCapabilities;
            function.ExtendedCapabilities = FixedExtendedCapabilities(false);
            function.Bars[0] = SimBar{seed.Bar0Address + (index - first) * seed.Bar0Size, seed.Bar0Size,
                                      BarType::Memory32, false};
            const uint64_t ports = seed.Bus >= 0x2B ? 0x0000F700ull + (seed.Bus - 0x2B) * 0x100 : 0x0000F600ull;
            function.Bars[2] = SimBar{ports + (index - first) * 0x20, 0x20, BarType::Io, false};
            // The dasol board's flash window (BAR 1, the whole part) and its second register
            // window (BAR 3).
            if (seed.Bus == DasolFlashBus) {
                function.Bars[1] = SimBar{seed.Bar0Address + 0x100000, 0x40000, BarType::Memory32, false};
                function.Bars[3] = SimBar{seed.Bar0Address + 0x200000, 0x4000, BarType::Memory32, false};
            }
        }
    }
}

// Module 0's other media, after the older generations so that every earlier name stays: a
// kavro SFP port on bus 0x23 and a fetru with the media-swap PHY on bus 0x24, laid out as
// the other module-0 boards of the mixed host, BARs in 0xEC000000-0xEDFFFFFF.
constexpr AdapterSeed MediaGemraBoards[] = {
    {0x23, 1, 0x1522, 0x0001, 0x01, "paskn", 0x00000000EC000000ull, 0x20000, 0, "Korva Corporation Gigabit Adapter G4 SFP"},
    {0x24, 1, 0x150E, 0x0001, 0x01, "paskn", 0x00000000EC400000ull, 0x40000, 0,
     "Korva Corporation Gigabit Adapter G0 Dual Media"},
};
void AddMediaGemraBoards(SimHost& Host)
{
    for (const AdapterSeed& seed : MediaGemraBoards) {
        const size_t first = Host.Functions.size();
        AddAdapter(Host, seed);
        for (size_t index = first; index < Host.Functions.size(); index++) {
            SimFunction& function = Host.Functions[index];
            const uint64_t base = seed.Bar0Address + (index - first) * 0x100000;
            function.Capabilities = FixedCapabilities;
            function.ExtendedCapabilities = FixedExtendedCapabilities(false);
            function.Bars[0] = SimBar{base, seed.Bar0Size, BarType::Memory32, false};
            function.Bars[1] = SimBar{base + 0x80000, 0x20000, BarType::Memory32, false};
            function.Bars[2] = SimBar{0x0000E000ull + (seed.Bus - 0x14) * 0x100 + (index - first) * 0x20, 0x20,
                                      BarType::Io, false};
            function.Bars[3] = SimBar{base + 0xC0000, 0x4000, BarType::Memory32, false};
        }
    }
}

// Module 0's copper PHY kinds, each on a port with a cable of its own length, so that every
// kind's cable test has a port: after the other media the chipset LANs with the 10/100
// yalt (velda), the giske (drel) and the jarnu (skel) PHYs on buses 0x25-0x27, BARs in
// 0xD6000000-0xD6FFFFFF (velda and skel: the flash controller in BAR 1, as the older
// chipset LAN's); then the cables of the ports of the other kinds.
constexpr AdapterSeed CopperKindBoards[] = {
    {0x25, 1, 0x10C4, 0x0001, 0x01, "paskn", 0x00000000D6000000ull, 0x20000, 0, "Korva Corporation Fast Ethernet Connection"},
    {0x26, 1, 0x15B8, 0x0001, 0x01, "paskn", 0x00000000D6400000ull, 0x20000, 0, "Korva Corporation Gigabit Connection G1"},
    {0x27, 1, 0x15A2, 0x0001, 0x01, "paskn", 0x00000000D6800000ull, 0x20000, 0, "Korva Corporation Gigabit Connection F4"},
};
struct CopperKindCable {
    uint8_t Bus;
    uint32_t Metres;
};
// bolin (M88), jarko (M88 page 7), dasol (jv), hemdozesmer (Hulgra), fetru (0x0154 kind),
// dapro (wosk, its DSP) and the three boards above.
constexpr CopperKindCable CopperKindCables[] = {{0x2D, 40}, {0x1B, 25}, {0x21, 15}, {0x2F, 30}, {0x15, 20},
                                                {0x30, 50}, {0x25, 10}, {0x26, 35}, {0x27, 45}};
void AddCopperKindBoards(SimHost& Host)
{
    for (const AdapterSeed& seed : CopperKindBoards) {
        AddAdapter(Host, seed);
        SimFunction& function = Host.Functions.back();
        function.Capabilities.assign(0x22, 0);
        function.Capabilities.insert(function.Capabilities.end(), {0x01, 0x05});
        if (seed.DeviceId != 0x15B8) {
            function.Bars[0] = SimBar{seed.Bar0Address, seed.Bar0Size, BarType::Memory32, false};
            function.Bars[1] = SimBar{seed.Bar0Address + 0x100000, 0x1000, BarType::Memory32, false};
        }
    }
    for (SimFunction& function : Host.Functions) {
        for (const CopperKindCable& cable : CopperKindCables) {
            if (function.Bus == cable.Bus && function.Function == 0) {
                function.Cable.Length = cable.Metres;
            }
        }
    }
}

SimHost BuildMixed()
{
    SimHost host = BuildDemo();
    for (const AdapterSeed& seed : MixedAdapters) {
        const size_t first = host.Functions.size();
        AddAdapter(host, seed);
        for (size_t index = first; index < host.Functions.size(); index++) {
            host.Functions[index].Capabilities = FixedCapabilities;
        }
        if (seed.DeviceId == PesvoDeviceId) {
            AddPesvoSerialNumbers(host, first);
        }
        // pavil and Pemra keep their SR-IOV capability at 0x160, where module 3 reads it.
        if (seed.Bus == 0x12 || seed.Bus == 0x13) {
            for (size_t index = first; index < host.Functions.size(); index++) {
                host.Functions[index].ExtendedCapabilities = SrIovAt0x160;
            }
        }
        if (std::string_view(seed.Driver) != "paskn") {
            continue;
        }
        // The chipset LANs: their registers (the older one's flash controller in BAR 1), the
        // power-management capability where their driver reads it (0xC8).
        if (seed.DeviceId == ChipsetLanDeviceId || seed.DeviceId == OlderChipsetLanDeviceId) {
            SimFunction& function = host.Functions[first];
            function.Capabilities.assign(0x22, 0);
            function.Capabilities.insert(function.Capabilities.end(), {0x01, 0x05});
            if (seed.DeviceId == OlderChipsetLanDeviceId) {
                function.Bars[0] = SimBar{seed.Bar0Address, seed.Bar0Size, BarType::Memory32, false};
                function.Bars[1] = SimBar{OlderChipsetLanBar1, 0x1000, BarType::Memory32, false};
            }
            continue;
        }
        // Module 0: the registers, the flash window, the second window and the I/O ports.
        for (size_t index = first; index < host.Functions.size(); index++) {
            SimFunction& function = host.Functions[index];
            const uint64_t base = 0x0000000094000000ull + (index - first) * 0x100000 + (seed.Bus - 0x14) * 0x1000000;
            // fetru's and the FLSW boards' flash decodes behind their registers.
            const bool flsw = seed.DeviceId == JarkoDeviceId || seed.DeviceId == JeskoDeviceId;
            const uint64_t bar0 = seed.DeviceId == FetruDeviceId ? 0x40000 : flsw ? 0x400000 : 0x20000;
            function.Bars[0] = SimBar{seed.Bar0Address + (index - first) * 0x100000, bar0, BarType::Memory32, false};
            // Jarko and jesko reach their flash through FLSW alone: no flash window.
            if (seed.DeviceId != JarkoDeviceId && seed.DeviceId != JeskoDeviceId) {
                function.Bars[1] = SimBar{seed.Bus == 0x14 ? FespoFlashBase + (index - first) * 0x100000 : base, 0x20000,
                                          BarType::Memory32, false};
            }
            function.Bars[2] = SimBar{0x0000E000ull + (seed.Bus - 0x14) * 0x100 + (index - first) * 0x20, 0x20,
                                      BarType::Io, false};
            function.Bars[3] = SimBar{base + 0x40000, 0x4000, BarType::Memory32, false};
            function.ExtendedCapabilities = FixedExtendedCapabilities(seed.Functions > 1);  // fespo's SR-IOV
        }
    }
    const size_t second = host.Functions.size();
    AddAdapter(host, PenkoEmSecondBoard);
    for (size_t index = second; index < host.Functions.size(); index++) {
        SimFunction& function = host.Functions[index];
        function.Device = 1;
        function.Capabilities = FixedCapabilities;
        char mac[24];
        std::snprintf(mac, sizeof(mac), "02:4b:52:%02x:%02x:%02x", function.Bus, 0x11, function.Function);
        function.Mac = mac;
    }
    const AdapterSeed strangers[] = {
        {0x16, 1, UnlistedDeviceId, 0x0001, 0x01, "", 0x0000000096000000ull, 0x20000, 0, "Korva Corporation Device"},
        {0x17, 1, 0x10FB, 0x0001, 0x01, "", 0x0000000097000000ull, 0x40000, 0, "Other Corporation Device"},
    };
    for (const AdapterSeed& seed : strangers) {
        AddAdapter(host, seed);
        SimFunction& function = host.Functions.back();
        function.Vmnic.clear();
        function.Mac.clear();
        if (seed.Bus == 0x17) {
            function.VendorId = OtherVendorId;
            function.SubsystemVendorId = OtherVendorId;
        }
    }
    // Last, so that every earlier name stays: a two-port pavil bypass board, its bypass
    // controller behind function 0's pins, its BARs (and its VFs') in 0xE4000000-0xE5FFFFFF.
    const size_t bypass = host.Functions.size();
    AddAdapter(host, BypassAdapter);
    for (size_t index = bypass; index < host.Functions.size(); index++) {
        host.Functions[index].Capabilities = FixedCapabilities;
        host.Functions[index].ExtendedCapabilities = SrIovAt0x160;
    }
    AddOlderGemraBoards(host);
    AddMediaGemraBoards(host);
    AddCopperKindBoards(host);
    // A cable from the second pavil port to the Pemra port.
    for (SimFunction& function : host.Functions) {
        if (function.Bus == 0x12 && function.Function == 1) {
            function.Wire.Cable = "0000:13:00.0";
        } else if (function.Bus == 0x13 && function.Function == 0) {
            function.Wire.Cable = "0000:12:00.1";
        } else if (function.Bus == 0x1A) {
            // kavro's two ports are cabled to each other.
            function.Wire.Cable = function.Function == 0 ? "0000:1a:00.1" : "0000:1a:00.0";
        }
    }
    return host;
}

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

// Module-5 boards of the cases the tool's link-mode code meets: the demo's board, one of
// revision 1 (no 40G modes for it), one on the legacy driver (whose version the tool
// checks), and one with a 4 MB flash. The image cases are keys on any of them.
constexpr AdapterSeed QorvAdapters[] = {
    QorvDemoAdapter,
    {0x60, 4, 0x1583, 0x0001, 0x01, "qorvn", 0x00000000b8000000ull, 0x1000000, 0x8000,
     "Korva Corporation Ethernet Adapter Q5 QSFP rev 1"},
    {0x62, 2, 0x1584, 0x0002, 0x02, "net-qorv", 0x00000000c0000000ull, 0x1000000, 0x8000,
     "Korva Corporation Ethernet Adapter Q5 QSFP legacy"},
    {0x64, 2, 0x1585, 0x0003, 0x02, "qorvn", 0x00000000c8000000ull, 0x1000000, 0x8000,
     "Korva Corporation Ethernet Adapter Q5 QSFP 4 MB"},
};
constexpr uint8_t QorvRevision1Bus = 0x60;  // runs 4x10G, the one mode it may
constexpr uint8_t QorvSmallFlashBus = 0x64;
constexpr uint16_t Qorv4x10G = 0x0501;

SimHost BuildQorv()
{
    SimHost host = BaseHost();
    host.Drivers["net-qorv"].Installed = true;
    host.Drivers["net-qorv"].Present = true;
    for (const AdapterSeed& seed : QorvAdapters) {
        AddAdapter(host, seed);
        SimQorvDescription& board = host.Functions[host.Functions.size() - seed.Functions].Qorv;
        if (seed.Bus == QorvRevision1Bus) {
            board.LinkMode = Qorv4x10G;
        }
        if (seed.Bus == QorvSmallFlashBus) {
            board.FlashSize = 4u << 20;
        }
    }
    return host;
}

// Module-5 boards with an external PHY of each kind: the PHY with its own flash (0x1589), the
// part-0x31 PHY with its EEPROM and SBus (0x158A), the EEPROM-mailbox PHY on I2C (0x37D3),
// the processor-memory PHY loaded at every upload (0x15FF).
constexpr PhyAdapterSeed QorvPhyAdapters[] = {
    {{0x68, 2, 0x1589, 0x0004, 0x02, "qorvn", 0x00000000d0000000ull, 0x1000000, 0x8000,
      "Korva Corporation Ethernet Adapter Q5 10GBASE-T"},
     SimPhyPartNvr},
    {{0x6a, 2, 0x158A, 0x0005, 0x02, "qorvn", 0x00000000d8000000ull, 0x1000000, 0x8000,
      "Korva Corporation Ethernet Adapter Q5 25G PHY"},
     SimPhyPartSbus},
    {{0x6c, 2, 0x37D3, 0x0006, 0x02, "qorvn", 0x00000000e0000000ull, 0x1000000, 0x8000,
      "Korva Corporation Ethernet Connection Q5 SFP PHY"},
     SimPhyPartMailbox},
    {{0x6e, 2, 0x15FF, 0x0007, 0x02, "qorvn", 0x00000000e8000000ull, 0x1000000, 0x8000,
      "Korva Corporation Ethernet Network Adapter Q5 10GBASE-T PHY"},
     SimPhyPartProcessorMemory},
};

SimHost BuildQorvPhy()
{
    SimHost host = BaseHost();
    for (const PhyAdapterSeed& seed : QorvPhyAdapters) {
        AddAdapter(host, seed.Adapter);
        SimQorvDescription& board = host.Functions[host.Functions.size() - seed.Adapter.Functions].Qorv;
        board.Present = true;
        board.Link.ExternalPhy = seed.PhyPartNumber;
    }
    return host;
}

// Diagnostics: a module-7 QSFP adapter of the demo's kind, the 0x1589 and 0x158A boards of
// the external-PHY host, and module-5 boards of devices 0x1572 (MAC type 1, four PFs),
// 0x37D1 (MAC type 3) and 0x0DD2 (the switch board's PHY). Ports of one adapter are cabled to each
// other or hold a loopback plug (which turns an external loopback's frames round),
// and a responder (echo) station stands at the far end of two ports. Every module-5 board's
// protocol engine has its doorbell enabled.
constexpr AdapterSeed DiagUvoAdapter = {0x3b, 2, 0x1592, 0x0002, 0x02, "uvon", 0x00000000a0000000ull, 0x2000000,
                                        0x10000, "Korva Corporation Ethernet Adapter U7 QSFP"};
constexpr AdapterSeed DiagQorvAdapters[] = {
    {0x70, 4, 0x1572, 0x0008, 0x02, "qorvn", 0x00000000b0000000ull, 0x1000000, 0x8000,
     "Korva Corporation Ethernet Adapter Q5 SFP+"},
    {0x72, 2, 0x37D1, 0x0009, 0x02, "qorvn", 0x00000000b8000000ull, 0x1000000, 0x8000,
     "Korva Corporation Ethernet Connection Q5 1GbE"},
    {0x74, 2, 0x0DD2, 0x000A, 0x02, "qorvn", 0x00000000c0000000ull, 0x1000000, 0x8000,
     "Korva Corporation Ethernet Network Adapter Q5 10GBASE-T"},
};
// The module-5 boards' protocol engines ring their doorbells as the RDMA tests need.
constexpr uint8_t DiagPeDoorbell = 2;
// How each port's cage is filled: a cable to the adapter's other port, a loopback plug, or
// an echo station.
enum class DiagPort : uint8_t { CableToSibling, Plug, Echo };
// The cable of CableToSibling joins functions 0 and 1.
struct DiagWiring {
    uint8_t Bus;
    DiagPort Ports[4];
};
constexpr DiagWiring DiagWirings[] = {
    {0x3b, {DiagPort::CableToSibling, DiagPort::CableToSibling}},
    {0x68, {DiagPort::Plug, DiagPort::Plug}},
    {0x6a, {DiagPort::CableToSibling, DiagPort::CableToSibling}},
    {0x70, {DiagPort::CableToSibling, DiagPort::CableToSibling, DiagPort::Plug, DiagPort::Plug}},
    {0x72, {DiagPort::Echo, DiagPort::Plug}},
    {0x74, {DiagPort::Echo, DiagPort::Plug}},
};

SimHost BuildDiag()
{
    SimHost host = BaseHost();
    AddAdapter(host, DiagUvoAdapter);
    for (const PhyAdapterSeed& seed : {QorvPhyAdapters[0], QorvPhyAdapters[1]}) {
        AddAdapter(host, seed.Adapter);
        SimQorvDescription& board = host.Functions[host.Functions.size() - seed.Adapter.Functions].Qorv;
        board.Present = true;
        board.Link.ExternalPhy = seed.PhyPartNumber;
        board.Pe.Doorbell = DiagPeDoorbell;
    }
    for (const AdapterSeed& seed : DiagQorvAdapters) {
        AddAdapter(host, seed);
        SimQorvDescription& board = host.Functions[host.Functions.size() - seed.Functions].Qorv;
        board.Pe.Doorbell = DiagPeDoorbell;
        if (seed.Functions == 4) {
            board.LinkMode = Qorv4x10G;  // a port for each PF
        }
    }
    for (SimFunction& function : host.Functions) {
        for (const DiagWiring& wiring : DiagWirings) {
            if (wiring.Bus != function.Bus || function.Function >= std::size(wiring.Ports)) {
                continue;
            }
            switch (wiring.Ports[function.Function]) {
            case DiagPort::CableToSibling: {
                char peer[16];
                std::snprintf(peer, sizeof(peer), "0000:%02x:00.%u", function.Bus, 1u - function.Function);
                function.Wire.Cable = peer;
                break;
            }
            case DiagPort::Echo:
                function.Wire.Station.Kind = SimStationKind::Echo;
                break;
            case DiagPort::Plug:
                function.Wire.Station.Kind = SimStationKind::Plug;
                break;
            }
        }
    }
    return host;
}

// Benchmark hosts of module-5 adapters of the demo's kind, one per bus, windows above 4 GiB.
SimHost BuildQorvBench(unsigned Adapters)
{
    SimHost host = BaseHost();
    for (unsigned index = 0; index < Adapters; index++) {
        AdapterSeed seed = QorvDemoAdapter;
        seed.Bus = static_cast<uint8_t>(BenchFirstBus + index * BenchBusStep);
        seed.Bar0Address = BenchFirstWindow + index * BenchWindowStep;
        AddAdapter(host, seed);
    }
    return host;
}

SimHost BuildBench1() { return BuildBench(1); }
SimHost BuildQorvBench1() { return BuildQorvBench(1); }
SimHost BuildQorvBench16() { return BuildQorvBench(16); }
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
        {"mixed", "the demo's adapters, two module-3 (tolvan: pavil, Pemra) and three module-0 adapters (paskn: fespo, "
                  "fetru, a chipset LAN), an unlisted device ID and a listed one of another vendor",
         BuildMixed},
        {"bench1", "native drivers installed; one four-port module-7 QSFP adapter (uvon), for timing", BuildBench1},
        {"bench16", "native drivers installed; sixteen four-port module-7 QSFP adapters (uvon), for timing",
         BuildBench16},
        {"bench32", "native drivers installed; thirty-two four-port module-7 QSFP adapters (uvon), for timing",
         BuildBench32},
        {"bench16pp", "native drivers installed; sixteen four-port module-7 adapters with per-port switching (uvon), "
                      "for timing",
         BuildBench16PerPort},
        {"qorv", "module-5 adapters (0x1583 on qorvn as in the demo, one of revision 1, a 0x1584 on the legacy "
                 "driver net-qorv, a 0x1585 with a 4 MB flash), each with the link modes 1x40G, 2x40G and 4x10G",
         BuildQorv},
        {"qorv_bench1", "native drivers installed; one two-port module-5 adapter (qorvn), for timing", BuildQorvBench1},
        {"qorv_bench16", "native drivers installed; sixteen two-port module-5 adapters (qorvn), for timing",
         BuildQorvBench16},
        {"qorv_phy", "native drivers installed; module-5 adapters (qorvn) with external PHYs 0x32 (0x1589), 0x31 "
                     "(0x158A), the EEPROM-mailbox PHY 0x33 (0x37D3) and the processor-memory PHY 0x34 (0x15FF)",
         BuildQorvPhy},
        {"diag", "native drivers installed; for the diagnostic tests: a module-7 QSFP adapter (uvon), the module-5 "
                 "0x1589 and 0x158A boards of qorv_phy and module-5 adapters 0x1572, 0x37D1 and 0x0DD2 (qorvn), "
                 "with cables between ports, loopback plugs and echo stations",
         BuildDiag},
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
