// The link partner at the far end of a port's cable on the shared wire, for every family:
// another port (which advertises what its family last published for it) or a station; a
// cabled port links at the fastest speed both ends advertise. Each port's link knobs then
// act on the link its family resolved: it comes up a while after each restart, at another
// speed, or drops for a moment a number of times; the changes they make are latched for
// the port's link-change indication.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/core/device_store.h"

namespace sim {

// The speeds a port may advertise, in Mb/s; a set of them is a mask with bit i for entry i.
inline constexpr uint32_t SimLinkSpeedsMbps[] = {10, 100, 1000, 2500, 5000, 10000, 20000, 25000, 40000, 50000,
                                                 100000, 200000};
inline constexpr uint32_t SimLinkEverySpeed = (1u << std::size(SimLinkSpeedsMbps)) - 1;
// The bit of a speed (0 for a speed not in the table).
uint32_t SimLinkSpeedBit(uint32_t Mbps);
// The fastest speed of a set in Mb/s, 0 for none.
uint32_t SimLinkFastest(uint32_t Speeds);
// Every speed up to Mbps.
uint32_t SimLinkSpeedsUpTo(uint32_t Mbps);
// "all" or Mb/s values joined by commas, as the station_speeds key takes and shows them;
// every speed is kept as 0, as the station's knob holds it.
bool SimParseLinkSpeeds(std::string_view Text, uint32_t* Speeds);
std::string SimLinkSpeedsText(uint32_t Speeds);

// The far end of a port's cable as a link partner: whether it has link to give and what it
// advertises. None when the port has neither a cable nor a station: then the family's own
// partner stands at the end.
struct SimWireFarEnd {
    bool Up = false;
    uint32_t Speeds = 0;
};
std::optional<SimWireFarEnd> SimWireFarEndOf(const SimDeviceVisit& V);
std::optional<SimWireFarEnd> SimWireFarEndAt(SimSession& Session, const SimFunction& Port);

// The link a family resolved for its port (Up at Mbps), told to the wire with what its own
// side advertises (Speeds) and whether that side has link to give whatever the far end
// (OwnUp), so that the far end sees them; then passed through the port's link knobs. A
// port with neither cable, station nor link knob gets it back as it was.
struct SimWireLinkResult {
    bool Up = false;
    uint32_t Mbps = 0;
};
SimWireLinkResult SimWireLinkSeen(const SimDeviceVisit& V, uint32_t Speeds, bool OwnUp, bool Up, uint32_t Mbps);
// The same for a family that looks at a port's link outside a register visit (its firmware).
SimWireLinkResult SimWireLinkSeenAt(SimSession& Session, const SimFunction& Port, uint32_t Speeds, bool OwnUp, bool Up,
                                    uint32_t Mbps);
// The whole choice for a family that leaves the partner to the wire: a port whose own side
// has link (OwnUp) and advertises Speeds comes up at the fastest speed the far end
// advertises too, and has no link when they share none or the far end has none; without
// cable or station it comes up at Unwired Mb/s.
SimWireLinkResult SimWireNegotiate(const SimDeviceVisit& V, uint32_t Speeds, bool OwnUp, uint32_t Unwired);
// The family restarted the port's link (a PHY reset, a new autonegotiation, a new link
// configuration): the link-up delay counts from now.
void SimWireLinkRestarted(const SimDeviceVisit& V);
void SimWireLinkRestartedAt(SimSession& Session, const SimFunction& Port);
// The link a port has now, for a family whose firmware resolves it only when asked: what
// the port last told the wire of its own side, against the far end and the knobs as they
// stand now (its data path and its events look at the link between two questions).
// Fallback when the port has neither cable, station nor link knob, or never told the wire.
bool SimWireLinkUpNow(SimSession& Session, const SimFunction& Port, bool Fallback);
// Whether the link knobs changed the port's link since the last call; the call takes it.
bool SimWireTakeLinkChange(const SimDeviceVisit& V);
// Whether the port at Address reported its link down at its last look (false before any).
bool SimWireLinkReportedDown(SimSession& Session, std::string_view Address);

}  // namespace sim
