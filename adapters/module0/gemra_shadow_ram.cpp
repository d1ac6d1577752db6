// The jarko generation (jarko, jarli) of the `gemra` layer and what it shares with jesko:
// the Shadow RAM read in bursts through EERD and written word by word through SRWR, its
// checksum and the commit to flash, the integrated OTP NVM of the flash-less parts (word
// records, fixed answers, version records), the hardware semaphore with its one forced
// clear and the software/firmware sync bits, and the PLL workaround of flash-less parts.
#include "adapters/module0/gemra_shadow_ram.h"

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_shadow_ram_i.h"

namespace {

constexpr uint32_t EECD_FLASH_DETECTED = 1u << 19;
constexpr uint32_t EECD_FLASH_UPDATE = 1u << 23;
constexpr uint32_t EECD_FLASH_UPDATE_DONE = 1u << 26;
constexpr uint32_t FLASH_UPDATE_POLLS = 20000;
constexpr uint32_t SRWR_START = 1u << 0;
constexpr uint32_t SRWR_DONE = 1u << 1;
constexpr uint32_t SRWR_ADDR_SHIFT = 2;
constexpr uint32_t SRWR_DATA_SHIFT = 16;
constexpr uint32_t SRWR_POLLS = 100000;
constexpr uint32_t REG_SWSM = 0x5B50;
constexpr uint32_t SWSM_SMBI = 1u << 0;
constexpr uint32_t SWSM_SWESMBI = 1u << 1;
constexpr uint32_t REG_SW_FW_SYNC = 0x5B5C;
constexpr uint32_t SWFW_SYNC_ROUNDS = 200;
constexpr uint16_t SWFW_EEP_SM = 0x1;
constexpr uint32_t REG_EEMNGCTL = 0x1010;
constexpr uint32_t EEMNGCTL_CFG_DONE = 1u << 18;
constexpr uint16_t NVM_LED_WORD = 0x0004;
constexpr uint16_t ID_LED_DEFAULT_SERDES = 0x0118;
constexpr uint16_t ID_LED_DEFAULT = 0x0819;
constexpr uint32_t REG_WUC = 0x5800;
constexpr uint32_t REG_MDICNFG = 0x0E04;
constexpr uint32_t MDICNFG_EXT_MDIO = 1u << 31;
constexpr uint32_t REG_PLL_AUTOLOAD = 0x12024;
constexpr uint32_t CTRL_PHY_RST = 1u << 31;
constexpr uint32_t CTRL_EXT_PHYPDEN = 1u << 20;
constexpr uint32_t CTRL_EXT_SDLPE = 1u << 18;
constexpr uint32_t PCI_PMCSR = 0x44;
constexpr uint16_t PCI_PMCSR_D3 = 0x3;
constexpr uint8_t INVM_PLL_WORD = 0x0A;
constexpr uint16_t INVM_PLL_DEFAULT = 0x202F;
constexpr uint32_t PLL_TRIES = 5;

// iNVM records: type in bits 0-2 and how many dwords each kind takes.
constexpr uint32_t INVM_UNINITIALIZED = 0;
constexpr uint32_t INVM_WORD_AUTOLOAD = 1;
constexpr uint32_t INVM_CSR_AUTOLOAD = 2;
constexpr uint32_t INVM_RSA_KEY = 4;
constexpr uint32_t INVM_CSR_AUTOLOAD_DWORDS = 2;
constexpr uint32_t INVM_RSA_KEY_DWORDS = 9;

// The words a flash-less part answers without a record: the fixed value, or the PCI
// identity the hardware record holds; Required marks the station address.
enum class INVM_SOURCE : uint8_t { Record, SubsystemDevice, SubsystemVendor, Device, Vendor };
struct INVM_WORD_ROW {
    uint16_t Word;
    INVM_SOURCE Source;
    uint16_t Default;
    bool Required;
};
constexpr INVM_WORD_ROW INVM_WORDS[] = {
    {0x00, INVM_SOURCE::Record, 0, true},
    {0x01, INVM_SOURCE::Record, 0, true},
    {0x02, INVM_SOURCE::Record, 0, true},
    {0x04, INVM_SOURCE::Record, 0xFFFF, false},
    {0x0B, INVM_SOURCE::SubsystemDevice, 0, false},
    {0x0C, INVM_SOURCE::SubsystemVendor, 0, false},
    {0x0D, INVM_SOURCE::Device, 0, false},
    {0x0E, INVM_SOURCE::Vendor, 0, false},
    {0x0F, INVM_SOURCE::Record, 0x7243, false},
    {0x13, INVM_SOURCE::Record, 0x00C1, false},
    {0x1C, INVM_SOURCE::Record, 0x0184, false},
    {0x1F, INVM_SOURCE::Record, 0x200C, false},
};

uint32_t InvmType(uint32_t Dword) { return Dword & 0x7; }
uint32_t VersionFieldOne(uint32_t Dword) { return (Dword >> 3) & 0x3FF; }
uint32_t VersionFieldTwo(uint32_t Dword) { return (Dword >> 13) & 0x3FF; }
uint32_t ImageTypeField(uint32_t Dword) { return (Dword >> 23) & 0x3F; }

}  // namespace

// ---- what both generations share ----

int32_t gemra_get_hw_semaphore_shadow_ram(gemra_hw* hw, uint32_t limit, uint8_t* clear_once, const char* name,
                                          bool split_message)
{
    const auto smbiClear = [&] {
        for (uint32_t poll = 0; poll < limit; poll++) {
            if ((GEMRA_READ_REG(hw, REG_SWSM) & SWSM_SMBI) == 0) {
                return true;
            }
            usec_delay(50);
        }
        return false;
    };
    bool free = smbiClear();
    if (!free && *clear_once != 0) {
        // One forced clear per initialisation: a semaphore left by a process that ended.
        *clear_once = 0;
        gemra_put_hw_semaphore_generic(hw);
        free = smbiClear();
    }
    if (!free) {
        if (split_message) {
            GEMRA_DEBUG("%s: Driver can't access device -\n", name);
            GEMRA_DEBUG("%s: SMBI bit is set.\n", name);
        } else {
            GEMRA_DEBUG("%s: Driver can't access device - SMBI bit is set.\n", name);
        }
        return GEMRA_ERR_NVM;
    }
    for (uint32_t poll = 0; poll < limit; poll++) {
        GEMRA_WRITE_REG(hw, REG_SWSM, GEMRA_READ_REG(hw, REG_SWSM) | SWSM_SWESMBI);
        if ((GEMRA_READ_REG(hw, REG_SWSM) & SWSM_SWESMBI) != 0) {
            return GEMRA_SUCCESS;
        }
        usec_delay(50);
    }
    gemra_put_hw_semaphore_generic(hw);
    GEMRA_DEBUG("%s: Driver can't access the NVM\n", name);
    return GEMRA_ERR_NVM;
}

int32_t gemra_acquire_swfw_sync_shadow_ram(gemra_hw* hw, uint16_t mask, int32_t (*semaphore)(gemra_hw*),
                                           const char* name)
{
    const uint32_t software = mask;
    const uint32_t firmware = uint32_t{mask} << 16;
    for (uint32_t round = 0; round < SWFW_SYNC_ROUNDS; round++) {
        if (semaphore(hw) != GEMRA_SUCCESS) {
            return GEMRA_ERR_SWFW_SYNC;
        }
        const uint32_t sync = GEMRA_READ_REG(hw, REG_SW_FW_SYNC);
        if ((sync & (software | firmware)) == 0) {
            GEMRA_WRITE_REG(hw, REG_SW_FW_SYNC, sync | software);
            gemra_put_hw_semaphore_generic(hw);
            return GEMRA_SUCCESS;
        }
        gemra_put_hw_semaphore_generic(hw);
        msec_delay(5);
    }
    GEMRA_DEBUG("%s: Driver can't access resource, SW_FW_SYNC timeout.\n", name);
    return GEMRA_ERR_SWFW_SYNC;
}

void gemra_release_swfw_sync_shadow_ram(gemra_hw* hw, uint16_t mask, int32_t (*semaphore)(gemra_hw*),
                                        const char* name)
{
    // The semaphore is waited for as the acquire waits for it (its own bounded polls): one
    // that never comes leaves the bits as they are, logged.
    if (semaphore(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Failed to release SW_FW_SYNC.\n", name);
        return;
    }
    GEMRA_WRITE_REG(hw, REG_SW_FW_SYNC, GEMRA_READ_REG(hw, REG_SW_FW_SYNC) & ~uint32_t{mask});
    gemra_put_hw_semaphore_generic(hw);
}

int32_t gemra_shadow_ram_bursts(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data,
                                int32_t (*access)(gemra_hw*, uint16_t, uint16_t, uint16_t*))
{
    constexpr uint32_t BURST = 512;
    for (uint32_t i = 0; i < words; i += BURST) {
        if (hw->nvm.ops.acquire(hw) != GEMRA_SUCCESS) {
            return GEMRA_NVM_SEMAPHORE_BUSY;
        }
        const uint32_t count = words - i < BURST ? words - i : BURST;
        const int32_t status = access(hw, static_cast<uint16_t>(offset + i), static_cast<uint16_t>(count), data + i);
        hw->nvm.ops.release(hw);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_write_nvm_srwr_shadow_ram(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data,
                                        const char* name)
{
    const gemra_nvm_info& nvm = hw->nvm;
    if (offset >= nvm.word_size || words > nvm.word_size - offset || words == 0) {
        GEMRA_DEBUG("%s: nvm parameter(s) out of bounds\n", name);
        return GEMRA_ERR_NVM;
    }
    for (uint16_t i = 0; i < words; i++) {
        const uint32_t command = uint32_t{data[i]} << SRWR_DATA_SHIFT | uint32_t(offset + i) << SRWR_ADDR_SHIFT |
                                 SRWR_START;
        GEMRA_WRITE_REG(hw, GEMRA_SRWR, command);
        bool done = false;
        for (uint32_t poll = 0; poll < SRWR_POLLS && !done; poll++) {
            done = (GEMRA_READ_REG(hw, GEMRA_SRWR) & SRWR_DONE) != 0;
            if (!done) {
                usec_delay(5);
            }
        }
        // A word whose write never ended is not followed by the next one.
        if (!done) {
            GEMRA_DEBUG("%s: Shadow RAM write EEWR timed out\n", name);
            return GEMRA_ERR_NVM;
        }
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_write_nvm_srwr(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    return gemra_write_nvm_srwr_shadow_ram(hw, offset, words, data, __func__);
}

int32_t gemra_validate_nvm_checksum_shadow_ram(gemra_hw* hw)
{
    if (hw->nvm.ops.acquire(hw) != GEMRA_SUCCESS) {
        return GEMRA_NVM_SEMAPHORE_BUSY;
    }
    // The semaphore is held: the check reads through EERD directly.
    const auto read = hw->nvm.ops.read;
    hw->nvm.ops.read = gemra_read_nvm_eerd;
    const int32_t status = gemra_validate_nvm_checksum_generic(hw);
    hw->nvm.ops.read = read;
    hw->nvm.ops.release(hw);
    return status;
}

int32_t gemra_update_nvm_checksum_shadow_ram(gemra_hw* hw, gemra_nvm_words_operation write,
                                             int32_t (*commit)(gemra_hw*), bool split_message, const char* name)
{
    uint16_t word = 0;
    int32_t status = gemra_read_nvm_eerd(hw, 0, 1, &word);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: EEPROM read failed\n", name);
        return status;
    }
    if (hw->nvm.ops.acquire(hw) != GEMRA_SUCCESS) {
        return GEMRA_NVM_SEMAPHORE_BUSY;
    }
    uint16_t sum = 0;
    for (uint16_t i = 0; i < GEMRA_NVM_CHECKSUM_WORD; i++) {
        status = gemra_read_nvm_eerd(hw, i, 1, &word);
        if (status != GEMRA_SUCCESS) {
            hw->nvm.ops.release(hw);
            if (split_message) {
                GEMRA_DEBUG("%s: NVM Read Error while updating\n", name);
                GEMRA_DEBUG("%s: checksum.\n", name);
            } else {
                GEMRA_DEBUG("%s: NVM Read Error while updating checksum.\n", name);
            }
            return status;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    uint16_t checksum = static_cast<uint16_t>(GEMRA_NVM_SUM - sum);
    status = write(hw, GEMRA_NVM_CHECKSUM_WORD, 1, &checksum);
    hw->nvm.ops.release(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: NVM Write Error while updating checksum.\n", name);
        return status;
    }
    return commit(hw);
}

int32_t gemra_pool_flash_update_done(gemra_hw* hw)
{
    for (uint32_t poll = 0; poll < FLASH_UPDATE_POLLS; poll++) {
        if ((GEMRA_READ_REG(hw, GEMRA_EECD) & EECD_FLASH_UPDATE_DONE) != 0) {
            return GEMRA_SUCCESS;
        }
        usec_delay(5);
    }
    return GEMRA_ERR_NVM;
}

int32_t gemra_update_flash_by_firmware(gemra_hw* hw, const char* name)
{
    if (gemra_pool_flash_update_done(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Flash update time out\n", name);
        return GEMRA_ERR_NVM;
    }
    GEMRA_WRITE_REG(hw, GEMRA_EECD, GEMRA_READ_REG(hw, GEMRA_EECD) | EECD_FLASH_UPDATE);
    if (gemra_pool_flash_update_done(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Flash update time out\n", name);
        return GEMRA_ERR_NVM;
    }
    GEMRA_DEBUG("%s: Flash update complete\n", name);
    return GEMRA_SUCCESS;
}

int32_t gemra_get_cfg_done_shadow_ram(gemra_hw* hw, const char* name)
{
    for (uint32_t poll = 0; poll < 100; poll++) {
        if ((GEMRA_READ_REG(hw, REG_EEMNGCTL) & EEMNGCTL_CFG_DONE) != 0) {
            return GEMRA_SUCCESS;
        }
        msec_delay(1);
    }
    GEMRA_DEBUG("%s: MNG configuration cycle has not completed.\n", name);
    return GEMRA_SUCCESS;
}

int32_t gemra_valid_led_default_shadow_ram(gemra_hw* hw, uint16_t* data)
{
    if (hw->nvm.ops.read(hw, NVM_LED_WORD, 1, data) != GEMRA_SUCCESS) {
        *data = 0xFFFF;
    }
    if (*data == 0x0000 || *data == 0xFFFF) {
        *data = hw->phy.media_type == gemra_media_type_internal_serdes ? ID_LED_DEFAULT_SERDES : ID_LED_DEFAULT;
    }
    return GEMRA_SUCCESS;
}

bool gemra_flash_detected(gemra_hw* hw) { return (GEMRA_READ_REG(hw, GEMRA_EECD) & EECD_FLASH_DETECTED) != 0; }

// ---- jarko and jarli ----

int32_t gemra_init_function_pointers_jarko(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_init_function_pointers_femar(hw);
    hw->nvm.ops.init_params = gemra_init_nvm_params_jarko;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_nvm_params_jarko(gemra_hw* hw)
{
    GEMRA_TRACE();
    const int32_t status = gemra_init_nvm_params_femar(hw);
    gemra_nvm_operations& ops = hw->nvm.ops;
    ops.acquire = gemra_acquire_nvm_jarko;
    ops.release = gemra_release_nvm_jarko;
    ops.valid_led_default = gemra_valid_led_default_jarko;
    ops.get_protected_blocks = nullptr;
    if (gemra_get_flash_presence_jarko(hw)) {
        hw->nvm.type = gemra_nvm_flash_hw;
        ops.read = gemra_read_nvm_srrd_jarko;
        ops.write = gemra_write_nvm_srwr_jarko;
        ops.validate = gemra_validate_nvm_checksum_jarko;
        ops.update = gemra_update_nvm_checksum_jarko;
    } else {
        hw->nvm.type = gemra_nvm_invm;
        ops.read = gemra_read_invm_jarko;
        ops.write = gemra_null_write_nvm;
        ops.validate = gemra_null_ops_generic;
        ops.update = gemra_null_ops_generic;
    }
    return status;
}

int32_t gemra_acquire_nvm_jarko(gemra_hw* hw) { return gemra_acquire_swfw_sync_jarko(hw, SWFW_EEP_SM); }
void gemra_release_nvm_jarko(gemra_hw* hw) { gemra_release_swfw_sync_jarko(hw, SWFW_EEP_SM); }

int32_t gemra_get_hw_semaphore_jarko(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_get_hw_semaphore_shadow_ram(hw, uint32_t{hw->nvm.word_size} + 1,
                                             &hw->dev_spec.femar.clear_semaphore_once, __func__, false);
}

int32_t gemra_acquire_swfw_sync_jarko(gemra_hw* hw, uint16_t mask)
{
    GEMRA_TRACE();
    return gemra_acquire_swfw_sync_shadow_ram(hw, mask, gemra_get_hw_semaphore_jarko, __func__);
}

void gemra_release_swfw_sync_jarko(gemra_hw* hw, uint16_t mask)
{
    GEMRA_TRACE();
    gemra_release_swfw_sync_shadow_ram(hw, mask, gemra_get_hw_semaphore_jarko, __func__);
}

int32_t gemra_get_cfg_done_jarko(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_get_cfg_done_shadow_ram(hw, __func__);
}

int32_t gemra_valid_led_default_jarko(gemra_hw* hw, uint16_t* data)
{
    GEMRA_TRACE();
    return gemra_valid_led_default_shadow_ram(hw, data);
}

bool gemra_get_flash_presence_jarko(gemra_hw* hw) { return gemra_flash_detected(hw); }

int32_t gemra_read_nvm_srrd_jarko(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    return gemra_shadow_ram_bursts(hw, offset, words, data, gemra_read_nvm_eerd);
}

int32_t gemra_write_nvm_srwr_jarko(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    return gemra_shadow_ram_bursts(hw, offset, words, data, gemra_write_nvm_srwr);
}

int32_t gemra_validate_nvm_checksum_jarko(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_validate_nvm_checksum_shadow_ram(hw);
}

int32_t gemra_update_nvm_checksum_jarko(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_update_nvm_checksum_shadow_ram(hw, gemra_write_nvm_srwr, gemra_update_flash_jarko, false, __func__);
}

int32_t gemra_pool_flash_update_done_jarko(gemra_hw* hw) { return gemra_pool_flash_update_done(hw); }

int32_t gemra_update_flash_jarko(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_update_flash_by_firmware(hw, __func__);
}

int32_t gemra_read_invm_word_jarko(gemra_hw* hw, uint8_t address, uint16_t* data)
{
    GEMRA_TRACE();
    for (uint32_t i = 0; i < GEMRA_INVM_DWORDS; i++) {
        const uint32_t dword = GEMRA_READ_REG(hw, GEMRA_INVM_DATA + 4 * i);
        const uint32_t type = InvmType(dword);
        if (type == INVM_UNINITIALIZED) {
            break;
        }
        if (type == INVM_CSR_AUTOLOAD) {
            i += INVM_CSR_AUTOLOAD_DWORDS - 1;
        } else if (type == INVM_RSA_KEY) {
            i += INVM_RSA_KEY_DWORDS - 1;
        } else if (type == INVM_WORD_AUTOLOAD && ((dword >> 9) & 0x7F) == address) {
            *data = static_cast<uint16_t>(dword >> 16);
            GEMRA_DEBUG("%s: Read INVM Word 0x%02x = %x", __func__, address, *data);
            return GEMRA_SUCCESS;
        }
    }
    GEMRA_DEBUG("%s: Requested word 0x%02x not found in OTP\n", __func__, address);
    return GEMRA_ERR_INVM_VALUE_NOT_FOUND;
}

int32_t gemra_read_invm_jarko(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    for (uint32_t i = 0; i < words; i++) {
        const uint32_t word = uint32_t{offset} + i;
        const INVM_WORD_ROW* row = nullptr;
        for (const INVM_WORD_ROW& candidate : INVM_WORDS) {
            if (candidate.Word == word) {
                row = &candidate;
            }
        }
        if (row == nullptr) {
            data[i] = 0xFFFF;
            GEMRA_DEBUG("%s: NVM word 0x%02x is not mapped.\n", __func__, word);
            continue;
        }
        switch (row->Source) {
        case INVM_SOURCE::SubsystemDevice:
            data[i] = hw->subsystem_device_id;
            break;
        case INVM_SOURCE::SubsystemVendor:
            data[i] = hw->subsystem_vendor_id;
            break;
        case INVM_SOURCE::Device:
            data[i] = hw->device_id;
            break;
        case INVM_SOURCE::Vendor:
            data[i] = hw->vendor_id;
            break;
        case INVM_SOURCE::Record:
            if (gemra_read_invm_word_jarko(hw, static_cast<uint8_t>(word), &data[i]) != GEMRA_SUCCESS) {
                if (row->Required) {
                    GEMRA_DEBUG("%s: MAC Addr not found in iNVM\n", __func__);
                    return GEMRA_ERR_INVM_VALUE_NOT_FOUND;
                }
                data[i] = row->Default;
            }
            break;
        }
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_read_invm_version(gemra_hw* hw, gemra_fw_version* version)
{
    GEMRA_TRACE();
    uint32_t dwords[GEMRA_INVM_DWORDS] = {};
    for (uint32_t i = 0; i < GEMRA_INVM_DWORDS; i++) {
        dwords[i] = GEMRA_READ_REG(hw, GEMRA_INVM_DATA + 4 * i);
    }
    // Record r(i) is dword 62 - i, its successor s(i) dword 63 - i.
    const auto r = [&](uint32_t i) { return dwords[62 - i]; };
    const auto s = [&](uint32_t i) { return dwords[63 - i]; };
    int32_t status = GEMRA_ERR_INVM_VALUE_NOT_FOUND;
    for (uint32_t i = 1; i <= 61; i++) {
        const uint32_t record = r(i);
        const bool typeBits = (record & 0x3) != 0;
        uint32_t value = 0;
        bool found = true;
        if (i == 1 && VersionFieldOne(record) == 0) {
            value = 0;
        } else if (i == 1 && VersionFieldTwo(record) == 0) {
            value = VersionFieldOne(record);
        } else if ((VersionFieldOne(record) == 0 && !typeBits) || (typeBits && i > 1)) {
            value = VersionFieldTwo(s(i));
        } else if (VersionFieldTwo(record) == 0 && !typeBits) {
            value = VersionFieldOne(record);
        } else {
            found = false;
        }
        if (found) {
            version->invm_major = static_cast<uint8_t>((value >> 4) & 0x3F);
            version->invm_minor = static_cast<uint8_t>(value & 0xF);
            status = GEMRA_SUCCESS;
            break;
        }
    }
    for (uint32_t i = 1; i <= 61; i++) {
        const uint32_t record = r(i);
        const bool typeBits = (record & 0x3) != 0;
        if (i == 1 && ImageTypeField(record) == 0) {
            version->invm_img_type = 0;
            return GEMRA_SUCCESS;
        }
        if ((!typeBits && ImageTypeField(record) == 0) || (typeBits && i > 1)) {
            version->invm_img_type = static_cast<uint8_t>(ImageTypeField(s(i)));
            return GEMRA_SUCCESS;
        }
    }
    return status;
}

int32_t gemra_init_hw_jarko(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (!gemra_get_flash_presence_jarko(hw)) {
        const int32_t status = gemra_pll_workaround_jarko(hw);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    hw->phy.ops.get_cfg_done = gemra_get_cfg_done_jarko;
    if (hw->mac.ops.id_led_init(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error initializing identification LED\n", __func__);
    }
    return gemra_init_hw_base(hw);
}

int32_t gemra_pll_workaround_jarko(gemra_hw* hw)
{
    GEMRA_TRACE();
    int32_t status = hw->phy.ops.acquire(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    const uint32_t wuc = GEMRA_READ_REG(hw, REG_WUC);
    const uint32_t mdicnfg = GEMRA_READ_REG(hw, REG_MDICNFG);
    GEMRA_WRITE_REG(hw, REG_MDICNFG, mdicnfg & ~MDICNFG_EXT_MDIO);
    uint16_t word = 0;
    if (gemra_read_invm_word_jarko(hw, INVM_PLL_WORD, &word) != GEMRA_SUCCESS) {
        word = INVM_PLL_DEFAULT;
    }
    const uint32_t resetValue = uint32_t(word | 0x0010) << 16 | 0xA0;
    const uint32_t restoreValue = uint32_t{word} << 16 | 0xA0;
    status = GEMRA_ERR_PHY;
    for (uint32_t attempt = 0; attempt < PLL_TRIES; attempt++) {
        uint16_t pll = 0xFF;
        gemra_write_phy_reg_mdic(hw, 22, 0xFC);
        usec_delay(20);
        gemra_read_phy_reg_mdic(hw, 14, &pll);
        usec_delay(20);
        gemra_write_phy_reg_mdic(hw, 22, 0);
        if ((pll & 0xFF) != 0xFF) {
            status = GEMRA_SUCCESS;
            break;
        }
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, GEMRA_READ_REG(hw, GEMRA_CTRL) | CTRL_PHY_RST);
        GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, GEMRA_READ_REG(hw, GEMRA_CTRL_EXT) | CTRL_EXT_PHYPDEN | CTRL_EXT_SDLPE);
        GEMRA_WRITE_REG(hw, REG_WUC, 0);
        GEMRA_WRITE_REG(hw, REG_PLL_AUTOLOAD, resetValue);
        uint16_t pmcsr = 0;
        gemra_read_pci_cfg(hw, PCI_PMCSR, &pmcsr);
        pmcsr = static_cast<uint16_t>(pmcsr | PCI_PMCSR_D3);
        gemra_write_pci_cfg(hw, PCI_PMCSR, &pmcsr);
        usec_delay(1000);
        pmcsr = static_cast<uint16_t>(pmcsr & ~PCI_PMCSR_D3);
        gemra_write_pci_cfg(hw, PCI_PMCSR, &pmcsr);
        GEMRA_WRITE_REG(hw, REG_PLL_AUTOLOAD, restoreValue);
        GEMRA_WRITE_REG(hw, REG_WUC, wuc);
    }
    GEMRA_WRITE_REG(hw, REG_MDICNFG, mdicnfg);
    hw->phy.ops.release(hw);
    return status;
}
