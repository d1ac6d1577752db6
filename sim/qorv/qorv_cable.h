// A cable between two simulated module-5 ports (of one adapter or two): frames one port
// sends out come in on the other's receive side, and a port's link follows its peer's.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sim/core/device_store.h"
#include "sim/sim_host.h"

namespace sim {

// The port at the cable's far end (null: no cable, or the far end is gone from the host).
const SimFunction* SimQorvCablePeer(const SimHost& Host, const SimFunction& Function);
// The port's link as the cable leaves it: down as well when the cable's far end is gone
// or has no link of its own.
SimQorvLinkBoard SimQorvCabledLink(const SimHost& Host, const SimFunction& Function, const SimQorvLinkBoard& Own);
// Joins two ports with a cable (Peer "none": unplugs Function's), unplugging whatever
// either end was joined to before. False, with Reason, for a peer that is no module-5 port.
bool SimQorvPlugCable(SimHost& Host, SimFunction& Function, const std::string& Peer, std::string* Reason);

// What vornsim show prints of the port's cable (nothing without one).
std::string SimQorvCableText(const SimHost& Host, const SimFunction& Function);

// A frame the port sends down its cable: it travels once the visit that sent it is over.
void SimQorvCableCarry(const SimDeviceVisit& V, std::span<const uint8_t> Frame);
// Brings every frame on its way to its peer's receive side, each in the peer's own visit
// (a peer that cannot be visited loses the frame, counted).
void SimQorvCableDeliver(SimSession& Session);

}  // namespace sim
