// The simulated module-0 time-stamping unit. The system time is the host clock plus an
// offset kept beside the registers (or the value it was stopped at); reading the low half
// latches the high half; writing the high half sets the time from both halves; writing
// the adjustment (its high half, or on MAC codes 70-72 its low half alone) moves the
// offset. A PTP frame latches the time into a free, enabled stamp latch.
#include "sim/gemra/gemra_timesync.h"

#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware_timesync.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr uint32_t StateKeys = 0x81800000;
constexpr uint32_t OffsetKey = StateKeys;        // and + 4
constexpr uint32_t StoppedKey = StateKeys + 8;   // and + 12
constexpr uint32_t LatchedHighKey = StateKeys + 16;
constexpr uint32_t FirstJarkoCode = 70;
constexpr std::string_view StampsCounter = "gemra.timesync.stamps";

uint64_t Get64(const SimDeviceVisit& V, uint32_t Key) { return uint64_t{V.Get(Key + 4)} << 32 | V.Get(Key); }

void Set64(SimDeviceVisit& V, uint32_t Key, uint64_t Value)
{
    V.Set(Key, static_cast<uint32_t>(Value));
    V.Set(Key + 4, static_cast<uint32_t>(Value >> 32));
}

bool Stopped(const SimDeviceVisit& V) { return (V.Get(GEMRA_TSAUXC) & GEMRA_TSAUXC_STOP) != 0; }

uint64_t Now(const SimDeviceVisit& V)
{
    return Stopped(V) ? Get64(V, StoppedKey) : HostClockNanoseconds(V.Session) + Get64(V, OffsetKey);
}

void SetNow(SimDeviceVisit& V, uint64_t Time)
{
    if (Stopped(V)) {
        Set64(V, StoppedKey, Time);
    } else {
        Set64(V, OffsetKey, Time - HostClockNanoseconds(V.Session));
    }
}

void Adjust(SimDeviceVisit& V, uint64_t Magnitude, bool Subtract)
{
    const uint64_t now = Now(V);
    SetNow(V, Subtract ? now - Magnitude : now + Magnitude);
}

bool IsPtp(std::span<const uint8_t> Frame)
{
    return Frame.size() >= 14 && (Frame[12] << 8 | Frame[13]) == GEMRA_PTP_ETHERTYPE;
}

// Latches the time into a stamp when its control enables stamping and the latch is free.
bool Latch(SimDeviceVisit& V, uint32_t Control, uint32_t Low)
{
    const uint32_t control = V.Get(Control);
    if ((control & GEMRA_TSYNC_ENABLE) == 0 || (control & GEMRA_TSYNC_VALID) != 0) {
        return false;
    }
    Set64(V, Low, Now(V));
    V.Set(Control, control | GEMRA_TSYNC_VALID);
    V.Session.Count(StampsCounter);
    return true;
}

}  // namespace

bool GemraTimesyncRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    switch (Offset) {
    case GEMRA_SYSTIML: {
        const uint64_t now = Now(V);
        V.Set(LatchedHighKey, static_cast<uint32_t>(now >> 32));
        *Value = static_cast<uint32_t>(now);
        return true;
    }
    case GEMRA_SYSTIMH:
        *Value = V.Get(LatchedHighKey);
        return true;
    case GEMRA_TXSTMPH:
    case GEMRA_RXSTMPH: {
        *Value = V.Get(Offset);
        const uint32_t control = Offset == GEMRA_TXSTMPH ? GEMRA_TSYNCTXCTL : GEMRA_TSYNCRXCTL;
        V.Set(control, V.Get(control) & ~GEMRA_TSYNC_VALID);
        return true;
    }
    default:
        return false;
    }
}

bool GemraTimesyncWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    const GemraDeviceRow* row = GemraDeviceOf(V.Function.DeviceId);
    const bool jarko = row != nullptr && row->MacCode >= FirstJarkoCode;
    switch (Offset) {
    case GEMRA_SYSTIMH:
        SetNow(V, uint64_t{Value} << 32 | V.Get(GEMRA_SYSTIML));
        V.Set(Offset, Value);
        return true;
    case GEMRA_TIMADJL:
        V.Set(Offset, Value);
        if (jarko && Value != 0) {
            Adjust(V, Value & GEMRA_TIMADJL_JARKO_MASK, (Value & GEMRA_TIMADJ_SUBTRACT) != 0);
        }
        return true;
    case GEMRA_TIMADJH:
        V.Set(Offset, Value);
        if (!jarko) {
            Adjust(V, uint64_t{Value & ~GEMRA_TIMADJ_SUBTRACT} << 32 | V.Get(GEMRA_TIMADJL),
                   (Value & GEMRA_TIMADJ_SUBTRACT) != 0);
        }
        return true;
    case GEMRA_TSAUXC: {
        const uint64_t now = Now(V);
        V.Set(Offset, Value);
        if ((Value & GEMRA_TSAUXC_STOP) != 0) {
            Set64(V, StoppedKey, now);
        } else {
            Set64(V, OffsetKey, now - HostClockNanoseconds(V.Session));
        }
        return true;
    }
    case GEMRA_TSYNCTXCTL:
    case GEMRA_TSYNCRXCTL:
        // The valid bit is the device's: a write keeps it as it is.
        V.Set(Offset, (Value & ~GEMRA_TSYNC_VALID) | (V.Get(Offset) & GEMRA_TSYNC_VALID));
        return true;
    default:
        return false;
    }
}

void GemraTimesyncFrameSent(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if (IsPtp(Frame)) {
        Latch(V, GEMRA_TSYNCTXCTL, GEMRA_TXSTMPL);
    }
}

void GemraTimesyncFrameReceived(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if (IsPtp(Frame) && Latch(V, GEMRA_TSYNCRXCTL, GEMRA_RXSTMPL) && Frame.size() >= GEMRA_PTP_SEQUENCE_AT + 2) {
        // Latched as the message carries it, low byte first, so it equals the header's.
        const uint32_t sequence = Frame[GEMRA_PTP_SEQUENCE_AT] | Frame[GEMRA_PTP_SEQUENCE_AT + 1] << 8;
        V.Set(GEMRA_RXSEQID, sequence << 16);
    }
}

}  // namespace sim
