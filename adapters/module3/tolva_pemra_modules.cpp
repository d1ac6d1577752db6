// Pemra's flash modules, written by the host through the flash window. A module other
// than the option ROM and the PHY firmware goes into the free provisioning area first;
// only the swap of its pointer word with the area's, committed with the Shadow RAM's
// checksum, makes it current, so a write cut short leaves the running module in place.
// The Shadow RAM itself is written as EEPROM words.
#include "adapters/module3/tolva_pemra_modules.h"

#include <vector>

#include "adapters/module3/tolva_flash_modules.h"
#include "adapters/module3/tolva_module_update.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_FLASH = 0x80000;
constexpr uint32_t MASK_SHARED_IMAGE = 0xC0000;

constexpr KEL_STATUS KEL_STATUS_NOT_THIS_DEVICE = 0xC86A201F;
constexpr KEL_STATUS KEL_STATUS_FLASH_TOO_SMALL_FOR_IMAGE = 0xC86A203F;
constexpr KEL_STATUS KEL_STATUS_EEPROM_UNREADABLE = 0xC86A2029;
constexpr KEL_STATUS KEL_STATUS_EEPROM_WRITE_FAILED = 0xC86A200C;
constexpr KEL_STATUS KEL_STATUS_CRC_UPDATE_FAILED = 0xC86A202A;

constexpr uint32_t BANK_BYTES = 4096;
constexpr uint32_t SMALLEST_IMAGE = 8192;

constexpr uint32_t MODULE_SHADOW_RAM = 0;
constexpr uint32_t MODULE_OPTION_ROM = 7;
constexpr uint32_t MODULE_PHY = 9;
constexpr uint32_t MODULE_FIRMWARE = 21;
constexpr uint32_t MODULE_FPA = 30;
constexpr uint32_t SHARED_REPLACE = 1u << 1;

KEL_STATUS WriteFailed(KEL_STATUS Status)
{
    KelDebugPrint(MASK_FLASH, "Error: _KelPemraWriteFlashModule returned %x\n", Status);
    return Status;
}

KEL_STATUS SharedFailed(KEL_STATUS Status)
{
    KelDebugPrint(MASK_FLASH, "Error: _KelPemraWriteSharedFlashImageEx returned %x\n", Status);
    return Status;
}

KEL_STATUS ReadModuleBytes(KEL_ADAPTER_HANDLE Handle, uint32_t At, uint8_t* Buffer, uint32_t Length)
{
    return KelMemReadFlashData(Handle, At, Length, Buffer, nullptr);
}

// The module's pointer word and its area's change places: the module is then found where
// its new content was written, and the area where the old content stays.
KEL_STATUS SwapPointerWords(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Area)
{
    uint8_t moduleWord = 0;
    uint8_t areaWord = 0;
    uint16_t modulePointer = 0;
    uint16_t areaPointer = 0;
    if (KelGetFlashModulePointerOffset(Handle, Module, &moduleWord) != KEL_SUCCESS ||
        KelGetFlashModulePointerOffset(Handle, Area, &areaWord) != KEL_SUCCESS ||
        KelReadEeprom16(Handle, moduleWord, &modulePointer) != KEL_SUCCESS ||
        KelReadEeprom16(Handle, areaWord, &areaPointer) != KEL_SUCCESS) {
        return KEL_STATUS_EEPROM_UNREADABLE;
    }
    if (moduleWord != areaWord && (KelWriteEeprom16(Handle, moduleWord, areaPointer) != KEL_SUCCESS ||
                                   KelWriteEeprom16(Handle, areaWord, modulePointer) != KEL_SUCCESS)) {
        return KEL_STATUS_EEPROM_WRITE_FAILED;
    }
    return KEL_SUCCESS;
}

// The Shadow RAM module goes in as EEPROM words that keep the adapter's own, committed
// with its checksum: written into the provisioning area it would never be read.
KEL_STATUS WriteShadowRamModule(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length)
{
    std::vector<uint16_t> words(Length / 2);
    for (uint32_t i = 0; i < words.size(); i++) {
        words[i] = static_cast<uint16_t>(Data[2 * i] | Data[2 * i + 1] << 8);
    }
    if (words.empty() ||
        KelWriteSharedEepromImage(Handle, words.data(), static_cast<uint32_t>(words.size()), 0, 0, nullptr) !=
            KEL_SUCCESS) {
        return WriteFailed(KEL_STATUS_EEPROM_WRITE_FAILED);
    }
    return KEL_SUCCESS;
}

constexpr KEL_TOLVA_MODULE_FAMILY PEMRA_FAMILY = {
    BANK_BYTES,
    SMALLEST_IMAGE,
    false,
    KEL_STATUS_NOT_THIS_DEVICE,
    KEL_STATUS_FLASH_IMAGE_BAD,
    KEL_INVALID_PARAMETER,
    ReadModuleBytes,
    _KelPemraWriteFlashModule,
    nullptr,
    "_KelPemraGetModuleFromComboImage",
    "_KelPemraReadFlashModule",
    "_KelPemraUpdateFlashModule",
    "_KelPemraWriteProtectedFlashImageEx",
};

}  // namespace

KEL_STATUS _KelPemraGetModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, uint32_t Module, void* Image, uint32_t ImageSize,
                                            void** ModuleData, uint32_t* ModuleSize)
{
    return _KelTolvaModuleFromComboImage(Handle, PEMRA_FAMILY, Module, Image, ImageSize, ModuleData, ModuleSize);
}

KEL_STATUS _KelPemraReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                                    uint32_t Length)
{
    return _KelTolvaReadModuleFromFlash(Handle, PEMRA_FAMILY, Module, Offset, Buffer, Length);
}

KEL_STATUS _KelPemraWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data, uint32_t Length)
{
    if (Module == MODULE_SHADOW_RAM) {
        return WriteShadowRamModule(Handle, Data, Length);
    }
    const uint32_t area = Module == MODULE_OPTION_ROM || Module == MODULE_PHY ? Module : MODULE_FPA;
    uint32_t offset = 0;
    uint32_t room = 0;
    if (KelGetFlashModuleOffset(Handle, area, &offset) != KEL_SUCCESS) {
        return WriteFailed(KEL_STATUS_RESOURCE_UNAVAILABLE);
    }
    if (KelGetFlashModuleSize(Handle, area, &room) != KEL_SUCCESS) {
        return WriteFailed(KEL_STATUS_FLASH_IMAGE_BAD);
    }
    if (Length > room) {
        KelDebugPrint(MASK_FLASH, "Module too big for provisioning area.\n");
        return WriteFailed(KEL_STATUS_FLASH_TOO_SMALL_FOR_IMAGE);
    }
    KelDebugPrint(MASK_FLASH, "Writing new image to free area\n");
    if (KelWriteFlashRegion(Handle, Data, Length, offset, nullptr) != KEL_SUCCESS) {
        return WriteFailed(KEL_STATUS_FLASH_WRITE_FAILED);
    }
    if (Module != MODULE_OPTION_ROM) {
        const KEL_STATUS status = SwapPointerWords(Handle, Module, area);
        if (status != KEL_SUCCESS) {
            return WriteFailed(status);
        }
        if (KelUpdateManageabilityCrcsAndChecksum(Handle) != KEL_SUCCESS) {
            return WriteFailed(KEL_STATUS_CRC_UPDATE_FAILED);
        }
    }
    if (Module == MODULE_PHY) {
        KelReinitializePhy(Handle);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPemraUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, const uint8_t* Data,
                                      uint32_t Length)
{
    return _KelTolvaUpdateModuleAt(Handle, PEMRA_FAMILY, Module, Offset, Data, Length);
}

KEL_STATUS _KelPemraWriteProtectedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    return _KelTolvaWriteImageModules(Handle, PEMRA_FAMILY, Image, Length, Flags, Progress);
}

KEL_STATUS _KelPemraWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                            uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle) || Image == nullptr) {
        KelDebugPrint(MASK_FLASH, "Invalid input\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t offset = 0;
    KEL_STATUS status = KEL_SUCCESS;
    if (KelGetFlashModuleOffset(Handle, MODULE_FIRMWARE, &offset) == KEL_STATUS_TOLVA_POINTERS_CORRUPTED) {
        // Without the device's pointers the modules have no places of their own: the whole image.
        KelDebugPrint(MASK_FLASH, "Pointers corrupted\n");
        status = KelGenericWriteSharedFlashImage(Handle, const_cast<uint8_t*>(Image), Length, Progress);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Generic write shared flash failed with %08X\n", status);
            return SharedFailed(status);
        }
        return KEL_SUCCESS;
    }
    if ((status = _KelPemraWriteProtectedFlashImageEx(Handle, Image, Length, Flags, Progress)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "_KelPemraWriteProtectedFlashImageEx failed - %08X\n", status);
        return SharedFailed(status);
    }
    std::vector<uint16_t> words;
    status = _KelTolvaComboBankWords(Handle, Image, Length, &words);
    if (status == KEL_STATUS_FLASH_REGION_EMPTY) {
        KelDebugPrint(MASK_FLASH, "Warning: Empty module pointer %x\n", MODULE_SHADOW_RAM);
        return SharedFailed(KEL_STATUS_FLASH_REGION_EMPTY);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Problem updating module %x\n", MODULE_SHADOW_RAM);
        return SharedFailed(KEL_STATUS_FLASH_IMAGE_BAD);
    }
    KelDebugPrint(MASK_SHARED_IMAGE, "Writing EEPROM portion of shared flash image.\n");
    const uint8_t replace = (Flags & SHARED_REPLACE) != 0 ? 1 : 0;
    if (KelWriteSharedEepromImage(Handle, words.data(), static_cast<uint32_t>(words.size()), replace, 0, nullptr) !=
        KEL_SUCCESS) {
        return SharedFailed(KEL_STATUS_EEPROM_WRITE_FAILED);
    }
    return KEL_SUCCESS;
}
