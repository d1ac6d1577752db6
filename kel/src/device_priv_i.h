// The adapter's private operation table (queue enabling, virtual functions with their
// admin queue, mailbox and queue resources, feature configuration, external-PHY page
// write) and the dispatchers the library's own code and the modules call through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

// The handle of a virtual function. A module may hand back a longer record of its own
// that begins with these two members.
struct KEL_VIRTUAL_ADAPTER {
    void* Context;                       // the module's virtual-function context
    KEL_ADAPTER_HANDLE PhysicalAdapter;  // the physical function that owns it
};
static_assert(sizeof(KEL_VIRTUAL_ADAPTER) == 16);
static_assert(offsetof(KEL_VIRTUAL_ADAPTER, PhysicalAdapter) == 8);

// The private entries in table order: index, name, kind, parameters, arguments, and the
// arguments (bit n = argument n) whose null pointer gets the bad-handle answer.
//   PHYSICAL: the handle must be registered; the adapter's own table.
//   VIRTUAL:  the virtual adapter and its physical handle must be valid; that handle's table.
//   OWN:      a dispatcher of its own.
//   VALUE:    a dispatcher of its own; the entry receives only the caller's output pointer.
#define KEL_PRIVATE_OPERATION_LIST(X)                                                                              \
    X(0, KelEnableQueue, PHYSICAL,                                                                                 \
      (KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Direction, uint32_t Argument),                         \
      (Handle, Queue, Direction, Argument), 0)                                                                     \
    X(1, KelDisableQueue, PHYSICAL,                                                                                \
      (KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Direction, uint32_t Argument),                         \
      (Handle, Queue, Direction, Argument), 0)                                                                     \
    X(2, KelInitializeVirtualAdapter, OWN,                                                                         \
      (KEL_ADAPTER_HANDLE Handle, uint32_t VfIndex, KEL_VIRTUAL_ADAPTER** VirtualAdapter, uint32_t Flags),        \
      (Handle, VfIndex, VirtualAdapter, Flags), 0)                                                                 \
    X(3, KelReleaseVirtualAdapter, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter), (VirtualAdapter), 0)          \
    X(4, KelVfInitializeAdminQ, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter, uint32_t EntryCount),             \
      (VirtualAdapter, EntryCount), 0)                                                                             \
    X(5, KelVfShutdownAdminQ, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter), (VirtualAdapter), 0)               \
    X(6, KelVfSendAdminQCmd, VIRTUAL,                                                                              \
      (KEL_VIRTUAL_ADAPTER * VirtualAdapter, void* Descriptor, void* Buffer, uint32_t Length),                    \
      (VirtualAdapter, Descriptor, Buffer, Length), 0)                                                             \
    X(7, KelVfResetAdminQ, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter), (VirtualAdapter), 0)                  \
    X(8, KelSendMessageFromVfToPf, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter, void* Message, uint16_t Length), \
      (VirtualAdapter, Message, Length), KEL_ARG(2))                                                               \
    X(9, KelReceiveMessageOnPfFromVf, PHYSICAL, (KEL_ADAPTER_HANDLE Handle, void* Buffer, uint16_t* Length),       \
      (Handle, Buffer, Length), KEL_ARG(2))                                                                        \
    X(10, KelSendMessageFromPfToVf, PHYSICAL,                                                                      \
      (KEL_ADAPTER_HANDLE Handle, uint32_t VfIndex, void* Message, uint16_t Length),                              \
      (Handle, VfIndex, Message, Length), KEL_ARG(3))                                                              \
    X(11, KelReceiveMessageOnVfFromPf, VIRTUAL,                                                                    \
      (KEL_VIRTUAL_ADAPTER * VirtualAdapter, void* Buffer, uint16_t* Length), (VirtualAdapter, Buffer, Length),   \
      KEL_ARG(2))                                                                                                  \
    X(12, KelVfGetCurrentTxQueue, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter, uint32_t * Queue),              \
      (VirtualAdapter, Queue), 0)                                                                                  \
    X(13, KelVfGetCurrentRxQueue, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter, uint32_t * Queue),              \
      (VirtualAdapter, Queue), 0)                                                                                  \
    X(14, KelVfReceiveAdminQEvent, VIRTUAL,                                                                        \
      (KEL_VIRTUAL_ADAPTER * VirtualAdapter, void* Descriptor, void* Buffer, uint32_t Length),                    \
      (VirtualAdapter, Descriptor, Buffer, Length), 0)                                                             \
    X(15, KelVfGetAdminQStatus, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter, uint32_t * Status),               \
      (VirtualAdapter, Status), 0)                                                                                 \
    X(16, KelVfEnableQueue, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter, uint32_t Queue, uint32_t Direction),  \
      (VirtualAdapter, Queue, Direction), 0)                                                                       \
    X(17, KelVfDisableQueue, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter, uint32_t Queue, uint32_t Direction), \
      (VirtualAdapter, Queue, Direction), 0)                                                                       \
    X(18, KelVfAllocateTransmitResources, VIRTUAL,                                                                 \
      (KEL_VIRTUAL_ADAPTER * VirtualAdapter, uint32_t Count, uint32_t Amount), (VirtualAdapter, Count, Amount), 0) \
    X(19, KelVfAllocateTransmitResourcesPerQueue, VIRTUAL,                                                         \
      (KEL_VIRTUAL_ADAPTER * VirtualAdapter, uint32_t Count, uint32_t Amount, uint32_t Queue),                    \
      (VirtualAdapter, Count, Amount, Queue), 0)                                                                   \
    X(20, KelVfAllocateReceiveResources, VIRTUAL,                                                                  \
      (KEL_VIRTUAL_ADAPTER * VirtualAdapter, uint32_t Count, uint32_t Amount), (VirtualAdapter, Count, Amount), 0) \
    X(21, KelVfAllocateReceiveResourcesPerQueue, VIRTUAL,                                                          \
      (KEL_VIRTUAL_ADAPTER * VirtualAdapter, uint32_t Count, uint32_t Amount, uint32_t Queue),                    \
      (VirtualAdapter, Count, Amount, Queue), 0)                                                                   \
    X(22, KelVfFreeTransmitResources, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter), (VirtualAdapter), 0)       \
    X(23, KelVfFreeTransmitResourcesPerQueue, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter, uint32_t Queue),    \
      (VirtualAdapter, Queue), 0)                                                                                  \
    X(24, KelVfFreeReceiveResources, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter), (VirtualAdapter), 0)        \
    X(25, KelVfFreeReceiveResourcesPerQueue, VIRTUAL, (KEL_VIRTUAL_ADAPTER * VirtualAdapter, uint32_t Queue),     \
      (VirtualAdapter, Queue), 0)                                                                                  \
    X(26, KelGetFeatureConfigValue, VALUE, (KEL_ADAPTER_HANDLE Handle, uint32_t* Value), (Handle, Value), 0)        \
    X(27, KelReadFeatureConfigList, PHYSICAL, (KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Count),           \
      (Handle, Buffer, Count), 0)                                                                                  \
    X(28, KelWriteExternalPhyFlashPage, OWN,                                                                       \
      (KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, uint32_t StartOffset),                    \
      (Handle, Data, Length, StartOffset), 0)

// Entry indexes by name: KelPrivateSlot::KelEnableQueue is 0.
namespace KelPrivateSlot {
#define KEL_PRIVATE_INDEX(Index, Name, Kind, Parameters, Arguments, Checked) constexpr uint32_t Name = Index;
KEL_PRIVATE_OPERATION_LIST(KEL_PRIVATE_INDEX)
#undef KEL_PRIVATE_INDEX
}  // namespace KelPrivateSlot

// The entry's own signature. Entry 26 receives only the caller's output pointer.
template <uint32_t Index>
struct KEL_PRIVATE_OPERATION_TYPE;
#define KEL_PRIVATE_TYPE_OF(Index, Parameters) \
    template <>                                  \
    struct KEL_PRIVATE_OPERATION_TYPE<Index> {   \
        typedef KEL_STATUS(*Type) Parameters;    \
    };
#define KEL_PRIVATE_TYPE_PHYSICAL KEL_PRIVATE_TYPE_OF
#define KEL_PRIVATE_TYPE_VIRTUAL KEL_PRIVATE_TYPE_OF
#define KEL_PRIVATE_TYPE_OWN KEL_PRIVATE_TYPE_OF
#define KEL_PRIVATE_TYPE_VALUE(Index, Parameters)
#define KEL_PRIVATE_TYPE(Index, Name, Kind, Parameters, Arguments, Checked) KEL_PRIVATE_TYPE_##Kind(Index, Parameters)
KEL_PRIVATE_OPERATION_LIST(KEL_PRIVATE_TYPE)
#undef KEL_PRIVATE_TYPE
#undef KEL_PRIVATE_TYPE_VALUE
#undef KEL_PRIVATE_TYPE_OWN
#undef KEL_PRIVATE_TYPE_VIRTUAL
#undef KEL_PRIVATE_TYPE_PHYSICAL
#undef KEL_PRIVATE_TYPE_OF
template <>
struct KEL_PRIVATE_OPERATION_TYPE<KelPrivateSlot::KelGetFeatureConfigValue> {
    typedef KEL_STATUS (*Type)(uint32_t* Value);
};

#define KEL_PRIVATE_COUNT(Index, Name, Kind, Parameters, Arguments, Checked) +1
static_assert(0 KEL_PRIVATE_OPERATION_LIST(KEL_PRIVATE_COUNT) == KEL_PRIVATE_OPERATION_COUNT);
#undef KEL_PRIVATE_COUNT

// Typed access to an entry; the table stores every entry in one generic pointer type and
// hands it back in the type it was stored with. Null when the adapter has no table.
template <uint32_t Index>
typename KEL_PRIVATE_OPERATION_TYPE<Index>::Type _KelGetPrivateOperation(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    static_assert(Index < KEL_PRIVATE_OPERATION_COUNT);
    if (Adapter == nullptr || Adapter->PrivateOperations == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<typename KEL_PRIVATE_OPERATION_TYPE<Index>::Type>(
        Adapter->PrivateOperations->Slots[Index]);
}

template <uint32_t Index>
void _KelSetPrivateOperation(KEL_ADAPTER_STRUCTURE* Adapter, typename KEL_PRIVATE_OPERATION_TYPE<Index>::Type Operation)
{
    static_assert(Index < KEL_PRIVATE_OPERATION_COUNT);
    if (Adapter != nullptr && Adapter->PrivateOperations != nullptr) {
        Adapter->PrivateOperations->Slots[Index] = reinterpret_cast<KEL_GENERIC_OPERATION>(Operation);
    }
}

// The dispatchers. Physical ones answer 0xC86A2001 for a handle not in the table, virtual
// ones for a null virtual adapter or one whose physical handle is not in the table; both
// answer 0xC86A2001 for a null message buffer and 0xC86A0003 for an empty entry.
#define KEL_PRIVATE_DECLARE(Index, Name, Kind, Parameters, Arguments, Checked) KEL_STATUS Name Parameters;
KEL_PRIVATE_OPERATION_LIST(KEL_PRIVATE_DECLARE)
#undef KEL_PRIVATE_DECLARE

// KelInitializeVirtualAdapter: nothing is allocated unless the handle is registered, the
// out-parameter is given and entry 2 is filled; *VirtualAdapter is null on every failure.
// On success the caller holds either the library's record or the module's own.

// KelWriteExternalPhyFlashPage: entry 28 when filled; when it is empty or answers
// 0xC86A0003, the generic external-PHY page write (_KelAquantiaWritePhyFlashPage).
