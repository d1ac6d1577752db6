// The simulated wire between ports, once for every family: a frame a port transmits goes
// where the port's loopback mode or link says (back into its own receive path, down the
// port's cable to another function's port of any family, or nowhere when the link is
// down), keeping its bytes. Looped frames arrive inside the sending visit; cabled ones wait
// until that visit is over and then arrive in order, each in a visit of the receiving
// function, so that no device is visited inside another's visit. A cable may lead to a
// simulated station instead of a port (core/stations): its frames reach the port the same way. The host's counted fault
// knobs lose frames or spoil their CRC; each port's own knobs drop, alter, duplicate or
// follow the frames it sends; the capture file, when set, gets every frame that is sent
// and every one that arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace sim {

struct Fields;
struct SimDeviceVisit;
struct SimFunction;
struct SimHost;
struct SimSession;
struct SimWireKnobs;

// The loopback a port is in, as its registers show it: the internal ones turn the frame
// round inside the device; External needs a plug in the cage (or the cable to another port).
enum class SimWireLoopback : uint8_t { None, Mac, Phy, Transceiver, Switch, External };

// What a family gives the wire: which functions are its own, how one of them is visited
// under its device's lock, and how its receive path takes a frame that reached the port.
struct SimWireFamily {
    bool (*Belongs)(const SimFunction& Function);
    bool (*Visit)(SimSession& Session, const SimFunction& Function, const std::function<void(SimDeviceVisit&)>& Work);
    void (*Receive)(SimDeviceVisit& V, std::span<const uint8_t> Frame, bool BadCrc);
};

// Each family joins the wire once, as the program starts, so that a cable reaches its
// ports whether or not they ever sent a frame themselves. Always true.
bool SimWireJoin(const SimWireFamily& Family);

// The sending port as its device sees it now.
struct SimWirePort {
    SimWireLoopback Loopback = SimWireLoopback::None;
    bool LinkUp = false;  // the port's own link (the far end of a cable is the wire's to check)
    uint32_t Mbps = 0;    // the speed it runs; 0: the link's as the wire last saw it, else 1 Gb/s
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
// Whether the function's port has a cable in it that leads nowhere or to a port without
// link: the link its device reports is then down as well.
bool SimWireCableDown(const SimHost& Host, const SimFunction& Function,
                      const std::function<bool(const SimFunction& Peer)>& PeerLinkUp);

// A frame the port of V's function transmits; looped frames are received before this returns.
// The frame keeps the port busy for its bits at the port's speed: a virtual clock of the
// host's own moves on by that much once the access is over, when the wire delivers (a clock
// shared with other processes moves by waits only).
SimWireRoute SimWireSend(SimDeviceVisit& V, const SimWireFamily& Family, const SimWirePort& Port,
                         std::span<const uint8_t> Frame);

// When the port's transmitter is done with the frames sent so far in the access under way.
uint64_t SimWireBusyUntil(SimSession& Session);
// Whether frames wait for delivery or their time for the clock (a cheap test for the register paths).
bool SimWirePending(SimSession& Session);
// Delivers the frames sent down cables since the last call, in the order they were sent.
// Called outside every visit, after an access that may have transmitted.
void SimWireDeliver(SimSession& Session);
inline void SimWireDeliverPending(SimSession& Session)
{
    if (SimWirePending(Session)) {
        SimWireDeliver(Session);
    }
}
// The host clock moved (a wait): the stations at cables' far ends send what is due of
// their own accord, and it is delivered. Called outside every visit.
void SimWireTick(SimSession& Session);

// Stations run on the host's clock by themselves, whatever the host does: the host read a
// device (Key names the read and what it found: address, length and value) or, without a
// key, wrote one. On the real clock the stations act whenever their moment has come. On a
// virtual clock a host that keeps reading the same few things back unchanged, with nothing
// written and no time spent, is polling for something that has not come: the returned
// wait takes the clock on to the moment the next station acts (0: nothing to wait for).
// Called outside every visit.
uint64_t SimWireHostAccess(SimSession& Session, const uint64_t* Key);

// Joins two ports with a cable (Peer "none": takes Port's out), unplugging whatever either
// end was joined to before; Accepts, when given, says which far ends may be plugged. False,
// with everything left as it was, for a far end that is not another function it accepts.
bool SimWirePlug(SimHost& Host, SimFunction& Port, const std::string& Peer,
                 const std::function<bool(const SimFunction&)>& Accepts = {});

// One wire.* key of vornsim set: wire.capture=FILE|none, or wire.ADDR.KEY for the port at
// ADDR (cable, unplugged and the per-port fault knobs). False with a one-line reason.
bool SimWireApplySetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason);

// What host.json keeps of a port's end of the wire, and of the host's capture file.
bool SimWireKnobsSet(const SimWireKnobs& Knobs);
nlohmann::json SimWireKnobsToJson(const SimWireKnobs& Knobs);
SimWireKnobs SimWireKnobsFromJson(const Fields& Object);
// What vornsim show prints of a port's fault knobs ("" when none is set).
std::string SimWireFaultsText(const SimWireKnobs& Knobs);

}  // namespace sim
