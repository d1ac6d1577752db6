// The module-3 device's IPsec association tables as the simulated device knows them: the
// two index registers (bit 0 the engine, bits 1-2 the receive table, bits 3-12 the entry,
// bit 30 read, bit 31 write), and the staging registers an entry moves through.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t TOLVA_IPSEC_TX_INDEX = 0x08900;
constexpr uint32_t TOLVA_IPSEC_TX_STAGING = 0x08904;  // salt, then key 0-3
constexpr uint32_t TOLVA_IPSEC_TX_WORDS = 5;
constexpr uint32_t TOLVA_IPSEC_RX_INDEX = 0x08E00;
constexpr uint32_t TOLVA_IPSEC_RX_ADDRESS = 0x08E04;  // four words
constexpr uint32_t TOLVA_IPSEC_RX_SPI = 0x08E14;      // SPI, then the IP index
constexpr uint32_t TOLVA_IPSEC_RX_KEY = 0x08E1C;      // key 0-3, salt, mode
constexpr uint32_t TOLVA_IPSEC_INDEX_READ = 1u << 30;
constexpr uint32_t TOLVA_IPSEC_INDEX_WRITE = 1u << 31;
constexpr uint32_t TOLVA_IPSEC_INDEX_SHIFT = 3;
constexpr uint32_t TOLVA_IPSEC_INDEX_MASK = 0x3FF;
constexpr uint32_t TOLVA_IPSEC_TABLE_MASK = 0x6;
constexpr uint32_t TOLVA_IPSEC_TABLE_IP = 0x2;
constexpr uint32_t TOLVA_IPSEC_TABLE_SPI = 0x4;
constexpr uint32_t TOLVA_IPSEC_TABLE_KEY = 0x6;
constexpr uint32_t TOLVA_IPSEC_IP_ENTRIES = 128;

}  // namespace sim
