// The tool's walk over the PFA, the Shadow RAM area of type-length-value records, in
// 16-bit words: the PFA pointer, record lookup, and reading and changing a record's body.
#pragma once

#include <cstdint>
#include <span>

#include "vorn/vorn_status.h"

struct VORN_DEVICE;

// Shadow RAM word that holds the PFA pointer, and the first word behind the pointer words
// of the Shadow RAM's start (the last of them, 0x61 and 0x62, locate the factory copy).
constexpr uint32_t VORN_SR_PFA_POINTER_WORD = 0x40;
constexpr uint32_t VORN_SR_POINTER_WORDS_END = 0x63;

// Record types the tool reads and changes.
constexpr uint16_t VORN_TLV_TX_BALANCING = 0x14B;
constexpr uint16_t VORN_TLV_CAGE_POWER_OVERRIDE = 0x153;

// The PFA pointer; an unset one (0, 0x7FFF, 0xFFFF), one into the pointer words and a PFA
// whose length runs past the Shadow RAM are inconsistent NVM (29).
VORN_STATUS _VornGetPfaOffset(VORN_DEVICE* Device, uint32_t* Pfa);
// The word offset of the first record of the type: 0, 27 when there is none, or a read
// failure.
VORN_STATUS _VornGetTlvOffset(VORN_DEVICE* Device, uint32_t Pfa, uint16_t Type, uint32_t* Offset);
// Reads Body.size() body words (none for an empty span) and answers the record's own
// body length. A record or read that runs past the PFA's end is inconsistent NVM (29).
VORN_STATUS _VornReadTlv(VORN_DEVICE* Device, uint32_t Pfa, uint16_t Type, std::span<uint16_t> Body,
                         uint16_t* Length);
// Overwrites the first Body.size() body words; the record keeps its length. 28 when the
// record is shorter than the body given, 29 when it runs past the PFA's end, 22 when the
// NVM refuses the write.
VORN_STATUS _VornModifyTlv(VORN_DEVICE* Device, uint32_t Pfa, uint16_t Type, std::span<const uint16_t> Body);
