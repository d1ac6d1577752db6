// The simulated wire between ports, once for every family: a frame a port transmits goes
// where the port's loopback mode or link says (back into its own receive path, down the
// port's cable to another function's port, or nowhere when the link is down), keeping its
// bytes. Looped frames arrive inside the sending visit; cabled ones wait until that visit
// is over and then arrive in order, each in a visit of the receiving function, so that no
// device is visited inside another's visit. The fault knobs lose frames or spoil their CRC.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace sim {

struct SimDeviceVisit;
struct SimFunction;
struct SimHost;
struct SimSession;

// The loopback a port is in, as its registers show it.
enum class SimWireLoopback : uint8_t { None, Mac, Phy, Transceiver, External };

// What a family gives the wire: which functions are its own, how one of them is visited
// under its device's lock, and how its receive path takes a frame that reached the port.
struct SimWireFamily {
    bool (*Belongs)(const SimFunction& Function);
    bool (*Visit)(SimSession& Session, const SimFunction& Function, const std::function<void(SimDeviceVisit&)>& Work);
    void (*Receive)(SimDeviceVisit& V, std::span<const uint8_t> Frame, bool BadCrc);
};

// The sending port as its device sees it now.
struct SimWirePort {
    SimWireLoopback Loopback = SimWireLoopback::None;
    bool LinkUp = false;  // the port's own link (the far end of a cable is the wire's to check)
};

enum class SimWireRoute : uint8_t {
    Looped,   // back into the sending port's receive path
    Cabled,   // down the cable, delivered after the visit
    Lost,     // no link, no cable, or the cable is out
    Dropped,  // a fault knob took it
};

// The port at the far end of Function's cable, or null: none, unplugged at either end,
// or not (or no longer) in the host.
const SimFunction* SimWirePeer(const SimHost& Host, const SimFunction& Function);

// A frame the port of V's function transmits; looped frames are received before this returns.
SimWireRoute SimWireSend(SimDeviceVisit& V, const SimWireFamily& Family, const SimWirePort& Port,
                         std::span<const uint8_t> Frame);

// Whether frames wait for delivery (a cheap test for the register paths).
bool SimWirePending();
// Delivers the frames sent down cables since the last call, in the order they were sent.
// Called outside every visit, after an access that may have transmitted.
void SimWireDeliver(SimSession& Session);

// One wire.ADDR.KEY of vornsim set: cable=ADDR|none plugs both ends (a port's earlier cable
// is taken out first), unplugged=0|1 takes the cable out of the port's cage.
bool SimWireApplySetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason);

}  // namespace sim
