// The simulated module-5 time-sync clock: a time kept as its value at a reference instant
// of the host clock and advanced by the increment (2^-32 ns per ns), rebased whenever the
// time or the increment changes; the transmit latch and the four receive latches.
#include "sim/qorv/qorv_timesync.h"

#include <cstdio>

#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr uint32_t RegIncrementLow = 0x1E4040;
constexpr uint32_t RegIncrementHigh = 0x1E4060;  // bits 0-5
constexpr uint32_t IncrementHighMask = 0x3F;
constexpr uint32_t RegTimeLow = 0x1E4100;
constexpr uint32_t RegTimeHigh = 0x1E4120;
constexpr uint32_t RegAdjust = 0x1E4280;  // bit 31 subtracts
constexpr uint32_t AdjustNegative = 0x80000000;
constexpr uint32_t RegTxControl = 0x1E4200;
constexpr uint32_t RegRxControl = 0x85020;
constexpr uint32_t TimesyncOn = 0x80000000;
constexpr uint32_t RegTxStatus = 0x1E4220;
constexpr uint32_t TxValid = 0x10;
constexpr uint32_t RegTxLow = 0x1E41C0;
constexpr uint32_t RegTxHigh = 0x1E41E0;
constexpr uint32_t RegRxStatus = 0x85140;  // bit per latch
constexpr uint32_t RegRxLow = 0x850C0;     // + 32 x latch
constexpr uint32_t RegRxHigh = 0x85040;
constexpr uint32_t RxLatchStep = 32;
constexpr uint32_t RxLatches = 4;
constexpr uint16_t TimesyncEthertype = 0x88F7;
constexpr uint16_t VlanEthertype = 0x8100;

// Beside the host's registers: the time at the reference, the reference on the host
// clock, and the high half latched by a read of the low half (bit 0 of the flag).
constexpr uint32_t ClockBase = 0xFFC10000;
constexpr uint32_t BaseTime = ClockBase;
constexpr uint32_t Reference = ClockBase + 8;
constexpr uint32_t LatchedHigh = ClockBase + 16;
constexpr uint32_t Latched = ClockBase + 20;
// What show tells of the adjustments: how many, and their sum (signed, two's complement).
constexpr uint32_t Adjustments = ClockBase + 24;
constexpr uint32_t AdjustedBy = ClockBase + 32;

uint64_t Get64(const SimRegisterFile& R, uint32_t At) { return R.Get(At) | uint64_t{R.Get(At + 4)} << 32; }
uint64_t Get64(const SimDeviceVisit& V, uint32_t At) { return Get64(V.State.Registers, At); }
void Set64(SimDeviceVisit& V, uint32_t At, uint64_t Value)
{
    V.Set(At, static_cast<uint32_t>(Value));
    V.Set(At + 4, static_cast<uint32_t>(Value >> 32));
}

uint64_t Increment(const SimRegisterFile& R)
{
    return uint64_t{R.Get(RegIncrementHigh) & IncrementHighMask} << 32 | R.Get(RegIncrementLow);
}

// The time now: an increment of 0 (the reset value) stands the clock still.
uint64_t Now(const SimRegisterFile& R, const SimSession& Session)
{
    const uint64_t host = HostClockNanoseconds(Session);
    const uint64_t reference = Get64(R, Reference);
    const unsigned __int128 elapsed = host > reference ? host - reference : 0;
    return Get64(R, BaseTime) + static_cast<uint64_t>(elapsed * Increment(R) >> 32);
}
uint64_t Now(const SimDeviceVisit& V) { return Now(V.State.Registers, V.Session); }

// The time taken as the new reference, before the time or the increment changes.
uint64_t Rebase(SimDeviceVisit& V)
{
    const uint64_t now = Now(V);
    Set64(V, BaseTime, now);
    Set64(V, Reference, HostClockNanoseconds(V.Session));
    return now;
}

uint16_t Ethertype(std::span<const uint8_t> Frame, size_t At)
{
    return Frame.size() >= At + 2 ? static_cast<uint16_t>(Frame[At] << 8 | Frame[At + 1]) : 0;
}

}  // namespace

std::optional<uint32_t> SimQorvTimesyncRead(SimDeviceVisit& V, uint32_t Offset)
{
    switch (Offset) {
    case RegTimeLow: {
        const uint64_t now = Now(V);
        V.Set(LatchedHigh, static_cast<uint32_t>(now >> 32));
        V.Set(Latched, 1);
        return static_cast<uint32_t>(now);
    }
    case RegTimeHigh:
        if (V.Get(Latched) != 0) {
            V.Set(Latched, 0);
            return V.Get(LatchedHigh);
        }
        return static_cast<uint32_t>(Now(V) >> 32);
    case RegTxHigh:
        V.Set(RegTxStatus, V.Get(RegTxStatus) & ~TxValid);
        return V.Get(Offset);
    default:
        break;
    }
    if (Offset >= RegRxHigh && Offset < RegRxHigh + RxLatchStep * RxLatches && (Offset - RegRxHigh) % RxLatchStep == 0) {
        V.Set(RegRxStatus, V.Get(RegRxStatus) & ~(1u << (Offset - RegRxHigh) / RxLatchStep));
        return V.Get(Offset);
    }
    return std::nullopt;
}

bool SimQorvTimesyncWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    switch (Offset) {
    case RegTimeLow:
        Set64(V, BaseTime, (Rebase(V) & ~uint64_t{0xFFFFFFFF}) | Value);
        return true;
    case RegTimeHigh:
        Set64(V, BaseTime, (Rebase(V) & 0xFFFFFFFF) | uint64_t{Value} << 32);
        return true;
    case RegAdjust: {
        const uint64_t now = Rebase(V);
        const uint64_t amount = Value & ~AdjustNegative;
        Set64(V, BaseTime, (Value & AdjustNegative) != 0 ? now - amount : now + amount);
        V.Set(Offset, Value);
        V.Set(Adjustments, V.Get(Adjustments) + 1);
        Set64(V, AdjustedBy, Get64(V, AdjustedBy) + ((Value & AdjustNegative) != 0 ? 0 - amount : amount));
        return true;
    }
    case RegIncrementLow:
    case RegIncrementHigh:
        Rebase(V);
        V.Set(Offset, Value);
        return true;
    default:
        return false;
    }
}

void SimQorvTimesyncStamp(SimDeviceVisit& V, bool Transmit, std::span<const uint8_t> Frame)
{
    const size_t at = Ethertype(Frame, 12) == VlanEthertype ? 16 : 12;
    if (Ethertype(Frame, at) != TimesyncEthertype ||
        (V.Get(Transmit ? RegTxControl : RegRxControl) & TimesyncOn) == 0) {
        return;
    }
    const uint64_t now = Now(V);
    if (Transmit) {
        if ((V.Get(RegTxStatus) & TxValid) == 0) {
            V.Set(RegTxLow, static_cast<uint32_t>(now));
            V.Set(RegTxHigh, static_cast<uint32_t>(now >> 32));
            V.Set(RegTxStatus, V.Get(RegTxStatus) | TxValid);
            V.Session.Count("qorv.timesync.tx_stamps");
        }
        return;
    }
    const uint32_t status = V.Get(RegRxStatus);
    for (uint32_t latch = 0; latch < RxLatches; latch++) {
        if ((status & (1u << latch)) == 0) {
            V.Set(RegRxLow + RxLatchStep * latch, static_cast<uint32_t>(now));
            V.Set(RegRxHigh + RxLatchStep * latch, static_cast<uint32_t>(now >> 32));
            V.Set(RegRxStatus, status | 1u << latch);
            V.Session.Count("qorv.timesync.rx_stamps");
            return;
        }
    }
    V.Session.Count("qorv.timesync.rx_missed");
}

std::string SimQorvTimesyncText(const SimRegisterFile& Registers, const SimSession& Session)
{
    const uint64_t increment = Increment(Registers);
    const uint32_t adjustments = Registers.Get(Adjustments);
    if (increment == 0 && Get64(Registers, BaseTime) == 0 && adjustments == 0) {
        return {};
    }
    char text[160];
    std::snprintf(text, sizeof(text), "    time-sync: clock %llu ns, increment 0x%llx, adjustments %u (%+lld ns)\n",
                  static_cast<unsigned long long>(Now(Registers, Session)), static_cast<unsigned long long>(increment),
                  adjustments, static_cast<long long>(Get64(Registers, AdjustedBy)));
    return text;
}

}  // namespace sim
