// The firmware of the simulated jarko and jesko boards as the flash update meets it: the
// factory layout of the flash (pointer words, firmware and secured modules), the update
// register with which the software asks it to authenticate the module written to the free
// area (it then moves that module's pointer there, or refuses it), and what a power cycle
// brings back.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/device_store.h"

namespace sim {

struct GemraEepromWords;

// A module the firmware accepts: the header, then Length - 16 bytes of a pattern of
// Version.
std::vector<uint8_t> GemraBuildModule(uint16_t Kind, uint16_t Version, uint32_t Length);

// The factory Shadow RAM words of the layout (before the checksum is made), and the
// modules the flash then holds.
void GemraAddFlashLayout(const SimFunction& Function, std::vector<uint16_t>& Image);
void GemraFirmwareCreate(SimDeviceVisit& V);

// The update register, FLA's mode and size bits, the decode register: true for an offset
// this file answers.
bool GemraFwUpdateRead(SimDeviceVisit& V, const GemraEepromWords& Words, uint32_t Offset, uint32_t* Value);
bool GemraFwUpdateWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
uint32_t GemraFwUpdateFlaBits(const SimDeviceVisit& V);

// A power cycle: the power is back, no update is pending, and the Shadow RAM holds the
// valid bank again.
void GemraFwUpdatePowerCycle(SimDeviceVisit& V, const GemraEepromWords& Words);

}  // namespace sim
