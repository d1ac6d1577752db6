// The femar-family boards whose medium is not a plain copper PHY, as the simulated device
// knows them: the link mode extended control comes up with, the SFP cage with its module's
// EEPROM behind the I2C command register (and a copper module's SGMII PHY there too), the
// PCS of the SerDes ports, and the media-swap PHY's fibre side.
#pragma once

#include <cstdint>

namespace sim {

// Extended control: the link mode in bits 22-23 (0 internal PHY, 1 1000BASE-KX, 2 SGMII,
// 3 SerDes), kept over a MAC reset; bit 7 set switches the SFP cage's power off.
constexpr uint32_t GEMRA_CTRL_EXT_LINK_MODE_SHIFT = 22;
constexpr uint32_t GEMRA_CTRL_EXT_LINK_MODE_MASK = 0x3u << GEMRA_CTRL_EXT_LINK_MODE_SHIFT;
constexpr uint32_t GEMRA_CTRL_EXT_CAGE_OFF = 1u << 7;
constexpr uint32_t GEMRA_LINK_MODE_KX = 1;
constexpr uint32_t GEMRA_LINK_MODE_SGMII = 2;
constexpr uint32_t GEMRA_LINK_MODE_SERDES = 3;
// The SerDes control register: bit 4 loops the SerDes back (0x410 on, 0x400 off), which
// brings the PCS link up at 1000 full whatever the module sees.
constexpr uint32_t GEMRA_SCTL = 0x00024;
constexpr uint32_t GEMRA_SCTL_LOOPBACK = 1u << 4;
// Device control bit 6 sets the link up on a SerDes port.
constexpr uint32_t GEMRA_CTRL_SET_LINK_UP = 1u << 6;

// The I2C command register: data bits 0-15, the module memory address (0-511) from bit 16
// or a PHY register from bit 16 with the PHY address (1-7) in bits 24-26; read opcode bit
// 27, ready bit 29, error bit 31. A PHY register's two bytes travel swapped; a module
// memory access moves the addressed byte in bits 0-7 and the next one in bits 8-15.
constexpr uint32_t GEMRA_I2CCMD = 0x01028;
constexpr uint32_t GEMRA_I2CCMD_ADDRESS_SHIFT = 16;
constexpr uint32_t GEMRA_I2CCMD_MODULE_ADDRESS_MASK = 0x1FF;
constexpr uint32_t GEMRA_I2CCMD_PHY_SHIFT = 24;
constexpr uint32_t GEMRA_I2CCMD_PHY_MASK = 0x7;
constexpr uint32_t GEMRA_I2CCMD_READ = 1u << 27;
constexpr uint32_t GEMRA_I2CCMD_READY = 1u << 29;
constexpr uint32_t GEMRA_I2CCMD_ERROR = 1u << 31;

// The PCS: configuration (bit 3 enable), link control (bit 4 forced speed and duplex, bit
// 16 autonegotiation on), link status (bit 0 link, bit 1 100 Mb/s, bit 2 1000 Mb/s, bit 3
// full duplex, bit 4 synchronised, bit 16 autonegotiation complete), advertisement.
constexpr uint32_t GEMRA_PCS_CFG = 0x04200;
constexpr uint32_t GEMRA_PCS_LCTL = 0x04208;
constexpr uint32_t GEMRA_PCS_LSTS = 0x0420C;
constexpr uint32_t GEMRA_PCS_ANADV = 0x04218;
constexpr uint32_t GEMRA_PCS_LCTL_AUTONEG = 1u << 16;
constexpr uint32_t GEMRA_PCS_LSTS_LINK = 1u << 0;
constexpr uint32_t GEMRA_PCS_LSTS_100 = 1u << 1;
constexpr uint32_t GEMRA_PCS_LSTS_1000 = 1u << 2;
constexpr uint32_t GEMRA_PCS_LSTS_FULL = 1u << 3;
constexpr uint32_t GEMRA_PCS_LSTS_SYNC = 1u << 4;
constexpr uint32_t GEMRA_PCS_LSTS_AUTONEG_DONE = 1u << 16;

// The module EEPROM (page A0h and the diagnostics page after it, 512 bytes): identifier
// (2 SFF, 3 SFP), connector, the Ethernet compliance byte 6 (bit 0 1000BASE-SX, 1
// 1000BASE-LX, 3 1000BASE-T, 5 100BASE-FX), the nominal rate in 100 Mb/s, the vendor's
// name and part number, and the base checksum over bytes 0-62.
constexpr uint32_t GEMRA_SFP_BYTES = 512;
constexpr uint8_t GEMRA_SFP_IDENTIFIER = 0;
constexpr uint8_t GEMRA_SFP_CONNECTOR = 2;
constexpr uint8_t GEMRA_SFP_ETH_FLAGS = 6;
constexpr uint8_t GEMRA_SFP_RATE = 12;
constexpr uint8_t GEMRA_SFP_VENDOR_NAME = 20;
constexpr uint8_t GEMRA_SFP_VENDOR_PART = 40;
constexpr uint8_t GEMRA_SFP_CHECKSUM = 63;
constexpr uint8_t GEMRA_SFP_ID_SFF = 2;
constexpr uint8_t GEMRA_SFP_ID_SFP = 3;
constexpr char GEMRA_SFP_VENDOR[] = "SIMULATED SFP   ";  // 16 bytes, space-padded

// A module the cage can hold (the sfp_module knob names it): its identifier, compliance
// byte, connector, rate and part number; `Sgmii` modules carry a copper PHY answering on
// the I2C command register at PhyAddress.
struct GemraSfpModule {
    const char* Name;
    uint8_t Identifier;
    uint8_t EthFlags;
    uint8_t Connector;
    uint8_t Rate;
    uint32_t Speed;  // Mb/s of the link it brings up
    bool Sgmii;
    const char* Part;
};
constexpr uint8_t GEMRA_SFP_PHY_ADDRESS = 3;
constexpr GemraSfpModule GemraSfpModules[] = {
    {"sx", GEMRA_SFP_ID_SFP, 0x01, 0x07, 13, 1000, false, "SX-1000"},
    {"lx", GEMRA_SFP_ID_SFP, 0x02, 0x07, 13, 1000, false, "LX-1000"},
    {"sff", GEMRA_SFP_ID_SFF, 0x01, 0x07, 13, 1000, false, "SFF-1000"},
    {"fx", GEMRA_SFP_ID_SFP, 0x20, 0x07, 1, 100, false, "FX-100"},
    {"t", GEMRA_SFP_ID_SFP, 0x08, 0x22, 13, 1000, true, "T-1000"},
    {"unknown", GEMRA_SFP_ID_SFP, 0x00, 0x07, 13, 1000, false, "XX-0000"},
    {"gbic", 0x01, 0x01, 0x07, 13, 1000, false, "GBIC-1000"},
};

// The boards (by device ID): the link mode extended control comes up with, whether a
// copper PHY answers on the MDI control register, whether the port has an SFP cage, and
// whether its status register's speed strap (bits 12-13) says 2500 Mb/s (01). A board
// with neither PHY nor cage is a backplane port: its PCS has the board's link at 1000 full.
constexpr uint32_t GEMRA_STATUS_STRAP_2500 = 1u << 12;
struct GemraMediaBoard {
    uint16_t DeviceId;
    uint32_t LinkMode;
    bool MdioPhy;
    bool Cage;
    bool Strap2500 = false;
};
constexpr GemraMediaBoard GemraMediaBoards[] = {
    {0x1522, GEMRA_LINK_MODE_SERDES, false, true},  // kavro with an SFP cage
    {0x150E, 0, true, false},                        // fetru with the media-swap PHY
    // The test-only kavsi boards (gemra_hardware.h).
    {0x1F40, GEMRA_LINK_MODE_KX, false, false},
    {0x1F45, GEMRA_LINK_MODE_KX, false, false, true},
    {0x1F43, 0, true, false},
};

// The media-swap PHY: page 2 register 16 bits 7-9 the media it picks by itself (2 copper or
// SGMII, 3 copper or 1000BASE-X; it comes up in mode 3, and a PHY reset keeps the field);
// page 1 of registers 0-15 is its fibre side, whose status register 1 shows that side's
// link (bit 2), as do bit 15 of its register 5 (the SGMII partner's link, mode 2) and bit
// 10 of its register 17 (the fibre specific status, mode 3).
constexpr uint8_t GEMRA_MEDIA_SWAP_MODE_PAGE = 2;
constexpr uint8_t GEMRA_MEDIA_SWAP_MODE_REGISTER = 16;
constexpr uint32_t GEMRA_MEDIA_SWAP_MODE_SHIFT = 7;
constexpr uint16_t GEMRA_MEDIA_SWAP_MODE_DEFAULT = 3;
constexpr uint8_t GEMRA_MEDIA_SWAP_FIBER_PAGE = 1;
constexpr uint8_t GEMRA_MEDIA_SWAP_SGMII_PARTNER = 5;
constexpr uint16_t GEMRA_MEDIA_SWAP_SGMII_LINK = 1u << 15;
constexpr uint8_t GEMRA_MEDIA_SWAP_FIBER_STATUS = 17;
constexpr uint16_t GEMRA_MEDIA_SWAP_FIBER_LINK = 1u << 10;

}  // namespace sim
