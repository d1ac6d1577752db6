// Module 5's start, stop and resets: the adapter-stopped flag, the reset kinds (EMP,
// global, core, PF) with their polls, the restart of the admin queue after a reset, and
// the wait for the management firmware after an EMP reset.
#include "adapters/module5/qorv_common.h"
#include "adapters/module5/qorv_filters.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_register.h"
#include "adapters/module5/qorv_slots.h"
#include "adapters/module5/qorv_txrx.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr uint32_t MASK_RESET = 0x200;
constexpr uint32_t MASK_EMP = 0x80800;

constexpr uint32_t REG_RESET_TRIGGER = 0xB8190;
constexpr uint32_t TRIGGER_CORE = 1;
constexpr uint32_t TRIGGER_GLOBAL = 2;
constexpr uint32_t TRIGGER_EMP = 4;
constexpr uint32_t REG_RX_CONTROL_A = 0x245980;
constexpr uint32_t REG_RX_CONTROL_B = 0x245900;
constexpr uint32_t FIRMWARE_READY = QORV_GLNVM_ULD_CORER_DONE | QORV_GLNVM_ULD_GLOBR_DONE;

constexpr uint32_t RESET_POLLS = 600;
constexpr uint32_t RESET_POLL_MS = 100;
constexpr uint32_t RESET_SETTLE_MS = 2500;
constexpr uint32_t EMP_DELAY_UNIT_MS = 100;
constexpr uint32_t EMP_NO_REGISTERS_WAIT_MS = 2000;
constexpr uint32_t READY_POLLS = 20;
constexpr uint32_t READY_POLL_MS = 100;

enum : uint32_t {
    RESET_EMP = 4,
    RESET_GLOBAL = 5,
    RESET_CORE = 6,
    RESET_PF = 7,
    RESET_VF = 8,
    RESET_EMP_AQ = 9,
};

// The reset and readiness registers are read directly: the firmware may be the one resetting.
uint32_t ReadRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

bool ResetInProgress(KEL_ADAPTER_HANDLE Handle)
{
    return (ReadRegister(Handle, QORV_GLGEN_RSTAT) & QORV_GLGEN_RSTAT_DEVSTATE_MASK) != 0;
}

// The reset trigger goes through the firmware: in Tools-queue mode that queue is enabled only
// while it is held, so it is held for the write. The reset may take the queue's registers
// with it, so the release after the write is not asked to succeed.
KEL_STATUS WriteTrigger(KEL_ADAPTER_HANDLE Handle, uint32_t Trigger)
{
    QorvToolsAqHold tools(Handle);
    const KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    return _KelQorvWriteRegisterViaAq(Handle, REG_RESET_TRIGGER, Trigger);
}

// A global or core reset: the trigger, then up to 600 polls while it is in progress.
KEL_STATUS TriggerAndPoll(KEL_ADAPTER_HANDLE Handle, uint32_t Trigger, const char* TriggerFailed,
                          const char* PollFailed)
{
    const KEL_STATUS status = WriteTrigger(Handle, Trigger);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESET, "%s", TriggerFailed);
        return status;
    }
    for (uint32_t poll = 0; poll < RESET_POLLS; poll++) {
        if (!ResetInProgress(Handle)) {
            KelDelayMilliseconds(RESET_SETTLE_MS);
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(RESET_POLL_MS);
    }
    KelDebugPrint(MASK_RESET, "%s", PollFailed);
    return KEL_STATUS_QORV_RESET_FAILED;
}

}  // namespace

KEL_STATUS _KelQorvStartAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_module_state& module = context->module;
    if (module.adapter_stopped == 0) {
        return KEL_SUCCESS;
    }
    if ((Handle->InitFlags & QORV_INIT_TX_RX) == 0) {
        module.adapter_stopped = 0;
        return KEL_SUCCESS;
    }
    // The start's firmware commands go on the shared code's own road, which takes no hold of
    // the Tools queue: it is held here for all of them.
    QorvToolsAqHold tools(Handle);
    KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = _KelQorvStartTxRx(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    module.adapter_stopped = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvStopAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if ((Handle->InitFlags & QORV_INIT_TX_RX) != 0) {
        if ((Handle->InitFlags & QORV_INIT_LINK_RESET) != 0) {
            status = KelSetPromiscuousMode(Handle, 0);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(0x800800, "%s: Error - disable promiscuous mode failed 0x%X\n", __func__, status);
            }
        } else {
            // Nothing here set the main VSI's modes at start: a test that changed them (the
            // receive checksum test turns them all off) leaves the port as it found it.
            status = _KelQorvRestorePromiscuousMode(Handle);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(0x800800, "%s: Error - restore promiscuous mode failed 0x%X\n", __func__, status);
            }
        }
        qorv_clear_hw(&context->hw);
        const KEL_STATUS stopped = _KelQorvStopTxRx(Handle);
        status = stopped != KEL_SUCCESS ? stopped : status;
    }
    context->module.adapter_stopped = 1;
    return status;
}

KEL_STATUS _KelQorvResetAdapter(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const bool global = KelGetNvmMode(Handle) == QORV_NVM_MODE_BLANK && context->module.aq_initialized_once == 0 &&
                        Handle->InitFlags != 0;
    return _KelQorvResetAdapterEx(Handle, global ? RESET_GLOBAL : RESET_PF);
}

KEL_STATUS _KelQorvResetAdapterEx(KEL_ADAPTER_HANDLE Handle, uint32_t Kind)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->InitFlags == 0) {
        return _KelQorvPerformReset(Handle, Kind);
    }
    KelStopAdapter(Handle);
    KEL_STATUS status = _KelQorvPerformReset(Handle, Kind);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!KelIsDriverlessMode()) {
        status = KelShutdownAdminQ(Handle);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (context->module.aq_initialized_once != 0) {
            status = KelInitializeAdminQ(Handle, context->hw.aq.num_arq_entries);
            if (status != KEL_SUCCESS) {
                return status;
            }
        }
    }
    if ((Handle->InitFlags & QORV_INIT_TX_RX) == 0) {
        return KEL_SUCCESS;
    }
    context->module.current_tx_queue = 0;
    context->module.current_rx_queue = 0;
    if (Handle->TransmitPool.BufferCount != 0) {
        _KelResetTransmitBuffers(Handle);
    }
    status = KelStartAdapter(Handle);
    KelSetCurrentTxQueue(Handle, 0);
    KelSetCurrentRxQueue(Handle, 0);
    return status;
}

KEL_STATUS _KelQorvPerformReset(KEL_ADAPTER_HANDLE Handle, uint32_t Kind)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    switch (Kind) {
    case RESET_EMP: {
        const KEL_STATUS status = WriteTrigger(Handle, TRIGGER_EMP);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESET, "EMP reset failure: write to QORV_GLGEN_RTRIG register failed\n");
            return status;
        }
        return _KelQorvWaitForEmpReset(Handle);
    }
    case RESET_GLOBAL:
        return TriggerAndPoll(Handle, TRIGGER_GLOBAL, "Global reset failure: write to QORV_GLGEN_RTRIG register failed\n",
                              "Global reset polling failed to complete.\n");
    case RESET_CORE:
        return TriggerAndPoll(Handle, TRIGGER_CORE, "Core reset failure: write to QORV_GLGEN_RTRIG register failed\n",
                              "Core reset polling failed to complete.\n");
    case RESET_PF: {
        KEL_STATUS status = KEL_SUCCESS;
        if (qorv_pf_reset(&context->hw) != QORV_STATUS_SUCCESS) {
            KelDebugPrint(MASK_RESET, "PF reset failed\n");
            status = KEL_STATUS_QORV_RESET_FAILED;
        } else if ((ReadRegister(Handle, QORV_GLNVM_ULD) & FIRMWARE_READY) != FIRMWARE_READY &&
                   _KelQorvWaitForEmpReset(Handle) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESET, "Waiting for EMPR after PFR error failed\n");
            status = KEL_STATUS_QORV_RESET_FAILED;
        }
        qorv_write_rx_ctl(&context->hw, REG_RX_CONTROL_A, 0);
        qorv_write_rx_ctl(&context->hw, REG_RX_CONTROL_B, 0);
        return status;
    }
    case RESET_VF:
        KelDebugPrint(MASK_RESET, "VF reset currently not supported.\n");
        return KEL_STATUS_NOT_IMPLEMENTED;
    case RESET_EMP_AQ:
        KelDebugPrint(MASK_RESET, "EMP AQ reset not supported.\n");
        return KEL_STATUS_NOT_IMPLEMENTED;
    default:
        return KEL_INVALID_PARAMETER;
    }
}

KEL_STATUS _KelQorvWaitForEmpReset(KEL_ADAPTER_HANDLE Handle)
{
    if (!_KelQorvAreRegistersAccessible(Handle)) {
        KelDelayMilliseconds(EMP_NO_REGISTERS_WAIT_MS);
        KelDebugPrint(MASK_EMP, "EMP reset - waiting for reset (MAC Registers no accessible).\n");
        return KEL_STATUS_QORV_DRIVER_TIMEOUT;
    }
    const uint32_t delay = (ReadRegister(Handle, QORV_GLGEN_RSTCTL) & QORV_GLGEN_RSTCTL_GRSTDEL_MASK) * EMP_DELAY_UNIT_MS;
    uint32_t waits = 0;
    bool done = false;
    for (uint32_t read = 1; read <= RESET_POLLS; read++) {
        if (read == 2) {
            KelDelayMilliseconds(delay);
        } else if (read > 2) {
            KelDelayMilliseconds(RESET_POLL_MS);
            waits++;
        }
        if (!ResetInProgress(Handle) && read > 1) {
            done = true;
            break;
        }
    }
    if (!done) {
        KelDebugPrint(MASK_EMP, "ERROR: EMP Image Update: EMP reset timeout after %d + %d [ms].\n",
                      static_cast<int>(delay), static_cast<int>(waits * RESET_POLL_MS));
        return KEL_STATUS_QORV_DRIVER_TIMEOUT;
    }
    KelDebugPrint(MASK_EMP, "EMP Image Update: EMP reset done after %d + %d [ms]\n", static_cast<int>(delay),
                  static_cast<int>(waits * RESET_POLL_MS));
    for (uint32_t read = 0; read < READY_POLLS; read++) {
        if (read != 0) {
            KelDelayMilliseconds(READY_POLL_MS);
        }
        if ((ReadRegister(Handle, QORV_GLNVM_ULD) & FIRMWARE_READY) == FIRMWARE_READY) {
            if (read != 0) {
                KelDebugPrint(MASK_EMP, "EMP Image Update: FW ready after EMPR (+%d[ms])\n",
                              static_cast<int>(read * READY_POLL_MS));
            }
            KelDebugPrint(MASK_EMP, "EMP reset - waiting for reset done finished successfuly.\n");
            return KEL_SUCCESS;
        }
    }
    KelDebugPrint(MASK_EMP, "ERROR: EMP Image Update: waiting for FW readiness after EMPR timed out\n");
    return KEL_STATUS_QORV_DRIVER_TIMEOUT;
}
