// The simulated module-7 source timers. Each timer t keeps its time as a base (nanoseconds
// with 32 fractional bits) at a host-clock instant and runs at its increment value, read as
// nanoseconds per host nanosecond in 32-bit fixed point (0 stops it); commands act on the
// shadow registers when the trigger is written with 3.
#include "sim/uvo/uvo_ptp_fw.h"

namespace sim {

namespace {

constexpr uint32_t TriggerRun = 3;
constexpr uint32_t TimerShift = 8;
constexpr uint32_t TimerMask = 0x3;
constexpr uint32_t CodeMask = 0xFF;
constexpr uint32_t CodeInitTime = 0x01;
constexpr uint32_t CodeInitIncrement = 0x02;
constexpr uint32_t CodeAdjust = 0x04;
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

// The timer's time now, in nanoseconds with 32 fractional bits (128 bits wide).
unsigned __int128 TimeNow(SimDeviceVisit& V, uint32_t T, uint64_t Now)
{
    const uint32_t at = TimerState + 0x20 * T;
    const unsigned __int128 base = (unsigned __int128)Get64(V, at + BaseLow, at + BaseHigh) << 32 | V.Get(at + BaseFraction);
    const uint64_t since = Now - Get64(V, at + ClockLow, at + ClockHigh);
    const uint64_t increment = Get64(V, at + IncLow, at + IncHigh);
    return base + (unsigned __int128)since * increment;
}

void Rebase(SimDeviceVisit& V, uint32_t T, uint64_t Now, unsigned __int128 Time)
{
    const uint32_t at = TimerState + 0x20 * T;
    V.Set(at + BaseFraction, static_cast<uint32_t>(Time));
    Set64(V, at + BaseLow, at + BaseHigh, static_cast<uint64_t>(Time >> 32));
    Set64(V, at + ClockLow, at + ClockHigh, Now);
}

}  // namespace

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

}  // namespace sim
