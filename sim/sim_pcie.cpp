// The PCI Express topology of the simulated host: its host.json section, the ports' and
// functions' registers in the configuration spaces, and the slot power and indicator
// model behind the ports' Slot Control.
#include "sim/sim_pcie.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "sim/core/device_store.h"
#include "sim/sim_host.h"
#include "sim/sim_json_fields.h"
#include "sim/sim_jx.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

using nlohmann::json;

// Offsets of the configuration space these registers live at.
constexpr size_t HeaderType = 0x0E;
constexpr size_t BusNumbers = 0x18;  // primary, secondary, subordinate of a type-1 header
constexpr size_t Command = 0x04;
constexpr size_t BarsStart = 0x10;
constexpr size_t BarsEnd = 0x28;
constexpr size_t CapabilityPointer = 0x34;
constexpr uint8_t PciExpressCapability = 0x10;
constexpr size_t ExtendedStart = 0x100;
constexpr uint16_t SerialNumberCapability = 0x0003;
// Registers of the PCI Express capability.
constexpr size_t ExpressCapabilities = 0x02;
constexpr size_t DeviceControl = 0x08;
constexpr size_t SlotCapabilities = 0x14;
constexpr size_t SlotControl = 0x18;
constexpr size_t SlotStatus = 0x1A;
constexpr uint16_t RootPortWithSlot = 0x0142;  // version 2, root port, slot implemented
constexpr uint16_t RootPort = 0x0042;
constexpr uint32_t SlotPowerController = 1u << 1;
constexpr uint32_t SlotPowerIndicator = 1u << 4;
constexpr uint32_t SlotHotPlugSurprise = 1u << 5;
constexpr uint32_t SlotHotPlugCapable = 1u << 6;
constexpr uint16_t ControlHotPlugInterrupt = 1u << 5;
constexpr uint16_t ControlPowerOff = 1u << 10;
constexpr uint32_t ControlIndicatorShift = 8;
constexpr uint16_t StatusPresence = 1u << 6;
constexpr uint16_t PayloadMask = 7u << 5;
constexpr uint32_t MaxPayloadCode = 5;  // 4096 bytes
constexpr size_t CapabilityWalkLimit = 48;

uint16_t Get16(const std::array<uint8_t, PciConfigSize>& Space, size_t At)
{
    return static_cast<uint16_t>(Space[At] | Space[At + 1] << 8);
}
void Put16(std::array<uint8_t, PciConfigSize>& Space, size_t At, uint16_t Value)
{
    Space[At] = static_cast<uint8_t>(Value);
    Space[At + 1] = static_cast<uint8_t>(Value >> 8);
}
void Put32(std::array<uint8_t, PciConfigSize>& Space, size_t At, uint32_t Value)
{
    Put16(Space, At, static_cast<uint16_t>(Value));
    Put16(Space, At + 2, static_cast<uint16_t>(Value >> 16));
}

// The PCI Express capability's offset in a space, or 0 (its registers lie within 0x100).
size_t FindExpressCapability(const std::array<uint8_t, PciConfigSize>& Space)
{
    const size_t at = SimFindCapability(Space, PciExpressCapability);
    return at + 0x20 <= 0x100 ? at : 0;
}

size_t FindSerialNumber(const std::array<uint8_t, PciConfigSize>& Space)
{
    size_t at = ExtendedStart;
    for (size_t hop = 0; hop < CapabilityWalkLimit && at >= ExtendedStart && at + 12 <= PciConfigSize; hop++) {
        const uint32_t header = Get16(Space, at) | static_cast<uint32_t>(Get16(Space, at + 2)) << 16;
        if ((header & 0xFFFF) == SerialNumberCapability) {
            return at;
        }
        at = (header >> 20) & 0xFFC;
    }
    return 0;
}

struct Location {
    uint16_t Segment = 0;
    uint8_t Bus = 0;
    uint8_t Device = 0;
    uint8_t Function = 0;
};

std::optional<Location> ParseLocation(std::string_view Address)
{
    Location location;
    if (!ParsePciAddress(Address, &location.Segment, &location.Bus, &location.Device, &location.Function)) {
        return std::nullopt;
    }
    return location;
}

// The port whose bus range holds the function.
bool Below(const SimPcieFunction& Port, const SimFunction& Function)
{
    const std::optional<Location> port = ParseLocation(Port.Address);
    return port && Port.Port && port->Segment == Function.Segment && Function.Bus >= Port.SecondaryBus &&
           Function.Bus <= Port.SubordinateBus;
}

uint16_t IndicatorBits(SlotIndicator Indicator)
{
    switch (Indicator) {
    case SlotIndicator::On:
        return 1;
    case SlotIndicator::Blink:
        return 2;
    case SlotIndicator::Off:
        return 3;
    }
    return 1;
}

constexpr const char* IndicatorNames[] = {"on", "blink", "off"};
constexpr size_t PcieFunctionMax = 256;  // ports and functions of the topology

// ---- host.json ----

SimPcieSlot SlotFromJson(const Fields& Object)
{
    SimPcieSlot slot;
    slot.HotPlugCapable = ReadBool(Object, "hot_plug", true);
    slot.PowerController = ReadBool(Object, "power_controller", true);
    slot.PowerIndicator = ReadBool(Object, "power_indicator", true);
    slot.Present = ReadBool(Object, "present", true);
    slot.IgnoresPower = ReadBool(Object, "ignore_power", false);
    const std::string power = ReadString(Object, "power", "on");
    if (power != "on" && power != "off") {
        throw Bad(FieldName(Object, "power") + " must be on or off");
    }
    slot.PoweredOff = power == "off";
    const std::string indicator = ReadString(Object, "indicator", "on");
    const auto* name = std::find(std::begin(IndicatorNames), std::end(IndicatorNames), indicator);
    if (name == std::end(IndicatorNames)) {
        throw Bad(FieldName(Object, "indicator") + " must be on, blink or off");
    }
    slot.Indicator = static_cast<SlotIndicator>(name - std::begin(IndicatorNames));
    return slot;
}

}  // namespace

size_t SimFindCapability(const std::array<uint8_t, PciConfigSize>& Space, uint8_t Id)
{
    size_t at = Space[CapabilityPointer] & ~size_t{3};
    for (size_t hop = 0; hop < CapabilityWalkLimit && at >= 0x40 && at + 2 <= 0x100; hop++) {
        if (Space[at] == Id) {
            return at;
        }
        at = Space[at + 1] & ~size_t{3};
    }
    return 0;
}

const SimPcieFunction* SimPcieTopology::Find(std::string_view Address) const
{
    for (const SimPcieFunction& function : Functions) {
        if (function.Address == Address) {
            return &function;
        }
    }
    return nullptr;
}

SimPcieFunction* SimPcieTopology::Find(std::string_view Address)
{
    return const_cast<SimPcieFunction*>(std::as_const(*this).Find(Address));
}

const char* SlotIndicatorName(SlotIndicator Indicator) { return IndicatorNames[static_cast<size_t>(Indicator)]; }

json PcieToJson(const SimPcieTopology& Topology)
{
    json section = json::array();
    for (const SimPcieFunction& function : Topology.Functions) {
        json entry = {{"address", function.Address}, {"payload", function.PayloadSize}};
        if (function.Port) {
            entry["port"] = {{"secondary", function.SecondaryBus}, {"subordinate", function.SubordinateBus}};
        }
        if (function.Slot) {
            const SimPcieSlot& slot = *function.Slot;
            entry["slot"] = {{"hot_plug", slot.HotPlugCapable},   {"power_controller", slot.PowerController},
                             {"power_indicator", slot.PowerIndicator}, {"present", slot.Present},
                             {"ignore_power", slot.IgnoresPower},   {"power", slot.PoweredOff ? "off" : "on"},
                             {"indicator", SlotIndicatorName(slot.Indicator)}};
        }
        if (function.SerialNumber) {
            char text[24];
            std::snprintf(text, sizeof(text), "0x%016llx", static_cast<unsigned long long>(*function.SerialNumber));
            entry["serial"] = text;
        }
        section.push_back(entry);
    }
    return section;
}

SimPcieTopology PcieFromJson(const Fields& Root)
{
    SimPcieTopology topology;
    const json& list = ListAt(Root, "pcie", PcieFunctionMax);
    for (size_t index = 0; index < list.size(); index++) {
        const Fields entry = ObjectAt(list[index], EntryName(Root, "pcie", index));
        SimPcieFunction function;
        function.Address = ReadString(entry, "address", "");
        function.PayloadSize = static_cast<uint8_t>(ReadNumber(entry, "payload", 0, MaxPayloadCode));
        if (entry.Value.contains("port")) {
            const Fields port = Section(entry, "port");
            function.Port = true;
            function.SecondaryBus = static_cast<uint8_t>(ReadNumber(port, "secondary", 0, UINT8_MAX));
            function.SubordinateBus =
                static_cast<uint8_t>(ReadNumber(port, "subordinate", function.SecondaryBus, UINT8_MAX));
        }
        if (entry.Value.contains("slot")) {
            function.Slot = SlotFromJson(Section(entry, "slot"));
        }
        if (entry.Value.contains("serial")) {
            function.SerialNumber = ReadNumber(entry, "serial", 0, UINT64_MAX);
        }
        topology.Functions.push_back(function);
    }
    return topology;
}

bool ValidatePcie(const SimHost& Host, std::string* Error)
{
    std::set<std::string> seen;
    for (const SimPcieFunction& function : Host.Pcie.Functions) {
        const std::optional<Location> location = ParseLocation(function.Address);
        if (!location ||
            Host.FindFunction(location->Segment, location->Bus, location->Device, location->Function) == nullptr) {
            *Error = "pcie entry \"" + function.Address + "\" names no function of the host";
            return false;
        }
        if (!seen.insert(function.Address).second) {
            *Error = "pcie entry \"" + function.Address + "\" is listed twice";
            return false;
        }
        if (function.Port && function.SecondaryBus > function.SubordinateBus) {
            *Error = "pcie port \"" + function.Address + "\" has a subordinate bus below its secondary bus";
            return false;
        }
        if (function.Slot && !function.Port) {
            *Error = "pcie entry \"" + function.Address + "\" has a slot but is no port";
            return false;
        }
    }
    return true;
}

bool PcieIsPoweredOff(const SimHost& Host, const SimFunction& Function)
{
    for (const SimPcieFunction& port : Host.Pcie.Functions) {
        if (port.Slot && port.Slot->PoweredOff && Below(port, Function)) {
            return true;
        }
    }
    return false;
}

void PcieApplyToConfigSpace(const SimHost& Host, const SimFunction& Function, std::array<uint8_t, 4096>& Space)
{
    if (PcieIsPoweredOff(Host, Function)) {
        Space.fill(0xFF);
        return;
    }
    const SimPcieFunction* entry = Host.Pcie.Find(Function.Address());
    if (entry == nullptr) {
        return;
    }
    const size_t express = FindExpressCapability(Space);
    if (entry->Port) {
        Space[HeaderType] = static_cast<uint8_t>((Space[HeaderType] & 0x80) | 0x01);
        Space[BusNumbers] = Function.Bus;
        Space[BusNumbers + 1] = entry->SecondaryBus;
        Space[BusNumbers + 2] = entry->SubordinateBus;
    }
    if (express != 0) {
        if (entry->Port) {
            Put16(Space, express + ExpressCapabilities, entry->Slot ? RootPortWithSlot : RootPort);
        }
        Put16(Space, express + DeviceControl,
              static_cast<uint16_t>((Get16(Space, express + DeviceControl) & ~PayloadMask) | entry->PayloadSize << 5));
        if (entry->Slot) {
            const SimPcieSlot& slot = *entry->Slot;
            const uint32_t capabilities = (slot.PowerController ? SlotPowerController : 0) |
                                          (slot.PowerIndicator ? SlotPowerIndicator : 0) |
                                          (slot.HotPlugCapable ? SlotHotPlugSurprise | SlotHotPlugCapable : 0);
            Put32(Space, express + SlotCapabilities, capabilities);
            const uint16_t control = static_cast<uint16_t>(ControlHotPlugInterrupt |
                                                           IndicatorBits(slot.Indicator) << ControlIndicatorShift |
                                                           (slot.PoweredOff ? ControlPowerOff : 0));
            Put16(Space, express + SlotControl, control);
            Put16(Space, express + SlotStatus, slot.Present ? StatusPresence : 0);
        }
    }
    if (entry->SerialNumber) {
        if (const size_t serial = FindSerialNumber(Space); serial != 0) {
            Put32(Space, serial + 4, static_cast<uint32_t>(*entry->SerialNumber));
            Put32(Space, serial + 8, static_cast<uint32_t>(*entry->SerialNumber >> 32));
        }
    }
}

void PcieConfigWritten(SimSession& Session, const SimFunction& Function, size_t Offset, size_t Length)
{
    SimPcieFunction* entry = Session.Host.Pcie.Find(Function.Address());
    if (entry == nullptr || !entry->Slot) {
        return;
    }
    std::array<uint8_t, PciConfigSize>& space = ConfigSpaceOf(Session, Function);
    const size_t express = FindExpressCapability(space);
    if (express == 0 || Offset + Length <= express + SlotControl || Offset >= express + SlotControl + 2) {
        return;
    }
    SimPcieSlot& slot = *entry->Slot;
    uint16_t control = Get16(space, express + SlotControl);

    const uint16_t bits = (control >> ControlIndicatorShift) & 3;
    if (slot.PowerIndicator && bits != 0 && bits != IndicatorBits(slot.Indicator)) {
        slot.Indicator = static_cast<SlotIndicator>(bits - 1);
        Session.Count(std::string("pcie.indicator.") + SlotIndicatorName(slot.Indicator));
        Session.HostChanged = true;
    }

    const bool off = (control & ControlPowerOff) != 0;
    if (!slot.PowerController || off == slot.PoweredOff) {
        return;
    }
    if (slot.IgnoresPower) {
        // The controller takes no notice: Slot Control keeps the slot's real state.
        control = static_cast<uint16_t>(slot.PoweredOff ? control | ControlPowerOff : control & ~ControlPowerOff);
        Put16(space, express + SlotControl, control);
        Session.Count("pcie.power_ignored");
        return;
    }
    slot.PoweredOff = off;
    Session.Count(off ? "pcie.power_off" : "pcie.power_on");
    Session.HostChanged = true;
    for (const SimFunction& below : Session.Host.Functions) {
        if (!Below(*entry, below)) {
            continue;
        }
        const std::string address = below.Address();
        std::array<uint8_t, PciConfigSize>& belowSpace = Session.Kernel.ConfigSpaces[address];
        if (off) {
            // Whatever the device held goes with its power.
            belowSpace.fill(0xFF);
            ForgetDevice(Session.Kernel.UvoDevices, Session, address);
            ForgetDevice(Session.Kernel.QorvDevices, Session, address);
            continue;
        }
        // Back with power, but without the configuration the host gave it.
        belowSpace = BuildConfigSpace(Session.Host, below);
        std::memset(belowSpace.data() + Command, 0, 2);
        std::memset(belowSpace.data() + BarsStart, 0, BarsEnd - BarsStart);
        if (const size_t belowExpress = FindExpressCapability(belowSpace); belowExpress != 0) {
            Put16(belowSpace, belowExpress + DeviceControl,
                  static_cast<uint16_t>(Get16(belowSpace, belowExpress + DeviceControl) & ~PayloadMask));
        }
    }
}

}  // namespace sim
