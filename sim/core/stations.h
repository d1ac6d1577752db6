// Simulated stations at the far end of a port's cable: an echo responder that speaks the
// diagnostic command frames, a sender of test frames and commands, the two sides of the
// network test, and a PTP primary and secondary whose clock runs off the host's by an
// offset, a drift and a path delay. A station answers what reaches it down the cable and
// sends of its own accord as the host clock moves; what it sends reaches the port as a
// cable's frames do. Frame layouts are the stations' own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sim/sim_host.h"

namespace sim {

struct SimSession;

// Every station's own address.
inline constexpr std::array<uint8_t, 6> SimStationAddress = {0x02, 0x00, 0x5E, 0x57, 0x10, 0x01};

using SimStationFrames = std::vector<std::vector<uint8_t>>;

// A frame the port sent reached the station at its cable's far end: the frames it sends
// back, in order.
void SimStationTake(SimSession& Session, const SimFunction& Port, std::span<const uint8_t> Frame,
                    SimStationFrames& Out);
// The station's own frames that are due now, at most Budget of its bulk ones (the network
// test's) and every other one.
void SimStationAct(SimSession& Session, const SimFunction& Port, uint32_t Budget, SimStationFrames& Out);
// Whether the station still has bulk frames to send.
bool SimStationBacklog(SimSession& Session, const SimFunction& Port);
// Whether a station of the kind ever sends of its own accord (the others only answer).
bool SimStationActsByItself(SimStationKind Kind);
// The host clock reading at which the station next sends of its own accord (now or
// earlier when it would at once), or nothing while it only answers.
std::optional<uint64_t> SimStationNextAct(SimSession& Session, const SimFunction& Port);

// The kind's name in keys, host.json and counters ("echo", "ptp_primary", ...).
const char* SimStationKindName(SimStationKind Kind);
bool SimParseStationKind(std::string_view Name, SimStationKind* Kind);

// The station's clock at a host clock reading: the host's plus the offset, plus the drift
// since its epoch.
uint64_t SimStationClock(const SimStationKnobs& Knobs, uint64_t Epoch, uint64_t HostNs);

}  // namespace sim
