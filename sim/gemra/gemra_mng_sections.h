// The manageability firmware's configuration sections in a module-0 board's EEPROM image:
// the mode word, and the sections its pointer words name, each with the CRC-8 the
// firmware checks in the high byte of its first word.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_host.h"

namespace sim {

// Word 0x54: the manageability mode in bits 10:8 (2: pass-through, which has every section).
constexpr uint16_t GEMRA_MNG_MODE_WORD = 0x54;
constexpr uint16_t GEMRA_MNG_MODE_PASS_THROUGH = 0x0200;
// fespo's pointer words and the sections they name: a section's first word holds its
// length in words (low byte) and the CRC (high byte) of its words, the first one counted
// with a high byte of 0; polynomial 0x07, initial 0, low byte first.
struct GemraMngSection {
    uint16_t PointerWord;
    uint16_t First;
    uint8_t Words;
};
constexpr GemraMngSection GemraFespoMngSections[] = {
    {0x50, 0x100, 6}, {0x57, 0x110, 4}, {0x56, 0x120, 5}, {0x58, 0x130, 3}, {0x59, 0x140, 8}, {0x5B, 0x150, 2},
};

uint8_t GemraMngCrc(const std::vector<uint16_t>& Image, uint16_t First, uint8_t Words);
// Puts the board's sections into its image (fespo's in pass-through mode, on its 16-bit
// part; fetru's mode word names no mode that has any).
void GemraAddMngSections(const SimFunction& Function, std::vector<uint16_t>& Image);

}  // namespace sim
