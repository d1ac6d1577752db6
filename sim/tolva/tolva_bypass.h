// The bypass controller behind the software-defined pins of a simulated bypass board.
#pragma once

#include <cstdint>

namespace sim {

struct SimFunction;
struct SimDeviceVisit;

// Function 0 of a bypass board: the one whose pins reach the controller.
bool IsTolvaBypassFunction(const SimFunction& Function);
// The driver wrote the extended SDP register: the controller follows its clock and data
// lines. The value read back shows the controller's data line.
void TolvaBypassPinsWritten(SimDeviceVisit& V, uint32_t Before, uint32_t Value);
uint32_t TolvaBypassPinsRead(const SimDeviceVisit& V, uint32_t Value);
// The controller's EEPROM byte and control word as they stand; for tests.
uint8_t TolvaBypassEepromByte(const SimDeviceVisit& V, uint32_t Address);
uint32_t TolvaBypassControl(const SimDeviceVisit& V);

}  // namespace sim
