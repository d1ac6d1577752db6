// The admin-queue and control-queue slots of module 7: the library's queue numbers mapped
// onto the hardware layer's queue infos and types, and the running flags the rest of the
// module consults.
#include <array>
#include <cstring>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

constexpr uint32_t MASK_QUEUE = 0x200;
constexpr uint32_t MASK_QUEUE_ENTRY = 0x10200;
constexpr uint32_t DESCRIPTOR_SIZE = sizeof(uvo_aq_desc);
constexpr uint32_t EVENT_BUFFER_SIZE = 4096;
constexpr uint32_t AQ_INIT_ATTEMPTS = 10;
constexpr uint32_t AQ_RETRY_DELAY_MS = 100;
constexpr uint32_t REG_PF_SQ_LEN = 0x80200;
constexpr uint32_t REG_PF_RQ_LEN = 0x80280;

// One library queue type: which queue info of `uvo_hw` (and running flag) it uses, and the
// hardware layer's queue type that brings it up.
struct QUEUE_ROW {
    uint32_t Index;
    uint32_t HardwareType;
};
constexpr std::array<QUEUE_ROW, UVO_LIB_CQ_COUNT> QUEUE_ROWS = {{
    {0, UVO_CTL_Q_ADMIN},
    {2, UVO_CTL_Q_MAILBOX},
    {0, UVO_CTL_Q_QMV_FW},
    {1, UVO_CTL_Q_QMV_SB},
    {3, UVO_CTL_Q_QTD_FW},
    {4, UVO_CTL_Q_QSK_FW},
    {5, UVO_CTL_Q_QSK_SB},
    {6, UVO_CTL_Q_IPSEC_SB},
}};

const QUEUE_ROW* RowOf(uint32_t Type)
{
    if (Type < 1 || Type > UVO_LIB_CQ_COUNT) {
        return nullptr;
    }
    return &QUEUE_ROWS[Type - 1];
}

uvo_ctl_q_info* InfoAt(uvo_hw& Hw, uint32_t Index)
{
    uvo_ctl_q_info* const infos[UVO_CQ_COUNT] = {&Hw.adminq,  &Hw.sbq,     &Hw.mailboxq, &Hw.qtd_fwq,
                                                 &Hw.qsk_fwq, &Hw.qsk_sbq, &Hw.ipsec_sbq};
    return Index < UVO_CQ_COUNT ? infos[Index] : nullptr;
}

// Takes one event of a receive queue into the caller's descriptor and buffer.
KEL_STATUS ReceiveEvent(uvo_hw& Hw, uvo_ctl_q_info* Queue, void* Descriptor, void* Buffer, uint32_t BufferSize,
                        uint16_t* Pending)
{
    auto* eventBuffer = static_cast<uint8_t*>(KEL_ALLOCATE(EVENT_BUFFER_SIZE));
    if (eventBuffer == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(eventBuffer, 0, EVENT_BUFFER_SIZE);
    uvo_rq_event_info event{};
    event.buf_capacity = static_cast<uint16_t>(EVENT_BUFFER_SIZE);
    event.event_buffer = eventBuffer;
    uint16_t pending = 0;
    const int result = uvo_clean_rq_elem(&Hw, Queue, &event, &pending);
    std::memcpy(Descriptor, &event.desc, DESCRIPTOR_SIZE);
    if (Buffer != nullptr && BufferSize != 0) {
        const uint32_t length = event.copied_len < BufferSize ? event.copied_len : BufferSize;
        std::memcpy(Buffer, eventBuffer, length);
    }
    if (Pending != nullptr) {
        *Pending = pending;
    }
    KEL_FREE(eventBuffer);
    if (result == UVO_ERR_AQ_NO_WORK) {
        return KEL_STATUS_UVO_NO_EVENT;
    }
    return result == UVO_SUCCESS ? KEL_SUCCESS : KEL_STATUS_UVO_AQ_FAILED;
}

}  // namespace

bool _KelUvoIsControlQRunning(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    const QUEUE_ROW* row = RowOf(Type);
    return context != nullptr && row != nullptr && context->module.cq_running[row->Index] != 0;
}

uvo_ctl_q_info* _KelUvoGetControlQInfo(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    const QUEUE_ROW* row = RowOf(Type);
    return context != nullptr && row != nullptr ? InfoAt(context->hw, row->Index) : nullptr;
}

KEL_STATUS _KelUvoInitializeAdminQ(KEL_ADAPTER_HANDLE Handle, uint32_t EntryCount)
{
    KelDebugPrint(MASK_QUEUE_ENTRY, "Entering %s\n", __func__);
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_hw& hw = context->hw;
    uvo_module_state& module = context->module;
    if (module.cq_running[0] != 0) {
        KelDebugPrint(MASK_QUEUE, "ERROR: Failed to initialize AQ - AQ is already running\n");
        return KEL_STATUS_UVO_AQ_RUNNING;
    }
    if ((Handle->InitFlags & UVO_INIT_ANY_QUEUE_USE) == 0) {
        KelDebugPrint(MASK_QUEUE,
                      "ERROR: Failed to initialize AQ - adapter is in ZERO init or Driver Less mode\n");
        return KEL_STATUS_UVO_AQ_INIT_FAILED;
    }
    hw.adminq.send_entries = static_cast<uint16_t>(EntryCount);
    hw.adminq.recv_entries = static_cast<uint16_t>(EntryCount);
    int result = UVO_SUCCESS;
    for (uint32_t attempt = 1; attempt <= AQ_INIT_ATTEMPTS; attempt++) {
        result = uvo_init_ctrlq(&hw, UVO_CTL_Q_ADMIN);
        if (result != UVO_SUCCESS) {
            // A half-configured queue must not stay enabled in the device.
            _KelUvoWriteRegister(Handle, REG_PF_SQ_LEN, 0);
            _KelUvoWriteRegister(Handle, REG_PF_RQ_LEN, 0);
            break;
        }
        KelDebugPrint(MASK_QUEUE, "Checking Adming Queue alive\n");
        result = uvo_aq_get_fw_ver(&hw, nullptr);
        if (result != UVO_ERR_AQ_FW_CRITICAL) {
            break;
        }
        uvo_shutdown_ctrlq(&hw, UVO_CTL_Q_ADMIN, true);
        KelDelayMilliseconds(AQ_RETRY_DELAY_MS);
        KelDebugPrint(MASK_QUEUE, "FW critical error while checking Admin Queue. Retry %d...\n",
                      static_cast<int>(attempt));
    }
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_QUEUE, "ERROR: Failed to initialize Admin Queue (HW status: 0x%x)\n",
                      static_cast<uint32_t>(result));
        return KEL_STATUS_UVO_AQ_INIT_FAILED;
    }
    KelDebugPrint(MASK_QUEUE, "Admin Queue initialized successfully\n");
    module.cq_running[0] = 1;
    module.aq_initialized_once = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoShutdownAdminQ(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context != nullptr && context->module.cq_running[0] != 0 && context->hw.tools_q_in_csr == 0) {
        uvo_shutdown_all_ctrlq(&context->hw, true);
        context->module.cq_running[0] = 0;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoResetAdminQ(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context != nullptr) {
        uvo_clean_sq(&context->hw, &context->hw.adminq);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReceiveAdminQEvent(KEL_ADAPTER_HANDLE Handle, void* Descriptor, uint32_t DescriptorSize,
                                     void* Buffer, uint32_t BufferSize, uint16_t* Pending)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (context->hw.tools_q_in_csr != 0 || Descriptor == nullptr || DescriptorSize != DESCRIPTOR_SIZE) {
        return KEL_INVALID_PARAMETER;
    }
    return ReceiveEvent(context->hw, &context->hw.adminq, Descriptor, Buffer, BufferSize, Pending);
}

KEL_STATUS _KelUvoInitializeControlQ(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t EntryCount)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const QUEUE_ROW* row = RowOf(Type);
    if (row != nullptr && context->module.cq_running[row->Index] != 0) {
        KelDebugPrint(MASK_QUEUE, "ERROR: Failed to initialize ControlQ - Queue is already running\n");
        return KEL_STATUS_UVO_AQ_RUNNING;
    }
    if ((Handle->InitFlags & UVO_INIT_ANY_QUEUE_USE) == 0) {
        KelDebugPrint(MASK_QUEUE,
                      "ERROR: Failed to initialize ControlQ - adapter is in ZERO init or Driver Less mode\n");
        return KEL_STATUS_UVO_AQ_INIT_FAILED;
    }
    if (row == nullptr) {
        KelDebugPrint(MASK_QUEUE, "ERROR: Invalid Control Queue selected! \n");
        return KEL_STATUS_UVO_AQ_INIT_FAILED;
    }
    uvo_ctl_q_info* queue = InfoAt(context->hw, row->Index);
    queue->send_entries = static_cast<uint16_t>(EntryCount);
    queue->recv_entries = static_cast<uint16_t>(EntryCount);
    const int result = uvo_init_ctrlq(&context->hw, row->HardwareType);
    if (result != UVO_SUCCESS) {
        _KelUvoWriteRegister(Handle, queue->sq.len, 0);
        _KelUvoWriteRegister(Handle, queue->rq.len, 0);
        KelDebugPrint(MASK_QUEUE, "ERROR: Failed to initialize Control Queue (HW status: %s (%s))\n",
                      _KelUvoStatusToString(result), _KelUvoLastAqErrorText(Handle));
        return result == UVO_ERR_FW_API_VER ? KEL_STATUS_UVO_AQ_API_VERSION : KEL_STATUS_UVO_AQ_INIT_FAILED;
    }
    KelDebugPrint(MASK_QUEUE, "Admin Queue %d initialized successfully\n", static_cast<int>(Type));
    context->module.aq_initialized_once = 1;
    context->module.cq_running[row->Index] = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoShutdownControlQ(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // An unknown type has no running flag, so it counts as not running.
    const QUEUE_ROW* row = RowOf(Type);
    if (row == nullptr || context->module.cq_running[row->Index] == 0) {
        return KEL_STATUS_UVO_AQ_INIT_FAILED;
    }
    uvo_shutdown_ctrlq(&context->hw, InfoAt(context->hw, row->Index)->queue_type, true);
    context->module.cq_running[row->Index] = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoSendControlQCmd(KEL_ADAPTER_HANDLE Handle, uint32_t Type, void* Descriptor,
                                  uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    const QUEUE_ROW* row = RowOf(Type);
    if (context == nullptr || row == nullptr) {
        return KEL_STATUS_UVO_NOT_READY;
    }
    uvo_ctl_q_info* queue = InfoAt(context->hw, row->Index);
    uint32_t length = 0;
    const KEL_STATUS read = _KelUvoReadRegister(Handle, queue->sq.len, &length);
    if (DescriptorSize != DESCRIPTOR_SIZE || Descriptor == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (context->module.cq_running[row->Index] == 0 || read != KEL_SUCCESS || (length & queue->sq.len_enable_bit) == 0) {
        return KEL_STATUS_UVO_CQ_NOT_RUNNING;
    }
    auto* desc = static_cast<uvo_aq_desc*>(Descriptor);
    const int result =
        uvo_sq_send_cmd(&context->hw, queue, desc, Buffer, static_cast<uint16_t>(BufferSize), nullptr);
    if (result == UVO_ERR_AQ_ERROR) {
        KelDebugPrint(MASK_QUEUE, "ERROR: Admin Queue command failed (AQ retval: 0x%X)\n", desc->retval);
    }
    return _KelUvoMapSendStatus(result);
}

KEL_STATUS _KelUvoResetControlQ(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    uvo_ctl_q_info* queue = _KelUvoGetControlQInfo(Handle, Type);
    if (queue == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_clean_sq(&_KelUvoGetContext(Handle)->hw, queue);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReceiveControlQEvent(KEL_ADAPTER_HANDLE Handle, uint32_t Type, void* Descriptor,
                                       uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize,
                                       uint16_t* Pending)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const QUEUE_ROW* row = RowOf(Type);
    if (context->hw.tools_q_in_csr != 0 || row == nullptr || Descriptor == nullptr ||
        DescriptorSize != DESCRIPTOR_SIZE) {
        return KEL_INVALID_PARAMETER;
    }
    if (context->module.cq_running[row->Index] == 0) {
        return KEL_STATUS_UVO_CQ_NOT_RUNNING;
    }
    return ReceiveEvent(context->hw, InfoAt(context->hw, row->Index), Descriptor, Buffer, BufferSize, Pending);
}

bool _KelUvoIsControlQSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    return _KelUvoGetContext(Handle) != nullptr && (Type == 1 || Type == 5);
}
