// The simulated firmware of the newest module-3 model, the GNSS receiver behind its I2C
// commands.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/device_store.h"

namespace sim {

// Runs an I2C read or write addressed to the receiver's node (true); any other command
// is left to the board's buses.
bool PesvoRunGnssCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                         uint32_t Capacity);

}  // namespace sim
