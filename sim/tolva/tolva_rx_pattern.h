// The module-3 device's receive pattern filters applied to an accepted frame.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

struct SimDeviceVisit;
struct TolvaRxVerdict;

// Whether an enabled pattern filter matches the frame; a match takes the filter's queue
// and is reported as a filter match with the pattern's index.
bool TolvaRxPatternMatch(const SimDeviceVisit& V, std::span<const uint8_t> Frame, TolvaRxVerdict* Verdict);

// A frame that carries the layer-2 command tag or the SIA tag its description names, as
// the checksum checks see it: the MAC addresses and the inner EtherType, then the headers
// behind the tag (built in Scratch); any other frame as it is.
std::span<const uint8_t> TolvaTagInner(const SimDeviceVisit& V, std::span<const uint8_t> Frame,
                                       std::vector<uint8_t>& Scratch);

}  // namespace sim
