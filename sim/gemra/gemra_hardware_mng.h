// The module-0 board's manageability firmware as the simulated device knows it: the
// host-interface control register and RAM with the cookie the firmware keeps there, the
// firmware's mode in FWSM, the firmware-load handshake and the circuit breaker between the
// host and the port.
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
constexpr uint32_t GEMRA_FWSM_RESET_COUNT_SHIFT = 16;
constexpr uint32_t GEMRA_FWSM_RESET_COUNT_MASK = 7;
// A firmware caught in a reset loop starts again once a second of the virtual clock.
constexpr uint64_t GEMRA_FW_RESET_LOOP_NS = 1'000'000'000;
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

// The circuit breaker: the manageability side's filters between the host and the port. The
// chipset LAN keeps its block behind the indirect window (0x5B60-0x5B6C) at 0x1000-0x13FF,
// 0x2000-0x26FF and 0x3000-0x36FF, apart from the MAC's own registers at those offsets;
// femar has it in its register window from 0xA000, where bit 3 of 0x5B84 says it is there.
struct GemraCircuitBreakerMap {
    uint32_t Enable;         // bit 0: the transmit side's filters act, bit 1: the receive side's
    uint32_t TransmitRule;   // the rule and its address of the host's frames to the port
    uint32_t TransmitAddress;
    uint32_t TransmitPrefix;
    uint32_t ReceiveRule;    // and of the frames from the port to the host
    uint32_t ReceiveAddress;
    uint32_t ReceivePrefix;
};
constexpr GemraCircuitBreakerMap GemraChipsetCircuitBreaker = {0x1000, 0x2000, 0x2200, 0x2300,
                                                               0x3000, 0x3200, 0x3300};
constexpr GemraCircuitBreakerMap GemraFemarCircuitBreaker = {0xA000, 0xA800, 0xA8C0, 0xA940,
                                                             0xAC00, 0xACC0, 0xAD40};
constexpr uint32_t GEMRA_CB_CHIPSET_RANGES[][2] = {{0x1000, 0x1400}, {0x2000, 0x2700}, {0x3000, 0x3700}};
constexpr uint32_t GEMRA_CB_FEMAR_FEATURES = 0x05B84;
constexpr uint32_t GEMRA_CB_FEMAR_PRESENT = 1u << 3;
constexpr uint32_t GEMRA_CB_ENABLE_TRANSMIT = 1u << 0;
constexpr uint32_t GEMRA_CB_ENABLE_RECEIVE = 1u << 1;
// A rule: bit 0 valid, bit 2 the frames it matches go to the manageability side (clear:
// they pass to the host or the port as they would without it), bits 16-17 the IPv4
// address it compares (1 the source, 2 the destination) with its address under the prefix
// length (bits 0-5, up to 32).
constexpr uint32_t GEMRA_CB_RULE_VALID = 1u << 0;
constexpr uint32_t GEMRA_CB_RULE_TO_MANAGEABILITY = 1u << 2;
constexpr uint32_t GEMRA_CB_RULE_FIELD_SHIFT = 16;
constexpr uint32_t GEMRA_CB_RULE_FIELD_MASK = 3;
constexpr uint32_t GEMRA_CB_FIELD_SOURCE = 1;
constexpr uint32_t GEMRA_CB_FIELD_DESTINATION = 2;
constexpr uint32_t GEMRA_CB_PREFIX_MASK = 0x3F;
// Femar's block keeps only these bits of what is written (Ones always read 1): its tables
// of Count registers one dword apart; the enable register keeps everything.
struct GemraCircuitBreakerTable {
    uint32_t Offset;
    uint32_t Count;
    uint32_t Writable;
    uint32_t Ones;
};
constexpr GemraCircuitBreakerTable GemraFemarCircuitBreakerTables[] = {
    {0xA87C, 1, 0x0000000E, 1},  {0xAC7C, 1, 0x0000000E, 1},  {0xA040, 32, 0x00001003, 0},
    {0xA0C0, 31, 0xFFFFFFFF, 0}, {0xA800, 31, 0x0303037F, 0}, {0xA8C0, 31, 0xFFFFFFFF, 0},
    {0xA940, 31, 0x8000003F, 0}, {0xA9C0, 31, 0xFFFFFFFF, 0}, {0xAA40, 31, 0x000000FF, 0},
    {0xAAC0, 31, 0x0000003F, 0}, {0xAB40, 31, 0x00000FFF, 0}, {0xAC00, 31, 0x0303037F, 0},
    {0xACC0, 31, 0xFFFFFFFF, 0}, {0xAD40, 31, 0x8000003F, 0}, {0xADC0, 31, 0xFFFFFFFF, 0},
    {0xAE40, 31, 0x000000FF, 0}, {0xAEC0, 31, 0x0000003F, 0}, {0xAF40, 31, 0x00000FFF, 0},
};

}  // namespace sim
