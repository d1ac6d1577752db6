// The simulated firmware of the newest module-3 model, its clock generation unit and the
// PHY's recovered-clock outputs.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/device_store.h"

namespace sim {

// Runs the command when it is one of these (true); Capacity as for the PHY commands.
bool PesvoRunCguCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                        uint32_t Capacity);

}  // namespace sim
