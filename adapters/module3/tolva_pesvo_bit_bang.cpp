// The newest module-3 model's flash reached by driving its SPI lines through register
// 0x83110 (global blank flash, NVM mode 5), over the shared bit-bang driver: the chip
// enable is released after every transaction whatever happened, and the first failure is
// the result.
#include "adapters/module3/tolva_pesvo_bit_bang.h"

#include "adapters/module3/tolva_aci_tools.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash_bitbang.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_RESULT = 0x40000;
constexpr uint32_t REG_BIT_BANG = 0x83110;

KEL_STATUS ReadLines(KEL_ADAPTER_HANDLE Handle, uint32_t* Value) { return KelReadMacRegister32(Handle, REG_BIT_BANG, Value); }
KEL_STATUS WriteLines(KEL_ADAPTER_HANDLE Handle, uint32_t Value) { return KelWriteMacRegister32(Handle, REG_BIT_BANG, Value); }
uint32_t NvmMode(KEL_ADAPTER_HANDLE Handle) { return _KelPesvoGetFlashMode(Handle); }

constexpr KEL_BIT_BANG_FAMILY PESVO_LINES = {MASK_RESULT, ReadLines, WriteLines, KEL_BIT_BANG_FRAMING_RELEASED,
                                             NvmMode};

}  // namespace

KEL_STATUS _KelPesvoShiftByte(KEL_ADAPTER_HANDLE Handle, uint8_t* Byte, bool Output)
{
    return _KelSpiBitBangShiftByte(Handle, PESVO_LINES, Byte, Output);
}

KEL_STATUS _KelPesvoBitBang(KEL_ADAPTER_HANDLE Handle, const uint8_t* Command, uint32_t Count, uint8_t* Data,
                            uint32_t DataLength)
{
    return _KelSpiBitBangTransaction(Handle, PESVO_LINES, Command, Count, Data, DataLength);
}

KEL_STATUS _KelPesvoBitBangSendCommandRead(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Data, uint32_t Length)
{
    return _KelSpiBitBangSendRead(Handle, PESVO_LINES, Address, Data, Length);
}

KEL_STATUS _KelPesvoBitBangSendCommandReadStatusRegister(KEL_ADAPTER_HANDLE Handle, uint8_t* Status)
{
    return _KelSpiBitBangSendReadStatus(Handle, PESVO_LINES, Status);
}

KEL_STATUS _KelPesvoBitBangSendCommandWriteEnable(KEL_ADAPTER_HANDLE Handle)
{
    return _KelSpiBitBangSendWriteEnable(Handle, PESVO_LINES);
}

KEL_STATUS _KelPesvoBitBangSendCommandPageProgram(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                                  uint32_t Length)
{
    return _KelSpiBitBangSendPageProgram(Handle, PESVO_LINES, Address, Data, Length);
}

KEL_STATUS _KelPesvoBitBangSendCommandSubsectorErase(KEL_ADAPTER_HANDLE Handle, uint32_t Address)
{
    return _KelSpiBitBangSendSubsectorErase(Handle, PESVO_LINES, Address);
}

KEL_STATUS _KelPesvoBitBangSendCommandBulkErase(KEL_ADAPTER_HANDLE Handle)
{
    return _KelSpiBitBangSendBulkErase(Handle, PESVO_LINES);
}

KEL_STATUS _KelPesvoBitBangRead(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Data, uint32_t Length)
{
    return _KelSpiBitBangRead(Handle, PESVO_LINES, Address, Data, Length);
}

KEL_STATUS _KelPesvoBitBangWaitWriteInProgress(KEL_ADAPTER_HANDLE Handle)
{
    return _KelSpiBitBangWaitWriteInProgress(Handle, PESVO_LINES);
}

KEL_STATUS _KelPesvoBitBangProgramBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                         uint32_t Length)
{
    return _KelSpiBitBangProgramBuffer(Handle, PESVO_LINES, Address, Data, Length);
}

KEL_STATUS _KelPesvoBitBangProgramBlank(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                        uint32_t Length)
{
    return _KelSpiBitBangProgramBlank(Handle, PESVO_LINES, Address, Data, Length);
}

KEL_STATUS _KelPesvoBitBangErase(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Size)
{
    return _KelSpiBitBangErase(Handle, PESVO_LINES, Address, Size);
}

KEL_STATUS _KelPesvoBitBangEraseFlashImage(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    return _KelSpiBitBangEraseFlashImage(Handle, PESVO_LINES);
}

KEL_STATUS _KelPesvoBitBangWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                           KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    return _KelSpiBitBangWriteFlashImage(Handle, PESVO_LINES, Image, Length, Progress);
}

KEL_STATUS _KelPesvoBitBangReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                          KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    return _KelSpiBitBangReadFlashImage(Handle, PESVO_LINES, Buffer, Length, Progress);
}

KEL_STATUS _KelPesvoBitBangVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t, const uint8_t* Image, uint32_t Length,
                                       uint32_t* Mismatch, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    return _KelSpiBitBangVerifyFlash(Handle, PESVO_LINES, Image, Length, Mismatch, Progress);
}

KEL_STATUS _KelPesvoBitBangWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                                   uint32_t, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    return _KelSpiBitBangWriteSharedFlashImage(Handle, PESVO_LINES, Image, Size, Progress);
}
