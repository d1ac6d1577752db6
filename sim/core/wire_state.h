// What the simulated wire keeps while the process runs, once per session: each cabled
// port's link as the wire last saw it (what the port advertised, when its link restarted,
// the drops its knob still owes), one record per station at a cable's far end, the frames
// in flight and what it saw of the host's polls. Nothing of it outlives its session, so
// that a host loaded after another never gets the first one's frames or poll count.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_host.h"

namespace sim {

struct SimSession;

// A port's link as the wire saw it at the port's last look at it.
struct SimWirePortLink {
    bool Published = false;     // the port's family told what the port advertises
    uint32_t Speeds = 0;        // that: a bit a speed (core/link_partner)
    bool OwnUp = false;         // the port's own side has link to give (before its knobs)
    bool Looked = false;        // the port looked at its link in this session
    uint64_t RestartedAt = 0;   // host clock of the link's last restart
    uint64_t LookedAt = 0;      // host clock of the last look
    bool Up = false;            // the link as the port last reported it
    uint64_t UpSince = 0;       // when the link last came up (the drops count from there)
    uint64_t DownUntil = 0;     // the end of the drop under way
    bool Changed = false;       // a change the port's change latch has not reported yet
    uint32_t Mbps = 0;          // the speed of the link as the port last reported it up
};

// What a station at the far end of a cable remembers; the fields of the kinds it is not
// stay zero.
struct SimStationState {
    SimStationKind Kind = SimStationKind::None;
    uint64_t FirstSeen = 0;  // host clock of its first act (its drift counts from here without an epoch)
    uint64_t LastAct = 0;    // host clock when it last sent of its own accord
    std::array<uint8_t, 6> PortAddress{};  // the source of the port's last frame
    bool PortAddressKnown = false;
    // The echo responder's statistics record (command 6 answers with it): frames and bytes
    // received, frames and bytes sent, command frames taken, frames not for it.
    std::array<uint64_t, 6> Statistics{};
    bool Stopped = false;  // a stop command ended its run: the next frame starts another
    // The sender: the next step (its test frames first, then its commands), whether the
    // last step's answer is still awaited, the echoes and statistics replies it saw, and
    // the record of the last reply.
    uint32_t Step = 0;
    bool Awaiting = false;
    uint32_t Resends = 0;        // of the awaited step
    uint32_t FrameSequence = 0;  // of the network sender's last test frame
    uint64_t Echoes = 0;
    uint64_t StatisticsReplies = 0;
    std::array<uint8_t, 48> LastStatistics{};
    // The network test: frames still to send and the stop frame owed (its sending side);
    // whether it asked, frames counted and the stop seen (its receiving side).
    uint64_t ToSend = 0;
    bool StopOwed = false;
    bool Answered = false;
    uint64_t Received = 0;
    bool StopSeen = false;
    // PTP: the exchange's sequence ID and time stamps (the secondary's T1 from the
    // Follow_Up, T2 its Sync arrival, T3 its Delay_Req departure, T4 from the Delay_Resp),
    // and what the last complete exchange measured.
    uint16_t Sequence = 0;
    bool SyncSent = false;
    uint64_t T1 = 0;
    uint64_t T2 = 0;
    uint64_t T3 = 0;
    uint64_t T4 = 0;
    uint64_t Samples = 0;
    int64_t MeasuredDelayNs = 0;
    int64_t MeasuredOffsetNs = 0;  // the station's clock ahead of the primary's
};

// A frame in flight down a cable: to the port at Peer, or to the station at Peer's far end.
struct SimWireFrame {
    std::string Peer;
    std::vector<uint8_t> Bytes;
    bool BadCrc = false;
    bool ToStation = false;
};

// The last few distinct reads of the host, to tell a poll from work (SimWireHostAccess).
constexpr size_t SimWirePollReads = 8;
struct SimWirePollWatch {
    std::array<uint64_t, SimWirePollReads> Reads{};
    size_t Next = 0;
    size_t Known = 0;
    uint32_t Repeats = 0;
    uint64_t Clock = 0;     // the host clock the reads were seen at
    uint64_t LastTick = 0;  // on the real clock: when the stations were last visited
};

struct SimWireState {
    std::map<std::string, SimWirePortLink, std::less<>> Links;          // by port address
    std::map<std::string, SimStationState, std::less<>> Stations;       // by the port address it stands at
    bool StationsFound = false;                 // StationActors was made from the host
    // The ports whose station sends of its own accord, for the clock's ticks (the others
    // only answer what reaches them).
    std::vector<std::string> StationActors;
    uint64_t OwedNanoseconds = 0;               // the time of frames sent in the access under way
    bool FrameTimeOwed = false;                 // OwedNanoseconds is still owed to the clock
    bool StationBacklog = false;                // a station still has bulk frames to send
    std::vector<SimWireFrame> Cable;            // frames sent down cables, not delivered yet
    SimWirePollWatch Poll;
};

// The session's wire state, made on first use.
SimWireState& SimWireStateOf(SimSession& Session);
// The station at the far end of the port at Address, or null when it has none (yet).
const SimStationState* SimStationOf(SimSession& Session, std::string_view Address);
// The session's own entry of the host for a visited function, where knobs that count down
// are written back from (null when the function left the host).
SimFunction* SimWireWritablePort(SimHost& Host, const SimFunction& Function);

}  // namespace sim
