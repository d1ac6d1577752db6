// The simulated module-3 time-stamping unit (pavil and later): the shared unit at the
// family's offsets, with the receive sequence latch; parts after Pemra adjust the time by
// the low adjustment register alone.
#pragma once

#include <cstdint>
#include <span>

#include "sim/core/device_store.h"

namespace sim {

bool TolvaTimesyncRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
bool TolvaTimesyncWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// A frame the port sent or took in.
void TolvaTimesyncFrameSent(SimDeviceVisit& V, std::span<const uint8_t> Frame);
void TolvaTimesyncFrameReceived(SimDeviceVisit& V, std::span<const uint8_t> Frame);

}  // namespace sim
