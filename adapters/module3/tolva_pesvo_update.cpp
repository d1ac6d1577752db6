// The newest module-3 model's write activation: the activation word built from the update
// flags, sent under the Tools ACI and write ownership; a firmware without the command
// counts as one that needs no activation when the caller asked for something.
#include "adapters/module3/tolva_pesvo_update.h"

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_nvm.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_pesvo_nvm.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_RESULT = 0x40000;

KEL_STATUS NotSupported(uint32_t UpdateFlags)
{
    KelDebugPrint(MASK_RESULT, "Write and activate function not supported\n");
    if (UpdateFlags != 0) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_RESULT, "ERROR: Activation failed\n");
    return KEL_STATUS_NOT_IMPLEMENTED;
}

}  // namespace

uint16_t _KelPesvoActivationWord(uint32_t UpdateFlags, bool* EmprAllowed)
{
    *EmprAllowed = false;
    if (UpdateFlags == 0) {
        return TOLVA_ACI_NVM_ACTIV_DUMP;
    }
    uint16_t preservation = 3;
    if ((UpdateFlags & PESVO_UPDATE_PRESERVE_NONE) != 0) {
        preservation = 0;
    } else if ((UpdateFlags & PESVO_UPDATE_EMPR_ALLOWED) != 0) {
        preservation = 1;
        *EmprAllowed = true;
    } else if ((UpdateFlags & PESVO_UPDATE_PRESERVE_SOME) != 0) {
        preservation = 2;
    }
    uint16_t word = static_cast<uint16_t>(preservation << 1);
    word |= (UpdateFlags & PESVO_UPDATE_ACTIVATE_NVM) != 0 ? 0x08 : 0;
    word |= (UpdateFlags & PESVO_UPDATE_ACTIVATE_OROM) != 0 ? 0x10 : 0;
    word |= (UpdateFlags & PESVO_UPDATE_ACTIVATE_NETLIST) != 0 ? 0x20 : 0;
    word |= (UpdateFlags & PESVO_UPDATE_REVERT) != 0 ? 0x40 : 0;
    return word;
}

KEL_STATUS _KelPesvoWriteActivate(KEL_ADAPTER_HANDLE Handle, uint32_t UpdateFlags)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if ((UpdateFlags & PESVO_UPDATE_SKIP_ACTIVATION) != 0) {
        KelDebugPrint(MASK_RESULT, "Activation intentionally skipped");
        return KEL_SUCCESS;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    KEL_STATUS status = tools.Status();
    if (status == KEL_SUCCESS) {
        const PESVO_FLASH_HOLD flash(Handle, true);
        status = flash.Status();
        if (status == KEL_SUCCESS) {
            bool emprAllowed = false;
            const uint16_t word = _KelPesvoActivationWord(UpdateFlags, &emprAllowed);
            context->EmprAllowed = emprAllowed ? 1 : 0;
            if ((UpdateFlags & PESVO_UPDATE_ACTIVATE_NVM) != 0) {
                context->EmprAvailable = 0;
            }
            tolva_hw& hw = context->Hardware;
            if (tolva_aci_write_activate(&hw, word, nullptr) == TOLVA_SUCCESS) {
                return KEL_SUCCESS;
            }
            KelDebugPrint(MASK_RESULT, "Admin Queue command failed: %d (%s)\n", __LINE__,
                          _KelTolvaGetLastAciStatusString(Handle));
            status = hw.aci.last_status == TOLVA_ACI_RC_ENOSYS || hw.aci.last_status == TOLVA_ACI_RC_EOPCODE
                         ? KEL_STATUS_NOT_IMPLEMENTED
                         : KEL_STATUS_TOLVA_ACI_FAILED;
        }
    }
    if (status == KEL_STATUS_NOT_IMPLEMENTED) {
        return NotSupported(UpdateFlags);
    }
    KelDebugPrint(MASK_RESULT, "ERROR: Activation failed\n");
    return status;
}
