// The Penko family's combined images: the check of an image's signed modules against the
// running NVM (module id, size, security revision under the firmware's update behaviour,
// device ID, key block; the provisioning area's size), and the shared image write (the
// Shadow RAM part with the device's provisioning-area words, then the modules).
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_eeprom.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_module_update.h"
#include "adapters/module3/tolva_penko.h"
#include "adapters/module3/tolva_penko_modules.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_FLASH = 0x80000;
constexpr KEL_STATUS KEL_STATUS_LOWER_SECURITY_REVISION = 0xC86A205A;

constexpr uint8_t UPDATE_BEHAVIOUR = 0x39;
constexpr uint32_t UPDATE_TIMEOUT = 5000;
constexpr uint32_t BEHAVIOUR_UNKNOWN = 1;
constexpr uint32_t BEHAVIOUR_ANY_REVISION = 3;

constexpr uint32_t FLAG_REVISION = 1u << 0;
constexpr uint32_t FLAG_FPA_SIZE = 1u << 1;
constexpr uint32_t FLAG_MODULE_ID = 1u << 2;
constexpr uint32_t FLAG_MODULE_SIZE = 1u << 3;
constexpr uint32_t FLAG_DEVICE_ID = 1u << 4;
constexpr uint32_t FLAG_KEY = 1u << 5;
constexpr uint32_t SHARED_REPLACE = 1u << 1;
constexpr uint32_t SHARED_NO_VALIDATION = 1u << 5;

constexpr uint32_t MODULE_SHADOW_RAM = 0;
constexpr uint32_t MODULE_OPTION_ROM = 7;
constexpr uint32_t MODULE_PENKOEM_22 = 22;
constexpr uint32_t MODULE_FPA = 30;
constexpr uint32_t LAST_IMAGE_MODULE = 27;
constexpr uint32_t OPTION_ROM_HEADER_FROM_END = 660;
constexpr uint32_t HEADER_BYTES = 646;  // the device ID ends here
constexpr uint16_t WORD_FPA_POINTER = 64;
constexpr uint16_t WORD_FPA_SIZE = 65;

struct HEADER_FIELD {
    uint32_t Flag;
    uint32_t Offset, Bytes;
    const char* Unreadable;
    const char* Mismatch;
};
constexpr HEADER_FIELD ID_FIELD = {FLAG_MODULE_ID, 60, 4, "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
                                   "ERROR 0x%X: LAD ModuleID for module %d do not match\n"};
constexpr HEADER_FIELD SIZE_FIELD = {FLAG_MODULE_SIZE, 24, 4, "ERROR 0x%X: Could not read Module Size for module %d\n",
                                     "ERROR 0x%X: Module Size for module %d do not match\n"};
constexpr HEADER_FIELD DEVICE_FIELD = {FLAG_DEVICE_ID, 644, 2, "ERROR 0x%X: Could not read DeviceID for module %d\n",
                                       "ERROR 0x%X: Device ID for module %d do not match\n"};
constexpr HEADER_FIELD KEY_FIELD = {FLAG_KEY, 128, 260, "ERROR 0x%X: Could not read module %d RSA Private Key\n",
                                    "ERROR 0x%X: RSA Private Key for module %d do not match\n"};
constexpr uint32_t REVISION_OFFSET = 40;

uint32_t Little32(const uint8_t* Bytes) { return uint32_t{Bytes[0]} | Bytes[1] << 8 | Bytes[2] << 16 | uint32_t{Bytes[3]} << 24; }

tolva_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? &context->Hardware : nullptr;
}

// Where the signed header of a module of Length bytes starts.
uint32_t HeaderBase(uint32_t Module, uint32_t Length)
{
    return Module == MODULE_OPTION_ROM ? Length - OPTION_ROM_HEADER_FROM_END : 0;
}

// A field of the running module's header, read from the flash.
KEL_STATUS DeviceField(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Into, uint32_t Bytes)
{
    uint32_t size = 0;
    KEL_STATUS status = KelGetFlashModuleSize(Handle, Module, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (size < OPTION_ROM_HEADER_FROM_END) {
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    return KelReadFlashModule(Handle, Module, HeaderBase(Module, size) + Offset, Into, Bytes);
}

KEL_STATUS CheckField(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Header, const HEADER_FIELD& Field)
{
    std::array<uint8_t, 260> device{};
    const KEL_STATUS status = DeviceField(Handle, Module, Field.Offset, device.data(), Field.Bytes);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, Field.Unreadable, status, Module);
        return status;
    }
    if (std::memcmp(device.data(), Header + Field.Offset, Field.Bytes) != 0) {
        KelDebugPrint(MASK_FLASH, Field.Mismatch, KEL_STATUS_FLASH_IMAGE_BAD, Module);
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    return KEL_SUCCESS;
}

KEL_STATUS CheckRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Header)
{
    uint8_t device[4] = {};
    const KEL_STATUS status = DeviceField(Handle, Module, REVISION_OFFSET, device, sizeof(device));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read module %d Security Revision\n", status, Module);
        return status;
    }
    if (Little32(Header + REVISION_OFFSET) < Little32(device) &&
        _KelPenkoReadUpdateBehavior(Handle) != BEHAVIOUR_ANY_REVISION) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Module %d has Security Revision lower than one in running NVM\n",
                      KEL_STATUS_LOWER_SECURITY_REVISION, Module);
        return KEL_STATUS_LOWER_SECURITY_REVISION;
    }
    return KEL_SUCCESS;
}

// The provisioning area's size word, in the image's Shadow RAM and on the device.
KEL_STATUS CheckFpaSize(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length)
{
    uint8_t word = 0;
    uint16_t device = 0;
    uint16_t image = 0;
    KEL_STATUS failure = KelGetFlashModulePointerOffset(Handle, MODULE_FPA, &word);
    if (failure != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get FPA module %d pointer offset\n", failure, MODULE_FPA);
    } else if ((failure = KelReadEeprom16(Handle, word + 1u, &device)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get FPA module %d size\n", failure, MODULE_FPA);
    }
    void* bank = nullptr;
    uint32_t bankLength = 0;
    if (KelGetModuleFromComboImage(Handle, MODULE_SHADOW_RAM, const_cast<uint8_t*>(Image), Length, &bank,
                                   &bankLength) == KEL_SUCCESS &&
        2u * (word + 1u) + 1 < bankLength) {
        const uint8_t* at = static_cast<const uint8_t*>(bank) + 2u * (word + 1u);
        image = static_cast<uint16_t>(at[0] | at[1] << 8);
    }
    if (image != device) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: FPA Module %d size mismatch\n", KEL_STATUS_FLASH_IMAGE_BAD, MODULE_FPA);
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    return failure;
}

// Words 64 and 65 (the provisioning area's pointer and size) as the device has them.
KEL_STATUS KeepFpaWords(KEL_ADAPTER_HANDLE Handle, std::vector<uint16_t>& Words)
{
    for (const uint16_t word : {WORD_FPA_POINTER, WORD_FPA_SIZE}) {
        if (const KEL_STATUS status = KelReadEeprom16(Handle, word, &Words[word]); status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

// A copy of the image whose Shadow RAM bank keeps the adapter's own words and carries its
// checksum.
KEL_LIBRARY_BUFFER<uint8_t> PrepareFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                              KEL_STATUS* Status)
{
    KEL_LIBRARY_BUFFER<uint8_t> copy = _KelAllocateBuffer<uint8_t>(Length);
    if (copy == nullptr) {
        *Status = KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        return nullptr;
    }
    std::memcpy(copy.get(), Image, Length);
    void* bank = nullptr;
    uint32_t bankLength = 0;
    std::vector<uint16_t> words;
    *Status = _KelTolvaComboBankWords(Handle, copy.get(), Length, &words);
    if (*Status == KEL_SUCCESS) {
        *Status = KelGetModuleFromComboImage(Handle, MODULE_SHADOW_RAM, copy.get(), Length, &bank, &bankLength);
    }
    if (*Status == KEL_SUCCESS) {
        *Status = _KelTolvaPreserveAdapterWords(Handle, words.data(), static_cast<uint32_t>(words.size()));
    }
    if (*Status != KEL_SUCCESS) {
        return nullptr;
    }
    const int32_t checksum = tolva_calc_checksum_Penko(HwOf(Handle), words.data(), static_cast<uint32_t>(words.size()));
    if (checksum < 0) {
        *Status = KEL_STATUS_FLASH_IMAGE_BAD;
        return nullptr;
    }
    words[0x3F] = static_cast<uint16_t>(checksum);
    auto* bytes = static_cast<uint8_t*>(bank);
    for (uint32_t i = 0; i < words.size(); i++) {
        bytes[2 * i] = static_cast<uint8_t>(words[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return copy;
}

KEL_STATUS SharedFailed(KEL_STATUS Status)
{
    KelDebugPrint(MASK_FLASH, "Error: _KelPenkoWriteSharedFlashImageEx returned %x\n", Status);
    return Status;
}

}  // namespace

uint32_t _KelPenkoReadUpdateBehavior(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    uint8_t command[8] = {UPDATE_BEHAVIOUR, 0x00, 0x00, 0xFF, 0, 0, 0, 0};
    int32_t status = hw != nullptr ? tolva_host_interface_command(hw, command, sizeof(command), UPDATE_TIMEOUT, true)
                                   : TOLVA_ERR_INVALID_ARGUMENT;
    if (status == TOLVA_SUCCESS) {
        status = tolva_get_hi_status(hw, nullptr);
    }
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Unable to read Update Behavior 0x%02x\n", status);
        return BEHAVIOUR_UNKNOWN;
    }
    return command[4];
}

KEL_STATUS _KelPenkoValidateImageForUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Flags, const uint8_t* Image,
                                           uint32_t Length)
{
    KelDebugPrint(MASK_FLASH, "Entering %s\n", __func__);
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if ((Flags & FLAG_FPA_SIZE) != 0) {
        if (const KEL_STATUS status = CheckFpaSize(Handle, Image, Length); status != KEL_SUCCESS) {
            return status;
        }
    }
    for (uint32_t module = 1; module <= LAST_IMAGE_MODULE; module++) {
        if (module == MODULE_PENKOEM_22 || !KelIsFlashModuleSupported(Handle, module) ||
            !KelIsFlashModuleSigned(Handle, module)) {
            continue;
        }
        void* data = nullptr;
        uint32_t length = 0;
        KEL_STATUS status = KelGetModuleFromComboImage(Handle, module, const_cast<uint8_t*>(Image), Length, &data, &length);
        if (status == KEL_STATUS_FLASH_REGION_EMPTY) {
            continue;
        }
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get module %d from image\n", status, module);
            return status;
        }
        // The checks read the header's fields from the image: a module too short to hold
        // them is refused rather than read past its end.
        const uint32_t need = module == MODULE_OPTION_ROM ? OPTION_ROM_HEADER_FROM_END : HEADER_BYTES;
        if (length < need) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get module %d from image\n", KEL_STATUS_FLASH_IMAGE_BAD, module);
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        const uint8_t* header = static_cast<const uint8_t*>(data) + HeaderBase(module, length);
        for (const HEADER_FIELD* field : {&ID_FIELD, &SIZE_FIELD}) {
            if ((Flags & field->Flag) != 0 && (status = CheckField(Handle, module, header, *field)) != KEL_SUCCESS) {
                return status;
            }
        }
        if ((Flags & FLAG_REVISION) != 0 && (status = CheckRevision(Handle, module, header)) != KEL_SUCCESS) {
            return status;
        }
        for (const HEADER_FIELD* field : {&DEVICE_FIELD, &KEY_FIELD}) {
            if ((Flags & field->Flag) != 0 && (status = CheckField(Handle, module, header, *field)) != KEL_SUCCESS) {
                return status;
            }
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPenkoWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                            uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    KEL_STATUS status = KEL_SUCCESS;
    if ((Flags & SHARED_NO_VALIDATION) == 0 && KelGetNvmMode(Handle) == 0 &&
        (status = KelValidateImageForUpdate(Handle, 0xFFFFFFFF, Image, Length)) != KEL_SUCCESS) {
        return SharedFailed(status);
    }
    std::vector<uint16_t> words;
    if ((status = _KelTolvaComboBankWords(Handle, Image, Length, &words)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Problem updating module %x\n", MODULE_SHADOW_RAM);
        return SharedFailed(status);
    }
    const uint8_t replace = (Flags & SHARED_REPLACE) != 0 ? 1 : 0;
    const auto writeShadowRam = [&]() {
        KEL_STATUS written = KeepFpaWords(Handle, words);
        if (written == KEL_SUCCESS) {
            written = KelWriteSharedEepromImage(Handle, words.data(), static_cast<uint32_t>(words.size()), replace, 0,
                                                nullptr);
        }
        return written;
    };
    if ((status = writeShadowRam()) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Problem updating module %x\n", MODULE_SHADOW_RAM);
        return SharedFailed(status);
    }
    if ((status = _KelPenkoWriteProtectedFlashImageEx(Handle, Image, Length, Flags, Progress)) != KEL_SUCCESS) {
        return SharedFailed(status);
    }
    // The modules' apply may have moved the provisioning area: the Shadow RAM part again.
    if ((status = writeShadowRam()) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Problem updating module %x\n", MODULE_SHADOW_RAM);
        return SharedFailed(status);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPenkoWriteSerialFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                          KEL_PROGRESS_CALLBACK Progress)
{
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    const KEL_LIBRARY_BUFFER<uint8_t> prepared = PrepareFlashImage(Handle, Image, Length, &status);
    return prepared != nullptr ? _KelGenericWriteFlashImage(Handle, prepared.get(), Length, Progress) : status;
}

KEL_STATUS _KelPenkoVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Skip, const uint8_t* Image, uint32_t Size,
                                uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    const KEL_LIBRARY_BUFFER<uint8_t> prepared = PrepareFlashImage(Handle, Image, Size, &status);
    return prepared != nullptr ? _KelGenericVerifyFlash(Handle, Skip, prepared.get(), Size, FailingOffset, Progress)
                               : status;
}
