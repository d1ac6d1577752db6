// Start, stop and the resets of a module-7 adapter, the firmware state queries and the
// recovery test that initialisation and the Tools queue rely on.
#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_i_device.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_sched.h"
#include "adapters/module7/uvo_txrx.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/keltxpool.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_START = 0xA00;
constexpr uint32_t MASK_RESET = 0x800;
constexpr uint32_t MASK_STOP = 0x800800;
constexpr uint32_t MASK_VSI = 0x18;
constexpr uint32_t UVO_ALL_QUEUES = 0xFFFFFFFF;
constexpr uint16_t UVO_MAX_FRAME_SIZE = 9728;
constexpr uint32_t UVO_PROMISC_ALL = 7;
constexpr uint16_t UVO_LINK_EVENT_MASK_STOPPED = 0x1FFE;
constexpr uint32_t MASK_DPLL = KEL_DEBUG_FLASH_ACCESS;

constexpr uint32_t REG_FW_STATE = 0x83048;       // bits 16-23: the firmware's state
constexpr uint32_t REG_FW_LOAD_STATUS = 0xB6134;  // bit 1, bit 2 recovery states; 30 busy, 31 done
constexpr uint32_t REG_RESET_TRIGGER = 0xB8190;
constexpr uint32_t REG_MODULES_LOADED = 0xB6008;
constexpr uint32_t MODULES_LOADED_MASK = 0x7FF;
constexpr uint32_t DPLL_BUSY = 1u << 30;
constexpr uint32_t DPLL_DONE = 1u << 31;

// Reset index of KelResetAdapterEx to the hardware layer's reset request.
constexpr uint32_t RESET_INDEX_EMPR = 4;
constexpr uint32_t RESET_INDEX_GLOBAL = 5;
constexpr uint32_t RESET_INDEX_CORE = 6;
constexpr uint32_t RESET_INDEX_PF = 7;
constexpr uint32_t RESET_INDEX_ACTIVATE_FIRMWARE = 9;

uint32_t ResetRequestOf(uint32_t Index)
{
    switch (Index) {
    case RESET_INDEX_EMPR:
        return UVO_RESET_EMPR;
    case RESET_INDEX_GLOBAL:
        return UVO_RESET_GLOBR;
    case RESET_INDEX_CORE:
        return UVO_RESET_CORER;
    case RESET_INDEX_PF:
        return UVO_RESET_PFR;
    default:
        return UVO_RESET_INVAL;
    }
}

// Recovery state of the state byte; 0 leaves the answer to the load-status register.
uint32_t StateOfByte(uint32_t Byte)
{
    switch (Byte) {
    case 0x0B:
    case 0x30:
        return 1;
    case 0x0C:
    case 0x31:
        return 2;
    case 0x33:
        return 4;
    default:
        return 0;
    }
}

constexpr uint32_t DPLL_FIRST_READS = 10;
constexpr uint32_t DPLL_WAIT_READS = 240;
constexpr uint32_t DPLL_READ_INTERVAL_MS = 1000;
// Upper bound of the global reset's wait for the device's modules: 10 s in 100 ms steps.
constexpr uint32_t GLOBAL_RESET_POLLS = 100;
constexpr uint32_t GLOBAL_RESET_POLL_MS = 100;

KEL_STATUS ShutdownRunningQueues(KEL_ADAPTER_HANDLE Handle, const uvo_module_state& Module, bool* Admin,
                                 bool* Sideband)
{
    *Admin = Module.cq_running[0] != 0;
    *Sideband = Module.cq_running[1] != 0;
    if (*Admin) {
        const KEL_STATUS status = _KelUvoShutdownControlQ(Handle, UVO_LIB_CQ_ADMIN);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if (*Sideband) {
        return _KelUvoShutdownControlQ(Handle, UVO_LIB_CQ_SIDEBAND);
    }
    return KEL_SUCCESS;
}

KEL_STATUS RestartQueues(KEL_ADAPTER_HANDLE Handle, const uvo_hw& Hw, bool Admin, bool Sideband)
{
    if (Admin) {
        const KEL_STATUS status = KelInitializeAdminQ(Handle, Hw.adminq.send_entries);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if (Sideband) {
        return _KelUvoInitializeControlQ(Handle, UVO_LIB_CQ_SIDEBAND, Hw.sbq.send_entries);
    }
    return KEL_SUCCESS;
}

// A device reset takes the MAC back to its reset state, MAC loopback included; the mode
// the link reset remembers goes with it, or a later request for MAC loopback would find it
// set already and leave the port without it.
void ForgetMacLoopback(KEL_ADAPTER_HANDLE Handle)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine != nullptr) {
        engine->loopback_mode = 0;
    }
}

// Starts a Tx/Rx adapter again after a reset. The reset took the port's scheduler tree
// back to the firmware's default, so the software copy is built again from it first:
// the default VSI's nodes would otherwise be added under parents the firmware no longer
// has, and the start would fail.
KEL_STATUS Restart(KEL_ADAPTER_HANDLE Handle, uvo_hw& Hw, uvo_module_state& Module, KEL_STATUS Pending)
{
    if (Hw.port_info == nullptr || uvo_sched_init_port(Hw.port_info) != UVO_SUCCESS) {
        KelDebugPrint(MASK_RESET, "Re-initializing port scheduler failed\n");
        return KEL_STATUS_UVO_RESET_FAILED;
    }
    Module.txrx.current_tx_queue = 0;
    Module.txrx.current_rx_queue = 0;
    _KelResetTransmitBuffers(Handle);  // the stop gave the pool back; the start makes a new one
    const KEL_STATUS started = KelStartAdapter(Handle);
    KelSetCurrentTxQueue(Handle, 0);
    KelSetCurrentRxQueue(Handle, 0);
    return Pending != KEL_SUCCESS && started == KEL_SUCCESS ? Pending : started;
}

}  // namespace

KEL_STATUS _KelUvoGetFirmwareRecoveryMode(KEL_ADAPTER_HANDLE Handle, uint32_t* State)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (State == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // A failed read is reported: a state worked out from an unread value means nothing.
    uint32_t value = 0;
    KEL_STATUS status = _KelUvoReadRegister(Handle, REG_FW_STATE, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t state = StateOfByte((value >> 16) & 0xFF);
    if (state == 0) {
        status = _KelUvoReadRegister(Handle, REG_FW_LOAD_STATUS, &value);
        if (status != KEL_SUCCESS) {
            return status;
        }
        state = (value & 0x4) != 0 ? 5 : (value & 0x2) != 0 ? 6 : 0;
    }
    *State = state;
    return KEL_SUCCESS;
}

bool _KelUvoIsInRecoveryMode(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t state = UVO_RECOVERY_NONE;
    if (_KelUvoGetFirmwareRecoveryMode(Handle, &state) != KEL_SUCCESS) {
        return false;
    }
    return state != UVO_RECOVERY_NONE && state != UVO_RECOVERY_STATE_5;
}

KEL_STATUS _KelUvoGetFirmwareStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Status)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Status == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Status = context->module.aq_initialized_once != 0 && context->module.cq_running[0] != 0 ? 0 : 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoStartAdapter(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_module_state& module = context->module;
    if (module.started != 0) {
        return KEL_SUCCESS;
    }
    if ((Handle->InitFlags & UVO_INIT_TX_RX) == 0 || module.minimal_init != 0) {
        module.started = 1;
        return KEL_SUCCESS;
    }
    KEL_STATUS status = KelAllocateTransmitResources(Handle, UVO_ALL_QUEUES, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_START, "ERROR: Failed to allocate TX resources 0x%X\n", status);
        return status;
    }
    status = KelAllocateReceiveResources(Handle, UVO_ALL_QUEUES, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_START, "ERROR: Failed to allocate RX resources 0x%X\n", status);
        return status;
    }
    status = _KelUvoSetDefaultVsiContext(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_VSI, "ERROR: Could not set default Vsi context.\n");
        return status;
    }
    KelDebugPrint(MASK_START, "Setting up tx/rx resources and programming HW descriptor ring locations\n");
    status = _KelUvoSetupTxRxResources(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_START, "ERROR: Setup TX and RX resources failed: %s\n", KelGetStatusDescription(status));
        return status;
    }
    const int result = uvo_aq_set_mac_cfg(&context->hw, UVO_MAX_FRAME_SIZE, false, nullptr);
    if (result != UVO_SUCCESS) {
        // Not fatal: the engine runs with the firmware's frame size. The start goes on, so
        // the adapter it reports started is started, and its stop gives back what it took.
        KelDebugPrint(MASK_START, "ERROR: Failed to set mac config (SC %d)\n", result);
    }
    status = KelSetPromiscuousMode(Handle, UVO_PROMISC_ALL);
    if (status != KEL_SUCCESS && context->hw.mac_type != UVO_MAC_SARTOK) {
        KelDebugPrint(MASK_START, "ERROR: Setup promiscuous mode failed 0x%X\n", status);
        if (!_KelUvoIsFpgaPlatform(Handle)) {
            return status;
        }
    }
    module.started = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoStopAdapter(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_module_state& module = context->module;
    if (module.started == 0 || (Handle->InitFlags & UVO_INIT_TX_RX) == 0) {
        module.started = 0;
        return KEL_SUCCESS;
    }
    KEL_STATUS status = KelSetPromiscuousMode(Handle, 0);
    if (status != KEL_SUCCESS && context->hw.mac_type != UVO_MAC_SARTOK) {
        KelDebugPrint(MASK_STOP, "ERROR: Disable promiscuous mode failed 0x%X\n", status);
    }
    status = KelFreeTransmitResources(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_STOP, "Error during release of transmit resources: %s\n", KelGetStatusDescription(status));
    }
    status = KelFreeReceiveResources(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_STOP, "Error during release of receive resources: %s\n", KelGetStatusDescription(status));
    }
    const KEL_STATUS cleanup = _KelUvoCleanupVsi(Handle);
    if (cleanup != KEL_SUCCESS) {
        KelDebugPrint(MASK_STOP, "Error during cleanup VSI state: %s\n", KelGetStatusDescription(cleanup));
    }
    if (module.cq_running[0] != 0) {
        const int result = uvo_aq_set_event_mask(&context->hw, 0, UVO_LINK_EVENT_MASK_STOPPED, nullptr);
        if (result != UVO_SUCCESS) {
            KelDebugPrint(MASK_STOP, "Error while setting link event mask %d\n", result);
        }
    }
    module.started = 0;
    return cleanup;
}

KEL_STATUS _KelUvoResetAdapter(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    switch (_KelUvoNvmModeOf(context->module)) {
    case 4:
        return _KelUvoResetAdapterEx(Handle, RESET_INDEX_GLOBAL);
    case 5:
        return KEL_SUCCESS;
    default:
        return _KelUvoResetAdapterEx(Handle, context->hw.switch_mode != 0 ? RESET_INDEX_CORE : RESET_INDEX_PF);
    }
}

KEL_STATUS _KelUvoResetAdapterEx(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    const bool driverless = KelIsDriverlessMode();
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_RESET, "ERROR: Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_RESET, "ERROR: Invalid adapter interface.\n");
        return KEL_INVALID_PARAMETER;
    }
    uvo_hw& hw = context->hw;
    uvo_module_state& module = context->module;
    uint32_t request = ResetRequestOf(Index);
    if (Index == RESET_INDEX_PF && hw.switch_mode != 0) {
        KelDebugPrint(MASK_RESET, "PFR reset requested for Qmv in Switch Mode. No reset performed.\n");
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    if (Handle->InitFlags == 0) {
        const int result = uvo_reset(&hw, request);
        return result == UVO_SUCCESS ? KEL_SUCCESS
               : result == UVO_ERR_RESET_FAILED ? KEL_STATUS_UVO_RESET_FAILED
                                                : KEL_INVALID_PARAMETER;
    }
    KelStopAdapter(Handle);

    bool admin = false;
    bool sideband = false;
    if (Index == RESET_INDEX_ACTIVATE_FIRMWARE) {
        if (module.cq_running[0] == 0) {
            KelDebugPrint(MASK_RESET, "Admin Q is not enabled \n");
            return KEL_SUCCESS;
        }
        KEL_STATUS status = KelActivateNewFirmware(Handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESET, "EMP Reset was not successfull - new FW was not activated.\n");
            return status;
        }
        ForgetMacLoopback(Handle);
        KEL_STATUS pending = KEL_SUCCESS;
        if (Handle->MacType == 0x70002) {
            bool inProgress = false;
            bool complete = false;
            status = KelCheckDpllFwUpgrade(Handle, &inProgress, &complete);
            if (status == KEL_SUCCESS) {
                if (inProgress && complete) {
                    KelDebugPrint(MASK_RESET, "DPLL FW upgrade complete.\n");
                    module.dpll_upgrade_complete = 1;
                } else if (inProgress) {
                    KelDebugPrint(MASK_RESET, "Tool checked if DPLL FW upgrade was in process, but it was not.\n");
                }
            } else {
                if (status != KEL_STATUS_NOT_IMPLEMENTED) {
                    KelDebugPrint(MASK_RESET, "ERROR: DPLL FW upgrade check failed.\n");
                }
                pending = status;
            }
        }
        if (hw.tools_q_in_csr != 0) {
            return pending;
        }
        if (!driverless) {
            status = ShutdownRunningQueues(Handle, module, &admin, &sideband);
            if (status == KEL_SUCCESS) {
                status = RestartQueues(Handle, hw, admin, sideband);
            }
            if (status != KEL_SUCCESS) {
                return status;
            }
        }
        if ((Handle->InitFlags & UVO_INIT_TX_RX) == 0) {
            return pending;
        }
        return Restart(Handle, hw, module, pending);
    }

    if (!driverless) {
        const KEL_STATUS status = ShutdownRunningQueues(Handle, module, &admin, &sideband);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    const int result = uvo_reset(&hw, request);
    if (result != UVO_SUCCESS) {
        return result == UVO_ERR_RESET_FAILED ? KEL_STATUS_UVO_RESET_FAILED : KEL_INVALID_PARAMETER;
    }
    if (request != UVO_RESET_PFR) {
        ForgetMacLoopback(Handle);
    }
    if (!driverless) {
        const KEL_STATUS status = RestartQueues(Handle, hw, admin, sideband);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if ((Handle->InitFlags & UVO_INIT_TX_RX) != 0) {
        return Restart(Handle, hw, module, KEL_SUCCESS);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoCheckDpllFwUpgrade(KEL_ADAPTER_HANDLE Handle, bool* InProgress, bool* Complete)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        KelDebugPrint(MASK_DPLL, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (InProgress == nullptr || Complete == nullptr) {
        KelDebugPrint(MASK_DPLL, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    *InProgress = false;
    *Complete = false;
    for (uint32_t read = 0; read < DPLL_FIRST_READS; read++) {
        if (read != 0) {
            KelDelayMilliseconds(DPLL_READ_INTERVAL_MS);
        }
        uint32_t value = 0;
        if (_KelUvoReadRegister(Handle, REG_FW_LOAD_STATUS, &value) != KEL_SUCCESS || (value & DPLL_BUSY) == 0) {
            continue;
        }
        *InProgress = true;
        for (uint32_t wait = 0; wait < DPLL_WAIT_READS; wait++) {
            KelDelayMilliseconds(DPLL_READ_INTERVAL_MS);
            if (_KelUvoReadRegister(Handle, REG_FW_LOAD_STATUS, &value) == KEL_SUCCESS && (value & DPLL_BUSY) == 0) {
                if (_KelUvoReadRegister(Handle, REG_FW_LOAD_STATUS, &value) == KEL_SUCCESS && (value & DPLL_DONE) != 0) {
                    *Complete = true;
                }
                return KEL_SUCCESS;
            }
        }
        KelDebugPrint(MASK_DPLL, "ERROR: DPLL FW upgrade failed\n");
        return KEL_STATUS_UVO_DPLL_UPGRADE_FAILED;
    }
    KelDebugPrint(MASK_DPLL, "PHY_FW_LOAD_BUSY bit not set, can continue with normal flow\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGlobalReset(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS status = _KelUvoWriteRegister(Handle, REG_RESET_TRIGGER, 2);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESET, "Cannot perform global reset: %s\n", KelGetStatusDescription(status));
        return status;
    }
    for (uint32_t poll = 0; poll < GLOBAL_RESET_POLLS; poll++) {
        KelDelayMilliseconds(GLOBAL_RESET_POLL_MS);
        uint32_t value = 0;
        status = _KelUvoReadRegister(Handle, REG_MODULES_LOADED, &value);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESET, "Cannot perform global reset: %s\n", KelGetStatusDescription(status));
            return status;
        }
        if ((value & MODULES_LOADED_MASK) == MODULES_LOADED_MASK) {
            return KEL_SUCCESS;
        }
        KelDebugPrint(MASK_RESET, "Reset adapter failed because at least one of modules did not get up: 0x%X\n",
                      value);
    }
    return KEL_STATUS_UVO_RESET_FAILED;
}
