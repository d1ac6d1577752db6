// A simulated PTP time-stamping unit, as modules 0 and 3 carry one at their own register
// offsets: a system time that runs on the host's clock (the virtual clock in tests) from an
// offset the set and adjust registers move, stopped by the auxiliary control; PTP frames
// sent or received latch it into the stamp registers while stamping is enabled, and
// reading a stamp's high half frees its latch.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "sim/core/device_store.h"

namespace sim {

struct TimestampUnitLayout {
    uint32_t SystemTimeLow;
    uint32_t SystemTimeHigh;
    uint32_t AdjustLow;
    uint32_t AdjustHigh;
    uint32_t TxControl;
    uint32_t TxStampLow;
    uint32_t TxStampHigh;
    uint32_t RxControl;
    uint32_t RxStampLow;
    uint32_t RxStampHigh;
    uint32_t RxSequence;  // the received message's sequence identifier in bits 16-31
    uint32_t AuxControl;  // bit 31 stops the clock
    uint32_t StateKeys;   // four dwords of device state beside the registers, none a register
    std::string_view StampsCounter;
};

// What a register write does differs by generation: newer parts adjust by the low register
// alone (30 bits and a sign), older ones by both halves once the high one is written.
enum class TimestampAdjust : uint8_t { BothHalves, LowAlone };

bool TimestampUnitRead(SimDeviceVisit& V, const TimestampUnitLayout& L, uint32_t Offset, uint32_t* Value);
bool TimestampUnitWritten(SimDeviceVisit& V, const TimestampUnitLayout& L, TimestampAdjust Adjust, uint32_t Offset,
                          uint32_t Value);
// The unit's time in nanoseconds now, and setting it (as the high half's write does), for
// families whose registers show it in another form.
uint64_t TimestampUnitNow(const SimDeviceVisit& V, const TimestampUnitLayout& L);
void TimestampUnitSetNow(SimDeviceVisit& V, const TimestampUnitLayout& L, uint64_t Time);
// A frame the port sent or took in.
void TimestampUnitFrameSent(SimDeviceVisit& V, const TimestampUnitLayout& L, std::span<const uint8_t> Frame);
void TimestampUnitFrameReceived(SimDeviceVisit& V, const TimestampUnitLayout& L, std::span<const uint8_t> Frame);

}  // namespace sim
