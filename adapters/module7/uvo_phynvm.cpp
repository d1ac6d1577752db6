// Runs the part-0x32 PHY's flash detection with the Tools queue and PHY flash ownership held,
// giving both back on every path.
#include "adapters/module7/uvo_phynvm.h"

#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelphyflash.h"
#include "kel/src/strings.h"

namespace {
constexpr uint32_t MASK_PHY_NVM = KEL_DEBUG_FLASH_ACCESS;
constexpr KEL_STATUS FLASH_DOES_NOT_EXIST = 0xC86A200D;
}  // namespace

KEL_STATUS _KelUvoDiscoverPhyNvmHandleWith(KEL_ADAPTER_HANDLE Handle, UVO_PHY_FLASH_DETECT Detect)
{
    KelDebugPrint(MASK_PHY_NVM, "Entering %s\n", __func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_PHY_NVM, "ERROR: Handle is invalid\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (_KelUvoGetContext(Handle) == nullptr) {
        KelDebugPrint(MASK_PHY_NVM, "ERROR: HW pointer is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Detect == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_NVM, "ERROR: Could not acquire Tools Q \n");
        return status;
    }
    status = KelAcquirePhyFlashOwnership(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_NVM, "Error during acquiring PHY Flash ownership.\n");
        return status;
    }
    status = Detect(Handle);
    if (status == FLASH_DOES_NOT_EXIST) {
        KelDebugPrint(MASK_PHY_NVM, "Can't detect PHY flash\n");
    } else if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_NVM, "Error during searching for PHY flash.\n");
    } else if (Handle->ExternalPhy.FlashDetected != 0) {
        KelDebugPrint(MASK_PHY_NVM, "PHY flash found.\n");
    }
    KelReleasePhyFlashOwnership(Handle);
    frame.Close();
    KelDebugPrint(MASK_PHY_NVM, "Releasing Tools Q\n");
    KelDebugPrint(MASK_PHY_NVM, "Exiting %s Status=0x%08X (%s)\n", __func__, status, KelGetStatusDescription(status));
    return status;
}

KEL_STATUS _KelUvoDiscoverPhyNvmHandle(KEL_ADAPTER_HANDLE Handle, KEL_PHY_FLASH_INFO*)
{
    return _KelUvoDiscoverPhyNvmHandleWith(Handle, _KelAquantiaDetectPhyFlash);
}
