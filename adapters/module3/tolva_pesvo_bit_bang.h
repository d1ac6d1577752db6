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
