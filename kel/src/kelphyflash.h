// The part-0x32 external PHY's SPI flash, reached one serial-flash command at a time through
// the PHY's NVR command registers in MDIO device 30: taking and giving back the NVR interface,
// part identification, byte, image and page access, erase, the PHY reset, and the generic
// 16/32-bit PHY flash accessors that any module may install over its byte slots.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelops.h"
#include "kel/src/kelphy.h"
#include "kel/src/keltypes.h"

// Statuses of these services besides the register access's own.
constexpr KEL_STATUS KEL_STATUS_PHY_FLASH_TIMEOUT = 0xC86A0004;
constexpr KEL_STATUS KEL_STATUS_PHY_FLASH_WRITE_STATE = 0xC86A0006;     // write-enable latch did not follow
constexpr KEL_STATUS KEL_STATUS_PHY_FLASH_NOT_PRESENT = KEL_STATUS_FLASH_DOES_NOT_EXIST;  // no answer, or unknown part
constexpr KEL_STATUS KEL_STATUS_PHY_FLASH_ERASE_FAILED = 0xC86A2025;
constexpr KEL_STATUS KEL_STATUS_PHY_FLASH_PAGE_SIZE_CHANGED = KEL_STATUS_FLASH_WRITE_FAILED;  // power cycle needed

// The part whose device word is this one takes other status and program commands, has no
// write-enable commands and needs a binary page size.
constexpr uint32_t KEL_PHY_FLASH_PAGED_DEVICE_WORD = 0x2400;

// The PHY flash ownership, taken only when nobody holds it yet (the caller's frame may),
// and given back only when this holder took it.
class KelPhyFlashOwnership {
public:
    explicit KelPhyFlashOwnership(KEL_ADAPTER_HANDLE Handle) : Handle_(Handle) {}
    ~KelPhyFlashOwnership()
    {
        if (Taken_) {
            KelReleasePhyFlashOwnership(Handle_);
        }
    }
    KelPhyFlashOwnership(const KelPhyFlashOwnership&) = delete;
    KelPhyFlashOwnership& operator=(const KelPhyFlashOwnership&) = delete;

    KEL_STATUS Take()
    {
        if (Handle_->ExternalPhy.FlashOwned != 0) {
            return KEL_SUCCESS;
        }
        const KEL_STATUS status = KelAcquirePhyFlashOwnership(Handle_);
        Taken_ = status == KEL_SUCCESS;
        return status;
    }

private:
    KEL_ADAPTER_HANDLE Handle_;
    bool Taken_ = false;
};

// ---- NVR register helpers ----

KEL_STATUS _KelAquantiaSetPhyFlashOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Offset);
// Stops the PHY's own use of the NVR interface and hands it to the host, and the reverse.
KEL_STATUS _KelAquantiaAcquirePhyFlash(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelAquantiaReleasePhyFlash(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelAquantiaGetExternalPhyFirmwareVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Version);
// A failed read counts as busy.
bool _KelAquantiaIsPhyNvrBusy(KEL_ADAPTER_HANDLE Handle);
// Up to 3 s; 0xC86A0004 when the NVR interface stays busy.
KEL_STATUS _KelAquantiaWaitForNvr(KEL_ADAPTER_HANDLE Handle);
// Byte counts of the next command's data, dummy and address phases.
KEL_STATUS _KelAquantiaChangePhyNvrConfig(KEL_ADAPTER_HANDLE Handle, uint32_t DataBytes, uint32_t DummyBytes,
                                          uint32_t AddressBytes);
// The flash's status byte.
KEL_STATUS _KelAquantiaGetPhyFlashControl(KEL_ADAPTER_HANDLE Handle, uint16_t* Status);
// A failed status read counts as busy.
bool _KelAquantiaIsPhyFlashBusy(KEL_ADAPTER_HANDLE Handle);
// 0xC86A0006 when the write-enable latch does not follow the request.
KEL_STATUS _KelAquantiaEnablePhyFlashWrite(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelAquantiaSetPhyFlashPageSize(KEL_ADAPTER_HANDLE Handle);

// ---- flash services (ownership is taken only when not already held, and only what was
// taken is given back) ----

// Waits for and takes the NVR interface; on the paged part a non-binary page size is
// changed and answered 0xC86A2051 (it takes effect after a power cycle). A failure after
// the interface was taken gives it back.
KEL_STATUS _KelAquantiaPreparePhyFlash(KEL_ADAPTER_HANDLE Handle);
// Identifies the part and fills the adapter's PHY flash description and detected flag;
// 0xC86A200D when the part does not answer or is not known.
KEL_STATUS _KelAquantiaDetectPhyFlash(KEL_ADAPTER_HANDLE Handle);
// 1 for an offset at or beyond the detected size (nothing is sent).
KEL_STATUS _KelAquantiaWritePhyFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
KEL_STATUS _KelAquantiaReadPhyFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
// Reads BufferSize bytes from offset 0, four per command; never past the buffer's end.
KEL_STATUS _KelAquantiaReadPhyFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t BufferSize,
                                         KEL_PROGRESS_CALLBACK Progress);
// Chip erase with the NVR interface and ownership already in hand.
KEL_STATUS _KelAquantiaErasePhyFlashWithoutPreparing(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelAquantiaErasePhyFlash(KEL_ADAPTER_HANDLE Handle);
// Writes the image page by page (erasing first when Flag is set), each page through
// KelWriteExternalPhyFlashPage.
KEL_STATUS _KelAquantiaWritePhyFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                          uint8_t Flag, KEL_PROGRESS_CALLBACK Progress);
// One 256-byte page from StartOffset of the image, programmed at the offset already set;
// bytes at or beyond Length go out as 0xFF. 0xC86A2001 for a handle not registered.
KEL_STATUS _KelAquantiaWritePhyFlashPage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length,
                                         uint32_t StartOffset);

// Resets the PHY through its global registers and waits for the PMA reset bit to clear.
KEL_STATUS _KelResetExternalPhy(KEL_ADAPTER_HANDLE Handle);

// ---- generic accessors over the PHY flash byte and word slots (big-endian) ----

KEL_STATUS _KelWritePhyFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelWritePhyFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
// The value is stored only when both halves were read.
KEL_STATUS _KelReadPhyFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelReadPhyFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
