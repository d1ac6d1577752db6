// The simulated module-5 firmware's NVM rearrangement between the flat and structured
// layouts, which reports its end with an NVM-update event.
#pragma once

#include <cstdint>

#include "sim/core/admin_ring.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_nvm.h"

namespace sim {

// Mode bit 0x20 makes the NVM flat, 0x40 structured; the Shadow RAM's control word and
// checksum follow. The completion event echoes bytes 16-23 of the request; a board whose
// rearrangement is stuck posts none and changes nothing.
void SimQorvRearrange(SimQorvDevice& Device, SimQorvNvm& Nvm, const SimQorvDescription& Board, uint8_t Mode,
                      const SimDescriptor& Request);

}  // namespace sim
