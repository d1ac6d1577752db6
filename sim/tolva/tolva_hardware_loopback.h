// The simulated module-3 device's loopback registers: the analog windows of the first two
// generations with their SerDes blocks' loopback bits, the PHY registers whose bits loop
// a port, and the embedded boards' transceiver-block registers behind the side-band fabric.
#pragma once

#include <cstdint>

namespace sim {

// The analog window: a write of register << 8 | value stores the value; one with the read
// bit loads the register's value into the window's low byte.
constexpr uint32_t TOLVA_PAVEK_ANALOG_WINDOW = 0x04800;
constexpr uint32_t TOLVA_PAVIL_ANALOG_WINDOW = 0x14F00;
constexpr uint32_t TOLVA_ANALOG_READ = 1u << 16;
constexpr uint32_t TOLVA_ANALOG_REGISTER_SHIFT = 8;
constexpr uint32_t TOLVA_ANALOG_REGISTER_MASK = 0xFF;
// pavek's block: register 0x24 bit 0 loops the transceiver.
constexpr uint8_t TOLVA_EDUMAR_LOOPBACK = 0x24;
constexpr uint8_t TOLVA_EDUMAR_TRANSCEIVER_LOOPBACK = 1u << 0;
// pavil's block: register 0x01 selects the page; page 4 register 0x86 bit 1 loops the
// transceiver; page 7 register 0x03 reads 0x40 with the external-loopback settings.
constexpr uint8_t TOLVA_BUZMEL_PAGE = 0x01;
constexpr uint8_t TOLVA_BUZMEL_LOOPBACK_PAGE = 4;
constexpr uint8_t TOLVA_BUZMEL_LOOPBACK = 0x86;
constexpr uint8_t TOLVA_BUZMEL_LOOPBACK_ON = 1u << 1;
constexpr uint8_t TOLVA_BUZMEL_EXTERNAL_PAGE = 7;
constexpr uint8_t TOLVA_BUZMEL_EXTERNAL = 0x03;
constexpr uint8_t TOLVA_BUZMEL_EXTERNAL_ON = 0x40;

// PHY registers (MMD, register) and bits that loop the port.
struct TolvaPhyBit {
    uint8_t Mmd;
    uint16_t Register;
    uint16_t Bits;
};
constexpr TolvaPhyBit TOLVA_PHY_PCS_LOOPBACK = {3, 0x0000, 1u << 14};
constexpr TolvaPhyBit TOLVA_PHY_SYSTEM_LOOPBACK = {30, 0xC47A, 0x0803};  // the Penko PHY's system interface
constexpr TolvaPhyBit TOLVA_PHY_EXTERNAL_LOOPBACK = {1, 0xE400, 1u << 15};
// The 1 Gb/s copper PHY: clause-22 register 0 bit 14; page 6 register 18 bit 3 external.
constexpr uint8_t TOLVA_C22_CONTROL = 0;
constexpr uint16_t TOLVA_C22_LOOPBACK = 1u << 14;
constexpr uint8_t TOLVA_C22_MAC_PAGE = 6;
constexpr uint8_t TOLVA_C22_MAC_CONTROL = 18;
constexpr uint16_t TOLVA_C22_EXTERNAL_LOOPBACK = 1u << 3;

// The embedded boards' transceiver blocks (target 0, port 1 a stride higher; the KX4
// block's control on target 1): the bits that loop them.
constexpr uint32_t PENKOEM_SB_TARGET_KX4_CONTROL = 1;
constexpr uint32_t PENKOEM_TRANSCEIVER_LINK_CONTROL = 0x4010;
constexpr uint32_t PENKOEM_TRANSCEIVER_LINK_LOOPBACK = 3u << 10;  // bit 10, or bit 11 of the SFI block
constexpr uint32_t PENKOEM_TRANSCEIVER_DSP_CONTROL = 0x4E08;
constexpr uint32_t PENKOEM_TRANSCEIVER_DSP_LOOPBACK = 1u << 17;
constexpr uint32_t PENKOEM_KX4_LOOPBACK_CONTROL = 0x4000;
constexpr uint32_t PENKOEM_KX4_LOOPBACK = 1u << 5;

}  // namespace sim
