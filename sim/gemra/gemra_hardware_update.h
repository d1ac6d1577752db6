// The flash layout and firmware update of the simulated jarko and jesko boards: the Shadow
// RAM's pointer words, where each board keeps its modules, the header the device's firmware
// authenticates a module by, the update register and the flash decode register.
#pragma once

#include <cstdint>

namespace sim {

// The firmware update register: bit 31 written with bit 29 clear starts an update; bit 29
// reads 1 when the last one has ended, bit 30 when the firmware refused its module.
constexpr uint32_t GEMRA_FW_UPDATE = 0x12108;
constexpr uint32_t GEMRA_FW_UPDATE_START = 1u << 31;
constexpr uint32_t GEMRA_FW_UPDATE_REJECTED = 1u << 30;
constexpr uint32_t GEMRA_FW_UPDATE_DONE = 1u << 29;
// How long the firmware takes to authenticate a module.
constexpr uint64_t GEMRA_FW_AUTHENTICATION_NANOSECONDS = 600'000'000;

// FLA (0x1C) of the Shadow RAM boards: bit 6 the software reaches the flash through FLSW,
// bits 19:17 the part's size (64 KB shifted by the field).
constexpr uint32_t GEMRA_FLA_FLSW_MODE = 1u << 6;
constexpr uint32_t GEMRA_FLA_SIZE_SHIFT = 17;
// With bit 6 clear the software reaches the part itself, over SPI lines laid out as FLA's
// (clock, chip select, data out, data in, request, grant) in this register.
constexpr uint32_t GEMRA_FLASH_LINES = 0x1201C;
// The flash decode register of the later parts: bits 10:8 the decoded size (64 KB
// shifted), bit 13 the whole size decoded.
constexpr uint32_t GEMRA_FLASH_DECODE_LATER = 0x5BFC;
constexpr uint32_t GEMRA_FLASH_DECODE_WHOLE = 1u << 13;

// FLSW opcode 3 erases the whole part.
constexpr uint32_t GEMRA_FLSW_OPCODE_SHIFT = 24;
constexpr uint32_t GEMRA_FLSW_OPCODE_WRITE = 1;
constexpr uint32_t GEMRA_FLSW_OPCODE_ERASE = 2;
constexpr uint32_t GEMRA_FLSW_OPCODE_ERASE_ALL = 3;

// Shadow RAM words: the firmware pointer, the free-area pointer and size (4 KB blocks),
// jesko's layout marker (empty: the smaller layout) and its secured-module pointer there.
// A pointer with bit 15 counts 4 KB blocks in bits 14:0.
constexpr uint16_t GEMRA_WORD_FW_POINTER = 0x10;
constexpr uint16_t GEMRA_WORD_FREE_POINTER = 0x40;
constexpr uint16_t GEMRA_WORD_FREE_BLOCKS = 0x41;
constexpr uint16_t GEMRA_WORD_LAYOUT_MARKER = 0x4A;
constexpr uint16_t GEMRA_WORD_SECURED_POINTER = 0x7F0;
constexpr uint16_t GEMRA_POINTER_BLOCKS = 0x8000;
constexpr uint32_t GEMRA_BLOCK_BYTES = 0x1000;
// jesko's firmware lies this far below where word 0x10 points in the smaller layout.
constexpr uint32_t GEMRA_JESKO_FW_SHIFT = 0x20000;

// Where the boards keep their modules as they leave the factory (byte offsets).
struct GemraFlashLayout {
    uint32_t Firmware;
    uint32_t FreeArea;
    uint16_t FreeBlocks;
    uint32_t Secured;  // 0: none
};
constexpr GemraFlashLayout GemraJarkoLayout = {0x10000, 0x20000, 1, 0};
constexpr GemraFlashLayout GemraJeskoLayout = {0x100000, 0x80000, 0x7B, 0x2000};

// A module the firmware runs or authenticates starts with this header (little-endian
// dwords): the signature, the module's kind (21 firmware, 37 secured) in bits 31:16 and its
// version in bits 15:0, its length in bytes (header included), and the sum of its bytes
// after the header.
constexpr uint32_t GEMRA_MODULE_SIGNATURE = 0x4D464756;
constexpr uint32_t GEMRA_MODULE_HEADER_BYTES = 16;
constexpr uint16_t GEMRA_MODULE_FIRMWARE = 21;
constexpr uint16_t GEMRA_MODULE_SECURED = 37;
constexpr uint32_t GEMRA_FACTORY_MODULE_BYTES = 0x400;
constexpr uint16_t GEMRA_FACTORY_VERSION = 1;

}  // namespace sim
