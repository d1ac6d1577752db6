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

}  // namespace sim
