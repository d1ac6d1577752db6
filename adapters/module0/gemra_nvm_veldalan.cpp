// The chipset-LAN generations' NVM: a region of the chipset's SPI flash with two banks,
// the valid one marked by the signature in word 0x13, reached through the chipset's flash
// controller (hardware-sequenced cycles of one, two or four bytes). Reads take the valid
// bank, writes collect in the shadow of `gemra_hw`, and a checksum update copies the valid
// bank with the shadow's changes into the other one before it flips the signatures, so
// that a commit cut short leaves the old bank valid.
#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"
#include "adapters/module0/gemra_veldalan.h"

namespace {

constexpr uint16_t STATUS_DONE = 1u << 0;
constexpr uint16_t STATUS_ERROR = 1u << 1;
constexpr uint16_t STATUS_ACCESS_ERROR = 1u << 2;
constexpr uint16_t STATUS_ENDED = STATUS_DONE | STATUS_ERROR;
constexpr uint32_t STATUS_ERASE_BLOCK_SHIFT = 3;
constexpr uint16_t STATUS_IN_PROGRESS = 1u << 5;
constexpr uint16_t STATUS_DESCRIPTOR_VALID = 1u << 14;
constexpr uint16_t CONTROL_GO = 1u << 0;
constexpr uint16_t CONTROL_CYCLE_MASK = 0x3u << 1;
constexpr uint16_t CONTROL_CYCLE_WRITE = 0x2u << 1;
constexpr uint16_t CONTROL_CYCLE_ERASE = 0x3u << 1;
constexpr uint16_t CONTROL_COUNT_MASK = 0x3u << 8;
constexpr uint32_t CONTROL_COUNT_SHIFT = 8;
constexpr uint16_t CONTROL_KEEP_32 = 0xFCF9;
constexpr uint16_t CONTROL_READ_32 = 0x0300;
constexpr uint16_t CONTROL_WRITE_32 = 0x0304;
constexpr uint32_t ADDRESS_LIMIT = 0xFFFFFF;
constexpr uint32_t CYCLE_TIMEOUT = 10000000;
constexpr uint32_t BUSY_POLLS = 10000000;
constexpr uint32_t CYCLE_ATTEMPTS = 11;
constexpr uint32_t WRITE_RETRIES = 100;
constexpr uint32_t ERASE_ATTEMPTS = 10;
constexpr uint32_t COMMIT_PAUSE_US = 100;

constexpr uint32_t REG_STRAP = 0x000C;
constexpr uint32_t STRAP_NVM_SIZE_SHIFT = 1;
constexpr uint32_t STRAP_NVM_SIZE_MASK = 0x1F;
constexpr uint32_t EECD_BANK_VALID = 0x3u << 8;
constexpr uint32_t EECD_BANK_ONE = 1u << 22;
constexpr uint32_t REGION_SECTOR_MASK = 0x1FFF;
constexpr uint32_t SECTOR_BYTES = 4096;

constexpr uint16_t NVM_WORDS = GEMRA_SHADOW_RAM_WORDS;
constexpr uint16_t SIGNATURE_WORD = 0x13;
constexpr uint16_t SIGNATURE_DWORD = 0x12;  // the dword holding the signature word in its upper half
constexpr uint16_t SIGNATURE_BITS = 0xC000;
constexpr uint16_t SIGNATURE_VALID = 0x8000;
constexpr uint16_t SIGNATURE_WRITING_BIT = 0x4000;
constexpr uint32_t SIGNATURE_BYTE = SIGNATURE_WORD * 2 + 1;
constexpr uint16_t LED_WORD = 0x0004;
constexpr uint16_t LED_DEFAULT = 0x1981;
constexpr uint16_t CHECKSUM_VALID_WORD_NEW = 0x03;
constexpr uint16_t CHECKSUM_VALID_NEW = 0x0001;
constexpr uint16_t CHECKSUM_VALID_WORD_OLD = 0x19;
constexpr uint16_t CHECKSUM_VALID_OLD = 0x0040;

bool IsDrel(const gemra_hw* hw) { return hw->mac.type >= gemra_mac_trub_drel; }
gemra_shadow_ram* Shadow(gemra_hw* hw) { return hw->dev_spec.veldalan.shadow_ram; }

uint16_t ReadStatus(gemra_hw* hw) { return gemra_read_flash_reg16(hw->back, hw->flash_address, GEMRA_FLASH_STATUS); }
void WriteStatus(gemra_hw* hw, uint16_t value)
{
    gemra_write_flash_reg16(hw->back, hw->flash_address, GEMRA_FLASH_STATUS, value);
}
// The drel generations take the control in the upper half of one 32-bit access at 0x04.
uint16_t ReadControl(gemra_hw* hw)
{
    return IsDrel(hw) ? static_cast<uint16_t>(gemra_read_flash_reg32(hw->back, hw->flash_address, GEMRA_FLASH_STATUS) >> 16)
                      : gemra_read_flash_reg16(hw->back, hw->flash_address, GEMRA_FLASH_CONTROL);
}
void WriteControl(gemra_hw* hw, uint16_t value)
{
    if (IsDrel(hw)) {
        gemra_write_flash_reg32(hw->back, hw->flash_address, GEMRA_FLASH_STATUS, uint32_t{value} << 16);
    } else {
        gemra_write_flash_reg16(hw->back, hw->flash_address, GEMRA_FLASH_CONTROL, value);
    }
}
void WriteAddress(gemra_hw* hw, uint32_t address)
{
    gemra_write_flash_reg32(hw->back, hw->flash_address, GEMRA_FLASH_ADDRESS, address);
}

uint16_t WithCycle(uint16_t control, uint16_t cycle, uint32_t bytes)
{
    return static_cast<uint16_t>((control & ~(CONTROL_CYCLE_MASK | CONTROL_COUNT_MASK)) | cycle |
                                 ((bytes - 1) << CONTROL_COUNT_SHIFT));
}

// Up to 11 cycles: Prepare sets the control, address and data of one; Done takes its
// result. A cycle that ended with neither done nor error has timed out and ends the tries.
template <typename PREPARE, typename DONE>
int32_t RunCycles(gemra_hw* hw, const char* caller, PREPARE Prepare, DONE Done)
{
    for (uint32_t attempt = 0; attempt < CYCLE_ATTEMPTS; attempt++) {
        usec_delay(1);
        int32_t status = gemra_flash_cycle_init_veldalan(hw);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        Prepare();
        if (gemra_flash_cycle_veldalan(hw, CYCLE_TIMEOUT) == GEMRA_SUCCESS) {
            Done();
            return GEMRA_SUCCESS;
        }
        if ((ReadStatus(hw) & STATUS_ENDED) == 0) {
            GEMRA_DEBUG("%s: Timeout error - flash cycle did not complete.\n", caller);
            return GEMRA_ERR_NVM;
        }
    }
    return GEMRA_ERR_NVM;
}

bool OutOfBounds(const gemra_hw* hw, uint16_t offset, uint16_t words)
{
    return offset >= hw->nvm.word_size || words > hw->nvm.word_size - offset || words == 0;
}

// The valid bank's first word, bank 0 when none is found.
uint32_t ValidBankOffset(gemra_hw* hw, const char* caller, uint32_t* bank)
{
    if (gemra_valid_nvm_bank_detect_veldalan(hw, bank) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Could not detect valid bank, assuming bank 0\n", caller);
        *bank = 0;
    }
    return *bank != 0 ? hw->nvm.flash_bank_size : 0;
}

void ClearShadow(gemra_hw* hw)
{
    for (uint32_t i = 0; i < NVM_WORDS; i++) {
        Shadow(hw)[i] = {0xFFFF, 0};
    }
}

// The commit's set-up: the valid bank is the old one, the other is erased to be the new.
int32_t PrepareNewBank(gemra_hw* hw, const char* caller, uint32_t* old_bank, uint32_t* new_bank)
{
    uint32_t bank = 0;
    *old_bank = ValidBankOffset(hw, caller, &bank);
    *new_bank = bank == 0 ? hw->nvm.flash_bank_size : 0;
    return gemra_erase_flash_bank_veldalan(hw, bank == 0 ? 1 : 0);
}

// The end of a commit that wrote the new bank: the shadow is empty and the NVM reloaded.
int32_t FinishCommit(gemra_hw* hw)
{
    ClearShadow(hw);
    hw->nvm.ops.release(hw);
    gemra_reload_nvm(hw);
    msec_delay(10);
    return GEMRA_SUCCESS;
}

int32_t FailCommit(gemra_hw* hw, const char* caller, int32_t status)
{
    hw->nvm.ops.release(hw);
    GEMRA_DEBUG("%s: NVM update error: %d\n", caller, status);
    return status;
}

}  // namespace

int32_t gemra_init_nvm_params_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_nvm_info& nvm = hw->nvm;
    nvm.type = gemra_nvm_flash_sw;
    if (IsDrel(hw)) {
        nvm.flash_base_addr = 0;
        const uint32_t field = (GEMRA_READ_REG(hw, REG_STRAP) >> STRAP_NVM_SIZE_SHIFT) & STRAP_NVM_SIZE_MASK;
        nvm.flash_bank_size = (field + 1) * 1024;
        hw->flash_address = hw->hw_addr + GEMRA_FLASH_WINDOW_DREL;
    } else {
        if (hw->flash_address == nullptr) {
            GEMRA_DEBUG("%s: ERROR: Flash registers not mapped\n", __func__);
            return GEMRA_ERR_CONFIG;
        }
        const uint32_t region = gemra_read_flash_reg32(hw->back, hw->flash_address, GEMRA_FLASH_REGION);
        const uint32_t first = region & REGION_SECTOR_MASK;
        const uint32_t last = (region >> 16) & REGION_SECTOR_MASK;
        nvm.flash_base_addr = first * SECTOR_BYTES;
        // The region holds both banks: a bank's words are the region's bytes over four.
        nvm.flash_bank_size = (last - first + 1) * SECTOR_BYTES / 4;
    }
    nvm.word_size = NVM_WORDS;
    ClearShadow(hw);
    gemra_mutex_init();
    gemra_mutex_init();
    gemra_nvm_operations& ops = nvm.ops;
    ops.acquire = gemra_acquire_nvm_veldalan;
    ops.release = gemra_release_nvm_veldalan;
    ops.read = IsDrel(hw) ? gemra_read_nvm_drel : gemra_read_nvm_veldalan;
    ops.update = IsDrel(hw) ? gemra_update_nvm_checksum_drel : gemra_update_nvm_checksum_veldalan;
    ops.valid_led_default = gemra_valid_led_default_veldalan;
    ops.validate = gemra_validate_nvm_checksum_veldalan;
    ops.write = gemra_write_nvm_veldalan;
    return GEMRA_SUCCESS;
}

int32_t gemra_acquire_nvm_veldalan(gemra_hw*)
{
    gemra_mutex_acquire();
    return GEMRA_SUCCESS;
}

void gemra_release_nvm_veldalan(gemra_hw*) { gemra_mutex_release(); }

int32_t gemra_valid_led_default_veldalan(gemra_hw* hw, uint16_t* data)
{
    const int32_t status = hw->nvm.ops.read(hw, LED_WORD, 1, data);
    if (status != GEMRA_SUCCESS || *data == 0x0000 || *data == 0xFFFF) {
        *data = LED_DEFAULT;
    }
    return GEMRA_SUCCESS;
}

// ---- the flash controller's cycles ----

int32_t gemra_flash_cycle_init_veldalan(gemra_hw* hw)
{
    uint16_t status = ReadStatus(hw);
    if ((status & STATUS_DESCRIPTOR_VALID) == 0) {
        GEMRA_DEBUG("%s: Flash descriptor invalid.  SW Sequencing must be used.\n", __func__);
        return GEMRA_ERR_NVM;
    }
    status |= STATUS_ERROR | STATUS_ACCESS_ERROR;
    WriteStatus(hw, status);
    if ((status & STATUS_IN_PROGRESS) == 0) {
        WriteStatus(hw, status | STATUS_DONE);
        return GEMRA_SUCCESS;
    }
    for (uint32_t poll = 0; poll < BUSY_POLLS; poll++) {
        status = ReadStatus(hw);
        if ((status & STATUS_IN_PROGRESS) == 0) {
            WriteStatus(hw, status | STATUS_DONE);
            return GEMRA_SUCCESS;
        }
        usec_delay(1);
    }
    GEMRA_DEBUG("%s: Flash controller busy, cannot get access\n", __func__);
    return GEMRA_ERR_NVM;
}

int32_t gemra_flash_cycle_veldalan(gemra_hw* hw, uint32_t timeout)
{
    WriteControl(hw, ReadControl(hw) | CONTROL_GO);
    uint16_t status = 0;
    for (uint32_t read = 0; read <= timeout; read++) {
        status = ReadStatus(hw);
        if ((status & STATUS_DONE) != 0) {
            break;
        }
        usec_delay(1);
    }
    return (status & STATUS_ENDED) == STATUS_DONE ? GEMRA_SUCCESS : GEMRA_ERR_NVM;
}

int32_t gemra_read_flash_data_veldalan(gemra_hw* hw, uint32_t offset, uint8_t size, uint16_t* data)
{
    if (size < 1 || size > 2 || offset > ADDRESS_LIMIT) {
        return GEMRA_ERR_NVM;
    }
    return RunCycles(
        hw, __func__,
        [&] {
            WriteControl(hw, WithCycle(ReadControl(hw), 0, size));
            WriteAddress(hw, hw->nvm.flash_base_addr + offset);
        },
        [&] {
            const uint32_t value = gemra_read_flash_reg32(hw->back, hw->flash_address, GEMRA_FLASH_DATA);
            *data = static_cast<uint16_t>(size == 1 ? value & 0xFF : value & 0xFFFF);
        });
}

int32_t gemra_read_flash_data32_veldalan(gemra_hw* hw, uint32_t offset, uint32_t* data)
{
    if (!IsDrel(hw) || offset > ADDRESS_LIMIT) {
        return GEMRA_ERR_NVM;
    }
    return RunCycles(
        hw, __func__,
        [&] {
            WriteControl(hw, static_cast<uint16_t>((ReadControl(hw) & CONTROL_KEEP_32) | CONTROL_READ_32));
            WriteAddress(hw, hw->nvm.flash_base_addr + offset);
        },
        [&] { *data = gemra_read_flash_reg32(hw->back, hw->flash_address, GEMRA_FLASH_DATA); });
}

int32_t gemra_write_flash_data_veldalan(gemra_hw* hw, uint32_t offset, uint8_t size, uint16_t data)
{
    const bool sized = IsDrel(hw) ? size == 4 : size == 1 || size == 2;
    if (!sized || offset > ADDRESS_LIMIT) {
        return GEMRA_ERR_NVM;
    }
    return RunCycles(
        hw, __func__,
        [&] {
            WriteControl(hw, WithCycle(ReadControl(hw), CONTROL_CYCLE_WRITE, size));
            WriteAddress(hw, hw->nvm.flash_base_addr + offset);
            gemra_write_flash_reg32(hw->back, hw->flash_address, GEMRA_FLASH_DATA, size == 1 ? data & 0xFF : data);
        },
        [] {});
}

int32_t gemra_write_flash_data32_veldalan(gemra_hw* hw, uint32_t offset, uint32_t data)
{
    if (IsDrel(hw) && offset > ADDRESS_LIMIT) {
        return GEMRA_ERR_NVM;
    }
    return RunCycles(
        hw, __func__,
        [&] {
            WriteControl(hw, static_cast<uint16_t>((ReadControl(hw) & CONTROL_KEEP_32) | CONTROL_WRITE_32));
            WriteAddress(hw, hw->nvm.flash_base_addr + (offset & ADDRESS_LIMIT));
            gemra_write_flash_reg32(hw->back, hw->flash_address, GEMRA_FLASH_DATA, data);
        },
        [] {});
}

int32_t gemra_read_flash_word_veldalan(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    return data != nullptr ? gemra_read_flash_data_veldalan(hw, offset * 2, 2, data) : GEMRA_ERR_NVM;
}

int32_t gemra_read_flash_byte_veldalan(gemra_hw* hw, uint32_t offset, uint8_t* data)
{
    if (IsDrel(hw)) {
        return GEMRA_ERR_NVM;
    }
    uint16_t word = 0;
    const int32_t status = gemra_read_flash_data_veldalan(hw, offset, 1, &word);
    if (status == GEMRA_SUCCESS) {
        *data = static_cast<uint8_t>(word);
    }
    return status;
}

int32_t gemra_read_flash_dword_veldalan(gemra_hw* hw, uint32_t offset, uint32_t* data)
{
    return data != nullptr ? gemra_read_flash_data32_veldalan(hw, offset * 2, data) : GEMRA_ERR_NVM;
}

int32_t gemra_write_flash_byte_veldalan(gemra_hw* hw, uint32_t offset, uint8_t data)
{
    return gemra_write_flash_data_veldalan(hw, offset, 1, data);
}

int32_t gemra_write_flash_word_veldalan(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    return gemra_write_flash_data_veldalan(hw, offset * 2, 2, data);
}

int32_t gemra_retry_write_flash_byte_veldalan(gemra_hw* hw, uint32_t offset, uint8_t byte)
{
    if (gemra_write_flash_byte_veldalan(hw, offset, byte) == GEMRA_SUCCESS) {
        return GEMRA_SUCCESS;
    }
    for (uint32_t retry = 0; retry < WRITE_RETRIES; retry++) {
        GEMRA_DEBUG("%s: Retrying Byte %2.2X at offset %u\n", __func__, byte, offset);
        usec_delay(100);
        if (gemra_write_flash_byte_veldalan(hw, offset, byte) == GEMRA_SUCCESS) {
            return GEMRA_SUCCESS;
        }
    }
    return GEMRA_ERR_NVM;
}

int32_t gemra_retry_write_flash_dword_veldalan(gemra_hw* hw, uint32_t offset, uint32_t dword)
{
    const uint32_t address = offset * 2;
    if (gemra_write_flash_data32_veldalan(hw, address, dword) == GEMRA_SUCCESS) {
        return GEMRA_SUCCESS;
    }
    for (uint32_t retry = 0; retry < WRITE_RETRIES; retry++) {
        GEMRA_DEBUG("%s: Retrying Byte %8.8X at offset %u\n", __func__, dword, address);
        usec_delay(100);
        if (gemra_write_flash_data32_veldalan(hw, address, dword) == GEMRA_SUCCESS) {
            return GEMRA_SUCCESS;
        }
    }
    return GEMRA_ERR_NVM;
}

int32_t gemra_erase_flash_bank_veldalan(gemra_hw* hw, uint32_t bank)
{
    const uint32_t code = (ReadStatus(hw) >> STATUS_ERASE_BLOCK_SHIFT) & 0x3;
    constexpr uint32_t SECTORS[] = {256, 4 * 1024, 8 * 1024, 64 * 1024};
    const uint32_t sector = SECTORS[code];
    const uint32_t iterations = code == 0 ? hw->nvm.flash_bank_size * 2 / sector : 1;
    const uint32_t start = hw->nvm.flash_base_addr + (bank != 0 ? hw->nvm.flash_bank_size * 2 : 0);
    uint32_t failures = 0;
    for (uint32_t j = 0; j < iterations; j++) {
        for (;;) {
            int32_t status = gemra_flash_cycle_init_veldalan(hw);
            if (status != GEMRA_SUCCESS) {
                return status;
            }
            WriteControl(hw, static_cast<uint16_t>(ReadControl(hw) | CONTROL_CYCLE_ERASE));
            WriteAddress(hw, start + j * sector);
            if (gemra_flash_cycle_veldalan(hw, CYCLE_TIMEOUT) == GEMRA_SUCCESS) {
                break;
            }
            // A refused erase is tried again, ten times in all; then the bank stays as it
            // is and the caller must not write it.
            if ((ReadStatus(hw) & STATUS_ENDED) == 0 || ++failures >= ERASE_ATTEMPTS) {
                return GEMRA_ERR_NVM;
            }
        }
    }
    return GEMRA_SUCCESS;
}

// ---- banks, words and the commit ----

int32_t gemra_valid_nvm_bank_detect_veldalan(gemra_hw* hw, uint32_t* bank)
{
    const uint32_t type = hw->mac.type;
    if (type == gemra_mac_velda || type == gemra_mac_velda_b) {
        const uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
        if ((eecd & EECD_BANK_VALID) == EECD_BANK_VALID) {
            *bank = (eecd & EECD_BANK_ONE) != 0 ? 1 : 0;
            return GEMRA_SUCCESS;
        }
        GEMRA_DEBUG("%s: Unable to determine valid NVM bank via EEC - reading flash signature\n", __func__);
    }
    if (IsDrel(hw)) {
        for (uint32_t candidate = 0; candidate < 2; candidate++) {
            uint32_t dword = 0;
            const int32_t status =
                gemra_read_flash_dword_veldalan(hw, candidate * hw->nvm.flash_bank_size + SIGNATURE_WORD, &dword);
            if (status != GEMRA_SUCCESS) {
                return status;
            }
            if ((dword & SIGNATURE_BITS) == SIGNATURE_VALID) {
                *bank = candidate;
                return GEMRA_SUCCESS;
            }
        }
    } else {
        for (uint32_t candidate = 0; candidate < 2; candidate++) {
            uint8_t byte = 0;
            const int32_t status =
                gemra_read_flash_byte_veldalan(hw, candidate * hw->nvm.flash_bank_size * 2 + SIGNATURE_BYTE, &byte);
            if (status != GEMRA_SUCCESS) {
                return status;
            }
            if ((byte & (SIGNATURE_BITS >> 8)) == (SIGNATURE_VALID >> 8)) {
                *bank = candidate;
                return GEMRA_SUCCESS;
            }
        }
    }
    GEMRA_DEBUG("%s: ERROR: No valid NVM bank present\n", __func__);
    return GEMRA_ERR_NVM;
}

namespace {

// A read's bounds, the valid bank and the messages of both generations; Words reads the
// words from the first one's flash word on.
template <typename WORDS>
int32_t ReadNvm(gemra_hw* hw, uint16_t offset, uint16_t words, const char* caller, WORDS Words)
{
    if (OutOfBounds(hw, offset, words)) {
        GEMRA_DEBUG("%s: nvm parameter(s) out of bounds\n", caller);
        GEMRA_DEBUG("%s: NVM read error: %d\n", caller, GEMRA_ERR_NVM);
        return GEMRA_ERR_NVM;
    }
    hw->nvm.ops.acquire(hw);
    uint32_t bank = 0;
    const int32_t status = Words(ValidBankOffset(hw, caller, &bank) + offset);
    hw->nvm.ops.release(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: NVM read error: %d\n", caller, status);
    }
    return status;
}

}  // namespace

int32_t gemra_read_nvm_veldalan(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    return ReadNvm(hw, offset, words, __func__, [&](uint32_t first) {
        for (uint16_t i = 0; i < words; i++) {
            const gemra_shadow_ram& entry = Shadow(hw)[offset + i];
            if (entry.modified != 0) {
                data[i] = entry.value;
                continue;
            }
            const int32_t status = gemra_read_flash_word_veldalan(hw, first + i, &data[i]);
            if (status != GEMRA_SUCCESS) {
                return status;
            }
        }
        return GEMRA_SUCCESS;
    });
}

int32_t gemra_read_nvm_drel(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    const gemra_shadow_ram* shadow = Shadow(hw) + offset;
    return ReadNvm(hw, offset, words, __func__, [&](uint32_t first) {
        for (uint16_t i = 0; i < words; i += 2) {
            uint32_t dword = 0;
            if (words - i == 1) {
                // A last single word: half of the dword at the even word at or below it.
                const uint32_t at = first + i;
                if (shadow[i].modified != 0) {
                    data[i] = shadow[i].value;
                    return GEMRA_SUCCESS;
                }
                const int32_t status = gemra_read_flash_dword_veldalan(hw, at & ~1u, &dword);
                if (status == GEMRA_SUCCESS) {
                    data[i] = static_cast<uint16_t>(at % 2 == 0 ? dword : dword >> 16);
                }
                return status;
            }
            if (shadow[i].modified == 0 || shadow[i + 1].modified == 0) {
                const int32_t status = gemra_read_flash_dword_veldalan(hw, first + i, &dword);
                if (status != GEMRA_SUCCESS) {
                    return status;
                }
            }
            data[i] = shadow[i].modified != 0 ? shadow[i].value : static_cast<uint16_t>(dword);
            data[i + 1] = shadow[i + 1].modified != 0 ? shadow[i + 1].value : static_cast<uint16_t>(dword >> 16);
        }
        return GEMRA_SUCCESS;
    });
}

int32_t gemra_write_nvm_veldalan(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    if (OutOfBounds(hw, offset, words)) {
        GEMRA_DEBUG("%s: nvm parameter(s) out of bounds\n", __func__);
        return GEMRA_ERR_NVM;
    }
    hw->nvm.ops.acquire(hw);
    for (uint16_t i = 0; i < words; i++) {
        Shadow(hw)[offset + i] = {data[i], 1};
    }
    hw->nvm.ops.release(hw);
    return GEMRA_SUCCESS;
}

int32_t gemra_validate_nvm_checksum_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    const bool newer = hw->mac.type >= gemra_mac_trub_skel;
    const uint16_t word = newer ? CHECKSUM_VALID_WORD_NEW : CHECKSUM_VALID_WORD_OLD;
    const uint16_t valid = newer ? CHECKSUM_VALID_NEW : CHECKSUM_VALID_OLD;
    uint16_t data = 0;
    int32_t status = hw->nvm.ops.read(hw, word, 1, &data);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if ((data & valid) == 0) {
        GEMRA_DEBUG("%s: NVM checksum valid bit not set", __func__);
        if (hw->mac.type <= gemra_mac_trub_g5) {
            data |= valid;
            status = hw->nvm.ops.write(hw, word, 1, &data);
            if (status != GEMRA_SUCCESS) {
                return status;
            }
            status = hw->nvm.ops.update(hw);
            if (status != GEMRA_SUCCESS) {
                return status;
            }
        } else if (hw->mac.type == gemra_mac_trub_g6) {
            return GEMRA_SUCCESS;
        }
    }
    return gemra_validate_nvm_checksum_generic(hw);
}

namespace {

// A commit: the checksum through the shadow, then, for the flash NVM, the valid bank with
// the shadow's changes copied into the other one (Copy) and the signatures flipped (Flip).
template <typename COPY, typename FLIP>
int32_t CommitToOtherBank(gemra_hw* hw, const char* caller, COPY Copy, FLIP Flip)
{
    int32_t status = gemra_update_nvm_checksum_generic(hw);
    if (status != GEMRA_SUCCESS || hw->nvm.type != gemra_nvm_flash_sw) {
        return status;
    }
    hw->nvm.ops.acquire(hw);
    uint32_t old_bank = 0;
    uint32_t new_bank = 0;
    status = PrepareNewBank(hw, caller, &old_bank, &new_bank);
    if (status != GEMRA_SUCCESS) {
        return FailCommit(hw, caller, status);
    }
    status = Copy(old_bank, new_bank);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Flash commit failed.\n", caller);
        return FailCommit(hw, caller, status);
    }
    status = Flip(old_bank, new_bank);
    return status == GEMRA_SUCCESS ? FinishCommit(hw) : FailCommit(hw, caller, status);
}

}  // namespace

int32_t gemra_update_nvm_checksum_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    const auto copy = [hw](uint32_t old_bank, uint32_t new_bank) {
        for (uint32_t i = 0; i < NVM_WORDS; i++) {
            uint16_t data = Shadow(hw)[i].value;
            if (Shadow(hw)[i].modified == 0) {
                const int32_t status = gemra_read_flash_word_veldalan(hw, old_bank + i, &data);
                if (status != GEMRA_SUCCESS) {
                    return status;
                }
            }
            if (i == SIGNATURE_WORD) {
                data |= SIGNATURE_BITS;  // 11b: being written
            }
            const uint32_t at = (new_bank + i) * 2;
            usec_delay(COMMIT_PAUSE_US);
            int32_t status = gemra_retry_write_flash_byte_veldalan(hw, at, static_cast<uint8_t>(data));
            if (status == GEMRA_SUCCESS) {
                usec_delay(COMMIT_PAUSE_US);
                status = gemra_retry_write_flash_byte_veldalan(hw, at + 1, static_cast<uint8_t>(data >> 8));
            }
            if (status != GEMRA_SUCCESS) {
                return status;
            }
        }
        return GEMRA_SUCCESS;
    };
    const auto flip = [hw](uint32_t old_bank, uint32_t new_bank) {
        uint16_t signature = 0;
        int32_t status = gemra_read_flash_word_veldalan(hw, new_bank + SIGNATURE_WORD, &signature);
        if (status == GEMRA_SUCCESS) {
            signature &= ~SIGNATURE_WRITING_BIT;
            status = gemra_retry_write_flash_byte_veldalan(hw, (new_bank + SIGNATURE_WORD) * 2 + 1,
                                                           static_cast<uint8_t>(signature >> 8));
        }
        return status == GEMRA_SUCCESS
                   ? gemra_retry_write_flash_byte_veldalan(hw, (old_bank + SIGNATURE_WORD) * 2 + 1, 0)
                   : status;
    };
    return CommitToOtherBank(hw, __func__, copy, flip);
}

int32_t gemra_update_nvm_checksum_drel(gemra_hw* hw)
{
    GEMRA_TRACE();
    const auto copy = [hw](uint32_t old_bank, uint32_t new_bank) {
        const gemra_shadow_ram* shadow = Shadow(hw);
        for (uint32_t i = 0; i < NVM_WORDS; i += 2) {
            uint32_t dword = 0;
            int32_t status = gemra_read_flash_dword_veldalan(hw, old_bank + i, &dword);
            if (shadow[i].modified != 0) {
                dword = (dword & 0xFFFF0000) | shadow[i].value;
            }
            if (shadow[i + 1].modified != 0) {
                dword = (dword & 0xFFFF) | uint32_t{shadow[i + 1].value} << 16;
            }
            if (status != GEMRA_SUCCESS) {
                return status;
            }
            if (i == SIGNATURE_DWORD) {
                dword |= uint32_t{SIGNATURE_BITS} << 16;  // 11b: being written
            }
            usec_delay(COMMIT_PAUSE_US);
            status = gemra_retry_write_flash_dword_veldalan(hw, new_bank + i, dword);
            if (status != GEMRA_SUCCESS) {
                return status;
            }
        }
        return GEMRA_SUCCESS;
    };
    const auto flip = [hw](uint32_t old_bank, uint32_t new_bank) {
        uint32_t dword = 0;
        int32_t status = gemra_read_flash_dword_veldalan(hw, new_bank + SIGNATURE_DWORD, &dword);
        if (status == GEMRA_SUCCESS) {
            status = gemra_retry_write_flash_dword_veldalan(hw, new_bank + SIGNATURE_DWORD,
                                                            dword & ~(uint32_t{SIGNATURE_WRITING_BIT} << 16));
        }
        if (status == GEMRA_SUCCESS) {
            status = gemra_read_flash_dword_veldalan(hw, old_bank + SIGNATURE_DWORD, &dword);
        }
        return status == GEMRA_SUCCESS
                   ? gemra_retry_write_flash_dword_veldalan(hw, old_bank + SIGNATURE_DWORD, dword & 0x00FFFFFF)
                   : status;
    };
    return CommitToOtherBank(hw, __func__, copy, flip);
}

// ---- configuration done ----

namespace {

constexpr uint32_t STATUS_LAN_INIT_DONE = 1u << 9;
constexpr uint32_t STATUS_PHY_RESET_ASSERTED = 1u << 10;
constexpr uint32_t LAN_INIT_POLLS = 1500;
constexpr uint32_t EECD_NVM_PRESENT = 1u << 8;

}  // namespace

void gemra_lan_init_done_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t status = 0;
    uint32_t poll = 0;
    for (; poll < LAN_INIT_POLLS; poll++) {
        status = GEMRA_READ_REG(hw, GEMRA_STATUS);
        if ((status & STATUS_LAN_INIT_DONE) != 0) {
            break;
        }
        usec_delay(100);
    }
    if (poll == LAN_INIT_POLLS) {
        GEMRA_DEBUG("%s: LAN_INIT_DONE not set, increase timeout\n", __func__);
    }
    GEMRA_WRITE_REG(hw, GEMRA_STATUS, GEMRA_READ_REG(hw, GEMRA_STATUS) & ~STATUS_LAN_INIT_DONE);
}

int32_t gemra_get_cfg_done_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    msec_delay(10);  // the generic configuration-done wait
    const bool oldest = hw->mac.type <= gemra_mac_velda_b;
    if (oldest) {
        if (gemra_get_auto_rd_done_generic(hw) != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Auto Read Done did not complete\n", __func__);
        }
    } else {
        gemra_lan_init_done_veldalan(hw);
    }
    const uint32_t status = GEMRA_READ_REG(hw, GEMRA_STATUS);
    if ((status & STATUS_PHY_RESET_ASSERTED) != 0) {
        GEMRA_WRITE_REG(hw, GEMRA_STATUS, status & ~STATUS_PHY_RESET_ASSERTED);
    } else {
        GEMRA_DEBUG("%s: PHY Reset Asserted not set - needs delay\n", __func__);
    }
    // Without an NVM nothing configured the oldest parts' wosk_3 PHY: its script does.
    if (oldest) {
        if ((GEMRA_READ_REG(hw, GEMRA_EECD) & EECD_NVM_PRESENT) == 0 && hw->phy.type == gemra_phy_wosk_3) {
            gemra_phy_init_script_wosk3(hw);
        }
    } else {
        uint32_t bank = 0;
        if (gemra_valid_nvm_bank_detect_veldalan(hw, &bank) != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: EEPROM not present\n", __func__);
            return GEMRA_ERR_CONFIG;
        }
    }
    return GEMRA_SUCCESS;
}
