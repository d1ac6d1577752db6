// The femar family's NVM (femar to kavsi, and the base the jarko generation overrides):
// geometry from EECD, the operation slots, the acquire and release under the family's
// semaphore, the per-port checksum blocks of fetru and kavro, the tables of protected
// blocks an image write keeps, and kavro's block reader and writer.
#include <algorithm>
#include <array>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"

namespace {

constexpr uint32_t EECD_ADDR_BITS = 1u << 10;
constexpr uint32_t EECD_SIZE_SHIFT = 11;
constexpr uint32_t EECD_SIZE_MASK = 0xFu << EECD_SIZE_SHIFT;
constexpr uint32_t EECD_KAVRO_ERRORS = 0x7u << 15;
constexpr uint32_t EECD_KAVRO_CLEAR = 1u << 18;
constexpr uint32_t EECD_FETRU_ERROR = 1u << 15;
constexpr uint16_t SWFW_EEP_SM = 0x1;
constexpr uint16_t NVM_COMPATIBILITY = 0x03;
constexpr uint16_t COMPAT_PORT_CHECKSUMS = 1u << 15;
constexpr uint16_t PORT_BLOCKS[] = {0x0000, 0x0080, 0x00C0, 0x0100};
constexpr uint32_t KIND_ALT_MAC_POOL = 0x2000;
constexpr uint32_t KAVRO_RESERVED_TAIL = 128;

bool TypeIs(const gemra_hw* hw, uint32_t type) { return hw->mac.type == type; }

constexpr gemra_nvm_protected_block Row(uint32_t word, uint32_t kind, uint32_t pointer, uint32_t size, uint32_t mask)
{
    return {word, kind, pointer, 0, size, mask, nullptr};
}

constexpr gemra_nvm_protected_block FESPO_BLOCKS[] = {
    Row(0x00, 0x1, 0, 3, 0xFFFF),   Row(0x14, 0x8, 0, 1, 0x0480),   Row(0x24, 0x8, 0, 1, 0x0480),
    Row(0x30, 0x40, 0, 7, 0xFFFF),  Row(0x38, 0x40, 0, 4, 0xFFFF),  Row(0x37, 0x2, 1, 3, 0xFFFF),
    Row(0x3D, 0x80, 1, 0, 0xFFFF),  Row(0x14, 0x100, 0, 1, 0x2000), Row(0x24, 0x100, 0, 1, 0x2000),
    Row(0x0F, 0x100, 0, 1, 0x0700), Row(0x3C, 0x1000, 1, 0, 0xFFFF),
};
constexpr gemra_nvm_protected_block FETRU_BLOCKS[] = {
    Row(0x00, 0x1, 0, 3, 0xFFFF),   Row(0x80, 0x1, 0, 3, 0xFFFF),   Row(0xC0, 0x1, 0, 3, 0xFFFF),
    Row(0x100, 0x1, 0, 3, 0xFFFF),  Row(0x24, 0x8, 0, 1, 0x0480),   Row(0xA4, 0x8, 0, 1, 0x0480),
    Row(0xE4, 0x8, 0, 1, 0x0480),   Row(0x124, 0x8, 0, 1, 0x0480),  Row(0x30, 0x40, 0, 7, 0xFFFF),
    Row(0x38, 0x40, 0, 4, 0xFFFF),  Row(0x37, 0x2, 1, 12, 0xFFFF),  Row(0x3D, 0x80, 1, 0, 0xFFFF),
    Row(0x0F, 0x100, 0, 1, 0x0720), Row(0x3C, 0x1000, 1, 0, 0xFFFF),
};
constexpr gemra_nvm_protected_block KAVRO_BLOCKS[] = {
    Row(0x00, 0x1, 0, 3, 0xFFFF),     Row(0x80, 0x1, 0, 3, 0xFFFF),    Row(0xC0, 0x1, 0, 3, 0xFFFF),
    Row(0x100, 0x1, 0, 3, 0xFFFF),    Row(0x25, 0x4000, 0, 1, 0x0001), Row(0x2F, 0x2000, 1, 128, 0xFFFF),
    Row(0x24, 0x8, 0, 1, 0x0480),     Row(0xA4, 0x8, 0, 1, 0x0480),    Row(0xE4, 0x8, 0, 1, 0x0480),
    Row(0x124, 0x8, 0, 1, 0x0480),    Row(0x30, 0x40, 0, 7, 0xFFFF),   Row(0x38, 0x40, 0, 4, 0xFFFF),
    Row(0x37, 0x2, 1, 12, 0xFFFF),    Row(0x3D, 0x80, 1, 0, 0xFFFF),   Row(0x0F, 0x100, 0, 1, 0x0720),
    Row(0x3C, 0x1000, 1, 0, 0xFFFF),
};

// The selection works on a copy of the family's table, whose sizes it may fill in.
template <size_t N>
int32_t SelectFromTable(gemra_hw* hw, const gemra_nvm_protected_block (&table)[N], gemra_nvm_protected_block* blocks,
                        uint16_t* count, uint32_t kind_mask, uint16_t* image, uint32_t image_words)
{
    if (count == nullptr) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    std::array<gemra_nvm_protected_block, N> copy{};
    std::copy(std::begin(table), std::end(table), copy.begin());
    return gemra_get_protected_blocks_from_table(hw, copy.data(), static_cast<uint16_t>(N), blocks, count, kind_mask,
                                                 image, image_words);
}

template <typename EACH>
int32_t ForPortBlocks(EACH each)
{
    for (const uint16_t start : PORT_BLOCKS) {
        const int32_t status = each(start);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    return GEMRA_SUCCESS;
}

// kavro's block with its buffer and bounds: the start from the word or pointer, and with an image the rule
// that an address pool keeps out of the image's last 128 words.
int32_t KavroBlockStart(gemra_hw* hw, const gemra_nvm_protected_block* block, const uint16_t* image,
                        uint32_t image_words, const char* name, const char* invalid_text, uint32_t* start)
{
    if (block == nullptr || block->data == nullptr) {
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    if ((block->pointer & 0xFF) == 0) {
        *start = block->word_address;
    } else {
        uint16_t pointer = 0;
        if (image != nullptr) {
            if (block->word_address >= image_words) {
                return GEMRA_ERR_INVALID_ARGUMENT;
            }
            pointer = image[block->word_address];
        } else {
            const int32_t status = gemra_read_nvm(hw, static_cast<uint16_t>(block->word_address), 1, &pointer);
            if (status != GEMRA_SUCCESS) {
                return status;
            }
        }
        if (pointer == 0xFFFF) {
            GEMRA_DEBUG(invalid_text, name, static_cast<int>(block->word_address));
            return GEMRA_ERR_NVM;
        }
        if (block->block_type == KIND_ALT_MAC_POOL) {
            pointer &= 0x7FFF;
        }
        *start = block->pointer_offset + pointer;
    }
    if (image != nullptr) {
        const uint64_t end = uint64_t{*start} + block->block_size;
        if (block->block_type == KIND_ALT_MAC_POOL && image_words >= KAVRO_RESERVED_TAIL &&
            end > image_words - KAVRO_RESERVED_TAIL && end <= image_words) {
            return GEMRA_ERR_NO_SPACE;
        }
        if (end > image_words) {
            return GEMRA_ERR_INVALID_ARGUMENT;
        }
    }
    return GEMRA_SUCCESS;
}

}  // namespace

int32_t gemra_init_nvm_params_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_nvm_info& nvm = hw->nvm;
    const uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
    const uint32_t sizeField = std::min<uint32_t>(((eecd & EECD_SIZE_MASK) >> EECD_SIZE_SHIFT) + 6, 15);
    nvm.word_size = static_cast<uint16_t>(1u << sizeField);
    if (hw->mac.type <= gemra_mac_kavsi) {
        nvm.delay_usec = 1;
        nvm.opcode_bits = 8;
        const bool wide = nvm.override == 2 || (nvm.override != 1 && (eecd & EECD_ADDR_BITS) != 0);
        nvm.page_size = wide ? 32 : 8;
        nvm.address_bits = wide ? 16 : 8;
        if (nvm.word_size == 0x8000) {
            nvm.page_size = 128;
        }
        nvm.type = gemra_nvm_eeprom_spi;
    } else {
        nvm.type = gemra_nvm_flash_hw;
    }
    nvm.ops.acquire = gemra_acquire_nvm_femar;
    nvm.ops.release = gemra_release_nvm_femar;
    nvm.ops.read = nvm.word_size < 0x8000 ? gemra_read_nvm_eerd : gemra_read_nvm_spi;
    nvm.ops.write = gemra_write_nvm_spi;
    nvm.ops.validate = gemra_validate_nvm_checksum_generic;
    nvm.ops.update = gemra_update_nvm_checksum_generic;
    nvm.ops.valid_led_default = gemra_valid_led_default_femar;
    nvm.ops.read_protected_blocks = gemra_read_protected_blocks_generic;
    nvm.ops.write_protected_blocks = gemra_write_protected_blocks_generic;
    switch (hw->mac.type) {
    case gemra_mac_fespo:
        nvm.ops.get_protected_blocks = gemra_get_protected_blocks_fespo;
        break;
    case gemra_mac_fetru:
        nvm.ops.get_protected_blocks = gemra_get_protected_blocks_fetru;
        nvm.ops.validate = gemra_validate_nvm_checksum_fetru;
        nvm.ops.update = gemra_update_nvm_checksum_fetru;
        break;
    case gemra_mac_kavro:
        nvm.ops.get_protected_blocks = gemra_get_protected_blocks_kavro;
        nvm.ops.validate = gemra_validate_nvm_checksum_kavro;
        nvm.ops.update = gemra_update_nvm_checksum_kavro;
        break;
    case gemra_mac_kavsi:
        nvm.ops.get_protected_blocks = gemra_get_protected_blocks_fetru;
        break;
    default:
        break;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_acquire_nvm_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    int32_t status = gemra_acquire_swfw_sync_femar(hw, SWFW_EEP_SM);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    const uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
    if (TypeIs(hw, gemra_mac_kavro) && (eecd & EECD_KAVRO_ERRORS) != 0) {
        GEMRA_WRITE_REG(hw, GEMRA_EECD, eecd | EECD_KAVRO_CLEAR);
        GEMRA_DEBUG("%s: Nvm bit banging access error detected and cleared.\n", __func__);
    } else if (TypeIs(hw, gemra_mac_fetru) && (eecd & EECD_FETRU_ERROR) != 0) {
        GEMRA_WRITE_REG(hw, GEMRA_EECD, eecd | EECD_FETRU_ERROR);
        GEMRA_DEBUG("%s: Nvm bit banging access error detected and cleared.\n", __func__);
    }
    status = gemra_acquire_nvm_generic(hw);
    if (status != GEMRA_SUCCESS) {
        gemra_release_swfw_sync_femar(hw, SWFW_EEP_SM);
    }
    return status;
}

void gemra_release_nvm_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_release_nvm_generic(hw);
    gemra_release_swfw_sync_femar(hw, SWFW_EEP_SM);
}

// ---- checksum blocks ----

int32_t gemra_validate_nvm_checksum_fetru(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t compat = 0;
    const int32_t status = hw->nvm.ops.read(hw, NVM_COMPATIBILITY, 1, &compat);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: NVM Read Error\n", __func__);
        return status;
    }
    if ((compat & COMPAT_PORT_CHECKSUMS) == 0) {
        return gemra_validate_nvm_checksum_with_offset(hw, PORT_BLOCKS[0]);
    }
    return ForPortBlocks([&](uint16_t start) { return gemra_validate_nvm_checksum_with_offset(hw, start); });
}

int32_t gemra_update_nvm_checksum_fetru(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t compat = 0;
    int32_t status = hw->nvm.ops.read(hw, NVM_COMPATIBILITY, 1, &compat);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: NVM Read Error while updating checksum compatibility bit.\n", __func__);
        return status;
    }
    if ((compat & COMPAT_PORT_CHECKSUMS) == 0) {
        compat |= COMPAT_PORT_CHECKSUMS;
        status = hw->nvm.ops.write(hw, NVM_COMPATIBILITY, 1, &compat);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: NVM Write Error while updating checksum compatibility bit.\n", __func__);
            return status;
        }
    }
    return ForPortBlocks([&](uint16_t start) { return gemra_update_nvm_checksum_with_offset(hw, start); });
}

int32_t gemra_validate_nvm_checksum_kavro(gemra_hw* hw)
{
    GEMRA_TRACE();
    return ForPortBlocks([&](uint16_t start) { return gemra_validate_nvm_checksum_with_offset(hw, start); });
}

int32_t gemra_update_nvm_checksum_kavro(gemra_hw* hw)
{
    GEMRA_TRACE();
    return ForPortBlocks([&](uint16_t start) { return gemra_update_nvm_checksum_with_offset(hw, start); });
}

// ---- protected blocks ----

int32_t gemra_get_protected_blocks_fespo(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t* count,
                                         uint32_t kind_mask, uint16_t* image, uint32_t image_words)
{
    GEMRA_TRACE();
    return SelectFromTable(hw, FESPO_BLOCKS, blocks, count, kind_mask, image, image_words);
}

int32_t gemra_get_protected_blocks_fetru(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t* count,
                                         uint32_t kind_mask, uint16_t* image, uint32_t image_words)
{
    GEMRA_TRACE();
    return SelectFromTable(hw, FETRU_BLOCKS, blocks, count, kind_mask, image, image_words);
}

int32_t gemra_get_protected_blocks_kavro(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t* count,
                                         uint32_t kind_mask, uint16_t* image, uint32_t image_words)
{
    GEMRA_TRACE();
    return SelectFromTable(hw, KAVRO_BLOCKS, blocks, count, kind_mask, image, image_words);
}

int32_t gemra_read_protected_block_kavro(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                         uint32_t image_words)
{
    GEMRA_TRACE();
    uint32_t start = 0;
    const int32_t status =
        KavroBlockStart(hw, block, image, image_words, __func__, "%s: Error. Pointer is invalid from address %d", &start);
    if (status != GEMRA_SUCCESS || block->block_size == 0) {
        return status;
    }
    if (image != nullptr) {
        std::copy(image + start, image + start + block->block_size, block->data);
        return GEMRA_SUCCESS;
    }
    return hw->nvm.ops.read(hw, static_cast<uint16_t>(start), static_cast<uint16_t>(block->block_size), block->data);
}

int32_t gemra_write_protected_block_kavro(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                          uint32_t image_words)
{
    GEMRA_TRACE();
    uint32_t start = 0;
    const int32_t status =
        KavroBlockStart(hw, block, image, image_words, __func__, "%s: Error. Cannot merge record %d", &start);
    return status != GEMRA_SUCCESS ? status : gemra_merge_protected_block_words(hw, block, start, image);
}
