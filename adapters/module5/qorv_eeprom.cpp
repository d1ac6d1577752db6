// Module 5's Shadow RAM services in their three variants: through the firmware's NVM
// commands under flash ownership, through the Shadow RAM control registers on a blank
// NVM, and through the native driver (word reads, module reads, writes in pages with
// read-only words skipped, and the checksum commit that is verified and repeated once).
// Also the readers of the map and version words, the pointer-word test and the
// PF-to-port map.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_register.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_EEPROM = KEL_DEBUG_EEPROM_ACCESS;
constexpr uint32_t MASK_CHECKSUM = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t MASK_EXIT = 0x50000;

constexpr uint32_t EEPROM_KIND_SHADOW_RAM = 2;
constexpr uint32_t WRITE_CHUNK_WORDS = 2048;
constexpr uint32_t PAGE_BYTES = 4096;
constexpr uint32_t SRCTL_POLLS = 500;
constexpr uint32_t SRCTL_POLL_US = 10;
constexpr uint32_t SRCTL_WRITE_START = 0x60000000;
constexpr uint32_t SRCTL_KEPT_BITS = 0xE0003FFF;
constexpr uint32_t SRCTL_ADDRESS_MASK = 0x1FFFC000;
constexpr uint32_t SR_LAST_REGISTER_WORD = 0x7FFF;
constexpr uint32_t AQ_RC_READ_ONLY = 1;
constexpr uint32_t WORD_BY_WORD_STEP_US = 1000;

// Shadow RAM words.
constexpr uint32_t WORD_NVM_VERSION = 0x18;
constexpr uint32_t WORD_MAP_MINOR = 0x21;
constexpr uint32_t WORD_MAP_MAJOR = 0x22;
constexpr uint32_t WORD_MAP_VERSION = 0x29;
constexpr uint32_t WORD_STRUCTURE_VERSION = 0x2B;
constexpr uint32_t WORD_DEVICE_CONFIG = 0x07;
constexpr uint16_t MAP_IN_EXTENDED_WORDS = 0xFAFA;
constexpr uint16_t WORD_UNREADABLE = 0xFFFF;
constexpr uint64_t MAC_RUNDAL = 0x50001;
constexpr uint64_t MAC_RUPSI = 0x50003;
constexpr uint32_t MIN_PF_MAP_VERSION = 0x200011;
constexpr uint32_t FIXED_VALUE = 52;
constexpr uint16_t PREFERRED_BANK_MARK = 0x40;  // bits 7:6 = 01: a valid basic bank
constexpr uint16_t BANK_MARK_MASK = 0xC0;

// Pointer words by MAC code: 0x03 only off MAC code 0x50003; 0x70 and 0x71 with the
// Preservation Rules module.
constexpr uint16_t POINTER_WORDS[] = {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                      0x0F, 0x16, 0x17, 0x27, 0x28, 0x2F, 0x30, 0x31, 0x37, 0x38, 0x3A,
                                      0x3B, 0x3C, 0x40, 0x46, 0x44, 0x42, 0x48, 0x49, 0x4D, 0x4E};

qorv_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    return context != nullptr ? &context->hw : nullptr;
}

uint32_t ShadowRamWords(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t size = 0;
    _KelQorvGetShadowRamSize(Handle, &size);
    return size;
}

// A base-driver request with the busy retries of the flash paths.
template <typename Request>
KEL_STATUS Retried(Request Send)
{
    return _KelQorvRetryWhileBusy(QORV_FLASH_BUSY_TRIES, QORV_FLASH_BUSY_WAIT_MS, Send);
}

KEL_STATUS WriteNvm(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t Offset, const void* Data, uint32_t Length)
{
    return Retried([&] { return _KelBaseDriverWriteNvm(Handle, Kind, 0, QORV_MODULE_SHADOW_RAM, Offset, Data, Length); });
}

// The size checks of the buffer writers.
KEL_STATUS CheckBufferRange(KEL_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count)
{
    uint32_t size = 0;
    if (_KelQorvGetShadowRamSize(Handle, &size) != KEL_SUCCESS || size == 0) {
        KelDebugPrint(MASK_EEPROM, "Error: Can not retrieve Eeprom size.\n");
        return KEL_STATUS_EEPROM_SIZE_INCORRECT;
    }
    if (Count > size) {
        KelDebugPrint(MASK_EEPROM, "Error: Buffer to write is bigger than Shadow RAM size.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (First >= size || uint64_t{First} + Count > size) {
        KelDebugPrint(MASK_EEPROM, "Error: Offset is beyond Eeprom limit.\n");
        return KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    }
    return KEL_SUCCESS;
}

// Polls the Shadow RAM control register until it is done; false after the time-out.
bool PollSrctl(KEL_ADAPTER_HANDLE Handle, uint32_t* Last)
{
    for (uint32_t poll = 0; poll < SRCTL_POLLS; poll++) {
        KelReadMacRegister32(Handle, QORV_GLNVM_SRCTL, Last);
        if ((*Last & QORV_GLNVM_SRCTL_DONE) != 0) {
            return true;
        }
        KelDelayMicroseconds(SRCTL_POLL_US);
    }
    return false;
}

// One word through the Shadow RAM control registers (blank NVM).
KEL_STATUS WriteWordThroughRegisters(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value, const char* Caller)
{
    uint32_t control = 0;
    bool done = PollSrctl(Handle, &control);
    if (done) {
        KelWriteMacRegister32(Handle, QORV_GLNVM_SRDATA, Value);
        KelWriteMacRegister32(Handle, QORV_GLNVM_SRCTL,
                              ((Word << QORV_GLNVM_SRCTL_ADDR_SHIFT) & SRCTL_ADDRESS_MASK) |
                                  (control & SRCTL_KEPT_BITS) | SRCTL_WRITE_START);
        done = PollSrctl(Handle, &control);
    }
    if (!done) {
        KelDebugPrint(MASK_EEPROM, "%s: Failed to write the Shadow RAM word (timeout) 0x%x\n", Caller, Word);
        return KEL_STATUS_QORV_SR_WRITE_FAILED;
    }
    return KEL_SUCCESS;
}

// The valid basic bank of a blank flash: the first whose control word marks it valid.
KEL_STATUS BlankBankOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset)
{
    for (uint32_t bank : {0u, QORV_SHADOW_RAM_BANK_BYTES}) {
        uint16_t control = 0;
        const KEL_STATUS status = KelReadFlash16(Handle, bank, &control);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if ((control & BANK_MARK_MASK) == PREFERRED_BANK_MARK) {
            *Offset = bank;
            return KEL_SUCCESS;
        }
    }
    return KEL_STATUS_FLASH_IMAGE_BAD;
}

// Words of an image, or of the device without one.
struct WordReader {
    KEL_ADAPTER_HANDLE Handle;
    const uint16_t* Image;
    uint32_t ImageWords;
    KEL_STATUS operator()(uint32_t Word, uint16_t* Value) const
    {
        return _KelQorvReadImageOrShadowRamWord(Handle, Word, Value, Image, ImageWords);
    }
};

// The version text from words read by Read.
template <typename Reader>
KEL_STATUS FormatVersion(KEL_ADAPTER_HANDLE Handle, char* Text, const uint16_t* Image, uint32_t ImageWords,
                         Reader Read)
{
    uint16_t version = 0;
    KEL_STATUS status = Read(WORD_NVM_VERSION, &version);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t map = 0;
    status = _KelQorvGetNvmMapVersion(Handle, &map, nullptr, Image, ImageWords);
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::snprintf(Text, QORV_FW_VERSION_TEXT_SIZE, "%.1X.%02X MAP%.1X.%02X", (version >> 12) & 0xF, version & 0xFF,
                  map >> 20, map & 0xFFFF);
    return KEL_SUCCESS;
}

// Word by word in 2-byte pieces of kind 1 (kind 2 for the one that reaches the end) up to
// the next 4 KB boundary, skipping read-only words; Offset moves past what was written.
KEL_STATUS WriteWordByWord(KEL_ADAPTER_HANDLE Handle, const uint8_t* Bytes, uint32_t Start, uint32_t* Offset,
                           uint32_t End)
{
    const uint32_t boundary = std::min(End, (*Offset / PAGE_BYTES + 1) * PAGE_BYTES);
    while (*Offset < boundary) {
        const uint32_t kind = *Offset + 2 >= End ? KEL_NVM_TYPE_LAST : KEL_NVM_TYPE_FIRST_ALT;
        const KEL_STATUS status = WriteNvm(Handle, kind, *Offset, Bytes + (*Offset - Start), 2);
        if (status != KEL_SUCCESS && status != KEL_STATUS_FLASH_REGION_PROTECTED) {
            return status;
        }
        *Offset += 2;
        if (status == KEL_SUCCESS) {
            const KEL_STATUS ready =
                _KelQorvBaseDriverWaitForDriverReadiness(Handle, QORV_READINESS_LIMIT_MS, WORD_BY_WORD_STEP_US);
            if (ready != KEL_SUCCESS) {
                return ready;
            }
        }
    }
    return KEL_SUCCESS;
}

// The checksum verify of the native road: 0 when the sum holds, 0xC86A202A when not.
bool ChecksumHolds(const uint16_t* Words, uint32_t Count, uint16_t Stored, uint32_t Vpd, uint32_t Alternate)
{
    const auto excluded = [](uint32_t word, uint32_t area) {
        return word >= area && word < area + QORV_SR_EXCLUDED_AREA_WORDS;
    };
    uint16_t sum = 0;
    for (uint32_t word = 0; word < Count; word++) {
        if (word == QORV_SR_SW_CHECKSUM_WORD || excluded(word, Vpd) || excluded(word, Alternate)) {
            continue;
        }
        sum = static_cast<uint16_t>(sum + Words[word]);
    }
    return static_cast<uint16_t>(sum + Stored) == QORV_SR_CHECKSUM_BASE;
}

// One checksum step of the shared code under read ownership; any failure is a bad sum.
template <typename Step>
KEL_STATUS ChecksumUnderReadOwnership(KEL_ADAPTER_HANDLE Handle, Step Run)
{
    qorv_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    QorvFlashOwnershipHold ownership(Handle);
    const KEL_STATUS status = ownership.Take(false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return Run(hw) == QORV_STATUS_SUCCESS ? KEL_SUCCESS : KEL_STATUS_QORV_CHECKSUM_BAD;
}

}  // namespace

// ======================================================================== size and reads

KEL_STATUS _KelQorvGetShadowRamSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    qorv_hw* hw = HwOf(Handle);
    if (hw == nullptr || (Handle->InitFlags & QORV_INIT_EEPROM) == 0) {
        *Size = 0;
        KelDebugPrint(MASK_EEPROM, "_KelQorvGetShadowRamSize: Access to the Shadow RAM (aka EEPROM) was not "
                                   "initialized. Use the proper init level.\n");
        return KEL_SUCCESS;
    }
    *Size = hw->sr_words;
    Handle->EepromInfo.Size = *Size;
    Handle->EepromInfo.Type = EEPROM_KIND_SHADOW_RAM;
    Handle->EepromInfo.TypeData[0] = 1;
    Handle->EepromInfo.TypeData[1] = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvReadShadowRam16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
{
    if (Value == nullptr) {
        KelDebugPrint(MASK_EEPROM, "_KelQorvReadShadowRam16: Invalid 'Value' parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    qorv_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        KelDebugPrint(MASK_EEPROM, "_KelQorvReadShadowRam16: Invalid 'Handle' parameter\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Word >= ShadowRamWords(Handle)) {
        KelDebugPrint(MASK_EEPROM, "%s: Offset is beyond Shadow RAM limit.\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    QorvFlashOwnershipHold ownership(Handle);
    KEL_STATUS status = ownership.Take(false);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "_KelQorvReadShadowRam16: Failed to acquire NVM ownership\n");
        return status;
    }
    const qorv_status result = __qorv_read_nvm_word(hw, static_cast<uint16_t>(Word), Value);
    status = ownership.Release();
    if (result != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "_KelQorvReadShadowRam16: Failed to read the Shadow RAM word 0x%x\n", Word);
        return KEL_STATUS_QORV_SR_READ_FAILED;
    }
    return status;
}

KEL_STATUS _KelQorvReadShadowRamBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count, uint16_t* Buffer)
{
    qorv_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Count == 0 || uint64_t{First} + Count > ShadowRamWords(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    QorvFlashOwnershipHold ownership(Handle);
    const KEL_STATUS status = ownership.Take(false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint16_t words = static_cast<uint16_t>(Count);
    const qorv_status result = __qorv_read_nvm_buffer(hw, static_cast<uint16_t>(First), &words, Buffer);
    ownership.Release();
    if (result == QORV_STATUS_SUCCESS) {
        return KEL_SUCCESS;
    }
    return result == QORV_STATUS_NOT_SUPPORTED ? KEL_STATUS_NOT_IMPLEMENTED : KEL_STATUS_QORV_SR_READ_FAILED;
}

// ======================================================================== writes

KEL_STATUS _KelQorvWriteShadowRam16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value)
{
    qorv_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Word >= ShadowRamWords(Handle)) {
        KelDebugPrint(MASK_EEPROM, "%s: word offset \n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    if (KelGetNvmMode(Handle) == QORV_NVM_MODE_BLANK) {
        KelDebugPrint(MASK_EEPROM, "%s: working in the blank NVM programming mode\n", __func__);
        return WriteWordThroughRegisters(Handle, Word, Value, __func__);
    }
    KelDebugPrint(MASK_EEPROM, "%s: working in the non blank NVM programming mode\n", __func__);
    QorvFlashOwnershipHold ownership(Handle);
    KEL_STATUS status = ownership.Take(true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "%s: Failed to aquire NVM ownership\n", __func__);
        return status;
    }
    qorv_aq_desc drained{};
    _KelQorvWaitForAqEvent(Handle, qorv_aqc_opc_nvm_update, 0, &drained, sizeof(drained));
    if (__qorv_write_nvm_word(hw, Word, &Value) == QORV_STATUS_SUCCESS) {
        status = _KelQorvWaitForNvmUpdateCompletion(Handle, QORV_MODULE_SHADOW_RAM, 0, 2 * Word, 2);
    } else if (hw->aq.asq_last_status == AQ_RC_READ_ONLY) {
        KelDebugPrint(MASK_EEPROM, "%s: Failed to write the Shadow RAM RO word 0x%x\n", __func__, Word);
        status = KEL_STATUS_QORV_RO_WORD;
    } else {
        KelDebugPrint(MASK_EEPROM, "%s: Failed to write the Shadow RAM word 0x%x\n", __func__, Word);
        status = KEL_STATUS_QORV_SR_WRITE_FAILED;
    }
    return status;
}

KEL_STATUS _KelQorvWriteShadowRamBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count,
                                          const uint16_t* Words)
{
    qorv_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = CheckBufferRange(Handle, First, Count);
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::unique_ptr<uint16_t[]> staging(new (std::nothrow) uint16_t[WRITE_CHUNK_WORDS]);
    if (!staging) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    for (uint32_t done = 0; done < Count;) {
        const uint32_t first = First + done;
        const uint32_t chunk = std::min(WRITE_CHUNK_WORDS, Count - done);
        std::memcpy(staging.get(), Words + done, chunk * sizeof(uint16_t));
        status = KelAcquireFlashOwnership(Handle, true);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "%s: Failed to acquire NVM ownership\n", __func__);
            return status;
        }
        qorv_aq_desc drained{};
        _KelQorvWaitForAqEvent(Handle, qorv_aqc_opc_nvm_update, 0, &drained, sizeof(drained));
        const qorv_status result = qorv_aq_update_nvm(hw, 0, 2 * first, static_cast<uint16_t>(2 * chunk),
                                                      staging.get(), false, 0, nullptr);
        if (result != QORV_STATUS_SUCCESS) {
            // Word by word: a read-only word is passed over, any other refusal ends the write.
            KelReleaseFlashOwnership(Handle);
            for (uint32_t word = 0; word < chunk; word++) {
                status = KelWriteEeprom16(Handle, first + word, staging[word]);
                if (status != KEL_SUCCESS && status != KEL_STATUS_QORV_RO_WORD) {
                    return status;
                }
            }
        } else {
            status = _KelQorvWaitForNvmUpdateCompletion(Handle, QORV_MODULE_SHADOW_RAM, 0, 2 * first,
                                                        static_cast<uint16_t>(2 * chunk));
            KelReleaseFlashOwnership(Handle);
            if (status != KEL_SUCCESS) {
                return status;
            }
        }
        done += chunk;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvSrRegWriteShadowRamBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count,
                                               const uint16_t* Words)
{
    KEL_STATUS status = CheckBufferRange(Handle, First, Count);
    for (uint32_t word = 0; status == KEL_SUCCESS && word < Count; word++) {
        if (First + word > SR_LAST_REGISTER_WORD) {
            status = KEL_STATUS_QORV_SR_WRITE_FAILED;
            break;
        }
        status = WriteWordThroughRegisters(Handle, First + word, Words[word], __func__);
    }
    KelDebugPrint(MASK_EXIT, "Exiting %s - status 0x%08X\n", __func__, status);
    return status;
}

// ======================================================================== checksum

KEL_STATUS _KelQorvUpdateShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle)
{
    qorv_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = KelAcquireFlashOwnership(Handle, true);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const auto write = [&](uint16_t Checksum, const char* WriteFailed, const char* CompletionFailed) {
        qorv_aq_desc drained{};
        _KelQorvWaitForAqEvent(Handle, qorv_aqc_opc_nvm_update, 0, &drained, sizeof(drained));
        if (qorv_write_nvm_aq(hw, 0, QORV_SR_SW_CHECKSUM_WORD, 1, &Checksum, true) != QORV_STATUS_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "%s", WriteFailed);
            return KEL_STATUS_QORV_SR_WRITE_FAILED;
        }
        const KEL_STATUS done =
            _KelQorvWaitForNvmUpdateCompletion(Handle, QORV_MODULE_SHADOW_RAM, 0, 2 * QORV_SR_SW_CHECKSUM_WORD, 2);
        if (done != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "%s", CompletionFailed);
        }
        return done;
    };
    uint16_t first = 0;
    uint16_t second = 0;
    if (qorv_calc_nvm_checksum(hw, &first) != QORV_STATUS_SUCCESS) {
        status = KEL_STATUS_QORV_SR_WRITE_FAILED;
    } else {
        status = write(first, "ERROR: Failed to update checksum\n", "ERROR: Failed to update completion checksum\n");
    }
    if (status == KEL_SUCCESS) {
        if (qorv_calc_nvm_checksum(hw, &second) != QORV_STATUS_SUCCESS) {
            status = KEL_STATUS_QORV_SR_WRITE_FAILED;
        } else if (second != first) {
            status = write(second, "ERROR: Failed to update recalculated checksum\n",
                           "ERROR: Failed to update completion recalculate checksum\n");
        }
    }
    // This ends the adapter's write ownership, the caller's included.
    KelReleaseFlashOwnership(Handle);
    return status;
}

KEL_STATUS _KelQorvCalculateShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum)
{
    return ChecksumUnderReadOwnership(Handle, [&](qorv_hw* Hw) { return qorv_calc_nvm_checksum(Hw, Checksum); });
}

KEL_STATUS _KelQorvVerifyShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle)
{
    return ChecksumUnderReadOwnership(Handle, [](qorv_hw* Hw) { return qorv_validate_nvm_checksum(Hw, nullptr); });
}

// ======================================================================== ETrack, versions, words

KEL_STATUS _KelQorvReadETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t* ETrackId)
{
    uint16_t low = 0;
    uint16_t high = 0;
    // A half that cannot be read stays zero.
    KelReadEeprom16(Handle, QORV_SR_NVM_EETRACK_LO, &low);
    KelReadEeprom16(Handle, QORV_SR_NVM_EETRACK_HI, &high);
    *ETrackId = uint32_t{high} << 16 | low;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvWriteETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t ETrackId)
{
    KEL_STATUS status = KelWriteEeprom16(Handle, QORV_SR_NVM_EETRACK_LO, static_cast<uint16_t>(ETrackId));
    if (status == KEL_SUCCESS) {
        status = KelWriteEeprom16(Handle, QORV_SR_NVM_EETRACK_HI, static_cast<uint16_t>(ETrackId >> 16));
    }
    if (status == KEL_SUCCESS) {
        status = KelUpdateEepromChecksum(Handle);
    }
    return status;
}

KEL_STATUS _KelQorvReadImageOrShadowRamWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value,
                                            const uint16_t* Image, uint32_t ImageWords)
{
    if (Image != nullptr) {
        if (Word >= ImageWords) {
            return KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
        }
        *Value = Image[Word];
        return KEL_SUCCESS;
    }
    if (KelGetNvmMode(Handle) != QORV_NVM_MODE_BLANK) {
        return KelReadEeprom16(Handle, Word, Value);
    }
    uint32_t bank = 0;
    const KEL_STATUS status = BlankBankOffset(Handle, &bank);
    return status != KEL_SUCCESS ? status : KelReadFlash16(Handle, bank + 2 * Word, Value);
}

KEL_STATUS _KelQorvGetNvmMapVersion(KEL_ADAPTER_HANDLE Handle, uint32_t* MapVersion, uint16_t* StructureVersion,
                                    const uint16_t* Image, uint32_t ImageWords)
{
    if (MapVersion == nullptr && StructureVersion == nullptr) {
        KelDebugPrint(MASK_EEPROM, "ERROR %s: invalid input parameter\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    const WordReader read{Handle, Image, ImageWords};
    uint16_t map = 0;
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t structure = 0;
    KEL_STATUS status = read(WORD_MAP_VERSION, &map);
    if (status == KEL_SUCCESS && map == WORD_UNREADABLE) {
        status = KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    if (status == KEL_SUCCESS && map == MAP_IN_EXTENDED_WORDS) {
        status = read(WORD_MAP_MAJOR, &major);
        if (status == KEL_SUCCESS) {
            status = read(WORD_MAP_MINOR, &minor);
        }
    }
    if (status == KEL_SUCCESS) {
        status = read(WORD_STRUCTURE_VERSION, &structure);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Failed to read recognize NVM map version\n");
        return status;
    }
    if (MapVersion != nullptr) {
        *MapVersion = map == MAP_IN_EXTENDED_WORDS ? ((uint32_t{major} << 20) & 0x0FF00000) | minor
                                                   : (map & 0xFFu) | ((uint32_t{map} << 8) & 0x00F00000);
    }
    if (StructureVersion != nullptr) {
        *StructureVersion = structure == WORD_UNREADABLE ? 0 : structure;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetNvmVersionString(KEL_ADAPTER_HANDLE Handle, char* Text)
{
    return FormatVersion(Handle, Text, nullptr, 0,
                         [&](uint32_t Word, uint16_t* Value) { return KelReadEeprom16(Handle, Word, Value); });
}

KEL_STATUS _KelQorvGetNvmVersionStringFromImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                                char* Text)
{
    return FormatVersion(Handle, Text, Image, ImageWords, WordReader{Handle, Image, ImageWords});
}

bool _KelQorvIsShadowRamPointerWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word)
{
    const uint64_t mac = Handle->MacType;
    if ((mac == MAC_RUNDAL || mac == MAC_RUPSI) && (Word == 0x70 || Word == 0x71)) {
        bool supported = false;
        return _KelQorvIsPreservationRulesModuleSupported(Handle, &supported) == KEL_SUCCESS && supported;
    }
    if (Word == 0x03) {
        return mac != MAC_RUPSI;
    }
    return std::find(std::begin(POINTER_WORDS), std::end(POINTER_WORDS), Word) != std::end(POINTER_WORDS);
}

KEL_STATUS _KelQorvMapPfToPort(KEL_ADAPTER_HANDLE Handle, uint32_t PfIndex, uint32_t* Port, const uint16_t* Image,
                               uint32_t ImageWords)
{
    uint32_t map = 0;
    KEL_STATUS status = _KelQorvGetNvmMapVersion(Handle, &map, nullptr, Image, ImageWords);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Handle->MacType == MAC_RUNDAL && map < MIN_PF_MAP_VERSION) {
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    const WordReader read{Handle, Image, ImageWords};
    uint16_t pointer = 0;
    uint16_t a = 0;
    uint16_t b = 0;
    uint16_t low = 0;
    uint16_t high = 0;
    if ((status = read(WORD_DEVICE_CONFIG, &pointer)) != KEL_SUCCESS || (status = read(pointer + 22, &a)) != KEL_SUCCESS ||
        (status = read(pointer + 21, &b)) != KEL_SUCCESS) {
        return status;
    }
    const uint32_t entry = static_cast<uint16_t>(a + b) + 2 * PfIndex;
    if ((status = read(entry, &low)) != KEL_SUCCESS || (status = read(entry + 1, &high)) != KEL_SUCCESS) {
        return status;
    }
    *Port = low | uint32_t{high} << 16;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetPortIndex(KEL_ADAPTER_HANDLE Handle, uint32_t PfIndex, uint32_t* Port)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_EEPROM, "Handle is not valid.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Port == nullptr) {
        KelDebugPrint(MASK_EEPROM, "PortIndex is null\n");
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = _KelQorvMapPfToPort(Handle, PfIndex, Port, nullptr, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Could not map pf to port.\n");
    }
    return status;
}

KEL_STATUS _KelQorvGetFixedValue(KEL_ADAPTER_HANDLE, uint32_t* Value)
{
    *Value = FIXED_VALUE;
    return KEL_SUCCESS;
}

// ======================================================================== the native driver's road

KEL_STATUS _KelQorvBaseDriverReadEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
{
    if (Value == nullptr) {
        KelDebugPrint(MASK_EEPROM, "Error: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    if (_KelQorvGetShadowRamSize(Handle, &size) != KEL_SUCCESS || size == 0) {
        KelDebugPrint(MASK_EEPROM, "Error: Can not retrieve Eeprom size.\n");
        return KEL_STATUS_EEPROM_SIZE_INCORRECT;
    }
    if (Word >= size) {
        KelDebugPrint(MASK_EEPROM, "Error: Offset is beyond Eeprom/Shadow RAM limit.\n");
        return KEL_INVALID_PARAMETER;
    }
    return Retried([&] { return _KelBaseDriverReadEeprom16(Handle, Word, Value); });
}

KEL_STATUS _KelQorvBaseDriverReadEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count,
                                                uint16_t* Buffer)
{
    if (Buffer == nullptr || Count == 0) {
        KelDebugPrint(MASK_EEPROM, "Error: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    if (_KelQorvGetShadowRamSize(Handle, &size) != KEL_SUCCESS || size == 0) {
        KelDebugPrint(MASK_EEPROM, "Error: Can not retrieve Eeprom size.\n");
        return KEL_STATUS_EEPROM_SIZE_INCORRECT;
    }
    if (First >= size || uint64_t{First} + Count > size) {
        KelDebugPrint(MASK_EEPROM, "Error: Offset is beyond Eeprom limit.\n");
        return KEL_INVALID_PARAMETER;
    }
    return _KelQorvBaseDriverReadFlashModule(Handle, QORV_MODULE_SHADOW_RAM, 2 * First, reinterpret_cast<uint8_t*>(Buffer),
                                             2 * Count);
}

KEL_STATUS _KelQorvBaseDriverWriteEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value)
{
    uint32_t size = 0;
    if (_KelQorvGetShadowRamSize(Handle, &size) != KEL_SUCCESS || size == 0) {
        KelDebugPrint(MASK_EEPROM, "Error: Can not retrieve Eeprom size.\n");
        return KEL_STATUS_EEPROM_SIZE_INCORRECT;
    }
    if (Word >= size) {
        KelDebugPrint(MASK_EEPROM, "Error: Offset is beyond Eeprom limit.\n");
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status =
        Retried([&] { return _KelBaseDriverWriteEeprom16(Handle, KEL_NVM_TYPE_SINGLE, Word, &Value); });
    KelDebugPrint(MASK_EEPROM, "_KelBaseDriverWriteEeprom16 returns %08X\n", status);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const KEL_STATUS ready = _KelQorvBaseDriverWaitForDriverReadiness(Handle, QORV_NVM_WRITE_READINESS_LIMIT_MS,
                                                                      QORV_NVM_WRITE_READINESS_STEP_US);
    if (ready != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Waiting for completion timeout. Status = %08X\n", ready);
    }
    return ready;
}

KEL_STATUS _KelQorvBaseDriverWriteShadowRamBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count,
                                                    const uint16_t* Words)
{
    KEL_STATUS status = CheckBufferRange(Handle, First, Count);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t length = 2 * Count;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length]);
    if (!bytes) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memcpy(bytes.get(), Words, length);
    const uint32_t start = 2 * First;
    const uint32_t end = start + length;
    for (uint32_t offset = start; offset < end;) {
        const uint32_t piece = std::min(PAGE_BYTES, end - offset);
        const uint32_t kind = length <= PAGE_BYTES    ? KEL_NVM_TYPE_SINGLE
                              : offset + piece >= end ? KEL_NVM_TYPE_LAST
                                                      : KEL_NVM_TYPE_FIRST_ALT;
        status = WriteNvm(Handle, kind, offset, bytes.get() + (offset - start), piece);
        if (status == KEL_STATUS_FLASH_REGION_PROTECTED) {
            KelDebugPrint(MASK_EEPROM, "Read Only word detected on page at address %d, switch to writing word by word.\n",
                          static_cast<int>(offset) - 2);
            status = WriteWordByWord(Handle, bytes.get(), start, &offset, end);
            if (status != KEL_SUCCESS) {
                return status;
            }
            continue;
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
        status = _KelQorvBaseDriverWaitForDriverReadiness(Handle, QORV_READINESS_LIMIT_MS, QORV_READINESS_STEP_US);
        if (status != KEL_SUCCESS) {
            return status;
        }
        offset += piece;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvBaseDriverUpdateSRChecksum(KEL_ADAPTER_HANDLE Handle)
{
    const uint16_t mark = QORV_SR_CHECKSUM_BASE;
    KEL_STATUS status =
        Retried([&] { return _KelBaseDriverWriteEeprom16(Handle, KEL_NVM_TYPE_FIRST_ALT, QORV_SR_SW_CHECKSUM_WORD, &mark); });
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_CHECKSUM, "Error: Timeout while sending IOCLT.\n");
    } else {
        status = _KelQorvBaseDriverWaitForDriverReadiness(Handle, QORV_NVM_WRITE_READINESS_LIMIT_MS,
                                                          QORV_NVM_WRITE_READINESS_STEP_US);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_CHECKSUM, "Error: Waiting for completion timeout.\n");
        }
    }
    if (status != KEL_SUCCESS) {
        // The commit that would close the write transaction is not sent: it is closed here,
        // or the next first write would go out as a continuation.
        _KelCloseBaseDriverNvmWrite();
        return status;
    }
    const uint8_t commit = 0;
    status = Retried([&] {
        return _KelBaseDriverWriteNvm(Handle, KEL_NVM_TYPE_LAST_DUMP, 0, QORV_MODULE_SHADOW_RAM, 0, &commit, 1);
    });
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_CHECKSUM, "Error: Can't update EEPROM checksum.\n");
        return status;
    }
    status = _KelQorvBaseDriverWaitForDriverReadiness(Handle, QORV_NVM_WRITE_READINESS_LIMIT_MS,
                                                      QORV_NVM_WRITE_READINESS_STEP_US);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_CHECKSUM, "Error: Waiting for checksum update completion timeout.\n");
    }
    return status;
}

KEL_STATUS _KelQorvBaseDriverUpdateEepromChecksum(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS status = _KelQorvBaseDriverUpdateSRChecksum(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_CHECKSUM, "Error: EEPROM checksum update.\n");
        return status;
    }
    status = _KelQorvBaseDriverVerifyShadowRamSwChecksum(Handle);
    if (status != KEL_STATUS_QORV_CHECKSUM_BAD) {
        // A verify that failed for another reason says nothing about the sum.
        if (status == KEL_SUCCESS) {
            KelDebugPrint(MASK_CHECKSUM, "EEPROM checksum updated.\n");
        }
        return status;
    }
    status = _KelQorvBaseDriverUpdateSRChecksum(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_CHECKSUM, "Error: EEPROM checksum update again.\n");
        return status;
    }
    // The second update counts only once the sum holds.
    status = _KelQorvBaseDriverVerifyShadowRamSwChecksum(Handle);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(MASK_CHECKSUM, "EEPROM checksum updated.\n");
    }
    return status;
}

KEL_STATUS _KelQorvBaseDriverVerifyShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle)
{
    uint16_t stored = 0;
    uint16_t vpd = 0;
    uint16_t alternate = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, QORV_SR_SW_CHECKSUM_WORD, &stored);
    if (status == KEL_SUCCESS) {
        status = KelReadEeprom16(Handle, QORV_SR_VPD_PTR, &vpd);
    }
    if (status == KEL_SUCCESS) {
        status = KelReadEeprom16(Handle, QORV_SR_PCIE_ALT_AUTO_LOAD_PTR, &alternate);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t size = ShadowRamWords(Handle);
    std::unique_ptr<uint16_t[]> words(new (std::nothrow) uint16_t[size != 0 ? size : 1]);
    if (!words) {
        KelDebugPrint(MASK_CHECKSUM, "Can't allocate memory for Shadoe RAM module\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    status = KelReadEepromBuffer16(Handle, 0, size, words.get());
    if (status != KEL_SUCCESS) {
        return status;
    }
    return ChecksumHolds(words.get(), size, stored, vpd, alternate) ? KEL_SUCCESS : KEL_STATUS_QORV_CHECKSUM_BAD;
}
