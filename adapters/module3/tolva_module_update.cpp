// The flash-module routines Pemra and the Penko family share. A combined image holds two
// Shadow RAM banks; the first valid one names every module by a pointer word (4 KB units
// with bit 15 set, else a byte offset from the image's start). A module update at an
// offset rewrites the whole module; the image walk updates the modules 1..27 the family
// has, in ascending order, and passes over those whose pointer is empty.
#include "adapters/module3/tolva_module_update.h"

#include <algorithm>
#include <cstring>

#include "adapters/module3/tolva_aci_tools.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_FLASH = 0x80000;
constexpr KEL_STATUS KEL_STATUS_MODULE_UPDATE_FAILED = 0xC86A2F00;

constexpr uint16_t BANK_VALID_MASK = 0xC0;
constexpr uint16_t BANK_VALID = 0x40;
constexpr uint16_t POINTER_IN_SECTORS = 0x8000;
constexpr uint32_t SECTOR_BYTES = 4096;
constexpr uint32_t WORD_OPTION_ROM_FLAGS = 16;
constexpr uint16_t OPTION_ROM_ABSENT = 1u << 11;

constexpr uint32_t MODULE_SHADOW_RAM = 0;
constexpr uint32_t MODULE_OPTION_ROM = 7;
constexpr uint32_t MODULE_22 = 22;
constexpr uint32_t FIRST_IMAGE_MODULE = 1;
constexpr uint32_t LAST_IMAGE_MODULE = 27;
constexpr uint32_t FLAG_SKIP_OPTION_ROM = 1u << 2;

uint16_t ImageWord(const uint8_t* Image, uint32_t Byte) { return static_cast<uint16_t>(Image[Byte] | Image[Byte + 1] << 8); }

bool BankValid(const uint8_t* Image, uint32_t Bank) { return (ImageWord(Image, Bank) & BANK_VALID_MASK) == BANK_VALID; }

KEL_STATUS Failed(const char* Name, KEL_STATUS Status)
{
    KelDebugPrint(MASK_FLASH, "Error: %s returned %x\n", Name, Status);
    return Status;
}

}  // namespace

KEL_STATUS _KelTolvaModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_MODULE_FAMILY& Family,
                                         uint32_t Module, void* Image, uint32_t ImageSize, void** ModuleData,
                                         uint32_t* ModuleSize)
{
    if (Image == nullptr || ModuleData == nullptr || ModuleSize == nullptr || !KelIsFlashModuleSupported(Handle, Module)) {
        return Failed(Family.ComboName, KEL_INVALID_PARAMETER);
    }
    auto* image = static_cast<uint8_t*>(Image);
    if (ImageSize < Family.SmallestImage) {
        KelDebugPrint(MASK_FLASH, "Given image is too small!\n");
        return Failed(Family.ComboName, KEL_STATUS_FLASH_IMAGE_BAD);
    }
    uint32_t length = 0;
    KEL_STATUS status = KelGetFlashModuleSizeFromBuffer(Handle, Module, image, ImageSize, &length);
    if (status != KEL_SUCCESS) {
        return Failed(Family.ComboName, status);
    }
    const uint32_t none = Family.SmallestImage;
    const uint32_t bank = BankValid(image, 0) ? 0 : BankValid(image, Family.BankBytes) ? Family.BankBytes : none;
    if (bank == none) {
        KelDebugPrint(MASK_FLASH, "No valid Shadow RAM bank found in image!\n");
        return Failed(Family.ComboName, KEL_STATUS_FLASH_IMAGE_BAD);
    }
    if (Module == MODULE_SHADOW_RAM) {
        *ModuleData = image + bank;
        *ModuleSize = Family.BankBytes;
        return KEL_SUCCESS;
    }
    if (Family.PenkoRules && Module == MODULE_OPTION_ROM &&
        (ImageWord(image, bank + 2 * WORD_OPTION_ROM_FLAGS) & OPTION_ROM_ABSENT) != 0) {
        return Failed(Family.ComboName, KEL_STATUS_FLASH_REGION_EMPTY);
    }
    uint8_t pointerWord = 0;
    status = KelGetFlashModulePointerOffset(Handle, Module, &pointerWord);
    if (status != KEL_SUCCESS) {
        return Failed(Family.ComboName, status);
    }
    const uint32_t pointerBank = Family.PenkoRules && Module == MODULE_22 ? 0 : bank;
    const uint16_t pointer = ImageWord(image, pointerBank + 2u * pointerWord);
    *ModuleSize = 0;
    if (pointer == 0 || pointer == 0xFFFF) {
        KelDebugPrint(MASK_FLASH, "Pointer for module %d is empty\n", Module);
        return Failed(Family.ComboName, KEL_STATUS_FLASH_REGION_EMPTY);
    }
    const uint32_t offset = (pointer & POINTER_IN_SECTORS) != 0 ? (pointer & 0x7FFFu) * SECTOR_BYTES : pointer;
    if (uint64_t{offset} + length > ImageSize) {
        KelDebugPrint(MASK_FLASH, "Corrupted image detected!\nModuleOffset + ModuleSize exceeds buffer size\n");
        return Failed(Family.ComboName, KEL_STATUS_FLASH_IMAGE_BAD);
    }
    if (Family.PenkoRules && Module == MODULE_22 && image[offset] == 0xFF) {
        return Failed(Family.ComboName, KEL_STATUS_FLASH_REGION_EMPTY);
    }
    *ModuleData = image + offset;
    *ModuleSize = length;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaReadModuleFromFlash(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_MODULE_FAMILY& Family,
                                        uint32_t Module, uint32_t Offset, uint8_t* Buffer, uint32_t Length)
{
    uint32_t size = 0;
    uint32_t start = 0;
    uint32_t flash = 0;
    if (Buffer == nullptr || !KelIsFlashModuleSupported(Handle, Module) ||
        KelGetFlashModuleSize(Handle, Module, &size) != KEL_SUCCESS || Offset >= size ||
        KelGetFlashModuleOffset(Handle, Module, &start) != KEL_SUCCESS || KelGetFlashSize(Handle, &flash) != KEL_SUCCESS) {
        return Failed(Family.ReadName, KEL_INVALID_PARAMETER);
    }
    std::fill_n(Buffer, Length, uint8_t{0xFF});
    if (uint64_t{Offset} + Length > size) {
        Length = size - Offset;
        KelDebugPrint(MASK_FLASH, "Warning: Requested Offset+BufferSize overlaps module size.\nRead size reduced to %d\n",
                      Length);
    }
    KelDebugPrint(MASK_FLASH, "Requested to read Module=%d of size=0x%X from offset=0x%X\n", Module, Length, Offset);
    const uint64_t at = uint64_t{start} + Offset;
    if (at + Length > flash) {
        KelDebugPrint(MASK_FLASH, "Error: Requested read region overlaps flash size!\n");
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = Family.ReadBytes(Handle, static_cast<uint32_t>(at), Buffer, Length);
    return status != KEL_SUCCESS ? Failed(Family.ReadName, status) : KEL_SUCCESS;
}

KEL_STATUS _KelTolvaUpdateModuleAt(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_MODULE_FAMILY& Family, uint32_t Module,
                                   uint32_t Offset, const uint8_t* Data, uint32_t Length)
{
    if (!KelIsAdapterHandleValid(Handle) || Data == nullptr || Length == 0) {
        KelDebugPrint(MASK_FLASH, "ERROR: Invalid parameters.\n");
        return Failed(Family.UpdateName, KEL_INVALID_PARAMETER);
    }
    if (!KelIsFlashModuleSupported(Handle, Module)) {
        return Failed(Family.UpdateName, Family.UnsupportedUpdate);
    }
    uint32_t size = 0;
    uint32_t flash = 0;
    if (KelGetFlashModuleSize(Handle, Module, &size) != KEL_SUCCESS || size == 0) {
        KelDebugPrint(MASK_FLASH, "Error reading module size.\n");
        return Failed(Family.UpdateName, KEL_STATUS_FLASH_DOES_NOT_EXIST);
    }
    if (KelGetFlashSize(Handle, &flash) == KEL_SUCCESS && size > flash) {
        KelDebugPrint(MASK_FLASH, "ERROR: Module size 0x%X exceeds flash size 0x%X\n", size, flash);
        return Failed(Family.UpdateName, KEL_STATUS_FLASH_IMAGE_BAD);
    }
    if (Offset >= size || Length > size - Offset) {
        KelDebugPrint(MASK_FLASH, "Error: Requested Offset+BufferSize overlaps module size.\n");
        return Failed(Family.UpdateName, KEL_STATUS_FLASH_IMAGE_BAD);
    }
    KEL_LIBRARY_BUFFER<uint8_t> whole;
    const uint8_t* module = Data;
    uint32_t moduleLength = Length;
    if (Offset != 0) {
        whole = _KelAllocateBuffer<uint8_t>(size);
        if (whole == nullptr) {
            return Failed(Family.UpdateName, KEL_STATUS_RESOURCE_ALLOCATION_FAILED);
        }
        std::fill_n(whole.get(), size, uint8_t{0xFF});
        if (KelReadFlashModule(Handle, Module, 0, whole.get(), size) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Error reading module %d.\n", Module);
            return Failed(Family.UpdateName, KEL_STATUS_TOLVA_FLASH_READ_FAILED);
        }
        std::memcpy(whole.get() + Offset, Data, Length);
        module = whole.get();
        moduleLength = size;
    }
    if (Family.Refused != nullptr && Family.Refused(Module, moduleLength)) {
        return Failed(Family.UpdateName, KEL_STATUS_FLASH_IMAGE_BAD);
    }
    if (Family.WriteModule(Handle, Module, module, moduleLength) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error writing module %d.\n", Module);
        return Failed(Family.UpdateName, KEL_STATUS_FLASH_WRITE_FAILED);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaWriteImageModules(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_MODULE_FAMILY& Family,
                                      const uint8_t* Image, uint32_t Length, uint32_t Flags,
                                      KEL_PROGRESS_CALLBACK Progress)
{
    uint32_t modules[LAST_IMAGE_MODULE] = {};
    uint32_t count = 0;
    for (uint32_t module = FIRST_IMAGE_MODULE; module <= LAST_IMAGE_MODULE; module++) {
        if (KelIsFlashModuleSupported(Handle, module)) {
            modules[count++] = module;
        }
    }
    if (count == 0) {
        return Family.WalkWithoutModules;
    }
    _KelReportProgress(Progress, 0);
    for (uint32_t position = 0; position < count; position++) {
        const uint32_t module = modules[position];
        if (module == MODULE_OPTION_ROM && (Flags & FLAG_SKIP_OPTION_ROM) != 0) {
            continue;
        }
        void* data = nullptr;
        uint32_t size = 0;
        KEL_STATUS status = KelGetModuleFromComboImage(Handle, module, const_cast<uint8_t*>(Image), Length, &data, &size);
        if (status == KEL_STATUS_FLASH_REGION_EMPTY) {
            KelDebugPrint(MASK_FLASH, "Warning: Empty module pointer %x\n", module);
            continue;
        }
        KEL_STATUS failure = KEL_SUCCESS;
        if (status != KEL_SUCCESS) {
            failure = Family.WalkLocationFailure != 0 ? Family.WalkLocationFailure : KEL_STATUS_MODULE_UPDATE_FAILED | module;
        } else if (KelUpdateFlashModule(Handle, module, static_cast<const uint8_t*>(data), size) != KEL_SUCCESS) {
            failure = KEL_STATUS_MODULE_UPDATE_FAILED | module;
        }
        if (failure != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Error: Problem updating module %x\n", module);
            return Failed(Family.WalkName, failure);
        }
        _KelReportProgress(Progress, (position + 1) * 100 / count);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaComboBankWords(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                   std::vector<uint16_t>* Words)
{
    void* bank = nullptr;
    uint32_t bankLength = 0;
    const KEL_STATUS status =
        KelGetModuleFromComboImage(Handle, MODULE_SHADOW_RAM, const_cast<uint8_t*>(Image), Length, &bank, &bankLength);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const auto* bytes = static_cast<const uint8_t*>(bank);
    Words->resize(bankLength / 2);
    for (uint32_t i = 0; i < Words->size(); i++) {
        (*Words)[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return KEL_SUCCESS;
}
