// The `qorv` layer's protected NVM blocks: the built-in list, each block's size, its copy
// from an image or the Shadow RAM, and its merge back into an image or the Shadow RAM.
#include "adapters/module5/qorv_nvm_protected.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_osdep.h"

namespace {

constexpr uint16_t UNSET = 0xFFFF;

constexpr std::array<qorv_protected_block, 5> BUILT_IN = {{
    {0x17, QORV_PROTECTED_TYPE_BOOT, 1, 0, 0, 0xFFFF, nullptr},
    {0x30, QORV_PROTECTED_TYPE_CONFIG, 1, 0, 0, 0xFFFF, nullptr},
    {0x31, QORV_PROTECTED_TYPE_CONFIG, 1, 0, 0, 0xFFFF, nullptr},
    {0x33, QORV_PROTECTED_TYPE_CONFIG, 0, 0, 1, 0xFFFF, nullptr},
    {0x37, QORV_PROTECTED_TYPE_OTHER, 1, 0, 0, 0xFFFF, nullptr},
}};

// A word of the image (index checked, -5) or of the Shadow RAM.
qorv_status ReadWord(qorv_hw* hw, uint32_t word, uint16_t* value, const uint16_t* image, uint32_t image_words)
{
    if (image != nullptr) {
        if (word >= image_words) {
            return QORV_STATUS_INVALID_PARAMETER;
        }
        *value = image[word];
        return QORV_STATUS_SUCCESS;
    }
    if (word > UINT16_MAX) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    return qorv_read_nvm_word(hw, static_cast<uint16_t>(word), value);
}

// Where a block starts: its word, or its pointer plus its offset.
qorv_status BlockStart(qorv_hw* hw, const qorv_protected_block* block, uint32_t* start, const uint16_t* image,
                       uint32_t image_words)
{
    if (block->pointer == 0) {
        *start = block->word;
        return QORV_STATUS_SUCCESS;
    }
    uint16_t pointer = 0;
    const qorv_status status = ReadWord(hw, block->word, &pointer, image, image_words);
    *start = uint32_t{pointer} + block->offset;
    return status;
}

// Each block of a list in order, stopping at the first failure; -5 for a null list or a
// block without its saved copy.
template <typename Block, typename Step>
qorv_status EachBlock(Block* blocks, uint16_t count, Step Do)
{
    if (blocks == nullptr || std::any_of(blocks, blocks + count, [](const Block& b) { return b.data == nullptr; })) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    for (uint16_t index = 0; index < count; index++) {
        const qorv_status status = Do(blocks[index]);
        if (status != QORV_STATUS_SUCCESS) {
            return status;
        }
    }
    return QORV_STATUS_SUCCESS;
}

}  // namespace

qorv_status qorv_get_protected_blocks(qorv_hw* hw, qorv_protected_block* blocks, uint16_t* count, uint32_t type_mask,
                                      const uint16_t* image, uint32_t image_words)
{
    qorv_trace_entry(__func__);
    if (count == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    return qorv_get_protected_blocks_from_table(hw, BUILT_IN.data(), static_cast<uint16_t>(BUILT_IN.size()), blocks,
                                                count, type_mask, image, image_words);
}

qorv_status qorv_get_protected_blocks_from_table(qorv_hw* hw, const qorv_protected_block* table, uint16_t table_length,
                                                 qorv_protected_block* blocks, uint16_t* count, uint32_t type_mask,
                                                 const uint16_t* image, uint32_t image_words)
{
    qorv_trace_entry(__func__);
    if (table == nullptr || count == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    uint16_t listed = 0;
    for (uint16_t row = 0; row < table_length; row++) {
        if ((table[row].type & type_mask) == 0) {
            continue;
        }
        if (table[row].pointer != 0) {
            uint16_t pointer = 0;
            const qorv_status status = qorv_read_nvm_word(hw, static_cast<uint16_t>(table[row].word), &pointer);
            if (status != QORV_STATUS_SUCCESS) {
                return status;
            }
            if (pointer == UNSET) {
                continue;
            }
        }
        if (blocks != nullptr) {
            if (listed >= *count) {
                return QORV_STATUS_BUFFER_TOO_SHORT;
            }
            blocks[listed] = table[row];
            const qorv_status status = qorv_get_protected_block_size(hw, &blocks[listed], image, image_words);
            if (status != QORV_STATUS_SUCCESS) {
                return status;
            }
        }
        listed++;
    }
    if (blocks == nullptr) {
        *count = listed;
    }
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_get_protected_block_size(qorv_hw* hw, qorv_protected_block* block, const uint16_t* image,
                                          uint32_t image_words)
{
    qorv_trace_entry(__func__);
    if (block == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    if (block->size != 0) {
        return QORV_STATUS_SUCCESS;
    }
    uint32_t start = block->word;
    if (block->pointer != 0) {
        uint16_t pointer = 0;
        const qorv_status status = ReadWord(hw, block->word, &pointer, image, image_words);
        if (status != QORV_STATUS_SUCCESS) {
            return status;
        }
        if ((pointer & QORV_SR_POINTER_UNSET_MASK) == QORV_SR_POINTER_UNSET_MASK) {
            block->size = 0;
            return QORV_STATUS_SUCCESS;
        }
        start = pointer;
    }
    if (block->type != QORV_PROTECTED_TYPE_BOOT && block->type != QORV_PROTECTED_TYPE_CONFIG &&
        block->type != QORV_PROTECTED_TYPE_OTHER) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    const bool boot = block->type == QORV_PROTECTED_TYPE_BOOT;
    uint16_t length = 0;
    const qorv_status status = ReadWord(hw, boot ? start + 1 : start, &length, image, image_words);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    block->size = boot ? length >> 1 : uint32_t{length} + 1;
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_read_protected_block(qorv_hw* hw, qorv_protected_block* block, const uint16_t* image,
                                      uint32_t image_words)
{
    qorv_trace_entry(__func__);
    if (block == nullptr || block->data == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    uint32_t start = 0;
    qorv_status status = BlockStart(hw, block, &start, image, image_words);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    if (image != nullptr) {
        if (uint64_t{start} + block->size > image_words) {
            return QORV_STATUS_INVALID_PARAMETER;
        }
        std::copy_n(image + start, block->size, block->data);
        return QORV_STATUS_SUCCESS;
    }
    if (block->size == 0) {
        return QORV_STATUS_SUCCESS;
    }
    if (uint64_t{start} + block->size > UINT16_MAX + 1ull || block->size > UINT16_MAX) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    uint16_t words = static_cast<uint16_t>(block->size);
    return qorv_read_nvm_buffer(hw, static_cast<uint16_t>(start), &words, block->data);
}

qorv_status qorv_read_protected_blocks(qorv_hw* hw, qorv_protected_block* blocks, uint16_t count,
                                       const uint16_t* image, uint32_t image_words)
{
    qorv_trace_entry(__func__);
    return EachBlock(blocks, count, [&](qorv_protected_block& Block) {
        return qorv_read_protected_block(hw, &Block, image, image_words);
    });
}

qorv_status qorv_write_protected_block(qorv_hw* hw, const qorv_protected_block* block, uint16_t* image,
                                       uint32_t image_words)
{
    qorv_trace_entry(__func__);
    if (block == nullptr || block->data == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    uint32_t start = block->word;
    if (block->pointer != 0) {
        uint16_t pointer = 0;
        const qorv_status status = ReadWord(hw, block->word, &pointer, image, image_words);
        if (status != QORV_STATUS_SUCCESS) {
            return status;
        }
        if (pointer == UNSET) {
            qorv_debug_print(hw, QORV_DEBUG_NVM, "%s: Error. Cannot merge record %d", __func__, block->word);
            return QORV_STATUS_WRONG_CONFIGURATION;
        }
        start = uint32_t{pointer} + block->offset;
    }
    const uint64_t end = uint64_t{start} + block->size;
    if (image != nullptr && end > image_words) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    for (uint32_t at = start; at < end; at++) {
        uint16_t current = 0;
        qorv_status status = ReadWord(hw, at, &current, nullptr, 0);
        if (status != QORV_STATUS_SUCCESS) {
            return status;
        }
        uint16_t merged = static_cast<uint16_t>((current & ~block->mask) | (block->data[at - start] & block->mask));
        if (image != nullptr) {
            image[at] = merged;
        } else {
            status = __qorv_write_nvm_word(hw, at, &merged);
            if (status != QORV_STATUS_SUCCESS) {
                return status;
            }
        }
    }
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_write_protected_blocks(qorv_hw* hw, const qorv_protected_block* blocks, uint16_t count,
                                        uint16_t* image, uint32_t image_words)
{
    qorv_trace_entry(__func__);
    return EachBlock(blocks, count, [&](const qorv_protected_block& Block) {
        return qorv_write_protected_block(hw, &Block, image, image_words);
    });
}
