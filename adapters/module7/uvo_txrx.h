// Module 7's polled diagnostic packet engine: the queue control records its callers copy,
// the engine's state in the module context, descriptor layouts and registers, and the
// slot implementations of queue set-up, transmit, completion queue, receive, VSI settings
// and statistics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module7/uvo_slots.h"
#include "adapters/module7/uvo_switch.h"
#include "kel/src/keltypes.h"

constexpr KEL_STATUS KEL_STATUS_UVO_QUEUE_DISABLE_FAILED = 0xC86A1004;
constexpr KEL_STATUS KEL_STATUS_UVO_QUEUE_ENABLE_FAILED = 0xC86A1005;
constexpr KEL_STATUS KEL_STATUS_UVO_TRANSMIT_TIMEOUT = 0xC86A2024;

// ---- the records KelGetTxQueueConfig and KelGetRxQueueConfig copy whole ----

struct uvo_tx_queue_control {
    uint64_t ring_physical;
    void* ring;               // device DMA memory, count x 16 bytes
    uint8_t* shadow;          // ordinary memory where descriptors are prepared
    uint32_t count;
    uint32_t cleared0;        // cleared at set-up, not otherwise used
    uint32_t tail;            // next descriptor to fill
    uint32_t free;            // free descriptors the last transmit found
    uint32_t head;            // head last read
    uint32_t unused;
    uint32_t cleared1;        // cleared at set-up, not otherwise used
    uint32_t* buffer_index;   // per descriptor: the pool buffer it carries, 0xFFFFFFFF none
    uint64_t head_wb_physical;
    void* head_wb;            // 4 bytes of DMA memory, allocated with the ring
    uint16_t queue_id;        // as the firmware returned it
    uint32_t teid;
};
static_assert(sizeof(uvo_tx_queue_control) == 88);
static_assert(offsetof(uvo_tx_queue_control, count) == 24 && offsetof(uvo_tx_queue_control, tail) == 32 &&
              offsetof(uvo_tx_queue_control, buffer_index) == 56 && offsetof(uvo_tx_queue_control, head_wb) == 72 &&
              offsetof(uvo_tx_queue_control, queue_id) == 80 && offsetof(uvo_tx_queue_control, teid) == 84);

struct uvo_rx_queue_control {
    uint64_t ring_physical;
    void* ring;
    uint8_t* shadow;
    uint32_t count;           // 16-byte slots
    uint32_t next;            // next descriptor to check
    uint32_t ready;           // ready descriptors last counted
    uint32_t unused0;
    uint64_t* buffer_physical;
    void** buffer_virtual;
    uint32_t buffer_count;    // 0 once the buffers are freed
    uint32_t unused1;
    uint32_t tail;            // written at set-up: descriptors - 1
    uint32_t descriptor_type; // 0: 16-byte descriptors, 1: 32-byte descriptors
};
static_assert(sizeof(uvo_rx_queue_control) == 72);
static_assert(offsetof(uvo_rx_queue_control, next) == 28 && offsetof(uvo_rx_queue_control, buffer_physical) == 40 &&
              offsetof(uvo_rx_queue_control, buffer_count) == 56 && offsetof(uvo_rx_queue_control, tail) == 64);

// ---- the engine's state in the module context ----

constexpr uint32_t UVO_STAT_COUNTERS = 101;
constexpr uint32_t UVO_STAT_BLOCK_SIZE = UVO_STAT_COUNTERS * sizeof(uint64_t);

// Resource calculation methods.
constexpr uint32_t UVO_METHOD_DEFAULT = 0;
constexpr uint32_t UVO_METHOD_DESCRIPTOR_WB = 1;
constexpr uint32_t UVO_METHOD_HEAD_WB = 4;
constexpr uint32_t UVO_METHOD_COMPLETION_QUEUE = 8;

struct uvo_txrx_state {
    uvo_tx_queue_control* tx_queues;  // one per transmit queue, from Tx/Rx initialisation to release
    uvo_rx_queue_control* rx_queues;
    uint32_t first_tx_queue;
    uint32_t tx_queue_count;
    uint32_t first_rx_queue;
    uint32_t rx_queue_count;
    uint32_t current_tx_queue;
    uint32_t current_rx_queue;
    uint32_t tx_method;
    uint32_t rx_method;
    // The completion queue.
    uint8_t cq_initialized;
    uint8_t cq_generation;  // the generation bit seen at the last transmit
    uint64_t cq_physical;
    void* cq_memory;
    uint32_t cq_entries;
    uint32_t cq_id;
    // The main VSI as the default-VSI set-up and VLAN filtering read and change it.
    uvo_vsi_ctx vsi;
    uint16_t vsi_num;
    uint8_t vlan_filtering;
    uint32_t loopback_mode;  // 1: MAC loopback, as the link reset set it
    // Running totals and the raw readings of the last update.
    uint64_t stats[UVO_STAT_COUNTERS];
    uint64_t stats_previous[UVO_STAT_COUNTERS];
};

// ---- descriptors ----

constexpr uint32_t UVO_DESC_SIZE = 16;
constexpr uint64_t UVO_TXD_TYPE_MASK = 0xF;
constexpr uint64_t UVO_TXD_TYPE_DATA = 0;
constexpr uint64_t UVO_TXD_TYPE_CONTEXT = 1;
constexpr uint64_t UVO_TXD_TYPE_DONE = 15;
constexpr uint64_t UVO_TXD_CMD_EOP = 0x10;
constexpr uint64_t UVO_TXD_CMD_RS = 0x20;
constexpr uint64_t UVO_TXD_CMD_IL2TAG1 = 0x80;
constexpr uint32_t UVO_TXD_SIZE_SHIFT = 34;
constexpr uint64_t UVO_TXD_SIZE_MASK = 0x3FFF;
constexpr uint32_t UVO_TXD_L2TAG_SHIFT = 48;
// Receive write-back.
constexpr uint64_t UVO_RXD_DONE = 0x1;
constexpr uint64_t UVO_RXD_EOP = 0x2;
constexpr uint64_t UVO_RXD_L2TAG1_PRESENT = 0x4;
constexpr uint32_t UVO_RXD_LENGTH_SHIFT = 38;
constexpr uint64_t UVO_RXD_LENGTH_MASK = 0x3FFF;

// ---- registers (per queue q, per completion queue c) ----

constexpr uint32_t UVO_REG_TX_HEAD = 0x0E0000;
constexpr uint32_t UVO_REG_TX_TAIL = 0x2C0000;
constexpr uint32_t UVO_REG_RX_CONTROL = 0x120000;
constexpr uint32_t UVO_RX_CONTROL_ENABLE = 0x1;
constexpr uint32_t UVO_RX_CONTROL_ENABLED = 0x4;
constexpr uint32_t UVO_REG_RX_TAIL = 0x290000;
constexpr uint32_t UVO_REG_RX_SETUP = 0x292000;
constexpr uint32_t UVO_REG_TX_ENABLED = 0x0BC82C;
constexpr uint32_t UVO_REG_PXE_MODE = 0x2941F8;
constexpr uint32_t UVO_REG_VLAN_FILTERING = 0x286000;
constexpr uint32_t UVO_VLAN_FILTERING_BIT = 1u << 23;
constexpr uint32_t UVO_REG_CQ_BASE_LOW = 0x0F0800;
constexpr uint32_t UVO_REG_CQ_BASE_HIGH = 0x0F1000;
constexpr uint32_t UVO_REG_CQ_LENGTH = 0x0F1800;
constexpr uint32_t UVO_REG_CQ_GENERATION = 0x0F2000;
constexpr uint32_t UVO_REG_CQ_ASSOCIATION = 0x0F2800;
constexpr uint32_t UVO_REG_CQ_CACHE = 0x0F3800;  // + 0x800 x entry + 4c
constexpr uint32_t UVO_CQ_IDS = 512;
constexpr uint32_t UVO_CQ_CACHE_ENTRIES = 16;

// The engine's state of a registered adapter, or null.
uvo_txrx_state* _KelUvoTxRxOf(KEL_ADAPTER_HANDLE Handle);

// ---- queue structures and set-up ----
UVO_SLOT_TYPE(KelGetMaxPacketSize) _KelUvoGetMaxPacketSize;
UVO_SLOT_TYPE(KelAllocateTransmitResources) _KelUvoAllocateTransmitResources;
UVO_SLOT_TYPE(KelAllocateReceiveResources) _KelUvoAllocateReceiveResources;
UVO_SLOT_TYPE(KelFreeTransmitResources) _KelUvoFreeTransmitResources;
UVO_SLOT_TYPE(KelFreeReceiveResources) _KelUvoFreeReceiveResources;
UVO_SLOT_TYPE(KelFreeReceiveResourcesPerQueue) _KelUvoFreeReceiveResourcesPerQueue;
UVO_SLOT_TYPE(KelDisableRxQueue) _KelUvoDisableRxQueue;
UVO_SLOT_TYPE(KelSetTransmitUnit) _KelUvoSetTransmitUnit;
UVO_SLOT_TYPE(KelSetReceiveUnit) _KelUvoSetReceiveUnit;
UVO_SLOT_TYPE(KelGetTxResourceAllocationAmount) _KelUvoGetTxResourceAllocationAmount;
UVO_SLOT_TYPE(KelGetRxResourceAllocationAmount) _KelUvoGetRxResourceAllocationAmount;
UVO_SLOT_TYPE(KelGetTxQueueConfig) _KelUvoGetTxQueueConfig;
UVO_SLOT_TYPE(KelGetRxQueueConfig) _KelUvoGetRxQueueConfig;
UVO_SLOT_TYPE(KelGetTxQueueConfigOnQueue) _KelUvoGetTxQueueConfigOnQueue;
UVO_SLOT_TYPE(KelGetRxQueueConfigOnQueue) _KelUvoGetRxQueueConfigOnQueue;
UVO_SLOT_TYPE(KelSetRxDescriptorType) _KelUvoSetRxDescriptorType;
UVO_SLOT_TYPE(KelGetRxDescriptorType) _KelUvoGetRxDescriptorType;
UVO_SLOT_TYPE(KelGetTxQueueCount) _KelUvoGetTxQueueCount;
UVO_SLOT_TYPE(KelGetRxQueueCount) _KelUvoGetRxQueueCount;
UVO_SLOT_TYPE(KelGetCurrentTxQueue) _KelUvoGetCurrentTxQueue;
UVO_SLOT_TYPE(KelGetCurrentRxQueue) _KelUvoGetCurrentRxQueue;
UVO_SLOT_TYPE(KelSetCurrentTxQueue) _KelUvoSetCurrentTxQueue;
UVO_SLOT_TYPE(KelSetCurrentRxQueue) _KelUvoSetCurrentRxQueue;
UVO_SLOT_TYPE(KelIsQueueEnabled) _KelUvoIsQueueEnabled;
UVO_SLOT_TYPE(KelGetSupportedResourceCalculationMethods) _KelUvoGetSupportedResourceCalculationMethods;
UVO_SLOT_TYPE(KelSetResourceCalculationMethod) _KelUvoSetResourceCalculationMethod;
KEL_STATUS _KelUvoSetupTxRxResources(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoSetupTransmitStructuresPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
KEL_STATUS _KelUvoSetupReceiveStructuresPerQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
KEL_STATUS _KelUvoEnableRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
// Frees the control arrays (release, or a failed initialisation).
void _KelUvoFreeQueueControls(uvo_txrx_state& Engine);
// Allocates the zeroed control arrays for the queue counts of Engine.
KEL_STATUS _KelUvoAllocateQueueControls(uvo_txrx_state& Engine);

// ---- transmit path and completion queue ----
UVO_SLOT_TYPE(KelTransmitDataAndDescriptorOnQueue) _KelUvoTransmitDataAndDescriptorOnQueue;
UVO_SLOT_TYPE(KelTransmitDataOnQueue) _KelUvoTransmitDataOnQueue;
UVO_SLOT_TYPE(KelTransmitDescriptorOnQueue) _KelUvoTransmitDescriptorOnQueue;
UVO_SLOT_TYPE(KelTransmitDataAndConfirmOnQueue) _KelUvoTransmitDataAndConfirmOnQueue;
UVO_SLOT_TYPE(KelTransmitDataAndDescriptorAndConfirmOnQueue) _KelUvoTransmitDataAndDescriptorAndConfirmOnQueue;
UVO_SLOT_TYPE(KelGetTransmitDescriptorCountOnQueue) _KelUvoGetTransmitDescriptorCountOnQueue;
UVO_SLOT_TYPE(KelGetTransmitDescriptorCountOnQueue) _KelUvoGetTransmitDescriptorCountOnQueueCq;
UVO_SLOT_TYPE(KelLoadPackets) _KelUvoLoadPackets;
UVO_SLOT_TYPE(KelTransmitPackets) _KelUvoTransmitPackets;
KEL_STATUS _KelUvoConfirmTransmit(KEL_ADAPTER_HANDLE Handle, uvo_tx_queue_control* Control, uint32_t Polls,
                                  uint32_t Queue);
KEL_STATUS _KelUvoUpdateHead(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Head);
KEL_STATUS _KelUvoInitializeCompletionQueue(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoReleaseCompletionQueue(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoReadCompletionTypeFromCompletionQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Id, uint32_t TxQueueId,
                                                        uint32_t Generation, uint32_t* Index, uint32_t* Type);

// ---- receive path and VSI settings ----
UVO_SLOT_TYPE(KelReceiveDataAndDescriptor) _KelUvoReceiveDataAndDescriptorOnQueue;
UVO_SLOT_TYPE(KelReceiveData) _KelUvoReceiveDataOnQueue;
UVO_SLOT_TYPE(KelGetReceiveResourceCount) _KelUvoGetReceiveResourceCountOnQueue;
UVO_SLOT_TYPE(KelSetPromiscuousMode) _KelUvoSetPromiscuousMode;
UVO_SLOT_TYPE(KelSetupVlanFiltering) _KelUvoSetupVlanFiltering;
UVO_SLOT_TYPE(KelIsVlanFilterEnabled) _KelUvoIsVlanFilterEnabled;
KEL_STATUS _KelUvoReturnRxDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Index);
KEL_STATUS _KelUvoSetDefaultVsiContext(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoCleanupVsi(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoSetPxeMode(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelUvoSetDefaultLinkSettings(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* Settings);

// ---- statistics ----
UVO_SLOT_TYPE(KelGetStatistics) _KelUvoGetStatistics;
UVO_SLOT_TYPE(KelUpdatePacketCounters) _KelUvoUpdatePacketCounters;
UVO_SLOT_TYPE(KelClearStatistics) _KelUvoClearStatistics;
KEL_STATUS _KelUvoUpdateStatistics(KEL_ADAPTER_HANDLE Handle);
