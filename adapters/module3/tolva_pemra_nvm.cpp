// Pemra's EEPROM image in flash: the word operations under the EEPROM resource, the
// checksum over the control words and the pointed sections, the protected-block table,
// the Shadow RAM's update into flash, and the software/firmware synchronisation register
// that arbitrates the shared resources with the firmware and the other port's driver.
#include <iterator>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pemra.h"

namespace {

// EEPROM control register (entry 0).
constexpr uint32_t EEC_SIZE_SHIFT = 11;
constexpr uint32_t EEC_SIZE_MASK = 0xFu << EEC_SIZE_SHIFT;
constexpr uint32_t EEC_WORD_SIZE_SHIFT = 6;
constexpr uint32_t EEC_FLUP = 1u << 23;      // start the Shadow RAM's update into flash
constexpr uint32_t EEC_SEC1VAL = 1u << 25;   // flash sector 1 holds the valid image
constexpr uint32_t EEC_FLUDONE = 1u << 26;   // the update is done

constexpr uint32_t SWSM_SMBI = 0x1;
constexpr uint32_t SWFW_REGSMP = 0x80000000;
constexpr uint32_t SWFW_HW_FLASH_UPDATE = 0x10;  // the hardware's flash update holds the EEPROM
constexpr uint32_t SWFW_SOFTWARE_BITS = 0x1C0F;
constexpr uint32_t SWFW_SOFTWARE_BITS_NO_I2C = 0x040F;
constexpr uint32_t SWFW_I2C_BITS = 0x1800;
constexpr uint32_t SEMAPHORE_POLLS = 2000;
constexpr uint32_t SEMAPHORE_POLL_US = 50;
constexpr uint32_t ATTEMPTS_BEFORE_PENKO = 200;
constexpr uint32_t ATTEMPTS_FROM_PENKO = 1000;
constexpr uint32_t ATTEMPT_WAIT_MS = 5;

constexpr uint32_t FLASH_UPDATE_POLLS = 20000;
constexpr uint32_t FLASH_UPDATE_POLL_MS = 5;
constexpr uint32_t FLASH_UPDATE_POLL_MS_EMULATION = 150;

constexpr uint16_t CHECKSUM_SUM = 0xBABA;
constexpr uint16_t FIRST_POINTER = 0x03;
constexpr uint16_t LAST_POINTER = 0x0E;

// Pemra's protected blocks; `data` is filled by the caller's read.
constexpr tolva_protected_block PROTECTED_BLOCKS[] = {
    {0x07, 0x8, 1, 1, 1, 0x0100, nullptr},     {0x08, 0x8, 1, 1, 1, 0x0100, nullptr},
    {0x09, 0x1, 1, 1, 3, 0xFFFF, nullptr},     {0x0A, 0x1, 1, 1, 3, 0xFFFF, nullptr},
    {0x09, 0x200, 1, 0, 0, 0xFFFF, nullptr},   {0x0A, 0x200, 1, 0, 0, 0xFFFF, nullptr},
    {0x17, 0x80, 1, 0, 0, 0xFFFF, nullptr},    {0x28, 0x800, 1, 0, 6, 0xFFFF, nullptr},
    {0x27, 0x400, 1, 0, 8, 0xFFFF, nullptr},   {0x30, 0x40, 0, 0, 2, 0xFFFF, nullptr},
    {0x33, 0x40, 0, 0, 3, 0xFFFF, nullptr},    {0x37, 0x2, 1, 0, 6, 0xFFFF, nullptr},
    {0x38, 0x20, 0, 0, 1, 0x0003, nullptr},    {0x06, 0x100, 1, 7, 1, 0x2000, nullptr},
    {0x00, 0x100, 0, 0, 1, 0x0700, nullptr},   {0x04, 0x10, 0, 0, 1, 0xFFFF, nullptr},
    {0x0F, 0x10, 0, 0, 1, 0xFFFF, nullptr},    {0x05, 0x10, 0, 0, 1, 0xFFFF, nullptr},
    {0x06, 0x20, 1, 0x11, 3, 0xFFFF, nullptr}, {0x20, 0x1000, 1, 0, 0, 0xFFFF, nullptr},
};
static_assert(std::size(PROTECTED_BLOCKS) == 20);

uint32_t Eec(const tolva_hw* hw) { return tolva_mval(hw, TOLVA_MVAL_EEC); }
uint32_t Swsm(const tolva_hw* hw) { return tolva_mval(hw, TOLVA_MVAL_SWSM); }
uint32_t SwFwSync(const tolva_hw* hw) { return tolva_mval(hw, TOLVA_MVAL_SWFW_SYNC); }

// The firmware's ownership bits of a request: the resource bits shifted by 5 (EEPROM,
// PHYs, MAC registers) or by 2 (the I2C buses), and the hardware's flash update for the
// EEPROM.
uint32_t FirmwareMask(uint32_t Mask)
{
    return ((Mask & 0xF) << 5) | ((Mask & SWFW_I2C_BITS) << 2) | ((Mask & TOLVA_GSSR_EEPROM) != 0 ? SWFW_HW_FLASH_UPDATE : 0);
}

// The software bits a release may clear: the I2C buses only when the request names one.
uint32_t ReleasableMask(uint32_t Mask)
{
    return Mask & ((Mask & SWFW_I2C_BITS) != 0 ? SWFW_SOFTWARE_BITS : SWFW_SOFTWARE_BITS_NO_I2C);
}

// Runs Access with the EEPROM resource held; -16 when it cannot be had.
template <typename Access>
int32_t WithEeprom(tolva_hw* hw, Access&& Run)
{
    if (tolva_acquire_swfw_semaphore(hw, TOLVA_GSSR_EEPROM) != TOLVA_SUCCESS) {
        return TOLVA_ERR_SWFW_SYNC;
    }
    const int32_t status = Run();
    tolva_release_swfw_semaphore(hw, TOLVA_GSSR_EEPROM);
    return status;
}

// The checksum's frame: word 0 through the read slot (the device answers at all), then
// the EEPROM resource held while the checksum is computed and Work runs with it; a
// failed computation is returned after the release.
template <typename Work>
int32_t WithChecksum(tolva_hw* hw, const char* Function, Work&& Run)
{
    uint16_t word = 0;
    int32_t status = tolva_read_eeprom(hw, 0, &word);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: EEPROM read failed\n", Function);
        return status;
    }
    if (tolva_acquire_swfw_semaphore(hw, TOLVA_GSSR_EEPROM) != TOLVA_SUCCESS) {
        return TOLVA_ERR_SWFW_SYNC;
    }
    status = hw->eeprom.ops.calc_checksum != nullptr ? hw->eeprom.ops.calc_checksum(hw) : TOLVA_NOT_IMPLEMENTED;
    if (status >= 0 && status != TOLVA_NOT_IMPLEMENTED) {
        status = Run(static_cast<uint16_t>(status));
    }
    tolva_release_swfw_semaphore(hw, TOLVA_GSSR_EEPROM);
    return status;
}

}  // namespace

// ---- EEPROM operations ----

int32_t tolva_init_eeprom_params_Pemra(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_eeprom_info& eeprom = hw->eeprom;
    if (eeprom.type != tolva_eeprom_uninitialized) {
        return TOLVA_SUCCESS;
    }
    eeprom.type = tolva_flash;
    eeprom.semaphore_delay = 10;
    const uint32_t field = (tolva_read_reg(hw, Eec(hw)) & EEC_SIZE_MASK) >> EEC_SIZE_SHIFT;
    eeprom.word_size = static_cast<uint16_t>(1u << (field + EEC_WORD_SIZE_SHIFT));
    TOLVA_DEBUG("%s: Eeprom params: type = %d, size = %d\n", __func__, eeprom.type, eeprom.word_size);
    return TOLVA_SUCCESS;
}

int32_t tolva_read_eerd_Pemra(tolva_hw* hw, uint16_t Offset, uint16_t* Data)
{
    TOLVA_TRACE();
    return WithEeprom(hw, [&] { return tolva_read_eerd_generic(hw, Offset, Data); });
}

int32_t tolva_read_eerd_buffer_Pemra(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    TOLVA_TRACE();
    return WithEeprom(hw, [&] { return tolva_read_eerd_buffer_generic(hw, Offset, Words, Data); });
}

int32_t tolva_write_eewr_Pemra(tolva_hw* hw, uint16_t Offset, uint16_t Data)
{
    TOLVA_TRACE();
    return WithEeprom(hw, [&] { return tolva_write_eewr_generic(hw, Offset, Data); });
}

int32_t tolva_write_eewr_buffer_Pemra(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    TOLVA_TRACE();
    return WithEeprom(hw, [&] { return tolva_write_eewr_buffer_generic(hw, Offset, Words, Data); });
}

int32_t tolva_calc_eeprom_checksum_Pemra(tolva_hw* hw)
{
    TOLVA_TRACE();
    const uint32_t words = hw->eeprom.word_size;
    uint16_t sum = 0;
    uint16_t word = 0;
    const auto read = [&](uint32_t Offset) {
        if (tolva_read_eerd_generic(hw, static_cast<uint16_t>(Offset), &word) != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: EEPROM read failed\n", __func__);
            return false;
        }
        return true;
    };
    for (uint32_t offset = 0; offset < TOLVA_EEPROM_CHECKSUM_WORD; offset++) {
        if (!read(offset)) {
            return TOLVA_ERR_EEPROM;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    for (uint32_t p = FIRST_POINTER; p <= LAST_POINTER; p++) {
        if (p == 0x04 || p == 0x05) {
            continue;
        }
        if (!read(p)) {
            return TOLVA_ERR_EEPROM;
        }
        const uint32_t pointer = word;
        if (pointer == 0 || pointer == 0xFFFF || pointer >= words) {
            continue;
        }
        if (!read(pointer)) {
            return TOLVA_ERR_EEPROM;
        }
        const uint32_t length = word;
        if (length == 0 || length == 0xFFFF || pointer + length >= words) {
            continue;
        }
        for (uint32_t offset = pointer + 1; offset <= pointer + length; offset++) {
            if (!read(offset)) {
                return TOLVA_ERR_EEPROM;
            }
            sum = static_cast<uint16_t>(sum + word);
        }
    }
    return static_cast<uint16_t>(CHECKSUM_SUM - sum);
}

int32_t tolva_validate_eeprom_checksum_Pemra(tolva_hw* hw, uint16_t* Checksum)
{
    TOLVA_TRACE();
    return WithChecksum(hw, __func__, [&](uint16_t Computed) {
        uint16_t stored = 0;
        int32_t status = tolva_read_eerd_generic(hw, TOLVA_EEPROM_CHECKSUM_WORD, &stored);
        if (status == TOLVA_SUCCESS && stored != Computed) {
            TOLVA_DEBUG("%s: Invalid EEPROM checksum\n", "tolva_validate_eeprom_checksum_Pemra");
            status = TOLVA_ERR_EEPROM_CHECKSUM;
        }
        if (Checksum != nullptr) {
            *Checksum = Computed;
        }
        return status;
    });
}

int32_t tolva_update_eeprom_checksum_Pemra(tolva_hw* hw)
{
    TOLVA_TRACE();
    return WithChecksum(hw, __func__, [&](uint16_t Computed) {
        const int32_t status = tolva_write_eewr_generic(hw, TOLVA_EEPROM_CHECKSUM_WORD, Computed);
        return status == TOLVA_SUCCESS ? tolva_update_flash_Pemra(hw) : status;
    });
}

int32_t tolva_get_protected_blocks_Pemra(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t* Count, uint32_t Mask,
                                         uint16_t* Image, uint32_t Size)
{
    TOLVA_TRACE();
    return tolva_get_protected_blocks_of(hw, PROTECTED_BLOCKS, Blocks, Count, Mask, Image, Size);
}

// ---- the Shadow RAM's update into flash ----

int32_t tolva_poll_flash_update_done_Pemra(tolva_hw* hw)
{
    TOLVA_TRACE();
    const uint32_t wait = hw->mac.emulation_platform != 0 ? FLASH_UPDATE_POLL_MS_EMULATION : FLASH_UPDATE_POLL_MS;
    for (uint32_t poll = 0; poll < FLASH_UPDATE_POLLS; poll++) {
        if ((tolva_read_reg(hw, Eec(hw)) & EEC_FLUDONE) != 0) {
            return TOLVA_SUCCESS;
        }
        tolva_msec_delay(wait);
    }
    TOLVA_DEBUG("%s: Flash update status polling timed out\n", __func__);
    return TOLVA_ERR_EEPROM;
}

namespace {

int32_t StartAndPoll(tolva_hw* hw, const char* Function, bool Start)
{
    if (Start) {
        tolva_write_reg(hw, Eec(hw), tolva_read_reg(hw, Eec(hw)) | EEC_FLUP);
    }
    const int32_t status = tolva_poll_flash_update_done_Pemra(hw);
    if (status == TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Flash update complete\n", Function);
    } else {
        TOLVA_DEBUG("%s: Flash update time out\n", Function);
    }
    return status;
}

}  // namespace

int32_t tolva_update_flash_Pemra(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (tolva_poll_flash_update_done_Pemra(hw) != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Flash update time out\n", __func__);
        return TOLVA_ERR_EEPROM;
    }
    const int32_t status = StartAndPoll(hw, __func__, true);
    if (hw->mac.type != tolva_mac_Pemra || hw->revision_id != 0) {
        return status;
    }
    // Revision 0 updates the second sector again when it became the valid one.
    return StartAndPoll(hw, __func__, (tolva_read_reg(hw, Eec(hw)) & EEC_SEC1VAL) != 0);
}

// ---- software/firmware synchronisation ----

int32_t tolva_get_swfw_sync_semaphore(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->mac.skip_swsm_semaphore == 0) {
        bool granted = false;
        for (uint32_t poll = 0; poll < SEMAPHORE_POLLS && !granted; poll++) {
            granted = (tolva_read_reg(hw, Swsm(hw)) & SWSM_SMBI) == 0;
            if (!granted) {
                tolva_usec_delay(SEMAPHORE_POLL_US);
            }
        }
        if (!granted) {
            TOLVA_DEBUG("%s: Software semaphore SMBI between device drivers not granted.\n\n", __func__);
            return TOLVA_ERR_EEPROM;
        }
    }
    for (uint32_t poll = 0; poll < SEMAPHORE_POLLS; poll++) {
        if ((tolva_read_reg(hw, SwFwSync(hw)) & SWFW_REGSMP) == 0) {
            return TOLVA_SUCCESS;
        }
        tolva_usec_delay(SEMAPHORE_POLL_US);
    }
    TOLVA_DEBUG("%s: REGSMP Software NVM semaphore not granted.\n\n", __func__);
    tolva_release_swfw_sync_semaphore(hw);
    return TOLVA_ERR_EEPROM;
}

void tolva_release_swfw_sync_semaphore(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_write_reg(hw, SwFwSync(hw), tolva_read_reg(hw, SwFwSync(hw)) & ~SWFW_REGSMP);
    if (hw->mac.skip_swsm_semaphore == 0) {
        tolva_write_reg(hw, Swsm(hw), tolva_read_reg(hw, Swsm(hw)) & ~SWSM_SMBI);
    }
    tolva_write_flush(hw);
}

int32_t tolva_acquire_swfw_sync_Pemra(tolva_hw* hw, uint32_t Mask)
{
    TOLVA_TRACE();
    const uint32_t swmask = Mask & SWFW_SOFTWARE_BITS;
    const uint32_t fwmask = FirmwareMask(Mask);
    const uint32_t attempts = hw->mac.type < tolva_mac_Penko ? ATTEMPTS_BEFORE_PENKO : ATTEMPTS_FROM_PENKO;
    for (uint32_t attempt = 0; attempt < attempts; attempt++) {
        if (tolva_get_swfw_sync_semaphore(hw) != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: Failed to get NVM access and register semaphore, returning TOLVA_ERR_SWFW_SYNC\n",
                        __func__);
            return TOLVA_ERR_SWFW_SYNC;
        }
        const uint32_t sync = tolva_read_reg(hw, SwFwSync(hw));
        if ((sync & (swmask | fwmask)) == 0) {
            tolva_write_reg(hw, SwFwSync(hw), sync | swmask);
            tolva_release_swfw_sync_semaphore(hw);
            return TOLVA_SUCCESS;
        }
        tolva_release_swfw_sync_semaphore(hw);
        tolva_msec_delay(ATTEMPT_WAIT_MS);
    }
    if (tolva_get_swfw_sync_semaphore(hw) != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Failed to get NVM sempahore and register semaphore while forcefully ignoring FW sempahore "
                    "bit(s) and setting SW semaphore bit(s), returning TOLVA_ERR_SWFW_SYNC\n",
                    __func__);
        return TOLVA_ERR_SWFW_SYNC;
    }
    const uint32_t sync = tolva_read_reg(hw, SwFwSync(hw));
    if ((sync & fwmask) != 0) {
        // The firmware held the resource through every attempt: it is taken anyway.
        tolva_write_reg(hw, SwFwSync(hw), sync | swmask);
        tolva_release_swfw_sync_semaphore(hw);
        tolva_msec_delay(ATTEMPT_WAIT_MS);
        return TOLVA_SUCCESS;
    }
    if ((sync & swmask) != 0) {
        // Another software owner never gave it back: its bits are freed for the next caller.
        tolva_release_swfw_sync_Pemra(hw, (Mask & SWFW_I2C_BITS) != 0 ? SWFW_SOFTWARE_BITS : SWFW_SOFTWARE_BITS_NO_I2C);
        tolva_release_swfw_sync_semaphore(hw);
        TOLVA_DEBUG("%s: Resource not released by other SW, returning TOLVA_ERR_SWFW_SYNC\n", __func__);
        return TOLVA_ERR_SWFW_SYNC;
    }
    tolva_release_swfw_sync_semaphore(hw);
    TOLVA_DEBUG("%s: Returning error TOLVA_ERR_SWFW_SYNC\n", __func__);
    return TOLVA_ERR_SWFW_SYNC;
}

void tolva_release_swfw_sync_Pemra(tolva_hw* hw, uint32_t Mask)
{
    TOLVA_TRACE();
    tolva_get_swfw_sync_semaphore(hw);
    tolva_write_reg(hw, SwFwSync(hw), tolva_read_reg(hw, SwFwSync(hw)) & ~ReleasableMask(Mask));
    tolva_release_swfw_sync_semaphore(hw);
}

void tolva_init_swfw_sync_Pemra(tolva_hw* hw)
{
    tolva_get_swfw_sync_semaphore(hw);
    tolva_release_swfw_sync_semaphore(hw);
    tolva_acquire_swfw_sync_Pemra(hw, SWFW_SOFTWARE_BITS);
    tolva_release_swfw_sync_Pemra(hw, SWFW_SOFTWARE_BITS);
}
