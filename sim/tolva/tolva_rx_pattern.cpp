// The module-3 device's receive pattern filters: the first enabled filter whose ether
// type, least length, destination kind and tag test a frame passes steers it to the
// filter's queue and marks the descriptor with the filter's index.
#include "sim/tolva/tolva_rx_pattern.h"

#include "sim/core/device_store.h"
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

}  // namespace sim
