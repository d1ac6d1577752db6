// The simulated Penko firmware's feature-configuration write: the values of ids its
// Shadow RAM's feature module holds, set from a host-interface command.
#pragma once

#include <cstdint>
#include <span>

#include "sim/core/device_store.h"

namespace sim {

// Answers the command in place; every id must be in the module, else nothing is written.
bool PenkoWriteFeatureConfig(SimDeviceVisit& V, std::span<uint8_t> Bytes);

}  // namespace sim
