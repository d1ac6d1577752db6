// Ownership of a module-7 device's Tools queue (the register mailbox with its owner marker
// and time stamp, or the Tools DMA queue programmed with this library's ring), and the
// admin send through which library callers hand the firmware their own descriptors.
#include <cstring>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_resource.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/keltoolsowner.h"

namespace {

constexpr uint32_t MASK_TOOLS = 0x10200;
constexpr uint32_t MASK_BLANK = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MASK_CSR = KEL_DEBUG_DIAG_FAILURES;
constexpr uint32_t MASK_SEND = 0x200;

// Mailbox ownership registers.
constexpr uint32_t REG_OWNER = 0x82000;
constexpr uint32_t REG_OWNER_STAMP = 0x8200C;
constexpr uint32_t REG_HICR = 0x82040;
constexpr uint32_t REG_CSR_ENABLE = 0x82044;
constexpr uint32_t HICR_COMMAND_PENDING = 0x2;
constexpr uint32_t CSR_ENABLED = 0x1;
constexpr uint32_t OWNER_MARKER = KEL_TOOLS_OWNER_MARKER;
constexpr uint32_t OWNER_FREE = KEL_TOOLS_OWNER_FREE;

// The Tools DMA send queue, and the PF admin send queue.
constexpr uint32_t REG_TOOLS_SQ_BASE_LOW = 0x80040;
constexpr uint32_t REG_TOOLS_SQ_BASE_HIGH = 0x80140;
constexpr uint32_t REG_TOOLS_SQ_LEN = 0x80240;
constexpr uint32_t REG_PF_SQ_LEN = 0x80200;
constexpr uint32_t LEN_ENABLE = 0x80000000;
constexpr uint32_t LEN_CONFIGURED = 0xF0000000;

constexpr uint32_t DESCRIPTOR_SIZE = sizeof(uvo_aq_desc);


bool IsBlankFlash(const uvo_module_context& Context)
{
    const uint32_t mode = _KelUvoNvmModeOf(Context.module);
    return mode == 4 || mode == 5;
}

void LogEntry(const char* Function, const uvo_module_context& Context)
{
    KelDebugPrint(MASK_TOOLS, "Entering %s %s\n", Function, Context.module.cq_running[0] != 0 ? "(AQ)" : "(NO AQ)");
}

void LogBlank(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_BLANK, "[%02u:%03u:%03u:%02u] Blank flash mode detected - ToolsAq ownership is not required\n",
                  Handle->Location.Segment, Handle->Location.Bus, KelLocationDevice(Handle->Location),
                  KelLocationFunction(Handle->Location));
}

// The mailbox can change hands only while its CSR mechanism is on; Pending tells whether
// a command is still in flight.
KEL_STATUS CheckMailbox(KEL_ADAPTER_HANDLE Handle, bool* Pending)
{
    uint32_t value = 0;
    KEL_STATUS status = _KelUvoReadRegister(Handle, REG_CSR_ENABLE, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((value & CSR_ENABLED) == 0) {
        KelDebugPrint(MASK_CSR, "CSR mechanism is not enabled \n");
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    status = _KelUvoReadRegister(Handle, REG_HICR, &value);
    *Pending = (value & HICR_COMMAND_PENDING) != 0;
    return status;
}

// Takes the free or stale mailbox for this library. Each refusal says why in the log: a
// run that cannot start would otherwise give no hint.
KEL_STATUS TakeMailbox(KEL_ADAPTER_HANDLE Handle, uvo_module_state& Module)
{
    bool pending = false;
    KEL_STATUS status = CheckMailbox(Handle, &pending);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (pending) {
        KelDebugPrint(MASK_CSR, "CSR mechanism is busy: the firmware mailbox is still running a command\n");
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    const auto now = static_cast<uint32_t>(KelGetTimeSeconds());
    uint32_t marker = 0;
    status = _KelUvoReadRegister(Handle, REG_OWNER, &marker);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!KelToolsOwnerWordIsFree(marker)) {
        uint32_t stamp = 0;
        status = _KelUvoReadRegister(Handle, REG_OWNER_STAMP, &stamp);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (!KelToolsOwnerStampIsStale(now, stamp)) {
            KelDebugPrint(MASK_CSR, "CSR mechanism is busy\n");
            KelDebugPrint(MASK_CSR,
                          "The firmware mailbox is owned by another agent (marker 0x%08X, time stamp %u, now %u)\n",
                          marker, stamp, now);
            return KEL_STATUS_RESOURCE_UNAVAILABLE;
        }
    }
    status = _KelUvoWriteRegister(Handle, REG_OWNER, OWNER_MARKER);
    if (status == KEL_SUCCESS) {
        status = _KelUvoWriteRegister(Handle, REG_OWNER_STAMP, now);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    Module.tools_q_stamp = now;
    Module.tools_q_holds++;
    return KEL_SUCCESS;
}

// The Tools DMA queue's send-ring base as the registers hold it.
KEL_STATUS ReadToolsQueueBase(KEL_ADAPTER_HANDLE Handle, uint64_t* Base)
{
    uint32_t low = 0;
    uint32_t high = 0;
    KEL_STATUS status = _KelUvoReadRegister(Handle, REG_TOOLS_SQ_BASE_LOW, &low);
    if (status == KEL_SUCCESS) {
        status = _KelUvoReadRegister(Handle, REG_TOOLS_SQ_BASE_HIGH, &high);
    }
    *Base = (static_cast<uint64_t>(high) << 32) | low;
    return status;
}

// Takes the Tools DMA queue: ours when it carries our ring, programmed when unconfigured.
// Done is set when the queue was already ours and enabled (no PF context is sent then).
KEL_STATUS TakeToolsQueue(KEL_ADAPTER_HANDLE Handle, uvo_module_context& Context, bool* Done)
{
    uvo_hw& hw = Context.hw;
    if (Context.module.cq_running[0] == 0) {
        const KEL_STATUS status = KelInitializeAdminQ(Handle, hw.adminq.send_entries);
        if (status == KEL_STATUS_UVO_AQ_BUSY) {
            return KEL_STATUS_RESOURCE_UNAVAILABLE;
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    uint32_t length = 0;
    KEL_STATUS status = _KelUvoReadRegister(Handle, REG_TOOLS_SQ_LEN, &length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((length & LEN_CONFIGURED) != 0) {
        uint64_t base = 0;
        status = ReadToolsQueueBase(Handle, &base);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (base != hw.adminq.sq.desc_buf.pa) {
            return KEL_STATUS_RESOURCE_UNAVAILABLE;
        }
        if ((length & LEN_ENABLE) != 0) {
            Context.module.tools_q_holds++;
            *Done = true;
            return KEL_SUCCESS;
        }
    }
    hw.adminq.sq.use_index = 0;
    hw.adminq.sq.clean_index = 0;
    uvo_cfg_sq_regs(&hw, &hw.adminq);
    hw.adminq.rq.use_index = 0;
    hw.adminq.rq.clean_index = 0;
    uvo_cfg_rq_regs(&hw, &hw.adminq);
    Context.module.tools_q_holds++;
    return KEL_SUCCESS;
}

KEL_STATUS SendOnAdminPath(KEL_ADAPTER_HANDLE Handle, uvo_module_context& Context, void* Descriptor, void* Buffer,
                           uint32_t BufferSize)
{
    uvo_hw& hw = Context.hw;
    auto* desc = static_cast<uvo_aq_desc*>(Descriptor);
    const auto size = static_cast<uint16_t>(BufferSize);
    const int result = hw.tools_q_in_csr != 0 ? uvo_aq_send_cmd(&hw, desc, Buffer, size, nullptr)
                                              : uvo_sq_send_cmd(&hw, &hw.adminq, desc, Buffer, size, nullptr);
    (void)Handle;
    switch (result) {
    case UVO_SUCCESS:
        break;
    case UVO_ERR_AQ_TIMEOUT:
        KelDebugPrint(MASK_SEND, "ERROR: Send Admin Queue timeout\n");
        break;
    case UVO_ERR_AQ_ERROR:
        KelDebugPrint(MASK_SEND, "ERROR: Admin Queue command failed (AQ retval: 0x%X)\n", desc->retval);
        break;
    default:
        KelDebugPrint(MASK_SEND, "ERROR: Send Admin Queue command failed (HW error 0x%X)\n",
                      static_cast<uint32_t>(result));
        break;
    }
    return _KelUvoMapSendStatus(result);
}

KEL_STATUS ModuleAcquire(uvo_hw* Hw) { return _KelUvoAcquireToolsAq(Hw->back); }
KEL_STATUS ModuleRelease(uvo_hw* Hw) { return _KelUvoReleaseToolsAq(Hw->back); }
KEL_STATUS ModuleCheckResetLevel(uvo_hw* Hw, const uvo_aq_desc* Descriptor)
{
    return _KelUvoCheckResetLevel(Hw->back, Descriptor);
}

}  // namespace

const uvo_module_ops UVO_MODULE_OPS = {ModuleAcquire, ModuleRelease, ModuleCheckResetLevel};

KEL_STATUS _KelUvoRefreshCsrTimestamp(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const auto now = static_cast<uint32_t>(KelGetTimeSeconds());
    uint32_t stamp = 0;
    KEL_STATUS status = _KelUvoReadRegister(Handle, REG_OWNER_STAMP, &stamp);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (stamp != 0) {
        if (stamp != context->module.tools_q_stamp) {
            KelDebugPrint(MASK_CSR, "Cannot update CSR mechanism (timestamp overwrite).\n");
            return KEL_STATUS_RESOURCE_UNAVAILABLE;
        }
        if (KelToolsOwnStampExpired(now, stamp)) {
            KelDebugPrint(MASK_CSR, "Cannot update CSR mechanism (Tools AQ time-out).\n");
            return KEL_STATUS_RESOURCE_UNAVAILABLE;
        }
    }
    status = _KelUvoWriteRegister(Handle, REG_OWNER_STAMP, now);
    if (status != KEL_SUCCESS) {
        return status;
    }
    context->module.tools_q_stamp = now;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoAcquireToolsAq(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const bool recovery = _KelUvoIsInRecoveryMode(Handle);
    LogEntry(__func__, *context);
    if (IsBlankFlash(*context)) {
        LogBlank(Handle);
        return KEL_SUCCESS;
    }
    uvo_hw& hw = context->hw;
    uvo_module_state& module = context->module;
    if (hw.tools_aq == 0) {
        return KEL_SUCCESS;
    }
    if (recovery && module.pf_context != 0) {
        return KEL_STATUS_UVO_RECOVERY_PF_CONTEXT;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (hw.tools_q_in_csr != 0) {
        if (module.tools_q_holds != 0) {
            // A nested hold only renews the stamp; the PF context was sent by the first.
            status = _KelUvoRefreshCsrTimestamp(Handle);
            if (status == KEL_SUCCESS) {
                module.tools_q_holds++;
            }
            KelDebugPrint(MASK_TOOLS, "Exiting %s with status 0x%X\n", __func__, status);
            return status;
        }
        status = TakeMailbox(Handle, module);
    } else {
        bool done = false;
        status = TakeToolsQueue(Handle, *context, &done);
        if (status != KEL_SUCCESS || done) {
            KelDebugPrint(MASK_TOOLS, "Exiting %s with status 0x%X\n", __func__, status);
            return status;
        }
    }
    if (status == KEL_SUCCESS && uvo_aq_set_pf_context(&hw, module.pf_context, nullptr) != UVO_SUCCESS) {
        _KelUvoReleaseToolsAq(Handle);
        KelDebugPrint(KEL_DEBUG_SHARED_CODE, "ERROR: Failed to set PF context for TOOLS AQ for uvo device\n");
        status = KEL_STATUS_UVO_AQ_FAILED;
    }
    KelDebugPrint(MASK_TOOLS, "Exiting %s with status 0x%X\n", __func__, status);
    return status;
}

KEL_STATUS _KelUvoReleaseToolsAq(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    LogEntry(__func__, *context);
    if (IsBlankFlash(*context)) {
        LogBlank(Handle);
        return KEL_SUCCESS;
    }
    uvo_hw& hw = context->hw;
    uvo_module_state& module = context->module;
    if (hw.tools_aq == 0) {
        return KEL_SUCCESS;
    }
    if (hw.tools_q_in_csr != 0) {
        if (module.tools_q_holds == 1) {
            bool pending = false;
            KEL_STATUS status = CheckMailbox(Handle, &pending);
            if (status != KEL_SUCCESS) {
                return status;
            }
            // While this library owns the mailbox only it starts commands, so one still in
            // flight is its own that timed out. The marker goes back all the same: kept, it
            // would shut every agent out until its stamp went stale, long after the
            // firmware let go; the pending bit keeps them off until then.
            if (pending) {
                KelDebugPrint(MASK_CSR,
                              "A timed-out command is still in the firmware mailbox: its ownership is given back\n");
            }
            status = _KelUvoWriteRegister(Handle, REG_OWNER, OWNER_FREE);
            if (status != KEL_SUCCESS) {
                return status;
            }
        }
        if (module.tools_q_holds > 0) {
            module.tools_q_holds--;
        }
        return KEL_SUCCESS;
    }

    if (module.cq_running[0] == 0) {
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    uint32_t length = 0;
    KEL_STATUS status = _KelUvoReadRegister(Handle, REG_TOOLS_SQ_LEN, &length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint64_t base = 0;
    status = ReadToolsQueueBase(Handle, &base);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (base != hw.adminq.sq.desc_buf.pa || (length & LEN_CONFIGURED) == 0) {
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    if (module.tools_q_holds - 1 > 0) {
        module.tools_q_holds--;
        return KEL_SUCCESS;
    }
    module.tools_q_holds = 0;
    // Left unconfigured for the next owner: receive ring first, then the send ring.
    const uint32_t registers[] = {hw.adminq.rq.len, hw.adminq.rq.tail, hw.adminq.rq.head,
                                  hw.adminq.sq.len, hw.adminq.sq.tail, hw.adminq.sq.head};
    for (uint32_t reg : registers) {
        _KelUvoWriteRegister(Handle, reg, 0);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoSendAdminQCmd(KEL_ADAPTER_HANDLE Handle, void* Descriptor, uint32_t DescriptorSize, void* Buffer,
                                uint32_t BufferSize, uint8_t)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Descriptor == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_hw& hw = context->hw;
    const bool aqRunning = context->module.cq_running[0] != 0;
    if (hw.tools_aq == 0) {
        uint32_t length = 0;
        const KEL_STATUS read = _KelUvoReadRegister(Handle, REG_PF_SQ_LEN, &length);
        if (DescriptorSize != DESCRIPTOR_SIZE) {
            return KEL_INVALID_PARAMETER;
        }
        if (read != KEL_SUCCESS || (length & LEN_ENABLE) == 0 || !aqRunning) {
            return KEL_STATUS_UVO_NOT_READY;
        }
        return SendOnAdminPath(Handle, *context, Descriptor, Buffer, BufferSize);
    }

    const KEL_STATUS acquired = _KelUvoAcquireToolsAq(Handle);
    if (acquired != KEL_SUCCESS) {
        return DescriptorSize != DESCRIPTOR_SIZE ? KEL_INVALID_PARAMETER : acquired;
    }
    uint32_t value = 0;
    const bool csr = hw.tools_q_in_csr != 0;
    const KEL_STATUS read = _KelUvoReadRegister(Handle, csr ? REG_CSR_ENABLE : REG_TOOLS_SQ_LEN, &value);
    const bool ready = read == KEL_SUCCESS && (value & (csr ? CSR_ENABLED : LEN_ENABLE)) != 0;
    KEL_STATUS status = KEL_SUCCESS;
    if (DescriptorSize != DESCRIPTOR_SIZE) {
        status = KEL_INVALID_PARAMETER;
    } else if (!ready || !aqRunning) {
        status = KEL_STATUS_UVO_NOT_READY;
    } else {
        status = SendOnAdminPath(Handle, *context, Descriptor, Buffer, BufferSize);
    }
    _KelUvoReleaseToolsAq(Handle);
    return status;
}
