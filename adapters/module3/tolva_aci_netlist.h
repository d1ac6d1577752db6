// The newest module-3 model's netlist and the buses only its firmware drives: node
// searches, I2C, MDIO, GPIO, the transceiver module's EEPROM, topology-device NVM and
// the port's PHY control, with the hardware layer's operations built on them.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

constexpr uint16_t TOLVA_ACI_OPC_SET_PORT_PHY_CTRL = 0x0622;
constexpr uint16_t TOLVA_ACI_OPC_GET_LINK_TOPO = 0x06E0;
constexpr uint16_t TOLVA_ACI_OPC_GET_NETLIST_NODE = 0x06E1;
constexpr uint16_t TOLVA_ACI_OPC_READ_I2C = 0x06E2;
constexpr uint16_t TOLVA_ACI_OPC_WRITE_I2C = 0x06E3;
constexpr uint16_t TOLVA_ACI_OPC_READ_MDIO = 0x06E4;
constexpr uint16_t TOLVA_ACI_OPC_WRITE_MDIO = 0x06E5;
constexpr uint16_t TOLVA_ACI_OPC_SET_GPIO = 0x06EC;
constexpr uint16_t TOLVA_ACI_OPC_GET_GPIO = 0x06ED;
constexpr uint16_t TOLVA_ACI_OPC_SFF_EEPROM = 0x06EE;
constexpr uint16_t TOLVA_ACI_OPC_PROG_TOPO_DEV_NVM = 0x06F2;
constexpr uint16_t TOLVA_ACI_OPC_READ_TOPO_DEV_NVM = 0x06F3;

// Node types and part numbers of the netlist devices this system looks for.
constexpr uint8_t TOLVA_NODE_TYPE_SW_EXPANDER = 1;
constexpr uint8_t TOLVA_NODE_TYPE_CGU = 9;
constexpr uint8_t TOLVA_NODE_TYPE_GNSS = 11;
constexpr uint8_t TOLVA_NODE_TYPE_MEDIA_CHECK = 38;
constexpr uint8_t TOLVA_PART_SW_EXPANDER = 0x21;
constexpr uint8_t TOLVA_PART_CGU = 0x24;
constexpr uint8_t TOLVA_PART_GNSS = 0x48;
constexpr uint32_t TOLVA_NETLIST_SEARCH_NODES = 10;

// Context bytes of a link topology address.
constexpr uint8_t TOLVA_TOPO_CTX_PHY = 0x50;
constexpr uint8_t TOLVA_TOPO_CTX_NODE = 0x40;

// Control bits of the port's PHY control command.
constexpr uint8_t TOLVA_PHY_CTRL_TAKE = 0x10;
constexpr uint8_t TOLVA_PHY_CTRL_SECOND = 0x08;
constexpr uint8_t TOLVA_PHY_CTRL_RESET = 0x22;

// A node-search template: bytes 16-31 of the 0x06E0 descriptor.
struct tolva_aci_topo_template {
    uint8_t bytes[16];
};

// A link topology address of a PHY (context 0x50, the LAN id in byte 3) or of a node
// (context 0x40, the handle in bytes 4-5), as the low 6 bytes of the value.
uint64_t tolva_topo_addr_phy(uint8_t LanId);
uint64_t tolva_topo_addr_node(uint16_t Handle);

int32_t tolva_aci_set_port_phy_ctrl(tolva_hw* hw, uint8_t Port, uint8_t Control, uint8_t Extra);
int32_t tolva_aci_get_link_topo_handle(tolva_hw* hw, const tolva_aci_topo_template* Template, uint8_t* Part,
                                       uint16_t* Handle);
int32_t tolva_aci_get_netlist_node(tolva_hw* hw, const uint8_t Parameters[16], uint16_t* Handle);
int32_t tolva_aci_read_i2c(tolva_hw* hw, uint64_t Topology, uint16_t SecondAddress, uint16_t Register,
                           uint8_t Parameters, uint8_t* Data);
int32_t tolva_aci_write_i2c(tolva_hw* hw, uint64_t Topology, uint16_t SecondAddress, uint16_t Register,
                            uint8_t Parameters, const uint8_t* Data);
int32_t tolva_aci_read_mdio(tolva_hw* hw, uint64_t Topology, uint8_t Device, bool Clause45, uint16_t Register,
                            uint16_t* Value);
int32_t tolva_aci_write_mdio(tolva_hw* hw, uint64_t Topology, uint8_t Device, bool Clause45, uint16_t Register,
                             uint16_t Value);
int32_t tolva_aci_set_gpio(tolva_hw* hw, uint16_t Handle, uint8_t Pin, bool Value);
int32_t tolva_aci_get_gpio(tolva_hw* hw, uint16_t Handle, uint8_t Pin, bool* Value);
int32_t tolva_aci_sff_eeprom(tolva_hw* hw, uint16_t Port, uint8_t BusAddress, uint16_t Offset, uint8_t Bank,
                             uint8_t Page, uint8_t* Buffer, uint16_t Length, bool Write);
int32_t tolva_aci_prog_topo_dev_nvm(tolva_hw* hw, uint32_t Parameter);
int32_t tolva_aci_read_topo_dev_nvm(tolva_hw* hw, uint32_t Parameter, uint32_t Start, uint8_t* Data, uint16_t Length);

int32_t tolva_find_netlist_node(tolva_hw* hw, uint8_t NodeType, uint8_t Part, uint16_t* Handle);
bool tolva_cgu_in_netlist(tolva_hw* hw);
bool tolva_gnss_in_netlist(tolva_hw* hw);
int32_t tolva_read_sw_expander_pin(tolva_hw* hw, uint16_t Register, uint8_t* Value);
int32_t tolva_write_sw_expander_pin(tolva_hw* hw, uint16_t Register, uint8_t Value);
int32_t tolva_read_i2c_sff8472_Pesvo(tolva_hw* hw, uint8_t Offset, uint8_t* Value);
int32_t tolva_read_i2c_eeprom_Pesvo(tolva_hw* hw, uint8_t Offset, uint8_t* Value);
int32_t tolva_write_i2c_eeprom_Pesvo(tolva_hw* hw, uint8_t Offset, uint8_t Value);
int32_t tolva_reset_phy_Pesvo(tolva_hw* hw);
