// The simulated module-5 firmware: one core behind both transports that answers the admin
// commands from one table by opcode, over the NVM storage of qorv_nvm.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/admin_ring.h"

namespace sim {

struct SimQorvDevice;
class SimQorvNvm;

// Descriptor: the 32 bytes the driver wrote, replaced by the reply. Buffer: the request
// data in, the reply data out (never above the request's datalen).
void SimQorvRunAdminCommand(SimQorvDevice& Device, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer);
// The device was made: the flash image and firmware state (once per adapter).
bool SimQorvFirmwareCreate(SimQorvDevice& Device, std::string* Error);
// A core, global or EMP reset: whatever the firmware held in memory is gone.
void SimQorvFirmwareReset(SimQorvDevice& Device);
// A host power-up at the adapter's lead function: a reset, then the firmware loads what
// the NVM holds. A Shadow RAM whose checksum fails leaves it in recovery (state 11); the
// stored link mode becomes the board's, with the PFs it runs. The host's description of
// the board follows (the functions themselves are fitted by QorvFitFunctionsToPorts).
// False, with the reason, when the NVM's files are there but broken (cut short, missing).
bool SimQorvFirmwarePowerUp(SimQorvDevice& Device, std::string* Error = nullptr);
// Work on the adapter's NVM storage (the flat flash and the firmware state); false when
// the storage cannot be opened or Work fails.
bool SimQorvWithNvm(SimQorvDevice& Device, const std::function<bool(SimQorvNvm&)>& Work);
// Whether the PF of the device's function holds the NVM resource now.
bool SimQorvHoldsNvm(SimQorvDevice& Device);
// The checksum commit: word 0x3F recomputed from the Shadow RAM and written (one off when Wrong),
// and the Shadow RAM committed to the flash.
bool SimQorvCommitChecksum(SimQorvDevice& Device, bool Wrong);
// The Shadow RAM through the Shadow RAM control register.
bool SimQorvReadShadowRamWord(SimQorvDevice& Device, uint32_t Word, uint16_t* Value);
bool SimQorvWriteShadowRamWord(SimQorvDevice& Device, uint32_t Word, uint16_t Value);

}  // namespace sim
