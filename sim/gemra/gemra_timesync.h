// The simulated module-0 time-stamping unit: a system time that runs on the host's clock
// (the virtual clock in tests) from an offset the set and adjust registers move, stopped
// by the auxiliary control; PTP frames sent or received latch it into the stamp registers
// while stamping is enabled, and reading a stamp's high half frees its latch. From MAC code
// 70 the system time registers show seconds (high) and nanoseconds within the second (low).
#pragma once

#include <cstdint>
#include <span>

#include "sim/core/device_store.h"

namespace sim {

bool GemraTimesyncRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
bool GemraTimesyncWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// The unit's time now in nanoseconds (whatever form its registers show it in).
uint64_t GemraTimesyncNow(const SimDeviceVisit& V);
// A frame the port sent or took in.
void GemraTimesyncFrameSent(SimDeviceVisit& V, std::span<const uint8_t> Frame);
void GemraTimesyncFrameReceived(SimDeviceVisit& V, std::span<const uint8_t> Frame);

}  // namespace sim
