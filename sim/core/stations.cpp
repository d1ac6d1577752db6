// The stations' behaviour. The echo responder turns each frame round and obeys commands
// 1, 3, 4 and 6 (6 answered with its statistics record); the sender sends its test frames
// one by one, each when the last was echoed, then its commands; the network sender answers
// command 5 with that many frames, the last a stop, and the network receiver asks with
// command 5 and counts what comes until the stop. The PTP primary sends Sync and Follow_Up
// at its interval and answers Delay_Req; the secondary answers Sync and Follow_Up with a
// Delay_Req and measures path delay and offset from the Delay_Resp. A loopback plug sends
// every frame back as it came, whoever it is for. Each station keeps one record in the
// session's wire state and counts under station.KIND.*.
#include "sim/core/stations.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/core/device_store.h"
#include "sim/core/le_fields.h"
#include "sim/core/station_frames.h"
#include "sim/core/wire_state.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

using namespace station;

constexpr uint64_t NanosecondsPerMillisecond = 1000000;
constexpr uint64_t NanosecondsPerSecond = 1000000000;
// The sender knocks with its first frame until it is echoed, then gives each frame a while
// for its echo and sends it again a few times before it goes on without.
constexpr uint64_t KnockEveryNs = 100 * NanosecondsPerMillisecond;
constexpr uint64_t EchoWithinNs = 10 * NanosecondsPerMillisecond;
constexpr uint32_t ResendsPerFrame = 3;
// The network receiver asks again each second until a frame comes.
constexpr uint64_t AskEveryNs = NanosecondsPerSecond;
constexpr uint32_t DefaultSyncIntervalMs = 1000;

struct KindRow {
    SimStationKind Kind;
    const char* Name;
};
constexpr KindRow KindRows[] = {
    {SimStationKind::None, "none"},
    {SimStationKind::Echo, "echo"},
    {SimStationKind::Sender, "sender"},
    {SimStationKind::NetworkSender, "network_sender"},
    {SimStationKind::NetworkReceiver, "network_receiver"},
    {SimStationKind::PtpPrimary, "ptp_primary"},
    {SimStationKind::PtpSecondary, "ptp_secondary"},
    {SimStationKind::Plug, "plug"},
};

// One visit of a station: its knobs, record and clock, and where its frames go.
struct Visit {
    SimSession& Session;
    const SimFunction& Port;
    const SimStationKnobs& Knobs;
    SimStationState& State;
    uint64_t Now;
    SimStationFrames& Out;

    void Count(std::string_view What, uint64_t By = 1) const;
    void Send(std::vector<uint8_t> Frame) const
    {
        Count("frames_sent");
        Out.push_back(std::move(Frame));
    }
};

std::string Name(const Visit& S, std::string_view What)
{
    return std::string("station.") + SimStationKindName(S.Knobs.Kind) + "." + std::string(What);
}

void Visit::Count(std::string_view What, uint64_t By) const { Session.Count(Name(*this, What), By); }

Visit Open(SimSession& Session, const SimFunction& Port, SimStationFrames& Out)
{
    const SimStationKnobs& knobs = Port.Wire.Station;
    SimStationState& state = SimWireStateOf(Session).Stations[Port.Address()];
    const uint64_t now = HostClockNanoseconds(Session);
    if (state.Kind != knobs.Kind) {
        state = SimStationState{};
        state.Kind = knobs.Kind;
        state.FirstSeen = now;
    }
    return {Session, Port, knobs, state, now, Out};
}

// The port's own address: the source of its last frame, else its description's, else
// everyone.
std::array<uint8_t, AddressBytes> PortAddress(const Visit& S)
{
    if (S.State.PortAddressKnown) {
        return S.State.PortAddress;
    }
    std::array<uint8_t, AddressBytes> address{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    unsigned bytes[AddressBytes];
    if (std::sscanf(S.Port.Mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                    &bytes[4], &bytes[5]) == static_cast<int>(AddressBytes)) {
        std::copy(std::begin(bytes), std::end(bytes), address.begin());
    }
    return address;
}

bool ForTheStation(std::span<const uint8_t> Frame)
{
    return (Frame[DestinationAt] & 1) != 0 ||
           std::equal(SimStationAddress.begin(), SimStationAddress.end(), Frame.begin() + DestinationAt);
}

size_t FrameBytes(const SimStationKnobs& Knobs)
{
    return Knobs.FrameSize != 0 ? Knobs.FrameSize : TestFrameDefaultBytes;
}

// ---- the echo responder ----

enum Statistic : size_t { FramesIn, FramesOut, BytesIn, BytesOut, CommandsIn, NotForIt };

void EchoSent(const Visit& S, std::vector<uint8_t> Frame)
{
    S.State.Statistics[FramesOut]++;
    S.State.Statistics[BytesOut] += Frame.size();
    S.Send(std::move(Frame));
}

void EchoTake(const Visit& S, std::span<const uint8_t> Frame)
{
    SimStationState& state = S.State;
    if (!ForTheStation(Frame)) {
        state.Statistics[NotForIt]++;
        S.Count("not_for_it");
        return;
    }
    if (state.Stopped) {
        // A stop ended the last run; the next frame starts another, statistics cleared.
        state.Stopped = false;
        state.Statistics = {};
        S.Count("runs");
    }
    state.Statistics[FramesIn]++;
    state.Statistics[BytesIn] += Frame.size();
    const uint32_t command = CommandOf(Frame);
    switch (command) {
    case CommandReset:
        state.Statistics[CommandsIn]++;
        S.Count("resets");
        return;
    case CommandStop:
        state.Statistics[CommandsIn]++;
        state.Stopped = true;
        S.Count("stops");
        return;
    case CommandClearStatistics:
        state.Statistics = {};
        S.Count("clears");
        return;
    case CommandGetStatistics: {
        state.Statistics[CommandsIn]++;
        std::array<uint8_t, StatisticsBytes> record{};
        for (size_t i = 0; i < state.Statistics.size(); i++) {
            // The request itself is not one of the frames the record counts.
            le::Put64(record, 8 * i, state.Statistics[i] - (i == FramesIn ? 1 : 0));
        }
        S.Count("statistics_replies");
        EchoSent(S, CommandFrame(Frame.subspan(SourceAt, AddressBytes), CommandGetStatistics, record));
        return;
    }
    default:
        break;
    }
    if (command != 0) {
        S.Count("unhandled_commands");  // echoed as data
    }
    std::vector<uint8_t> echo(Frame.begin(), Frame.end());
    if (S.Knobs.SmartEcho) {
        std::copy_n(Frame.begin() + SourceAt, AddressBytes, echo.begin() + DestinationAt);
        std::copy(SimStationAddress.begin(), SimStationAddress.end(), echo.begin() + SourceAt);
    }
    S.Count("echoed");
    EchoSent(S, std::move(echo));
}

// ---- the sender ----

size_t SenderSteps(const SimStationKnobs& Knobs) { return Knobs.Frames + Knobs.Commands.size(); }

// The next step goes: a test frame (its echo awaited) or a command (a statistics request
// awaits its reply, the others nothing).
void SenderStep(const Visit& S)
{
    SimStationState& state = S.State;
    const std::array<uint8_t, AddressBytes> to = PortAddress(S);
    if (state.Step < S.Knobs.Frames) {
        S.Send(TestFrame(to, FrameBytes(S.Knobs), state.Step + 1));
        S.Count("test_frames");
        state.Awaiting = true;
    } else {
        const uint32_t command = S.Knobs.Commands[state.Step - S.Knobs.Frames];
        S.Send(CommandFrame(to, command));
        S.Count("commands");
        state.Awaiting = command == CommandGetStatistics;
    }
    state.LastAct = S.Now;
    if (!state.Awaiting) {
        state.Step++;
    }
}

// Steps that await nothing follow each other at once.
void SenderGoOn(const Visit& S)
{
    while (!S.State.Awaiting && S.State.Step < SenderSteps(S.Knobs)) {
        SenderStep(S);
    }
}

void SenderAnswered(const Visit& S)
{
    S.State.Awaiting = false;
    S.State.Resends = 0;
    S.State.Step++;
    SenderGoOn(S);
}

void SenderTake(const Visit& S, std::span<const uint8_t> Frame)
{
    SimStationState& state = S.State;
    if (!state.Awaiting) {
        return;
    }
    if (state.Step < S.Knobs.Frames && IsTestFrame(Frame)) {
        state.Echoes++;
        S.Count("echoes");
        SenderAnswered(S);
    } else if (state.Step >= S.Knobs.Frames && CommandOf(Frame) == CommandGetStatistics) {
        const std::span<const uint8_t> data = CommandData(Frame);
        std::copy_n(data.begin(), std::min(data.size(), state.LastStatistics.size()), state.LastStatistics.begin());
        state.StatisticsReplies++;
        S.Count("statistics_replies");
        SenderAnswered(S);
    }
}

void SenderAct(const Visit& S)
{
    SimStationState& state = S.State;
    if (state.Step >= SenderSteps(S.Knobs)) {
        return;
    }
    if (!state.Awaiting) {
        SenderGoOn(S);
        return;
    }
    // The first frame knocks until the far end answers; later ones are sent again a few
    // times, then given up.
    const bool first = state.Step == 0 && state.Echoes == 0;
    if (S.Now - state.LastAct < (first ? KnockEveryNs : EchoWithinNs)) {
        return;
    }
    if (first || state.Resends < ResendsPerFrame) {
        state.Resends += first ? 0 : 1;
        S.Count("resent");
        SenderStep(S);
        return;
    }
    S.Count("unanswered");
    SenderAnswered(S);
}

// ---- the network test ----

void NetworkSenderTake(const Visit& S, std::span<const uint8_t> Frame)
{
    if (CommandOf(Frame) != CommandPacketsToSend || CommandData(Frame).size() < CountBytes) {
        return;
    }
    const uint64_t count = le::Get64(CommandData(Frame), 0);
    S.Count("requests");
    // The stop frame is the last of the frames asked for.
    S.State.ToSend = count != 0 ? count - 1 : 0;
    S.State.StopOwed = true;
}

void NetworkSenderAct(const Visit& S, uint32_t Budget)
{
    SimStationState& state = S.State;
    constexpr std::array<uint8_t, AddressBytes> everyone = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (; state.ToSend != 0 && Budget != 0; state.ToSend--, Budget--) {
        state.FrameSequence++;
        S.Send(TestFrame(everyone, FrameBytes(S.Knobs), state.FrameSequence));
        S.Count("test_frames");
    }
    if (state.ToSend == 0 && state.StopOwed && Budget != 0) {
        state.StopOwed = false;
        S.Send(CommandFrame(everyone, CommandStop));
        S.Count("stops");
    }
}

void NetworkReceiverTake(const Visit& S, std::span<const uint8_t> Frame)
{
    SimStationState& state = S.State;
    if (!state.Answered && state.LastAct == 0) {
        return;  // it has not asked yet
    }
    if (state.StopSeen) {
        return;
    }
    const uint32_t command = CommandOf(Frame);
    if (command == CommandStop) {
        state.Received++;
        state.StopSeen = true;
        S.Count("frames_received");
        S.Count("stops_received");
    } else if (command == 0 && IsTestFrame(Frame)) {
        state.Received++;
        state.Answered = true;
        S.Count("frames_received");
    }
}

void NetworkReceiverAct(const Visit& S)
{
    SimStationState& state = S.State;
    if (state.Answered || state.StopSeen || (state.LastAct != 0 && S.Now - state.LastAct < AskEveryNs)) {
        return;
    }
    constexpr std::array<uint8_t, AddressBytes> everyone = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::array<uint8_t, CountBytes> count{};
    le::Put64(count, 0, S.Knobs.Frames);
    S.Send(CommandFrame(everyone, CommandPacketsToSend, count));
    S.Count("requests");
    state.LastAct = std::max<uint64_t>(S.Now, 1);
}

// ---- PTP ----

uint64_t Clock(const Visit& S, uint64_t HostNs)
{
    return SimStationClock(S.Knobs, S.Knobs.Epoch != 0 ? S.Knobs.Epoch : S.State.FirstSeen, HostNs);
}

// A frame the station sends reaches the port now, so it left a path delay ago; one the
// port sent now reaches the station a path delay on.
uint64_t Departed(const Visit& S) { return Clock(S, S.Now - std::min(S.Now, S.Knobs.DelayNs)); }
uint64_t Arrived(const Visit& S) { return Clock(S, S.Now + S.Knobs.DelayNs); }

void PrimaryAct(const Visit& S)
{
    SimStationState& state = S.State;
    const uint64_t interval =
        uint64_t{S.Knobs.SyncIntervalMs != 0 ? S.Knobs.SyncIntervalMs : DefaultSyncIntervalMs} * NanosecondsPerMillisecond;
    if (state.SyncSent && S.Now - state.LastAct < interval) {
        return;
    }
    state.SyncSent = true;
    state.LastAct = S.Now;
    state.Sequence++;
    state.T1 = Departed(S);
    S.Send(PtpFrame(PtpSync, state.Sequence, 0));
    S.Send(PtpFrame(PtpFollowUp, state.Sequence, state.T1));
    S.Count("syncs");
}

void PrimaryTake(const Visit& S, std::span<const uint8_t> Frame)
{
    const std::optional<PtpView> message = ReadPtp(Frame);
    if (!message || message->Message != PtpDelayReq) {
        return;
    }
    S.Count("delay_requests");
    S.State.T4 = Arrived(S);
    S.Send(PtpFrame(PtpDelayResp, message->Sequence, S.State.T4));
}

void SecondaryTake(const Visit& S, std::span<const uint8_t> Frame)
{
    SimStationState& state = S.State;
    const std::optional<PtpView> message = ReadPtp(Frame);
    if (!message) {
        return;
    }
    switch (message->Message) {
    case PtpSync:
        state.Sequence = message->Sequence;
        state.T1 = 0;
        state.T2 = Arrived(S);
        state.T3 = 0;
        S.Count("syncs");
        return;
    case PtpFollowUp:
        if (message->Sequence != state.Sequence || state.T2 == 0 || !message->Stamp) {
            return;
        }
        state.T1 = *message->Stamp;
        state.T3 = Departed(S);
        state.T4 = 0;
        S.Send(PtpFrame(PtpDelayReq, state.Sequence, 0));
        S.Count("delay_requests");
        return;
    case PtpDelayResp: {
        if (message->Sequence != state.Sequence || state.T1 == 0 || state.T3 == 0 || !message->Stamp) {
            return;
        }
        state.T4 = *message->Stamp;
        const int64_t toHere = static_cast<int64_t>(state.T2 - state.T1);
        const int64_t toThere = static_cast<int64_t>(state.T4 - state.T3);
        state.MeasuredDelayNs = (toHere + toThere) / 2;
        state.MeasuredOffsetNs = toHere - state.MeasuredDelayNs;
        state.Samples++;
        S.Count("samples");
        // What the last exchange measured, for vornsim counters: the path delay, and the
        // offset of the station's clock ahead of or behind the primary's.
        const int64_t offset = state.MeasuredOffsetNs;
        S.Session.Counter(Name(S, "path_delay_ns")) = static_cast<uint64_t>(std::max<int64_t>(state.MeasuredDelayNs, 0));
        S.Session.Counter(Name(S, "offset_ahead_ns")) = offset > 0 ? static_cast<uint64_t>(offset) : 0;
        S.Session.Counter(Name(S, "offset_behind_ns")) = offset < 0 ? static_cast<uint64_t>(-offset) : 0;
        return;
    }
    default:
        return;
    }
}

}  // namespace

const char* SimStationKindName(SimStationKind Kind)
{
    for (const KindRow& row : KindRows) {
        if (row.Kind == Kind) {
            return row.Name;
        }
    }
    return "none";
}

bool SimParseStationKind(std::string_view Name, SimStationKind* Kind)
{
    for (const KindRow& row : KindRows) {
        if (Name == row.Name) {
            *Kind = row.Kind;
            return true;
        }
    }
    return false;
}

uint64_t SimStationClock(const SimStationKnobs& Knobs, uint64_t Epoch, uint64_t HostNs)
{
    const __int128 since = static_cast<__int128>(HostNs) - static_cast<__int128>(Epoch);
    const __int128 drift = since * Knobs.DriftPpb / static_cast<__int128>(NanosecondsPerSecond);
    const __int128 time = static_cast<__int128>(HostNs) + Knobs.OffsetNs + drift;
    return time < 0 ? 0 : static_cast<uint64_t>(time);
}

void SimStationTake(SimSession& Session, const SimFunction& Port, std::span<const uint8_t> Frame,
                    SimStationFrames& Out)
{
    if (Frame.size() < EthernetBytes || Port.Wire.Station.Kind == SimStationKind::None) {
        return;
    }
    const Visit station = Open(Session, Port, Out);
    station.Count("frames_received");
    std::copy_n(Frame.begin() + SourceAt, AddressBytes, station.State.PortAddress.begin());
    station.State.PortAddressKnown = true;
    switch (station.Knobs.Kind) {
    case SimStationKind::Echo: EchoTake(station, Frame); break;
    case SimStationKind::Sender: SenderTake(station, Frame); break;
    case SimStationKind::NetworkSender: NetworkSenderTake(station, Frame); break;
    case SimStationKind::NetworkReceiver: NetworkReceiverTake(station, Frame); break;
    case SimStationKind::PtpPrimary: PrimaryTake(station, Frame); break;
    case SimStationKind::PtpSecondary: SecondaryTake(station, Frame); break;
    case SimStationKind::Plug: station.Send(std::vector<uint8_t>(Frame.begin(), Frame.end())); break;
    case SimStationKind::None: break;
    }
}

void SimStationAct(SimSession& Session, const SimFunction& Port, uint32_t Budget, SimStationFrames& Out)
{
    if (Port.Wire.Station.Kind == SimStationKind::None) {
        return;
    }
    const Visit station = Open(Session, Port, Out);
    switch (station.Knobs.Kind) {
    case SimStationKind::Sender: SenderAct(station); break;
    case SimStationKind::NetworkSender: NetworkSenderAct(station, Budget); break;
    case SimStationKind::NetworkReceiver: NetworkReceiverAct(station); break;
    case SimStationKind::PtpPrimary: PrimaryAct(station); break;
    default: break;
    }
}

bool SimStationActsByItself(SimStationKind Kind)
{
    return Kind == SimStationKind::Sender || Kind == SimStationKind::NetworkSender ||
           Kind == SimStationKind::NetworkReceiver || Kind == SimStationKind::PtpPrimary;
}

std::optional<uint64_t> SimStationNextAct(SimSession& Session, const SimFunction& Port)
{
    const SimStationKnobs& knobs = Port.Wire.Station;
    const SimStationState* found = SimStationOf(Session, Port.Address());
    // A station not met yet (or of another kind before) starts afresh on its first visit.
    const SimStationState fresh{};
    const SimStationState& state = found != nullptr && found->Kind == knobs.Kind ? *found : fresh;
    switch (knobs.Kind) {
    case SimStationKind::Sender: {
        if (state.Step >= SenderSteps(knobs)) {
            return std::nullopt;
        }
        if (!state.Awaiting) {
            return state.LastAct;
        }
        const bool first = state.Step == 0 && state.Echoes == 0;
        return state.LastAct + (first ? KnockEveryNs : EchoWithinNs);
    }
    case SimStationKind::NetworkSender:
        return state.ToSend != 0 || state.StopOwed ? std::optional<uint64_t>(state.LastAct) : std::nullopt;
    case SimStationKind::NetworkReceiver:
        if (state.Answered || state.StopSeen) {
            return std::nullopt;
        }
        return state.LastAct != 0 ? state.LastAct + AskEveryNs : 0;
    case SimStationKind::PtpPrimary: {
        const uint64_t interval =
            uint64_t{knobs.SyncIntervalMs != 0 ? knobs.SyncIntervalMs : DefaultSyncIntervalMs} * NanosecondsPerMillisecond;
        return state.SyncSent ? state.LastAct + interval : 0;
    }
    default:
        return std::nullopt;
    }
}

bool SimStationBacklog(SimSession& Session, const SimFunction& Port)
{
    if (Port.Wire.Station.Kind != SimStationKind::NetworkSender) {
        return false;
    }
    const SimStationState* state = SimStationOf(Session, Port.Address());
    return state != nullptr && (state->ToSend != 0 || state->StopOwed);
}

}  // namespace sim
