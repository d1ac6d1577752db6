// The MAC-PHY interconnect of the chipset-LAN boards as the simulated device knows it: one
// control register in BAR 0 reaching 32 interconnect registers of 16 bits.
#pragma once

#include <cstdint>

namespace sim {

// Interconnect control and status: the register in bits 16-20, read enable bit 21, the
// data in bits 0-15. A write without read enable stores the data; one with it latches the
// register's value into the data bits.
constexpr uint32_t GEMRA_INTERCONNECT_CONTROL = 0x00034;
constexpr uint32_t GEMRA_INTERCONNECT_OFFSET_SHIFT = 16;
constexpr uint32_t GEMRA_INTERCONNECT_OFFSET_MASK = 0x1F;
constexpr uint32_t GEMRA_INTERCONNECT_READ_ENABLE = 1u << 21;
// Register 3, the in-band control: bit 12 loops the MAC back, bits 12-13 = 10 the PHY.
constexpr uint8_t GEMRA_INTERCONNECT_INBAND = 3;

}  // namespace sim
