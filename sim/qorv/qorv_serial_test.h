// The module-5 serial interface's register block behind its window of two MAC registers
// (0xA4038 takes the address and reads it back, 0xA403C the data at that address), and
// the transmit pattern the port records from it: fixed words or a PRBS selection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/core/device_store.h"

namespace sim {

constexpr uint32_t QORV_REG_SERIAL_WINDOW_ADDRESS = 0xA4038;
constexpr uint32_t QORV_REG_SERIAL_WINDOW_DATA = 0xA403C;

// A MAC register read or write of the window's data register (nullopt / false for any other).
std::optional<uint32_t> SimQorvSerialWindowRead(const SimDeviceVisit& V, uint32_t Offset);
bool SimQorvSerialWindowWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// A register of the block (a test's look).
uint32_t SimQorvSerialRegister(const SimDeviceVisit& V, uint32_t Address);
// The show line of a port whose block holds a transmit pattern ("" for none).
std::string SimQorvSerialPatternText(const SimDeviceVisit& V);

}  // namespace sim
