// Module 7's serial flash of a globally blank device, driven one bit at a time through the
// bit-bang register (a plain register on the second generation, an RDA transaction on the
// others): the RDA window, the family's two ways to the lines, and the flash commands,
// steps and image slots of NVM mode 5 over the shared bit-bang driver.
#include <array>

#include "adapters/module7/uvo_bit_bang.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_slots.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_bitbang.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_BIT_BANG = 0x80000;
constexpr uint32_t MAC_SARTOK = 0x70003;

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

constexpr KEL_STATUS STATUS_RDA_FAILED = 0xC86A1032;

KEL_STATUS ReadSartokRegister(KEL_ADAPTER_HANDLE Handle, uint32_t* Value)
{
    return KelReadMacRegister32(Handle, REG_SARTOK_BIT_BANG, Value);
}
KEL_STATUS WriteSartokRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Value)
{
    return KelWriteMacRegister32(Handle, REG_SARTOK_BIT_BANG, Value);
}

// The plain register's framing checks its enable and release writes; over the RDA window
// their results go unchecked.
constexpr KEL_BIT_BANG_FAMILY SartokLines = {MASK_BIT_BANG, ReadSartokRegister, WriteSartokRegister,
                                             KEL_BIT_BANG_FRAMING_CHECKED, KelGetNvmMode};
constexpr KEL_BIT_BANG_FAMILY RdaLines = {MASK_BIT_BANG, _KelUvoReadBitBangRegister, _KelUvoWriteBitBangRegister,
                                          KEL_BIT_BANG_FRAMING_UNCHECKED, KelGetNvmMode};

const KEL_BIT_BANG_FAMILY& LinesOf(KEL_ADAPTER_HANDLE Handle)
{
    return Handle->MacType == MAC_SARTOK ? SartokLines : RdaLines;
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
    return _KelSpiBitBangShiftByte(Handle, RdaLines, Byte, Write);
}

KEL_STATUS _KelSartokShiftByte(KEL_ADAPTER_HANDLE Handle, uint8_t* Byte, bool Write)
{
    return _KelSpiBitBangShiftByte(Handle, SartokLines, Byte, Write);
}

KEL_STATUS _KelUvoGenericBitBang(KEL_ADAPTER_HANDLE Handle, const uint8_t* Command, uint32_t Count, uint8_t* Data,
                                 uint32_t Length)
{
    return _KelSpiBitBangTransaction(Handle, RdaLines, Command, Count, Data, Length);
}

KEL_STATUS _KelSartokBitBang(KEL_ADAPTER_HANDLE Handle, const uint8_t* Command, uint32_t Count, uint8_t* Data,
                             uint32_t Length)
{
    return _KelSpiBitBangTransaction(Handle, SartokLines, Command, Count, Data, Length);
}

KEL_STATUS _KelUvoBitBang(KEL_ADAPTER_HANDLE Handle, const uint8_t* Command, uint32_t Count, uint8_t* Data,
                          uint32_t Length)
{
    return _KelSpiBitBangTransaction(Handle, LinesOf(Handle), Command, Count, Data, Length);
}

// ============================================================================ flash commands and steps

KEL_STATUS _KelUvoBitBangSendCommandRead(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Data, uint32_t Length)
{
    return _KelSpiBitBangSendRead(Handle, LinesOf(Handle), Address, Data, Length);
}

KEL_STATUS _KelUvoBitBangSendCommandWriteEnable(KEL_ADAPTER_HANDLE Handle)
{
    return _KelSpiBitBangSendWriteEnable(Handle, LinesOf(Handle));
}

KEL_STATUS _KelUvoBitBangSendCommandPageProgram(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                                uint32_t Length)
{
    return _KelSpiBitBangSendPageProgram(Handle, LinesOf(Handle), Address, Data, Length);
}

KEL_STATUS _KelUvoBitBangSendCommandSubsectorErase(KEL_ADAPTER_HANDLE Handle, uint32_t Address)
{
    return _KelSpiBitBangSendSubsectorErase(Handle, LinesOf(Handle), Address);
}

KEL_STATUS _KelUvoBitBangSendCommandBulkErase(KEL_ADAPTER_HANDLE Handle)
{
    return _KelSpiBitBangSendBulkErase(Handle, LinesOf(Handle));
}

KEL_STATUS _KelUvoBitBangSendCommandReadStatusRegister(KEL_ADAPTER_HANDLE Handle, uint8_t* Status)
{
    return _KelSpiBitBangSendReadStatus(Handle, LinesOf(Handle), Status);
}

KEL_STATUS _KelUvoBitBangWaitWriteInProgress(KEL_ADAPTER_HANDLE Handle)
{
    return _KelSpiBitBangWaitWriteInProgress(Handle, LinesOf(Handle));
}

KEL_STATUS _KelUvoBitBangErase(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Size)
{
    return _KelSpiBitBangErase(Handle, LinesOf(Handle), Address, Size);
}

KEL_STATUS _KelUvoBitBangProgramBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                       uint32_t Length)
{
    return _KelSpiBitBangProgramBuffer(Handle, LinesOf(Handle), Address, Data, Length);
}

KEL_STATUS _KelUvoBitBangProgramBlank(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                      uint32_t Length)
{
    return _KelSpiBitBangProgramBlank(Handle, LinesOf(Handle), Address, Data, Length);
}

KEL_STATUS _KelUvoBitBangRead(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Data, uint32_t Length)
{
    return _KelSpiBitBangRead(Handle, LinesOf(Handle), Address, Data, Length);
}

// ============================================================================ image slots

KEL_STATUS _KelUvoBitBangEraseFlashImage(KEL_ADAPTER_HANDLE Handle)
{
    return _KelSpiBitBangEraseFlashImage(Handle, LinesOf(Handle));
}

KEL_STATUS _KelUvoBitBangWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                         KEL_PROGRESS_CALLBACK Progress)
{
    return _KelSpiBitBangWriteFlashImage(Handle, LinesOf(Handle), Image, Size, Progress);
}

KEL_STATUS _KelUvoBitBangWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                                 uint32_t, KEL_PROGRESS_CALLBACK Progress)
{
    return _KelSpiBitBangWriteSharedFlashImage(Handle, LinesOf(Handle), Image, Size, Progress);
}

KEL_STATUS _KelUvoBitBangReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                        KEL_PROGRESS_CALLBACK Progress)
{
    return _KelSpiBitBangReadFlashImage(Handle, LinesOf(Handle), Buffer, Size, Progress);
}

KEL_STATUS _KelUvoBitBangVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t, const uint8_t* Image, uint32_t Size,
                                     uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    // The handle is checked before the MAC type picks the lines.
    if (!KelIsAdapterHandleValid(Handle)) {
        return _KelSpiBitBangVerifyFlash(Handle, RdaLines, Image, Size, FailingOffset, Progress);
    }
    return _KelSpiBitBangVerifyFlash(Handle, LinesOf(Handle), Image, Size, FailingOffset, Progress);
}
