// The simulated module-5 port as the LAN engine sees it: which loopback its frames take.
#pragma once

#include <cstdint>

#include "sim/sim_session.h"

namespace sim {

enum class SimQorvLoopback : uint8_t { None = 0, Mac = 1, Phy = 2, Switch = 3 };

// The loopback a function's transmitted frames take (none: they leave the port), from
// the board's loopback knob.
SimQorvLoopback QorvPortLoopback(const SimSession& Session, const SimFunction& Function);

}  // namespace sim
