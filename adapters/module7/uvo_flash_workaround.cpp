// Module 7's update workaround for early firmware: before the NVM module of an image is
// written, the device's MAC address blocks are copied over the image's, so the new Shadow
// RAM keeps the device's addresses.
#include <algorithm>
#include <array>
#include <vector>

#include "adapters/module7/uvo_eeprom.h"
#include "adapters/module7/uvo_flash.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t SHADOW_RAM_START = 704;  // bytes into the NVM module
constexpr std::array<uint16_t, 3> MAC_BLOCKS = {0x10F, 0x28, 0x39};

// The first data word of a block in a PFA, and its length.
KEL_STATUS FindBlock(const std::vector<uint16_t>& Pfa, uint16_t Type, uint32_t* Position, uint32_t* Length)
{
    const KEL_STATUS status = _KelUvoFindPfaEntry(Pfa, Type, Position);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Length = Pfa[*Position - 1];
    return *Length == 0 ? KEL_STATUS_UVO_EEPROM_IMAGE_BAD : KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelUvoApplyUpdateWorkaround(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t ImageSize)
{
    if (_KelUvoGetContext(Handle) == nullptr || Image == nullptr || ImageSize <= SHADOW_RAM_START + 1) {
        KelDebugPrint(MASK_FLASH, "Invalid argument\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t eepromWords = 0;
    KEL_STATUS status = KelGetEepromSize(Handle, &eepromWords);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Failed to read EERPROM size\n");
        return status;
    }
    // The image's Shadow RAM as words, low byte first.
    uint8_t* shadowBytes = Image + SHADOW_RAM_START;
    std::vector<uint16_t> shadow((ImageSize - SHADOW_RAM_START) / 2);
    for (size_t i = 0; i < shadow.size(); i++) {
        shadow[i] = static_cast<uint16_t>(shadowBytes[2 * i] | shadowBytes[2 * i + 1] << 8);
    }
    uint16_t devicePointer = 0;
    uint16_t imagePointer = 0;
    std::vector<uint16_t> devicePfa;
    std::vector<uint16_t> imagePfa;
    status = _KelUvoReadPfaWords(Handle, nullptr, 0, &devicePointer, &devicePfa);
    if (status == KEL_SUCCESS) {
        status = _KelUvoReadPfaWords(Handle, shadow.data(), static_cast<uint32_t>(shadow.size()), &imagePointer,
                                     &imagePfa);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Invalid PFA size\n");
        return status;
    }
    for (const uint16_t type : MAC_BLOCKS) {
        uint32_t devicePosition = 0;
        uint32_t deviceLength = 0;
        uint32_t imagePosition = 0;
        uint32_t imageLength = 0;
        status = FindBlock(devicePfa, type, &devicePosition, &deviceLength);
        if (status == KEL_SUCCESS) {
            status = FindBlock(imagePfa, type, &imagePosition, &imageLength);
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
        const uint32_t at = imagePointer + imagePosition;
        if (deviceLength != imageLength || at + deviceLength > shadow.size()) {
            return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
        }
        std::copy_n(devicePfa.begin() + devicePosition, deviceLength, shadow.begin() + at);
    }
    for (size_t i = 0; i < shadow.size(); i++) {
        shadowBytes[2 * i] = static_cast<uint8_t>(shadow[i]);
        shadowBytes[2 * i + 1] = static_cast<uint8_t>(shadow[i] >> 8);
    }
    return KEL_SUCCESS;
}
