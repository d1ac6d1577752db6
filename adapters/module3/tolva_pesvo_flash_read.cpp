// The newest module-3 model's whole-flash read: 4 KiB pages of the raw flash through the
// firmware's NVM read, under the Tools ACI and read ownership; a page the firmware answers
// busy is read again after the NVM was given back for 50 ms, at most four times.
#include "adapters/module3/tolva_pesvo_flash_read.h"

#include <algorithm>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_nvm.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pesvo_nvm.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_RESULT = 0x40000;
constexpr uint32_t PAGE_BYTES = 4096;
constexpr uint32_t REACQUISITIONS = 4;
constexpr uint32_t REACQUIRE_DELAY_MS = 50;
constexpr uint32_t PROGRESS_EVERY = 10000;

}  // namespace

KEL_STATUS _KelPesvoReadFlashImageByPages(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                          KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || Buffer == nullptr || Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t flashSize = 0;
    KEL_STATUS status = KelGetFlashSize(Handle, &flashSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to getting Flash Size\n");
        return status;
    }
    if (*Size < flashSize) {
        *Size = flashSize;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to acquire Tools ACI\n");
        return tools.Status();
    }
    PESVO_FLASH_HOLD flash(Handle, false, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    tolva_hw& hw = context->Hardware;
    uint32_t reacquired = 0;
    for (uint32_t offset = 0; offset < flashSize;) {
        const uint32_t page = std::min(PAGE_BYTES, flashSize - offset);
        if (tolva_aci_read_nvm(&hw, 0, offset, static_cast<uint16_t>(page), Buffer + offset, true, false) ==
            TOLVA_SUCCESS) {
            if (Progress != nullptr && offset % PROGRESS_EVERY == 0) {
                Progress(static_cast<uint32_t>(uint64_t{offset} * 100 / flashSize));
            }
            offset += page;
            reacquired = 0;
            continue;
        }
        KelDebugPrint(MASK_RESULT, "ERROR: Flash read failed\n");
        if (reacquired == REACQUISITIONS || hw.aci.last_status != TOLVA_ACI_RC_EBUSY) {
            KelDebugPrint(MASK_RESULT, "ERROR: AQ 0x0701 failed\n");
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
        reacquired++;
        flash.Release();
        tolva_msec_delay(REACQUIRE_DELAY_MS);
        flash.Reacquire(false);
        if (flash.Status() != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Failed to acquire flash ownership\n");
            return flash.Status();
        }
    }
    return KEL_SUCCESS;
}
