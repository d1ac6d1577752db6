// Transmit/receive dispatchers that route by queue: each on-queue form checks the index
// against the module's queue count before the slot is asked, each single-queue form
// passes the module's current queue to the same slot.
#include "kel/src/kelqueues.h"

#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"

namespace {

// How one direction counts its queues and names its current one.
struct QueueSide {
    uint32_t (*Count)(KEL_ADAPTER_HANDLE Handle);
    uint32_t (*Current)(KEL_ADAPTER_HANDLE Handle);
};
constexpr QueueSide Transmit = {KelGetTxQueueCount, KelGetCurrentTxQueue};
constexpr QueueSide Receive = {KelGetRxQueueCount, KelGetCurrentRxQueue};

// The handle and the queue index are refused with the same answer.
template <const QueueSide& Side, auto Member, typename... Arguments>
KEL_STATUS OnQueue(KEL_STATUS Refused, KEL_ADAPTER_HANDLE Handle, uint32_t Queue, Arguments... Values)
{
    if (!KelIsAdapterHandleValid(Handle) || Queue >= Side.Count(Handle)) {
        return Refused;
    }
    const auto slot = Handle->Operations.*Member;
    if (slot == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    return slot(Handle, Queue, Values...);
}

template <const QueueSide& Side, auto Member, typename... Arguments>
KEL_STATUS OnCurrentQueue(KEL_STATUS Refused, KEL_ADAPTER_HANDLE Handle, Arguments... Values)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return Refused;
    }
    const auto slot = Handle->Operations.*Member;
    if (slot == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    return slot(Handle, Side.Current(Handle), Values...);
}

// A confirming transmit's time-out of 0 asks for the default wait.
constexpr uint32_t DefaultConfirmTimeout = 500;
uint32_t ConfirmTimeout(uint32_t Polls) { return Polls != 0 ? Polls : DefaultConfirmTimeout; }

template <auto Member>
KEL_STATUS SetCurrentQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const auto slot = Handle->Operations.*Member;
    const KEL_STATUS status = slot != nullptr ? slot(Handle, Queue) : KEL_STATUS_NOT_IMPLEMENTED;
    // Without queue selection there is one queue, and it is always the current one.
    if (status == KEL_STATUS_NOT_IMPLEMENTED && Queue == 0) {
        return KEL_SUCCESS;
    }
    return status;
}

template <auto Member>
KEL_STATUS GetQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record,
                                 KEL_STATUS (*SingleQueue)(KEL_ADAPTER_HANDLE, void*))
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const auto slot = Handle->Operations.*Member;
    const KEL_STATUS status = slot != nullptr ? slot(Handle, Queue, Record) : KEL_STATUS_NOT_IMPLEMENTED;
    if (status == KEL_STATUS_NOT_IMPLEMENTED && Queue == 0) {
        return SingleQueue(Handle, Record);
    }
    return status;
}

}  // namespace

// ---- transmit ----

KEL_STATUS KelTransmitDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data, uint32_t Size,
                                  const uint32_t* Flags)
{
    return OnQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelTransmitDataOnQueue>(KEL_STATUS_ADAPTER_HANDLE_INVALID,
                                                                              Handle, Queue, Data, Size, Flags);
}

KEL_STATUS KelTransmitData(KEL_ADAPTER_HANDLE Handle, const void* Data, uint32_t Size, const uint32_t* Flags)
{
    return OnCurrentQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelTransmitDataOnQueue>(
        KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle, Data, Size, Flags);
}

KEL_STATUS KelTransmitDataAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                            uint32_t Size, uint32_t Polls, const uint32_t* Flags)
{
    return OnQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelTransmitDataAndConfirmOnQueue>(
        KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle, Queue, Data, Size, ConfirmTimeout(Polls), Flags);
}

KEL_STATUS KelTransmitDataAndConfirm(KEL_ADAPTER_HANDLE Handle, const void* Data, uint32_t Size, uint32_t Polls,
                                     const uint32_t* Flags)
{
    return OnCurrentQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelTransmitDataAndConfirmOnQueue>(
        KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle, Data, Size, ConfirmTimeout(Polls), Flags);
}

KEL_STATUS KelTransmitDataAndDescriptorAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                         uint32_t Size, uint32_t Polls, const uint32_t* Flags,
                                                         const void* Descriptor)
{
    return OnQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelTransmitDataAndDescriptorAndConfirmOnQueue>(
        KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle, Queue, Data, Size, Polls, Flags, Descriptor);
}

KEL_STATUS KelTransmitDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Descriptor)
{
    return OnQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelTransmitDescriptorOnQueue>(
        KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle, Queue, Descriptor);
}

KEL_STATUS KelTransmitDescriptor(KEL_ADAPTER_HANDLE Handle, const void* Descriptor)
{
    return OnCurrentQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelTransmitDescriptorOnQueue>(
        KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle, Descriptor);
}

KEL_STATUS KelTransmitDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                               uint32_t Size, const uint32_t* Flags, const void* Descriptor)
{
    return OnQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelTransmitDataAndDescriptorOnQueue>(
        KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle, Queue, Data, Size, Flags, Descriptor);
}

KEL_STATUS KelTransmitDataAndDescriptor(KEL_ADAPTER_HANDLE Handle, const void* Data, uint32_t Size,
                                        const uint32_t* Flags, const void* Descriptor)
{
    return OnCurrentQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelTransmitDataAndDescriptorOnQueue>(
        KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle, Data, Size, Flags, Descriptor);
}

KEL_STATUS KelGetTransmitResourceCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    return OnQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelGetTransmitResourceCountOnQueue>(
        KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle, Queue, Count);
}

KEL_STATUS KelGetTransmitResourceCount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    return OnCurrentQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelGetTransmitResourceCountOnQueue>(
        KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle, Count);
}

// ---- receive ----

KEL_STATUS KelReceiveDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size,
                                 uint32_t* Flags)
{
    return OnQueue<Receive, &KEL_ADAPTER_OPERATIONS::KelReceiveData>(KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle,
                                                                     Queue, Buffer, Size, Flags);
}

KEL_STATUS KelReceiveData(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t* Size, uint32_t* Flags)
{
    return OnCurrentQueue<Receive, &KEL_ADAPTER_OPERATIONS::KelReceiveData>(KEL_STATUS_ADAPTER_HANDLE_INVALID,
                                                                            Handle, Buffer, Size, Flags);
}

KEL_STATUS KelReceiveDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                              uint32_t* Size, uint32_t* Flags, void* Descriptor)
{
    return OnQueue<Receive, &KEL_ADAPTER_OPERATIONS::KelReceiveDataAndDescriptor>(
        KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle, Queue, Buffer, Size, Flags, Descriptor);
}

KEL_STATUS KelReceiveDataAndDescriptor(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t* Size, uint32_t* Flags,
                                       void* Descriptor)
{
    return OnCurrentQueue<Receive, &KEL_ADAPTER_OPERATIONS::KelReceiveDataAndDescriptor>(
        KEL_STATUS_ADAPTER_HANDLE_INVALID, Handle, Buffer, Size, Flags, Descriptor);
}

KEL_STATUS KelGetReceiveResourceCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    return OnQueue<Receive, &KEL_ADAPTER_OPERATIONS::KelGetReceiveResourceCount>(KEL_INVALID_PARAMETER, Handle,
                                                                                 Queue, Count);
}

KEL_STATUS KelGetReceiveResourceCount(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return OnCurrentQueue<Receive, &KEL_ADAPTER_OPERATIONS::KelGetReceiveResourceCount>(KEL_INVALID_PARAMETER,
                                                                                        Handle, Count);
}

KEL_STATUS KelFlushReceiveQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    uint32_t pending = 0;
    const KEL_STATUS first = KelGetReceiveResourceCountOnQueue(Handle, Queue, &pending);
    if (first != KEL_SUCCESS) {
        return first;
    }
    for (uint32_t packet = 0; packet < pending; packet++) {
        uint32_t remaining = 0;
        KEL_STATUS status = KelGetReceiveResourceCountOnQueue(Handle, Queue, &remaining);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (remaining == 0) {
            break;
        }
        uint32_t size = 0;
        status = KelReceiveDataOnQueue(Handle, Queue, nullptr, &size, nullptr);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return first;
}

// ---- queue selection and queue records ----

KEL_STATUS KelSetCurrentTxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    return SetCurrentQueue<&KEL_ADAPTER_OPERATIONS::KelSetCurrentTxQueue>(Handle, Queue);
}

KEL_STATUS KelSetCurrentRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    return SetCurrentQueue<&KEL_ADAPTER_OPERATIONS::KelSetCurrentRxQueue>(Handle, Queue);
}

KEL_STATUS KelGetRxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record)
{
    return GetQueueConfigOnQueue<&KEL_ADAPTER_OPERATIONS::KelGetRxQueueConfigOnQueue>(Handle, Queue, Record,
                                                                                      KelGetRxQueueConfig);
}

KEL_STATUS KelGetTxQueueConfigOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Record)
{
    return GetQueueConfigOnQueue<&KEL_ADAPTER_OPERATIONS::KelGetTxQueueConfigOnQueue>(Handle, Queue, Record,
                                                                                      KelGetTxQueueConfig);
}

// ---- preloaded packets ----

KEL_STATUS KelLoadPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t TotalSize,
                          uint32_t PacketSize, uint32_t* Count)
{
    if (!KelIsAdapterHandleValid(Handle) || Packets == nullptr || Count == nullptr || PacketSize == 0 ||
        TotalSize < PacketSize || TotalSize % PacketSize != 0) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t maxPacketSize = 0;
    if (KelGetMaxPacketSize(Handle, &maxPacketSize) != KEL_SUCCESS || PacketSize > maxPacketSize) {
        return KEL_INVALID_PARAMETER;
    }
    return OnQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelLoadPackets>(KEL_INVALID_PARAMETER, Handle, Queue, Packets,
                                                                      TotalSize, PacketSize, Count);
}

KEL_STATUS KelTransmitPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t TotalSize,
                              uint32_t PacketSize, uint32_t* Count)
{
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return OnQueue<Transmit, &KEL_ADAPTER_OPERATIONS::KelTransmitPackets>(KEL_INVALID_PARAMETER, Handle, Queue,
                                                                          Packets, TotalSize, PacketSize, Count);
}
