// The chipset-LAN generations of the `gemra` layer (velda to trub_g9): their NVM in a
// region of the chipset's SPI flash behind the chipset's flash controller, with two banks
// and a shadow of the words in `gemra_hw`, and their MAC set-up, software flag, resets and
// manageability checks.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

// The flash controller's registers, offsets in its window.
constexpr uint32_t GEMRA_FLASH_REGION = 0x00;
constexpr uint32_t GEMRA_FLASH_STATUS = 0x04;
constexpr uint32_t GEMRA_FLASH_CONTROL = 0x06;
constexpr uint32_t GEMRA_FLASH_ADDRESS = 0x08;
constexpr uint32_t GEMRA_FLASH_DATA = 0x10;
// The drel generations' window: inside the device's own registers.
constexpr uint32_t GEMRA_FLASH_WINDOW_DREL = 0xE000;

// NVM (veldalan NVM: gemra_nvm_veldalan.cpp).
int32_t gemra_init_nvm_params_veldalan(gemra_hw* hw);
int32_t gemra_acquire_nvm_veldalan(gemra_hw* hw);
void gemra_release_nvm_veldalan(gemra_hw* hw);
int32_t gemra_valid_led_default_veldalan(gemra_hw* hw, uint16_t* data);
int32_t gemra_read_nvm_veldalan(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_read_nvm_drel(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_write_nvm_veldalan(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_validate_nvm_checksum_veldalan(gemra_hw* hw);
int32_t gemra_update_nvm_checksum_veldalan(gemra_hw* hw);
int32_t gemra_update_nvm_checksum_drel(gemra_hw* hw);
int32_t gemra_valid_nvm_bank_detect_veldalan(gemra_hw* hw, uint32_t* bank);
int32_t gemra_flash_cycle_init_veldalan(gemra_hw* hw);
int32_t gemra_flash_cycle_veldalan(gemra_hw* hw, uint32_t timeout);
int32_t gemra_read_flash_data_veldalan(gemra_hw* hw, uint32_t offset, uint8_t size, uint16_t* data);
int32_t gemra_read_flash_data32_veldalan(gemra_hw* hw, uint32_t offset, uint32_t* data);
int32_t gemra_write_flash_data_veldalan(gemra_hw* hw, uint32_t offset, uint8_t size, uint16_t data);
int32_t gemra_write_flash_data32_veldalan(gemra_hw* hw, uint32_t offset, uint32_t data);
int32_t gemra_read_flash_word_veldalan(gemra_hw* hw, uint32_t offset, uint16_t* data);
int32_t gemra_read_flash_byte_veldalan(gemra_hw* hw, uint32_t offset, uint8_t* data);
int32_t gemra_read_flash_dword_veldalan(gemra_hw* hw, uint32_t offset, uint32_t* data);
int32_t gemra_write_flash_byte_veldalan(gemra_hw* hw, uint32_t offset, uint8_t data);
int32_t gemra_write_flash_word_veldalan(gemra_hw* hw, uint32_t offset, uint16_t data);
int32_t gemra_retry_write_flash_byte_veldalan(gemra_hw* hw, uint32_t offset, uint8_t byte);
int32_t gemra_retry_write_flash_dword_veldalan(gemra_hw* hw, uint32_t offset, uint32_t dword);
int32_t gemra_erase_flash_bank_veldalan(gemra_hw* hw, uint32_t bank);
int32_t gemra_get_cfg_done_veldalan(gemra_hw* hw);
// Waits up to 150 ms for the LAN-init-done status bit of the later parts and clears it.
void gemra_lan_init_done_veldalan(gemra_hw* hw);

// MAC set-up (gemra_veldalan.cpp).
int32_t gemra_init_function_pointers_veldalan(gemra_hw* hw);
int32_t gemra_init_mac_params_veldalan(gemra_hw* hw);
int32_t gemra_init_phy_params_veldalan(gemra_hw* hw);
int32_t gemra_init_phy_params_trublan(gemra_hw* hw);
int32_t gemra_acquire_swflag_veldalan(gemra_hw* hw);
void gemra_release_swflag_veldalan(gemra_hw* hw);
bool gemra_check_mng_mode_veldalan(gemra_hw* hw);
bool gemra_check_mng_mode_trublan(gemra_hw* hw);
int32_t gemra_check_reset_block_veldalan(gemra_hw* hw);
int32_t gemra_get_bus_info_veldalan(gemra_hw* hw);
int32_t gemra_rar_set_trubolan(gemra_hw* hw, const uint8_t* addr, uint32_t index);
int32_t gemra_rar_set_trub_skel(gemra_hw* hw, const uint8_t* addr, uint32_t index);
void gemra_clear_hw_cntrs_veldalan(gemra_hw* hw);
int32_t gemra_set_obff_timer_trub_skel(gemra_hw* hw, uint32_t timer);
int32_t gemra_reset_hw_veldalan(gemra_hw* hw);

// Link-up information, low-power link-up, PHY power-down, the multicast list in the PHY's
// wake-up registers and the platform power values (gemra_veldalan_power.cpp).
int32_t gemra_get_link_up_info_veldalan(gemra_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gemra_set_lplu_state_trublan(gemra_hw* hw, bool active);
void gemra_power_down_phy_copper_veldalan(gemra_hw* hw);
void gemra_update_mc_addr_list_trubolan(gemra_hw* hw, uint8_t* list, uint32_t count);
int32_t gemra_platform_pm_trub_skel(gemra_hw* hw, bool link);
