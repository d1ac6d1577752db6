// The simulated module-3 firmware behind the host interface: a write of the control
// register's command bit runs the command held in the command RAM and leaves the reply
// there, unless the host-interface-stuck knob keeps the command pending.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

// The control register as the driver wrote it.
void TolvaHostInterfaceControlWritten(SimDeviceVisit& V, uint32_t Value);

}  // namespace sim
