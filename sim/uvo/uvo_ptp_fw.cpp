// The simulated module-7 source timers and the PHY timers. Each timer keeps its time as a
// base (nanoseconds with 32 fractional bits) at a host-clock instant and runs at its
// increment value, read as nanoseconds per host nanosecond in 32-bit fixed point (0 stops
// it); commands act on the shadow registers when the trigger is written with 3, on the
// source timer and on the PHY timers that have a command prepared, at the same instant.
// A frame sent with a timestamp request leaves its transmit time where the device's PHY
// model keeps timestamps.
#include "sim/uvo/uvo_ptp_fw.h"

#include <cstdio>

#include "sim/sim_session.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_hardware.h"

namespace sim {

namespace {

constexpr uint32_t TriggerRun = 3;
constexpr uint32_t TimerShift = 8;
constexpr uint32_t TimerMask = 0x3;
constexpr uint32_t CodeMask = 0xFF;
constexpr uint32_t CodeInitTime = 0x01;
constexpr uint32_t CodeInitIncrement = 0x02;
constexpr uint32_t CodeAdjust = 0x04;
constexpr uint32_t CodeAdjustAtTime = 0x08;  // with CodeAdjust: at the shadow time
constexpr uint32_t CodeReadTime = 0x80;

constexpr uint32_t ShadowTime = 0x888E0;    // + 4t: sub-ns, then ns low at + 8, high at + 16
constexpr uint32_t ShadowAdjustLow = 0x88908;  // + 4t: an increment value's low part
constexpr uint32_t ShadowAdjust = 0x88910;     // + 4t: signed nanoseconds, or an increment's high bits 0-7
constexpr uint32_t Increment = 0x88918;        // + 4t: the running increment, low; high at + 8
// What a timer keeps, above every BAR: base time (fraction, low, high), base instant (low,
// high), increment (low, high).
constexpr uint32_t TimerState = 0xFFFFFC00;  // + 0x20t
constexpr uint32_t BaseFraction = 0, BaseLow = 4, BaseHigh = 8, ClockLow = 12, ClockHigh = 16, IncLow = 20,
                   IncHigh = 24;

uint64_t Get64(SimDeviceVisit& V, uint32_t Low, uint32_t High) { return uint64_t{V.Get(High)} << 32 | V.Get(Low); }
void Set64(SimDeviceVisit& V, uint32_t Low, uint32_t High, uint64_t Value)
{
    V.Set(Low, static_cast<uint32_t>(Value));
    V.Set(High, static_cast<uint32_t>(Value >> 32));
}

// The time now of the timer kept at At, in nanoseconds with 32 fractional bits (128 bits wide).
unsigned __int128 TimeAt(SimDeviceVisit& V, uint32_t at, uint64_t Now)
{
    const unsigned __int128 base = (unsigned __int128)Get64(V, at + BaseLow, at + BaseHigh) << 32 | V.Get(at + BaseFraction);
    const uint64_t since = Now - Get64(V, at + ClockLow, at + ClockHigh);
    const uint64_t increment = Get64(V, at + IncLow, at + IncHigh);
    return base + (unsigned __int128)since * increment;
}

void RebaseAt(SimDeviceVisit& V, uint32_t at, uint64_t Now, unsigned __int128 Time)
{
    V.Set(at + BaseFraction, static_cast<uint32_t>(Time));
    Set64(V, at + BaseLow, at + BaseHigh, static_cast<uint64_t>(Time >> 32));
    Set64(V, at + ClockLow, at + ClockHigh, Now);
}

// An adjustment armed for a source timer's target time (low, high), its signed nanoseconds
// and whether it waits.
constexpr uint32_t TimedAdjust = 0xFFFFFC80;  // + 0x10t
constexpr uint32_t TargetLow = 0, TargetHigh = 4, TimedNanoseconds = 8, TimedArmed = 12;

// The time now of the timer kept at At; an adjustment armed in Timed whose target time has
// passed joins it (the rate is unchanged, so adding it now gives the time it would have had
// from its target on).
unsigned __int128 TimeWithArmed(SimDeviceVisit& V, uint32_t At, uint32_t Timed, uint64_t Now)
{
    unsigned __int128 time = TimeAt(V, At, Now);
    if (V.Get(Timed + TimedArmed) != 0 && static_cast<uint64_t>(time >> 32) >= Get64(V, Timed + TargetLow, Timed + TargetHigh)) {
        time += (unsigned __int128)(__int128) static_cast<int32_t>(V.Get(Timed + TimedNanoseconds)) << 32;
        RebaseAt(V, At, Now, time);
        V.Set(Timed + TimedArmed, 0);
    }
    return time;
}

void Arm(SimDeviceVisit& V, uint32_t Timed, uint64_t Target, uint32_t Nanoseconds)
{
    Set64(V, Timed + TargetLow, Timed + TargetHigh, Target);
    V.Set(Timed + TimedNanoseconds, Nanoseconds);
    V.Set(Timed + TimedArmed, 1);
}

// The source timer's time now.
unsigned __int128 TimeNow(SimDeviceVisit& V, uint32_t T, uint64_t Now)
{
    return TimeWithArmed(V, TimerState + 0x20 * T, TimedAdjust + 0x10 * T, Now);
}

void Rebase(SimDeviceVisit& V, uint32_t T, uint64_t Now, unsigned __int128 Time)
{
    RebaseAt(V, TimerState + 0x20 * T, Now, Time);
}

// ---- the PHY's port timers ----

constexpr uint8_t PhyPorts = 20;
constexpr uint32_t PortTimerState = 0xFFFF8000;  // + 0x20 x port, laid out as a source timer's
// Port registers (offsets in a port's space).
constexpr uint16_t PortState = 0x408;           // bit 0 start, bit 2 clock enabled
constexpr uint16_t PortVernierWindow = 0x40C;   // the vernier measures only with a window length
constexpr uint16_t PortIncval = 0x410;          // 40-bit pair: bits 0-7 here, 8-39 at + 4
constexpr uint16_t PortTotalTxOffset = 0x440;   // 64-bit pair: added to every transmit timestamp
constexpr uint16_t PortTxOffsetReady = 0x45C;   // timestamps are taken only once it is set
// The unit registers (40-bit pairs): one period of each clock of the port's paths.
constexpr uint16_t PortRxParUnits = 0x420, PortTxParUnits = 0x428, PortRxPcsUnits = 0x430, PortTxPcsUnits = 0x438;
constexpr uint16_t PortRxDeskewPar = 0x490, PortTxDeskewPar = 0x498, PortRxDeskewPcs = 0x4A0, PortTxDeskewPcs = 0x4A8;
// The measured (vernier) delays, 64-bit pairs, and the unit registers they are counted in.
struct VernierPart {
    uint16_t Low;
    uint16_t Par;
    uint16_t Pcs;
};
constexpr VernierPart VernierParts[] = {
    {0x4C4, PortTxParUnits, PortTxPcsUnits},
    {0x4CC, PortTxDeskewPar, PortTxDeskewPcs},
    {0x4E8, PortRxParUnits, PortRxPcsUnits},
    {0x4F0, PortRxDeskewPar, PortRxDeskewPcs},
};
// What the vernier measures: this many periods of the path's parallel and PCS clocks.
constexpr uint64_t VernierParPeriods = 3;
constexpr uint64_t VernierPcsPeriods = 2;
constexpr uint32_t PortRunning = 0x1 | 0x4;
constexpr uint16_t PortTxTimerCommand = 0x448;  // bits 0-2 the command
constexpr uint16_t PortTxTimeIncrement = 0x44C;  // 64-bit pair: the time to load or to add
constexpr uint16_t PortTxCapture = 0x4B4;
constexpr uint16_t PortRxCapture = 0x4D8;
constexpr uint16_t PortTxVernierStatus = 0x4D4;
constexpr uint16_t PortRxVernierStatus = 0x4F8;
constexpr uint16_t PortSerdes = 0x4FC;
constexpr uint16_t PortPmdAlignment = 0x0FC;
constexpr uint16_t PortRxCycles25Rs = 0x8FC;
constexpr uint16_t PortRxCycles50Rs = 0x6FC;
constexpr uint32_t PortCommandMask = 0x7;
constexpr uint32_t PortInitTime = 1, PortInitIncval = 2, PortAdjust = 3, PortAdjustAtTime = 5, PortReadTime = 7;
// Quad registers.
constexpr uint16_t QuadTimestampLow = 0xA00;   // + 8 x index: bits 0-7 of the timestamp
constexpr uint16_t QuadTimestampHigh = 0xA04;  // + 8 x index: bits 8-39
constexpr uint16_t QuadTimestampControl = 0x618;  // bit 0: the timestamp memory starts over
constexpr uint16_t QuadReadyLow = 0xCF0;
constexpr uint16_t QuadReadyHigh = 0xCF4;
constexpr uint8_t QuadTimestamps = 64;
constexpr uint32_t PmdAligned = 0x1;
constexpr uint32_t RxCycles = 0x20;

uint8_t PortDestination(uint8_t Port) { return static_cast<uint8_t>(2 + Port / 8); }
uint32_t PortAddress(uint8_t Port, uint16_t Offset)
{
    const uint32_t q = Port % 8u;
    return q < 4 ? 0x80000 + Offset + 0x2000 * q : 0x106000 + Offset - 0x2000 * (q - 4);
}
uint32_t PortRegister(uint8_t Port, uint16_t Offset)
{
    return SimUvoSidebandRegister(PortDestination(Port), PortAddress(Port, Offset));
}

// The port and register offset a PHY address names; false for a quad's or another space.
bool PortOf(uint8_t Destination, uint32_t Address, uint8_t* Port, uint16_t* Offset)
{
    uint32_t q = 0;
    if (Address - 0x80000 < 4 * 0x2000) {
        q = (Address - 0x80000) / 0x2000;
        *Offset = static_cast<uint16_t>((Address - 0x80000) % 0x2000);
    } else if (Address - 0x100000 < 4 * 0x2000) {
        q = 7 - (Address - 0x100000) / 0x2000;
        *Offset = static_cast<uint16_t>((Address - 0x100000) % 0x2000);
    } else {
        return false;
    }
    *Port = static_cast<uint8_t>((Destination - 2) * 8 + q);
    return *Port < PhyPorts;
}

// The quad register offset of a PHY address (quads at 0x94000 even, 0x114000 odd).
bool QuadOffsetOf(uint32_t Address, uint16_t* Offset)
{
    for (const uint32_t base : {0x94000u, 0x114000u}) {
        if (Address - base < 0x2000) {
            *Offset = static_cast<uint16_t>(Address - base);
            return true;
        }
    }
    return false;
}

// ---- PHY model 1: one PHY timer per source timer, over the sideband ----

constexpr uint8_t SinglePhy = 2;
constexpr uint32_t SingleCommand = 0x03000344;      // the source command's code, without its timer bits
constexpr uint32_t SingleEnable = 0x03000348;       // + 4t: bit 0
constexpr uint32_t SingleShadowTime = 0x03000368;   // + 0x20t: sub-ns; ns low 32 bits at + 4
constexpr uint32_t SingleShadowAdjust = 0x03000378;  // + 0x20t: low; high (signed ns, or increment bits 32-39) at + 4
constexpr uint32_t SingleStamps = 0x03090000;       // + 0x1000 x port + 8 x index: low; high (bits 0-7) at + 4
constexpr uint32_t SingleTimerState = 0xFFFF8400;   // + 0x20t, laid out as a source timer's
constexpr uint32_t SingleTimedAdjust = 0xFFFFFCC0;  // + 0x10t, laid out as a source timer's armed adjustment

uint32_t SingleRegister(uint32_t Address) { return SimUvoSidebandRegister(SinglePhy, Address); }

// ---- PHY model 3: timestamps and their ready map in ordinary registers ----

constexpr uint32_t DirectStampLow = 0x3CA00;   // (+ port + 4 x index) x 8
constexpr uint32_t DirectStampHigh = 0x3CB00;  // (+ port + 4 x index) x 8: bits 0-7
constexpr uint32_t DirectReadyLow = 0x1E2000;  // indexes 0-31
constexpr uint32_t DirectReadyHigh = 0x1E2020; // indexes 32-63
constexpr uint32_t TimerEnable = 0x88808;      // + 4t: bit 0

constexpr uint64_t Stamp40 = (uint64_t{1} << 40) - 1;
constexpr uint32_t LowLatencyRequest = 1u << 31;
constexpr uint32_t LowLatencyIndexShift = 24;
constexpr uint32_t LowLatencyHighShift = 16;
constexpr uint32_t LowLatencyHighMask = 0xFFu << LowLatencyHighShift;

uint8_t PfPort(const SimRegisterFile& R, const SimFunction& Function)
{
    return static_cast<uint8_t>(R.Get(UVO_REG_PF_PORT + 4 * (Function.Function & 7u)) & 7u);
}

uint64_t Pair64(SimDeviceVisit& V, uint8_t Port, uint16_t Low)
{
    return uint64_t{V.Get(PortRegister(Port, static_cast<uint16_t>(Low + 4)))} << 32 | V.Get(PortRegister(Port, Low));
}

// A prepared port command runs at the trigger's instant.
void RunPortCommand(SimDeviceVisit& V, uint8_t Port, uint32_t Command, uint64_t Now)
{
    const uint32_t at = PortTimerState + 0x20 * Port;
    const unsigned __int128 time = TimeAt(V, at, Now);
    switch (Command) {
    case PortInitTime:
        RebaseAt(V, at, Now, Pair64(V, Port, PortTxTimeIncrement));
        break;
    case PortInitIncval: {
        RebaseAt(V, at, Now, time);
        const uint64_t incval = uint64_t{V.Get(PortRegister(Port, PortIncval + 4))} << 8 |
                                (V.Get(PortRegister(Port, PortIncval)) & 0xFF);
        Set64(V, at + IncLow, at + IncHigh, incval);
        break;
    }
    case PortAdjust:
    case PortAdjustAtTime:
        RebaseAt(V, at, Now, time + (unsigned __int128)(__int128) static_cast<int64_t>(Pair64(V, Port, PortTxTimeIncrement)));
        break;
    case PortReadTime: {
        const uint64_t captured = static_cast<uint64_t>(time);  // nanoseconds low 32 bits and the fraction
        for (const uint16_t capture : {PortTxCapture, PortRxCapture}) {
            V.Set(PortRegister(Port, capture), static_cast<uint32_t>(captured));
            V.Set(PortRegister(Port, static_cast<uint16_t>(capture + 4)), static_cast<uint32_t>(captured >> 32));
        }
        break;
    }
    default:
        return;
    }
    V.Session.Count("uvo.ptp.port_commands");
}

// The PHY timer of model 1 runs the command of its command register, when enabled.
void RunSingleCommand(SimDeviceVisit& V, uint32_t T, uint64_t Now)
{
    if ((V.Get(SingleRegister(SingleEnable + 4 * T)) & 1) == 0) {
        return;
    }
    const uint32_t at = SingleTimerState + 0x20 * T;
    const uint32_t timed = SingleTimedAdjust + 0x10 * T;
    const unsigned __int128 time = TimeWithArmed(V, at, timed, Now);
    const uint32_t shadowTime = SingleShadowTime + 0x20 * T;
    const uint32_t shadowAdjust = SingleShadowAdjust + 0x20 * T;
    switch (V.Get(SingleRegister(SingleCommand)) & CodeMask) {
    case CodeInitTime:
        RebaseAt(V, at, Now,
                 (unsigned __int128)V.Get(SingleRegister(shadowTime + 4)) << 32 | V.Get(SingleRegister(shadowTime)));
        break;
    case CodeInitIncrement:
        RebaseAt(V, at, Now, time);
        V.Set(at + IncLow, V.Get(SingleRegister(shadowAdjust)));
        V.Set(at + IncHigh, V.Get(SingleRegister(shadowAdjust + 4)) & 0xFF);
        break;
    case CodeAdjust: {
        const int64_t adjust = static_cast<int32_t>(V.Get(SingleRegister(shadowAdjust + 4)));
        RebaseAt(V, at, Now, time + ((unsigned __int128)(__int128)adjust << 32));
        break;
    }
    case CodeAdjust | CodeAdjustAtTime: {
        // The target carries only the nanoseconds' low 32 bits: it lies in the timer's
        // present 2^32 ns span (one already passed applies at the next look).
        const uint64_t nanoseconds = static_cast<uint64_t>(time >> 32);
        Arm(V, timed, (nanoseconds & ~uint64_t{0xFFFFFFFF}) | V.Get(SingleRegister(shadowTime + 4)),
            V.Get(SingleRegister(shadowAdjust + 4)));
        break;
    }
    default:
        return;
    }
    V.Session.Count("uvo.ptp.phy_commands");
}

// The serdes information of a port (bits 0-2 speed, bits 3-4 FEC, 2 for RS) from its lane
// speed in the board's active port option; a port without a lane reports 25G.
uint32_t SerdesOf(const SimUvoDescription& Uvo, uint8_t Port)
{
    struct Row {
        uint8_t Lane;    // the firmware's lane speed code
        uint32_t Serdes;
    };
    constexpr Row rows[] = {{4, 1}, {5, 2}, {6, 4}, {7, 5 | 2 << 3}};
    const uint8_t lane = Uvo.ActiveOption < Uvo.PortOptions.size() && Port < UvoLaneCount
                             ? Uvo.PortOptions[Uvo.ActiveOption].Lanes[Port]
                             : 5;
    for (const Row& row : rows) {
        if (row.Lane == lane) {
            return row.Serdes;
        }
    }
    return 2;
}

// Whether the link of the PF that owns the port is up (a port without a PF has none).
bool PortLinkUp(SimUvoDevice& Device, uint8_t Port)
{
    const SimFunction& f = Device.Function;
    const SimFunction* owner = Port < 8 ? Device.Session.Host.FindFunction(f.Segment, f.Bus, f.Device, Port) : nullptr;
    return owner != nullptr && owner->LinkUp;
}

// A 40-bit pair of a port (bits 0-7 in the low register, 8-39 in the high one).
uint64_t Forty(const SimRegisterFile& R, uint8_t Port, uint16_t Low)
{
    return uint64_t{R.Get(PortRegister(Port, static_cast<uint16_t>(Low + 4)))} << 8 | (R.Get(PortRegister(Port, Low)) & 0xFF);
}

// The vernier measures a port's path delays while its link is up, its timer runs and it
// was given a window length.
bool VernierMeasured(SimUvoDevice& Device, uint8_t Port)
{
    const SimRegisterFile& R = Device.Registers;
    return PortLinkUp(Device, Port) && R.Get(PortRegister(Port, PortVernierWindow)) != 0 &&
           (R.Get(PortRegister(Port, PortState)) & PortRunning) == PortRunning;
}

}  // namespace

bool SimUvoPtpPhyRead(SimUvoDevice& Device, uint8_t Destination, uint32_t Address, uint32_t* Value)
{
    uint8_t port = 0;
    uint16_t offset = 0;
    if (PortOf(Destination, Address, &port, &offset)) {
        if (SimUvoPtpModel(Device.Function.DeviceId) != UVO_PTP_MODEL_QUAD) {
            return false;  // the port timers' registers are model 2's
        }
        const SimRegisterFile& R = Device.Registers;
        switch (offset) {
        case PortSerdes:
            *Value = SerdesOf(UvoAdapterLead(Device.Session.Host, Device.Function).Uvo, port);
            return true;
        case PortTxVernierStatus:
        case PortRxVernierStatus:
            *Value = VernierMeasured(Device, port) ? 1 : 0;
            return true;
        case PortPmdAlignment:
            *Value = PortLinkUp(Device, port) ? PmdAligned : 0;
            return true;
        case PortRxCycles25Rs:
        case PortRxCycles50Rs:
            *Value = RxCycles;
            return true;
        default:
            break;
        }
        for (const VernierPart& part : VernierParts) {
            if (offset == part.Low || offset == part.Low + 4) {
                const uint64_t delay = VernierMeasured(Device, port) ? VernierParPeriods * Forty(R, port, part.Par) +
                                                                          VernierPcsPeriods * Forty(R, port, part.Pcs)
                                                                    : 0;
                *Value = static_cast<uint32_t>(offset == part.Low ? delay : delay >> 32);
                return true;
            }
        }
        return false;
    }
    if (!QuadOffsetOf(Address, &offset)) {
        return false;
    }
    // Reading a timestamp's high part takes it out of the memory and the ready map.
    if (offset >= QuadTimestampHigh && offset < QuadTimestampHigh + 8 * QuadTimestamps && (offset - QuadTimestampHigh) % 8 == 0) {
        const uint32_t index = (offset - QuadTimestampHigh) / 8u;
        const uint32_t at = SimUvoSidebandRegister(Destination, Address);
        const uint32_t base = Address - offset;
        *Value = Device.Registers.Get(at);
        Device.Registers.Set(at, 0);
        Device.Registers.Set(SimUvoSidebandRegister(Destination, base + QuadTimestampLow + 8 * index), 0);
        const uint32_t ready = SimUvoSidebandRegister(Destination, base + (index < 32 ? QuadReadyLow : QuadReadyHigh));
        Device.Registers.Set(ready, Device.Registers.Get(ready) & ~(1u << (index % 32)));
        return true;
    }
    return false;
}

bool SimUvoPtpPhyWrite(SimUvoDevice& Device, uint8_t Destination, uint32_t Address, uint32_t Value)
{
    uint16_t offset = 0;
    if (!QuadOffsetOf(Address, &offset) || offset != QuadTimestampControl ||
        SimUvoPtpModel(Device.Function.DeviceId) != UVO_PTP_MODEL_QUAD) {
        return false;
    }
    SimRegisterFile& R = Device.Registers;
    R.Set(SimUvoSidebandRegister(Destination, Address), Value);
    if ((Value & 1) != 0) {
        const uint32_t base = Address - offset;
        for (uint32_t index = 0; index < QuadTimestamps; index++) {
            R.Set(SimUvoSidebandRegister(Destination, base + QuadTimestampLow + 8 * index), 0);
            R.Set(SimUvoSidebandRegister(Destination, base + QuadTimestampHigh + 8 * index), 0);
        }
        R.Set(SimUvoSidebandRegister(Destination, base + QuadReadyLow), 0);
        R.Set(SimUvoSidebandRegister(Destination, base + QuadReadyHigh), 0);
        Device.Session.Count("uvo.ptp.memory_resets");
    }
    return true;
}

uint32_t SimUvoPtpReadSemaphore(SimDeviceVisit& V, uint32_t Offset)
{
    const uint32_t value = V.Get(Offset);
    V.Set(Offset, value | 1);
    return value;
}

void SimUvoPtpTrigger(SimDeviceVisit& V, uint32_t Value)
{
    V.Set(UVO_REG_PTP_TRIGGER, 0);  // the trigger clears itself
    if (Value != TriggerRun) {
        return;
    }
    const uint32_t command = V.Get(UVO_REG_PTP_COMMAND);
    const uint32_t t = command >> TimerShift & TimerMask;
    const uint64_t now = HostClockNanoseconds(V.Session);
    const unsigned __int128 time = TimeNow(V, t, now);
    const uint32_t at = TimerState + 0x20 * t;
    V.Session.Count("uvo.ptp.commands");
    const uint8_t model = SimUvoPtpModel(V.Function.DeviceId);
    if (model == UVO_PTP_MODEL_QUAD) {
        for (uint8_t port = 0; port < PhyPorts; port++) {
            const uint32_t command = V.Get(PortRegister(port, PortTxTimerCommand)) & PortCommandMask;
            if (command != 0) {
                RunPortCommand(V, port, command, now);
            }
        }
    } else if (model == UVO_PTP_MODEL_SINGLE) {
        RunSingleCommand(V, t, now);
    }
    switch (command & CodeMask) {
    case CodeInitTime:
        Rebase(V, t, now, (unsigned __int128)Get64(V, ShadowTime + 8 + 4 * t, ShadowTime + 16 + 4 * t) << 32);
        break;
    case CodeInitIncrement: {
        // The new increment comes in the shadow adjust registers and becomes the running one.
        Rebase(V, t, now, time);
        const uint32_t low = V.Get(ShadowAdjustLow + 4 * t);
        const uint32_t high = V.Get(ShadowAdjust + 4 * t) & 0xFF;
        V.Set(at + IncLow, low);
        V.Set(at + IncHigh, high);
        V.Set(Increment + 4 * t, low);
        V.Set(Increment + 8 + 4 * t, high);
        break;
    }
    case CodeAdjust: {
        const int64_t adjust = static_cast<int32_t>(V.Get(ShadowAdjust + 4 * t));
        Rebase(V, t, now, time + ((unsigned __int128)(__int128)adjust << 32));
        break;
    }
    case CodeAdjust | CodeAdjustAtTime: {
        // Armed until the time reaches the shadow time's nanoseconds (a later one replaces it).
        // Armed until the time reaches the shadow time's nanoseconds (a later one replaces it).
        Arm(V, TimedAdjust + 0x10 * t, Get64(V, ShadowTime + 8 + 4 * t, ShadowTime + 16 + 4 * t),
            V.Get(ShadowAdjust + 4 * t));
        break;
    }
    case CodeReadTime: {
        const uint64_t nanoseconds = static_cast<uint64_t>(time >> 32);
        V.Set(ShadowTime + 4 * t, static_cast<uint32_t>(time));
        V.Set(ShadowTime + 8 + 4 * t, static_cast<uint32_t>(nanoseconds));
        V.Set(ShadowTime + 16 + 4 * t, static_cast<uint32_t>(nanoseconds >> 32));
        break;
    }
    default:
        break;
    }
}

uint8_t SimUvoPtpModel(uint16_t DeviceId)
{
    const uint8_t mac = UvoMacTypeOf(DeviceId);
    return mac == UvoMacTypeSingleTimer ? UVO_PTP_MODEL_SINGLE
           : mac == UvoMacTypeSartok    ? UVO_PTP_MODEL_DIRECT
                                        : UVO_PTP_MODEL_QUAD;
}

void SimUvoPtpWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset == UVO_REG_PTP_TRIGGER) {
        SimUvoPtpTrigger(V, Value);
        return;
    }
    V.Set(Offset, Value);
    const uint64_t now = HostClockNanoseconds(V.Session);
    if (Offset - UVO_REG_PTP_TIME_DIRECT < 0x18) {
        // Writing the high part loads the time the three registers hold.
        const uint32_t field = (Offset - UVO_REG_PTP_TIME_DIRECT) / 8;
        const uint32_t t = (Offset - UVO_REG_PTP_TIME_DIRECT) % 8 / 4;
        if (field == 2) {
            const uint64_t nanoseconds = uint64_t{Value} << 32 | V.Get(UVO_REG_PTP_TIME_DIRECT + 8 + 4 * t);
            Rebase(V, t, now, (unsigned __int128)nanoseconds << 32 | V.Get(UVO_REG_PTP_TIME_DIRECT + 4 * t));
            V.Session.Count("uvo.ptp.direct_loads");
        }
    } else if (Offset - UVO_REG_PTP_INCREMENT < 0x10) {
        // Writing the high part makes the pair the running increment, from now on.
        const uint32_t t = (Offset - UVO_REG_PTP_INCREMENT) % 8 / 4;
        if (Offset >= UVO_REG_PTP_INCREMENT + 8) {
            Rebase(V, t, now, TimeNow(V, t, now));
            const uint32_t at = TimerState + 0x20 * t;
            V.Set(at + IncLow, V.Get(UVO_REG_PTP_INCREMENT + 4 * t));
            V.Set(at + IncHigh, Value & 0xFF);
            V.Session.Count("uvo.ptp.direct_loads");
        }
    } else if (Offset == UVO_REG_PTP_LL_CONTROL && (Value & LowLatencyRequest) != 0 &&
               SimUvoPtpModel(V.Function.DeviceId) == UVO_PTP_MODEL_SINGLE) {
        // The low-latency read answers at once from the PF port's timestamp memory.
        const uint32_t index = Value >> LowLatencyIndexShift & 0x3F;
        const uint32_t at = SingleStamps + 0x1000u * PfPort(V.Registers(), V.Function) + 8 * index;
        V.Set(UVO_REG_PTP_LL_LOW, V.Get(SingleRegister(at)));
        V.Set(Offset, (Value & ~(LowLatencyRequest | LowLatencyHighMask)) |
                          (V.Get(SingleRegister(at + 4)) & 0xFF) << LowLatencyHighShift);
        V.Session.Count("uvo.ptp.low_latency_reads");
    }
}

void SimUvoPtpStampTransmit(SimDeviceVisit& V, uint8_t Index)
{
    const uint8_t port = PfPort(V.Registers(), V.Function);
    const uint64_t now = HostClockNanoseconds(V.Session);
    const uint32_t index = Index & 0x3Fu;
    auto markReady = [&](uint32_t Low, uint32_t High) {
        const uint32_t at = index < 32 ? Low : High;
        V.Set(at, V.Get(at) | 1u << (index % 32));
    };
    switch (SimUvoPtpModel(V.Function.DeviceId)) {
    case UVO_PTP_MODEL_SINGLE: {
        if ((V.Get(SingleRegister(SingleEnable)) & 1) == 0) {
            V.Session.Count("uvo.ptp.tx_stamps_unready");
            return;
        }
        const uint64_t stamp = static_cast<uint64_t>(TimeWithArmed(V, SingleTimerState, SingleTimedAdjust, now) >> 32) & Stamp40;
        const uint32_t at = SingleStamps + 0x1000u * port + 8 * index;
        V.Set(SingleRegister(at), static_cast<uint32_t>(stamp));
        V.Set(SingleRegister(at + 4), static_cast<uint32_t>(stamp >> 32));
        break;
    }
    case UVO_PTP_MODEL_QUAD: {
        // The port's timer must run and its offsets be ready; the total transmit offset
        // is in every timestamp, which counts 1/256 ns.
        if ((V.Get(PortRegister(port, PortState)) & PortRunning) != PortRunning ||
            V.Get(PortRegister(port, PortTxOffsetReady)) == 0) {
            V.Session.Count("uvo.ptp.tx_stamps_unready");
            return;
        }
        const unsigned __int128 time = TimeAt(V, PortTimerState + 0x20 * port, now) + Pair64(V, port, PortTotalTxOffset);
        const uint64_t stamp = static_cast<uint64_t>(time >> 24) & Stamp40;
        const uint32_t base = port / 4 % 2 == 0 ? 0x94000 : 0x114000;
        auto quad = [&](uint32_t Offset) { return SimUvoSidebandRegister(SinglePhy, base + Offset); };
        V.Set(quad(QuadTimestampLow + 8 * index), static_cast<uint32_t>(stamp & 0xFF));
        V.Set(quad(QuadTimestampHigh + 8 * index), static_cast<uint32_t>(stamp >> 8));
        markReady(quad(QuadReadyLow), quad(QuadReadyHigh));
        break;
    }
    default: {
        if ((V.Get(TimerEnable) & 1) == 0) {
            V.Session.Count("uvo.ptp.tx_stamps_unready");
            return;
        }
        const uint64_t stamp = static_cast<uint64_t>(TimeNow(V, 0, now) >> 32) & Stamp40;
        V.Set((DirectStampLow + port + 4 * index) * 8, static_cast<uint32_t>(stamp));
        V.Set((DirectStampHigh + port + 4 * index) * 8, static_cast<uint32_t>(stamp >> 32));
        markReady(DirectReadyLow, DirectReadyHigh);
        break;
    }
    }
    V.Session.Count("uvo.ptp.tx_stamps");
}

std::string SimUvoPtpText(const SimRegisterFile& Registers, const SimFunction& Function)
{
    const uint32_t enabled = Registers.Get(TimerEnable) | Registers.Get(TimerEnable + 4);
    if ((enabled & 1) == 0) {
        return {};
    }
    const uint32_t t = (Registers.Get(TimerEnable) & 1) != 0 ? 0 : 1;
    const uint32_t at = TimerState + 0x20 * t;
    const uint64_t increment = uint64_t{Registers.Get(at + IncHigh)} << 32 | Registers.Get(at + IncLow);
    const uint8_t port = PfPort(Registers, Function);
    char phy[96];
    switch (SimUvoPtpModel(Function.DeviceId)) {
    case UVO_PTP_MODEL_SINGLE:
        std::snprintf(phy, sizeof(phy), "phy timer %s",
                      (Registers.Get(SingleRegister(SingleEnable + 4 * t)) & 1) != 0 ? "enabled" : "disabled");
        break;
    case UVO_PTP_MODEL_QUAD: {
        const uint32_t base = port / 4 % 2 == 0 ? 0x94000 : 0x114000;
        const uint64_t ready = uint64_t{Registers.Get(SimUvoSidebandRegister(SinglePhy, base + QuadReadyHigh))} << 32 |
                               Registers.Get(SimUvoSidebandRegister(SinglePhy, base + QuadReadyLow));
        std::snprintf(phy, sizeof(phy), "port %u timer %s, offsets %s, stamps ready 0x%llx", port,
                      (Registers.Get(PortRegister(port, PortState)) & PortRunning) == PortRunning ? "running" : "stopped",
                      Registers.Get(PortRegister(port, PortTxOffsetReady)) != 0 ? "ready" : "not ready",
                      static_cast<unsigned long long>(ready));
        break;
    }
    default: {
        const uint64_t ready = uint64_t{Registers.Get(DirectReadyHigh)} << 32 | Registers.Get(DirectReadyLow);
        std::snprintf(phy, sizeof(phy), "stamps ready 0x%llx", static_cast<unsigned long long>(ready));
        break;
    }
    }
    char text[192];
    std::snprintf(text, sizeof(text), "      ptp: timer %u enabled, increment 0x%llx, phy model %u, %s\n", t,
                  static_cast<unsigned long long>(increment), SimUvoPtpModel(Function.DeviceId), phy);
    return text;
}

}  // namespace sim
