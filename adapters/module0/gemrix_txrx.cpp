// Module 0's diagnostic queues: the queue records and their rings and buffers in device
// DMA memory, queue selection and enabling, the transmit and receive units, descriptor
// types, resource-calculation methods and the packet counters the engine keeps.
#include "adapters/module0/gemrix_txrx.h"

#include <algorithm>
#include <cstring>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelringmethod.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr const char* SOURCE = "gemrix_txrx";
constexpr uint32_t MASK_RESOURCES = 0x200000;
constexpr uint32_t MASK_METHOD = 0x18;
constexpr uint32_t MASK_RECEIVE = 0x200;
// Callers ask for the default count with this value or with 0; IsDefault treats them alike.
constexpr uint32_t DEFAULT_REQUEST_ALL_ONES = 0xFFFFFFFF;
constexpr uint32_t RING_ALIGNMENT = 4096;
constexpr uint32_t HEAD_WB_ALIGNMENT = 16;
constexpr uint32_t RX_BUFFER_ALIGNMENT = 256;
constexpr uint32_t LARGEST_BUFFER = 16384;
constexpr uint32_t RX_ENABLE_BITS = 0x801E;
// A subset of RX_ENABLE_BITS: taking these out of 0x801E leaves 0x6.
constexpr uint32_t RX_PROMISCUOUS_BITS = 0x8018;
constexpr uint32_t POOLED_MODE = 0x3;
constexpr uint32_t RAH_VALID = 1u << 31;
constexpr uint32_t REG_RAH0 = 0x5404;
// The registers lie 8 bytes apart, so the entries cleared run from 0x5404 to 0x5474.
constexpr uint32_t RECEIVE_ADDRESSES_CLEARED = 15;
constexpr uint32_t REG_VT_CONTROL = 0x5800;
constexpr uint32_t REG_RX_TAIL0 = 0x2818;
constexpr uint32_t REG_EMULATION_CONTROL = 0x2814;
constexpr uint16_t EMULATION_DEVICE = 0xF0E0;
constexpr uint32_t EMULATION_RECEIVE_WAIT_MS = 500;
constexpr uint32_t TCTL_ENABLE = 1u << 1;
constexpr uint32_t TXDCTL_OLD_ENABLE = 1u << 10;
constexpr uint32_t REG_TXDCTL_OLD = 0x3840;
constexpr uint32_t QUEUE_HIGH_STRIDE = 0x40;

// Default descriptor counts: MAC codes 59-62 take 512 everywhere.
struct DEFAULT_COUNTS {
    // Buffers in the adapter's transmit pool, which the transmit queues share, and not descriptors
    // of a ring.
    uint32_t Pool;
    uint32_t TxFirst;
    uint32_t TxOthers;
    uint32_t RxFirst;
    uint32_t RxOthers;
};
constexpr DEFAULT_COUNTS LARGE_DEFAULTS = {512, 512, 512, 512, 512};
// Queue 0 gets the larger rings because it is set up by default; the others are kept short.
constexpr DEFAULT_COUNTS SMALL_DEFAULTS = {64, 32, 8, 64, 16};

const DEFAULT_COUNTS& DefaultsOf(KEL_ADAPTER_HANDLE Handle)
{
    return Handle->MacType >= KEL_GEMRIX_MAC_TRUB_G6 && Handle->MacType <= KEL_GEMRIX_MAC_TRUB_G9 ? LARGE_DEFAULTS
                                                                                                : SMALL_DEFAULTS;
}

bool IsDefault(uint32_t Count) { return Count == 0 || Count == DEFAULT_REQUEST_ALL_ONES; }
// 20 becomes 24, and a multiple of 8 stays as it is. Above 0xFFFFFFF8 the addition would wrap, so
// 0 is returned, and callers refuse 0 as a ring size.
uint32_t RoundUp8(uint32_t Count) { return Count > 0xFFFFFFF8u ? 0 : (Count + 7) & ~7u; }

// A ring is one DMA block; the size is taken in 64 bits, as count x 16 wraps in 32.
bool RingFits(uint32_t Count) { return uint64_t{Count} * GEMRIX_DESCRIPTOR_BYTES <= KelGetMaxDmaAllocationSize(); }

void* AllocateDma(KEL_ADAPTER_HANDLE Handle, uint32_t Bytes, uint32_t Alignment, uint64_t* Physical)
{
    return _KelAllocateDeviceDmaMemory(Handle, Bytes, Alignment, Physical, SOURCE, __LINE__);
}

// Both arguments are references into the caller's record and are cleared here, so freeing the same
// record twice does nothing the second time.
template <typename T>
void FreeDma(KEL_ADAPTER_HANDLE Handle, T*& Address, uint64_t& Physical)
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

void LogRing(const char* Format, uint64_t Physical)
{
    KelDebugPrint(MASK_RESOURCES, Format, static_cast<uint32_t>(Physical >> 32), static_cast<uint32_t>(Physical));
}

// Copes with a record built only in part, which is why the allocation uses it for every failure.
// It frees the list of buffer numbers but not the buffers, which belong to the adapter's pool.
// DescriptorCount keeps its value.
void FreeTransmitQueue(KEL_ADAPTER_HANDLE Handle, KEL_GEMRIX_TX_QUEUE& Record)
{
    KelDebugPrint(MASK_RESOURCES, "Freeing TX descriptors.\n");
    FreeDma(Handle, Record.Ring, Record.RingPhysical);
    KelDebugPrint(MASK_RESOURCES, "Freeing TX Head write-back memory.\n");
    FreeDma(Handle, Record.HeadWriteBack, Record.HeadWriteBackPhysical);
    FreeHeap(Record.BufferIndex);
}

// The buffers go before the two arrays that hold their addresses, as they could not be found
// afterwards. Entries that were never filled are null and are passed over.
void FreeReceiveQueue(KEL_ADAPTER_HANDLE Handle, KEL_GEMRIX_RX_QUEUE& Record)
{
    KelDebugPrint(MASK_RESOURCES, "Freeing RX descriptors.\n");
    FreeDma(Handle, Record.Ring, Record.RingPhysical);
    if (Record.Buffers != nullptr && Record.BufferPhysical != nullptr) {
        KelDebugPrint(MASK_RESOURCES, "Freeing RX buffers.\n");
        for (uint32_t i = 0; i < Record.BufferCount; i++) {
            FreeDma(Handle, Record.Buffers[i], Record.BufferPhysical[i]);
        }
    }
    FreeHeap(Record.BufferPhysical);
    FreeHeap(Record.Buffers);
    FreeHeap(Record.Shadow);
    // Reset last, since the loop above depends on it. DescriptorCount stays as it was.
    Record.BufferCount = 0;
}

// Returns null when the memory is refused and leaves the failure to the caller. Zeroed blocks
// matter for the receive arrays, where a null entry means that no buffer was made yet.
template <typename T>
T* AllocateZeroed(uint32_t Count)
{
    void* block = KelAllocateMemory(Count * sizeof(T), SOURCE, __LINE__);
    if (block != nullptr) {
        std::memset(block, 0, Count * sizeof(T));
    }
    return static_cast<T*>(block);
}

// The first four queues have their block where GemrixTxBlock puts it; from queue 4 on the register
// is computed from a fixed base, so queue 4 gives 0xE028 + 0x100 = 0xE128.
uint32_t TxDescriptorControl(uint32_t Queue)
{
    return Queue < 4 ? GemrixTxBlock(Queue) + GEMRIX_RING_CONTROL : 0xE028 + QUEUE_HIGH_STRIDE * Queue;
}

}  // namespace

// The status of the access is dropped. The value starts at 0, so a read that fails without storing
// anything looks like a register holding 0.
uint32_t _KelGemrixRead(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

void _KelGemrixWrite(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    KelWriteMacRegister32(Handle, Offset, Value);
}

// A read followed by a write, not one atomic step: a change that other code makes to the register
// in between is overwritten. The same goes for _KelGemrixClearBits.
void _KelGemrixSetBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits)
{
    _KelGemrixWrite(Handle, Offset, _KelGemrixRead(Handle, Offset) | Bits);
}

void _KelGemrixClearBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits)
{
    _KelGemrixWrite(Handle, Offset, _KelGemrixRead(Handle, Offset) & ~Bits);
}

// The one place where a queue number is checked against the count. It accepts a null context, so
// callers can pass the result of _KelGemrixGetInterface straight in and test once.
KEL_GEMRIX_TX_QUEUE* _KelGemrixTxQueue(KEL_GEMRIX_INTERFACE* Context, uint32_t Queue)
{
    return Context != nullptr && Context->TxQueues != nullptr && Queue < Context->TxQueueCount
               ? &Context->TxQueues[Queue].Tx
               : nullptr;
}

KEL_GEMRIX_RX_QUEUE* _KelGemrixRxQueue(KEL_GEMRIX_INTERFACE* Context, uint32_t Queue)
{
    return Context != nullptr && Context->RxQueues != nullptr && Queue < Context->RxQueueCount
               ? &Context->RxQueues[Queue].Rx
               : nullptr;
}

// Transmit and receive buffers share this size: 16384 bytes, or less where the largest DMA block
// is smaller.
uint32_t _KelGemrixBufferSize() { return std::min(KelGetMaxDmaAllocationSize(), LARGEST_BUFFER); }

// ---- allocation ----

KEL_STATUS KelGemrixAllocateTransmitResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, KEL_GEMRIX_TX_QUEUE* Record)
{
    if (Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    bool failed = false;
    // An existing ring is kept as it is, so Count matters only for the first call; later calls can
    // still add a missing head write-back word.
    if (Record->Ring == nullptr) {
        KelDebugPrint(MASK_RESOURCES, "KelGemrixAllocateTransmitResources: AllocationAmount is %d", Count);
        // An oversized count comes back from RoundUp8 as 0, and 0 fits any block, so this test
        // lets it through and the test for 0 below refuses it. A count of 20 becomes 24
        // descriptors, or 384 bytes.
        if (!RingFits(RoundUp8(Count))) {
            FreeTransmitQueue(Handle, *Record);
            return KEL_STATUS_GEMRIX_NO_MEMORY;
        }
        Record->DescriptorCount = RoundUp8(Count);
        if (Record->DescriptorCount == 0) {
            KelDebugPrint(MASK_RESOURCES, "TX descriptor count is zero - skipping allocation.\n");
            FreeTransmitQueue(Handle, *Record);
            return KEL_STATUS_GEMRIX_NO_MEMORY;
        }
        Record->Ring = AllocateDma(Handle, Record->DescriptorCount * GEMRIX_DESCRIPTOR_BYTES, RING_ALIGNMENT,
                                   &Record->RingPhysical);
        failed = Record->Ring == nullptr;
        if (!failed) {
            LogRing("TX descriptor ring at physical addr: 0x%08X'%08X\n", Record->RingPhysical);
            // One entry per descriptor, giving the number of the pool buffer that the slot uses;
            // _KelGemrixGetNextTxBuffer looks buffers up through it.
            Record->BufferIndex = AllocateZeroed<uint32_t>(Record->DescriptorCount);
            failed = Record->BufferIndex == nullptr;
        }
    }
    // Head write-back exists from femar on and needs a 4-byte word of DMA memory besides the ring.
    if (!failed && Handle->MacType >= KEL_GEMRIX_MAC_FEMAR && Record->HeadWriteBack == nullptr) {
        Record->HeadWriteBack = AllocateDma(Handle, 4, HEAD_WB_ALIGNMENT, &Record->HeadWriteBackPhysical);
        failed = Record->HeadWriteBack == nullptr;
        if (!failed) {
            LogRing("TX head writeback at physical addr: 0x%08X'%08X\n", Record->HeadWriteBackPhysical);
        }
    }
    // Whatever step failed, the whole record is emptied, including a ring that an earlier call had
    // made.
    if (failed) {
        FreeTransmitQueue(Handle, *Record);
        return KEL_STATUS_GEMRIX_NO_MEMORY;
    }
    return KEL_SUCCESS;
}

// Fills the shared buffer pool first and then gives each transmit queue its ring. The last
// parameter is unused. Queues that already have a ring keep it, so calling this again for one new
// queue leaves the others alone.
KEL_STATUS _KelGemrixAllocateAllTransmitResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const DEFAULT_COUNTS& defaults = DefaultsOf(Handle);
    // A count no ring can take is refused before the pool is filled for it.
    if (!IsDefault(Count) && (RoundUp8(Count) == 0 || !RingFits(RoundUp8(Count)))) {
        return KEL_STATUS_GEMRIX_NO_MEMORY;
    }
    // The pool is filled only when empty. A partial allocation is good enough to go on with; any
    // other failure ends the call before a ring is made.
    if (Handle->TransmitPool.BufferCount == 0) {
        const KEL_STATUS status = _KelAllocateTransmitBuffers(Handle, IsDefault(Count) ? defaults.Pool : Count,
                                                              _KelGemrixBufferSize(), 0);
        if (status != KEL_SUCCESS && status != KEL_STATUS_PARTIAL_ALLOCATION) {
            return status;
        }
    }
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t queue = 0; queue < context->TxQueueCount; queue++) {
        // With the small defaults queue 0 gets 32 descriptors and each further queue 8; an
        // explicit count applies to all of them.
        const uint32_t count = !IsDefault(Count) ? Count : queue == 0 ? defaults.TxFirst : defaults.TxOthers;
        status = KelGemrixAllocateTransmitResources(Handle, count, _KelGemrixTxQueue(context, queue));
    }
    return status;
}

// Builds a receive queue in layers: the ring with its shadow, the two address arrays, then one DMA
// buffer per descriptor. A failure in any layer frees the whole queue, so a queue is left either
// complete or empty.
KEL_STATUS _KelGemrixAllocateReceiveResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t Queue)
{
    KEL_GEMRIX_RX_QUEUE* record = _KelGemrixRxQueue(_KelGemrixGetInterface(Handle), Queue);
    if (record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const DEFAULT_COUNTS& defaults = DefaultsOf(Handle);
    if (IsDefault(Count)) {
        Count = Queue == 0 ? defaults.RxFirst : defaults.RxOthers;
    }
    if (record->Ring == nullptr) {
        if (!RingFits(RoundUp8(Count))) {
            FreeReceiveQueue(Handle, *record);
            return KEL_STATUS_GEMRIX_NO_MEMORY;
        }
        record->DescriptorCount = RoundUp8(Count);
        if (record->DescriptorCount == 0) {
            KelDebugPrint(MASK_RESOURCES, "RX descriptor count is zero - skipping allocation.\n");
            FreeReceiveQueue(Handle, *record);
            return KEL_STATUS_GEMRIX_NO_MEMORY;
        }
        record->Ring = AllocateDma(Handle, record->DescriptorCount * GEMRIX_DESCRIPTOR_BYTES, RING_ALIGNMENT,
                                   &record->RingPhysical);
        if (record->Ring != nullptr) {
            LogRing("RX descriptor ring at physical addr: 0x%08X'%08X\n", record->RingPhysical);
        }
        // An ordinary-memory copy of the ring, in which _KelGemrixReturnRxDescriptor keeps each
        // descriptor as the device left it.
        record->Shadow = AllocateZeroed<uint8_t>(record->DescriptorCount * GEMRIX_DESCRIPTOR_BYTES);
        // Tested together after both attempts, since FreeReceiveQueue releases whichever of the
        // two was made.
        if (record->Ring == nullptr || record->Shadow == nullptr) {
            FreeReceiveQueue(Handle, *record);
            return KEL_STATUS_GEMRIX_NO_MEMORY;
        }
    } else if (record->Buffers != nullptr && record->BufferPhysical != nullptr) {
        // Ring and arrays are there already, so nothing is left to do. A ring without its arrays
        // falls through and gets them, at the ring's own count and not at Count.
        return KEL_SUCCESS;
    }
    record->BufferPhysical = AllocateZeroed<uint64_t>(record->DescriptorCount);
    record->Buffers = AllocateZeroed<void*>(record->DescriptorCount);
    if (record->BufferPhysical == nullptr || record->Buffers == nullptr) {
        KelDebugPrint(MASK_RESOURCES, "RX buffers count is zero - skipping allocation.\n");
        FreeReceiveQueue(Handle, *record);
        return KEL_STATUS_GEMRIX_NO_MEMORY;
    }
    // Set before the first buffer is made, because FreeReceiveQueue goes by this count. If buffer
    // 10 fails, buffers 0 to 9 are freed and the empty entries after them are skipped.
    record->BufferCount = record->DescriptorCount;
    const uint32_t size = _KelGemrixBufferSize();
    for (uint32_t i = 0; i < record->BufferCount; i++) {
        record->Buffers[i] = AllocateDma(Handle, size, RX_BUFFER_ALIGNMENT, &record->BufferPhysical[i]);
        if (record->Buffers[i] == nullptr) {
            KelDebugPrint(MASK_RESOURCES, "_KelGemrixAllocateReceiveResources: Rx Buffer Alloc Failed\n");
            FreeReceiveQueue(Handle, *record);
            return KEL_STATUS_GEMRIX_NO_MEMORY;
        }
        KelKMemset(record->Buffers[i], 0, size);
    }
    return KEL_SUCCESS;
}

// Only queue 0 is provided for here; another queue gets its ring when _KelGemrixSetCurrentRxQueue
// first selects it. An adapter without receive queues counts as success.
KEL_STATUS _KelGemrixAllocateDefaultReceiveQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return context->RxQueues == nullptr ? KEL_SUCCESS : _KelGemrixAllocateReceiveResources(Handle, Count, 0);
}

// The queues let go of their rings and buffer numbers first, then the pool frees the buffers. The
// status is the pool's alone.
KEL_STATUS _KelGemrixFreeAllTransmitResources(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    for (uint32_t queue = 0; queue < context->TxQueueCount && context->TxQueues != nullptr; queue++) {
        FreeTransmitQueue(Handle, context->TxQueues[queue].Tx);
    }
    return _KelFreeTransmitBuffers(Handle);
}

KEL_STATUS _KelGemrixFreeAllReceiveResources(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr || context->RxQueues == nullptr || context->RxQueueCount == 0) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t queue = 0; queue < context->RxQueueCount; queue++) {
        status = _KelGemrixFreeReceiveQueue(Handle, queue);
    }
    return status;
}

// A bad handle and an unknown queue get different codes. Freeing a queue that is already empty
// succeeds.
KEL_STATUS _KelGemrixFreeReceiveQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_GEMRIX_RX_QUEUE* record = _KelGemrixRxQueue(context, Queue);
    if (record == nullptr) {
        return KEL_STATUS_GEMRIX_NO_RESOURCE;
    }
    FreeReceiveQueue(Handle, *record);
    return KEL_SUCCESS;
}

// Gives the buffers back to the pool and then wipes the numbers in every ring, so that no slot
// still names a buffer the pool may hand out again. Queues without a ring are passed over.
void _KelGemrixResetTransmitBufferIndexes(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr || context->TxQueues == nullptr) {
        return;
    }
    _KelResetTransmitBuffers(Handle);
    for (uint32_t queue = 0; queue < context->TxQueueCount; queue++) {
        KEL_GEMRIX_TX_QUEUE& record = context->TxQueues[queue].Tx;
        if (record.BufferIndex != nullptr) {
            std::fill_n(record.BufferIndex, record.DescriptorCount, GEMRIX_NO_BUFFER);
        }
    }
}

// Hands one used receive descriptor back to the device: the written-back words are saved in the
// shadow, the slot is made ready again, and the tail register is moved to it. Ring, Shadow and
// BufferPhysical all have to be present and Index below DescriptorCount; nothing here checks that.
void _KelGemrixReturnRxDescriptor(KEL_ADAPTER_HANDLE Handle, KEL_GEMRIX_RX_QUEUE& Record, uint32_t Index)
{
    uint8_t* slot = static_cast<uint8_t*>(Record.Ring) + uint64_t{Index} * GEMRIX_DESCRIPTOR_BYTES;
    uint64_t words[2] = {};
    const void* seen = KelReadDescriptor(slot, words, 0, false);
    // The reader may answer with a pointer of its own instead of filling words, and then the 16
    // bytes are copied over.
    if (seen != nullptr && seen != words) {
        std::memcpy(words, seen, sizeof(words));
    }
    // Saved before the slot is rewritten, because the new contents replace what the device
    // reported about the packet.
    std::memcpy(Record.Shadow + uint64_t{Index} * GEMRIX_DESCRIPTOR_BYTES, words, sizeof(words));
    const uint64_t buffer = Record.BufferPhysical[Index];
    // The advanced type overwrites the buffer address on write-back, so it has to be put in again;
    // from femar on it goes into both words. The legacy type keeps word 0 as read and only clears
    // word 1.
    if (Handle->MacType >= KEL_GEMRIX_MAC_FEMAR && Record.DescriptorType == 1) {
        words[0] = buffer;
        words[1] = buffer;
        KelDebugPrint(0x20, "Setting desc %d buffer address to 0x%08x'%08x\n", Index, static_cast<uint32_t>(buffer >> 32),
                      static_cast<uint32_t>(buffer));
    } else {
        words[1] = 0;
        if (Record.DescriptorType == 1) {
            words[0] = buffer;
        }
    }
    KelWriteDescriptor(words, slot, 0, false);
    // Written after the descriptor, as the tail tells the device that the slot is its own again;
    // the other order could let it use stale words.
    _KelGemrixWrite(Handle, Record.TailRegister, Index);
    // Wraps at the end of the ring: with 64 descriptors, 63 is followed by 0. It moves on from
    // NextToCheck and not from Index, so callers pass the two equal to keep them in step.
    Record.NextToCheck = Record.NextToCheck + 1 == Record.DescriptorCount ? 0 : Record.NextToCheck + 1;
}

namespace {

// The queue a next-buffer slot names: 0xFFFFFFFF is the current one; null past the count.
constexpr uint32_t CURRENT_QUEUE = 0xFFFFFFFF;

// Null for an invalid handle as well as for an unknown queue; a caller that must tell them apart
// checks the handle itself.
KEL_GEMRIX_TX_QUEUE* NamedTxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context == nullptr ? nullptr
                              : _KelGemrixTxQueue(context, Queue == CURRENT_QUEUE ? context->CurrentTxQueue : Queue);
}

KEL_GEMRIX_RX_QUEUE* NamedRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context == nullptr ? nullptr
                              : _KelGemrixRxQueue(context, Queue == CURRENT_QUEUE ? context->CurrentRxQueue : Queue);
}

}  // namespace

// Only looks: NextToUse is not moved, so repeated calls give the same buffer. Null stands for an
// unknown queue, a ring without its buffer numbers, or a slot whose number finds no buffer in the
// pool.
void* _KelGemrixGetNextTxBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    const KEL_GEMRIX_TX_QUEUE* record = NamedTxQueue(Handle, Queue);
    if (record == nullptr || record->BufferIndex == nullptr || record->NextToUse >= record->DescriptorCount) {
        return nullptr;
    }
    const KEL_TX_BUFFER* entry = KelGetTransmitBuffer(Handle, record->BufferIndex[record->NextToUse]);
    return entry != nullptr ? entry->VirtualAddress : nullptr;
}

// The buffer of the descriptor to be checked next, without moving on;
// _KelGemrixReturnRxDescriptorOnQueue does the moving. An unallocated queue has no buffers and
// gives null.
void* _KelGemrixGetNextRxBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    const KEL_GEMRIX_RX_QUEUE* record = NamedRxQueue(Handle, Queue);
    if (record == nullptr || record->Buffers == nullptr || record->NextToCheck >= record->BufferCount) {
        return nullptr;
    }
    return record->Buffers[record->NextToCheck];
}

KEL_STATUS _KelGemrixReturnRxDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    // Asked separately, because NamedRxQueue gives null both for a bad handle and for a bad queue.
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_GEMRIX_RX_QUEUE* record = NamedRxQueue(Handle, Queue);
    // A queue without its ring has no descriptor to give back.
    if (record == nullptr || record->Ring == nullptr || record->BufferPhysical == nullptr ||
        record->NextToCheck >= record->DescriptorCount) {
        return KEL_INVALID_PARAMETER;
    }
    // Passes NextToCheck as the index, which keeps the tail and the software position together.
    _KelGemrixReturnRxDescriptor(Handle, *record, record->NextToCheck);
    return KEL_SUCCESS;
}

// ---- selection ----

KEL_STATUS _KelGemrixSetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    KEL_GEMRIX_TX_QUEUE* record = _KelGemrixTxQueue(context, Queue);
    if (record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Takes effect before the ring exists and is not undone if the allocation below fails.
    context->CurrentTxQueue = Queue;
    KEL_STATUS status = KEL_SUCCESS;
    // With two or more queues, rings may be made only on selection. The allocation goes over all
    // transmit queues with default counts, but only the selected one has its registers set up
    // here.
    if (context->TxQueueCount >= 2 && record->Ring == nullptr) {
        status = _KelGemrixAllocateAllTransmitResources(Handle, 0, 0);
        if (status == KEL_SUCCESS) {
            _KelGemrixSetupTransmitStructuresPerQueue(Handle, *record, Queue);
        }
    }
    // The queue's own enable bit has three forms by MAC code. VELDA_B is tested ahead of the wider
    // dapro range because it also needs bit 0 set and bit 1 cleared. Registers of the older form
    // lie 0x100 apart, so queue 2 is at 0x3840 + 0x200 = 0x3A40. Codes below all of these have no
    // such bit set here.
    const uint64_t code = Handle->MacType;
    if (code > KEL_GEMRIX_MAC_TRUB_G9) {
        _KelGemrixSetBits(Handle, TxDescriptorControl(Queue), GEMRIX_RING_ENABLE);
    } else if (code == KEL_GEMRIX_MAC_VELDA_B) {
        const uint32_t offset = REG_TXDCTL_OLD + 0x100 * Queue;
        _KelGemrixWrite(Handle, offset, (_KelGemrixRead(Handle, offset) | 0x1 | TXDCTL_OLD_ENABLE) & ~0x2u);
    } else if (code >= KEL_GEMRIX_MAC_DAPRO) {
        _KelGemrixSetBits(Handle, REG_TXDCTL_OLD + 0x100 * Queue, TXDCTL_OLD_ENABLE);
    }
    return status;
}

// Unlike on the transmit side, only the selected queue gets a ring, and a failed allocation
// returns before any register is set up. CurrentRxQueue already holds the new number by then.
KEL_STATUS _KelGemrixSetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    KEL_GEMRIX_RX_QUEUE* record = _KelGemrixRxQueue(context, Queue);
    if (record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    context->CurrentRxQueue = Queue;
    if (context->RxQueueCount >= 2 && record->Ring == nullptr) {
        const KEL_STATUS status = _KelGemrixAllocateReceiveResources(Handle, 0, Queue);
        if (status != KEL_SUCCESS) {
            return status;
        }
        _KelGemrixSetupReceiveStructuresPerQueue(Handle, *record, Queue);
    }
    return KEL_SUCCESS;
}

// An invalid handle also answers 0, which cannot be told from queue 0.
uint32_t _KelGemrixGetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context != nullptr ? context->CurrentTxQueue : 0;
}

uint32_t _KelGemrixGetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context != nullptr ? context->CurrentRxQueue : 0;
}

namespace {

// Copies the record as it stands, pointers included. The copy points at the queue's own ring and
// buffers, so it must not be used to free them and goes stale when the queue is freed. No size is
// passed: Destination has to hold a whole record.
template <typename Record>
KEL_STATUS CopyOut(const Record* Source, void* Destination)
{
    if (Source == nullptr || Destination == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::memcpy(Destination, Source, sizeof(Record));
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelGemrixGetTxQueueConfig(KEL_ADAPTER_HANDLE Handle, void* Record)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context == nullptr ? KEL_STATUS_ADAPTER_HANDLE_INVALID
                              : CopyOut(_KelGemrixTxQueue(context, context->CurrentTxQueue), Record);
}

// Gives the live record and not a copy, so changes through it act on the queue. The call succeeds
// even when there is no such queue, and the pointer is then null.
KEL_STATUS _KelGemrixGetCurrentTxQueueRecord(KEL_ADAPTER_HANDLE Handle, KEL_GEMRIX_TX_QUEUE** Record)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Record = _KelGemrixTxQueue(context, context->CurrentTxQueue);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetFreeTransmitResources(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return _KelGenericGetTransmitResourceCountOnQueue(Handle, context->CurrentTxQueue, Count);
}

KEL_STATUS _KelGemrixGetRxQueueConfig(KEL_ADAPTER_HANDLE Handle, void* Record)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context == nullptr ? KEL_STATUS_ADAPTER_HANDLE_INVALID
                              : CopyOut(_KelGemrixRxQueue(context, context->CurrentRxQueue), Record);
}

KEL_STATUS _KelGemrixGetTxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context == nullptr ? KEL_STATUS_ADAPTER_HANDLE_INVALID : CopyOut(_KelGemrixTxQueue(context, Queue), Record);
}

KEL_STATUS _KelGemrixGetRxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context == nullptr ? KEL_STATUS_ADAPTER_HANDLE_INVALID : CopyOut(_KelGemrixRxQueue(context, Queue), Record);
}

// Reports the rounded count, so a request for 20 shows as 24. Freeing a queue does not reset the
// number, so it does not prove that a ring exists. The receive counterpart works alike.
KEL_STATUS _KelGemrixGetTxResourceAllocationAmount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    const KEL_GEMRIX_TX_QUEUE* record = context != nullptr ? _KelGemrixTxQueue(context, context->CurrentTxQueue) : nullptr;
    if (record == nullptr) {
        return KEL_STATUS_GEMRIX_NO_RESOURCE;
    }
    *Count = record->DescriptorCount;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetRxResourceAllocationAmount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    const KEL_GEMRIX_RX_QUEUE* record = context != nullptr ? _KelGemrixRxQueue(context, context->CurrentRxQueue) : nullptr;
    if (record == nullptr) {
        return KEL_STATUS_GEMRIX_NO_RESOURCE;
    }
    *Count = record->DescriptorCount;
    return KEL_SUCCESS;
}

// ---- units ----

KEL_STATUS _KelGemrixSetTransmitUnit(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // Disabling clears the unit's bit alone; rings, current queue and the queues' own enable bits
    // stay as they are.
    if (!Enable) {
        _KelGemrixClearBits(Handle, GEMRIX_REG_TCTL, TCTL_ENABLE);
        return KEL_SUCCESS;
    }
    _KelGemrixSetBits(Handle, GEMRIX_REG_TCTL, TCTL_ENABLE);
    // The unit's bit does not enable a ring by itself, so the current queue is selected again; the
    // answer is that selection's status.
    return KelSetCurrentTxQueue(Handle, context->CurrentTxQueue);
}

KEL_STATUS _KelGemrixSetReceiveUnit(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t control = _KelGemrixRead(Handle, GEMRIX_REG_RCTL);
    if (Enable) {
        control |= RX_ENABLE_BITS;
        // Pooled mode needs both low bits of the register set; one of them alone does not count.
        // Control then keeps 0x6 of the enable bits and loses 0x8018, even where those bits were
        // set before.
        if (Handle->MacType >= KEL_GEMRIX_MAC_FESPO && (_KelGemrixRead(Handle, GEMRIX_REG_MRQC) & POOLED_MODE) == POOLED_MODE) {
            control &= ~RX_PROMISCUOUS_BITS;
            KelDebugPrint(MASK_RECEIVE, "Covlu is set. Disabling promiscuious modes unicast, multicast, and broadcast in "
                                        "RCTL register\n");
        }
        _KelGemrixWrite(Handle, GEMRIX_REG_RCTL, control);
        // The emulated fetru takes a while before its first receive ring may be handed over.
        const KEL_GEMRIX_RX_QUEUE* first = _KelGemrixRxQueue(context, 0);
        if (Handle->MacType == KEL_GEMRIX_MAC_FETRU && context->Hardware.mac.fpga_platform && first != nullptr &&
            first->DescriptorCount != 0) {
            KelDelayMilliseconds(EMULATION_RECEIVE_WAIT_MS);
            // The tail goes to the last descriptor, 63 for a ring of 64, since a tail equal to the
            // head would mean an empty ring.
            _KelGemrixWrite(Handle, REG_RX_TAIL0, first->DescriptorCount - 1);
        }
        // Disabling takes the valid bit off this entry, so receiving again needs it back. Only
        // entry 0 is restored; the other entries cleared there stay invalid.
        _KelGemrixSetBits(Handle, REG_RAH0, RAH_VALID);
        if (Handle->MacType > KEL_GEMRIX_MAC_TRUB_G9) {
            // Writes the tail's own value back: its position does not change, but the device sees
            // a tail write after the unit was enabled.
            _KelGemrixWrite(Handle, REG_RX_TAIL0, _KelGemrixRead(Handle, REG_RX_TAIL0));
        }
    } else {
        _KelGemrixWrite(Handle, GEMRIX_REG_RCTL, control & ~RX_ENABLE_BITS);
        for (uint32_t entry = 0; entry < RECEIVE_ADDRESSES_CLEARED; entry++) {
            _KelGemrixClearBits(Handle, REG_RAH0 + 8 * entry, RAH_VALID);
        }
        _KelGemrixWrite(Handle, REG_VT_CONTROL, 0);
    }
    // Done for enabling and disabling alike, after the unit's registers are written.
    if (Handle->DeviceID == EMULATION_DEVICE) {
        _KelGemrixClearBits(Handle, REG_EMULATION_CONTROL, 1u << 12);
    }
    return KEL_SUCCESS;
}

// ---- descriptor types and methods ----

// The generations before dapro have the legacy descriptors alone: asking them for the
// legacy type is met as it stands; only the advanced one is unavailable.
namespace {
bool LegacyOnly(KEL_ADAPTER_HANDLE Handle) { return Handle->MacType < KEL_GEMRIX_MAC_DAPRO; }
}  // namespace

// The order of the tests decides the answer: a legacy-only device accepts type 0 and reports any
// other type as unavailable, even one that is out of range, while later devices call a type above
// 1 an invalid parameter. The type is only noted in every transmit record; no register is written.
KEL_STATUS _KelGemrixSetTxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context != nullptr && LegacyOnly(Handle) && Type == 0) {
        return KEL_SUCCESS;
    }
    if (context == nullptr || LegacyOnly(Handle)) {
        return KEL_STATUS_GEMRIX_FEATURE_UNAVAILABLE;
    }
    if (Type > 1) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t queue = 0; queue < context->TxQueueCount && context->TxQueues != nullptr; queue++) {
        KelDebugPrint(MASK_METHOD, "Setting TX descriptor type %d\n", Type);
        context->TxQueues[queue].Tx.DescriptorType = Type;
    }
    return KEL_SUCCESS;
}

// Does more than its transmit counterpart: a queue whose type changes has its ring set up again,
// because receive descriptors have to be laid out for the type before the device fills them.
KEL_STATUS _KelGemrixSetRxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context != nullptr && LegacyOnly(Handle) && Type == 0) {
        return KEL_SUCCESS;
    }
    if (context == nullptr || LegacyOnly(Handle)) {
        return KEL_STATUS_GEMRIX_FEATURE_UNAVAILABLE;
    }
    if (Type > 1) {
        return KEL_INVALID_PARAMETER;
    }
    if (context->RxQueueCount == 0 || context->RxQueues == nullptr) {
        return KEL_SUCCESS;
    }
    // Remembered because setting up a queue's structures may change the current queue; the end of
    // the method puts it back if so.
    const uint32_t current = context->CurrentRxQueue;
    for (uint32_t queue = 0; queue < context->RxQueueCount; queue++) {
        KEL_GEMRIX_RX_QUEUE& record = context->RxQueues[queue].Rx;
        // A queue that has the type already is left alone, so its ring and position are not
        // disturbed.
        if (record.DescriptorType == Type) {
            continue;
        }
        record.DescriptorType = Type;
        // Up to TRUB_G9 one bit in a register common to all queues switches the format; later
        // codes leave that register untouched here.
        if (Handle->MacType <= KEL_GEMRIX_MAC_TRUB_G9) {
            (Type == 1 ? _KelGemrixSetBits : _KelGemrixClearBits)(Handle, GEMRIX_REG_RFCTL, GEMRIX_RFCTL_EXTENDED);
        }
        // Without a ring the type is only recorded, ready for when the queue is allocated and set
        // up.
        if (record.Ring != nullptr) {
            _KelGemrixSetupReceiveStructuresPerQueue(Handle, record, queue);
        }
    }
    if (context->CurrentRxQueue != current) {
        return KelSetCurrentRxQueue(Handle, current);
    }
    return KEL_SUCCESS;
}

// Answers 0, the legacy type, also for an invalid handle or a missing queue.
uint32_t _KelGemrixGetTxDescriptorType(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    const KEL_GEMRIX_TX_QUEUE* record = context != nullptr ? _KelGemrixTxQueue(context, context->CurrentTxQueue) : nullptr;
    return record == nullptr || Handle->MacType < KEL_GEMRIX_MAC_DAPRO ? 0 : record->DescriptorType;
}

uint32_t _KelGemrixGetRxDescriptorType(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    const KEL_GEMRIX_RX_QUEUE* record = context != nullptr ? _KelGemrixRxQueue(context, context->CurrentRxQueue) : nullptr;
    return record == nullptr || Handle->MacType < KEL_GEMRIX_MAC_DAPRO ? 0 : record->DescriptorType;
}

// The transmit choice is kept in the adapter and the receive choice in the engine's context, so
// the two are independent. The writeback method is offered from femar on, the same codes for which
// the transmit allocation makes a head write-back word.
KEL_STATUS _KelGemrixSetResourceCalculationMethod(KEL_ADAPTER_HANDLE Handle, uint32_t Method, bool Transmit)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return _KelChooseResourceMethod(Method, Transmit, {"writeback", Handle->MacType >= KEL_GEMRIX_MAC_FEMAR},
                                    Transmit ? &Handle->CurrentResourceMethod : &context->Engine.RxResourceMethod);
}

// For transmit, bit 2 is added from femar on, matching the condition under which writeback is
// offered above: 7 instead of 3. Receive reports 3 for every code.
uint32_t _KelGemrixGetSupportedResourceCalculationMethods(KEL_ADAPTER_HANDLE Handle, bool Transmit)
{
    if (!Transmit) {
        return 3;
    }
    return Handle->MacType >= KEL_GEMRIX_MAC_FEMAR ? 7 : 3;
}

// ---- counters ----

KEL_STATUS _KelGemrixUpdatePacketCounters(KEL_ADAPTER_HANDLE Handle, bool Receive, bool Transmit)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // Only the direction asked for is read. The other count stays in the device and is picked up
    // by a later call, so nothing is lost by leaving it out.
    if (Transmit) {
        context->Statistics[GEMRIX_STAT_TOTAL_TX] += _KelGemrixRead(Handle, 0x40D4);
    }
    if (Receive) {
        context->Statistics[GEMRIX_STAT_TOTAL_RX] += _KelGemrixRead(Handle, 0x40D0);
    }
    return KEL_SUCCESS;
}

// Returns the accumulated errors, not those new since the last call: with 5 CRC and 2 alignment
// errors so far the answer is 7, and 7 again if none are added. The sum is cut to 32 bits while
// the accumulators keep 64. An invalid handle gives 0.
uint32_t _KelGemrixUpdateStatistics(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return 0;
    }
    uint64_t* statistics = context->Statistics;
    statistics[GEMRIX_STAT_CRC_ERRORS] += _KelGemrixRead(Handle, 0x4000);
    uint32_t result = static_cast<uint32_t>(statistics[GEMRIX_STAT_CRC_ERRORS]);
    // Codes up to 2 are not asked for alignment errors, and their result is the CRC count alone.
    if (Handle->MacType > 2) {
        statistics[GEMRIX_STAT_ALIGNMENT_ERRORS] += _KelGemrixRead(Handle, 0x4004);
        result += static_cast<uint32_t>(statistics[GEMRIX_STAT_ALIGNMENT_ERRORS]);
    }
    return result;
}
