// Module 0's descriptor-ring records: one transmit or receive queue of the diagnostic
// engine (the record KelGetTxQueueConfig and KelGetRxQueueConfig copy out whole), and the
// engine's own state in the module context.
#pragma once

#include <cstddef>
#include <cstdint>

struct KEL_GEMRIX_TX_QUEUE {
    uint64_t RingPhysical;
    void* Ring;
    uint32_t DescriptorCount;  // a multiple of 8
    uint32_t Cleared;          // cleared at queue set-up, read by nothing
    uint32_t NextToUse;        // the software copy of the tail
    uint32_t FreeCount;        // free descriptors found by the latest count
    uint32_t HeadRegister;
    uint32_t TailRegister;
    uint64_t HeadWriteBackPhysical;
    void* HeadWriteBack;      // 4 bytes of DMA memory (MAC codes 63 and above)
    uint32_t DescriptorType;  // 0 legacy, 1 advanced
    uint32_t Reserved;
    uint32_t* BufferIndex;  // the pool buffer each descriptor carries, 0xFFFFFFFF none
};
static_assert(sizeof(KEL_GEMRIX_TX_QUEUE) == 72);
static_assert(offsetof(KEL_GEMRIX_TX_QUEUE, DescriptorCount) == 16);
static_assert(offsetof(KEL_GEMRIX_TX_QUEUE, HeadWriteBackPhysical) == 40);
static_assert(offsetof(KEL_GEMRIX_TX_QUEUE, BufferIndex) == 64);

struct KEL_GEMRIX_RX_QUEUE {
    uint64_t RingPhysical;
    void* Ring;
    uint8_t* Shadow;  // 16 bytes a descriptor: each as the hardware last wrote it
    uint32_t DescriptorCount;
    uint32_t NextToCheck;
    uint32_t ReadyCount;  // the latest receive resource count
    uint32_t Reserved;
    uint64_t* BufferPhysical;
    void** Buffers;
    uint32_t BufferCount;
    uint32_t HeadRegister;
    uint32_t TailRegister;
    uint32_t DescriptorType;  // 0 legacy, 1 advanced
};
static_assert(sizeof(KEL_GEMRIX_RX_QUEUE) == 72);
static_assert(offsetof(KEL_GEMRIX_RX_QUEUE, DescriptorCount) == 24);
static_assert(offsetof(KEL_GEMRIX_RX_QUEUE, BufferPhysical) == 40);
static_assert(offsetof(KEL_GEMRIX_RX_QUEUE, DescriptorType) == 68);

// One queue's record, of either form.
constexpr uint32_t KEL_GEMRIX_QUEUE_RECORD_SIZE = 96;
union KEL_GEMRIX_QUEUE {
    KEL_GEMRIX_TX_QUEUE Tx;
    KEL_GEMRIX_RX_QUEUE Rx;
    uint8_t Bytes[KEL_GEMRIX_QUEUE_RECORD_SIZE];
};
static_assert(sizeof(KEL_GEMRIX_QUEUE) == KEL_GEMRIX_QUEUE_RECORD_SIZE);

// What the engine keeps besides its queues: the receive resource calculation method (the
// transmit one is the adapter's) and the link-encryption transmit mode its set-up chose
// (0: none). The last receive hash lives in the adapter structure, where the RSS test reads it.
struct KEL_GEMRIX_ENGINE {
    uint32_t RxResourceMethod;
    uint32_t LinkEncryptionTxMode;
};
