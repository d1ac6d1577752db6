// The newest module-3 model's write activation: the activation word built from the update
// flags, sent under the Tools ACI and write ownership; a firmware without the command
// counts as one that needs no activation when the caller asked for something.
#include "adapters/module3/tolva_pesvo_update.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_caps.h"
#include "adapters/module3/tolva_aci_nvm.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pesvo_nvm.h"
#include "adapters/module3/tolva_reset.h"
#include "kel/src/kelapi.h"
#include "kel/src/strings.h"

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

// ====================================================================== reset levels

namespace {

constexpr uint32_t MASK_RESET = 0x800;
constexpr uint32_t MASK_TOOLS = 0x800000;
constexpr uint32_t PAGE_BYTES = 4096;
constexpr uint32_t REG_RESET_COUNT = 0x83100;
constexpr uint32_t RESET_WAITS = 61;
constexpr uint32_t RESET_WAIT_MS = 500;
constexpr uint32_t RESET_SETTLE_MS = 10000;
constexpr uint32_t NVM_MODULE = 14;
constexpr uint32_t OROM_MODULE = 7;
constexpr uint32_t NETLIST_MODULE = 13;
constexpr KEL_STATUS KEL_STATUS_TOLVA_EMPR_UNAVAILABLE = 0x886A205E;
constexpr KEL_STATUS KEL_STATUS_TOLVA_RECOVERY_NOT_ACTIVATED = 0x886A2061;
constexpr KEL_STATUS KEL_STATUS_TOLVA_MODULE_UPDATE_FAILED = 0xC86A2F00;
constexpr KEL_STATUS KEL_STATUS_TOLVA_RESET_FAILED = 0xC86A2005;

const char* ModuleName(uint32_t Module)
{
    return Module == OROM_MODULE ? " (OROM)" : Module == NETLIST_MODULE ? " (NETLIST)" : Module == NVM_MODULE ? " (NVM)" : "";
}

uint16_t Le16(const tolva_aci_desc* Desc, uint32_t Byte)
{
    return static_cast<uint16_t>(Desc->params[Byte - 16] | Desc->params[Byte - 15] << 8);
}

}  // namespace

int32_t _KelPesvoCheckResetLevel(tolva_hw* hw, const tolva_aci_desc* Desc)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(hw->back);
    if (context == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    const uint8_t answer = Desc->params[19 - 16];
    if (Desc->opcode == TOLVA_ACI_OPC_NVM_WRITE) {
        uint8_t pointer = 0;
        const KEL_STATUS status = KelGetFlashModulePointerOffset(hw->back, NVM_MODULE, &pointer);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TOOLS, "Error! Cannot get flash module pointer offset\n");
            return static_cast<int32_t>(status);
        }
        if (Le16(Desc, 20) != pointer) {
            return TOLVA_SUCCESS;
        }
        switch (answer & 0x3) {
        case 0:
            context->RequiredResetLevel = PESVO_RESET_LEVEL_POR;
            KelDebugPrint(MASK_TOOLS, "Required reset type from Admin Command 0x0703: POR\n");
            break;
        case 2:
            if (context->EmprAllowed != 0) {
                context->RequiredResetLevel = PESVO_RESET_LEVEL_EMPR;
                KelDebugPrint(MASK_TOOLS, "Required reset type from Admin Command 0x0703: EMPR\n");
                break;
            }
            [[fallthrough]];
        case 1:
            context->RequiredResetLevel = PESVO_RESET_LEVEL_PERST;
            KelDebugPrint(MASK_TOOLS, "Required reset type from Admin Command 0x0703: PERST\n");
            break;
        default:
            KelDebugPrint(MASK_TOOLS, "Obtained invalid reset level from Admin Command 0x0703\n");
            return static_cast<int32_t>(KEL_STATUS_TOLVA_ACI_FAILED);
        }
        return TOLVA_SUCCESS;
    }
    if (hw->aci.dev_caps.common.reset_restrict_support == 0) {
        KelDebugPrint(MASK_TOOLS, "Post update reset restriction is not supported\n");
    } else if (context->RequiredResetLevel == PESVO_RESET_LEVEL_POR) {
        KelDebugPrint(MASK_TOOLS,
                      "Required reset type from Admin Command 0x0703 is POR: 0x0707 response ignored, EMPR disabled\n");
        context->EmprAvailable = 0;
    } else {
        context->EmprAvailable = answer & 0x1;
        KelDebugPrint(MASK_TOOLS, context->EmprAvailable != 0 ? "Based on 0x0707 response EMPR is enabled\n"
                                                              : "Based on 0x0707 response EMPR is disabled\n");
        if (context->EmprAvailable == 0 && context->EmprAllowed != 0 &&
            context->RequiredResetLevel == PESVO_RESET_LEVEL_EMPR) {
            context->RequiredResetLevel = PESVO_RESET_LEVEL_PERST;
        }
    }
    return TOLVA_SUCCESS;
}

KEL_STATUS _KelPesvoGetRequiredResetLevel(KEL_ADAPTER_HANDLE Handle, uint32_t* Level)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || Level == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Level = context->RequiredResetLevel;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoIsResetRestrictionSupported(KEL_ADAPTER_HANDLE Handle, uint8_t* Supported)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || Supported == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Supported = context->Hardware.aci.dev_caps.common.reset_restrict_support;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoIsNvmUnifiedUpdateSupported(KEL_ADAPTER_HANDLE Handle, uint8_t* Supported)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || Supported == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Supported = context->Hardware.aci.dev_caps.common.nvm_unified_update;
    return KEL_SUCCESS;
}

// ====================================================================== pending updates and rollback

KEL_STATUS _KelPesvoIsPendingUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t* Flags)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || Flags == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Could not acquire Tools ACI\n");
        return tools.Status();
    }
    tolva_hw_common_caps& caps = context->Hardware.aci.dev_caps.common;
    caps.update_pending_nvm = 0;
    caps.update_pending_orom = 0;
    caps.update_pending_netlist = 0;
    if (tolva_discover_caps(&context->Hardware) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_ENTRY, "Can't get device capabilities \n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    *Flags |= (caps.update_pending_orom != 0 ? 0x80000u : 0) | (caps.update_pending_netlist != 0 ? 0x100000u : 0) |
              (caps.update_pending_nvm != 0 ? 0x200000u : 0);
    KelDebugPrint(MASK_RESULT, "Releasing Tools ACI\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoCheckAndPerformRollback(KEL_ADAPTER_HANDLE Handle, uint32_t UpdateFlags)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (_KelTolvaGetInterface(Handle) == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (_KelPesvoIsRecoveryMode(Handle)) {
        KelDebugPrint(MASK_RESULT, "Recovery mode detected, skiping checks for rollback.\n");
        return KEL_SUCCESS;
    }
    uint32_t pending = 0;
    KEL_STATUS status = _KelPesvoIsPendingUpdate(Handle, &pending);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Pending Update function is failed with error 0x%x\n", status);
        return status;
    }
    if ((UpdateFlags & PESVO_UPDATE_REVERT_FIRST) == 0 || pending == 0) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_RESULT, "Revert is required to update a new image\n");
    status = _KelPesvoWriteActivate(Handle, PESVO_UPDATE_REVERT);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Write activate function failed with error 0x%x\n", status);
    }
    return status;
}

// ====================================================================== module reads and writes

KEL_STATUS _KelPesvoReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                                    uint32_t Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_hw* hw = &_KelTolvaGetInterface(Handle)->Hardware;
    auto fail = [](KEL_STATUS Status) {
        KelDebugPrint(MASK_RESULT, "ERROR: NVM Module read failed (0x%X)\n", Status);
        return Status;
    };
    if (!KelIsFlashModuleSupported(Handle, Module) || Buffer == nullptr) {
        return fail(KEL_INVALID_PARAMETER);
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return fail(tools.Status());
    }
    uint32_t size = 0;
    KEL_STATUS status = KelGetFlashModuleSize(Handle, Module, &size);
    if (status != KEL_SUCCESS) {
        return fail(status);
    }
    if (Offset >= size) {
        return KEL_SUCCESS;
    }
    if (Length > size - Offset) {
        KelDebugPrint(MASK_RESULT, "ERROR: Requested Offset+BufferSize overlaps module size.\n");
        return fail(KEL_INVALID_PARAMETER);
    }
    uint16_t moduleType = 0;
    uint32_t base = 0;
    if (Module == 0) {
        if ((status = KelGetFlashModuleOffset(Handle, 0, &base)) != KEL_SUCCESS) {
            return fail(status);
        }
    } else {
        uint8_t pointer = 0;
        if ((status = KelGetFlashModulePointerOffset(Handle, Module, &pointer)) != KEL_SUCCESS) {
            return fail(status);
        }
        moduleType = pointer;
    }
    std::memset(Buffer, 0xFF, Length);
    PESVO_FLASH_HOLD flash(Handle, false);
    uint32_t done = 0;
    uint32_t reacquired = 0;
    while (done < Length) {
        if (flash.Status() != KEL_SUCCESS) {
            return fail(KEL_STATUS_RESOURCE_UNAVAILABLE);
        }
        const uint32_t at = base + Offset + done;
        const uint32_t piece = std::min(Length - done, PAGE_BYTES - at % PAGE_BYTES);
        if (tolva_aci_read_nvm(hw, moduleType, at, static_cast<uint16_t>(piece), Buffer + done, done + piece == Length,
                               true) == TOLVA_SUCCESS) {
            done += piece;
            reacquired = 0;
            continue;
        }
        KelDebugPrint(MASK_RESULT, "ERROR: Read module failed\n");
        if (reacquired == 4 || hw->aci.last_status != TOLVA_ACI_RC_EBUSY) {
            KelDebugPrint(MASK_RESULT, "ERROR: Admin command 0x0701 failed\n");
            return fail(KEL_STATUS_TOLVA_ACI_FAILED);
        }
        KelDebugPrint(MASK_RESULT, "Reacquire NVM semaphore\n");
        reacquired++;
        flash.Release();
        tolva_msec_delay(50);
        flash.Reacquire(false);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data, uint32_t Length,
                                     uint32_t UpdateFlags)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    tolva_hw& hw = context->Hardware;
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    KEL_STATUS status = tools.Status();
    uint8_t pointer = 0;
    if (status == KEL_SUCCESS && Module != 0) {
        status = KelGetFlashModulePointerOffset(Handle, Module, &pointer);
    }
    PESVO_FLASH_HOLD flash(Handle, true);
    if (status == KEL_SUCCESS) {
        status = flash.Status();
    }
    if (status == KEL_SUCCESS && tolva_aci_get_fw_ver(&hw) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Could not get FW version\n");
        status = KEL_STATUS_TOLVA_ACI_FAILED;
    }
    if (status == KEL_SUCCESS) {
        context->EmprAllowed = (UpdateFlags & PESVO_UPDATE_EMPR_ALLOWED) != 0 ? 1 : 0;
        uint32_t failures = 0;
        for (uint32_t at = 0; at < Length;) {
            KelDebugPrint(MASK_RESULT, "Updating page %d...\n", at / PAGE_BYTES);
            const uint32_t piece = std::min(PAGE_BYTES, Length - at);
            const bool last = at + piece == Length;
            if (tolva_aci_update_nvm(&hw, pointer, at, static_cast<uint16_t>(piece), const_cast<uint8_t*>(Data + at),
                                     last, 0) == TOLVA_SUCCESS) {
                at += piece;
                failures = 0;
                continue;
            }
            KelDebugPrint(MASK_RESULT, "ERROR: tolva_aci_update_nvm page %d failed\n", at / PAGE_BYTES);
            if (++failures == 4 || hw.aci.last_status != TOLVA_ACI_RC_EBUSY) {
                status = KEL_STATUS_TOLVA_ACI_FAILED;
                break;
            }
            KelDebugPrint(MASK_RESULT, "Reacquire NVM semaphore\n");
            flash.Release();
            tolva_usec_delay(50);
            flash.Reacquire(true);
            if ((status = flash.Status()) != KEL_SUCCESS) {
                break;
            }
        }
        if (status == KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "Flash module update complete.\n");
        }
    }
    const uint32_t activation = PESVO_UPDATE_ACTIVATE_NVM | PESVO_UPDATE_ACTIVATE_OROM | PESVO_UPDATE_ACTIVATE_NETLIST;
    if (status == KEL_SUCCESS && (UpdateFlags & activation) != 0) {
        status = _KelPesvoWriteActivate(Handle, UpdateFlags);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "Write activate function failed with error 0x%x\n", status);
        }
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: NVM module %d write failed 0x%X\n", Module, status);
    }
    return status;
}

KEL_STATUS _KelPesvoUpdateFlashModuleEx(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, const uint8_t* Data,
                                        uint32_t Length, uint32_t UpdateFlags)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    const KEL_STATUS failed = KEL_STATUS_TOLVA_MODULE_UPDATE_FAILED | (Module & 0xFF);
    auto fail = [&](KEL_STATUS Cause) {
        KelDebugPrint(MASK_RESULT, "ERROR: NVM Module (0x%X) update failed (0x%X).\n", Module, Cause);
        return failed;
    };
    if (context == nullptr || Length == 0 || Data == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameters.\n");
        return fail(KEL_INVALID_PARAMETER);
    }
    if (Module == 0 || !KelIsFlashModuleSupported(Handle, Module)) {
        KelDebugPrint(MASK_RESULT, "Flash module unsupported or module == SHADOW RAM\n");
        return fail(KEL_INVALID_PARAMETER);
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return fail(tools.Status());
    }
    uint32_t size = 0;
    if (KelGetFlashModuleSize(Handle, Module, &size) != KEL_SUCCESS || size == 0) {
        KelDebugPrint(MASK_RESULT, "Error reading module size.\n");
        return fail(KEL_INVALID_PARAMETER);
    }
    uint32_t flashSize = 0;
    KelGetFlashSize(Handle, &flashSize);
    if (size > flashSize) {
        KelDebugPrint(MASK_RESULT, "ERROR: Module size 0x%X exceeds flash size 0x%X\n", size, flashSize);
        return fail(KEL_INVALID_PARAMETER);
    }
    if (Offset >= size || Length > size - Offset) {
        KelDebugPrint(MASK_RESULT, "ERROR: Requested Offset + BufferSize overlaps module size 0x%X\n", size);
        return fail(KEL_INVALID_PARAMETER);
    }
    if (Module == NVM_MODULE) {
        context->RequiredResetLevel = 0;
    }
    // An update inside the module rewrites all of it, the rest as it stands.
    std::vector<uint8_t> merged;
    const uint8_t* data = Data;
    uint32_t length = Length;
    if (Offset != 0) {
        merged.assign(size, 0xFF);
        const KEL_STATUS read = KelReadFlashModule(Handle, Module, 0, merged.data(), size);
        if (read != KEL_SUCCESS) {
            return fail(read);
        }
        std::memcpy(merged.data() + Offset, Data, Length);
        data = merged.data();
        length = size;
    }
    KEL_STATUS status = _KelPesvoCheckAndPerformRollback(Handle, UpdateFlags);
    if (status == KEL_SUCCESS) {
        status = _KelPesvoEraseFlashModuleFpa(Handle, Module);
    }
    if (status == KEL_SUCCESS) {
        status = _KelPesvoWriteFlashModule(Handle, Module, data, length, UpdateFlags);
    }
    return status == KEL_SUCCESS ? KEL_SUCCESS : fail(status);
}

KEL_STATUS _KelPesvoWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                            uint32_t UpdateFlags, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t modules[27] = {};
    uint32_t listed = 0;
    for (uint32_t module = 1; module <= 27; module++) {
        if (KelIsFlashModuleSupported(Handle, module)) {
            modules[listed++] = module;
        }
    }
    if (listed == 0) {
        return KEL_INVALID_PARAMETER;
    }
    context->RequiredResetLevel = 0;
    const bool recovery = _KelPesvoIsRecoveryMode(Handle);
    if (tolva_discover_caps(&context->Hardware) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_ENTRY, "Can't get device capabilities\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    const bool oromInRecovery = context->Hardware.aci.dev_caps.common.orom_recovery_update != 0;
    const bool skipOrom = (UpdateFlags & PESVO_UPDATE_NO_OROM) != 0 || (recovery && !oromInRecovery);
    const bool skipNetlist = (UpdateFlags & PESVO_UPDATE_NO_NETLIST) != 0;
    uint32_t flags = UpdateFlags;
    for (uint32_t index = 0; index < listed; index++) {
        const uint32_t module = modules[index];
        if ((module == OROM_MODULE && skipOrom) || (module == NETLIST_MODULE && skipNetlist)) {
            continue;
        }
        KelDebugPrint(MASK_RESULT, "Updating module 0x%X%s.\n", module, ModuleName(module));
        void* data = nullptr;
        uint32_t moduleSize = 0;
        KEL_STATUS status = KelGetModuleFromComboImage(Handle, module, const_cast<uint8_t*>(Image), Size, &data, &moduleSize);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Cannot get module %d from image\n", status, module);
            return status;
        }
        // Activation waits until every module is written.
        status = _KelPesvoUpdateFlashModuleEx(Handle, module, 0, static_cast<const uint8_t*>(data), moduleSize,
                                              UpdateFlags & ~(PESVO_UPDATE_ACTIVATE_NVM | PESVO_UPDATE_ACTIVATE_OROM |
                                                              PESVO_UPDATE_ACTIVATE_NETLIST));
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Failed updating module %d\n", status, module);
            return status;
        }
        if (Progress != nullptr) {
            Progress((index + 1) * 100 / listed);
        }
    }
    flags |= PESVO_UPDATE_ACTIVATE_NVM;
    flags |= skipOrom ? 0 : PESVO_UPDATE_ACTIVATE_OROM;
    flags |= skipNetlist ? 0 : PESVO_UPDATE_ACTIVATE_NETLIST;
    KEL_STATUS status = _KelPesvoWriteActivate(Handle, flags);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Write activate function failed with error 0x%x\n", status);
        return status;
    }
    if ((UpdateFlags & PESVO_UPDATE_NO_FW_ACTIVATION) != 0) {
        return KEL_SUCCESS;
    }
    status = KelResetAdapterEx(Handle, PESVO_RESET_EMPR_ACTIVATION);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Activate new firmware cmd failed with error 0x%x\n", status);
    }
    return status;
}

// ====================================================================== firmware activation

KEL_STATUS _KelPesvoWaitForResetCompletion(KEL_ADAPTER_HANDLE Handle, uint32_t Previous)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_hw& hw = _KelTolvaGetInterface(Handle)->Hardware;
    const uint32_t control = hw.aci.use_tools_aci == 1 ? TOLVA_REG_TOOLS_ENABLE : TOLVA_REG_CSR_HICR;
    for (uint32_t wait = 0; wait < RESET_WAITS; wait++) {
        tolva_msec_delay(RESET_WAIT_MS);
        const uint32_t count = KelGetMacRegister32(Handle, REG_RESET_COUNT);
        if (count > Previous && (KelGetMacRegister32(Handle, control) & 1u) != 0) {
            KelDebugPrint(MASK_RESULT, "Reset completed\n");
            tolva_msec_delay(RESET_SETTLE_MS);
            return KEL_SUCCESS;
        }
    }
    tolva_msec_delay(RESET_SETTLE_MS);
    return KEL_STATUS_TOLVA_RESET_FAILED;
}

KEL_STATUS _KelPesvoActivateNewFirmware(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_RESULT, "Invalid adapter handle!");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (context->Hardware.aci.dev_caps.common.reset_restrict_support != 0 && context->EmprAvailable == 0) {
        KelDebugPrint(MASK_RESULT, "Cannot perform EMPR as it's not available\n");
        return KEL_STATUS_TOLVA_EMPR_UNAVAILABLE;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Could not acquire Tools ACI\n");
        return tools.Status();
    }
    const PESVO_FLASH_HOLD flash(Handle, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    if (_KelPesvoIsRecoveryMode(Handle)) {
        KelDebugPrint(MASK_RESULT, "%s\n", KelGetStatusDescription(KEL_STATUS_TOLVA_RECOVERY_NOT_ACTIVATED));
        return KEL_STATUS_TOLVA_RECOVERY_NOT_ACTIVATED;
    }
    const uint32_t before = KelGetMacRegister32(Handle, REG_RESET_COUNT);
    if (tolva_aci_nvm_update_empr(&context->Hardware) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: EMP reset failed\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    const KEL_STATUS status = _KelPesvoWaitForResetCompletion(Handle, before);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: EMP reset was not finished\n");
        return status;
    }
    context->EmprAvailable = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoResetAdapterEx(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    if (_KelTolvaGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // An ordinary reset is the module's adapter reset and answers what it answered.
    if (Type != PESVO_RESET_EMPR_ACTIVATION) {
        return _KelTolvaResetAdapter(Handle);
    }
    const bool full = (Handle->InitFlags & TOLVA_INIT_TX_RX) != 0;
    if (full) {
        KelStopAdapter(Handle);
    }
    const KEL_STATUS status = _KelPesvoActivateNewFirmware(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESET, "EMP Reset was not successfull - new FW was not activated.\n");
        return status;
    }
    // The restarted firmware left the port as a reset does: its state is restored the same way.
    return full ? _KelTolvaRestoreAfterReset(Handle) : KEL_SUCCESS;
}

// ====================================================================== feature configuration and sanitization

namespace {

// The extended forms differ only in command flag bit 1.
constexpr uint8_t NVM_CONFIG_EXTENDED = 0x2;
constexpr uint8_t NVM_CONFIG_ALL_FIELDS = 0x1;

KEL_STATUS WriteNvmConfig(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t BufferSize, uint16_t Count, uint8_t Flags)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Elements == nullptr || BufferSize == 0) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_FLASH_HOLD flash(Handle, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    return tolva_aci_write_nvm_cfg(&context->Hardware, Flags, Elements, BufferSize, Count) == TOLVA_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_TOLVA_ACI_FAILED;
}

KEL_STATUS ReadNvmConfig(KEL_ADAPTER_HANDLE Handle, uint32_t FieldId, void* Elements, uint16_t BufferSize, void* Count,
                         uint8_t Flags)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Elements == nullptr || BufferSize == 0 || Count == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_FLASH_HOLD flash(Handle, false);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    const uint8_t flags = Flags | (FieldId == 0 ? NVM_CONFIG_ALL_FIELDS : 0);  // field 0: every element
    return tolva_aci_read_nvm_cfg(&context->Hardware, flags, static_cast<uint16_t>(FieldId), Elements, BufferSize,
                                  static_cast<uint16_t*>(Count)) == TOLVA_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_TOLVA_ACI_FAILED;
}

}  // namespace

KEL_STATUS _KelPesvoWriteNvmConfig(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t BufferSize, uint16_t Count)
{
    return WriteNvmConfig(Handle, Elements, BufferSize, Count, 0);
}

KEL_STATUS _KelPesvoWriteNvmConfigEx(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t BufferSize, uint16_t Count)
{
    return WriteNvmConfig(Handle, Elements, BufferSize, Count, NVM_CONFIG_EXTENDED);
}

KEL_STATUS _KelPesvoReadNvmConfig(KEL_ADAPTER_HANDLE Handle, uint32_t FieldId, void* Elements, uint16_t BufferSize,
                                  void* Count)
{
    return ReadNvmConfig(Handle, FieldId, Elements, BufferSize, Count, 0);
}

KEL_STATUS _KelPesvoReadNvmConfigEx(KEL_ADAPTER_HANDLE Handle, uint32_t FieldId, void* Elements, uint16_t BufferSize,
                                    void* Count)
{
    return ReadNvmConfig(Handle, FieldId, Elements, BufferSize, Count, NVM_CONFIG_EXTENDED);
}

KEL_STATUS _KelPesvoSanitizeOperate(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_RESULT, "Invalid adapter handle!");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Acquiring Tools ACI failed.");
        return tools.Status();
    }
    const int32_t status = tolva_sanitize_nvm_and_check(&context->Hardware);
    if (status == TOLVA_ERR_ACI_ERROR && context->Hardware.aci.last_status == 0) {
        KelDebugPrint(MASK_RESULT, "ERROR: Clean operation has failed");
    } else if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: NVM sanitization admin command failed: %d (%s)\n", status,
                      _KelTolvaGetLastAciStatusString(Handle));
    }
    return status == TOLVA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_TOLVA_ACI_FAILED;
}
