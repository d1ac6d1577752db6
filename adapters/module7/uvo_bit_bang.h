// Module 7's bit-banged SPI flash of a globally blank device: the bit-bang register (plain
// on the second generation, behind the RDA window elsewhere) and the transaction on it by
// MAC type; the flash commands, steps and image operations forward to the shared bit-bang
// driver (kel/src/kelflash_bitbang.h) with the lines. Each returns a KEL_STATUS.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

// The RDA window: its semaphore, one 64-bit transaction, and the bit-bang register behind it.
KEL_STATUS _KelUvoPollRdaSemaphore(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoAccessRda(KEL_ADAPTER_HANDLE Handle, uint64_t* Value, bool Write);
KEL_STATUS _KelUvoReadBitBangRegister(KEL_ADAPTER_HANDLE Handle, uint32_t* Value);
KEL_STATUS _KelUvoWriteBitBangRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Value);

// One byte through the lines (RDA window, or the second generation's register); a read
// stores the bits it got, also after a failure.
KEL_STATUS _KelUvoShiftByte(KEL_ADAPTER_HANDLE Handle, uint8_t* Byte, bool Write);
KEL_STATUS _KelSartokShiftByte(KEL_ADAPTER_HANDLE Handle, uint8_t* Byte, bool Write);
// One SPI transaction: Count command bytes out, Length bytes into Data; by MAC type.
KEL_STATUS _KelUvoGenericBitBang(KEL_ADAPTER_HANDLE Handle, const uint8_t* Command, uint32_t Count, uint8_t* Data,
                                 uint32_t Length);
KEL_STATUS _KelSartokBitBang(KEL_ADAPTER_HANDLE Handle, const uint8_t* Command, uint32_t Count, uint8_t* Data,
                             uint32_t Length);
KEL_STATUS _KelUvoBitBang(KEL_ADAPTER_HANDLE Handle, const uint8_t* Command, uint32_t Count, uint8_t* Data,
                          uint32_t Length);

// The SPI flash commands and the steps built on them, on the lines of the MAC type.
KEL_STATUS _KelUvoBitBangSendCommandRead(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Data, uint32_t Length);
KEL_STATUS _KelUvoBitBangSendCommandWriteEnable(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoBitBangSendCommandPageProgram(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                                uint32_t Length);
KEL_STATUS _KelUvoBitBangSendCommandSubsectorErase(KEL_ADAPTER_HANDLE Handle, uint32_t Address);
KEL_STATUS _KelUvoBitBangSendCommandBulkErase(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoBitBangSendCommandReadStatusRegister(KEL_ADAPTER_HANDLE Handle, uint8_t* Status);
// Status polls until the write-in-progress bit clears (about 228 s).
KEL_STATUS _KelUvoBitBangWaitWriteInProgress(KEL_ADAPTER_HANDLE Handle);
// A 4 KB subsector (Size up to 4096) or the whole flash (Size equal to its size).
KEL_STATUS _KelUvoBitBangErase(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Size);
KEL_STATUS _KelUvoBitBangProgramBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                       uint32_t Length);
// 1 to 256 bytes inside one 256-byte page, programmed in runs that leave 0xFF bytes out.
KEL_STATUS _KelUvoBitBangProgramBlank(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                      uint32_t Length);
KEL_STATUS _KelUvoBitBangRead(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Data, uint32_t Length);
