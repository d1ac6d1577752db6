// The simulated module-5 port's link and PHY definitions: the PHY and link opcodes, the
// firmware's answers to them, the MAC registers of the link and of the MDIO controller,
// and where the port keeps its link model among the function's registers.
#pragma once

#include <cstdint>

namespace sim {

enum : uint16_t {
    QorvOpClearPxeMode = 0x0110,
    QorvOpGetPhyAbilities = 0x0600,
    QorvOpSetPhyConfig = 0x0601,
    QorvOpSetLinkRestartAn = 0x0605,
    QorvOpGetLinkStatus = 0x0607,
    QorvOpSetPhyIntMask = 0x0613,
    QorvOpLocalAdvertisement = 0x0614,
    QorvOpPartnerAdvertisement = 0x0616,
    QorvOpSetLoopback = 0x0618,
    QorvOpSetPhyDebug = 0x0622,
    QorvOpRunPhyActivity = 0x0626,
    QorvOpSetPhyRegister = 0x0628,
    QorvOpGetPhyRegister = 0x0629,
};
constexpr uint16_t QorvRcAgain = 8;  // the link's answer while the PHY is busy
constexpr uint16_t QorvPhyAbilitiesSize = 536;
constexpr uint8_t QorvPhyActivityDone = 4;
constexpr uint16_t QorvLinkMaxFrame = 9728;

// Link information bits.
constexpr uint8_t QorvLinkUp = 0x01;
constexpr uint8_t QorvLinkMedia = 0x40;
constexpr uint8_t QorvAnPauseTx = 0x20;
constexpr uint8_t QorvAnPauseRx = 0x40;
constexpr uint8_t QorvAbilityPauseTx = 0x01;
constexpr uint8_t QorvAbilityPauseRx = 0x02;
constexpr uint8_t QorvAbilityAn = 0x10;  // the PHY can auto-negotiate

// PHY interfaces of the PHY-register commands.
constexpr uint8_t QorvPhyExternal = 1;
constexpr uint8_t QorvPhyModule = 2;
constexpr uint8_t QorvPhyEepromMailbox = 3;

// MAC registers.
constexpr uint32_t QORV_REG_LINK_STATE = 0x1E2420;  // + 4 x port: bit 30 up, bits 27-29 speed
constexpr uint32_t QORV_LINK_STATE_UP = 1u << 30;
constexpr uint32_t QORV_LINK_STATE_SPEED_SHIFT = 27;
constexpr uint32_t QORV_REG_MDIO_COMMAND = 0x8818C;  // + 4 x MDIO port
constexpr uint32_t QORV_REG_MDIO_DATA = 0x8819C;
constexpr uint32_t QORV_REG_MDIO_ADDRESSES = 0x881C0;
constexpr uint32_t QORV_MDIO_BUSY = 1u << 30;
constexpr uint32_t QORV_MDIO_CLAUSE45 = 1u << 31;
constexpr uint32_t QORV_MDIO_START22 = 1u << 28;
constexpr uint32_t QORV_MDIO_OP_SHIFT = 26;
constexpr uint32_t QORV_MDIO_PHY_SHIFT = 21;
constexpr uint32_t QORV_MDIO_DEVICE_SHIFT = 16;
constexpr uint8_t QorvMdioPorts = 4;
constexpr uint8_t QorvDefaultPhyAddressBase = 0x10;  // port p's PHY answers at 0x10 + p

constexpr uint32_t QORV_MDIO_PHY_PORTS_SHIFT = 1;  // of the address registers: bits 1-4 the PHY ports
constexpr uint32_t QORV_MDIO_ADDRESS_SHIFT = 5;     // then five bits per PHY port's address
constexpr uint16_t QorvMdioNobody = 0xFFFF;         // what a frame to an address nobody answers reads

// Low-power-idle counters; the firmware's PHY activity reports the same two.
constexpr uint32_t QORV_REG_LPI_TX_COUNT = 0x1E43C0;
constexpr uint32_t QORV_REG_LPI_RX_COUNT = 0x1E43A0;

// Sideband engine: bits 0-15 register, 16 port, 28-30 destination, 31 busy, 18-19 error.
constexpr uint32_t QORV_REG_SIDEBAND_COMMAND = 0xBE708;
constexpr uint32_t QORV_REG_SIDEBAND_DATA = 0xBE70C;
constexpr uint32_t QORV_SIDEBAND_BUSY = 1u << 31;
constexpr uint32_t QORV_SIDEBAND_ERROR = 1u << 18;
// The registers behind the sideband engine among the function's registers.
constexpr uint32_t QorvSidebandRegisters = 0xEC000000;
inline uint32_t QorvSidebandRegister(uint32_t Command)
{
    return QorvSidebandRegisters | ((Command >> 28) & 0x7u) << 17 | (Command & 0x1FFFFu);
}

// I2C parameters registers (+ 4 x port): the lines of the bit-bang interface.
constexpr uint32_t QORV_REG_I2C_PARAMETERS = 0x881AC;
constexpr uint32_t QORV_I2C_BIT_BANG = 1u << 8;
constexpr uint32_t QORV_I2C_CLOCK_OUT = 1u << 9;
constexpr uint32_t QORV_I2C_DATA_OUT = 1u << 10;
constexpr uint32_t QORV_I2C_DATA_RELEASE = 1u << 11;
constexpr uint32_t QORV_I2C_DATA_IN = 1u << 12;
constexpr uint32_t QORV_I2C_CLOCK_RELEASE = 1u << 13;
constexpr uint32_t QORV_I2C_CLOCK_IN = 1u << 14;
constexpr uint32_t QORV_MDIO_I2C_SELECT = 1u << 0;  // of the address registers: the port's PHY sits on I2C

// I2C command registers (+ 4 x port): bits 0-15 data, 16-23 register, 24-26 device, 27 read.
constexpr uint32_t QORV_REG_I2C_COMMAND = 0x881E0;
constexpr uint32_t QORV_I2C_READ = 1u << 27;
constexpr uint32_t QORV_I2C_READY = 1u << 29;
constexpr uint32_t QORV_I2C_ERROR = 1u << 31;
constexpr uint8_t QorvI2cPorts = 4;
constexpr uint8_t QorvI2cModuleEeprom = 0;  // device field of I2C address 0xA0
constexpr uint8_t QorvI2cPhyIdNvm = 4;      // of 0xA8
// The bytes of the I2C devices behind the ports.
constexpr uint32_t QorvI2cBytes = 0xE8000000;
inline uint32_t QorvI2cByte(uint8_t Port, uint8_t Device, uint8_t Register)
{
    return QorvI2cBytes | uint32_t{Port & 0x3u} << 16 | uint32_t{Device & 0x7u} << 8 | Register;
}

// The port's link model among the function's registers, above every BAR.
constexpr uint32_t QorvLinkModel = 0xFFFFFE00;
constexpr uint32_t QorvLinkConfigured = QorvLinkModel + 0x00;  // 1 after a set-configuration
constexpr uint32_t QorvLinkPhyTypes = QorvLinkModel + 0x04;
constexpr uint32_t QorvLinkBytes = QorvLinkModel + 0x08;    // speeds, abilities, FEC, extended types
constexpr uint32_t QorvLinkLoopback = QorvLinkModel + 0x0C;  // the set-loopback mode byte
constexpr uint32_t QorvLinkEvents = QorvLinkModel + 0x10;    // link-status events on
constexpr uint32_t QorvLinkAdvertLow = QorvLinkModel + 0x14;
constexpr uint32_t QorvLinkAdvertHigh = QorvLinkModel + 0x18;
constexpr uint32_t QorvLinkPhyDebug = QorvLinkModel + 0x1C;
// The external PHY's loopback bits as its registers hold them (a bit per row of the link
// model's table of loopback registers).
constexpr uint32_t QorvLinkPhyLoopback = QorvLinkModel + 0x20;
constexpr uint32_t QorvLinkReported = QorvLinkModel + 0x24;  // bit 31 known, bit 0 up: the link as last told
// Whether a device pulls a port's data line low (+ 4 x port).
constexpr uint32_t QorvI2cPulledLow = QorvLinkModel + 0x60;
// The external PHY's registers: interface, MMD and register folded into one offset.
constexpr uint32_t QorvPhyRegisters = 0xE0000000;
inline uint32_t QorvPhyRegister(uint8_t Interface, uint8_t Mmd, uint16_t Register)
{
    return QorvPhyRegisters | uint32_t{Interface & 0x3u} << 21 | uint32_t{Mmd & 0x1Fu} << 16 | Register;
}

}  // namespace sim
