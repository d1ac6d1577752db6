// Module 5's flash module map: which modules a device has (by MAC code, device, revision,
// NVM map version, flat or structured NVM and a running transition), the Shadow RAM
// word that points at each, each module's size, the partition (FPA) that holds it, where
// it lies in the flash or in a full image, and the blank-flash sections' pointer words;
// the tables are data, read in one place each.
#include <initializer_list>
#include <iterator>

#include "adapters/module5/qorv_flash.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint64_t MAC_RUNDAL = 0x50001;
constexpr uint64_t MAC_RUPSI = 0x50003;
constexpr uint16_t FLAT_NVM_BIT = 0x1000;
constexpr uint32_t SIZE_UNIT = 4096;
constexpr uint32_t UNSUPPORTED = 0xFFFFFFFF;

bool IsAny(uint32_t Value, std::initializer_list<uint32_t> Values)
{
    for (uint32_t candidate : Values) {
        if (candidate == Value) {
            return true;
        }
    }
    return false;
}

bool IsSwitchBoard(KEL_ADAPTER_HANDLE Handle) { return IsAny(Handle->DeviceID, {0x15FF, 0x101F, 0x0DD2}); }

// Flat NVM (a failed check counts as structured) and the running transition.
struct NVM_SHAPE {
    bool Flat;
    bool Transition;
};
NVM_SHAPE ShapeOf(KEL_ADAPTER_HANDLE Handle)
{
    uint8_t flat = 0;
    _KelQorvIsFlatNvm(Handle, &flat, nullptr, 0);
    const qorv_module_context* context = _KelQorvGetContext(Handle);
    return {flat != 0, context != nullptr && context->module.nvm_transition != 0};
}

uint32_t MapVersion(KEL_ADAPTER_HANDLE Handle, KEL_STATUS* Status = nullptr)
{
    uint32_t version = 0;
    const KEL_STATUS status = _KelQorvGetNvmMapVersion(Handle, &version, nullptr, nullptr, 0);
    if (Status != nullptr) {
        *Status = status;
    }
    return status == KEL_SUCCESS ? version : 0;
}

// Type 10's word moves from 0x3D to 0x53 on newer maps of MAC code 0x50003.
bool Type10AtNewWord(KEL_ADAPTER_HANDLE Handle, uint32_t Version)
{
    if (Handle->MacType == MAC_RUNDAL) {
        return true;
    }
    return Handle->MacType == MAC_RUPSI && ((Handle->RevisionID == 0 && Version > 0x100034) ||
                                            (Handle->RevisionID == 1 && Version > 0x100024));
}

bool Type11Supported(KEL_ADAPTER_HANDLE Handle, uint32_t Version)
{
    if (Handle->MacType == MAC_RUNDAL) {
        return true;
    }
    return Handle->MacType == MAC_RUPSI && ((Handle->RevisionID == 0 && Version >= 0x100035) ||
                                            (Handle->RevisionID == 1 && Version >= 0x100025));
}

// The pointer word of a module, or UNSUPPORTED; Status receives a failed read of what
// the answer depends on.
uint32_t PointerWordOf(KEL_ADAPTER_HANDLE Handle, uint32_t Type, KEL_STATUS* Status)
{
    *Status = KEL_SUCCESS;
    switch (Type) {
    case 1:
        return 0x03;
    case 2:
    case 16:
        return 0x04;
    case 3:
        return 0x09;
    case 5:
        return 0x0E;
    case 6:
        return 0x0F;
    case 7: {
        uint8_t flat = 0;
        *Status = _KelQorvIsFlatNvm(Handle, &flat, nullptr, 0);
        const NVM_SHAPE shape = ShapeOf(Handle);
        return (flat != 0) != shape.Transition ? 0x44 : 0x05;
    }
    case 8:
        return 0x0C;
    case 9:
        return IsSwitchBoard(Handle) ? 0x52 : 0x4F;
    case 10:
        return Type10AtNewWord(Handle, MapVersion(Handle, Status)) ? 0x53 : 0x3D;
    case 11:
        return Type11Supported(Handle, MapVersion(Handle, Status)) ? 0x3D : UNSUPPORTED;
    case 12:
        return 0x4D;
    case 14:
    case 33:
        return 0x42;
    case 17:
        return 0x54;
    case 18:
        return 0x56;
    case 19:
        return 0x57;
    case 20:
        return 0x70;
    case 21:
        return 0x0B;
    case 30:
        return 0x40;
    case 31:
        return 0x46;
    case 32:
        return 0x44;
    case 34:
        return IsSwitchBoard(Handle) ? 0x50 : 0x71;
    case 35:
        return 0x71;
    default:
        return UNSUPPORTED;
    }
}

// Sizes given by a Shadow RAM word in 4 KB units.
KEL_STATUS SizeFromWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t* Size)
{
    uint16_t value = 0;
    const KEL_STATUS status = KelReadEeprom16(Handle, Word, &value);
    if (status == KEL_SUCCESS) {
        *Size = uint32_t{value} * SIZE_UNIT;
    }
    return status;
}

bool PreservationRules(KEL_ADAPTER_HANDLE Handle)
{
    bool supported = false;
    return _KelQorvIsPreservationRulesModuleSupported(Handle, &supported) == KEL_SUCCESS && supported;
}

}  // namespace

KEL_STATUS _KelQorvIsFlatNvm(KEL_ADAPTER_HANDLE Handle, uint8_t* Flat, const uint8_t* Image, uint32_t ImageSize)
{
    *Flat = 0;
    if (!KelIsAdapterHandleValid(Handle) || Handle->MacType == MAC_RUNDAL) {
        KelDebugPrint(MASK_FLASH, "Discovered Structured NVM.\n");
        return KEL_SUCCESS;
    }
    uint16_t control = 0;
    KEL_STATUS status = KEL_SUCCESS;
    if (Image != nullptr) {
        void* module = nullptr;
        uint32_t size = 0;
        status = KelGetModuleFromComboImage(Handle, QORV_MODULE_SHADOW_RAM, const_cast<uint8_t*>(Image), ImageSize,
                                            &module, &size);
        if (status != KEL_SUCCESS || module == nullptr || size < sizeof(control)) {
            KelDebugPrint(MASK_FLASH, "Error: Both SR basic banks are invalid.\n");
            status = status != KEL_SUCCESS ? status : KEL_STATUS_FLASH_IMAGE_BAD;
        } else {
            const auto* bytes = static_cast<const uint8_t*>(module);
            control = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
        }
    } else {
        status = KelReadEeprom16(Handle, 0, &control);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Error: Can't read NVM control word from device.\n");
        }
    }
    *Flat = status == KEL_SUCCESS && (control & FLAT_NVM_BIT) != 0 ? 1 : 0;
    KelDebugPrint(MASK_FLASH, *Flat != 0 ? "Discovered Flat NVM.\n" : "Discovered Structured NVM.\n");
    return status;
}

bool _KelQorvIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    const NVM_SHAPE shape = ShapeOf(Handle);
    if (shape.Flat && !shape.Transition) {
        return IsAny(Type, {0, 7, 14});
    }
    if (!shape.Flat && shape.Transition) {
        return IsAny(Type, {0, 7, 14, 21, 30});
    }
    const uint64_t mac = Handle->MacType;
    switch (Type) {
    case 0:
    case 3:
    case 5:
    case 6:
    case 7:
    case 21:
    case 30:
    case 31:
    case 32:
    case 33:
        return true;
    case 1:
    case 2:
        return mac == MAC_RUNDAL;
    case 8:
    case 10:
        return mac == MAC_RUPSI;
    case 9:
        return IsAny(Handle->DeviceID, {0x15FF, 0x101F, 0x0DD2, 0x158A, 0x158B});
    case 11:
        return Type11Supported(Handle, MapVersion(Handle));
    case 12:
        if (_KelQorvIsNvmFeatureConfigSupported(Handle)) {
            return true;
        }
        KelDebugPrint(MASK_FLASH, "WARNING: FW do not support ANVM images - skipping Configuration Metadata module "
                                  "update.\n");
        return false;
    case 16:
    case 17:
    case 18:
    case 19:
        return mac == MAC_RUPSI && MapVersion(Handle) >= 0x100088;
    case 20:
        return PreservationRules(Handle);
    case 34:
        return mac == MAC_RUPSI ? PreservationRules(Handle) : IsSwitchBoard(Handle);
    case 35:
        return mac == MAC_RUNDAL && PreservationRules(Handle);
    case 39: {
        uint32_t version = 0;
        if (mac != MAC_RUNDAL) {
            return false;
        }
        if (_KelQorvGetFwVersion(Handle, &version) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Can't read flash module.\n");
            return false;
        }
        return version > 0x5FFFF;
    }
    default:
        return false;
    }
}

KEL_STATUS _KelQorvGetFlashModulePointerOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Word)
{
    if (Word == nullptr || !_KelQorvIsFlashModuleSupported(Handle, Type)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    const uint32_t word = PointerWordOf(Handle, Type, &status);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (word == UNSUPPORTED) {
        return KEL_INVALID_PARAMETER;
    }
    *Word = static_cast<uint8_t>(word);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Size)
{
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const bool rupsi = Handle->MacType == MAC_RUPSI;
    switch (Type) {
    case 0:
        *Size = QORV_SHADOW_RAM_BANK_BYTES;
        return KEL_SUCCESS;
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 10:
    case 11:
    case 16:
    case 17:
    case 18:
    case 19:
    case 39:
        *Size = 8192;
        return KEL_SUCCESS;
    case 7: {
        const NVM_SHAPE shape = ShapeOf(Handle);
        if (!shape.Flat) {
            *Size = shape.Transition ? 0x96000 : (rupsi ? 0x138000 : 0x122000);
            return KEL_SUCCESS;
        }
        // A flat NVM during a transition has no size to give.
        return shape.Transition ? KEL_SUCCESS : SizeFromWord(Handle, 0x45, Size);
    }
    case 8:
    case 21:
        *Size = rupsi ? 0x138000 : 0x122000;
        return KEL_SUCCESS;
    case 9:
        *Size = IsSwitchBoard(Handle) ? 0x40000 : 0x20000;
        return KEL_SUCCESS;
    case 12:
        *Size = 0x20000;
        return KEL_SUCCESS;
    case 14: {
        const NVM_SHAPE shape = ShapeOf(Handle);
        if (!shape.Flat && shape.Transition) {
            *Size = 0x1F9000;
            return KEL_SUCCESS;
        }
        return SizeFromWord(Handle, 0x43, Size);
    }
    case 20:
        *Size = SIZE_UNIT;
        return KEL_SUCCESS;
    case 30:
        return SizeFromWord(Handle, 0x41, Size);
    case 31:
        return SizeFromWord(Handle, 0x47, Size);
    case 32:
        return SizeFromWord(Handle, 0x45, Size);
    case 33:
        return SizeFromWord(Handle, 0x43, Size);
    case 34:
        return SizeFromWord(Handle, rupsi ? 0x72 : 0x51, Size);
    case 35:
        return SizeFromWord(Handle, 0x72, Size);
    default:
        return KEL_INVALID_PARAMETER;
    }
}

KEL_STATUS _KelQorvGetFlashModuleFpa(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Fpa)
{
    if (Fpa == nullptr || !_KelQorvIsFlashModuleSupported(Handle, Type)) {
        return KEL_INVALID_PARAMETER;
    }
    if (IsAny(Type, {1, 2, 3, 5, 6, 10, 11, 16, 17, 18, 19, 39})) {
        *Fpa = 31;
    } else if (Type == 7) {
        const NVM_SHAPE shape = ShapeOf(Handle);
        *Fpa = shape.Flat != shape.Transition ? 7 : 30;
    } else if (Type == 8 || Type == 21) {
        *Fpa = 30;
    } else if (Type == 9) {
        *Fpa = IsSwitchBoard(Handle) ? 34 : 32;
    } else if (Type == 12) {
        *Fpa = 32;
    } else if (Type == 14) {
        *Fpa = 14;
    } else if (Type == 20) {
        *Fpa = Handle->MacType == MAC_RUNDAL ? 35 : 34;
    }
    return KEL_SUCCESS;
}

bool _KelQorvIsFlashModuleSigned(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    if (!_KelQorvIsFlashModuleSupported(Handle, Type)) {
        return false;
    }
    if (Type == 1 || Type == 2) {
        return Handle->MacType == MAC_RUNDAL;
    }
    if (Type >= 16 && Type <= 19) {
        return Handle->MacType == MAC_RUPSI;
    }
    return IsAny(Type, {7, 8, 14, 21, 39});
}

KEL_STATUS _KelQorvGetFlashModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Offset)
{
    if (Offset == nullptr || !_KelQorvIsFlashModuleSupported(Handle, Type)) {
        return KEL_INVALID_PARAMETER;
    }
    if (Type == QORV_MODULE_SHADOW_RAM) {
        uint16_t first = 0;
        uint16_t second = 0;
        KEL_STATUS status = KelReadFlash16(Handle, 0, &first);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "%s: ERROR - failed to read first basic bank control word\n", __func__);
            return status;
        }
        status = KelReadFlash16(Handle, QORV_SHADOW_RAM_BANK_BYTES, &second);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "%s: ERROR - failed to read second basic bank control word\n", __func__);
            return status;
        }
        if (_KelQorvIsBankControlValid(static_cast<uint8_t>(first))) {
            *Offset = 0;
        } else if (_KelQorvIsBankControlValid(static_cast<uint8_t>(second))) {
            *Offset = QORV_SHADOW_RAM_BANK_BYTES;
        } else {
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        return KEL_SUCCESS;
    }
    uint8_t word = 0;
    KEL_STATUS status = _KelQorvGetFlashModulePointerOffset(Handle, Type, &word);
    uint16_t pointer = 0;
    if (status == KEL_SUCCESS) {
        status = KelReadEeprom16(Handle, word, &pointer);
    }
    if (status == KEL_SUCCESS) {
        *Offset = _KelQorvPointerToBytes(pointer);
    }
    return status;
}

KEL_STATUS _KelQorvGetFlashModuleSizeFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Image,
                                                uint32_t ImageSize, uint32_t* Size)
{
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t word = UNSUPPORTED;
    switch (Type) {
    case 14:
    case 33:
        word = 0x43;
        break;
    case 30:
        word = 0x41;
        break;
    case 31:
        word = 0x47;
        break;
    case 32:
        word = 0x45;
        break;
    case 34:
        word = Handle->MacType == MAC_RUPSI ? 0x72 : 0x51;
        break;
    case 35:
        word = 0x72;
        break;
    default:
        return _KelQorvGetFlashModuleSize(Handle, Type, Size);
    }
    // The size word must lie inside the image the caller gave.
    if (Image == nullptr || 2 * word + 2 > ImageSize) {
        return KEL_INVALID_PARAMETER;
    }
    *Size = uint32_t{_KelQorvImageWord(Image, 2 * word)} * SIZE_UNIT;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, uint32_t Type, void* Image, uint32_t ImageSize,
                                           void** ModuleData, uint32_t* ModuleSize)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FLASH, "ERROR: Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr || ImageSize == 0 || ModuleData == nullptr || ModuleSize == nullptr) {
        KelDebugPrint(MASK_FLASH, "ERROR: Invalid parameters.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (!_KelQorvIsFlashModuleSupported(Handle, Type)) {
        return KEL_INVALID_PARAMETER;
    }
    if (Type == QORV_MODULE_RO_UPDATE) {
        KelDebugPrint(MASK_FLASH, "Error: Read of RO Update Module from combo image not supported\n");
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    const auto* bytes = static_cast<const uint8_t*>(Image);
    uint32_t bank = 0;
    if (_KelQorvIsBankControlValid(bytes[0])) {
        bank = 0;
    } else if (ImageSize > QORV_SHADOW_RAM_BANK_BYTES && _KelQorvIsBankControlValid(bytes[QORV_SHADOW_RAM_BANK_BYTES])) {
        bank = QORV_SHADOW_RAM_BANK_BYTES;
    } else {
        KelDebugPrint(MASK_FLASH, "Error: Both SR basic banks are invalid. Status: %x\n", KEL_STATUS_FLASH_IMAGE_BAD);
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    // Every word of the bank read below lies in the image.
    auto bankWord = [&](uint32_t Word, uint16_t* Value) {
        const uint64_t at = uint64_t{bank} + 2ull * Word;
        if (at + 2 > ImageSize) {
            return false;
        }
        *Value = _KelQorvImageWord(bytes, static_cast<uint32_t>(at));
        return true;
    };
    uint32_t offset = bank;
    if (Type != QORV_MODULE_SHADOW_RAM) {
        uint8_t word = 0;
        uint16_t pointer = 0;
        if (_KelQorvGetFlashModulePointerOffset(Handle, Type, &word) == KEL_SUCCESS) {
            if (!bankWord(word, &pointer)) {
                KelDebugPrint(MASK_FLASH, "Error: Module offset exceeds buffer size. Status: %x\n",
                              KEL_INVALID_PARAMETER);
                return KEL_INVALID_PARAMETER;
            }
            if (pointer == 0xFFFF || pointer == 0x7FFF) {
                KelDebugPrint(MASK_FLASH, "Error: Invalid module pointer. Status: %x\n", KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE);
                return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
            }
            offset = _KelQorvPointerToBytes(pointer);
        }
        uint16_t control = 0;
        bankWord(0, &control);
        uint32_t halfSize = 0;
        if (Type == QORV_MODULE_NVM_BANK && (control & QORV_NVM_BANK_HALF_BIT) != 0 &&
            _KelQorvGetFlashModuleSize(Handle, Type, &halfSize) == KEL_SUCCESS) {
            offset += halfSize;
        }
        uint16_t word5 = 0;
        if (Type == QORV_MODULE_EMP_FLAT && (control & FLAT_NVM_BIT) != 0 && bankWord(5, &word5) && pointer != word5 &&
            _KelQorvGetFlashModuleSize(Handle, Type, &halfSize) == KEL_SUCCESS) {
            offset += halfSize;
        }
    }
    if (offset >= ImageSize) {
        KelDebugPrint(MASK_FLASH, "Error: Module offset exceeds buffer size. Status: %x\n", KEL_INVALID_PARAMETER);
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    const KEL_STATUS status = KelGetFlashModuleSize(Handle, Type, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // A module must end inside the image, or callers copy past it.
    if (size > ImageSize || size > ImageSize - offset) {
        KelDebugPrint(MASK_FLASH, "ERROR: Module size 0x%X exceeds image size 0x%X\n", size, ImageSize);
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    *ModuleData = static_cast<uint8_t*>(Image) + offset;
    *ModuleSize = size;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetBlankFlashModulePointerWord(KEL_ADAPTER_HANDLE, uint32_t Section, uint8_t* Word)
{
    // Shadow RAM words by blank-flash section, 0 to 36.
    static constexpr uint8_t WORDS[] = {0x06, 0x0A, 0x0D, 0x37, 0x28, 0x27, 0x16, 0x30, 0x31, 0x2F, 0x17, 0x08, 0x38,
                                        0x3C, 0x3B, 0x4A, 0x48, 0x07, 0x3E, 0x03, 0x04, 0x09, 0x0E, 0x0F, 0x46, 0x05,
                                        0x0B, 0x40, 0x42, 0x44, 0x4B, 0x4D, 0x49, 0x4E, 0x71, 0x71, 0x70};
    if (Word == nullptr || Section >= std::size(WORDS)) {
        return KEL_INVALID_PARAMETER;
    }
    *Word = WORDS[Section];
    return KEL_SUCCESS;
}
