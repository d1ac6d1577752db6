// The module-3 device's receive pattern filters applied to an accepted frame.
#pragma once

#include <cstddef>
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

// Where the L4 header lies behind the layer-3 command tag at At (the device's description
// of it must match), or 0.
size_t TolvaBehindLayer3Tag(const SimDeviceVisit& V, std::span<const uint8_t> Frame, size_t At);

// An IPv4 or IPv6 frame that carries the layer-3 command tag, as RSS sees it: its IP header
// naming the protocol the tag's first command word names, then the headers behind the tag
// (built in Scratch); any other frame as it is.
std::span<const uint8_t> TolvaLayer3TagInner(const SimDeviceVisit& V, std::span<const uint8_t> Frame,
                                             std::vector<uint8_t>& Scratch);

}  // namespace sim
