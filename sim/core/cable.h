// A port's cable descriptor (SimCableDescriptor, sim_host.h), once for every family: what
// host.json keeps of it, the cable.* keys of vornsim set, and the cable a port's PHY
// measures now. The PHYs' cable tests read it; the link follows the wire (sim/core/wire).
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "sim/sim_host.h"

namespace sim {

struct Fields;

// The cable the port's PHY finds: its descriptor, or, with the cable out of the cage,
// every pair open at the port.
SimCableDescriptor SimCableOf(const SimFunction& Function);

// One cable.ADDR.KEY key of vornsim set for the port at ADDR: length=M,
// pair_a..pair_d=ok|open@M|short@M|cross_short@M|mismatch@M|error@M, tdr_never_completes=0|1. False with a
// one-line reason.
bool SimCableApplySetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason);

// What host.json keeps of it (written only when it is not the default) and what vornsim
// show prints ("" for the default).
bool SimCableSet(const SimCableDescriptor& Cable);
nlohmann::json SimCableToJson(const SimCableDescriptor& Cable);
SimCableDescriptor SimCableFromJson(const Fields& Object);
std::string SimCableText(const SimCableDescriptor& Cable);

}  // namespace sim
