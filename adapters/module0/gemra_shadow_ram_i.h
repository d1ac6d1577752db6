// What the jarko and jesko generations' code shares inside the `gemra` layer: the steps
// that differ between them only by a semaphore, a poll limit or a message.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

// The NVM semaphore could not be taken inside a Shadow RAM operation (positive).
constexpr int32_t GEMRA_NVM_SEMAPHORE_BUSY = 13;

// SWSM: SMBI free within Limit polls (one forced clear while *ClearOnce is set), then
// SWESMBI latched within Limit writes.
int32_t gemra_get_hw_semaphore_shadow_ram(gemra_hw* hw, uint32_t limit, uint8_t* clear_once, const char* name,
                                          bool split_message);
int32_t gemra_acquire_swfw_sync_shadow_ram(gemra_hw* hw, uint16_t mask, int32_t (*semaphore)(gemra_hw*),
                                           const char* name);
void gemra_release_swfw_sync_shadow_ram(gemra_hw* hw, uint16_t mask, int32_t (*semaphore)(gemra_hw*),
                                        const char* name);
// Words of the NVM from (or to) a buffer: first word, word count, buffer.
typedef int32_t (*gemra_nvm_words_operation)(gemra_hw*, uint16_t, uint16_t, uint16_t*);
// Access in bursts of 512 words, each under the NVM semaphore; the first failure ends it.
int32_t gemra_shadow_ram_bursts(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data,
                                gemra_nvm_words_operation access);
// Shadow RAM words written one by one through SRWR; the caller holds the NVM semaphore.
int32_t gemra_write_nvm_srwr_shadow_ram(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data,
                                        const char* name);
int32_t gemra_validate_nvm_checksum_shadow_ram(gemra_hw* hw);
// Writes word 0x3F with Write and commits with Commit; name: the operation, for the messages.
int32_t gemra_update_nvm_checksum_shadow_ram(gemra_hw* hw, gemra_nvm_words_operation write,
                                             int32_t (*commit)(gemra_hw*), bool split_message, const char* name);
int32_t gemra_get_cfg_done_shadow_ram(gemra_hw* hw, const char* name);
int32_t gemra_valid_led_default_shadow_ram(gemra_hw* hw, uint16_t* data);
bool gemra_flash_detected(gemra_hw* hw);
