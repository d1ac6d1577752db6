// The module-3 device's PHY side as the simulated device knows it: the management
// interface's command and data registers, the I2C control register with its line bits,
// and the models' PHY and cage at power-up.
#pragma once

#include <cstdint>

namespace sim {

// MDI command and address: register (bits 0-15), MMD or clause-22 register (16-20), PHY
// address (21-25), operation (26-27), clause-22 frame (28-29 = 1), start/busy (bit 30).
constexpr uint32_t TOLVA_MSCA = 0x0425C;
constexpr uint32_t TOLVA_MSCA_BUSY = 1u << 30;
constexpr uint32_t TOLVA_MSCA_MMD_SHIFT = 16;
constexpr uint32_t TOLVA_MSCA_PHY_SHIFT = 21;
constexpr uint32_t TOLVA_MSCA_OP_SHIFT = 26;
constexpr uint32_t TOLVA_MSCA_FRAME_SHIFT = 28;
constexpr uint32_t TOLVA_MSCA_OP_ADDRESS = 0;
constexpr uint32_t TOLVA_MSCA_OP_WRITE = 1;
constexpr uint32_t TOLVA_MSCA_OP_READ_C22 = 2;
constexpr uint32_t TOLVA_MSCA_OP_READ = 3;
constexpr uint32_t TOLVA_MSCA_FRAME_C22 = 1;
// MDI data: bits 0-15 written, bits 16-31 read.
constexpr uint32_t TOLVA_MSRWD = 0x04260;
constexpr uint32_t TOLVA_MSRWD_READ_SHIFT = 16;
// Management control: bit 0 the veto on PHY resets.
constexpr uint32_t TOLVA_MMNGC = 0x042D0;

// I2C control of the first generations: clock in and out, data in and out.
constexpr uint32_t TOLVA_I2CCTL = 0x00028;
constexpr uint32_t TOLVA_I2C_CLK_IN = 1u << 0;
constexpr uint32_t TOLVA_I2C_CLK_OUT = 1u << 1;
constexpr uint32_t TOLVA_I2C_DATA_IN = 1u << 2;
constexpr uint32_t TOLVA_I2C_DATA_OUT = 1u << 3;

// Link-mode select (AUTOC bits 13-15) of the 1 Gb/s modes, the link-disable bits of
// AUTOC2, the autonegotiation state of the link-partner register, and the module-present
// pin of the extended SDP register.
constexpr uint32_t TOLVA_AUTOC_LMS_MASK = 0xE000;
constexpr uint32_t TOLVA_AUTOC_LMS_1G_MODES[] = {0x0000, 0x4000, 0xA000};
// The link-mode select values by what they advertise, and the autonegotiating modes'
// speed bits: 10GBASE-KR (16), 1000BASE-KX (30), 10GBASE-KX4 (31).
constexpr uint32_t TOLVA_AUTOC_LMS_1G = 0x0000;
constexpr uint32_t TOLVA_AUTOC_LMS_10G = 0x2000;
constexpr uint32_t TOLVA_AUTOC_LMS_1G_AN = 0x4000;
constexpr uint32_t TOLVA_AUTOC_LMS_10G_SERIAL = 0x6000;
constexpr uint32_t TOLVA_AUTOC_LMS_1G_100M = 0xA000;
constexpr uint32_t TOLVA_AUTOC_LMS_KX4_KX_KR_SGMII = 0xE000;
constexpr uint32_t TOLVA_AUTOC_KR_SUPPORTED = 1u << 16;
constexpr uint32_t TOLVA_AUTOC_KX_SUPPORTED = 1u << 30;
constexpr uint32_t TOLVA_AUTOC_KX4_SUPPORTED = 1u << 31;
constexpr uint32_t TOLVA_AUTOC2_LINK_DISABLE = 0x70000000;
constexpr uint32_t TOLVA_LINKS_AN_COMPLETE = 1u << 31;
constexpr uint32_t TOLVA_LINKS_SPEED_SHIFT = 28;
constexpr uint32_t TOLVA_LINKS_SPEED_ALT = 1u << 27;  // with the 10 Gb/s field: 2.5 Gb/s
constexpr uint32_t TOLVA_ANLP1 = 0x042B0;
constexpr uint32_t TOLVA_ANLP1_AN_RUNNING = 0x1u << 16;
constexpr uint32_t TOLVA_SDP_MODULE_PRESENT = 1u << 2;
// The embedded boards wire their cage's module-present pin to pin 0.
constexpr uint32_t TOLVA_SDP_EMBEDDED_MODULE_PRESENT = 1u << 0;

// The models' PHY and cage where the board description names none.
struct TolvaPortDefault {
    uint16_t DeviceId;
    const char* Phy;     // "" none
    uint8_t PhyAddress;
    const char* Module;  // "" no cage
    uint32_t Autoc;      // the link-mode registers the NVM loads at a reset
    uint32_t Autoc2;
};
constexpr TolvaPortDefault TolvaPortDefaults[] = {
    {0x10FB, "", 0, "sr_sx", 0x6000, 0x20000},  // SFI at 10 Gb/s
    {0x10C6, "nl", 1, "sr_sx", 0x2000, 0},      // the NL PHY in front of the cage
    {0x10C8, "tn", 0, "", 0x2000, 0},           // 10GBASE-T
    {0x10DD, "", 0, "", 0xC000C000, 0},         // CX4, KX4 and KX offered
    {0x1528, "copper_t", 0, "", 0xC000, 0},     // the internal 10GBASE-T PHY
    {0x1512, "copper_t", 0, "", 0xC000, 0},
    {0xF0C2, "copper_t", 0, "", 0xC000, 0},     // the FPGA part carries the same PHY
    {0x1563, "penko_t", 0, "", 0xC000, 0},      // Penko's 10GBASE-T PHY
    // The embedded boards: cages, the external copper PHYs, the retimer of 0x15CE on MDIO.
    {0x15AC, "", 0, "sr_sx", 0xC000, 0},
    {0x15C4, "", 0, "sr_sx", 0xC000, 0},
    {0x15CE, "generic", 31, "sr_sx", 0xC000, 0},
    {0x15AD, "ext_t", 0, "", 0xC000, 0},
    {0x15C8, "ext_t", 1, "", 0xC000, 0},
    {0x15AE, "ext_1g_t", 0, "", 0xC000, 0},
    // The firmware's 1 Gb/s PHY also answers on clause 22 (its loopback bits).
    {0x15E4, "ext_1g_t", 0, "", 0xC000, 0},
    {0x15E5, "ext_1g_t", 0, "", 0xC000, 0},
};
// The first generation's link status gives the speed in bit 29 alone (set: 10 Gb/s).
constexpr uint32_t TOLVA_LINKS_PAVEK_10G = 1u << 29;

}  // namespace sim
