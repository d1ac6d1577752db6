// The newest module-3 model's netlist and firmware-driven buses: node searches (any
// failure reads as "not supported"), I2C, MDIO, GPIO, the transceiver module's EEPROM,
// topology-device NVM and the port's PHY control. Bounds are checked before anything is
// sent.
#include "adapters/module3/tolva_aci_netlist.h"

#include <cstring>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_osdep.h"

namespace {

constexpr uint8_t I2C_COUNT_MASK = 0x0F;
constexpr uint8_t I2C_WRITE_MAX = 4;
constexpr uint8_t MDIO_DEVICES = 32;
constexpr uint8_t MDIO_CLAUSE_45 = 0x40;
constexpr uint8_t MDIO_CLAUSE_22 = 0x20;
constexpr uint16_t SFF_OFFSETS = 256;
constexpr uint16_t SFF_WRITE = 0x8000;
constexpr uint16_t TOPO_NVM_MAX = 8;
constexpr uint8_t PIN_PORT_BYTES = 1;

void PutTopology(tolva_aci_desc& Desc, uint64_t Topology)
{
    for (uint32_t i = 0; i < 6; i++) {
        tolva_aci_byte(Desc, 16 + i) = static_cast<uint8_t>(Topology >> (8 * i));
    }
}

void Put16(tolva_aci_desc& Desc, uint32_t Byte, uint16_t Value) { std::memcpy(&Desc.params[Byte - 16], &Value, 2); }
uint16_t Get16(const tolva_aci_desc& Desc, uint32_t Byte)
{
    uint16_t value = 0;
    std::memcpy(&value, &Desc.params[Byte - 16], 2);
    return value;
}

// An I2C or MDIO command: topology and the device's own fields.
tolva_aci_desc BusCommand(uint16_t Opcode, uint64_t Topology)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, Opcode);
    PutTopology(desc, Topology);
    return desc;
}

uint8_t MdioDevice(uint8_t Device, bool Clause45)
{
    return static_cast<uint8_t>(Device | (Clause45 ? MDIO_CLAUSE_45 : MDIO_CLAUSE_22));
}

int32_t SwExpanderHandle(tolva_hw* hw, uint16_t* Handle)
{
    uint16_t& cached = hw->aci.link.sw_expander_handle;
    if (cached == 0) {
        const int32_t status = tolva_find_netlist_node(hw, TOLVA_NODE_TYPE_SW_EXPANDER, TOLVA_PART_SW_EXPANDER, &cached);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
    }
    *Handle = cached;
    return TOLVA_SUCCESS;
}

}  // namespace

uint64_t tolva_topo_addr_phy(uint8_t LanId)
{
    return uint64_t{TOLVA_TOPO_CTX_PHY} << 16 | uint64_t{LanId} << 24;
}

uint64_t tolva_topo_addr_node(uint16_t Handle)
{
    return uint64_t{TOLVA_TOPO_CTX_NODE} << 16 | uint64_t{Handle} << 32;
}

int32_t tolva_aci_set_port_phy_ctrl(tolva_hw* hw, uint8_t Port, uint8_t Control, uint8_t Extra)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_SET_PORT_PHY_CTRL);
    tolva_aci_byte(desc, 16) = Port;
    tolva_aci_byte(desc, 18) = Control;
    tolva_aci_byte(desc, 19) = Extra;
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_get_link_topo_handle(tolva_hw* hw, const tolva_aci_topo_template* Template, uint8_t* Part,
                                       uint16_t* Handle)
{
    if (Template == nullptr) {
        return TOLVA_ERR_NOT_SUPPORTED;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_LINK_TOPO);
    std::memcpy(desc.params, Template->bytes, sizeof(desc.params));
    if (tolva_aci_send_cmd(hw, &desc, nullptr, 0) != TOLVA_SUCCESS) {
        return TOLVA_ERR_NOT_SUPPORTED;
    }
    if (Handle != nullptr) {
        *Handle = Get16(desc, 20);
    }
    if (Part != nullptr) {
        *Part = tolva_aci_byte(desc, 22);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_aci_get_netlist_node(tolva_hw* hw, const uint8_t Parameters[16], uint16_t* Handle)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_NETLIST_NODE);
    if (Parameters != nullptr) {
        std::memcpy(desc.params, Parameters, sizeof(desc.params));
    }
    if (tolva_aci_send_cmd(hw, &desc, nullptr, 0) != TOLVA_SUCCESS) {
        return TOLVA_ERR_NOT_SUPPORTED;
    }
    if (Handle != nullptr) {
        *Handle = Get16(desc, 20);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_aci_read_i2c(tolva_hw* hw, uint64_t Topology, uint16_t SecondAddress, uint16_t Register,
                           uint8_t Parameters, uint8_t* Data)
{
    if (Data == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = BusCommand(TOLVA_ACI_OPC_READ_I2C, Topology);
    Put16(desc, 22, Register);
    tolva_aci_byte(desc, 24) = Parameters;
    Put16(desc, 26, SecondAddress);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status == TOLVA_SUCCESS) {
        std::memcpy(Data, desc.params, Parameters & I2C_COUNT_MASK);
    }
    return status;
}

int32_t tolva_aci_write_i2c(tolva_hw* hw, uint64_t Topology, uint16_t SecondAddress, uint16_t Register,
                            uint8_t Parameters, const uint8_t* Data)
{
    const uint8_t count = Parameters & I2C_COUNT_MASK;
    if (count > I2C_WRITE_MAX || (count != 0 && Data == nullptr)) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = BusCommand(TOLVA_ACI_OPC_WRITE_I2C, Topology);
    Put16(desc, 22, Register);
    tolva_aci_byte(desc, 24) = Parameters;
    Put16(desc, 26, SecondAddress);
    if (count != 0) {
        std::memcpy(&desc.params[28 - 16], Data, count);
    }
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_read_mdio(tolva_hw* hw, uint64_t Topology, uint8_t Device, bool Clause45, uint16_t Register,
                            uint16_t* Value)
{
    if (Device >= MDIO_DEVICES || Value == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = BusCommand(TOLVA_ACI_OPC_READ_MDIO, Topology);
    tolva_aci_byte(desc, 22) = MdioDevice(Device, Clause45);
    tolva_aci_byte(desc, 23) = hw->bus.lan_id;
    Put16(desc, 24, Register);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status == TOLVA_SUCCESS) {
        *Value = Get16(desc, 26);
    }
    return status;
}

int32_t tolva_aci_write_mdio(tolva_hw* hw, uint64_t Topology, uint8_t Device, bool Clause45, uint16_t Register,
                             uint16_t Value)
{
    if (Device >= MDIO_DEVICES) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc = BusCommand(TOLVA_ACI_OPC_WRITE_MDIO, Topology);
    tolva_aci_byte(desc, 22) = MdioDevice(Device, Clause45);
    tolva_aci_byte(desc, 23) = hw->bus.lan_id;
    Put16(desc, 24, Register);
    Put16(desc, 26, Value);
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_set_gpio(tolva_hw* hw, uint16_t Handle, uint8_t Pin, bool Value)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_SET_GPIO);
    Put16(desc, 16, Handle);
    tolva_aci_byte(desc, 18) = Pin;
    tolva_aci_byte(desc, 19) = Value ? 1 : 0;
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_get_gpio(tolva_hw* hw, uint16_t Handle, uint8_t Pin, bool* Value)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_GPIO);
    Put16(desc, 16, Handle);
    tolva_aci_byte(desc, 18) = Pin;
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status == TOLVA_SUCCESS && Value != nullptr) {
        *Value = tolva_aci_byte(desc, 19) != 0;
    }
    return status;
}

int32_t tolva_aci_sff_eeprom(tolva_hw* hw, uint16_t Port, uint8_t BusAddress, uint16_t Offset, uint8_t Bank,
                             uint8_t Page, uint8_t* Buffer, uint16_t Length, bool Write)
{
    if (Buffer == nullptr || Offset >= SFF_OFFSETS) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_SFF_EEPROM);
    // The only command that goes without the default flag.
    desc.flags = TOLVA_ACI_FLAG_RD;
    tolva_aci_byte(desc, 16) = static_cast<uint8_t>(Port);
    tolva_aci_byte(desc, 17) = static_cast<uint8_t>(Port >> 8 & 1u);
    const uint16_t address = static_cast<uint16_t>((BusAddress >> 1 & 0x7Fu) | (uint16_t{Page} & 0x3u) << 11 |
                                                   (Write ? SFF_WRITE : 0));
    Put16(desc, 18, address);
    Put16(desc, 20, Offset);
    tolva_aci_byte(desc, 23) = Bank;
    return tolva_aci_send_cmd(hw, &desc, Buffer, Length);
}

int32_t tolva_aci_prog_topo_dev_nvm(tolva_hw* hw, uint32_t Parameter)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_PROG_TOPO_DEV_NVM);
    tolva_aci_put32(desc, 16, Parameter);
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_read_topo_dev_nvm(tolva_hw* hw, uint32_t Parameter, uint32_t Start, uint8_t* Data, uint16_t Length)
{
    if (Data == nullptr || Length == 0 || Length > TOPO_NVM_MAX) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_READ_TOPO_DEV_NVM);
    desc.datalen = Length;
    tolva_aci_put32(desc, 16, Parameter);
    tolva_aci_put32(desc, 20, Start);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status == TOLVA_SUCCESS) {
        std::memcpy(Data, &desc.params[24 - 16], Length);
    }
    return status;
}

int32_t tolva_find_netlist_node(tolva_hw* hw, uint8_t NodeType, uint8_t Part, uint16_t* Handle)
{
    for (uint32_t index = 0; index < TOLVA_NETLIST_SEARCH_NODES; index++) {
        tolva_aci_topo_template topology{};
        topology.bytes[18 - 16] = NodeType;
        topology.bytes[19 - 16] = static_cast<uint8_t>(index);
        uint8_t part = 0;
        uint16_t handle = 0;
        const int32_t status = tolva_aci_get_link_topo_handle(hw, &topology, &part, &handle);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        if (part == Part) {
            if (Handle != nullptr) {
                *Handle = handle;
            }
            return TOLVA_SUCCESS;
        }
    }
    return TOLVA_ERR_NOT_SUPPORTED;
}

bool tolva_cgu_in_netlist(tolva_hw* hw)
{
    return tolva_find_netlist_node(hw, TOLVA_NODE_TYPE_CGU, TOLVA_PART_CGU, nullptr) == TOLVA_SUCCESS;
}

bool tolva_gnss_in_netlist(tolva_hw* hw)
{
    return tolva_find_netlist_node(hw, TOLVA_NODE_TYPE_GNSS, TOLVA_PART_GNSS, nullptr) == TOLVA_SUCCESS;
}

int32_t tolva_read_sw_expander_pin(tolva_hw* hw, uint16_t Register, uint8_t* Value)
{
    if (hw == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    uint16_t handle = 0;
    const int32_t status = SwExpanderHandle(hw, &handle);
    return status != TOLVA_SUCCESS
               ? status
               : tolva_aci_read_i2c(hw, tolva_topo_addr_node(handle), 0, Register, PIN_PORT_BYTES, Value);
}

int32_t tolva_write_sw_expander_pin(tolva_hw* hw, uint16_t Register, uint8_t Value)
{
    if (hw == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    uint16_t handle = 0;
    const int32_t status = SwExpanderHandle(hw, &handle);
    return status != TOLVA_SUCCESS
               ? status
               : tolva_aci_write_i2c(hw, tolva_topo_addr_node(handle), 0, Register, PIN_PORT_BYTES, &Value);
}

int32_t tolva_read_i2c_sff8472_Pesvo(tolva_hw* hw, uint8_t Offset, uint8_t* Value)
{
    return tolva_aci_sff_eeprom(hw, 0, 0xA2, Offset, 0, 0, Value, 1, false);
}

int32_t tolva_read_i2c_eeprom_Pesvo(tolva_hw* hw, uint8_t Offset, uint8_t* Value)
{
    return tolva_aci_sff_eeprom(hw, 0, 0xA0, Offset, 0, 0, Value, 1, false);
}

int32_t tolva_write_i2c_eeprom_Pesvo(tolva_hw* hw, uint8_t Offset, uint8_t Value)
{
    return tolva_aci_sff_eeprom(hw, 0, 0xA0, Offset, 0, 0, &Value, 1, true);
}

int32_t tolva_reset_phy_Pesvo(tolva_hw* hw)
{
    if (hw->aci.no_phy_cfg != 0) {
        return TOLVA_SUCCESS;
    }
    return tolva_aci_set_port_phy_ctrl(hw, hw->bus.lan_id, TOLVA_PHY_CTRL_RESET, 0);
}
