// Cables between simulated module-5 ports: who is joined to whom (the function's
// qorv_cable in host.json), the link each end sees, and the frames on their way, held
// until the sending visit is over so that no device is visited inside another's visit.
#include "sim/qorv/qorv_cable.h"

#include <algorithm>
#include <vector>

#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_lan.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

struct CabledFrame {
    std::string Peer;
    std::vector<uint8_t> Bytes;
};

std::vector<CabledFrame>& OnTheWire()
{
    static std::vector<CabledFrame> frames;
    return frames;
}

SimFunction* FindPort(SimHost& Host, const std::string& Address)
{
    const auto found = std::find_if(Host.Functions.begin(), Host.Functions.end(), [&](const SimFunction& F) {
        return IsQorvFunction(F) && F.Address() == Address;
    });
    return found != Host.Functions.end() ? &*found : nullptr;
}

void Unplug(SimHost& Host, SimFunction& Function)
{
    if (SimFunction* peer = FindPort(Host, Function.QorvCable); peer != nullptr && peer->QorvCable == Function.Address()) {
        peer->QorvCable.clear();
    }
    Function.QorvCable.clear();
}

}  // namespace

const SimFunction* SimQorvCablePeer(const SimHost& Host, const SimFunction& Function)
{
    return Function.QorvCable.empty() ? nullptr : FindPort(const_cast<SimHost&>(Host), Function.QorvCable);
}

SimQorvLinkBoard SimQorvCabledLink(const SimHost& Host, const SimFunction& Function, const SimQorvLinkBoard& Own)
{
    SimQorvLinkBoard link = Own;
    if (Function.QorvCable.empty()) {
        return link;
    }
    const SimFunction* peer = SimQorvCablePeer(Host, Function);
    const SimQorvLinkBoard* far = peer != nullptr ? &QorvBoard(Host, *peer).Link : nullptr;
    if (far == nullptr || far->Down || far->NoMedia) {
        link.Down = true;
    }
    return link;
}

bool SimQorvPlugCable(SimHost& Host, SimFunction& Function, const std::string& Peer, std::string* Reason)
{
    SimFunction* peer = Peer == "none" ? nullptr : FindPort(Host, Peer);
    if (Peer != "none" && (peer == nullptr || peer == &Function)) {
        *Reason = "the address of another module-5 function or none";
        return false;
    }
    Unplug(Host, Function);
    if (peer != nullptr) {
        Unplug(Host, *peer);
        Function.QorvCable = peer->Address();
        peer->QorvCable = Function.Address();
    }
    return true;
}

std::string SimQorvCableText(const SimHost& Host, const SimFunction& Function)
{
    if (Function.QorvCable.empty()) {
        return {};
    }
    const SimQorvLinkBoard link = SimQorvCabledLink(Host, Function, QorvBoard(Host, Function).Link);
    return "    cable: to " + Function.QorvCable + (SimQorvCablePeer(Host, Function) == nullptr ? " (gone)" : "") +
           ", link " + (link.Down || link.NoMedia ? "down" : "up") + "\n";
}

void SimQorvCableCarry(const SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    V.Session.Count("qorv.lan.tx_cable");
    OnTheWire().push_back({V.Function.QorvCable, std::vector<uint8_t>(Frame.begin(), Frame.end())});
}

void SimQorvCableDeliver(SimSession& Session)
{
    if (OnTheWire().empty()) {
        return;
    }
    std::vector<CabledFrame> frames;
    frames.swap(OnTheWire());
    for (CabledFrame& frame : frames) {
        const SimFunction* peer = FindPort(Session.Host, frame.Peer);
        const bool delivered = peer != nullptr && QorvVisit(Session, *peer, [&](SimDeviceVisit& V) {
                                   SimQorvLanReceive(V, frame.Bytes);
                               });
        if (!delivered) {
            Session.Count("qorv.lan.cable_lost");
        }
    }
}

}  // namespace sim
