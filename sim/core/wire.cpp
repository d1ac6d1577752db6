// The simulated wire: the route a transmitted frame takes, the fault knobs that lose,
// spoil, alter, repeat or follow it on the way, the frames in flight down cables and
// their delivery after the sending visit, the capture file, the counters of each route,
// and the wire's keys of vornsim set and host.json.
#include "sim/core/wire.h"

#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/device_store.h"
#include "sim/core/link_partner.h"
#include "sim/core/station_frames.h"
#include "sim/core/stations.h"
#include "sim/core/wire_state.h"
#include "sim/sim_host.h"
#include "sim/sim_json_fields.h"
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
constexpr std::string_view PortDroppedCounter = "wire.frames.dropped";
constexpr std::string_view CorruptedCounter = "wire.frames.corrupted";
constexpr std::string_view DuplicatedCounter = "wire.frames.duplicated";
constexpr std::string_view InjectedCounter = "wire.frames.injected";
constexpr std::string_view CaptureFailedCounter = "wire.capture.failed";
constexpr std::string_view ToStationCounter = "wire.frames.to_station";
constexpr std::string_view FromStationCounter = "wire.frames.from_station";
constexpr std::string_view StationBadCrcCounter = "wire.frames.station_bad_crc";  // a station takes no such frame
// A station sends this many of its bulk frames each time the clock moves, and one more
// each time the wire delivers, so that a port taking frames one by one is kept busy.
constexpr uint32_t TickBudget = 16;
constexpr uint32_t DeliveryBudget = 1;

std::vector<const SimWireFamily*>& Families()
{
    static std::vector<const SimWireFamily*> families;
    return families;
}

const SimWireFamily* FamilyOf(const SimFunction& Function)
{
    for (const SimWireFamily* family : Families()) {
        if (family->Belongs(Function)) {
            return family;
        }
    }
    return nullptr;
}

// The numbers of an address "SSSS:BB:DD.F" (hex), false for any other text.
bool AddressNumbers(std::string_view Address, std::array<unsigned, 4>* Numbers)
{
    if (Address.size() < 12 || Address[4] != ':' || Address[7] != ':' || Address[10] != '.') {
        return false;
    }
    const std::string_view parts[] = {Address.substr(0, 4), Address.substr(5, 2), Address.substr(8, 2),
                                      Address.substr(11)};
    for (size_t i = 0; i < std::size(parts); i++) {
        const char* end = parts[i].data() + parts[i].size();
        const auto [at, error] = std::from_chars(parts[i].data(), end, (*Numbers)[i], 16);
        if (error != std::errc{} || at != end) {
            return false;
        }
    }
    return true;
}

// Every station and delivery asks, many times a second of virtual time: the candidates
// are found by their numbers, and only one that matches them is compared as text.
SimFunction* FindByAddress(SimHost& Host, std::string_view Address)
{
    std::array<unsigned, 4> numbers{};
    const bool parsed = AddressNumbers(Address, &numbers);
    const auto found = std::find_if(Host.Functions.begin(), Host.Functions.end(), [&](const SimFunction& F) {
        if (parsed && (F.Segment != numbers[0] || F.Bus != numbers[1] || F.Device != numbers[2] ||
                       F.Function != numbers[3])) {
            return false;
        }
        return F.Address() == Address;
    });
    return found != Host.Functions.end() ? &*found : nullptr;
}

const SimFunction* FindByAddress(const SimHost& Host, std::string_view Address)
{
    return FindByAddress(const_cast<SimHost&>(Host), Address);
}

bool Internal(SimWireLoopback Loopback)
{
    return Loopback == SimWireLoopback::Mac || Loopback == SimWireLoopback::Phy ||
           Loopback == SimWireLoopback::Transceiver || Loopback == SimWireLoopback::Switch;
}

// ---- the capture file ----

// One line a frame: the port, tx or rx, the bytes in hex, and "bad_crc" for a frame that
// arrives with a bad CRC. A relative name is the host directory's.
void Capture(SimSession& Session, const SimFunction& Port, const char* Direction, std::span<const uint8_t> Frame,
             bool BadCrc = false)
{
    if (Session.Host.WireCapture.empty()) {
        return;
    }
    const std::filesystem::path name(Session.Host.WireCapture);
    const std::filesystem::path path = name.is_absolute() ? name : Session.Directory / name;
    std::string line = Port.Address() + " " + Direction + " ";
    static constexpr char Digits[] = "0123456789abcdef";
    for (uint8_t byte : Frame) {
        line += Digits[byte >> 4];
        line += Digits[byte & 0xF];
    }
    line += BadCrc ? " bad_crc\n" : "\n";
    // One appending write a line, so that the lines of the host's processes never mix.
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const bool written = file >= 0 && WriteAll(file, line);
    if (file < 0 || ::close(file) != 0 || !written) {
        Session.Count(CaptureFailedCounter);  // the frame goes on all the same
    }
}

// ---- the port's own knobs ----

// A countdown knob ticks with every frame the port sends: true on the frame it names.
bool Tick(uint32_t& Countdown)
{
    if (Countdown == 0) {
        return false;
    }
    return --Countdown == 0;
}

bool HasCountdown(const SimWireKnobs& K)
{
    return K.DropFrame != 0 || K.CorruptFrame != 0 || K.InjectForeignAfter != 0 || K.InjectBroadcastAfter != 0 ||
           K.InjectManagementAfter != 0;
}

// What the port's knobs do to the frame it sends now.
struct PortFaults {
    bool Drop = false;
    bool Corrupt = false;
    uint32_t CorruptByte = 0;
    bool Duplicate = false;
    bool Foreign = false;
    bool Broadcast = false;
    bool Management = false;
};

PortFaults TakePortFaults(SimDeviceVisit& V)
{
    PortFaults faults;
    faults.Duplicate = V.Function.Wire.Duplicate;
    if (!HasCountdown(V.Function.Wire)) {
        return faults;
    }
    SimFunction* port = SimWireWritablePort(V.Session.Host, V.Function);
    if (port == nullptr) {
        return faults;
    }
    SimWireKnobs& knobs = port->Wire;
    faults.Drop = Tick(knobs.DropFrame);
    faults.Corrupt = Tick(knobs.CorruptFrame);
    faults.CorruptByte = knobs.CorruptByte;
    knobs.CorruptByte = knobs.CorruptFrame != 0 ? knobs.CorruptByte : 0;  // spent with its frame
    faults.Foreign = Tick(knobs.InjectForeignAfter);
    faults.Broadcast = Tick(knobs.InjectBroadcastAfter);
    faults.Management = Tick(knobs.InjectManagementAfter);
    V.Session.HostChanged = true;
    return faults;
}

// Frames of other stations the knobs put on the wire: a stranger's frame of 60 bytes (to
// another station, or to everyone), and a management controller's announcement of its
// address, an ARP broadcast, as one sharing the port sends it now and then.
constexpr std::array<uint8_t, 6> Stranger = {0x02, 0x00, 0x5E, 0x57, 0x00, 0x01};
constexpr std::array<uint8_t, 6> OtherStation = {0x02, 0x00, 0x5E, 0x57, 0x00, 0x02};
constexpr std::array<uint8_t, 6> ManagementController = {0x02, 0x00, 0x5E, 0x57, 0x00, 0x03};
constexpr std::array<uint8_t, 6> Everyone = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr size_t MinimumFrame = 60;
constexpr uint16_t LocalEthertype = 0x88B5;
constexpr std::string_view StrayText = "STRAY FRAME";

std::vector<uint8_t> StrangersFrame(const std::array<uint8_t, 6>& Destination)
{
    std::vector<uint8_t> frame(MinimumFrame, 0);
    std::copy(Destination.begin(), Destination.end(), frame.begin());
    std::copy(Stranger.begin(), Stranger.end(), frame.begin() + 6);
    frame[12] = LocalEthertype >> 8;
    frame[13] = LocalEthertype & 0xFF;
    std::copy(StrayText.begin(), StrayText.end(), frame.begin() + 14);
    return frame;
}

std::vector<uint8_t> ManagementFrame()
{
    constexpr uint8_t address[] = {192, 168, 0, 254};
    constexpr uint8_t request[] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};  // ARP, Ethernet and IPv4
    std::vector<uint8_t> frame(MinimumFrame, 0);
    std::copy(Everyone.begin(), Everyone.end(), frame.begin());
    std::copy(ManagementController.begin(), ManagementController.end(), frame.begin() + 6);
    std::copy(std::begin(request), std::end(request), frame.begin() + 12);
    std::copy(ManagementController.begin(), ManagementController.end(), frame.begin() + 22);  // sender
    std::copy(std::begin(address), std::end(address), frame.begin() + 28);
    std::copy(std::begin(address), std::end(address), frame.begin() + 38);  // target: itself
    return frame;
}

// ---- delivery ----

// The frame arrives at the sending port itself (a loop) or, after the visit, at Peer or at
// the station at the port's far end.
struct Way {
    bool Looped = false;
    std::string Peer;
    bool ToStation = false;
};

void Arrive(SimDeviceVisit& V, const SimWireFamily& Family, const Way& Route, std::span<const uint8_t> Frame,
            bool BadCrc)
{
    if (Route.Looped) {
        Capture(V.Session, V.Function, "rx", Frame, BadCrc);
        Family.Receive(V, Frame, BadCrc);
        return;
    }
    SimWireStateOf(V.Session).Cable.push_back(
        {Route.Peer, std::vector<uint8_t>(Frame.begin(), Frame.end()), BadCrc, Route.ToStation});
}

bool HasStation(const SimFunction& Function) { return Function.Wire.Station.Kind != SimStationKind::None; }

// The frames a station sent go down the cable to its port.
void FromStation(SimSession& Session, const SimFunction& Port, SimStationFrames& Frames)
{
    std::vector<SimWireFrame>& cable = SimWireStateOf(Session).Cable;
    for (std::vector<uint8_t>& frame : Frames) {
        Session.Count(FromStationCounter);
        cable.push_back({Port.Address(), std::move(frame), false, false});
    }
    Frames.clear();
}

// The ports whose station sends of its own accord, found in the host once a session: only
// these are visited as the clock moves.
const std::vector<std::string>& StationActors(SimSession& Session)
{
    SimWireState& state = SimWireStateOf(Session);
    if (!state.StationsFound) {
        state.StationsFound = true;
        state.StationActors.clear();
        for (const SimFunction& function : Session.Host.Functions) {
            if (HasStation(function) && SimStationActsByItself(function.Wire.Station.Kind)) {
                state.StationActors.push_back(function.Address());
            }
        }
    }
    return state.StationActors;
}

// Each station sends what is due of its own accord, bulk frames up to Budget.
void StationsAct(SimSession& Session, uint32_t Budget)
{
    bool backlog = false;
    SimStationFrames frames;
    for (const std::string& address : StationActors(Session)) {
        const SimFunction* port = FindByAddress(Session.Host, address);
        if (port == nullptr || !HasStation(*port) || port->Wire.Unplugged) {
            continue;
        }
        SimStationAct(Session, *port, Budget, frames);
        FromStation(Session, *port, frames);
        backlog = backlog || SimStationBacklog(Session, *port);
    }
    SimWireStateOf(Session).StationBacklog = backlog;
}

// A frame down the cable reaches the station at the far end of Peer's port.
void ReachStation(SimSession& Session, const SimWireFrame& Frame)
{
    const SimFunction* port = FindByAddress(Session.Host, Frame.Peer);
    if (port == nullptr || !HasStation(*port) || Frame.BadCrc) {
        Session.Count(port == nullptr || !HasStation(*port) ? GoneCounter : StationBadCrcCounter);
        return;
    }
    Session.Count(ToStationCounter);
    SimStationFrames answers;
    SimStationTake(Session, *port, Frame.Bytes, answers);
    // What the frame set going (the network test's frames) starts at once.
    SimStationAct(Session, *port, TickBudget, answers);
    FromStation(Session, *port, answers);
    bool& backlog = SimWireStateOf(Session).StationBacklog;
    backlog = backlog || SimStationBacklog(Session, *port);
}

}  // namespace

bool SimWireJoin(const SimWireFamily& Family)
{
    std::vector<const SimWireFamily*>& families = Families();
    if (std::find(families.begin(), families.end(), &Family) == families.end()) {
        families.push_back(&Family);
    }
    return true;
}

const SimFunction* SimWirePeer(const SimHost& Host, const SimFunction& Function)
{
    const SimWireKnobs& own = Function.Wire;
    if (own.Cable.empty() || own.Unplugged) {
        return nullptr;
    }
    const SimFunction* peer = FindByAddress(Host, own.Cable);
    return peer != nullptr && peer != &Function && !peer->Wire.Unplugged ? peer : nullptr;
}

bool SimWireCableDown(const SimHost& Host, const SimFunction& Function,
                      const std::function<bool(const SimFunction& Peer)>& PeerLinkUp)
{
    if (Function.Wire.Cable.empty()) {
        return Function.Wire.Unplugged;
    }
    const SimFunction* peer = SimWirePeer(Host, Function);
    return peer == nullptr || !PeerLinkUp(*peer);
}

namespace {

// What a frame takes on the line beyond its bytes: its CRC, the preamble and the gap after it.
constexpr uint64_t FrameOverheadBytes = 4 + 8 + 12;
constexpr uint32_t DefaultMbps = 1000;

// The time the port spends sending the frame, on a virtual clock of the host's own: owed
// until the access that sent it is over, so that the frame's stamps and its arrival are
// those of its start.
void SpendFrameTime(SimSession& Session, const SimFunction& Function, const SimWirePort& Port, size_t Bytes)
{
    const SimHost& host = Session.Host;
    if (!host.VirtualClock || host.LockstepClock) {
        return;
    }
    uint32_t mbps = Port.Mbps;
    SimWireState& state = SimWireStateOf(Session);
    if (mbps == 0) {
        const auto found = state.Links.find(Function.Address());
        mbps = found != state.Links.end() && found->second.Mbps != 0 ? found->second.Mbps : DefaultMbps;
    }
    // 1 Mb/s is a bit a microsecond; a part of a nanosecond counts as a whole one.
    state.OwedNanoseconds += ((Bytes + FrameOverheadBytes) * 8 * 1000 + mbps - 1) / mbps;
    state.FrameTimeOwed = true;
}

}  // namespace

SimWireRoute SimWireSend(SimDeviceVisit& V, const SimWireFamily& Family, const SimWirePort& Port,
                         std::span<const uint8_t> Frame)
{
    SimSession& session = V.Session;
    Capture(session, V.Function, "tx", Frame);
    SpendFrameTime(session, V.Function, Port, Frame.size());
    const PortFaults faults = TakePortFaults(V);
    const SimWireKnobs& knobs = V.Function.Wire;
    Way way;
    const bool station = HasStation(V.Function);
    // An external loopback needs what is in the cage to turn the frame round: a plug (a
    // station) or a cable to a port; an empty cage sends nothing back.
    if (Internal(Port.Loopback)) {
        way.Looped = true;
    } else if (station) {
        if (!Port.LinkUp || knobs.Unplugged) {
            session.Count(LostCounter);
            return SimWireRoute::Lost;
        }
        way.Peer = V.Function.Address();
        way.ToStation = true;
    } else {
        const SimFunction* peer = SimWirePeer(session.Host, V.Function);
        if (!Port.LinkUp || peer == nullptr) {
            session.Count(LostCounter);
            return SimWireRoute::Lost;
        }
        way.Peer = knobs.Cable;
    }
    session.Count(way.Looped ? LoopedCounter : CabledCounter);
    SimWireRoute route = way.Looped ? SimWireRoute::Looped : SimWireRoute::Cabled;
    if (!Internal(Port.Loopback) && session.TakeFault(session.Host.Faults.WireDropFrames, DroppedCounter)) {
        route = SimWireRoute::Dropped;
    } else if (faults.Drop) {
        session.Count(PortDroppedCounter);
        route = SimWireRoute::Dropped;
    }
    if (route != SimWireRoute::Dropped) {
        const bool badCrc = session.TakeFault(session.Host.Faults.WireBadCrcFrames, BadCrcCounter);
        thread_local std::vector<uint8_t> altered;
        std::span<const uint8_t> bytes = Frame;
        if (faults.Corrupt && faults.CorruptByte < Frame.size()) {
            altered.assign(Frame.begin(), Frame.end());
            altered[faults.CorruptByte] = static_cast<uint8_t>(~altered[faults.CorruptByte]);
            bytes = altered;
            session.Count(CorruptedCounter);
        }
        // The receiver may transmit in turn, which may reuse the buffer: a copy for the second.
        const std::vector<uint8_t> again = faults.Duplicate ? std::vector<uint8_t>(bytes.begin(), bytes.end())
                                                            : std::vector<uint8_t>{};
        Arrive(V, Family, way, bytes, badCrc);
        if (faults.Duplicate) {
            session.Count(DuplicatedCounter);
            Arrive(V, Family, way, again, badCrc);
        }
    }
    // Other stations' frames follow the port's frame, whatever became of it.
    auto inject = [&](bool Wanted, const std::vector<uint8_t>& Stray) {
        if (Wanted) {
            session.Count(InjectedCounter);
            Arrive(V, Family, way, Stray, false);
        }
    };
    if (faults.Foreign || faults.Broadcast || faults.Management) {
        inject(faults.Foreign, StrangersFrame(OtherStation));
        inject(faults.Broadcast, StrangersFrame(Everyone));
        inject(faults.Management, ManagementFrame());
    }
    return route;
}

bool SimWirePending(SimSession& Session)
{
    const SimWireState* state = Session.Kernel.Wire.get();
    return state != nullptr && (!state->Cable.empty() || state->StationBacklog || state->FrameTimeOwed);
}

void SimWireDeliver(SimSession& Session)
{
    SimWireState& state = SimWireStateOf(Session);
    if (state.StationBacklog) {
        StationsAct(Session, DeliveryBudget);
    }
    // A receiver may transmit in turn (a responder, a station): those frames wait for the
    // next round.
    while (!state.Cable.empty()) {
        std::vector<SimWireFrame> frames;
        frames.swap(state.Cable);
        for (const SimWireFrame& frame : frames) {
            if (frame.ToStation) {
                ReachStation(Session, frame);
                continue;
            }
            const SimFunction* peer = FindByAddress(Session.Host, frame.Peer);
            const SimWireFamily* family = peer != nullptr ? FamilyOf(*peer) : nullptr;
            if (peer != nullptr && HasStation(*peer) && SimWireLinkReportedDown(Session, frame.Peer)) {
                Session.Count(LostCounter);  // the station's frame finds the port without link
                continue;
            }
            const bool delivered = family != nullptr && family->Visit(Session, *peer, [&](SimDeviceVisit& V) {
                Capture(Session, V.Function, "rx", frame.Bytes, frame.BadCrc);
                family->Receive(V, frame.Bytes, frame.BadCrc);
            });
            Session.Count(delivered ? DeliveredCounter : GoneCounter);
        }
    }
    if (state.FrameTimeOwed) {
        state.FrameTimeOwed = false;
        Session.Host.VirtualNanoseconds += std::exchange(state.OwedNanoseconds, 0);
        Session.HostChanged = true;
    }
}

uint64_t SimWireBusyUntil(SimSession& Session)
{
    const SimWireState& state = SimWireStateOf(Session);
    return HostClockNanoseconds(Session) + (state.FrameTimeOwed ? state.OwedNanoseconds : 0);
}

namespace {

// A poll is the same few reads over and over: this many repeats of one of the last few
// distinct reads, with nothing written and the clock standing still.
constexpr uint32_t PollRepeats = 32;
// On the real clock the stations are visited at most this often.
constexpr uint64_t RealTickNs = 100000;

void Forget(SimWirePollWatch& Watch, uint64_t Now)
{
    Watch.Known = 0;
    Watch.Next = 0;
    Watch.Repeats = 0;
    Watch.Clock = Now;
}

// Whether Key is one of the last reads (it becomes one).
bool Repeated(SimWirePollWatch& Watch, uint64_t Key)
{
    const auto known = Watch.Reads.begin() + static_cast<std::ptrdiff_t>(Watch.Known);
    if (std::find(Watch.Reads.begin(), known, Key) != known) {
        return true;
    }
    Watch.Reads[Watch.Next] = Key;
    Watch.Next = (Watch.Next + 1) % SimWirePollReads;
    Watch.Known = std::min(Watch.Known + 1, SimWirePollReads);
    return false;
}

// When the first station due to act of its own accord does so.
std::optional<uint64_t> NextStationAct(SimSession& Session)
{
    std::optional<uint64_t> next;
    for (const std::string& address : StationActors(Session)) {
        const SimFunction* port = FindByAddress(Session.Host, address);
        if (port == nullptr || !HasStation(*port) || port->Wire.Unplugged) {
            continue;
        }
        if (const std::optional<uint64_t> due = SimStationNextAct(Session, *port); due && (!next || *due < *next)) {
            next = due;
        }
    }
    return next;
}

}  // namespace

uint64_t SimWireHostAccess(SimSession& Session, const uint64_t* Key)
{
    if (StationActors(Session).empty()) {
        return 0;
    }
    SimWirePollWatch& watch = SimWireStateOf(Session).Poll;
    const uint64_t now = HostClockNanoseconds(Session);
    if (!Session.Host.VirtualClock) {
        if (now - watch.LastTick >= RealTickNs) {
            watch.LastTick = now;
            SimWireTick(Session);
        }
        return 0;
    }
    if (Key == nullptr || now != watch.Clock) {
        Forget(watch, now);
        if (Key == nullptr) {
            return 0;
        }
    }
    if (!Repeated(watch, *Key)) {
        watch.Repeats = 0;
        return 0;
    }
    if (++watch.Repeats < PollRepeats) {
        return 0;
    }
    watch.Repeats = 0;
    const std::optional<uint64_t> due = NextStationAct(Session);
    if (!due) {
        return 0;
    }
    // A station already due acts at once; the clock then stands for the next poll to see it.
    if (*due <= now) {
        SimWireTick(Session);
        return 0;
    }
    return *due - now;
}

void SimWireTick(SimSession& Session)
{
    if (StationActors(Session).empty()) {
        return;
    }
    StationsAct(Session, TickBudget);
    SimWireDeliver(Session);
}

bool SimWirePlug(SimHost& Host, SimFunction& Port, const std::string& Peer,
                 const std::function<bool(const SimFunction&)>& Accepts)
{
    SimFunction* peer = Peer == "none" ? nullptr : FindByAddress(Host, Peer);
    if (Peer != "none" && (peer == nullptr || peer == &Port || (Accepts && !Accepts(*peer)))) {
        return false;
    }
    auto unplug = [&](SimFunction& End) {
        if (SimFunction* far = FindByAddress(Host, End.Wire.Cable); far != nullptr && far->Wire.Cable == End.Address()) {
            far->Wire.Cable.clear();
        }
        End.Wire.Cable.clear();
    };
    unplug(Port);
    if (peer != nullptr) {
        unplug(*peer);
        Port.Wire.Cable = peer->Address();
        peer->Wire.Cable = Port.Address();
        Port.Wire.Station = {};  // the cable's far end is the other port now
        peer->Wire.Station = {};
    }
    return true;
}

namespace {

// The per-port knobs of vornsim set: name, and where a count goes.
struct CountKnob {
    std::string_view Name;
    uint32_t SimWireKnobs::*Field;
};
constexpr CountKnob CountKnobs[] = {
    {"drop_frame", &SimWireKnobs::DropFrame},
    {"inject_foreign_after", &SimWireKnobs::InjectForeignAfter},
    {"inject_broadcast_after", &SimWireKnobs::InjectBroadcastAfter},
    {"inject_management_after", &SimWireKnobs::InjectManagementAfter},
};

bool ParseCount(std::string_view Text, uint32_t* Value)
{
    if (Text.empty() || Text.size() > 10 || !std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; })) {
        return false;
    }
    const uint64_t value = std::stoull(std::string(Text));
    if (value > UINT32_MAX) {
        return false;
    }
    *Value = static_cast<uint32_t>(value);
    return true;
}

// Bounds of the station and link knobs.
constexpr uint64_t MaxOffsetNs = 1000000000000000;  // about eleven days
constexpr uint64_t MaxDriftPpb = 100000000;         // a tenth
constexpr uint64_t MaxDelayNs = 1000000000;
constexpr uint64_t MaxIntervalMs = 3600000;
constexpr uint64_t MaxLinkUpDelayMs = 600000;
constexpr size_t MaxCommands = 64;

bool ParseSigned(std::string_view Text, uint64_t Max, int64_t* Value)
{
    const bool negative = !Text.empty() && Text[0] == '-';
    uint64_t magnitude = 0;
    if (!ParseUnsigned(negative ? Text.substr(1) : Text, Max, false, &magnitude)) {
        return false;
    }
    *Value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool ParseCommands(std::string_view Text, std::vector<uint32_t>* Commands)
{
    std::vector<uint32_t> commands;
    if (Text != "none") {
        while (true) {
            const size_t comma = Text.find(',');
            uint32_t command = 0;
            if (!ParseCount(Text.substr(0, comma), &command) || commands.size() == MaxCommands) {
                return false;
            }
            commands.push_back(command);
            if (comma == std::string_view::npos) {
                break;
            }
            Text = Text.substr(comma + 1);
        }
    }
    *Commands = std::move(commands);
    return true;
}

std::string CommandsText(const std::vector<uint32_t>& Commands)
{
    std::string text;
    for (uint32_t command : Commands) {
        text += (text.empty() ? "" : ",") + std::to_string(command);
    }
    return text.empty() ? "none" : text;
}

// The host clock as vornsim set finds it, where a station's drift starts.
uint64_t HostClockNow(const SimHost& Host)
{
    if (Host.VirtualClock) {
        return Host.VirtualNanoseconds;
    }
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// The station and link keys of a port; false, with Handled clear, for a key of neither.
bool ApplyStationSetting(SimHost& Host, SimFunction& Port, const std::string& Field, const std::string& Value,
                         const std::function<bool(const char*)>& BadValue, bool* Handled)
{
    *Handled = true;
    SimWireKnobs& knobs = Port.Wire;
    SimStationKnobs& station = knobs.Station;
    uint64_t number = 0;
    auto unsignedTo = [&](auto* Field, uint64_t Max, const char* Expected) {
        if (!ParseUnsigned(Value, Max, false, &number)) {
            return BadValue(Expected);
        }
        *Field = static_cast<std::remove_reference_t<decltype(*Field)>>(number);
        return true;
    };
    if (Field == "station") {
        SimStationKind kind = SimStationKind::None;
        if (!SimParseStationKind(Value, &kind)) {
            return BadValue("none, echo, sender, network_sender, network_receiver, ptp_primary, ptp_secondary or plug");
        }
        if (kind == SimStationKind::None) {
            station = {};  // the station is gone, and what it was told with it
            return true;
        }
        SimWirePlug(Host, Port, "none");  // the station stands where the cable led
        station.Epoch = HostClockNow(Host);
        station.Kind = kind;
        return true;
    }
    if (Field == "station_speeds") {
        return SimParseLinkSpeeds(Value, &station.Speeds) ||
               BadValue("all or Mb/s values joined by commas (10, 100, 1000, 2500, 5000, 10000, 20000, 25000, "
                        "40000, 50000, 100000, 200000)");
    }
    if (Field == "station_smart_echo") {
        return Value == "0" || Value == "1" ? (station.SmartEcho = Value == "1", true) : BadValue("0 or 1");
    }
    if (Field == "station_commands") {
        return ParseCommands(Value, &station.Commands) || BadValue("command numbers joined by commas, or none");
    }
    if (Field == "station_frame_size") {
        if (!ParseUnsigned(Value, station::MaximumFrameBytes, false, &number) ||
            (number != 0 && number < station::MinimumFrameBytes)) {
            return BadValue("60 to 16384 bytes, 0 for 1008");
        }
        station.FrameSize = static_cast<uint32_t>(number);
        return true;
    }
    if (Field == "ptp_offset_ns" || Field == "ptp_drift_ppb") {
        const bool offset = Field == "ptp_offset_ns";
        return ParseSigned(Value, offset ? MaxOffsetNs : MaxDriftPpb, offset ? &station.OffsetNs : &station.DriftPpb) ||
               BadValue(offset ? "nanoseconds, - for behind, at most 10^15" : "parts per billion, - for slower, at most 10^8");
    }
    if (Field == "station_frames") {
        return unsignedTo(&station.Frames, UINT32_MAX, "a frame count");
    }
    if (Field == "ptp_delay_ns") {
        return unsignedTo(&station.DelayNs, MaxDelayNs, "nanoseconds, at most 10^9");
    }
    if (Field == "ptp_interval_ms") {
        return unsignedTo(&station.SyncIntervalMs, MaxIntervalMs, "milliseconds, 0 for 1000");
    }
    if (Field == "link_up_delay_ms") {
        return unsignedTo(&knobs.LinkUpDelayMs, MaxLinkUpDelayMs, "milliseconds, at most 600000");
    }
    if (Field == "link_drops") {
        return unsignedTo(&knobs.LinkDrops, UINT32_MAX, "a count, 0 for none");
    }
    if (Field == "link_speed") {
        if (!ParseUnsigned(Value, UINT32_MAX, false, &number) ||
            (number != 0 && SimLinkSpeedBit(static_cast<uint32_t>(number)) == 0)) {
            return BadValue("a speed in Mb/s (10 to 200000), 0 for the negotiated one");
        }
        knobs.LinkSpeed = static_cast<uint32_t>(number);
        return true;
    }
    *Handled = false;
    return false;
}

bool ApplyCapture(SimHost& Host, const std::string& Value, std::string* Reason)
{
    if (Value == "none") {
        Host.WireCapture.clear();
        return true;
    }
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(Value, error);
    if (Value.empty() || error || !IsPrintableLine(path.string(), TextMaxLength)) {
        *Reason = "bad value \"" + Value + "\" for wire.capture (expected a file name or none)";
        return false;
    }
    Host.WireCapture = path.string();
    return true;
}

}  // namespace

bool SimWireApplySetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason)
{
    if (Key == "wire.capture") {
        return ApplyCapture(Host, Value, Reason);
    }
    constexpr std::string_view prefix = "wire.";
    const size_t dot = Key.rfind('.');
    const std::string address = dot > prefix.size() ? Key.substr(prefix.size(), dot - prefix.size()) : "";
    const std::string field = Key.substr(dot + 1);
    SimFunction* port = FindByAddress(Host, address);
    if (port == nullptr) {
        *Reason = "no function at \"" + address + "\" in " + Key;
        return false;
    }
    auto badValue = [&](const char* Expected) {
        *Reason = "bad value \"" + Value + "\" for " + Key + " (expected " + Expected + ")";
        return false;
    };
    SimWireKnobs& knobs = port->Wire;
    if (field == "cable") {
        return SimWirePlug(Host, *port, Value) || badValue("the address of another function or none");
    }
    if (field == "unplugged" || field == "duplicate") {
        bool& flag = field == "unplugged" ? knobs.Unplugged : knobs.Duplicate;
        return Value == "0" || Value == "1" ? (flag = Value == "1", true) : badValue("0 or 1");
    }
    for (const CountKnob& knob : CountKnobs) {
        if (field == knob.Name) {
            return ParseCount(Value, &(knobs.*knob.Field)) || badValue("a frame number, 0 for none");
        }
    }
    if (field == "corrupt_frame") {
        const size_t colon = Value.find(':');
        uint32_t frame = 0;
        uint32_t byte = 0;
        if (colon == std::string::npos || !ParseCount(std::string_view(Value).substr(0, colon), &frame) ||
            !ParseCount(std::string_view(Value).substr(colon + 1), &byte)) {
            return badValue("FRAME:BYTE, frame 0 for none");
        }
        knobs.CorruptFrame = frame;
        knobs.CorruptByte = frame != 0 ? byte : 0;
        return true;
    }
    bool handled = false;
    const bool applied = ApplyStationSetting(Host, *port, field, Value, badValue, &handled);
    if (handled) {
        return applied;
    }
    *Reason = "unknown key \"" + Key + "\" (see vornsim --help)";
    return false;
}

bool SimWireKnobsSet(const SimWireKnobs& Knobs) { return Knobs != SimWireKnobs{}; }

nlohmann::json SimWireKnobsToJson(const SimWireKnobs& Knobs)
{
    nlohmann::json object = {{"cable", Knobs.Cable}, {"unplugged", Knobs.Unplugged}};
    if (Knobs.Duplicate) {
        object["duplicate"] = true;
    }
    for (const CountKnob& knob : CountKnobs) {
        if (Knobs.*knob.Field != 0) {
            object[std::string(knob.Name)] = Knobs.*knob.Field;
        }
    }
    if (Knobs.CorruptFrame != 0) {
        object["corrupt_frame"] = Knobs.CorruptFrame;
        object["corrupt_byte"] = Knobs.CorruptByte;
    }
    for (const auto& [name, value] : {std::pair{"link_up_delay_ms", Knobs.LinkUpDelayMs},
                                      std::pair{"link_speed", Knobs.LinkSpeed}, std::pair{"link_drops", Knobs.LinkDrops}}) {
        if (value != 0) {
            object[name] = value;
        }
    }
    const SimStationKnobs& station = Knobs.Station;
    if (station != SimStationKnobs{}) {
        object["station"] = {{"kind", SimStationKindName(station.Kind)},
                             {"speeds", SimLinkSpeedsText(station.Speeds)},
                             {"smart_echo", station.SmartEcho},
                             {"frames", station.Frames},
                             {"frame_size", station.FrameSize},
                             {"commands", station.Commands},
                             {"offset_ns", station.OffsetNs},
                             {"drift_ppb", station.DriftPpb},
                             {"delay_ns", station.DelayNs},
                             {"interval_ms", station.SyncIntervalMs},
                             {"epoch", station.Epoch}};
    }
    return object;
}

namespace {

int64_t ReadSigned(const Fields& Object, const char* Key, uint64_t Max)
{
    if (!Object.Value.contains(Key)) {
        return 0;
    }
    const nlohmann::json& value = Object.Value.at(Key);
    if (!value.is_number_integer()) {
        throw Bad(FieldName(Object, Key) + " is not a number");
    }
    const int64_t number = value.get<int64_t>();
    if (number > static_cast<int64_t>(Max) || number < -static_cast<int64_t>(Max)) {
        throw Bad(FieldName(Object, Key) + " is out of range (at most " + std::to_string(Max) + " either way)");
    }
    return number;
}

SimStationKnobs StationFromJson(const Fields& Object)
{
    SimStationKnobs station;
    if (!SimParseStationKind(ReadString(Object, "kind", "none"), &station.Kind)) {
        throw Bad(FieldName(Object, "kind") + " names no station");
    }
    if (!SimParseLinkSpeeds(ReadString(Object, "speeds", "all"), &station.Speeds)) {
        throw Bad(FieldName(Object, "speeds") + " is not a list of speeds");
    }
    station.SmartEcho = ReadBool(Object, "smart_echo", true);
    station.Frames = static_cast<uint32_t>(ReadNumber(Object, "frames", 0, UINT32_MAX));
    station.FrameSize = static_cast<uint32_t>(ReadNumber(Object, "frame_size", 0, station::MaximumFrameBytes));
    const nlohmann::json& commands = ListAt(Object, "commands", MaxCommands);
    for (size_t i = 0; i < commands.size(); i++) {
        station.Commands.push_back(static_cast<uint32_t>(
            NumberValue(commands[i], [&] { return EntryName(Object, "commands", i); }, UINT32_MAX)));
    }
    station.OffsetNs = ReadSigned(Object, "offset_ns", MaxOffsetNs);
    station.DriftPpb = ReadSigned(Object, "drift_ppb", MaxDriftPpb);
    station.DelayNs = ReadNumber(Object, "delay_ns", 0, MaxDelayNs);
    station.SyncIntervalMs = static_cast<uint32_t>(ReadNumber(Object, "interval_ms", 0, MaxIntervalMs));
    station.Epoch = ReadNumber(Object, "epoch", 0, VirtualClockMax);
    return station;
}

}  // namespace

SimWireKnobs SimWireKnobsFromJson(const Fields& Object)
{
    SimWireKnobs knobs;
    knobs.Cable = ReadString(Object, "cable", "");
    knobs.Unplugged = ReadBool(Object, "unplugged", false);
    knobs.Duplicate = ReadBool(Object, "duplicate", false);
    for (const CountKnob& knob : CountKnobs) {
        knobs.*knob.Field = static_cast<uint32_t>(ReadNumber(Object, std::string(knob.Name).c_str(), 0, UINT32_MAX));
    }
    knobs.CorruptFrame = static_cast<uint32_t>(ReadNumber(Object, "corrupt_frame", 0, UINT32_MAX));
    knobs.CorruptByte = static_cast<uint32_t>(ReadNumber(Object, "corrupt_byte", 0, UINT32_MAX));
    knobs.LinkUpDelayMs = static_cast<uint32_t>(ReadNumber(Object, "link_up_delay_ms", 0, MaxLinkUpDelayMs));
    knobs.LinkSpeed = static_cast<uint32_t>(ReadNumber(Object, "link_speed", 0, UINT32_MAX));
    if (knobs.LinkSpeed != 0 && SimLinkSpeedBit(knobs.LinkSpeed) == 0) {
        throw Bad(FieldName(Object, "link_speed") + " is no speed");
    }
    knobs.LinkDrops = static_cast<uint32_t>(ReadNumber(Object, "link_drops", 0, UINT32_MAX));
    knobs.Station = StationFromJson(Section(Object, "station"));
    return knobs;
}

std::string SimWireFaultsText(const SimWireKnobs& Knobs)
{
    std::string text;
    if (Knobs.Unplugged) {
        text += " unplugged";
    }
    if (Knobs.Duplicate) {
        text += " duplicate";
    }
    for (const CountKnob& knob : CountKnobs) {
        if (Knobs.*knob.Field != 0) {
            text += " " + std::string(knob.Name) + "=" + std::to_string(Knobs.*knob.Field);
        }
    }
    if (Knobs.CorruptFrame != 0) {
        text += " corrupt_frame=" + std::to_string(Knobs.CorruptFrame) + ":" + std::to_string(Knobs.CorruptByte);
    }
    for (const auto& [name, value] : {std::pair{"link_up_delay_ms", Knobs.LinkUpDelayMs},
                                      std::pair{"link_speed", Knobs.LinkSpeed}, std::pair{"link_drops", Knobs.LinkDrops}}) {
        if (value != 0) {
            text += std::string(" ") + name + "=" + std::to_string(value);
        }
    }
    const SimStationKnobs& station = Knobs.Station;
    if (station.Kind == SimStationKind::None) {
        return text;
    }
    text += std::string(" station=") + SimStationKindName(station.Kind);
    if (station.Speeds != 0 && station.Speeds != SimLinkEverySpeed) {
        text += " station_speeds=" + SimLinkSpeedsText(station.Speeds);
    }
    switch (station.Kind) {
    case SimStationKind::Echo:
        text += station.SmartEcho ? "" : " station_smart_echo=0";
        break;
    case SimStationKind::Sender:
    case SimStationKind::NetworkSender:
    case SimStationKind::NetworkReceiver:
        text += " station_frames=" + std::to_string(station.Frames);
        text += station.FrameSize != 0 ? " station_frame_size=" + std::to_string(station.FrameSize) : "";
        text += station.Kind == SimStationKind::Sender ? " station_commands=" + CommandsText(station.Commands) : "";
        break;
    case SimStationKind::Plug:
        break;  // a plug is told nothing
    default:
        text += " ptp_offset_ns=" + std::to_string(station.OffsetNs) + " ptp_drift_ppb=" +
                std::to_string(station.DriftPpb) + " ptp_delay_ns=" + std::to_string(station.DelayNs);
        text += station.SyncIntervalMs != 0 ? " ptp_interval_ms=" + std::to_string(station.SyncIntervalMs) : "";
        break;
    }
    return text;
}

}  // namespace sim
