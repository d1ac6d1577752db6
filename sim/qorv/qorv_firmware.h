// The simulated module-5 firmware: one core behind both transports that answers the admin
// commands from one table by opcode, over the NVM storage of qorv_nvm.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/admin_ring.h"

namespace sim {

struct SimQorvDevice;

// Descriptor: the 32 bytes the driver wrote, replaced by the reply. Buffer: the request
// data in, the reply data out (never above the request's datalen).
void SimQorvRunAdminCommand(SimQorvDevice& Device, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer);
// The device was made: the flash image and firmware state (once per adapter).
bool SimQorvFirmwareCreate(SimQorvDevice& Device, std::string* Error);
// A core, global or EMP reset: whatever the firmware held in memory is gone.
void SimQorvFirmwareReset(SimQorvDevice& Device);
// The Shadow RAM through the Shadow RAM control register.
bool SimQorvReadShadowRamWord(SimQorvDevice& Device, uint32_t Word, uint16_t* Value);
bool SimQorvWriteShadowRamWord(SimQorvDevice& Device, uint32_t Word, uint16_t Value);

}  // namespace sim
