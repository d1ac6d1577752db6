// Module 5's Shadow RAM image writes: the device's MAC addresses and pointer words kept in
// the image, the image written in 4 KB chunks through the firmware's NVM update (word by
// word where the firmware refuses a chunk), a copy into a caller's buffer, and the device's
// PF allocation, OEM technology word and feature configuration kept in an image.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_EEPROM = KEL_DEBUG_EEPROM_ACCESS;
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint64_t MAC_RUNDAL = 0x50001;
constexpr uint64_t MAC_RUPSI = 0x50003;
constexpr uint32_t CHUNK_WORDS = 2048;
constexpr KEL_STATUS KEL_STATUS_READ_ONLY_WORD = 0xC86A203E;
constexpr KEL_STATUS KEL_STATUS_IMAGE_PRESERVATION = 0xC86A2056;

// Pointer words the device's values replace in an image (0x03 not on MAC code 0x50003; the
// Preservation Rules words only where that module is supported).
constexpr uint16_t POINTER_WORDS[] = {0x03, 0x04, 0x05, 0x09, 0x0B, 0x0C, 0x0E, 0x0F, 0x40, 0x46, 0x70, 0x71};
constexpr uint16_t RULES_WORDS_FIRST = 0x70;

// The PF-allocation and OEM area: word 0x48 points at it; +4 the OEM technology word, +5
// the relative offset of the PF-allocation table, whose first word is its length.
constexpr uint32_t WORD_PF_AREA = 0x48;
constexpr uint32_t PF_AREA_OEM = 4;
constexpr uint32_t PF_AREA_TABLE = 5;
constexpr uint16_t SUBSYSTEM_VENDOR_KEPT_OEM = 0x1137;
constexpr uint32_t FEATURE_ITEM_BYTES = 4;

bool InitializedForShadowRam(KEL_ADAPTER_HANDLE Handle, const char* Function)
{
    if ((Handle->InitFlags & QORV_INIT_EEPROM) == 0) {
        KelDebugPrint(MASK_EEPROM,
                      "%s: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the proper init level.\n",
                      Function);
        return false;
    }
    return true;
}

bool RulesSupported(KEL_ADAPTER_HANDLE Handle)
{
    bool supported = false;
    return _KelQorvIsPreservationRulesModuleSupported(Handle, &supported) == KEL_SUCCESS && supported;
}

// The image's word at Word, or an error when it lies past the image.
KEL_STATUS ImageWord(const uint16_t* Image, uint32_t ImageWords, uint32_t Word, uint16_t* Value)
{
    if (Word >= ImageWords) {
        KelDebugPrint(MASK_EEPROM, "Error: Image offset (%08X) exceeds image size (%08X)\n", Word, ImageWords);
        return KEL_INVALID_PARAMETER;
    }
    *Value = Image[Word];
    return KEL_SUCCESS;
}

KEL_STATUS DeviceWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
{
    const KEL_STATUS status = KelReadEeprom16(Handle, Word, Value);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Reading EEPROM at %08x returned %08x\n", Word, status);
    }
    return status;
}

// Where the PF-allocation table lies: (word 0x48) + 5 + the relative offset there.
KEL_STATUS ImageTable(const uint16_t* Image, uint32_t ImageWords, uint32_t* Table)
{
    uint16_t area = 0;
    uint16_t relative = 0;
    KEL_STATUS status = ImageWord(Image, ImageWords, WORD_PF_AREA, &area);
    if (status == KEL_SUCCESS) {
        status = ImageWord(Image, ImageWords, uint32_t{area} + PF_AREA_TABLE, &relative);
    }
    *Table = uint32_t{area} + PF_AREA_TABLE + relative;
    return status;
}

KEL_STATUS DeviceTable(KEL_ADAPTER_HANDLE Handle, uint32_t* Table)
{
    uint16_t area = 0;
    uint16_t relative = 0;
    KEL_STATUS status = DeviceWord(Handle, WORD_PF_AREA, &area);
    if (status == KEL_SUCCESS) {
        status = DeviceWord(Handle, uint32_t{area} + PF_AREA_TABLE, &relative);
    }
    *Table = uint32_t{area} + PF_AREA_TABLE + relative;
    return status;
}

}  // namespace

KEL_STATUS _KelQorvWritePointersToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords)
{
    const bool rules = RulesSupported(Handle);
    for (const uint16_t word : POINTER_WORDS) {
        if ((word == 0x03 && Handle->MacType == MAC_RUPSI) || (word >= RULES_WORDS_FIRST && !rules) ||
            word >= ImageWords) {
            continue;
        }
        uint16_t value = 0;
        if (KelReadEeprom16(Handle, word, &value) == KEL_SUCCESS) {
            Image[word] = value;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvWriteSharedShadowRamImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                             uint8_t SkipMacPreservation, uint8_t SkipPointerCopy, uint16_t* OldImage)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s.\n", __func__);
    std::unique_ptr<uint16_t[]> staging(new (std::nothrow) uint16_t[CHUNK_WORDS]);
    if (!staging) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    if (!InitializedForShadowRam(Handle, __func__)) {
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    if (SkipMacPreservation == 0) {
        const KEL_STATUS status = _KelQorvWriteMacAddressToImage(Handle, Image, ImageWords);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "%s: Can not update image to write", __func__);
            return status;
        }
    }
    if (SkipPointerCopy == 0) {
        _KelQorvWritePointersToImage(Handle, Image, ImageWords);
    }
    uint32_t size = 0;
    KEL_STATUS status = KelGetEepromSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t words = std::min(size, ImageWords);
    qorv_hw& hw = _KelQorvGetContext(Handle)->hw;
    for (uint32_t first = 0; first < words; first += CHUNK_WORDS) {
        const uint32_t count = std::min(CHUNK_WORDS, words - first);
        std::memcpy(staging.get(), Image + first, count * sizeof(uint16_t));
        if (KelAcquireFlashOwnership(Handle, true) != KEL_SUCCESS) {
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
        _KelQorvWaitForAqEvent(Handle, 0, 0, nullptr, 0);
        const uint32_t offset = 2 * first;
        const auto length = static_cast<uint16_t>(2 * count);
        if (qorv_aq_update_nvm(&hw, 0, offset, length, staging.get(), false, 0, nullptr) == QORV_STATUS_SUCCESS) {
            status = _KelQorvWaitForNvmUpdateCompletion(Handle, QORV_MODULE_SHADOW_RAM, 0, offset, length);
            KelReleaseFlashOwnership(Handle);
            if (status != KEL_SUCCESS) {
                return status;
            }
            continue;
        }
        // Refused: the words that differ from the old image go one by one, read-only ones left.
        KelReleaseFlashOwnership(Handle);
        for (uint32_t word = first; word < first + count; word++) {
            if (OldImage != nullptr && OldImage[word] == Image[word]) {
                continue;
            }
            status = KelWriteEeprom16(Handle, word, Image[word]);
            if (status != KEL_SUCCESS && status != KEL_STATUS_READ_ONLY_WORD) {
                return status;
            }
        }
    }
    status = KelUpdateEepromChecksum(Handle);
    KelDebugPrint(MASK_EEPROM, "Update EEPROM Checksum - status: 0x%x", status);
    return status;
}

KEL_STATUS _KelQorvWriteShadowRamImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                       uint8_t SkipMacPreservation, uint16_t* OldImage)
{
    return KelWriteSharedEepromImage(Handle, Image, ImageWords, SkipMacPreservation, 0, OldImage);
}

KEL_STATUS _KelQorvWriteShadowRamImageToBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                               bool SkipMacPreservation, uint16_t* Buffer, uint32_t BufferWords)
{
    if (Image == nullptr || Buffer == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (!SkipMacPreservation && _KelQorvWriteMacAddressToImage(Handle, Image, ImageWords) != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "EEPROM preservation failed.");
        return KEL_STATUS_IMAGE_PRESERVATION;
    }
    std::memcpy(Buffer, Image, std::min(BufferWords, ImageWords) * sizeof(uint16_t));
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvPreserveMfpConfig(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                     const uint8_t* FullImage, uint32_t FullSize)
{
    if (Handle == nullptr || Image == nullptr || FullImage == nullptr || FullSize == 0) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (_KelQorvGetNvmMode(Handle) == QORV_NVM_MODE_BLANK) {
        KelDebugPrint(MASK_EEPROM, "Error: MFP configuration preservation not supported in Flash Blank mode.\n");
        return KEL_STATUS_FEATURE_NOT_ENABLED;
    }
    KelDebugPrint(MASK_EEPROM, "Preserving PF Allocation and OEM Technology fields.\n");
    KEL_STATUS status = KEL_SUCCESS;
    if (!(Handle->MacType == MAC_RUNDAL && Handle->SubsystemVendorID == SUBSYSTEM_VENDOR_KEPT_OEM)) {
        uint16_t area = 0;
        uint16_t deviceArea = 0;
        uint16_t oem = 0;
        status = ImageWord(Image, ImageWords, WORD_PF_AREA, &area);
        if (status == KEL_SUCCESS && KelReadEeprom16(Handle, WORD_PF_AREA, &deviceArea) == KEL_SUCCESS &&
            KelReadEeprom16(Handle, uint32_t{deviceArea} + PF_AREA_OEM, &oem) != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "There was error during reading from Eeprom %08X\n",
                          uint32_t{deviceArea} + PF_AREA_OEM);
        }
        if (status == KEL_SUCCESS) {
            uint16_t unused = 0;
            status = ImageWord(Image, ImageWords, uint32_t{area} + PF_AREA_OEM, &unused);
        }
        if (status != KEL_SUCCESS) {
            return KEL_INVALID_PARAMETER;
        }
        Image[uint32_t{area} + PF_AREA_OEM] = oem;
    }
    uint32_t imageTable = 0;
    uint32_t deviceTable = 0;
    if (ImageTable(Image, ImageWords, &imageTable) != KEL_SUCCESS) {
        return KEL_INVALID_PARAMETER;
    }
    status = DeviceTable(Handle, &deviceTable);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint16_t imageLength = 0;
    uint16_t deviceLength = 0;
    if (ImageWord(Image, ImageWords, imageTable, &imageLength) != KEL_SUCCESS) {
        return KEL_INVALID_PARAMETER;
    }
    if (uint64_t{imageTable} + 1 + imageLength > ImageWords) {
        KelDebugPrint(MASK_EEPROM, "Error: Incorrect pointer to PF allocations.\n");
        return KEL_INVALID_PARAMETER;
    }
    status = DeviceWord(Handle, deviceTable, &deviceLength);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (imageLength != deviceLength) {
        KelDebugPrint(MASK_EEPROM, "Error: Can not preserve PF allocations, size mismatch.\n");
        return KEL_SUCCESS;
    }
    if (imageLength == 0) {
        return KEL_SUCCESS;
    }
    status = KelReadEepromBuffer16(Handle, deviceTable + 1, imageLength, Image + imageTable + 1);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Reading EEPROM buffer at %08x size %u - returned %08X\n", deviceTable + 1,
                      imageLength, status);
    }
    return status;
}

KEL_STATUS _KelQorvPreserveFeatureConfig(KEL_ADAPTER_HANDLE Handle, void* ImageBuffer, uint32_t ImageWords)
{
    auto* image = static_cast<uint16_t*>(ImageBuffer);
    uint32_t deviceCount = 0;
    KEL_STATUS status = _KelQorvReadFeatureConfigFromShadowRam(Handle, nullptr, &deviceCount);
    if (status == KEL_STATUS_QORV_NOT_READY) {
        KelDebugPrint(MASK_EEPROM, "Info: Feature Configuration pointer not set on device.\n");
        return status;
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Read of Feature Configuration on device fail.\n");
        return status;
    }
    if (deviceCount == 0) {
        KelDebugPrint(MASK_EEPROM, "Warning: Empty list of Feature Configuration on device.\n");
        return KEL_SUCCESS;
    }
    std::vector<uint8_t> device(deviceCount * FEATURE_ITEM_BYTES);
    status = _KelQorvReadFeatureConfigFromShadowRam(Handle, device.data(), &deviceCount);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Cannot read ANVM Feature Configuration from device.\n");
        return status;
    }
    uint32_t imageCount = 0;
    status = _KelQorvReadFeatureConfigFromImage(Handle, image, ImageWords, nullptr, &imageCount);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "No preservation of Feature Configuration in image.\n");
        const qorv_module_context* context = _KelQorvGetContext(Handle);
        if (context == nullptr || context->module.nvm_transition == 0) {
            return status;
        }
        KelDebugPrint(MASK_EEPROM, "But there can be no such feature during transition.\n");
        return KEL_SUCCESS;
    }
    std::vector<uint8_t> items(imageCount * FEATURE_ITEM_BYTES);
    status = _KelQorvReadFeatureConfigFromImage(Handle, image, ImageWords, items.data(), &imageCount);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Cannot read ANVM Feature Configuration from image.\n");
        return status;
    }
    // Each device element gives its value to the image's first element of the same ID.
    for (uint32_t d = 0; d < deviceCount; d++) {
        const uint8_t* element = device.data() + d * FEATURE_ITEM_BYTES;
        for (uint32_t i = 0; i < imageCount; i++) {
            uint8_t* target = items.data() + i * FEATURE_ITEM_BYTES;
            if (std::memcmp(target, element, 2) == 0) {
                std::memcpy(target + 2, element + 2, 2);
                break;
            }
        }
    }
    status = _KelQorvWriteFeatureConfigToImage(Handle, image, ImageWords, items.data(), imageCount);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Feature Configuration preservation failed.\n");
    }
    return status;
}
