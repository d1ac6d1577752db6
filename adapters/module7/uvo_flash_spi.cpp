// Module 7's register-level flash access for a flash the firmware cannot serve (blank, or
// in NVM mode 1): 64-byte page writes and 4 KB sector erases through the flash controller,
// sector reads and rewrites, the usable size, whole-flash erase and image write (keeping
// the device's MAC addresses), the Shadow RAM checksum recomputed in the flash, and MAC
// address writes into the valid Shadow RAM bank.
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


constexpr uint32_t SECTOR = UVO_FLASH_SECTOR_SIZE;

constexpr KEL_STATUS STATUS_NO_OWNERSHIP = 0xC86A2014;
constexpr KEL_STATUS STATUS_FLASH_WRITE_FAILED = 0xC86A2051;
constexpr KEL_STATUS STATUS_CHECKSUM_AREA = 0xC86A2038;

constexpr uint32_t IMAGE_KEEP_FLASH = 0x1;     // the image write does not erase first
constexpr uint32_t IMAGE_NO_PRESERVE = 0x200;  // nor keep the device's MAC addresses
constexpr uint32_t PROGRESS_STEP = 10000;
constexpr uint8_t PHY_ACCESS_FULL = 24;
constexpr uint8_t PHY_ACCESS_RELEASE = 0;
constexpr uint16_t PFA_CHECKSUM_TLV = 0x3F;

uint32_t Status(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t status = UVO_SPI_ERROR;
    if (_KelUvoReadRegister(Handle, UVO_REG_SPI_STATUS, &status) != KEL_SUCCESS) {
        status = UVO_SPI_ERROR;
    }
    return status;
}

bool InOnePage(uint32_t Offset, uint32_t Count)
{
    return Count != 0 && Count <= UVO_SPI_PAGE && Count % 4 == 0 && Offset / UVO_SPI_PAGE == (Offset + Count - 1) / UVO_SPI_PAGE;
}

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

}  // namespace

// ============================================================================ pages and sectors

KEL_STATUS _KelUvoSpiWriteFlashDwords(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint32_t* Buffer,
                                      uint32_t Count)
{
    if (Buffer == nullptr || !InOnePage(Offset, Count)) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t attempt = 1; attempt <= UVO_SPI_TRIES; attempt++) {
        if (attempt == UVO_SPI_TRIES) {
            KelDebugPrint(MASK_FLASH, "Maximum write trials achieved\n");
        }
        KelDebugPrint(MASK_FLASH, "Write flash: offset 0x%X, size %dB.\n", Offset, static_cast<int>(Count));
        if (_KelUvoSpiWaitNotBusy(Handle, UVO_SPI_WAIT_US, 100) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Write flash not started - flash is busy.\n");
            return STATUS_NO_OWNERSHIP;
        }
        _KelUvoWriteRegister(Handle, UVO_REG_SPI_OPERATION, UVO_SPI_OP_WRITE);
        _KelUvoWriteRegister(Handle, UVO_REG_SPI_OFFSET, Offset);
        _KelUvoWriteRegister(Handle, UVO_REG_SPI_COUNT, Count);
        for (uint32_t i = 0; i < Count / 4; i++) {
            _KelUvoWriteRegister(Handle, UVO_REG_SPI_WRITE_DATA, Buffer[i]);
        }
        _KelUvoWriteRegister(Handle, UVO_REG_SPI_CONTROL, UVO_SPI_WRITE_START);
        if (_KelUvoSpiWaitNotBusy(Handle, UVO_SPI_WAIT_US, 50) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Write flash failed - flash is busy. Index = %u\n", attempt);
            return STATUS_FLASH_WRITE_FAILED;
        }
        const uint32_t status = Status(Handle);
        if ((status & UVO_SPI_SIZE_MISMATCH) != 0) {
            KelDebugPrint(MASK_FLASH, "ERROR: Write flash failed - expected data size mismatch. Index = %u\n", attempt);
            return STATUS_FLASH_WRITE_FAILED;
        }
        if ((status & UVO_SPI_ERROR) == 0) {
            return KEL_SUCCESS;
        }
        KelDebugPrint(MASK_FLASH, "ERROR: Write flash failed - error on SPI. Index = %u\n", attempt);
    }
    return STATUS_FLASH_WRITE_FAILED;
}

KEL_STATUS _KelUvoSpiEraseFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector)
{
    for (uint32_t attempt = 1; attempt <= UVO_SPI_TRIES; attempt++) {
        if (attempt == UVO_SPI_TRIES) {
            KelDebugPrint(MASK_FLASH, "Maximum erase trials achieved\n");
        }
        uint32_t size = 0;
        KEL_STATUS status = _KelUvoSpiGetFlashSize(Handle, &size);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Get flash size failed.\n");
            return status;
        }
        const uint32_t offset = Sector * SECTOR;
        if (Sector >= size / SECTOR) {
            KelDebugPrint(MASK_FLASH, "ERROR: Offset out of flash size.\n");
            return KEL_INVALID_PARAMETER;
        }
        if (_KelUvoSpiWaitNotBusy(Handle, UVO_SPI_WAIT_US, 50) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Flash is busy. Erase did not succeed.\n");
            return KEL_STATUS_UVO_ERASE_FAILED;
        }
        _KelUvoWriteRegister(Handle, UVO_REG_SPI_OPERATION, UVO_SPI_OP_ERASE);
        _KelUvoWriteRegister(Handle, UVO_REG_SPI_OFFSET, offset);
        _KelUvoWriteRegister(Handle, UVO_REG_SPI_COUNT, UVO_SPI_ERASE_COUNT);
        _KelUvoWriteRegister(Handle, UVO_REG_SPI_CONTROL, UVO_SPI_WRITE_START);
        if (_KelUvoSpiWaitNotBusy(Handle, UVO_SPI_WAIT_US, 50) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Flash is busy. Erase failed in the middle of operation (Offset: 0x%X).\n",
                          offset);
            return KEL_STATUS_UVO_ERASE_FAILED;
        }
        if ((Status(Handle) & UVO_SPI_ERROR) == 0) {
            return KEL_SUCCESS;
        }
        KelDebugPrint(MASK_FLASH, "ERROR: Erase flash sector failed, try one more time (Offset: 0x%X).\n", offset);
    }
    return KEL_STATUS_UVO_ERASE_FAILED;
}

KEL_STATUS _KelUvoSpiReadFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, uint8_t* Buffer, uint32_t* Length)
{
    if (Buffer == nullptr || Length == nullptr) {
        KelDebugPrint(MASK_FLASH, "ERROR: Invalid argument\n");
        return KEL_INVALID_PARAMETER;
    }
    if (*Length < SECTOR) {
        KelDebugPrint(MASK_FLASH, "ERROR: buf too small\n");
        return KEL_STATUS_FLASH_READ_FAILED;
    }
    for (uint32_t i = 0; i < SECTOR; i++) {
        const KEL_STATUS status = KelReadFlash8(Handle, Sector * SECTOR + i, &Buffer[i]);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: flash read failed");
            return status;
        }
    }
    *Length = SECTOR;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoSpiWriteFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, const uint8_t* Buffer,
                                      uint32_t Length)
{
    if (Buffer == nullptr || Length < SECTOR) {
        KelDebugPrint(MASK_FLASH, "ERROR: InvalidParameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelUvoSpiEraseFlashSector(Handle, Sector);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: failed to erase sector: 0x%X\n", Sector * SECTOR);
        return status;
    }
    for (uint32_t at = 0; at < SECTOR; at += UVO_SPI_PAGE) {
        std::array<uint32_t, UVO_SPI_PAGE / 4> page{};
        std::memcpy(page.data(), Buffer + at, UVO_SPI_PAGE);
        status = _KelUvoSpiWriteFlashDwords(Handle, Sector * SECTOR + at, page.data(), UVO_SPI_PAGE);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: failed to write sector: 0x%X, byte: 0x%X\n", Sector * SECTOR, at);
            return status;
        }
    }
    return KEL_SUCCESS;
}

// ============================================================================ reads and size

namespace {

// The aligned dword holding Offset, read by register.
KEL_STATUS ReadDword(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return _KelUvoSpiReadFlashDwords(Handle, Offset & ~3u, Value, 4);
}

}  // namespace

KEL_STATUS _KelUvoSpiReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    uint32_t dword = 0;
    const KEL_STATUS status = Value == nullptr ? KEL_INVALID_PARAMETER : ReadDword(Handle, Offset, &dword);
    if (status == KEL_SUCCESS) {
        *Value = static_cast<uint8_t>(dword >> (8 * (Offset & 3)));
    }
    return status;
}

KEL_STATUS _KelUvoSpiReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    uint32_t dword = 0;
    const KEL_STATUS status =
        Value == nullptr || (Offset & 1) != 0 ? KEL_INVALID_PARAMETER : ReadDword(Handle, Offset, &dword);
    if (status == KEL_SUCCESS) {
        *Value = static_cast<uint16_t>(dword >> (8 * (Offset & 2)));
    }
    return status;
}

KEL_STATUS _KelUvoSpiReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return Value == nullptr || (Offset & 3) != 0 ? KEL_INVALID_PARAMETER : ReadDword(Handle, Offset, Value);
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
    KEL_STATUS status = _KelUvoSpiGetFlashSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Get flash size failed.\n");
        return status;
    }
    KelDebugPrint(MASK_FLASH, "Flash erase started.\n");
    for (uint32_t sector = 0; sector < size / SECTOR && status == KEL_SUCCESS; sector++) {
        status = _KelUvoSpiEraseFlashSector(Handle, sector);
    }
    KelDebugPrint(MASK_FLASH, "Flash erase done.\n");
    return status;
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
    uint32_t firmware = 0;
    KEL_STATUS status = ownership.Status();
    if (status == KEL_SUCCESS) {
        status = KelGetFirmwareStatus(Handle, &firmware);
    }
    const bool phyTaken = status == KEL_SUCCESS && firmware == 0;
    if (phyTaken) {
        status = _KelUvoSetExternalPhyAccess(Handle, true, true);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Cannot read FW status\n");
        return status;
    }
    std::vector<uint8_t> image(Image, Image + Size);
    std::array<uint8_t, 10> head{};
    for (uint32_t i = 0; i < head.size() && status == KEL_SUCCESS; i++) {
        status = KelReadFlash8(Handle, i, &head[i]);
    }
    const bool blank = std::all_of(head.begin(), head.end(), [](uint8_t Byte) { return Byte == 0xFF; });
    if (status == KEL_SUCCESS && !blank && (Flags & IMAGE_NO_PRESERVE) == 0) {
        KelDebugPrint(MASK_FLASH, "Valid image found in flash - preserve MAC addresses\n");
        uint32_t bank = 0;
        status = _KelUvoGetShadowRamValidBankOffsetFromImage(Handle, image.data(), Size, &bank);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Problem getting SR module pointer\n");
        } else {
            auto* words = reinterpret_cast<uint16_t*>(image.data() + bank);
            const uint32_t count = std::min(UVO_SR_BANK_BYTES, Size - bank) / 2;
            status = _KelUvoWriteMacAddressToImage(Handle, words, count);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "ERROR: Can not update image to write");
            } else if ((status = _KelUvoUpdateChecksumInBuffer(Handle, image.data(), Size)) != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "ERROR: Can not update checksum in image");
            }
        }
    }
    if (status == KEL_SUCCESS && (Flags & IMAGE_KEEP_FLASH) == 0 && (status = KelEraseFlashImage(Handle)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Flash erase failed\n");
    }
    if (status == KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Flash write started.\n");
        for (uint32_t offset = 0; offset < Size; offset += UVO_SPI_PAGE) {
            std::array<uint32_t, UVO_SPI_PAGE / 4> page{};
            page.fill(0xFFFFFFFF);
            std::memcpy(page.data(), image.data() + offset, std::min(UVO_SPI_PAGE, Size - offset));
            const bool erased = std::all_of(page.begin(), page.end(), [](uint32_t Dword) { return Dword == 0xFFFFFFFF; });
            if (!erased) {
                status = _KelUvoSpiWriteFlashDwords(Handle, offset, page.data(), UVO_SPI_PAGE);
                if (status != KEL_SUCCESS) {
                    KelDebugPrint(MASK_FLASH, "ERROR: Flash write failed on offset 0x%X (Status: 0x%X).\n", offset,
                                  status);
                    break;
                }
            }
            if (Progress != nullptr && offset % PROGRESS_STEP == 0) {
                Progress(static_cast<uint32_t>(uint64_t{offset} * 100 / Size));
            }
        }
        if (status == KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Flash write done.\n");
            if (Progress != nullptr) {
                Progress(100);
            }
        }
    }
    if (phyTaken) {
        _KelUvoSetExternalPhyAccess(Handle, false, false);
    }
    return status;
}

KEL_STATUS _KelUvoSpiWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                     KEL_PROGRESS_CALLBACK Progress)
{
    return _KelUvoSpiWriteFlashImageEx(Handle, Image, Size, IMAGE_NO_PRESERVE, Progress);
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
    uint32_t words = 0;
    KEL_STATUS status = KelGetEepromSize(Handle, &words);
    if (status != KEL_SUCCESS || Checksum == nullptr) {
        return status != KEL_SUCCESS ? status : KEL_INVALID_PARAMETER;
    }
    const uint32_t size = words * 2;
    uint32_t bank = 0;
    status = _KelUvoSpiGetShadowRamValidBankOffset(Handle, &bank);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Failed to get Shadow RAM pointer\n");
        return status;
    }
    uint16_t vpd = 0;
    uint16_t alt = 0;
    if ((status = _KelUvoSpiReadFlash16(Handle, bank + UVO_SR_VPD_PTR * 2, &vpd)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Failed to get VPD pointer\n");
        return status;
    }
    if ((status = _KelUvoSpiReadFlash16(Handle, bank + UVO_SR_PCIE_ALT_AUTO_LOAD_PTR * 2, &alt)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Failed to get PCIe ALT Auto-Load pointer\n");
        return status;
    }
    constexpr uint32_t AREA = UVO_SR_VPD_SIZE_WORDS * 2;
    const uint32_t vpdAt = uint32_t{vpd} * 2;
    const uint32_t altAt = uint32_t{alt} * 2;
    if (vpdAt + AREA >= size || altAt + AREA >= size) {
        return STATUS_CHECKSUM_AREA;
    }
    uint16_t sum = 0;
    for (uint32_t at = 0; at < size; at += 4) {
        uint32_t dword = 0;
        status = _KelUvoSpiReadFlashDwords(Handle, bank + at, &dword, 4);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Failed to read flash at offset: %x\n", bank + at);
            return status;
        }
        for (uint32_t half = 0; half < 2; half++) {
            const uint32_t byte = at + half * 2;
            const bool skipped = byte == UVO_SR_SW_CHECKSUM_WORD * 2u || (byte >= vpdAt && byte < vpdAt + AREA) ||
                                 (byte >= altAt && byte < altAt + AREA);
            if (!skipped) {
                sum = static_cast<uint16_t>(sum + (dword >> (16 * half)));
            }
        }
    }
    *Checksum = static_cast<uint16_t>(UVO_SR_SW_CHECKSUM_BASE - sum);
    return KEL_SUCCESS;
}

namespace {

// Rewrites Count bytes at flash byte Offset through the 4 KB sectors that hold them.
KEL_STATUS PatchFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint8_t* Bytes, uint32_t Count,
                      const char* ReadFailure, const char* WriteFailure)
{
    std::vector<uint8_t> sector(SECTOR);
    uint32_t loaded = UINT32_MAX;
    for (uint32_t i = 0; i < Count; i++) {
        const uint32_t at = Offset + i;
        if (at / SECTOR != loaded) {
            uint32_t length = SECTOR;
            const KEL_STATUS status = _KelUvoSpiReadFlashSector(Handle, at / SECTOR, sector.data(), &length);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "%s", ReadFailure);
                return status;
            }
            loaded = at / SECTOR;
        }
        sector[at % SECTOR] = Bytes[i];
        if (i + 1 == Count || (at + 1) / SECTOR != loaded) {
            const KEL_STATUS status = _KelUvoSpiWriteFlashSector(Handle, loaded, sector.data(), SECTOR);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "%s", WriteFailure);
                return status;
            }
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelUvoSpiUpdateChecksum(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t bank = 0;
    KEL_STATUS status = _KelUvoSpiGetShadowRamValidBankOffset(Handle, &bank);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to get ShadowRam pointer\n");
        return status;
    }
    uint16_t checksum = 0;
    status = _KelUvoSpiCalculateChecksum(Handle, &checksum);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed calculate checksum\n");
        return status;
    }
    const std::array<uint8_t, 2> bytes = {static_cast<uint8_t>(checksum), static_cast<uint8_t>(checksum >> 8)};
    return PatchFlash(Handle, bank + UVO_SR_SW_CHECKSUM_WORD * 2, bytes.data(), 2, "ERROR: Failed to read flash sector\n",
                      "ERROR: Failed to write new checksum\n");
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
    return PatchFlash(Handle, bank + word * 2, bytes.data(), static_cast<uint32_t>(bytes.size()),
                      "ERROR: Failed to read Flash sector\n", "ERROR: Failed to replace Flash sector\n");
}

KEL_STATUS _KelUvoUpdateChecksumInBuffer(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size)
{
    uint32_t bank = 0;
    KEL_STATUS status = _KelUvoGetShadowRamValidBankOffsetFromImage(Handle, Image, Size, &bank);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to get active ShadowRam\n");
        return status;
    }
    auto* words = reinterpret_cast<uint16_t*>(Image + bank);
    const uint32_t count = std::min(UVO_SR_BANK_BYTES, Size - bank) / 2;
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
