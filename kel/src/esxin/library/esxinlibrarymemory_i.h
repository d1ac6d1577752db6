// Memory services of the ESXi OS layer: heap blocks with the caller's position,
// non-paged and device DMA memory and kernel copies (the last two only through the
// diagnostic driver).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/keltypes.h"

constexpr uint32_t KEL_MAX_DMA_ALLOCATION_SIZE = 0x20000;
constexpr uint32_t KEL_DMA_TABLE_SIZE = 50000;

struct KEL_DMA_ALLOCATION {
    uint8_t Used;
    uint64_t UserAddress;
    uint64_t KernelAddress;
    uint64_t PhysicalAddress;
    uint32_t Length;
};

void* KelAllocateMemory(uint32_t Size, const char* SourceFile, int Line);
void KelFreeMemory(void* Pointer, const char* SourceFile, int Line);
// The heap blocks of KelAllocateMemory not given back yet, for leak checks.
uint64_t KelGetMemoryBlockCount();

void* _KelAllocateMemoryNonPaged(uint32_t Size, uint32_t Alignment, uint64_t* PhysicalAddress,
                                 const char* SourceFile, int Line);
void _KelFreeMemoryNonPaged(void* Address, const char* SourceFile, int Line);
void* _KelAllocateMemoryNonPagedPci(void* KernelDevice, uint32_t Size, uint32_t Alignment,
                                    uint64_t* PhysicalAddress, const char* SourceFile, int Line);
void _KelFreeMemoryNonPagedPci(void* KernelDevice, void* Address);

uint64_t KelGetPhysicalMemoryAddress(void* Address);
void* KelKMemset(void* KernelAddress, int Value, uint32_t Length);
void* KelKtoUMemcpy(void* Destination, const void* Source, uint32_t Length);
void* KelKtoKMemcpy(void* Destination, const void* Source, uint32_t Length);
void* KelUtoKMemcpy(void* Destination, const void* Source, uint32_t Length);
uint8_t KelIsKernelMemoryDirectlyAccessible();
uint32_t KelGetMaxDmaAllocationSize();

void* KelMemoryCopy(void* Destination, const void* Source, size_t Count);
void* KelMemoryCopySafe(void* Destination, size_t DestinationSize, const void* Source, size_t Count);

// Allocation with the caller's position, as every layer writes it.
#define KEL_ALLOCATE(size) KelAllocateMemory((size), __FILE__, __LINE__)
#define KEL_FREE(pointer) KelFreeMemory((pointer), __FILE__, __LINE__)
