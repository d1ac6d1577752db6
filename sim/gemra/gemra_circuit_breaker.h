// The module-0 manageability circuit breaker: filters between the host and the port that
// hand the frames a rule matches to the manageability side instead of the port (frames the
// host sends) or the host (frames that arrive), on the chipset LAN behind its indirect
// window and on femar in its register window.
#pragma once

#include <cstdint>
#include <span>

#include "sim/core/device_store.h"

namespace sim {

// The chipset LAN's block as its indirect window reaches it: true when Target is in the
// block (the window then reads or writes the block, not the MAC's register there).
bool GemraCircuitBreakerWindowRead(const SimDeviceVisit& V, uint32_t Target, uint32_t* Value);
bool GemraCircuitBreakerWindowWritten(SimDeviceVisit& V, uint32_t Target, uint32_t Value);
// Femar's feature register, whose bit 3 says the block is there, and the registers of its
// block; false for another offset.
bool GemraCircuitBreakerRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
bool GemraCircuitBreakerWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// True when the block takes the frame: the host sent it (it never reaches the port) or it
// arrived (the MAC counts it, the host never sees it).
bool GemraCircuitBreakerTakesTransmit(SimDeviceVisit& V, std::span<const uint8_t> Frame);
bool GemraCircuitBreakerTakesReceive(SimDeviceVisit& V, std::span<const uint8_t> Frame);

}  // namespace sim
