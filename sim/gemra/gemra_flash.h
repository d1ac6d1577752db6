// The module-0 board's serial flash: the part of sim/flash behind FLA's SPI lines and
// behind the flash window (fespo's second BAR, fetru's window after its registers), its
// cells kept in the adapter lead's register file so that every process sees one flash.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/gemra/gemra_hardware_flash.h"

namespace sim {

// What this process keeps of a board's part between accesses: the SPI command being
// shifted, the status register and the erase in progress.
struct GemraFlashChip;
struct GemraFlashChipDeleter {
    void operator()(GemraFlashChip* Chip) const;
};
using GemraFlashChipState = std::unique_ptr<GemraFlashChip, GemraFlashChipDeleter>;

// The part Function's board carries; null for a model without one.
const GemraFlashPart* GemraFlashPartOf(const SimFunction& Function);

// A new board's flash starts with the NVM image its EEPROM words hold (two bytes a word,
// low byte first); the rest is erased.
void GemraFlashLoadImage(SimDeviceVisit& V, const std::vector<uint16_t>& Words);

class SimSerialFlash;
// Runs Do on the board's part with its cells reachable (the chipset controller's opcode
// cycles); false for a board without one.
bool GemraFlashWithPart(SimDeviceVisit& V, GemraFlashChipState& Chip, const std::function<void(SimSerialFlash&)>& Do);

// FLA as written and as read, on the lead function's visit.
void GemraFlashControlWritten(SimDeviceVisit& V, GemraFlashChipState& Chip, uint32_t Value);
uint32_t GemraFlashControlRead(SimDeviceVisit& V, GemraFlashChipState& Chip);

// Bytes of the flash window from Offset (inside the window): reads give the cells,
// writes program them while EECD's flash write enable is on and are refused otherwise.
void GemraFlashWindowAccess(SimDeviceVisit& V, GemraFlashChipState& Chip, uint64_t Offset, uint8_t* Bytes,
                            uint64_t Length, bool Write);

// The cells as the device itself reaches them (the Shadow RAM commit and load), on the
// lead function's visit; a board without flash reads erased bytes and keeps nothing.
void GemraFlashReadCells(SimDeviceVisit& V, uint32_t Address, std::span<uint8_t> Into);
void GemraFlashWriteCells(SimDeviceVisit& V, uint32_t Address, std::span<const uint8_t> From);
void GemraFlashEraseCells(SimDeviceVisit& V, uint32_t Address, uint32_t Length);

// The protected flash's Shadow RAM commit (EECD bit 19) on the lead function's visit: the
// Shadow RAM's 4 KB at flash byte 0 erased as FLOP says, then Words programmed there.
void GemraFlashCommitShadowRam(SimDeviceVisit& V, GemraFlashChipState& Chip, std::span<const uint16_t> Words);
// FLOP as the NVM of a protected-flash board whose part has another command set loads it
// (the part's chip and sector erase, its sector size); 0 for other boards.
uint32_t GemraFlashOpcodesOf(const SimFunction& Function);

// The SPI lines of jarko and jesko (GEMRA_FLASH_LINES): they reach the part and grant a
// request only while the board leaves its flash to them (FLA bit 6 clear); false for
// another offset or board.
bool GemraFlashLinesAccess(SimDeviceVisit& V, GemraFlashChipState& Chip, bool Write, uint32_t Offset, uint32_t* Value);

// The FLSW command registers over the part (jarko and jesko); false for another offset.
bool GemraFlashFlswAccess(SimDeviceVisit& V, GemraFlashChipState& Chip, bool Write, uint32_t Offset, uint32_t* Value);

}  // namespace sim
