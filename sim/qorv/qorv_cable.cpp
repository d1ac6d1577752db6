// Cables from simulated module-5 ports, on the wire every family shares: the link each
// end sees, the module-5 form of the cable key, and the line vornsim show prints.
#include "sim/qorv/qorv_cable.h"

#include <algorithm>

#include "sim/core/link_partner.h"
#include "sim/core/wire.h"
#include "sim/sim_session.h"
#include "sim/qorv/qorv_device.h"

namespace sim {

namespace {

// The firmware's link-speed bits.
struct SpeedBit {
    uint8_t Bit;
    uint32_t Mbps;
};
constexpr SpeedBit SpeedBits[] = {{0x01, 100},   {0x02, 1000},  {0x04, 10000}, {0x08, 40000},
                                  {0x10, 20000}, {0x20, 25000}, {0x40, 2500},  {0x80, 5000}};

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

SimQorvLinkBoard SimQorvCabledLink(SimSession& Session, const SimFunction& Function, const SimQorvLinkBoard& Own)
{
    SimQorvLinkBoard link = Own;
    const bool own = !Own.Down && !Own.NoMedia;
    if (own && !LinkUp(Session.Host, Function, Own)) {
        link.Down = true;
    }
    // What the port advertises, told to the far end; of it the firmware's speed bits the
    // far end advertises too, the fastest of them the speed the link runs.
    uint32_t advertised = 0;
    for (const SpeedBit& speed : SpeedBits) {
        advertised |= (Own.Speeds & speed.Bit) != 0 ? SimLinkSpeedBit(speed.Mbps) : 0;
    }
    uint32_t mbps = 0;
    if (const std::optional<SimWireFarEnd> far = SimWireFarEndAt(Session, Function); far && !link.Down) {
        uint8_t shared = 0;
        for (const SpeedBit& speed : SpeedBits) {
            if ((Own.Speeds & speed.Bit) != 0 && (far->Speeds & SimLinkSpeedBit(speed.Mbps)) != 0) {
                shared |= speed.Bit;
                mbps = std::max(mbps, speed.Mbps);
            }
        }
        link.Speeds = shared;
        link.Down = !far->Up || shared == 0;
    }
    // The port's link knobs: a delay after each restart, drops, another speed.
    const SimWireLinkResult seen = SimWireLinkSeenAt(Session, Function, advertised, own, !link.Down, mbps);
    link.Down = !seen.Up;
    if (seen.Up && seen.Mbps != mbps) {
        const auto* bit = std::find_if(std::begin(SpeedBits), std::end(SpeedBits),
                                       [&](const SpeedBit& Speed) { return Speed.Mbps == seen.Mbps; });
        link.Speeds = bit != std::end(SpeedBits) ? bit->Bit : 0;
    }
    return link;
}

uint32_t SimQorvLinkMbps(const SimQorvLinkBoard& Link)
{
    uint32_t mbps = 0;
    for (const SpeedBit& speed : SpeedBits) {
        mbps = (Link.Speeds & speed.Bit) != 0 ? std::max(mbps, speed.Mbps) : mbps;
    }
    return mbps;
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
