// The module-3 device's receive pattern filters applied to an accepted frame.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

struct SimDeviceVisit;
struct TolvaRxVerdict;

// Whether an enabled pattern filter matches the frame; a match takes the filter's queue
// and is reported as a filter match with the pattern's index.
bool TolvaRxPatternMatch(const SimDeviceVisit& V, std::span<const uint8_t> Frame, TolvaRxVerdict* Verdict);

}  // namespace sim
