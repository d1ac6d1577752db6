// Module 7's NVM module updates through the firmware: one module written into its inactive
// bank in 4 KB pages (each confirmed), the reset the device then needs, the banks activated
// afterwards, a combined image module by module, and the new firmware brought up.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_eeprom.h"
#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_nvm.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;

constexpr KEL_STATUS STATUS_MODULE_UPDATE_FAILED = 0xC86A2F00;  // | the module ID
constexpr KEL_STATUS STATUS_ALLOCATION_FAILED = 0xC86A2013;
constexpr KEL_STATUS STATUS_DPLL_UPGRADE_FAILED = 0xC86A1034;
constexpr uint16_t AQ_RC_BUSY = 12;
constexpr uint32_t PAGE = UVO_FLASH_SECTOR_SIZE;
constexpr uint32_t PAGE_TRIES = 4;
constexpr uint32_t BUSY_PAUSE_US = 50;
constexpr uint32_t LAST_MODULE_NUMBER = 27;
constexpr uint32_t RESET_ACTIVATE_FIRMWARE = 9;
constexpr uint32_t REG_NVM_WRITE_GUARD = 0xB6138;  // bit 0 set while NVM mode 1 writes through the mailbox

// Update flags.
constexpr uint32_t FLAG_SKIP_OROM = 0x04;
constexpr uint32_t FLAG_EMPR = 0x80;
constexpr uint32_t FLAG_PRESERVE_NONE = 0x200;
constexpr uint32_t FLAG_PRESERVE_4 = 0x400;
constexpr uint32_t FLAG_SKIP_NETLIST = 0x800;
constexpr uint32_t FLAG_ACTIVATE_NVM = 0x1000;
constexpr uint32_t FLAG_ACTIVATE_OROM = 0x2000;
constexpr uint32_t FLAG_ACTIVATE_NETLIST = 0x4000;
constexpr uint32_t FLAG_ACTIVATIONS = FLAG_ACTIVATE_NVM | FLAG_ACTIVATE_OROM | FLAG_ACTIVATE_NETLIST;
constexpr uint32_t FLAG_NO_FIRMWARE_ACTIVATION = 0x20000;
constexpr uint32_t FLAG_UPDATE_WORKAROUND = 0x100;

// The flags of a single-module update, and what a combined update activates, by module.
struct MODULE_FLAGS {
    uint32_t Module;
    uint32_t Single;
    uint32_t Activation;
    const char* Name;
};
constexpr std::array<MODULE_FLAGS, 3> MODULE_FLAG_TABLE = {{
    {UVO_LIB_MODULE_NVM, FLAG_ACTIVATE_NVM | FLAG_EMPR, FLAG_ACTIVATE_NVM, " (NVM)"},
    {UVO_LIB_MODULE_OROM, FLAG_ACTIVATE_OROM | FLAG_EMPR, FLAG_ACTIVATE_OROM, " (OROM)"},
    {UVO_LIB_MODULE_NETLIST, FLAG_ACTIVATE_NETLIST | FLAG_EMPR, FLAG_ACTIVATE_NETLIST, " (NETLIST)"},
}};

// On the early firmware whose version reads "FW:1.7 API:1.3 ... DBG", a copy of the NVM
// module with the device's MAC addresses put into its Shadow RAM; otherwise nothing
// (Patched stays empty). The text is compared by its numbers, so the API's patch level,
// which the text carries too, does not hide the match.
KEL_STATUS PatchForEarlyFirmware(KEL_ADAPTER_HANDLE Handle, const uint8_t* Module, uint32_t Size,
                                 std::vector<uint8_t>* Patched)
{
    std::array<char, UVO_FW_VERSION_TEXT_SIZE> text{};
    if (KelGetFirmwareVersion(Handle, text.data()) != KEL_SUCCESS) {
        return KEL_SUCCESS;
    }
    int firmwareMajor = 0;
    int firmwareMinor = 0;
    int apiMajor = 0;
    int apiMinor = 0;
    const std::string_view version(text.data());
    const bool early = std::sscanf(text.data(), "FW:%d.%d API:%d.%d", &firmwareMajor, &firmwareMinor, &apiMajor,
                                   &apiMinor) == 4 &&
                       firmwareMajor == 1 && firmwareMinor == 7 && apiMajor == 1 && apiMinor == 3 &&
                       version.ends_with("DBG");
    if (!early) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_FLASH, "Qpx FW version alpha 2 or alpha 2.1 or Qmv alpha detected");
    Patched->assign(Module, Module + Size);
    const KEL_STATUS status = _KelUvoApplyUpdateWorkaround(Handle, Patched->data(), Size);
    if (status != KEL_SUCCESS) {
        Patched->clear();
    }
    return status;
}

const MODULE_FLAGS* FlagsOf(uint32_t Module)
{
    const auto* row = std::find_if(MODULE_FLAG_TABLE.begin(), MODULE_FLAG_TABLE.end(),
                                   [&](const MODULE_FLAGS& Row) { return Row.Module == Module; });
    return row == MODULE_FLAG_TABLE.end() ? nullptr : row;
}

// Whether the running firmware's API takes preservation from the activation alone.
bool ApiPreservesItself(const KEL_ADAPTER_STRUCTURE& Adapter, const uvo_hw& Hw)
{
    if (Hw.api_maj_ver > 1) {
        return true;
    }
    if (Hw.api_maj_ver < 1) {
        return false;
    }
    if (Adapter.MacType == 0x70001) {
        return Hw.api_min_ver >= 13;
    }
    return Hw.api_min_ver >= 12 && Hw.api_patch >= 2;
}

uint8_t PreservationOf(uint32_t Flags)
{
    if ((Flags & FLAG_PRESERVE_NONE) != 0) {
        return 0;
    }
    if ((Flags & FLAG_EMPR) != 0) {
        return 2;
    }
    return (Flags & FLAG_PRESERVE_4) != 0 ? 4 : 6;
}

KEL_STATUS Failed(uint32_t Module, KEL_STATUS Cause)
{
    KelDebugPrint(MASK_FLASH, "ERROR: NVM Module (0x%X) update failed (0x%X).\n", Module, Cause);
    return STATUS_MODULE_UPDATE_FAILED | (Module & 0xFF);
}

}  // namespace

KEL_STATUS _KelUvoWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data, uint32_t* Size,
                                   uint32_t Flags)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_hw& hw = context->hw;
    uvo_module_state& module = context->module;
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS || !_KelUvoIsFlashModuleSupported(Handle, Module) || Data == nullptr || Size == nullptr ||
        *Size == 0) {
        return status;
    }
    auto fail = [&](KEL_STATUS Cause) {
        KelDebugPrint(MASK_FLASH, "ERROR: NVM module %d write failed 0x%X\n", Module, Cause);
        return Cause;
    };
    uint32_t moduleSize = 0;
    status = KelGetFlashModuleSize(Handle, Module, &moduleSize);
    if (status != KEL_SUCCESS) {
        return fail(status);
    }
    uint8_t moduleId = 0;
    if (Module != UVO_LIB_MODULE_SHADOW_RAM && (status = KelGetFlashModulePointerOffset(Handle, Module, &moduleId)) !=
                                                   KEL_SUCCESS) {
        return fail(status);
    }
    status = frame.TakeOwnership(true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to acquire flash ownership\n");
        return fail(status);
    }
    // Without the running firmware's version the preservation cannot be chosen: no write.
    if (uvo_aq_get_fw_ver(&hw, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Could not get FW version\n");
        return fail(KEL_STATUS_UVO_AQ_FAILED);
    }
    module.empr_requested = (Flags & FLAG_EMPR) != 0 ? 1 : 0;
    const uint8_t preservation = ApiPreservesItself(*Handle, hw) ? 0 : PreservationOf(Flags);
    const bool guard = _KelUvoGetNvmMode(Handle) == 1 && hw.tools_q_in_csr != 0;
    uint32_t guardValue = 0;
    if (guard) {
        _KelUvoReadRegister(Handle, REG_NVM_WRITE_GUARD, &guardValue);
        _KelUvoWriteRegister(Handle, REG_NVM_WRITE_GUARD, guardValue | 1);
    }
    std::vector<uint8_t> page(PAGE);
    for (uint32_t offset = 0; offset < *Size && status == KEL_SUCCESS; offset += PAGE) {
        const uint32_t length = std::min(PAGE, *Size - offset);
        const bool last = offset + length == *Size;
        KelDebugPrint(MASK_FLASH, "Updating page %d...\n", offset / PAGE);
        for (uint32_t attempt = 1;; attempt++) {
            std::memcpy(page.data(), Data + offset, length);
            if (uvo_aq_update_nvm(&hw, moduleId, offset, static_cast<uint16_t>(length), page.data(), last,
                                  preservation, nullptr) == UVO_SUCCESS) {
                status = _KelUvoWaitForNvmUpdateCompletion(Handle, moduleId, offset, static_cast<uint16_t>(length),
                                                           last);
                break;
            }
            KelDebugPrint(MASK_FLASH, "ERROR: uvo_aq_update_nvm page %d failed\n", offset / PAGE);
            if (hw.adminq.last_send_status != AQ_RC_BUSY || attempt >= PAGE_TRIES) {
                status = KEL_STATUS_UVO_AQ_FAILED;
                break;
            }
            KelDebugPrint(MASK_FLASH, "Reacquire NVM semaphore\n");
            frame.ReleaseOwnership();
            KelDelayMicroseconds(BUSY_PAUSE_US);
            status = frame.TakeOwnership(true);
            if (status != KEL_SUCCESS) {
                break;
            }
        }
        if (status == KEL_SUCCESS && last) {
            KelDebugPrint(MASK_FLASH, "Flash module update complete.\n");
        }
    }
    if (guard) {
        _KelUvoWriteRegister(Handle, REG_NVM_WRITE_GUARD, guardValue & ~1u);
    }
    if (status != KEL_SUCCESS) {
        return fail(status);
    }
    if ((Flags & FLAG_ACTIVATIONS) == 0) {
        return KEL_SUCCESS;
    }
    status = _KelUvoWriteActivate(Handle, Flags);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Write activate function failed with error 0x%x\n", status);
        return fail(status);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoUpdateFlashModuleEx(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, const uint8_t* Data,
                                      uint32_t Size, uint32_t Flags)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Data == nullptr || Size == 0 || !_KelUvoIsFlashModuleSupported(Handle, Module) ||
        Module == UVO_LIB_MODULE_SHADOW_RAM) {
        if (context != nullptr && Module == UVO_LIB_MODULE_SHADOW_RAM) {
            KelDebugPrint(MASK_FLASH, "Flash module %u unsupported or module == SHADOW RAM", Module);
        }
        return Failed(Module, KEL_INVALID_PARAMETER);
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return Failed(Module, status);
    }
    uint32_t moduleSize = 0;
    uint32_t flashSize = 0;
    status = KelGetFlashModuleSize(Handle, Module, &moduleSize);
    if (status == KEL_SUCCESS) {
        status = KelGetFlashSize(Handle, &flashSize);
    }
    if (status != KEL_SUCCESS) {
        return Failed(Module, status);
    }
    if (moduleSize > flashSize) {
        KelDebugPrint(MASK_FLASH, "ERROR: Module size 0x%X exceeds flash size 0x%X\n", moduleSize, flashSize);
        return Failed(Module, KEL_STATUS_UVO_FLASH_IMAGE_BAD);
    }
    if (Offset >= moduleSize || Size > moduleSize - Offset) {
        KelDebugPrint(MASK_FLASH, "ERROR: Requested Offset + BufferSize overlaps module size 0x%X\n", moduleSize);
        return Failed(Module, KEL_STATUS_UVO_FLASH_IMAGE_BAD);
    }
    if (Module == UVO_LIB_MODULE_NVM) {
        context->module.required_reset_level = UVO_RESET_LEVEL_NONE;
    }
    // Data inside the module: the whole module is rewritten with it merged in.
    std::vector<uint8_t> merged;
    uint32_t length = Size;
    if (Offset != 0) {
        merged.assign(moduleSize, 0xFF);
        status = KelReadFlashModule(Handle, Module, 0, merged.data(), moduleSize);
        if (status != KEL_SUCCESS) {
            return Failed(Module, status);
        }
        std::memcpy(merged.data() + Offset, Data, Size);
        Data = merged.data();
        length = moduleSize;
    }
    status = _KelUvoCheckAndPerformRollback(Handle, Flags);
    if (status == KEL_SUCCESS) {
        status = _KelUvoEraseFlashModuleFpa(Handle, Module);
    }
    if (status == KEL_SUCCESS) {
        status = _KelUvoWriteFlashModule(Handle, Module, Data, &length, Flags);
    }
    return status == KEL_SUCCESS ? KEL_SUCCESS : Failed(Module, status);
}

KEL_STATUS _KelUvoUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, const uint8_t* Data,
                                    uint32_t Size)
{
    const MODULE_FLAGS* row = FlagsOf(Module);
    return _KelUvoUpdateFlashModuleEx(Handle, Module, Offset, Data, Size, row != nullptr ? row->Single : FLAG_EMPR);
}

KEL_STATUS _KelUvoWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                          uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    std::array<uint32_t, LAST_MODULE_NUMBER> modules{};
    uint32_t count = 0;
    for (uint32_t module = 1; module <= LAST_MODULE_NUMBER; module++) {
        if (_KelUvoIsFlashModuleSupported(Handle, module)) {
            modules[count++] = module;
        }
    }
    context->module.required_reset_level = UVO_RESET_LEVEL_NONE;
    UvoNvmFrame frame(Handle);  // the Tools queue for the whole update
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (uvo_get_caps(&context->hw) != UVO_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't get device capabilities \n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    if (count == 0) {
        return KEL_INVALID_PARAMETER;
    }
    const bool oromInRecovery = context->hw.dev_caps.common_cap.orom_recovery_update != 0;
    uint32_t activations = 0;
    bool commitShadowRam = false;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t module = modules[i];
        const bool skipped = (module == UVO_LIB_MODULE_OROM &&
                              ((Flags & FLAG_SKIP_OROM) != 0 || (_KelUvoIsInRecoveryMode(Handle) && !oromInRecovery))) ||
                             (module == UVO_LIB_MODULE_NETLIST && (Flags & FLAG_SKIP_NETLIST) != 0);
        const MODULE_FLAGS* row = FlagsOf(module);
        if (!skipped) {
            KelDebugPrint(MASK_FLASH, "Updating module 0x%X%s.\n", module, row != nullptr ? row->Name : "");
            void* data = nullptr;
            uint32_t moduleSize = 0;
            status = KelGetModuleFromComboImage(Handle, module, const_cast<uint8_t*>(Image), Size, &data, &moduleSize);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get module %d from image\n", status, module);
                return status;
            }
            std::vector<uint8_t> patched;
            if (module == UVO_LIB_MODULE_NVM && (Flags & FLAG_UPDATE_WORKAROUND) != 0) {
                status = PatchForEarlyFirmware(Handle, static_cast<const uint8_t*>(data), moduleSize, &patched);
                if (status != KEL_SUCCESS) {
                    return status;
                }
                if (!patched.empty()) {
                    data = patched.data();
                    commitShadowRam = true;
                }
                Flags &= ~FLAG_UPDATE_WORKAROUND;
            }
            // Each module is written without activation: the banks switch together at the end.
            status = _KelUvoUpdateFlashModuleEx(Handle, module, 0, static_cast<const uint8_t*>(data), moduleSize,
                                                Flags & ~FLAG_ACTIVATIONS);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Failed updating module %d\n", status, module);
                return status;
            }
            if (row != nullptr) {
                activations |= row->Activation;
            }
        }
        if (Progress != nullptr) {
            Progress((i + 1) * 100 / count);
        }
    }
    if (commitShadowRam) {
        status = _KelUvoUpdateShadowRamSwChecksum(Handle);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if (activations == 0) {
        return KEL_SUCCESS;
    }
    status = _KelUvoWriteActivate(Handle, (Flags & ~FLAG_ACTIVATIONS) | activations);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Write activate function failed with error 0x%x\n", status);
        return status;
    }
    frame.Close();  // the reset takes the queues down and up again
    if ((Flags & FLAG_NO_FIRMWARE_ACTIVATION) != 0) {
        return KEL_SUCCESS;
    }
    status = KelResetAdapterEx(Handle, RESET_ACTIVATE_FIRMWARE);
    if (status == STATUS_DPLL_UPGRADE_FAILED) {
        KelDebugPrint(MASK_FLASH, "DPLL FW Upgrade failed after EMPR reset\n");
    } else if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Activate new firmware cmd failed with error 0x%x\n", status);
    }
    return status;
}

KEL_STATUS _KelUvoGetRequiredResetLevel(KEL_ADAPTER_HANDLE Handle, uint32_t* Level)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Level == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Level = context->module.required_reset_level;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoIsResetRestrictionSupported(KEL_ADAPTER_HANDLE Handle, uint8_t* Supported)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Supported == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Supported = context->hw.dev_caps.common_cap.reset_restrict_support;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoIsNvmUnifiedUpdateSupported(KEL_ADAPTER_HANDLE Handle, uint8_t* Supported)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Supported == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Supported = context->hw.dev_caps.common_cap.nvm_unified_update;
    return KEL_SUCCESS;
}
