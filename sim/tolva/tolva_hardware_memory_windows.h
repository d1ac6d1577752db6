// The module-3 device's windows into its packet buffer and descriptor cache as the
// simulated device knows them. Packet buffer: an address register per part (bits 4-18 the
// byte address, bit 30 read, bit 31 write; the transmit part of the second generation
// counts half bytes) and the data registers of one line after it. Descriptor cache: the
// first generation's line registers (bits 11 on the line, bit 23 busy until the line is
// in the data registers), the later ones' block select (bits 13 on the block, 9-12 the word
// within the line, 0-8 the line) with its data register, and their transmit line register
// (bit 31 set once the line is in the data registers).
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t TOLVA_RX_FIFO_ADDRESS = 0x03600;
constexpr uint32_t TOLVA_RX_FIFO_DATA = 0x03610;
constexpr uint32_t TOLVA_TX_FIFO_ADDRESS = 0x0C600;
constexpr uint32_t TOLVA_TX_FIFO_DATA = 0x0C610;
constexpr uint32_t TOLVA_FIFO_READ = 1u << 30;
constexpr uint32_t TOLVA_FIFO_WRITE = 1u << 31;
constexpr uint32_t TOLVA_FIFO_ADDRESS_MASK = 0xFFFF0;
constexpr uint32_t TOLVA_RX_FIFO_LINE_FIRST = 16;  // bytes, first generation
constexpr uint32_t TOLVA_RX_FIFO_LINE = 32;
constexpr uint32_t TOLVA_TX_FIFO_LINE = 16;
// The packet buffer's ECC check of the receive and the transmit part: while both hold 1,
// a line loaded for reading reads 0.
constexpr uint32_t TOLVA_RX_FIFO_ECC = 0x03F70;
constexpr uint32_t TOLVA_TX_FIFO_ECC = 0x0CF70;

constexpr uint32_t TOLVA_PAVEK_RX_CACHE_LINE = 0x02F08;
constexpr uint32_t TOLVA_PAVEK_RX_CACHE_DATA = 0x02F10;
constexpr uint32_t TOLVA_PAVEK_TX_CACHE_LINE = 0x07F08;
constexpr uint32_t TOLVA_PAVEK_TX_CACHE_DATA = 0x07F10;
constexpr uint32_t TOLVA_PAVEK_CACHE_LINE_SHIFT = 11;
constexpr uint32_t TOLVA_PAVEK_RX_CACHE_LINE_MASK = 0xFFF;
constexpr uint32_t TOLVA_PAVEK_TX_CACHE_LINE_MASK = 0x7FF;
constexpr uint32_t TOLVA_PAVEK_CACHE_BUSY = 1u << 23;

constexpr uint32_t TOLVA_CACHE_BLOCK_SELECT = 0x02F30;
constexpr uint32_t TOLVA_CACHE_BLOCK_DATA = 0x02F34;
constexpr uint32_t TOLVA_CACHE_BLOCK_SHIFT = 13;
constexpr uint32_t TOLVA_CACHE_WORD_SHIFT = 9;
constexpr uint32_t TOLVA_CACHE_WORD_MASK = 0xF;
constexpr uint32_t TOLVA_CACHE_LINE_MASK = 0x1FF;
constexpr uint32_t TOLVA_CACHE_RX_BLOCK = 1;  // the receive descriptors: 540 words, 4 a line
constexpr uint32_t TOLVA_CACHE_RX_BLOCK_WORDS = 540;
constexpr uint32_t TOLVA_CACHE_RX_BLOCK_LINE = 4;
constexpr uint32_t TOLVA_TX_CACHE_LINE = 0x082CC;
constexpr uint32_t TOLVA_TX_CACHE_DATA = 0x082B0;
constexpr uint32_t TOLVA_TX_CACHE_DONE = 1u << 31;
constexpr uint32_t TOLVA_TX_CACHE_LINE_MASK = 0xFFFF;
constexpr uint32_t TOLVA_CACHE_LINE_WORDS = 4;

// Whether a register write acts on these windows (a cheap test for the register path).
inline bool TolvaIsMemoryWindowRegister(uint32_t Offset)
{
    switch (Offset) {
    case TOLVA_RX_FIFO_ADDRESS:
    case TOLVA_TX_FIFO_ADDRESS:
    case TOLVA_PAVEK_RX_CACHE_LINE:
    case TOLVA_PAVEK_TX_CACHE_LINE:
    case TOLVA_CACHE_BLOCK_SELECT:
    case TOLVA_TX_CACHE_LINE: return true;
    default: return false;
    }
}

}  // namespace sim
