// The simulated module-3 generation whose NVM sits behind its firmware: its Shadow RAM
// image, the flash it is made with, the firmware status and flash-size registers, and the
// host-interface commands its firmware answers (Shadow RAM read, write and dump; flash
// identity, read, write and erase; module apply, firmware switch and update behaviour;
// receive disabling). The Shadow RAM is the device's EEPROM words; the flash is the
// adapter's serial part. One function holds both: the model is simulated one-ported.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/sim_host.h"
#include "sim/tolva/tolva_hardware_hic.h"

namespace sim {

bool IsPenkoFunction(const SimFunction& Function);

// The Shadow RAM made from the family's EEPROM image: the valid-bank and size bits of
// word 0, the module pointers, the provisioning area's size and the checksum word.
void PenkoShadowRamImage(std::vector<uint16_t>& Words);
// The checksum word that makes the Shadow RAM's sum 0xBABA.
uint16_t PenkoChecksum(std::span<const uint16_t> Words);
// A new device's flash: the Shadow RAM in bank 0, bank 1 erased, signed module headers.
void PenkoCreateFlash(SimDeviceVisit& V, std::span<const uint16_t> ShadowRam);

// The firmware status register as read (false: another register).
bool PenkoReadRegister(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
// The flash-size register at reset: the part's size code, the whole part reachable.
void PenkoResetRegisters(SimRegisterValues& Registers);

// The command in the RAM, answered in place when the firmware knows it (false: the
// common command table answers it).
bool PenkoHostInterfaceCommand(SimDeviceVisit& V, std::span<uint8_t, TOLVA_HI_RAM_BYTES> Bytes);

}  // namespace sim
