// SPI flash driven one bit at a time through a family's bit-bang register: the byte and the
// framed transaction, the commands, the write-in-progress wait, erase, programming that
// skips 0xFF bytes where it can, reads, and the whole-image operations of NVM mode 5.
#include "kel/src/kelflash_bitbang.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelnvm.h"

namespace {

// The register's values: enable and select; clock low or high with data bit b in bit 5
// (b x 32 + 1, b x 32 + 9); release the chip enable. Data from the flash is bit 7.
constexpr uint32_t LINE_SELECT = 0x1;
constexpr uint32_t LINE_RELEASE = 0x3;
constexpr uint32_t LINE_CLOCK_LOW = 0x1;
constexpr uint32_t LINE_CLOCK_HIGH = 0x9;
constexpr uint32_t LINE_OUT_SHIFT = 5;
constexpr uint32_t LINE_IN_SHIFT = 7;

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
constexpr uint32_t PIECE = 32;    // image operations move the flash in pieces of this size
constexpr uint32_t LONG_RUN = 6;  // a run this long ends at the next 0xFF byte
constexpr uint32_t WIP_POLLS = 12666667;
constexpr uint32_t WIP_POLL_MICROSECONDS = 18;
constexpr uint32_t NVM_MODE_GLOBAL_BLANK = 5;

constexpr KEL_STATUS STATUS_FEATURE_NOT_ENABLED = 0xC86A0005;
constexpr KEL_STATUS STATUS_IMAGE_BAD = 0xC86A2010;

// A command with its three address bytes, most significant first.
std::array<uint8_t, 4> Addressed(uint8_t Opcode, uint32_t Address)
{
    return {Opcode, static_cast<uint8_t>(Address >> 16), static_cast<uint8_t>(Address >> 8),
            static_cast<uint8_t>(Address)};
}

KEL_STATUS Logged(const KEL_BIT_BANG_FAMILY& Family, KEL_STATUS Status, const char* Text)
{
    if (Status != KEL_SUCCESS) {
        KelDebugPrint(Family.DebugMask, "%s", Text);
    }
    return Status;
}

bool AddressTooWide(const KEL_BIT_BANG_FAMILY& Family, uint32_t Address)
{
    if (Address > MAX_ADDRESS) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameter (24-bit address expected)\n");
        return true;
    }
    return false;
}

// What every image operation checks first: NVM mode 5 and the flash size.
KEL_STATUS BeginImageOperation(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint32_t* FlashSize,
                               const char* SizeFailure)
{
    if (Family.NvmMode(Handle) != NVM_MODE_GLOBAL_BLANK) {
        KelDebugPrint(Family.DebugMask, "ERROR: Not in global blank flash mode.\n");
        return STATUS_FEATURE_NOT_ENABLED;
    }
    return Logged(Family, KelGetFlashSize(Handle, FlashSize), SizeFailure);
}

// Reads the flash in pieces up to Size, handing each to Use (which may end the walk with
// a status); progress after each piece.
template <typename USE>
KEL_STATUS ReadPieces(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint32_t Size,
                      KEL_PROGRESS_CALLBACK Progress, KEL_STATUS ReadFailure, USE Use)
{
    std::array<uint8_t, PIECE> piece{};
    for (uint32_t offset = 0; offset < Size; offset += PIECE) {
        const uint32_t length = std::min(PIECE, Size - offset);
        const KEL_STATUS status = _KelSpiBitBangRead(Handle, Family, offset, piece.data(), length);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "ERROR while reading the page at offset: 0x%X\n", offset);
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

// ============================================================================ SPI framing

// Bit n = 7 down to 0: clock low with the data bit, clock high, then the flash's bit.
KEL_STATUS _KelSpiBitBangShiftByte(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint8_t* Byte,
                                bool Write)
{
    if (Byte == nullptr) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uint8_t in = 0;
    KEL_STATUS status = KEL_SUCCESS;
    for (int bit = 7; bit >= 0; bit--) {
        const uint32_t out = Write ? (*Byte >> bit) & 1u : 1u;
        if ((status = Family.WriteLines(Handle, out << LINE_OUT_SHIFT | LINE_CLOCK_LOW)) != KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "ERROR while lowering the clock\n");
            break;
        }
        if ((status = Family.WriteLines(Handle, out << LINE_OUT_SHIFT | LINE_CLOCK_HIGH)) != KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "ERROR while raising the clock\n");
            break;
        }
        uint32_t value = 0;
        if ((status = Family.ReadLines(Handle, &value)) != KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "ERROR: Could not read SI IN\n");
            break;
        }
        in = static_cast<uint8_t>(in | ((value >> LINE_IN_SHIFT) & 1u) << bit);
    }
    if (!Write) {
        *Byte = in;
    }
    return status;
}

KEL_STATUS _KelSpiBitBangTransaction(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family,
                                  const uint8_t* Command, uint32_t Count, uint8_t* Data, uint32_t Length)
{
    if (Command == nullptr || Count == 0 || (Length != 0 && Data == nullptr)) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = Family.WriteLines(Handle, LINE_SELECT);
    if (Family.Framing == KEL_BIT_BANG_FRAMING_UNCHECKED) {
        status = KEL_SUCCESS;
    } else if (status != KEL_SUCCESS) {
        KelDebugPrint(Family.DebugMask, "ERROR: Cound not enable bit bang\n");
        if (Family.Framing == KEL_BIT_BANG_FRAMING_CHECKED) {
            return status;
        }
    }
    for (uint32_t index = 0; index < Count && status == KEL_SUCCESS; index++) {
        uint8_t byte = Command[index];
        if ((status = _KelSpiBitBangShiftByte(Handle, Family, &byte, true)) != KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "ERROR: Could not push a byte to the flash chip\n");
        }
    }
    for (uint32_t index = 0; index < Length && status == KEL_SUCCESS; index++) {
        if ((status = _KelSpiBitBangShiftByte(Handle, Family, &Data[index], false)) != KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "ERROR: Could not fetch a byte from the flash chip\n");
        }
    }
    const KEL_STATUS released = Family.WriteLines(Handle, LINE_RELEASE);
    if (Family.Framing == KEL_BIT_BANG_FRAMING_UNCHECKED || released == KEL_SUCCESS) {
        return status;
    }
    KelDebugPrint(Family.DebugMask, "ERROR: Cound not release CE\n");
    return Family.Framing == KEL_BIT_BANG_FRAMING_CHECKED || status == KEL_SUCCESS ? released : status;
}

// ============================================================================ SPI commands

KEL_STATUS _KelSpiBitBangSendRead(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint32_t Address,
                               uint8_t* Data, uint32_t Length)
{
    if (Data == nullptr) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const std::array<uint8_t, 4> command = Addressed(SPI_READ, Address);
    return Logged(Family, _KelSpiBitBangTransaction(Handle, Family, command.data(), command.size(), Data, Length),
                  "ERROR: Could not send command: Read\n");
}

KEL_STATUS _KelSpiBitBangSendWriteEnable(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family)
{
    const uint8_t command = SPI_WRITE_ENABLE;
    return Logged(Family, _KelSpiBitBangTransaction(Handle, Family, &command, 1, nullptr, 0),
                  "ERROR: Could not send command: Write Enable\n");
}

KEL_STATUS _KelSpiBitBangSendPageProgram(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family,
                                      uint32_t Address, const uint8_t* Data, uint32_t Length)
{
    if (Data == nullptr || Length == 0) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_LIBRARY_BUFFER<uint8_t> command = _KelAllocateBuffer<uint8_t>(uint64_t{Length} + 4);
    if (command == nullptr) {
        KelDebugPrint(Family.DebugMask, "ERROR: Memory allocation failed\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    const std::array<uint8_t, 4> header = Addressed(SPI_PAGE_PROGRAM, Address);
    std::copy(header.begin(), header.end(), command.get());
    std::memcpy(command.get() + header.size(), Data, Length);
    return Logged(Family, _KelSpiBitBangTransaction(Handle, Family, command.get(), Length + 4, nullptr, 0),
                  "ERROR: Could not send command: Page program\n");
}

KEL_STATUS _KelSpiBitBangSendSubsectorErase(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family,
                                         uint32_t Address)
{
    const std::array<uint8_t, 4> command = Addressed(SPI_SUBSECTOR_ERASE, Address);
    return Logged(Family, _KelSpiBitBangTransaction(Handle, Family, command.data(), command.size(), nullptr, 0),
                  "ERROR: Could not send command: Subsector erase\n");
}

KEL_STATUS _KelSpiBitBangSendBulkErase(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family)
{
    const uint8_t command = SPI_BULK_ERASE;
    return Logged(Family, _KelSpiBitBangTransaction(Handle, Family, &command, 1, nullptr, 0),
                  "ERROR: Could not send command: Bulk Erase\n");
}

KEL_STATUS _KelSpiBitBangSendReadStatus(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint8_t* Status)
{
    if (Status == nullptr) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const uint8_t command = SPI_READ_STATUS;
    return Logged(Family, _KelSpiBitBangTransaction(Handle, Family, &command, 1, Status, 1),
                  "ERROR: Could not send command: Status Register\n");
}

// ============================================================================ flash steps

KEL_STATUS _KelSpiBitBangWaitWriteInProgress(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family)
{
    for (uint32_t poll = 0; poll < WIP_POLLS; poll++) {
        uint8_t status = 0;
        const KEL_STATUS read = _KelSpiBitBangSendReadStatus(Handle, Family, &status);
        if (read != KEL_SUCCESS) {
            return read;
        }
        if ((status & SPI_WRITE_IN_PROGRESS) == 0) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(WIP_POLL_MICROSECONDS);
    }
    KelDebugPrint(Family.DebugMask, "ERROR: Timeout\n");
    return KEL_STATUS_TIMEOUT;
}

KEL_STATUS _KelSpiBitBangErase(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint32_t Address,
                            uint32_t Size)
{
    if (AddressTooWide(Family, Address)) {
        return KEL_INVALID_PARAMETER;
    }
    if (Address % SUBSECTOR != 0) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameter (address must be aligned to 4KB)\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t flashSize = 0;
    KEL_STATUS status =
        Logged(Family, KelGetFlashSize(Handle, &flashSize), "ERROR: Failed to getting Flash Size\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Size > SUBSECTOR && Size != flashSize) {
        KelDebugPrint(Family.DebugMask,
                      "ERROR: Only size lesser than a page or equals to Flash size is supported\n");
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    status = _KelSpiBitBangSendWriteEnable(Handle, Family);
    if (status == KEL_SUCCESS) {
        status = Size <= SUBSECTOR ? _KelSpiBitBangSendSubsectorErase(Handle, Family, Address)
                                   : _KelSpiBitBangSendBulkErase(Handle, Family);
    }
    return status != KEL_SUCCESS ? status : _KelSpiBitBangWaitWriteInProgress(Handle, Family);
}

KEL_STATUS _KelSpiBitBangProgramBuffer(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint32_t Address,
                                    const uint8_t* Data, uint32_t Length)
{
    if (Data == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelSpiBitBangSendWriteEnable(Handle, Family);
    if (status == KEL_SUCCESS) {
        status = _KelSpiBitBangSendPageProgram(Handle, Family, Address, Data, Length);
    }
    return status != KEL_SUCCESS ? status : _KelSpiBitBangWaitWriteInProgress(Handle, Family);
}

KEL_STATUS _KelSpiBitBangProgramBlank(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint32_t Address,
                                   const uint8_t* Data, uint32_t Length)
{
    if (Data == nullptr || Length == 0 || Length > PAGE) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    if (AddressTooWide(Family, Address)) {
        return KEL_INVALID_PARAMETER;
    }
    if (Address / PAGE != (uint64_t{Address} + Length - 1) / PAGE) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameter (range crosses page bundaries)\n");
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
            const KEL_STATUS status = _KelSpiBitBangProgramBuffer(Handle, Family, Address + start, Data + start, count);
            if (status != KEL_SUCCESS) {
                return status;
            }
            count = 0;
            continue;
        }
        count++;
    }
    return count == 0 ? KEL_SUCCESS : _KelSpiBitBangProgramBuffer(Handle, Family, Address + start, Data + start, count);
}

KEL_STATUS _KelSpiBitBangRead(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint32_t Address,
                           uint8_t* Data, uint32_t Length)
{
    if (Data == nullptr) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    if (AddressTooWide(Family, Address)) {
        return KEL_INVALID_PARAMETER;
    }
    return _KelSpiBitBangSendRead(Handle, Family, Address, Data, Length);
}

// ============================================================================ image operations

KEL_STATUS _KelSpiBitBangEraseFlashImage(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family)
{
    uint32_t flashSize = 0;
    KEL_STATUS status = BeginImageOperation(Handle, Family, &flashSize, "ERROR: Get flash size failed.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = _KelSpiBitBangErase(Handle, Family, 0, flashSize);
    KelDebugPrint(Family.DebugMask,
                  status == KEL_SUCCESS ? "Flash erase done.\n" : "ERROR: Could not erase the flash\n");
    return status;
}

KEL_STATUS _KelSpiBitBangWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family,
                                      const uint8_t* Image, uint32_t Size, KEL_PROGRESS_CALLBACK Progress)
{
    uint32_t flashSize = 0;
    KEL_STATUS status = BeginImageOperation(Handle, Family, &flashSize, "ERROR: Failed to getting Flash Size\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    // An empty image would erase the whole flash and write nothing back.
    if (Image == nullptr || Size == 0) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    status = Logged(Family, KelEraseFlashImage(Handle), "ERROR: Could not erase the flash\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    _KelReportProgress(Progress, 0);
    const uint32_t end = std::min(Size, flashSize);
    for (uint32_t offset = 0; offset < end; offset += PIECE) {
        const uint32_t length = std::min(PIECE, end - offset);
        status = _KelSpiBitBangProgramBlank(Handle, Family, offset, Image + offset, length);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(Family.DebugMask, "ERROR while programming the page at offset: 0x%X\n", offset);
            return status;
        }
        _KelReportProgress(Progress, _KelPercent(uint64_t{offset} + length, end));
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelSpiBitBangWriteSharedFlashImage(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family,
                                            const uint8_t* Image, uint32_t Size, KEL_PROGRESS_CALLBACK Progress)
{
    if (Image == nullptr) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    return KelWriteFlashImage(Handle, Image, Size, Progress);
}

KEL_STATUS _KelSpiBitBangReadFlashImage(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint8_t* Buffer,
                                     uint32_t* Size, KEL_PROGRESS_CALLBACK Progress)
{
    uint32_t flashSize = 0;
    const KEL_STATUS status =
        BeginImageOperation(Handle, Family, &flashSize, "ERROR: Failed to getting Flash Size\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Buffer == nullptr || Size == nullptr) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    if (*Size < flashSize) {
        *Size = flashSize;
        KelDebugPrint(Family.DebugMask, "ERROR: The buffer is smaller than the flash size\n");
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    *Size = flashSize;
    return ReadPieces(Handle, Family, flashSize, Progress, KEL_SUCCESS,
                      [&](uint32_t Offset, const uint8_t* Piece, uint32_t Length) {
                          std::memcpy(Buffer + Offset, Piece, Length);
                          return KEL_SUCCESS;
                      });
}

KEL_STATUS _KelSpiBitBangVerifyFlash(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, const uint8_t* Image,
                                  uint32_t Size, uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t flashSize = 0;
    const KEL_STATUS status =
        BeginImageOperation(Handle, Family, &flashSize, "ERROR: Failed to getting Flash Size\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Image == nullptr || FailingOffset == nullptr || Size == 0) {
        KelDebugPrint(Family.DebugMask, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Size < flashSize) {
        KelDebugPrint(Family.DebugMask, "ERROR: The buffer is smaller than the flash size\n");
        return STATUS_IMAGE_BAD;
    }
    return ReadPieces(Handle, Family, flashSize, Progress, KEL_STATUS_FLASH_READ_FAILED,
                      [&](uint32_t Offset, const uint8_t* Piece, uint32_t Length) {
                          const auto differs = std::mismatch(Piece, Piece + Length, Image + Offset);
                          if (differs.first == Piece + Length) {
                              return KEL_SUCCESS;
                          }
                          *FailingOffset = Offset + static_cast<uint32_t>(differs.first - Piece);
                          return STATUS_IMAGE_BAD;
                      });
}
