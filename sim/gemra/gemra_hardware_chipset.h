// The chipset-LAN board as the simulated device knows it: the chipset's flash controller
// that the LAN function reaches at 0xE000 of its registers (hardware-sequenced cycles and
// the software-sequenced opcode cycles), the LAN region of the chipset's SPI flash with its
// two NVM banks and their signatures, the straps that size a bank, the software flag in
// EXTCNF_CTRL and the firmware bits the LAN driver waits for.
#pragma once

#include <cstdint>

namespace sim {

// From MAC code 55 the register at EECD's offset is the LAN's FEXTNVM6 (bit 8 the PLL
// clock request), kept as written: these boards have no EEPROM lines.
constexpr uint32_t GEMRA_FEXTNVM6_FROM_CODE = 55;

// The controller's window in BAR 0 (MAC code 57 and later); the older boards decode it
// at the start of BAR 1 instead.
constexpr uint32_t GEMRA_CFC = 0x0E000;
constexpr uint32_t GEMRA_CFC_BAR = 1;
constexpr uint32_t GEMRA_CFC_IN_BAR0_FROM_CODE = 57;
constexpr uint32_t GEMRA_CFC_BYTES = 0xA0;
// Register 0: the LAN region, first 4 KB sector in bits 12:0 and last in bits 28:16.
constexpr uint32_t GEMRA_CFC_REGION = 0x00;
// Hardware-sequencing status (bits 15:0) and control (bits 31:16) in one dword.
constexpr uint32_t GEMRA_CFC_STATUS = 0x04;
constexpr uint32_t GEMRA_CFC_DONE = 1u << 0;
constexpr uint32_t GEMRA_CFC_ERROR = 1u << 1;
constexpr uint32_t GEMRA_CFC_ACCESS_ERROR = 1u << 2;
constexpr uint32_t GEMRA_CFC_CLEARED_BY_ONE = GEMRA_CFC_DONE | GEMRA_CFC_ERROR | GEMRA_CFC_ACCESS_ERROR;
constexpr uint32_t GEMRA_CFC_ERASE_BLOCK_SHIFT = 3;  // 0: 256 bytes, 1: 4 KB, 2: 8 KB, 3: 64 KB
constexpr uint32_t GEMRA_CFC_IN_PROGRESS = 1u << 5;
constexpr uint32_t GEMRA_CFC_DESCRIPTOR_VALID = 1u << 14;
constexpr uint32_t GEMRA_CFC_CONTROL_SHIFT = 16;
constexpr uint32_t GEMRA_CFC_GO = 1u << 0;
constexpr uint32_t GEMRA_CFC_CYCLE_SHIFT = 1;  // 2 bits
constexpr uint32_t GEMRA_CFC_CYCLE_READ = 0;
constexpr uint32_t GEMRA_CFC_CYCLE_WRITE = 2;
constexpr uint32_t GEMRA_CFC_CYCLE_ERASE = 3;
constexpr uint32_t GEMRA_CFC_COUNT_SHIFT = 8;  // 2 bits: bytes - 1
constexpr uint32_t GEMRA_CFC_ADDRESS = 0x08;  // bits 23:0
constexpr uint32_t GEMRA_CFC_ADDRESS_MASK = 0xFFFFFF;
constexpr uint32_t GEMRA_CFC_DATA = 0x10;

// Software sequencing: the cycle status byte (bit 0 in progress, bit 2 done, bit 3 error;
// done and error clear by writing 1) with the control in bits 31:8 (bit 1 go, bit 2 send
// a prefix opcode first, bit 3 which of the two, bits 6:4 the menu's opcode, bits 13:8
// data bytes - 1, bit 14 a data phase), the two prefix opcodes, the opcode types (two bits
// per menu entry: bit 0 the data goes to the part, bit 1 an address follows the opcode)
// and the menu of eight opcodes. The data phase takes the data registers from 0x10.
constexpr uint32_t GEMRA_CFC_CYCLE = 0x90;
constexpr uint32_t GEMRA_CFC_CYCLE_DONE = 1u << 2;
constexpr uint32_t GEMRA_CFC_CYCLE_ERROR = 1u << 3;
constexpr uint32_t GEMRA_CFC_SW_GO = 1u << 1;
constexpr uint32_t GEMRA_CFC_SW_PREFIX = 1u << 2;
constexpr uint32_t GEMRA_CFC_SW_PREFIX_SECOND = 1u << 3;
constexpr uint32_t GEMRA_CFC_SW_OPCODE_SHIFT = 4;
constexpr uint32_t GEMRA_CFC_SW_COUNT_SHIFT = 8;
constexpr uint32_t GEMRA_CFC_SW_DATA_PHASE = 1u << 14;
constexpr uint32_t GEMRA_CFC_PREFIX = 0x94;  // 16 bits, and the types in the upper half
constexpr uint32_t GEMRA_CFC_TYPE_WRITE = 1u << 0;
constexpr uint32_t GEMRA_CFC_TYPE_ADDRESS = 1u << 1;
constexpr uint32_t GEMRA_CFC_MENU = 0x98;  // 8 bytes
constexpr uint32_t GEMRA_CFC_DATA_BYTES = 64;

// The LAN region: two banks of 2048 words, bank 1 right after bank 0, erased in 4 KB
// sectors.
constexpr uint32_t GEMRA_CHIPSET_BANK_WORDS = 2048;
constexpr uint32_t GEMRA_CHIPSET_BANK_BYTES = GEMRA_CHIPSET_BANK_WORDS * 2;
constexpr uint32_t GEMRA_CHIPSET_REGION_BYTES = 2 * GEMRA_CHIPSET_BANK_BYTES;
constexpr uint32_t GEMRA_CHIPSET_SECTOR_BYTES = 0x1000;
constexpr uint32_t GEMRA_CHIPSET_ERASE_BLOCK_CODE = 1;
// A bank's signature: bits 15:14 of word 0x13, 10b in a valid bank.
constexpr uint16_t GEMRA_CHIPSET_SIGNATURE_WORD = 0x13;
constexpr uint16_t GEMRA_CHIPSET_SIGNATURE_MASK = 0xC000;
constexpr uint16_t GEMRA_CHIPSET_SIGNATURE_VALID = 0x8000;
// Word 0x03 bit 0: the checksum of words 0x00-0x3F was made valid; below MAC code 55 it is
// bit 6 of word 0x19.
constexpr uint16_t GEMRA_CHIPSET_CHECKSUM_VALID_WORD = 0x03;
constexpr uint16_t GEMRA_CHIPSET_CHECKSUM_VALID = 0x0001;
constexpr uint16_t GEMRA_CHIPSET_OLD_CHECKSUM_VALID_WORD = 0x19;
constexpr uint16_t GEMRA_CHIPSET_OLD_CHECKSUM_VALID = 0x0040;
constexpr uint32_t GEMRA_CHIPSET_NEW_CHECKSUM_FROM_CODE = 55;
// The first two generations (MAC codes 50 and 51) find the valid bank themselves: EECD
// bit 22 set says bank 1 holds it (bits 8-9, NVM present and read done, stay set).
constexpr uint32_t GEMRA_CHIPSET_EEC_BANK_LAST_CODE = 51;
constexpr uint32_t GEMRA_EECD_CHIPSET_BANK1_VALID = 1u << 22;

// Straps: bits 5:1 give a bank's words as (field + 1) x 1024.
constexpr uint32_t GEMRA_STRAP = 0x0000C;
constexpr uint32_t GEMRA_STRAP_NVM_SIZE_SHIFT = 1;
constexpr uint32_t GEMRA_STRAP_NVM_SIZE = GEMRA_CHIPSET_BANK_WORDS / 1024 - 1;

// The software flag the driver, the firmware and the hardware share.
constexpr uint32_t GEMRA_EXTCNF_CTRL = 0x00F00;
constexpr uint32_t GEMRA_EXTCNF_CTRL_SWFLAG = 1u << 5;
// FWSM: bit 6 lets the driver reset the PHY.
constexpr uint32_t GEMRA_FWSM_RESET_ALLOWED = 1u << 6;

// What survives a device reset but not a power cycle: the board lost its power.
constexpr uint32_t GEMRA_CHIPSET_POWER_LOST = 0x90000000;

}  // namespace sim
