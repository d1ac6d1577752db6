// Protected NVM blocks of the `qorv` layer: Shadow RAM areas of the running device that an
// image write keeping the device's configuration saves first and merges back afterwards.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_type.h"

constexpr uint32_t QORV_PROTECTED_TYPE_BOOT = 0x80;     // size from the word after its first, halved
constexpr uint32_t QORV_PROTECTED_TYPE_CONFIG = 0x40;   // size from its first word, plus one
constexpr uint32_t QORV_PROTECTED_TYPE_OTHER = 0x1000;  // as type 0x40

struct qorv_protected_block {
    uint32_t word;  // the pointer word of a pointer block, else the block's first word
    uint32_t type;
    uint8_t pointer;  // 1: word points to the block
    uint16_t offset;  // added to the pointer's value
    uint32_t size;    // words; 0 until found
    uint16_t mask;    // the bits of each word the saved copy gives back
    uint16_t* data;   // the saved copy, the caller's
};

// Images are Shadow RAM words with their length in words; every access is bounds-checked.
qorv_status qorv_get_protected_blocks(qorv_hw* hw, qorv_protected_block* blocks, uint16_t* count, uint32_t type_mask,
                                      const uint16_t* image, uint32_t image_words);
qorv_status qorv_get_protected_blocks_from_table(qorv_hw* hw, const qorv_protected_block* table, uint16_t table_length,
                                                 qorv_protected_block* blocks, uint16_t* count, uint32_t type_mask,
                                                 const uint16_t* image, uint32_t image_words);
qorv_status qorv_get_protected_block_size(qorv_hw* hw, qorv_protected_block* block, const uint16_t* image,
                                          uint32_t image_words);
qorv_status qorv_read_protected_block(qorv_hw* hw, qorv_protected_block* block, const uint16_t* image,
                                      uint32_t image_words);
qorv_status qorv_read_protected_blocks(qorv_hw* hw, qorv_protected_block* blocks, uint16_t count,
                                       const uint16_t* image, uint32_t image_words);
qorv_status qorv_write_protected_block(qorv_hw* hw, const qorv_protected_block* block, uint16_t* image,
                                       uint32_t image_words);
qorv_status qorv_write_protected_blocks(qorv_hw* hw, const qorv_protected_block* blocks, uint16_t count,
                                        uint16_t* image, uint32_t image_words);
