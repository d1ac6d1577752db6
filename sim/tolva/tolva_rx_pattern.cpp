// The module-3 device's receive pattern filters: the first enabled filter whose ether
// type, least length, destination kind and tag test a frame passes steers it to the
// filter's queue and marks the descriptor with the filter's index. The first and third
// filters' registers also describe the layer-2 command tag and the SIA tag, which the
// checksum checks and RSS look behind; the second's the layer-3 command tag, which the
// transmit checksums and RSS look behind.
#include "sim/tolva/tolva_rx_pattern.h"

#include "sim/core/device_store.h"
#include "sim/core/frame_fields.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_rx_pattern.h"
#include "sim/tolva/tolva_hardware_security.h"
#include "sim/tolva/tolva_rx_steer.h"

namespace sim {

namespace {

constexpr size_t EtherTypeAt = 12;
constexpr size_t TaggedEtherTypeAt = 16;
constexpr uint16_t VlanEtherType = 0x8100;

uint16_t TypeAt(std::span<const uint8_t> Frame, size_t At)
{
    return Frame.size() < At + 2 ? 0 : static_cast<uint16_t>(Frame[At] << 8 | Frame[At + 1]);
}

bool Matches(uint32_t Parameter, uint32_t Control, std::span<const uint8_t> Frame)
{
    const bool tagged = TypeAt(Frame, EtherTypeAt) == VlanEtherType;
    const uint16_t type =
        TypeAt(Frame, tagged && (Parameter & TOLVA_PATTERN_INNER_TYPE) != 0 ? TaggedEtherTypeAt : EtherTypeAt);
    const uint32_t wanted = Control & TOLVA_PATTERN_ETHERTYPE_MASK;
    const size_t least =
        size_t{Parameter >> TOLVA_PATTERN_LENGTH_SHIFT & TOLVA_PATTERN_LENGTH_MASK} * TOLVA_PATTERN_LENGTH_UNIT;
    return (wanted == 0 || wanted == type) && Frame.size() >= least &&
           ((Parameter & TOLVA_PATTERN_GROUP) == 0 || (Frame[0] & 1) != 0) &&
           ((Parameter & TOLVA_PATTERN_TAGGED) == 0 || tagged);
}

}  // namespace

bool TolvaRxPatternMatch(const SimDeviceVisit& V, std::span<const uint8_t> Frame, TolvaRxVerdict* Verdict)
{
    for (uint32_t i = 0; i < TOLVA_PATTERN_FILTERS.size(); i++) {
        const uint32_t control = V.Get(TOLVA_PATTERN_FILTERS[i].Control);
        const uint32_t parameter = V.Get(TOLVA_PATTERN_FILTERS[i].Parameter);
        if ((control & TOLVA_PATTERN_ENABLE) == 0 || !Matches(parameter, control, Frame)) {
            continue;
        }
        Verdict->FilterMatched = true;
        Verdict->FilterId = TOLVA_PATTERN_FIRST_ID + i;
        Verdict->Queue = static_cast<uint16_t>(control >> TOLVA_PATTERN_QUEUE_SHIFT & TOLVA_PATTERN_QUEUE_MASK);
        return true;
    }
    return false;
}

namespace {

constexpr size_t MacAddresses = 12;
constexpr uint16_t Ipv4EtherType = 0x0800;
constexpr uint16_t Ipv6EtherType = 0x86DD;

// Where the headers behind a tag begin (0: the frame does not carry the tag) and their
// EtherType. At is where the frame's EtherType lies, behind its 802.1Q tags.
struct TagEnd {
    size_t At = 0;
    uint16_t Inner = 0;
};

// The layer-2 command tag: its EtherType (0 as the description holds it out of reset),
// then the command words, then the inner EtherType.
TagEnd CtsL2End(const SimDeviceVisit& V, std::span<const uint8_t> Frame, size_t At)
{
    const uint16_t etherType = static_cast<uint16_t>(V.Get(TOLVA_CTS_L2_SECOND) & TOLVA_CTS_L2_ETHERTYPE_MASK);
    if (etherType == Ipv4EtherType || etherType == Ipv6EtherType || TypeAt(Frame, At) != etherType ||
        At + 2 > Frame.size()) {
        return {};
    }
    const size_t words = V.Get(TOLVA_CTS_L2_FIRST) >> TOLVA_CTS_L2_WORDS_SHIFT & TOLVA_CTS_L2_WORDS_MASK;
    const size_t inner = At + 2 + 2 * words;
    return inner + 2 <= Frame.size() ? TagEnd{inner + 2, TypeAt(Frame, inner)} : TagEnd{};
}

// The SIA tag: its EtherType, in the encapsulated form an IP header and the marker, then
// the skip words and, unless the description says none, the inner EtherType.
TagEnd SiaEnd(const SimDeviceVisit& V, std::span<const uint8_t> Frame, size_t At)
{
    constexpr size_t MarkerBytes = 4;
    const uint32_t first = V.Get(TOLVA_SIA_FIRST);
    const uint16_t etherType = static_cast<uint16_t>(V.Get(TOLVA_SIA_SECOND) & TOLVA_SIA_ETHERTYPE_MASK);
    const bool encapsulated = (first & TOLVA_SIA_MARKER_MASK) == TOLVA_SIA_MARKER;
    if (etherType == 0 || (!encapsulated && etherType != TOLVA_SIA_PLAIN_ETHERTYPE) || TypeAt(Frame, At) != etherType) {
        return {};
    }
    size_t at = At + 2;
    if (encapsulated) {
        const size_t header = Frame.size() > at && Frame[at] >> 4 == 6 ? 40 : 20;
        if (TypeAt(Frame, at + header + 2) != TOLVA_SIA_MARKER) {
            return {};
        }
        at += header + MarkerBytes;
    }
    at += 2 * size_t{first >> TOLVA_SIA_SKIP_SHIFT & TOLVA_SIA_SKIP_MASK};
    if ((first & TOLVA_SIA_NO_INNER_TYPE) == 0) {
        return at + 2 <= Frame.size() ? TagEnd{at + 2, TypeAt(Frame, at)} : TagEnd{};
    }
    if (at >= Frame.size()) {
        return {};
    }
    return {at, Frame[at] >> 4 == 6 ? Ipv6EtherType : Ipv4EtherType};
}

}  // namespace

std::span<const uint8_t> TolvaTagInner(const SimDeviceVisit& V, std::span<const uint8_t> Frame,
                                       std::vector<uint8_t>& Scratch)
{
    constexpr size_t MaximumTags = 2;
    if (TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavek) {
        return Frame;
    }
    size_t at = MacAddresses;
    for (size_t tags = 0; tags < MaximumTags && TypeAt(Frame, at) == VlanEtherType; tags++) {
        at += 4;
    }
    TagEnd end = CtsL2End(V, Frame, at);
    if (end.At == 0) {
        end = SiaEnd(V, Frame, at);
    }
    if (end.At == 0 || end.At > Frame.size()) {
        return Frame;
    }
    Scratch.assign(Frame.begin(), Frame.begin() + MacAddresses);
    Scratch.push_back(static_cast<uint8_t>(end.Inner >> 8));
    Scratch.push_back(static_cast<uint8_t>(end.Inner));
    Scratch.insert(Scratch.end(), Frame.begin() + static_cast<std::ptrdiff_t>(end.At), Frame.end());
    return Scratch;
}

size_t TolvaBehindLayer3Tag(const SimDeviceVisit& V, std::span<const uint8_t> Frame, size_t At)
{
    const auto word = [&](size_t Offset) {
        return uint32_t{Frame[Offset]} << 24 | uint32_t{Frame[Offset + 1]} << 16 | uint32_t{Frame[Offset + 2]} << 8 |
               Frame[Offset + 3];
    };
    if (At + TOLVA_CTS_L3_FIXED > Frame.size() || word(At + 4) != TOLVA_CTS_L3_CONSTANT ||
        word(At + 12) != TOLVA_CTS_L3_CONSTANT) {
        return 0;
    }
    const size_t words = V.Get(TOLVA_CTS_L3_SECOND) >> TOLVA_CTS_L3_WORDS_SHIFT & TOLVA_CTS_L3_WORDS_MASK;
    return At + TOLVA_CTS_L3_FIXED + 4 * words;
}

std::span<const uint8_t> TolvaLayer3TagInner(const SimDeviceVisit& V, std::span<const uint8_t> Frame,
                                             std::vector<uint8_t>& Scratch)
{
    constexpr size_t Ipv4ProtocolAt = 9;
    constexpr size_t Ipv6NextHeaderAt = 6;
    constexpr size_t Ipv6Header = 40;
    if (Frame.size() < MacAddresses + 2 || TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavek) {
        return Frame;
    }
    // Where the IP header names its protocol and where its payload (the tag) begins.
    size_t protocolAt = 0;
    size_t payload = 0;
    const SimFrameView view = SimParseFrame(Frame);
    if (view.Ipv4) {
        protocolAt = view.IpStart + Ipv4ProtocolAt;
        payload = view.Payload;
    } else {
        const size_t at = view.Tagged ? MacAddresses + 4 : MacAddresses;
        const size_t ip = at + 2;
        if (TypeAt(Frame, at) != Ipv6EtherType || Frame.size() < ip + Ipv6Header || Frame[ip] >> 4 != 6) {
            return Frame;
        }
        protocolAt = ip + Ipv6NextHeaderAt;
        payload = ip + Ipv6Header;
    }
    if (Frame[protocolAt] != TOLVA_IP_PROTOCOL_ESP) {  // the protocol the tag is carried as
        return Frame;
    }
    const size_t behind = TolvaBehindLayer3Tag(V, Frame, payload);
    // The first command word's top byte names the header behind the tag; without a word
    // nothing names it.
    if (behind == 0 || behind == payload + TOLVA_CTS_L3_FIXED || behind > Frame.size()) {
        return Frame;
    }
    Scratch.assign(Frame.begin(), Frame.begin() + static_cast<std::ptrdiff_t>(payload));
    Scratch[protocolAt] = Frame[payload + TOLVA_CTS_L3_FIXED];
    Scratch.insert(Scratch.end(), Frame.begin() + static_cast<std::ptrdiff_t>(behind), Frame.end());
    return Scratch;
}

}  // namespace sim
