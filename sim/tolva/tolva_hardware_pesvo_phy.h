// The newest module-3 model's PHY, link and board devices as its simulated firmware
// knows them: the PHY and link opcodes, report modes and record layouts, the PHY types
// of the port kinds (a copper port, or a cage with its module), the netlist nodes, and
// where the firmware keeps its PHY, link and bus state among its own registers.
#pragma once

#include <cstdint>

namespace sim {

// Opcodes.
constexpr uint16_t PESVO_OPC_GET_PHY_CAPS = 0x0600;
constexpr uint16_t PESVO_OPC_SET_PHY_CFG = 0x0601;
constexpr uint16_t PESVO_OPC_RESTART_AN = 0x0605;
constexpr uint16_t PESVO_OPC_GET_LINK_INFO = 0x0607;
constexpr uint16_t PESVO_OPC_SET_EVENT_MASK = 0x0613;
constexpr uint16_t PESVO_OPC_SET_PHY_LOOPBACK = 0x0619;
constexpr uint16_t PESVO_OPC_SET_PORT_PHY_CTRL = 0x0622;
constexpr uint16_t PESVO_OPC_SET_TDR_TEST = 0x0624;
constexpr uint16_t PESVO_OPC_GET_TDR_RESULTS = 0x0625;
constexpr uint16_t PESVO_OPC_GET_LINK_TOPO = 0x06E0;
constexpr uint16_t PESVO_OPC_GET_NETLIST_NODE = 0x06E1;
constexpr uint16_t PESVO_OPC_READ_I2C = 0x06E2;
constexpr uint16_t PESVO_OPC_WRITE_I2C = 0x06E3;
constexpr uint16_t PESVO_OPC_READ_MDIO = 0x06E4;
constexpr uint16_t PESVO_OPC_WRITE_MDIO = 0x06E5;
constexpr uint16_t PESVO_OPC_SET_GPIO = 0x06EC;
constexpr uint16_t PESVO_OPC_GET_GPIO = 0x06ED;
constexpr uint16_t PESVO_OPC_SFF_EEPROM = 0x06EE;
constexpr uint16_t PESVO_OPC_PROG_TOPO_DEV_NVM = 0x06F2;
constexpr uint16_t PESVO_OPC_READ_TOPO_DEV_NVM = 0x06F3;

// A node, pin or bus device the netlist does not have.
constexpr uint16_t PESVO_RC_NOT_FOUND = 2;

// Report modes of get-PHY-capabilities (bytes 18-19).
constexpr uint16_t PESVO_REPORT_NO_MEDIA = 0;
constexpr uint16_t PESVO_REPORT_MEDIA = 2;
constexpr uint16_t PESVO_REPORT_ACTIVE = 4;
constexpr uint16_t PESVO_REPORT_DEFAULT = 8;
constexpr uint32_t PESVO_PHY_CAPS_BYTES = 560;
constexpr uint32_t PESVO_LINK_INFO_BYTES = 51;
constexpr uint32_t PESVO_PHY_CFG_BYTES = 24;

// Caps bits: pause (bit 0 transmit, bit 1 receive), bit 2 powered down; 3 and 5 ask the
// firmware to apply the configuration and are not kept.
constexpr uint8_t PESVO_CAPS_PAUSE = 0x03;
constexpr uint8_t PESVO_CAPS_PAUSE_TX = 0x01;
constexpr uint8_t PESVO_CAPS_PAUSE_RX = 0x02;
constexpr uint8_t PESVO_CAPS_LOW_POWER = 0x04;
constexpr uint8_t PESVO_CAPS_KEPT = 0x07;
// Link-info bits.
constexpr uint8_t PESVO_LINK_UP = 0x01;
constexpr uint8_t PESVO_MEDIA_AVAILABLE = 0x40;
constexpr uint8_t PESVO_AN_COMPLETED = 0x01;
constexpr uint8_t PESVO_AN_PAUSE_TX = 0x20;
constexpr uint8_t PESVO_AN_PAUSE_RX = 0x40;
constexpr uint8_t PESVO_EXT_TEMP_ALARM = 0x01;
constexpr uint16_t PESVO_MAX_FRAME = 9728;

// The port's PHY: identity and firmware version.
constexpr uint32_t PESVO_PHY_ID = 0x2B2B0001;
constexpr uint16_t PESVO_PHY_FW_VERSION = 0x0204;
constexpr uint16_t PESVO_EEE_CAP = 0x0007;

// PHY-type bits (phy_type_low) and the link-speed codes of each speed group.
constexpr uint64_t PesvoType(uint32_t Bit) { return 1ull << Bit; }
struct PesvoSpeedGroup {
    uint32_t Mbps;
    uint16_t Code;   // the link-info speed code
    uint64_t Types;  // phy_type_low bits
};
// Fastest first: a link runs on the fastest group both ends have.
constexpr PesvoSpeedGroup PesvoSpeedGroups[] = {
    {10000, 32, 0x7F000},  // bits 12-18
    {5000, 16, 0xC00},     // bits 10-11
    {2500, 8, 0x380},      // bits 7-9
    {1000, 4, 0x7C},       // bits 2-6
    {100, 2, 0x3},         // bits 0-1
};
// A copper port: 100 Mb to 10 Gb BASE-T.
constexpr uint64_t PESVO_COPPER_TYPES =
    PesvoType(0) | PesvoType(2) | PesvoType(7) | PesvoType(10) | PesvoType(12);
// A cage: what any module could bring.
constexpr uint64_t PESVO_CAGE_TYPES = PesvoType(3) | PesvoType(4) | PesvoType(13) | PesvoType(14) |
                                      PesvoType(15) | PesvoType(17);

// Netlist nodes of the board (0x06E0 byte 18 type, byte 19 index; answer 20-21 handle,
// 22 part number).
struct PesvoNetlistNode {
    uint8_t Type;
    uint8_t Part;
    uint16_t Handle;
};
constexpr uint8_t PESVO_NODE_CGU = 9;
constexpr uint8_t PESVO_NODE_GNSS = 11;
constexpr uint16_t PESVO_GNSS_HANDLE = 0x030B;
constexpr PesvoNetlistNode PesvoNetlist[] = {
    {1, 0x21, 0x0101},                                // the I/O expander with the GNSS receiver's enable pins
    {PESVO_NODE_CGU, 0x24, 0x0209},                   // the clock generation unit
    {PESVO_NODE_GNSS, 0x48, PESVO_GNSS_HANDLE},       // the GNSS receiver
};

// Where the firmware keeps its state, among its own registers above every BAR.
constexpr uint32_t PesvoPhyState = 0xFFFFE300;
constexpr uint32_t PesvoCfgSet = PesvoPhyState + 0x00;       // 1: a configuration was set
constexpr uint32_t PesvoCfgTypesLow = PesvoPhyState + 0x04;  // and +0x08
constexpr uint32_t PesvoCfgTypesHigh = PesvoPhyState + 0x0C; // and +0x10
constexpr uint32_t PesvoCfgCaps = PesvoPhyState + 0x14;      // caps | low power << 8 | EEE << 16
constexpr uint32_t PesvoCfgMore = PesvoPhyState + 0x18;      // EEER | FEC << 16 | compliance << 24
constexpr uint32_t PesvoEventMask = PesvoPhyState + 0x1C;
constexpr uint32_t PesvoLinkEvents = PesvoPhyState + 0x20;   // link-status events on
constexpr uint32_t PesvoPhyLoopback = PesvoPhyState + 0x24;
constexpr uint32_t PesvoTdrStarted = PesvoPhyState + 0x28;
constexpr uint32_t PesvoTdrStartLow = PesvoPhyState + 0x30;   // the host clock at the start, low word
constexpr uint32_t PesvoTdrStartHigh = PesvoPhyState + 0x34;  // and high word
// The cable test's answer: its status (byte 16) and each pair's termination code.
constexpr uint8_t PESVO_TDR_RUNNING = 0;
constexpr uint8_t PESVO_TDR_COMPLETE = 1;
constexpr uint8_t PESVO_TDR_NOT_STARTED = 2;
constexpr uint8_t PESVO_TDR_INVALID = 0;
constexpr uint8_t PESVO_TDR_PAIR_OK = 1;
constexpr uint8_t PESVO_TDR_PAIR_OPEN = 2;
constexpr uint8_t PESVO_TDR_INTRA_PAIR_SHORT = 3;
constexpr uint8_t PESVO_TDR_INTER_PAIR_SHORT = 4;
constexpr uint32_t PesvoPhyControl = PesvoPhyState + 0x2C;   // the last 0x0622 control byte
constexpr uint32_t PesvoMdioRegisters = 0xFF000000;          // + (device << 16 | register) * 4
constexpr uint32_t PesvoGpioPins = 0xFF800000;               // + (handle << 8 | pin) * 4
constexpr uint32_t PesvoI2cBytes = 0xFF900000;               // + (handle << 16 | register) * 4
constexpr uint32_t PesvoModuleBytes = 0xFFA00000;            // + (address << 8 | offset) * 4, written bytes + 0x100

// A read of the topology device's NVM: bytes 1 to 8 from its start address.
constexpr uint32_t PESVO_TOPO_NVM_MAX = 8;

}  // namespace sim
