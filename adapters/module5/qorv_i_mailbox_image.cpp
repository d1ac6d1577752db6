// Module 5's image slots for the EEPROM-mailbox PHY of device 0x37D3: the whole EEPROM
// written or read under one hold of PHY flash ownership, after the PHY has shown that it
// takes mailbox commands (its write mode set, or byte 0 read, within ten seconds).
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_extphy.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmailboxphy.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint16_t REG_WRITE_MODE = 0x0011;
constexpr uint16_t REG_IMAGE_DONE = 0x0014;
constexpr uint16_t IMAGE_DONE_KEY = 0xD232;
constexpr uint32_t READY_TRIES = 100;
constexpr uint32_t READY_WAIT_MS = 100;

// Repeats Try until it succeeds, READY_TRIES times READY_WAIT_MS apart; 0xC86A0004 after.
template <typename TRY>
KEL_STATUS UntilReady(TRY Try)
{
    for (uint32_t attempt = 0; attempt < READY_TRIES; attempt++) {
        if (Try() == KEL_SUCCESS) {
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(READY_WAIT_MS);
    }
    return KEL_STATUS_MAILBOX_TIMEOUT;
}

}  // namespace

KEL_STATUS _KelQorvCortinaWritePhyEepromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                              uint8_t, KEL_PROGRESS_CALLBACK Progress)
{
    // Addresses are 16-bit: a longer image would wrap over byte 0 and the rest.
    if (Image == nullptr || Length == 0 || Length > KEL_MAILBOX_PHY_EEPROM_SIZE) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KelAcquirePhyFlashOwnership(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((status = UntilReady([&] { return KelWritePhyRegister(Handle, REG_WRITE_MODE, 1); })) != KEL_SUCCESS) {
        KelReleasePhyFlashOwnership(Handle);
        return status;
    }
    const KEL_STATUS failed = _KelCortinaWriteImageBytes(Handle, Image, Length, Progress, false);
    if (failed == KEL_SUCCESS && (status = _KelCortinaWritePhyEeprom8Unlocked(Handle, 0, Image[0])) != KEL_SUCCESS) {
        KelReleasePhyFlashOwnership(Handle);
        return status;
    }
    if (Progress != nullptr) {
        Progress(100);
    }
    // The write mode is left and the EEPROM reloaded even after a failed byte.
    status = KelWritePhyRegister(Handle, REG_WRITE_MODE, 0);
    if (status == KEL_SUCCESS) {
        status = KelWritePhyRegister(Handle, REG_IMAGE_DONE, IMAGE_DONE_KEY);
    }
    if (status == KEL_SUCCESS) {
        status = _KelCortinaReloadPhyEeprom(Handle);
    }
    KelReleasePhyFlashOwnership(Handle);
    return failed != KEL_SUCCESS ? failed : status;
}

KEL_STATUS _KelQorvCortinaReadPhyEepromImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Count,
                                             KEL_PROGRESS_CALLBACK Progress)
{
    if (Buffer == nullptr || Count == 0) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KelAcquirePhyFlashOwnership(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = UntilReady([&] { return _KelCortinaReadPhyEeprom8Unlocked(Handle, 0, &Buffer[0]); });
    if (status == KEL_SUCCESS) {
        status = _KelCortinaReadImageBytes(Handle, Buffer, Count, Progress, false);
    }
    KelReleasePhyFlashOwnership(Handle);
    return status;
}
