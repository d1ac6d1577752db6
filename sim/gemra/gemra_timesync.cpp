// The simulated module-0 time-stamping unit: the shared unit at the family's offsets;
// MAC codes 70-72 adjust the time by the low adjustment register alone and show it as
// seconds and nanoseconds, the stamps too: reading the low half latches the seconds,
// writing the high half sets the time from both.
#include "sim/gemra/gemra_timesync.h"

#include "sim/core/timestamp_unit.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware_timesync.h"

namespace sim {

namespace {

constexpr uint32_t FirstJarkoCode = 70;

constexpr TimestampUnitLayout Layout{
    GEMRA_SYSTIML,   GEMRA_SYSTIMH, GEMRA_TIMADJL, GEMRA_TIMADJH,  GEMRA_TSYNCTXCTL, GEMRA_TXSTMPL,
    GEMRA_TXSTMPH,   GEMRA_TSYNCRXCTL, GEMRA_RXSTMPL, GEMRA_RXSTMPH, GEMRA_RXSEQID, GEMRA_TSAUXC,
    0x81800000,  // device state beside the registers
    "gemra.timesync.stamps"};

constexpr uint64_t NanosecondsPerSecond = 1'000'000'000;
constexpr uint32_t LatchedSecondsKey = 0x81800040;  // beside the unit's own state

bool JarkoGeneration(const SimDeviceVisit& V)
{
    const GemraDeviceRow* row = GemraDeviceOf(V.Function.DeviceId);
    return row != nullptr && row->MacCode >= FirstJarkoCode;
}

TimestampAdjust AdjustOf(const SimDeviceVisit& V)
{
    return JarkoGeneration(V) ? TimestampAdjust::LowAlone : TimestampAdjust::BothHalves;
}

}  // namespace

bool GemraTimesyncRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (JarkoGeneration(V) && Offset == GEMRA_SYSTIML) {
        const uint64_t now = TimestampUnitNow(V, Layout);
        V.Set(LatchedSecondsKey, static_cast<uint32_t>(now / NanosecondsPerSecond));
        *Value = static_cast<uint32_t>(now % NanosecondsPerSecond);
        return true;
    }
    if (JarkoGeneration(V) && Offset == GEMRA_SYSTIMH) {
        *Value = V.Get(LatchedSecondsKey);
        return true;
    }
    // The stamps in the same form: the latch holds nanoseconds.
    if (JarkoGeneration(V) && (Offset == GEMRA_TXSTMPL || Offset == GEMRA_RXSTMPL)) {
        *Value = static_cast<uint32_t>((uint64_t{V.Get(Offset + 4)} << 32 | V.Get(Offset)) % NanosecondsPerSecond);
        return true;
    }
    if (JarkoGeneration(V) && (Offset == GEMRA_TXSTMPH || Offset == GEMRA_RXSTMPH)) {
        const uint64_t stamp = uint64_t{V.Get(Offset)} << 32 | V.Get(Offset - 4);
        TimestampUnitRead(V, Layout, Offset, Value);  // frees the latch
        *Value = static_cast<uint32_t>(stamp / NanosecondsPerSecond);
        return true;
    }
    return TimestampUnitRead(V, Layout, Offset, Value);
}

bool GemraTimesyncWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (JarkoGeneration(V) && Offset == GEMRA_SYSTIMH) {
        // A low half of a second or more carries into the seconds.
        TimestampUnitSetNow(V, Layout, Value * NanosecondsPerSecond + V.Get(GEMRA_SYSTIML));
        V.Set(Offset, Value);
        return true;
    }
    return TimestampUnitWritten(V, Layout, AdjustOf(V), Offset, Value);
}

uint64_t GemraTimesyncNow(const SimDeviceVisit& V) { return TimestampUnitNow(V, Layout); }

void GemraTimesyncFrameSent(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    TimestampUnitFrameSent(V, Layout, Frame);
}

void GemraTimesyncFrameReceived(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    TimestampUnitFrameReceived(V, Layout, Frame);
}

}  // namespace sim
