// The Shadow RAM of the simulated jarko and jesko boards: the EEPROM words are the Shadow
// RAM, SRWR writes them, an EECD commit copies them into the flash bank that does not hold
// the valid copy and then marks that bank valid, a device reset loads them from the valid
// bank, and a flash-less board answers from its integrated OTP NVM instead.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

struct GemraEepromWords;

// Jarko and jesko.
bool GemraHasShadowRam(const SimFunction& Function);
bool GemraFlashless(const SimFunction& Function);

// EECD's Shadow RAM bits as read (flash detected, valid bank, commit done).
uint32_t GemraShadowRamControlBits(const SimDeviceVisit& V);
// EECD as written: bit 23 commits.
void GemraShadowRamControlWritten(SimDeviceVisit& V, const GemraEepromWords& Words, uint32_t Value);
// The device's own commit: the Shadow RAM into the bank that is not valid, which then
// becomes the valid one; false (nothing made valid) when the power goes before the end.
bool GemraShadowRamCommit(SimDeviceVisit& V, const GemraEepromWords& Words);
void GemraShadowRamWordWritten(SimDeviceVisit& V, const GemraEepromWords& Words, uint32_t Value);
// After a device reset: the Shadow RAM holds the valid bank's words again.
void GemraShadowRamReload(SimDeviceVisit& V, const GemraEepromWords& Words);
// The NVM control register's read on the Shadow RAM boards; false elsewhere.
bool GemraShadowRamRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
// A new board: a flash-less one's OTP records (station address, version).
void GemraShadowRamCreate(SimDeviceVisit& V);

}  // namespace sim
