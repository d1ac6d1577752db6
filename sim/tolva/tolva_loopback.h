// The loopback a simulated module-3 port is in, as its registers show it, and whether its
// link is up, for the wire that carries what the port transmits.
#pragma once

#include "sim/core/wire.h"

namespace sim {

struct SimDeviceVisit;

SimWireLoopback TolvaPortLoopback(const SimDeviceVisit& V);
bool TolvaPortLinkUp(const SimDeviceVisit& V);

}  // namespace sim
