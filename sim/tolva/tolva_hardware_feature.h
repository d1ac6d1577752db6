// The Penko family's NVM feature configuration as the simulated firmware knows it: the
// host-interface command that writes it, and the module in the Shadow RAM it lands in
// (word 0x49 points to it: 4 KB units with bit 15 set, else a word; a length word, then
// id/value word pairs).
#pragma once

#include <cstdint>

namespace sim {

// The command: code, the whole length (header and data) big-endian in bytes 1-2, 0xFF;
// the data from byte 12 on, 4 bytes a pair, id then value, big-endian.
constexpr uint8_t PENKO_HI_FEATURE_CONFIG_WRITE = 0x3A;
constexpr uint32_t PENKO_FEATURE_DATA_AT = 12;
constexpr uint32_t PENKO_FEATURE_PAIR_BYTES = 4;

constexpr uint16_t PENKO_FEATURE_POINTER_WORD = 0x49;
constexpr uint16_t PENKO_FEATURE_NO_MODULE = 0x7FFF;
constexpr uint16_t PENKO_FEATURE_IN_SECTORS = 0x8000;
constexpr uint32_t PENKO_FEATURE_SECTOR_WORDS = 2048;

}  // namespace sim
