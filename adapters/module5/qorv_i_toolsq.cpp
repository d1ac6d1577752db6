// Module 5's admin-command roads at the module level: ownership of the Tools queue shared
// with other management software (the marker is this process's ring address in the base
// registers with the enable bit set), the admin- and control-queue slots, the wait for a
// firmware event, and the one table of shared-code results as library statuses, with
// the texts of the shared-code statuses.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_register.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t MASK_AQ = 0x200;
constexpr uint32_t MASK_AQ_ENTRY = 0x10200;
constexpr uint32_t MASK_TOOLS = 0x40;
constexpr uint32_t MASK_EVENT_ERROR = 0xC0000;

constexpr uint32_t DESCRIPTOR_SIZE = sizeof(qorv_aq_desc);
constexpr uint32_t EVENT_BUFFER_SIZE = 4096;
constexpr uint32_t LENGTH_BUSY_BITS = 0xF0000000;  // enable and the three error bits
constexpr uint32_t REG_TOOLS_PF_NUMBER = 0x9C4F8;
constexpr uint32_t TOOLS_PF_MASK = 0xF;
constexpr uint32_t CONTROL_QUEUE_ADMIN = 1;

constexpr uint32_t EVENT_DRAIN_MS = 10;
constexpr uint32_t EVENT_EMPTY_WAIT_MS = 100;
constexpr uint32_t EVENT_STEP_MS = 2;

// One row per road and shared-code result; ANY_FAILURE closes each road.
constexpr qorv_status ANY_FAILURE = INT32_MIN;
struct AQ_STATUS_ROW {
    QORV_AQ_ROAD Road;
    qorv_status Result;
    KEL_STATUS Status;
    const char* Message;  // printed with the row's detail, or null
};
constexpr const char* INITIALIZE_FAILED = "ERROR: Failed to initialize Admin Queue (HW status: 0x%x)\n";
constexpr AQ_STATUS_ROW AQ_STATUS_ROWS[] = {
    {QORV_AQ_ROAD::Send, QORV_STATUS_SUCCESS, KEL_SUCCESS, nullptr},
    {QORV_AQ_ROAD::Send, QORV_STATUS_ADMIN_QUEUE_TIMEOUT, KEL_STATUS_QORV_AQ_TIMEOUT, "ERROR: Send Admin Queue timeout\n"},
    {QORV_AQ_ROAD::Send, QORV_STATUS_ADMIN_QUEUE_ERROR, KEL_STATUS_QORV_AQ_FAILED,
     "ERROR: Admin Queue command failed (AQ retval: 0x%X)\n"},
    {QORV_AQ_ROAD::Send, QORV_STATUS_ADMIN_QUEUE_CRITICAL, KEL_STATUS_QORV_AQ_CRITICAL,
     "ERROR: Admin Queue critical error (AQ retval: 0x%X)\n"},
    {QORV_AQ_ROAD::Send, ANY_FAILURE, KEL_STATUS_QORV_AQ_HW_ERROR,
     "ERROR: Send Admin Queue command failed (HW error 0x%X)\n"},
    {QORV_AQ_ROAD::Initialize, QORV_STATUS_SUCCESS, KEL_SUCCESS, nullptr},
    {QORV_AQ_ROAD::Initialize, QORV_STATUS_WRONG_FW_API_VERSION, KEL_STATUS_QORV_AQ_API_VERSION, INITIALIZE_FAILED},
    {QORV_AQ_ROAD::Initialize, ANY_FAILURE, KEL_STATUS_QORV_AQ_INIT_FAILED, INITIALIZE_FAILED},
    {QORV_AQ_ROAD::ReceiveEvent, QORV_STATUS_SUCCESS, KEL_SUCCESS, nullptr},
    {QORV_AQ_ROAD::ReceiveEvent, QORV_STATUS_ADMIN_QUEUE_NO_WORK, KEL_STATUS_QORV_NO_EVENT, nullptr},
    {QORV_AQ_ROAD::ReceiveEvent, ANY_FAILURE, KEL_STATUS_QORV_AQ_FAILED, nullptr},
    {QORV_AQ_ROAD::Discovery, QORV_STATUS_SUCCESS, KEL_SUCCESS, nullptr},
    {QORV_AQ_ROAD::Discovery, QORV_STATUS_ADMIN_QUEUE_CRITICAL, KEL_STATUS_QORV_AQ_CRITICAL, nullptr},
    {QORV_AQ_ROAD::Discovery, ANY_FAILURE, KEL_STATUS_QORV_AQ_FAILED, nullptr},
};

uint32_t ReadRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

// The send ring's base as the Tools registers hold it, high word first.
bool ToolsBaseIsOurs(KEL_ADAPTER_HANDLE Handle, const qorv_hw& Hw)
{
    const uint64_t base = uint64_t{ReadRegister(Handle, QORV_TOOLS_ADMINQ_REGS.asq_base_high)} << 32 |
                          ReadRegister(Handle, QORV_TOOLS_ADMINQ_REGS.asq_base_low);
    return base == Hw.aq.asq.desc_buf.pa;
}

uint64_t NowMs() { return KelGetTimeNanoseconds() / 1000000; }

// The register that tells whether the queue in use is enabled.
uint32_t SendLengthRegister(const qorv_hw& Hw)
{
    return Hw.use_tools_aq != 0 ? QORV_TOOLS_ADMINQ_REGS.asq_len : QORV_PF_ADMINQ_REGS.asq_len;
}

bool ArgumentsValid(uint32_t DescriptorSize, const void* Buffer, uint32_t BufferSize)
{
    return DescriptorSize == DESCRIPTOR_SIZE && (Buffer != nullptr) == (BufferSize != 0) && BufferSize <= UINT16_MAX;
}

KEL_STATUS SendThroughSharedCode(qorv_hw& Hw, void* Descriptor, void* Buffer, uint32_t BufferSize, bool Asynchronous)
{
    auto* desc = static_cast<qorv_aq_desc*>(Descriptor);
    qorv_asq_cmd_details details{};
    if (Asynchronous) {
        details.cookie = uint64_t{desc->cookie_high} << 32 | desc->cookie_low;
        details.async = 1;
        details.postpone = 1;
    }
    const qorv_status result = qorv_asq_send_command(&Hw, desc, Buffer, static_cast<uint16_t>(BufferSize), &details);
    const uint32_t detail = result == QORV_STATUS_ADMIN_QUEUE_ERROR || result == QORV_STATUS_ADMIN_QUEUE_CRITICAL
                                ? desc->retval
                                : static_cast<uint32_t>(result);
    return _KelQorvMapAqStatus(QORV_AQ_ROAD::Send, result, detail);
}

}  // namespace

// ======================================================================== statuses

KEL_STATUS _KelQorvMapAqStatus(QORV_AQ_ROAD Road, qorv_status Status, uint32_t Detail)
{
    for (const AQ_STATUS_ROW& row : AQ_STATUS_ROWS) {
        if (row.Road == Road && (row.Result == Status || (row.Result == ANY_FAILURE && Status != QORV_STATUS_SUCCESS))) {
            if (row.Message != nullptr) {
                KelDebugPrint(MASK_AQ, row.Message, Detail);
            }
            return row.Status;
        }
    }
    return KEL_STATUS_QORV_AQ_FAILED;
}

const char* _KelQorvGetSharedCodeStatusText(qorv_status Status)
{
    for (const qorv_status_text& entry : qorv_status_texts) {
        if (entry.status == Status) {
            return entry.text.data();
        }
    }
    return QORV_STATUS_TEXT_UNKNOWN.data();
}

// ======================================================================== Tools queue

void _KelQorvSetToolsQueuePfNumber(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t value = ReadRegister(Handle, REG_TOOLS_PF_NUMBER) & ~TOOLS_PF_MASK;
    KelWriteMacRegister32(Handle, REG_TOOLS_PF_NUMBER, value | (_KelQorvGetPfId(Handle) & TOOLS_PF_MASK));
}

KEL_STATUS _KelQorvAcquireToolsAq(KEL_ADAPTER_HANDLE Handle, bool SetPfContext)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_hw& hw = context->hw;
    qorv_module_state& module = context->module;
    // Every register access would itself be a driver request: the native road owns no ring.
    if (_KelQorvIsNativeConnected(Handle)) {
        if (hw.use_tools_aq != 0) {
            module.tools_q_count++;
        }
        return KEL_SUCCESS;
    }
    if (hw.use_tools_aq == 0) {
        return KEL_SUCCESS;
    }
    if (module.aq_running == 0) {
        const KEL_STATUS status = KelInitializeAdminQ(Handle, hw.aq.num_arq_entries);
        if (status == KEL_STATUS_QORV_TOOLS_AQ_IN_USE) {
            return KEL_STATUS_QORV_NOT_OWNER;
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    const uint32_t length = ReadRegister(Handle, QORV_TOOLS_ADMINQ_REGS.asq_len);
    if ((length & LENGTH_BUSY_BITS) != 0) {
        if (!ToolsBaseIsOurs(Handle, hw)) {
            return KEL_STATUS_QORV_NOT_OWNER;
        }
        if ((length & QORV_AQ_LEN_ENABLE) != 0) {
            module.tools_q_count++;
            return KEL_SUCCESS;
        }
    }
    // Free, or ours with only error bits left: the rings are programmed again.
    qorv_resume_aq(&hw);
    _KelQorvSetToolsQueuePfNumber(Handle);
    if (SetPfContext && qorv_aq_set_pf_context(&hw, _KelQorvGetPfId(Handle), nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_TOOLS, "ERROR: Failed to set PF context for TOOLS AQ\n");
    }
    module.tools_q_count++;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvReleaseToolsAq(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_module_state& module = context->module;
    if (_KelQorvIsNativeConnected(Handle)) {
        return KEL_SUCCESS;
    }
    if (module.aq_running == 0 || context->hw.use_tools_aq == 0) {
        return KEL_STATUS_QORV_NOT_OWNER;
    }
    const uint32_t length = ReadRegister(Handle, QORV_TOOLS_ADMINQ_REGS.asq_len);
    if (!ToolsBaseIsOurs(Handle, context->hw) || (length & LENGTH_BUSY_BITS) == 0) {
        return KEL_STATUS_QORV_NOT_OWNER;
    }
    if (module.tools_q_count - 1 > 0) {
        module.tools_q_count--;
        return KEL_SUCCESS;
    }
    // The last hold: the queue is left disabled for other tools.
    module.tools_q_count = 0;
    const qorv_adminq_regs& regs = QORV_TOOLS_ADMINQ_REGS;
    for (uint32_t reg : {regs.arq_len, regs.arq_tail, regs.arq_head, regs.asq_len, regs.asq_tail, regs.asq_head}) {
        KelWriteMacRegister32(Handle, reg, 0);
    }
    return KEL_SUCCESS;
}

// ======================================================================== admin queue slots

KEL_STATUS _KelQorvInitializeAdminQ(KEL_ADAPTER_HANDLE Handle, uint32_t EntryCount)
{
    KelDebugPrint(MASK_AQ_ENTRY, "Entering %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_hw& hw = context->hw;
    qorv_module_state& module = context->module;
    if (module.aq_running != 0) {
        KelDebugPrint(MASK_AQ, "ERROR: Failed to initialize AQ - AQ is already running\n");
        return KEL_STATUS_QORV_AQ_RUNNING;
    }
    if ((Handle->InitFlags & QORV_INIT_ANY_QUEUE_USE) == 0 || KelIsDriverlessMode()) {
        KelDebugPrint(MASK_AQ, "ERROR: Failed to initialize AQ - adapter is in ZERO init or Driver Less mode\n");
        return KEL_STATUS_QORV_AQ_INIT_FAILED;
    }
    if (hw.use_tools_aq != 0) {
        if ((ReadRegister(Handle, QORV_TOOLS_ADMINQ_REGS.asq_len) & LENGTH_BUSY_BITS) != 0) {
            KelDebugPrint(MASK_AQ, "ERROR: Failed to initialize Tools AQ - AQ is in use\n");
            return KEL_STATUS_QORV_TOOLS_AQ_IN_USE;
        }
        _KelQorvSetToolsQueuePfNumber(Handle);
    }
    hw.aq.num_arq_entries = static_cast<uint16_t>(EntryCount);
    hw.aq.num_asq_entries = static_cast<uint16_t>(EntryCount);
    const qorv_status result = qorv_init_adminq(&hw);
    if (result != QORV_STATUS_SUCCESS) {
        KelWriteMacRegister32(Handle, QORV_TOOLS_ADMINQ_REGS.asq_len, 0);
        KelWriteMacRegister32(Handle, QORV_TOOLS_ADMINQ_REGS.arq_len, 0);
        return _KelQorvMapAqStatus(QORV_AQ_ROAD::Initialize, result, static_cast<uint32_t>(result));
    }
    KelDebugPrint(MASK_AQ, "Admin Queue initialized successfully\n");
    module.aq_running = 1;
    module.aq_initialized_once = 1;
    if (hw.use_tools_aq != 0) {
        // With no hold counted this disables the queue until the next take.
        _KelQorvReleaseToolsAq(Handle);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvShutdownAdminQ(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_module_state& module = context->module;
    if (module.tools_q_count > 0) {
        module.tools_q_count = 1;
        _KelQorvReleaseToolsAq(Handle);
    }
    if (module.aq_running == 0) {
        return KEL_SUCCESS;
    }
    if (qorv_shutdown_adminq(&context->hw) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_AQ, "Failed to stop Admin Queue\n");
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    module.aq_running = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvSendAdminQCmd(KEL_ADAPTER_HANDLE Handle, void* Descriptor, uint32_t DescriptorSize, void* Buffer,
                                 uint32_t BufferSize, uint8_t Flags)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_hw& hw = context->hw;
    // The native driver runs the command on its own queue: no ring of ours to check.
    if (KelIsDriverlessMode()) {
        if (!ArgumentsValid(DescriptorSize, Buffer, BufferSize)) {
            return KEL_INVALID_PARAMETER;
        }
        return SendThroughSharedCode(hw, Descriptor, Buffer, BufferSize, Flags != 0);
    }
    QorvToolsAqHold tools(Handle);
    if (hw.use_tools_aq != 0) {
        const KEL_STATUS status = tools.Take();
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    const uint32_t length = ReadRegister(Handle, SendLengthRegister(hw));
    if (!ArgumentsValid(DescriptorSize, Buffer, BufferSize)) {
        return KEL_INVALID_PARAMETER;
    }
    if (context->module.aq_running == 0 || (length & QORV_AQ_LEN_ENABLE) == 0) {
        return KEL_STATUS_QORV_NOT_READY;
    }
    return SendThroughSharedCode(hw, Descriptor, Buffer, BufferSize, Flags != 0);
}

KEL_STATUS _KelQorvResetAdminQ(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    QorvToolsAqHold tools(Handle);
    const KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    qorv_clean_asq(&context->hw);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvReceiveAdminQEvent(KEL_ADAPTER_HANDLE Handle, void* Descriptor, uint32_t DescriptorSize,
                                      void* Buffer, uint32_t BufferSize, uint16_t* Pending)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Descriptor == nullptr || DescriptorSize != DESCRIPTOR_SIZE) {
        return KEL_INVALID_PARAMETER;
    }
    auto* message = static_cast<uint8_t*>(KEL_ALLOCATE(EVENT_BUFFER_SIZE));
    if (message == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(message, 0, EVENT_BUFFER_SIZE);
    KEL_STATUS status = KEL_SUCCESS;
    {
        QorvToolsAqHold tools(Handle);
        status = tools.Take();
        if (status == KEL_SUCCESS) {
            qorv_arq_event_info event{};
            event.buf_len = EVENT_BUFFER_SIZE;
            event.msg_buf = message;
            const qorv_status result = qorv_clean_arq_element(&context->hw, &event, Pending);
            std::memcpy(Descriptor, &event.desc, DESCRIPTOR_SIZE);
            if (Buffer != nullptr && BufferSize != 0) {
                std::memcpy(Buffer, message, std::min(BufferSize, EVENT_BUFFER_SIZE));
            }
            status = _KelQorvMapAqStatus(QORV_AQ_ROAD::ReceiveEvent, result, 0);
        }
    }
    KEL_FREE(message);
    return status;
}

// ---- the control-queue forms: queue 1 is the admin queue, there is no other ----

KEL_STATUS _KelQorvInitializeControlQ(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t EntryCount)
{
    return Type == CONTROL_QUEUE_ADMIN ? _KelQorvInitializeAdminQ(Handle, EntryCount) : KEL_INVALID_PARAMETER;
}

KEL_STATUS _KelQorvShutdownControlQ(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    return Type == CONTROL_QUEUE_ADMIN ? _KelQorvShutdownAdminQ(Handle) : KEL_INVALID_PARAMETER;
}

KEL_STATUS _KelQorvSendControlQCmd(KEL_ADAPTER_HANDLE Handle, uint32_t Type, void* Descriptor, uint32_t DescriptorSize,
                                   void* Buffer, uint32_t BufferSize)
{
    return Type == CONTROL_QUEUE_ADMIN ? _KelQorvSendAdminQCmd(Handle, Descriptor, DescriptorSize, Buffer, BufferSize, 0)
                                       : KEL_INVALID_PARAMETER;
}

KEL_STATUS _KelQorvResetControlQ(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    return Type == CONTROL_QUEUE_ADMIN ? _KelQorvResetAdminQ(Handle) : KEL_INVALID_PARAMETER;
}

KEL_STATUS _KelQorvReceiveControlQEvent(KEL_ADAPTER_HANDLE Handle, uint32_t Type, void* Descriptor,
                                        uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize, uint16_t* Pending)
{
    return Type == CONTROL_QUEUE_ADMIN
               ? _KelQorvReceiveAdminQEvent(Handle, Descriptor, DescriptorSize, Buffer, BufferSize, Pending)
               : KEL_INVALID_PARAMETER;
}

bool _KelQorvIsControlQSupported(KEL_ADAPTER_HANDLE, uint32_t Type) { return Type == CONTROL_QUEUE_ADMIN; }

// ======================================================================== events

KEL_STATUS _KelQorvWaitForAqEvent(KEL_ADAPTER_HANDLE Handle, uint16_t Opcode, uint32_t TimeoutMs, void* Descriptor,
                                  uint32_t DescriptorSize)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering function %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_hw& hw = context->hw;
    const bool drain = TimeoutMs == 0;
    const uint64_t limit = drain ? EVENT_DRAIN_MS : TimeoutMs;
    const uint64_t start = NowMs();
    KEL_STATUS status = KEL_STATUS_QORV_AQ_TIMEOUT;
    std::array<uint8_t, EVENT_BUFFER_SIZE> message{};
    for (;;) {
        qorv_arq_event_info event{};
        event.buf_len = EVENT_BUFFER_SIZE;
        event.msg_buf = message.data();
        uint16_t pending = 0;
        const qorv_status result = qorv_clean_arq_element(&hw, &event, &pending);
        if (result == QORV_STATUS_ADMIN_QUEUE_NO_WORK) {
            if (drain) {
                status = KEL_STATUS_QORV_NO_EVENT;
                if (NowMs() - start >= limit || pending == 0) {
                    break;
                }
                continue;
            }
            KelDelayMilliseconds(EVENT_EMPTY_WAIT_MS);
            status = NowMs() - start >= limit ? KEL_STATUS_QORV_AQ_TIMEOUT : KEL_STATUS_QORV_NO_EVENT;
            if (pending != 0) {
                continue;
            }
            KelDelayMilliseconds(EVENT_STEP_MS);
            if (NowMs() - start >= limit) {
                break;
            }
            continue;
        }
        if (result == QORV_STATUS_SUCCESS && event.desc.opcode == Opcode) {
            std::memcpy(Descriptor, &event.desc, std::min(DescriptorSize, DESCRIPTOR_SIZE));
            status = event.desc.retval == 0 ? KEL_SUCCESS : KEL_STATUS_QORV_AQ_FAILED;
            break;
        }
        if (result != QORV_STATUS_SUCCESS) {
            KelDebugPrint(MASK_EVENT_ERROR, "%s - SC error %d on AQ (0x%X) \n", __func__, result,
                          hw.aq.arq_last_status);
            if (event.desc.opcode == Opcode) {
                status = KEL_STATUS_QORV_AQ_FAILED;
                break;
            }
        }
        // A foreign event is discarded.
        if (NowMs() - start >= limit) {
            if (!drain) {
                status = KEL_STATUS_QORV_AQ_TIMEOUT;
            }
            break;
        }
        if (pending != 0) {
            continue;
        }
        if (drain) {
            break;
        }
        KelDelayMilliseconds(EVENT_STEP_MS);
        if (NowMs() - start >= limit) {
            break;
        }
    }
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Function %s returned status 0x%X\n", __func__, status);
    return status;
}
