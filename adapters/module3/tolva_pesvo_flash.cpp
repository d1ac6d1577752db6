// The newest module-3 model's flash layout: its module table (Shadow RAM, option ROM,
// netlist and NVM modules), the valid Shadow RAM bank and each module's active bank in
// the flash and in an image, a module inside a combined image, the flash-size discovery
// and the mapping and identification step of initialisation.
#include "adapters/module3/tolva_pesvo_flash.h"

#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pesvo_bit_bang.h"
#include "adapters/module3/tolva_pesvo_blank.h"
#include "adapters/module3/tolva_pesvo_flash_read.h"
#include "adapters/module3/tolva_pesvo_nvm.h"
#include "adapters/module3/tolva_pesvo_update.h"
#include "adapters/module3/tolva_pesvo_validate.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_RESULT = 0x40000;
constexpr uint32_t MASK_MAP = 0x80200;
constexpr uint32_t SR_BANK_BYTES = 0x10000;
constexpr uint32_t SR_MODULE_BYTES = 0x10000;
constexpr uint16_t PESVO_FLASH_ID = 0xFAFA;
constexpr uint32_t FIRST_PROBE = 0x800000;
constexpr uint32_t FIRST_STEP = 0x400000;
constexpr uint32_t PROBES = 12;
constexpr uint32_t BIT_BANG_FLASH_BYTES = 4096;
constexpr uint32_t REG_FLASH_EXPOSURE = 0x11048;

// One row of the module table: its pointer word, size word and control-word bank bit.
struct PESVO_MODULE {
    uint32_t Module;
    uint8_t Pointer;
    uint8_t SizeWord;
    uint16_t SecondBankBit;
    const char* Name;
};
constexpr PESVO_MODULE MODULES[] = {
    {7, 0x44, 0x45, 0x08, " (OROM)"},
    {13, 0x46, 0x47, 0x10, " (NETLIST)"},
    {14, 0x42, 0x43, 0x20, " (NVM)"},
};

const PESVO_MODULE* Row(uint32_t Module)
{
    for (const PESVO_MODULE& row : MODULES) {
        if (row.Module == Module) {
            return &row;
        }
    }
    return nullptr;
}

uint32_t PointerBytes(uint16_t Value) { return (Value & 0x8000) != 0 ? (Value & 0x7FFFu) * 4096 : Value * 2u; }
bool BankValid(uint16_t Control) { return (Control & 0xC0) == 0x40; }

uint16_t ImageWord(const uint8_t* Image, uint32_t Byte) { return static_cast<uint16_t>(Image[Byte] | Image[Byte + 1] << 8); }

}  // namespace

bool _KelPesvoIsFlashModuleSupported(KEL_ADAPTER_HANDLE, uint32_t Module) { return Module == 0 || Row(Module) != nullptr; }

KEL_STATUS _KelPesvoGetFlashModulePointerOffset(KEL_ADAPTER_HANDLE, uint32_t Module, uint8_t* Word)
{
    const PESVO_MODULE* row = Row(Module);
    if (row == nullptr || Word == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Word = row->Pointer;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Bytes)
{
    if (Bytes == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Module == 0) {
        *Bytes = SR_MODULE_BYTES;
        return KEL_SUCCESS;
    }
    const PESVO_MODULE* row = Row(Module);
    if (row == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t size = 0;
    const KEL_STATUS status = KelReadEeprom16(Handle, row->SizeWord, &size);
    *Bytes = size * 4096u;
    return status;
}

KEL_STATUS _KelPesvoGetFlashModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Offset)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    const PESVO_MODULE* row = Row(Module);
    if (Offset == nullptr || (Module != 0 && row == nullptr)) {
        return KEL_INVALID_PARAMETER;
    }
    if (Module == 0) {
        const KEL_STATUS status = _KelPesvoGetShadowRamValidBankOffset(Handle, Offset);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Failed to get Shadow Ram offset.\n");
        }
        return status;
    }
    uint16_t pointer = 0;
    uint16_t control = 0;
    uint32_t size = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, row->Pointer, &pointer);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to read module (%d) pointer\n", Module);
        return status;
    }
    if ((status = KelReadEeprom16(Handle, 0, &control)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to read NVM Control Word.\n");
        return status;
    }
    if ((status = _KelPesvoGetFlashModuleSize(Handle, Module, &size)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to read Module size.\n");
        return status;
    }
    *Offset = PointerBytes(pointer) + ((control & row->SecondBankBit) != 0 ? size : 0);
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoGetShadowRamValidBankOffsetFromImage(KEL_ADAPTER_HANDLE, const uint8_t* Image, uint32_t ImageBytes,
                                                         uint32_t* Offset)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Image == nullptr || ImageBytes == 0 || Offset == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Both banks' first words must lie in the image.
    if (ImageBytes < SR_BANK_BYTES + 2) {
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    const bool valid0 = BankValid(ImageWord(Image, 0));
    const bool valid1 = BankValid(ImageWord(Image, SR_BANK_BYTES));
    if (valid0 == valid1) {
        KelDebugPrint(MASK_RESULT, "ERROR: both banks marked %s\n", valid0 ? "valid" : "not valid");
        return 0xC86A200F;
    }
    *Offset = valid0 ? 0 : SR_BANK_BYTES;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoGetFlashModuleSizeFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                                 uint32_t ImageBytes, uint32_t* Bytes)
{
    if (Bytes == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Module == 0) {
        *Bytes = SR_MODULE_BYTES;
        return KEL_SUCCESS;
    }
    const PESVO_MODULE* row = Row(Module);
    if (row == nullptr) {
        return KEL_SUCCESS;
    }
    uint32_t bank = 0;
    const KEL_STATUS status = _KelPesvoGetShadowRamValidBankOffsetFromImage(Handle, Image, ImageBytes, &bank);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (bank + 2u * row->SizeWord + 2 > ImageBytes) {
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    *Bytes = ImageWord(Image, bank + 2u * row->SizeWord) * 4096u;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoGetFlashModuleOffsetFromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageBytes,
                                                  uint32_t Module, uint32_t* Offset)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    const PESVO_MODULE* row = Row(Module);
    if (Offset == nullptr || (Module != 0 && row == nullptr)) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t bank = 0;
    KEL_STATUS status = _KelPesvoGetShadowRamValidBankOffsetFromImage(Handle, Image, ImageBytes, &bank);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to get Shadow Ram offset from image.\n");
        return status;
    }
    if (Module == 0) {
        *Offset = bank;
        return KEL_SUCCESS;
    }
    if (bank + 2u * row->Pointer + 2 > ImageBytes) {
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    const uint32_t first = PointerBytes(ImageWord(Image, bank + 2u * row->Pointer));
    const uint16_t control = ImageWord(Image, bank);
    KelDebugPrint(MASK_RESULT, "Module 0x%X%s offset in image: 0x%X\n", Module, row->Name, first);
    uint32_t size = 0;
    if ((status = _KelPesvoGetFlashModuleSizeFromBuffer(Handle, Module, Image, ImageBytes, &size)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to read Module size from image.\n");
        return status;
    }
    *Offset = first + ((control & row->SecondBankBit) != 0 ? size : 0);
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoGetModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, uint32_t Module, void* ImageData,
                                            uint32_t ImageBytes, void** Address, uint32_t* Size)
{
    auto* Image = static_cast<uint8_t*>(ImageData);
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!_KelPesvoIsFlashModuleSupported(Handle, Module) || Address == nullptr || Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    uint32_t offset = 0;
    if (_KelPesvoGetFlashModuleSizeFromBuffer(Handle, Module, Image, ImageBytes, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to read Module size from image.\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    if (_KelPesvoGetFlashModuleOffsetFromImage(Handle, Image, ImageBytes, Module, &offset) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to read Module offset from image.\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    if (offset > ImageBytes) {
        KelDebugPrint(MASK_RESULT, "ERROR: Module offset = %x exceeds buf size = %x\n", offset, ImageBytes);
        return KEL_INVALID_PARAMETER;
    }
    // The module must end inside the image too.
    if (uint64_t{offset} + size > ImageBytes) {
        KelDebugPrint(MASK_RESULT, "ERROR: Module offset = %x exceeds buf size = %x\n", offset + size, ImageBytes);
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    *Address = Image + offset;
    *Size = size;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoDiscoverFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Bytes)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (_KelPesvoGetFlashMode(Handle) == PESVO_NVM_MODE_BLANK_BIT_BANG) {
        *Bytes = BIT_BANG_FLASH_BYTES;
        return KEL_SUCCESS;
    }
    const PESVO_FLASH_HOLD flash(Handle, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    const bool controller = _KelPesvoGetFlashMode(Handle) == PESVO_NVM_MODE_BLANK_CONTROLLER;
    uint32_t probe = FIRST_PROBE;
    uint32_t step = FIRST_STEP;
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t count = 0; count < PROBES; count++) {
        uint32_t value = 0;
        status = controller ? _KelPesvoSpiReadFlashDwords(Handle, probe, reinterpret_cast<uint8_t*>(&value), 4)
                            : _KelPesvoReadFlash32(Handle, probe, &value);
        KelDebugPrint(MASK_RESULT, "%s (0x%X) 0x%X/0x%X\n", __func__, probe, step, status);
        if (count + 1 == PROBES) {
            break;
        }
        probe = status == KEL_SUCCESS ? probe + step : probe - step;
        step /= 2;
    }
    *Bytes = status == KEL_SUCCESS ? probe + 0x1000 : (probe == 0x1000 ? 0 : probe);
    KelDebugPrint(MASK_RESULT, "Estimated flash size: 0x%X\n", *Bytes);
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoMapAndIdFlash(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    flash.FlashId = PESVO_FLASH_ID;
    flash.SerialFlashId = PESVO_FLASH_ID;
    _KelPesvoAssignFlashFunctions(Adapter);
    uint32_t size = 0;
    const KEL_STATUS status = _KelPesvoDiscoverFlashSize(Adapter, &size);
    if (status == KEL_SUCCESS) {
        flash.ImageFlashSize = size;
        flash.FlashSize = size;
        KelDebugPrint(MASK_MAP, "Flash was not mapped as there is no such necessity.\n");
        KelDebugPrint(MASK_MAP, "Flash ID: 0x%04X Size: 0x%08X.\n", flash.FlashId, flash.FlashSize);
        return KEL_SUCCESS;
    }
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Adapter);
    if (flash.PhysicalAddress == 0 || context == nullptr || context->FlashInBarFallback == 0) {
        KelDebugPrint(MASK_MAP, "ERROR: Flash could not be accessed: %s\n", KelGetStatusDescription(status));
        return status;
    }
    // The flash the BAR exposes: 64 KiB << n, less 1 MiB without bit 2.
    KelDebugPrint(MASK_MAP, "Trying to map flash exposed in BAR.\n");
    const uint32_t exposure = KelGetMacRegister32(Adapter, REG_FLASH_EXPOSURE);
    const uint32_t n = (exposure >> 6) & 0x7;
    const bool full = (exposure & 0x4) != 0;
    if (n <= 4) {
        flash.FlashSize = 0;
        flash.ImageFlashSize = 0;
        KelDebugPrint(MASK_MAP, "ERROR: Invalid size of the flash exposed in BAR.\n");
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    const uint32_t bytes = n == 7 ? (full ? 0xF00000 : 0x700000) : (0x10000u << n) - (full ? 0 : 0x100000);
    KelDebugPrint(MASK_MAP, "Size of the flash exposed in BAR: 0x%08X\n", bytes);
    flash.FlashSize = bytes;
    flash.ImageFlashSize = bytes;
    void* mapped = nullptr;
    uint32_t length = bytes;
    const KEL_STATUS mappedStatus = KelMmapAddress(&mapped, flash.PhysicalAddress, &length);
    if (mappedStatus != KEL_SUCCESS) {
        KelDebugPrint(MASK_MAP, "ERROR: Flash mapping failed.\n");
        return mappedStatus;
    }
    flash.MappedAddress = mapped;
    KelDebugPrint(MASK_MAP, "Flash was mapped.\n");
    _KelPesvoAssignFlashFunctions(Adapter);
    return KEL_SUCCESS;
}

void _KelPesvoAssignFlashFunctions(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_ADAPTER_OPERATIONS& ops = Adapter->Operations;
    const uint32_t mode = _KelPesvoGetFlashMode(Adapter);
    // Single reads: through the controller where it is the way to the flash (modes 1 and
    // 4), else through the firmware; a mapped window beats both.
    const bool controller = mode == 1 || mode == PESVO_NVM_MODE_BLANK_CONTROLLER;
    if (Adapter->FlashInfo.MappedAddress != nullptr) {
        ops.KelReadFlash8 = _KelMemReadFlash8;
        ops.KelReadFlash16 = _KelMemReadFlash16;
        ops.KelReadFlash32 = _KelMemReadFlash32;
    } else if (controller) {
        ops.KelReadFlash8 = _KelPesvoSpiReadFlash8;
        ops.KelReadFlash16 = _KelPesvoSpiReadFlash16;
        ops.KelReadFlash32 = _KelPesvoSpiReadFlash32;
    } else {
        ops.KelReadFlash8 = _KelPesvoReadFlash8;
        ops.KelReadFlash16 = _KelPesvoReadFlash16;
        ops.KelReadFlash32 = _KelPesvoReadFlash32;
    }
    if (controller) {
        ops.KelGetFlashSize = _KelPesvoSpiGetFlashSize;
        ops.KelEraseFlashImage = _KelPesvoSpiEraseFlashImage;
        ops.KelWriteFlashImage = _KelPesvoSpiWriteFlashImage;
        ops.KelWriteFlashImageEx = _KelPesvoSpiWriteFlashImageEx;
    }
    if (mode == 0 || mode == 1) {
        ops.KelWriteSharedFlashImageEx = _KelPesvoWriteSharedFlashImageEx;
    } else if (mode == PESVO_NVM_MODE_BLANK_CONTROLLER) {
        ops.KelWriteSharedFlashImageEx = _KelPesvoSpiWriteSharedFlashImageEx;
    } else if (mode == PESVO_NVM_MODE_BLANK_BIT_BANG) {
        ops.KelEraseFlashImage = _KelPesvoBitBangEraseFlashImage;
        ops.KelWriteFlashImage = _KelPesvoBitBangWriteFlashImage;
        ops.KelWriteSharedFlashImageEx = _KelPesvoBitBangWriteSharedFlashImageEx;
        ops.KelVerifyFlash = _KelPesvoBitBangVerifyFlash;
        ops.KelReadFlashImage = _KelPesvoBitBangReadFlashImage;
    }
    if (mode != PESVO_NVM_MODE_BLANK_BIT_BANG) {
        ops.KelReadFlashImage = _KelPesvoReadFlashImageByPages;
    }
    ops.KelEraseFlashRegion = nullptr;
    ops.KelWriteFlashRegion = nullptr;
    // The set every mode has.
    ops.KelWriteActivate = _KelPesvoWriteActivate;
    ops.KelActivateNewFirmware = _KelPesvoActivateNewFirmware;
    ops.KelValidateImageForUpdate = _KelPesvoValidateImageForUpdate;
    ops.KelValidateModuleForUpdate = _KelPesvoValidateModuleForUpdate;
    ops.KelIsFlashModuleSigned = _KelPesvoIsFlashModuleSigned;
    ops.KelIsFlashModuleSupported = _KelPesvoIsFlashModuleSupported;
    ops.KelGetFlashModuleSizeFromBuffer = _KelPesvoGetFlashModuleSizeFromBuffer;
    ops.KelGetModuleFromComboImage = _KelPesvoGetModuleFromComboImage;
    // The module services need a firmware that writes the NVM; in the other modes they are
    // emptied, as the table may still hold them from a fill in an earlier mode.
    const bool firmware = mode == 0 || mode == 1;
    ops.KelGetFlashModuleSize = firmware ? _KelPesvoGetFlashModuleSize : nullptr;
    ops.KelGetFlashModulePointerOffset = firmware ? _KelPesvoGetFlashModulePointerOffset : nullptr;
    ops.KelGetFlashModuleOffset = firmware ? _KelPesvoGetFlashModuleOffset : nullptr;
    ops.KelReadFlashModule = firmware ? _KelPesvoReadFlashModule : nullptr;
    ops.KelUpdateFlashModuleEx = firmware ? _KelPesvoUpdateFlashModuleEx : nullptr;
    ops.KelReadFlashBuffer = firmware ? _KelPesvoReadFlashBuffer : nullptr;
}
