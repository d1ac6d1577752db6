// Tools-ACI ownership of the newest module-3 model (the owner word and stamp protocol of
// kel/src/keltoolsowner.h, with this model's nesting and messages), its firmware's
// recovery and flash modes, the flash information read at initialisation, the texts of
// the ACI return codes, and the flash controller that reads a blank flash.
#include "adapters/module3/tolva_aci_tools.h"

#include <array>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pesvo_blank.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/keladminreturn.h"
#include "kel/src/kelflashstatus.h"
#include "kel/src/kelregisters.h"
#include "kel/src/keltoolsowner.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10200;
constexpr uint32_t MASK_BLANK = 0x10000;
constexpr uint32_t MASK_TOOLS = 0x800000;
constexpr uint32_t MASK_SHARED = 0x40;
constexpr uint32_t MASK_FLASH_INFO = 0x80000;

constexpr uint32_t REG_FW_RECOVERY = 0xB6134;
constexpr uint32_t REG_FLASH_STATUS = 0xB6100;
constexpr uint32_t REG_FLASH_ACCESS = 0xB6108;
constexpr uint32_t FLASH_ACCESS_PROGRAMMED = 1u << 6;

// What the firmware-mode byte (bits 23:16 of the event register) says.
struct FW_MODE_ROW {
    uint8_t Code;
    uint32_t Mode;
};
constexpr FW_MODE_ROW FW_MODES[] = {{0x0B, 1}, {0x30, 1}, {0x0C, 2}, {0x31, 2}, {0x33, 4}};

// The system's return-code texts, but for code 23, which this model's firmware names
// in its own spelling.
constexpr uint32_t ACI_RC_SIDEBAND = 23;
constexpr const char* ACI_SIDEBAND_TEXT = "SB-Cyvra completion unsuccessful";

bool IsBlankFlashMode(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t mode = _KelPesvoGetFlashMode(Handle);
    return mode == PESVO_NVM_MODE_BLANK_CONTROLLER || mode == PESVO_NVM_MODE_BLANK_BIT_BANG;
}

uint32_t Now() { return static_cast<uint32_t>(KelGetTimeSeconds()); }

// The Tools set is on and no command runs in it: the owner word may change hands.
KEL_STATUS CheckToolsIdle(KEL_ADAPTER_HANDLE Handle, const char* NotEnabled)
{
    if ((KelGetMacRegister32(Handle, TOLVA_REG_TOOLS_ENABLE) & TOLVA_HICR_ENABLED) == 0) {
        KelDebugPrint(MASK_TOOLS, "%s", NotEnabled);
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    if ((KelGetMacRegister32(Handle, TOLVA_REG_TOOLS_HICR) & TOLVA_HICR_PENDING) != 0) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS TakeOwnership(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_INTERFACE& Context)
{
    KEL_STATUS status = CheckToolsIdle(Handle, "Tools ACI is not enabled\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t now = Now();
    const uint32_t owner = KelGetMacRegister32(Handle, TOLVA_REG_TOOLS_DESCRIPTOR);
    if (!KelToolsOwnerWordIsFree(owner) &&
        !KelToolsOwnerStampIsStale(now, KelGetMacRegister32(Handle, TOLVA_REG_TOOLS_STAMP))) {
        KelDebugPrint(MASK_TOOLS, "Tools ACI is busy\n");
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    KelWriteMacRegister32(Handle, TOLVA_REG_TOOLS_DESCRIPTOR, KEL_TOOLS_OWNER_MARKER);
    KelWriteMacRegister32(Handle, TOLVA_REG_TOOLS_STAMP, now);
    Context.ToolsAciOwnerStamp = now;
    Context.ToolsAciNesting++;

    tolva_hw& hw = Context.Hardware;
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_SET_PF_CONTEXT);
    tolva_aci_byte(desc, 16) = hw.bus.lan_id;
    if (tolva_aci_send_cmd(&hw, &desc, nullptr, 0) != TOLVA_SUCCESS) {
        _KelTolvaReleaseToolsAci(Handle);
        KelDebugPrint(MASK_SHARED, "ERROR: Failed to set PF context for Tools ACI\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelTolvaAcquireToolsAci(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const bool recovery = _KelPesvoIsRecoveryMode(Handle);
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_hw& hw = context->Hardware;
    if (IsBlankFlashMode(Handle)) {
        // No firmware runs to own the interface. The acquisition is counted so that its
        // release, also counted, pairs with it even when the flash is programmed between.
        KelDebugPrint(MASK_BLANK, "Blank flash mode detected - Tools ACI ownership is not required\n");
        if (hw.aci.use_tools_aci == 1) {
            context->ToolsAciNesting++;
        }
        return KEL_SUCCESS;
    }
    if (hw.aci.use_tools_aci != 1) {
        return KEL_SUCCESS;
    }
    if (recovery && hw.bus.lan_id != 0) {
        return KEL_STATUS_TOLVA_RECOVERY_PF_CONTEXT;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (context->ToolsAciNesting != 0) {
        status = _KelTolvaRefreshToolsAci(Handle);
        if (status == KEL_SUCCESS) {
            context->ToolsAciNesting++;
        }
    } else {
        status = TakeOwnership(Handle, *context);
    }
    KelDebugPrint(MASK_ENTRY, "Exiting %s with status 0x%X\n", __func__, status);
    return status;
}

KEL_STATUS _KelTolvaRefreshToolsAci(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t now = Now();
    const uint32_t stamp = KelGetMacRegister32(Handle, TOLVA_REG_TOOLS_STAMP);
    if (stamp != 0) {
        if (stamp != context->ToolsAciOwnerStamp) {
            KelDebugPrint(MASK_TOOLS, "Cannot update CSR mechanism (timestamp overwrite).\n");
            return KEL_STATUS_TOLVA_NOT_SUPPORTED;
        }
        if (KelToolsOwnStampExpired(now, stamp)) {
            KelDebugPrint(MASK_TOOLS, "Cannot update CSR mechanism (Tools ACI time-out).\n");
            return KEL_STATUS_TOLVA_NOT_SUPPORTED;
        }
    }
    KelWriteMacRegister32(Handle, TOLVA_REG_TOOLS_STAMP, now);
    context->ToolsAciOwnerStamp = now;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaReleaseToolsAci(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_hw& hw = context->Hardware;
    if (IsBlankFlashMode(Handle)) {
        KelDebugPrint(MASK_BLANK, "Blank flash mode detected - Tools ACI ownership is not required\n");
        if (hw.aci.use_tools_aci == 1 && context->ToolsAciNesting > 0) {
            context->ToolsAciNesting--;
        }
        return KEL_SUCCESS;
    }
    if (hw.aci.use_tools_aci != 1) {
        return KEL_SUCCESS;
    }
    if (context->ToolsAciNesting == 1) {
        const KEL_STATUS status = CheckToolsIdle(Handle, "Tools ACI is not enabled \n");
        if (status != KEL_SUCCESS) {
            return status;
        }
        KelWriteMacRegister32(Handle, TOLVA_REG_TOOLS_DESCRIPTOR, KEL_TOOLS_OWNER_FREE);
    }
    if (context->ToolsAciNesting > 0) {
        context->ToolsAciNesting--;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoGetFwRecoveryMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Mode)
{
    if (Mode == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint8_t code = static_cast<uint8_t>(KelGetMacRegister32(Handle, TOLVA_REG_EVENT_PENDING) >> 16);
    for (const FW_MODE_ROW& row : FW_MODES) {
        if (row.Code == code) {
            *Mode = row.Mode;
            return KEL_SUCCESS;
        }
    }
    const uint32_t recovery = KelGetMacRegister32(Handle, REG_FW_RECOVERY);
    *Mode = (recovery & 0x4) != 0 ? 5 : (recovery & 0x2) != 0 ? 6 : 0;
    return KEL_SUCCESS;
}

bool _KelPesvoIsRecoveryMode(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t mode = 0;
    _KelPesvoGetFwRecoveryMode(Handle, &mode);
    return mode != 0 && mode != 5;
}

uint32_t _KelPesvoGetFlashMode(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return 0;
    }
    if (context->BlankFlash != 0) {
        return context->BlankFlashBitBang != 0 ? PESVO_NVM_MODE_BLANK_BIT_BANG : PESVO_NVM_MODE_BLANK_CONTROLLER;
    }
    return context->FlashMode;
}

KEL_STATUS _KelPesvoReadDebugFlashInfo(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrintWithLocation(MASK_TOOLS, __FILE__, __LINE__, "Adapter handle is not valid!\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        KelDebugPrintWithLocation(MASK_TOOLS, __FILE__, __LINE__, "UVO INTERFACE is NULL!\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t value = 0;
    KEL_STATUS status = KelReadMacRegister32(Handle, REG_FLASH_STATUS, &value);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_INFO, "Cannot read flash status register: %X\n", status);
        return status;
    }
    const KEL_NVM_FLASH_STATUS decoded = KelDecodeNvmFlashStatus(value);
    KEL_PESVO_FLASH_INFO& flash = context->PesvoFlash;
    flash.NvmPresent = decoded.NvmPresent;
    flash.Bank1Valid = decoded.Bank1Valid;
    flash.ShadowRamSize = decoded.ShadowRamSize;
    flash.AltStructureEnabled = decoded.AltEnabled;
    flash.ShadowRamReady = decoded.ShadowRamReady;
    KelPrintNvmFlashStatus(MASK_FLASH_INFO, decoded);
    status = KelReadMacRegister32(Handle, REG_FLASH_ACCESS, &value);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_INFO, "Cannot read flash access register: %X\n", status);
        return status;
    }
    context->BlankFlash = (value & FLASH_ACCESS_PROGRAMMED) == 0;
    KelDebugPrint(MASK_FLASH_INFO, "Blank Flash Detected         : %s\n", KelYesNo(context->BlankFlash != 0));
    if (context->BlankFlash != 0) {
        uint8_t first[4] = {};
        flash.GlobalBlankFlash = _KelPesvoSpiReadFlashDwords(Handle, 0, first, sizeof(first)) != KEL_SUCCESS;
        KelDebugPrint(MASK_FLASH_INFO, "Global Blank Flash Detected  : %s\n", KelYesNo(flash.GlobalBlankFlash != 0));
    }
    return KEL_SUCCESS;
}

const char* _KelTolvaGetAciStatusString(uint32_t Code)
{
    if (Code == ACI_RC_SIDEBAND) {
        return ACI_SIDEBAND_TEXT;
    }
    return Code < KEL_ADMIN_RETURN_TEXTS.size() ? KEL_ADMIN_RETURN_TEXTS[Code] : "Unknown TOLVA ACI error";
}

const char* _KelTolvaGetLastAciStatusString(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return _KelTolvaGetAciStatusString(context != nullptr ? static_cast<uint32_t>(context->Hardware.aci.last_status)
                                                          : 0xFFFFFFFF);
}

uint32_t _KelPesvoSpiWaitForIdle(KEL_ADAPTER_HANDLE Handle, uint32_t TotalUs, uint32_t StepUs)
{
    return _KelFlashControllerWaitIdle(Handle, TotalUs, StepUs);
}

KEL_STATUS _KelPesvoSpiReadFlashDwords(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Buffer, uint32_t Count)
{
    return _KelFlashControllerRead(Handle, PESVO_FLASH_CONTROLLER, Offset, Buffer, Count);
}
