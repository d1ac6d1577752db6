// The newest module-3 firmware's NVM commands: the NVM resource and opcodes 0x0701-0x070C.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/device_store.h"

namespace sim {

// Runs an NVM-side opcode with *Retval as its answer (false: not one of them).
bool PesvoRunNvmCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer, uint32_t Capacity,
                        uint16_t* Retval);

// The update records the capability lists carry: an update pending for each module whose
// bank was switched since the firmware came up (or by the knob, for the NVM module).
void PesvoUpdateCapabilities(SimDeviceVisit& V, std::vector<uint16_t>& Ids);

}  // namespace sim
