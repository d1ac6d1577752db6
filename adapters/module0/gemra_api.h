// The `gemra` hardware layer's interface: `gemra_set_mac_type` with the device table it
// chooses from, the set-up of the operation tables, the API wrappers over their slots, and
// the generic, PHY and femar-family operations the adapter module reaches.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"

#include "adapters/module0/gemra_type.h"

// One row of the device table: a device ID and its MAC type.
struct gemra_device_row {
    uint16_t device_id;
    uint32_t mac_type;
};

constexpr uint32_t GEMRA_DEVICE_ID_COUNT = 228;
extern const gemra_device_row gemra_device_table[GEMRA_DEVICE_ID_COUNT];

// Sets mac.type from device_id alone; an ID not in the table gives GEMRA_ERR_MAC_INIT
// and leaves mac.type as it was.
int32_t gemra_set_mac_type(gemra_hw* hw);

// Fills the generic tables and the family's parameter steps; with init_device the four
// parameter steps run too.
int32_t gemra_setup_init_funcs(gemra_hw* hw, bool init_device);
int32_t gemra_init_mac_params(gemra_hw* hw);
int32_t gemra_init_nvm_params(gemra_hw* hw);
int32_t gemra_init_phy_params(gemra_hw* hw);
int32_t gemra_init_mbx_params(gemra_hw* hw);

// The generic fillers and their placeholders.
void gemra_init_mac_ops_generic(gemra_hw* hw);
void gemra_init_phy_ops_generic(gemra_hw* hw);
void gemra_init_nvm_ops_generic(gemra_hw* hw);
void gemra_init_mbx_ops_generic(gemra_hw* hw);
int32_t gemra_null_ops_generic(gemra_hw* hw);
void gemra_null_mac_generic(gemra_hw* hw);
int32_t gemra_null_link_info(gemra_hw* hw, uint16_t* speed, uint16_t* duplex);
bool gemra_null_mng_mode(gemra_hw* hw);
void gemra_null_update_mc(gemra_hw* hw, uint8_t* list, uint32_t count);
void gemra_null_write_vfta(gemra_hw* hw, uint32_t index, uint32_t value);
int32_t gemra_null_set_obff_timer(gemra_hw* hw, uint32_t timer);
int32_t gemra_null_rar_set(gemra_hw* hw, const uint8_t* addr, uint32_t index);
int32_t gemra_null_mac_addr(gemra_hw* hw);
int32_t gemra_null_read_nvm(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
void gemra_null_nvm_generic(gemra_hw* hw);
int32_t gemra_null_led_default(gemra_hw* hw, uint16_t* data);
int32_t gemra_null_write_nvm(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_null_mbx_transact(gemra_hw* hw, uint32_t* message, uint16_t size, uint16_t mailbox);
int32_t gemra_null_mbx_check_for_flag(gemra_hw* hw, uint16_t mailbox);
int32_t gemra_null_set_page(gemra_hw* hw, uint16_t page);
int32_t gemra_null_read_reg(gemra_hw* hw, uint32_t offset, uint16_t* value);
void gemra_null_phy_generic(gemra_hw* hw);
int32_t gemra_null_lplu_state(gemra_hw* hw, bool active);
int32_t gemra_null_write_reg(gemra_hw* hw, uint32_t offset, uint16_t value);
int32_t gemra_read_i2c_byte_null(gemra_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t* data);
int32_t gemra_write_i2c_byte_null(gemra_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data);

// The generic MAC layer.
int32_t gemra_rar_set_generic(gemra_hw* hw, const uint8_t* addr, uint32_t index);
void gemra_get_mac_addr_generic(gemra_hw* hw, uint8_t* buffer);
int32_t gemra_read_mac_addr_generic(gemra_hw* hw);
void gemra_init_rx_addrs_generic(gemra_hw* hw, uint16_t rar_count);
int32_t gemra_check_alt_mac_addr_generic(gemra_hw* hw);
void gemra_update_mc_addr_list_generic(gemra_hw* hw, uint8_t* list, uint32_t count);
uint32_t gemra_hash_mc_addr_generic(gemra_hw* hw, const uint8_t* addr);
void gemra_clear_vfta_generic(gemra_hw* hw);
void gemra_write_vfta_generic(gemra_hw* hw, uint32_t index, uint32_t value);
void gemra_config_collision_dist_generic(gemra_hw* hw);
void gemra_clear_hw_cntrs_base_generic(gemra_hw* hw);
void gemra_set_lan_id_multi_port_pcie(gemra_hw* hw);
void gemra_set_lan_id_single_port(gemra_hw* hw);
int32_t gemra_set_default_fc_generic(gemra_hw* hw);
int32_t gemra_set_fc_watermarks_generic(gemra_hw* hw);
int32_t gemra_setup_link_generic(gemra_hw* hw);
int32_t gemra_force_mac_fc_generic(gemra_hw* hw);
int32_t gemra_get_speed_and_duplex_copper_generic(gemra_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gemra_get_hw_semaphore_generic(gemra_hw* hw);
void gemra_put_hw_semaphore_generic(gemra_hw* hw);
int32_t gemra_get_auto_rd_done_generic(gemra_hw* hw);
int32_t gemra_valid_led_default_generic(gemra_hw* hw, uint16_t* data);
int32_t gemra_id_led_init_generic(gemra_hw* hw);
int32_t gemra_setup_led_generic(gemra_hw* hw);
int32_t gemra_cleanup_led_generic(gemra_hw* hw);
int32_t gemra_blink_led_generic(gemra_hw* hw);
int32_t gemra_led_on_generic(gemra_hw* hw);
int32_t gemra_led_off_generic(gemra_hw* hw);
int32_t gemra_disable_pcie_primary_generic(gemra_hw* hw);
int32_t gemra_validate_mdi_setting_generic(gemra_hw* hw);
int32_t gemra_validate_mdi_setting_crossover_generic(gemra_hw* hw);
int32_t gemra_write_8bit_ctrl_reg_generic(gemra_hw* hw, uint32_t reg, uint32_t offset, uint8_t data);
int32_t gemra_get_bus_info_pci_generic(gemra_hw* hw);
void gemra_set_lan_id_multi_port_pci(gemra_hw* hw);
void gemra_pcix_mmrbc_workaround_generic(gemra_hw* hw);
int32_t gemra_commit_fc_settings_generic(gemra_hw* hw);
int32_t gemra_poll_fiber_serdes_link_generic(gemra_hw* hw);
int32_t gemra_setup_fiber_serdes_link_generic(gemra_hw* hw);
int32_t gemra_config_fc_after_link_up_generic(gemra_hw* hw);
int32_t gemra_check_for_fiber_link_generic(gemra_hw* hw);
int32_t gemra_check_for_serdes_link_generic(gemra_hw* hw);
int32_t gemra_get_speed_and_duplex_fiber_serdes_generic(gemra_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gemra_set_pcie_no_snoop_generic(gemra_hw* hw, uint32_t no_snoop);
int32_t gemra_enable_pcie_primary_generic(gemra_hw* hw);
void gemra_reset_adaptive_generic(gemra_hw* hw);
void gemra_update_adaptive_generic(gemra_hw* hw);
int32_t gemra_stop_adapter(gemra_hw* hw, bool* stopped);
void gemra_rx_fifo_flush_base(gemra_hw* hw);
int32_t gemra_acquire_phy_base(gemra_hw* hw);
void gemra_release_phy_base(gemra_hw* hw);
int32_t gemra_init_hw_base(gemra_hw* hw);
void gemra_power_down_phy_copper_base(gemra_hw* hw);
void gemra_reload_nvm_generic(gemra_hw* hw);

// PHY register access and identification.
int32_t gemra_read_phy_reg_mdic(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_mdic(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_read_phy_reg_m88(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_m88(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_read_phy_reg_i2c(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_i2c(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_read_sfp_data_byte(gemra_hw* hw, uint16_t offset, uint8_t* data);
int32_t gemra_write_sfp_data_byte(gemra_hw* hw, uint16_t offset, uint8_t data);
int32_t gemra_set_page_wosk(gemra_hw* hw, uint16_t page);
int32_t gemra_read_phy_reg_wosk(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_wosk(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_read_phy_reg_wosk_locked(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_wosk_locked(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_read_phy_reg_lummet(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_lummet(gemra_hw* hw, uint32_t offset, uint16_t data);
// The jv, wz and vosh schemes, the wake-up page, Clause-45 and mPHY access.
uint32_t gemra_get_phy_addr_for_jv_page(uint32_t page, uint32_t reg);
uint32_t gemra_get_phy_addr_for_wz_page(uint32_t page);
int32_t gemra_read_phy_reg_jv(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_jv(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_read_phy_reg_jv2(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_jv2(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_enable_phy_wakeup_reg_access_jv(gemra_hw* hw, uint16_t* saved);
int32_t gemra_disable_phy_wakeup_reg_access_jv(gemra_hw* hw, const uint16_t* saved);
int32_t gemra_access_phy_wakeup_reg_jv(gemra_hw* hw, uint32_t offset, uint16_t* data, bool read, bool page_set);
int32_t gemra_access_phy_debug_regs_wz(gemra_hw* hw, uint32_t offset, uint16_t* data, bool read);
int32_t gemra_read_phy_reg_wz(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_wz(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_read_phy_reg_wz_locked(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_wz_locked(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_read_phy_reg_page_wz(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_page_wz(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_read_phy_reg_vosh(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_vosh(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_read_xmdio_reg(gemra_hw* hw, uint16_t address, uint8_t dev_addr, uint16_t* data);
int32_t gemra_write_xmdio_reg(gemra_hw* hw, uint16_t address, uint8_t dev_addr, uint16_t data);
bool gemra_is_mphy_ready(gemra_hw* hw);
int32_t gemra_read_phy_reg_mphy(gemra_hw* hw, uint32_t address, uint32_t* data);
int32_t gemra_write_phy_reg_mphy(gemra_hw* hw, uint32_t address, uint32_t data, bool line_override);
void gemra_disable_phy_retry_mechanism(gemra_hw* hw, uint32_t* retry_count);
void gemra_enable_phy_retry_mechanism(gemra_hw* hw, uint32_t retry_count);
int32_t gemra_phy_reset_dsp_generic(gemra_hw* hw);
int32_t gemra_read_trvk_reg_generic(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_trvk_reg_generic(gemra_hw* hw, uint32_t offset, uint16_t data);
// The interconnect registers with the PHY semaphore already held.
int32_t gemra_read_trvk_reg_locked(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_trvk_reg_locked(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_get_phy_id(gemra_hw* hw);
uint32_t gemra_get_phy_type_from_id(uint32_t phy_id);
int32_t gemra_determine_phy_address(gemra_hw* hw);
int32_t gemra_check_reset_block_generic(gemra_hw* hw);
void gemra_power_up_phy_copper(gemra_hw* hw);
void gemra_power_down_phy_copper(gemra_hw* hw);

// The femar family (femar, fespo, fetru, kavro, kavsi; the jarko generation builds on it).
int32_t gemra_init_function_pointers_femar(gemra_hw* hw);
int32_t gemra_init_mac_params_femar(gemra_hw* hw);
int32_t gemra_init_phy_params_femar(gemra_hw* hw);
bool gemra_sgmii_active_femar(gemra_hw* hw);
bool gemra_sgmii_uses_mdio_femar(gemra_hw* hw);
int32_t gemra_detect_media_type_femar(gemra_hw* hw);
int32_t gemra_get_phy_id_femar(gemra_hw* hw);
int32_t gemra_acquire_swfw_sync_femar(gemra_hw* hw, uint16_t mask);
// The software/firmware sync bits of SW_FW_SYNC in up to Rounds tries 5 ms apart.
int32_t gemra_acquire_swfw_sync_rounds(gemra_hw* hw, uint16_t mask, uint32_t rounds, const char* name);
void gemra_release_swfw_sync_femar(gemra_hw* hw, uint16_t mask);
int32_t gemra_get_cfg_done_femar(gemra_hw* hw);
int32_t gemra_read_mac_addr_femar(gemra_hw* hw);
int32_t gemra_valid_led_default_femar(gemra_hw* hw, uint16_t* data);
void gemra_config_collision_dist_femar(gemra_hw* hw);
void gemra_write_vfta_kavro(gemra_hw* hw, uint32_t index, uint32_t value);
void gemra_clear_vfta_kavro(gemra_hw* hw);
int32_t gemra_get_link_up_info_femar(gemra_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gemra_get_pcs_speed_and_duplex_femar(gemra_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gemra_read_phy_reg_fetru(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_fetru(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_read_phy_reg_sgmii_femar(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_sgmii_femar(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_phy_hw_reset_sgmii_femar(gemra_hw* hw);
void gemra_power_up_serdes_link_femar(gemra_hw* hw);
void gemra_shutdown_serdes_link_femar(gemra_hw* hw);
int32_t gemra_reset_hw_femar(gemra_hw* hw);
int32_t gemra_reset_hw_fetru(gemra_hw* hw);
int32_t gemra_reset_init_script_femar(gemra_hw* hw);
int32_t gemra_reset_mdicnfg_fetru(gemra_hw* hw);
int32_t gemra_set_completion_timeout_femar(gemra_hw* hw);
int32_t gemra_init_hw_femar(gemra_hw* hw);
void gemra_clear_hw_cntrs_femar(gemra_hw* hw);
int32_t gemra_initialize_M88E1512_phy(gemra_hw* hw);
int32_t gemra_initialize_M88E1543_phy(gemra_hw* hw);

// The API layer: one slot each, with the fixed answer of an empty slot.
int32_t gemra_get_bus_info(gemra_hw* hw);
void gemra_clear_vfta(gemra_hw* hw);
void gemra_write_vfta(gemra_hw* hw, uint32_t index, uint32_t value);
void gemra_update_mc_addr_list(gemra_hw* hw, uint8_t* list, uint32_t count);
int32_t gemra_force_mac_fc(gemra_hw* hw);
int32_t gemra_check_for_link(gemra_hw* hw);
bool gemra_check_mng_mode(gemra_hw* hw);
int32_t gemra_reset_hw(gemra_hw* hw);
int32_t gemra_init_hw(gemra_hw* hw);
int32_t gemra_setup_link(gemra_hw* hw);
int32_t gemra_get_speed_and_duplex(gemra_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gemra_setup_led(gemra_hw* hw);
int32_t gemra_cleanup_led(gemra_hw* hw);
int32_t gemra_blink_led(gemra_hw* hw);
int32_t gemra_id_led_init(gemra_hw* hw);
int32_t gemra_led_on(gemra_hw* hw);
int32_t gemra_led_off(gemra_hw* hw);
int32_t gemra_disable_pcie_primary(gemra_hw* hw);
void gemra_config_collision_dist(gemra_hw* hw);
int32_t gemra_rar_set(gemra_hw* hw, const uint8_t* addr, uint32_t index);
int32_t gemra_validate_mdi_setting(gemra_hw* hw);
uint32_t gemra_hash_mc_addr(gemra_hw* hw, const uint8_t* addr);
void gemra_get_mac_addr(gemra_hw* hw, uint8_t* buffer);
void gemra_clear_hw_cntrs(gemra_hw* hw);
int32_t gemra_check_polarity(gemra_hw* hw);
int32_t gemra_set_obff_timer(gemra_hw* hw, uint32_t timer);
int32_t gemra_check_reset_block(gemra_hw* hw);
int32_t gemra_read_phy_reg(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_acquire_phy(gemra_hw* hw);
void gemra_release_phy(gemra_hw* hw);
int32_t gemra_cfg_on_link_up(gemra_hw* hw);
int32_t gemra_read_trvk_reg(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_trvk_reg(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_get_cable_length(gemra_hw* hw);
int32_t gemra_get_phy_info(gemra_hw* hw);
int32_t gemra_phy_hw_reset(gemra_hw* hw);
int32_t gemra_phy_sw_reset(gemra_hw* hw);
int32_t gemra_set_d0_lplu_state(gemra_hw* hw, bool active);
int32_t gemra_set_d3_lplu_state(gemra_hw* hw, bool active);
int32_t gemra_read_mac_addr(gemra_hw* hw);
int32_t gemra_validate_nvm_checksum(gemra_hw* hw);
int32_t gemra_update_nvm_checksum(gemra_hw* hw);
void gemra_reload_nvm(gemra_hw* hw);
int32_t gemra_read_nvm(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_write_nvm(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_get_protected_block_size(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                       uint32_t image_words);
int32_t gemra_get_protected_blocks(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t* count,
                                   uint32_t kind_mask, uint16_t* image, uint32_t image_words);
int32_t gemra_read_protected_blocks(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t count,
                                    uint16_t* image, uint32_t image_words);
int32_t gemra_write_protected_blocks(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t count,
                                     uint16_t* image, uint32_t image_words);
int32_t gemra_write_8bit_ctrl_reg(gemra_hw* hw, uint32_t reg, uint32_t offset, uint8_t data);
int32_t gemra_power_up_phy(gemra_hw* hw);
void gemra_power_down_phy(gemra_hw* hw);
void gemra_power_up_serdes_link(gemra_hw* hw);
void gemra_shutdown_serdes_link(gemra_hw* hw);
int32_t gemra_get_thermal_sensor_data(gemra_hw* hw);
int32_t gemra_init_thermal_sensor_thresh(gemra_hw* hw);
int32_t gemra_set_eee(gemra_hw* hw, bool at_2500, bool at_1000, bool at_100);
// The API entries that forward to a generic routine.
struct gemra_mng_command_header;
int32_t gemra_mng_write_dhcp_info(gemra_hw* hw, const uint8_t* buffer, uint16_t length);
void gemra_reset_adaptive(gemra_hw* hw);
void gemra_update_adaptive(gemra_hw* hw);
int32_t gemra_check_downshift(gemra_hw* hw);
bool gemra_enable_tx_pkt_filtering(gemra_hw* hw);
int32_t gemra_mng_host_if_write(gemra_hw* hw, const uint8_t* buffer, uint16_t length, uint16_t offset, uint8_t* sum);
int32_t gemra_mng_write_cmd_header(gemra_hw* hw, gemra_mng_command_header* header);
int32_t gemra_mng_enable_host_if(gemra_hw* hw);
int32_t gemra_read_pba_string(gemra_hw* hw, uint8_t* buffer, uint32_t size);
int32_t gemra_read_pba_length(gemra_hw* hw, uint32_t* length);
int32_t gemra_read_pba_num(gemra_hw* hw, uint32_t* number);
