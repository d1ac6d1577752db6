// The diagnostic engine's queues: ring and buffer allocation in device DMA memory, the
// transmit queue added in firmware with its packed context, the receive context written
// to the device, queue selection, descriptor types, resource methods and freeing.
#include "adapters/module7/uvo_txrx.h"

#include <algorithm>
#include <cstring>

#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_lan.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/keltxpool.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_TXRX = 0x18;
constexpr uint32_t MASK_QUEUE = 0x20;
constexpr uint32_t MASK_ALLOCATION = 0x200000;

constexpr uint32_t DEFAULT_TX_COUNT = 128;
constexpr uint32_t DEFAULT_RX_COUNT = 64;
constexpr uint32_t DEFAULT_POOL_BUFFERS = 128;
// The context's count field holds 13 bits: the largest multiple of 8 below 8192.
constexpr uint32_t MAX_RING_COUNT = 8184;
constexpr uint32_t RING_ALIGNMENT = 4096;
constexpr uint32_t BUFFER_ALIGNMENT = 4096;
constexpr uint32_t HEAD_WB_SIZE = 4;
constexpr uint32_t HEAD_WB_ALIGNMENT = 16;
constexpr uint32_t MAX_BUFFER_SIZE = 9728;
constexpr uint32_t RX_POLLS = 21;
constexpr uint32_t RX_POLL_MS = 5;
constexpr uint32_t NO_BUFFER = 0xFFFFFFFF;
constexpr uint32_t ANY_COUNT = 0xFFFFFFFF;
constexpr uint16_t MAIN_VSI_HANDLE = 0;
constexpr uint16_t LAST_SEND_EXISTS = 13;
constexpr uint32_t SUPPORTED_TX_METHODS = UVO_METHOD_DESCRIPTOR_WB | UVO_METHOD_HEAD_WB | UVO_METHOD_COMPLETION_QUEUE;
constexpr uint32_t SUPPORTED_RX_METHODS = UVO_METHOD_DESCRIPTOR_WB;

// The ring count for a request: 0 and "any" give the default, a count the context
// cannot hold gives 0 (refused).
uint32_t RingCount(uint32_t Requested, uint32_t Default)
{
    if (Requested == 0 || Requested == ANY_COUNT) {
        return Default;
    }
    return Requested > MAX_RING_COUNT ? 0 : (Requested + 7) & ~7u;
}

bool CountAcceptable(uint32_t Requested) { return Requested == ANY_COUNT || Requested <= MAX_RING_COUNT; }

uint32_t BufferSize() { return std::min(KelGetMaxDmaAllocationSize(), MAX_BUFFER_SIZE); }

void* AllocateDma(KEL_ADAPTER_HANDLE Handle, uint32_t Bytes, uint32_t Alignment, uint64_t* Physical)
{
    return _KelAllocateDeviceDmaMemory(Handle, Bytes, Alignment, Physical, __FILE__, __LINE__);
}

void FreeDma(KEL_ADAPTER_HANDLE Handle, void*& Address)
{
    if (Address != nullptr) {
        _KelFreeDeviceDmaMemory(Handle, Address, __FILE__, __LINE__);
        Address = nullptr;
    }
}

template <typename T>
void FreePlain(T*& Pointer)
{
    if (Pointer != nullptr) {
        KEL_FREE(Pointer);
        Pointer = nullptr;
    }
}

// The ring and its companions; the record keeps its firmware IDs.
void FreeTransmitMemory(KEL_ADAPTER_HANDLE Handle, uvo_tx_queue_control& Control)
{
    FreeDma(Handle, Control.ring);
    Control.ring_physical = 0;
    FreePlain(Control.shadow);
    FreeDma(Handle, Control.head_wb);
    Control.head_wb_physical = 0;
    FreePlain(Control.buffer_index);
    Control.count = 0;
}

void FreeReceiveMemory(KEL_ADAPTER_HANDLE Handle, uvo_rx_queue_control& Control)
{
    FreeDma(Handle, Control.ring);
    Control.ring_physical = 0;
    if (Control.buffer_virtual != nullptr) {
        for (uint32_t slot = 0; slot < Control.buffer_count; slot++) {
            FreeDma(Handle, Control.buffer_virtual[slot]);
        }
    }
    FreePlain(Control.buffer_virtual);
    FreePlain(Control.buffer_physical);
    FreePlain(Control.shadow);
    Control.buffer_count = 0;
    Control.count = 0;
}

bool AllocateTransmitMemory(KEL_ADAPTER_HANDLE Handle, uvo_tx_queue_control& Control, uint32_t Count)
{
    KelDebugPrint(MASK_TXRX, "TX Resources allocated %d\n", static_cast<int>(Count));
    Control.ring = AllocateDma(Handle, Count * UVO_DESC_SIZE, RING_ALIGNMENT, &Control.ring_physical);
    if (Control.ring == nullptr) {
        KelDebugPrint(MASK_ALLOCATION, "ERROR: Tx Desc (DMA) alloc failed\n");
        return false;
    }
    Control.count = Count;
    KelDebugPrint(MASK_TXRX, "TX Desc ring: v0x%p (p0x%16llx)\n", Control.ring,
                  static_cast<unsigned long long>(Control.ring_physical));
    Control.shadow = static_cast<uint8_t*>(KEL_ALLOCATE(Count * UVO_DESC_SIZE));
    if (Control.shadow == nullptr) {
        KelDebugPrint(MASK_ALLOCATION, "ERROR: Tx Desc (cache) alloc failed\n");
        return false;
    }
    std::memset(Control.shadow, 0, Count * UVO_DESC_SIZE);
    Control.buffer_index = static_cast<uint32_t*>(KEL_ALLOCATE(Count * sizeof(uint32_t)));
    if (Control.buffer_index == nullptr) {
        KelDebugPrint(MASK_ALLOCATION, "ERROR: Tx Buffer Index table alloc failed\n");
        return false;
    }
    std::fill_n(Control.buffer_index, Count, NO_BUFFER);
    if (Control.head_wb == nullptr) {
        Control.head_wb = AllocateDma(Handle, HEAD_WB_SIZE, HEAD_WB_ALIGNMENT, &Control.head_wb_physical);
        if (Control.head_wb == nullptr) {
            KelDebugPrint(MASK_ALLOCATION, "ERROR: Tx Head WB alloc failed\n");
            return false;
        }
        KelDebugPrint(MASK_TXRX, "TX head writeback: v0x%p, p0x%llx\n", Control.head_wb,
                      static_cast<unsigned long long>(Control.head_wb_physical));
    }
    return true;
}

bool AllocateReceiveMemory(KEL_ADAPTER_HANDLE Handle, uvo_rx_queue_control& Control, uint32_t Count)
{
    if (Control.ring == nullptr) {
        KelDebugPrint(MASK_TXRX, "RX Resources allocated %d\n", static_cast<int>(Count));
        Control.ring = AllocateDma(Handle, Count * UVO_DESC_SIZE, RING_ALIGNMENT, &Control.ring_physical);
        if (Control.ring == nullptr) {
            KelDebugPrint(MASK_ALLOCATION, "ERROR: Rx Desc (DMA) alloc failed\n");
            return false;
        }
        Control.count = Count;
        KelDebugPrint(MASK_TXRX, "RX Desc ring: v0x%p (p0x%016llx)\n", Control.ring,
                      static_cast<unsigned long long>(Control.ring_physical));
        Control.shadow = static_cast<uint8_t*>(KEL_ALLOCATE(Count * UVO_DESC_SIZE));
        if (Control.shadow == nullptr) {
            KelDebugPrint(MASK_ALLOCATION, "ERROR: Rx Desc (cache) alloc failed\n");
            return false;
        }
        std::memset(Control.shadow, 0, Count * UVO_DESC_SIZE);
    }
    if (Control.buffer_virtual != nullptr) {
        return true;
    }
    const uint32_t buffers = Control.count;
    Control.buffer_physical = static_cast<uint64_t*>(KEL_ALLOCATE(buffers * sizeof(uint64_t)));
    if (Control.buffer_physical == nullptr) {
        KelDebugPrint(MASK_ALLOCATION, "ERROR: Rx Buffer (physical ptr table) alloc failed\n");
        return false;
    }
    std::fill_n(Control.buffer_physical, buffers, 0);
    Control.buffer_virtual = static_cast<void**>(KEL_ALLOCATE(buffers * sizeof(void*)));
    if (Control.buffer_virtual == nullptr) {
        KelDebugPrint(MASK_ALLOCATION, "ERROR: Rx Buffer (virtual ptr table) alloc failed\n");
        return false;
    }
    std::fill_n(Control.buffer_virtual, buffers, nullptr);
    Control.buffer_count = buffers;
    const uint32_t size = BufferSize();
    for (uint32_t slot = 0; slot < buffers; slot++) {
        Control.buffer_virtual[slot] = AllocateDma(Handle, size, BUFFER_ALIGNMENT, &Control.buffer_physical[slot]);
        if (Control.buffer_virtual[slot] == nullptr) {
            KelDebugPrint(MASK_ALLOCATION, "ERROR: Rx Buffer (DMA) alloc failed\n");
            return false;
        }
        KelKMemset(Control.buffer_virtual[slot], 0, size);
        KelDebugPrint(MASK_TXRX, "RX Buffer memory: v0x%p (p0x%llx)\n", Control.buffer_virtual[slot],
                      static_cast<unsigned long long>(Control.buffer_physical[slot]));
    }
    return true;
}

// The three checks of the per-queue allocations, each answered with 0 and logged with
// the allocation's name.
uvo_txrx_state* EngineForAllocation(KEL_ADAPTER_HANDLE Handle, bool Transmit, const char* Caller)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_TXRX, "%s ERROR: Invalid adapter handle\n", Caller);
        return nullptr;
    }
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr) {
        KelDebugPrint(MASK_TXRX,
                      Transmit ? "%s ERROR: Interface pointer is NULL.\n" : "%s ERROR: Interface pointer is NULL\n",
                      Caller);
        return nullptr;
    }
    if ((Transmit ? static_cast<void*>(engine->tx_queues) : static_cast<void*>(engine->rx_queues)) == nullptr) {
        KelDebugPrint(MASK_TXRX, Transmit ? "%s ERROR: TxControl array was not allocated and is NULL\n"
                                          : "%s ERROR: RxControl array was not allocated and is NULL\n",
                      Caller);
        return nullptr;
    }
    return engine;
}

KEL_STATUS _KelUvoAllocateTransmitResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t Queue)
{
    uvo_txrx_state* engine = EngineForAllocation(Handle, true, __func__);
    if (engine == nullptr) {
        return KEL_SUCCESS;
    }
    uvo_tx_queue_control& control = engine->tx_queues[Queue];
    if (control.ring != nullptr) {
        return KEL_SUCCESS;
    }
    const uint32_t count = RingCount(Count, DEFAULT_TX_COUNT);
    if (count == 0) {
        return KEL_INVALID_PARAMETER;
    }
    if (!AllocateTransmitMemory(Handle, control, count)) {
        KelDebugPrint(MASK_ALLOCATION, "ERROR: TX Recource allocation failed.\n");
        FreeTransmitMemory(Handle, control);
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoAllocateReceiveResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t Queue)
{
    uvo_txrx_state* engine = EngineForAllocation(Handle, false, __func__);
    if (engine == nullptr) {
        return KEL_SUCCESS;
    }
    uvo_rx_queue_control& control = engine->rx_queues[Queue];
    const uint32_t count = RingCount(Count, DEFAULT_RX_COUNT);
    if (count == 0) {
        return KEL_INVALID_PARAMETER;
    }
    if (!AllocateReceiveMemory(Handle, control, count)) {
        KelDebugPrint(MASK_ALLOCATION, "ERROR: RX Recource allocation failed.\n");
        FreeReceiveMemory(Handle, control);
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    return KEL_SUCCESS;
}

// One field of a context source record, at the place its table row gives.
void PutField(uint8_t* Record, const uvo_ctx_ele* Table, uint32_t Row, uint64_t Value)
{
    std::memcpy(Record + Table[Row].offset, &Value, Table[Row].size_of);
}

// Rows of the transmit LAN context this engine fills (the others stay 0).
enum TlanRow : uint32_t {
    TLAN_BASE = 0,
    TLAN_PORT = 1,
    TLAN_PF = 3,
    TLAN_VM_TYPE = 5,
    TLAN_VSI = 6,
    TLAN_CQ_MODE = 11,
    TLAN_CQ_ID = 15,
    TLAN_QUEUE = 16,
    TLAN_COUNT = 19,
    TLAN_ROW_21 = 21,
    TLAN_ROW_23 = 23,
};
constexpr uint64_t TLAN_PF_OWNED = 2;

// Rows of the receive context.
enum RlanRow : uint32_t {
    RLAN_HEAD = 0,
    RLAN_BASE = 2,
    RLAN_QLEN = 3,
    RLAN_DBUF = 4,
    RLAN_HBUF = 5,
    RLAN_DTYPE = 6,
    RLAN_DSIZE = 7,
    RLAN_CRCSTRIP = 8,
    RLAN_HSPLIT = 10,
    RLAN_RXMAX = 13,
    RLAN_LOW_THRESHOLD = 18,
};
constexpr uint32_t RLAN_RECORD_SIZE = 43;
constexpr uint32_t TLAN_RECORD_SIZE = 49;

uint32_t DescriptorStep(const uvo_rx_queue_control& Control) { return Control.descriptor_type == 1 ? 2 : 1; }

// Writes ring slot Slot's read descriptor for buffer Slot (and zeros the rest of a 32-byte one).
void ArmReceiveDescriptor(uvo_rx_queue_control& Control, uint32_t Slot, uint64_t HeaderAddress)
{
    const uint32_t step = DescriptorStep(Control);
    uint8_t descriptor[2 * UVO_DESC_SIZE] = {};
    std::memcpy(descriptor, &Control.buffer_physical[Slot], sizeof(uint64_t));
    std::memcpy(descriptor + 8, &HeaderAddress, sizeof(uint64_t));
    KelUtoKMemcpy(static_cast<uint8_t*>(Control.ring) + Slot * UVO_DESC_SIZE, descriptor, step * UVO_DESC_SIZE);
}

bool ReceiveQueueEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    uint32_t value = 0;
    _KelUvoReadRegister(Handle, UVO_REG_RX_CONTROL + 4 * Queue, &value);
    return (value & UVO_RX_CONTROL_ENABLED) != 0;
}

// Turns a receive queue on or off and waits for the device to agree.
KEL_STATUS SwitchReceiveQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, bool Enable)
{
    const uint32_t reg = UVO_REG_RX_CONTROL + 4 * Queue;
    uint32_t value = 0;
    _KelUvoReadRegister(Handle, reg, &value);
    if (((value & UVO_RX_CONTROL_ENABLED) != 0) == Enable) {
        return KEL_SUCCESS;
    }
    value = Enable ? value | UVO_RX_CONTROL_ENABLE : value & ~UVO_RX_CONTROL_ENABLE;
    _KelUvoWriteRegister(Handle, reg, value);
    for (uint32_t poll = 0; poll < RX_POLLS; poll++) {
        KelDelayMilliseconds(RX_POLL_MS);
        if (ReceiveQueueEnabled(Handle, Queue) == Enable) {
            return KEL_SUCCESS;
        }
    }
    KelDebugPrint(MASK_TXRX,
                  Enable ? "ERROR: Could not enable Rx queue no %d, although tried for 100 milliseconds\n"
                         : "ERROR: Could not disable Rx queue no %d, although tried for 100 milliseconds\n",
                  static_cast<int>(Queue));
    return KEL_STATUS_UVO_QUEUE_ENABLE_FAILED;
}

KEL_STATUS _KelUvoFreeTransmitResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    uvo_tx_queue_control& control = context->module.txrx.tx_queues[Queue];
    if (control.teid != 0 && context->hw.port_info != nullptr) {
        const uint16_t handles[1] = {0};
        const uint16_t ids[1] = {control.queue_id};
        const uint32_t teids[1] = {control.teid};
        if (uvo_disable_lan_txqs(context->hw.port_info, MAIN_VSI_HANDLE, 0, 1, handles, ids, teids, UVO_NO_RESET, 0,
                                 nullptr) != UVO_SUCCESS) {
            KelDebugPrint(MASK_TXRX, "Failed to disable Queue # %d in FW.\n", static_cast<int>(Queue));
        }
        control.teid = 0;
        control.queue_id = 0;
    }
    KelDebugPrint(MASK_TXRX, "Freeing TX descriptors.\n");
    KelDebugPrint(MASK_TXRX, "Freeing TX Head write-back memory.\n");
    FreeTransmitMemory(Handle, control);
    return KEL_SUCCESS;
}

// Selects a queue, preparing its ring on first use.
template <typename Prepare>
KEL_STATUS SelectQueue(uint32_t Queue, uint32_t Count, uint32_t& Current, bool Allocated, Prepare&& Ready)
{
    if (Queue >= Count) {
        return KEL_INVALID_PARAMETER;
    }
    Current = Queue;
    return Allocated ? KEL_SUCCESS : Ready();
}

template <typename Control>
KEL_STATUS CopyQueueRecord(const Control* Queues, uint32_t Count, uint32_t Queue, void* Record)
{
    if (Queues == nullptr || Record == nullptr || Queue >= Count) {
        return KEL_INVALID_PARAMETER;
    }
    std::memcpy(Record, &Queues[Queue], sizeof(Control));
    return KEL_SUCCESS;
}

const char* MethodText(uint32_t Method)
{
    switch (Method) {
    case UVO_METHOD_DEFAULT:
        return "Setting %s resource calculation method to default\n";
    case UVO_METHOD_DESCRIPTOR_WB:
        return "Setting %s resource calculation method to descriptor writeback\n";
    default:
        return "Setting %s resource calculation method to head writeback\n";
    }
}

}  // namespace

uvo_txrx_state* _KelUvoTxRxOf(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    return context != nullptr ? &context->module.txrx : nullptr;
}

KEL_STATUS _KelUvoAllocateQueueControls(uvo_txrx_state& Engine)
{
    // One spare record each, so that a queue count of 0 still has an array.
    Engine.tx_queues = static_cast<uvo_tx_queue_control*>(
        KEL_ALLOCATE(sizeof(uvo_tx_queue_control) * (Engine.tx_queue_count + 1)));
    Engine.rx_queues = static_cast<uvo_rx_queue_control*>(
        KEL_ALLOCATE(sizeof(uvo_rx_queue_control) * (Engine.rx_queue_count + 1)));
    if (Engine.tx_queues == nullptr || Engine.rx_queues == nullptr) {
        _KelUvoFreeQueueControls(Engine);
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(Engine.tx_queues, 0, sizeof(uvo_tx_queue_control) * (Engine.tx_queue_count + 1));
    std::memset(Engine.rx_queues, 0, sizeof(uvo_rx_queue_control) * (Engine.rx_queue_count + 1));
    return KEL_SUCCESS;
}

void _KelUvoFreeQueueControls(uvo_txrx_state& Engine)
{
    FreePlain(Engine.tx_queues);
    FreePlain(Engine.rx_queues);
}

KEL_STATUS _KelUvoGetMaxPacketSize(KEL_ADAPTER_HANDLE Handle, uint32_t* MaxPacketSize)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    Handle->MaxPacketSize = BufferSize();
    if (MaxPacketSize != nullptr) {
        *MaxPacketSize = Handle->MaxPacketSize;
    }
    return KEL_SUCCESS;
}

// ---- allocation ----

KEL_STATUS _KelUvoAllocateTransmitResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr) {
        return KEL_SUCCESS;
    }
    if (!CountAcceptable(Count)) {
        return KEL_INVALID_PARAMETER;
    }
    if (Handle->TransmitPool.Buffers == nullptr) {
        const uint32_t buffers =
            Count != 0 && Count != ANY_COUNT ? Count : std::max(DEFAULT_POOL_BUFFERS, engine->tx_queue_count);
        const KEL_STATUS status = _KelAllocateTransmitBuffers(Handle, buffers, BufferSize(), BUFFER_ALIGNMENT);
        if (status != KEL_SUCCESS && status != KEL_STATUS_PARTIAL_ALLOCATION) {
            return status;
        }
    }
    if (engine->tx_queues == nullptr) {
        return KEL_SUCCESS;
    }
    for (uint32_t queue = 0; queue < engine->tx_queue_count; queue++) {
        const KEL_STATUS status = _KelUvoAllocateTransmitResourcesPerQueue(Handle, Count, queue);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TXRX, "ERROR: Cannot allocate resources for all queues (%d), stopped at Q %d\n",
                          static_cast<int>(engine->tx_queue_count), static_cast<int>(queue));
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoAllocateReceiveResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t)
{
    KelDebugPrint(MASK_TXRX, "Entering %s\n", __func__);
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || engine->rx_queues == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return _KelUvoAllocateReceiveResourcesPerQueue(Handle, Count, 0);
}

// ---- set-up ----

KEL_STATUS _KelUvoSetupTransmitStructuresPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || context->module.txrx.tx_queues == nullptr) {
        KelDebugPrint(MASK_TXRX, "ERROR: Tx Control not allocated.\n");
        return KEL_INVALID_PARAMETER;
    }
    uvo_hw& hw = context->hw;
    uvo_txrx_state& engine = context->module.txrx;
    uvo_tx_queue_control& control = engine.tx_queues[Queue];
    if (control.ring == nullptr) {
        KelDebugPrint(MASK_TXRX, "ERROR: Queue %d Tx Ring not allocated.\n", static_cast<int>(Queue));
        return KEL_INVALID_PARAMETER;
    }
    if (engine.tx_method == UVO_METHOD_COMPLETION_QUEUE && engine.cq_initialized == 0) {
        KelDebugPrint(MASK_TXRX, "Completion queue is not initialized\n");
        return KEL_STATUS_INITIALIZATION_FAILED;
    }
    KelKMemset(control.ring, 0, control.count * UVO_DESC_SIZE);
    std::memset(control.shadow, 0, control.count * UVO_DESC_SIZE);
    control.free = control.count;
    control.tail = 0;
    control.head = 0;
    control.cleared0 = 0;
    control.cleared1 = 0;
    std::fill_n(control.buffer_index, control.count, NO_BUFFER);

    const bool cq = engine.tx_method == UVO_METHOD_COMPLETION_QUEUE;
    uint8_t record[TLAN_RECORD_SIZE] = {};
    PutField(record, uvo_tlan_ctx_info, TLAN_BASE, control.ring_physical >> 7);
    PutField(record, uvo_tlan_ctx_info, TLAN_PORT, hw.port_info != nullptr ? hw.port_info->lport : 0);
    PutField(record, uvo_tlan_ctx_info, TLAN_PF, hw.pf_id);
    PutField(record, uvo_tlan_ctx_info, TLAN_VM_TYPE, TLAN_PF_OWNED);
    PutField(record, uvo_tlan_ctx_info, TLAN_VSI, engine.vsi_num);
    PutField(record, uvo_tlan_ctx_info, TLAN_CQ_MODE, cq ? 1 : 0);
    PutField(record, uvo_tlan_ctx_info, TLAN_CQ_ID, cq ? engine.cq_id : 0);
    PutField(record, uvo_tlan_ctx_info, TLAN_QUEUE, Queue);
    PutField(record, uvo_tlan_ctx_info, TLAN_COUNT, control.count);
    PutField(record, uvo_tlan_ctx_info, TLAN_ROW_21, 1);
    PutField(record, uvo_tlan_ctx_info, TLAN_ROW_23, 1);
    uvo_aqc_add_tx_qgrp group{};
    group.parent_teid = hw.port_info != nullptr ? hw.port_info->last_node_teid : 0;
    group.num_txqs = 1;
    group.txqs[0].txq_id = static_cast<uint16_t>(Queue);
    group.txqs[0].info[1] = 1;  // the element's valid sections
    int status = uvo_pack_ctx_fields(&hw, record, group.txqs[0].txq_ctx, uvo_tlan_ctx_info);
    if (status != UVO_SUCCESS) {
        KelDebugPrint(MASK_TXRX, "Cannot set CTX: %s (%s)\n", _KelUvoStatusToString(status),
                      _KelUvoLastAqErrorText(Handle));
        return KEL_STATUS_UVO_NO_QUEUES;
    }
    status = uvo_enable_lan_txq(hw.port_info, MAIN_VSI_HANDLE, 0, 0, 1, &group, sizeof(group), nullptr);
    if (status != UVO_SUCCESS) {
        KelDebugPrint(MASK_TXRX, "Cannot add LAN txq: %s (%s)\n", _KelUvoStatusToString(status),
                      _KelUvoLastAqErrorText(Handle));
        if (!(status == UVO_ERR_AQ_ERROR && hw.adminq.last_send_status == LAST_SEND_EXISTS)) {
            return KEL_STATUS_UVO_NO_QUEUES;
        }
    }
    control.queue_id = group.txqs[0].txq_id;
    control.teid = group.txqs[0].q_teid;
    _KelUvoWriteRegister(Handle, UVO_REG_TX_HEAD + 4 * Queue, 0);
    _KelUvoWriteRegister(Handle, UVO_REG_TX_TAIL + 4 * Queue, 0);
    KelDebugPrint(MASK_TXRX, " AqData.txqs[0].tx_q_id: %d\n", control.queue_id);
    KelDebugPrint(MASK_TXRX, " AqData.txqs[0].queue_teid: %d\n", static_cast<int>(control.teid));
    KelDebugPrint(MASK_TXRX, "Setup transmit structures result: Success\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoSetupReceiveStructuresPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_TXRX, "%s ERROR: Invalid Adapter Structure.\n", __func__);
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_TXRX, "%s ERROR: Interface pointer is NULL.\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    uvo_txrx_state& engine = context->module.txrx;
    if (engine.rx_queues == nullptr) {
        KelDebugPrint(MASK_TXRX, "%s ERROR: RxControl array was not allocated and is NULL.\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    uvo_rx_queue_control& control = engine.rx_queues[Queue];
    if (control.ring == nullptr) {
        KelDebugPrint(MASK_TXRX, "%s ERROR: Queue %d Rx Ring not allocated.\n", __func__, static_cast<int>(Queue));
        return KEL_INVALID_PARAMETER;
    }
    control.ready = 0;
    const uint32_t step = DescriptorStep(control);
    const uint32_t descriptors = control.count / step;
    for (uint32_t d = 0; d < descriptors; d++) {
        ArmReceiveDescriptor(control, d * step, 0);
    }
    std::memset(control.shadow, 0, control.count * UVO_DESC_SIZE);

    if (uvo_clear_rxq_ctx(&context->hw, Queue) != UVO_SUCCESS) {
        KelDebugPrint(MASK_TXRX, "%s ERROR: Failed to clear RxQ %u context: %s\n", __func__, Queue,
                      _KelUvoStatusToString(UVO_ERR_PARAM));
    }
    const uint32_t bufferSize = BufferSize();
    uint8_t record[RLAN_RECORD_SIZE] = {};
    PutField(record, uvo_rlan_ctx_info, RLAN_HEAD, 0);
    PutField(record, uvo_rlan_ctx_info, RLAN_BASE, control.ring_physical >> 7);
    PutField(record, uvo_rlan_ctx_info, RLAN_QLEN, descriptors);
    PutField(record, uvo_rlan_ctx_info, RLAN_DBUF, bufferSize >> 7);
    PutField(record, uvo_rlan_ctx_info, RLAN_HBUF, 0);
    PutField(record, uvo_rlan_ctx_info, RLAN_DTYPE, 0);
    PutField(record, uvo_rlan_ctx_info, RLAN_DSIZE, control.descriptor_type == 1 ? 1 : 0);
    PutField(record, uvo_rlan_ctx_info, RLAN_CRCSTRIP, 1);
    PutField(record, uvo_rlan_ctx_info, RLAN_HSPLIT, 0);
    PutField(record, uvo_rlan_ctx_info, RLAN_RXMAX, bufferSize);
    PutField(record, uvo_rlan_ctx_info, RLAN_LOW_THRESHOLD, 1);
    const int written = uvo_write_rxq_ctx(&context->hw, record, Queue);
    if (written != UVO_SUCCESS) {
        KelDebugPrint(MASK_TXRX, "%s ERROR: Failed to clear RxQ %u context: %s\n", __func__, Queue,
                      _KelUvoStatusToString(written));
        return KEL_STATUS_UVO_NO_QUEUES;
    }
    control.tail = descriptors - 1;
    _KelUvoWriteRegister(Handle, UVO_REG_RX_TAIL + 4 * Queue, 0);
    _KelUvoWriteRegister(Handle, UVO_REG_RX_TAIL + 4 * Queue, control.tail);
    _KelUvoWriteRegister(Handle, UVO_REG_RX_SETUP + 4 * Queue, 1);
    const KEL_STATUS status = _KelUvoEnableRxQueue(Handle, Queue);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_TXRX, "%s ERROR - Cannot enable RX Queue: %s\n", __func__, KelGetStatusDescription(status));
        return status;
    }
    control.next = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoSetupTxRxResources(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_TXRX, "Entering %s\n", __func__);
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || engine->tx_queues == nullptr) {
        KelDebugPrint(MASK_TXRX, "ERROR: Could not setup Tx Resources (queue context).\n");
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t queue = 0; queue < engine->tx_queue_count; queue++) {
        const KEL_STATUS status = _KelUvoSetupTransmitStructuresPerQueue(Handle, queue);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TXRX, "ERROR: Could not setup Tx Resources (queue context).\n");
            return status;
        }
    }
    if (engine->rx_queues == nullptr) {
        KelDebugPrint(MASK_TXRX, "ERROR: Could not setup Rx Resources (queue context).\n");
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t queue = 0; queue < engine->rx_queue_count; queue++) {
        const KEL_STATUS status = _KelUvoSetupReceiveStructuresPerQueue(Handle, queue);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TXRX, "ERROR: Could not setup Rx Resources (queue context).\n");
            return status;
        }
    }
    return KEL_SUCCESS;
}

// ---- enabling and freeing ----

KEL_STATUS _KelUvoEnableRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue) { return SwitchReceiveQueue(Handle, Queue, true); }

KEL_STATUS _KelUvoDisableRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    return SwitchReceiveQueue(Handle, Queue, false);
}

bool _KelUvoIsQueueEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, bool Transmit)
{
    if (!Transmit) {
        return ReceiveQueueEnabled(Handle, Queue);
    }
    uint32_t value = 0;
    _KelUvoReadRegister(Handle, UVO_REG_TX_ENABLED, &value);
    return (value & 1) != 0;
}

KEL_STATUS _KelUvoFreeTransmitResources(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_TXRX, "Entering %s\n", __func__);
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t queue = 0; engine->tx_queues != nullptr && queue < engine->tx_queue_count; queue++) {
        const KEL_STATUS status = _KelUvoFreeTransmitResourcesPerQueue(Handle, queue);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TXRX, "ERROR: Could not free resources of Tx queue no %d\n", static_cast<int>(queue));
            result = status;
        }
    }
    const KEL_STATUS pool = _KelFreeTransmitBuffers(Handle);
    if (pool != KEL_SUCCESS) {
        KelDebugPrint(MASK_TXRX, "ERROR: Could not free Tx buffers.\n");
        return pool;
    }
    return result;
}

KEL_STATUS _KelUvoFreeReceiveResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || context->module.txrx.rx_queues == nullptr) {
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    if (Queue >= context->module.txrx.rx_queue_count) {
        return KEL_INVALID_PARAMETER;
    }
    if (ReceiveQueueEnabled(Handle, Queue)) {
        KelDebugPrint(MASK_TXRX,
                      "ERROR: Rx queue no %d is still enabled. Disable queue prior to freeing its resources. \n",
                      static_cast<int>(Queue));
        return KEL_STATUS_UVO_QUEUE_DISABLE_FAILED;
    }
    uvo_clear_rxq_ctx(&context->hw, Queue);
    KelDebugPrint(MASK_TXRX, "Freeing RX descriptors for Q%d.\n", static_cast<int>(Queue));
    KelDebugPrint(MASK_TXRX, "Freeing RX buffers for Q%d.\n", static_cast<int>(Queue));
    FreeReceiveMemory(Handle, context->module.txrx.rx_queues[Queue]);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoFreeReceiveResources(KEL_ADAPTER_HANDLE Handle)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || engine->rx_queues == nullptr) {
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t queue = 0; queue < engine->rx_queue_count; queue++) {
        KEL_STATUS status = _KelUvoDisableRxQueue(Handle, queue);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TXRX, "ERROR: Could not disable Rx queue no %d\n", static_cast<int>(queue));
            result = status;
            continue;
        }
        status = _KelUvoFreeReceiveResourcesPerQueue(Handle, queue);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TXRX, "ERROR: Could not free resources of Rx queue no %d\n", static_cast<int>(queue));
            result = status;
        }
    }
    return result;
}

KEL_STATUS _KelUvoSetTransmitUnit(KEL_ADAPTER_HANDLE, bool) { return KEL_SUCCESS; }
KEL_STATUS _KelUvoSetReceiveUnit(KEL_ADAPTER_HANDLE, bool) { return KEL_SUCCESS; }

// ---- queue selection and records ----

KEL_STATUS _KelUvoSetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || engine->tx_queues == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const bool allocated = Queue < engine->tx_queue_count && engine->tx_queues[Queue].ring != nullptr;
    return SelectQueue(Queue, engine->tx_queue_count, engine->current_tx_queue, allocated, [&] {
        const KEL_STATUS status = _KelUvoAllocateTransmitResourcesPerQueue(Handle, ANY_COUNT, Queue);
        return status != KEL_SUCCESS ? status : _KelUvoSetupTransmitStructuresPerQueue(Handle, Queue);
    });
}

KEL_STATUS _KelUvoSetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || engine->rx_queues == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const bool allocated = Queue < engine->rx_queue_count && engine->rx_queues[Queue].ring != nullptr;
    return SelectQueue(Queue, engine->rx_queue_count, engine->current_rx_queue, allocated, [&] {
        const KEL_STATUS status = _KelUvoAllocateReceiveResourcesPerQueue(Handle, ANY_COUNT, Queue);
        return status != KEL_SUCCESS ? status : _KelUvoSetupReceiveStructuresPerQueue(Handle, Queue);
    });
}

uint32_t _KelUvoGetTxQueueCount(KEL_ADAPTER_HANDLE Handle)
{
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    return engine != nullptr ? engine->tx_queue_count : 0;
}

uint32_t _KelUvoGetRxQueueCount(KEL_ADAPTER_HANDLE Handle)
{
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    return engine != nullptr ? engine->rx_queue_count : 0;
}

uint32_t _KelUvoGetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle)
{
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    return engine != nullptr ? engine->current_tx_queue : 0;
}

uint32_t _KelUvoGetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle)
{
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    return engine != nullptr ? engine->current_rx_queue : 0;
}

KEL_STATUS _KelUvoGetTxQueueConfig(KEL_ADAPTER_HANDLE Handle, void* Record)
{
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    return engine == nullptr ? KEL_INVALID_PARAMETER
                             : CopyQueueRecord(engine->tx_queues, engine->tx_queue_count, engine->current_tx_queue,
                                               Record);
}

KEL_STATUS _KelUvoGetRxQueueConfig(KEL_ADAPTER_HANDLE Handle, void* Record)
{
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    return engine == nullptr ? KEL_INVALID_PARAMETER
                             : CopyQueueRecord(engine->rx_queues, engine->rx_queue_count, engine->current_rx_queue,
                                               Record);
}

KEL_STATUS _KelUvoGetTxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record)
{
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    return engine == nullptr ? KEL_INVALID_PARAMETER
                             : CopyQueueRecord(engine->tx_queues, engine->tx_queue_count, Queue, Record);
}

KEL_STATUS _KelUvoGetRxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record)
{
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    return engine == nullptr ? KEL_INVALID_PARAMETER
                             : CopyQueueRecord(engine->rx_queues, engine->rx_queue_count, Queue, Record);
}

KEL_STATUS _KelUvoGetTxResourceAllocationAmount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || engine->tx_queues == nullptr || Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Count = engine->tx_queues[engine->current_tx_queue].count;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetRxResourceAllocationAmount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || engine->rx_queues == nullptr || Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Count = engine->rx_queues[engine->current_rx_queue].count;
    return KEL_SUCCESS;
}

// ---- descriptor types and resource methods ----

KEL_STATUS _KelUvoSetRxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || engine->rx_queues == nullptr || Type > 1 || engine->rx_queue_count == 0) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t queue = 0; queue < engine->rx_queue_count; queue++) {
        uvo_rx_queue_control& control = engine->rx_queues[queue];
        status = KEL_SUCCESS;
        if (control.descriptor_type == Type) {
            continue;
        }
        KelDebugPrint(MASK_QUEUE, "Setting descriptor type %d in queue %d\n", static_cast<int>(Type),
                      static_cast<int>(queue));
        control.descriptor_type = Type;
        if (control.ring != nullptr) {
            status = _KelUvoSetupReceiveStructuresPerQueue(Handle, queue);
        }
    }
    return status;
}

uint32_t _KelUvoGetRxDescriptorType(KEL_ADAPTER_HANDLE Handle)
{
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || engine->rx_queues == nullptr) {
        return 0;
    }
    const uint32_t type = engine->rx_queues[engine->current_rx_queue].descriptor_type;
    KelDebugPrint(MASK_QUEUE, "Getting RX descriptor type %d for queue %d\n", static_cast<int>(type),
                  static_cast<int>(engine->current_rx_queue));
    return type;
}

uint32_t _KelUvoGetSupportedResourceCalculationMethods(KEL_ADAPTER_HANDLE, bool Transmit)
{
    return Transmit ? SUPPORTED_TX_METHODS : SUPPORTED_RX_METHODS;
}

KEL_STATUS _KelUvoSetResourceCalculationMethod(KEL_ADAPTER_HANDLE Handle, uint32_t Method, bool Transmit)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr) {
        KelDebugPrint(MASK_TXRX, "NULL pointer passed as Adapter Handle in %s\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    const char* direction = Transmit ? "transmit" : "receive";
    if (Method == UVO_METHOD_DEFAULT || Method == UVO_METHOD_DESCRIPTOR_WB || Method == UVO_METHOD_HEAD_WB) {
        KelDebugPrint(MASK_TXRX, MethodText(Method), direction);
        if (!Transmit) {
            engine->rx_method = Method;
            return KEL_SUCCESS;
        }
        engine->tx_method = Method;
        Handle->CurrentResourceMethod = Method;
        Handle->Operations.KelGetTransmitDescriptorCountOnQueue = _KelUvoGetTransmitDescriptorCountOnQueue;
        return KEL_SUCCESS;
    }
    if (!Transmit || Method != UVO_METHOD_COMPLETION_QUEUE) {
        return KEL_INVALID_PARAMETER;
    }
    if (engine->cq_initialized == 0) {
        const uint32_t previous = engine->tx_method;
        engine->tx_method = UVO_METHOD_COMPLETION_QUEUE;
        const KEL_STATUS status = _KelUvoInitializeCompletionQueue(Handle);
        if (status != KEL_SUCCESS) {
            engine->tx_method = previous;
            KelDebugPrint(MASK_TXRX, "Completion Queue initialization failure\n");
            return status;
        }
    }
    KelDebugPrint(MASK_TXRX, "Setting transmit resource calculation method to completion queue\n");
    engine->tx_method = UVO_METHOD_COMPLETION_QUEUE;
    Handle->CurrentResourceMethod = UVO_METHOD_COMPLETION_QUEUE;
    Handle->Operations.KelGetTransmitDescriptorCountOnQueue = _KelUvoGetTransmitDescriptorCountOnQueueCq;
    return KEL_SUCCESS;
}
