// Memory services of the ESXi OS layer: heap blocks, and the non-paged memory, device DMA
// memory, physical addresses and kernel copies that only the diagnostic driver provides.
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"

namespace {

// One of the driver's copies between user and kernel memory; null when it fails.
void* JxKernelCopy(const KEL_JX_FUNCTION& Function, void* Destination, const void* Source, uint32_t Length)
{
    return reinterpret_cast<void*>(_KelJxKernelCopy(Function, reinterpret_cast<uint64_t>(Destination),
                                                    reinterpret_cast<uint64_t>(Source), Length));
}

KEL_DMA_ALLOCATION* FindDmaEntry(uint64_t UserAddress)
{
    for (KEL_DMA_ALLOCATION& entry : KelOsState.DmaTable) {
        if (entry.Used != 0 && entry.UserAddress == UserAddress) {
            return &entry;
        }
    }
    return nullptr;
}

KEL_DMA_ALLOCATION* FindFreeDmaEntry()
{
    for (KEL_DMA_ALLOCATION& entry : KelOsState.DmaTable) {
        if (entry.Used == 0) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

namespace {
std::atomic<uint64_t> HeapBlocks{0};
}  // namespace

void* KelAllocateMemory(uint32_t Size, const char*, int)
{
    void* block = calloc(1, Size);
    if (block != nullptr) {
        HeapBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void KelFreeMemory(void* Pointer, const char*, int)
{
    if (Pointer != nullptr) {
        HeapBlocks.fetch_sub(1, std::memory_order_relaxed);
    }
    free(Pointer);
}

uint64_t KelGetMemoryBlockCount() { return HeapBlocks.load(std::memory_order_relaxed); }

void* _KelAllocateMemoryNonPaged(uint32_t Size, uint32_t Alignment, uint64_t* PhysicalAddress, const char*, int)
{
    if (Size > KEL_MAX_DMA_ALLOCATION_SIZE) {
        return nullptr;
    }
    if (_KelIsJxHandleSet()) {
        return reinterpret_cast<void*>(_KelJxAllocateNonPaged(Size, Alignment, PhysicalAddress));
    }
    KelDebugPrint(KEL_DEBUG_OS,
                  "_KelAllocateMemoryNonPaged: Allocation non paged memory is not possible without JX driver\n");
    return nullptr;
}

void _KelFreeMemoryNonPaged(void* Address, const char*, int)
{
    if (Address == nullptr) {
        return;
    }
    if (_KelIsJxHandleSet()) {
        _KelJxFreeNonPaged(reinterpret_cast<uint64_t>(Address));
        return;
    }
    KelDebugPrint(KEL_DEBUG_OS,
                  "_KelFreeMemoryNonPaged: Release non paged memory is not possible without JX driver\n");
}

void* _KelAllocateMemoryNonPagedPci(void* KernelDevice, uint32_t Size, uint32_t Alignment,
                                    uint64_t* PhysicalAddress, const char*, int)
{
    if (!_KelIsJxHandleSet()) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelAllocateMemoryNonPagedPci: Allocation memory without JX driver is not possible\n");
        return nullptr;
    }
    if (Size > KEL_MAX_DMA_ALLOCATION_SIZE) {
        return nullptr;
    }
    KEL_DMA_ALLOCATION* entry = FindFreeDmaEntry();
    if (entry == nullptr) {
        return nullptr;
    }
    KelDebugPrint(KEL_DEBUG_OS, "_KelAllocateMemoryNonPagedPci: PDev = %p\n", KernelDevice);
    uint64_t physical = 0;
    const uint64_t address =
        _KelJxAllocateDeviceDma(reinterpret_cast<uint64_t>(KernelDevice), Size, Alignment, &physical);
    if (address == 0) {
        return nullptr;
    }
    *entry = {1, address, address, physical, Size};
    if (PhysicalAddress != nullptr) {
        *PhysicalAddress = physical;
    }
    return reinterpret_cast<void*>(address);
}

void _KelFreeMemoryNonPagedPci(void* KernelDevice, void* Address)
{
    if (!_KelIsJxHandleSet()) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelFreeMemoryNonPagedPci: Release memory without JX driver is not possible\n");
        return;
    }
    if (Address == nullptr) {
        return;
    }
    KEL_DMA_ALLOCATION* entry = FindDmaEntry(reinterpret_cast<uint64_t>(Address));
    if (entry == nullptr) {
        return;
    }
    // The block's user mapping goes first, then the driver releases the kernel block.
    KelUnmapAddress(reinterpret_cast<void*>(entry->UserAddress), entry->PhysicalAddress, entry->Length);
    _KelJxFreeDeviceDma(reinterpret_cast<uint64_t>(KernelDevice), entry->KernelAddress, entry->PhysicalAddress,
                        entry->Length);
    *entry = {};
}

uint64_t KelGetPhysicalMemoryAddress(void* Address)
{
    // While the layer runs, physical addresses serve unchanged as user addresses.
    if (KelOsState.OsReady != 0) {
        return reinterpret_cast<uint64_t>(Address);
    }
    if (_KelIsJxHandleSet()) {
        return _KelJxGetPhysicalAddress(reinterpret_cast<uint64_t>(Address));
    }
    KelDebugPrint(KEL_DEBUG_OS,
                  "KelGetPhysicalMemoryAddress: Mapping userspace is disabled, but JX driver is not connected!\n");
    return 0;
}

void* KelKMemset(void* KernelAddress, int Value, uint32_t Length)
{
    if (_KelIsJxHandleSet()) {
        return reinterpret_cast<void*>(
            _KelJxKernelFill(reinterpret_cast<uint64_t>(KernelAddress), static_cast<uint32_t>(Value), Length));
    }
    KelDebugPrint(KEL_DEBUG_OS, "KelKMemset: JX driver is not connected\n");
    return nullptr;
}

void* KelKtoUMemcpy(void* Destination, const void* Source, uint32_t Length)
{
    if (_KelIsJxHandleSet()) {
        return JxKernelCopy(KEL_JX_KERNEL_TO_USER, Destination, Source, Length);
    }
    KelDebugPrint(KEL_DEBUG_OS, "KelKtoUMemcpy: JX driver is not connected\n");
    return nullptr;
}

void* KelKtoKMemcpy(void* Destination, const void* Source, uint32_t Length)
{
    if (_KelIsJxHandleSet()) {
        return JxKernelCopy(KEL_JX_KERNEL_TO_KERNEL, Destination, Source, Length);
    }
    KelDebugPrint(KEL_DEBUG_OS, "KelKtoKMemcpy: JX driver is not connected\n");
    return nullptr;
}

void* KelUtoKMemcpy(void* Destination, const void* Source, uint32_t Length)
{
    if (_KelIsJxHandleSet()) {
        return JxKernelCopy(KEL_JX_USER_TO_KERNEL, Destination, Source, Length);
    }
    KelDebugPrint(KEL_DEBUG_OS, "KelUtoKMemcpy: JX driver is not connected \n");
    return nullptr;
}

uint8_t KelIsKernelMemoryDirectlyAccessible() { return 0; }

uint32_t KelGetMaxDmaAllocationSize() { return KEL_MAX_DMA_ALLOCATION_SIZE; }

void* KelMemoryCopy(void* Destination, const void* Source, size_t Count)
{
    if (Destination == nullptr || Source == nullptr) {
        return nullptr;
    }
    return memcpy(Destination, Source, Count);
}

void* KelMemoryCopySafe(void* Destination, size_t DestinationSize, const void* Source, size_t Count)
{
    if (Destination == nullptr || Source == nullptr) {
        return nullptr;
    }
    return memcpy(Destination, Source, Count < DestinationSize ? Count : DestinationSize);
}
