// The serial EEPROM parts a module-3 adapter can carry, as the simulated device knows
// them: their words, address width, write page and write cycle, the bits EEC shows for
// them, and the SPI opcodes beyond the basic set.
#pragma once

#include <cstdint>

#include "sim/sim_host.h"
#include "sim/tolva/tolva_hardware.h"

namespace sim {

// A part: 16 address bits and 8 K words, or 8 address bits (the ninth rides in bit 3 of
// the read and write opcodes) and 256 words. A write command's bytes wrap inside their
// page; after the command the part is busy for its write cycle and ignores everything
// but a status read.
struct TolvaEepromPart {
    SimEepromKind Kind;
    uint32_t Words;
    uint32_t AddressBits;
    uint32_t PageBytes;
    uint32_t SizeField;  // EEC's size field: words = 1 << (field + 6)
};
constexpr TolvaEepromPart TolvaEepromParts[] = {
    {SimEepromKind::Spi16, TOLVA_EEPROM_WORDS, 16, 64, TOLVA_EEPROM_SIZE_FIELD},
    {SimEepromKind::Spi8, 0x100, 8, 16, 2},
};
constexpr uint8_t TOLVA_SPI_A8 = 0x08;
constexpr uint8_t TOLVA_SPI_STATUS_BUSY = 0x01;
constexpr uint64_t TOLVA_EEPROM_WRITE_CYCLE_NS = 5'000'000;

// The part of an adapter's lead function (a kind module 3 does not carry: the 16-bit one).
inline const TolvaEepromPart& TolvaEepromPartOf(const SimFunction& Lead)
{
    for (const TolvaEepromPart& part : TolvaEepromParts) {
        if (part.Kind == Lead.Tolva.Eeprom) {
            return part;
        }
    }
    return TolvaEepromParts[0];
}

}  // namespace sim
