// Module 5's diagnostic queues: their rings, buffers and bookkeeping in DMA memory, the
// queue contexts written into the host-memory cache, the enable and disable handshakes,
// the current queues the single-queue slots use, and the engine's part of the start.
#include "adapters/module5/qorv_txrx.h"

#include <algorithm>
#include <cstring>

#include "adapters/module5/qorv_filters.h"
#include "adapters/module5/qorv_hmc.h"
#include "adapters/module5/qorv_link.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr const char* SOURCE = "qorv_txrx";
constexpr uint32_t MASK_QUEUE = 0x18;
constexpr uint32_t MASK_RESOURCES = 0x200000;
constexpr uint32_t MASK_DESCRIPTOR_TYPE = 0x800;
constexpr uint32_t MASK_START = 0x800800;
constexpr uint32_t ENABLE_POLLS = 20;
constexpr uint32_t ENABLE_POLL_MS = 5;
constexpr uint32_t DISABLE_SETTLE_MS = 20;
constexpr uint32_t DISABLE_DONE_MS = 50;
constexpr uint32_t HEAD_WB_ALIGNMENT = 16;
constexpr uint32_t SMALL_RING = 32;
constexpr uint32_t RX_MAX_FRAME_FACTOR = 5;
constexpr uint32_t OFFLOAD_TIME_SYNC = 1u << 16;
constexpr size_t VSI_QS_HANDLE = QORV_VSI_FIRST_QS_HANDLE;
constexpr uint32_t PROMISCUOUS_ALL = 7;
constexpr uint16_t LINK_EVENT_MASK = 0x80;
constexpr uint64_t MAC_RUPSI = 0x50003;
constexpr uint32_t REG_QUEUE_INTERRUPT_LIST = 0x0003A000;  // + 4q
constexpr uint32_t QUEUE_CAUSE = 0x40001800;
constexpr uint32_t QUEUE_CAUSE_LAST = 0x47FF1800;  // next queue 0x7FF: the end of the list
constexpr uint32_t REG_VECTOR_LIST = 0x00034FFC;    // + 4 x vector
constexpr uint32_t VECTOR_CONTROL = 0x1B;

qorv_module_state* ModuleOf(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    return context != nullptr ? &context->module : nullptr;
}

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Handle, Offset, Value); }

// The enable registers count the PF's own queues from 0, as the stop's clear does; only the
// pre-disable register takes the device's absolute index.
uint32_t EnableRegister(uint32_t Queue, uint32_t Direction)
{
    return (Direction != 0 ? QORV_QTX_ENA_BASE : QORV_QRX_ENA_BASE) + 4 * Queue;
}

void* AllocateDma(KEL_ADAPTER_HANDLE Handle, uint32_t Bytes, uint32_t Alignment, uint64_t* Physical)
{
    return _KelAllocateDeviceDmaMemory(Handle, Bytes, Alignment, Physical, SOURCE, __LINE__);
}

void FreeDma(KEL_ADAPTER_HANDLE Handle, void*& Address)
{
    if (Address != nullptr) {
        _KelFreeDeviceDmaMemory(Handle, Address, SOURCE, __LINE__);
        Address = nullptr;
    }
}

template <typename T>
void FreeHeap(T*& Block)
{
    if (Block != nullptr) {
        KelFreeMemory(Block, SOURCE, __LINE__);
        Block = nullptr;
    }
}

void* AllocateHeap(size_t Bytes) { return KelAllocateMemory(static_cast<uint32_t>(Bytes), SOURCE, __LINE__); }

uint32_t BufferSize() { return std::min(KelGetMaxDmaAllocationSize(), QORV_BUFFER_SIZE); }

// Polls the enable register until its status bit is Wanted; false after the last poll.
bool PollStatus(KEL_ADAPTER_HANDLE Handle, uint32_t Register, bool Wanted)
{
    KelDelayMilliseconds(ENABLE_POLL_MS);
    for (uint32_t poll = 0;; poll++) {
        if (((Read(Handle, Register) & QORV_QUEUE_ENA_STATUS) != 0) == Wanted) {
            return true;
        }
        if (poll == ENABLE_POLLS) {
            return false;
        }
        KelDelayMilliseconds(ENABLE_POLL_MS);
    }
}

void PreDisable(KEL_ADAPTER_HANDLE Handle, uint32_t Absolute, uint32_t Bit)
{
    const uint32_t offset = QORV_QTX_PRE_QDIS + 4 * (Absolute / 128);
    const uint32_t value = (Read(Handle, offset) & ~QORV_PRE_QDIS_INDEX) | (Absolute % 128) | Bit;
    Write(Handle, offset, value);
}

void FreeReceiveMemory(KEL_ADAPTER_HANDLE Handle, qorv_rx_queue_control& Control)
{
    FreeDma(Handle, Control.ring);
    Control.ring_physical = 0;
    if (Control.buffer_virtual != nullptr) {
        for (uint32_t i = 0; i < Control.buffer_count; i++) {
            FreeDma(Handle, Control.buffer_virtual[i]);
        }
    }
    FreeHeap(Control.buffer_virtual);
    FreeHeap(Control.buffer_physical);
    FreeHeap(Control.shadow);
    Control.buffer_count = 0;
}

// Both buffer arrays of Entries entries and Count buffers; false frees nothing of the ring.
bool AllocateReceiveBuffers(KEL_ADAPTER_HANDLE Handle, qorv_rx_queue_control& Control, uint32_t Count, uint32_t Entries)
{
    Control.buffer_physical = static_cast<uint64_t*>(AllocateHeap(sizeof(uint64_t) * Entries));
    Control.buffer_virtual = static_cast<void**>(AllocateHeap(sizeof(void*) * Entries));
    if (Control.buffer_physical == nullptr || Control.buffer_virtual == nullptr || Count == 0) {
        KelDebugPrint(MASK_RESOURCES, "RX buffers count is zero - skipping allocation.\n");
        return false;
    }
    std::memset(Control.buffer_physical, 0, sizeof(uint64_t) * Entries);
    std::memset(Control.buffer_virtual, 0, sizeof(void*) * Entries);
    Control.buffer_count = Count;
    for (uint32_t i = 0; i < Count; i++) {
        Control.buffer_virtual[i] = AllocateDma(Handle, BufferSize(), QORV_RING_ALIGNMENT, &Control.buffer_physical[i]);
        if (Control.buffer_virtual[i] == nullptr) {
            KelDebugPrint(MASK_RESOURCES, "_KelQorvAllocateReceiveResourcesPerQueue: Rx Buffer Alloc Failed\n");
            return false;
        }
        KelKMemset(Control.buffer_virtual[i], 0, BufferSize());
    }
    return true;
}

KEL_STATUS AllocateTransmitPool(KEL_ADAPTER_HANDLE Handle, uint32_t Amount)
{
    if (Handle->TransmitPool.BufferCount != 0) {
        return KEL_SUCCESS;
    }
    const uint32_t count =
        Amount != 0 && Amount != 0xFFFFFFFF ? Amount : std::max(QORV_DEFAULT_DESCRIPTORS, KelGetTxQueueCount(Handle));
    const KEL_STATUS status = _KelAllocateTransmitBuffers(Handle, count, BufferSize(), 0);
    return status == KEL_STATUS_PARTIAL_ALLOCATION ? KEL_SUCCESS : status;
}

// The current queue of a direction: the set-current slots' shared steps.
template <typename Control, typename Allocate, typename Setup>
KEL_STATUS SetCurrentQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, Control* Records, uint32_t Count,
                           uint32_t& Current, uint32_t Direction, Allocate&& AllocateQueue, Setup&& SetupQueue)
{
    if (Records == nullptr || Queue >= Count) {
        return KEL_INVALID_PARAMETER;
    }
    Current = Queue;
    KEL_STATUS status = KEL_SUCCESS;
    if (Records[Queue].ring == nullptr) {
        status = AllocateQueue();
        if (status != KEL_SUCCESS) {
            return status;  // a queue without its ring and context is never enabled
        }
        SetupQueue();
    }
    if ((Read(Handle, EnableRegister(Queue, Direction)) & QORV_QUEUE_ENA_STATUS) == 0) {
        return _KelQorvEnableQueue(Handle, Queue, Direction, 0);
    }
    return status;
}

}  // namespace

qorv_tx_queue_control* _KelQorvTxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    qorv_module_state* module = ModuleOf(Handle);
    return module != nullptr && module->tx_queues != nullptr && Queue < module->tx_queue_count ? &module->tx_queues[Queue]
                                                                                                 : nullptr;
}

qorv_rx_queue_control* _KelQorvRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    qorv_module_state* module = ModuleOf(Handle);
    return module != nullptr && module->rx_queues != nullptr && Queue < module->rx_queue_count ? &module->rx_queues[Queue]
                                                                                                 : nullptr;
}

// ======================================================================== enable and disable

KEL_STATUS _KelQorvEnableQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Direction, uint32_t)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t absolute = _KelQorvGetAbsoluteQueueIndex(Handle, Queue);
    const uint32_t offset = EnableRegister(Queue, Direction);
    if ((Read(Handle, offset) & QORV_QUEUE_ENA_STATUS) != 0 && context->hw.is_fpga == 0) {
        return KEL_SUCCESS;
    }
    if (Direction == 1) {
        PreDisable(Handle, absolute, QORV_PRE_QDIS_CLEAR);
    }
    Write(Handle, offset, Read(Handle, offset) | QORV_QUEUE_ENA_REQUEST);
    if (!PollStatus(Handle, offset, true)) {
        KelDebugPrint(MASK_QUEUE,
                      "Error in the _KelQorvEnableQueue: Could not enable the %s queue no %u, (global queue index %u), "
                      "although tried for %u milliseconds\n",
                      Direction != 0 ? "Tx" : "Rx", Queue, absolute, ENABLE_POLLS * ENABLE_POLL_MS);
        return KEL_STATUS_QORV_QUEUE_ENABLE_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvDisableQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Direction, uint32_t)
{
    if (_KelQorvGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t absolute = _KelQorvGetAbsoluteQueueIndex(Handle, Queue);
    const uint32_t offset = EnableRegister(Queue, Direction);
    if ((Read(Handle, offset) & QORV_QUEUE_ENA_STATUS) == 0) {
        return KEL_SUCCESS;
    }
    if (Direction == 1) {
        PreDisable(Handle, absolute, QORV_PRE_QDIS_SET);
        KelDelayMilliseconds(DISABLE_SETTLE_MS);
    }
    Write(Handle, offset, Read(Handle, offset) & ~QORV_QUEUE_ENA_REQUEST);
    const bool done = PollStatus(Handle, offset, false);
    if (!done) {
        KelDebugPrint(MASK_QUEUE,
                      "Error in the _KelQorvDisableQueue: Could not disable the %s queue no %u, (global queue index %u), "
                      "although tried for %u milliseconds\n",
                      Direction != 0 ? "Tx" : "Rx", Queue, absolute, ENABLE_POLLS * ENABLE_POLL_MS);
    }
    KelDelayMilliseconds(DISABLE_DONE_MS);
    return done ? KEL_SUCCESS : KEL_STATUS_QORV_QUEUE_DISABLE_FAILED;
}

KEL_STATUS _KelQorvDisableRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue) { return _KelQorvDisableQueue(Handle, Queue, 0, 0); }

bool _KelQorvIsQueueEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, bool Transmit)
{
    const uint32_t offset = EnableRegister(Queue, Transmit ? 1 : 0);
    return (Read(Handle, offset) & QORV_QUEUE_ENA_STATUS) != 0;
}

// ======================================================================== resources

KEL_STATUS _KelQorvAllocateTransmitResources(KEL_ADAPTER_HANDLE Handle, uint32_t Amount, uint32_t)
{
    const KEL_STATUS pool = AllocateTransmitPool(Handle, Amount);
    if (pool != KEL_SUCCESS) {
        return pool;
    }
    return _KelQorvTxQueue(Handle, 0) != nullptr ? _KelQorvAllocateTransmitResourcesPerQueue(Handle, Amount, 0) : pool;
}

KEL_STATUS _KelQorvAllocateReceiveResources(KEL_ADAPTER_HANDLE Handle, uint32_t Amount, uint32_t)
{
    return _KelQorvRxQueue(Handle, 0) != nullptr ? _KelQorvAllocateReceiveResourcesPerQueue(Handle, Amount, 0)
                                                 : KEL_INVALID_PARAMETER;
}

KEL_STATUS _KelQorvAllocateTransmitResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Amount, uint32_t Queue)
{
    qorv_tx_queue_control* control = _KelQorvTxQueue(Handle, Queue);
    if (control == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    if (control->ring != nullptr) {
        return KEL_SUCCESS;
    }
    const bool fixed = Amount == 0 || Amount == 0xFFFFFFFF;
    const uint32_t count = fixed ? QORV_DEFAULT_DESCRIPTORS : (Amount + 31) / 32 * 32;
    KelDebugPrint(MASK_RESOURCES, "_KelQorvAllocateTransmitResourcesPerQueue: AllocationAmount is %d\n",
                  static_cast<int>(fixed ? QORV_DEFAULT_DESCRIPTORS : Amount));
    if (count == 0) {
        KelDebugPrint(MASK_RESOURCES, "TX descriptor count is zero - skipping allocation.\n");
        _KelQorvFreeTransmitResourcesPerQueue(Handle, Queue);
        return KEL_STATUS_QORV_ALLOCATION_FAILED;
    }
    control->count = count;
    control->ring = AllocateDma(Handle, count * QORV_DESCRIPTOR_SIZE, QORV_RING_ALIGNMENT, &control->ring_physical);
    control->shadow = static_cast<uint8_t*>(AllocateHeap(size_t{count} * QORV_DESCRIPTOR_SIZE));
    control->buffer_index = static_cast<uint32_t*>(AllocateHeap(sizeof(uint32_t) * count));
    if (control->head_wb == nullptr) {
        control->head_wb = AllocateDma(Handle, sizeof(uint32_t), HEAD_WB_ALIGNMENT, &control->head_wb_physical);
    }
    if (control->ring == nullptr || control->shadow == nullptr || control->buffer_index == nullptr ||
        control->head_wb == nullptr) {
        _KelQorvFreeTransmitResourcesPerQueue(Handle, Queue);
        return KEL_STATUS_QORV_ALLOCATION_FAILED;
    }
    std::memset(control->shadow, 0, size_t{count} * QORV_DESCRIPTOR_SIZE);
    std::fill_n(control->buffer_index, count, KEL_NO_TRANSMIT_BUFFER);
    KelDebugPrint(MASK_RESOURCES, "TX descriptor ring at physical addr: 0x%08X'%08X\n",
                  static_cast<uint32_t>(control->ring_physical >> 32), static_cast<uint32_t>(control->ring_physical));
    KelDebugPrint(MASK_RESOURCES, "TX head writeback at physical addr: 0x%08X'%08X\n",
                  static_cast<uint32_t>(control->head_wb_physical >> 32),
                  static_cast<uint32_t>(control->head_wb_physical));
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvAllocateReceiveResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Amount, uint32_t Queue)
{
    qorv_rx_queue_control* control = _KelQorvRxQueue(Handle, Queue);
    if (control == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    const uint32_t amount = Amount == 0 || Amount == 0xFFFFFFFF ? QORV_DEFAULT_DESCRIPTORS : Amount;
    if (control->ring != nullptr) {
        if (control->buffer_virtual != nullptr) {
            return KEL_SUCCESS;
        }
    } else {
        const uint32_t count = amount <= SMALL_RING ? amount : (amount + 31) / 32 * 32;
        control->count = count;
        if (count != 0) {
            control->ring = AllocateDma(Handle, count * QORV_DESCRIPTOR_SIZE, QORV_RING_ALIGNMENT, &control->ring_physical);
            control->shadow = static_cast<uint8_t*>(AllocateHeap(size_t{count} * QORV_DESCRIPTOR_SIZE));
        }
        if (control->ring == nullptr || control->shadow == nullptr) {
            KelDebugPrint(MASK_RESOURCES, "RX buffers count is zero - skipping allocation.\n");
            _KelQorvFreeReceiveResourcesPerQueue(Handle, Queue);
            return KEL_STATUS_QORV_ALLOCATION_FAILED;
        }
        std::memset(control->shadow, 0, size_t{count} * QORV_DESCRIPTOR_SIZE);
        KelDebugPrint(MASK_RESOURCES, "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                      static_cast<uint32_t>(control->ring_physical >> 32),
                      static_cast<uint32_t>(control->ring_physical));
    }
    if (!AllocateReceiveBuffers(Handle, *control, control->count, std::max(control->count, amount))) {
        _KelQorvFreeReceiveResourcesPerQueue(Handle, Queue);
        return KEL_STATUS_QORV_ALLOCATION_FAILED;
    }
    return KEL_SUCCESS;
}

// The target's own buffers go first and at most the source's buffers move, so that
// nothing is read past the source's arrays or left behind.
KEL_STATUS _KelQorvMoveReceiveResources(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t SourceQueue)
{
    qorv_module_state* module = ModuleOf(Handle);
    qorv_rx_queue_control* target = _KelQorvRxQueue(Handle, Queue);
    qorv_rx_queue_control* source = _KelQorvRxQueue(Handle, SourceQueue);
    if (module == nullptr || target == nullptr || source == nullptr || target == source) {
        return KEL_STATUS_QORV_ALLOCATION_FAILED;
    }
    if (target->ring == nullptr) {
        *target = *source;
        *source = {};
    } else {
        const uint32_t moved = std::min(target->buffer_count, source->buffer_count);
        bool done = source->buffer_virtual != nullptr && moved != 0;
        if (!done) {
            KelDebugPrint(MASK_RESOURCES, "RX buffers count is zero - skipping allocation.\n");
        } else {
            for (uint32_t i = 0; i < target->buffer_count; i++) {
                FreeDma(Handle, target->buffer_virtual[i]);
            }
            for (uint32_t i = 0; i < moved; i++) {
                target->buffer_virtual[i] = source->buffer_virtual[i];
                target->buffer_physical[i] = source->buffer_physical[i];
                source->buffer_virtual[i] = nullptr;
                if (target->buffer_virtual[i] == nullptr) {
                    KelDebugPrint(MASK_RESOURCES, "KelQorvAllocateReceiveResources: Rx Buffer Alloc Failed\n");
                    done = false;
                    break;
                }
                KelKMemset(target->buffer_virtual[i], 0, BufferSize());
            }
            target->buffer_count = moved;
        }
        if (!done) {
            FreeReceiveMemory(Handle, *target);
            *target = {};
            return KEL_STATUS_QORV_ALLOCATION_FAILED;
        }
        FreeReceiveMemory(Handle, *source);
        *source = {};
    }
    _KelQorvSetupRxQueue(Handle, Queue);
    module->current_rx_queue = Queue;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvFreeTransmitResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    qorv_tx_queue_control* control = _KelQorvTxQueue(Handle, Queue);
    if (context == nullptr || control == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    if (_KelQorvIsQueueEnabled(Handle, Queue, true)) {
        KelDebugPrint(MASK_RESOURCES,
                      "Error in _KelQorvFreeTransmitResourcesPerQueue: Tx queue no %d is still enabled. Disable queue "
                      "prior to freeing its resources. \n",
                      static_cast<int>(Queue));
        return KEL_STATUS_QORV_QUEUE_DISABLE_FAILED;
    }
    if (context->module.lan_hmc_ready != 0) {
        qorv_clear_lan_tx_queue_context(&context->hw, static_cast<uint16_t>(Queue));
    }
    if (control->ring != nullptr) {
        KelDebugPrint(MASK_RESOURCES, "Freeing TX descriptors.\n");
    }
    FreeDma(Handle, control->ring);
    control->ring_physical = 0;
    FreeHeap(control->shadow);
    if (control->head_wb != nullptr) {
        KelDebugPrint(MASK_RESOURCES, "Freeing TX Head write-back memory.\n");
    }
    FreeDma(Handle, control->head_wb);
    control->head_wb_physical = 0;
    FreeHeap(control->buffer_index);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvFreeReceiveResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    qorv_rx_queue_control* control = _KelQorvRxQueue(Handle, Queue);
    if (context == nullptr || control == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    if (_KelQorvIsQueueEnabled(Handle, Queue, false)) {
        KelDebugPrint(MASK_RESOURCES,
                      "Error in _KelQorvFreeReceiveResourcesPerQueue: Rx queue no %d is still enabled. Disable queue "
                      "prior to freeing its resources. \n",
                      static_cast<int>(Queue));
        return KEL_STATUS_QORV_QUEUE_DISABLE_FAILED;
    }
    if (context->module.lan_hmc_ready != 0) {
        qorv_clear_lan_rx_queue_context(&context->hw, static_cast<uint16_t>(Queue));
    }
    if (control->ring != nullptr) {
        KelDebugPrint(MASK_RESOURCES, "Freeing RX descriptors.\n");
    }
    if (control->buffer_virtual != nullptr) {
        KelDebugPrint(MASK_RESOURCES, "Freeing RX buffers.\n");
    }
    FreeReceiveMemory(Handle, *control);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvFreeTransmitResources(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_state* module = ModuleOf(Handle);
    if (module != nullptr && module->tx_queues != nullptr) {
        for (uint32_t q = 0; q < module->tx_queue_count; q++) {
            if (_KelQorvDisableQueue(Handle, q, 1, 0) != KEL_SUCCESS) {
                KelDebugPrint(MASK_RESOURCES, "Error in _KelQorvFreeTransmitResources: Could not disable Tx queue no %d\n",
                              static_cast<int>(q));
            }
            _KelQorvFreeTransmitResourcesPerQueue(Handle, q);
        }
    }
    return _KelFreeTransmitBuffers(Handle);
}

KEL_STATUS _KelQorvFreeReceiveResources(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_state* module = ModuleOf(Handle);
    if (module == nullptr || module->rx_queues == nullptr) {
        return KEL_SUCCESS;
    }
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t q = 0; q < module->rx_queue_count; q++) {
        if (_KelQorvDisableQueue(Handle, q, 0, 0) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESOURCES, "Error in _KelQorvFreeReceiveResources: Could not disable Rx queue no %d\n",
                          static_cast<int>(q));
            result = KEL_STATUS_QORV_QUEUE_DISABLE_FAILED;
        } else {
            _KelQorvFreeReceiveResourcesPerQueue(Handle, q);
        }
    }
    return result;
}

// ======================================================================== set-up

KEL_STATUS _KelQorvSetupTxQueue(KEL_ADAPTER_HANDLE Handle, qorv_tx_queue_control& Control, uint32_t Queue)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr || Control.ring == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    KelKMemset(Control.ring, 0, Control.count * QORV_DESCRIPTOR_SIZE);
    Write(Handle, QORV_QTX_CTL + 4 * Queue, 4u * _KelQorvGetPfId(Handle) + QORV_QTX_CTL_PF_QUEUE);
    Control.next = 0;
    Control.free = Control.count;
    std::fill_n(Control.buffer_index, Control.count, KEL_NO_TRANSMIT_BUFFER);
    Control.cleared0 = 0;
    Control.cleared1 = 0;
    Write(Handle, QORV_QTX_TAIL + 4 * Queue, 0);
    Write(Handle, QORV_QTX_HEAD + 4 * Queue, 0);
    const bool headWriteBack = KelGetResourceCalculationMethod(Handle, false) == QORV_METHOD_HEAD_WB;
    if (headWriteBack) {
        KelDebugPrint(8, "Turning on head write-back feature.\n");
    }
    qorv_hmc_obj_txq tx{};
    tx.new_context = 1;
    tx.base = Control.ring_physical / 128;
    tx.offload_16 = (Handle->OffloadModes & OFFLOAD_TIME_SYNC) != 0 ? 1 : 0;
    tx.head_wb_ena = headWriteBack ? 1 : 0;
    tx.qlen = static_cast<uint16_t>(Control.count);
    tx.head_wb_addr = headWriteBack ? Control.head_wb_physical : 0;
    std::memcpy(&tx.rdylist, context->module.main_vsi.info + VSI_QS_HANDLE, sizeof(tx.rdylist));
    tx.f22 = 1;
    tx.f23 = 1;
    qorv_hw& hw = context->hw;
    const bool cleared = qorv_clear_lan_tx_queue_context(&hw, static_cast<uint16_t>(Queue)) == QORV_STATUS_SUCCESS;
    const bool set = qorv_set_lan_tx_queue_context(&hw, static_cast<uint16_t>(Queue), &tx) == QORV_STATUS_SUCCESS;
    _KelQorvEnableQueue(Handle, Queue, 1, 0);
    return cleared && set ? KEL_SUCCESS : KEL_STATUS_QORV_CONTEXT_FAILED;
}

KEL_STATUS _KelQorvSetupRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    qorv_rx_queue_control* control = _KelQorvRxQueue(Handle, Queue);
    if (context == nullptr || control == nullptr || control->ring == nullptr) {
        return KEL_SUCCESS;
    }
    control->ready = 0;
    const bool wide = control->descriptor_type == 1;
    const uint32_t slots = wide ? 2 : 1;
    const uint32_t descriptors = control->count / slots;
    const uint32_t code = wide ? QORV_DESC_CODE_32 : QORV_DESC_CODE_RX16;
    for (uint32_t i = 0; i < descriptors; i++) {
        uint64_t words[4] = {};
        words[0] = control->buffer_physical != nullptr ? control->buffer_physical[i * slots] : 0;
        KelWriteDescriptor(words, static_cast<uint8_t*>(control->ring) + i * slots * QORV_DESCRIPTOR_SIZE, code, false);
        std::memset(control->shadow + i * slots * QORV_DESCRIPTOR_SIZE, 0, slots * QORV_DESCRIPTOR_SIZE);
    }
    qorv_hmc_obj_rxq rx{};
    rx.base = control->ring_physical / 128;
    rx.qlen = static_cast<uint16_t>(descriptors);
    rx.dbuff = static_cast<uint16_t>(BufferSize() / 128);
    rx.dsize = wide ? 1 : 0;
    rx.f9 = 1;
    rx.rxmax = RX_MAX_FRAME_FACTOR * BufferSize();
    qorv_clear_lan_rx_queue_context(&context->hw, static_cast<uint16_t>(Queue));
    qorv_set_lan_rx_queue_context(&context->hw, static_cast<uint16_t>(Queue), &rx);
    control->tail = descriptors - 1;
    Write(Handle, QORV_QRX_TAIL + 4 * Queue, 0);
    Write(Handle, QORV_QRX_TAIL + 4 * Queue, control->tail);
    _KelQorvEnableQueue(Handle, Queue, 0, 0);
    control->next = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvSetupAllQueues(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_state* module = ModuleOf(Handle);
    if (module == nullptr || module->tx_queues == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    for (uint32_t q = 0; q < module->tx_queue_count; q++) {
        _KelQorvSetupTxQueue(Handle, module->tx_queues[q], q);
    }
    _KelQorvSetupRxQueue(Handle, 0);
    return KEL_SUCCESS;
}

namespace {

// The main VSI loops frames back inside the switch and keeps bad and short frames.
KEL_STATUS SetupVsiLoopback(qorv_module_context& C)
{
    qorv_vsi_context& vsi = C.module.main_vsi;
    vsi.seid = C.module.main_vsi_seid;
    qorv_status sc = qorv_aq_get_vsi_params(&C.hw, &vsi, nullptr);
    if (sc == QORV_STATUS_SUCCESS) {
        vsi.info[QORV_VSI_SECURITY_FLAGS] |= QORV_VSI_SECURITY_LOOPBACK;
        uint16_t word = 0;
        std::memcpy(&word, vsi.info + QORV_VSI_SWITCH_WORD, sizeof(word));
        word |= QORV_VSI_SWITCH_LOOPBACK;
        std::memcpy(vsi.info + QORV_VSI_SWITCH_WORD, &word, sizeof(word));
        const uint16_t sections = QORV_VSI_SECTIONS_SWITCH_SECURITY;
        std::memcpy(vsi.info + QORV_VSI_VALID_SECTIONS, &sections, sizeof(sections));
        sc = qorv_aq_update_vsi_params(&C.hw, &vsi, nullptr);
    }
    if (sc != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_START, "%s: Error - failed to setup VSI loopback (SC %d)\n", "_KelQorvStartAdapter", sc);
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    sc = qorv_aq_set_port_parameters(&C.hw, 0, C.module.main_vsi_seid, true, true, nullptr);
    if (sc != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_START, "%s: Error - failed to setup default port behavior (SC %d)\n",
                      "_KelQorvStartAdapter", sc);
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

// Every receive queue's interrupt cause on the diagnostic vector, each naming the next,
// the last ending the list; the vector's own interrupt registers set.
void LinkQueueInterrupts(KEL_ADAPTER_HANDLE Handle, const qorv_module_state& Module)
{
    for (uint32_t q = 0; q < Module.rx_queue_count; q++) {
        const bool last = q + 1 == Module.rx_queue_count;
        const uint32_t value = (last ? QUEUE_CAUSE_LAST : (q + 1) << 16 | QUEUE_CAUSE) | Module.pf_queue_index;
        KelWriteMacRegister32(Handle, REG_QUEUE_INTERRUPT_LIST + 4 * q, value);
    }
    KelWriteMacRegister32(Handle, QORV_PFINT_DYN_CTLN_BASE + 4 * Module.pf_queue_index, VECTOR_CONTROL);
    KelWriteMacRegister32(Handle, REG_VECTOR_LIST + 4 * Module.pf_queue_index, 0);
}

}  // namespace

KEL_STATUS _KelQorvStartTxRx(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_clear_pxe_mode(&context->hw);
    KEL_STATUS status = KelAllocateTransmitResources(Handle, 0, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_START, "%s: Error - failed to allocate TX resources 0x%X\n", "_KelQorvStartAdapter", status);
        return status;
    }
    status = KelAllocateReceiveResources(Handle, 0, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_START, "%s: Error - failed to allocate RX resources 0x%X\n", "_KelQorvStartAdapter", status);
        return status;
    }
    qorv_hw& hw = context->hw;
    qorv_module_state& module = context->module;
    if (module.lan_hmc_ready == 0) {
        qorv_status sc = qorv_init_lan_hmc(&hw, module.tx_queue_count, module.rx_queue_count, 0, 0);
        if (sc != QORV_STATUS_SUCCESS) {
            KelDebugPrint(MASK_START, "%s: Error - failed to initialize LAN HMC 0x%X (SC %d)\n", "_KelQorvStartAdapter",
                          KEL_STATUS_QORV_AQ_FAILED, sc);
            return KEL_STATUS_QORV_AQ_FAILED;
        }
        sc = qorv_configure_lan_hmc(&hw, QORV_HMC_MODEL_DIRECT_PREFERRED);
        if (sc != QORV_STATUS_SUCCESS) {
            KelDebugPrint(MASK_START, "%s: Error - failed to configure LAN HMC 0x%X (SC %d)\n",
                          "_KelQorvStartAdapter", KEL_STATUS_QORV_AQ_FAILED, sc);
            qorv_shutdown_lan_hmc(&hw);
            return KEL_STATUS_QORV_AQ_FAILED;
        }
        module.lan_hmc_ready = 1;
    }
    if ((Handle->InitFlags & QORV_INIT_LINK_RESET) != 0) {
        status = SetupVsiLoopback(*context);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    KelDebugPrint(0x800, "%s: Setting up tx/rx resources and programming HW descriptor ring locations\n",
                  "_KelQorvStartAdapter");
    status = _KelQorvSetupAllQueues(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_START, "%s: Setup TX and RX resources failed 0x%X\n", "_KelQorvStartAdapter", status);
        return status;
    }
    qorv_status sc = qorv_aq_set_mac_config(&hw, QORV_BUFFER_SIZE, true, 0, false, nullptr);
    if (sc != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_START, "%s: Error - failed to set mac config (SC %d)\n", "_KelQorvStartAdapter", sc);
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    if ((Handle->InitFlags & QORV_INIT_LINK_RESET) != 0) {
        status = KelSetPromiscuousMode(Handle, PROMISCUOUS_ALL);
        if (status != KEL_SUCCESS && module.aq_running != 0) {
            KelDebugPrint(MASK_START, "%s: Error - setup promiscuous mode failed 0x%X\n", "_KelQorvStartAdapter",
                          status);
            return status;
        }
    }
    LinkQueueInterrupts(Handle, module);
    if (hw.is_fpga == 0) {
        sc = qorv_aq_set_phy_int_mask(&hw, LINK_EVENT_MASK, nullptr);
        if (sc != QORV_STATUS_SUCCESS) {
            KelDebugPrint(MASK_START, "%s: Error - could not enable Link Events (SC %d)\n", "_KelQorvStartAdapter",
                          sc);
            return KEL_STATUS_QORV_AQ_FAILED;
        }
    }
    if (Handle->MacType != MAC_RUPSI) {
        _KelQorvRemoveMacSaDaFilter(Handle);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvStopTxRx(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr || context->module.lan_hmc_ready == 0) {
        return KEL_SUCCESS;
    }
    context->module.lan_hmc_ready = 0;
    const qorv_status sc = qorv_shutdown_lan_hmc(&context->hw);
    if (sc != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_START, "%s: Error - failed to shutdown HMC 0x%X (SC %d)\n", "_KelQorvStopAdapter",
                      KEL_STATUS_QORV_HMC_SHUTDOWN_FAILED, sc);
        return KEL_STATUS_QORV_HMC_SHUTDOWN_FAILED;
    }
    return KEL_SUCCESS;
}

// ======================================================================== selection

uint32_t _KelQorvGetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_state* module = ModuleOf(Handle);
    return module != nullptr ? module->current_tx_queue : 0;
}

uint32_t _KelQorvGetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_state* module = ModuleOf(Handle);
    return module != nullptr ? module->current_rx_queue : 0;
}

KEL_STATUS _KelQorvSetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    qorv_module_state* module = ModuleOf(Handle);
    if (module == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return SetCurrentQueue(
        Handle, Queue, module->tx_queues, module->tx_queue_count, module->current_tx_queue, 1,
        [&] { return _KelQorvAllocateTransmitResourcesPerQueue(Handle, 0, Queue); },
        [&] { _KelQorvSetupTxQueue(Handle, module->tx_queues[Queue], Queue); });
}

KEL_STATUS _KelQorvSetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    qorv_module_state* module = ModuleOf(Handle);
    if (module == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // A receive queue taken down (by a reset, or by a test that could not free it while it
    // was up) keeps its ring, but starts again at its context's head, and a reset takes the
    // context with the host-memory cache: once fully down it is set up again before it is
    // used, or the device would fill descriptors the ring no longer waits on.
    const qorv_rx_queue_control* control = _KelQorvRxQueue(Handle, Queue);
    if (control != nullptr && control->ring != nullptr) {
        const uint32_t enable = Read(Handle, EnableRegister(_KelQorvGetAbsoluteQueueIndex(Handle, Queue), 0));
        if ((enable & QORV_QUEUE_ENA_REQUEST) == 0 || (enable & QORV_QUEUE_ENA_STATUS) == 0) {
            _KelQorvDisableQueue(Handle, Queue, 0, 0);
            _KelQorvSetupRxQueue(Handle, Queue);
        }
    }
    return SetCurrentQueue(
        Handle, Queue, module->rx_queues, module->rx_queue_count, module->current_rx_queue, 0,
        [&] { return _KelQorvAllocateReceiveResourcesPerQueue(Handle, 0, Queue); },
        [&] { _KelQorvSetupRxQueue(Handle, Queue); });
}

uint32_t _KelQorvGetTxQueueCount(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_state* module = ModuleOf(Handle);
    return module != nullptr ? module->tx_queue_count : 0;
}

uint32_t _KelQorvGetRxQueueCount(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_state* module = ModuleOf(Handle);
    return module != nullptr ? module->rx_queue_count : 0;
}

KEL_STATUS _KelQorvGetTxQueueConfig(KEL_ADAPTER_HANDLE Handle, void* Record)
{
    return _KelQorvGetTxQueueConfigOnQueue(Handle, _KelQorvGetCurrentTxQueue(Handle), Record);
}

KEL_STATUS _KelQorvGetRxQueueConfig(KEL_ADAPTER_HANDLE Handle, void* Record)
{
    return _KelQorvGetRxQueueConfigOnQueue(Handle, _KelQorvGetCurrentRxQueue(Handle), Record);
}

KEL_STATUS _KelQorvGetTxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record)
{
    const qorv_tx_queue_control* control = _KelQorvTxQueue(Handle, Queue);
    if (control == nullptr || Record == nullptr || Queue >= KelGetTxQueueCount(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    std::memcpy(Record, control, sizeof(*control));
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetRxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record)
{
    const qorv_rx_queue_control* control = _KelQorvRxQueue(Handle, Queue);
    if (control == nullptr || Record == nullptr || Queue >= KelGetRxQueueCount(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    std::memcpy(Record, control, sizeof(*control));
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetTxResourceAllocationAmount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    const qorv_tx_queue_control* control = _KelQorvTxQueue(Handle, _KelQorvGetCurrentTxQueue(Handle));
    *Count = control != nullptr ? control->count : 0;
    return control != nullptr ? KEL_SUCCESS : KEL_STATUS_QORV_NO_RESOURCES;
}

KEL_STATUS _KelQorvGetRxResourceAllocationAmount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    const qorv_rx_queue_control* control = _KelQorvRxQueue(Handle, _KelQorvGetCurrentRxQueue(Handle));
    *Count = control != nullptr ? control->count : 0;
    return control != nullptr ? KEL_SUCCESS : KEL_STATUS_QORV_NO_RESOURCES;
}

KEL_STATUS _KelQorvSetRxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    qorv_module_state* module = ModuleOf(Handle);
    if (Type >= 2 || module == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t q = 0; module->rx_queues != nullptr && q < module->rx_queue_count; q++) {
        qorv_rx_queue_control& control = module->rx_queues[q];
        if (control.descriptor_type == Type) {
            continue;
        }
        KelDebugPrint(MASK_DESCRIPTOR_TYPE, "Setting descriptor type %d in queue %d\n", static_cast<int>(Type),
                      static_cast<int>(q));
        control.descriptor_type = Type;
        if (control.ring != nullptr) {
            _KelQorvSetupRxQueue(Handle, q);
        }
    }
    return KEL_SUCCESS;
}

uint32_t _KelQorvGetRxDescriptorType(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t queue = _KelQorvGetCurrentRxQueue(Handle);
    const qorv_rx_queue_control* control = _KelQorvRxQueue(Handle, queue);
    const uint32_t type = control != nullptr ? control->descriptor_type : 0;
    KelDebugPrint(MASK_DESCRIPTOR_TYPE, "Getting RX descriptor type %d for queue %d\n", static_cast<int>(type),
                  static_cast<int>(queue));
    return type;
}

KEL_STATUS _KelQorvGetMaxPacketSize(KEL_ADAPTER_HANDLE Handle, uint32_t* MaxPacketSize)
{
    const uint32_t frame = Read(Handle, QORV_PRTGL_SAH) >> 16;
    const uint32_t largest = frame >= 4 ? frame - 4 : 0;
    Handle->MaxPacketSize = std::min(BufferSize(), largest);
    *MaxPacketSize = Handle->MaxPacketSize;
    return KEL_SUCCESS;
}

uint32_t _KelQorvGetSupportedResourceCalculationMethods(KEL_ADAPTER_HANDLE, bool Transmit)
{
    return Transmit ? QORV_METHOD_DESCRIPTOR_WB | QORV_METHOD_HEAD_WB : QORV_METHOD_DESCRIPTOR_WB;
}

KEL_STATUS _KelQorvSetResourceCalculationMethod(KEL_ADAPTER_HANDLE Handle, uint32_t Method, bool Transmit)
{
    const char* direction = Transmit ? "transmit" : "receive";
    switch (Method) {
    case QORV_METHOD_DEFAULT:
        KelDebugPrint(0x18, "Setting %s resource calculation method to default\n", direction);
        break;
    case QORV_METHOD_DESCRIPTOR_WB:
        KelDebugPrint(0x18, "Setting %s resource calculation method to descriptor writeback\n", direction);
        break;
    case QORV_METHOD_HEAD_WB:
        if (!Transmit) {
            return KEL_INVALID_PARAMETER;
        }
        KelDebugPrint(0x18, "Setting transmit resource calculation method to head writeback\n");
        break;
    default:
        return KEL_INVALID_PARAMETER;
    }
    // The receive method has no field of its own: only the transmit method is kept.
    if (Transmit) {
        Handle->CurrentResourceMethod = Method;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvSetTransmitUnit(KEL_ADAPTER_HANDLE, bool) { return KEL_SUCCESS; }
KEL_STATUS _KelQorvSetReceiveUnit(KEL_ADAPTER_HANDLE, bool) { return KEL_SUCCESS; }
