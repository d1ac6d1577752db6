// The FLSW flash command interface: a control register taking an opcode and a 24-bit
// flash address, a data register moving up to four bytes and a burst counter; on them the
// flash byte, word and dword slots, sector erase of a region, range and image reads, and
// range and region writes with flash ownership held only while data is pushed.
#include <algorithm>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t FLSW_ACCEPTED = 1u << 28;
constexpr uint32_t FLSW_ERROR = 1u << 29;
constexpr uint32_t FLSW_DONE = 1u << 30;
constexpr uint32_t FLSW_DONE_WITHOUT_ERROR = 1u << 31;
constexpr uint32_t FLSW_OPCODE_BITS = 0x0F000000;
constexpr uint32_t FLSW_ADDRESS_MAXIMUM = 0xFFFFFF;
constexpr uint32_t FLSW_BURST_MAXIMUM = 4095;

constexpr uint32_t READY_POLLS = 10000000;
constexpr uint32_t READY_POLL_MICROSECONDS = 1;
constexpr uint32_t SECTOR = 4096;
constexpr uint32_t ERASE_CHUNK_SECTORS = 4;
constexpr uint32_t ERASE_PAUSE_MILLISECONDS = 10;
constexpr uint32_t WRITE_BURST_DWORDS = 64;
constexpr uint32_t READ_BURST_DWORDS = 1023;
constexpr uint32_t SMALL_ACCESS_MAXIMUM = 4;

uint32_t FlashSizeOf(KEL_ADAPTER_HANDLE Handle, KEL_STATUS* Status)
{
    uint32_t size = 0;
    *Status = KelGetFlashSize(Handle, &size);
    return size;
}

// The checks of a small access: inside the flash and at most four bytes.
KEL_STATUS CheckSmallAccess(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Size, const char* Beyond)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (!_KelFitsInside(Offset, Size, FlashSizeOf(Handle, &status))) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "%s", Beyond);
        return KEL_INVALID_PARAMETER;
    }
    return Size > SMALL_ACCESS_MAXIMUM ? KEL_INVALID_PARAMETER : KEL_SUCCESS;
}

// What a range read or write checks first: the handle, the flash size, the buffer and the
// range (a whole number of dwords for reads), and a ready controller.
KEL_STATUS BeginRange(KEL_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length, const void* Data, bool WholeDwords)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = KEL_SUCCESS;
    const uint32_t flashSize = FlashSizeOf(Handle, &status);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Data == nullptr || (WholeDwords && Length % 4 != 0) || !_KelFitsInside(Start, Length, flashSize)) {
        return KEL_INVALID_PARAMETER;
    }
    status = _KelFlswWaitForReady(Handle, nullptr);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Flash not ready!\n");
    }
    return status;
}

// The dwords of the next burst of a range.
uint32_t NextBurst(uint32_t Left, uint32_t Maximum) { return std::min(Left, Maximum); }

}  // namespace

// ======================================================================== commands

KEL_STATUS _KelFlswWaitForReady(KEL_ADAPTER_HANDLE Handle, bool* DoneWithoutError)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t value = 0;
    bool ready = false;
    for (uint32_t poll = 0; poll < READY_POLLS && !ready; poll++) {
        value = 0;
        KelReadMacRegister32(Handle, Handle->FlashInfo.FlswControlRegister, &value);
        ready = (value & FLSW_DONE) != 0 && (value & FLSW_ERROR) == 0;
        if (!ready) {
            KelDelayMicroseconds(READY_POLL_MICROSECONDS);
        }
    }
    if (DoneWithoutError != nullptr) {
        *DoneWithoutError = (value & FLSW_DONE_WITHOUT_ERROR) != 0 && (value & FLSW_ERROR) == 0;
    }
    return ready ? KEL_SUCCESS : KEL_STATUS_TIMEOUT;
}

KEL_STATUS _KelFlswIssueCommand(KEL_ADAPTER_HANDLE Handle, uint32_t Opcode, uint32_t Address)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Address > FLSW_ADDRESS_MAXIMUM || (Opcode & ~FLSW_OPCODE_BITS) != 0) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t control = Handle->FlashInfo.FlswControlRegister;
    KelWriteMacRegister32(Handle, control, Opcode | Address);
    uint32_t value = 0;
    KelReadMacRegister32(Handle, control, &value);
    if ((value & FLSW_ACCEPTED) != 0) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Hardware rejected opcode=%x, addr=%x\n", Opcode, Address);
    return KEL_INVALID_PARAMETER;
}

KEL_STATUS _KelFlswSetBurstCount(KEL_ADAPTER_HANDLE Handle, uint32_t Bytes)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Bytes > FLSW_BURST_MAXIMUM) {
        return KEL_INVALID_PARAMETER;
    }
    KelWriteMacRegister32(Handle, Handle->FlashInfo.FlswBurstCounterRegister, Bytes);
    return KEL_SUCCESS;
}

// ======================================================================== small accesses

KEL_STATUS _KelFlswWriteFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Size, uint32_t Value)
{
    KEL_STATUS status = CheckSmallAccess(Handle, Offset, Size, "Error: Trying to write beyond Flash Size");
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = _KelFlswWaitForReady(Handle, nullptr);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_FLASH_OWNERSHIP ownership(Handle, true);
    status = ownership.Acquire();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Failed to acquire flash ownership - %08X", status);
        return status;
    }
    status = _KelFlswSetBurstCount(Handle, Size);
    if (status == KEL_SUCCESS) {
        status = _KelFlswIssueCommand(Handle, KEL_FLSW_WRITE, Offset);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    _KelFlswWaitForReady(Handle, nullptr);
    status = KelWriteMacRegister32(Handle, Handle->FlashInfo.FlswDataRegister, Value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return _KelFlswWaitForReady(Handle, nullptr);
}

KEL_STATUS _KelFlswWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    return _KelFlswWriteFlash(Handle, Offset, 1, Value);
}

KEL_STATUS _KelFlswWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return _KelFlswWriteFlash(Handle, Offset, 2, Value);
}

KEL_STATUS _KelFlswWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return _KelFlswWriteFlash(Handle, Offset, 4, Value);
}

KEL_STATUS _KelFlswReadFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Size, uint32_t* Value)
{
    KEL_STATUS status = CheckSmallAccess(Handle, Offset, Size, "Error: Trying to read beyond Flash Size");
    if (status != KEL_SUCCESS || Value == nullptr) {
        return status != KEL_SUCCESS ? status : KEL_INVALID_PARAMETER;
    }
    status = _KelFlswWaitForReady(Handle, nullptr);
    if (status == KEL_SUCCESS) {
        status = _KelFlswSetBurstCount(Handle, Size);
    }
    if (status == KEL_SUCCESS) {
        status = _KelFlswIssueCommand(Handle, KEL_FLSW_READ, Offset);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    _KelFlswWaitForReady(Handle, nullptr);
    return KelReadMacRegister32(Handle, Handle->FlashInfo.FlswDataRegister, Value);
}

// Reads Size bytes and keeps the low bytes of the data register that fit VALUE.
template <typename VALUE>
KEL_STATUS ReadSmall(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, VALUE* Value)
{
    if (Value == nullptr) {
        return KelIsAdapterHandleValid(Handle) ? KEL_INVALID_PARAMETER : KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t data = 0;
    const KEL_STATUS status = _KelFlswReadFlash(Handle, Offset, sizeof(VALUE), &data);
    if (status == KEL_SUCCESS) {
        *Value = static_cast<VALUE>(data);
    }
    return status;
}

KEL_STATUS _KelFlswReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return ReadSmall(Handle, Offset, Value);
}

KEL_STATUS _KelFlswReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return ReadSmall(Handle, Offset, Value);
}

KEL_STATUS _KelFlswReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return ReadSmall(Handle, Offset, Value);
}

// ======================================================================== erase

KEL_STATUS KelFlswEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Size)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering KelFlswEraseFlashRegion\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = KEL_SUCCESS;
    const uint32_t flashSize = FlashSizeOf(Handle, &status);
    // Every sector the region touches, also the last one of a region that does not start
    // on a sector.
    const uint64_t first = Offset - Offset % SECTOR;
    const uint64_t end = (uint64_t{Offset} + Size + SECTOR - 1) / SECTOR * SECTOR;
    if (end > flashSize) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n",
                      Offset, Size, flashSize);
        return KEL_INVALID_PARAMETER;
    }
    status = _KelFlswWaitForReady(Handle, nullptr);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Flash not ready!\n");
        return status;
    }
    for (uint64_t chunk = first; chunk < end; chunk += ERASE_CHUNK_SECTORS * SECTOR) {
        if (chunk != first) {
            KelDelayMilliseconds(ERASE_PAUSE_MILLISECONDS);
        }
        KEL_FLASH_OWNERSHIP ownership(Handle, true);
        status = ownership.Acquire();
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Failed to acquire flash ownership - %08x\n", status);
            return status;
        }
        const uint64_t chunkEnd = std::min<uint64_t>(chunk + ERASE_CHUNK_SECTORS * SECTOR, end);
        for (uint64_t sector = chunk; sector < chunkEnd; sector += SECTOR) {
            const auto address = static_cast<uint32_t>(sector);
            status = _KelFlswIssueCommand(Handle, KEL_FLSW_ERASE, address);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Cannot erase sector %08x\n", address);
                return status;
            }
            status = _KelFlswWaitForReady(Handle, nullptr);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Sector erase timed out for sector %08x\n", address);
                return status;
            }
        }
    }
    return KEL_SUCCESS;
}

// ======================================================================== range reads

KEL_STATUS _KelFlswReadFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length, uint32_t* Buffer,
                                 KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering _KelFlswReadFlashData\n");
    KEL_STATUS status = BeginRange(Handle, Start, Length, Buffer, true);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t total = Length / 4;
    uint32_t done = 0;
    while (done < total) {
        const uint32_t burst = NextBurst(total - done, READ_BURST_DWORDS);
        status = _KelFlswSetBurstCount(Handle, burst * 4);
        if (status == KEL_SUCCESS) {
            status = _KelFlswIssueCommand(Handle, KEL_FLSW_READ, Start + done * 4);
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
        for (uint32_t index = 0; index < burst; index++) {
            if (_KelFlswWaitForReady(Handle, nullptr) != KEL_SUCCESS) {
                return KEL_STATUS_TIMEOUT;
            }
            KelReadMacRegister32(Handle, Handle->FlashInfo.FlswDataRegister, &Buffer[done + index]);
        }
        done += burst;
        // After the last burst the share still left is that burst's own size.
        const uint32_t left = done < total ? total - done : burst;
        _KelReportProgress(Progress, _KelPercent(total - left, total));
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelFlswReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint32_t* Buffer, uint32_t* Size,
                                  KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Entering _KelFlswReadFlashImage\n");
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    const uint32_t flashSize = FlashSizeOf(Handle, &status);
    if (Buffer != nullptr && *Size >= flashSize) {
        return _KelFlswReadFlashData(Handle, 0, *Size, Buffer, Progress);
    }
    *Size = flashSize;
    return KEL_STATUS_NOT_ENOUGH_SPACE;
}

// ======================================================================== range writes

KEL_STATUS _KelFlswWriteFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length, const uint32_t* Data,
                                  KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering _KelFlswWriteFlashData\n");
    KEL_STATUS status = BeginRange(Handle, Start, Length, Data, false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const KEL_FLASH_INFO& info = Handle->FlashInfo;
    const uint32_t total = Length / 4;
    uint32_t done = 0;
    while (done < total) {
        const uint32_t burst = NextBurst(total - done, WRITE_BURST_DWORDS);
        const uint32_t address = Start + done * 4;
        status = _KelFlswSetBurstCount(Handle, burst * 4);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Failed to set flash Burst Counter to value %u - returned %08x\n",
                          burst * 4, status);
            return status;
        }
        status = _KelFlswIssueCommand(Handle, KEL_FLSW_WRITE, address);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Failed Write Fls command %08x at %08x - returns %08x\n",
                          KEL_FLSW_WRITE, address, status);
            return status;
        }
        status = _KelFlswWaitForReady(Handle, nullptr);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Failed FLS operation - returns %08x\n", status);
            return status;
        }
        KEL_FLASH_OWNERSHIP ownership(Handle, true);
        status = ownership.Acquire();
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Failed to acquire flash ownership - %08x\n", status);
            return status;
        }
        for (uint32_t index = 0; index < burst; index++) {
            status = KelWriteMacRegister32(Handle, info.FlswDataRegister, Data[done + index]);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Failed to write FLSWDATA register %08x returns %08x\n",
                              info.FlswDataRegister, status);
                return status;
            }
            status = _KelFlswWaitForReady(Handle, nullptr);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Timeout in write MAC register %08x returns %08x\n",
                              info.FlswDataRegister, status);
                return status;
            }
        }
        status = ownership.Release();
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Could not release flash ownership - %08x\n", status);
            return status;
        }
        done += burst;
        _KelReportProgress(Progress, _KelPercent(done, total));
    }
    // The last one to three bytes go one by one through the module's byte slot.
    const uint32_t tail = Length % 4;
    if (tail == 0) {
        return KEL_SUCCESS;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(Data) + total * 4;
    for (uint32_t index = 0; index < tail; index++) {
        const uint32_t offset = Start + total * 4 + index;
        status = KelWriteFlash8(Handle, offset, bytes[index]);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Failed to write Flash at %08x returns %08x\n", offset, status);
            return status;
        }
    }
    _KelReportProgress(Progress, 100);
    return KEL_SUCCESS;
}

KEL_STATUS _KelFlswWriteFlashRegion(KEL_ADAPTER_HANDLE Handle, const uint32_t* Image, uint32_t Length,
                                    uint32_t Offset, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering _KelFlswWriteFlashRegion\n");
    KEL_STATUS status = KEL_SUCCESS;
    const uint32_t flashSize = FlashSizeOf(Handle, &status);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_FAILURE, "Flash size cannot be defined\n");
        return status;
    }
    if (Image == nullptr || Length == 0 || !_KelFitsInside(Offset, Length, flashSize)) {
        KelDebugPrint(KEL_DEBUG_FLASH_FAILURE, "Flash image doesn't fit flash device\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    status = KelEraseFlashRegion(Handle, Offset, Length);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_FAILURE, "Flash region cannot be erased\n");
        return status;
    }
    status = _KelFlswWriteFlashData(Handle, Offset, Length, Image, Progress);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_FAILURE, "Flash region cannot be written\n");
    }
    return status;
}
