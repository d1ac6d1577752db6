// The simulated Penko firmware's security-revision commands over the host interface.
#pragma once

#include <cstdint>
#include <span>

#include "sim/core/device_store.h"

namespace sim {

// The opt-in query: answered with the board's opt-in knob.
bool PenkoOptInQuery(SimDeviceVisit& V, std::span<uint8_t> Bytes);
// The minimal security revision update: with opt-in, every signed module's revision in
// its flash header becomes its minimum in the Shadow RAM; without, refused.
bool PenkoMinimalSecurityRevision(SimDeviceVisit& V, std::span<uint8_t> Bytes);

}  // namespace sim
