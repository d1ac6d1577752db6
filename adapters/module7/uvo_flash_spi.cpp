// Module 7's register-level flash access for a flash the firmware cannot serve (blank, or
// in NVM mode 1), over the shared flash-controller driver: the family's usable size, write
// ownership around the whole-flash operations, the MAC addresses kept by an image write,
// MAC address writes into the valid Shadow RAM bank, an image's PFA checksum and the
// external PHY interface the firmware is told about.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "adapters/module7/uvo_eeprom.h"
#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_flash_spi.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_nvm.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;

constexpr uint8_t PHY_ACCESS_FULL = 24;
constexpr uint8_t PHY_ACCESS_RELEASE = 0;
constexpr uint16_t PFA_CHECKSUM_TLV = 0x3F;

// Write ownership for a whole-flash operation, unless held: given back when it ends.
class WriteOwnership {
public:
    explicit WriteOwnership(KEL_ADAPTER_HANDLE Handle) : Handle_(Handle)
    {
        uvo_module_context* context = _KelUvoGetContext(Handle);
        if (context != nullptr && context->module.nvm_owned == 0) {
            Status_ = KelAcquireFlashOwnership(Handle, true);
            Taken_ = Status_ == KEL_SUCCESS;
        }
    }
    ~WriteOwnership()
    {
        if (Taken_) {
            KelReleaseFlashOwnership(Handle_);
        }
    }
    WriteOwnership(const WriteOwnership&) = delete;
    WriteOwnership& operator=(const WriteOwnership&) = delete;
    KEL_STATUS Status() const { return Status_; }

private:
    KEL_ADAPTER_HANDLE Handle_;
    KEL_STATUS Status_ = KEL_SUCCESS;
    bool Taken_ = false;
};

KEL_STATUS SetPhyInterface(KEL_ADAPTER_HANDLE Handle, bool Acquire)
{
    return _KelUvoSetExternalPhyAccess(Handle, Acquire, Acquire);
}

// The words of the image's valid Shadow RAM bank; Failure is logged when there is none.
KEL_STATUS ImageShadowRam(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size, const char* Failure,
                          uint16_t** Words, uint32_t* Count)
{
    uint32_t bank = 0;
    const KEL_STATUS status = _KelUvoGetShadowRamValidBankOffsetFromImage(Handle, Image, Size, &bank);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "%s", Failure);
        return status;
    }
    *Words = reinterpret_cast<uint16_t*>(Image + bank);
    *Count = std::min(UVO_SR_BANK_BYTES, Size - bank) / 2;
    return KEL_SUCCESS;
}

// The device's MAC addresses copied into the image's Shadow RAM, its checksum fixed.
KEL_STATUS KeepFlashMacs(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size)
{
    uint16_t* words = nullptr;
    uint32_t count = 0;
    KEL_STATUS status = ImageShadowRam(Handle, Image, Size, "ERROR: Problem getting SR module pointer\n", &words, &count);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((status = _KelUvoWriteMacAddressToImage(Handle, words, count)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Can not update image to write");
    } else if ((status = _KelUvoUpdateChecksumInBuffer(Handle, Image, Size)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Can not update checksum in image");
    }
    return status;
}

}  // namespace

const KEL_FLASH_CONTROLLER_FAMILY UVO_FLASH_CONTROLLER = {MASK_FLASH, _KelUvoSpiGetFlashSize,
                                                          _KelUvoSpiGetShadowRamValidBankOffset, SetPhyInterface,
                                                          KeepFlashMacs};

// ============================================================================ pages and sectors

KEL_STATUS _KelUvoSpiWriteFlashDwords(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint32_t* Buffer,
                                      uint32_t Count)
{
    return _KelFlashControllerProgram(Handle, UVO_FLASH_CONTROLLER, Offset, reinterpret_cast<const uint8_t*>(Buffer),
                                      Count);
}

// One aligned dword: a page write of four bytes.
KEL_STATUS _KelUvoSpiWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint32_t* Value)
{
    if (Value == nullptr || Offset % sizeof(uint32_t) != 0) {
        return KEL_INVALID_PARAMETER;
    }
    return _KelUvoSpiWriteFlashDwords(Handle, Offset, Value, sizeof(uint32_t));
}

KEL_STATUS _KelUvoSpiEraseFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector)
{
    return _KelFlashControllerEraseSector(Handle, UVO_FLASH_CONTROLLER, Sector);
}

KEL_STATUS _KelUvoSpiReadFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, uint8_t* Buffer, uint32_t* Length)
{
    return _KelFlashControllerReadSector(Handle, UVO_FLASH_CONTROLLER, Sector, Buffer, Length);
}

KEL_STATUS _KelUvoSpiWriteFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, const uint8_t* Buffer,
                                      uint32_t Length)
{
    return _KelFlashControllerWriteSector(Handle, UVO_FLASH_CONTROLLER, Sector, Buffer, Length);
}

// ============================================================================ reads and size

namespace {

KEL_STATUS ReadValue(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Width, uint32_t* Value)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return _KelFlashControllerReadValue(Handle, UVO_FLASH_CONTROLLER, Offset, Width, Value);
}

}  // namespace

KEL_STATUS _KelUvoSpiReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    uint32_t value = 0;
    const KEL_STATUS status = Value == nullptr ? KEL_INVALID_PARAMETER : ReadValue(Handle, Offset, 1, &value);
    if (status == KEL_SUCCESS) {
        *Value = static_cast<uint8_t>(value);
    }
    return status;
}

KEL_STATUS _KelUvoSpiReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    uint32_t value = 0;
    const KEL_STATUS status = Value == nullptr ? KEL_INVALID_PARAMETER : ReadValue(Handle, Offset, 2, &value);
    if (status == KEL_SUCCESS) {
        *Value = static_cast<uint16_t>(value);
    }
    return status;
}

KEL_STATUS _KelUvoSpiReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return Value == nullptr ? KEL_INVALID_PARAMETER : ReadValue(Handle, Offset, 4, Value);
}

KEL_STATUS _KelUvoSpiGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_module_state& module = context->module;
    KEL_FLASH_INFO& flash = Handle->FlashInfo;
    if (module.stored_nvm_mode != 0 && module.flash_size_updated == 0) {
        uint32_t size = 0;
        const KEL_STATUS status = _KelUvoDiscoverFlashSize(Handle, &size);
        if (status != KEL_SUCCESS) {
            return status;
        }
        KelDebugPrint(MASK_FLASH, "Flash size updated to: 0x%X (debug mode ON).\n", size);
        module.flash_size_updated = 1;
        if (flash.MappedAddress != nullptr) {
            KelUnmapAddress(flash.MappedAddress, flash.PhysicalAddress, flash.ImageFlashSize);
            flash.MappedAddress = nullptr;
            flash.ImageFlashSize = size;
            uint32_t length = size;
            if (KelMmapAddress(&flash.MappedAddress, flash.PhysicalAddress, &length) != KEL_SUCCESS) {
                flash.MappedAddress = nullptr;
            }
            KelDebugPrint(MASK_FLASH, "%s: Flash was re-mapped.\n", "_KelUvoSpiGetFlashSize");
        }
        flash.ImageFlashSize = size;
    }
    *Size = flash.ImageFlashSize;
    KelDebugPrint(MASK_FLASH, "Usable flash size: 0x%X\n", *Size);
    return KEL_SUCCESS;
}

// ============================================================================ whole flash

KEL_STATUS _KelUvoSpiEraseFlashImage(KEL_ADAPTER_HANDLE Handle)
{
    WriteOwnership ownership(Handle);
    if (ownership.Status() != KEL_SUCCESS) {
        return ownership.Status();
    }
    uint32_t size = 0;
    const KEL_STATUS status = _KelUvoSpiGetFlashSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Get flash size failed.\n");
        return status;
    }
    return _KelFlashControllerEraseSectors(Handle, UVO_FLASH_CONTROLLER, size);
}

KEL_STATUS _KelUvoSpiWriteFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t Flags,
                                       KEL_PROGRESS_CALLBACK Progress)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr || Size == 0) {
        return KEL_INVALID_PARAMETER;
    }
    WriteOwnership ownership(Handle);
    if (ownership.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Cannot read FW status\n");
        return ownership.Status();
    }
    return _KelFlashControllerWriteImage(Handle, UVO_FLASH_CONTROLLER, Image, Size, Flags, Progress);
}

KEL_STATUS _KelUvoSpiWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                     KEL_PROGRESS_CALLBACK Progress)
{
    return _KelUvoSpiWriteFlashImageEx(Handle, Image, Size, KEL_FLASH_IMAGE_DROP_FLASH_MACS, Progress);
}

// ============================================================================ checksums

KEL_STATUS _KelUvoSpiGetShadowRamValidBankOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset)
{
    if (Offset == nullptr) {
        KelDebugPrint(MASK_FLASH, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    std::array<uint16_t, 2> marks{};
    for (uint32_t bank = 0; bank < marks.size(); bank++) {
        const KEL_STATUS status = _KelUvoSpiReadFlash16(Handle, bank * UVO_SR_BANK_BYTES, &marks[bank]);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Flash read failed\n");
            return status;
        }
    }
    return _KelUvoPickShadowRamBank(marks[0], marks[1], Offset);
}

KEL_STATUS _KelUvoSpiCalculateChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum)
{
    return _KelFlashControllerCalculateChecksum(Handle, UVO_FLASH_CONTROLLER, Checksum);
}

KEL_STATUS _KelUvoSpiUpdateChecksum(KEL_ADAPTER_HANDLE Handle)
{
    return _KelFlashControllerUpdateChecksum(Handle, UVO_FLASH_CONTROLLER);
}

KEL_STATUS _KelUvoSpiWriteMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* MacAddress,
                                            uint32_t Index)
{
    KelDebugPrint(MASK_FLASH, "Entering %s (MAC Address type: %d)\n", "_KelUvoSpiWriteMacAddressByIndex",
                  static_cast<int>(Type));
    if (MacAddress == nullptr || Type == 1 || Type == 8) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t word = 0;
    KEL_STATUS status = _KelUvoGetMacAddressOffset(Handle, Type, Index, &word, nullptr, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to get MAC address offset\n");
        return status;
    }
    // The word lies in the valid bank, as for the checksum: with bank 2 valid, 64 KB on.
    uint32_t bank = 0;
    status = _KelUvoSpiGetShadowRamValidBankOffset(Handle, &bank);
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::array<uint8_t, 6> bytes{};
    std::memcpy(bytes.data(), MacAddress, bytes.size());
    if (Type == 5) {
        std::reverse(bytes.begin(), bytes.end());  // the PCIe serial address is stored reversed
    }
    return _KelFlashControllerPatch(Handle, UVO_FLASH_CONTROLLER, bank + word * 2, bytes.data(),
                                    static_cast<uint32_t>(bytes.size()), "ERROR: Failed to read Flash sector\n",
                                    "ERROR: Failed to replace Flash sector\n");
}

KEL_STATUS _KelUvoUpdateChecksumInBuffer(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size)
{
    uint16_t* words = nullptr;
    uint32_t count = 0;
    KEL_STATUS status = ImageShadowRam(Handle, Image, Size, "ERROR: Failed to get active ShadowRam\n", &words, &count);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint16_t pointer = 0;
    std::vector<uint16_t> pfa;
    status = _KelUvoReadPfaWords(Handle, words, count, &pointer, &pfa);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to read PFA module\n");
        return status;
    }
    uint32_t position = 0;
    status = _KelUvoFindPfaEntry(pfa, PFA_CHECKSUM_TLV, &position);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to get Checksum offset\n");
        return status;
    }
    uint16_t sum = 0;
    for (uint32_t i = 0; i < pfa.size(); i++) {
        if (i != position) {
            sum = static_cast<uint16_t>(sum + pfa[i]);
        }
    }
    const uint16_t checksum = static_cast<uint16_t>(UVO_SR_SW_CHECKSUM_BASE - sum);
    words[pointer + position] = checksum;
    KelDebugPrint(MASK_FLASH, "Calculated checksum 0x%X \n", checksum);
    return KEL_SUCCESS;
}

namespace {

// One PHY control code for the adapter's port and its PHY node, inside the Tools queue.
KEL_STATUS SendPhyControl(KEL_ADAPTER_HANDLE Handle, uint8_t Code)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    UvoNvmFrame frame(Handle);
    const KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    uvo_hw& hw = context->hw;
    const uint8_t lport = hw.port_info != nullptr ? hw.port_info->lport : 0;
    const uint8_t phy = context->module.phy_node_part_number != 0 ? context->module.ext_phy.phy_node_index : 0;
    return uvo_aq_set_phy_ctrl(&hw, lport, Code, phy, nullptr) == UVO_SUCCESS ? KEL_SUCCESS : KEL_STATUS_UVO_AQ_FAILED;
}

}  // namespace

KEL_STATUS _KelUvoSetExternalPhyAccess(KEL_ADAPTER_HANDLE Handle, bool Acquire, bool Full)
{
    return SendPhyControl(Handle, Acquire && Full ? PHY_ACCESS_FULL : Full ? 16 : Acquire ? 8 : PHY_ACCESS_RELEASE);
}

KEL_STATUS _KelUvoSetExternalPhyMode(KEL_ADAPTER_HANDLE Handle, bool First, bool Second)
{
    return SendPhyControl(Handle, First ? 33 : Second ? 34 : 32);
}
