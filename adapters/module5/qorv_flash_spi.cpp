// Module 5's SPI flash controller of MAC code 0x50003, used by debug firmware and blank
// devices: 4 KB sector erases, programs and reads of up to 64 bytes through its operation,
// offset, length, control and data registers, the whole-device erase, sector rewrite and
// image write, and the flash size found by probing (once in debug mode).
#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;

constexpr uint32_t REG_OPERATION = 0xB70F4;
constexpr uint32_t REG_OFFSET = 0xB70F8;
constexpr uint32_t REG_LENGTH = 0xB70FC;
constexpr uint32_t REG_CONTROL = 0xB7020;
constexpr uint32_t REG_STATUS = 0xB7024;
constexpr uint32_t REG_PROGRAM_DATA = 0xB7100;
constexpr uint32_t REG_READ_DATA = 0xB7300;
constexpr uint32_t OP_ERASE_SECTOR = 0x41000;
constexpr uint32_t OP_PROGRAM = 0x21000;
constexpr uint32_t OP_READ = 0x11000;
constexpr uint32_t CONTROL_START_WRITE = 0xC0000003;
constexpr uint32_t CONTROL_START_READ = 0x80000003;
constexpr uint32_t CONTROL_READ_DWORDS_SHIFT = 8;
constexpr uint32_t ERASE_LENGTH = 16;
constexpr uint32_t STATUS_SPI_ERROR = 0x80000000;
constexpr uint32_t STATUS_SIZE_MISMATCH = 0x40000000;
constexpr uint32_t MAX_TRANSFER = 64;
constexpr uint32_t IDLE_LIMIT_MS = 500;
constexpr uint32_t ERASE_STEP_MS = 10;
constexpr uint32_t TRANSFER_STEP_MS = 1;
constexpr uint32_t WRITE_ATTEMPTS = 4;
constexpr uint32_t PROGRESS_STEP = 10000;
constexpr uint32_t PROBE_START_STEP = 0x400000;
constexpr uint32_t PROBES = 11;
constexpr uint32_t NATIVE_BUSY_LIMIT_MS = 180000;

constexpr KEL_STATUS STATUS_ERASE_FAILED = 0xC86A2025;

void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Handle, Offset, Value); }
uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

bool Busy(KEL_ADAPTER_HANDLE Handle, uint32_t StepMs) { return _KelQorvWaitForFlashIdle(Handle, IDLE_LIMIT_MS, StepMs) != 0; }

// The controller moves at most 64 bytes at a time.
bool LengthAllowed(uint32_t Length) { return Length <= MAX_TRANSFER; }

uint32_t Dwords(uint32_t Length) { return std::max<uint32_t>(1, (Length + 3) / 4); }

KEL_STATUS Failed(const char* Message, KEL_STATUS Status)
{
    KelDebugPrint(MASK_FLASH, "%s", Message);
    return Status;
}

}  // namespace

KEL_STATUS _KelQnwEraseFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector)
{
    uint32_t size = 0;
    KEL_STATUS status = KelGetFlashSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        return Failed("ERROR: Get flash size failed.\n", status);
    }
    const uint64_t offset = uint64_t{Sector} << 12;
    if (offset >= size) {
        return Failed("ERROR: Offset out of flash size.\n", KEL_INVALID_PARAMETER);
    }
    if (Busy(Handle, ERASE_STEP_MS)) {
        return Failed("ERROR: Flash is busy. Erase did not succeed.\n", STATUS_ERASE_FAILED);
    }
    Write(Handle, REG_OPERATION, OP_ERASE_SECTOR);
    Write(Handle, REG_OFFSET, static_cast<uint32_t>(offset));
    Write(Handle, REG_LENGTH, ERASE_LENGTH);
    Write(Handle, REG_CONTROL, CONTROL_START_WRITE);
    if (Busy(Handle, ERASE_STEP_MS)) {
        KelDebugPrint(MASK_FLASH, "ERROR: Flash is busy. Erase failed in the middle of operation (Offset: 0x%X).\n",
                      static_cast<uint32_t>(offset));
        return STATUS_ERASE_FAILED;
    }
    if ((Read(Handle, REG_STATUS) & STATUS_SPI_ERROR) != 0) {
        KelDebugPrint(MASK_FLASH, "ERROR: Erase flash sector failed, try one more time (Offset: 0x%X).\n",
                      static_cast<uint32_t>(offset));
        return STATUS_ERASE_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQnwWriteFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint8_t* Data, uint32_t Length)
{
    if (!LengthAllowed(Length) || Data == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MASK_FLASH, "Write flash: offset 0x%X, size %dB.\n", Offset, Length);
    if (Busy(Handle, TRANSFER_STEP_MS)) {
        return Failed("ERROR: Write flash not started - flash is busy.\n", KEL_STATUS_RESOURCE_UNAVAILABLE);
    }
    Write(Handle, REG_OPERATION, OP_PROGRAM);
    Write(Handle, REG_OFFSET, Offset);
    Write(Handle, REG_LENGTH, Length);
    for (uint32_t dword = 0; dword < Dwords(Length); dword++) {
        uint32_t value = 0;
        const uint32_t at = 4 * dword;
        std::memcpy(&value, Data + std::min(at, Length), std::min<uint32_t>(4, Length > at ? Length - at : 0));
        Write(Handle, REG_PROGRAM_DATA, value);
    }
    Write(Handle, REG_CONTROL, CONTROL_START_WRITE);
    if (Busy(Handle, TRANSFER_STEP_MS)) {
        return Failed("ERROR: Write flash failed - flash is busy.\n", KEL_STATUS_FLASH_READ_FAILED);
    }
    const uint32_t result = Read(Handle, REG_STATUS);
    if ((result & STATUS_SIZE_MISMATCH) != 0) {
        return Failed("ERROR: Write flash failed - expected data size mismatch.\n", KEL_STATUS_FLASH_READ_FAILED);
    }
    if ((result & STATUS_SPI_ERROR) != 0) {
        return Failed("ERROR: Write flash failed - error on SPI.\n", KEL_STATUS_FLASH_READ_FAILED);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQnwReadFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Dwords_, uint32_t Length)
{
    if (!LengthAllowed(Length) || Dwords_ == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Busy(Handle, TRANSFER_STEP_MS)) {
        return Failed("ERROR: Flash is busy. Read did not succeed.\n", KEL_STATUS_RESOURCE_UNAVAILABLE);
    }
    Write(Handle, REG_OPERATION, OP_READ);
    Write(Handle, REG_OFFSET, Offset);
    Write(Handle, REG_LENGTH, Length & 0xFF);
    Write(Handle, REG_CONTROL, (Length / 4) << CONTROL_READ_DWORDS_SHIFT | CONTROL_START_READ);
    const char* failure = nullptr;
    if (Busy(Handle, TRANSFER_STEP_MS)) {
        failure = "ERROR: Flash is busy. Read flash dword failed (Offset: 0x%X).\n";
    } else {
        const uint32_t result = Read(Handle, REG_STATUS);
        if ((result & STATUS_SIZE_MISMATCH) != 0) {
            failure = "ERROR: Read flash dword failed, expected data size mismatch (Offset: 0x%X).\n";
        } else if ((result & STATUS_SPI_ERROR) != 0) {
            failure = "ERROR: Read flash dword failed (Offset: 0x%X).\n";
        }
    }
    if (failure != nullptr) {
        KelDebugPrint(MASK_FLASH, failure, Offset);
        return KEL_STATUS_FLASH_READ_FAILED;
    }
    for (uint32_t dword = 0; dword < Dwords(Length); dword++) {
        Dwords_[dword] = Read(Handle, REG_READ_DATA);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQnwReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return _KelQnwReadFlashData(Handle, Offset, Value, 4);
}

KEL_STATUS _KelQnwEraseFlashImage(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    uint32_t size = 0;
    KEL_STATUS status = KelGetFlashSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        return Failed("ERROR: Get flash size failed.\n", status);
    }
    KelDebugPrint(MASK_FLASH, "Flash erase started.\n");
    for (uint32_t sector = 0; sector < size / QORV_FLASH_PAGE && status == KEL_SUCCESS; sector++) {
        status = _KelQnwEraseFlashSector(Handle, sector);
    }
    KelDebugPrint(MASK_FLASH, "Flash erase done.\n");
    return status;
}

KEL_STATUS _KelQnwWriteFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, const uint8_t* Data, uint32_t Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Data == nullptr || Length < QORV_FLASH_PAGE) {
        return Failed("ERROR: InvalidParameter\n", KEL_INVALID_PARAMETER);
    }
    const uint32_t base = Sector * QORV_FLASH_PAGE;
    KEL_STATUS status = _KelQnwEraseFlashSector(Handle, Sector);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: failed to erase sector: 0x%X\n", base);
        return status;
    }
    for (uint32_t piece = 0; piece < QORV_FLASH_PAGE; piece += MAX_TRANSFER) {
        status = _KelQnwWriteFlashData(Handle, base + piece, Data + piece, MAX_TRANSFER);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: failed to write sector: 0x%X, byte: 0x%X\n", base, piece);
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQnwWriteFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t Flags,
                                    KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Image == nullptr || Size == 0) {
        return KEL_INVALID_PARAMETER;
    }
    if (!_KelQorvFlashIsBlank(Handle) && (Flags & KEL_FLASH_WRITE_MAC_NOT_PRESERVED) == 0) {
        KelDebugPrint(MASK_FLASH, "Valid image found in flash - preserve MAC addresses\n");
    }
    bool keep = false;
    std::vector<uint8_t> kept;
    const KEL_STATUS prepared = _KelQorvKeepDeviceMacAddresses(Handle, &Image, Size, Flags, kept, &keep,
                                                              "ERROR: Problem getting SR module pointer\n");
    if (prepared != KEL_SUCCESS) {
        return prepared;
    }
    QorvFlashOwnershipHold ownership(Handle);
    KEL_STATUS status = ownership.Take(true);
    if (status != KEL_SUCCESS) {
        return Failed("ERROR: Failed to acquire flash ownership\n", status);
    }
    if ((Flags & KEL_FLASH_WRITE_NO_ERASE) == 0) {
        status = KelEraseFlashImage(Handle);
        if (status != KEL_SUCCESS) {
            return Failed("ERROR: Flash erase failed\n", status);
        }
    }
    KelDebugPrint(MASK_FLASH, "Flash write started.\n");
    for (uint32_t offset = 0; offset < Size; offset += 4) {
        if (Progress != nullptr && offset % PROGRESS_STEP == 0) {
            Progress(static_cast<uint8_t>(uint64_t{offset} * 100 / Size));
        }
        const uint32_t length = std::min<uint32_t>(4, Size - offset);
        std::array<uint8_t, 4> group{0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(group.data(), Image + offset, length);
        if (group == std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}) {
            continue;
        }
        for (uint32_t attempt = 1;; attempt++) {
            status = _KelQnwWriteFlashData(Handle, offset, group.data(), 4);
            if (status == KEL_SUCCESS) {
                break;
            }
            if (attempt == WRITE_ATTEMPTS) {
                KelDebugPrint(MASK_FLASH, "ERROR: Flash write failed on offset 0x%X (Status: 0x%X).\n", offset, status);
                return status;
            }
        }
    }
    KelDebugPrint(MASK_FLASH, "Flash write done.\n");
    if (keep) {
        status = _KelQorvBlankFlashUpdateChecksum(Handle);
        if (status != KEL_SUCCESS) {
            return Failed("ERROR: Failed to update checksum\n", status);
        }
    }
    if (Progress != nullptr) {
        Progress(100);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQnwWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                  KEL_PROGRESS_CALLBACK Progress)
{
    return _KelQnwWriteFlashImageEx(Handle, Image, Size, 0, Progress);
}

// The binary search of both roads: Probe answers whether a byte offset reads.
template <typename Probe>
uint32_t SearchFlashSize(Probe Reads)
{
    uint32_t size = 0;
    uint32_t step = PROBE_START_STEP;
    bool found = true;
    for (uint32_t probe = 0; probe < PROBES; probe++, step /= 2) {
        size = found ? size + step : size - step;
        found = Reads(size);
    }
    if (found) {
        size += QORV_FLASH_PAGE;
    } else if (size == QORV_FLASH_PAGE) {
        size = 0;
    }
    return size;
}

KEL_STATUS _KelQnwDiscoverFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    *Size = SearchFlashSize([&](uint32_t Offset) {
        uint32_t value = 0;
        return _KelQnwReadFlash32(Handle, Offset, &value) == KEL_SUCCESS;
    });
    return KEL_SUCCESS;
}

// One-byte reads of the native driver's flash; busy answers are repeated 100 ms apart until
// 180 s of busy time in all have passed. The last probe's status.
KEL_STATUS _KelQnwBaseDriverDiscoverFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    uint32_t busyMs = 0;
    KEL_STATUS status = KEL_SUCCESS;
    *Size = SearchFlashSize([&](uint32_t Offset) {
        uint8_t byte = 0;
        for (;;) {
            status = _KelBaseDriverReadNvmModule(Handle, QORV_MODULE_SHADOW_RAM, Offset, &byte, 1);
            if (status != KEL_STATUS_FLASH_BUSY || busyMs >= NATIVE_BUSY_LIMIT_MS) {
                return status == KEL_SUCCESS;
            }
            KelDelayMilliseconds(QORV_FLASH_BUSY_WAIT_MS);
            busyMs += QORV_FLASH_BUSY_WAIT_MS;
        }
    });
    return status;
}

namespace {

// The size of the flash, found once by Discover in debug mode (the window mapped anew).
KEL_STATUS GetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size,
                        KEL_STATUS (*Discover)(KEL_ADAPTER_HANDLE, uint32_t*))
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (Size == nullptr || context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    KEL_FLASH_INFO& flash = Handle->FlashInfo;
    if (context->module.nvm_debug_mode != 0 && context->module.flash_resized == 0) {
        uint32_t discovered = 0;
        status = Discover(Handle, &discovered);
        if (status == KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Flash size updated to: 0x%X (debug mode ON).\n", discovered);
            context->module.flash_resized = 1;
            if (flash.MappedAddress != nullptr) {
                KelUnmapAddress(flash.MappedAddress, flash.PhysicalAddress, flash.FlashSize);
            }
            flash.FlashSize = discovered;
            if (flash.MappedAddress != nullptr) {
                uint32_t length = flash.FlashSize;
                KelMmapAddress(&flash.MappedAddress, flash.PhysicalAddress, &length);
                KelDebugPrint(MASK_FLASH, "%s: Flash was re-mapped.\n", __func__);
            }
        }
    }
    *Size = flash.FlashSize;
    return status;
}

}  // namespace

KEL_STATUS _KelQnwGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    return GetFlashSize(Handle, Size, _KelQnwDiscoverFlashSize);
}

KEL_STATUS _KelQnwBaseDriverGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    return GetFlashSize(Handle, Size, _KelQnwBaseDriverDiscoverFlashSize);
}
