// The simulated module-5 port as the LAN engine sees it: which loopback its frames take.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

enum class SimQorvLoopback : uint8_t { None = 0, Mac = 1, Phy = 2, Switch = 3 };

// The loopback a function's transmitted frames take (none: they leave the port): the
// board's loopback knob when set, else the mode the firmware's set-loopback command runs,
// else the switch loopback of the PF's main VSI.
SimQorvLoopback QorvPortLoopback(SimDeviceVisit& V);
// The same from the function's registers, outside a visit.
SimQorvLoopback QorvPortLoopbackOf(const SimRegisterFile& Registers, const SimHost& Host, const SimFunction& Function);

}  // namespace sim
