// The older `gemra` generations' families: bogun, the bohak family (bohak, bojil), the bodra
// family (bodra, bokem, bolin and their b types), the bofel family (bofel, bomov and their b
// types), the hemdozesmer family and the operations callers reach outside the tables (TBI
// compatibility, MDIO bit-banging, the bofel family's PHY, FIFO and long-link-loss
// workarounds, hemdozesmer's sync bits and interconnect), and the dapro family.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

// bogun: fibre only, the oldest register layout.
int32_t gemra_init_function_pointers_bogun(gemra_hw* hw);
int32_t gemra_init_mac_params_bogun(gemra_hw* hw);
int32_t gemra_init_nvm_params_bogun(gemra_hw* hw);
int32_t gemra_init_phy_params_bogun(gemra_hw* hw);
int32_t gemra_get_bus_info_bogun(gemra_hw* hw);
int32_t gemra_read_mac_addr_bogun(gemra_hw* hw);
int32_t gemra_rar_set_bogun(gemra_hw* hw, const uint8_t* addr, uint32_t index);
int32_t gemra_led_on_bogun(gemra_hw* hw);
int32_t gemra_led_off_bogun(gemra_hw* hw);
void gemra_clear_hw_cntrs_bogun(gemra_hw* hw);
int32_t gemra_reset_hw_bogun(gemra_hw* hw);
int32_t gemra_init_hw_bogun(gemra_hw* hw);
int32_t gemra_setup_link_bogun(gemra_hw* hw);

// The bohak family (bohak, bojil): fibre like bogun, or copper with an M88 PHY reached by
// bit-banged MDIO (bohak) or the MDI control register (bojil).
int32_t gemra_init_function_pointers_bohak(gemra_hw* hw);
int32_t gemra_init_mac_params_bohak(gemra_hw* hw);
int32_t gemra_init_nvm_params_bohak(gemra_hw* hw);
int32_t gemra_init_phy_params_bohak(gemra_hw* hw);
int32_t gemra_reset_hw_bohak(gemra_hw* hw);
int32_t gemra_init_hw_bohak(gemra_hw* hw);
int32_t gemra_setup_link_bohak(gemra_hw* hw);
int32_t gemra_setup_fiber_link_bohak(gemra_hw* hw);
int32_t gemra_check_for_fiber_link_bohak(gemra_hw* hw);
int32_t gemra_setup_copper_link_bohak(gemra_hw* hw);
int32_t gemra_check_for_copper_link_bohak(gemra_hw* hw);
int32_t gemra_config_mac_to_phy_bohak(gemra_hw* hw);
int32_t gemra_phy_force_speed_duplex_bohak(gemra_hw* hw);
void gemra_write_vfta_bohak(gemra_hw* hw, uint32_t index, uint32_t value);
int32_t gemra_led_on_bohak(gemra_hw* hw);
int32_t gemra_led_off_bohak(gemra_hw* hw);
void gemra_clear_hw_cntrs_bohak(gemra_hw* hw);
int32_t gemra_read_phy_reg_bohak(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_bohak(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_phy_hw_reset_bohak(gemra_hw* hw);
bool gemra_tbi_compatibility_enabled_bohak(gemra_hw* hw);
void gemra_set_tbi_compatibility_bohak(gemra_hw* hw, bool on);
bool gemra_tbi_sbp_enabled_bohak(gemra_hw* hw);
void gemra_set_tbi_sbp_bohak(gemra_hw* hw, bool on);
bool gemra_init_phy_disabled_bohak(gemra_hw* hw);
void gemra_disable_init_phy_bohak(gemra_hw* hw, bool on);

// The bodra family: Microwire EEPROM, M88 copper PHY on MDIC, fibre and internal SerDes.
int32_t gemra_init_function_pointers_bodra(gemra_hw* hw);
int32_t gemra_init_mac_params_bodra(gemra_hw* hw);
int32_t gemra_init_nvm_params_bodra(gemra_hw* hw);
int32_t gemra_init_phy_params_bodra(gemra_hw* hw);
void gemra_power_down_phy_copper_bodra(gemra_hw* hw);
int32_t gemra_read_mac_addr_bodra(gemra_hw* hw);
int32_t gemra_reset_hw_bodra(gemra_hw* hw);
int32_t gemra_init_hw_bodra(gemra_hw* hw);
void gemra_clear_hw_cntrs_bodra(gemra_hw* hw);
int32_t gemra_setup_fiber_serdes_link_bodra(gemra_hw* hw);
int32_t gemra_setup_copper_link_bodra(gemra_hw* hw);

// The bofel family: single-port copper with the wosk PHY; the first revisions (bofel,
// bomov) with their PHY workarounds.
int32_t gemra_init_function_pointers_bofel(gemra_hw* hw);
int32_t gemra_init_mac_params_bofel(gemra_hw* hw);
int32_t gemra_init_nvm_params_bofel(gemra_hw* hw);
int32_t gemra_init_phy_params_bofel(gemra_hw* hw);
int32_t gemra_get_cable_length_wosk_bofel(gemra_hw* hw);
int32_t gemra_setup_copper_link_bofel(gemra_hw* hw);
int32_t gemra_set_d3_lplu_state_bofel(gemra_hw* hw, bool active);
void gemra_power_down_phy_copper_bofel(gemra_hw* hw);
int32_t gemra_setup_led_bofel(gemra_hw* hw);
int32_t gemra_cleanup_led_bofel(gemra_hw* hw);
int32_t gemra_get_link_up_info_bofel(gemra_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gemra_check_for_link_bofel(gemra_hw* hw);
int32_t gemra_config_dsp_after_link_change_bofel(gemra_hw* hw, bool link_up);
int32_t gemra_phy_init_script_bofel(gemra_hw* hw);
void gemra_init_script_state_bofel(gemra_hw* hw, bool state);
void gemra_get_ffe_config_bofel(gemra_hw* hw, uint32_t* config);
void gemra_set_ffe_config_bofel(gemra_hw* hw, uint32_t config);
void gemra_get_dsp_config_bofel(gemra_hw* hw, uint32_t* config);
void gemra_set_dsp_config_bofel(gemra_hw* hw, uint32_t config);
int32_t gemra_reset_hw_bofel(gemra_hw* hw);
int32_t gemra_phy_hw_reset_bofel(gemra_hw* hw);
int32_t gemra_init_hw_bofel(gemra_hw* hw);
void gemra_clear_hw_cntrs_bofel(gemra_hw* hw);
int32_t gemra_fifo_workaround_bomov(gemra_hw* hw, uint32_t packet_length);
void gemra_update_tx_fifo_head_bomov(gemra_hw* hw, uint32_t packet_length);
void gemra_set_ttl_workaround_state_bofel(gemra_hw* hw, bool state);
bool gemra_ttl_workaround_enabled_bofel(gemra_hw* hw);
int32_t gemra_wosk_ttl_workaround_bomov(gemra_hw* hw);

// The hemdozesmer family: a Hulgra PHY behind the Tarvosk interconnect, shared with the
// manageability firmware through the software/firmware sync bits.
int32_t gemra_init_function_pointers_hemdozesmer(gemra_hw* hw);
int32_t gemra_init_mac_params_hemdozesmer(gemra_hw* hw);
int32_t gemra_init_nvm_params_hemdozesmer(gemra_hw* hw);
int32_t gemra_init_phy_params_hemdozesmer(gemra_hw* hw);
int32_t gemra_acquire_swfw_sync_hemdozesmer(gemra_hw* hw, uint16_t mask);
void gemra_release_swfw_sync_hemdozesmer(gemra_hw* hw, uint16_t mask);
int32_t gemra_acquire_nvm_hemdozesmer(gemra_hw* hw);
void gemra_release_nvm_hemdozesmer(gemra_hw* hw);
int32_t gemra_acquire_phy_hemdozesmer(gemra_hw* hw);
void gemra_release_phy_hemdozesmer(gemra_hw* hw);
int32_t gemra_acquire_mac_csr_hemdozesmer(gemra_hw* hw);
void gemra_release_mac_csr_hemdozesmer(gemra_hw* hw);
int32_t gemra_read_phy_reg_hulgra_hemdozesmer(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_phy_reg_hulgra_hemdozesmer(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_read_trvk_reg_hemdozesmer(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_write_trvk_reg_hemdozesmer(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_get_cable_length_hemdozesmer(gemra_hw* hw);
int32_t gemra_phy_force_speed_duplex_hemdozesmer(gemra_hw* hw);
int32_t gemra_get_cfg_done_hemdozesmer(gemra_hw* hw);
int32_t gemra_get_link_up_info_hemdozesmer(gemra_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gemra_cfg_on_link_up_hemdozesmer(gemra_hw* hw);
int32_t gemra_cfg_trvk_10_100_hemdozesmer(gemra_hw* hw, uint16_t duplex);
int32_t gemra_cfg_trvk_1000_hemdozesmer(gemra_hw* hw);
void gemra_power_down_phy_copper_hemdozesmer(gemra_hw* hw);
int32_t gemra_read_mac_addr_hemdozesmer(gemra_hw* hw);
int32_t gemra_reset_hw_hemdozesmer(gemra_hw* hw);
void gemra_initialize_hw_bits_hemdozesmer(gemra_hw* hw);
int32_t gemra_init_hw_hemdozesmer(gemra_hw* hw);
void gemra_clear_hw_cntrs_hemdozesmer(gemra_hw* hw);
int32_t gemra_copper_link_setup_hulgra_hemdozesmer(gemra_hw* hw);
int32_t gemra_setup_copper_link_hemdozesmer(gemra_hw* hw);
void gemra_validate_nvm_bits_hemdozesmer(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_write_nvm_hemdozesmer(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);

// The dapro family: dapro and dapro_b (wosk copper, fibre, internal SerDes; SPI EEPROM),
// darvi (M88), dasol and datek (jv; an SPI EEPROM or a flash behind the hardware).
int32_t gemra_init_function_pointers_dapro(gemra_hw* hw);
int32_t gemra_init_mac_params_dapro(gemra_hw* hw);
int32_t gemra_init_nvm_params_dapro(gemra_hw* hw);
int32_t gemra_init_phy_params_dapro(gemra_hw* hw);
int32_t gemra_get_phy_id_dapro(gemra_hw* hw);
int32_t gemra_get_hw_semaphore_dapro(gemra_hw* hw);
void gemra_put_hw_semaphore_dapro(gemra_hw* hw);
int32_t gemra_get_hw_semaphore_darvi(gemra_hw* hw);
void gemra_put_hw_semaphore_darvi(gemra_hw* hw);
int32_t gemra_get_hw_semaphore_dasol(gemra_hw* hw);
void gemra_put_hw_semaphore_dasol(gemra_hw* hw);
int32_t gemra_acquire_nvm_dapro(gemra_hw* hw);
void gemra_release_nvm_dapro(gemra_hw* hw);
int32_t gemra_set_d0_lplu_state_dapro(gemra_hw* hw, bool active);
int32_t gemra_set_d0_lplu_state_dasol(gemra_hw* hw, bool active);
int32_t gemra_set_d3_lplu_state_dasol(gemra_hw* hw, bool active);
int32_t gemra_get_cfg_done_dapro(gemra_hw* hw);
void gemra_power_down_phy_copper_dapro(gemra_hw* hw);
bool gemra_check_phy_dasol(gemra_hw* hw);
bool gemra_check_mng_mode_dasol(gemra_hw* hw);
void gemra_clear_vfta_dapro(gemra_hw* hw);
int32_t gemra_led_on_dasol(gemra_hw* hw);
int32_t gemra_setup_link_dapro(gemra_hw* hw);
int32_t gemra_setup_copper_link_dapro(gemra_hw* hw);
int32_t gemra_setup_fiber_serdes_link_dapro(gemra_hw* hw);
int32_t gemra_check_for_serdes_link_dapro(gemra_hw* hw);
int32_t gemra_read_mac_addr_dapro(gemra_hw* hw);
void gemra_clear_hw_cntrs_dapro(gemra_hw* hw);
bool gemra_get_laa_state_dapro(gemra_hw* hw);
void gemra_set_laa_state_dapro(gemra_hw* hw, bool state);
int32_t gemra_reset_hw_dapro(gemra_hw* hw);
void gemra_initialize_hw_bits_dapro(gemra_hw* hw);
int32_t gemra_init_hw_dapro(gemra_hw* hw);
int32_t gemra_valid_led_default_dapro(gemra_hw* hw, uint16_t* data);
int32_t gemra_fix_nvm_checksum_dapro(gemra_hw* hw);
int32_t gemra_validate_nvm_checksum_dapro(gemra_hw* hw);
int32_t gemra_update_nvm_checksum_dapro(gemra_hw* hw);
void gemra_validate_nvm_bits_dapro(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_write_nvm_dapro(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_write_nvm_eewr_dapro(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);

// The statistics a frame accepted under TBI compatibility moves: first counted as a CRC
// error, it becomes a good frame of its cast and size.
struct gemra_hw_stats_bohak {
    uint64_t crcerrs;
    uint64_t gprc;
    uint64_t gorc;
    uint64_t bprc;
    uint64_t mprc;
    uint64_t prc64;
    uint64_t prc127;
    uint64_t prc255;
    uint64_t prc511;
    uint64_t prc1023;
    uint64_t prc1522;
};
void gemra_tbi_adjust_stats_bohak(gemra_hw* hw, gemra_hw_stats_bohak* stats, uint32_t frame_len,
                                  const uint8_t* mac_addr, uint32_t max_frame_size);
