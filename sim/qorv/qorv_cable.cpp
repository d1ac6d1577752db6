// Cables from simulated module-5 ports, on the wire every family shares: the link each
// end sees, the module-5 form of the cable key, and the line vornsim show prints.
#include "sim/qorv/qorv_cable.h"

#include <algorithm>

#include "sim/core/wire.h"
#include "sim/qorv/qorv_device.h"

namespace sim {

namespace {

bool LinkUp(const SimHost& Host, const SimFunction& Function, const SimQorvLinkBoard& Own)
{
    return !Own.Down && !Own.NoMedia && !SimWireCableDown(Host, Function, [&](const SimFunction& Peer) {
        if (!IsQorvFunction(Peer)) {
            return Peer.LinkUp;
        }
        const SimQorvLinkBoard& far = QorvBoard(Host, Peer).Link;
        return !far.Down && !far.NoMedia;
    });
}

}  // namespace

SimQorvLinkBoard SimQorvCabledLink(const SimHost& Host, const SimFunction& Function, const SimQorvLinkBoard& Own)
{
    SimQorvLinkBoard link = Own;
    if (!Own.Down && !Own.NoMedia && !LinkUp(Host, Function, Own)) {
        link.Down = true;
    }
    return link;
}

bool SimQorvPlugCable(SimHost& Host, SimFunction& Function, const std::string& Peer, std::string* Reason)
{
    if (SimWirePlug(Host, Function, Peer, IsQorvFunction)) {
        return true;
    }
    *Reason = "the address of another module-5 function or none";
    return false;
}

std::string SimQorvCableText(const SimHost& Host, const SimFunction& Function)
{
    if (Function.Wire.Cable.empty()) {
        return {};
    }
    const bool there = std::any_of(Host.Functions.begin(), Host.Functions.end(),
                                   [&](const SimFunction& F) { return F.Address() == Function.Wire.Cable; });
    return "    cable: to " + Function.Wire.Cable + (there ? "" : " (gone)") + ", link " +
           (LinkUp(Host, Function, QorvBoard(Host, Function).Link) ? "up" : "down") + "\n";
}

}  // namespace sim
