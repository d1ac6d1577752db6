// The compliance test modes of the module-0 copper PHYs as the port records them: the
// 1000BASE-T test mode register 9 holds (no link while one is held), the forced 10/100
// transmit test with its PHY options, and the indirect window of the maker's own PHYs
// (register 16 selects an address, each write of register 17 writes there).
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/device_store.h"

namespace sim {

// The 1000BASE-T test mode (1-4) in bits 15:13 of register 9; 0 for none.
uint32_t GemraPhyTestMode(const SimDeviceVisit& V);
// A write of the window's data register on a PHY of that identifier, Address the one
// register 16 selects: true when the window took it (counted as gemra.phy.window_writes).
bool GemraPhyWindowWrite(SimDeviceVisit& V, uint32_t Id, uint8_t Register, uint16_t Address, uint16_t Value);
// What the window holds at Address (a test's look).
uint16_t GemraPhyWindowRegister(const SimDeviceVisit& V, uint16_t Address);
// The show line of a port holding a test mode or a forced transmit test ("" for neither).
std::string GemraPhyTestModeText(const SimDeviceVisit& V);

}  // namespace sim
