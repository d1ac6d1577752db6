// Module 3's diagnostic queues: the queue records and their rings and buffers in device
// DMA memory, the blast layout, ring programming, queue selection and enabling, the
// transmit and receive units, descriptor types, resource-calculation methods, the
// packet-buffer split and the engine's part of the adapter start.
#include "adapters/module3/tolva_txrx.h"

#include <algorithm>
#include <cstring>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_virt_rings.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelringmethod.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr const char* SOURCE = "tolva_txrx";
constexpr uint32_t MASK_RESOURCES = 0x200000;
constexpr uint32_t MASK_TYPE = 0x800;
constexpr uint32_t MASK_METHOD = 0x18;
constexpr uint32_t MASK_WRITE_BACK = 8;
constexpr uint32_t MASK_SRRCTL = 0x100800;
constexpr uint32_t DEFAULT_REQUEST = 0;
constexpr uint32_t DEFAULT_REQUEST_ALL_ONES = 0xFFFFFFFF;
constexpr uint32_t DEFAULT_POOL_BUFFERS = 64;
constexpr uint32_t DEFAULT_TX_FIRST = 32;
constexpr uint32_t DEFAULT_TX_OTHERS = 8;
constexpr uint32_t DEFAULT_TX_ONE_QUEUE = 64;
constexpr uint32_t DEFAULT_RX_FIRST = 64;
constexpr uint32_t DEFAULT_RX_OTHERS = 8;
constexpr uint32_t RING_ALIGNMENT = 4096;
constexpr uint32_t HEAD_WB_ALIGNMENT = 16;
constexpr uint32_t PACKET_BUFFER = 0x4000;
constexpr uint32_t BLAST_SLOT_ALIGNMENT = 64;
constexpr uint32_t BLAST_MAX_PAVEK = 0x10000;
constexpr uint32_t BLAST_MAX_OTHERS = 8192;
constexpr uint32_t EMULATION_WAIT_US = 100;
constexpr uint32_t OFFLOAD_MODE_ARBITER_RESET = 0x100000;

constexpr uint32_t REG_RXCTRL = 0x3000;
constexpr uint32_t RXCTRL_ENABLE = 1u << 0;
constexpr uint32_t REG_DMATXCTL = 0x4A80;
constexpr uint32_t DMATXCTL_ENABLE = 1u << 0;
constexpr uint32_t REG_FCTRL = 0x5080;
constexpr uint32_t FCTRL_RX_CONTROL = 0x702;
constexpr uint32_t REG_HLREG0 = 0x4240;
constexpr uint32_t HLREG0_JUMBO_PAD = 0x404;
constexpr uint32_t REG_MHADD = 0x4268;
constexpr uint32_t REG_SRRCTL_LOW = 0x2100;
constexpr uint32_t SRRCTL_HIGH_OFFSET = 0x14;
constexpr uint32_t SRRCTL_KEPT = ~(0x3Fu | 0x3F00u | 0x6000000u);
constexpr uint32_t SRRCTL_TYPE_SHIFT = 25;
constexpr uint32_t REG_VMOLR = 0xF000;
constexpr uint32_t VMOLR_DIAGNOSTIC = 0x19000000;
constexpr uint32_t REG_TX_PACKET_BUFFER = 0xCC00;
constexpr uint32_t REG_RX_PACKET_BUFFER = 0x3C00;
constexpr uint32_t PACKET_BUFFER_FIELD = 0xFFC00;
constexpr uint32_t PACKET_BUFFERS = 8;
constexpr uint32_t REG_ARBITER_PAVEK = 0x7F40;
constexpr uint32_t REG_ARBITER = 0x4900;
constexpr uint32_t REG_ARBITER_EXTRA = 0xCD00;
constexpr uint32_t ARBITER_EXTRA_BIT = 1u << 5;
constexpr uint32_t REG_CRC_ERRORS = 0x4000;
constexpr uint32_t REG_TOTAL_RX = 0x40D0;
constexpr uint32_t REG_TOTAL_TX = 0x40D4;
constexpr uint32_t STAT_CRC_ERRORS = 0;
constexpr uint32_t STAT_RX_TOTAL = 1;
constexpr uint32_t STAT_TX_TOTAL = 2;

constexpr uint32_t METHOD_DESCRIPTOR_WB = 1;
constexpr uint32_t METHOD_HEAD_TAIL = 2;
constexpr uint32_t METHOD_HEAD_WB = 4;

KEL_TOLVA_INTERFACE* ContextOf(KEL_ADAPTER_HANDLE Handle) { return _KelTolvaGetInterface(Handle); }

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Handle, Offset, Value); }

void SetBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits) { Write(Handle, Offset, Read(Handle, Offset) | Bits); }
void ClearBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits)
{
    Write(Handle, Offset, Read(Handle, Offset) & ~Bits);
}

void* AllocateDma(KEL_ADAPTER_HANDLE Handle, uint32_t Bytes, uint32_t Alignment, uint64_t* Physical)
{
    return _KelAllocateDeviceDmaMemory(Handle, Bytes, Alignment, Physical, SOURCE, __LINE__);
}

void FreeDma(KEL_ADAPTER_HANDLE Handle, void*& Address, uint64_t& Physical)
{
    if (Address != nullptr) {
        _KelFreeDeviceDmaMemory(Handle, Address, SOURCE, __LINE__);
    }
    Address = nullptr;
    Physical = 0;
}

template <typename T>
void FreeHeap(T*& Block)
{
    if (Block != nullptr) {
        KelFreeMemory(Block, SOURCE, __LINE__);
    }
    Block = nullptr;
}

uint32_t RoundUp8(uint32_t Count) { return Count > 0xFFFFFFF8u ? 0 : (Count + 7) & ~7u; }
bool IsDefault(uint32_t Count) { return Count == DEFAULT_REQUEST || Count == DEFAULT_REQUEST_ALL_ONES; }

void FreeTransmitQueue(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record)
{
    KelDebugPrint(MASK_RESOURCES, "Freeing TX descriptors.\n");
    FreeDma(Handle, Record.Ring, Record.RingPhysical);
    KelDebugPrint(MASK_RESOURCES, "Freeing TX Head write-back memory.\n");
    FreeDma(Handle, Record.HeadWriteBack, Record.HeadWriteBackPhysical);
    FreeHeap(Record.BufferIndex);
}

// The receive queue's record emptied; the queue keeps its descriptor type.
void FreeReceiveQueue(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_RX_QUEUE& Record)
{
    KelDebugPrint(MASK_RESOURCES, "Freeing RX descriptors.\n");
    FreeDma(Handle, Record.Ring, Record.RingPhysical);
    KelDebugPrint(MASK_RESOURCES, "Freeing RX buffers.\n");
    if (Record.BufferVirtual != nullptr && Record.BufferPhysical != nullptr) {
        for (uint32_t i = 0; i < Record.BufferCount; i++) {
            FreeDma(Handle, Record.BufferVirtual[i], Record.BufferPhysical[i]);
        }
    }
    FreeHeap(Record.BufferVirtual);
    FreeHeap(Record.BufferPhysical);
    FreeHeap(Record.SaveArea);
    Record.BufferCount = 0;
}

// Every queue freed and the default layout allocated again: what a failed blast layout leaves.
KEL_STATUS FallBackToDefaults(KEL_ADAPTER_HANDLE Handle, KEL_STATUS Status)
{
    _KelTolvaFreeTransmitResources(Handle);
    _KelTolvaAllocateTransmitResources(Handle, DEFAULT_REQUEST, 0);
    return Status;
}

// A FIFO split over eight size registers: Sizes[i] is register i's size field.
void SplitPacketBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Base, const uint32_t (&Sizes)[PACKET_BUFFERS])
{
    for (uint32_t i = 0; i < PACKET_BUFFERS; i++) {
        const uint32_t offset = Base + 4 * i;
        const uint32_t value = Read(Handle, offset);
        if ((value & PACKET_BUFFER_FIELD) != Sizes[i]) {
            Write(Handle, offset, (value & ~PACKET_BUFFER_FIELD) | Sizes[i]);
        }
    }
}

// The split of mode 0, 1 or 2 for a buffer of Bytes; false for another mode.
bool SplitOf(uint32_t Mode, uint32_t Bytes, uint32_t (&Sizes)[PACKET_BUFFERS])
{
    for (uint32_t i = 0; i < PACKET_BUFFERS; i++) {
        switch (Mode) {
        case 0:
            Sizes[i] = i == 0 ? Bytes & PACKET_BUFFER_FIELD : 0;
            break;
        case 1:
            Sizes[i] = (Bytes >> 3) & PACKET_BUFFER_FIELD;
            break;
        case 2:
            Sizes[i] = i < 4 ? (Bytes >> 2) & PACKET_BUFFER_FIELD : 0;
            break;
        default:
            return false;
        }
    }
    return true;
}

KEL_STATUS SetFifoMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode, bool Transmit)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t bytes =
        Transmit ? context->KEL_TOLVA_TX_PACKET_BUFFER_SIZE : context->KEL_TOLVA_RX_PACKET_BUFFER_SIZE;
    const char* side = Transmit ? "TX" : "RX";
    uint32_t sizes[PACKET_BUFFERS] = {};
    if (!SplitOf(Mode, bytes, sizes)) {
        if (Transmit) {
            return KEL_INVALID_PARAMETER;
        }
        context->RxFifoMode = Mode;  // stored, no register changes
        return KEL_SUCCESS;
    }
    if (Mode == 0) {
        KelDebugPrint(MASK_METHOD, "Setting %s FIFO size to %dK\n", side, bytes >> 10);
    } else if (Mode == 1) {
        KelDebugPrint(MASK_METHOD, "Setting %s FIFO size to 8 buffers of %dK\n", side, bytes >> 13);
    } else {
        KelDebugPrint(MASK_METHOD, "Setting %s FIFO size to 4 buffers of %dK\n", side, bytes >> 12);
    }
    SplitPacketBuffer(Handle, Transmit ? REG_TX_PACKET_BUFFER : REG_RX_PACKET_BUFFER, sizes);
    (Transmit ? context->TxFifoMode : context->RxFifoMode) = Mode;
    return KEL_SUCCESS;
}

}  // namespace

KEL_TOLVA_TX_QUEUE* _KelTolvaTxQueue(KEL_TOLVA_INTERFACE* Context, uint32_t Queue)
{
    return Context != nullptr && Context->TxQueues != nullptr && Queue < Context->TxQueueCount
               ? &Context->TxQueues[Queue]
               : nullptr;
}

KEL_TOLVA_RX_QUEUE* _KelTolvaRxQueue(KEL_TOLVA_INTERFACE* Context, uint32_t Queue)
{
    return Context != nullptr && Context->RxQueues != nullptr && Queue < Context->RxQueueCount
               ? &Context->RxQueues[Queue]
               : nullptr;
}

uint32_t _KelTolvaPacketBufferSize() { return std::min(KelGetMaxDmaAllocationSize(), PACKET_BUFFER); }

// ---- allocation and release ----

KEL_STATUS KelTolvaAllocateTransmitResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, KEL_TOLVA_TX_QUEUE* Record)
{
    if (Record->Ring != nullptr) {
        if (Record->HeadWriteBack == nullptr) {
            Record->HeadWriteBack = AllocateDma(Handle, 4, HEAD_WB_ALIGNMENT, &Record->HeadWriteBackPhysical);
        }
        return KEL_SUCCESS;
    }
    const uint32_t requested = IsDefault(Count) ? DEFAULT_TX_ONE_QUEUE : Count;
    KelDebugPrint(MASK_RESOURCES, "KelTolvaAllocateTransmitResources: AllocationAmount is %d", requested);
    const uint32_t count = RoundUp8(requested);
    if (count == 0) {
        KelDebugPrint(MASK_RESOURCES, "TX descriptor count is zero - skipping allocation.\n");
        FreeTransmitQueue(Handle, *Record);
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    Record->DescriptorCount = count;
    Record->Ring = AllocateDma(Handle, count * TOLVA_DESCRIPTOR_BYTES, RING_ALIGNMENT, &Record->RingPhysical);
    KelDebugPrint(MASK_RESOURCES, "TX descriptor ring at physical addr: 0x%08X'%08X\n",
                  static_cast<uint32_t>(Record->RingPhysical >> 32), static_cast<uint32_t>(Record->RingPhysical));
    Record->BufferIndex = static_cast<int32_t*>(KelAllocateMemory(count * sizeof(int32_t), SOURCE, __LINE__));
    if (Record->BufferIndex != nullptr) {
        std::fill_n(Record->BufferIndex, count, -1);
    }
    Record->HeadWriteBack = AllocateDma(Handle, 4, HEAD_WB_ALIGNMENT, &Record->HeadWriteBackPhysical);
    KelDebugPrint(MASK_RESOURCES, "TX head writeback at physical addr: 0x%08X'%08X\n",
                  static_cast<uint32_t>(Record->HeadWriteBackPhysical >> 32),
                  static_cast<uint32_t>(Record->HeadWriteBackPhysical));
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaAllocateTransmitResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (Handle->TransmitPool.BufferCount == 0) {
        const uint32_t buffers = IsDefault(Count) ? std::max(DEFAULT_POOL_BUFFERS, context->TxQueueCount) : Count;
        status = _KelAllocateTransmitBuffers(Handle, buffers, _KelTolvaPacketBufferSize(), 0);
        if (status != KEL_SUCCESS && status != KEL_STATUS_PARTIAL_ALLOCATION) {
            return status;
        }
    }
    if (context->TxQueues == nullptr || context->TxQueueCount == 0) {
        return status;
    }
    for (uint32_t i = 0; i < context->TxQueueCount; i++) {
        const uint32_t count = IsDefault(Count) ? (i == 0 ? DEFAULT_TX_FIRST : DEFAULT_TX_OTHERS) : Count;
        const KEL_STATUS queue = KelTolvaAllocateTransmitResources(Handle, count, &context->TxQueues[i]);
        if (queue != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESOURCES, "ERROR: Cannot allocate resources for all queues (%d), stopped at Q %d\n",
                          context->TxQueueCount, i);
            return queue;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaAllocateTxBlastResources(KEL_ADAPTER_HANDLE Handle, uint32_t SlotSize, uint32_t* Total)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // A slot must fit a pool buffer; refused before anything is freed or allocated.
    const uint32_t buffer = _KelTolvaPacketBufferSize();
    if (Total == nullptr || SlotSize == 0 || SlotSize > buffer) {
        KelDebugPrint(MASK_RESOURCES, "Error in _KelTolvaAllocateTxBlastResources: slot size %u does not fit a buffer\n",
                      SlotSize);
        return KEL_INVALID_PARAMETER;
    }
    _KelTolvaFreeTransmitResources(Handle);
    const uint32_t queues = context->TxQueues != nullptr ? context->TxQueueCount : 0;
    const uint32_t slot = (SlotSize + BLAST_SLOT_ALIGNMENT - 1) & ~(BLAST_SLOT_ALIGNMENT - 1);
    if (queues == 0) {
        *Total = 0;
        KelDebugPrint(MASK_RESOURCES,
                      "In _KelTolvaAllocateTxBlastResources: Going to allocate (%d) Buffers for (%d) Descriptor Per "
                      "(%d)for custom Blasting Q\n",
                      0, 0, 0);
        return KEL_SUCCESS;
    }
    const uint64_t perQueue = (uint64_t{*Total} + queues - 1) / queues;
    const uint64_t descriptors = (perQueue + 7) & ~uint64_t{7};
    const uint32_t slots = buffer / slot;
    const uint64_t buffers = queues * ((descriptors + slots - 1) / slots);
    KelDebugPrint(MASK_RESOURCES,
                  "In _KelTolvaAllocateTxBlastResources: Going to allocate (%d) Buffers for (%d) Descriptor Per "
                  "(%d)for custom Blasting Q\n",
                  static_cast<uint32_t>(buffers), static_cast<uint32_t>(descriptors), queues);
    const uint64_t most = Handle->MacType == KEL_TOLVA_MAC_PAVEK ? BLAST_MAX_PAVEK : BLAST_MAX_OTHERS;
    if (descriptors == 0 || descriptors > most || descriptors * TOLVA_DESCRIPTOR_BYTES > KelGetMaxDmaAllocationSize()) {
        KelDebugPrint(MASK_RESOURCES,
                      "Error in _KelTolvaAllocateTxBlastResources: Cannot allocate so many desriptors (%d) in a Q\n",
                      static_cast<uint32_t>(descriptors));
        return FallBackToDefaults(Handle, KEL_STATUS_NOT_ENOUGH_SPACE);
    }
    *Total = static_cast<uint32_t>(descriptors * queues);
    for (uint32_t i = 0; i < queues; i++) {
        const KEL_STATUS status =
            KelTolvaAllocateTransmitResources(Handle, static_cast<uint32_t>(descriptors), &context->TxQueues[i]);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESOURCES,
                          "Error in _KelTolvaAllocateTxBlastResources: Cannot allocate so many queus stopped at Q %i\n", i);
            return FallBackToDefaults(Handle, status);
        }
    }
    const KEL_STATUS pool = _KelAllocateTransmitBuffers(Handle, static_cast<uint32_t>(buffers), buffer, 0);
    if (pool != KEL_SUCCESS) {
        return FallBackToDefaults(Handle, pool);
    }
    KEL_FREE(context->BlastState);
    context->BlastState = static_cast<KEL_TOLVA_BLAST_STATE*>(KEL_ALLOCATE(sizeof(KEL_TOLVA_BLAST_STATE)));
    if (context->BlastState != nullptr) {
        *context->BlastState = {0, slots, slot, 0, 0};
    }
    context->CurrentTxQueue = 0;
    return KEL_SUCCESS;
}

KEL_STATUS KelTolvaAllocateReceiveResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t Queue)
{
    KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(ContextOf(Handle), Queue);
    if (record == nullptr) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    const uint32_t requested = IsDefault(Count) ? (Queue == 0 ? DEFAULT_RX_FIRST : DEFAULT_RX_OTHERS) : Count;
    if (record->Ring == nullptr) {
        const uint32_t count = RoundUp8(requested);
        if (count == 0) {
            KelDebugPrint(MASK_RESOURCES, "RX descriptor count is zero - skipping allocation.\n");
            FreeReceiveQueue(Handle, *record);
            return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        }
        record->DescriptorCount = count;
        record->Ring = AllocateDma(Handle, count * TOLVA_DESCRIPTOR_BYTES, RING_ALIGNMENT, &record->RingPhysical);
        KelDebugPrint(MASK_RESOURCES, "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                      static_cast<uint32_t>(record->RingPhysical >> 32), static_cast<uint32_t>(record->RingPhysical));
        record->SaveArea = static_cast<uint8_t*>(KelAllocateMemory(count * TOLVA_DESCRIPTOR_BYTES, SOURCE, __LINE__));
    }
    if (record->BufferVirtual == nullptr) {
        const uint32_t count = record->DescriptorCount;
        record->BufferPhysical = static_cast<uint64_t*>(KelAllocateMemory(count * sizeof(uint64_t), SOURCE, __LINE__));
        record->BufferVirtual = static_cast<void**>(KelAllocateMemory(count * sizeof(void*), SOURCE, __LINE__));
        if (record->BufferPhysical == nullptr || record->BufferVirtual == nullptr || count == 0 ||
            record->Ring == nullptr || record->SaveArea == nullptr) {
            KelDebugPrint(MASK_RESOURCES, "RX buffers count is zero - skipping allocation.\n");
            FreeReceiveQueue(Handle, *record);
            return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        }
        record->BufferCount = count;
        for (uint32_t i = 0; i < count; i++) {
            record->BufferVirtual[i] =
                AllocateDma(Handle, _KelTolvaPacketBufferSize(), RING_ALIGNMENT, &record->BufferPhysical[i]);
            if (record->BufferVirtual[i] == nullptr) {
                KelDebugPrint(MASK_RESOURCES, "KelTolvaAllocateReceiveResources: Rx Buffer Alloc Failed\n");
                FreeReceiveQueue(Handle, *record);
                return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
            }
            KelKMemset(record->BufferVirtual[i], 0, _KelTolvaPacketBufferSize());
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaAllocateReceiveResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return context->RxQueues != nullptr ? KelTolvaAllocateReceiveResources(Handle, Count, 0) : KEL_SUCCESS;
}

KEL_STATUS _KelTolvaAllocateReceiveResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Source)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    KEL_TOLVA_RX_QUEUE* target = _KelTolvaRxQueue(context, Queue);
    KEL_TOLVA_RX_QUEUE* source = _KelTolvaRxQueue(context, Source);
    if (target == nullptr || source == nullptr || target->Ring != nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (source->BufferVirtual == nullptr || source->BufferCount == 0) {
        KelDebugPrint(MASK_RESOURCES, "RX buffers count is zero - skipping allocation.\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    for (uint32_t i = 0; i < source->BufferCount; i++) {
        if (source->BufferVirtual[i] == nullptr) {
            KelDebugPrint(MASK_RESOURCES, "KelTolvaAllocateReceiveResources: Rx Buffer Alloc Failed\n");
            return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        }
    }
    const uint32_t type = target->DescriptorType;
    *target = *source;
    target->DescriptorType = type;
    *source = KEL_TOLVA_RX_QUEUE{};
    source->DescriptorType = type;
    for (uint32_t i = 0; i < target->BufferCount; i++) {
        KelKMemset(target->BufferVirtual[i], 0, _KelTolvaPacketBufferSize());
    }
    _KelTolvaConfigureRxQueue(Handle, Queue);
    context->CurrentRxQueue = Queue;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaFreeTransmitResources(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    for (uint32_t i = 0; context->TxQueues != nullptr && i < context->TxQueueCount; i++) {
        FreeTransmitQueue(Handle, context->TxQueues[i]);
    }
    return _KelFreeTransmitBuffers(Handle);
}

KEL_STATUS _KelTolvaFreeReceiveResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(ContextOf(Handle), Queue);
    if (record == nullptr) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    FreeReceiveQueue(Handle, *record);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaFreeReceiveResources(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    for (uint32_t i = 0; context != nullptr && i < context->RxQueueCount; i++) {
        _KelTolvaFreeReceiveResourcesPerQueue(Handle, i);
    }
    return KEL_SUCCESS;
}

void _KelTolvaResetQueueRecords(KEL_ADAPTER_HANDLE Handle)
{
    _KelResetTransmitBuffers(Handle);
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    for (uint32_t q = 0; context != nullptr && context->TxQueues != nullptr && q < context->TxQueueCount; q++) {
        KEL_TOLVA_TX_QUEUE& record = context->TxQueues[q];
        if (record.BufferIndex != nullptr) {
            std::fill_n(record.BufferIndex, record.DescriptorCount, -1);
        }
    }
}

// ---- rings ----

bool _KelTolvaWriteTxRingRegisters(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Block, uint32_t* Low,
                                   uint32_t* High)
{
    Write(Handle, Block + TOLVA_RING_BASE_LOW, static_cast<uint32_t>(Record.RingPhysical));
    Write(Handle, Block + TOLVA_RING_BASE_HIGH, static_cast<uint32_t>(Record.RingPhysical >> 32));
    Write(Handle, Block + TOLVA_RING_LENGTH, Record.DescriptorCount * TOLVA_DESCRIPTOR_BYTES);
    Record.HeadRegister = Block + TOLVA_RING_HEAD;
    Record.TailRegister = Block + TOLVA_RING_TAIL;
    Write(Handle, Record.HeadRegister, 0);
    Write(Handle, Record.TailRegister, 0);
    if (Handle->CurrentResourceMethod != METHOD_HEAD_WB) {
        return false;
    }
    KelDebugPrint(MASK_WRITE_BACK, "Turning on head write-back feature.\n");
    *Low = static_cast<uint32_t>(Record.HeadWriteBackPhysical) | 1;
    *High = static_cast<uint32_t>(Record.HeadWriteBackPhysical >> 32);
    Write(Handle, Block + TOLVA_RING_HEAD_WB_LOW, *Low);
    Write(Handle, Block + TOLVA_RING_HEAD_WB_HIGH, *High);
    return true;
}

void _KelTolvaProgramTxRing(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Queue)
{
    uint32_t low = 0;
    uint32_t high = 0;
    if (_KelTolvaWriteTxRingRegisters(Handle, Record, TolvaTxQueueBlock(Queue), &low, &high)) {
        KelDebugPrint(MASK_WRITE_BACK, "Wrote 0x%X'0x%X to TDWBAH'TDWBAL \n", low, high);
    }
}

void _KelTolvaArmRxDescriptors(KEL_TOLVA_RX_QUEUE& Record)
{
    for (uint32_t i = 0; i < Record.DescriptorCount; i++) {
        const uint64_t address = i < Record.BufferCount ? Record.BufferPhysical[i] : 0;
        const uint64_t words[2] = {address, Record.DescriptorType == 1 ? address : 0};
        KelWriteDescriptor(words, static_cast<uint8_t*>(Record.Ring) + size_t{i} * TOLVA_DESCRIPTOR_BYTES, 0, false);
        std::memset(Record.SaveArea + size_t{i} * TOLVA_DESCRIPTOR_BYTES, 0, TOLVA_DESCRIPTOR_BYTES);
    }
}

void _KelTolvaWriteRxRingRegisters(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_RX_QUEUE& Record, uint32_t Block)
{
    Write(Handle, Block + TOLVA_RING_BASE_LOW, static_cast<uint32_t>(Record.RingPhysical));
    Write(Handle, Block + TOLVA_RING_BASE_HIGH, static_cast<uint32_t>(Record.RingPhysical >> 32));
    Write(Handle, Block + TOLVA_RING_LENGTH, Record.DescriptorCount * TOLVA_DESCRIPTOR_BYTES);
    Write(Handle, Record.HeadRegister, 0);
    Write(Handle, Record.TailRegister, Record.DescriptorCount - 1);
    Record.NextToClean = 0;
}

KEL_STATUS _KelTolvaSetupRxRing(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    if (_KelTolvaIsVirtAdapter(Handle)) {
        return _KelTolvaVirtSetupRxRing(Handle, Queue);
    }
    KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(ContextOf(Handle), Queue);
    if (record == nullptr || record->Ring == nullptr) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    const uint32_t block = TolvaRxQueueBlock(Queue);
    record->HeadRegister = block + TOLVA_RING_HEAD;
    record->TailRegister = block + TOLVA_RING_TAIL;
    record->DoneCount = 0;
    _KelTolvaArmRxDescriptors(*record);
    SetBits(Handle, block + TOLVA_RING_CONTROL, TOLVA_RING_ENABLE);
    _KelTolvaSetupRxControl(Handle, Queue);
    _KelTolvaWriteRxRingRegisters(Handle, *record, block);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaResetTxRing(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE* Record, uint32_t Queue)
{
    if (Record == nullptr || Record->Ring == nullptr) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    KelKMemset(Record->Ring, 0, Record->DescriptorCount * TOLVA_DESCRIPTOR_BYTES);
    Record->Tail = 0;
    Record->FreeCount = Record->DescriptorCount;
    if (Record->BufferIndex != nullptr) {
        std::fill_n(Record->BufferIndex, Record->DescriptorCount, -1);
    }
    if (_KelTolvaIsVirtAdapter(Handle)) {
        _KelTolvaVirtSetupTxRing(Handle, Queue, *Record);
    } else {
        _KelTolvaProgramTxRing(Handle, *Record, Queue);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetupRxControl(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(ContextOf(Handle), Queue);
    SetBits(Handle, REG_FCTRL, FCTRL_RX_CONTROL);
    const uint32_t bytes = _KelTolvaPacketBufferSize();
    const uint32_t kib = bytes % 1024 == 0 ? bytes / 1024 : 2;
    const uint32_t offset = Queue <= 15 ? REG_SRRCTL_LOW + 4 * Queue : TolvaRxQueueBlock(Queue) + SRRCTL_HIGH_OFFSET;
    const uint32_t type = record != nullptr ? record->DescriptorType & 1 : 0;
    const uint32_t value = (Read(Handle, offset) & SRRCTL_KEPT) | kib | type << SRRCTL_TYPE_SHIFT;
    Write(Handle, offset, value);
    KelDebugPrint(MASK_SRRCTL, "Wrote 0x%08x to the SRRCTL%d\n", value, Queue);
    if (Handle->MacType > KEL_TOLVA_MAC_PAVEK) {
        const uint32_t pool = Read(Handle, REG_VMOLR + 4 * Queue) | VMOLR_DIAGNOSTIC;
        Write(Handle, REG_VMOLR + 4 * Queue, pool);
        KelDebugPrint(MASK_TYPE, "Wrote 0x%08x to the VMOLR\n", pool);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetupRxControlQueueZero(KEL_ADAPTER_HANDLE Handle) { return _KelTolvaSetupRxControl(Handle, 0); }

KEL_STATUS _KelTolvaConfigureRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    if (_KelTolvaIsPavekRev0(Handle)) {
        return _KelTolvaPavekRev0SetupRxRing(Handle, Queue);
    }
    return _KelTolvaSetupRxRing(Handle, Queue);
}

KEL_STATUS _KelTolvaSetupTxRxRings(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    _KelTolvaConfigureRxQueue(Handle, 0);
    for (uint32_t q = 0; context->TxQueues != nullptr && q < context->TxQueueCount; q++) {
        _KelTolvaResetTxRing(Handle, &context->TxQueues[q], q);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetMaxFrameSize(KEL_ADAPTER_HANDLE Handle)
{
    SetBits(Handle, REG_HLREG0, HLREG0_JUMBO_PAD);
    const uint32_t value = (Read(Handle, REG_MHADD) & 0xFFFF) | (_KelTolvaPacketBufferSize() + 4) << 16;
    Write(Handle, REG_MHADD, value);
    KelDebugPrint(MASK_TYPE, "Wrote 0x%08x to MHADD reg\n", value);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaStartEngine(KEL_ADAPTER_HANDLE Handle, bool HardwareStarted)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    KEL_STATUS status = _KelTolvaAllocateTransmitResources(Handle, DEFAULT_REQUEST, 0);
    if (status != KEL_SUCCESS && status != KEL_STATUS_PARTIAL_ALLOCATION) {
        KelDebugPrint(0x200, "KelTolvaStartAdapter failed to allocate TX resources\n");
        return status;
    }
    status = _KelTolvaAllocateReceiveResources(Handle, DEFAULT_REQUEST, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(0x200, "KelTolvaStartAdapter failed to allocate RX resources\n");
        return status;
    }
    KelDebugPrint(0x200, "Setting up tx/rx resources and programming HW descriptor ring locations\n");
    status = _KelTolvaSetupTxRxRings(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(0x200, "KelTolvaStartAdapter setup TX and RX resources failed\n");
        return status;
    }
    if (HardwareStarted) {
        _KelTolvaSetTxFifoMode(Handle, context->TxFifoMode);
        _KelTolvaSetRxFifoMode(Handle, context->RxFifoMode);
        KelDebugPrint(0x200, "Setup tx and rx defaults\n");
        _KelTolvaSetMaxFrameSize(Handle);
        _KelTolvaSetupRxControlQueueZero(Handle);
    }
    return KEL_SUCCESS;
}

// ---- queue selection, units and enables ----

KEL_STATUS _KelTolvaSetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    KEL_TOLVA_TX_QUEUE* record = _KelTolvaTxQueue(context, Queue);
    if (record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    context->CurrentTxQueue = Queue;
    KEL_STATUS status = KEL_SUCCESS;
    if (record->Ring == nullptr) {
        status = _KelTolvaAllocateTransmitResources(Handle, DEFAULT_REQUEST, 0);
        if (status == KEL_SUCCESS || status == KEL_STATUS_PARTIAL_ALLOCATION) {
            status = _KelTolvaResetTxRing(Handle, record, Queue);
        }
    }
    if (!KelIsQueueEnabled(Handle, Queue, true)) {
        const uint32_t block = _KelTolvaIsVirtAdapter(Handle) ? TolvaVfTxQueueBlock(Queue) : TolvaTxQueueBlock(Queue);
        SetBits(Handle, block + TOLVA_RING_CONTROL, TOLVA_RING_ENABLE);
        if (context->Hardware.mac.emulation_platform != 0) {
            KelDelayMicroseconds(EMULATION_WAIT_US);
        }
    }
    if (Handle->OffloadModes == OFFLOAD_MODE_ARBITER_RESET) {
        KelResetTransmitArbiter(Handle);
    }
    return status;
}

KEL_STATUS _KelTolvaSetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(context, Queue);
    if (record == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    context->CurrentRxQueue = Queue;
    if (record->Ring != nullptr) {
        return KEL_SUCCESS;
    }
    const KEL_STATUS status = KelTolvaAllocateReceiveResources(Handle, DEFAULT_REQUEST, Queue);
    if (status != KEL_SUCCESS) {
        return status;
    }
    _KelTolvaConfigureRxQueue(Handle, Queue);
    return KEL_SUCCESS;
}

uint32_t _KelTolvaGetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    return context != nullptr ? context->CurrentTxQueue : 0;
}

uint32_t _KelTolvaGetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    return context != nullptr ? context->CurrentRxQueue : 0;
}

KEL_STATUS _KelTolvaGetCurrentTxQueueRecord(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE** Record)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Record = _KelTolvaTxQueue(context, context->CurrentTxQueue);
    return KEL_SUCCESS;
}

uint32_t _KelTolvaGetTxFifoMode(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    return context != nullptr ? context->TxFifoMode : 0;
}

uint32_t _KelTolvaGetRxFifoMode(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    return context != nullptr ? context->RxFifoMode : 0;
}

KEL_STATUS _KelTolvaGetTxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record)
{
    const KEL_TOLVA_TX_QUEUE* record = _KelTolvaTxQueue(ContextOf(Handle), Queue);
    if (record == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::memcpy(Record, record, sizeof(*record));
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetRxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record)
{
    const KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(ContextOf(Handle), Queue);
    if (record == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::memcpy(Record, record, sizeof(*record));
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetTxQueueConfig(KEL_ADAPTER_HANDLE Handle, void* Record)
{
    return _KelTolvaGetTxQueueConfigOnQueue(Handle, _KelTolvaGetCurrentTxQueue(Handle), Record);
}

KEL_STATUS _KelTolvaGetRxQueueConfig(KEL_ADAPTER_HANDLE Handle, void* Record)
{
    return _KelTolvaGetRxQueueConfigOnQueue(Handle, _KelTolvaGetCurrentRxQueue(Handle), Record);
}

KEL_STATUS _KelTolvaGetTxResourceAllocationAmount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    const KEL_TOLVA_TX_QUEUE* record = _KelTolvaTxQueue(context, _KelTolvaGetCurrentTxQueue(Handle));
    *Count = record != nullptr ? record->DescriptorCount : 0;
    return record != nullptr ? KEL_SUCCESS : KEL_STATUS_TOLVA_NOT_SUPPORTED;
}

KEL_STATUS _KelTolvaGetRxResourceAllocationAmount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    const KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(context, _KelTolvaGetCurrentRxQueue(Handle));
    *Count = record != nullptr ? record->DescriptorCount : 0;
    return record != nullptr ? KEL_SUCCESS : KEL_STATUS_TOLVA_NOT_SUPPORTED;
}

KEL_STATUS _KelTolvaSetTransmitUnit(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const bool dma = Handle->MacType > KEL_TOLVA_MAC_PAVEK;
    if (Enable) {
        KelSetCurrentTxQueue(Handle, context->CurrentTxQueue);
        if (dma) {
            SetBits(Handle, REG_DMATXCTL, DMATXCTL_ENABLE);
        }
        return KEL_SUCCESS;
    }
    for (uint32_t q = 0; q < context->TxQueueCount; q++) {
        if (KelIsQueueEnabled(Handle, q, true)) {
            ClearBits(Handle, TolvaTxQueueBlock(q) + TOLVA_RING_CONTROL, TOLVA_RING_ENABLE);
        }
    }
    if (dma) {
        ClearBits(Handle, REG_DMATXCTL, DMATXCTL_ENABLE);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetReceiveUnit(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t value = Read(Handle, REG_RXCTRL);
    if (Enable) {
        const uint32_t queue = context->CurrentRxQueue;
        SetBits(Handle, TolvaRxQueueBlock(queue) + TOLVA_RING_CONTROL, TOLVA_RING_ENABLE);
        const KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(context, queue);
        const uint32_t count = record != nullptr ? record->DescriptorCount : 0;
        Write(Handle, TolvaRxQueueBlock(queue) + TOLVA_RING_TAIL, count - 1);
        value |= RXCTRL_ENABLE;
    } else {
        value &= ~RXCTRL_ENABLE;
    }
    tolva_enable_rx_dma(&context->Hardware, value);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaDisableRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    const KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr || Queue >= context->RxQueueCount) {
        return KEL_INVALID_PARAMETER;
    }
    ClearBits(Handle, TolvaRxQueueBlock(Queue) + TOLVA_RING_CONTROL, TOLVA_RING_ENABLE);
    return KEL_SUCCESS;
}

bool _KelTolvaIsQueueEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, bool Transmit)
{
    const uint32_t block = Transmit ? TolvaTxQueueBlock(Queue) : TolvaRxQueueBlock(Queue);
    return (Read(Handle, block + TOLVA_RING_CONTROL) & TOLVA_RING_ENABLE) != 0;
}

// ---- descriptor types and resource calculation ----

KEL_STATUS _KelTolvaSetRxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr || Type > 1 || context->RxQueueCount == 0 || context->RxQueues == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t q = 0; q < context->RxQueueCount; q++) {
        KEL_TOLVA_RX_QUEUE& record = context->RxQueues[q];
        if (record.DescriptorType == Type) {
            continue;
        }
        KelDebugPrint(MASK_TYPE, "Setting descriptor type %d in queue %d\n", Type, q);
        record.DescriptorType = Type;
        if (record.Ring != nullptr) {
            _KelTolvaConfigureRxQueue(Handle, q);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetTxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr || Type > 1) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t q = 0; context->TxQueues != nullptr && q < context->TxQueueCount; q++) {
        if (context->TxQueues[q].DescriptorType != Type) {
            context->TxQueues[q].DescriptorType = Type;
            KelDebugPrint(MASK_TYPE, "Setting TX descriptor type %d for queue %d\n", Type, q);
        }
    }
    return KEL_SUCCESS;
}

uint32_t _KelTolvaGetRxDescriptorType(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    const KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(context, _KelTolvaGetCurrentRxQueue(Handle));
    const uint32_t type = record != nullptr ? record->DescriptorType : 0;
    KelDebugPrint(MASK_TYPE, "Getting RX descriptor type %d for queue %d\n", type, _KelTolvaGetCurrentRxQueue(Handle));
    return type;
}

uint32_t _KelTolvaGetTxDescriptorType(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    const KEL_TOLVA_TX_QUEUE* record = _KelTolvaTxQueue(context, _KelTolvaGetCurrentTxQueue(Handle));
    const uint32_t type = record != nullptr ? record->DescriptorType : 0;
    KelDebugPrint(MASK_TYPE, "Getting TX descriptor type %d for queue %d\n", type, _KelTolvaGetCurrentTxQueue(Handle));
    return type;
}

KEL_STATUS _KelTolvaSetResourceCalculationMethod(KEL_ADAPTER_HANDLE Handle, uint32_t Method, bool Transmit)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return _KelChooseResourceMethod(Method, Transmit, {"descriptor writeback", true},
                                    Transmit ? &Handle->CurrentResourceMethod : &context->RxResourceMethod);
}

uint32_t _KelTolvaGetSupportedResourceCalculationMethods(KEL_ADAPTER_HANDLE, bool Transmit)
{
    return Transmit ? METHOD_DESCRIPTOR_WB | METHOD_HEAD_TAIL | METHOD_HEAD_WB : METHOD_DESCRIPTOR_WB | METHOD_HEAD_TAIL;
}

// ---- counters, FIFO split and the transmit arbiter ----

uint32_t _KelTolvaUpdateStatistics(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return 0;
    }
    context->Statistics[STAT_CRC_ERRORS] += Read(Handle, REG_CRC_ERRORS);
    return static_cast<uint32_t>(context->Statistics[STAT_CRC_ERRORS]);
}

KEL_STATUS _KelTolvaUpdatePacketCounters(KEL_ADAPTER_HANDLE Handle, bool Transmit, bool Receive)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Transmit) {
        context->Statistics[STAT_TX_TOTAL] += Read(Handle, REG_TOTAL_TX);
    }
    if (Receive) {
        context->Statistics[STAT_RX_TOTAL] += Read(Handle, REG_TOTAL_RX);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetTxFifoMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode) { return SetFifoMode(Handle, Mode, true); }
KEL_STATUS _KelTolvaSetRxFifoMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode) { return SetFifoMode(Handle, Mode, false); }

KEL_STATUS _KelTolvaResetTransmitArbiter(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t arbiter = Handle->MacType == KEL_TOLVA_MAC_PAVEK ? REG_ARBITER_PAVEK : REG_ARBITER;
    if ((Read(Handle, arbiter) & 1) != 0) {
        ClearBits(Handle, arbiter, 1);
    }
    if (context->TxFifoMode == 1 && (Read(Handle, REG_ARBITER_EXTRA) & ARBITER_EXTRA_BIT) != 0) {
        Write(Handle, REG_ARBITER_EXTRA, 0);
    }
    return KEL_SUCCESS;
}
