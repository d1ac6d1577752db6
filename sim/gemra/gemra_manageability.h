// The module-0 board's manageability firmware: it shows its mode in FWSM, keeps a cookie
// in the host-interface RAM and takes the host's commands from that RAM when HICR's
// command bit is set, with status valid for a command whose checksum holds (the self test
// posts its result); its clock counter ticks and its state shows in FWSM; after a
// firmware reset its ROM takes a new image through the RAM's windows.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

// FWSM's mode and valid bits of the firmware (none: 0).
uint32_t GemraFirmwareModeBits(const SimDeviceVisit& V);
// FWSM's firmware state and reset-counter bits.
uint32_t GemraFirmwareStateBits(const SimDeviceVisit& V);
// The firmware's clock counter and its capability bit in 0x34, while a firmware runs;
// false for another offset or without a firmware.
bool GemraManageabilityRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
uint32_t GemraHostInterfaceControlRead(const SimDeviceVisit& V);
void GemraHostInterfaceControlWritten(SimDeviceVisit& V, uint32_t Value);
// The image-load registers (the ROM's notification, HIBBA and the RAM while an image is
// loading); false for another offset.
bool GemraFirmwareLoadRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
bool GemraFirmwareLoadWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// The cookie of a new device: signature, status 0 (transmitted packets not parsed), checksum.
void GemraWriteManageabilityCookie(SimDeviceVisit& V);

}  // namespace sim
