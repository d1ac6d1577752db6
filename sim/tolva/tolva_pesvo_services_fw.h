// The simulated firmware of the newest module-3 model, its small services: the alternate
// RAM, fuse bits with the end-of-manufacturing state, the certificate distribution-point
// URL and the four SPDM certificate slots.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/device_store.h"

namespace sim {

// Runs the command when it is one of these (true); Capacity as for the PHY commands.
bool PesvoRunServiceCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                            uint32_t Capacity);

}  // namespace sim
