// The module-0 board's manageability firmware as the simulated device knows it: the
// host-interface control register and RAM with the cookie the firmware keeps there, the
// firmware's mode in FWSM and the firmware-load handshake.
#pragma once

#include <cstdint>

namespace sim {

// HICR: enable (the firmware is there), command (the host sets it, the firmware clears
// it when it took the command), status valid, firmware reset enable and reset, memory
// base enable.
constexpr uint32_t GEMRA_HICR = 0x08F00;
constexpr uint32_t GEMRA_HICR_EN = 1u << 0;
constexpr uint32_t GEMRA_HICR_C = 1u << 1;
constexpr uint32_t GEMRA_HICR_SV = 1u << 2;
constexpr uint32_t GEMRA_HICR_FW_RESET_ENABLE = 1u << 6;
constexpr uint32_t GEMRA_HICR_FW_RESET = 1u << 7;
constexpr uint32_t GEMRA_HICR_MEMORY_BASE_EN = 1u << 9;
// A firmware image goes in through 1 KB windows of the host-interface RAM: HIBBA holds the
// window's base, window n at 0x10000 + n x 0x400.
constexpr uint32_t GEMRA_HIBBA = 0x08F40;
constexpr uint32_t GEMRA_HIBBA_FIRST = 0x10000;
constexpr uint32_t GEMRA_HIBBA_WINDOW = 0x400;
// Bit 18 of 0x1500: the ROM firmware is ready for an image after a firmware reset.
constexpr uint32_t GEMRA_FW_NOTIFY = 0x01500;
constexpr uint32_t GEMRA_FW_NOTIFY_ROM_READY = 1u << 18;
// The ROM firmware's mode while it waits for an image.
constexpr uint32_t GEMRA_FWSM_MODE_IMAGE_LOAD = 4;
// The host-interface RAM: commands from its first word, the cookie at byte 0x6F0.
constexpr uint32_t GEMRA_HOST_IF_RAM = 0x08800;
constexpr uint32_t GEMRA_HOST_IF_BYTES = 0x700;
constexpr uint32_t GEMRA_MNG_COOKIE = GEMRA_HOST_IF_RAM + 0x6F0;
constexpr uint32_t GEMRA_MNG_COOKIE_SIGNATURE = 0x565A4F4B;  // "KOZV", first character lowest
constexpr uint32_t GEMRA_MNG_COOKIE_WORDS = 4;
// A command's first four bytes sum to 0 (its checksum in byte 3); a DHCP-information
// command (0x40) carries an 8-byte header whose bytes and the data behind it sum to 0.
constexpr uint8_t GEMRA_MNG_DHCP_COMMAND = 0x40;
// FWSM: the firmware's mode in bits 3:1, firmware valid in bit 15.
constexpr uint32_t GEMRA_FWSM_MODE_SHIFT = 1;
// The firmware's state in FWSM bits 19-24 (1: running) and its reset counter in bits 16-18.
constexpr uint32_t GEMRA_FWSM_STATE_RUNNING = 1u << 19;
// The self-test command and where its result goes (the low half of 0x5B6C), 0x0119 a pass.
constexpr uint8_t GEMRA_MNG_SELF_TEST_COMMAND = 0x42;
constexpr uint32_t GEMRA_MNG_SELF_TEST_RESULT = 0x05B6C;
constexpr uint32_t GEMRA_MNG_SELF_TEST_PASSED = 0x0119;
// The firmware's clock counter, one tick per millisecond while the firmware runs.
constexpr uint32_t GEMRA_MNG_CLOCK = 0x08F14;
// Bit 27 of 0x34 says the board carries the manageability firmware.
constexpr uint32_t GEMRA_MNG_CAPABILITY = 0x00034;
constexpr uint32_t GEMRA_MNG_CAPABILITY_FIRMWARE = 1u << 27;
constexpr uint32_t GEMRA_FWSM_VALID = 1u << 15;

}  // namespace sim
