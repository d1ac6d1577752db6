// The transmit-buffer pool, device DMA memory and descriptor copies.
#include "kel/src/keltxpool.h"

#include <algorithm>
#include <cstring>

#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t MaskDescriptor = 0x20;

// The line of the last allocation's caller: a new caller is announced once.
int LastAllocationLine = -1;

void* KernelDeviceOf(KEL_ADAPTER_HANDLE Handle, const char* Caller, int Line)
{
    const KEL_OS_CONTEXT* context = _KelOsSpecGetAdapterOsContext(Handle, Caller, Line);
    void* device = context != nullptr ? reinterpret_cast<void*>(context->KernelDevice) : nullptr;
    // A virtual function claims no device of its own; its queues run in its parent's, whose
    // device gives the memory they reach.
    if (device == nullptr && Handle->Location.IsVirtual != 0 && Handle->ParentFunction != nullptr) {
        return KernelDeviceOf(Handle->ParentFunction, Caller, Line);
    }
    return device;
}

// Holds the pool mutex for one acquire, reference or release.
class PoolLock {
public:
    explicit PoolLock(KEL_TRANSMIT_POOL& Pool) : Mutex(Pool.Mutex), Status(KelLockMutex(&Pool.Mutex)) {}
    ~PoolLock()
    {
        if (Status == KEL_SUCCESS) {
            KelUnlockMutex(&Mutex);
        }
    }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

    KEL_MUTEX& Mutex;
    const KEL_STATUS Status;
};

// The DMA memory of the first Count entries, each entry cleared.
void FreeEntries(KEL_ADAPTER_HANDLE Handle, KEL_TX_BUFFER* Entries, uint32_t Count)
{
    for (uint32_t index = 0; index < Count; index++) {
        if (Entries[index].VirtualAddress != nullptr) {
            _KelFreeDeviceDmaMemory(Handle, Entries[index].VirtualAddress, __FILE__, __LINE__);
        }
        Entries[index] = KEL_TX_BUFFER{};
    }
}

// Reference and release accept only an entry of a filled pool that Queue owns.
bool IsOwnedEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Queue)
{
    const KEL_TRANSMIT_POOL& pool = Handle->TransmitPool;
    return pool.Buffers != nullptr && Index < pool.BufferCount &&
           pool.Buffers[Index].Owner == static_cast<int32_t>(Queue + 1);
}

}  // namespace

// ---- device DMA memory ----

void* _KelAllocateDeviceDmaMemory(KEL_ADAPTER_HANDLE Handle, uint32_t Bytes, uint32_t Alignment,
                                  uint64_t* PhysicalAddress, const char* SourceFile, int Line)
{
    if (Handle == nullptr) {
        return nullptr;
    }
    if (Line != LastAllocationLine) {
        KelDebugPrint(KEL_DEBUG_MEMORY, "Device DMA memory allocation called from file %s line %d\n", SourceFile, Line);
        LastAllocationLine = Line;
    }
    uint64_t local = 0;
    uint64_t* physical = PhysicalAddress != nullptr ? PhysicalAddress : &local;
    void* kernelDevice = KernelDeviceOf(Handle, SourceFile, Line);
    void* address = _KelAllocateMemoryNonPagedPci(kernelDevice, Bytes, Alignment, physical, SourceFile, Line);
    if (address != nullptr) {
        KelDebugPrint(KEL_DEBUG_MEMORY, "Physical: 0x%08x'%08x, Virtual: 0x%p, bytes: %d, Alignment: %d\n",
                      static_cast<uint32_t>(*physical >> 32), static_cast<uint32_t>(*physical), address,
                      static_cast<int>(Bytes), static_cast<int>(Alignment));
    } else {
        KelDebugPrint(KEL_DEBUG_MEMORY, "Allocation failed\n");
    }
    return address;
}

void _KelFreeDeviceDmaMemory(KEL_ADAPTER_HANDLE Handle, void* VirtualAddress, const char* SourceFile, int Line)
{
    static constexpr const char* Name = "_KelFreeDeviceDmaMemory";
    const unsigned line = static_cast<unsigned>(Line);
    if (VirtualAddress == nullptr) {
        KelDebugPrint(KEL_DEBUG_MEMORY, "%s called from %s:%u - ERROR: Address is NULL\n", Name, SourceFile, line);
        return;
    }
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(KEL_DEBUG_MEMORY, "%s called from %s:%u - ERROR: Invalid adapter handle\n", Name, SourceFile,
                      line);
        return;
    }
    KelDebugPrint(KEL_DEBUG_MEMORY, "%s called from %s:%u, Freeing virtual address %p\n", Name, SourceFile, line,
                  VirtualAddress);
    _KelFreeMemoryNonPagedPci(KernelDeviceOf(Handle, SourceFile, Line), VirtualAddress);
}

// ---- the pool ----

KEL_STATUS _KelAllocateTransmitBuffers(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t BufferSize,
                                       uint32_t Alignment)
{
    if (!KelIsAdapterHandleValid(Handle) || Count == 0 || Count > UINT32_MAX / sizeof(KEL_TX_BUFFER)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_TRANSMIT_POOL& pool = Handle->TransmitPool;
    // An earlier pool's buffers go back before its entries are reused, and an array with
    // fewer entries than asked is not reused at all: it would be written past its end.
    if (pool.Buffers != nullptr) {
        FreeEntries(Handle, pool.Buffers, pool.BufferCount);
        if (Count > pool.BufferCount) {
            KEL_FREE(pool.Buffers);
            pool.Buffers = nullptr;
        }
        pool.BufferCount = 0;
        pool.NextIndex = 0;
    }
    if (pool.Buffers == nullptr) {
        pool.Buffers = static_cast<KEL_TX_BUFFER*>(KEL_ALLOCATE(Count * sizeof(KEL_TX_BUFFER)));
        if (pool.Buffers == nullptr) {
            return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        }
    }
    std::fill_n(pool.Buffers, Count, KEL_TX_BUFFER{});

    for (uint32_t index = 0; index < Count; index++) {
        KEL_TX_BUFFER& entry = pool.Buffers[index];
        entry.VirtualAddress =
            _KelAllocateDeviceDmaMemory(Handle, BufferSize, Alignment, &entry.PhysicalAddress, __FILE__, __LINE__);
        if (entry.VirtualAddress == nullptr) {
            entry.PhysicalAddress = 0;
            KelDebugPrint(KEL_DEBUG_MEMORY, "_KelAllocateTransmitBuffers: Buffer allocation Failed\n");
            if (index >= KEL_MIN_USABLE_TRANSMIT_BUFFERS) {
                KelDebugPrint(KEL_DEBUG_MEMORY,
                              "_KelAllocateTransmitBuffers: Buffer allocation partially failed. Only allocated %d "
                              "buffers\n",
                              static_cast<int>(index));
                pool.BufferCount = index;
                pool.BufferSize = BufferSize;
                pool.NextIndex = 0;
                return KEL_STATUS_PARTIAL_ALLOCATION;
            }
            pool.BufferCount = index;
            _KelFreeTransmitBuffers(Handle);
            pool.BufferSize = BufferSize;
            return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        }
        KelKMemset(entry.VirtualAddress, 0, BufferSize);
    }
    pool.BufferCount = Count;
    pool.BufferSize = BufferSize;
    pool.NextIndex = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelFreeTransmitBuffers(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(KEL_DEBUG_MEMORY, "_KelFreeTransmitBuffers Freeing TX buffers.\n");
    KEL_TRANSMIT_POOL& pool = Handle->TransmitPool;
    if (pool.Buffers != nullptr) {
        FreeEntries(Handle, pool.Buffers, pool.BufferCount);
        KEL_FREE(pool.Buffers);
    }
    KEL_FREE(pool.PacketTemplate);
    pool.Buffers = nullptr;
    pool.PacketTemplate = nullptr;
    pool.BufferCount = 0;
    pool.NextIndex = 0;
    return KEL_SUCCESS;
}

uint32_t _KelAcquireTransmitBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_NO_TRANSMIT_BUFFER;
    }
    KEL_TRANSMIT_POOL& pool = Handle->TransmitPool;
    const PoolLock lock(pool);
    if (lock.Status != KEL_SUCCESS || pool.Buffers == nullptr) {
        return KEL_NO_TRANSMIT_BUFFER;
    }
    for (uint32_t step = 0; step < pool.BufferCount; step++) {
        const uint32_t index = (pool.NextIndex + step) % pool.BufferCount;
        KEL_TX_BUFFER& entry = pool.Buffers[index];
        if (entry.UseCount == 0) {
            entry.Owner = static_cast<int32_t>(Queue + 1);
            entry.UseCount = 1;
            // The search start moves by one whichever entry was free.
            pool.NextIndex = (pool.NextIndex + 1) % pool.BufferCount;
            return index;
        }
    }
    return KEL_NO_TRANSMIT_BUFFER;
}

KEL_STATUS _KelReferenceTransmitBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Queue)
{
    if (!KelIsAdapterHandleValid(Handle) || !IsOwnedEntry(Handle, Index, Queue)) {
        return KEL_INVALID_PARAMETER;
    }
    const PoolLock lock(Handle->TransmitPool);
    if (lock.Status == KEL_SUCCESS) {
        Handle->TransmitPool.Buffers[Index].UseCount++;
    }
    return lock.Status;
}

KEL_STATUS _KelReleaseTransmitBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t* Index, uint32_t Queue)
{
    if (!KelIsAdapterHandleValid(Handle) || Index == nullptr || !IsOwnedEntry(Handle, *Index, Queue)) {
        return KEL_INVALID_PARAMETER;
    }
    const PoolLock lock(Handle->TransmitPool);
    if (lock.Status != KEL_SUCCESS) {
        return lock.Status;
    }
    KEL_TX_BUFFER& entry = Handle->TransmitPool.Buffers[*Index];
    if (entry.UseCount != 0) {
        entry.UseCount--;
        if (entry.UseCount == 0) {
            entry.Owner = 0;
        }
        *Index = KEL_NO_TRANSMIT_BUFFER;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelResetTransmitBuffers(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_TRANSMIT_POOL& pool = Handle->TransmitPool;
    pool.NextIndex = 0;
    if (pool.Buffers == nullptr || pool.BufferCount == 0) {
        return KEL_STATUS_ADAPTER_START_REQUIRED;
    }
    for (uint32_t index = 0; index < pool.BufferCount; index++) {
        pool.Buffers[index].UseCount = 0;
        pool.Buffers[index].Owner = 0;
    }
    return KEL_SUCCESS;
}

uint32_t _KelCountFreeTransmitBuffers(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle) || Handle->TransmitPool.Buffers == nullptr) {
        return 0;
    }
    const KEL_TRANSMIT_POOL& pool = Handle->TransmitPool;
    return static_cast<uint32_t>(std::count_if(pool.Buffers, pool.Buffers + pool.BufferCount,
                                               [](const KEL_TX_BUFFER& Entry) { return Entry.UseCount == 0; }));
}

KEL_TX_BUFFER* KelGetTransmitBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    if (!KelIsAdapterHandleValid(Handle) || Handle->TransmitPool.Buffers == nullptr ||
        Index >= Handle->TransmitPool.BufferCount) {
        return nullptr;
    }
    return &Handle->TransmitPool.Buffers[Index];
}

KEL_TRANSMIT_POOL* KelGetTransmitBufferPool(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) ? &Handle->TransmitPool : nullptr;
}

KEL_STATUS _KelGenericGetTransmitResourceCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t freeDescriptors = 0;
    const KEL_STATUS status = KelGetTransmitDescriptorCountOnQueue(Handle, Queue, &freeDescriptors);
    if (status == KEL_SUCCESS) {
        *Count = std::min(_KelCountFreeTransmitBuffers(Handle), freeDescriptors);
    }
    return status;
}

// ---- descriptors ----

uint32_t KelGetDescriptorSize(uint32_t DescriptorType)
{
    return DescriptorType <= KEL_LAST_SHORT_DESCRIPTOR_TYPE ? 16 : 32;
}

void* KelReadDescriptor(const void* KernelAddress, void* Buffer, uint32_t DescriptorType, bool AllowDirect)
{
    if (AllowDirect && KelIsKernelMemoryDirectlyAccessible() != 0) {
        return const_cast<void*>(KernelAddress);
    }
    if (Buffer == nullptr ||
        KelKtoUMemcpy(Buffer, KernelAddress, KelGetDescriptorSize(DescriptorType)) == nullptr) {
        return nullptr;
    }
    return Buffer;
}

void KelWriteDescriptor(const void* Buffer, void* KernelAddress, uint32_t DescriptorType, bool AllowDirect)
{
    if ((AllowDirect && KelIsKernelMemoryDirectlyAccessible() != 0) || Buffer == nullptr) {
        return;
    }
    KelUtoKMemcpy(KernelAddress, Buffer, KelGetDescriptorSize(DescriptorType));
}

void* KelGetBufferAddress(void* Buffer, uint32_t) { return Buffer; }

void KelPrintDescriptor(const void* Descriptor, uint32_t DescriptorType)
{
    if (Descriptor == nullptr) {
        return;
    }
    uint32_t dwords[8] = {};
    std::memcpy(dwords, Descriptor, KelGetDescriptorSize(DescriptorType));
    if (DescriptorType > KEL_LAST_SHORT_DESCRIPTOR_TYPE) {
        KelDebugPrint(MaskDescriptor, " PartOne.LowDword:\t%08X LowPart.HighDword:\t%08X\n", dwords[0], dwords[1]);
        KelDebugPrint(MaskDescriptor, " PartTwo.LowDword:\t%08X HighPart.HighDword:\t%08X\n", dwords[2], dwords[3]);
        KelDebugPrint(MaskDescriptor, " PartThree.LowDword:\t%08X PartThree.HighDword:\t%08X\n", dwords[4],
                      dwords[5]);
        KelDebugPrint(MaskDescriptor, " PartFour.LowDword:\t%08X PartFour.HighDword:\t%08X\n", dwords[6], dwords[7]);
        return;
    }
    KelDebugPrint(MaskDescriptor, " LowPart.LowDword:\t%08X LowPart.HighDword:\t%08X\n", dwords[0], dwords[1]);
    KelDebugPrint(MaskDescriptor, " HighPart.LowDword:\t%08X HighPart.HighDword:\t%08X\n", dwords[2], dwords[3]);
}
