// The newest module-3 model's flash while no firmware runs, over the shared flash-controller
// driver: single reads, sectors, the whole image written or erased under write ownership,
// a MAC address written in place, the valid Shadow RAM bank and its checksum, and the
// Shadow RAM word reader every NVM service of the model uses.
#include "adapters/module3/tolva_pesvo_blank.h"

#include <vector>

#include "adapters/module3/tolva_aci_link_services.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_flash.h"
#include "adapters/module3/tolva_pesvo_flash.h"
#include "adapters/module3/tolva_pesvo_nvm.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_RESULT = 0x40000;

constexpr uint32_t SR_BANK_BYTES = 0x10000;

bool BankValid(uint16_t Control) { return (Control & 0xC0) == 0x40; }

KEL_STATUS SetPhyInterface(KEL_ADAPTER_HANDLE Handle, bool Acquire)
{
    return _KelPesvoSetPhyInterfaceOwnership(Handle, Acquire, Acquire);
}

// A valid image in the flash gives its MAC addresses to the image written over it.
KEL_STATUS KeepFlashMacs(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length)
{
    void* module = nullptr;
    uint32_t size = 0;
    if (_KelPesvoGetModuleFromComboImage(Handle, 0, Image, Length, &module, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Problem getting SR module pointer\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    KEL_STATUS status = _KelPesvoWriteMacAddressToImage(Handle, static_cast<uint16_t*>(module), size / 2);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Can not update image to write");
        return status;
    }
    if ((status = _KelPesvoUpdateChecksumInBuffer(Handle, Image, Length)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Can not update checksum in image");
    }
    return status;
}

KEL_STATUS ReadValue(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Width, uint32_t* Value)
{
    return _KelFlashControllerReadValue(Handle, PESVO_FLASH_CONTROLLER, Offset, Width, Value);
}

}  // namespace

const KEL_FLASH_CONTROLLER_FAMILY PESVO_FLASH_CONTROLLER = {MASK_RESULT, _KelPesvoSpiGetFlashSize,
                                                            _KelPesvoSpiGetShadowRamValidBankOffset, SetPhyInterface,
                                                            KeepFlashMacs};

KEL_STATUS _KelPesvoSpiReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    uint32_t value = 0;
    const KEL_STATUS status = ReadValue(Handle, Offset, 1, &value);
    if (status == KEL_SUCCESS) {
        *Value = static_cast<uint8_t>(value);
    }
    return status;
}

KEL_STATUS _KelPesvoSpiReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    uint32_t value = 0;
    const KEL_STATUS status = ReadValue(Handle, Offset, 2, &value);
    if (status == KEL_SUCCESS) {
        *Value = static_cast<uint16_t>(value);
    }
    return status;
}

KEL_STATUS _KelPesvoSpiReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return ReadValue(Handle, Offset, 4, Value);
}

KEL_STATUS _KelPesvoSpiGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (Size == nullptr || context == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_FLASH_INFO& flash = Handle->FlashInfo;
    // The flash is identified (and its size found) once, as the other flash slots do.
    KEL_STATUS status = KEL_SUCCESS;
    if (context->FlashIdentified == 0) {
        uint32_t identified = 0;
        if ((status = _KelTolvaGetFlashSize(Handle, &identified)) != KEL_SUCCESS) {
            *Size = flash.FlashSize;
            return status;
        }
    }
    if (context->FlashMode != 0 && context->FlashSizeUpdated == 0) {
        uint32_t discovered = 0;
        status = _KelPesvoDiscoverFlashSize(Handle, &discovered);
        if (status == KEL_SUCCESS) {
            flash.ImageFlashSize = discovered;
            KelDebugPrint(MASK_RESULT, "Flash size updated to: 0x%X (debug mode ON).\n", discovered);
            context->FlashSizeUpdated = 1;
            // The window is mapped again over what the part really holds.
            flash.FlashSize = discovered;
            KelDebugPrint(MASK_RESULT, "%s: Flash was re-mapped.\n", __func__);
        }
    }
    *Size = flash.FlashSize;
    KelDebugPrint(MASK_RESULT, "Usable flash size: 0x%X\n", *Size);
    return status;
}

KEL_STATUS _KelPesvoSpiWriteFlashBlock(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint8_t* Data, uint32_t Count)
{
    return _KelFlashControllerProgram(Handle, PESVO_FLASH_CONTROLLER, Offset, Data, Count);
}

KEL_STATUS _KelPesvoSpiWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint8_t* Data)
{
    if (Data == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    return _KelPesvoSpiWriteFlashBlock(Handle, Offset, Data, 4);
}

KEL_STATUS _KelPesvoSpiEraseFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector)
{
    return _KelFlashControllerEraseSector(Handle, PESVO_FLASH_CONTROLLER, Sector);
}

KEL_STATUS _KelPesvoSpiReadFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, uint8_t* Buffer, uint32_t* Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    return _KelFlashControllerReadSector(Handle, PESVO_FLASH_CONTROLLER, Sector, Buffer, Length);
}

KEL_STATUS _KelPesvoSpiWriteFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, const uint8_t* Data, uint32_t Length)
{
    return _KelFlashControllerWriteSector(Handle, PESVO_FLASH_CONTROLLER, Sector, Data, Length);
}

KEL_STATUS _KelPesvoSpiWriteFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                         uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (_KelTolvaGetInterface(Handle) == nullptr || Image == nullptr || Length == 0) {
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_FLASH_HOLD flash(Handle, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    return _KelFlashControllerWriteImage(Handle, PESVO_FLASH_CONTROLLER, Image, Length, Flags, Progress);
}

KEL_STATUS _KelPesvoSpiWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                       KEL_PROGRESS_CALLBACK Progress)
{
    return _KelPesvoSpiWriteFlashImageEx(Handle, Image, Length, 0, Progress);
}

KEL_STATUS _KelPesvoSpiWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    return _KelPesvoSpiWriteFlashImageEx(Handle, Image, Length, Flags, Progress);
}

KEL_STATUS _KelPesvoSpiEraseFlashImage(KEL_ADAPTER_HANDLE Handle)
{
    const PESVO_FLASH_HOLD flash(Handle, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    uint32_t size = 0;
    const KEL_STATUS status = KelGetFlashSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Get flash size failed.\n");
        return status;
    }
    return _KelFlashControllerEraseSectors(Handle, PESVO_FLASH_CONTROLLER, size);
}

KEL_STATUS _KelPesvoSpiGetShadowRamValidBankOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset)
{
    if (Offset == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t first = 0;
    uint16_t second = 0;
    KEL_STATUS status = _KelPesvoSpiReadFlash16(Handle, 0, &first);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Flash read failed\n");
        return status;
    }
    if ((status = _KelPesvoSpiReadFlash16(Handle, SR_BANK_BYTES, &second)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: flash read failed\n");
        return status;
    }
    if (BankValid(first) == BankValid(second)) {
        KelDebugPrint(MASK_RESULT, "ERROR: both banks marked %s\n", BankValid(first) ? "valid" : "not valid");
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    *Offset = BankValid(first) ? 0 : SR_BANK_BYTES;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoSpiWriteMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Mac,
                                              uint32_t Index)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s (MAC Address type: %d)\n", __func__, Type);
    if (Mac == nullptr || Type == 1 || Type == 2 || Type == 7 || Type == 8 || Type == 9) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t word = 0;
    KEL_STATUS status = _KelPesvoGetMacAddressOffset(Handle, Type, Index, &word, nullptr, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to get MAC address offset\n");
        return status;
    }
    // The word is the Shadow RAM's: it lies in the bank that is valid now.
    uint32_t bank = 0;
    if ((status = _KelPesvoSpiGetShadowRamValidBankOffset(Handle, &bank)) != KEL_SUCCESS) {
        return status;
    }
    return _KelFlashControllerPatch(Handle, PESVO_FLASH_CONTROLLER, bank + 2 * word, Mac, 6,
                                    "ERROR: Failed to read Flash sector\n", "ERROR: Failed to replace Flash sector\n");
}

KEL_STATUS _KelPesvoSpiCalculateChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    return _KelFlashControllerCalculateChecksum(Handle, PESVO_FLASH_CONTROLLER, Checksum);
}

KEL_STATUS _KelPesvoSpiUpdateChecksum(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    return _KelFlashControllerUpdateChecksum(Handle, PESVO_FLASH_CONTROLLER);
}

KEL_STATUS _KelPesvoReadImageOrDeviceWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value,
                                          const uint16_t* Image, uint32_t ImageWords)
{
    if (Image != nullptr) {
        if (Word >= ImageWords) {
            return KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
        }
        *Value = Image[Word];
        return KEL_SUCCESS;
    }
    if (_KelPesvoGetFlashMode(Handle) != PESVO_NVM_MODE_BLANK_CONTROLLER) {
        return KelReadEeprom16(Handle, Word, Value);
    }
    uint32_t bank = 0;
    const KEL_STATUS status = _KelPesvoGetShadowRamValidBankOffset(Handle, &bank);
    return status != KEL_SUCCESS ? status : KelReadFlash16(Handle, bank + 2 * Word, Value);
}

KEL_STATUS _KelPesvoSetAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint32_t, uint8_t* Mac)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    return KelWriteMacAddressToEeprom(Handle, 0, Mac);
}

KEL_STATUS _KelPesvoReadAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* Mac)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    return KelReadMacAddressFromEeprom(Handle, 0, Mac);
}
