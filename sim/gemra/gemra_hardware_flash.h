// The module-0 board's serial flash as the simulated device knows it: the FLA register
// with the SPI lines, the request and grant of the lines and the whole-flash erase, the
// EECD flash write-enable field, where the flash cells are kept, and the part each model
// carries.
#pragma once

#include <cstdint>

#include "sim/gemra/gemra_hardware.h"

namespace sim {

// FLA: clock, chip select (active low), data out to the part, data in from it; bit 4
// asks for the lines and bit 5 grants them; bit 31 starts a whole-flash erase and bit 30
// reads 1 while it runs.
constexpr uint32_t GEMRA_FLA = 0x0001C;
constexpr uint32_t GEMRA_FLA_SCK = 1u << 0;
constexpr uint32_t GEMRA_FLA_CE = 1u << 1;
constexpr uint32_t GEMRA_FLA_SI = 1u << 2;
constexpr uint32_t GEMRA_FLA_SO = 1u << 3;
constexpr uint32_t GEMRA_FLA_REQUEST = 1u << 4;
constexpr uint32_t GEMRA_FLA_GRANT = 1u << 5;
constexpr uint32_t GEMRA_FLA_BUSY = 1u << 30;
constexpr uint32_t GEMRA_FLA_ERASE = 1u << 31;
// FLA reads that show busy after a whole-flash erase started.
constexpr uint32_t GEMRA_FLA_ERASE_BUSY_POLLS = 3;

// EECD bits 5:4: 10b lets the flash window program bytes, 01b (or 00b) keeps it from it.
constexpr uint32_t GEMRA_EECD_FLASH_WRITE_MASK = 0x3u << 4;
constexpr uint32_t GEMRA_EECD_FLASH_WRITE_ENABLED = 0x2u << 4;

// The protected flash of the dapro family's client boards. EECD bit 25: the flash is the
// LAN's own (clear: shared, its opcodes only in FLOP). FLOP: chip-erase opcode in bits 7:0,
// sector-erase opcode in bits 15:8, bit 16 4096-byte sectors (else 256), bit 18 the part's
// second write-enable style. A Shadow RAM commit (EECD bit 19) erases the Shadow RAM's
// 4 KB at flash byte 0 with FLOP's sector erase and programs the words there; with FLOP 0
// the hardware uses its part's own opcodes.
constexpr uint32_t GEMRA_EECD_FLASH_OWN = 1u << 25;
constexpr uint32_t GEMRA_FLOP = 0x0103C;
constexpr uint32_t GEMRA_FLOP_SECTOR_ERASE_SHIFT = 8;
constexpr uint32_t GEMRA_FLOP_SECTOR_4K = 1u << 16;
constexpr uint32_t GEMRA_SHADOW_COMMIT_BYTES = 4096;

// The flash cells, kept in the lead function's register file as complemented dwords from
// this offset on (erased cells take no room), above the EEPROM words.
constexpr uint32_t GEMRA_FLASH_CELLS = 0xA0000000;

// The part a model carries: its JEDEC answer and size, and the size its NVM configures
// (EEPROM word 0x0F bits 10:8 on fespo, the decode register's bits 10:8 on fetru).
struct GemraFlashPart {
    uint8_t Manufacturer;
    uint8_t MemoryType;
    uint8_t Capacity;
    uint32_t Bytes;
    uint32_t ConfiguredShift;  // configured bytes = 0x10000 << shift
    uint32_t Profile = 15;     // its command set (sim/flash's profiles)
    uint16_t LegacyId90 = 0;   // its answer to 0x90, 0 for none
};
constexpr GemraFlashPart GemraFespoFlash = {0xEF, 0x30, 0x11, 0x20000, 1};
// fetru's part is larger than its window: the device decodes only what it configures.
constexpr GemraFlashPart GemraFetruFlash = {0xEF, 0x30, 0x12, 0x40000, 1};
// The chipset's SPI flash behind the chipset-LAN board's flash controller: the LAN region
// at its start (gemra_hardware_chipset.h).
constexpr GemraFlashPart GemraChipsetFlash = {0x1F, 0x44, 0x01, 0x80000, 0, 5, 0x1F44};
// The flash behind the hardware of the dapro family's client boards: its first words are
// the NVM, and the driver maps it whole (no size configured).
constexpr GemraFlashPart GemraProtectedFlash = {0xEF, 0x30, 0x12, 0x40000, 2};

// EEPROM word 0x0F: the configured flash size of the older parts in bits 10:8.
constexpr uint16_t GEMRA_EEPROM_FLASH_SIZE_WORD = 0x0F;
constexpr uint32_t GEMRA_FLASH_SIZE_FIELD_SHIFT = 8;
// fetru's decode register: bit 13 the full size decoded, bits 10:8 the size field.
constexpr uint32_t GEMRA_FLASH_DECODE_FULL = 1u << 13;

// Fespo's flash window is its second memory BAR.
constexpr uint32_t GEMRA_FLASH_BAR = 1;

}  // namespace sim
