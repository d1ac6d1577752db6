// Firmware services of the `uvo` layer: register access over the sideband queue, netlist
// (link topology) lookups, I2C, GPIO and MDIO through the firmware, clock generation unit
// and PHY clock outputs, module EEPROM, topology-device NVM, alternate RAM, debug-dump
// reads, manageability error code, LLDP, the PF context, firmware state and the per-port
// NVM readers, and the capability reduction.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

// ---- opcodes ----
constexpr uint16_t uvo_aqc_opc_cmd_0110 = 0x0110;
constexpr uint16_t uvo_aqc_opc_cmd_02a4 = 0x02A4;
constexpr uint16_t uvo_aqc_opc_set_phy_rec_clk_out = 0x0630;
constexpr uint16_t uvo_aqc_opc_get_phy_rec_clk_out = 0x0631;
constexpr uint16_t uvo_aqc_opc_get_0632 = 0x0632;
constexpr uint16_t uvo_aqc_opc_get_link_topo = 0x06E0;
constexpr uint16_t uvo_aqc_opc_get_link_topo_pin = 0x06E1;
constexpr uint16_t uvo_aqc_opc_read_i2c = 0x06E2;
constexpr uint16_t uvo_aqc_opc_write_i2c = 0x06E3;
constexpr uint16_t uvo_aqc_opc_read_mdio = 0x06E4;
constexpr uint16_t uvo_aqc_opc_write_mdio = 0x06E5;
constexpr uint16_t uvo_aqc_opc_set_gpio = 0x06EC;
constexpr uint16_t uvo_aqc_opc_get_gpio = 0x06ED;
constexpr uint16_t uvo_aqc_opc_sff_eeprom = 0x06EE;
constexpr uint16_t uvo_aqc_opc_prog_topo_dev_nvm = 0x06F2;
constexpr uint16_t uvo_aqc_opc_read_topo_dev_nvm = 0x06F3;
constexpr uint16_t uvo_aqc_opc_write_alt_direct = 0x0900;
constexpr uint16_t uvo_aqc_opc_read_alt_direct = 0x0902;
constexpr uint16_t uvo_aqc_opc_done_alt_write = 0x0904;
constexpr uint16_t uvo_aqc_opc_clear_port_alt_write = 0x0906;
constexpr uint16_t uvo_aqc_opc_set_lldp_mib = 0x0A08;
constexpr uint16_t uvo_aqc_opc_lldp_0a0a = 0x0A0A;
constexpr uint16_t uvo_aqc_opc_lldp_0a0b = 0x0A0B;
constexpr uint16_t uvo_aqc_opc_sbq_access = 0x0C00;
constexpr uint16_t uvo_aqc_opc_cfg_cgu_err = 0x0C60;
constexpr uint16_t uvo_aqc_opc_get_cgu_abilities = 0x0C61;
constexpr uint16_t uvo_aqc_opc_set_cgu_input_config = 0x0C62;
constexpr uint16_t uvo_aqc_opc_get_cgu_input_config = 0x0C63;
constexpr uint16_t uvo_aqc_opc_set_cgu_output_config = 0x0C64;
constexpr uint16_t uvo_aqc_opc_get_cgu_output_config = 0x0C65;
constexpr uint16_t uvo_aqc_opc_get_cgu_dpll_status = 0x0C66;
constexpr uint16_t uvo_aqc_opc_set_cgu_dpll_config = 0x0C67;
constexpr uint16_t uvo_aqc_opc_set_cgu_ref_prio = 0x0C68;
constexpr uint16_t uvo_aqc_opc_get_cgu_ref_prio = 0x0C69;
constexpr uint16_t uvo_aqc_opc_get_cgu_info = 0x0C6A;
constexpr uint16_t uvo_aqc_opc_read_cgu_reg = 0x0C6E;
constexpr uint16_t uvo_aqc_opc_write_cgu_reg = 0x0C6F;
constexpr uint16_t uvo_aqc_opc_indexed_0c90 = 0x0C90;
constexpr uint16_t uvo_aqc_opc_get_fw_dump_data = 0xFF08;
constexpr uint16_t uvo_aqc_opc_get_mgblty_error_code = 0xFF12;

// ---- sideband ----
// The caller's register request; opcode 0 reads, any other value writes.
struct uvo_sbq_msg_input {
    uint8_t dest_dev;
    uint8_t opcode;
    uint16_t msg_addr_low;
    uint32_t msg_addr_high;
    uint32_t data;  // filled by a read
};
constexpr uint16_t UVO_SBQ_MSG_READ_LEN = 12;
constexpr uint16_t UVO_SBQ_MSG_WRITE_LEN = 16;
int uvo_sbq_access_reg_ex(uvo_hw* hw, uvo_sbq_msg_input* in, uint16_t flags, bool lock);
int uvo_sbq_access_reg(uvo_hw* hw, uvo_sbq_msg_input* in, uint16_t flags);

// ---- netlist ----
// Node address: logical port, its valid flag, node type (and context), node index, handle.
struct uvo_aqc_link_topo_addr {
    uint8_t lport_num;
    uint8_t lport_num_valid;
    uint8_t node_type_ctx;
    uint8_t index;
    uint16_t handle;
};
static_assert(sizeof(uvo_aqc_link_topo_addr) == 6);
// The 16-byte node record of the netlist commands (descriptor bytes 16-31).
struct uvo_aqc_get_link_topo {
    uvo_aqc_link_topo_addr addr;
    uint8_t node_part_num;
    uint8_t pin[2];  // the two pin bytes of the pin command
    uint8_t reserved[7];
};
static_assert(sizeof(uvo_aqc_get_link_topo) == 16);

constexpr uint8_t UVO_TOPO_NODE_TYPE_PHY = 1;
constexpr uint8_t UVO_TOPO_NODE_TYPE_CAGE = 3;
constexpr uint8_t UVO_TOPO_MAX_NODE_INDEX = 10;

int uvo_aq_get_topo_node(uvo_hw* hw, uvo_aqc_get_link_topo* node, uint8_t* part_number, uint16_t* node_handle);
int uvo_aq_get_topo_pin(uvo_hw* hw, uvo_aqc_get_link_topo* node, uint16_t* node_handle);
// 0 with the node index, -15 when no node of indexes 0-9 has the part number, or the
// first failing command's status.
int uvo_find_topo_node(uvo_hw* hw, uint8_t node_type, uint8_t part_number, uint8_t* index);
bool uvo_gnss_module_present(uvo_hw* hw);
bool uvo_topo_has_type9_node(uvo_hw* hw);
bool uvo_topo_has_type10_node(uvo_hw* hw);
int uvo_get_cgu_variant(uvo_hw* hw, uint8_t* variant);
bool uvo_cgu_variant_known(uvo_hw* hw);

// ---- I2C, GPIO, MDIO ----
constexpr uint8_t UVO_AQC_I2C_DATA_SIZE_M = 0x0F;
constexpr uint8_t UVO_AQC_I2C_WRITE_MAX = 4;
constexpr uint8_t UVO_AQC_MDIO_MAX_ADDR = 31;
int uvo_aq_read_i2c(uvo_hw* hw, const uvo_aqc_get_link_topo* node, uint16_t bus_addr, uint16_t reg_addr,
                    uint8_t params, uint8_t* data, uvo_aq_desc** cd);
int uvo_aq_write_i2c(uvo_hw* hw, const uvo_aqc_get_link_topo* node, uint16_t bus_addr, uint16_t reg_addr,
                     uint8_t params, const uint8_t* data, uvo_aq_desc** cd);
int uvo_aq_set_gpio(uvo_hw* hw, uint16_t ctrl_handle, uint8_t pin, bool value, uvo_aq_desc** cd);
int uvo_aq_get_gpio(uvo_hw* hw, uint16_t ctrl_handle, uint8_t pin, bool* value, uvo_aq_desc** cd);
int uvo_aq_read_mdio(uvo_hw* hw, const uvo_aqc_get_link_topo* node, uint8_t mdio_addr, bool clause45,
                     uint16_t reg, uint16_t* value, uvo_aq_desc** cd);
int uvo_aq_write_mdio(uvo_hw* hw, const uvo_aqc_get_link_topo* node, uint8_t mdio_addr, bool clause45,
                      uint16_t reg, uint16_t value, uvo_aq_desc** cd);

// ---- clock generation unit and PHY clock outputs ----
int uvo_aq_cfg_cgu_err(uvo_hw* hw, bool ena_event_report, bool ena_err_report, uvo_aq_desc** cd);
constexpr uint16_t UVO_CGU_ABILITIES_LEN = 24;
int uvo_aq_get_cgu_abilities(uvo_hw* hw, void* abilities, uvo_aq_desc** cd);
int uvo_aq_set_input_pin_cfg(uvo_hw* hw, uint8_t input, uint8_t flags1, uint8_t flags2, uint32_t freq,
                             int32_t phase_delay);
// Answer bytes 16-31 of the descriptor into `reply` (16 bytes).
int uvo_aq_get_input_pin_cfg(uvo_hw* hw, uint8_t input, uint8_t* reply);
int uvo_aq_set_output_pin_cfg(uvo_hw* hw, uint8_t output, uint8_t flags1, uint8_t flags2, uint32_t freq,
                              int32_t phase_delay);
int uvo_aq_get_output_pin_cfg(uvo_hw* hw, uint8_t output, uint8_t* flags, uint8_t* src_sel, uint32_t* freq,
                              uint32_t* src_freq);
int uvo_aq_get_cgu_dpll_status(uvo_hw* hw, uint8_t dpll_num, uint8_t* ref_state, uint16_t* dpll_state,
                               int64_t* phase_offset, uint8_t* eec_mode);
int uvo_aq_set_cgu_dpll_config(uvo_hw* hw, uint8_t dpll_num, uint8_t ref_state, uint8_t config, uint8_t eec_mode);
int uvo_aq_set_cgu_ref_prio(uvo_hw* hw, uint8_t dpll_num, uint8_t ref_idx, uint8_t ref_priority);
int uvo_aq_get_cgu_ref_prio(uvo_hw* hw, uint8_t dpll_num, uint8_t ref_idx, uint8_t* ref_prio);
int uvo_aq_get_cgu_info(uvo_hw* hw, uint32_t* cgu_id, uint32_t* cgu_cfg_ver, uint32_t* cgu_fw_ver);
int uvo_aq_read_cgu_reg(uvo_hw* hw, uint16_t addr, uint8_t len, uint8_t* data);
int uvo_aq_write_cgu_reg(uvo_hw* hw, uint16_t addr, uint8_t len, const uint8_t* data);
int uvo_aq_set_phy_rec_clk_out(uvo_hw* hw, uint8_t phy_output, uint8_t flags, uint32_t* freq);
int uvo_aq_get_phy_rec_clk_out(uvo_hw* hw, uint8_t phy_output, uint8_t* port, uint8_t* flags, uint32_t* freq);
int uvo_aq_get_0632(uvo_hw* hw, uint8_t arg0, uint8_t arg1, uint8_t* reply);  // 8 bytes out

// ---- module EEPROM and topology-device NVM ----
int uvo_aq_sff_eeprom(uvo_hw* hw, uint16_t lport, uint8_t bus_addr, uint16_t mem_addr, uint8_t page, uint8_t set_page,
                      uint8_t* data, uint8_t length, bool write, uvo_aq_desc** cd);
int uvo_aq_prog_topo_dev_nvm(uvo_hw* hw, const uint8_t* device, uvo_aq_desc** cd);  // 4-byte device record
int uvo_aq_read_topo_dev_nvm(uvo_hw* hw, const uint8_t* device, uint32_t start_address, uint8_t* data,
                             uint32_t length, uvo_aq_desc** cd);

// ---- alternate RAM ----
int uvo_aq_alternate_write(uvo_hw* hw, uint32_t reg_addr0, uint32_t reg_val0, uint32_t reg_addr1,
                           uint32_t reg_val1);
int uvo_aq_alternate_read(uvo_hw* hw, uint32_t reg_addr0, uint32_t* reg_val0, uint32_t reg_addr1,
                          uint32_t* reg_val1);
int uvo_aq_alternate_write_done(uvo_hw* hw, uint8_t bios_mode, bool* reset_needed);
int uvo_aq_alternate_clear(uvo_hw* hw);

// ---- debug dump, manageability, LLDP, PF context, misc ----
int uvo_aq_get_fw_dump_data(uvo_hw* hw, uint16_t cluster_id, uint16_t table_id, uint32_t start, void* buf,
                            uint16_t buf_len, uint16_t* ret_buf_size, uint16_t* ret_next_cluster,
                            uint16_t* ret_next_table, uint32_t* ret_next_index, uvo_aq_desc** cd);
int uvo_aq_get_mgblty_error_code_resp(uvo_hw* hw, uint8_t arg, uint64_t* first, uint64_t* second);
int uvo_aq_set_lldp_mib(uvo_hw* hw, uint8_t mib_type, void* buf, uint16_t buf_size, uvo_aq_desc** cd);
int uvo_aq_lldp_0a0a(uvo_hw* hw, bool flag, uint8_t arg, uvo_aq_desc** cd);
int uvo_aq_lldp_0a0b(uvo_hw* hw, uvo_aq_desc** cd);
int uvo_aq_set_pf_context(uvo_hw* hw, uint8_t pf_id, uvo_aq_desc** cd);
int uvo_aq_cmd_02a4(uvo_hw* hw);
void uvo_aq_cmd_0110_if_alive(uvo_hw* hw);
constexpr uint8_t UVO_AQC_0C90_MAX_INDEX = 15;
int uvo_aq_write_indexed_0c90(uvo_hw* hw, uint8_t index, uint32_t value);
int uvo_aq_read_indexed_0c90(uvo_hw* hw, uint8_t index, uint32_t* value);

// ---- readers ----
constexpr uint32_t UVO_FW_STATE_REGISTER = 0xB6134;
uint32_t uvo_get_fw_state(uvo_hw* hw);
int uvo_read_port_nibble_module(uvo_hw* hw, uint8_t lport, uint8_t* nibble);
int uvo_read_port_nibble_sr(uvo_hw* hw, uint8_t lport, uint8_t* nibble);
void uvo_reduce_caps(uvo_hw* hw);
