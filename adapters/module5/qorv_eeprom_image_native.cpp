// Module 5's Shadow RAM image write through the native driver: the device's MAC addresses
// kept, then the words that changed (flash-module pointers left alone) in the first 4 KB
// and whole 4 KB pages after it, a page with a read-only word written again word by word,
// and the checksum commit that closes the write transaction.
#include <algorithm>
#include <iterator>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_EEPROM = KEL_DEBUG_EEPROM_ACCESS;
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint64_t MAC_RUNDAL = 0x50001;
constexpr uint64_t MAC_RUPSI = 0x50003;
constexpr uint32_t PRESERVE_NONE = 0;
constexpr uint32_t MODULE_FLASH = 0;
constexpr uint32_t WORD_STEP_US = 1000;
constexpr uint32_t PAGE_STEP_US = 20000;
constexpr uint32_t ALWAYS_COMPARED_BYTE = 0xF000;
constexpr uint32_t EMP_VERSION_AT = 968;
constexpr uint32_t POINTERS_NEED_VERSION = 0x40016;  // 0x44 and 0x4D on MAC code 0x50001 above it

constexpr uint16_t MODULE_POINTER_WORDS[] = {0x03, 0x04, 0x05, 0x09, 0x0B, 0x0C, 0x0E,
                                             0x0F, 0x3D, 0x40, 0x42, 0x44, 0x46, 0x4D};
constexpr uint16_t RULES_POINTER_WORDS[] = {0x70, 0x71};

bool RulesSupported(KEL_ADAPTER_HANDLE Handle)
{
    bool supported = false;
    return _KelQorvIsPreservationRulesModuleSupported(Handle, &supported) == KEL_SUCCESS && supported;
}

// One piece through the driver, busy answers waited out; then the driver's readiness.
KEL_STATUS WritePiece(KEL_ADAPTER_HANDLE Handle, bool First, uint32_t Offset, const uint16_t* Data, uint32_t Bytes,
                      uint32_t StepUs, bool* ReadOnly)
{
    *ReadOnly = false;
    KelDebugPrint(MASK_EEPROM, "Write offset: 0x%X, data size %d.\n", Offset, static_cast<int>(Bytes));
    const uint32_t kind = First ? KEL_NVM_TYPE_FIRST : KEL_NVM_TYPE_FIRST_ALT;
    KEL_STATUS status = _KelQorvRetryWhileBusy(QORV_FLASH_BUSY_TRIES, QORV_FLASH_BUSY_WAIT_MS, [&] {
        return _KelBaseDriverWriteNvm(Handle, kind, PRESERVE_NONE, MODULE_FLASH, Offset, Data, Bytes);
    });
    if (status == KEL_STATUS_FLASH_REGION_PROTECTED && Bytes == QORV_FLASH_PAGE) {
        KelDebugPrint(MASK_EEPROM, "Read Only word detected on page at address %d, switch to writing word by word.\n",
                      static_cast<int>(Offset) - 2);
        *ReadOnly = true;
        return KEL_SUCCESS;
    }
    if (status == KEL_STATUS_FLASH_REGION_PROTECTED && Bytes == 2) {
        *ReadOnly = true;  // the read-only word itself: passed over
        return KEL_SUCCESS;
    }
    if (status != KEL_SUCCESS) {
        _KelQorvBaseDriverStopTransaction(Handle, QORV_MODULE_SHADOW_RAM);
        KelDebugPrint(MASK_EEPROM, "Error: Can not write Shadow RAM, offset: %d.\n", static_cast<int>(Offset));
        return status;
    }
    status = _KelQorvBaseDriverWaitForDriverReadiness(Handle, QORV_READINESS_LIMIT_MS, StepUs);
    return status == KEL_STATUS_QORV_FLASH_WRITING ? KEL_SUCCESS : status;
}

}  // namespace

namespace {

// Rules: whether the device supports the Preservation Rules module, and so words 0x70 and 0x71
// are pointers.
bool IsModulePointer(KEL_ADAPTER_HANDLE Handle, uint32_t FwVersion, uint32_t Word, bool Rules)
{
    if (Word == 0x03 && Handle->MacType == MAC_RUPSI) {
        return false;
    }
    if ((Word == 0x44 || Word == 0x4D) && Handle->MacType == MAC_RUNDAL && FwVersion <= POINTERS_NEED_VERSION) {
        return false;
    }
    if (std::find(std::begin(MODULE_POINTER_WORDS), std::end(MODULE_POINTER_WORDS), Word) !=
        std::end(MODULE_POINTER_WORDS)) {
        return true;
    }
    return (Handle->MacType == MAC_RUNDAL || Handle->MacType == MAC_RUPSI) && Rules &&
           std::find(std::begin(RULES_POINTER_WORDS), std::end(RULES_POINTER_WORDS), Word) !=
               std::end(RULES_POINTER_WORDS);
}

}  // namespace

bool _KelQorvIsFlashModulePointer(KEL_ADAPTER_HANDLE Handle, uint32_t FwVersion, uint32_t Word)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s.\n", __func__);
    const bool rules = std::find(std::begin(RULES_POINTER_WORDS), std::end(RULES_POINTER_WORDS), Word) !=
                           std::end(RULES_POINTER_WORDS) &&
                       RulesSupported(Handle);
    return IsModulePointer(Handle, FwVersion, Word, rules);
}

KEL_STATUS _KelQorvBaseDriverWriteSharedEepromImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                                    uint8_t SkipMacPreservation, uint8_t, uint16_t* OldImage)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s.\n", __func__);
    if ((Handle->InitFlags & QORV_INIT_EEPROM) == 0) {
        KelDebugPrint(MASK_EEPROM,
                      "%s: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the proper init level.\n",
                      __func__);
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    // The walk compares every word with the device's: the old image is required.
    if (Image == nullptr || OldImage == nullptr) {
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    uint32_t running = 0;
    _KelQorvGetFwVersion(Handle, &running);
    uint8_t raw[4] = {};
    KEL_STATUS status = KelReadFlashModule(Handle, QORV_MODULE_EMP_IMAGE, EMP_VERSION_AT, raw, sizeof(raw));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Can't read flash module.\n");
        return status;
    }
    const uint32_t version = uint32_t{_KelQorvImageWord(raw, 0)} << 16 | _KelQorvImageWord(raw, 2);
    KelDebugPrint(MASK_EEPROM, "FW version from flash: %X.\n", version);
    if (SkipMacPreservation == 0) {
        status = _KelQorvWriteMacAddressToImage(Handle, Image, ImageWords);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "%s: Can not update image to write", __func__);
            return status;
        }
    }
    // The device's pointer words as they stand before the write: the image's own structure
    // version, written early in the walk, must not turn words 0x70 and 0x71 into plain words.
    const bool rules = RulesSupported(Handle);
    const auto isPointer = [&](uint32_t Word) { return IsModulePointer(Handle, version, Word, rules); };
    const uint32_t total = 2 * ImageWords;
    bool first = true;
    bool words = true;  // the first 4 KB, a page with a read-only word, or a page skipped at 0xF000
    uint32_t wordPage = 0;  // the page being written word by word after a read-only refusal
    for (uint32_t offset = 0; offset < total;) {
        if (offset % QORV_FLASH_PAGE == 0 && offset != 0 && offset != wordPage) {
            words = false;
            if (offset == ALWAYS_COMPARED_BYTE) {
                const uint32_t word = offset / 2;
                words = Image[word] == OldImage[word] || isPointer(word);
                if (words) {
                    offset += 2;
                    continue;
                }
            }
        }
        bool readOnly = false;
        if (words) {
            const uint32_t word = offset / 2;
            if (Image[word] == OldImage[word] || isPointer(word)) {
                offset += 2;
                continue;
            }
            status = WritePiece(Handle, first, offset, Image + word, 2, WORD_STEP_US, &readOnly);
            if (status != KEL_SUCCESS) {
                return status;
            }
            first = first && readOnly;
            offset += 2;
            continue;
        }
        const uint32_t bytes = std::min(QORV_FLASH_PAGE, total - offset);
        status = WritePiece(Handle, first, offset, Image + offset / 2, bytes, PAGE_STEP_US, &readOnly);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (readOnly) {
            // The same page again, word by word; pages resume at the next 4 KB.
            words = true;
            wordPage = offset;
            continue;
        }
        first = false;
        offset += bytes;
    }
    status = KelUpdateEepromChecksum(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Can not update Shadow RAM checksum in flash.\n");
    }
    return status;
}
