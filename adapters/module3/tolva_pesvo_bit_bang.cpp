// The newest module-3 model's flash reached by driving its SPI lines through one register
// (global blank flash, NVM mode 5): a byte shifted bit by bit, a transaction that always
// ends with the chip enable released, the read, status, write-enable, page-program and
// erase commands, the write-in-progress wait, programming that skips erased runs, and the
// whole-image operations of this mode.
#include "adapters/module3/tolva_pesvo_bit_bang.h"

#include <algorithm>
#include <array>
#include <vector>

#include "adapters/module3/tolva_aci_tools.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_RESULT = 0x40000;

constexpr uint32_t REG_BIT_BANG = 0x83110;
constexpr uint32_t LINE_ENABLE = 0x1;
constexpr uint32_t LINE_RELEASE = 0x3;  // enabled, chip enable released
constexpr uint32_t LINE_CLOCK = 0x8;
constexpr uint32_t LINE_OUT_SHIFT = 5;
constexpr uint32_t LINE_IN = 0x80;

constexpr uint8_t SPI_READ = 0x03;
constexpr uint8_t SPI_READ_STATUS = 0x05;
constexpr uint8_t SPI_WRITE_ENABLE = 0x06;
constexpr uint8_t SPI_PAGE_PROGRAM = 0x02;
constexpr uint8_t SPI_SUBSECTOR_ERASE = 0x20;
constexpr uint8_t SPI_BULK_ERASE = 0x60;
constexpr uint8_t STATUS_WRITE_IN_PROGRESS = 0x1;

constexpr uint32_t ADDRESS_LIMIT = 0x1000000;
constexpr uint32_t PROGRAM_PAGE = 256;
constexpr uint32_t SUBSECTOR = 4096;
constexpr uint32_t IMAGE_PAGE = 32;
constexpr uint32_t WIP_POLLS = 12666667;
constexpr uint32_t WIP_POLL_US = 18;
constexpr uint32_t BLANK_RUN_GAP = 5;  // erased bytes a program run takes in rather than end


KEL_STATUS NotGlobalBlank(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelPesvoGetFlashMode(Handle) == PESVO_NVM_MODE_BLANK_BIT_BANG) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_RESULT, "ERROR: Not in global blank flash mode.\n");
    return KEL_STATUS_TOLVA_FEATURE_NOT_ENABLED;
}

// A command with a 24-bit address, most significant byte first.
std::array<uint8_t, 4> Addressed(uint8_t Opcode, uint32_t Address)
{
    return {Opcode, static_cast<uint8_t>(Address >> 16), static_cast<uint8_t>(Address >> 8),
            static_cast<uint8_t>(Address)};
}

KEL_STATUS SendCommand(KEL_ADAPTER_HANDLE Handle, const char* Name, const uint8_t* Command, uint32_t Count,
                       uint8_t* Data, uint32_t DataLength)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", Name);
    const KEL_STATUS status = _KelPesvoBitBang(Handle, Command, Count, Data, DataLength);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Could not send command: %s\n", Name);
    }
    return status;
}

KEL_STATUS WriteEnable(KEL_ADAPTER_HANDLE Handle)
{
    const uint8_t command = SPI_WRITE_ENABLE;
    return SendCommand(Handle, "Write Enable", &command, 1, nullptr, 0);
}

KEL_STATUS PageProgram(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data, uint32_t Count)
{
    if (Data == nullptr || Count == 0) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    std::vector<uint8_t> command(Count + 4);
    const std::array<uint8_t, 4> head = Addressed(SPI_PAGE_PROGRAM, Address);
    std::copy(head.begin(), head.end(), command.begin());
    std::copy(Data, Data + Count, command.begin() + 4);
    return SendCommand(Handle, "Page program", command.data(), Count + 4, nullptr, 0);
}

KEL_STATUS FlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    const KEL_STATUS status = KelGetFlashSize(Handle, Size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to getting Flash Size\n");
    }
    return status;
}

// Reads the flash in 32-byte pages (the last one shorter), reporting progress after each.
template <typename Page>
KEL_STATUS ReadPages(KEL_ADAPTER_HANDLE Handle, uint32_t Size, KEL_PROGRESS_CALLBACK Progress, Page&& Take)
{
    std::array<uint8_t, IMAGE_PAGE> page{};
    for (uint32_t offset = 0; offset < Size; offset += IMAGE_PAGE) {
        const uint32_t count = std::min(IMAGE_PAGE, Size - offset);
        KEL_STATUS status = _KelPesvoBitBangRead(Handle, offset, page.data(), count);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR while reading the page at offset: 0x%X\n", offset);
            return status;
        }
        if ((status = Take(offset, page.data(), count)) != KEL_SUCCESS) {
            return status;
        }
        if (Progress != nullptr) {
            Progress(static_cast<uint32_t>(uint64_t{offset} * 100 / Size));
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelPesvoShiftByte(KEL_ADAPTER_HANDLE Handle, uint8_t* Byte, bool Output)
{
    uint8_t incoming = 0;
    KEL_STATUS status = KEL_SUCCESS;
    for (int bit = 7; bit >= 0 && status == KEL_SUCCESS; bit--) {
        const uint32_t line = Output ? (*Byte >> bit) & 1u : 1u;
        if ((status = KelWriteMacRegister32(Handle, REG_BIT_BANG, line << LINE_OUT_SHIFT | LINE_ENABLE)) !=
            KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR while lowering the clock\n");
        } else if ((status = KelWriteMacRegister32(Handle, REG_BIT_BANG,
                                                   line << LINE_OUT_SHIFT | LINE_ENABLE | LINE_CLOCK)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR while raising the clock\n");
        } else {
            uint32_t value = 0;
            if ((status = KelReadMacRegister32(Handle, REG_BIT_BANG, &value)) != KEL_SUCCESS) {
                KelDebugPrint(MASK_RESULT, "ERROR: Could not read SI IN\n");
            }
            incoming = static_cast<uint8_t>(incoming << 1 | ((value & LINE_IN) != 0 ? 1 : 0));
        }
    }
    if (!Output) {
        *Byte = incoming;
    }
    return status;
}

KEL_STATUS _KelPesvoBitBang(KEL_ADAPTER_HANDLE Handle, const uint8_t* Command, uint32_t Count, uint8_t* Data,
                            uint32_t DataLength)
{
    if (Command == nullptr || Count == 0 || (DataLength != 0 && Data == nullptr)) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KelWriteMacRegister32(Handle, REG_BIT_BANG, LINE_ENABLE);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Cound not enable bit bang\n");
    }
    for (uint32_t at = 0; at < Count && status == KEL_SUCCESS; at++) {
        uint8_t byte = Command[at];
        if ((status = _KelPesvoShiftByte(Handle, &byte, true)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Could not push a byte to the flash chip\n");
        }
    }
    for (uint32_t at = 0; at < DataLength && status == KEL_SUCCESS; at++) {
        if ((status = _KelPesvoShiftByte(Handle, &Data[at], false)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Could not fetch a byte from the flash chip\n");
        }
    }
    // The chip enable is released whatever happened before.
    const KEL_STATUS released = KelWriteMacRegister32(Handle, REG_BIT_BANG, LINE_RELEASE);
    if (released != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Cound not release CE\n");
    }
    return status != KEL_SUCCESS ? status : released;
}

KEL_STATUS _KelPesvoBitBangRead(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Buffer, uint32_t Count)
{
    if (Address >= ADDRESS_LIMIT) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter (24-bit address expected)\n");
        return KEL_INVALID_PARAMETER;
    }
    const std::array<uint8_t, 4> command = Addressed(SPI_READ, Address);
    return SendCommand(Handle, "Read", command.data(), 4, Buffer, Count);
}

KEL_STATUS _KelPesvoBitBangWaitWriteInProgress(KEL_ADAPTER_HANDLE Handle)
{
    const uint8_t command = SPI_READ_STATUS;
    for (uint32_t poll = 0; poll < WIP_POLLS; poll++) {
        uint8_t status = 0;
        const KEL_STATUS sent = SendCommand(Handle, "Status Register", &command, 1, &status, 1);
        if (sent != KEL_SUCCESS) {
            return sent;
        }
        if ((status & STATUS_WRITE_IN_PROGRESS) == 0) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(WIP_POLL_US);
    }
    KelDebugPrint(MASK_RESULT, "ERROR: Timeout\n");
    return KEL_STATUS_TIMEOUT;
}

KEL_STATUS _KelPesvoBitBangProgramBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                         uint32_t Count)
{
    KEL_STATUS status = WriteEnable(Handle);
    if (status == KEL_SUCCESS) {
        status = PageProgram(Handle, Address, Data, Count);
    }
    return status != KEL_SUCCESS ? status : _KelPesvoBitBangWaitWriteInProgress(Handle);
}

KEL_STATUS _KelPesvoBitBangProgramBlank(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, const uint8_t* Data,
                                        uint32_t Count)
{
    if (Data == nullptr || Count == 0 || Count > PROGRAM_PAGE) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Offset >= ADDRESS_LIMIT) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter (24-bit address expected)\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Offset / PROGRAM_PAGE != (Offset + Count - 1) / PROGRAM_PAGE) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter (range crosses page bundaries)\n");
        return KEL_INVALID_PARAMETER;
    }
    // Runs start at a programmed byte and take in erased ones while they are short.
    uint32_t start = 0;
    bool running = false;
    for (uint32_t at = 0; at <= Count; at++) {
        const bool end = at == Count;
        if (!running) {
            if (!end && Data[at] != 0xFF) {
                start = at;
                running = true;
            }
            continue;
        }
        if (!end && (Data[at] != 0xFF || at - start <= BLANK_RUN_GAP)) {
            continue;
        }
        const KEL_STATUS status = _KelPesvoBitBangProgramBuffer(Handle, Offset + start, Data + start, at - start);
        if (status != KEL_SUCCESS) {
            return status;
        }
        running = false;
        if (!end && Data[at] != 0xFF) {
            start = at;
            running = true;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoBitBangErase(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Size)
{
    if (Address >= ADDRESS_LIMIT) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter (24-bit address expected)\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Address % SUBSECTOR != 0) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter (address must be aligned to 4KB)\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t flashSize = 0;
    KEL_STATUS status = FlashSize(Handle, &flashSize);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Size > SUBSECTOR && Size != flashSize) {
        KelDebugPrint(MASK_RESULT, "ERROR: Only size lesser than a page or equals to Flash size is supported\n");
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    if ((status = WriteEnable(Handle)) != KEL_SUCCESS) {
        return status;
    }
    if (Size <= SUBSECTOR) {
        const std::array<uint8_t, 4> command = Addressed(SPI_SUBSECTOR_ERASE, Address);
        status = SendCommand(Handle, "Subsector erase", command.data(), 4, nullptr, 0);
    } else {
        const uint8_t command = SPI_BULK_ERASE;
        status = SendCommand(Handle, "Bulk Erase", &command, 1, nullptr, 0);
    }
    return status != KEL_SUCCESS ? status : _KelPesvoBitBangWaitWriteInProgress(Handle);
}

KEL_STATUS _KelPesvoBitBangEraseFlashImage(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_STATUS status = NotGlobalBlank(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t size = 0;
    if ((status = KelGetFlashSize(Handle, &size)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Get flash size failed.\n");
        return status;
    }
    status = _KelPesvoBitBangErase(Handle, 0, size);
    KelDebugPrint(MASK_RESULT, status == KEL_SUCCESS ? "Flash erase done.\n" : "ERROR: Could not erase the flash\n");
    return status;
}

KEL_STATUS _KelPesvoBitBangWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                           KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_STATUS status = NotGlobalBlank(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Image == nullptr || Length == 0) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    if ((status = FlashSize(Handle, &size)) != KEL_SUCCESS) {
        return status;
    }
    if ((status = KelEraseFlashImage(Handle)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Could not erase the flash\n");
        return status;
    }
    if (Progress != nullptr) {
        Progress(0);
    }
    const uint32_t length = std::min(Length, size);
    for (uint32_t offset = 0; offset < length; offset += IMAGE_PAGE) {
        const uint32_t count = std::min(IMAGE_PAGE, length - offset);
        if ((status = _KelPesvoBitBangProgramBlank(Handle, offset, Image + offset, count)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR while programming the page at offset: 0x%X\n", offset);
            return status;
        }
        if (Progress != nullptr) {
            Progress(static_cast<uint32_t>(uint64_t{offset} * 100 / length));
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoBitBangReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                          KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_STATUS status = NotGlobalBlank(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Buffer == nullptr || Length == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    if ((status = FlashSize(Handle, &size)) != KEL_SUCCESS) {
        return status;
    }
    if (*Length < size) {
        *Length = size;
        KelDebugPrint(MASK_RESULT, "ERROR: The buffer is smaller than the flash size\n");
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    return ReadPages(Handle, size, Progress, [&](uint32_t Offset, const uint8_t* Page, uint32_t Count) {
        std::copy(Page, Page + Count, Buffer + Offset);
        return KEL_SUCCESS;
    });
}

KEL_STATUS _KelPesvoBitBangVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t, const uint8_t* Image, uint32_t Length,
                                       uint32_t* Mismatch, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_STATUS status = NotGlobalBlank(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Mismatch == nullptr || Length == 0 || Image == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    if ((status = FlashSize(Handle, &size)) != KEL_SUCCESS) {
        return status;
    }
    if (Length < size) {
        KelDebugPrint(MASK_RESULT, "ERROR: The buffer is smaller than the flash size\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    status = ReadPages(Handle, size, Progress, [&](uint32_t Offset, const uint8_t* Page, uint32_t Count) {
        for (uint32_t at = 0; at < Count; at++) {
            if (Page[at] != Image[Offset + at]) {
                *Mismatch = Offset + at;
                return KEL_STATUS_FLASH_IMAGE_BAD;
            }
        }
        return KEL_SUCCESS;
    });
    return status == KEL_SUCCESS || status == KEL_STATUS_FLASH_IMAGE_BAD ? status : KEL_STATUS_TOLVA_FLASH_READ_FAILED;
}

KEL_STATUS _KelPesvoBitBangWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                                   uint32_t, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Image == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    return KelWriteFlashImage(Handle, Image, Size, Progress);
}
