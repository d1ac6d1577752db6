// The simulated module-5 firmware's packet-pipeline profile commands: sections written
// with a track ID (an information section adds its profile to the list) and the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/core/admin_ring.h"

namespace sim {

struct SimQorvDevice;

bool SimQorvIsProfileCommand(uint16_t Opcode);
void SimQorvRunProfileCommand(SimQorvDevice& Device, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                              size_t Capacity, uint16_t& Retval);

}  // namespace sim
