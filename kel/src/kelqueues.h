// Transmit/receive dispatchers that route by queue: the on-queue forms test the queue
// index against the module's queue count, the single-queue forms act on the current
// queue, and queue selection and queue records fall back to one queue when the module
// has no queue support of its own.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

// ---- transmit (bad handle or a queue not below KelGetTxQueueCount: 0xC86A2001) ----

// Flags may be null: bit 0 end of packet, bit 2 insert the VLAN tag of bits 16-31.
KEL_STATUS KelTransmitDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data, uint32_t Size,
                                  const uint32_t* Flags);
KEL_STATUS KelTransmitData(KEL_ADAPTER_HANDLE Handle, const void* Data, uint32_t Size, const uint32_t* Flags);
KEL_STATUS KelTransmitDataAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                            uint32_t Size, uint32_t Polls, const uint32_t* Flags);
KEL_STATUS KelTransmitDataAndConfirm(KEL_ADAPTER_HANDLE Handle, const void* Data, uint32_t Size, uint32_t Polls,
                                     const uint32_t* Flags);
KEL_STATUS KelTransmitDataAndDescriptorAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                         uint32_t Size, uint32_t Polls, const uint32_t* Flags,
                                                         const void* Descriptor);
KEL_STATUS KelTransmitDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Descriptor);
KEL_STATUS KelTransmitDescriptor(KEL_ADAPTER_HANDLE Handle, const void* Descriptor);
KEL_STATUS KelTransmitDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                               uint32_t Size, const uint32_t* Flags, const void* Descriptor);
KEL_STATUS KelTransmitDataAndDescriptor(KEL_ADAPTER_HANDLE Handle, const void* Data, uint32_t Size,
                                        const uint32_t* Flags, const void* Descriptor);
KEL_STATUS KelGetTransmitResourceCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count);
KEL_STATUS KelGetTransmitResourceCount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count);

// ---- receive (bad handle or a queue not below KelGetRxQueueCount: 0xC86A2001) ----

// Size is the buffer's size on entry and the bytes copied on return.
KEL_STATUS KelReceiveDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size,
                                 uint32_t* Flags);
KEL_STATUS KelReceiveData(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t* Size, uint32_t* Flags);
KEL_STATUS KelReceiveDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                              uint32_t* Size, uint32_t* Flags, void* Descriptor);
KEL_STATUS KelReceiveDataAndDescriptor(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t* Size, uint32_t* Flags,
                                       void* Descriptor);
// Packets waiting on the queue; these two answer 1 for a bad handle, a bad queue or a
// null count.
KEL_STATUS KelGetReceiveResourceCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count);
KEL_STATUS KelGetReceiveResourceCount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count);
// Receives and drops, into no buffer, at most the packets that were waiting when it began.
KEL_STATUS KelFlushReceiveQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);

// ---- queue selection and queue records ----

// Queue 0 is selected (0) when the module cannot select queues; any other queue is not.
KEL_STATUS KelSetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
KEL_STATUS KelSetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
// Queue 0 is answered by the single-queue record when the module has no on-queue form.
KEL_STATUS KelGetRxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record);
KEL_STATUS KelGetTxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record);

// ---- preloaded packets (every refused argument gives 1) ----

// Packets holds TotalSize bytes of equal packets of PacketSize bytes, which must fit the
// adapter's maximum packet size; Count is the wanted count on entry (0xFFFFFFFF: a ring)
// and the prepared count on return.
KEL_STATUS KelLoadPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t TotalSize,
                          uint32_t PacketSize, uint32_t* Count);
// Packets may be null to post what was loaded before.
KEL_STATUS KelTransmitPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t TotalSize,
                              uint32_t PacketSize, uint32_t* Count);
