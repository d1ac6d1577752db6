// Bit-banged serial flash: the SPI lines (mode 0, most significant bit first) driven
// through two MAC registers, and the part's reads, byte programs, the page-program and
// auto-address-increment image writers, sector, image and chip erase and the status write.
#include <algorithm>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint8_t OP_WRITE_STATUS = 0x01;
constexpr uint8_t OP_PROGRAM = 0x02;
constexpr uint8_t OP_READ = 0x03;
constexpr uint8_t OP_WRITE_DISABLE = 0x04;
constexpr uint8_t OP_READ_STATUS = 0x05;
constexpr uint8_t OP_WRITE_ENABLE = 0x06;
constexpr uint8_t OP_STATUS_WRITE_ENABLE = 0x50;
constexpr uint8_t STATUS_BUSY = 0x01;
// Unprotected: bit 7 and the block-protect bits 2-5 clear; protected: bits 7 and 1-5 set.
constexpr uint8_t STATUS_UNPROTECTED = 0x02;
constexpr uint8_t STATUS_PROTECTED = 0xBE;

constexpr uint32_t LINE_WAIT_MICROSECONDS = 1;
constexpr uint32_t PROGRAM_CHUNK = 256;
constexpr uint32_t PROGRESS_STEP = 1024;
constexpr uint32_t BLOCK_PROGRESS_STEP = 50;
constexpr uint32_t PROGRAM_POLLS = 1000;
constexpr uint32_t PROGRAM_POLL_MICROSECONDS = 5;
constexpr uint32_t AUTO_INCREMENT_WAIT_MICROSECONDS = 21;
constexpr uint32_t ERASE_POLLS = 100;
constexpr uint32_t CHIP_ERASE_POLLS = 600;
constexpr uint32_t ERASE_POLL_MILLISECONDS = 100;

uint32_t ReadLines(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Register)
{
    uint32_t value = 0;
    KelReadMacRegister32(Adapter, Register, &value);
    return value;
}

// Level 1 sets the bits, 0 clears them, any other level writes the register back as read.
void SetLines(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Register, uint32_t Mask, uint32_t Level)
{
    uint32_t value = ReadLines(Adapter, Register);
    if (Level == 1) {
        value |= Mask;
    } else if (Level == 0) {
        value &= ~Mask;
    }
    KelWriteMacRegister32(Adapter, Register, value);
}

// A byte from the part; only the first one of a transaction finds its first bit on the
// data-in line before any clock.
uint8_t ReceiveByte(KEL_ADAPTER_STRUCTURE* Adapter, bool First)
{
    uint32_t value = First ? _KelBitBangGetDataIn(Adapter) : _KelBitBangClockIn(Adapter);
    for (uint32_t bit = 1; bit < 8; bit++) {
        value = value << 1 | _KelBitBangClockIn(Adapter);
    }
    return static_cast<uint8_t>(value);
}

void SendAddress(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset)
{
    _KelBitBangShiftOutByte(Adapter, static_cast<uint8_t>(Offset >> 16));
    _KelBitBangShiftOutByte(Adapter, static_cast<uint8_t>(Offset >> 8));
    _KelBitBangShiftOutByte(Adapter, static_cast<uint8_t>(Offset));
}

// One command without data: chip select low, the opcode, chip select high.
void SendCommand(KEL_ADAPTER_STRUCTURE* Adapter, uint8_t Opcode)
{
    _KelBitBangSetChipSelect(Adapter, 0);
    _KelBitBangShiftOutByte(Adapter, Opcode);
    _KelBitBangSetChipSelect(Adapter, 1);
}

// True once the busy bit reads clear within Polls reads Wait apart; the last status byte
// goes to *Status.
template <typename WAIT>
bool WaitWhileBusy(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Polls, WAIT Wait, uint8_t* Status)
{
    for (uint32_t poll = 0; poll < Polls; poll++) {
        Wait();
        *Status = _KelBitBangReadStatusRegister(Adapter);
        if ((*Status & STATUS_BUSY) == 0) {
            return true;
        }
    }
    return false;
}

bool ProgramFinished(KEL_ADAPTER_STRUCTURE* Adapter)
{
    uint8_t status = 0;
    return WaitWhileBusy(Adapter, PROGRAM_POLLS, [] { KelDelayMicroseconds(PROGRAM_POLL_MICROSECONDS); }, &status);
}

// An image byte, or 0xFF (which programs nothing) past its end.
uint8_t ImageByte(const uint8_t* Image, uint32_t Length, uint64_t Index)
{
    return Index < Length ? Image[Index] : 0xFF;
}

// The frame both image writers share: the size check, the hooks, progress every 1024 bytes
// and one chunk of up to 256 bytes at a time; Chunk answers false when its page stays busy.
template <typename CHUNK>
KEL_STATUS WriteImageInChunks(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length, uint32_t FlashOffset,
                              KEL_PROGRESS_CALLBACK Progress, CHUNK Chunk)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t imageSize = 0;
    if (KelGetFlashImageSize(Handle, &imageSize) != KEL_SUCCESS || imageSize == 0) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Failed to read flash chip size\n");
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    _KelFlashBeginAccess(Handle);
    for (uint32_t index = 0; index < Length; index += PROGRAM_CHUNK) {
        if (index % PROGRESS_STEP == 0) {
            _KelReportProgress(Progress, _KelPercent(index, uint64_t{Length} + FlashOffset) +
                                             _KelPercent(FlashOffset, imageSize));
        }
        if (!Chunk(index)) {
            _KelFlashEndAccess(Handle);
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
        if (Length - index <= PROGRAM_CHUNK) {
            break;
        }
    }
    _KelFlashEndAccess(Handle);
    return KEL_SUCCESS;
}

// The erase loop from Start over Length bytes, one command per sector; 0xC86A0004 for an
// empty range, a sector size of 0 (nothing is sent) or a sector that stays busy.
KEL_STATUS EraseLoop(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Start, uint32_t Length, uint8_t Opcode, uint32_t Sector)
{
    if (Sector == 0) {
        return KEL_STATUS_TIMEOUT;
    }
    KEL_STATUS result = KEL_STATUS_TIMEOUT;
    const uint64_t end = uint64_t{Start} + Length;
    for (uint64_t address = Start; address < end; address += Sector) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Erasing Sector cmd(%x) range %d-%d\n", Opcode,
                      static_cast<int>(address), static_cast<int>(address + Sector));
        _KelBitBangWriteEnable(Adapter);
        _KelBitBangSetChipSelect(Adapter, 0);
        _KelBitBangShiftOutByte(Adapter, Opcode);
        SendAddress(Adapter, static_cast<uint32_t>(address));
        _KelBitBangSetChipSelect(Adapter, 1);
        uint8_t status = 0;
        const bool done =
            WaitWhileBusy(Adapter, ERASE_POLLS, [] { KelDelayMilliseconds(ERASE_POLL_MILLISECONDS); }, &status);
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Status Register = %08X\n", status);
        if (!done) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Timeout error on erase\n");
            return KEL_STATUS_TIMEOUT;
        }
        result = KEL_SUCCESS;
    }
    return result;
}

}  // namespace

// ======================================================================== lines

void _KelBitBangRaiseClock(KEL_ADAPTER_STRUCTURE* Adapter)
{
    SetLines(Adapter, Adapter->FlashInfo.BitBangControlRegister, Adapter->FlashInfo.ClockMask, 1);
    KelDelayMicroseconds(LINE_WAIT_MICROSECONDS);
}

void _KelBitBangLowerClock(KEL_ADAPTER_STRUCTURE* Adapter)
{
    SetLines(Adapter, Adapter->FlashInfo.BitBangControlRegister, Adapter->FlashInfo.ClockMask, 0);
    KelDelayMicroseconds(LINE_WAIT_MICROSECONDS);
}

void _KelBitBangSetChipSelect(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Level)
{
    SetLines(Adapter, Adapter->FlashInfo.BitBangControlRegister, Adapter->FlashInfo.ChipSelectMask, Level);
}

void _KelBitBangSetDataOut(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Level)
{
    SetLines(Adapter, Adapter->FlashInfo.BitBangDataRegister, Adapter->FlashInfo.DataOutMask, Level);
}

uint32_t _KelBitBangGetDataIn(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const KEL_FLASH_INFO& info = Adapter->FlashInfo;
    return (ReadLines(Adapter, info.BitBangDataRegister) & info.DataInMask) >> info.DataInShift;
}

uint32_t _KelBitBangClockIn(KEL_ADAPTER_STRUCTURE* Adapter)
{
    _KelBitBangRaiseClock(Adapter);
    _KelBitBangLowerClock(Adapter);
    return _KelBitBangGetDataIn(Adapter);
}

void _KelBitBangClockOut(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Bit)
{
    _KelBitBangSetDataOut(Adapter, Bit);
    _KelBitBangRaiseClock(Adapter);
    _KelBitBangLowerClock(Adapter);
}

void _KelBitBangShiftOutByte(KEL_ADAPTER_STRUCTURE* Adapter, uint8_t Byte)
{
    for (int bit = 7; bit >= 0; bit--) {
        _KelBitBangClockOut(Adapter, (Byte >> bit) & 1u);
    }
}

KEL_STATUS _KelBitBangSendByte(KEL_ADAPTER_STRUCTURE* Adapter, uint8_t Byte)
{
    if (Adapter == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    _KelBitBangShiftOutByte(Adapter, Byte);
    return KEL_SUCCESS;
}

// ======================================================================== status and reads

uint8_t _KelBitBangReadStatusRegister(KEL_ADAPTER_STRUCTURE* Adapter)
{
    _KelBitBangSetChipSelect(Adapter, 0);
    _KelBitBangShiftOutByte(Adapter, OP_READ_STATUS);
    const uint8_t status = ReceiveByte(Adapter, true);
    _KelBitBangSetChipSelect(Adapter, 1);
    return status;
}

void _KelBitBangWriteEnable(KEL_ADAPTER_STRUCTURE* Adapter)
{
    SendCommand(Adapter, OP_WRITE_ENABLE);
    SendCommand(Adapter, OP_WRITE_ENABLE);
}

void _KelBitBangWriteDisable(KEL_ADAPTER_STRUCTURE* Adapter) { SendCommand(Adapter, OP_WRITE_DISABLE); }

KEL_STATUS _KelBitBangReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return _KelBitBangReadFlashBlock(Handle, Value != nullptr ? 1 : 0, Value, Offset, nullptr, 0);
}

// A value read as its two halves, the low half first at Offset; the second read's status.
template <typename VALUE, typename HALF>
KEL_STATUS ReadHalves(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, VALUE* Value,
                      KEL_STATUS (*Read)(KEL_ADAPTER_HANDLE, uint32_t, HALF*))
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    HALF low = 0;
    HALF high = 0;
    Read(Handle, Offset, &low);
    const KEL_STATUS status = Read(Handle, Offset + sizeof(HALF), &high);
    *Value = static_cast<VALUE>(static_cast<VALUE>(high) << (8 * sizeof(HALF)) | low);
    return status;
}

KEL_STATUS _KelBitBangReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return ReadHalves(Handle, Offset, Value, _KelBitBangReadFlash8);
}

KEL_STATUS _KelBitBangReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return ReadHalves(Handle, Offset, Value, _KelBitBangReadFlash16);
}

KEL_STATUS _KelBitBangReadFlashBlock(KEL_ADAPTER_HANDLE Handle, uint32_t ByteCount, uint8_t* Buffer,
                                     uint32_t Offset, KEL_PROGRESS_CALLBACK Progress, uint32_t StartPercent)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const int64_t remainingPercent = 100 - static_cast<int64_t>(StartPercent);
    _KelFlashBeginAccess(Handle);
    _KelBitBangSetChipSelect(Handle, 0);
    _KelBitBangShiftOutByte(Handle, OP_READ);
    SendAddress(Handle, Offset);
    for (uint32_t index = 0; index < ByteCount; index++) {
        Buffer[index] = ReceiveByte(Handle, index == 0);
        if (index != 0 && index % BLOCK_PROGRESS_STEP == 0) {
            _KelReportProgress(Progress,
                               static_cast<uint32_t>(StartPercent + index * remainingPercent / ByteCount));
        }
    }
    _KelBitBangSetChipSelect(Handle, 1);
    _KelFlashEndAccess(Handle);
    return KEL_SUCCESS;
}

KEL_STATUS _KelBitBangReadFlashBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t ByteCount, uint8_t* Buffer)
{
    return _KelBitBangReadFlashBlock(Handle, ByteCount, Buffer, 0, nullptr, 0);
}

// ======================================================================== byte programs

KEL_STATUS _KelBitBangSendProgramCommand(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    _KelBitBangShiftOutByte(Handle, OP_PROGRAM);
    SendAddress(Handle, Offset);
    _KelBitBangShiftOutByte(Handle, Value);
    return KEL_SUCCESS;
}

KEL_STATUS _KelBitBangWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    _KelBitBangSetChipSelect(Handle, 0);
    _KelBitBangSendProgramCommand(Handle, Offset, Value);
    _KelBitBangSetChipSelect(Handle, 1);
    return KEL_SUCCESS;
}

// Bytes of Value at consecutive offsets, the low byte first; the last write's status.
template <typename VALUE>
KEL_STATUS WriteBytes(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, VALUE Value)
{
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t index = 0; index < sizeof(VALUE); index++) {
        status = _KelBitBangWriteFlash8(Handle, Offset + index, static_cast<uint8_t>(Value >> (8 * index)));
    }
    return status;
}

KEL_STATUS _KelBitBangWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return WriteBytes(Handle, Offset, Value);
}

KEL_STATUS _KelBitBangWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return WriteBytes(Handle, Offset, Value);
}

// One auto-increment command: the part's program opcode, the address for the first word
// only, the low byte, the high byte, then the word's programming time.
KEL_STATUS SendAutoIncrementWord(KEL_ADAPTER_HANDLE Handle, const uint32_t* Offset, uint16_t Word)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    _KelBitBangSetChipSelect(Handle, 0);
    _KelBitBangShiftOutByte(Handle, Handle->FlashInfo.ProgramOpcode);
    if (Offset != nullptr) {
        SendAddress(Handle, *Offset);
    }
    _KelBitBangShiftOutByte(Handle, static_cast<uint8_t>(Word));
    _KelBitBangShiftOutByte(Handle, static_cast<uint8_t>(Word >> 8));
    _KelBitBangSetChipSelect(Handle, 1);
    KelDelayMicroseconds(AUTO_INCREMENT_WAIT_MICROSECONDS);
    return KEL_SUCCESS;
}

KEL_STATUS _KelSstSendFirstWord(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Word)
{
    return SendAutoIncrementWord(Handle, &Offset, Word);
}

KEL_STATUS _KelSstSendNextWord(KEL_ADAPTER_HANDLE Handle, uint16_t Word)
{
    return SendAutoIncrementWord(Handle, nullptr, Word);
}

// ======================================================================== image writers

KEL_STATUS _KelAtmelSerialFlashWriteImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                          uint32_t FlashOffset, KEL_PROGRESS_CALLBACK Progress)
{
    return WriteImageInChunks(Handle, Image, Length, FlashOffset, Progress, [&](uint32_t Index) {
        // Always the page-program opcode, whatever the part's table row says.
        _KelBitBangWriteEnable(Handle);
        _KelBitBangSetChipSelect(Handle, 0);
        _KelBitBangSendProgramCommand(Handle, FlashOffset + Index, Image[Index]);
        const uint32_t end = std::min<uint64_t>(uint64_t{Index} + PROGRAM_CHUNK, Length);
        for (uint32_t next = Index + 1; next < end; next++) {
            _KelBitBangShiftOutByte(Handle, Image[next]);
        }
        _KelBitBangSetChipSelect(Handle, 1);
        if (!ProgramFinished(Handle)) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "_KelAtmelSerialFlashWriteImage: Flash write failed for offset 0x%x\n",
                          Index);
            return false;
        }
        return true;
    });
}

KEL_STATUS _KelSstSerialFlashWriteImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                        uint32_t FlashOffset, KEL_PROGRESS_CALLBACK Progress)
{
    // Two bytes per command; an odd image ends with 0xFF, which leaves the flash byte as is.
    const auto word = [&](uint64_t Index) {
        return static_cast<uint16_t>(ImageByte(Image, Length, Index) | ImageByte(Image, Length, Index + 1) << 8);
    };
    return WriteImageInChunks(Handle, Image, Length, FlashOffset, Progress, [&](uint32_t Index) {
        _KelBitBangWriteEnable(Handle);
        _KelSstSendFirstWord(Handle, FlashOffset + Index, word(Index));
        const uint64_t end = std::min<uint64_t>(uint64_t{Index} + PROGRAM_CHUNK, Length);
        for (uint64_t next = uint64_t{Index} + 2; next < end; next += 2) {
            _KelSstSendNextWord(Handle, word(next));
        }
        _KelBitBangWriteDisable(Handle);
        if (!ProgramFinished(Handle)) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "_KelSstSerialFlashWriteImage: Flash write failed for offset 0x%x\n",
                          FlashOffset + Index);
            return false;
        }
        return true;
    });
}

// ======================================================================== erase

KEL_STATUS _KelSerialFlashEraseSectors(KEL_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_TIMEOUT;
    }
    const KEL_FLASH_INFO& info = Handle->FlashInfo;
    const bool small = info.SmallSectorSize != 0;
    const uint32_t sector = small ? info.SmallSectorSize : info.LargeSectorSize;
    if (sector == 0) {
        return KEL_STATUS_TIMEOUT;
    }
    _KelFlashBeginAccess(Handle);
    const KEL_STATUS status =
        EraseLoop(Handle, Start, Length, small ? info.SmallEraseOpcode : info.LargeEraseOpcode, sector);
    _KelFlashEndAccess(Handle);
    return status;
}

KEL_STATUS _KelGenericEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length)
{
    return _KelSerialFlashEraseSectors(Handle, Start, Length);
}

KEL_STATUS _KelSerialFlashEraseRange(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Length, uint8_t Opcode,
                                     uint32_t SectorSize)
{
    if (Adapter == nullptr) {
        return KEL_STATUS_TIMEOUT;
    }
    return EraseLoop(Adapter, 0, Length, Opcode, SectorSize);
}

KEL_STATUS _KelSerialFlashEraseImage(KEL_ADAPTER_HANDLE Handle, uint32_t Length)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_FLASH_INFO& info = Handle->FlashInfo;
    if (info.SerialFlashSetUp == 0) {
        return KelEraseFlashImage(Handle);
    }
    const bool large =
        info.SmallEraseOpcode == 0 || (info.LargeEraseOpcode != 0 && info.SmallSectorSize < Length);
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, large ? "Running large sector erase\n" : "Running small sector erase\n");
    _KelFlashBeginAccess(Handle);
    const KEL_STATUS status =
        large ? _KelSerialFlashEraseRange(Handle, Length, info.LargeEraseOpcode, info.LargeSectorSize)
              : _KelSerialFlashEraseRange(Handle, Length, info.SmallEraseOpcode, info.SmallSectorSize);
    _KelFlashEndAccess(Handle);
    return status;
}

KEL_STATUS _KelSerialFlashEraseChip(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_FLASH_INFO& info = Handle->FlashInfo;
    KEL_STATUS status = KEL_SUCCESS;
    _KelFlashBeginAccess(Handle);
    _KelBitBangWriteEnable(Handle);
    _KelBitBangSetChipSelect(Handle, 0);
    if (info.ChipEraseOpcode != 0) {
        _KelBitBangShiftOutByte(Handle, info.ChipEraseOpcode);
    } else {
        status = _KelSerialFlashEraseImage(Handle, info.ImageFlashSize);
    }
    _KelBitBangSetChipSelect(Handle, 1);
    uint8_t lastStatus = 0;
    // A part still busy after the minute has not erased: writes must not follow.
    if (!WaitWhileBusy(Handle, CHIP_ERASE_POLLS, [] { KelDelayMilliseconds(ERASE_POLL_MILLISECONDS); },
                       &lastStatus)) {
        status = KEL_STATUS_TIMEOUT;
    }
    _KelFlashEndAccess(Handle);
    return status;
}

KEL_STATUS _KelSerialFlashWriteStatusRegister(KEL_ADAPTER_HANDLE Handle, uint8_t Unprotect)
{
    KelDebugPrint(KEL_DEBUG_FLASH_PART, "Entering _KelSerialFlashWriteStatusRegister - writing status register\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    _KelFlashBeginAccess(Handle);
    SendCommand(Handle, Handle->FlashInfo.WriteStrategy == KEL_FLASH_WRITE_AUTO_INCREMENT ? OP_STATUS_WRITE_ENABLE
                                                                                         : OP_WRITE_ENABLE);
    _KelBitBangSetChipSelect(Handle, 0);
    _KelBitBangShiftOutByte(Handle, OP_WRITE_STATUS);
    _KelBitBangShiftOutByte(Handle, Unprotect != 0 ? STATUS_UNPROTECTED : STATUS_PROTECTED);
    _KelBitBangSetChipSelect(Handle, 1);
    _KelFlashEndAccess(Handle);
    return KEL_SUCCESS;
}
