// The SFP board's retimer beyond its link set-up: its identity and firmware version, and
// the EEPROM behind its mailbox registers, kept in the port's register file.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

// A register this part answers itself (false: it reads as written).
bool TolvaRetimerRead(const SimDeviceVisit& V, uint16_t Register, uint16_t* Value);
// A register was written: a mailbox command runs at once.
void TolvaRetimerWritten(SimDeviceVisit& V, uint16_t Register, uint16_t Value);
// The simulator's own view of the retimer's EEPROM (0xFF where never written).
uint8_t TolvaRetimerEepromByte(const SimDeviceVisit& V, uint16_t Address);

}  // namespace sim
