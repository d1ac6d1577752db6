// The newest module-3 model's flash while no firmware runs: the flash controller's read,
// program and erase cycles (retried on an SPI error, never on a busy controller or a size
// mismatch), and what is built on them: single reads, sectors, the whole image written or
// erased, a MAC address written in place, the valid Shadow RAM bank and its checksum.
#include "adapters/module3/tolva_pesvo_blank.h"

#include <algorithm>
#include <array>
#include <cstring>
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
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_RESULT = 0x40000;
constexpr uint32_t MASK_CONTROLLER = 0x40;

constexpr uint32_t REG_FLASH_CMD = 0xB7020;
constexpr uint32_t REG_FLASH_RESULT = 0xB7024;
constexpr uint32_t REG_FLASH_SETUP = 0xB70F4;
constexpr uint32_t REG_FLASH_OFFSET = 0xB70F8;
constexpr uint32_t REG_FLASH_COUNT = 0xB70FC;
constexpr uint32_t REG_FLASH_PROGRAM_DATA = 0xB7100;
constexpr uint32_t SETUP_PROGRAM = 0x21000;
constexpr uint32_t SETUP_ERASE = 0x41000;
constexpr uint32_t START_WRITE = 0xC0000003;
constexpr uint32_t RESULT_SPI_ERROR = 1u << 31;
constexpr uint32_t RESULT_SIZE_MISMATCH = 1u << 30;
constexpr uint32_t ATTEMPTS = 4;
constexpr uint32_t BLOCK = 64;
constexpr uint32_t SECTOR = 4096;
constexpr uint32_t WAIT_US = 500000;

constexpr uint32_t SR_BANK_BYTES = 0x10000;
constexpr uint32_t SR_CHECKSUM_BYTE = 126;
constexpr uint32_t SR_VPD_POINTER = 0x2F;
constexpr uint32_t SR_ALT_POINTER = 0x3E;
constexpr uint32_t EXCLUDED_AREA_BYTES = 1024;
constexpr uint16_t CHECKSUM_BASE = 0xBABA;

constexpr KEL_STATUS KEL_STATUS_POINTERS_CORRUPTED = 0xC86A2038;

bool BankValid(uint16_t Control) { return (Control & 0xC0) == 0x40; }

bool CrossesBlock(uint32_t Offset, uint32_t Count) { return Offset / BLOCK != (Offset + Count - 1) / BLOCK; }

// One dword read through the controller at the offset rounded down to 4.
KEL_STATUS ReadAlignedDword(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    std::array<uint8_t, 4> bytes{};
    const KEL_STATUS status = _KelPesvoSpiReadFlashDwords(Handle, Offset & ~3u, bytes.data(), 4);
    *Value = bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    return status;
}

}  // namespace

KEL_STATUS _KelPesvoSpiReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    uint32_t dword = 0;
    const KEL_STATUS status = ReadAlignedDword(Handle, Offset, &dword);
    if (status == KEL_SUCCESS) {
        *Value = static_cast<uint8_t>(dword >> (8 * (Offset % 4)));
    }
    return status;
}

KEL_STATUS _KelPesvoSpiReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    if (Offset % 2 != 0) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t dword = 0;
    const KEL_STATUS status = ReadAlignedDword(Handle, Offset, &dword);
    if (status == KEL_SUCCESS) {
        *Value = static_cast<uint16_t>(dword >> (8 * (Offset % 4)));
    }
    return status;
}

KEL_STATUS _KelPesvoSpiReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    if (Offset % 4 != 0) {
        return KEL_INVALID_PARAMETER;
    }
    return ReadAlignedDword(Handle, Offset, Value);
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
    if (Data == nullptr || Count == 0 || Count > BLOCK || Count % 4 != 0 || CrossesBlock(Offset, Count)) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t attempt = 0; attempt < ATTEMPTS; attempt++) {
        KelDebugPrint(MASK_CONTROLLER, "Write flash: offset 0x%X, size %dB.\n", Offset, Count);
        if (_KelPesvoSpiWaitForIdle(Handle, WAIT_US, 100) != 0) {
            KelDebugPrint(MASK_RESULT, "ERROR: Write flash not started - flash is busy.\n");
            return KEL_STATUS_RESOURCE_UNAVAILABLE;
        }
        KelWriteMacRegister32(Handle, REG_FLASH_SETUP, SETUP_PROGRAM);
        KelWriteMacRegister32(Handle, REG_FLASH_OFFSET, Offset);
        KelWriteMacRegister32(Handle, REG_FLASH_COUNT, Count);
        for (uint32_t at = 0; at < Count; at += 4) {
            const uint32_t dword = Data[at] | uint32_t{Data[at + 1]} << 8 | uint32_t{Data[at + 2]} << 16 |
                                   uint32_t{Data[at + 3]} << 24;
            KelWriteMacRegister32(Handle, REG_FLASH_PROGRAM_DATA, dword);
        }
        KelWriteMacRegister32(Handle, REG_FLASH_CMD, START_WRITE);
        if (_KelPesvoSpiWaitForIdle(Handle, WAIT_US, 50) != 0) {
            KelDebugPrint(MASK_RESULT, "ERROR: Write flash failed - flash is busy. Index = %u\n", attempt);
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
        const uint32_t result = KelGetMacRegister32(Handle, REG_FLASH_RESULT);
        if ((result & RESULT_SIZE_MISMATCH) != 0) {
            KelDebugPrint(MASK_RESULT, "ERROR: Write flash failed - expected data size mismatch. Index = %u\n", attempt);
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
        if ((result & RESULT_SPI_ERROR) == 0) {
            if (attempt + 1 == ATTEMPTS) {
                KelDebugPrint(MASK_RESULT, "Maximum write trials achieved\n");
            }
            return KEL_SUCCESS;
        }
        KelDebugPrint(MASK_RESULT, "ERROR: Write flash failed - error on SPI. Index = %u\n", attempt);
    }
    KelDebugPrint(MASK_RESULT, "Maximum write trials achieved\n");
    return KEL_STATUS_FLASH_WRITE_FAILED;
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
    for (uint32_t attempt = 0; attempt < ATTEMPTS; attempt++) {
        uint32_t size = 0;
        const KEL_STATUS status = _KelPesvoSpiGetFlashSize(Handle, &size);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Get flash size failed.\n");
            return status;
        }
        const uint64_t offset = uint64_t{Sector} * SECTOR;
        if (offset >= size) {
            KelDebugPrint(MASK_RESULT, "ERROR: Offset out of flash size.\n");
            return KEL_INVALID_PARAMETER;
        }
        if (_KelPesvoSpiWaitForIdle(Handle, WAIT_US, 50) != 0) {
            KelDebugPrint(MASK_RESULT, "ERROR: Flash is busy. Erase did not succeed.\n");
            return KEL_STATUS_TOLVA_FLASH_ERASE_FAILED;
        }
        KelWriteMacRegister32(Handle, REG_FLASH_SETUP, SETUP_ERASE);
        KelWriteMacRegister32(Handle, REG_FLASH_OFFSET, static_cast<uint32_t>(offset));
        KelWriteMacRegister32(Handle, REG_FLASH_COUNT, 16);
        KelWriteMacRegister32(Handle, REG_FLASH_CMD, START_WRITE);
        if (_KelPesvoSpiWaitForIdle(Handle, WAIT_US, 50) != 0) {
            KelDebugPrint(MASK_RESULT, "ERROR: Flash is busy. Erase failed in the middle of operation (Offset: 0x%X).\n",
                          static_cast<uint32_t>(offset));
            return KEL_STATUS_TOLVA_FLASH_ERASE_FAILED;
        }
        if ((KelGetMacRegister32(Handle, REG_FLASH_RESULT) & RESULT_SPI_ERROR) == 0) {
            return KEL_SUCCESS;
        }
        KelDebugPrint(MASK_RESULT, "ERROR: Erase flash sector failed, try one more time (Offset: 0x%X).\n",
                      static_cast<uint32_t>(offset));
    }
    KelDebugPrint(MASK_RESULT, "Maximum erase trials achieved\n");
    return KEL_STATUS_TOLVA_FLASH_ERASE_FAILED;
}

KEL_STATUS _KelPesvoSpiReadFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, uint8_t* Buffer, uint32_t* Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Buffer == nullptr || Length == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid argument\n");
        return KEL_INVALID_PARAMETER;
    }
    if (*Length < SECTOR) {
        KelDebugPrint(MASK_RESULT, "ERROR: buf too small\n");
        return KEL_STATUS_TOLVA_FLASH_READ_FAILED;
    }
    // Dword by dword through the flash-read slot (a mapped window serves it when there is one).
    for (uint32_t at = 0; at < SECTOR; at += 4) {
        uint32_t dword = 0;
        const KEL_STATUS status = KelReadFlash32(Handle, Sector * SECTOR + at, &dword);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: flash read failed");
            return status;
        }
        std::memcpy(Buffer + at, &dword, 4);
    }
    *Length = SECTOR;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoSpiWriteFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, const uint8_t* Data, uint32_t Length)
{
    if (Data == nullptr || Length < SECTOR) {
        KelDebugPrint(MASK_RESULT, "ERROR: InvalidParameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelPesvoSpiEraseFlashSector(Handle, Sector);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: failed to erase sector: 0x%X\n", Sector * SECTOR);
        return status;
    }
    for (uint32_t at = 0; at < SECTOR; at += BLOCK) {
        if ((status = _KelPesvoSpiWriteFlashBlock(Handle, Sector * SECTOR + at, Data + at, BLOCK)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: failed to write sector: 0x%X, byte: 0x%X\n", Sector * SECTOR, at);
            return status;
        }
    }
    return KEL_SUCCESS;
}

namespace {

// A valid image in the flash gives its MAC addresses to the image written over it.
KEL_STATUS KeepFlashMacs(KEL_ADAPTER_HANDLE Handle, std::vector<uint8_t>& Image)
{
    KelDebugPrint(MASK_RESULT, "Valid image found in flash - preserve MAC addresses\n");
    void* module = nullptr;
    uint32_t size = 0;
    const auto bytes = static_cast<uint32_t>(Image.size());
    if (_KelPesvoGetModuleFromComboImage(Handle, 0, Image.data(), bytes, &module, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Problem getting SR module pointer\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    KEL_STATUS status = _KelPesvoWriteMacAddressToImage(Handle, static_cast<uint16_t*>(module), size / 2);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Can not update image to write");
        return status;
    }
    if ((status = _KelPesvoUpdateChecksumInBuffer(Handle, Image.data(), bytes)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Can not update checksum in image");
    }
    return status;
}

// Programs the image block by block; an all-ones block is left erased. The last block of a
// length that is not a multiple of 64 is completed with 0xFF, never read beyond the image.
KEL_STATUS ProgramImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                        KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_RESULT, "Flash write started.\n");
    std::array<uint8_t, BLOCK> block{};
    for (uint32_t offset = 0; offset < Length; offset += BLOCK) {
        if (offset % 10000 == 0 && Progress != nullptr) {
            Progress(static_cast<uint32_t>(uint64_t{offset} * 100 / Length));
        }
        const uint32_t count = std::min(BLOCK, Length - offset);
        block.fill(0xFF);
        std::memcpy(block.data(), Image + offset, count);
        if (std::all_of(block.begin(), block.end(), [](uint8_t Byte) { return Byte == 0xFF; })) {
            continue;
        }
        const KEL_STATUS status = _KelPesvoSpiWriteFlashBlock(Handle, offset, block.data(), BLOCK);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Flash write failed on offset 0x%X (Status: 0x%X).\n", offset, status);
            return status;
        }
    }
    KelDebugPrint(MASK_RESULT, "Flash write done.\n");
    if (Progress != nullptr) {
        Progress(100);
    }
    return KEL_SUCCESS;
}

// The PHY interface is the host's while it writes, when a firmware runs to be told so.
class PHY_INTERFACE_HOLD {
public:
    explicit PHY_INTERFACE_HOLD(KEL_ADAPTER_HANDLE Handle) : Handle_(Handle)
    {
        // Without a firmware-status service there is no firmware to tell either.
        uint32_t firmware = 0;
        Status_ = KelGetFirmwareStatus(Handle, &firmware);
        if (Status_ == KEL_STATUS_NOT_IMPLEMENTED) {
            Status_ = KEL_SUCCESS;
        } else if (Status_ == KEL_SUCCESS && firmware == 0) {
            Status_ = _KelPesvoSetPhyInterfaceOwnership(Handle, true, true);
            Took_ = Status_ == KEL_SUCCESS;
        }
    }
    ~PHY_INTERFACE_HOLD()
    {
        if (Took_) {
            _KelPesvoSetPhyInterfaceOwnership(Handle_, false, false);
        }
    }
    PHY_INTERFACE_HOLD(const PHY_INTERFACE_HOLD&) = delete;
    PHY_INTERFACE_HOLD& operator=(const PHY_INTERFACE_HOLD&) = delete;
    KEL_STATUS Status() const { return Status_; }

private:
    KEL_ADAPTER_HANDLE Handle_;
    KEL_STATUS Status_;
    bool Took_ = false;
};

}  // namespace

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
    const PHY_INTERFACE_HOLD phy(Handle);
    if (phy.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Cannot read FW status\n");
        return phy.Status();
    }
    uint8_t programmed = 0xFF;
    for (uint32_t at = 0; at < 10; at++) {
        uint8_t byte = 0xFF;
        KelReadFlash8(Handle, at, &byte);
        programmed &= byte;
    }
    const uint8_t* data = Image;
    std::vector<uint8_t> kept;
    if (programmed != 0xFF && (Flags & PESVO_IMAGE_DROP_FLASH_MACS) == 0) {
        kept.assign(Image, Image + Length);
        const KEL_STATUS status = KeepFlashMacs(Handle, kept);
        if (status != KEL_SUCCESS) {
            return status;
        }
        data = kept.data();
    }
    if ((Flags & PESVO_IMAGE_SKIP_ERASE) == 0) {
        const KEL_STATUS status = KelEraseFlashImage(Handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Flash erase failed\n");
            return status;
        }
    }
    return ProgramImage(Handle, data, Length, Progress);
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
    KEL_STATUS status = KelGetFlashSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Get flash size failed.\n");
        return status;
    }
    KelDebugPrint(MASK_RESULT, "Flash erase started.\n");
    for (uint32_t sector = 0; sector < size / SECTOR && status == KEL_SUCCESS; sector++) {
        status = _KelPesvoSpiEraseFlashSector(Handle, sector);
    }
    KelDebugPrint(MASK_RESULT, "Flash erase done.\n");
    return status;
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
    const uint32_t start = bank + 2 * word;
    std::vector<uint8_t> sector(SECTOR, 0xFF);
    uint32_t held = UINT32_MAX;
    for (uint32_t byte = 0; byte < 6; byte++) {
        const uint32_t at = start + byte;
        if (at / SECTOR != held) {
            uint32_t length = SECTOR;
            if ((status = _KelPesvoSpiReadFlashSector(Handle, at / SECTOR, sector.data(), &length)) != KEL_SUCCESS) {
                KelDebugPrint(MASK_RESULT, "ERROR: Failed to read Flash sector\n");
                return status;
            }
            held = at / SECTOR;
        }
        sector[at % SECTOR] = Mac[byte];
        if (byte == 5 || (at + 1) / SECTOR != held) {
            if ((status = _KelPesvoSpiWriteFlashSector(Handle, held, sector.data(), SECTOR)) != KEL_SUCCESS) {
                KelDebugPrint(MASK_RESULT, "ERROR: Failed to replace Flash sector\n");
                return status;
            }
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoSpiCalculateChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Checksum == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t words = 0;
    KEL_STATUS status = KelGetEepromSize(Handle, &words);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t size = 2 * words;
    uint32_t bank = 0;
    if ((status = _KelPesvoSpiGetShadowRamValidBankOffset(Handle, &bank)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Failed to get Shadow RAM pointer\n");
        return status;
    }
    uint16_t vpd = 0;
    uint16_t alt = 0;
    if ((status = KelReadFlash16(Handle, bank + 2 * SR_VPD_POINTER, &vpd)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Failed to get VPD pointer\n");
        return status;
    }
    if ((status = KelReadFlash16(Handle, bank + 2 * SR_ALT_POINTER, &alt)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Failed to get PCIe ALT Auto-Load pointer\n");
        return status;
    }
    const uint32_t vpdAt = 2u * vpd;
    const uint32_t altAt = 2u * alt;
    if (vpdAt + EXCLUDED_AREA_BYTES >= size || altAt + EXCLUDED_AREA_BYTES >= size) {
        return KEL_STATUS_POINTERS_CORRUPTED;
    }
    auto excluded = [&](uint32_t At) {
        return At == SR_CHECKSUM_BYTE || (At >= vpdAt && At < vpdAt + EXCLUDED_AREA_BYTES) ||
               (At >= altAt && At < altAt + EXCLUDED_AREA_BYTES);
    };
    uint16_t sum = 0;
    for (uint32_t at = 0; at < size; at += 4) {
        uint32_t dword = 0;
        if ((status = KelReadFlash32(Handle, bank + at, &dword)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "Failed to read flash at offset: %x\n", bank + at);
            return status;
        }
        for (uint32_t half = 0; half < 2 && at + 2 * half < size; half++) {
            if (!excluded(at + 2 * half)) {
                sum = static_cast<uint16_t>(sum + (dword >> (16 * half)));
            }
        }
    }
    *Checksum = static_cast<uint16_t>(CHECKSUM_BASE - sum);
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoSpiUpdateChecksum(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    uint32_t bank = 0;
    KEL_STATUS status = _KelPesvoSpiGetShadowRamValidBankOffset(Handle, &bank);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to get ShadowRam pointer\n");
        return status;
    }
    uint16_t checksum = 0;
    if ((status = _KelPesvoSpiCalculateChecksum(Handle, &checksum)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed calculate checksum\n");
        return status;
    }
    const uint32_t at = bank + SR_CHECKSUM_BYTE;
    std::vector<uint8_t> sector(SECTOR, 0xFF);
    uint32_t length = SECTOR;
    if ((status = _KelPesvoSpiReadFlashSector(Handle, at / SECTOR, sector.data(), &length)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to read flash sector\n");
        return status;
    }
    sector[at % SECTOR] = static_cast<uint8_t>(checksum);
    sector[at % SECTOR + 1] = static_cast<uint8_t>(checksum >> 8);
    if ((status = _KelPesvoSpiWriteFlashSector(Handle, at / SECTOR, sector.data(), SECTOR)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to write new checksum\n");
    }
    return status;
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
