// The module-3 device's receive pattern filters: the first enabled filter whose ether
// type, least length, destination kind and tag test a frame passes steers it to the
// filter's queue and marks the descriptor with the filter's index. The third filter's
// registers also describe the SIA tag, which the checksum checks look behind.
#include "sim/tolva/tolva_rx_pattern.h"

#include "sim/core/device_store.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_rx_pattern.h"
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

std::span<const uint8_t> TolvaSiaInner(const SimDeviceVisit& V, std::span<const uint8_t> Frame,
                                       std::vector<uint8_t>& Scratch)
{
    constexpr size_t MacAddresses = 12;
    constexpr size_t MaximumTags = 2;
    constexpr size_t MarkerBytes = 4;
    constexpr uint16_t Ipv4EtherType = 0x0800;
    constexpr uint16_t Ipv6EtherType = 0x86DD;
    const uint32_t first = V.Get(TOLVA_SIA_FIRST);
    const uint16_t etherType = static_cast<uint16_t>(V.Get(TOLVA_SIA_SECOND) & TOLVA_SIA_ETHERTYPE_MASK);
    const bool encapsulated = (first & TOLVA_SIA_MARKER_MASK) == TOLVA_SIA_MARKER;
    if (TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavek || etherType == 0 ||
        (!encapsulated && etherType != TOLVA_SIA_PLAIN_ETHERTYPE)) {
        return Frame;
    }
    size_t at = MacAddresses;
    for (size_t tags = 0; tags < MaximumTags && TypeAt(Frame, at) == VlanEtherType; tags++) {
        at += 4;
    }
    if (TypeAt(Frame, at) != etherType) {
        return Frame;
    }
    at += 2;
    if (encapsulated) {
        const size_t header = Frame.size() > at && Frame[at] >> 4 == 6 ? 40 : 20;
        if (TypeAt(Frame, at + header + 2) != TOLVA_SIA_MARKER) {
            return Frame;
        }
        at += header + MarkerBytes;
    }
    at += 2 * size_t{first >> TOLVA_SIA_SKIP_SHIFT & TOLVA_SIA_SKIP_MASK};
    uint16_t inner = 0;
    if ((first & TOLVA_SIA_NO_INNER_TYPE) == 0) {
        inner = TypeAt(Frame, at);
        at += 2;
    } else if (Frame.size() > at) {
        inner = Frame[at] >> 4 == 6 ? Ipv6EtherType : Ipv4EtherType;
    }
    if (at > Frame.size()) {
        return Frame;
    }
    Scratch.assign(Frame.begin(), Frame.begin() + MacAddresses);
    Scratch.push_back(static_cast<uint8_t>(inner >> 8));
    Scratch.push_back(static_cast<uint8_t>(inner));
    Scratch.insert(Scratch.end(), Frame.begin() + static_cast<std::ptrdiff_t>(at), Frame.end());
    return Scratch;
}

}  // namespace sim
