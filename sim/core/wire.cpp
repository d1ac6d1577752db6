// The simulated wire: the route a transmitted frame takes, the fault knobs that lose it
// or spoil its CRC on the way, the frames in flight down cables and their delivery after
// the sending visit, and the counters of each route.
#include "sim/core/wire.h"

#include <algorithm>
#include <array>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/sim_host.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr std::string_view LoopedCounter = "wire.frames.looped";
constexpr std::string_view CabledCounter = "wire.frames.cabled";
constexpr std::string_view LostCounter = "wire.frames.lost";
constexpr std::string_view DroppedCounter = "faults.wire_drop_frames";
constexpr std::string_view BadCrcCounter = "faults.wire_bad_crc_frames";
constexpr std::string_view DeliveredCounter = "wire.frames.delivered";
constexpr std::string_view GoneCounter = "wire.frames.peer_gone";

struct InFlight {
    const SimWireFamily* Family;
    std::string Peer;
    std::vector<uint8_t> Bytes;
    bool BadCrc;
};

std::vector<InFlight>& Cable()
{
    static std::vector<InFlight> frames;
    return frames;
}

// The families that sent a frame so far: the receivers a cable can reach.
std::vector<const SimWireFamily*>& Families()
{
    static std::vector<const SimWireFamily*> families;
    return families;
}

void Join(const SimWireFamily& Family)
{
    std::vector<const SimWireFamily*>& families = Families();
    if (std::find(families.begin(), families.end(), &Family) == families.end()) {
        families.push_back(&Family);
    }
}

const SimFunction* FindByAddress(const SimHost& Host, std::string_view Address)
{
    const auto found = std::find_if(Host.Functions.begin(), Host.Functions.end(),
                                    [&](const SimFunction& F) { return F.Address() == Address; });
    return found != Host.Functions.end() ? &*found : nullptr;
}

bool Internal(SimWireLoopback Loopback)
{
    return Loopback == SimWireLoopback::Mac || Loopback == SimWireLoopback::Phy ||
           Loopback == SimWireLoopback::Transceiver;
}

}  // namespace

const SimFunction* SimWirePeer(const SimHost& Host, const SimFunction& Function)
{
    const SimWireKnobs& own = Function.Wire;
    if (own.Cable.empty() || own.Unplugged) {
        return nullptr;
    }
    const SimFunction* peer = FindByAddress(Host, own.Cable);
    return peer != nullptr && peer != &Function && !peer->Wire.Unplugged ? peer : nullptr;
}

SimWireRoute SimWireSend(SimDeviceVisit& V, const SimWireFamily& Family, const SimWirePort& Port,
                         std::span<const uint8_t> Frame)
{
    Join(Family);
    if (!Internal(Port.Loopback) && V.Session.TakeFault(V.Session.Host.Faults.WireDropFrames, DroppedCounter)) {
        return SimWireRoute::Dropped;
    }
    const bool badCrc = V.Session.TakeFault(V.Session.Host.Faults.WireBadCrcFrames, BadCrcCounter);
    if (Internal(Port.Loopback)) {
        V.Session.Count(LoopedCounter);
        Family.Receive(V, Frame, badCrc);
        return SimWireRoute::Looped;
    }
    const SimWireKnobs& knobs = V.Function.Wire;
    const SimFunction* peer = SimWirePeer(V.Session.Host, V.Function);
    // External loopback with no cable: the cage holds a loopback plug.
    if (Port.Loopback == SimWireLoopback::External && knobs.Cable.empty() && !knobs.Unplugged) {
        V.Session.Count(LoopedCounter);
        Family.Receive(V, Frame, badCrc);
        return SimWireRoute::Looped;
    }
    if (!Port.LinkUp || peer == nullptr) {
        V.Session.Count(LostCounter);
        return SimWireRoute::Lost;
    }
    V.Session.Count(CabledCounter);
    Cable().push_back({&Family, knobs.Cable, std::vector<uint8_t>(Frame.begin(), Frame.end()), badCrc});
    return SimWireRoute::Cabled;
}

bool SimWirePending() { return !Cable().empty(); }

void SimWireDeliver(SimSession& Session)
{
    // A receiver may transmit in turn (a responder): those frames wait for the next round.
    while (!Cable().empty()) {
        std::vector<InFlight> frames;
        frames.swap(Cable());
        for (const InFlight& frame : frames) {
            const SimFunction* peer = FindByAddress(Session.Host, frame.Peer);
            const auto family = peer == nullptr ? Families().end()
                                                : std::find_if(Families().begin(), Families().end(),
                                                               [&](const SimWireFamily* F) { return F->Belongs(*peer); });
            const bool delivered = family != Families().end() && (*family)->Visit(Session, *peer, [&](SimDeviceVisit& V) {
                (*family)->Receive(V, frame.Bytes, frame.BadCrc);
            });
            Session.Count(delivered ? DeliveredCounter : GoneCounter);
        }
    }
}

namespace {

SimFunction* WritableByAddress(SimHost& Host, std::string_view Address)
{
    const auto found = std::find_if(Host.Functions.begin(), Host.Functions.end(),
                                    [&](const SimFunction& F) { return F.Address() == Address; });
    return found != Host.Functions.end() ? &*found : nullptr;
}

}  // namespace

bool SimWireApplySetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason)
{
    constexpr std::string_view prefix = "wire.";
    const size_t dot = Key.rfind('.');
    const std::string address = dot > prefix.size() ? Key.substr(prefix.size(), dot - prefix.size()) : "";
    const std::string field = Key.substr(dot + 1);
    SimFunction* port = WritableByAddress(Host, address);
    if (port == nullptr) {
        *Reason = "no function at \"" + address + "\" in " + Key;
        return false;
    }
    auto unplug = [&](SimFunction& End) {
        if (SimFunction* far = WritableByAddress(Host, End.Wire.Cable); far != nullptr && far->Wire.Cable == End.Address()) {
            far->Wire.Cable.clear();
        }
        End.Wire.Cable.clear();
    };
    if (field == "cable") {
        SimFunction* peer = Value == "none" ? nullptr : WritableByAddress(Host, Value);
        if (Value != "none" && (peer == nullptr || peer == port)) {
            *Reason = "bad value \"" + Value + "\" for " + Key + " (expected the address of another function or none)";
            return false;
        }
        unplug(*port);
        if (peer != nullptr) {
            unplug(*peer);
            port->Wire.Cable = peer->Address();
            peer->Wire.Cable = port->Address();
        }
        return true;
    }
    if (field == "unplugged" && (Value == "0" || Value == "1")) {
        port->Wire.Unplugged = Value == "1";
        return true;
    }
    *Reason = field == "unplugged" ? "bad value \"" + Value + "\" for " + Key + " (expected 0 or 1)"
                                   : "unknown key \"" + Key + "\" (see vornsim --help)";
    return false;
}

}  // namespace sim
