// Module 3's diagnostic transmit/receive engine: the queue records shared by the physical-
// and virtual-function engines, the blast layout, the ring registers, and the operations
// that allocate, program, select, feed and drain the queues.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/device_i.h"

struct KEL_TOLVA_INTERFACE;

// One transmit queue; KelGetTxQueueConfig copies it whole.
struct KEL_TOLVA_TX_QUEUE {
    uint64_t RingPhysical;
    void* Ring;
    uint32_t DescriptorCount;  // a multiple of 8
    uint32_t Tail;             // the next descriptor to fill
    uint32_t FreeCount;        // free descriptors found by the last count
    uint32_t HeadRegister;
    uint32_t TailRegister;
    uint32_t Reserved;
    uint64_t HeadWriteBackPhysical;
    void* HeadWriteBack;  // 4 bytes of DMA memory
    uint32_t DescriptorType;  // 0 legacy, 1 advanced
    uint32_t Reserved2;
    int32_t* BufferIndex;  // the pool buffer of each descriptor, -1 none
};
static_assert(sizeof(KEL_TOLVA_TX_QUEUE) == 72);
static_assert(offsetof(KEL_TOLVA_TX_QUEUE, DescriptorCount) == 16);
static_assert(offsetof(KEL_TOLVA_TX_QUEUE, HeadWriteBackPhysical) == 40);
static_assert(offsetof(KEL_TOLVA_TX_QUEUE, BufferIndex) == 64);

// One receive queue, the same size.
struct KEL_TOLVA_RX_QUEUE {
    uint64_t RingPhysical;
    void* Ring;
    uint8_t* SaveArea;  // 16 bytes a descriptor: each consumed descriptor as it was
    uint32_t DescriptorCount;
    uint32_t NextToClean;
    uint32_t DoneCount;
    uint32_t Reserved;
    uint64_t* BufferPhysical;
    void** BufferVirtual;
    uint32_t BufferCount;
    uint32_t HeadRegister;
    uint32_t TailRegister;
    uint32_t DescriptorType;
};
static_assert(sizeof(KEL_TOLVA_RX_QUEUE) == sizeof(KEL_TOLVA_TX_QUEUE));
static_assert(offsetof(KEL_TOLVA_RX_QUEUE, DescriptorCount) == 24);
static_assert(offsetof(KEL_TOLVA_RX_QUEUE, BufferPhysical) == 40);
static_assert(offsetof(KEL_TOLVA_RX_QUEUE, DescriptorType) == 68);

// The blast layout: the next slot inside the current pool buffer, slots a buffer, slot size.
struct KEL_TOLVA_BLAST_STATE {
    uint32_t NextSlot;
    uint32_t SlotsPerBuffer;
    uint32_t SlotSize;
    uint32_t NextBuffer;  // the pool buffer the next slot is in
    uint32_t Full;        // the last queue's ring is loaded: the layout takes no more
};

// Ring registers of queue n.
constexpr uint32_t TOLVA_TX_QUEUE_BASE = 0x6000;
constexpr uint32_t TOLVA_RX_QUEUE_BASE = 0x1000;
constexpr uint32_t TOLVA_RX_QUEUE_BASE_HIGH = 0xD000;
constexpr uint32_t TOLVA_QUEUE_STRIDE = 0x40;
constexpr uint32_t TOLVA_RING_BASE_LOW = 0x00;
constexpr uint32_t TOLVA_RING_BASE_HIGH = 0x04;
constexpr uint32_t TOLVA_RING_LENGTH = 0x08;
constexpr uint32_t TOLVA_RING_HEAD = 0x10;
constexpr uint32_t TOLVA_RING_TAIL = 0x18;
constexpr uint32_t TOLVA_RING_CONTROL = 0x28;
constexpr uint32_t TOLVA_RING_HEAD_WB_LOW = 0x38;
constexpr uint32_t TOLVA_RING_HEAD_WB_HIGH = 0x3C;
constexpr uint32_t TOLVA_RING_ENABLE = 1u << 25;
constexpr uint32_t TOLVA_DESCRIPTOR_BYTES = 16;

inline uint32_t TolvaTxQueueBlock(uint32_t Queue) { return TOLVA_TX_QUEUE_BASE + TOLVA_QUEUE_STRIDE * Queue; }
inline uint32_t TolvaRxQueueBlock(uint32_t Queue)
{
    return Queue < 64 ? TOLVA_RX_QUEUE_BASE + TOLVA_QUEUE_STRIDE * Queue
                      : TOLVA_RX_QUEUE_BASE_HIGH + TOLVA_QUEUE_STRIDE * (Queue - 64);
}

// The records of queue n, null past the count or without records.
KEL_TOLVA_TX_QUEUE* _KelTolvaTxQueue(KEL_TOLVA_INTERFACE* Context, uint32_t Queue);
KEL_TOLVA_RX_QUEUE* _KelTolvaRxQueue(KEL_TOLVA_INTERFACE* Context, uint32_t Queue);
uint32_t _KelTolvaPacketBufferSize();

// ---- resources, rings and queue selection ----
KEL_STATUS _KelTolvaAllocateTransmitResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t Flags);
KEL_STATUS KelTolvaAllocateTransmitResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, KEL_TOLVA_TX_QUEUE* Record);
KEL_STATUS _KelTolvaAllocateTxBlastResources(KEL_ADAPTER_HANDLE Handle, uint32_t SlotSize, uint32_t* Total);
KEL_STATUS _KelTolvaAllocateReceiveResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t Flags);
KEL_STATUS KelTolvaAllocateReceiveResources(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t Queue);
KEL_STATUS _KelTolvaAllocateReceiveResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Source);
KEL_STATUS _KelTolvaFreeTransmitResources(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaFreeReceiveResources(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaFreeReceiveResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
KEL_STATUS _KelTolvaSetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
KEL_STATUS _KelTolvaSetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
uint32_t _KelTolvaGetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelTolvaGetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaGetTxQueueConfig(KEL_ADAPTER_HANDLE Handle, void* Record);
KEL_STATUS _KelTolvaGetRxQueueConfig(KEL_ADAPTER_HANDLE Handle, void* Record);
KEL_STATUS _KelTolvaGetTxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record);
KEL_STATUS _KelTolvaGetRxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record);
KEL_STATUS _KelTolvaGetTxResourceAllocationAmount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count);
KEL_STATUS _KelTolvaGetRxResourceAllocationAmount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count);
KEL_STATUS _KelTolvaSetTransmitUnit(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaSetReceiveUnit(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaDisableRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
bool _KelTolvaIsQueueEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, bool Transmit);
KEL_STATUS _KelTolvaSetRxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
KEL_STATUS _KelTolvaSetTxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
uint32_t _KelTolvaGetRxDescriptorType(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelTolvaGetTxDescriptorType(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaSetResourceCalculationMethod(KEL_ADAPTER_HANDLE Handle, uint32_t Method, bool Transmit);
uint32_t _KelTolvaGetSupportedResourceCalculationMethods(KEL_ADAPTER_HANDLE Handle, bool Transmit);
uint32_t _KelTolvaUpdateStatistics(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaUpdatePacketCounters(KEL_ADAPTER_HANDLE Handle, bool Transmit, bool Receive);
KEL_STATUS _KelTolvaSetTxFifoMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode);
KEL_STATUS _KelTolvaSetRxFifoMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode);
// The current transmit queue's record (null when it has none): 0xC86A2001 for a bad
// handle, 1 without an out-pointer. The stored FIFO modes, 0 for a bad handle.
KEL_STATUS _KelTolvaGetCurrentTxQueueRecord(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE** Record);
uint32_t _KelTolvaGetTxFifoMode(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelTolvaGetRxFifoMode(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaResetTransmitArbiter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaSetMaxFrameSize(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaSetupRxControl(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
KEL_STATUS _KelTolvaSetupRxControlQueueZero(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaConfigureRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
KEL_STATUS _KelTolvaResetTxRing(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE* Record, uint32_t Queue);
// The transmit ring's base, length, head and tail in the queue registers at Block, and the
// head write-back address when the transmit method counts by it: true then, with the two
// words written.
bool _KelTolvaWriteTxRingRegisters(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Block, uint32_t* Low,
                                   uint32_t* High);
// A physical function's transmit ring in its queue registers.
void _KelTolvaProgramTxRing(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Queue);
// Every receive descriptor armed with its buffer (both quadwords for the advanced type),
// its save-area entry cleared.
void _KelTolvaArmRxDescriptors(KEL_TOLVA_RX_QUEUE& Record);
// The receive ring's base and length at Block, head 0 and tail at the ring's end.
void _KelTolvaWriteRxRingRegisters(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_RX_QUEUE& Record, uint32_t Block);
// A receive ring set up and enabled (a virtual function's by its own routine).
KEL_STATUS _KelTolvaSetupRxRing(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
// The consumed receive descriptor at Index saved, armed again and handed back.
void _KelTolvaReturnRxDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Index);
KEL_STATUS _KelTolvaSetupTxRxRings(KEL_ADAPTER_HANDLE Handle);
// The engine's part of the start and of the release.
KEL_STATUS _KelTolvaStartEngine(KEL_ADAPTER_HANDLE Handle, bool HardwareStarted);
void _KelTolvaResetQueueRecords(KEL_ADAPTER_HANDLE Handle);

// ---- transmit ----
KEL_STATUS _KelTolvaTransmitDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data, uint32_t Size,
                                        const uint32_t* Flags);
KEL_STATUS _KelTolvaTransmitDataAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                  uint32_t Size, uint32_t Rounds, const uint32_t* Flags);
KEL_STATUS _KelTolvaTransmitDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                     uint32_t Size, const uint32_t* Flags, const void* Descriptor);
KEL_STATUS _KelTolvaTransmitDataAndDescriptorAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                               const void* Data, uint32_t Size, uint32_t Rounds,
                                                               const uint32_t* Flags, const void* Descriptor);
KEL_STATUS _KelTolvaTransmitDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Descriptor);
KEL_STATUS _KelTolvaGetTransmitDescriptorCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count);
KEL_STATUS _KelTolvaLoadPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t Total,
                                uint32_t Size, uint32_t* Count);
KEL_STATUS _KelTolvaTransmitPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t Total,
                                    uint32_t Size, uint32_t* Count);
KEL_STATUS _KelTolvaLoadBlastPackets(KEL_ADAPTER_HANDLE Handle, const void* Packet, uint32_t Size);
KEL_STATUS _KelTolvaGetTxHeadWriteBack(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count);
// The pool buffer a descriptor holds goes back to the pool.
void _KelTolvaReleaseTxDescriptorBuffer(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Index,
                                        uint32_t Queue);
// The completion of the last descriptor written, within the rounds (0: 500), and the free
// descriptors by their done bits; Revision0 reads complemented descriptors back and takes
// no completion for no failure.
KEL_STATUS _KelTolvaConfirmTransmit(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Rounds,
                                    uint32_t Queue, bool Revision0);
uint32_t _KelTolvaCountTxByDoneBits(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Queue,
                                    bool Revision0);
// Whether a free count leaves room for a descriptor: four slots, or three for an end of packet.
bool _KelTolvaTxRoom(uint32_t Free, uint32_t Dword2);

// ---- receive ----
KEL_STATUS KelTolvaReceiveDataAndDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size,
                                            uint32_t* Flags, void* Descriptor);
KEL_STATUS _KelTolvaReceiveDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size,
                                       uint32_t* Flags);
// The receive flags of a done descriptor's four dwords: the error bits, a legacy packet's
// VLAN tag, and with Offloads the advanced form's security, RSS and filter results.
uint32_t _KelTolvaReceiveFlags(KEL_ADAPTER_HANDLE Handle, const uint32_t* Words, bool Advanced, bool Offloads);
KEL_STATUS _KelTolvaGetReceiveResourceCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count);
KEL_STATUS _KelTolvaSetStoreBadPackets(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaSetPromiscuousMode(KEL_ADAPTER_HANDLE Handle, uint32_t Flags);

// ---- the first generation at revision 0: descriptors complemented ----
bool _KelTolvaIsPavekRev0(const KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelTolvaPavekRev0SetupRxRing(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
KEL_STATUS _KelTolvaPavekRev0ReceiveDataAndDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                                     uint32_t* Size, uint32_t* Flags, void* Descriptor);
KEL_STATUS _KelTolvaPavekRev0GetReceiveResourceCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count);
KEL_STATUS _KelTolvaPavekRev0LoadPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t Total,
                                         uint32_t Size, uint32_t* Count);
KEL_STATUS _KelTolvaPavekRev0TransmitPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets,
                                             uint32_t Total, uint32_t Size, uint32_t* Count);
KEL_STATUS _KelTolvaPavekRev0TransmitDataAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                           uint32_t Size, uint32_t Rounds, const uint32_t* Flags);
KEL_STATUS _KelTolvaPavekRev0TransmitDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                              const void* Data, uint32_t Size, const uint32_t* Flags,
                                                              const void* Descriptor);
KEL_STATUS _KelTolvaPavekRev0TransmitDescriptorCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count);
