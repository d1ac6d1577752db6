// The newest module-3 model's flash in global blank flash mode (NVM mode 5): its SPI lines
// in register 0x83110, a transaction that always ends with the chip enable released, and
// the whole-image read, verify, write and erase over the shared bit-bang driver.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"
#include "kel/src/kelops.h"

KEL_STATUS _KelPesvoShiftByte(KEL_ADAPTER_HANDLE Handle, uint8_t* Byte, bool Output);
KEL_STATUS _KelPesvoBitBang(KEL_ADAPTER_HANDLE Handle, const uint8_t* Command, uint32_t Count, uint8_t* Data,
                            uint32_t DataLength);

// The SPI commands on the lines: read (24-bit address), status register, write enable,
// page program, 4 KB subsector erase and bulk erase.
KEL_STATUS _KelPesvoBitBangSendCommandRead(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Data, uint32_t Length);
KEL_STATUS _KelPesvoBitBangSendCommandReadStatusRegister(KEL_ADAPTER_HANDLE Handle, uint8_t* Status);
KEL_STATUS _KelPesvoBitBangSendCommandWriteEnable(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoBitBangSendCommandPageProgram(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                                  uint32_t Length);
KEL_STATUS _KelPesvoBitBangSendCommandSubsectorErase(KEL_ADAPTER_HANDLE Handle, uint32_t Address);
KEL_STATUS _KelPesvoBitBangSendCommandBulkErase(KEL_ADAPTER_HANDLE Handle);
// A read below 16 MB; the status polls until the write in progress ends; a write-enabled
// page program and its wait; 1-256 bytes inside one page programmed in runs that leave
// erased bytes out; a 4 KB subsector or the whole flash erased.
KEL_STATUS _KelPesvoBitBangRead(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Data, uint32_t Length);
KEL_STATUS _KelPesvoBitBangWaitWriteInProgress(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoBitBangProgramBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                         uint32_t Length);
KEL_STATUS _KelPesvoBitBangProgramBlank(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const uint8_t* Data,
                                        uint32_t Length);
KEL_STATUS _KelPesvoBitBangErase(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Size);

KEL_STATUS _KelPesvoBitBangEraseFlashImage(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoBitBangWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                           KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelPesvoBitBangReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                          KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelPesvoBitBangVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Skip, const uint8_t* Image, uint32_t Length,
                                       uint32_t* Mismatch, KEL_PROGRESS_CALLBACK Progress);
// The shared-image write in this mode: the whole image, the update flags unused.
KEL_STATUS _KelPesvoBitBangWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                                   uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
