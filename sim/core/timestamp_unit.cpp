// The simulated time-stamping unit. The system time is the host clock plus an offset kept
// beside the registers (or the value it was stopped at); reading the low half latches the
// high half; writing the high half sets the time from both halves; writing the adjustment
// moves the offset. A PTP frame latches the time into a free, enabled stamp latch.
#include "sim/core/timestamp_unit.h"

#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr uint32_t TsyncValid = 1u << 0;
constexpr uint32_t TsyncEnable = 1u << 4;
constexpr uint32_t AuxStop = 1u << 31;
constexpr uint32_t AdjustSubtract = 1u << 31;
constexpr uint32_t AdjustLowMask = 0x3FFFFFFF;
constexpr uint16_t PtpEthertype = 0x88F7;
constexpr uint32_t PtpSequenceAt = 14 + 30;  // the sequence identifier in a PTP message

uint32_t OffsetKey(const TimestampUnitLayout& L) { return L.StateKeys; }
uint32_t StoppedKey(const TimestampUnitLayout& L) { return L.StateKeys + 8; }
uint32_t LatchedHighKey(const TimestampUnitLayout& L) { return L.StateKeys + 16; }

uint64_t Get64(const SimDeviceVisit& V, uint32_t Key) { return uint64_t{V.Get(Key + 4)} << 32 | V.Get(Key); }

void Set64(SimDeviceVisit& V, uint32_t Key, uint64_t Value)
{
    V.Set(Key, static_cast<uint32_t>(Value));
    V.Set(Key + 4, static_cast<uint32_t>(Value >> 32));
}

bool Stopped(const SimDeviceVisit& V, const TimestampUnitLayout& L) { return (V.Get(L.AuxControl) & AuxStop) != 0; }

uint64_t Now(const SimDeviceVisit& V, const TimestampUnitLayout& L)
{
    return Stopped(V, L) ? Get64(V, StoppedKey(L)) : HostClockNanoseconds(V.Session) + Get64(V, OffsetKey(L));
}

void SetNow(SimDeviceVisit& V, const TimestampUnitLayout& L, uint64_t Time)
{
    if (Stopped(V, L)) {
        Set64(V, StoppedKey(L), Time);
    } else {
        Set64(V, OffsetKey(L), Time - HostClockNanoseconds(V.Session));
    }
}

void Adjust(SimDeviceVisit& V, const TimestampUnitLayout& L, uint64_t Magnitude, bool Subtract)
{
    const uint64_t now = Now(V, L);
    SetNow(V, L, Subtract ? now - Magnitude : now + Magnitude);
}

bool IsPtp(std::span<const uint8_t> Frame) { return Frame.size() >= 14 && (Frame[12] << 8 | Frame[13]) == PtpEthertype; }

// Latches the time into a stamp when its control enables stamping and the latch is free.
bool Latch(SimDeviceVisit& V, const TimestampUnitLayout& L, uint32_t Control, uint32_t Low, uint32_t High)
{
    const uint32_t control = V.Get(Control);
    if ((control & TsyncEnable) == 0 || (control & TsyncValid) != 0) {
        return false;
    }
    const uint64_t now = Now(V, L);
    V.Set(Low, static_cast<uint32_t>(now));
    V.Set(High, static_cast<uint32_t>(now >> 32));
    V.Set(Control, control | TsyncValid);
    V.Session.Count(L.StampsCounter);
    return true;
}

}  // namespace

uint64_t TimestampUnitNow(const SimDeviceVisit& V, const TimestampUnitLayout& L) { return Now(V, L); }

void TimestampUnitSetNow(SimDeviceVisit& V, const TimestampUnitLayout& L, uint64_t Time) { SetNow(V, L, Time); }

bool TimestampUnitRead(SimDeviceVisit& V, const TimestampUnitLayout& L, uint32_t Offset, uint32_t* Value)
{
    if (Offset == L.SystemTimeLow) {
        const uint64_t now = Now(V, L);
        V.Set(LatchedHighKey(L), static_cast<uint32_t>(now >> 32));
        *Value = static_cast<uint32_t>(now);
        return true;
    }
    if (Offset == L.SystemTimeHigh) {
        *Value = V.Get(LatchedHighKey(L));
        return true;
    }
    if (Offset == L.TxStampHigh || Offset == L.RxStampHigh) {
        *Value = V.Get(Offset);
        const uint32_t control = Offset == L.TxStampHigh ? L.TxControl : L.RxControl;
        V.Set(control, V.Get(control) & ~TsyncValid);
        return true;
    }
    return false;
}

bool TimestampUnitWritten(SimDeviceVisit& V, const TimestampUnitLayout& L, TimestampAdjust Adjusts, uint32_t Offset,
                          uint32_t Value)
{
    if (Offset == L.SystemTimeHigh) {
        SetNow(V, L, uint64_t{Value} << 32 | V.Get(L.SystemTimeLow));
        V.Set(Offset, Value);
        return true;
    }
    if (Offset == L.AdjustLow) {
        V.Set(Offset, Value);
        if (Adjusts == TimestampAdjust::LowAlone && Value != 0) {
            Adjust(V, L, Value & AdjustLowMask, (Value & AdjustSubtract) != 0);
        }
        return true;
    }
    if (Offset == L.AdjustHigh) {
        V.Set(Offset, Value);
        if (Adjusts == TimestampAdjust::BothHalves) {
            Adjust(V, L, uint64_t{Value & ~AdjustSubtract} << 32 | V.Get(L.AdjustLow), (Value & AdjustSubtract) != 0);
        }
        return true;
    }
    if (Offset == L.AuxControl) {
        const uint64_t now = Now(V, L);
        V.Set(Offset, Value);
        if ((Value & AuxStop) != 0) {
            Set64(V, StoppedKey(L), now);
        } else {
            Set64(V, OffsetKey(L), now - HostClockNanoseconds(V.Session));
        }
        return true;
    }
    if (Offset == L.TxControl || Offset == L.RxControl) {
        // The valid bit is the device's: a write keeps it as it is.
        V.Set(Offset, (Value & ~TsyncValid) | (V.Get(Offset) & TsyncValid));
        return true;
    }
    return false;
}

void TimestampUnitFrameSent(SimDeviceVisit& V, const TimestampUnitLayout& L, std::span<const uint8_t> Frame)
{
    if (IsPtp(Frame)) {
        Latch(V, L, L.TxControl, L.TxStampLow, L.TxStampHigh);
    }
}

void TimestampUnitFrameReceived(SimDeviceVisit& V, const TimestampUnitLayout& L, std::span<const uint8_t> Frame)
{
    if (IsPtp(Frame) && Latch(V, L, L.RxControl, L.RxStampLow, L.RxStampHigh) && Frame.size() >= PtpSequenceAt + 2) {
        // Latched as the message carries it, low byte first, so it equals the header's.
        const uint32_t sequence = Frame[PtpSequenceAt] | Frame[PtpSequenceAt + 1] << 8;
        V.Set(L.RxSequence, sequence << 16);
    }
}

}  // namespace sim
