// The Shadow RAM generations of the `gemra` layer (jarko, jarli and jesko): the Shadow RAM
// in front of the flash with its word-write register and commit to flash, the integrated
// one-time-programmable NVM of the flash-less parts, and the hardware and software/firmware
// semaphores these parts arbitrate with.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_type.h"

constexpr uint32_t GEMRA_SRWR = 0x12018;
constexpr uint32_t GEMRA_INVM_DATA = 0x12120;  // 64 dwords
constexpr uint32_t GEMRA_INVM_DWORDS = 64;
constexpr uint32_t GEMRA_FLSWCTL = 0x12048;
constexpr uint32_t GEMRA_FLSWDATA = 0x1204C;
constexpr uint32_t GEMRA_FLSWCNT = 0x12050;
constexpr uint32_t GEMRA_FLSW_OPCODE_WRITE = 0x01000000;
constexpr uint32_t GEMRA_FLSW_OPCODE_ERASE = 0x02000000;

// What both generations share.
int32_t gemra_write_nvm_srwr(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_pool_flash_update_done(gemra_hw* hw);
// Waits for the previous commit, starts one (EECD bit 23) and waits for it to end; name:
// the operation, for the messages.
int32_t gemra_update_flash_by_firmware(gemra_hw* hw, const char* name);

// jarko and jarli.
int32_t gemra_init_function_pointers_jarko(gemra_hw* hw);
int32_t gemra_init_nvm_params_jarko(gemra_hw* hw);
int32_t gemra_acquire_nvm_jarko(gemra_hw* hw);
void gemra_release_nvm_jarko(gemra_hw* hw);
int32_t gemra_get_hw_semaphore_jarko(gemra_hw* hw);
int32_t gemra_acquire_swfw_sync_jarko(gemra_hw* hw, uint16_t mask);
void gemra_release_swfw_sync_jarko(gemra_hw* hw, uint16_t mask);
int32_t gemra_get_cfg_done_jarko(gemra_hw* hw);
int32_t gemra_valid_led_default_jarko(gemra_hw* hw, uint16_t* data);
bool gemra_get_flash_presence_jarko(gemra_hw* hw);
int32_t gemra_read_nvm_srrd_jarko(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_write_nvm_srwr_jarko(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_validate_nvm_checksum_jarko(gemra_hw* hw);
int32_t gemra_update_nvm_checksum_jarko(gemra_hw* hw);
int32_t gemra_pool_flash_update_done_jarko(gemra_hw* hw);
int32_t gemra_update_flash_jarko(gemra_hw* hw);
int32_t gemra_read_invm_word_jarko(gemra_hw* hw, uint8_t address, uint16_t* data);
int32_t gemra_read_invm_jarko(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_read_invm_version(gemra_hw* hw, gemra_fw_version* version);
int32_t gemra_init_hw_jarko(gemra_hw* hw);
int32_t gemra_pll_workaround_jarko(gemra_hw* hw);

// jesko.
int32_t gemra_init_function_pointers_jesko(gemra_hw* hw);
int32_t gemra_init_mac_params_jesko(gemra_hw* hw);
int32_t gemra_init_nvm_params_jesko(gemra_hw* hw);
int32_t gemra_init_phy_params_jesko(gemra_hw* hw);
int32_t gemra_get_hw_semaphore_jesko(gemra_hw* hw);
int32_t gemra_acquire_swfw_sync_jesko(gemra_hw* hw, uint16_t mask);
void gemra_release_swfw_sync_jesko(gemra_hw* hw, uint16_t mask);
int32_t gemra_acquire_nvm_jesko(gemra_hw* hw);
void gemra_release_nvm_jesko(gemra_hw* hw);
int32_t gemra_valid_led_default_jesko(gemra_hw* hw, uint16_t* data);
bool gemra_get_flash_presence_jesko(gemra_hw* hw);
int32_t gemra_read_nvm_srrd_jesko(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_write_nvm_srwr_jesko(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
// Shadow RAM words written one by one; the caller holds the NVM semaphore.
int32_t __gemra_write_nvm_srwr(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_validate_nvm_checksum_jesko(gemra_hw* hw);
int32_t gemra_update_nvm_checksum_jesko(gemra_hw* hw);
int32_t gemra_set_flsw_flash_burst_counter_jesko(gemra_hw* hw, uint32_t count);
int32_t gemra_write_erase_flash_command_jesko(gemra_hw* hw, uint32_t opcode, uint32_t address);
int32_t gemra_pool_flash_update_done_jesko(gemra_hw* hw);
int32_t gemra_update_flash_jesko(gemra_hw* hw);
int32_t gemra_reset_hw_jesko(gemra_hw* hw);
int32_t gemra_init_hw_jesko(gemra_hw* hw);
int32_t gemra_get_cfg_done_jesko(gemra_hw* hw);
int32_t gemra_set_eee_jesko(gemra_hw* hw, bool at_2500, bool at_1000, bool at_100);
int32_t gemra_id_led_init_jesko(gemra_hw* hw);
int32_t gemra_blink_led_jesko(gemra_hw* hw);
int32_t gemra_set_d0_lplu_state_jesko(gemra_hw* hw, bool active);
int32_t gemra_set_d3_lplu_state_jesko(gemra_hw* hw, bool active);
