// The simulated module-3 NVM kept in flash (Pemra): the Shadow RAM behind the EEPROM
// registers, EEC's size, update and valid-sector bits, the update that writes the Shadow
// RAM into the flash's other sector and makes it the valid one, the load from the valid
// sector at power-up, the modules a new board carries, the power lost before a flash
// write, and the synchronisation register's register semaphore.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/sim_host.h"

namespace sim {

// Whether the function's NVM lives in flash behind a Shadow RAM.
bool TolvaNvmInFlash(const SimFunction& Function);
// EEC's Shadow RAM bits as read (V is the lead function's visit): the size field, the
// valid sector, the update done; Stored is what EEC answered otherwise.
uint32_t TolvaShadowEecRead(const SimDeviceVisit& V, uint32_t Answered);
// An EEC write with the update bit starts an update (none while one runs).
void TolvaShadowEecWritten(SimDeviceVisit& V, uint32_t Value);
// The Shadow RAM's control word and module pointers of a new board, in its image.
void TolvaShadowRamImage(std::vector<uint16_t>& Image);
// A made device: both sectors hold the image, the modules their first content.
void TolvaShadowRamCreated(SimDeviceVisit& V, std::span<const uint16_t> Image);
// Power-up: the power is back and the Shadow RAM loads from the valid sector.
void TolvaShadowRamLoad(SimDeviceVisit& V);
// One erase, programmed byte or Shadow RAM update of the flash (V is the lead function's
// visit): false when the power is gone, or goes now as the power-loss knob counts down.
// Functions whose NVM is not in flash always write.
bool TolvaTakeFlashWrite(SimDeviceVisit& V);
// The synchronisation register as read: the register semaphore is taken by the read that
// finds it free.
uint32_t TolvaSwFwSyncRead(SimDeviceVisit& V, uint32_t Stored);

}  // namespace sim
