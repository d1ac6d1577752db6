// The loopback a simulated module-3 port is in, as its registers show it (the MAC's bit,
// its PHY's, its SerDes block's, the newest model's firmware), and whether its link is up,
// for the wire that carries what the port transmits; and the analog windows of the first
// two generations, where their SerDes blocks' registers are reached.
#pragma once

#include <cstdint>

#include "sim/core/wire.h"

namespace sim {

struct SimDeviceVisit;

SimWireLoopback TolvaPortLoopback(const SimDeviceVisit& V);
bool TolvaPortLinkUp(const SimDeviceVisit& V);

// A write of an analog window (pavek's or pavil's): true when it took it.
bool TolvaAnalogWindowWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// An analog register (pavil's on a page), for tests.
uint8_t TolvaAnalogRegister(const SimDeviceVisit& V, uint8_t Page, uint8_t Register);

}  // namespace sim
