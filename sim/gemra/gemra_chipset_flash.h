// The chipset-LAN board's NVM: the chipset flash controller the LAN function reaches at
// 0xE000 of BAR 0, and behind it the LAN region of the chipset's SPI flash with its two
// banks, kept in the function's register file so that every process sees one flash.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/gemra/gemra_flash.h"
#include "sim/gemra/gemra_hardware_chipset.h"

namespace sim {

bool GemraIsChipsetLan(const SimFunction& Function);
// Whether the board's EECD offset holds FEXTNVM6 instead (gemra_hardware_chipset.h).
bool GemraHasFextnvm6(const SimFunction& Function);
// The controller's registers: true for an offset of BAR 0 inside its window.
bool GemraInChipsetFlash(const SimFunction& Function, uint32_t Offset);
// The older boards' controller: true for a byte range of BAR Bar inside its window there.
bool GemraInChipsetFlashBar(const SimFunction& Function, uint32_t Bar, uint64_t Offset, uint64_t Length);

// The registers a power-up gives the controller and the straps.
void GemraChipsetResetRegisters(const SimFunction& Function, SimRegisterValues& Registers);
// A new board: bank 0 holds Words (the NVM image, signature and checksum made valid), bank
// 1 is erased.
void GemraChipsetLoadImage(SimDeviceVisit& V, std::vector<uint16_t> Words);

// A dword of the window written with the bytes of Mask (bit n: byte n): the status bits
// written as 1 clear, the control's go bit runs a cycle at once (an opcode cycle on the
// board's part, Chip).
void GemraChipsetFlashWritten(SimDeviceVisit& V, GemraFlashChipState& Chip, uint32_t Offset, uint32_t Value,
                              uint32_t Mask);
// Bytes of the window from Offset of BAR 0 (a 16-bit status read, a control write).
void GemraChipsetFlashAccess(SimDeviceVisit& V, GemraFlashChipState& Chip, uint64_t Offset, uint8_t* Bytes,
                             uint64_t Length, bool Write);

// EECD's bank bit of the generations that report their valid bank there (0 on the others).
uint32_t GemraChipsetEecBits(const SimDeviceVisit& V);

// The flash cells as the part holds them (a test's view; bank knobs do not act here).
uint16_t GemraChipsetFlashWord(SimDeviceVisit& V, uint32_t ByteAddress);

// One program or erase of a board's flash: false when its power is off (or goes off now,
// as the power-loss knob counts down); and whether it is off.
bool GemraTakeFlashWrite(SimDeviceVisit& V);
bool GemraPowerLost(const SimDeviceVisit& V);

// A power cycle: a board that lost its power takes flash cycles again.
void GemraChipsetPowerUp(SimDeviceVisit& V);

}  // namespace sim
