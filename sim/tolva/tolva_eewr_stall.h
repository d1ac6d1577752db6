// Stalled writes of the module-3 EEPROM write register: a counted host fault makes a write
// run far longer than the driver waits for one; the word lands when its time is up.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

// How long a stalled write runs: past the driver's half-second wait for its done bit,
// within the wait it makes before the next write.
constexpr uint64_t TOLVA_EEWR_STALL_NS = 750'000'000;

// True when a stall takes this write: it runs, its done bit clear, until its time is up.
bool TolvaEewrStallStarts(SimDeviceVisit& V, uint32_t Value);
// True once a stalled write's time is up: Value is the write, to be carried out now.
bool TolvaEewrStallEnds(SimDeviceVisit& V, uint32_t* Value);

}  // namespace sim
