// The simulated module-3 time-stamping unit on the shared model.
#include "sim/tolva/tolva_timesync.h"

#include "sim/core/timestamp_unit.h"
#include "sim/tolva/tolva_device.h"

namespace sim {

namespace {

constexpr uint32_t TOLVA_TSYNCTXCTL = 0x08C00;
constexpr uint32_t TOLVA_TXSTMPL = 0x08C04;
constexpr uint32_t TOLVA_TXSTMPH = 0x08C08;
constexpr uint32_t TOLVA_SYSTIML = 0x08C0C;
constexpr uint32_t TOLVA_SYSTIMH = 0x08C10;
constexpr uint32_t TOLVA_TIMADJL = 0x08C18;
constexpr uint32_t TOLVA_TIMADJH = 0x08C1C;
constexpr uint32_t TOLVA_TSAUXC = 0x08C20;
constexpr uint32_t TOLVA_TSYNCRXCTL = 0x05188;
// Unlike the transmit pair, the receive halves are not neighbours: the low one is at 0x051E8, so
// neither offset can be derived from the other.
constexpr uint32_t TOLVA_RXSTMPH = 0x051A4;
constexpr uint32_t TOLVA_RXSATRH = 0x051A8;  // the sequence identifier in bits 16-31
constexpr uint32_t TOLVA_RXSTMPL = 0x051E8;

// Filled by position, not in offset order: two entries swapped would still compile, as the offsets
// share one type, and would send accesses to the wrong register.
constexpr TimestampUnitLayout Layout{
    TOLVA_SYSTIML, TOLVA_SYSTIMH,    TOLVA_TIMADJL, TOLVA_TIMADJH, TOLVA_TSYNCTXCTL, TOLVA_TXSTMPL,
    TOLVA_TXSTMPH, TOLVA_TSYNCRXCTL, TOLVA_RXSTMPL, TOLVA_RXSTMPH, TOLVA_RXSATRH,    TOLVA_TSAUXC,
    0x65000000,  // device state beside the registers and the other stores
    "tolva.timesync.stamps"};

// Gate of all four entry points below; a function of no known model or a Pavek never reaches the
// shared unit.
bool HasUnit(const SimDeviceVisit& V)
{
    const TolvaModel model = TolvaModelOf(V.Function.DeviceId);
    return model != TolvaModel::None && model != TolvaModel::Pavek;
}

// Reached only behind HasUnit, so the low-alone case never stands for a part without a unit.
TimestampAdjust AdjustOf(const SimDeviceVisit& V)
{
    const TolvaModel model = TolvaModelOf(V.Function.DeviceId);
    return model == TolvaModel::Pavil || model == TolvaModel::Pemra ? TimestampAdjust::BothHalves
                                                                    : TimestampAdjust::LowAlone;
}

}  // namespace

// False without a unit, and *Value is then left untouched.
bool TolvaTimesyncRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    return HasUnit(V) && TimestampUnitRead(V, Layout, Offset, Value);
}

// The && also keeps AdjustOf from being evaluated for a part that has no unit.
bool TolvaTimesyncWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    return HasUnit(V) && TimestampUnitWritten(V, Layout, AdjustOf(V), Offset, Value);
}

// Callers need not check the model first: without a unit the frame is ignored.
void TolvaTimesyncFrameSent(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if (HasUnit(V)) {
        TimestampUnitFrameSent(V, Layout, Frame);
    }
}

void TolvaTimesyncFrameReceived(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if (HasUnit(V)) {
        TimestampUnitFrameReceived(V, Layout, Frame);
    }
}

}  // namespace sim
