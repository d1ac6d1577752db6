// Module 0's diagnostic transmit/receive engine: the queue register blocks, the queue
// records of the context, and the operations that allocate, program, select, feed and
// drain the queues, with the receive-side switches the tests turn.
#pragma once

#include <cstdint>

#include "adapters/module0/gemrix_i.h"

// Per-queue register blocks: queues 0-3 0x100 apart, the others from a second base.
constexpr uint32_t GEMRIX_RX_BLOCK = 0x2800;
constexpr uint32_t GEMRIX_RX_BLOCK_HIGH = 0xC000;
constexpr uint32_t GEMRIX_TX_BLOCK = 0x3800;
constexpr uint32_t GEMRIX_TX_BLOCK_HIGH = 0xE000;
constexpr uint32_t GEMRIX_RING_BASE_LOW = 0x00;
constexpr uint32_t GEMRIX_RING_BASE_HIGH = 0x04;
constexpr uint32_t GEMRIX_RING_LENGTH = 0x08;
constexpr uint32_t GEMRIX_RING_SPLIT = 0x0C;
constexpr uint32_t GEMRIX_RING_HEAD = 0x10;
constexpr uint32_t GEMRIX_RING_TAIL = 0x18;
constexpr uint32_t GEMRIX_RING_CONTROL = 0x28;
constexpr uint32_t GEMRIX_RING_HEAD_WB_LOW = 0x38;
constexpr uint32_t GEMRIX_RING_HEAD_WB_HIGH = 0x3C;
constexpr uint32_t GEMRIX_RING_ENABLE = 1u << 25;
constexpr uint32_t GEMRIX_DESCRIPTOR_BYTES = 16;
constexpr uint32_t GEMRIX_NO_BUFFER = 0xFFFFFFFF;

constexpr uint32_t GEMRIX_REG_RCTL = 0x0100;
constexpr uint32_t GEMRIX_REG_TCTL = 0x0400;
constexpr uint32_t GEMRIX_REG_RFCTL = 0x5008;
constexpr uint32_t GEMRIX_REG_MRQC = 0x5818;
constexpr uint32_t GEMRIX_RFCTL_EXTENDED = 1u << 15;

// Resource calculation methods.
constexpr uint32_t GEMRIX_METHOD_DEFAULT = 0;
constexpr uint32_t GEMRIX_METHOD_WRITE_BACK = 1;
constexpr uint32_t GEMRIX_METHOD_HEAD_TAIL = 2;
constexpr uint32_t GEMRIX_METHOD_HEAD_WRITE_BACK = 4;

constexpr KEL_STATUS KEL_STATUS_GEMRIX_NO_MEMORY = 0xC86A2013;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_NO_RESOURCE = 0xC86A2014;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_BAD_INDEX = 0xC86A2019;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_TIMEOUT = 0xC86A2024;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_FEATURE_UNAVAILABLE = 0xC86A2026;

// Statistics block positions the engine adds to.
constexpr uint32_t GEMRIX_STAT_CRC_ERRORS = 0;
constexpr uint32_t GEMRIX_STAT_ALIGNMENT_ERRORS = 1;
constexpr uint32_t GEMRIX_STAT_TOTAL_RX = 42;
constexpr uint32_t GEMRIX_STAT_TOTAL_TX = 43;

inline uint32_t GemrixRxBlock(uint32_t Queue)
{
    return Queue < 4 ? GEMRIX_RX_BLOCK + 0x100 * Queue : GEMRIX_RX_BLOCK_HIGH + 0x40 * Queue;
}
inline uint32_t GemrixTxBlock(uint32_t Queue)
{
    return Queue < 4 ? GEMRIX_TX_BLOCK + 0x100 * Queue : GEMRIX_TX_BLOCK_HIGH + 0x40 * Queue;
}

// Register access of the engine's files.
uint32_t _KelGemrixRead(KEL_ADAPTER_HANDLE Handle, uint32_t Offset);
void _KelGemrixWrite(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
void _KelGemrixSetBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits);
void _KelGemrixClearBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits);

// The queue records of queue n, null past the count or without records.
KEL_GEMRIX_TX_QUEUE* _KelGemrixTxQueue(KEL_GEMRIX_INTERFACE* Context, uint32_t Queue);
KEL_GEMRIX_RX_QUEUE* _KelGemrixRxQueue(KEL_GEMRIX_INTERFACE* Context, uint32_t Queue);
// The size of a pool or receive buffer: the OS layer's largest block, at most 16 KiB.
uint32_t _KelGemrixBufferSize();

// ---- resources, rings and queue selection ----
KEL_STATUS _KelGemrixAllocateAllTransmitResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t Flags);
KEL_STATUS KelGemrixAllocateTransmitResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, KEL_GEMRIX_TX_QUEUE* Record);
KEL_STATUS _KelGemrixAllocateDefaultReceiveQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t Flags);
KEL_STATUS _KelGemrixAllocateReceiveResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t Queue);
KEL_STATUS _KelGemrixFreeAllTransmitResources(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixFreeAllReceiveResources(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixFreeReceiveQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
KEL_STATUS _KelGemrixSetTransmitUnit(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelGemrixSetReceiveUnit(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelGemrixSetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
KEL_STATUS _KelGemrixSetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
uint32_t _KelGemrixGetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelGemrixGetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixGetTxQueueConfig(KEL_ADAPTER_HANDLE Handle, void* Record);
// The current transmit queue's record itself (1 for no destination), and the transmit
// resources free on it (pool buffers and descriptors, as the generic count gives them).
KEL_STATUS _KelGemrixGetCurrentTxQueueRecord(KEL_ADAPTER_HANDLE Handle, KEL_GEMRIX_TX_QUEUE** Record);
KEL_STATUS _KelGemrixGetFreeTransmitResources(KEL_ADAPTER_HANDLE Handle, uint32_t* Count);
KEL_STATUS _KelGemrixGetRxQueueConfig(KEL_ADAPTER_HANDLE Handle, void* Record);
KEL_STATUS _KelGemrixGetTxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record);
KEL_STATUS _KelGemrixGetRxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record);
KEL_STATUS _KelGemrixGetTxResourceAllocationAmount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count);
KEL_STATUS _KelGemrixGetRxResourceAllocationAmount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count);
KEL_STATUS _KelGemrixSetTxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
KEL_STATUS _KelGemrixSetRxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
uint32_t _KelGemrixGetTxDescriptorType(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelGemrixGetRxDescriptorType(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixSetResourceCalculationMethod(KEL_ADAPTER_HANDLE Handle, uint32_t Method, bool Transmit);
uint32_t _KelGemrixGetSupportedResourceCalculationMethods(KEL_ADAPTER_HANDLE Handle, bool Transmit);
KEL_STATUS _KelGemrixUpdatePacketCounters(KEL_ADAPTER_HANDLE Handle, bool Receive, bool Transmit);
uint32_t _KelGemrixUpdateStatistics(KEL_ADAPTER_HANDLE Handle);
// Every pool buffer unused and every transmit queue's buffer-index entry none.
void _KelGemrixResetTransmitBufferIndexes(KEL_ADAPTER_HANDLE Handle);
// Re-arms the receive descriptor at Index and hands it back to the device.
void _KelGemrixReturnRxDescriptor(KEL_ADAPTER_HANDLE Handle, KEL_GEMRIX_RX_QUEUE& Record, uint32_t Index);
// The pool buffer the descriptor at the queue's next to use carries, the receive buffer
// at its next to check (queue 0xFFFFFFFF: the current one); null for none or a queue past
// the count. The third re-arms the descriptor at next to check: 1 for a queue past the count.
void* _KelGemrixGetNextTxBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
void* _KelGemrixGetNextRxBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
KEL_STATUS _KelGemrixReturnRxDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);

// ---- unit set-up ----
// Every receive queue, then every transmit queue, in queue order.
KEL_STATUS _KelGemrixSetupTransmitAndReceiveStructures(KEL_ADAPTER_HANDLE Handle);
void _KelGemrixSetupReceiveStructures(KEL_ADAPTER_HANDLE Handle);
void _KelGemrixSetupTransmitStructures(KEL_ADAPTER_HANDLE Handle);
void _KelGemrixSetupReceiveStructuresPerQueue(KEL_ADAPTER_HANDLE Handle, KEL_GEMRIX_RX_QUEUE& Record, uint32_t Queue);
void _KelGemrixSetupTransmitStructuresPerQueue(KEL_ADAPTER_HANDLE Handle, KEL_GEMRIX_TX_QUEUE& Record, uint32_t Queue);
void _KelGemrixSetupReceiveControl(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
void _KelGemrixSetTransmitDefaults(KEL_ADAPTER_HANDLE Handle);
void _KelGemrixSetReceiveDefaults(KEL_ADAPTER_HANDLE Handle);
// Mode 0 by MAC code, 1 receive minimum, 2 receive maximum.
KEL_STATUS _KelGemrixSetPacketBufferAllocation(KEL_ADAPTER_HANDLE Handle, uint32_t Mode);
uint32_t _KelGemrixComputeMaxPacketSize(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixGetMaxPacketSize(KEL_ADAPTER_HANDLE Handle, uint32_t* MaxPacketSize);
KEL_STATUS _KelGemrixEnableInterrupts(KEL_ADAPTER_HANDLE Handle, bool Enable);
// The MSI-X vectors the family has (the table's address does not change it).
uint32_t _KelGemrixGetExtendedInterruptMask(KEL_ADAPTER_HANDLE Handle, uint64_t TableBarAddress);

// ---- transmit ----
KEL_STATUS _KelGemrixTransmitDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data, uint32_t Size,
                                         const uint32_t* Flags);
KEL_STATUS _KelGemrixTransmitDataAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                   uint32_t Size, uint32_t Polls, const uint32_t* Flags);
KEL_STATUS _KelGemrixTransmitDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                      uint32_t Size, const uint32_t* Flags, const void* Descriptor);
KEL_STATUS _KelGemrixTransmitDataAndDescriptorAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                                const void* Data, uint32_t Size, uint32_t Polls,
                                                                const uint32_t* Flags, const void* Descriptor);
KEL_STATUS _KelGemrixTransmitDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Descriptor);
KEL_STATUS _KelGemrixGetFreeTransmitDescriptors(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count);
KEL_STATUS _KelGemrixLoadPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t TotalSize,
                                 uint32_t PacketSize, uint32_t* Count);
KEL_STATUS _KelGemrixTransmitPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets,
                                     uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count);

// ---- receive and its switches ----
KEL_STATUS KelGemrixReceiveDataAndDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size,
                                             uint32_t* Flags, void* Descriptor);
KEL_STATUS _KelGemrixReceiveData(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size,
                                 uint32_t* Flags);
KEL_STATUS _KelGemrixGetReceiveResourceCount(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count);
KEL_STATUS _KelGemrixGetReceiveResourceCountOnCurrentQueue(KEL_ADAPTER_HANDLE Handle, uint32_t* Count);
KEL_STATUS _KelGemrixDisableRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
bool _KelGemrixIsQueueEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, bool Transmit);
KEL_STATUS _KelGemrixSetPromiscuousMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode);
KEL_STATUS _KelGemrixSetStoreBadPackets(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelGemrixSetupVlanFiltering(KEL_ADAPTER_HANDLE Handle, bool Enable);
bool _KelGemrixIsVlanFilterEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t VlanId);
KEL_STATUS _KelGemrixGetQueuePoolLayout(KEL_ADAPTER_HANDLE Handle, uint32_t* Pools, uint32_t* QueuesPerPool,
                                        uint8_t* Stepping);
// Two traffic classes on the SR-IOV parent (queues 0 and 8 current, advanced descriptors);
// leaving the mode, or any other MAC code, frees the receive resources and makes queue 0
// current. The class count, 2, goes to ClassCount either way.
KEL_STATUS _KelGemrixSetDcbMode(KEL_ADAPTER_HANDLE Handle, bool Enable, void* ClassCount);
