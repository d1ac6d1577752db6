// The wake-up filters' view of a frame: the destination's kind, and the magic packet's
// synchronisation stream followed by sixteen copies of the station address.
#include "sim/core/wake_frames.h"

#include <algorithm>

#include "sim/core/frame_fields.h"

namespace sim {

namespace {

constexpr size_t AddressBytes = 6;
constexpr size_t MagicCopies = 16;
constexpr size_t MagicBytes = AddressBytes * (1 + MagicCopies);

bool HasMagic(std::span<const uint8_t> Frame, const std::array<uint8_t, 6>& Station)
{
    // The stream may start anywhere after the destination address.
    for (size_t at = AddressBytes; at + MagicBytes <= Frame.size(); at++) {
        if (!std::all_of(Frame.begin() + at, Frame.begin() + at + AddressBytes, [](uint8_t B) { return B == 0xFF; })) {
            continue;
        }
        bool copies = true;
        for (size_t copy = 1; copies && copy <= MagicCopies; copy++) {
            copies = std::equal(Station.begin(), Station.end(), Frame.begin() + at + copy * AddressBytes);
        }
        if (copies) {
            return true;
        }
    }
    return false;
}

}  // namespace

SimWakeMatch SimWakeMatchOf(std::span<const uint8_t> Frame, const std::array<uint8_t, 6>& Station)
{
    SimWakeMatch match;
    if (Frame.size() < 2 * AddressBytes) {
        return match;
    }
    match.Broadcast = SimIsBroadcast(Frame.data());
    match.Multicast = !match.Broadcast && (Frame[0] & 1) != 0;
    match.Exact = std::equal(Station.begin(), Station.end(), Frame.begin());
    match.Magic = (match.Exact || match.Broadcast || match.Multicast) && HasMagic(Frame, Station);
    return match;
}

}  // namespace sim
