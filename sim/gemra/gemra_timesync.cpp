// The simulated module-0 time-stamping unit: the shared unit at the family's offsets;
// MAC codes 70-72 adjust the time by the low adjustment register alone.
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

TimestampAdjust AdjustOf(const SimDeviceVisit& V)
{
    const GemraDeviceRow* row = GemraDeviceOf(V.Function.DeviceId);
    return row != nullptr && row->MacCode >= FirstJarkoCode ? TimestampAdjust::LowAlone : TimestampAdjust::BothHalves;
}

}  // namespace

bool GemraTimesyncRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    return TimestampUnitRead(V, Layout, Offset, Value);
}

bool GemraTimesyncWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    return TimestampUnitWritten(V, Layout, AdjustOf(V), Offset, Value);
}

void GemraTimesyncFrameSent(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    TimestampUnitFrameSent(V, Layout, Frame);
}

void GemraTimesyncFrameReceived(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    TimestampUnitFrameReceived(V, Layout, Frame);
}

}  // namespace sim
