// The simulated module-3 device's wake-up filters: what an arriving frame records in the
// wake-up status, and the status register's write-one-to-clear.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

struct SimDeviceVisit;

bool TolvaWakeUpWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// Every frame that reaches the port, before its filters.
void TolvaWakeUpReceived(SimDeviceVisit& V, std::span<const uint8_t> Frame);

}  // namespace sim
