// A module-5 port's end of the shared simulated wire (sim/core/wire): the link the port
// reports follows the far end of its cable and the port's link knobs, the old qorv.ADDR.cable key joins two module-5
// ports, and vornsim show tells where the cable goes.
#pragma once

#include <string>

#include "sim/core/device_store.h"
#include "sim/sim_host.h"

namespace sim {

// The port's link as the cable leaves it: down as well when a cable is in the port and
// its far end is gone, unplugged or without link of its own, and at the speeds both ends
// advertise (down when they share none); what the port advertises is told to the far end,
// and the port's link knobs then act on the link (delay, drops, another speed).
SimQorvLinkBoard SimQorvCabledLink(SimSession& Session, const SimFunction& Function, const SimQorvLinkBoard& Own);
// The fastest speed of the link's speed bits in Mb/s (0 for none).
uint32_t SimQorvLinkMbps(const SimQorvLinkBoard& Link);
// Joins two module-5 ports with a cable (Peer "none": unplugs Function's), as wire.ADDR.cable
// does. False, with Reason, for a peer that is no other module-5 port.
bool SimQorvPlugCable(SimHost& Host, SimFunction& Function, const std::string& Peer, std::string* Reason);

// What vornsim show prints of the port's cable (nothing without one).
std::string SimQorvCableText(const SimHost& Host, const SimFunction& Function);

}  // namespace sim
