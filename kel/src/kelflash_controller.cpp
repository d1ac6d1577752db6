// The register-driven SPI flash controller shared by module 3's newest model and module 7:
// four attempts per cycle on an SPI error (none on a busy controller or a size mismatch),
// sectors read through the flash slot and rewritten whole, the whole-image write and erase,
// and the Shadow RAM checksum recomputed in the flash.
#include "kel/src/kelflash_controller.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t REG_CONTROL = 0xB7020;  // bit 31 busy; written with the start value
constexpr uint32_t REG_RESULT = 0xB7024;   // bit 31 SPI error, bit 30 data size mismatch
constexpr uint32_t REG_OPERATION = 0xB70F4;
constexpr uint32_t REG_OFFSET = 0xB70F8;
constexpr uint32_t REG_COUNT = 0xB70FC;  // bytes (16 for an erase)
constexpr uint32_t REG_PROGRAM_DATA = 0xB7100;
constexpr uint32_t REG_READ_DATA = 0xB7300;

constexpr uint32_t BUSY = 1u << 31;
constexpr uint32_t SPI_ERROR = 1u << 31;
constexpr uint32_t SIZE_MISMATCH = 1u << 30;
constexpr uint32_t OP_READ = 0x11000;
constexpr uint32_t OP_PROGRAM = 0x21000;
constexpr uint32_t OP_ERASE = 0x41000;
constexpr uint32_t START_READ = 0x80000003;  // with the dword count in bits 8-15
constexpr uint32_t START_WRITE = 0xC0000003;  // programs and erases
constexpr uint32_t ERASE_COUNT = 16;
constexpr uint32_t ATTEMPTS = 4;
constexpr uint32_t DEFAULT_STEP_US = 10000;
constexpr uint32_t PROGRESS_STEP = 10000;

constexpr uint32_t BLOCK = KEL_FLASH_CONTROLLER_BLOCK;
constexpr uint32_t SECTOR = KEL_FLASH_CONTROLLER_SECTOR;
constexpr uint32_t WAIT_US = KEL_FLASH_CONTROLLER_WAIT_US;

// Shadow RAM words of the checksum: the checksum itself, and the word numbers of the two
// 512-word areas it leaves out.
constexpr uint32_t SR_CHECKSUM_BYTE = 2 * 0x3F;
constexpr uint32_t SR_VPD_POINTER_BYTE = 2 * 0x2F;
constexpr uint32_t SR_ALT_POINTER_BYTE = 2 * 0x3E;
constexpr uint32_t EXCLUDED_AREA_BYTES = 1024;
constexpr uint16_t CHECKSUM_BASE = 0xBABA;

constexpr KEL_STATUS STATUS_ERASE_FAILED = 0xC86A2025;
constexpr KEL_STATUS STATUS_POINTERS_CORRUPTED = 0xC86A2038;

bool InOneBlock(uint32_t Offset, uint32_t Count)
{
    return Count != 0 && Count <= BLOCK && Count % 4 == 0 && Offset / BLOCK == (uint64_t{Offset} + Count - 1) / BLOCK;
}

uint32_t Result(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t result = 0;
    return KelReadMacRegister32(Handle, REG_RESULT, &result) == KEL_SUCCESS ? result : SPI_ERROR;
}

uint32_t LittleEndian(const uint8_t* Bytes)
{
    return Bytes[0] | uint32_t{Bytes[1]} << 8 | uint32_t{Bytes[2]} << 16 | uint32_t{Bytes[3]} << 24;
}

// Given back on every path when it was taken.
class PHY_INTERFACE_HOLD {
public:
    PHY_INTERFACE_HOLD(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family)
        : Handle_(Handle), Family_(Family)
    {
        // Without a firmware-status service there is no firmware to tell either.
        uint32_t firmware = 0;
        Status_ = KelGetFirmwareStatus(Handle, &firmware);
        if (Status_ == KEL_STATUS_NOT_IMPLEMENTED) {
            Status_ = KEL_SUCCESS;
        } else if (Status_ == KEL_SUCCESS && firmware == 0) {
            Status_ = Family.SetPhyInterface(Handle, true);
            Took_ = Status_ == KEL_SUCCESS;
        }
    }
    ~PHY_INTERFACE_HOLD()
    {
        if (Took_) {
            Family_.SetPhyInterface(Handle_, false);
        }
    }
    PHY_INTERFACE_HOLD(const PHY_INTERFACE_HOLD&) = delete;
    PHY_INTERFACE_HOLD& operator=(const PHY_INTERFACE_HOLD&) = delete;
    KEL_STATUS Status() const { return Status_; }

private:
    KEL_ADAPTER_HANDLE Handle_;
    const KEL_FLASH_CONTROLLER_FAMILY& Family_;
    KEL_STATUS Status_;
    bool Took_ = false;
};

}  // namespace

uint32_t _KelFlashControllerWaitIdle(KEL_ADAPTER_HANDLE Handle, uint32_t TimeoutUs, uint32_t StepUs)
{
    if (TimeoutUs == 0) {
        TimeoutUs = WAIT_US;
        StepUs = DEFAULT_STEP_US;
    }
    for (uint32_t waited = 0;; waited += StepUs) {
        uint32_t control = BUSY;
        if (KelReadMacRegister32(Handle, REG_CONTROL, &control) == KEL_SUCCESS && (control & BUSY) == 0) {
            return 0;
        }
        if (waited >= TimeoutUs || StepUs == 0) {
            return 1;
        }
        KelDelayMicroseconds(StepUs);
    }
}

KEL_STATUS _KelFlashControllerRead(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                   uint32_t Offset, uint8_t* Buffer, uint32_t Count)
{
    if (Buffer == nullptr || !InOneBlock(Offset, Count)) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t attempt = 1; attempt <= ATTEMPTS; attempt++) {
        if (attempt == ATTEMPTS) {
            KelDebugPrint(Family.DebugMask, "Maximum read trials achieved\n");
        }
        if (_KelFlashControllerWaitIdle(Handle, WAIT_US, 50) != 0) {
            KelDebugPrint(Family.DebugMask, "ERROR: Flash is busy. Read did not succeed.\n");
            return KEL_STATUS_RESOURCE_UNAVAILABLE;
        }
        KelWriteMacRegister32(Handle, REG_OPERATION, OP_READ);
        KelWriteMacRegister32(Handle, REG_OFFSET, Offset);
        KelWriteMacRegister32(Handle, REG_COUNT, Count);
        KelWriteMacRegister32(Handle, REG_CONTROL, START_READ | (Count / 4) << 8);
        if (_KelFlashControllerWaitIdle(Handle, WAIT_US, 100) != 0) {
            KelDebugPrint(Family.DebugMask, "ERROR: Flash is busy. Read flash dword failed (Offset: 0x%X).\n", Offset);
            return KEL_STATUS_FLASH_READ_FAILED;
        }
        const uint32_t result = Result(Handle);
        if ((result & SIZE_MISMATCH) != 0) {
            KelDebugPrint(Family.DebugMask,
                          "ERROR: Read flash dword failed, expected data size mismatch (Offset: 0x%X).\n", Offset);
        }
        if ((result & SPI_ERROR) != 0) {
            KelDebugPrint(Family.DebugMask, "ERROR: Read flash dword failed (Offset: 0x%X).\n", Offset);
        }
        if ((result & (SPI_ERROR | SIZE_MISMATCH)) != 0) {
            continue;
        }
        for (uint32_t at = 0; at < Count; at += 4) {
            uint32_t dword = 0;
            const KEL_STATUS status = KelReadMacRegister32(Handle, REG_READ_DATA, &dword);
            if (status != KEL_SUCCESS) {
                return status;
            }
            for (uint32_t byte = 0; byte < 4; byte++) {
                Buffer[at + byte] = static_cast<uint8_t>(dword >> (8 * byte));
            }
        }
        return KEL_SUCCESS;
    }
    return KEL_STATUS_FLASH_READ_FAILED;
}

KEL_STATUS _KelFlashControllerReadValue(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                        uint32_t Offset, uint32_t Width, uint32_t* Value)
{
    if (Value == nullptr || Offset % Width != 0) {
        return KEL_INVALID_PARAMETER;
    }
    std::array<uint8_t, 4> bytes{};
    const KEL_STATUS status = _KelFlashControllerRead(Handle, Family, Offset & ~3u, bytes.data(), 4);
    if (status == KEL_SUCCESS) {
        const uint32_t dword = LittleEndian(bytes.data()) >> (8 * (Offset % 4));
        *Value = Width == 4 ? dword : dword & ((1u << (8 * Width)) - 1);
    }
    return status;
}

KEL_STATUS _KelFlashControllerProgram(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                      uint32_t Offset, const uint8_t* Data, uint32_t Count)
{
    if (Data == nullptr || !InOneBlock(Offset, Count)) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t attempt = 1; attempt <= ATTEMPTS; attempt++) {
        if (attempt == ATTEMPTS) {
            KelDebugPrint(Family.DebugMask, "Maximum write trials achieved\n");
        }
        KelDebugPrint(Family.DebugMask, "Write flash: offset 0x%X, size %dB.\n", Offset, static_cast<int>(Count));
        if (_KelFlashControllerWaitIdle(Handle, WAIT_US, 100) != 0) {
            KelDebugPrint(Family.DebugMask, "ERROR: Write flash not started - flash is busy.\n");
            return KEL_STATUS_RESOURCE_UNAVAILABLE;
        }
        KelWriteMacRegister32(Handle, REG_OPERATION, OP_PROGRAM);
        KelWriteMacRegister32(Handle, REG_OFFSET, Offset);
        KelWriteMacRegister32(Handle, REG_COUNT, Count);
        for (uint32_t at = 0; at < Count; at += 4) {
            KelWriteMacRegister32(Handle, REG_PROGRAM_DATA, LittleEndian(Data + at));
        }
        KelWriteMacRegister32(Handle, REG_CONTROL, START_WRITE);
        if (_KelFlashControllerWaitIdle(Handle, WAIT_US, 50) != 0) {
            KelDebugPrint(Family.DebugMask, "ERROR: Write flash failed - flash is busy. Index = %u\n", attempt);
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
        const uint32_t result = Result(Handle);
        if ((result & SIZE_MISMATCH) != 0) {
            KelDebugPrint(Family.DebugMask, "ERROR: Write flash failed - expected data size mismatch. Index = %u\n",
                          attempt);
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
        if ((result & SPI_ERROR) == 0) {
            return KEL_SUCCESS;
        }
        KelDebugPrint(Family.DebugMask, "ERROR: Write flash failed - error on SPI. Index = %u\n", attempt);
    }
    return KEL_STATUS_FLASH_WRITE_FAILED;
}

KEL_STATUS _KelFlashControllerEraseSector(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                          uint32_t Sector)
{
    for (uint32_t attempt = 1; attempt <= ATTEMPTS; attempt++) {
        if (attempt == ATTEMPTS) {
            KelDebugPrint(Family.DebugMask, "Maximum erase trials achieved\n");
        }
        uint32_t size = 0;
        const KEL_STATUS status = Family.GetFlashSize(Handle, &size);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "ERROR: Get flash size failed.\n");
            return status;
        }
        const uint64_t offset = uint64_t{Sector} * SECTOR;
        if (offset >= size) {
            KelDebugPrint(Family.DebugMask, "ERROR: Offset out of flash size.\n");
            return KEL_INVALID_PARAMETER;
        }
        if (_KelFlashControllerWaitIdle(Handle, WAIT_US, 50) != 0) {
            KelDebugPrint(Family.DebugMask, "ERROR: Flash is busy. Erase did not succeed.\n");
            return STATUS_ERASE_FAILED;
        }
        KelWriteMacRegister32(Handle, REG_OPERATION, OP_ERASE);
        KelWriteMacRegister32(Handle, REG_OFFSET, static_cast<uint32_t>(offset));
        KelWriteMacRegister32(Handle, REG_COUNT, ERASE_COUNT);
        KelWriteMacRegister32(Handle, REG_CONTROL, START_WRITE);
        if (_KelFlashControllerWaitIdle(Handle, WAIT_US, 50) != 0) {
            KelDebugPrint(Family.DebugMask,
                          "ERROR: Flash is busy. Erase failed in the middle of operation (Offset: 0x%X).\n",
                          static_cast<uint32_t>(offset));
            return STATUS_ERASE_FAILED;
        }
        if ((Result(Handle) & SPI_ERROR) == 0) {
            return KEL_SUCCESS;
        }
        KelDebugPrint(Family.DebugMask, "ERROR: Erase flash sector failed, try one more time (Offset: 0x%X).\n",
                      static_cast<uint32_t>(offset));
    }
    return STATUS_ERASE_FAILED;
}

KEL_STATUS _KelFlashControllerReadSector(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                         uint32_t Sector, uint8_t* Buffer, uint32_t* Length)
{
    if (Buffer == nullptr || Length == nullptr) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid argument\n");
        return KEL_INVALID_PARAMETER;
    }
    if (*Length < SECTOR) {
        KelDebugPrint(Family.DebugMask, "ERROR: buf too small\n");
        return KEL_STATUS_FLASH_READ_FAILED;
    }
    // Dword by dword through the flash-read slot (a mapped window serves it when there is one).
    for (uint32_t at = 0; at < SECTOR; at += 4) {
        uint32_t dword = 0;
        const KEL_STATUS status = KelReadFlash32(Handle, Sector * SECTOR + at, &dword);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "ERROR: flash read failed");
            return status;
        }
        std::memcpy(Buffer + at, &dword, 4);
    }
    *Length = SECTOR;
    return KEL_SUCCESS;
}

KEL_STATUS _KelFlashControllerWriteSector(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                          uint32_t Sector, const uint8_t* Data, uint32_t Length)
{
    if (Data == nullptr || Length < SECTOR) {
        KelDebugPrint(Family.DebugMask, "ERROR: InvalidParameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelFlashControllerEraseSector(Handle, Family, Sector);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(Family.DebugMask, "ERROR: failed to erase sector: 0x%X\n", Sector * SECTOR);
        return status;
    }
    for (uint32_t at = 0; at < SECTOR; at += BLOCK) {
        if ((status = _KelFlashControllerProgram(Handle, Family, Sector * SECTOR + at, Data + at, BLOCK)) !=
            KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "ERROR: failed to write sector: 0x%X, byte: 0x%X\n", Sector * SECTOR, at);
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelFlashControllerPatch(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                    uint32_t Offset, const uint8_t* Bytes, uint32_t Count, const char* ReadFailure,
                                    const char* WriteFailure)
{
    std::vector<uint8_t> sector(SECTOR, 0xFF);
    uint32_t held = UINT32_MAX;
    for (uint32_t i = 0; i < Count; i++) {
        const uint32_t at = Offset + i;
        if (at / SECTOR != held) {
            uint32_t length = SECTOR;
            const KEL_STATUS status = _KelFlashControllerReadSector(Handle, Family, at / SECTOR, sector.data(), &length);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(Family.DebugMask, "%s", ReadFailure);
                return status;
            }
            held = at / SECTOR;
        }
        sector[at % SECTOR] = Bytes[i];
        if (i + 1 == Count || (at + 1) / SECTOR != held) {
            const KEL_STATUS status = _KelFlashControllerWriteSector(Handle, Family, held, sector.data(), SECTOR);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(Family.DebugMask, "%s", WriteFailure);
                return status;
            }
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelFlashControllerEraseSectors(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                           uint32_t Size)
{
    KelDebugPrint(Family.DebugMask, "Flash erase started.\n");
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t sector = 0; sector < Size / SECTOR && status == KEL_SUCCESS; sector++) {
        status = _KelFlashControllerEraseSector(Handle, Family, sector);
    }
    KelDebugPrint(Family.DebugMask, "Flash erase done.\n");
    return status;
}

namespace {

// Programs the image block by block; an all-ones block is left erased.
KEL_STATUS ProgramImage(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family, const uint8_t* Image,
                        uint32_t Length, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(Family.DebugMask, "Flash write started.\n");
    std::array<uint8_t, BLOCK> block{};
    for (uint32_t offset = 0; offset < Length; offset += BLOCK) {
        if (offset % PROGRESS_STEP == 0 && Progress != nullptr) {
            Progress(static_cast<uint32_t>(uint64_t{offset} * 100 / Length));
        }
        const uint32_t count = std::min(BLOCK, Length - offset);
        block.fill(0xFF);
        std::memcpy(block.data(), Image + offset, count);
        if (std::all_of(block.begin(), block.end(), [](uint8_t Byte) { return Byte == 0xFF; })) {
            continue;
        }
        const KEL_STATUS status = _KelFlashControllerProgram(Handle, Family, offset, block.data(), BLOCK);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "ERROR: Flash write failed on offset 0x%X (Status: 0x%X).\n", offset,
                          status);
            return status;
        }
    }
    KelDebugPrint(Family.DebugMask, "Flash write done.\n");
    if (Progress != nullptr) {
        Progress(100);
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelFlashControllerWriteImage(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                         const uint8_t* Image, uint32_t Length, uint32_t Flags,
                                         KEL_PROGRESS_CALLBACK Progress)
{
    if (Image == nullptr || Length == 0) {
        return KEL_INVALID_PARAMETER;
    }
    const PHY_INTERFACE_HOLD phy(Handle, Family);
    if (phy.Status() != KEL_SUCCESS) {
        KelDebugPrint(Family.DebugMask, "ERROR: Cannot read FW status\n");
        return phy.Status();
    }
    uint8_t programmed = 0xFF;
    for (uint32_t at = 0; at < 10; at++) {
        uint8_t byte = 0xFF;
        const KEL_STATUS status = KelReadFlash8(Handle, at, &byte);
        if (status != KEL_SUCCESS) {
            return status;
        }
        programmed &= byte;
    }
    const uint8_t* data = Image;
    std::vector<uint8_t> kept;
    if (programmed != 0xFF && (Flags & KEL_FLASH_IMAGE_DROP_FLASH_MACS) == 0) {
        KelDebugPrint(Family.DebugMask, "Valid image found in flash - preserve MAC addresses\n");
        kept.assign(Image, Image + Length);
        const KEL_STATUS status = Family.KeepFlashMacs(Handle, kept.data(), Length);
        if (status != KEL_SUCCESS) {
            return status;
        }
        data = kept.data();
    }
    if ((Flags & KEL_FLASH_IMAGE_SKIP_ERASE) == 0) {
        const KEL_STATUS status = KelEraseFlashImage(Handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "ERROR: Flash erase failed\n");
            return status;
        }
    }
    return ProgramImage(Handle, Family, data, Length, Progress);
}

KEL_STATUS _KelFlashControllerCalculateChecksum(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                                uint16_t* Checksum)
{
    if (Checksum == nullptr) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t words = 0;
    KEL_STATUS status = KelGetEepromSize(Handle, &words);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t size = 2 * words;
    uint32_t bank = 0;
    if ((status = Family.GetShadowRamBank(Handle, &bank)) != KEL_SUCCESS) {
        KelDebugPrint(Family.DebugMask, "Failed to get Shadow RAM pointer\n");
        return status;
    }
    uint32_t vpd = 0;
    uint32_t alt = 0;
    if ((status = _KelFlashControllerReadValue(Handle, Family, bank + SR_VPD_POINTER_BYTE, 2, &vpd)) != KEL_SUCCESS) {
        KelDebugPrint(Family.DebugMask, "Failed to get VPD pointer\n");
        return status;
    }
    if ((status = _KelFlashControllerReadValue(Handle, Family, bank + SR_ALT_POINTER_BYTE, 2, &alt)) != KEL_SUCCESS) {
        KelDebugPrint(Family.DebugMask, "Failed to get PCIe ALT Auto-Load pointer\n");
        return status;
    }
    const uint32_t vpdAt = 2 * vpd;
    const uint32_t altAt = 2 * alt;
    if (vpdAt + EXCLUDED_AREA_BYTES >= size || altAt + EXCLUDED_AREA_BYTES >= size) {
        return STATUS_POINTERS_CORRUPTED;
    }
    auto excluded = [&](uint32_t At) {
        return At == SR_CHECKSUM_BYTE || (At >= vpdAt && At < vpdAt + EXCLUDED_AREA_BYTES) ||
               (At >= altAt && At < altAt + EXCLUDED_AREA_BYTES);
    };
    // A block per controller cycle; the words at byte offsets below the size are summed.
    uint16_t sum = 0;
    std::array<uint8_t, BLOCK> block{};
    for (uint32_t at = 0; at < size; at += BLOCK) {
        const uint32_t count = std::min(BLOCK, (size - at + 3) & ~3u);
        if ((status = _KelFlashControllerRead(Handle, Family, bank + at, block.data(), count)) != KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "Failed to read flash at offset: %x\n", bank + at);
            return status;
        }
        for (uint32_t byte = 0; byte < count && at + byte < size; byte += 2) {
            if (!excluded(at + byte)) {
                sum = static_cast<uint16_t>(sum + (block[byte] | block[byte + 1] << 8));
            }
        }
    }
    *Checksum = static_cast<uint16_t>(CHECKSUM_BASE - sum);
    return KEL_SUCCESS;
}

KEL_STATUS _KelFlashControllerUpdateChecksum(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family)
{
    uint32_t bank = 0;
    KEL_STATUS status = Family.GetShadowRamBank(Handle, &bank);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(Family.DebugMask, "ERROR: Failed to get ShadowRam pointer\n");
        return status;
    }
    uint16_t checksum = 0;
    if ((status = _KelFlashControllerCalculateChecksum(Handle, Family, &checksum)) != KEL_SUCCESS) {
        KelDebugPrint(Family.DebugMask, "ERROR: Failed calculate checksum\n");
        return status;
    }
    const std::array<uint8_t, 2> bytes = {static_cast<uint8_t>(checksum), static_cast<uint8_t>(checksum >> 8)};
    return _KelFlashControllerPatch(Handle, Family, bank + SR_CHECKSUM_BYTE, bytes.data(), 2,
                                    "ERROR: Failed to read flash sector\n", "ERROR: Failed to write new checksum\n");
}
