// Module 5's NVM update flows: what the flows ask of the firmware before they choose a road
// (whether transition firmware runs).
#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_nvm.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;

}  // namespace

bool _KelQorvIsTransitionFwAvailable(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    QorvToolsAqHold tools(Handle);
    if (context == nullptr || tools.Take() != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Can not acquire Tools AQ.\n");
        return false;
    }
    uint8_t progress = 0;
    const bool available = qorv_aq_nvm_progress(&context->hw, &progress, nullptr) == QORV_STATUS_SUCCESS;
    KelDebugPrint(MASK_FLASH, available ? "Transition FW is availavle.\n" : "Transition FW is not availavle.\n");
    return available;
}
