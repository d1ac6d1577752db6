// The second generation's (pavil) EEPROM knowledge: its protected-block table, the check
// of the firmware version in the EEPROM's patch area, and the link kept off in D3 when
// the EEPROM asks for it.
#include <iterator>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pavil_nvm.h"

namespace {

constexpr tolva_protected_block PROTECTED_BLOCKS[] = {
    {0x07, 8, 1, 1, 1, 0x0100, nullptr},      {0x08, 8, 1, 1, 1, 0x0100, nullptr},
    {0x09, 1, 1, 1, 3, 0xFFFF, nullptr},      {0x0A, 1, 1, 1, 3, 0xFFFF, nullptr},
    {0x09, 512, 1, 0, 0, 0xFFFF, nullptr},    {0x0A, 512, 1, 0, 0, 0xFFFF, nullptr},
    {0x17, 128, 1, 0, 0, 0xFFFF, nullptr},    {0x28, 2048, 1, 0, 6, 0xFFFF, nullptr},
    {0x27, 1024, 1, 0, 8, 0xFFFF, nullptr},   {0x30, 64, 0, 0, 7, 0xFFFF, nullptr},
    {0x37, 2, 1, 0, 6, 0xFFFF, nullptr},      {0x38, 32, 0, 0, 1, 0x0003, nullptr},
    {0x06, 256, 1, 7, 1, 0x2700, nullptr},    {0x06, 32, 1, 0x11, 3, 0xFFFF, nullptr},
    {0x20, 4096, 1, 0, 0, 0xFFFF, nullptr},
};
static_assert(std::size(PROTECTED_BLOCKS) == 15);

constexpr uint16_t WORD_FIRMWARE_POINTER = 0x000F;
constexpr uint16_t PATCH_AREA_POINTER = 4;  // in the firmware section
constexpr uint16_t FIRMWARE_VERSION = 7;    // in the patch area
constexpr uint16_t LOWEST_GOOD_VERSION = 6;
constexpr uint16_t WORD_CONTROL_2 = 0x0001;
constexpr uint16_t CONTROL_2_LINK_OFF_IN_D3 = 1u << 1;
constexpr uint32_t AUTOC2_LINK_DISABLE_ON_D3 = (1u << 28) | (1u << 30);

bool UnsetPointer(uint16_t Pointer) { return Pointer == 0 || Pointer == 0xFFFF; }

}  // namespace

int32_t tolva_get_protected_blocks_pavil(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t* Count, uint32_t Mask,
                                         uint16_t* Image, uint32_t Size)
{
    TOLVA_TRACE();
    return tolva_get_protected_blocks_of(hw, PROTECTED_BLOCKS, Blocks, Count, Mask, Image, Size);
}

int32_t tolva_verify_fw_version_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->phy.media_type != tolva_media_type_fiber) {
        return TOLVA_SUCCESS;
    }
    uint16_t value = 0;
    const auto read = [&](uint32_t Offset) {
        if (tolva_read_eeprom(hw, static_cast<uint16_t>(Offset), &value) != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: eeprom read at offset %d failed\n", "tolva_verify_fw_version_pavil", Offset);
            return false;
        }
        return true;
    };
    if (!read(WORD_FIRMWARE_POINTER) || UnsetPointer(value)) {
        return TOLVA_ERR_EEPROM_VERSION;
    }
    if (!read(uint32_t{value} + PATCH_AREA_POINTER) || UnsetPointer(value)) {
        return TOLVA_ERR_EEPROM_VERSION;
    }
    if (!read(uint32_t{value} + FIRMWARE_VERSION) || value < LOWEST_GOOD_VERSION) {
        return TOLVA_ERR_EEPROM_VERSION;
    }
    return TOLVA_SUCCESS;
}

void tolva_stop_mac_link_on_d3_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    uint16_t control = 0;
    if (tolva_read_eeprom(hw, WORD_CONTROL_2, &control) != TOLVA_SUCCESS) {
        return;
    }
    if (!tolva_mng_present(hw) && hw->wol_enabled == 0 && (control & CONTROL_2_LINK_OFF_IN_D3) != 0) {
        tolva_write_reg(hw, TOLVA_AUTOC2, tolva_read_reg(hw, TOLVA_AUTOC2) | AUTOC2_LINK_DISABLE_ON_D3);
    }
}
