// The serial flash of a globally blank device (NVM mode 5) reached by driving its SPI lines
// through one bit-bang register, as module 3's newest model and module 7 do: bit 0 enable,
// bit 1 chip enable released, bit 3 clock, bit 5 data out, bit 7 data in. One byte and one
// transaction on the lines, the SPI commands, erase and programming that leaves erased runs
// out, and the whole-image read, verify, write and erase. How a family reaches the register
// and frames a transaction comes in a KEL_BIT_BANG_FAMILY record.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/kelops.h"

// How the enable and release writes of a transaction count.
enum KEL_BIT_BANG_FRAMING : uint8_t {
    KEL_BIT_BANG_FRAMING_UNCHECKED,  // both results ignored
    KEL_BIT_BANG_FRAMING_CHECKED,    // a failed enable ends at once; a failed release is the result
    KEL_BIT_BANG_FRAMING_RELEASED,   // the release written whatever happened; the first failure is the result
};

struct KEL_BIT_BANG_FAMILY {
    uint32_t DebugMask;
    KEL_STATUS (*ReadLines)(KEL_ADAPTER_HANDLE Handle, uint32_t* Value);
    KEL_STATUS (*WriteLines)(KEL_ADAPTER_HANDLE Handle, uint32_t Value);
    KEL_BIT_BANG_FRAMING Framing;
    // The image operations run only when this answers 5.
    uint32_t (*NvmMode)(KEL_ADAPTER_HANDLE Handle);
};

// One byte, most significant bit first; a read stores the bits it got, also after a failure.
KEL_STATUS _KelSpiBitBangShiftByte(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint8_t* Byte,
                                bool Write);
// Count command bytes out, then Length bytes into Data, framed by the family's rule.
KEL_STATUS _KelSpiBitBangTransaction(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family,
                                  const uint8_t* Command, uint32_t Count, uint8_t* Data, uint32_t Length);

KEL_STATUS _KelSpiBitBangSendRead(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint32_t Address,
                               uint8_t* Data, uint32_t Length);
KEL_STATUS _KelSpiBitBangSendWriteEnable(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family);
KEL_STATUS _KelSpiBitBangSendPageProgram(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family,
                                      uint32_t Address, const uint8_t* Data, uint32_t Length);
KEL_STATUS _KelSpiBitBangSendSubsectorErase(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family,
                                         uint32_t Address);
KEL_STATUS _KelSpiBitBangSendBulkErase(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family);
KEL_STATUS _KelSpiBitBangSendReadStatus(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint8_t* Status);

// Status polls until the write-in-progress bit clears (about 228 s).
KEL_STATUS _KelSpiBitBangWaitWriteInProgress(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family);
// A 4 KB subsector (Size up to 4096) or the whole flash (Size equal to its size).
KEL_STATUS _KelSpiBitBangErase(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint32_t Address,
                            uint32_t Size);
KEL_STATUS _KelSpiBitBangProgramBuffer(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint32_t Address,
                                    const uint8_t* Data, uint32_t Length);
// 1 to 256 bytes inside one 256-byte page, programmed in runs that leave 0xFF bytes out.
KEL_STATUS _KelSpiBitBangProgramBlank(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint32_t Address,
                                   const uint8_t* Data, uint32_t Length);
KEL_STATUS _KelSpiBitBangRead(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint32_t Address,
                           uint8_t* Data, uint32_t Length);

// The image operations of NVM mode 5 (0xC86A0005 in any other mode).
KEL_STATUS _KelSpiBitBangEraseFlashImage(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family);
KEL_STATUS _KelSpiBitBangWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family,
                                      const uint8_t* Image, uint32_t Size, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelSpiBitBangReadFlashImage(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, uint8_t* Buffer,
                                     uint32_t* Size, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelSpiBitBangVerifyFlash(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family, const uint8_t* Image,
                                  uint32_t Size, uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress);
// The shared-image write of this mode: the whole image through the image-write slot.
KEL_STATUS _KelSpiBitBangWriteSharedFlashImage(KEL_ADAPTER_HANDLE Handle, const KEL_BIT_BANG_FAMILY& Family,
                                            const uint8_t* Image, uint32_t Size, KEL_PROGRESS_CALLBACK Progress);
