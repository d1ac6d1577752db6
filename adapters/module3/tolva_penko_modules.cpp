// The Penko family's flash modules: sizes from an image's Shadow RAM, a module located in
// a combined image, module reads through the host interface, the write through the free
// provisioning area with the firmware's apply (and its switch to a new firmware, whose
// start counter the driver waits for), updates at an offset and the protected image walk.
#include "adapters/module3/tolva_penko_modules.h"

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_flash_modules.h"
#include "adapters/module3/tolva_hostif_flash.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_module_update.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_FLASH = 0x80000;

constexpr KEL_STATUS KEL_STATUS_AUTHENTICATION_FAILED = 0xC86A2039;
constexpr KEL_STATUS KEL_STATUS_AUTHENTICATION_TIMEOUT = 0xC86A203B;
constexpr KEL_STATUS KEL_STATUS_FLASH_TOO_SMALL_FOR_IMAGE = 0xC86A203F;
constexpr KEL_STATUS KEL_STATUS_UPDATE_IN_PROGRESS = 0xC86A2044;
constexpr KEL_STATUS KEL_STATUS_MODULE_UPDATE_FAILED = 0xC86A2F00;

constexpr uint32_t BANK_BYTES = 0x4000;
constexpr uint32_t SMALLEST_IMAGE = 0x8000;
constexpr uint32_t WORD_FPA_SIZE = 65;
constexpr uint32_t SECTOR_BYTES = 4096;

constexpr uint32_t MODULE_SHADOW_RAM = 0;
constexpr uint32_t MODULE_OPTION_ROM = 7;
constexpr uint32_t MODULE_PHY = 9;
constexpr uint32_t MODULE_FIRMWARE = 21;
constexpr uint32_t MODULE_PENKOEM_22 = 22;
constexpr uint32_t MODULE_FPA = 30;
constexpr uint32_t NO_MODULE_STATUS = 28;
constexpr uint32_t PHY_MODULE_MINIMUM = 1536;  // its version word sits at bytes 1534 and 1535
constexpr uint16_t WORD_PHY_VERSION = 25;

constexpr uint8_t APPLY_MODULE = 0x34;
constexpr uint8_t FIRMWARE_SWITCH = 0x38;
constexpr uint32_t APPLY_TIMEOUT = 5000;
constexpr uint32_t REG_FIRMWARE_STARTS = 0x15F40;
constexpr uint32_t SWITCH_POLLS = 200;
constexpr uint32_t SWITCH_SETTLE_MILLISECONDS = 1000;
constexpr uint32_t UPDATE_IN_PROGRESS = 1u << 9;

uint16_t ImageWord(const uint8_t* Image, uint32_t Byte) { return static_cast<uint16_t>(Image[Byte] | Image[Byte + 1] << 8); }

tolva_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? &context->Hardware : nullptr;
}

// The image-update bit of the software/firmware synchronisation register, set while a
// module goes into the provisioning area and cleared on every path after.
class UpdateInProgress {
public:
    explicit UpdateInProgress(KEL_ADAPTER_HANDLE Handle) : Handle(Handle)
    {
        const tolva_hw* hw = HwOf(Handle);
        Register = hw != nullptr ? tolva_mval(hw, TOLVA_MVAL_SWFW_SYNC) : 0x10160;
    }
    UpdateInProgress(const UpdateInProgress&) = delete;
    UpdateInProgress& operator=(const UpdateInProgress&) = delete;
    ~UpdateInProgress()
    {
        if (Set) {
            KelWriteMacRegister32(Handle, Register, KelGetMacRegister32(Handle, Register) & ~UPDATE_IN_PROGRESS);
        }
    }
    bool Start()
    {
        const uint32_t value = KelGetMacRegister32(Handle, Register);
        if ((value & UPDATE_IN_PROGRESS) != 0) {
            return false;
        }
        KelWriteMacRegister32(Handle, Register, value | UPDATE_IN_PROGRESS);
        Set = true;
        return true;
    }

private:
    KEL_ADAPTER_HANDLE Handle;
    uint32_t Register;
    bool Set = false;
};

// The PHY module's version word lies at its bytes 1534 and 1535: a shorter one would be
// read past its end once applied, so it is refused before anything is written.
bool PhyModuleTooShort(uint32_t Module, uint32_t Length) { return Module == MODULE_PHY && Length < PHY_MODULE_MINIMUM; }

KEL_STATUS WriteModuleFailed(KEL_STATUS Status)
{
    KelDebugPrint(MASK_FLASH, "Error: _KelPenkoWriteFlashModule returned %x\n", Status);
    return Status;
}

// Whole dwords through the host interface's reads, the last 1-3 bytes one by one.
KEL_STATUS ReadModuleBytes(KEL_ADAPTER_HANDLE Handle, uint32_t At, uint8_t* Buffer, uint32_t Length)
{
    const uint32_t whole = Length & ~3u;
    KEL_STATUS status = whole != 0 ? _KelTolvaHostIfReadFlashData(Handle, At, whole, Buffer, nullptr, 100) : KEL_SUCCESS;
    for (uint32_t i = whole; i < Length && status == KEL_SUCCESS; i++) {
        status = _KelTolvaHostIfReadFlash8(Handle, At + i, &Buffer[i]);
    }
    return status;
}

constexpr KEL_TOLVA_MODULE_FAMILY PENKO_FAMILY = {
    BANK_BYTES,
    SMALLEST_IMAGE,
    true,
    KEL_INVALID_PARAMETER,
    0,
    KEL_STATUS_MODULE_UPDATE_FAILED | NO_MODULE_STATUS,
    ReadModuleBytes,
    _KelPenkoWriteFlashModule,
    PhyModuleTooShort,
    "_KelPenkoGetModuleFromComboImage",
    "_KelPenkoReadFlashModule",
    "_KelPenkoUpdateFlashModule",
    "_KelPenkoWriteProtectedFlashImageEx",
};

}  // namespace

KEL_STATUS _KelPenkoGetFlashModuleSizeFromBuffer(KEL_ADAPTER_HANDLE, uint32_t Module, const uint8_t* Image,
                                                 uint32_t ImageSize, uint32_t* Size)
{
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    switch (Module) {
    case MODULE_SHADOW_RAM: *Size = BANK_BYTES; return KEL_SUCCESS;
    case MODULE_PENKOEM_22: *Size = 8192; return KEL_SUCCESS;
    case MODULE_OPTION_ROM:
    case MODULE_PHY:
    case 12:
    case MODULE_FIRMWARE:
    case MODULE_FPA: {
        if (Image == nullptr || ImageSize < 2 * (WORD_FPA_SIZE + 1)) {
            return KEL_INVALID_PARAMETER;
        }
        const uint16_t units = ImageWord(Image, 2 * WORD_FPA_SIZE);
        if (units == 0 || units == 0xFFFF) {
            KelDebugPrint(MASK_FLASH, "Shadow RAM FPA size offset corrupted!\n");
            return KEL_STATUS_TOLVA_POINTERS_CORRUPTED;
        }
        *Size = uint32_t{units} * SECTOR_BYTES;
        return KEL_SUCCESS;
    }
    default: return KEL_INVALID_PARAMETER;
    }
}

KEL_STATUS _KelPenkoGetModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, uint32_t Module, void* Image, uint32_t ImageSize,
                                            void** ModuleData, uint32_t* ModuleSize)
{
    return _KelTolvaModuleFromComboImage(Handle, PENKO_FAMILY, Module, Image, ImageSize, ModuleData, ModuleSize);
}

KEL_STATUS _KelPenkoReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                                    uint32_t Length)
{
    return _KelTolvaReadModuleFromFlash(Handle, PENKO_FAMILY, Module, Offset, Buffer, Length);
}

uint8_t _KelTolvaGetHostIfModuleCode(uint32_t Module)
{
    switch (Module) {
    case MODULE_SHADOW_RAM: return 0xFF;
    case MODULE_OPTION_ROM: return 0xFE;
    case MODULE_PHY: return 0x05;
    case 12: return 0x06;
    case MODULE_FIRMWARE: return 0x01;
    case MODULE_PENKOEM_22: return 0x04;
    default: return 0;
    }
}

KEL_STATUS _KelTolvaHostIfFlashModuleUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    tolva_hw* hw = KelIsAdapterHandleValid(Handle) ? HwOf(Handle) : nullptr;
    if (hw == nullptr) {
        KelDebugPrint(MASK_FLASH, "%s: Invalid parameter - handle", __func__);
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint8_t code = _KelTolvaGetHostIfModuleCode(Module);
    KEL_STATUS status = KelAcquireFlashOwnership(Handle, true);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint8_t command[8] = {APPLY_MODULE, 0x01, 0x00, 0xFF, code, 0, 0, 0};
    const int32_t sent = tolva_host_interface_command(hw, command, sizeof(command), APPLY_TIMEOUT, true);
    KelReleaseFlashOwnership(Handle);
    if (sent != TOLVA_SUCCESS || command[2] != TOLVA_HI_STATUS_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error authenticating module 0x%02x\n", code);
        return KEL_STATUS_AUTHENTICATION_FAILED;
    }
    if (Module != MODULE_FIRMWARE) {
        return KEL_SUCCESS;
    }
    const uint32_t before = KelGetMacRegister32(Handle, REG_FIRMWARE_STARTS);
    uint8_t switchCommand[4] = {FIRMWARE_SWITCH, 0x00, 0x00, 0xFF};
    if (tolva_host_interface_command(hw, switchCommand, sizeof(switchCommand), 0, false) != TOLVA_SUCCESS) {
        return KEL_STATUS_AUTHENTICATION_FAILED;
    }
    for (uint32_t poll = 0; poll < SWITCH_POLLS; poll++) {
        if (KelGetMacRegister32(Handle, REG_FIRMWARE_STARTS) > before) {
            KelDebugPrint(MASK_FLASH, "Succesfully applied FW update\n");
            KelDelayMilliseconds(SWITCH_SETTLE_MILLISECONDS);
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(1);
    }
    return KEL_STATUS_AUTHENTICATION_TIMEOUT;
}

KEL_STATUS _KelPenkoWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data, uint32_t Length)
{
    const tolva_hw* hw = HwOf(Handle);
    if (Module == MODULE_PHY && hw != nullptr && hw->mac.emulation_platform != 0) {
        return KEL_SUCCESS;
    }
    if (Data == nullptr || Length == 0 || !KelIsFlashModuleSupported(Handle, Module)) {
        return WriteModuleFailed(KEL_INVALID_PARAMETER);
    }
    uint32_t area = 0;
    uint32_t room = 0;
    if (KelGetFlashModuleOffset(Handle, MODULE_FPA, &area) != KEL_SUCCESS) {
        return WriteModuleFailed(KEL_STATUS_RESOURCE_UNAVAILABLE);
    }
    if (KelGetFlashModuleSize(Handle, MODULE_FPA, &room) != KEL_SUCCESS) {
        return WriteModuleFailed(KEL_STATUS_FLASH_DOES_NOT_EXIST);
    }
    if (Length > room) {
        KelDebugPrint(MASK_FLASH, "Module too big for provisioning area.\n");
        return WriteModuleFailed(KEL_STATUS_FLASH_TOO_SMALL_FOR_IMAGE);
    }
    if (PhyModuleTooShort(Module, Length)) {
        return WriteModuleFailed(KEL_STATUS_FLASH_IMAGE_BAD);
    }
    KelDebugPrint(MASK_FLASH, "Upgrading NVM module - redirecting writes to 1st free area\n");
    KEL_LIBRARY_BUFFER<uint16_t> saved;
    uint32_t words = 0;
    if (Module == MODULE_FIRMWARE) {
        if (KelGetEepromSize(Handle, &words) != KEL_SUCCESS || (saved = _KelAllocateBuffer<uint16_t>(words)) == nullptr) {
            return WriteModuleFailed(KEL_STATUS_RESOURCE_ALLOCATION_FAILED);
        }
        const KEL_STATUS status = KelReadEepromBuffer16(Handle, 0, words, saved.get());
        if (status != KEL_SUCCESS) {
            return WriteModuleFailed(status);
        }
    }
    KelDebugPrint(MASK_FLASH, "Writing new image to free area\n");
    {
        UpdateInProgress update(Handle);
        if (!update.Start()) {
            KelDebugPrint(MASK_FLASH, "Another image update in progress, wait until it's finished and retry\n");
            return WriteModuleFailed(KEL_STATUS_UPDATE_IN_PROGRESS);
        }
        if (KelWriteFlashRegion(Handle, Data, Length, area, nullptr) != KEL_SUCCESS) {
            return WriteModuleFailed(KEL_STATUS_FLASH_WRITE_FAILED);
        }
    }
    KEL_STATUS status = _KelTolvaHostIfFlashModuleUpdate(Handle, Module);
    if (status != KEL_SUCCESS) {
        return WriteModuleFailed(status);
    }
    if (Module == MODULE_PHY) {
        status = KelWriteEeprom16(Handle, WORD_PHY_VERSION, static_cast<uint16_t>(Data[1534] << 8 | Data[1535]));
        KelReinitializePhy(Handle);
    } else if (Module == MODULE_FIRMWARE) {
        KelDebugPrint(MASK_FLASH, "Reverting MAC Address and RW words\n");
        status = KelWriteSharedEepromImage(Handle, saved.get(), words, 1, 0, nullptr);
    }
    return status != KEL_SUCCESS ? WriteModuleFailed(status) : KEL_SUCCESS;
}

KEL_STATUS _KelPenkoUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, const uint8_t* Data,
                                      uint32_t Length)
{
    return _KelTolvaUpdateModuleAt(Handle, PENKO_FAMILY, Module, Offset, Data, Length);
}

KEL_STATUS _KelPenkoWriteProtectedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    return _KelTolvaWriteImageModules(Handle, PENKO_FAMILY, Image, Length, Flags, Progress);
}

KEL_STATUS _KelPenkoWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                    KEL_PROGRESS_CALLBACK Progress)
{
    return _KelPenkoWriteProtectedFlashImageEx(Handle, Image, Length, 0, Progress);
}
