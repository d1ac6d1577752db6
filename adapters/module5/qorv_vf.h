// Module 5's virtual functions on a physical function: the VF record handed to the caller,
// the VF context with its own admin queues over the PF's registers, and the private slots
// that create and release VFs, give them a range of the PF's queues with a VSI and a filter
// each, and answer their queue and message requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_type.h"
#include "kel/src/device_priv_i.h"

// The record the caller holds: the library's part (context, PF), then the VF's address.
struct qorv_vf_record {
    KEL_VIRTUAL_ADAPTER base;
    uint8_t mac[6];
    uint8_t spare[2];
};
static_assert(sizeof(qorv_vf_record) == 24 && offsetof(qorv_vf_record, mac) == 16);

// The VF's shared-code context (its registers and DMA through the PF's adapter), then its
// queue range and one VSI per queue of the range.
struct qorv_vf_context {
    qorv_hw hw;
    qorv_vf_record* record;
    uint8_t adapter_stopped;
    uint32_t vf_number;
    uint32_t first_queue;
    uint32_t queue_count;
    uint32_t current_queue;
    uint8_t aq_initialized;
    uint8_t rx_held;         // the receive queues of the range are enabled
    qorv_vsi_context* vsis;  // queue_count entries while transmit resources are held
};

KEL_STATUS _KelQorvVfInitializeAdapter(KEL_ADAPTER_HANDLE Handle, uint32_t VfIndex, KEL_VIRTUAL_ADAPTER** VirtualAdapter,
                                       uint32_t Flags);
KEL_STATUS _KelQorvVfReleaseAdapter(KEL_VIRTUAL_ADAPTER* VirtualAdapter);
KEL_STATUS _KelQorvVfInitializeAdminQ(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t EntryCount);
KEL_STATUS _KelQorvVfShutdownAdminQ(KEL_VIRTUAL_ADAPTER* VirtualAdapter);
KEL_STATUS _KelQorvVfResetAdminQ(KEL_VIRTUAL_ADAPTER* VirtualAdapter);
KEL_STATUS _KelQorvSendMessageFromVfToPf(KEL_VIRTUAL_ADAPTER* VirtualAdapter, void* Message, uint16_t Length);
KEL_STATUS _KelQorvReceiveMessageOnPfFromVf(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint16_t* Length);
KEL_STATUS _KelQorvSendMessageFromPfToVf(KEL_ADAPTER_HANDLE Handle, uint32_t VfIndex, void* Message, uint16_t Length);
KEL_STATUS _KelQorvReceiveMessageOnVfFromPf(KEL_VIRTUAL_ADAPTER* VirtualAdapter, void* Buffer, uint16_t* Length);
KEL_STATUS _KelQorvVfGetCurrentTxQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t* Queue);
KEL_STATUS _KelQorvVfGetCurrentRxQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t* Queue);
KEL_STATUS _KelQorvVfGetAdminQStatus(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t* Status);
KEL_STATUS _KelQorvVfEnableQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Queue, uint32_t Direction);
KEL_STATUS _KelQorvVfDisableQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Queue, uint32_t Direction);
KEL_STATUS _KelQorvVfAllocateTransmitResources(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Count, uint32_t Amount);
KEL_STATUS _KelQorvVfAllocateTransmitResourcesPerQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Count,
                                                       uint32_t Amount, uint32_t Queue);
KEL_STATUS _KelQorvVfAllocateReceiveResources(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Count, uint32_t Amount);
KEL_STATUS _KelQorvVfAllocateReceiveResourcesPerQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Count,
                                                      uint32_t Amount, uint32_t Queue);
KEL_STATUS _KelQorvVfFreeTransmitResources(KEL_VIRTUAL_ADAPTER* VirtualAdapter);
KEL_STATUS _KelQorvVfFreeTransmitResourcesPerQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Queue);
KEL_STATUS _KelQorvVfFreeReceiveResources(KEL_VIRTUAL_ADAPTER* VirtualAdapter);
KEL_STATUS _KelQorvVfFreeReceiveResourcesPerQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Queue);

// Each implementation has its private entry's own signature.
#define QORV_VF_ENTRY(Index, Function) \
    static_assert(std::is_same_v<decltype(&Function), KEL_PRIVATE_OPERATION_TYPE<Index>::Type>)
QORV_VF_ENTRY(2, _KelQorvVfInitializeAdapter);
QORV_VF_ENTRY(3, _KelQorvVfReleaseAdapter);
QORV_VF_ENTRY(4, _KelQorvVfInitializeAdminQ);
QORV_VF_ENTRY(5, _KelQorvVfShutdownAdminQ);
QORV_VF_ENTRY(7, _KelQorvVfResetAdminQ);
QORV_VF_ENTRY(8, _KelQorvSendMessageFromVfToPf);
QORV_VF_ENTRY(9, _KelQorvReceiveMessageOnPfFromVf);
QORV_VF_ENTRY(10, _KelQorvSendMessageFromPfToVf);
QORV_VF_ENTRY(11, _KelQorvReceiveMessageOnVfFromPf);
QORV_VF_ENTRY(12, _KelQorvVfGetCurrentTxQueue);
QORV_VF_ENTRY(13, _KelQorvVfGetCurrentRxQueue);
QORV_VF_ENTRY(15, _KelQorvVfGetAdminQStatus);
QORV_VF_ENTRY(16, _KelQorvVfEnableQueue);
QORV_VF_ENTRY(17, _KelQorvVfDisableQueue);
QORV_VF_ENTRY(18, _KelQorvVfAllocateTransmitResources);
QORV_VF_ENTRY(19, _KelQorvVfAllocateTransmitResourcesPerQueue);
QORV_VF_ENTRY(20, _KelQorvVfAllocateReceiveResources);
QORV_VF_ENTRY(21, _KelQorvVfAllocateReceiveResourcesPerQueue);
QORV_VF_ENTRY(22, _KelQorvVfFreeTransmitResources);
QORV_VF_ENTRY(23, _KelQorvVfFreeTransmitResourcesPerQueue);
QORV_VF_ENTRY(24, _KelQorvVfFreeReceiveResources);
QORV_VF_ENTRY(25, _KelQorvVfFreeReceiveResourcesPerQueue);
#undef QORV_VF_ENTRY
