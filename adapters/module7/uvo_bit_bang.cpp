// Module 7's serial flash of a globally blank device, driven one bit at a time through the
// bit-bang register (a plain register on the second generation, an RDA transaction on the
// others): SPI commands, erase, programming that skips 0xFF bytes where it can, reads, and
// the whole-image read, erase, write and verify of the flash slots in NVM mode 5.
#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module7/uvo_bit_bang.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_slots.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_BIT_BANG = 0x80000;
constexpr uint32_t MAC_SARTOK = 0x70003;
constexpr uint32_t NVM_MODE_GLOBAL_BLANK = 5;

// The bit-bang register's values: enable and select; clock low or high with data bit b in
// bit 5 (b x 32 + 1, b x 32 + 9); release the chip enable. Data from the flash is bit 7.
constexpr uint32_t BB_SELECT = 0x1;
constexpr uint32_t BB_RELEASE = 0x3;
constexpr uint32_t BB_CLOCK_LOW = 0x1;
constexpr uint32_t BB_CLOCK_HIGH = 0x9;
constexpr uint32_t BB_DATA_OUT_SHIFT = 5;
constexpr uint32_t BB_DATA_IN_SHIFT = 7;

constexpr uint32_t REG_SARTOK_BIT_BANG = 0x83110;
constexpr uint32_t REG_RDA_COMMAND = 0xB6820;
constexpr uint32_t REG_RDA_STATUS = 0xB6824;
constexpr uint32_t REG_RDA_PARAM0 = 0xB68F4;
constexpr uint32_t REG_RDA_PARAM1 = 0xB68F8;
constexpr uint32_t REG_RDA_PARAM2 = 0xB68FC;
constexpr uint32_t REG_RDA_WRITE_LOW = 0xB6900;
constexpr uint32_t REG_RDA_WRITE_HIGH = 0xB6904;
constexpr uint32_t REG_RDA_ERROR = 0xB6AFC;
constexpr uint32_t REG_RDA_READ_LOW = 0xB6B00;
constexpr uint32_t REG_RDA_READ_HIGH = 0xB6B04;
constexpr uint32_t RDA_BUSY = 1u << 31;
constexpr uint32_t RDA_STATUS_ERROR = 1u << 31;
constexpr uint32_t RDA_BAD_LENGTH = 1u << 30;
constexpr uint32_t RDA_ERROR_CODE_SHIFT = 27;
constexpr uint32_t RDA_ERROR_CODE_MASK = 0x7;
constexpr uint32_t RDA_WRITE_PARAM0 = 0xC0020002;
constexpr uint32_t RDA_READ_PARAM0 = 0xC0000002;
constexpr uint32_t RDA_PARAM1 = 0x001C000F;
constexpr uint32_t RDA_PARAM2 = 0x300;
constexpr uint32_t RDA_WRITE_COMMAND = 0x80000004;
constexpr uint32_t RDA_READ_COMMAND = 0x80000103;
constexpr uint32_t RDA_POLLS = 1000000;

constexpr uint8_t SPI_READ = 0x03;
constexpr uint8_t SPI_WRITE_ENABLE = 0x06;
constexpr uint8_t SPI_PAGE_PROGRAM = 0x02;
constexpr uint8_t SPI_SUBSECTOR_ERASE = 0x20;
constexpr uint8_t SPI_BULK_ERASE = 0x60;
constexpr uint8_t SPI_READ_STATUS = 0x05;
constexpr uint8_t SPI_WRITE_IN_PROGRESS = 0x01;

constexpr uint32_t MAX_ADDRESS = 0xFFFFFF;
constexpr uint32_t SUBSECTOR = 4096;
constexpr uint32_t PAGE = 256;
constexpr uint32_t PIECE = 32;       // image operations move the flash in pieces of this size
constexpr uint32_t LONG_RUN = 6;     // a run this long ends at the next 0xFF byte
constexpr uint32_t WIP_POLLS = 12666667;
constexpr uint32_t WIP_POLL_MICROSECONDS = 18;

constexpr KEL_STATUS STATUS_FEATURE_NOT_ENABLED = 0xC86A0005;
constexpr KEL_STATUS STATUS_RDA_FAILED = 0xC86A1032;
constexpr KEL_STATUS STATUS_IMAGE_BAD = 0xC86A2010;

// The register the lines live in, as one family or the other reaches it.
struct BitBangLines {
    KEL_STATUS (*Read)(KEL_ADAPTER_HANDLE Handle, uint32_t* Value);
    KEL_STATUS (*Write)(KEL_ADAPTER_HANDLE Handle, uint32_t Value);
    bool Strict;  // the plain register's framing checks its enable and release writes
};

KEL_STATUS ReadSartokRegister(KEL_ADAPTER_HANDLE Handle, uint32_t* Value)
{
    return KelReadMacRegister32(Handle, REG_SARTOK_BIT_BANG, Value);
}
KEL_STATUS WriteSartokRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Value)
{
    return KelWriteMacRegister32(Handle, REG_SARTOK_BIT_BANG, Value);
}

constexpr BitBangLines SartokLines = {ReadSartokRegister, WriteSartokRegister, true};
constexpr BitBangLines RdaLines = {_KelUvoReadBitBangRegister, _KelUvoWriteBitBangRegister, false};

// Bit n = 7 down to 0: clock low with the data bit, clock high, then the flash's bit.
KEL_STATUS ShiftByte(KEL_ADAPTER_HANDLE Handle, const BitBangLines& Lines, uint8_t* Byte, bool Write)
{
    if (Byte == nullptr) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uint8_t in = 0;
    KEL_STATUS status = KEL_SUCCESS;
    for (int bit = 7; bit >= 0; bit--) {
        const uint32_t out = Write ? (*Byte >> bit) & 1u : 1u;
        status = Lines.Write(Handle, out << BB_DATA_OUT_SHIFT | BB_CLOCK_LOW);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_BIT_BANG, "ERROR while lowering the clock\n");
            break;
        }
        status = Lines.Write(Handle, out << BB_DATA_OUT_SHIFT | BB_CLOCK_HIGH);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_BIT_BANG, "ERROR while raising the clock\n");
            break;
        }
        uint32_t value = 0;
        status = Lines.Read(Handle, &value);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_BIT_BANG, "ERROR: Could not read SI IN\n");
            break;
        }
        in = static_cast<uint8_t>(in | ((value >> BB_DATA_IN_SHIFT) & 1u) << bit);
    }
    if (!Write) {
        *Byte = in;
    }
    return status;
}

// One SPI transaction: select, the command bytes out, Length bytes in, release.
KEL_STATUS Transaction(KEL_ADAPTER_HANDLE Handle, const BitBangLines& Lines, const uint8_t* Command, uint32_t Count,
                       uint8_t* Data, uint32_t Length)
{
    if (Command == nullptr || Count == 0 || (Length != 0 && Data == nullptr)) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = Lines.Write(Handle, BB_SELECT);
    if (Lines.Strict && status != KEL_SUCCESS) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Cound not enable bit bang\n");
        return status;
    }
    status = KEL_SUCCESS;
    for (uint32_t index = 0; index < Count && status == KEL_SUCCESS; index++) {
        uint8_t byte = Command[index];
        status = ShiftByte(Handle, Lines, &byte, true);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_BIT_BANG, "ERROR: Could not push a byte to the flash chip\n");
        }
    }
    for (uint32_t index = 0; index < Length && status == KEL_SUCCESS; index++) {
        status = ShiftByte(Handle, Lines, &Data[index], false);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_BIT_BANG, "ERROR: Could not fetch a byte from the flash chip\n");
        }
    }
    const KEL_STATUS released = Lines.Write(Handle, BB_RELEASE);
    if (Lines.Strict && released != KEL_SUCCESS) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Cound not release CE\n");
        return released;
    }
    return status;
}

// A command with its three address bytes, most significant first.
std::array<uint8_t, 4> Addressed(uint8_t Opcode, uint32_t Address)
{
    return {Opcode, static_cast<uint8_t>(Address >> 16), static_cast<uint8_t>(Address >> 8),
            static_cast<uint8_t>(Address)};
}

KEL_STATUS Logged(KEL_STATUS Status, const char* Text)
{
    if (Status != KEL_SUCCESS) {
        KelDebugPrint(MASK_BIT_BANG, "%s", Text);
    }
    return Status;
}

bool AddressTooWide(uint32_t Address)
{
    if (Address > MAX_ADDRESS) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameter (24-bit address expected)\n");
        return true;
    }
    return false;
}

// What every image operation checks first: NVM mode 5 and the flash size.
KEL_STATUS BeginImageOperation(KEL_ADAPTER_HANDLE Handle, uint32_t* FlashSize, const char* SizeFailure)
{
    if (KelGetNvmMode(Handle) != NVM_MODE_GLOBAL_BLANK) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Not in global blank flash mode.\n");
        return STATUS_FEATURE_NOT_ENABLED;
    }
    return Logged(KelGetFlashSize(Handle, FlashSize), SizeFailure);
}

// Reads the flash in pieces up to Size, handing each to Use (which may end the walk with
// a status); progress after each piece.
template <typename USE>
KEL_STATUS ReadPieces(KEL_ADAPTER_HANDLE Handle, uint32_t Size, KEL_PROGRESS_CALLBACK Progress, KEL_STATUS ReadFailure,
                      USE Use)
{
    std::array<uint8_t, PIECE> piece{};
    for (uint32_t offset = 0; offset < Size; offset += PIECE) {
        const uint32_t length = std::min(PIECE, Size - offset);
        const KEL_STATUS status = _KelUvoBitBangRead(Handle, offset, piece.data(), length);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_BIT_BANG, "ERROR while reading the page at offset: 0x%X\n", offset);
            return ReadFailure == KEL_SUCCESS ? status : ReadFailure;
        }
        const KEL_STATUS used = Use(offset, piece.data(), length);
        if (used != KEL_SUCCESS) {
            return used;
        }
        _KelReportProgress(Progress, _KelPercent(uint64_t{offset} + length, Size));
    }
    return KEL_SUCCESS;
}

}  // namespace

// ============================================================================ RDA window

KEL_STATUS _KelUvoPollRdaSemaphore(KEL_ADAPTER_HANDLE Handle)
{
    for (uint32_t poll = 0; poll < RDA_POLLS; poll++) {
        uint32_t value = 0;
        if (KelReadMacRegister32(Handle, REG_RDA_COMMAND, &value) == KEL_SUCCESS && (value & RDA_BUSY) == 0) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(1);
    }
    KelDebugPrint(MASK_BIT_BANG, "RDA is busy or stuck\n");
    return KEL_STATUS_TIMEOUT;
}

KEL_STATUS _KelUvoAccessRda(KEL_ADAPTER_HANDLE Handle, uint64_t* Value, bool Write)
{
    if (Value == nullptr) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelUvoPollRdaSemaphore(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    struct RegisterValue {
        uint32_t Offset;
        uint32_t Value;
    };
    const std::array<RegisterValue, 6> writes = {{
        {REG_RDA_PARAM0, RDA_WRITE_PARAM0},
        {REG_RDA_PARAM1, RDA_PARAM1},
        {REG_RDA_PARAM2, RDA_PARAM2},
        {REG_RDA_WRITE_LOW, static_cast<uint32_t>(*Value)},
        {REG_RDA_WRITE_HIGH, static_cast<uint32_t>(*Value >> 32)},
        {REG_RDA_COMMAND, RDA_WRITE_COMMAND},
    }};
    const std::array<RegisterValue, 4> reads = {{
        {REG_RDA_PARAM0, RDA_READ_PARAM0},
        {REG_RDA_PARAM1, RDA_PARAM1},
        {REG_RDA_PARAM2, RDA_PARAM2},
        {REG_RDA_COMMAND, RDA_READ_COMMAND},
    }};
    const RegisterValue* first = Write ? writes.data() : reads.data();
    const size_t count = Write ? writes.size() : reads.size();
    for (size_t index = 0; index < count; index++) {
        status = KelWriteMacRegister32(Handle, first[index].Offset, first[index].Value);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    status = _KelUvoPollRdaSemaphore(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t result = 0;
    uint32_t error = 0;
    if ((status = KelReadMacRegister32(Handle, REG_RDA_STATUS, &result)) != KEL_SUCCESS ||
        (status = KelReadMacRegister32(Handle, REG_RDA_ERROR, &error)) != KEL_SUCCESS) {
        return status;
    }
    const uint32_t code = (error >> RDA_ERROR_CODE_SHIFT) & RDA_ERROR_CODE_MASK;
    const bool failed = code != 0 || (result & RDA_STATUS_ERROR) != 0;
    if (failed) {
        KelDebugPrint(MASK_BIT_BANG, "RDA access failed (error code: %d)\n", static_cast<int>(code));
    }
    if ((result & RDA_BAD_LENGTH) != 0 || (failed && (error & RDA_BAD_LENGTH) != 0)) {
        KelDebugPrint(MASK_BIT_BANG, "RDA access failed. Bad length\n");
        return STATUS_RDA_FAILED;
    }
    if (failed) {
        return STATUS_RDA_FAILED;
    }
    if (!Write) {
        uint32_t low = 0;
        uint32_t high = 0;
        if ((status = KelReadMacRegister32(Handle, REG_RDA_READ_LOW, &low)) != KEL_SUCCESS ||
            (status = KelReadMacRegister32(Handle, REG_RDA_READ_HIGH, &high)) != KEL_SUCCESS) {
            return status;
        }
        *Value = uint64_t{high} << 32 | low;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReadBitBangRegister(KEL_ADAPTER_HANDLE Handle, uint32_t* Value)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint64_t value = 0;
    const KEL_STATUS status = _KelUvoAccessRda(Handle, &value, false);
    *Value = static_cast<uint32_t>(value);
    return status;
}

KEL_STATUS _KelUvoWriteBitBangRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Value)
{
    uint64_t value = Value;
    return _KelUvoAccessRda(Handle, &value, true);
}

// ============================================================================ SPI framing

KEL_STATUS _KelUvoShiftByte(KEL_ADAPTER_HANDLE Handle, uint8_t* Byte, bool Write)
{
    return ShiftByte(Handle, RdaLines, Byte, Write);
}

KEL_STATUS _KelSartokShiftByte(KEL_ADAPTER_HANDLE Handle, uint8_t* Byte, bool Write)
{
    return ShiftByte(Handle, SartokLines, Byte, Write);
}

KEL_STATUS _KelUvoGenericBitBang(KEL_ADAPTER_HANDLE Handle, const uint8_t* Command, uint32_t Count, uint8_t* Data,
                                 uint32_t Length)
{
    return Transaction(Handle, RdaLines, Command, Count, Data, Length);
}

KEL_STATUS _KelSartokBitBang(KEL_ADAPTER_HANDLE Handle, const uint8_t* Command, uint32_t Count, uint8_t* Data,
                             uint32_t Length)
{
    return Transaction(Handle, SartokLines, Command, Count, Data, Length);
}

KEL_STATUS _KelUvoBitBang(KEL_ADAPTER_HANDLE Handle, const uint8_t* Command, uint32_t Count, uint8_t* Data,
                          uint32_t Length)
{
    return Handle->MacType == MAC_SARTOK ? _KelSartokBitBang(Handle, Command, Count, Data, Length)
                                         : _KelUvoGenericBitBang(Handle, Command, Count, Data, Length);
}

// ============================================================================ SPI commands

KEL_STATUS _KelUvoBitBangSendCommandRead(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Data, uint32_t Length)
{
    if (Data == nullptr) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const std::array<uint8_t, 4> command = Addressed(SPI_READ, Address);
    return Logged(_KelUvoBitBang(Handle, command.data(), command.size(), Data, Length),
                  "ERROR: Could not send command: Read\n");
}

KEL_STATUS _KelUvoBitBangSendCommandWriteEnable(KEL_ADAPTER_HANDLE Handle)
{
    const uint8_t command = SPI_WRITE_ENABLE;
    return Logged(_KelUvoBitBang(Handle, &command, 1, nullptr, 0), "ERROR: Could not send command: Write Enable\n");
}

KEL_STATUS _KelUvoBitBangSendCommandPageProgram(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                                uint32_t Length)
{
    if (Data == nullptr || Length == 0) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_LIBRARY_BUFFER<uint8_t> command = _KelAllocateBuffer<uint8_t>(uint64_t{Length} + 4);
    if (command == nullptr) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Memory allocation failed\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    const std::array<uint8_t, 4> header = Addressed(SPI_PAGE_PROGRAM, Address);
    std::copy(header.begin(), header.end(), command.get());
    std::memcpy(command.get() + header.size(), Data, Length);
    return Logged(_KelUvoBitBang(Handle, command.get(), Length + 4, nullptr, 0),
                  "ERROR: Could not send command: Page program\n");
}

KEL_STATUS _KelUvoBitBangSendCommandSubsectorErase(KEL_ADAPTER_HANDLE Handle, uint32_t Address)
{
    const std::array<uint8_t, 4> command = Addressed(SPI_SUBSECTOR_ERASE, Address);
    return Logged(_KelUvoBitBang(Handle, command.data(), command.size(), nullptr, 0),
                  "ERROR: Could not send command: Subsector erase\n");
}

KEL_STATUS _KelUvoBitBangSendCommandBulkErase(KEL_ADAPTER_HANDLE Handle)
{
    const uint8_t command = SPI_BULK_ERASE;
    return Logged(_KelUvoBitBang(Handle, &command, 1, nullptr, 0), "ERROR: Could not send command: Bulk Erase\n");
}

KEL_STATUS _KelUvoBitBangSendCommandReadStatusRegister(KEL_ADAPTER_HANDLE Handle, uint8_t* Status)
{
    if (Status == nullptr) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const uint8_t command = SPI_READ_STATUS;
    return Logged(_KelUvoBitBang(Handle, &command, 1, Status, 1), "ERROR: Could not send command: Status Register\n");
}

// ============================================================================ flash steps

KEL_STATUS _KelUvoBitBangWaitWriteInProgress(KEL_ADAPTER_HANDLE Handle)
{
    for (uint32_t poll = 0; poll < WIP_POLLS; poll++) {
        uint8_t status = 0;
        const KEL_STATUS read = _KelUvoBitBangSendCommandReadStatusRegister(Handle, &status);
        if (read != KEL_SUCCESS) {
            return read;
        }
        if ((status & SPI_WRITE_IN_PROGRESS) == 0) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(WIP_POLL_MICROSECONDS);
    }
    KelDebugPrint(MASK_BIT_BANG, "ERROR: Timeout\n");
    return KEL_STATUS_TIMEOUT;
}

KEL_STATUS _KelUvoBitBangErase(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Size)
{
    if (AddressTooWide(Address)) {
        return KEL_INVALID_PARAMETER;
    }
    if (Address % SUBSECTOR != 0) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameter (address must be aligned to 4KB)\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t flashSize = 0;
    KEL_STATUS status = Logged(KelGetFlashSize(Handle, &flashSize), "ERROR: Failed to getting Flash Size\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Size <= SUBSECTOR) {
        status = _KelUvoBitBangSendCommandWriteEnable(Handle);
        if (status == KEL_SUCCESS) {
            status = _KelUvoBitBangSendCommandSubsectorErase(Handle, Address);
        }
    } else if (Size == flashSize) {
        status = _KelUvoBitBangSendCommandWriteEnable(Handle);
        if (status == KEL_SUCCESS) {
            status = _KelUvoBitBangSendCommandBulkErase(Handle);
        }
    } else {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Only size lesser than a page or equals to Flash size is supported\n");
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    return status != KEL_SUCCESS ? status : _KelUvoBitBangWaitWriteInProgress(Handle);
}

KEL_STATUS _KelUvoBitBangProgramBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                       uint32_t Length)
{
    if (Data == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelUvoBitBangSendCommandWriteEnable(Handle);
    if (status == KEL_SUCCESS) {
        status = _KelUvoBitBangSendCommandPageProgram(Handle, Address, Data, Length);
    }
    return status != KEL_SUCCESS ? status : _KelUvoBitBangWaitWriteInProgress(Handle);
}

KEL_STATUS _KelUvoBitBangProgramBlank(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                      uint32_t Length)
{
    if (Data == nullptr || Length == 0 || Length > PAGE) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    if (AddressTooWide(Address)) {
        return KEL_INVALID_PARAMETER;
    }
    if (Address / PAGE != (uint64_t{Address} + Length - 1) / PAGE) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameter (range crosses page bundaries)\n");
        return KEL_INVALID_PARAMETER;
    }
    // A run opens at a byte other than 0xFF; once it holds LONG_RUN bytes the next 0xFF
    // ends it (and is left out); shorter runs carry the 0xFF bytes they meet.
    uint32_t start = 0;
    uint32_t count = 0;
    for (uint32_t index = 0; index < Length; index++) {
        const bool erased = Data[index] == 0xFF;
        if (count == 0) {
            if (!erased) {
                start = index;
                count = 1;
            }
            continue;
        }
        if (erased && count >= LONG_RUN) {
            const KEL_STATUS status = _KelUvoBitBangProgramBuffer(Handle, Address + start, Data + start, count);
            if (status != KEL_SUCCESS) {
                return status;
            }
            count = 0;
            continue;
        }
        count++;
    }
    return count == 0 ? KEL_SUCCESS : _KelUvoBitBangProgramBuffer(Handle, Address + start, Data + start, count);
}

KEL_STATUS _KelUvoBitBangRead(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Data, uint32_t Length)
{
    if (Data == nullptr) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    if (AddressTooWide(Address)) {
        return KEL_INVALID_PARAMETER;
    }
    return _KelUvoBitBangSendCommandRead(Handle, Address, Data, Length);
}

// ============================================================================ image slots

KEL_STATUS _KelUvoBitBangEraseFlashImage(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t flashSize = 0;
    KEL_STATUS status = BeginImageOperation(Handle, &flashSize, "ERROR: Get flash size failed.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = _KelUvoBitBangErase(Handle, 0, flashSize);
    KelDebugPrint(MASK_BIT_BANG, status == KEL_SUCCESS ? "Flash erase done.\n" : "ERROR: Could not erase the flash\n");
    return status;
}

KEL_STATUS _KelUvoBitBangWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                         KEL_PROGRESS_CALLBACK Progress)
{
    uint32_t flashSize = 0;
    KEL_STATUS status = BeginImageOperation(Handle, &flashSize, "ERROR: Failed to getting Flash Size\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Image == nullptr) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    status = Logged(KelEraseFlashImage(Handle), "ERROR: Could not erase the flash\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    _KelReportProgress(Progress, 0);
    const uint32_t end = std::min(Size, flashSize);
    for (uint32_t offset = 0; offset < end; offset += PIECE) {
        const uint32_t length = std::min(PIECE, end - offset);
        status = _KelUvoBitBangProgramBlank(Handle, offset, Image + offset, length);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_BIT_BANG, "ERROR while programming the page at offset: 0x%X\n", offset);
            return status;
        }
        _KelReportProgress(Progress, _KelPercent(uint64_t{offset} + length, end));
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoBitBangWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                                 uint32_t, KEL_PROGRESS_CALLBACK Progress)
{
    if (Image == nullptr) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    return KelWriteFlashImage(Handle, Image, Size, Progress);
}

KEL_STATUS _KelUvoBitBangReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                        KEL_PROGRESS_CALLBACK Progress)
{
    uint32_t flashSize = 0;
    const KEL_STATUS status = BeginImageOperation(Handle, &flashSize, "ERROR: Failed to getting Flash Size\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Buffer == nullptr || Size == nullptr) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    if (*Size < flashSize) {
        *Size = flashSize;
        KelDebugPrint(MASK_BIT_BANG, "ERROR: The buffer is smaller than the flash size\n");
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    *Size = flashSize;
    return ReadPieces(Handle, flashSize, Progress, KEL_SUCCESS, [&](uint32_t Offset, const uint8_t* Piece, uint32_t Length) {
        std::memcpy(Buffer + Offset, Piece, Length);
        return KEL_SUCCESS;
    });
}

KEL_STATUS _KelUvoBitBangVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t, const uint8_t* Image, uint32_t Size,
                                     uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t flashSize = 0;
    const KEL_STATUS status = BeginImageOperation(Handle, &flashSize, "ERROR: Failed to getting Flash Size\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Image == nullptr || FailingOffset == nullptr) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Size < flashSize) {
        KelDebugPrint(MASK_BIT_BANG, "ERROR: The buffer is smaller than the flash size\n");
        return STATUS_IMAGE_BAD;
    }
    return ReadPieces(Handle, flashSize, Progress, KEL_STATUS_FLASH_READ_FAILED,
                      [&](uint32_t Offset, const uint8_t* Piece, uint32_t Length) {
                          const auto differs = std::mismatch(Piece, Piece + Length, Image + Offset);
                          if (differs.first == Piece + Length) {
                              return KEL_SUCCESS;
                          }
                          *FailingOffset = Offset + static_cast<uint32_t>(differs.first - Piece);
                          return STATUS_IMAGE_BAD;
                      });
}
