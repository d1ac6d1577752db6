// The bypass controller of the simulated pavil and Pemra bypass boards as the device knows
// it: its pins in the extended SDP register, its commands, its control word and the event
// log in its own EEPROM.
#pragma once

#include <cstdint>

namespace sim {

// The bypass boards; the controller sits behind PCI function 0.
constexpr uint16_t TOLVA_BYPASS_PAVIL = 0x155D;
constexpr uint16_t TOLVA_BYPASS_PEMRA = 0x155C;

// Pin levels in the extended SDP register, by model.
struct TolvaBypassPins {
    uint32_t Clock;
    uint32_t DataOut;  // the driver's line to the controller
    uint32_t DataIn;   // the controller's line to the driver
};
constexpr TolvaBypassPins TolvaBypassPinsPavil = {0x80, 0x01, 0x40};
constexpr TolvaBypassPins TolvaBypassPinsPemra = {0x04, 0x01, 0x02};

// Command words: bits 31:30 the command, bit 29 the write flag. Command 0 reads or writes
// the control word; command 2 latches an EEPROM address (bits 15:8), writes a byte there
// (bit 16 set, the byte in bits 7:0) or, without the write flag, reads the latched one.
constexpr uint32_t TOLVA_BYPASS_COMMAND_SHIFT = 30;
constexpr uint32_t TOLVA_BYPASS_WRITE = 0x20000000;
constexpr uint32_t TOLVA_BYPASS_EEPROM_DATA = 0x00010000;
constexpr uint32_t TOLVA_BYPASS_CONTROL_COMMAND = 0;
constexpr uint32_t TOLVA_BYPASS_EEPROM_COMMAND = 2;
// The control word: bits 1:0 the current mode, five 2-bit event modes at 5:4 .. 13:12,
// bit 14 the watchdog enable, bits 18:16 its time-out code; a status read shows it with
// bit 2 (the status is valid).
constexpr uint32_t TOLVA_BYPASS_CONTROL_BITS = 0x0007FFF3;
constexpr uint32_t TOLVA_BYPASS_STATUS_VALID = 0x4;
constexpr uint32_t TOLVA_BYPASS_CONTROL_RESET = 0x00000001;  // normal mode, events unset, no watchdog

// The EEPROM: 256 bytes; byte 1 holds the log base. The log has 44 entries of five bytes
// (a 32-bit status, low byte first, and one more byte); a live entry has status bit 26 set
// and bit 27 clear. An EEPROM read answers the newest entry's index in bits 27:20.
constexpr uint32_t TOLVA_BYPASS_EEPROM_BYTES = 256;
constexpr uint32_t TOLVA_BYPASS_LOG_BASE_BYTE = 1;
constexpr uint32_t TOLVA_BYPASS_LOG_BASE = 0x20;
constexpr uint32_t TOLVA_BYPASS_LOG_ENTRIES = 44;
constexpr uint32_t TOLVA_BYPASS_LOG_ENTRY_BYTES = 5;
constexpr uint32_t TOLVA_BYPASS_LOG_LIVE = 1u << 26;
constexpr uint32_t TOLVA_BYPASS_LOG_NEWEST_SHIFT = 20;
// The board comes with five live entries, 0 to 4, the newest last.
constexpr uint32_t TOLVA_BYPASS_LOG_FIRST_ENTRIES = 5;

}  // namespace sim
