// The module-0 board's serial EEPROM as the EECD bit-bang lines reach it: an SPI part with
// 8 or 16 address bits (the 8-bit part takes its ninth address bit in the opcode) and
// write pages, or a Microwire part with 6 or 8 address bits, or no part at all. The part
// holds the same words the read and write registers reach.
#pragma once

#include <cstdint>

#include "sim/core/eeprom_registers.h"
#include "sim/sim_host.h"

namespace sim {

// EECD's lines: clock, chip select, data in, data out.
constexpr uint32_t GEMRA_EECD_SK = 1u << 0;
constexpr uint32_t GEMRA_EECD_CS = 1u << 1;
constexpr uint32_t GEMRA_EECD_DI = 1u << 2;
constexpr uint32_t GEMRA_EECD_DO = 1u << 3;
constexpr uint32_t GEMRA_EECD_LINES = GEMRA_EECD_SK | GEMRA_EECD_CS | GEMRA_EECD_DI;

// SPI opcodes (8 bits) and the status register's write-enable bit.
constexpr uint8_t GEMRA_SPI_READ = 0x03;
constexpr uint8_t GEMRA_SPI_WRITE = 0x02;
constexpr uint8_t GEMRA_SPI_A8 = 0x08;
constexpr uint8_t GEMRA_SPI_WRITE_ENABLE = 0x06;
constexpr uint8_t GEMRA_SPI_WRITE_DISABLE = 0x04;
constexpr uint8_t GEMRA_SPI_READ_STATUS = 0x05;
constexpr uint8_t GEMRA_SPI_STATUS_WEL = 0x02;
// Microwire: a start bit and two opcode bits; 00 takes two more bits (11 enable, 00 disable).
constexpr uint32_t GEMRA_MW_READ = 0x6;
constexpr uint32_t GEMRA_MW_WRITE = 0x5;
constexpr uint32_t GEMRA_MW_EXTENDED = 0x4;

// The part on the board: its words, address bits, SPI page and the EECD bits it shows.
struct GemraEepromPart {
    SimEepromKind Kind;
    uint32_t Words;
    uint32_t AddressBits;
    uint32_t PageBytes;  // SPI only
    uint32_t ControlBits;  // EECD: present, 16-bit addressing, size field
};
const GemraEepromPart& GemraEepromPartOf(SimEepromKind Kind);

// A write of EECD's lines (Value as written): the part sees the clock edges and chip
// select. Word and SetWord reach the EEPROM's words (the read and write registers' too).
struct GemraEepromWords {
    const SimEepromRegion& Region;
    uint16_t (*Word)(const SimDeviceVisit& V, uint32_t At);
};
void GemraEepromLinesWritten(SimDeviceVisit& V, const GemraEepromPart& Part, const GemraEepromWords& Words,
                             uint32_t Value);
// The data-out line as the part drives it.
uint32_t GemraEepromDataOut(const SimDeviceVisit& V, const GemraEepromPart& Part);

}  // namespace sim
