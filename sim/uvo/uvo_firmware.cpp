// The simulated module-7 firmware: one handler per admin opcode, over the NVM storage.
#include "sim/uvo/uvo_lan_engine.h"
#include "sim/uvo/uvo_timing_fw.h"
#include "sim/uvo/uvo_firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "sim/core/device_store.h"
#include "sim/core/le_fields.h"
#include "sim/core/link_partner.h"
#include "sim/uvo/uvo_link_events.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_flash.h"
#include "sim/uvo/uvo_package_fw.h"
#include "sim/uvo/uvo_nvm_fw.h"
#include "sim/uvo/uvo_phy.h"
#include "sim/uvo/uvo_pipeline.h"
#include "sim/uvo/uvo_spi.h"

namespace sim {

namespace {

constexpr uint32_t DefaultResourceMs = 3000;
constexpr uint32_t MaxResourceMs = 360000;
constexpr size_t MaxResourceOwners = 32;  // resources held at once, bounded like the state slot they are kept in
constexpr uint16_t MaxFrame = 9728;
constexpr uint32_t DcbTcs = 0xFF;  // every TC active
constexpr uint32_t DcbMaxTcs = 8;
constexpr uint32_t SwitchModePorts = 4;  // the logical ports of a switch-mode device

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

// One command in flight.
struct Command {
    SimUvoDevice& Device;
    SimUvoDescription& Uvo;
    SimUvoNvm& Nvm;
    std::array<uint8_t, 32>& D;
    std::vector<uint8_t>& Buffer;
    size_t Capacity;  // the request's datalen: what the reply may carry
    uint16_t Retval = UvoRcOk;

    uint16_t Opcode() const { return Get16(D, 2); }
    uint8_t Byte(size_t At) const { return D[At]; }
    // Replaces the buffer by Length bytes of reply data (zeroed), capped at the capacity.
    std::span<uint8_t> Reply(size_t Length)
    {
        Buffer.assign(std::min(Length, Capacity), 0);
        Put16(D, 4, static_cast<uint16_t>(Buffer.size()));
        return Buffer;
    }
    void Event()
    {
        SimUvoEvent event;
        event.Descriptor = D;
        Put16(event.Descriptor, 6, Retval);
        Device.Events.push_back(event);
    }
};

using Handler = void (*)(Command&);

// ---- port options ----

bool IsValidLane(uint8_t Code) { return Code != UvoLaneAbsent; }

uint8_t PmdCount(const SimUvoPortOption& Option)
{
    return static_cast<uint8_t>(std::count_if(Option.Lanes.begin(), Option.Lanes.end(), IsValidLane));
}

uint16_t OptionWord(SimUvoNvm& Nvm)
{
    uint16_t word = 0;
    Nvm.ReadShadowRamWord(UvoSrPortOption, &word);
    return word;
}

// ---- feature items in the Shadow RAM ----

std::optional<uint16_t> FindFeatureSlot(const std::vector<uint16_t>& Words, uint16_t Id)
{
    for (uint16_t slot = 0; slot < UvoSrFeatureSlots; slot++) {
        const uint16_t at = static_cast<uint16_t>(UvoSrFeatureTable + slot * 2);
        if (Words[at] == Id && Id != 0) {
            return at;
        }
    }
    return std::nullopt;
}

// ---- handlers ----

void GetVersion(Command& C)
{
    const SimUvoFirmwareVersion running = SimUvoRunningFirmware(C.Nvm, C.Uvo);
    Put32(C.D, 16, 0);
    Put32(C.D, 20, running.Build);
    C.D[24] = 0;
    C.D[25] = running.Firmware[0];
    C.D[26] = running.Firmware[1];
    C.D[27] = running.Firmware[2];
    C.D[28] = 0;
    C.D[29] = running.Api[0];
    C.D[30] = running.Api[1];
    C.D[31] = running.Api[2];
}

void Accept(Command&) {}

// The PF a command speaks for: the context its function's driver set last (its own PF
// until then); the contexts are kept per function, as each has its own mailbox.
uint8_t& PfContext(Command& C) { return C.Nvm.State().PfContext[C.Device.Function.Function & 7]; }

// MAC loopback of the function's port: transmitted frames come back to its receive queue.
void SetMacLoopback(Command& C) { C.Device.Registers.Set(UVO_LAN_PRIVATE_LOOPBACK, C.Byte(16) & 1); }

void SetPfContext(Command& C) { PfContext(C) = static_cast<uint8_t>(C.Byte(16) & 7); }

// A driver that unloads leaves the PF's switch, scheduler and DCB state to the firmware,
// which takes it back to the PF's default, as a PF reset does.
void QueueShutdown(Command& C)
{
    if ((C.Byte(16) & 1) != 0) {
        C.Device.Session.Count("uvo.pipeline.released_on_unload");
        SimUvoResetPipeline(C.Device.Directory, PfContext(C));
    }
}

SimUvoFirmwareState::Owner* FindOwner(Command& C, uint16_t Resource)
{
    for (SimUvoFirmwareState::Owner& owner : C.Nvm.State().Owners) {
        if (owner.Resource == Resource) {
            return &owner;
        }
    }
    return nullptr;
}

// Held by someone else whose time has not run out.
bool HeldByOther(Command& C, uint16_t Resource, uint32_t* RemainingMs)
{
    return C.Nvm.State().HeldByOther(Resource, PfContext(C), C.Device.NowNanoseconds, RemainingMs);
}

void RequestResource(Command& C)
{
    const uint16_t resource = Get16(C.D, 16);
    uint32_t timeout = Get32(C.D, 20);
    uint32_t remaining = 0;
    if (resource == UVO_RESOURCE_GLOBAL_LOCK && SimUvoPackageNoWork(C.Device.Directory, PfContext(C))) {
        Put16(C.D, 28, UVO_GLOBAL_LOCK_DONE);  // another PF downloaded the package already
        return;
    }
    if (HeldByOther(C, resource, &remaining)) {
        Put32(C.D, 20, remaining);
        if (resource == UVO_RESOURCE_GLOBAL_LOCK) {
            Put16(C.D, 28, 1);
        } else {
            C.Retval = UvoRcBusy;
        }
        return;
    }
    timeout = timeout == 0 ? DefaultResourceMs : std::min(timeout, MaxResourceMs);
    SimUvoFirmwareState::Owner* owner = FindOwner(C, resource);
    if (owner == nullptr && C.Nvm.State().Owners.size() >= MaxResourceOwners) {
        C.Retval = UvoRcNoSpace;  // the owner table is full
        return;
    }
    if (owner == nullptr) {
        C.Nvm.State().Owners.push_back({resource, 0, 0});
        owner = &C.Nvm.State().Owners.back();
    }
    owner->Pf = PfContext(C);
    owner->ExpiresNanoseconds = C.Device.NowNanoseconds + uint64_t{timeout} * 1000000;
    Put32(C.D, 20, timeout);
    if (resource == UVO_RESOURCE_GLOBAL_LOCK) {
        Put16(C.D, 28, 0);
    }
}

void ReleaseResource(Command& C)
{
    const uint16_t resource = Get16(C.D, 16);
    if (HeldByOther(C, resource, nullptr)) {
        C.Retval = UvoRcPermission;
        return;
    }
    std::vector<SimUvoFirmwareState::Owner>& owners = C.Nvm.State().Owners;
    std::erase_if(owners, [&](const SimUvoFirmwareState::Owner& owner) { return owner.Resource == resource; });
}

uint32_t ValidFunctions(const SimUvoDevice& Device)
{
    uint32_t mask = 0;
    for (const SimFunction& other : Device.Session.Host.Functions) {
        if (other.Segment == Device.Function.Segment && other.Bus == Device.Function.Bus &&
            other.Device == Device.Function.Device) {
            mask |= 1u << other.Function;
        }
    }
    return mask;
}

void ListCapabilities(Command& C)
{
    const SimUvoDescription& uvo = C.Uvo;
    const bool device = C.Opcode() == UvoOpListDeviceCaps;
    std::vector<SimUvoCapability> elements = {
        {UvoCapValidFunctions, ValidFunctions(C.Device), 0, 0},
        {UvoCapRss, 512, 4, 0},
        {UvoCapRxQueues, 256, 0, 0},
        {UvoCapTxQueues, 256, 0, 0},
        {UvoCapMsix, 256, 0, 0},
        {UvoCapMaxMtu, MaxFrame, 0, 0},
        {UvoCapDcb, 1, DcbTcs, DcbMaxTcs},
    };
    if (device && UvoSwitchModeDevice(C.Device.Function.DeviceId)) {
        elements.push_back({UvoCapLogicalPorts, SwitchModePorts, (1u << SwitchModePorts) - 1, 0});
    } else if (device) {
        // One enabled port per PF: the PTP port timers the functions drive.
        const uint32_t functions = ValidFunctions(C.Device);
        elements.push_back({UvoCapLogicalPorts, static_cast<uint32_t>(__builtin_popcount(functions)), functions, 0});
    }
    if (device) {
        SimUvoNvmCapabilities(C.Device, uvo, C.Nvm, elements);
    } else {
        elements.push_back({UvoCapVsi, 768, 0, 0});
    }
    if (uvo.TxBalancingCapable) {
        elements.push_back({UvoCapTxBalancing, 1, 0, 0});
    }
    Put32(C.D, 20, static_cast<uint32_t>(elements.size()));
    if (elements.size() * 32 > C.Capacity) {
        C.Retval = UvoRcNoMemory;
        return;
    }
    std::span<uint8_t> out = C.Reply(elements.size() * 32);
    for (size_t index = 0; index < elements.size(); index++) {
        Put16(out, index * 32, elements[index].Id);
        Put32(out, index * 32 + 4, elements[index].Number);
        Put32(out, index * 32 + 8, elements[index].Logical);
        Put32(out, index * 32 + 12, elements[index].Physical);
    }
}

void ReadMacAddress(Command& C)
{
    unsigned bytes[6] = {};
    if (std::sscanf(C.Device.Function.Mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2],
                    &bytes[3], &bytes[4], &bytes[5]) != 6 ||
        C.Capacity < 8) {
        C.Retval = UvoRcInvalid;
        return;
    }
    std::span<uint8_t> out = C.Reply(8);
    out[0] = C.Device.Function.Function;
    out[1] = 0;  // LAN address
    for (size_t index = 0; index < 6; index++) {
        out[2 + index] = static_cast<uint8_t>(bytes[index]);
    }
    C.D[16] = 0x10;  // a valid LAN address follows
    C.D[20] = 1;
}

// The lane speed of the active option at a logical port, as a firmware speed code.
uint8_t PortSpeedCode(Command& C, uint8_t Port)
{
    const uint16_t word = OptionWord(C.Nvm);
    const size_t active = word & UvoOptionActiveMask;
    if (active < C.Uvo.PortOptions.size() && Port < UvoLaneCount) {
        return C.Uvo.PortOptions[active].Lanes[Port];
    }
    return 5;
}

// A lane speed and the PHY type a port of it reports, by media (direct attach, fibre,
// copper, backplane; bits 64 and up are in the high bitmap).
struct SpeedRow {
    uint8_t Code;
    uint16_t LinkSpeed;
    uint8_t PhyTypeBits[4];
    uint32_t Mbps;
};
constexpr SpeedRow SpeedRows[] = {
    {4, 0x0020, {13, 14, 12, 16}, 10000},  {5, 0x0080, {22, 23, 19, 25}, 25000},
    {6, 0x0200, {36, 45, 19, 39}, 50000},  {7, 0x0400, {51, 52, 19, 54}, 100000},
    {8, 0x0800, {64 + 5, 64 + 6, 19, 64 + 10}, 200000},
};
uint8_t PhyTypeBit(const Command& C, const SpeedRow& Speed) { return Speed.PhyTypeBits[static_cast<size_t>(C.Uvo.Media)]; }
const SpeedRow& SpeedOf(uint8_t Code)
{
    for (const SpeedRow& row : SpeedRows) {
        if (row.Code == Code) {
            return row;
        }
    }
    return SpeedRows[1];
}
// The row of a speed in Mb/s, null for one no lane runs.
const SpeedRow* SpeedAt(uint32_t Mbps)
{
    const auto* row = std::find_if(std::begin(SpeedRows), std::end(SpeedRows),
                                   [&](const SpeedRow& Row) { return Row.Mbps == Mbps; });
    return row != std::end(SpeedRows) ? row : nullptr;
}

// What each media allows beyond its PHY types: the FEC options (byte 34) and the caps of
// its default configuration (byte 16: bit 3 autonegotiation, bit 7 automatic FEC).
struct MediaRow {
    uint8_t FecOptions;
    uint8_t Caps;
};
constexpr MediaRow MediaRows[] = {
    {0x0F, 0x08},  // direct attach: both FEC kinds and their requests
    {0x43, 0x08},  // fibre: one kind, its request and the extra kind
    {0x00, 0x08},  // copper: no FEC
    {0xCF, 0x88},  // backplane: every option, automatic FEC by default
};
constexpr uint8_t ReportNoMedia = 0;
constexpr uint8_t ReportActive = 4;
constexpr uint8_t ReportModes = 0x0E;
constexpr uint32_t ActiveConfig = 0xFFFFFA00;  // the last 0x0601 buffer: 6 words, then a valid flag
constexpr size_t ConfigSize = 24;
constexpr uint8_t CapsLinkEnabled = 0x08;

void PutPhyType(std::span<uint8_t> Out, uint8_t Type)
{
    const size_t at = Type < 64 ? 0 : 8;
    Out[at + (Type % 64) / 8] |= static_cast<uint8_t>(1u << (Type % 8));
}

// PHY abilities by report mode (bytes 18-19, bit 0 asks for qualified modules): without
// media every PHY type the port's speed has on any media; with media, and as defaults, the
// present media's type, FEC options and caps; active, the configuration last set (the
// defaults until one was). Byte 35 bit 0 enforces qualified modules (strict mode).
void GetPhyAbilities(Command& C)
{
    const SpeedRow& speed = SpeedOf(PortSpeedCode(C, C.Byte(16)));
    const uint8_t mode = static_cast<uint8_t>(C.Byte(18) & ~1u);
    if ((mode & ~ReportModes) != 0 || C.Byte(19) != 0) {
        C.Retval = UvoRcInvalid;
        return;
    }
    std::span<uint8_t> out = C.Reply(560);
    if (out.size() < 40) {
        C.Retval = UvoRcInvalid;
        return;
    }
    const MediaRow& media = MediaRows[static_cast<size_t>(C.Uvo.Media)];
    if (mode == ReportNoMedia) {
        for (uint8_t type : speed.PhyTypeBits) {
            PutPhyType(out, type);
        }
    } else {
        PutPhyType(out, PhyTypeBit(C, speed));
    }
    out[16] = media.Caps;
    out[34] = media.FecOptions;
    if (mode == ReportActive && C.Device.Registers.Get(ActiveConfig + ConfigSize) != 0) {
        for (size_t word = 0; word < ConfigSize / 4; word++) {
            le::Put32(out, 4 * word, C.Device.Registers.Get(ActiveConfig + 4 * static_cast<uint32_t>(word)));
        }
        out[34] = out[22];  // the configuration's FEC options move to their place in the abilities
        out[22] = 0;
        out[23] = 0;
    }
    out[35] = C.Uvo.StrictModules ? 1 : 0;
    if (C.Uvo.ExternalPhy.PartNumber != 0) {
        const std::array<uint8_t, 8>& version = C.Nvm.State().PhyFirmware;  // the external PHY's firmware
        std::copy(version.begin(), version.end(), out.begin() + 26);
    }
    out[37] = 0x01;  // module type
}

// The configuration the port runs with from now on (what report mode 4 answers).
void SetPhyConfig(Command& C)
{
    if (C.Buffer.size() < ConfigSize) {
        C.Retval = UvoRcInvalid;
        return;
    }
    for (size_t word = 0; word < ConfigSize / 4; word++) {
        C.Device.Registers.Set(ActiveConfig + 4 * static_cast<uint32_t>(word), le::Get32(C.Buffer, 4 * word));
    }
    C.Device.Registers.Set(ActiveConfig + ConfigSize, 1);
    SimWireLinkRestartedAt(C.Device.Session, C.Device.Function);
}

// A new autonegotiation restarts the port's link (its link-up delay counts from now).
void RestartAutonegotiation(Command& C) { SimWireLinkRestartedAt(C.Device.Session, C.Device.Function); }

// The port's identification LED: byte 18 = 1 starts blinking, 0 stops it.
constexpr uint32_t LedBlinking = 0xFFFFFA20;
void SetPortIdLed(Command& C)
{
    const bool blink = C.Byte(18) == 1;
    C.Device.Registers.Set(LedBlinking, blink ? 1 : 0);
    C.Device.Session.Count(blink ? "uvo.led.blink" : "uvo.led.restore");
}

void GetLinkStatus(Command& C)
{
    const SpeedRow& speed = SpeedOf(PortSpeedCode(C, C.Byte(16)));
    std::span<uint8_t> out = C.Reply(C.Capacity >= 56 ? 56 : 32);
    if (out.size() < 32) {
        C.Retval = UvoRcInvalid;
        return;
    }
    // Autonegotiation done (bit 0), and the pause the configuration set enables: its caps
    // bit 0 (transmit) as bit 5, bit 1 (receive) as bit 6. A configuration without the
    // link-enable bit (caps bit 3) keeps the link down.
    const bool configured = C.Device.Registers.Get(ActiveConfig + ConfigSize) != 0;
    const uint8_t caps = configured ? static_cast<uint8_t>(C.Device.Registers.Get(ActiveConfig + 16)) : 0;
    const bool enabled = !configured || (caps & CapsLinkEnabled) != 0;
    // The port runs its lane speed only, and tells the far end so: a far end that does not
    // advertise it gives no link. The port's link knobs then act on the link.
    SimSession& session = C.Device.Session;
    const std::optional<SimWireFarEnd> far = SimWireFarEndAt(session, C.Device.Function);
    const bool own = UvoPortOwnSideUp(C.Device.Function) && enabled;
    const bool partner = !far || (far->Up && (far->Speeds & SimLinkSpeedBit(speed.Mbps)) != 0);
    const SimWireLinkResult seen =
        SimWireLinkSeenAt(session, C.Device.Function, SimLinkSpeedBit(speed.Mbps), own, own && partner, speed.Mbps);
    // A speed no lane runs reports no speed code.
    const SpeedRow* runs = seen.Mbps == speed.Mbps ? &speed : SpeedAt(seen.Mbps);
    UvoNoteLinkEventsRequest(C.Device.Registers, C.Byte(18));
    // An empty cage shows no media (the library then reports the media unknown).
    const uint8_t media = C.Device.Function.Uvo.NoModule ? 0x00 : 0x40;
    out[2] = static_cast<uint8_t>(media | (seen.Up ? 0x01 : 0x00));
    out[3] = static_cast<uint8_t>(0x01 | ((caps & 0x01) != 0 ? 0x20 : 0) | ((caps & 0x02) != 0 ? 0x40 : 0));
    Put16(out, 6, MaxFrame);
    Put16(out, 10, runs != nullptr ? runs->LinkSpeed : 0);
    const uint8_t type = PhyTypeBit(C, runs != nullptr ? *runs : speed);
    const uint64_t bit = uint64_t{1} << (type % 64);
    const size_t at = type < 64 ? 16 : 24;
    for (size_t index = 0; index < 8; index++) {
        out[at + index] = static_cast<uint8_t>(bit >> (8 * index));
    }
}

// The port's event mask: a set bit keeps its event from the admin receive queue.
void SetEventMask(Command& C) { UvoSetLinkEventMask(C.Device.Registers, Get16(C.D, 24)); }

void GetTopologyNode(Command& C)
{
    if (SimUvoTimingTopology(C.Device, C.D, &C.Retval)) {
        return;
    }
    const uint8_t type = C.Byte(18) & 0x0F;
    const uint8_t index = C.Byte(19);
    if (C.Byte(18) == UvoNodeContextPhy) {
        uint16_t handle = 0;
        uint8_t part = 0;
        if (!UvoPhyTopologyNode(C.Uvo, index, &handle, &part)) {
            C.Retval = UvoRcNoEntry;
            return;
        }
        Put16(C.D, 20, handle);
        C.D[22] = part;
        return;
    }
    if (type != UvoNodeTypeCage || index >= C.Uvo.Cages.size() || !C.Uvo.Cages[index].Present) {
        C.Retval = UvoRcNoEntry;
        return;
    }
    Put16(C.D, 20, static_cast<uint16_t>(0x0100 | index));
    C.D[22] = C.Uvo.Cages[index].PartNumber;
}

// The port's module EEPROM: the identifier at offset 0, zeros after it; the module takes
// no writes.
constexpr uint16_t ModuleEepromBytes = 0x100;
uint8_t ModuleEepromByte(const SimUvoDescription& Uvo, uint16_t Offset) { return Offset == 0 ? Uvo.ModuleIdentifier : 0; }

void ModuleEeprom(Command& C)
{
    const uint16_t address = le::Get16(C.D, 18);
    const uint16_t offset = le::Get16(C.D, 20);
    if ((address & 0x8000) != 0 || ((address & 0x7FF) << 1) != UVO_MODULE_EEPROM_BUS || offset >= ModuleEepromBytes) {
        C.Retval = UvoRcInvalid;
        return;
    }
    std::span<uint8_t> out = C.Reply(1);
    if (!out.empty()) {
        out[0] = ModuleEepromByte(C.Uvo, offset);
    }
}

// A netlist I2C read: the port's cage node (type 6, context 2) reaches its module's EEPROM
// on every board, as the firmware's older way to it; every other node is the timing
// board's (sim/uvo/uvo_timing_fw).
constexpr uint8_t CageNode = UvoNodeTypeCage | UvoNodeContextPhy;
constexpr uint8_t I2cCountMask = 0x0F;  // the reply's at most 15 bytes from byte 16 on
void ReadI2c(Command& C)
{
    if (C.Byte(18) != CageNode || le::Get16(C.D, 26) != UVO_MODULE_EEPROM_BUS) {
        if (!SimUvoTimingCommand(C.Device, C.D, C.Buffer, &C.Retval)) {
            C.Retval = UvoRcNoEntry;
        }
        return;
    }
    const uint16_t offset = le::Get16(C.D, 22);
    const uint8_t count = C.Byte(24) & I2cCountMask;
    if (count == 0 || offset + count > ModuleEepromBytes) {
        C.Retval = UvoRcInvalid;
        return;
    }
    for (uint8_t n = 0; n < count; n++) {
        C.D[16 + n] = ModuleEepromByte(C.Uvo, static_cast<uint16_t>(offset + n));
    }
    C.Device.Session.Count("uvo.i2c.module_reads");
}

void ReadMdio(Command& C) { C.Retval = UvoPhyMdio(C.Device.Directory, C.Uvo, C.D, false); }
void WriteMdio(Command& C) { C.Retval = UvoPhyMdio(C.Device.Directory, C.Uvo, C.D, true); }

void GetPortOptions(Command& C)
{
    const SimUvoDescription& uvo = C.Uvo;
    const uint8_t port = C.Byte(16);
    if (C.Byte(17) == 0 || port >= UvoLaneCount) {
        C.Retval = UvoRcInvalid;
        return;
    }
    const bool wide = std::tuple(uvo.ApiVersion[0], uvo.ApiVersion[1], uvo.ApiVersion[2]) >= std::tuple(1, 7, 7);
    const size_t record = wide ? 8 : 6;
    const size_t count = uvo.PortOptions.size();
    if (count * record > C.Capacity) {
        C.Retval = UvoRcNoSpace;
        return;
    }
    const uint16_t word = OptionWord(C.Nvm);
    const uint8_t active = static_cast<uint8_t>(word & UvoOptionActiveMask);
    std::span<uint8_t> out = C.Reply(UVO_PORT_OPTIONS_MAX * record);
    for (size_t index = 0; index < count; index++) {
        const SimUvoPortOption& option = uvo.PortOptions[index];
        uint8_t pmd = PmdCount(option);
        if (uvo.InconsistentOptions && index == 0) {
            pmd = static_cast<uint8_t>((pmd + 1) & 0x0F);
        }
        const bool invalid = option.Invalid || (uvo.InvalidActiveOption && index == active);
        out[index * record] = static_cast<uint8_t>((pmd & 0x0F) | (invalid ? UVO_PORT_OPTION_INVALID : 0));
        out[index * record + 1] = option.Lanes[port] & 0x0F;
    }
    C.D[18] = static_cast<uint8_t>(count);
    C.D[19] = 0;
    C.D[20] = static_cast<uint8_t>(word & (UvoOptionActiveMask | UvoOptionForced | UvoOptionActiveValid));
    C.D[21] = (word & UvoOptionPending) != 0
                  ? static_cast<uint8_t>(UVO_PORT_OPTION_PENDING |
                                         ((word >> UvoOptionPendingShift) & UvoOptionActiveMask))
                  : 0;
}

void SetPortOption(Command& C)
{
    const uint8_t index = C.Byte(18);
    if (C.Byte(17) == 0 || index >= C.Uvo.PortOptions.size() || C.Uvo.PortOptions[index].Invalid) {
        C.Retval = UvoRcInvalid;
        return;
    }
    uint16_t word = OptionWord(C.Nvm);
    word = static_cast<uint16_t>(word & ~(UvoOptionPending | 0x0F00));
    if (index != (word & UvoOptionActiveMask)) {
        word = static_cast<uint16_t>(word | UvoOptionPending | index << UvoOptionPendingShift);
    }
    if (!C.Nvm.WriteShadowRamWord(UvoSrPortOption, word)) {
        C.Retval = UvoRcIo;
    }
}

bool NvmWriteBlocked(Command& C)
{
    if (C.Nvm.State().HeldByOther(UVO_RESOURCE_NVM, PfContext(C), C.Device.NowNanoseconds)) {
        C.Retval = UvoRcBusy;
        return true;
    }
    return false;
}

void ReadNvmConfig(Command& C)
{
    const std::vector<uint16_t> words = C.Nvm.ShadowRamWords();
    const uint16_t field = Get16(C.D, 20);
    std::vector<std::pair<uint16_t, uint16_t>> items;
    for (uint16_t slot = 0; slot < UvoSrFeatureSlots; slot++) {
        const uint16_t id = words[UvoSrFeatureTable + slot * 2];
        if (id != 0 && ((C.Byte(16) & 1) != 0 || id == field)) {
            items.emplace_back(id, words[UvoSrFeatureTable + slot * 2 + 1]);
        }
    }
    if (items.empty()) {
        C.Retval = UvoRcNoEntry;
        return;
    }
    if (items.size() * 6 > C.Capacity) {
        C.Retval = UvoRcNoSpace;
        return;
    }
    std::span<uint8_t> out = C.Reply(items.size() * 6);
    for (size_t index = 0; index < items.size(); index++) {
        Put16(out, index * 6, items[index].first);
        Put16(out, index * 6 + 4, items[index].second);
    }
    Put16(C.D, 18, static_cast<uint16_t>(items.size()));
}

void WriteNvmConfig(Command& C)
{
    const uint16_t count = Get16(C.D, 18);
    if (NvmWriteBlocked(C)) {
        return;
    }
    if (count == 0 || size_t{count} * 6 > C.Buffer.size()) {
        C.Retval = UvoRcInvalid;
        return;
    }
    if (C.Nvm.TakeWriteFailure()) {
        C.Retval = UvoRcIo;
        return;
    }
    std::vector<uint16_t> words = C.Nvm.ShadowRamWords();
    for (uint16_t index = 0; index < count; index++) {
        const uint16_t id = Get16(C.Buffer, index * 6);
        const uint16_t value = Get16(C.Buffer, index * 6 + 4);
        std::optional<uint16_t> at = FindFeatureSlot(words, id);
        if (!at && id != 0) {
            for (uint16_t slot = 0; !at && slot < UvoSrFeatureSlots; slot++) {
                if (words[UvoSrFeatureTable + slot * 2] == 0) {
                    at = static_cast<uint16_t>(UvoSrFeatureTable + slot * 2);
                }
            }
        }
        if (!at) {
            C.Retval = id == 0 ? UvoRcInvalid : UvoRcNoSpace;
            return;
        }
        words[*at] = id;
        words[*at + 1] = value;
        if (!C.Nvm.WriteShadowRamWord(*at, id) || !C.Nvm.WriteShadowRamWord(static_cast<uint16_t>(*at + 1), value)) {
            C.Retval = UvoRcIo;
            return;
        }
    }
}

// The package's commands, with whether the sending PF holds the global lock.
void RunPackage(Command& C)
{
    const SimUvoFirmwareState::Owner* lock = FindOwner(C, UVO_RESOURCE_GLOBAL_LOCK);
    const bool holds = lock != nullptr && lock->Pf == PfContext(C) && lock->ExpiresNanoseconds > C.Device.NowNanoseconds;
    SimUvoPackageCall call{C.Device, C.D, C.Buffer, C.Capacity, PfContext(C), C.Uvo.Pipeline, holds};
    SimUvoRunPackageCommand(call);
    C.Retval = call.Retval;
}

struct Entry {
    uint16_t Opcode;
    Handler Run;
};
constexpr Entry Handlers[] = {
    {UvoOpGetVersion, GetVersion},
    {UvoOpDriverVersion, Accept},
    {UvoOpQueueShutdown, QueueShutdown},
    {UvoOpSetPfContext, SetPfContext},
    {UvoOpRequestResource, RequestResource},
    {UvoOpReleaseResource, ReleaseResource},
    {UvoOpListFunctionCaps, ListCapabilities},
    {UvoOpListDeviceCaps, ListCapabilities},
    {UvoOpReadMac, ReadMacAddress},
    {UvoOpGetPhyAbilities, GetPhyAbilities},
    {UvoOpSetPhyConfig, SetPhyConfig},
    {UvoOpSetMacConfig, Accept},
    {UvoOpSetMacLoopback, SetMacLoopback},
    {UvoOpRestartAutonegotiation, RestartAutonegotiation},
    {UvoOpGetLinkStatus, GetLinkStatus},
    {UvoOpSetEventMask, SetEventMask},
    {UvoOpGetNetlistNode, GetTopologyNode},
    {UvoOpReadI2c, ReadI2c},
    {UvoOpReadMdio, ReadMdio},
    {UvoOpWriteMdio, WriteMdio},
    {UvoOpGetPortOptions, GetPortOptions},
    {UvoOpSetPortOption, SetPortOption},
    {UvoOpSetPortIdLed, SetPortIdLed},
    {UvoOpModuleEeprom, ModuleEeprom},
    {UvoOpNvmConfigRead, ReadNvmConfig},
    {UvoOpNvmConfigWrite, WriteNvmConfig},
    {UvoOpSetVlanMode, RunPackage},
    {UvoOpGetVlanMode, RunPackage},
    {UvoOpSetTxTopology, RunPackage},
    {UvoOpGetTxTopology, RunPackage},
    {UvoOpDownloadPackage, RunPackage},
    {UvoOpUploadSection, RunPackage},
    {UvoOpUpdatePackage, RunPackage},
    {UvoOpPackageList, RunPackage},
};

// The firmware's view of the host's registers that tell its state.
void PublishState(SimUvoDevice& Device, const SimUvoDescription& Uvo)
{
    SimRegisterFile& registers = Device.Registers;
    const uint32_t state = registers.Get(UVO_REG_FIRMWARE_STATE);
    const uint32_t published =
        Uvo.RecoveryMode ? (state | UVO_FIRMWARE_STATE_RECOVERY) : (state & ~UVO_FIRMWARE_STATE_RECOVERY);
    if (published != state) {  // every command publishes; nearly always it changes nothing
        registers.Set(UVO_REG_FIRMWARE_STATE, published);
    }
    const uint32_t recovery = registers.Get(UVO_REG_RECOVERY_STATE);
    if ((recovery & UVO_RECOVERY_STATE_MASK) != 0) {
        registers.Set(UVO_REG_RECOVERY_STATE, recovery & ~UVO_RECOVERY_STATE_MASK);
    }
    SimUvoPublishFlashMode(registers, Uvo.Nvm);
}

// The adapter's description in the session's host (its lead function's: one firmware
// serves every function), so fault knobs count down there.
SimUvoDescription& LiveDescription(SimUvoDevice& Device, std::optional<SimUvoDescription>& Fallback)
{
    const SimFunction& lead = UvoAdapterLead(Device.Session.Host, Device.Function);
    // The host's own entry, found by where the lead stands rather than by a walk.
    std::vector<SimFunction>& functions = Device.Session.Host.Functions;
    const SimFunction* first = functions.data();
    if (std::less_equal<>{}(first, &lead) && std::less<>{}(&lead, first + functions.size()) &&
        lead.Uvo.Present) {
        return functions[static_cast<size_t>(&lead - first)].Uvo;
    }
    return Fallback.emplace(UvoEffectiveDescription(lead));
}

SimUvoNvm OpenNvm(SimUvoDevice& Device, SimUvoDescription& Uvo, bool& Changed)
{
    return SimUvoNvm(Device.Directory, Device.Function.NvmSize, Device.Function.ShadowRamSize, Uvo, Changed);
}

// The storage kept between commands on one device in one process: good while the
// device's epoch stays the same, i.e. while no other process ran anything on it, so that
// a command does not open the files and parse the state again.
using KeptStorage = SimKeptForEpoch<SimUvoNvm>;

KeptStorage* Kept(SimUvoDevice& Device) { return KeptForEpoch<SimUvoNvm>(Device.Epoch, Device.FirmwareMemory); }

// Resets, reboots and creation work on fresh storage; what was kept is dropped. The
// external PHY's registers start over too, unless only a PF is reset (the PHY is the board's).
void ForgetStorage(SimUvoDevice& Device, bool KeepPhy = false)
{
    if (Device.FirmwareMemory != nullptr) {
        Device.FirmwareMemory->reset();
    }
    if (!KeepPhy) {
        UvoForgetPhy(Device.Directory);
    }
}

void NoteChanges(SimUvoDevice& Device, bool Changed)
{
    if (Changed) {
        Device.Session.HostChanged = true;
    }
}

}  // namespace

SimUvoDescription UvoEffectiveDescription(const SimFunction& Function)
{
    return Function.Uvo.Present ? Function.Uvo : UvoDefaultDescription(Function.DeviceId);
}

bool SimUvoWithNvm(SimUvoDevice& Device, SimUvoNvmWork Work, void* Context)
{
    std::optional<SimUvoDescription> fallback;  // made only for a board without its own
    SimUvoDescription& uvo = LiveDescription(Device, fallback);
    bool changed = false;
    KeptStorage* kept = Kept(Device);
    std::unique_ptr<SimUvoNvm> fresh;
    SimUvoNvm* storage = kept != nullptr ? kept->Value.get() : nullptr;
    if (storage != nullptr) {
        storage->UseFaults(uvo, changed);
    } else {
        fresh = std::make_unique<SimUvoNvm>(Device.Directory, Device.Function.NvmSize, Device.Function.ShadowRamSize,
                                            uvo, changed);
        storage = fresh.get();
    }
    SimUvoNvm& nvm = *storage;
    std::error_code code;
    if (fresh != nullptr && !std::filesystem::exists(Device.Directory / UvoFlashFile, code)) {
        // A device made before its firmware had files: it gets them on first use.
        SimFunction function = Device.Function;
        function.Uvo = uvo;
        nvm.Create(function, nullptr);
    }
    const bool opened = nvm.Open(nullptr);
    if (opened) {
        Work(Context, nvm, uvo);
        nvm.SaveState(nullptr);
    }
    NoteChanges(Device, changed);
    if (kept != nullptr && fresh != nullptr && nvm.IsOpen()) {
        kept->Value = std::move(fresh);
    }
    return opened;
}

void SimUvoRunAdminCommand(SimUvoDevice& Device, std::array<uint8_t, 32>& Descriptor, std::vector<uint8_t>& Buffer)
{
    const size_t capacity = Get16(Descriptor, 4);
    uint16_t retval = UvoRcIo;  // no firmware answers on a device without its NVM or power
    SimUvoNvmOutcome outcome;
    SimUvoWithNvm(Device, [&](SimUvoNvm& Nvm, SimUvoDescription& Uvo) {
        PublishState(Device, Uvo);
        if (!Nvm.State().Powered) {
            return;
        }
        Command command{Device, Uvo, Nvm, Descriptor, Buffer, capacity};
        const uint16_t opcode = command.Opcode();
        const Entry* entry = std::find_if(std::begin(Handlers), std::end(Handlers),
                                          [&](const Entry& candidate) { return candidate.Opcode == opcode; });
        if (SimUvoTakeCommandFault(Device, Descriptor, &command.Retval)) {
            // answered by a fault knob
        } else if (entry != std::end(Handlers)) {
            entry->Run(command);
        } else if (!SimUvoTimingCommand(Device, Descriptor, Buffer, &command.Retval) &&
                   !SimUvoRunNvmCommand(Device, Uvo, Nvm, Descriptor, Buffer, capacity, &command.Retval, &outcome) &&
                   !SimUvoRunPipelineCommand(Device, PfContext(command), Descriptor, Buffer, capacity,
                                             &command.Retval)) {
            command.Retval = UvoRcBadOpcode;
        }
        retval = command.Retval;
    });
    if (Buffer.size() > capacity) {
        Buffer.resize(capacity);
    }
    uint16_t flags = static_cast<uint16_t>(Get16(Descriptor, 0) | UVO_FLAG_DD | UVO_FLAG_CMP);
    flags = static_cast<uint16_t>(retval != UvoRcOk ? flags | UVO_FLAG_ERR : flags & ~UVO_FLAG_ERR);
    Put16(Descriptor, 0, flags);
    Put16(Descriptor, 6, retval);
    if (outcome.EmpReset && retval == UvoRcOk) {
        SimUvoEmpReset(Device);  // once the command's own state is saved
    }
}

void SimUvoFirmwareReset(SimUvoDevice& Device, uint32_t Level)
{
    ForgetStorage(Device, Level == UVO_RESET_PF);
    // A PF reset takes that PF's switch, scheduler and DCB state back to its default; the
    // device's resets take every PF's.
    SimUvoResetPipeline(Device.Directory, Level == UVO_RESET_PF ? static_cast<uint8_t>(Device.Function.Function & 7)
                                                                : uint8_t{0xFF});
    std::optional<SimUvoDescription> fallback;  // made only for a board without its own
    SimUvoDescription& uvo = LiveDescription(Device, fallback);
    PublishState(Device, uvo);
    if (Level != UVO_RESET_PF) {
        // The device's resets reload the package from NVM and apply a Tx topology change.
        NoteChanges(Device, SimUvoPackageReset(Device.Directory, uvo.Pipeline));
    }
    if (Level == UVO_RESET_EMP) {
        std::string reason;
        SimUvoFirmwareReboot(Device, &reason);
        return;
    }
    if (Level == UVO_RESET_CORE || Level == UVO_RESET_GLOBAL) {
        bool changed = false;
        SimUvoNvm nvm = OpenNvm(Device, uvo, changed);
        if (nvm.Open(nullptr)) {
            nvm.State().Owners.clear();
            nvm.State().PfContext = SimUvoFirmwareState{}.PfContext;
            nvm.SaveState(nullptr);
        }
        NoteChanges(Device, changed);
    }
}

bool SimUvoFirmwareCreate(SimUvoDevice& Device, std::string* Error)
{
    std::error_code exists;
    // A function joining an adapter whose NVM is made already leaves the board's PHY be.
    ForgetStorage(Device, std::filesystem::exists(Device.Directory / UvoFlashFile, exists));
    std::optional<SimUvoDescription> fallback;  // made only for a board without its own
    SimUvoDescription& uvo = LiveDescription(Device, fallback);
    bool changed = false;
    SimFunction function = Device.Function;
    function.Uvo = uvo;
    SimUvoNvm nvm = OpenNvm(Device, uvo, changed);
    PublishState(Device, uvo);
    std::error_code code;
    if (std::filesystem::exists(Device.Directory / UvoFlashFile, code)) {
        // Another function of the adapter made its NVM already: this one shares it. Files
        // that do not suit this function's description are refused, never rebuilt.
        return nvm.Open(Error);
    }
    SimUvoResetPipeline(Device.Directory, 0xFF);  // a new board: nothing of an earlier one's pipeline
    return nvm.Create(function, Error);
}

bool SimUvoFirmwareReboot(SimUvoDevice& Device, std::string* Error, bool* TookPendingOption)
{
    ForgetStorage(Device);
    SimUvoResetPipeline(Device.Directory, 0xFF);
    std::optional<SimUvoDescription> fallback;  // made only for a board without its own
    SimUvoDescription& uvo = LiveDescription(Device, fallback);
    bool changed = false;
    SimUvoNvm nvm = OpenNvm(Device, uvo, changed);
    if (!nvm.Open(Error) || !nvm.Boot(Error)) {
        return false;
    }
    // The pending port option takes over at power-up; the firmware writes that back itself.
    uint16_t word = OptionWord(nvm);
    if (TookPendingOption != nullptr) {
        *TookPendingOption = (word & UvoOptionPending) != 0;
    }
    if ((word & UvoOptionPending) != 0) {
        const uint16_t pending = (word >> UvoOptionPendingShift) & UvoOptionActiveMask;
        word = static_cast<uint16_t>((word & ~(UvoOptionPending | 0x0F00 | UvoOptionActiveMask | UvoOptionForced)) |
                                     pending | UvoOptionActiveValid);
        nvm.WriteShadowRamWord(UvoSrPortOption, word);
        nvm.WriteShadowRamWord(UvoSrChecksum, SimUvoShadowRamChecksum(nvm.ShadowRamWords()));
        if (nvm.Dump() != SimUvoWrite::Done) {
            NoteChanges(Device, changed);
            if (Error != nullptr) {
                *Error = "power lost while the port option was applied";
            }
            return false;
        }
    }
    if (uvo.UpdatePendingNvm || uvo.UpdatePendingOrom || uvo.UpdatePendingNetlist) {
        uvo.UpdatePendingNvm = uvo.UpdatePendingOrom = uvo.UpdatePendingNetlist = false;
        changed = true;
    }
    Device.Registers.Set(UVO_REG_MAILBOX_DESCRIPTOR, UVO_MAILBOX_OWNER_FREE);
    Device.Registers.Set(UVO_REG_MAILBOX_STAMP, 0);
    Device.Registers.Set(UVO_REG_HICR, 0);
    PublishState(Device, uvo);
    NoteChanges(Device, changed);
    return nvm.SaveState(Error);
}

std::string UvoOptionText(const SimUvoPortOption& Option)
{
    static constexpr const char* Speeds[] = {"0.1", "1", "2.5", "5", "10", "25", "50", "100", "200"};
    auto half = [&](size_t First) {
        std::string text;
        size_t lane = First;
        while (lane < First + 4) {
            const uint8_t code = Option.Lanes[lane];
            if (code >= std::size(Speeds)) {
                lane++;
                continue;
            }
            size_t count = 0;
            while (lane < First + 4 && (Option.Lanes[lane] == code || Option.Lanes[lane] >= std::size(Speeds))) {
                count += Option.Lanes[lane] == code ? 1 : 0;
                lane++;
            }
            text += (text.empty() ? "" : "+") + (count > 1 ? std::to_string(count) + "x" : "") + Speeds[code];
        }
        return text;
    };
    const std::string first = half(0);
    const std::string second = half(4);
    if (first.empty()) {
        return "";
    }
    if (second.empty()) {
        return first;
    }
    if (first != second) {
        return first + "-" + second;
    }
    if (first.rfind("4x", 0) == 0) {
        return "8" + first.substr(1);
    }
    return "2x" + std::string(first.size() > 1 && first[1] == 'x' ? "" : "1x") + first;
}

bool SimUvoReadNvmView(const std::filesystem::path& DeviceDirectory, const SimFunction& Function,
                       SimUvoNvmView* View, std::string* Error)
{
    SimUvoNvmView& view = *View;
    view = {};
    SimUvoDescription uvo = UvoEffectiveDescription(Function);
    bool changed = false;
    SimUvoNvm nvm(DeviceDirectory, Function.NvmSize, Function.ShadowRamSize, uvo, changed);
    std::vector<uint16_t> words;
    std::error_code code;
    // Anything in the flash file's place is the device's NVM: it must open, or nothing is shown.
    const bool made = std::filesystem::symlink_status(DeviceDirectory / UvoFlashFile, code).type() !=
                      std::filesystem::file_type::not_found;
    if (made && !nvm.Open(Error)) {
        return false;
    }
    if (made) {
        view.FromFiles = true;
        view.Powered = nvm.State().Powered;
        view.ValidBank = nvm.ValidBank();
        std::vector<uint8_t> bytes(Function.ShadowRamSize, 0);
        if (view.ValidBank >= 0) {
            nvm.ReadFlash(static_cast<uint32_t>(view.ValidBank) * UvoSrBankSize, bytes);
        }
        words.resize(bytes.size() / 2);
        for (size_t index = 0; index < words.size(); index++) {
            words[index] = static_cast<uint16_t>(bytes[index * 2] | bytes[index * 2 + 1] << 8);
        }
    } else {
        SimFunction fresh = Function;
        fresh.Uvo = uvo;
        words = SimUvoBuildShadowRam(fresh);
        view.ValidBank = words.empty() ? -1 : 0;
    }
    if (words.size() <= UvoSrFeatureTable + 2 * UvoSrFeatureSlots) {
        return true;
    }
    view.ChecksumGood = SimUvoShadowRamChecksum(words) == words[UvoSrChecksum];
    const uint16_t option = words[UvoSrPortOption];
    view.OptionsKnown = (option & UvoOptionActiveValid) != 0;
    view.ActiveOption = static_cast<uint8_t>(option & UvoOptionActiveMask);
    view.PendingOption = (option & UvoOptionPending) != 0;
    view.Pending = static_cast<uint8_t>((option >> UvoOptionPendingShift) & UvoOptionActiveMask);
    uint16_t length = 0;
    if (const std::optional<uint32_t> at = SimUvoFindTlv(words, UvoTlvTxBalancing, &length); at && length > 0) {
        view.TxBalancing = (words[*at + 2] & UvoTxBalancingEnabled) != 0 ? 1 : 0;
    }
    std::optional<uint16_t> siovA = FindFeatureSlot(words, UvoFeatureSiovA);
    std::optional<uint16_t> siovB = FindFeatureSlot(words, UvoFeatureSiovB);
    if (siovA && siovB && UvoCarriesSiov(Function.DeviceId)) {
        const uint16_t a = words[*siovA + 1];
        view.Siov = a == words[*siovB + 1] ? a : 0;
    }
    if (const std::optional<uint32_t> at = SimUvoFindTlv(words, UvoTlvCagePower, &length)) {
        for (size_t cage = 0; cage < uvo.Cages.size() && cage < length; cage++) {
            const uint16_t word = words[*at + 2 + cage];
            view.CagePower.push_back((word & UvoCageOverride) != 0 ? word & 0xFF : -1);
        }
    }
    return true;
}

}  // namespace sim
