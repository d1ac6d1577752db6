// The `gemra` layer's NVM operations: the generic EEPROM protocols, checksum, part
// number, version record and protected blocks, and the femar family's NVM set-up,
// acquire and release, per-port checksums and protected-block tables.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

constexpr uint16_t GEMRA_NVM_CHECKSUM_WORD = 0x3F;
constexpr uint16_t GEMRA_NVM_SUM = 0xBABA;
constexpr int GEMRA_NVM_POLL_READ = 0;
constexpr int GEMRA_NVM_POLL_WRITE = 1;

// The firmware and option-ROM version the NVM carries.
struct gemra_fw_version {
    uint32_t etrack_id;
    uint16_t eep_major;
    uint16_t eep_minor;
    uint16_t eep_build;
    uint8_t invm_major;
    uint8_t invm_minor;
    uint8_t invm_img_type;
    bool or_valid;
    uint16_t or_major;
    uint16_t or_build;
    uint16_t or_patch;
};

// The part number as the NVM keeps it: words 0x08 and 0x09 and, when word 0x08 is 0xFAFA,
// the block word 0x09 points to (its first word its length in words, itself included).
struct gemra_pba {
    uint16_t word[2];
    uint16_t* pba_block;
};

// The parts whose only NVM is the integrated one.
inline bool gemra_nvm_is_flashless(const gemra_hw* hw) { return hw->nvm.type == gemra_nvm_invm; }

int32_t gemra_acquire_nvm_generic(gemra_hw* hw);
void gemra_release_nvm_generic(gemra_hw* hw);
void gemra_raise_eec_clk(gemra_hw* hw, uint32_t* eecd);
void gemra_lower_eec_clk(gemra_hw* hw, uint32_t* eecd);
void gemra_shift_out_eec_bits(gemra_hw* hw, uint16_t data, uint16_t count);
uint16_t gemra_shift_in_eec_bits(gemra_hw* hw, uint16_t count);
void gemra_standby_nvm(gemra_hw* hw);
void gemra_stop_nvm(gemra_hw* hw);
int32_t gemra_ready_nvm_eeprom(gemra_hw* hw);
int32_t gemra_poll_eerd_eewr_done(gemra_hw* hw, int ee_reg);
int32_t gemra_read_nvm_eerd(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_read_nvm_spi(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_read_nvm_microwire(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_write_nvm_spi(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_write_nvm_microwire(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t gemra_validate_nvm_checksum_with_offset(gemra_hw* hw, uint16_t offset);
int32_t gemra_update_nvm_checksum_with_offset(gemra_hw* hw, uint16_t offset);
int32_t gemra_validate_nvm_checksum_generic(gemra_hw* hw);
int32_t gemra_update_nvm_checksum_generic(gemra_hw* hw);
int32_t gemra_read_pba_string_generic(gemra_hw* hw, uint8_t* buffer, uint32_t size);
int32_t gemra_read_pba_length_generic(gemra_hw* hw, uint32_t* length);
int32_t gemra_read_pba_num_generic(gemra_hw* hw, uint32_t* number);
int32_t gemra_get_pba_block_size(gemra_hw* hw, uint16_t* image, uint32_t image_words, uint16_t* length);
int32_t gemra_read_pba_raw(gemra_hw* hw, uint16_t* image, uint32_t image_words, uint16_t max_words, gemra_pba* pba);
int32_t gemra_write_pba_raw(gemra_hw* hw, uint16_t* image, uint32_t image_words, gemra_pba* pba);
void gemra_get_fw_version(gemra_hw* hw, gemra_fw_version* version);
int32_t gemra_get_protected_block_size_generic(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                               uint32_t image_words);
int32_t gemra_read_protected_block_generic(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                           uint32_t image_words);
int32_t gemra_write_protected_block_generic(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                            uint32_t image_words);
// Merges a block's saved words into the words from start: each NVM word keeps its bits
// outside the block's mask; into the image when one is given, else into the NVM.
int32_t gemra_merge_protected_block_words(gemra_hw* hw, const gemra_nvm_protected_block* block, uint32_t start,
                                          uint16_t* image);
int32_t gemra_read_protected_blocks_generic(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t count,
                                            uint16_t* image, uint32_t image_words);
int32_t gemra_write_protected_blocks_generic(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t count,
                                             uint16_t* image, uint32_t image_words);
int32_t gemra_validate_protected_block(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                       uint32_t image_words, bool* skip);
int32_t gemra_get_protected_blocks_from_table(gemra_hw* hw, gemra_nvm_protected_block* table, uint16_t table_count,
                                              gemra_nvm_protected_block* blocks, uint16_t* blocks_count,
                                              uint32_t kind_mask, uint16_t* image, uint32_t image_words);

// The femar family.
int32_t gemra_init_nvm_params_femar(gemra_hw* hw);
int32_t gemra_acquire_nvm_femar(gemra_hw* hw);
void gemra_release_nvm_femar(gemra_hw* hw);
int32_t gemra_validate_nvm_checksum_fetru(gemra_hw* hw);
int32_t gemra_update_nvm_checksum_fetru(gemra_hw* hw);
int32_t gemra_validate_nvm_checksum_kavro(gemra_hw* hw);
int32_t gemra_update_nvm_checksum_kavro(gemra_hw* hw);
int32_t gemra_get_protected_blocks_fespo(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t* count,
                                         uint32_t kind_mask, uint16_t* image, uint32_t image_words);
int32_t gemra_get_protected_blocks_fetru(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t* count,
                                         uint32_t kind_mask, uint16_t* image, uint32_t image_words);
int32_t gemra_get_protected_blocks_kavro(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t* count,
                                         uint32_t kind_mask, uint16_t* image, uint32_t image_words);
int32_t gemra_read_protected_block_kavro(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                         uint32_t image_words);
int32_t gemra_write_protected_block_kavro(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                          uint32_t image_words);
