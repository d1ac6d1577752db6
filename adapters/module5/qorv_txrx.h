// Module 5's diagnostic packet engine: the queue records its callers copy whole, the
// registers and descriptor layouts of the LAN queues, and the slot implementations of
// queue set-up, selection, transmit and receive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/keltypes.h"

constexpr KEL_STATUS KEL_STATUS_QORV_QUEUE_DISABLE_FAILED = 0xC86A1004;
constexpr KEL_STATUS KEL_STATUS_QORV_QUEUE_ENABLE_FAILED = 0xC86A1005;
constexpr KEL_STATUS KEL_STATUS_QORV_ALLOCATION_FAILED = 0xC86A2013;
constexpr KEL_STATUS KEL_STATUS_QORV_NO_RESOURCES = 0xC86A2014;
constexpr KEL_STATUS KEL_STATUS_QORV_TRANSMIT_TIMEOUT = 0xC86A2024;
constexpr KEL_STATUS KEL_STATUS_QORV_BAD_HEAD = 0xC86A2027;
constexpr KEL_STATUS KEL_STATUS_QORV_BAD_TAIL = 0xC86A202F;
constexpr KEL_STATUS KEL_STATUS_QORV_CONTEXT_FAILED = 0xC86A0006;

// ---- the records KelGetTxQueueConfig and KelGetRxQueueConfig copy whole ----

struct qorv_tx_queue_control {
    uint64_t ring_physical;
    void* ring;              // device DMA memory, count x 16 bytes
    uint8_t* shadow;         // descriptors prepared by the packet loader
    uint32_t count;
    uint32_t cleared0;       // cleared at set-up
    uint32_t next;           // next descriptor to use (the software tail)
    uint32_t free;           // free descriptors the last count found
    uint32_t field8;
    uint32_t cleared1;       // cleared at set-up
    uint32_t* buffer_index;  // per descriptor: the pool buffer it carries, 0xFFFFFFFF none
    uint64_t head_wb_physical;
    void* head_wb;           // 4 bytes of DMA memory
};
static_assert(sizeof(qorv_tx_queue_control) == 72);
static_assert(offsetof(qorv_tx_queue_control, count) == 24 && offsetof(qorv_tx_queue_control, next) == 32 &&
              offsetof(qorv_tx_queue_control, buffer_index) == 48 && offsetof(qorv_tx_queue_control, head_wb) == 64);

struct qorv_rx_queue_control {
    uint64_t ring_physical;
    void* ring;
    uint8_t* shadow;          // copies of completed descriptors
    uint32_t count;           // 16-byte slots
    uint32_t next;            // next descriptor to clean
    uint32_t ready;           // completed descriptors the last count found
    uint32_t field7;
    uint64_t* buffer_physical;
    void** buffer_virtual;
    uint32_t buffer_count;
    uint32_t field11;
    uint32_t tail;            // last tail written
    uint32_t descriptor_type; // 1: 32-byte descriptors (two slots), 0: 16-byte
};
static_assert(sizeof(qorv_rx_queue_control) == 72);
static_assert(offsetof(qorv_rx_queue_control, next) == 28 && offsetof(qorv_rx_queue_control, buffer_physical) == 40 &&
              offsetof(qorv_rx_queue_control, buffer_count) == 56 && offsetof(qorv_rx_queue_control, tail) == 64);

// ---- registers per queue q ----
constexpr uint32_t QORV_QTX_ENA_BASE = 0x00100000;   // + 4q: bit 0 request, bit 2 enabled
constexpr uint32_t QORV_QRX_ENA_BASE = 0x00120000;
constexpr uint32_t QORV_QTX_TAIL = 0x00108000;
constexpr uint32_t QORV_QRX_TAIL = 0x00128000;
constexpr uint32_t QORV_QTX_CTL = 0x00104000;
constexpr uint32_t QORV_QTX_HEAD = 0x000E4000;
constexpr uint32_t QORV_QTX_PRE_QDIS = 0x000E6500;  // + 4 x (absolute index / 128)
constexpr uint32_t QORV_QUEUE_ENA_REQUEST = 0x1;
constexpr uint32_t QORV_QUEUE_ENA_STATUS = 0x4;
constexpr uint32_t QORV_PRE_QDIS_INDEX = 0x7FF;
constexpr uint32_t QORV_PRE_QDIS_SET = 0x40000000;
constexpr uint32_t QORV_PRE_QDIS_CLEAR = 0x80000000;
constexpr uint32_t QORV_QTX_CTL_PF_QUEUE = 2;
constexpr uint32_t QORV_PFINT_DYN_CTLN_BASE = 0x000347FC;  // + 4 x vector
constexpr uint32_t QORV_PRTGL_SAH = 0x001E2140;  // bits 16-31: the largest frame

constexpr uint32_t QORV_BUFFER_SIZE = 9728;
constexpr uint32_t QORV_DEFAULT_DESCRIPTORS = 64;
constexpr uint32_t QORV_DESCRIPTOR_SIZE = 16;
constexpr uint32_t QORV_RING_ALIGNMENT = 4096;

// Resource calculation methods.
constexpr uint32_t QORV_METHOD_DEFAULT = 0;
constexpr uint32_t QORV_METHOD_DESCRIPTOR_WB = 1;
constexpr uint32_t QORV_METHOD_HEAD_WB = 4;

// Descriptor word W (bytes 8-15) of a transmit descriptor.
constexpr uint64_t QORV_TXD_TYPE_MASK = 0xF;
constexpr uint64_t QORV_TXD_TYPE_DATA = 0;
constexpr uint64_t QORV_TXD_TYPE_CONTEXT = 1;
constexpr uint64_t QORV_TXD_TYPE_DONE = 15;
constexpr uint64_t QORV_TXD_EOP = 0x10;
constexpr uint64_t QORV_TXD_RS = 0x20;
constexpr uint64_t QORV_TXD_ICRC = 0x40;
constexpr uint64_t QORV_TXD_IL2TAG = 0x80;
constexpr uint32_t QORV_TXD_SIZE_SHIFT = 34;
constexpr uint64_t QORV_TXD_SIZE_MASK = 0x3FFF;
constexpr uint32_t QORV_TXD_TAG_SHIFT = 48;

// Descriptor-write size codes of KelWriteDescriptor.
constexpr uint32_t QORV_DESC_CODE_16 = 2;
constexpr uint32_t QORV_DESC_CODE_RX16 = 0;
constexpr uint32_t QORV_DESC_CODE_32 = 5;

// The engine's records of a context, or null without Tx/Rx structures.
qorv_tx_queue_control* _KelQorvTxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
qorv_rx_queue_control* _KelQorvRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);

// ---- queues (qorv_txrx) ----
KEL_STATUS _KelQorvEnableQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Direction, uint32_t Argument);
KEL_STATUS _KelQorvDisableQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Direction, uint32_t Argument);
KEL_STATUS _KelQorvAllocateTransmitResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Amount, uint32_t Queue);
KEL_STATUS _KelQorvAllocateReceiveResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Amount, uint32_t Queue);
KEL_STATUS _KelQorvFreeTransmitResourcesPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
KEL_STATUS _KelQorvSetupTxQueue(KEL_ADAPTER_HANDLE Handle, qorv_tx_queue_control& Control, uint32_t Queue);
KEL_STATUS _KelQorvSetupRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
// Every transmit queue, then receive queue 0 (the start's step).
KEL_STATUS _KelQorvSetupAllQueues(KEL_ADAPTER_HANDLE Handle);
// The start's resources: the transmit and the receive resources, then the host-memory cache.
KEL_STATUS _KelQorvStartTxRx(KEL_ADAPTER_HANDLE Handle);
// The stop's part: the host-memory cache shut down when it is set up.
KEL_STATUS _KelQorvStopTxRx(KEL_ADAPTER_HANDLE Handle);

QORV_SLOT_TYPE(KelDisableRxQueue) _KelQorvDisableRxQueue;
QORV_SLOT_TYPE(KelIsQueueEnabled) _KelQorvIsQueueEnabled;
QORV_SLOT_TYPE(KelAllocateTransmitResources) _KelQorvAllocateTransmitResources;
QORV_SLOT_TYPE(KelAllocateReceiveResources) _KelQorvAllocateReceiveResources;
QORV_SLOT_TYPE(KelAllocateReceiveResourcesPerQueue) _KelQorvMoveReceiveResources;
QORV_SLOT_TYPE(KelFreeReceiveResourcesPerQueue) _KelQorvFreeReceiveResourcesPerQueue;
QORV_SLOT_TYPE(KelFreeTransmitResources) _KelQorvFreeTransmitResources;
QORV_SLOT_TYPE(KelFreeReceiveResources) _KelQorvFreeReceiveResources;
QORV_SLOT_TYPE(KelGetCurrentTxQueue) _KelQorvGetCurrentTxQueue;
QORV_SLOT_TYPE(KelGetCurrentRxQueue) _KelQorvGetCurrentRxQueue;
QORV_SLOT_TYPE(KelSetCurrentTxQueue) _KelQorvSetCurrentTxQueue;
QORV_SLOT_TYPE(KelSetCurrentRxQueue) _KelQorvSetCurrentRxQueue;
QORV_SLOT_TYPE(KelGetTxQueueCount) _KelQorvGetTxQueueCount;
QORV_SLOT_TYPE(KelGetRxQueueCount) _KelQorvGetRxQueueCount;
QORV_SLOT_TYPE(KelGetTxQueueConfig) _KelQorvGetTxQueueConfig;
QORV_SLOT_TYPE(KelGetRxQueueConfig) _KelQorvGetRxQueueConfig;
QORV_SLOT_TYPE(KelGetTxQueueConfigOnQueue) _KelQorvGetTxQueueConfigOnQueue;
QORV_SLOT_TYPE(KelGetRxQueueConfigOnQueue) _KelQorvGetRxQueueConfigOnQueue;
QORV_SLOT_TYPE(KelGetTxResourceAllocationAmount) _KelQorvGetTxResourceAllocationAmount;
QORV_SLOT_TYPE(KelGetRxResourceAllocationAmount) _KelQorvGetRxResourceAllocationAmount;
QORV_SLOT_TYPE(KelSetRxDescriptorType) _KelQorvSetRxDescriptorType;
QORV_SLOT_TYPE(KelGetRxDescriptorType) _KelQorvGetRxDescriptorType;
QORV_SLOT_TYPE(KelGetMaxPacketSize) _KelQorvGetMaxPacketSize;
QORV_SLOT_TYPE(KelGetSupportedResourceCalculationMethods) _KelQorvGetSupportedResourceCalculationMethods;
QORV_SLOT_TYPE(KelSetResourceCalculationMethod) _KelQorvSetResourceCalculationMethod;
QORV_SLOT_TYPE(KelSetTransmitUnit) _KelQorvSetTransmitUnit;
QORV_SLOT_TYPE(KelSetReceiveUnit) _KelQorvSetReceiveUnit;

// ---- transmit (qorv_txrx_tx) ----
QORV_SLOT_TYPE(KelTransmitDataOnQueue) _KelQorvTransmitDataOnQueue;
QORV_SLOT_TYPE(KelTransmitDataAndDescriptorOnQueue) _KelQorvTransmitDataAndDescriptorOnQueue;
QORV_SLOT_TYPE(KelTransmitDescriptorOnQueue) _KelQorvTransmitDescriptorOnQueue;
QORV_SLOT_TYPE(KelTransmitDataAndConfirmOnQueue) _KelQorvTransmitDataAndConfirmOnQueue;
QORV_SLOT_TYPE(KelTransmitDataAndDescriptorAndConfirmOnQueue) _KelQorvTransmitDataAndDescriptorAndConfirmOnQueue;
QORV_SLOT_TYPE(KelLoadPackets) _KelQorvLoadPackets;
QORV_SLOT_TYPE(KelTransmitPackets) _KelQorvTransmitPacketsOnQueue;
QORV_SLOT_TYPE(KelGetTransmitDescriptorCountOnQueue) _KelQorvGetTxResourceCount;

// ---- receive (qorv_txrx_rx) ----
QORV_SLOT_TYPE(KelGetReceiveResourceCount) _KelQorvGetReceiveResourceCountOnQueue;
QORV_SLOT_TYPE(KelReceiveDataAndDescriptor) _KelQorvReceiveDataAndDescriptorOnQueue;
QORV_SLOT_TYPE(KelReceiveData) _KelQorvReceiveDataOnQueue;
KEL_STATUS _KelQorvRearmRxDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Index);

// ---- statistics (qorv_txrx_stats) ----
// Folds one counter register (32 or 40 bits wide) into *Counter by its difference to *Base.
void _KelQorvUpdateStatistic(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Width, uint64_t* Counter,
                             uint64_t* Base);
QORV_SLOT_TYPE(KelUpdatePacketCounters) _KelQorvUpdatePacketCounters;
QORV_SLOT_TYPE(KelGetStatistics) _KelQorvGetStatistics;
QORV_SLOT_TYPE(KelClearStatistics) _KelQorvClearStatistics;
// The low 32 bits of entry 14's register less its last base; the record is left alone.
QORV_SLOT_TYPE(KelUpdateStatistics) _KelQorvUpdateStatistics;
