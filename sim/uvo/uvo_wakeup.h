// The simulated module-7 device's wake-up logic: with the port's wake-up enabled and the
// magic-packet filter on, a magic packet for the port's address that reaches it records
// its cause in the wake-up status, whose bits a write of ones clears.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

struct SimDeviceVisit;

// Registers of the wake-up logic, as the device defines them.
constexpr uint32_t UVO_REG_WAKE_PORT = 0xB8080;     // bit 0: the port may wake the host
constexpr uint32_t UVO_WAKE_PORT_ENABLE = 1u << 0;
constexpr uint32_t UVO_REG_WAKE_FILTER = 0x9DC00;   // bit 1: the magic-packet filter on
constexpr uint32_t UVO_WAKE_FILTER_MAGIC = 1u << 1;
// Bit 1: a magic packet was seen; bit 2: a wake-up was recorded (set with every cause);
// bit 0 stands for a cause this device does not produce.
constexpr uint32_t UVO_REG_WAKE_STATUS = 0x9DB80;
constexpr uint32_t UVO_WAKE_STATUS_MAGIC = 1u << 1;
constexpr uint32_t UVO_WAKE_STATUS_RECORDED = 1u << 2;

// A write of the status register clears the bits written as ones: true when it was its.
bool SimUvoWakeUpWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// Every good frame that reaches the port from the wire, before its filters.
void SimUvoWakeUpReceived(SimDeviceVisit& V, std::span<const uint8_t> Frame);

}  // namespace sim
