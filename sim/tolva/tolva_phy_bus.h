// The module-3 device's management interface to its PHY and its bit-banged I2C bus to
// the module in its cage: what the MDI command register and the I2C control register do.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

// An MDI command was written: the cycle runs at once and the busy bit drops.
void TolvaMdiCommandWritten(SimDeviceVisit& V, uint32_t Value);
// The I2C control register: the master's lines as written, the bus as read.
void TolvaI2cControlWritten(SimDeviceVisit& V, uint32_t Value);
uint32_t TolvaI2cControlRead(const SimDeviceVisit& V);
// The bus's lines as a master drives them (true: released), and as they are now.
void TolvaI2cDrive(SimDeviceVisit& V, bool Clock, bool Data);
void TolvaI2cSense(const SimDeviceVisit& V, bool* Clock, bool* Data);
// The link as the MAC reports it: up when the port's link is and the link mode lets it
// (a fiber port needs its module), at the speed the knob or the link mode gives.
uint32_t TolvaLinkStatus(const SimDeviceVisit& V);
// The link-mode registers a reset loads for a device ID (false: the family's default).
bool TolvaLinkModeAtReset(uint16_t DeviceId, uint32_t* Autoc, uint32_t* Autoc2);
// The extended SDP register: the module-present pin follows the cage.
uint32_t TolvaSdpRead(const SimDeviceVisit& V, uint32_t Stored);

// A word the port's PHY keeps (SimMdioKey, SimMdioClause22Key); false when it has no PHY.
bool TolvaPhyStored(const SimDeviceVisit& V, uint32_t Key, uint16_t* Value);

}  // namespace sim
