// The adapter's pool of DMA transmit buffers that the modules' diagnostic transmit
// engines hand out round-robin to their queues, the front end to the OS layer's device
// DMA memory, and the copies and prints of DMA descriptors.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

constexpr KEL_STATUS KEL_STATUS_ADAPTER_START_REQUIRED = 0xC86A2003;  // "Adapter start required for this operation"
constexpr KEL_STATUS KEL_STATUS_PARTIAL_ALLOCATION = 0xC86A202E;
constexpr uint32_t KEL_NO_TRANSMIT_BUFFER = 0xFFFFFFFF;
// A partial allocation of at least this many buffers is a usable pool.
constexpr uint32_t KEL_MIN_USABLE_TRANSMIT_BUFFERS = 8;
// Descriptor types up to this one are 16 bytes long, higher ones 32.
constexpr uint32_t KEL_LAST_SHORT_DESCRIPTOR_TYPE = 3;

// ---- device DMA memory of the adapter's PCI function ----

// Null for a null handle or when the OS layer has no memory; the physical address is
// stored when PhysicalAddress is given.
void* _KelAllocateDeviceDmaMemory(KEL_ADAPTER_HANDLE Handle, uint32_t Bytes, uint32_t Alignment,
                                  uint64_t* PhysicalAddress, const char* SourceFile, int Line);
void _KelFreeDeviceDmaMemory(KEL_ADAPTER_HANDLE Handle, void* VirtualAddress, const char* SourceFile, int Line);

// ---- the pool ----

// Count zeroed buffers of BufferSize bytes. A partial allocation keeps at least 8 buffers
// (0xC86A202E) or frees everything (0xC86A2013). An earlier pool's buffers are freed
// first; its array is kept when it is large enough.
KEL_STATUS _KelAllocateTransmitBuffers(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t BufferSize,
                                       uint32_t Alignment);
// Frees the buffers, the array and the packet template: 0, or 1 for a bad handle.
KEL_STATUS _KelFreeTransmitBuffers(KEL_ADAPTER_HANDLE Handle);
// The index of a free entry, now owned by Queue with one use; KEL_NO_TRANSMIT_BUFFER when
// every entry is in use or the pool cannot be locked.
uint32_t _KelAcquireTransmitBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
// One more use of an entry Queue owns; 1 for an entry it does not own.
KEL_STATUS _KelReferenceTransmitBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Queue);
// One use less; the last one clears the owner. *Index becomes KEL_NO_TRANSMIT_BUFFER.
KEL_STATUS _KelReleaseTransmitBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t* Index, uint32_t Queue);
// Every entry unused and ownerless; 0xC86A2003 for an empty pool.
KEL_STATUS _KelResetTransmitBuffers(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelCountFreeTransmitBuffers(KEL_ADAPTER_HANDLE Handle);
// Null for a bad handle, an empty pool or an index not below the count.
KEL_TX_BUFFER* KelGetTransmitBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Index);
KEL_TRANSMIT_POOL* KelGetTransmitBufferPool(KEL_ADAPTER_HANDLE Handle);

// Slot 76 of every module: the smaller of the free pool entries and the queue's free
// descriptors.
KEL_STATUS _KelGenericGetTransmitResourceCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count);

// ---- descriptors ----

uint32_t KelGetDescriptorSize(uint32_t DescriptorType);
// The descriptor to use: the kernel address itself when direct access is allowed and
// possible, else Buffer holding a copy; null when no copy could be made.
void* KelReadDescriptor(const void* KernelAddress, void* Buffer, uint32_t DescriptorType, bool AllowDirect);
void KelWriteDescriptor(const void* Buffer, void* KernelAddress, uint32_t DescriptorType, bool AllowDirect);
void* KelGetBufferAddress(void* Buffer, uint32_t Length);
void KelPrintDescriptor(const void* Descriptor, uint32_t DescriptorType);
