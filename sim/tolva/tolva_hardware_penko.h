// The module-3 generation whose NVM sits behind its firmware, as the simulated device
// knows it: the firmware status bits, the flash-size register, the firmware's start
// counter, the host-interface commands its firmware answers, and the layout of the
// flash it carries (two Shadow RAM banks, modules by pointer words in 4 KB units, the
// free provisioning area and the signed-module header).
#pragma once

#include <cstdint>

namespace sim {

// FWSM: bit 5 the firmware runs in recovery mode, bit 15 the firmware is valid.
constexpr uint32_t PENKO_FWSM_RECOVERY = 1u << 5;
constexpr uint32_t PENKO_FWSM_VALID = 1u << 15;
// FLA bit 6: the flash is the host's through the firmware (the NVM's normal mode).
constexpr uint32_t PENKO_FLA_FLASH_MODE = 1u << 6;
// The flash register: bits 8:6 the size code (64 KB << code), bit 2 the host interface
// reaches the whole part.
constexpr uint32_t PENKO_FLASH_REGISTER = 0x11048;
constexpr uint32_t PENKO_FLASH_SIZE_SHIFT = 6;
constexpr uint32_t PENKO_FLASH_WHOLE = 1u << 2;
// Counts the firmware's starts; a firmware switch moves it on.
constexpr uint32_t PENKO_FIRMWARE_STARTS = 0x15F40;
// The manageability data registers, where a Shadow RAM read leaves its words.
constexpr uint32_t PENKO_HI_DATA = 0x1580C;
constexpr uint32_t PENKO_RXCTRL = 0x03000;
constexpr uint32_t PENKO_RXCTRL_ENABLE = 1u << 0;

// Host-interface commands. The Shadow RAM and flash commands carry 0xFF in their checksum
// byte and no checksum; multi-byte fields are big-endian.
constexpr uint8_t PENKO_HI_FLASH_READ = 0x30;
constexpr uint8_t PENKO_HI_SHADOW_READ = 0x31;
constexpr uint8_t PENKO_HI_FLASH_WRITE = 0x32;
constexpr uint8_t PENKO_HI_SHADOW_WRITE = 0x33;
constexpr uint8_t PENKO_HI_APPLY_MODULE = 0x34;
constexpr uint8_t PENKO_HI_FLASH_ERASE = 0x35;
constexpr uint8_t PENKO_HI_SHADOW_DUMP = 0x36;
constexpr uint8_t PENKO_HI_FLASH_IDENTITY = 0x37;
constexpr uint8_t PENKO_HI_FIRMWARE_SWITCH = 0x38;
constexpr uint8_t PENKO_HI_UPDATE_BEHAVIOUR = 0x39;
constexpr uint8_t PENKO_HI_DRIVER_INFO = 0xDD;
constexpr uint8_t PENKO_HI_DISABLE_RX = 0xDE;
constexpr uint32_t PENKO_HI_LONG_HEADER = 12;
constexpr uint32_t PENKO_HI_MAX_FLASH_CHUNK = 1024;
constexpr uint32_t PENKO_HI_MAX_SHADOW_WORDS = 512;
constexpr uint8_t PENKO_HI_IDENTITY_HAS_ID = 0x80;
constexpr uint8_t PENKO_HI_STATUS_REFUSED = 0x02;
// The update behaviour that takes modules of any security revision.
constexpr uint32_t PENKO_UPDATE_ANY_REVISION = 3;

// The flash: 1 MB, JEDEC id EF 40 14, 4 KB and 64 KB erases.
constexpr uint8_t PENKO_FLASH_MANUFACTURER = 0xEF;
constexpr uint8_t PENKO_FLASH_TYPE = 0x40;
constexpr uint8_t PENKO_FLASH_CAPACITY = 0x14;
constexpr uint32_t PENKO_FLASH_SIZE_CODE = 4;
constexpr uint32_t PENKO_FLASH_SIZE = 0x10000u << PENKO_FLASH_SIZE_CODE;
constexpr uint32_t PENKO_SECTOR = 0x1000;

// The Shadow RAM banks at 0 and 16 KB; a bank is valid when bits 7:6 of its word 0 are
// 01, and word 0's bits 10:8 carry the flash size code.
constexpr uint32_t PENKO_BANK_BYTES = 0x4000;
constexpr uint16_t PENKO_WORD0_VALID = 0x0040;
constexpr uint16_t PENKO_WORD0_VALID_MASK = 0x00C0;
constexpr uint32_t PENKO_WORD0_SIZE_SHIFT = 8;
// The checksum: words 0x00-0x41 but 0x3F, and the sections that pointer words 0x02-0x0E
// (but 0x04 and 0x05) name, sum to 0xBABA; word 0x06 names 36 words, 0x07 and 0x08 eight,
// the others a length word and that many words after it.
constexpr uint16_t PENKO_CHECKSUM_WORD = 0x3F;
constexpr uint16_t PENKO_CHECKSUM_LAST = 0x41;
constexpr uint16_t PENKO_FIRST_POINTER = 0x02;
constexpr uint16_t PENKO_LAST_POINTER = 0x0E;

// Modules: a pointer word in 4 KB units (bit 15 set) and its size in bytes (the free
// provisioning area's size word 0x41 counts 4 KB units for the firmware-sized modules).
// The board carries no module 12: its pointer word 0x4D stays empty.
constexpr uint16_t PENKO_POINTER_SECTORS = 0x8000;
constexpr uint16_t PENKO_FPA_SIZE_WORD = 0x41;
constexpr uint16_t PENKO_FPA_SECTORS = 0x20;  // 128 KB
struct PenkoModuleRow {
    uint8_t Code;          // the firmware's code for the module in an apply command
    uint16_t PointerWord;  // in the Shadow RAM
    uint32_t Offset;       // where the module lies in a new flash
    uint32_t Size;
    bool Signed;
    uint32_t Id;  // the signed header's module id
};
constexpr uint32_t PENKO_MODULE_BYTES = PENKO_FPA_SECTORS * PENKO_SECTOR;
constexpr uint8_t PENKO_CODE_FIRMWARE = 0x01;
constexpr uint8_t PENKO_CODE_PHY = 0x05;
constexpr uint8_t PENKO_CODE_OPTION_ROM = 0xFE;
constexpr PenkoModuleRow PenkoModules[] = {
    {PENKO_CODE_FIRMWARE, 0x3A, 0x08000, PENKO_MODULE_BYTES, true, 0x21},
    {0x00, 0x40, 0x28000, PENKO_MODULE_BYTES, false, 0},  // the free provisioning area
    {PENKO_CODE_OPTION_ROM, 0x05, 0x48000, PENKO_MODULE_BYTES, true, 0x07},
    {PENKO_CODE_PHY, 0x04, 0x68000, PENKO_MODULE_BYTES, true, 0x09},
};
constexpr uint16_t PENKO_FPA_POINTER_WORD = 0x40;

// The signed-module header: at the module's start (the option ROM's 660 bytes before its
// end).
constexpr uint32_t PENKO_HEADER_MODULE_SIZE = 24;
constexpr uint32_t PENKO_HEADER_SECURITY_REVISION = 40;
constexpr uint32_t PENKO_HEADER_MODULE_ID = 60;
constexpr uint32_t PENKO_HEADER_KEY = 128;
constexpr uint32_t PENKO_HEADER_KEY_BYTES = 260;
constexpr uint32_t PENKO_HEADER_DEVICE_ID = 644;
constexpr uint32_t PENKO_OPTION_ROM_HEADER_FROM_END = 660;
constexpr uint32_t PENKO_SECURITY_REVISION = 2;
// The firmware's version word, low byte first, inside the firmware module.
constexpr uint32_t PENKO_FIRMWARE_VERSION_AT = 656;
constexpr uint16_t PENKO_FIRMWARE_VERSION = 0x0105;  // 1.5

}  // namespace sim
