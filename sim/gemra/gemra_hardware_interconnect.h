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
// Register 3, the in-band control: bit 12 loops the MAC's frames back inside the
// interconnect (bits 12-13 = 10 name the PHY's loopback, which the PHY makes).
constexpr uint8_t GEMRA_INTERCONNECT_INBAND = 3;
constexpr uint16_t GEMRA_INTERCONNECT_INBAND_MAC_LOOPBACK = 1u << 12;

// LANPHYPC: device control bit 16 overrides the PHY's power-control line with the value of
// bit 17; driving it low power-cycles the PHY, which leaves SMBus mode, and sets extended
// control bit 2 (cycle done). Extended control bit 11 forces the interconnect into SMBus
// mode: the PHY is deaf on MDIO while it is set.
constexpr uint32_t GEMRA_CTRL_LANPHYPC_OVERRIDE = 1u << 16;
constexpr uint32_t GEMRA_CTRL_LANPHYPC_VALUE = 1u << 17;
constexpr uint32_t GEMRA_CTRL_EXT_LANPHYPC_DONE = 1u << 2;
constexpr uint32_t GEMRA_CTRL_EXT_FORCE_SMBUS = 1u << 11;
// Status bits the driver clears by writing them 0: LAN init done (set by a device or PHY
// reset) and PHY reset asserted (set by a PHY reset).
constexpr uint32_t GEMRA_STATUS_LAN_INIT_DONE = 1u << 9;
constexpr uint32_t GEMRA_STATUS_PHY_RESET_ASSERTED = 1u << 10;

}  // namespace sim
