// The module-3 adapter's serial flash as the simulated device knows it: the FLA register
// with its bit-banged SPI lines, grant handshake and sector and device erase, the FLOP
// opcodes register, EEC's flash write-enable field, the window-size register, and the
// part on the board.
#pragma once

#include <cstdint>

namespace sim {

// FLA: the SPI lines (clock, chip select active low, data to and from the part), the
// request and grant of the lines, and the erase the MAC runs itself (sector index in
// bits 28:20 with bit 29, the whole device with bit 31; bit 30 busy while it runs).
constexpr uint32_t TOLVA_FLA = 0x1001C;
constexpr uint32_t TOLVA_FLA_SCK = 1u << 0;
constexpr uint32_t TOLVA_FLA_CE = 1u << 1;
constexpr uint32_t TOLVA_FLA_SI = 1u << 2;
constexpr uint32_t TOLVA_FLA_SO = 1u << 3;
constexpr uint32_t TOLVA_FLA_REQUEST = 1u << 4;
constexpr uint32_t TOLVA_FLA_GRANT = 1u << 5;
constexpr uint32_t TOLVA_FLA_SECTOR_SHIFT = 20;
constexpr uint32_t TOLVA_FLA_SECTOR_MASK = 0x1FFu << TOLVA_FLA_SECTOR_SHIFT;
constexpr uint32_t TOLVA_FLA_SECTOR_ERASE = 1u << 29;
constexpr uint32_t TOLVA_FLA_BUSY = 1u << 30;
constexpr uint32_t TOLVA_FLA_DEVICE_ERASE = 1u << 31;
constexpr uint32_t TOLVA_FLA_KEPT = TOLVA_FLA_SCK | TOLVA_FLA_CE | TOLVA_FLA_SI | TOLVA_FLA_REQUEST;

// FLOP: the opcodes the MAC's own erases send (device erase in 15:8, sector erase in 7:0).
constexpr uint32_t TOLVA_FLOP = 0x1013C;
constexpr uint32_t TOLVA_FLOP_RESET = 0xC720;

// EEC bits 5:4: flash writes enabled (10) or disabled (01); an erase runs with 00 too.
constexpr uint32_t TOLVA_EEC_FWE_SHIFT = 4;
constexpr uint32_t TOLVA_EEC_FWE_MASK = 0x3u << TOLVA_EEC_FWE_SHIFT;
constexpr uint32_t TOLVA_EEC_FWE_DISABLED = 0x1u << TOLVA_EEC_FWE_SHIFT;
constexpr uint32_t TOLVA_EEC_FWE_ENABLED = 0x2u << TOLVA_EEC_FWE_SHIFT;
// EEC bit 25: the flash's second Shadow RAM bank is the valid one.
constexpr uint32_t TOLVA_EEC_SHADOW_BANK_ONE = 1u << 25;

// The part: a 128 KB part with 4 KB and 64 KB erases, JEDEC id EF 30 11, its size code
// in bits 10:8 of the window register (64 KB << code) with bit 13: no space kept back.
// The window behind the registers decodes the whole part.
constexpr uint8_t TOLVA_FLASH_MANUFACTURER = 0xEF;
constexpr uint8_t TOLVA_FLASH_TYPE = 0x30;
constexpr uint8_t TOLVA_FLASH_CAPACITY = 0x11;
constexpr uint32_t TOLVA_FLASH_PROFILE = 15;
constexpr uint32_t TOLVA_FLASH_SIZE = 0x20000;
constexpr uint32_t TOLVA_FLASH_SIZE_CODE = 1;
constexpr uint32_t TOLVA_FLASH_SIZE_SHIFT = 8;
constexpr uint32_t TOLVA_FLASH_WHOLE = 1u << 13;
// Pemra's board carries a 1 MB part of the same family (JEDEC id EF 30 14, size code 4),
// all of it decoded behind the registers.
constexpr uint8_t PEMRA_FLASH_CAPACITY = 0x14;
constexpr uint32_t PEMRA_FLASH_SIZE_CODE = 4;
constexpr uint32_t PEMRA_FLASH_SIZE = 0x10000u << PEMRA_FLASH_SIZE_CODE;

// How long the MAC's erases keep FLA busy, on the host clock.
constexpr uint64_t TOLVA_FLA_SECTOR_ERASE_NS = 40'000'000;
constexpr uint64_t TOLVA_FLA_DEVICE_ERASE_NS = 400'000'000;

}  // namespace sim
