// The simulated module-3 adapter's serial flash: sim/flash's SPI part on FLA's bit-banged
// lines (granted on request), the MAC's own sector and device erases with FLOP's opcodes
// and FLA's busy bit on the host clock, and the part's cells behind the mapped flash
// window (a window write programs when EEC enables flash writes). The cells live in the
// lead function's register file, so every process and a reboot see them.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/core/device_store.h"

namespace sim {

// What one process keeps of the part between accesses (a command in flight, the status
// and write-enable latch): the part forgets it with the process, as with its power.
class TolvaFlashChip;
struct TolvaFlashChipDeleter {
    void operator()(TolvaFlashChip* Chip) const;
};
using TolvaFlashChipState = std::unique_ptr<TolvaFlashChip, TolvaFlashChipDeleter>;

// FLA as read and written (V is the lead function's visit).
uint32_t TolvaFlashAccessRead(SimDeviceVisit& V, TolvaFlashChipState& Chip);
void TolvaFlashAccessWritten(SimDeviceVisit& V, TolvaFlashChipState& Chip, uint32_t Value);
// The window's bytes from Offset; a write programs them when flash writes are enabled.
void TolvaFlashWindowAccess(SimDeviceVisit& V, uint64_t Offset, uint8_t* Bytes, uint64_t Length, bool Write);
// One little-endian word of the cells at an even address, as the NVM in flash keeps it.
uint16_t TolvaFlashWord(const SimDeviceVisit& V, uint32_t Address);
void SetTolvaFlashWord(SimDeviceVisit& V, uint32_t Address, uint16_t Value);
// The flash's cells as they stand, for vornsim and tests.
std::vector<uint8_t> TolvaFlashCells(const SimDeviceVisit& V);

// The part's size on the function's board, and its cells for the firmware that owns them:
// a byte, a program (clears bits) and an erase of whole dwords.
uint32_t TolvaFlashSizeOf(const SimFunction& Function);
// The size code the window register shows for the part (pavil and Pemra).
uint32_t TolvaFlashSizeCodeOf(const SimFunction& Function);
uint8_t TolvaFlashByte(const SimDeviceVisit& V, uint32_t Address);
void TolvaProgramFlashByte(SimDeviceVisit& V, uint32_t Address, uint8_t Value);
void TolvaEraseFlash(SimDeviceVisit& V, uint32_t Address, uint32_t Length);

}  // namespace sim
