// The mapped flash window and generic image programming: byte, word and dword access
// through the window (with or without flash ownership), range and image reads, the erase
// and the three programming methods of old parallel parts, and the image and region
// writers of serial parts through the window, the flash slots and the bit-bang lines.
#include <algorithm>

#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"

namespace {

constexpr uint32_t WINDOW_WRITE_WAIT_MICROSECONDS = 2;
constexpr uint32_t OWNERSHIP_CHUNK = 4096;
constexpr uint32_t OWNERSHIP_PAUSE_MILLISECONDS = 5;
constexpr uint32_t PROGRESS_STEP = 1024;
constexpr uint32_t ERASE_ATTEMPTS = 10;
constexpr uint32_t ERASE_SETTLE_MICROSECONDS = 100;
constexpr uint32_t BYTE_WRITE_ATTEMPTS = 25;
constexpr uint32_t BYTE_RETRY_MICROSECONDS = 100;
constexpr uint32_t BARS_WRITE_WAIT_MICROSECONDS = 20;
constexpr uint32_t SLOTS_WRITE_WAIT_MICROSECONDS = 15;

// Parallel parts: the command addresses and commands of the unlocked command set, and of
// the program-verify set.
constexpr uint32_t UNLOCK_ADDRESS_1 = 0x5555;
constexpr uint32_t UNLOCK_ADDRESS_2 = 0x2AAA;
constexpr uint8_t UNLOCK_1 = 0xAA;
constexpr uint8_t UNLOCK_2 = 0x55;
constexpr uint8_t CMD_PROGRAM = 0xA0;
constexpr uint8_t CMD_ERASE = 0x80;
constexpr uint8_t CMD_CHIP_ERASE = 0x10;
constexpr uint8_t PV_PROGRAM = 0x40;
constexpr uint8_t PV_PROGRAM_VERIFY = 0xC0;
constexpr uint8_t PV_ERASE = 0x20;
constexpr uint8_t PV_ERASE_VERIFY = 0xA0;
constexpr uint8_t TOGGLE_BIT = 0x40;
constexpr uint8_t ERASED = 0xFF;

constexpr uint32_t BLOCK_ERASE_ATTEMPTS = 10;
constexpr uint32_t BLOCK_ERASE_MILLISECONDS = 20;
constexpr uint32_t ERASE_VERIFY_MICROSECONDS = 10;
constexpr uint32_t COMMAND_ERASE_POLLS = 100000;
constexpr uint32_t COMMAND_ERASE_POLL_MICROSECONDS = 50;
constexpr uint32_t TOGGLE_POLLS = 1000;
constexpr uint32_t TOGGLE_WAIT_MICROSECONDS = 10;
constexpr uint32_t PROGRAM_VERIFY_WRITE_MICROSECONDS = 20;
constexpr uint32_t PROGRAM_VERIFY_READ_MICROSECONDS = 10;
constexpr uint32_t BYTE_PROGRAM_WAIT_MICROSECONDS = 50;
constexpr uint32_t BYTE_PROGRAM_TOGGLE_POLLS = 200;
constexpr uint32_t BYTE_PROGRAM_READBACKS = 25;
constexpr uint32_t PAGE_COMMAND_MICROSECONDS = 10;
constexpr uint32_t PAGE_SETTLE_MICROSECONDS = 50;
constexpr uint32_t PAGE_TOGGLE_POLLS = 100;
constexpr uint32_t PAGE_READBACKS = 10;

enum class PARALLEL_GROUP { ProgramVerify, BytePrograms, Pages, None };

struct PARALLEL_PART {
    uint16_t FlashId;
    PARALLEL_GROUP Group;
    uint32_t PageSize;
};
constexpr PARALLEL_PART ParallelParts[] = {
    {0x012A, PARALLEL_GROUP::ProgramVerify, 0}, {0x2002, PARALLEL_GROUP::ProgramVerify, 0},
    {0x89B4, PARALLEL_GROUP::ProgramVerify, 0}, {0x89BD, PARALLEL_GROUP::ProgramVerify, 0},
    {0x31B4, PARALLEL_GROUP::ProgramVerify, 0}, {0x31B8, PARALLEL_GROUP::ProgramVerify, 0},
    {0x31B9, PARALLEL_GROUP::ProgramVerify, 0}, {0x31BD, PARALLEL_GROUP::ProgramVerify, 0},
    {0x1F03, PARALLEL_GROUP::BytePrograms, 0},  {0x1F05, PARALLEL_GROUP::BytePrograms, 0},
    {0x1F07, PARALLEL_GROUP::BytePrograms, 0},  {0x1F13, PARALLEL_GROUP::BytePrograms, 0},
    {0x1F17, PARALLEL_GROUP::BytePrograms, 0},  {0x1F3D, PARALLEL_GROUP::BytePrograms, 0},
    {0x2027, PARALLEL_GROUP::BytePrograms, 0},  {0xBFB4, PARALLEL_GROUP::BytePrograms, 0},
    {0xBFD4, PARALLEL_GROUP::BytePrograms, 0},  {0xBFD5, PARALLEL_GROUP::BytePrograms, 0},
    {0xBFD6, PARALLEL_GROUP::BytePrograms, 0},  {0xBFD7, PARALLEL_GROUP::BytePrograms, 0},
    {0x1F35, PARALLEL_GROUP::Pages, 128},       {0x1FBA, PARALLEL_GROUP::Pages, 256},
    {0x1FDC, PARALLEL_GROUP::Pages, 64},        {0xBF3D, PARALLEL_GROUP::Pages, 128},
};

PARALLEL_PART ParallelPartOf(uint16_t FlashId)
{
    for (const PARALLEL_PART& part : ParallelParts) {
        if (part.FlashId == FlashId) {
            return part;
        }
    }
    return {FlashId, PARALLEL_GROUP::None, 0};
}

// The window size as the flash size query reports it; 0 when it cannot tell.
uint32_t WindowSize(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t size = 0;
    KelGetFlashSize(Handle, &size);
    return size;
}

void* WindowAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    return static_cast<uint8_t*>(Handle->FlashInfo.MappedAddress) + Offset;
}

// The checks every window access makes: the window mapped and the whole value inside it.
template <typename VALUE>
KEL_STATUS CheckWindowAccess(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->FlashInfo.MappedAddress == nullptr || !_KelFitsInside(Offset, sizeof(VALUE), WindowSize(Handle))) {
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

template <typename VALUE, typename READ>
KEL_STATUS ReadWindow(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, VALUE* Value, bool Misaligned, READ Read)
{
    const KEL_STATUS status = CheckWindowAccess<VALUE>(Handle, Offset);
    if (status != KEL_SUCCESS || Value == nullptr) {
        return status != KEL_SUCCESS ? status : KEL_INVALID_PARAMETER;
    }
    if (Misaligned) {
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    *Value = static_cast<VALUE>(Read(Handle, WindowAddress(Handle, Offset)));
    return KEL_SUCCESS;
}

template <typename VALUE, typename WRITE>
KEL_STATUS WriteWindow(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, VALUE Value, WRITE Write)
{
    const KEL_STATUS status = CheckWindowAccess<VALUE>(Handle, Offset);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelDelayMicroseconds(WINDOW_WRITE_WAIT_MICROSECONDS);
    Write(Handle, WindowAddress(Handle, Offset), Value);
    return KEL_SUCCESS;
}

// The plain access, under the matching ownership unless that is already held.
template <typename ACCESS>
KEL_STATUS WithOwnership(KEL_ADAPTER_HANDLE Handle, bool Write, ACCESS Access)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if ((Write ? Handle->FlashInfo.WriteOwnership : Handle->FlashInfo.ReadOwnership) != 0) {
        return Access();
    }
    KEL_FLASH_OWNERSHIP ownership(Handle, Write);
    const KEL_STATUS status = ownership.Acquire();
    if (status != KEL_SUCCESS) {
        return status;
    }
    return Access();
}

uint8_t ReadByte(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint8_t value = 0;
    KelReadFlash8(Handle, Offset, &value);
    return value;
}

// Bit 6 of two reads of byte 0 agrees once the part has finished.
bool ToggleSettled(KEL_ADAPTER_HANDLE Handle)
{
    const uint8_t first = ReadByte(Handle, 0);
    const uint8_t second = ReadByte(Handle, 0);
    return ((first ^ second) & TOGGLE_BIT) == 0;
}

void WriteCommand(KEL_ADAPTER_HANDLE Handle, uint8_t Command)
{
    KelWriteFlash8(Handle, UNLOCK_ADDRESS_1, UNLOCK_1);
    KelWriteFlash8(Handle, UNLOCK_ADDRESS_2, UNLOCK_2);
    KelWriteFlash8(Handle, UNLOCK_ADDRESS_1, Command);
}

void ReportEvery(KEL_PROGRESS_CALLBACK Progress, uint32_t Index, uint32_t Length)
{
    if (Index % PROGRESS_STEP == 0) {
        _KelReportProgress(Progress, _KelPercent(Index, Length));
    }
}

// The image from byte Skip on, written bit-banged at FlashOffset + Skip by the part's
// strategy; 0x086A200E for a part without a bit-banged writer.
KEL_STATUS WriteBitBanged(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length, uint32_t FlashOffset,
                          KEL_PROGRESS_CALLBACK Progress)
{
    switch (Handle->FlashInfo.WriteStrategy) {
    case KEL_FLASH_WRITE_PAGES:
        return _KelAtmelSerialFlashWriteImage(Handle, Image, Length, FlashOffset, Progress);
    case KEL_FLASH_WRITE_AUTO_INCREMENT:
        return _KelSstSerialFlashWriteImage(Handle, Image, Length, FlashOffset, Progress);
    default:
        return KEL_STATUS_FLASH_ID_UNKNOWN;
    }
}

// Up to ten attempts of Erase, then the settling wait; the last failure otherwise.
template <typename ERASE>
KEL_STATUS EraseWithAttempts(ERASE Erase, const char* Failure)
{
    KEL_STATUS status = KEL_STATUS_TIMEOUT;
    for (uint32_t attempt = 0; attempt < ERASE_ATTEMPTS && status != KEL_SUCCESS; attempt++) {
        status = Erase();
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "%s", Failure);
        return status;
    }
    KelDelayMicroseconds(ERASE_SETTLE_MICROSECONDS);
    return KEL_SUCCESS;
}

// How the byte writer reaches the flash: through the window under ownership, or through
// the module's flash slots.
struct BYTE_WRITER {
    KEL_STATUS (*Write)(KEL_ADAPTER_HANDLE, uint32_t, uint8_t);
    KEL_STATUS (*Read)(KEL_ADAPTER_HANDLE, uint32_t, uint8_t*);
    uint32_t WaitMicroseconds;
    bool TakesOwnership;
};

KEL_STATUS WriteByteByByte(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length, uint32_t FlashOffset,
                           KEL_PROGRESS_CALLBACK Progress, const BYTE_WRITER& Writer)
{
    const uint32_t size = WindowSize(Handle);
    const uint32_t count =
        FlashOffset < size ? static_cast<uint32_t>(std::min<uint64_t>(Length, size - FlashOffset)) : 0;
    KEL_FLASH_OWNERSHIP ownership(Handle, true);
    if (Writer.TakesOwnership) {
        const KEL_STATUS status = ownership.Acquire();
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "KelAcquireFlashOwnership failed");
            return status;
        }
    }
    for (uint32_t index = 0; index < count; index++) {
        ReportEvery(Progress, index, Length);
        if (Writer.TakesOwnership && index != 0 && index % OWNERSHIP_CHUNK == 0) {
            const KEL_STATUS status = ownership.Pause(OWNERSHIP_PAUSE_MILLISECONDS);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(KEL_DEBUG_FLASH_FAILURE, "Lost flash access!\n");
                return status;
            }
        }
        bool written = false;
        for (uint32_t attempt = 0; attempt < BYTE_WRITE_ATTEMPTS && !written; attempt++) {
            KelEnableFlashWrites(Handle);
            Writer.Write(Handle, FlashOffset + index, Image[index]);
            KelDelayMicroseconds(Writer.WaitMicroseconds);
            KelDisableFlashWrites(Handle);
            uint8_t back = 0;
            Writer.Read(Handle, FlashOffset + index, &back);
            written = back == Image[index];
            if (!written) {
                KelDelayMicroseconds(BYTE_RETRY_MICROSECONDS);
            }
        }
        if (!written) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "_KelSerialFlashUsingBarsWriteImage: Flash write failed for offset 0x%x\n",
                          FlashOffset + index);
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

// ======================================================================== window access

KEL_STATUS _KelMemReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return ReadWindow(Handle, Offset, Value, Offset % 4 != 0, KelReadRegister32Ex);
}

KEL_STATUS _KelMemReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return ReadWindow(Handle, Offset, Value, Offset % 4 == 3, KelReadRegister16Ex);
}

KEL_STATUS _KelMemReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return ReadWindow(Handle, Offset, Value, false, KelReadRegister8Ex);
}

KEL_STATUS _KelMemWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return WriteWindow(Handle, Offset, Value, KelWriteRegister32Ex);
}

KEL_STATUS _KelMemWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return WriteWindow(Handle, Offset, Value, KelWriteRegister16Ex);
}

KEL_STATUS _KelMemWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    return WriteWindow(Handle, Offset, Value, KelWriteRegister8Ex);
}

KEL_STATUS _KelMemReadFlash32WithOwnership(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return WithOwnership(Handle, false, [&] { return _KelMemReadFlash32(Handle, Offset, Value); });
}

KEL_STATUS _KelMemReadFlash16WithOwnership(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return WithOwnership(Handle, false, [&] { return _KelMemReadFlash16(Handle, Offset, Value); });
}

KEL_STATUS _KelMemReadFlash8WithOwnership(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return WithOwnership(Handle, false, [&] { return _KelMemReadFlash8(Handle, Offset, Value); });
}

KEL_STATUS _KelMemWriteFlash32WithOwnership(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return WithOwnership(Handle, true, [&] { return _KelMemWriteFlash32(Handle, Offset, Value); });
}

KEL_STATUS _KelMemWriteFlash16WithOwnership(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return WithOwnership(Handle, true, [&] { return _KelMemWriteFlash16(Handle, Offset, Value); });
}

KEL_STATUS _KelMemWriteFlash8WithOwnership(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    return WithOwnership(Handle, true, [&] { return _KelMemWriteFlash8(Handle, Offset, Value); });
}

KEL_STATUS _KelGenericEnableFlashWrites(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }

KEL_STATUS _KelGenericDisableFlashWrites(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }

KEL_STATUS _KelEraseFlashRegionUnsupported(KEL_ADAPTER_HANDLE, uint32_t, uint32_t) { return KEL_STATUS_TIMEOUT; }

// ======================================================================== range reads

KEL_STATUS KelMemReadFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Count, uint8_t* Buffer,
                               KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Entering KelMemReadFlashData\n");
    uint32_t size = 0;
    KEL_STATUS status =
        _KelBeginFlashRangeRead(Handle, Offset, Count, Buffer, KEL_STATUS_ADAPTER_HANDLE_INVALID, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Handle->FlashInfo.MappedAddress == nullptr) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Flash not mapped! Using bit-banging.");
        return _KelBitBangReadFlashBlock(Handle, Count, Buffer, Offset, Progress, _KelPercent(Offset, Count));
    }

    const uint64_t end = uint64_t{Offset} + Count;
    const uint64_t windowEnd = std::min<uint64_t>(end, size);
    uint32_t read = 0;
    {
        KEL_FLASH_OWNERSHIP ownership(Handle, false);
        status = ownership.Acquire();
        if (status != KEL_SUCCESS) {
            return status;
        }
        for (uint64_t at = Offset; at < windowEnd; at++, read++) {
            if (read != 0 && read % OWNERSHIP_CHUNK == 0) {
                _KelReportProgress(Progress, _KelPercent(read, Count));
                status = ownership.Pause(OWNERSHIP_PAUSE_MILLISECONDS);
                if (status != KEL_SUCCESS) {
                    KelDebugPrint(KEL_DEBUG_FLASH_FAILURE, "Lost flash access!\n");
                    return status;
                }
            }
            status = _KelMemReadFlash8(Handle, static_cast<uint32_t>(at), &Buffer[read]);
            if (status != KEL_SUCCESS) {
                return status;
            }
        }
    }
    if (end <= size) {
        return KEL_SUCCESS;
    }
    // The part of the range beyond the window comes over the bit-bang lines.
    const uint32_t from = std::max(Offset, size);
    return _KelBitBangReadFlashBlock(Handle, static_cast<uint32_t>(end - from), Buffer + (from - Offset), from,
                                     Progress, _KelPercent(read, Count));
}

KEL_STATUS KelMemReadFlashImageWithSemaphore(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                             KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Entering KelMemReadFlashImageWithSemaphore\n");
    if (!KelIsAdapterHandleValid(Handle) || Handle->FlashInfo.MappedAddress == nullptr) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Flash not mapped!");
        return KEL_INVALID_PARAMETER;
    }
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t size = WindowSize(Handle);
    if (Buffer == nullptr || *Size < size) {
        *Size = size;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    uint32_t imageSize = 0;
    KelGetFlashImageSize(Handle, &imageSize);
    if (imageSize < *Size) {
        *Size = imageSize;
        return KEL_INVALID_PARAMETER;
    }
    return KelMemReadFlashData(Handle, 0, *Size, Buffer, Progress);
}

// ======================================================================== parallel parts

bool _KelFlashHasData(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t size = WindowSize(Handle);
    for (uint32_t offset = 0; offset < size; offset++) {
        if (ReadByte(Handle, offset) != ERASED) {
            return true;
        }
    }
    return false;
}

KEL_STATUS _KelGenericEraseParallelFlash(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!_KelFlashHasData(Handle)) {
        return KEL_SUCCESS;
    }
    return ParallelPartOf(Handle->FlashInfo.FlashId).Group == PARALLEL_GROUP::ProgramVerify
               ? _KelEraseParallelFlashByBlocks(Handle)
               : _KelEraseParallelFlashByCommand(Handle);
}

KEL_STATUS _KelEraseParallelFlashByBlocks(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t size = WindowSize(Handle);
    KelEnableFlashWrites(Handle);
    for (uint32_t attempt = 0; attempt < BLOCK_ERASE_ATTEMPTS; attempt++) {
        KelWriteFlash8(Handle, 0, PV_ERASE);
        KelWriteFlash8(Handle, 0, PV_ERASE);
        KelDelayMilliseconds(BLOCK_ERASE_MILLISECONDS);
        bool erased = true;
        for (uint32_t offset = 0; offset < size && erased; offset++) {
            KelWriteFlash8(Handle, offset, PV_ERASE_VERIFY);
            KelDelayMicroseconds(ERASE_VERIFY_MICROSECONDS);
            erased = ReadByte(Handle, offset) == ERASED;
        }
        if (erased) {
            KelDisableFlashWrites(Handle);
            return KEL_SUCCESS;
        }
    }
    KelDisableFlashWrites(Handle);
    return KEL_STATUS_IO_FAILURE;
}

KEL_STATUS _KelEraseParallelFlashByCommand(KEL_ADAPTER_HANDLE Handle)
{
    KelEnableFlashWrites(Handle);
    WriteCommand(Handle, CMD_ERASE);
    WriteCommand(Handle, CMD_CHIP_ERASE);
    for (uint32_t poll = 0; poll < COMMAND_ERASE_POLLS; poll++) {
        KelDelayMicroseconds(COMMAND_ERASE_POLL_MICROSECONDS);
        if (_KelParallelFlashPollToggle(Handle) == KEL_SUCCESS) {
            KelDisableFlashWrites(Handle);
            return KEL_SUCCESS;
        }
    }
    KelDisableFlashWrites(Handle);
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Flash polling didnt work. Checking flash manually\n");
    const uint32_t size = WindowSize(Handle);
    for (uint32_t offset = 0; offset < size; offset++) {
        const uint8_t value = ReadByte(Handle, offset);
        if (value != ERASED) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Byte %u did not erase. Contains: %02x\n", offset, value);
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelParallelFlashPollToggle(KEL_ADAPTER_HANDLE Handle)
{
    for (uint32_t poll = 0; poll < TOGGLE_POLLS; poll++) {
        if (ToggleSettled(Handle)) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(TOGGLE_WAIT_MICROSECONDS);
    }
    return KEL_STATUS_FLASH_WRITE_FAILED;
}

KEL_STATUS _KelWriteParallelFlashProgramVerify(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               KEL_PROGRESS_CALLBACK Progress)
{
    for (uint32_t index = 0; index < Length; index++) {
        ReportEvery(Progress, index, Length);
        bool written = false;
        for (uint32_t attempt = 0; attempt < BYTE_WRITE_ATTEMPTS && !written; attempt++) {
            KelWriteFlash8(Handle, 0, PV_PROGRAM);
            KelWriteFlash8(Handle, index, Image[index]);
            KelDelayMicroseconds(PROGRAM_VERIFY_WRITE_MICROSECONDS);
            KelWriteFlash8(Handle, 0, PV_PROGRAM_VERIFY);
            KelDelayMicroseconds(PROGRAM_VERIFY_READ_MICROSECONDS);
            written = ReadByte(Handle, index) == Image[index];
        }
        if (!written) {
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelWriteParallelFlashBytes(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                       KEL_PROGRESS_CALLBACK Progress)
{
    for (uint32_t index = 0; index < Length; index++) {
        ReportEvery(Progress, index, Length);
        if (Image[index] == ERASED) {
            continue;
        }
        WriteCommand(Handle, CMD_PROGRAM);
        KelWriteFlash8(Handle, index, Image[index]);
        KelDelayMicroseconds(BYTE_PROGRAM_WAIT_MICROSECONDS);
        for (uint32_t poll = 0; poll < BYTE_PROGRAM_TOGGLE_POLLS && !ToggleSettled(Handle); poll++) {
            KelDelayMicroseconds(BYTE_PROGRAM_WAIT_MICROSECONDS);
        }
        bool written = false;
        for (uint32_t attempt = 0; attempt < BYTE_PROGRAM_READBACKS && !written; attempt++) {
            written = ReadByte(Handle, index) == Image[index];
            if (!written) {
                KelDelayMicroseconds(BYTE_PROGRAM_WAIT_MICROSECONDS);
            }
        }
        if (!written) {
            ReadByte(Handle, 0);
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
    }
    _KelReportProgress(Progress, 100);
    ReadByte(Handle, 0);
    return KEL_SUCCESS;
}

KEL_STATUS _KelWriteParallelFlashPages(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                       KEL_PROGRESS_CALLBACK Progress)
{
    const uint32_t page = std::max<uint32_t>(ParallelPartOf(Handle->FlashInfo.FlashId).PageSize, 1);
    for (uint64_t start = 0; start < Length; start += page) {
        const auto first = static_cast<uint32_t>(start);
        const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(start + page, Length));
        ReportEvery(Progress, first, Length);
        WriteCommand(Handle, CMD_PROGRAM);
        KelDelayMicroseconds(PAGE_COMMAND_MICROSECONDS);
        for (uint32_t index = first; index < end; index++) {
            KelWriteFlash8(Handle, index, Image[index]);
        }
        KelDelayMicroseconds(PAGE_SETTLE_MICROSECONDS);
        for (uint32_t poll = 0; poll < PAGE_TOGGLE_POLLS; poll++) {
            if (ToggleSettled(Handle)) {
                break;
            }
        }
        bool written = false;
        for (uint32_t attempt = 0; attempt < PAGE_READBACKS && !written; attempt++) {
            written = true;
            for (uint32_t index = first; index < end && written; index++) {
                written = ReadByte(Handle, index) == Image[index];
            }
        }
        // A page that never reads back is a failed write, not a success.
        if (!written) {
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
    }
    return KEL_SUCCESS;
}

// ======================================================================== image and region writers

KEL_STATUS _KelGenericWriteFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                        uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    if (Image == nullptr || Length == 0 || Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "ERROR: Invalid adapter handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if ((Flags & KEL_FLASH_WRITE_MAC_NOT_PRESERVED) == 0) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "MAC address preservation not supported in generic function.\n");
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    uint32_t capacity = Handle->FlashInfo.ImageFlashSize;
    if (Handle->FlashInfo.SerialFlashSetUp == 0) {
        capacity = WindowSize(Handle);
    }
    if (capacity < Length) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "ERROR: Bad flash image.\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    if ((Flags & KEL_FLASH_WRITE_NO_ERASE) == 0) {
        const KEL_STATUS status = EraseWithAttempts([&] { return _KelSerialFlashEraseImage(Handle, Length); },
                                                    "ERROR: Flash erase failed\n");
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    ReadByte(Handle, 0);
    KelEnableFlashWrites(Handle);
    KEL_STATUS status = KEL_SUCCESS;
    switch (ParallelPartOf(Handle->FlashInfo.FlashId).Group) {
    case PARALLEL_GROUP::ProgramVerify:
        status = _KelWriteParallelFlashProgramVerify(Handle, Image, Length, Progress);
        break;
    case PARALLEL_GROUP::BytePrograms:
        status = _KelWriteParallelFlashBytes(Handle, Image, Length, Progress);
        break;
    case PARALLEL_GROUP::Pages:
        status = _KelWriteParallelFlashPages(Handle, Image, Length, Progress);
        break;
    case PARALLEL_GROUP::None:
        status = _KelSerialFlashWriteImage(Handle, Image, Length, 0, Progress);
        break;
    }
    KelDisableFlashWrites(Handle);
    return status;
}

KEL_STATUS _KelGenericWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                      KEL_PROGRESS_CALLBACK Progress)
{
    return _KelGenericWriteFlashImageEx(Handle, Image, Length, KEL_FLASH_WRITE_MAC_NOT_PRESERVED, Progress);
}

KEL_STATUS _KelGenericWriteFlashRegionEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                         uint32_t FlashOffset, uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_FLASH_INFO& info = Handle->FlashInfo;
    if (info.SerialFlashSetUp == 0) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (FlashOffset > info.ImageFlashSize) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Incorrect Region Offset 0x%X\n", FlashOffset);
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    if (Image == nullptr || !_KelFitsInside(FlashOffset, Length, info.ImageFlashSize)) {
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    const uint32_t sector = info.SmallSectorSize != 0 ? info.SmallSectorSize : info.LargeSectorSize;
    if (sector != 0 && FlashOffset % sector != 0) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS,
                      "Flash region offset does not align to Flash sector size.  Sector size = 0x%X and requested "
                      "Region Offset = 0x%X\n",
                      sector, FlashOffset);
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    if (sector == 0 && FlashOffset != 0) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS,
                      "Flash sector erase not supported on this hardware.  Unable to program flash at region offset "
                      "0x%X\n",
                      FlashOffset);
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    if ((Flags & KEL_FLASH_WRITE_NO_ERASE) == 0) {
        const KEL_STATUS status = EraseWithAttempts([&] { return KelEraseFlashRegion(Handle, FlashOffset, Length); },
                                                    "Flash erase error\n");
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    ReadByte(Handle, 0);
    KelEnableFlashWrites(Handle);
    const KEL_STATUS status = _KelSerialFlashWriteImage(Handle, Image, Length, FlashOffset, Progress);
    KelDisableFlashWrites(Handle);
    return status;
}

KEL_STATUS _KelGenericWriteFlashRegion(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                       uint32_t FlashOffset, KEL_PROGRESS_CALLBACK Progress)
{
    return _KelGenericWriteFlashRegionEx(Handle, Image, Length, FlashOffset, 0, Progress);
}

KEL_STATUS _KelSerialFlashWriteImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                     uint32_t FlashOffset, KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->FlashInfo.SerialFlashSetUp == 0) {
        return KEL_STATUS_FLASH_ID_UNKNOWN;
    }
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t size = WindowSize(Handle);
    KEL_STATUS status = KEL_SUCCESS;
    if (FlashOffset >= size) {
        // Nothing of the region lies in the window: the bit-bang lines take all of it.
        status = WriteBitBanged(Handle, Image, Length, FlashOffset, Progress);
    } else {
        status = _KelSerialFlashUsingBarsWriteImage(Handle, Image, Length, FlashOffset, Progress);
        if (status == KEL_STATUS_NOT_IMPLEMENTED) {
            status = _KelSerialFlashUsingSlotsWriteImage(Handle, Image, Length, FlashOffset, Progress);
        }
        if (status != KEL_SUCCESS) {
            status = WriteBitBanged(Handle, Image, Length, FlashOffset, Progress);
        } else if (!_KelFitsInside(FlashOffset, Length, size)) {
            const uint32_t inWindow = size - FlashOffset;
            status = WriteBitBanged(Handle, Image + inWindow, Length - inWindow, size, Progress);
        }
    }
    if (status == KEL_SUCCESS) {
        _KelReportProgress(Progress, 100);
    }
    return status;
}

KEL_STATUS _KelSerialFlashUsingBarsWriteImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                              uint32_t FlashOffset, KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle) || Handle->FlashInfo.MappedAddress == nullptr) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Flash not mapped!");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    const KEL_STATUS status = KelGetFlashSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "KelGetFlashSize failed");
        return status;
    }
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return WriteByteByByte(Handle, Image, Length, FlashOffset, Progress,
                           {_KelMemWriteFlash8, _KelMemReadFlash8, BARS_WRITE_WAIT_MICROSECONDS, true});
}

KEL_STATUS _KelSerialFlashUsingSlotsWriteImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               uint32_t FlashOffset, KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return WriteByteByByte(Handle, Image, Length, FlashOffset, Progress,
                           {KelWriteFlash8, KelReadFlash8, SLOTS_WRITE_WAIT_MICROSECONDS, false});
}
