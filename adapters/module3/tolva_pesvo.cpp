// The newest module-3 model at initialisation (its flash information, the firmware API
// check, capability discovery, the recovery-mode refusals and the flash mode) and at
// release, and the slots through which library callers send raw admin commands and take
// firmware events.
#include "adapters/module3/tolva_pesvo.h"

#include <algorithm>
#include <cstring>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_caps.h"
#include "adapters/module3/tolva_aci_fwlog.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t MASK_SEND = 0x200;
constexpr uint32_t MASK_TOOLS = 0x800000;
constexpr uint32_t REG_FLASH_MODE = 0xB6138;
constexpr uint32_t FLASH_MODE_BIT = 0x2;
constexpr uint32_t DESCRIPTOR_SIZE = sizeof(tolva_aci_desc);

}  // namespace

KEL_STATUS _KelPesvoInitializeSteps(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Flags)
{
    auto* context = static_cast<KEL_TOLVA_INTERFACE*>(Adapter->ModuleContext);
    tolva_hw& hw = context->Hardware;
    if (_KelPesvoReadDebugFlashInfo(Adapter) != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "ERROR: Failed to read NVM information.");
        return KEL_STATUS_TOLVA_INIT_FAILED;
    }
    // A flash whose first dword cannot be read at all is reached by bit-banging its lines.
    context->BlankFlashBitBang = context->BlankFlash != 0 && context->PesvoFlash.GlobalBlankFlash != 0;
    const bool blank = context->BlankFlash != 0;
    const bool recovery = _KelPesvoIsRecoveryMode(Adapter);
    if (Flags != 0 && !blank) {
        if (hw.aci.use_tools_aci != 1) {
            tolva_init_aci(&hw);
        }
        const KEL_STATUS api = _KelTolvaCheckFwApiSupport(Adapter);
        if (api == KEL_STATUS_TOLVA_ACI_API_VERSION && (Flags & TOLVA_INIT_IGNORE_API_MISMATCH) != 0) {
            KelDebugPrint(MASK_INIT, "WARNING: FW API version mismatch ignored, adapter initialization will "
                                     "continue.\n");
        } else if (api == KEL_STATUS_TOLVA_ACI_API_VERSION) {
            KelDebugPrint(MASK_INIT, "ERROR: Adapter initialization failed due to FW API version mismatch.\n");
            return api;
        } else if (api != KEL_SUCCESS) {
            KelDebugPrint(MASK_INIT, "ERROR: Cannot check FW API version: %d\n", api);
            return KEL_STATUS_TOLVA_INIT_FAILED;
        }
        tolva_fwlog_set_support_ena(&hw);
        if (!recovery && _KelPesvoDiscoverCapabilities(Adapter) != KEL_SUCCESS) {
            KelDebugPrint(MASK_INIT, "ERROR: Failed to discover device/function capabilities\n");
            return KEL_STATUS_TOLVA_INIT_FAILED;
        }
    }
    if (recovery) {
        if (hw.bus.func != 0) {
            KelDebugPrint(MASK_INIT, "Device is in recovery mode and PF context is not equal to zero.\n");
            return KEL_STATUS_TOLVA_RECOVERY_PF_CONTEXT;
        }
        if ((Flags & TOLVA_INIT_TX_RX) != 0) {
            KelDebugPrint(MASK_INIT, "Device is in recovery mode.\n");
            return KEL_STATUS_TOLVA_RECOVERY_MODE;
        }
    }
    context->FlashMode = (KelGetMacRegister32(Adapter, REG_FLASH_MODE) & FLASH_MODE_BIT) != 0 ? 1 : 0;
    const bool native = (Flags & TOLVA_INIT_BASE_DRIVER) != 0 ||
                        ((Flags & TOLVA_INIT_BASE_DRIVER_IF_NATIVE) != 0 && Adapter->ExclusiveResources != 0 &&
                         KelIsDriverlessMode());
    context->FlashInBarFallback = native ? 0 : 1;
    _KelTolvaFillAdapterOperations(Adapter, Flags);
    return KEL_SUCCESS;
}

void _KelPesvoReleaseSteps(KEL_ADAPTER_STRUCTURE* Adapter)
{
    auto* context = static_cast<KEL_TOLVA_INTERFACE*>(Adapter->ModuleContext);
    if (context->Hardware.aci.use_tools_aci != 1) {
        tolva_shutdown_aci(&context->Hardware);
    }
}

KEL_STATUS _KelPesvoSendAdminQCmd(KEL_ADAPTER_HANDLE Handle, void* Descriptor, uint32_t DescriptorSize, void* Buffer,
                                  uint32_t BufferSize, uint8_t)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Descriptor == nullptr || DescriptorSize != DESCRIPTOR_SIZE) {
        return KEL_INVALID_PARAMETER;
    }
    tolva_hw& hw = context->Hardware;
    const bool tools = hw.aci.use_tools_aci == 1;
    KEL_STATUS acquired = KEL_SUCCESS;
    if (tools) {
        acquired = _KelTolvaAcquireToolsAci(Handle);
        if (acquired != KEL_SUCCESS) {
            return acquired;
        }
    }
    KEL_STATUS status = KEL_SUCCESS;
    if ((KelGetMacRegister32(Handle, TOLVA_REG_TOOLS_ENABLE) & TOLVA_HICR_ENABLED) == 0) {
        status = KEL_STATUS_TOLVA_NOT_SUPPORTED;
    } else {
        auto* desc = static_cast<tolva_aci_desc*>(Descriptor);
        // A size beyond 16 bits is refused by the transport's size check as 0xFFFF is.
        const auto size = static_cast<uint16_t>(std::min<uint32_t>(BufferSize, 0xFFFF));
        const int32_t result = tolva_aci_send_cmd(&hw, desc, Buffer, size);
        if (result == TOLVA_ERR_ACI_TIMEOUT) {
            KelDebugPrint(MASK_SEND, "ERROR: Send Admin Command timeout\n");
            status = KEL_STATUS_TOLVA_ACI_TIMEOUT;
        } else if (result == TOLVA_ERR_ACI_ERROR) {
            KelDebugPrint(MASK_SEND, "ERROR: Admin Command failed (ACI retval: 0x%X)\n", desc->retval);
            status = KEL_STATUS_TOLVA_ACI_FAILED;
        } else if (result != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_SEND, "ERROR: Send Admin Command failed (HW error 0x%X)\n",
                          static_cast<uint32_t>(result));
            status = KEL_STATUS_TOLVA_ACI_HW_ERROR;
        }
    }
    if (tools) {
        _KelTolvaReleaseToolsAci(Handle);
    }
    return status;
}

KEL_STATUS _KelPesvoReceiveAdminQEvent(KEL_ADAPTER_HANDLE Handle, void* Descriptor, uint32_t DescriptorSize,
                                       void* Buffer, uint32_t BufferSize, uint16_t* MessageLength)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_TOOLS, "ERROR: Invalid adapter handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Descriptor == nullptr || DescriptorSize != DESCRIPTOR_SIZE) {
        KelDebugPrint(MASK_TOOLS, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    tolva_hw& hw = context->Hardware;
    if (hw.aci.use_tools_aci == 1) {
        KelDebugPrint(MASK_TOOLS, "ERROR: FW events are not supported in Tools ACI\n");
        return KEL_STATUS_TOLVA_FEATURE_NOT_ENABLED;
    }
    auto* bytes = static_cast<uint8_t*>(KEL_ALLOCATE(TOLVA_ACI_MAX_BUFFER));
    if (bytes == nullptr) {
        KelDebugPrint(MASK_TOOLS, "ERROR: Failed to allocate event buffer\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    tolva_aci_event event{};
    event.msg_buf = bytes;
    event.buf_len = TOLVA_ACI_MAX_BUFFER;
    const int32_t result = tolva_aci_get_event(&hw, &event, nullptr);
    KEL_STATUS status = KEL_SUCCESS;
    if (result == TOLVA_ERR_ACI_NO_EVENTS) {
        status = KEL_STATUS_TOLVA_NO_EVENT;
    } else if (result != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_TOOLS, "ERROR: Failed to obtain FW event\n");
        status = KEL_STATUS_TOLVA_ACI_FAILED;
    } else {
        std::memcpy(Descriptor, &event.desc, DESCRIPTOR_SIZE);
        if (Buffer != nullptr && BufferSize != 0) {
            std::memcpy(Buffer, bytes, std::min<uint32_t>(BufferSize, TOLVA_ACI_MAX_BUFFER));
        }
        if (MessageLength != nullptr) {
            *MessageLength = event.msg_len;
        }
    }
    KEL_FREE(bytes);
    return status;
}
