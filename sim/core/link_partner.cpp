// The link partner at a cable's far end and the port's link knobs: the speed table, what
// the far end advertises, the knobs' delay, speed and drops over the host clock, and the
// change latch they feed.
#include "sim/core/link_partner.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <utility>

#include "sim/core/wire.h"
#include "sim/core/wire_state.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

// Decides whether a port has link and how fast, from its own side, the far end of its cable and
// its link knobs. SimWireNegotiate picks a shared speed and hands it to SimWireLinkSeenAt, which
// records the port's own side for its peer and then applies the delay, drops and speed. No timer
// runs: delays and drops are worked out from the host clock whenever someone looks. The per-port
// record in the wire state carries times, last result and change latch from one look to the next.
constexpr uint64_t NanosecondsPerMillisecond = 1000000;
// A drop comes a second after the link came up and lasts a tenth of one.
constexpr uint64_t DropAfterNs = 1000 * NanosecondsPerMillisecond;
constexpr uint64_t DropLastsNs = 100 * NanosecondsPerMillisecond;
constexpr std::string_view DropsCounter = "wire.link.drops";
constexpr std::string_view DelayedCounter = "wire.link.delayed";

bool HasLinkKnob(const SimWireKnobs& K) { return K.LinkUpDelayMs != 0 || K.LinkSpeed != 0 || K.LinkDrops != 0; }
// A station counts as wiring even without a cable; Unplugged plays no part here and is handled in
// SimWireFarEndAt.
bool Wired(const SimWireKnobs& K) { return !K.Cable.empty() || K.Station.Kind != SimStationKind::None; }

SimWirePortLink& LinkOf(SimSession& Session, const SimFunction& Port) { return SimWireStateOf(Session).Links[Port.Address()]; }

// The drops the knob still owes that are due by Now, each taking the link down for a
// moment; the link comes up again after each.
void TakeDueDrops(SimSession& Session, const SimFunction& Port, SimWirePortLink& Link, uint64_t Now)
{
    // Port is const but each drop uses up the knob, so the count is lowered through the host's
    // writable port; without one no drop is taken.
    SimFunction* port = Port.Wire.LinkDrops != 0 ? SimWireWritablePort(Session.Host, Port) : nullptr;
    // Catches up on drops missed between looks. With the link up at 5000 ms and two drops owed,
    // the first spans 6000 to 6100 and the second 7100 to 7200; a look at 7150 takes both and
    // leaves DownUntil at 7200, so the link is seen down.
    while (port != nullptr && port->Wire.LinkDrops != 0 && Now >= Link.UpSince + DropAfterNs) {
        const uint64_t at = Link.UpSince + DropAfterNs;
        Link.DownUntil = at + DropLastsNs;
        Link.UpSince = Link.DownUntil;
        Link.Changed = true;
        port->Wire.LinkDrops--;
        Session.HostChanged = true;
        Session.Count(DropsCounter);
    }
}

}  // namespace

uint32_t SimLinkSpeedBit(uint32_t Mbps)
{
    for (size_t i = 0; i < std::size(SimLinkSpeedsMbps); i++) {
        if (SimLinkSpeedsMbps[i] == Mbps) {
            return 1u << i;
        }
    }
    return 0;
}

uint32_t SimLinkFastest(uint32_t Speeds)
{
    // Masking first keeps unknown bits from indexing past the table. The set {10, 1000} is binary
    // 101, whose bit width 3 selects entry 2, 1000 Mb/s.
    Speeds &= SimLinkEverySpeed;
    return Speeds == 0 ? 0 : SimLinkSpeedsMbps[std::bit_width(Speeds) - 1];
}

uint32_t SimLinkSpeedsUpTo(uint32_t Mbps)
{
    uint32_t speeds = 0;
    for (size_t i = 0; i < std::size(SimLinkSpeedsMbps); i++) {
        speeds |= SimLinkSpeedsMbps[i] <= Mbps ? 1u << i : 0;
    }
    return speeds;
}

bool SimParseLinkSpeeds(std::string_view Text, uint32_t* Speeds)
{
    if (Text == "all") {
        *Speeds = 0;
        return true;
    }
    uint32_t speeds = 0;
    while (!Text.empty()) {
        const size_t comma = Text.find(',');
        const std::string_view item = Text.substr(0, comma);
        uint32_t mbps = 0;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), mbps);
        // The number must fill the whole item, so "100x", an empty item and a speed outside the
        // table all fail, leaving *Speeds untouched.
        if (error != std::errc{} || end != item.data() + item.size() || SimLinkSpeedBit(mbps) == 0) {
            return false;
        }
        speeds |= SimLinkSpeedBit(mbps);
        Text = comma == std::string_view::npos ? std::string_view{} : Text.substr(comma + 1);
        if (comma != std::string_view::npos && Text.empty()) {
            return false;  // a trailing comma
        }
    }
    *Speeds = speeds == SimLinkEverySpeed ? 0 : speeds;
    // Empty text never enters the loop and fails here, after *Speeds has been set to 0.
    return speeds != 0;
}

std::string SimLinkSpeedsText(uint32_t Speeds)
{
    if ((Speeds & SimLinkEverySpeed) == SimLinkEverySpeed || Speeds == 0) {
        return "all";
    }
    std::string text;
    for (size_t i = 0; i < std::size(SimLinkSpeedsMbps); i++) {
        if ((Speeds & 1u << i) != 0) {
            text += (text.empty() ? "" : ",") + std::to_string(SimLinkSpeedsMbps[i]);
        }
    }
    return text;
}

std::optional<SimWireFarEnd> SimWireFarEndOf(const SimDeviceVisit& V) { return SimWireFarEndAt(V.Session, V.Function); }

std::optional<SimWireFarEnd> SimWireFarEndAt(SimSession& Session, const SimFunction& Port)
{
    const SimWireKnobs& own = Port.Wire;
    if (!Wired(own)) {
        // No value means that nothing is attached and the family's own partner applies; a default
        // SimWireFarEnd means a far end without link. An unplugged port gets the latter even with
        // no cable or station.
        return own.Unplugged ? std::optional<SimWireFarEnd>(SimWireFarEnd{}) : std::nullopt;
    }
    if (own.Unplugged) {
        return SimWireFarEnd{};
    }
    if (own.Station.Kind != SimStationKind::None) {
        return SimWireFarEnd{true, own.Station.Speeds != 0 ? own.Station.Speeds : SimLinkEverySpeed};
    }
    const SimFunction* peer = SimWirePeer(Session.Host, Port);
    if (peer == nullptr) {
        return SimWireFarEnd{};
    }
    const SimWireState& state = SimWireStateOf(Session);
    // Uses the peer's OwnUp, not its resolved Up: if each end waited for the other's final result,
    // two ports that start down would never come up.
    if (const auto found = state.Links.find(peer->Address()); found != state.Links.end() && found->second.Published) {
        return SimWireFarEnd{found->second.OwnUp, found->second.Speeds};
    }
    // A far end that has not looked at its link in this process advertises everything.
    return SimWireFarEnd{peer->LinkUp, SimLinkEverySpeed};
}

SimWireLinkResult SimWireLinkSeen(const SimDeviceVisit& V, uint32_t Speeds, bool OwnUp, bool Up, uint32_t Mbps)
{
    return SimWireLinkSeenAt(V.Session, V.Function, Speeds, OwnUp, Up, Mbps);
}

SimWireLinkResult SimWireLinkSeenAt(SimSession& Session, const SimFunction& Port, uint32_t Speeds, bool OwnUp, bool Up,
                                    uint32_t Mbps)
{
    const SimWireKnobs& knobs = Port.Wire;
    if (!Wired(knobs) && !HasLinkKnob(knobs)) {
        return {Up, Mbps};
    }
    SimWirePortLink& link = LinkOf(Session, Port);
    const uint64_t now = HostClockNanoseconds(Session);
    link.Published = true;
    link.Speeds = Speeds;
    link.OwnUp = OwnUp;
    if (!link.Looked) {
        link.Looked = true;
        // Keeps the time of a restart that came before the first look, so the link-up delay counts
        // from there and not from now.
        link.RestartedAt = link.RestartedAt != 0 ? link.RestartedAt : now;
        link.Up = Up;
    }
    SimWireLinkResult result{Up, Mbps};
    // A restart at 2000 ms with a 500 ms delay holds the link down until 2500; each look before
    // then counts as delayed.
    const uint64_t upAt = link.RestartedAt + uint64_t{knobs.LinkUpDelayMs} * NanosecondsPerMillisecond;
    if (result.Up && now < upAt) {
        result.Up = false;
        Session.Count(DelayedCounter);
    }
    if (!result.Up) {
        // UpSince 0 marks a link that is not up, so the second before a drop is counted afresh
        // when it returns.
        link.UpSince = 0;
        link.DownUntil = 0;
    } else {
        if (link.UpSince == 0) {
            // Up since the restart's delay passed, or since the last look that saw it down.
            link.UpSince = link.Up ? upAt : std::max(upAt, link.LookedAt);
        }
        TakeDueDrops(Session, Port, link, now);
        // Must follow TakeDueDrops, which may just have moved DownUntil past now.
        result.Up = now >= link.DownUntil;
        if (knobs.LinkSpeed != 0) {
            result.Mbps = knobs.LinkSpeed;
        }
    }
    // Compares with the last look only; a drop that began and ended between two looks is latched
    // by TakeDueDrops instead.
    if (result.Up != link.Up && HasLinkKnob(knobs)) {
        link.Changed = true;
    }
    link.Up = result.Up;
    // While the link is down the record keeps the last speed it had.
    link.Mbps = result.Up ? result.Mbps : link.Mbps;
    link.LookedAt = now;
    return result;
}

SimWireLinkResult SimWireNegotiate(const SimDeviceVisit& V, uint32_t Speeds, bool OwnUp, uint32_t Unwired)
{
    const std::optional<SimWireFarEnd> far = SimWireFarEndOf(V);
    uint32_t mbps = Unwired;
    bool up = OwnUp;
    if (far) {
        // Speeds {100, 1000} against {1000, 10000} share only 1000; sets with nothing in common
        // give 0, which keeps the link down.
        mbps = SimLinkFastest(Speeds & far->Speeds);
        up = OwnUp && far->Up && mbps != 0;
    }
    return SimWireLinkSeen(V, Speeds, OwnUp, up, up ? mbps : 0);
}

bool SimWireLinkUpNow(SimSession& Session, const SimFunction& Port, bool Fallback)
{
    const SimWireKnobs& knobs = Port.Wire;
    if (!Wired(knobs) && !HasLinkKnob(knobs)) {
        return Fallback;
    }
    const SimWireState& state = SimWireStateOf(Session);
    const auto found = state.Links.find(Port.Address());
    if (found == state.Links.end() || !found->second.Published) {
        return Fallback;
    }
    const uint32_t speeds = found->second.Speeds;
    const bool own = found->second.OwnUp;
    const std::optional<SimWireFarEnd> far = SimWireFarEndAt(Session, Port);
    const uint32_t shared = far ? speeds & far->Speeds : speeds;
    const bool up = own && (!far || far->Up) && shared != 0;
    // This query is a full look: it updates the port's record and can take due drops or latch a
    // change.
    return SimWireLinkSeenAt(Session, Port, speeds, own, up, up ? SimLinkFastest(shared) : 0).Up;
}

void SimWireLinkRestarted(const SimDeviceVisit& V) { SimWireLinkRestartedAt(V.Session, V.Function); }

void SimWireLinkRestartedAt(SimSession& Session, const SimFunction& Port)
{
    const SimWireKnobs& knobs = Port.Wire;
    if (!Wired(knobs) && !HasLinkKnob(knobs)) {
        return;
    }
    SimWirePortLink& link = LinkOf(Session, Port);
    link.RestartedAt = HostClockNanoseconds(Session);
    // The record's Up stays as it was, so if the delay knob holds the link down at the next look,
    // that look still sees a change to latch.
    link.UpSince = 0;
    link.DownUntil = 0;
}

bool SimWireTakeLinkChange(const SimDeviceVisit& V)
{
    // The knob that made the change may be spent by now (its last drop): the latch is
    // the port's record's, wherever the port has one.
    SimWireState& state = SimWireStateOf(V.Session);
    if (state.Links.empty()) {
        return false;
    }
    const auto found = state.Links.find(V.Function.Address());
    // The exchange clears the latch as it reads it, so a second call returns false until another
    // change.
    return found != state.Links.end() && std::exchange(found->second.Changed, false);
}

bool SimWireLinkReportedDown(SimSession& Session, std::string_view Address)
{
    const SimWireState& state = SimWireStateOf(Session);
    const auto found = state.Links.find(Address);
    // SimWireLinkRestartedAt can create a record before any look, so Up counts only once Looked is
    // set.
    return found != state.Links.end() && found->second.Looked && !found->second.Up;
}

}  // namespace sim
