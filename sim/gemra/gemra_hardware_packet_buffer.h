// The simulated module-0 packet buffer's line access: the line register (the byte address
// of a 16-byte line, the region, the read and write bits) and its four data registers; and
// the split of the generations up to femar and their register window onto it.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t GEMRA_PB_LINE = 0x03100;
constexpr uint32_t GEMRA_PB_LINE_DATA = 0x03110;
constexpr uint32_t GEMRA_PB_LINE_DWORDS = 4;
constexpr uint32_t GEMRA_PB_LINE_ADDRESS_MASK = 0x3FFF0;
constexpr uint32_t GEMRA_PB_REGION_SHIFT = 19;
constexpr uint32_t GEMRA_PB_REGION_MASK = 3;
constexpr uint32_t GEMRA_PB_READ = 1u << 30;
constexpr uint32_t GEMRA_PB_WRITE = 1u << 31;

// Packet-buffer allocation of the generations up to femar: the host writes the receive
// KiB in bits 0-15; bits 16-31 read what is left of the part's buffer for transmit (no
// write reaches them). Parts not listed keep what is written. Out of reset the receive
// share is three quarters of the buffer, for the parts whose set-up leaves it there.
constexpr uint32_t GEMRA_PBA = 0x01000;
constexpr uint32_t GEMRA_PBA_RECEIVE_MASK = 0xFFFF;
constexpr uint32_t GEMRA_PBA_TRANSMIT_SHIFT = 16;
constexpr uint32_t GEMRA_PBA_RESET_RECEIVE_QUARTERS = 3;
struct GemraPacketBufferRow {
    uint32_t FirstCode;  // the family's MAC codes the row holds for
    uint32_t LastCode;
    uint32_t KiB;  // the whole packet buffer
};
constexpr GemraPacketBufferRow GemraPacketBuffers[] = {
    {1, 1, 64},   {3, 3, 64},   {6, 8, 64},   {11, 11, 64}, {13, 13, 40}, {20, 20, 48}, {30, 30, 32}, {31, 31, 40},
    {40, 40, 48}, {50, 50, 20}, {51, 52, 24}, {54, 55, 32}, {57, 62, 32}, {63, 63, 48},
};

// The generations up to femar reach their buffer dword by dword through a register window;
// the last of them maps a 4 KiB page of it at a time, the page number in GEMRA_PB_PAGE.
// Parts without a split row show the largest buffer there.
constexpr uint32_t GEMRA_PB_WINDOW = 0x10000;
constexpr uint32_t GEMRA_PB_WINDOW_LAST_CODE = 63;
constexpr uint32_t GEMRA_PB_WINDOW_PAGED_CODE = 63;
constexpr uint32_t GEMRA_PB_PAGE = 0x03400;
constexpr uint32_t GEMRA_PB_PAGE_BYTES = 0x1000;
constexpr uint32_t GEMRA_PB_WINDOW_LARGEST_KIB = 64;

}  // namespace sim
