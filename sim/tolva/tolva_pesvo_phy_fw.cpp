// The simulated firmware of the newest module-3 model, its PHY, link and board-bus
// commands. The port is a copper port, or a cage when the function names a module
// (tolva.ADDR.module): the module decides the PHY types with media, link_speed caps the
// speed, and the configuration set (kept among the firmware's registers) decides what
// the link runs on. The board carries an I/O expander, a clock unit and a GNSS receiver
// in its netlist; MDIO, GPIO and I2C keep what is written.
#include "sim/tolva/tolva_pesvo_phy_fw.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "sim/core/cable.h"
#include "sim/core/device_store.h"
#include "sim/core/le_fields.h"
#include "sim/phy/cable_tdr.h"
#include "sim/phy/sfp_module.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_pesvo.h"
#include "sim/tolva/tolva_hardware_pesvo_phy.h"
#include "sim/tolva/tolva_knobs.h"

namespace sim {

namespace {

// Both counters record that a command arrived; no handler in this unit reads them back.
constexpr std::string_view RestartCounter = "tolva.pesvo.phy.link_restarts";
constexpr std::string_view PhyResetCounter = "tolva.pesvo.phy.resets";
constexpr uint8_t TopologyNode = 0x40;
// The top bit of the address word in SffEeprom asks for a write; the low seven bits carry the bus
// address, so the two never overlap.
constexpr uint16_t SffWrite = 0x8000;

// One command as its handler sees it. Descriptor and buffer are references edited in place, so an
// answer written here is at once the caller's. Handlers call Answer only to refuse; on success the
// return value stays as it came in.
struct Request {
    SimDeviceVisit& V;
    SimDescriptor& D;
    std::vector<uint8_t>& Buffer;
    uint32_t Capacity;

    uint8_t Byte(size_t At) const { return D[At]; }
    uint16_t Get16(size_t At) const { return le::Get16(D, At); }
    void Answer(uint16_t Retval) { le::Put16(D, SimDescRetval, Retval); }
    // A reply of Bytes bytes, zeroed, within what the request offered.
    std::span<uint8_t> Reply(uint32_t Bytes)
    {
        // This replaces the request's own bytes, so a handler must read its input before asking
        // for a reply. The result may be shorter than asked for, and handlers that write at fixed
        // offsets check its size first.
        Buffer.assign(std::min(Bytes, Capacity), 0);
        return Buffer;
    }
};

// These knobs are read from the adapter's lead function, so sibling functions share them, while
// the module name and the speed cap are read from the visited function itself.
const SimPesvoKnobs& KnobsOf(const SimDeviceVisit& V)
{
    return AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.Pesvo;
}

// ---- the port ----

struct Port {
    bool Cage;
    const SimModuleKind* Module;  // the module in the cage, null when empty
    uint64_t MediaTypes;          // PHY types with media
    uint8_t ModuleClass;          // module_type[1]
};

struct ModuleTypes {
    const char* Name;
    uint64_t Types;
    uint8_t Class;
};
// Media types and class by module name. "er" shares the type of "lr", and "unsupported" has a
// media type like the others, so nothing in this table keeps its link down.
constexpr ModuleTypes ModuleTable[] = {
    {"sr_sx", PesvoType(14) | PesvoType(3), 0x20}, {"lr", PesvoType(15), 0x20},
    {"er", PesvoType(15), 0x20},                    {"unsupported", PesvoType(14), 0x20},
    {"da_passive", PesvoType(13), 0x01},            {"da_active", PesvoType(17), 0x02},
    {"1g_t", PesvoType(2), 0x10},                   {"1g_sx", PesvoType(3), 0x40},
};

// Works the port out afresh from the function's module name at each call, so a changed name shows
// in the next command. A name that SimModuleKindOf answers with null behaves as an empty cage: no
// module, no media types, class 0.
Port PortOf(const SimDeviceVisit& V)
{
    const std::string& module = V.Function.Tolva.Module;
    if (module.empty()) {
        return {false, nullptr, PESVO_COPPER_TYPES, 0};
    }
    Port port{true, SimModuleKindOf(module), 0, 0};
    for (const ModuleTypes& row : ModuleTable) {
        if (port.Module != nullptr && module == row.Name) {
            port.MediaTypes = row.Types;
            port.ModuleClass = row.Class;
        }
    }
    return port;
}

uint64_t TopologyTypes(const Port& P) { return P.Cage ? PESVO_CAGE_TYPES : PESVO_COPPER_TYPES; }
bool MediaAvailable(const Port& P) { return !P.Cage || P.Module != nullptr; }

// The configuration in force: the one set, else the default.
struct Config {
    uint64_t Low, High;
    uint8_t Caps, LowPower;
    uint16_t Eee, Eeer;
    uint8_t Fec, Compliance;
};

Config DefaultConfig(const Port& P) { return {TopologyTypes(P), 0, PESVO_CAPS_PAUSE, 0, PESVO_EEE_CAP, 0, 0, 1}; }

// Reads back the registers SetPhyCfg packed; the two layouts must change together. The separate
// set flag is needed because a configuration of all zeros is a valid choice and must not fall back
// to the default.
Config ActiveConfig(const SimDeviceVisit& V, const Port& P)
{
    if (V.Get(PesvoCfgSet) == 0) {
        return DefaultConfig(P);
    }
    const uint32_t caps = V.Get(PesvoCfgCaps);
    const uint32_t more = V.Get(PesvoCfgMore);
    // For example, a caps register of 0x00060105 gives Caps 0x05, LowPower 0x01 and Eee 0x0006,
    // and a second one of 0x02030004 gives Eeer 0x0004, Fec 0x03 and Compliance 0x02.
    return {V.Get(PesvoCfgTypesLow) | uint64_t{V.Get(PesvoCfgTypesLow + 4)} << 32,
            V.Get(PesvoCfgTypesHigh) | uint64_t{V.Get(PesvoCfgTypesHigh + 4)} << 32,
            static_cast<uint8_t>(caps),
            static_cast<uint8_t>(caps >> 8),
            static_cast<uint16_t>(caps >> 16),
            static_cast<uint16_t>(more),
            static_cast<uint8_t>(more >> 16),
            static_cast<uint8_t>(more >> 24)};
}

// The link: the fastest speed group the configuration, the media and the speed cap share.
struct Link {
    bool Up;
    uint64_t Type;  // the one PHY type it runs on
    uint16_t Code;
};

// Derives the link from the present configuration, media and cap; no link state is stored, so
// there is none to refresh after a change. Only the low type word takes part. The high one is kept
// and reported but never brings a link up.
Link LinkOf(const SimDeviceVisit& V, const Port& P, const Config& C)
{
    if (!MediaAvailable(P) || (C.Caps & PESVO_CAPS_LOW_POWER) != 0) {
        return {false, 0, 0};
    }
    const uint32_t cap = V.Function.Tolva.LinkSpeed;
    // The first match wins, so the order of the group table decides which speed is preferred. A
    // nonzero cap accepts only the group of exactly that speed.
    for (const PesvoSpeedGroup& group : PesvoSpeedGroups) {
        const uint64_t usable = C.Low & P.MediaTypes & group.Types;
        if (usable != 0 && (cap == 0 || cap == group.Mbps)) {
            // Keeps the highest set bit alone: for usable 0x4008 there are 49 leading zeros, 63 -
            // 49 is 14, and the type is 0x4000. The nonzero test above is required, since zero
            // would give a negative shift.
            return {true, 1ull << (63 - std::countl_zero(usable)), group.Code};
        }
    }
    return {false, 0, 0};
}

// ---- PHY and link commands ----

void GetPhyCaps(Request& R)
{
    const uint16_t mode = R.Get16(18);
    const Port port = PortOf(R.V);
    // Every mode starts from the default, so the no-media and default reports are the same here,
    // and the media report differs only in its low type word, which is 0 for an empty cage.
    Config answer = DefaultConfig(port);
    switch (mode) {
    case PESVO_REPORT_NO_MEDIA:
    case PESVO_REPORT_DEFAULT:
        break;
    case PESVO_REPORT_MEDIA:
        answer.Low = port.MediaTypes;
        break;
    case PESVO_REPORT_ACTIVE:
        answer = ActiveConfig(R.V, port);
        break;
    default:
        R.Answer(PESVO_RC_INVALID);
        return;
    }
    std::span<uint8_t> out = R.Reply(PESVO_PHY_CAPS_BYTES);
    // The fields below are written at fixed offsets up to byte 38, so a shorter reply is refused
    // whole and its buffer emptied rather than partly filled.
    if (out.size() < 40) {
        R.Buffer.clear();
        R.Answer(PESVO_RC_RANGE);
        return;
    }
    le::Put64(out, 0, answer.Low);
    le::Put64(out, 8, answer.High);
    out[16] = answer.Caps;
    out[17] = answer.LowPower;
    le::Put16(out, 18, answer.Eee);
    le::Put16(out, 20, answer.Eeer);
    le::Put32(out, 22, PESVO_PHY_ID);
    le::Put16(out, 26, PESVO_PHY_FW_VERSION);
    out[34] = answer.Fec;
    out[35] = answer.Compliance;
    out[37] = port.Module != nullptr ? SimModuleByteOf(*port.Module, 0) : 0;
    out[38] = port.ModuleClass;
}

void SetPhyCfg(Request& R)
{
    // Checked before the first register is set, so a short request leaves the earlier
    // configuration in force.
    if (R.Buffer.size() < PESVO_PHY_CFG_BYTES) {
        R.Answer(PESVO_RC_INVALID);
        return;
    }
    const std::vector<uint8_t>& in = R.Buffer;
    SimDeviceVisit& V = R.V;
    V.Set(PesvoCfgSet, 1);
    V.Set(PesvoCfgTypesLow, le::Get32(in, 0));
    V.Set(PesvoCfgTypesLow + 4, le::Get32(in, 4));
    V.Set(PesvoCfgTypesHigh, le::Get32(in, 8));
    V.Set(PesvoCfgTypesHigh + 4, le::Get32(in, 12));
    // Bits outside PESVO_CAPS_KEPT are dropped here, so a later active report shows the
    // capabilities as kept, not as sent.
    V.Set(PesvoCfgCaps, (in[16] & PESVO_CAPS_KEPT) | uint32_t{in[17]} << 8 | uint32_t{le::Get16(in, 18)} << 16);
    V.Set(PesvoCfgMore, le::Get16(in, 20) | uint32_t{in[22]} << 16 | uint32_t{in[23]} << 24);
    // The input is a reference to this buffer, so it may be cleared only after the last field is
    // read.
    R.Buffer.clear();
}

void GetLinkInfo(Request& R)
{
    const Port port = PortOf(R.V);
    const Config config = ActiveConfig(R.V, port);
    const Link link = LinkOf(R.V, port, config);
    // Byte 18 bit 1 asks for the event setting to change, bit 0 gives it.
    if ((R.Byte(18) & 0x2) != 0) {
        // Byte 18 of 3 stores 1, 2 stores 0, and 0 or 1 changes nothing. This happens before the
        // size check, so a reply refused as too short still leaves the new setting.
        R.V.Set(PesvoLinkEvents, R.Byte(18) & 0x1u);
    }
    std::span<uint8_t> out = R.Reply(PESVO_LINK_INFO_BYTES);
    if (out.size() < 32) {
        R.Buffer.clear();
        R.Answer(PESVO_RC_RANGE);
        return;
    }
    out[2] = static_cast<uint8_t>((link.Up ? PESVO_LINK_UP : 0) | (MediaAvailable(port) ? PESVO_MEDIA_AVAILABLE : 0));
    // The pause bits mirror this side's configuration; no link partner is consulted. With the link
    // down the byte stays 0.
    if (link.Up) {
        out[3] = static_cast<uint8_t>(PESVO_AN_COMPLETED | ((config.Caps & PESVO_CAPS_PAUSE_TX) != 0 ? PESVO_AN_PAUSE_TX : 0) |
                                      ((config.Caps & PESVO_CAPS_PAUSE_RX) != 0 ? PESVO_AN_PAUSE_RX : 0));
    }
    out[4] = KnobsOf(R.V).PhyOvertemp ? PESVO_EXT_TEMP_ALARM : 0;
    le::Put16(out, 6, PESVO_MAX_FRAME);
    le::Put16(out, 10, link.Code);
    le::Put64(out, 16, link.Type);
}

// The link is computed at each query, so there is nothing to retrain and the restart is only
// counted.
void RestartAn(Request& R) { R.V.Session.Count(RestartCounter); }
void SetEventMask(Request& R)
{
    if (R.Get16(24) == 0 && TolvaKnobsOf(R.V.Function).RefuseEventUnmask) {
        R.Answer(PESVO_RC_INVALID);
        return;
    }
    // Bit 16 marks the mask as written, which tells a mask of 0 from a register still holding 0.
    R.V.Set(PesvoEventMask, R.Get16(24) | 0x10000u);
}
void SetPhyLoopback(Request& R) { R.V.Set(PesvoPhyLoopback, R.Byte(19)); }

// Starting a test only records the time, split over two 32-bit registers. GetTdrResults does the
// rest by comparing clocks, so starting again restarts the wait.
void SetTdrTest(Request& R)
{
    if (PortOf(R.V).Cage) {
        R.Answer(PESVO_RC_INVALID);  // a cage has no pairs to test
        return;
    }
    const uint64_t now = HostClockNanoseconds(R.V.Session);
    R.V.Set(PesvoTdrStartLow, static_cast<uint32_t>(now));
    R.V.Set(PesvoTdrStartHigh, static_cast<uint32_t>(now >> 32));
    R.V.Set(PesvoTdrStarted, 1);
}

// The termination code of each kind of pair: a mismatch still works; a pair the test
// cannot judge is an invalid result.
constexpr uint8_t TerminationCodes[SimPairFaultKinds] = {PESVO_TDR_PAIR_OK,          PESVO_TDR_PAIR_OPEN,
                                                         PESVO_TDR_INTRA_PAIR_SHORT, PESVO_TDR_PAIR_OK,
                                                         PESVO_TDR_INVALID,          PESVO_TDR_INTER_PAIR_SHORT};

// The measurement of the port's cable (sim/core/cable) takes as long as a PHY's; then each
// pair's code and its length in metres, to its fault or to the cable's far end.
void GetTdrResults(Request& R)
{
    if (R.V.Get(PesvoTdrStarted) == 0) {
        R.D[16] = PESVO_TDR_NOT_STARTED;
        return;
    }
    const SimCableDescriptor cable = SimCableOf(R.V.Function);
    const uint64_t start = uint64_t{R.V.Get(PesvoTdrStartHigh)} << 32 | R.V.Get(PesvoTdrStartLow);
    // Until the time has passed the answer is "running", and a cable set never to complete stays
    // there. Completion does not clear the started flag, so results can be read repeatedly.
    if (cable.TdrNeverCompletes || HostClockNanoseconds(R.V.Session) - start < SimTdrNanoseconds) {
        R.D[16] = PESVO_TDR_RUNNING;
        return;
    }
    R.D[16] = PESVO_TDR_COMPLETE;
    for (size_t pair = 0; pair < SimCablePairs; pair++) {
        const SimCablePair& p = cable.Pairs[pair];
        // The fault kind indexes the table directly, so the table must keep the order of
        // SimPairFault. Codes start at byte 17 and lengths at byte 21, which leaves room for four
        // pairs before they overlap.
        R.D[17 + pair] = TerminationCodes[static_cast<uint32_t>(p.Fault)];
        const uint32_t metres = p.Fault != SimPairFault::None ? p.Distance : cable.Length;
        // The length has one byte and saturates: 300 metres is reported as 255 instead of wrapping
        // to 44.
        R.D[21 + pair] = static_cast<uint8_t>(std::min<uint32_t>(metres, 0xFF));
    }
}

void SetPortPhyCtrl(Request& R)
{
    if (R.Byte(16) != R.V.Function.Function) {
        R.Answer(PESVO_RC_INVALID);
        return;
    }
    // Bit 8 marks the control byte as written. Any value is kept; 0x22 is also counted as a reset,
    // but the stored configuration is not touched.
    R.V.Set(PesvoPhyControl, R.Byte(18) | 0x100u);
    if (R.Byte(18) == 0x22) {
        R.V.Session.Count(PhyResetCounter);
    }
}

// ---- netlist and buses ----

const PesvoNetlistNode* NodeByHandle(uint16_t Handle)
{
    // Looks in the netlist table alone; the absence knobs are applied by GetLinkTopo, not here.
    for (const PesvoNetlistNode& node : PesvoNetlist) {
        if (node.Handle == Handle) {
            return &node;
        }
    }
    return nullptr;
}

// A board may come without its clock unit or GNSS receiver.
bool OnBoard(const SimDeviceVisit& V, const PesvoNetlistNode& Node)
{
    const SimPesvoKnobs& knobs = KnobsOf(V);
    return !(Node.Type == PESVO_NODE_CGU && knobs.CguAbsent) && !(Node.Type == PESVO_NODE_GNSS && knobs.GnssAbsent);
}

// Index N of the nodes of a type.
void GetLinkTopo(Request& R)
{
    uint32_t index = R.Byte(19);
    for (const PesvoNetlistNode& node : PesvoNetlist) {
        // The decrement comes last in the condition, so only nodes of the right type that are on
        // the board use up the index. With index 1 the first match lowers it to 0 and the second
        // one answers.
        if (node.Type == R.Byte(18) && OnBoard(R.V, node) && index-- == 0) {
            le::Put16(R.D, 20, node.Handle);
            R.D[22] = node.Part;
            return;
        }
    }
    R.Answer(PESVO_RC_NOT_FOUND);
}

// Only checks that the handle exists; on success the descriptor goes back as it came.
void GetNetlistNode(Request& R)
{
    const PesvoNetlistNode* node = NodeByHandle(R.Get16(20));
    if (node == nullptr) {
        R.Answer(PESVO_RC_NOT_FOUND);
    }
}

// The I2C device a topology address names: a netlist node by its handle.
bool I2cDevice(const Request& R, uint16_t* Handle)
{
    *Handle = R.Get16(20);
    return R.Byte(18) == TopologyNode && NodeByHandle(*Handle) != nullptr;
}

uint32_t I2cKey(uint16_t Handle, uint16_t Register)
{
    // Each I2C byte has a 32-bit register of its own. Handle 0x12, register 5 gives (0x20005 * 4)
    // = 0x80014 past the base. Only the low four bits of the handle count, so handles that agree
    // in them share storage.
    return PesvoI2cBytes + ((uint32_t{Handle & 0x0Fu} << 16 | Register) * 4);
}

void ReadI2c(Request& R)
{
    uint16_t handle = 0;
    const uint32_t count = R.Byte(24) & 0x0Fu;
    if (!I2cDevice(R, &handle)) {
        R.Answer(PESVO_RC_NOT_FOUND);
        return;
    }
    // The reply starts at byte 16 and can run over bytes 20 to 24, where the handle, register and
    // count came from, so all three must be read before the loop.
    const uint16_t reg = R.Get16(22);
    for (uint32_t i = 0; i < count; i++) {
        // The cast wraps register 0xFFFF to 0, which keeps a long read within its own handle's
        // block.
        R.D[16 + i] = static_cast<uint8_t>(R.V.Get(I2cKey(handle, static_cast<uint16_t>(reg + i))));
    }
}

void WriteI2c(Request& R)
{
    uint16_t handle = 0;
    const uint32_t count = R.Byte(24) & 0x0Fu;
    // The data sits in descriptor bytes 28 to 31, hence at most four bytes. A larger count is
    // answered as invalid even when the device is unknown too.
    if (!I2cDevice(R, &handle) || count > 4) {
        R.Answer(count > 4 ? PESVO_RC_INVALID : PESVO_RC_NOT_FOUND);
        return;
    }
    const uint16_t reg = R.Get16(22);
    for (uint32_t i = 0; i < count; i++) {
        R.V.Set(I2cKey(handle, static_cast<uint16_t>(reg + i)), R.Byte(28 + i));
    }
}

// The port's PHY: context 0x50 with this function's port; its identifier registers answer
// the PHY's ID until written.
bool MdioTarget(const Request& R, uint8_t* Device)
{
    *Device = R.Byte(22) & 0x1Fu;
    // Byte 22 holds the device in its low five bits and needs bit 5 or 6 set as well: 0x21 names
    // device 1, while 0x01 is refused.
    return R.Byte(18) == 0x50 && R.Byte(19) == R.V.Function.Function && (R.Byte(22) & 0x60u) != 0;
}

uint32_t MdioKey(uint8_t Device, uint16_t Register) { return PesvoMdioRegisters + ((uint32_t{Device} << 16 | Register) * 4); }

void ReadMdio(Request& R)
{
    uint8_t device = 0;
    if (!MdioTarget(R, &device)) {
        R.Answer(PESVO_RC_NOT_FOUND);
        return;
    }
    const uint16_t reg = R.Get16(24);
    const uint32_t kept = R.V.Get(MdioKey(device, reg));
    uint16_t value = static_cast<uint16_t>(kept);
    // Bit 16 is set by WriteMdio, so an identifier register written with 0 reads back 0 and not
    // the PHY's ID. Register 2 gives the upper half of the ID, register 3 the lower.
    if ((kept & 0x10000u) == 0 && device == 1 && (reg == 2 || reg == 3)) {
        value = static_cast<uint16_t>(reg == 2 ? PESVO_PHY_ID >> 16 : PESVO_PHY_ID);
    }
    le::Put16(R.D, 26, value);
}

void WriteMdio(Request& R)
{
    uint8_t device = 0;
    if (!MdioTarget(R, &device)) {
        R.Answer(PESVO_RC_NOT_FOUND);
        return;
    }
    R.V.Set(MdioKey(device, R.Get16(24)), R.Get16(26) | 0x10000u);
}

// One register for each pin, 256 pins to a handle, with only the handle's low byte used. Handle
// 0x12, pin 3 lands at 0x1203 * 4 past the base.
uint32_t GpioKey(uint16_t Handle, uint8_t Pin) { return PesvoGpioPins + ((uint32_t{Handle & 0xFFu} << 8 | Pin) * 4); }

void SetGpio(Request& R)
{
    if (NodeByHandle(R.Get16(16)) == nullptr) {
        R.Answer(PESVO_RC_NOT_FOUND);
        return;
    }
    R.V.Set(GpioKey(R.Get16(16), R.Byte(18)), R.Byte(19) != 0 ? 1 : 0);
}

void GetGpio(Request& R)
{
    if (NodeByHandle(R.Get16(16)) == nullptr) {
        R.Answer(PESVO_RC_NOT_FOUND);
        return;
    }
    R.D[19] = static_cast<uint8_t>(R.V.Get(GpioKey(R.Get16(16), R.Byte(18))));
}

// The module's identification page (0xA0) and diagnostics (0xA2); written bytes are kept.
void SffEeprom(Request& R)
{
    const Port port = PortOf(R.V);
    const uint16_t address = R.Get16(18);
    // Turns the seven-bit address into its eight-bit form: 0x50 becomes 0xA0 and 0x51 becomes
    // 0xA2.
    const auto bus = static_cast<uint8_t>((address & 0x7Fu) << 1);
    const uint16_t offset = R.Get16(20);
    const bool write = (address & SffWrite) != 0;
    if (port.Module == nullptr || R.Byte(16) != 0 || offset > 255 ||
        (bus != SimModuleEepromAddress && bus != SimModuleDiagnosticsAddress)) {
        R.Buffer.clear();
        R.Answer(port.Module == nullptr ? PESVO_RC_NOT_FOUND : PESVO_RC_INVALID);
        return;
    }
    // Clips the access at the end of the 256-byte page: offset 250 with a capacity of 16 leaves 6
    // bytes. The offset check above keeps the subtraction from going below 1.
    const uint32_t length = std::min<uint32_t>(R.Capacity, 256u - offset);
    auto key = [&](uint32_t At) { return PesvoModuleBytes + ((uint32_t{bus} << 8 | At) * 4); };
    if (write) {
        for (uint32_t i = 0; i < length && i < R.Buffer.size(); i++) {
            // Bit 8 marks the byte as written, so a stored 0 still overrides the module's own
            // content on a later read.
            R.V.Set(key(offset + i), R.Buffer[i] | 0x100u);
        }
        R.Buffer.clear();
        return;
    }
    std::span<uint8_t> out = R.Reply(length);
    for (uint32_t i = 0; i < out.size(); i++) {
        const uint32_t kept = R.V.Get(key(offset + i));
        const auto at = static_cast<uint8_t>(offset + i);
        // A written byte comes first, then the module's identification content; diagnostics bytes
        // nobody wrote read 0.
        out[i] = (kept & 0x100u) != 0                  ? static_cast<uint8_t>(kept)
                 : bus == SimModuleEepromAddress ? SimModuleByteOf(*port.Module, at)
                                                       : 0;
    }
}

// Accepts the command and keeps nothing, so ReadTopoDevNvm answers its pattern whatever was
// programmed.
void ProgTopoDevNvm(Request&) {}

// The topology device's NVM reads its address's low byte at each byte.
void ReadTopoDevNvm(Request& R)
{
    const uint16_t length = le::Get16(R.D, SimDescDatalen);
    // This bound is what holds the loop below inside the descriptor, since the data goes straight
    // in from byte 24.
    if (length == 0 || length > PESVO_TOPO_NVM_MAX) {
        R.Answer(PESVO_RC_INVALID);
        return;
    }
    const uint32_t start = le::Get32(R.D, 20);
    for (uint32_t i = 0; i < length; i++) {
        // Start 0x12FE with length 4 answers FE, FF, 00, 01.
        R.D[24 + i] = static_cast<uint8_t>(start + i);
    }
}

struct Handler {
    uint16_t Opcode;
    void (*Run)(Request& R);
    // When false, PesvoRunPhyCommand empties the buffer after the handler; when true, what the
    // handler left there is the reply. A new handler that fills the buffer needs true, or its data
    // is lost.
    bool Reply;  // answers in the buffer
};
constexpr Handler Handlers[] = {
    {PESVO_OPC_GET_PHY_CAPS, GetPhyCaps, true},
    {PESVO_OPC_SET_PHY_CFG, SetPhyCfg, false},
    {PESVO_OPC_RESTART_AN, RestartAn, false},
    {PESVO_OPC_GET_LINK_INFO, GetLinkInfo, true},
    {PESVO_OPC_SET_EVENT_MASK, SetEventMask, false},
    {PESVO_OPC_SET_PHY_LOOPBACK, SetPhyLoopback, false},
    {PESVO_OPC_SET_PORT_PHY_CTRL, SetPortPhyCtrl, false},
    {PESVO_OPC_SET_TDR_TEST, SetTdrTest, false},
    {PESVO_OPC_GET_TDR_RESULTS, GetTdrResults, false},
    {PESVO_OPC_GET_LINK_TOPO, GetLinkTopo, false},
    {PESVO_OPC_GET_NETLIST_NODE, GetNetlistNode, false},
    {PESVO_OPC_READ_I2C, ReadI2c, false},
    {PESVO_OPC_WRITE_I2C, WriteI2c, false},
    {PESVO_OPC_READ_MDIO, ReadMdio, false},
    {PESVO_OPC_WRITE_MDIO, WriteMdio, false},
    {PESVO_OPC_SET_GPIO, SetGpio, false},
    {PESVO_OPC_GET_GPIO, GetGpio, false},
    {PESVO_OPC_SFF_EEPROM, SffEeprom, true},
    {PESVO_OPC_PROG_TOPO_DEV_NVM, ProgTopoDevNvm, false},
    {PESVO_OPC_READ_TOPO_DEV_NVM, ReadTopoDevNvm, false},
};

}  // namespace

// True means the opcode belongs here, even if its handler refused it; the outcome is in the
// descriptor's return value. On false the descriptor and buffer are unchanged, so the caller can
// try another command set.
bool PesvoRunPhyCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer, uint32_t Capacity)
{
    const uint16_t opcode = le::Get16(Descriptor, SimDescOpcode);
    for (const Handler& row : Handlers) {
        if (row.Opcode == opcode) {
            Request request{V, Descriptor, Buffer, Capacity};
            row.Run(request);
            if (!row.Reply) {
                Buffer.clear();  // nothing to give back (set-PHY-config read its request first)
            }
            return true;
        }
    }
    return false;
}

}  // namespace sim
