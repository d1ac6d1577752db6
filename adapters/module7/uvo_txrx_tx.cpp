// The diagnostic engine's transmit side: data and context descriptors with their checksum,
// segmentation and tunnel offloads, confirmation, the head and free-descriptor counts by
// resource method, preloaded packets, and the completion queue of method 8.
#include <algorithm>
#include <cstring>

#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/keltxpool.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_TX = 0x20;
constexpr uint32_t MASK_ERROR = 0x18;
constexpr uint32_t MASK_CQ = 0x200;

constexpr uint32_t MIN_FREE_DESCRIPTORS = 4;  // three or fewer refuse a transmit
constexpr uint32_t RESERVED_DESCRIPTORS = 10;
constexpr uint64_t CLEARED_COMMAND_BITS = 0x77BF;  // bits 6, 11 and 15 of quadword 1 cleared
constexpr uint64_t SIZE_FIELD = UVO_TXD_SIZE_MASK << UVO_TXD_SIZE_SHIFT;
constexpr uint32_t CQ_ENTRIES = 32;
constexpr uint32_t CQ_ENTRY_SIZE = 64;
constexpr uint32_t CQ_ALIGNMENT = 4096;
constexpr uint32_t CQ_ASSOCIATE = 0x4000;
constexpr uint32_t MAX_PF = 8;

// Offload mode bits and packet-context layer flags the descriptors serve.
constexpr uint32_t MODE_IP_CHECKSUM = 1u << 0;
constexpr uint32_t MODE_L4_CHECKSUM_A = 1u << 2;
constexpr uint32_t MODE_L4_CHECKSUM_B = 1u << 3;
constexpr uint32_t MODE_SEGMENTATION = 1u << 13;
constexpr uint32_t MODE_L4_CHECKSUM_C = 1u << 21;
constexpr uint32_t MODE_CHECKSUMS = MODE_IP_CHECKSUM | MODE_L4_CHECKSUM_A | MODE_L4_CHECKSUM_B | MODE_L4_CHECKSUM_C;
constexpr uint16_t LAYER_IP = 0x0003;
constexpr uint16_t LAYER_L4_A = 0x0010;
constexpr uint16_t LAYER_L4_B = 0x0020;
constexpr uint16_t LAYER_TUNNEL_KIND2 = 0x0800;
constexpr uint16_t LAYER_TUNNEL_KIND1 = 0x1000;

struct Descriptor {
    uint64_t Low = 0;
    uint64_t High = 0;
};
static_assert(sizeof(Descriptor) == UVO_DESC_SIZE);

uint64_t TypeOf(const Descriptor& D) { return D.High & UVO_TXD_TYPE_MASK; }

uint32_t Next(uint32_t Index, uint32_t Count) { return Index + 1 == Count ? 0 : Index + 1; }

Descriptor ReadRing(const uvo_tx_queue_control& Control, uint32_t Index)
{
    Descriptor descriptor;
    KelKtoUMemcpy(&descriptor, static_cast<const uint8_t*>(Control.ring) + Index * UVO_DESC_SIZE, UVO_DESC_SIZE);
    return descriptor;
}

void WriteRing(uvo_tx_queue_control& Control, uint32_t Index, const void* Bytes, uint32_t Count)
{
    KelUtoKMemcpy(static_cast<uint8_t*>(Control.ring) + Index * UVO_DESC_SIZE, Bytes, Count * UVO_DESC_SIZE);
}

KEL_PACKET_CONTEXT_INFO& PacketContextOf(KEL_ADAPTER_HANDLE Handle)
{
    static_assert(sizeof(Handle->TransmitOffloadSettings) == sizeof(KEL_PACKET_CONTEXT_INFO));
    return *reinterpret_cast<KEL_PACKET_CONTEXT_INFO*>(Handle->TransmitOffloadSettings);
}

void _KelUvoSetupChecksumOffloadInDesc(uint32_t Mode, const KEL_PACKET_CONTEXT_INFO& Packet, Descriptor& Data)
{
    Data.High |= uint64_t{Packet.MacHeaderLength / 2u} << 16 | uint64_t{Packet.IpHeaderLength / 4u} << 23 |
                 uint64_t{Packet.L4HeaderLength / 4u} << 30;
    if ((Mode & MODE_IP_CHECKSUM) != 0 && (Packet.Flags & LAYER_IP) != 0) {
        Data.High |= Packet.IpType == 0 ? 0x200 : Packet.IpType == 1 ? 0x600 : 0x400;
    }
    const bool l4 = ((Mode & MODE_L4_CHECKSUM_A) != 0 && (Packet.Flags & LAYER_L4_A) != 0) ||
                    ((Mode & MODE_L4_CHECKSUM_B) != 0 && (Packet.Flags & LAYER_L4_B) != 0) ||
                    ((Mode & MODE_L4_CHECKSUM_C) != 0 && (Packet.Flags & (LAYER_L4_A | LAYER_L4_B)) != 0);
    if (l4) {
        Data.High |= Packet.L4Type == 0 ? 0x3000 : Packet.L4Type == 1 ? 0x1000 : Packet.L4Type == 2 ? 0x2000 : 0;
    }
}

// Fills the data descriptor's offload fields and, when the offload needs one, the context
// descriptor; true when a context descriptor results.
bool _KelUvoSetupHwOffloadInDesc(KEL_ADAPTER_HANDLE Handle, Descriptor& Data, Descriptor& Context)
{
    const KEL_PACKET_CONTEXT_INFO& packet = PacketContextOf(Handle);
    uint32_t& mode = Handle->OffloadModes;
    if ((mode & MODE_SEGMENTATION) != 0 && (packet.Flags & LAYER_L4_A) != 0) {
        // Segmentation needs the checksums it recomputes per segment.
        if (packet.IpType == 1) {
            mode |= MODE_IP_CHECKSUM;
        }
        mode |= packet.L4Type == 1 ? MODE_L4_CHECKSUM_A
                : packet.L4Type == 2 ? MODE_L4_CHECKSUM_C
                : packet.L4Type == 0 ? MODE_L4_CHECKSUM_B
                                     : 0;
        _KelUvoSetupChecksumOffloadInDesc(mode, packet, Data);
        Context.Low = 0;
        Context.High = 0x11 | uint64_t{packet.PayloadLength} << 30 | uint64_t{packet.SegmentSize} << 50;
        return true;
    }
    if ((mode & MODE_CHECKSUMS) == 0) {
        return false;
    }
    bool context = false;
    if ((packet.Flags & (LAYER_TUNNEL_KIND1 | LAYER_TUNNEL_KIND2)) != 0) {
        Context.Low = 3 | (packet.OuterIpHeaderLength & 0xFCu) |
                      ((packet.Flags & LAYER_TUNNEL_KIND1) != 0 ? 0x200u : 0x400u) |
                      (uint32_t{packet.TunnelHeaderLength} / 2) << 12;
        Context.High = UVO_TXD_TYPE_CONTEXT;
        context = true;
    }
    _KelUvoSetupChecksumOffloadInDesc(mode, packet, Data);
    return context;
}

// The transmit checks of the core transmit, each answered with 1.
uvo_tx_queue_control* CheckedTransmitQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Descriptor)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_ERROR, "Invalid Adapter Handle in %s\n", __func__);
        return nullptr;
    }
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr) {
        KelDebugPrint(MASK_ERROR, "KelAdapter is NULL in %s\n", __func__);
        return nullptr;
    }
    if (Queue >= engine->tx_queue_count) {
        KelDebugPrint(MASK_ERROR, "Queue number is too big in %s\n", __func__);
        return nullptr;
    }
    if (engine->tx_queues == nullptr) {
        KelDebugPrint(MASK_ERROR, "TxControl is NULL in %s\n", __func__);
        return nullptr;
    }
    if (Descriptor == nullptr) {
        KelDebugPrint(MASK_ERROR, "TxDescriptor is NULL in %s\n", __func__);
        return nullptr;
    }
    uvo_tx_queue_control* control = &engine->tx_queues[Queue];
    return control->ring != nullptr ? control : nullptr;
}

uint32_t ReadGeneration(KEL_ADAPTER_HANDLE Handle, uint32_t Id)
{
    uint32_t value = 0;
    _KelUvoReadRegister(Handle, UVO_REG_CQ_GENERATION + 4 * Id, &value);
    return value & 1;
}

// Takes a completion queue ID's registers back to free.
void ClearCompletionQueueRegisters(KEL_ADAPTER_HANDLE Handle, uint32_t Id, KEL_STATUS* Status)
{
    for (uint32_t reg : {UVO_REG_CQ_BASE_LOW, UVO_REG_CQ_BASE_HIGH, UVO_REG_CQ_LENGTH}) {
        const KEL_STATUS status = _KelUvoWriteRegister(Handle, reg + 4 * Id, 0);
        if (status != KEL_SUCCESS && Status != nullptr) {
            *Status = status;
        }
    }
}

KEL_STATUS FindFreeCompletionQueueId(KEL_ADAPTER_HANDLE Handle, uint32_t* Id)
{
    for (uint32_t id = 0; id < UVO_CQ_IDS; id++) {
        uint32_t base = 0;
        const KEL_STATUS status = _KelUvoReadRegister(Handle, UVO_REG_CQ_BASE_LOW + 4 * id, &base);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_CQ, "Cannot read physical address of completion queue: %s\n",
                          KelGetStatusDescription(status));
            return status;
        }
        if (base == 0) {
            *Id = id;
            return KEL_SUCCESS;
        }
    }
    return KEL_STATUS_RESOURCE_UNAVAILABLE;
}

}  // namespace

// ---- the core transmit ----

KEL_STATUS _KelUvoTransmitDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                   uint32_t Size, const uint32_t*, const void* DescriptorIn)
{
    uvo_tx_queue_control* control = CheckedTransmitQueue(Handle, Queue, DescriptorIn);
    if (control == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_txrx_state& engine = *_KelUvoTxRxOf(Handle);
    Descriptor descriptor;
    std::memcpy(&descriptor, DescriptorIn, sizeof(descriptor));
    const bool contextDescriptor = TypeOf(descriptor) == UVO_TXD_TYPE_CONTEXT;
    const bool withData = Data != nullptr && Size != 0;

    uint32_t free = 0;
    const KEL_STATUS counted = withData ? _KelGenericGetTransmitResourceCountOnQueue(Handle, Queue, &free)
                                        : KelGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
    if (counted != KEL_SUCCESS) {
        return counted;
    }
    control->free = free;
    if (free < MIN_FREE_DESCRIPTORS) {
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    if (withData && !contextDescriptor) {
        // A frame larger than a pool buffer would be copied past it.
        if (Size > Handle->TransmitPool.BufferSize) {
            return KEL_INVALID_PARAMETER;
        }
        uint32_t index = _KelAcquireTransmitBuffer(Handle, Queue);
        const KEL_TX_BUFFER* buffer = KelGetTransmitBuffer(Handle, index);
        if (buffer == nullptr) {
            return KEL_STATUS_RESOURCE_UNAVAILABLE;
        }
        if (control->buffer_index[control->tail] != KEL_NO_TRANSMIT_BUFFER) {
            // The slot's last frame was never seen complete: its buffer goes back now.
            _KelReleaseTransmitBuffer(Handle, &control->buffer_index[control->tail], Queue);
        }
        control->buffer_index[control->tail] = index;
        KelUtoKMemcpy(buffer->VirtualAddress, Data, Size);
        descriptor.High = (descriptor.High & ~SIZE_FIELD) | uint64_t{Size & UVO_TXD_SIZE_MASK} << UVO_TXD_SIZE_SHIFT;
        descriptor.Low = buffer->PhysicalAddress;
    }
    descriptor.High &= ~uint64_t{0xFFFF} | CLEARED_COMMAND_BITS;
    WriteRing(*control, control->tail, &descriptor, 1);
    control->tail = Next(control->tail, control->count);
    if (!contextDescriptor) {
        _KelUvoWriteRegister(Handle, UVO_REG_TX_TAIL + 4 * Queue, control->tail);
    }
    if (engine.tx_method == UVO_METHOD_COMPLETION_QUEUE) {
        engine.cq_generation = static_cast<uint8_t>(ReadGeneration(Handle, engine.cq_id));
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoTransmitDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data, uint32_t Size,
                                      const uint32_t* Flags)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Descriptor data;
    if (engine->tx_method == UVO_METHOD_DEFAULT || engine->tx_method == UVO_METHOD_DESCRIPTOR_WB) {
        data.High |= UVO_TXD_CMD_RS;
    }
    if (Flags == nullptr) {
        data.High |= UVO_TXD_CMD_EOP;
    } else {
        if ((*Flags & 0x1) != 0) {
            data.High |= UVO_TXD_CMD_EOP | UVO_TXD_CMD_RS;
        }
        if ((*Flags & 0x4) != 0) {
            data.High |= UVO_TXD_CMD_IL2TAG1 | uint64_t{*Flags >> 16} << UVO_TXD_L2TAG_SHIFT;
        }
    }
    KEL_PACKET_CONTEXT_INFO& packet = PacketContextOf(Handle);
    if (Handle->OffloadModes != 0 && packet.Flags != 0) {
        packet.Changed = 0;
        Descriptor context;
        if (_KelUvoSetupHwOffloadInDesc(Handle, data, context) &&
            KelTransmitDescriptorOnQueue(Handle, Queue, &context) != KEL_SUCCESS) {
            KelDebugPrint(MASK_ERROR, "ERROR: Failed to transmit context descriptor.\n");
        }
    }
    return KelTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Size, Flags, &data);
}

KEL_STATUS _KelUvoTransmitDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* DescriptorIn)
{
    return KelTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, DescriptorIn);
}

// ---- confirmation ----

KEL_STATUS _KelUvoConfirmTransmit(KEL_ADAPTER_HANDLE Handle, uvo_tx_queue_control* Control, uint32_t Polls,
                                  uint32_t Queue)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || Control == nullptr || Control->ring == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t last = Control->tail == 0 ? Control->count - 1 : Control->tail - 1;
    for (uint32_t check = 0; check <= Polls; check++) {
        if (check != 0) {
            KelDelayMicroseconds(1);
        }
        if (engine->tx_method == UVO_METHOD_COMPLETION_QUEUE) {
            const uint32_t generation = ReadGeneration(Handle, engine->cq_id);
            if (generation == engine->cq_generation) {
                continue;
            }
            uint32_t index = 0;
            uint32_t type = 0;
            const KEL_STATUS status = _KelUvoReadCompletionTypeFromCompletionQueue(
                Handle, engine->cq_id, Control->queue_id, generation, &index, &type);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_TX, "Cannot read completion type: %s\n", KelGetStatusDescription(status));
                return status;
            }
            if (type >= 1 && type <= 3) {
                return KEL_SUCCESS;
            }
            KelDebugPrint(MASK_TX, "Transmission completion type: %d\n", static_cast<int>(type));
        } else if (TypeOf(ReadRing(*Control, last)) == UVO_TXD_TYPE_DONE) {
            if (Control->buffer_index[last] != KEL_NO_TRANSMIT_BUFFER) {
                _KelReleaseTransmitBuffer(Handle, &Control->buffer_index[last], Queue);
            }
            return KEL_SUCCESS;
        }
    }
    return KEL_STATUS_UVO_TRANSMIT_TIMEOUT;
}

KEL_STATUS _KelUvoTransmitDataAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                uint32_t Size, uint32_t Polls, const uint32_t* Flags)
{
    const KEL_STATUS status = KelTransmitDataOnQueue(Handle, Queue, Data, Size, Flags);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return _KelUvoConfirmTransmit(Handle, &_KelUvoTxRxOf(Handle)->tx_queues[Queue], Polls, Queue);
}

KEL_STATUS _KelUvoTransmitDataAndDescriptorAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                             const void* Data, uint32_t Size, uint32_t Polls,
                                                             const uint32_t* Flags, const void* DescriptorIn)
{
    const KEL_STATUS status = KelTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Size, Flags, DescriptorIn);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return _KelUvoConfirmTransmit(Handle, &_KelUvoTxRxOf(Handle)->tx_queues[Queue], Polls, Queue);
}

// ---- head and free descriptors ----

KEL_STATUS _KelUvoUpdateHead(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Head)
{
    if (!KelIsAdapterHandleValid(Handle) || Head == nullptr) {
        KelDebugPrint(MASK_ERROR, "%s Error - Invalid parameter.\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr) {
        KelDebugPrint(MASK_ERROR, "%s ERROR: Interface pointer is NULL\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    if (engine->tx_queues == nullptr || Queue >= engine->tx_queue_count) {
        KelDebugPrint(MASK_ERROR, "%s ERROR: TxControl array was not allocated and is NULL.\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    uvo_tx_queue_control& control = engine->tx_queues[Queue];
    switch (engine->tx_method) {
    case UVO_METHOD_HEAD_WB: {
        KelDebugPrint(MASK_TX, "Reading head via register.\n");
        uint32_t value = 0;
        const KEL_STATUS status = _KelUvoReadRegister(Handle, UVO_REG_TX_HEAD + 4 * Queue, &value);
        if (status != KEL_SUCCESS) {
            return status;
        }
        control.head = value;
        *Head = value;
        return KEL_SUCCESS;
    }
    case UVO_METHOD_DEFAULT:
    case UVO_METHOD_DESCRIPTOR_WB: {
        KelDebugPrint(MASK_TX, "Reading head via desc WB.\n");
        uint32_t position = control.head;
        bool ended = false;
        while (position != control.tail && control.ring != nullptr) {
            const uint64_t type = TypeOf(ReadRing(control, position));
            if (type == UVO_TXD_TYPE_DATA) {
                ended = true;
                break;
            }
            position = Next(position, control.count);
            if (type == UVO_TXD_TYPE_DONE) {
                control.head = position;
            }
        }
        if (!ended) {
            control.head = position;
        }
        *Head = control.head;
        return KEL_SUCCESS;
    }
    default:
        KelDebugPrint(MASK_TX, "Unsupported resource method.\n");
        *Head = control.head;
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
}

KEL_STATUS _KelUvoGetTransmitDescriptorCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    KelDebugPrint(MASK_TX, "Using descriptor writeback for TX resource count\n");
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || Count == nullptr || engine->tx_method == UVO_METHOD_COMPLETION_QUEUE) {
        KelDebugPrint(MASK_TX, "Resource count was null and method was set to comp q.\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t head = 0;
    KEL_STATUS status = _KelUvoUpdateHead(Handle, Queue, &head);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_TX, "Could not get head.\n");
        return status;
    }
    uvo_tx_queue_control& control = engine->tx_queues[Queue];
    if (head >= control.count) {
        KelDebugPrint(MASK_TX, "Invalid value read from head writeback: Head = 0x%X, Descriptor count = 0x%X\n", head,
                      control.count);
        return KEL_STATUS_UVO_NO_QUEUES;
    }
    uint32_t free = 0;
    if (head > control.tail) {
        free = head - control.tail;
        KelDebugPrint(MASK_TX, "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      static_cast<int>(control.tail), static_cast<int>(head), static_cast<int>(control.count),
                      static_cast<int>(free));
    } else {
        free = head + control.count - control.tail;
        KelDebugPrint(MASK_TX, "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      static_cast<int>(control.tail), static_cast<int>(head), static_cast<int>(control.count),
                      static_cast<int>(free));
    }
    // Descriptors the device is done with give their pool buffers back, newest first.
    uint32_t index = head;
    for (uint32_t walked = 0; walked < free; walked++) {
        index = index == 0 ? control.count - 1 : index - 1;
        if (control.buffer_index[index] == KEL_NO_TRANSMIT_BUFFER) {
            break;
        }
        _KelReleaseTransmitBuffer(Handle, &control.buffer_index[index], Queue);
    }
    *Count = free > RESERVED_DESCRIPTORS ? free - RESERVED_DESCRIPTORS : 0;
    KelDebugPrint(MASK_TX, "Free transmit descriptors: %u\n", *Count);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetTransmitDescriptorCountOnQueueCq(KEL_ADAPTER_HANDLE Handle, uint32_t, uint32_t* Count)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_TX, "%s Error - Invalid handle\n", __func__);
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelDebugPrint(MASK_TX, "Using completion queue for TX resource count\n");
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr) {
        KelDebugPrint(MASK_TX, "Adapter handle is not valid\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Count == nullptr) {
        KelDebugPrint(MASK_TX, "ResourceCount cannot be NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    if (engine->tx_method == UVO_METHOD_COMPLETION_QUEUE) {
        return KEL_STATUS_UVO_NOT_FOUND;  // "Status not set": this method keeps no count
    }
    KelDebugPrint(MASK_TX, "ResourceMethod is not set to Completion Queue!\n");
    return KEL_STATUS_RESOURCE_UNAVAILABLE;
}

// ---- preloaded packets ----

KEL_STATUS _KelUvoLoadPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t TotalSize,
                              uint32_t PacketSize, uint32_t* Count)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || engine->tx_queues == nullptr || Queue >= engine->tx_queue_count || Count == nullptr ||
        Packets == nullptr || PacketSize == 0) {
        return KEL_INVALID_PARAMETER;
    }
    uvo_tx_queue_control& control = engine->tx_queues[Queue];
    uint32_t free = 0;
    const KEL_STATUS status = KelGetTransmitResourceCountOnQueue(Handle, Queue, &free);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (TotalSize < PacketSize) {
        return KEL_INVALID_PARAMETER;
    }
    if (free == 0) {
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    const uint32_t distinct = TotalSize / PacketSize;
    const uint32_t count = *Count == 0xFFFFFFFF ? control.count : std::min(*Count, free);
    *Count = count;
    auto* table = static_cast<uint32_t*>(KEL_ALLOCATE(distinct * sizeof(uint32_t)));
    if (table == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    uint32_t taken = 0;
    for (; taken < distinct; taken++) {
        const KEL_TX_BUFFER* buffer = KelGetTransmitBuffer(Handle, _KelAcquireTransmitBuffer(Handle, Queue));
        if (buffer == nullptr) {
            break;
        }
        table[taken] = static_cast<uint32_t>(buffer - Handle->TransmitPool.Buffers);
        KelUtoKMemcpy(buffer->VirtualAddress, static_cast<const uint8_t*>(Packets) + taken * PacketSize, PacketSize);
    }
    if (taken == 0) {
        KelDebugPrint(MASK_TX, "Not enough buffers (%d) to transmit any of the requested packets (%d)\n", 0,
                      static_cast<int>(distinct));
        KEL_FREE(table);
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    if (taken < distinct) {
        KelDebugPrint(MASK_TX,
                      "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have assigned buf will be "
                      "transmitted\n",
                      static_cast<int>(taken), static_cast<int>(distinct));
    }
    Descriptor descriptor;
    descriptor.High = uint64_t{PacketSize & UVO_TXD_SIZE_MASK} << UVO_TXD_SIZE_SHIFT | UVO_TXD_CMD_EOP | UVO_TXD_CMD_RS;
    uint32_t position = control.tail;
    for (uint32_t j = 0; j < count; j++) {
        const uint32_t index = table[j % taken];
        if (j >= taken) {
            _KelReferenceTransmitBuffer(Handle, index, Queue);
        }
        control.buffer_index[position] = index;
        descriptor.Low = Handle->TransmitPool.Buffers[index].PhysicalAddress;
        std::memcpy(control.shadow + position * UVO_DESC_SIZE, &descriptor, sizeof(descriptor));
        KelDebugPrint(MASK_TX, "Copying buf offset %d to descriptor index %d for packetsize %d\n",
                      static_cast<int>(j % taken), static_cast<int>(position), static_cast<int>(PacketSize));
        position = Next(position, control.count);
    }
    KEL_FREE(table);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoTransmitPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t TotalSize,
                                  uint32_t PacketSize, uint32_t* Count)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_ERROR, "%s Error - Invalid handle\n", __func__);
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr || engine->tx_queues == nullptr || Queue >= engine->tx_queue_count) {
        KelDebugPrint(MASK_ERROR, "%s ERROR: TxControl is NULL\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    if (Count == nullptr) {
        KelDebugPrint(MASK_ERROR, "%s Error - PacketCount pointer is NULL\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    uvo_tx_queue_control& control = engine->tx_queues[Queue];
    KEL_STATUS status = KEL_SUCCESS;
    if (Packets != nullptr) {
        status = KelLoadPackets(Handle, Queue, Packets, TotalSize, PacketSize, Count);
        KelDebugPrint(MASK_TX, "Packet Count from KelLoadPackets = %u\n", *Count);
        // A ring filled whole would put the tail on the head.
        if (*Count == control.count) {
            *Count = control.count - 2;
        }
    } else {
        uint32_t free = 0;
        status = KelGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
        *Count = std::min(*Count, free);
        KelDebugPrint(MASK_TX, "Packet Count = %u\n", *Count);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t posted = std::min(*Count, control.count);
    const uint32_t first = std::min(posted, control.count - control.tail);
    WriteRing(control, control.tail, control.shadow + control.tail * UVO_DESC_SIZE, first);
    if (posted > first) {
        WriteRing(control, 0, control.shadow, posted - first);
    }
    if (posted == 0) {
        return KEL_SUCCESS;
    }
    uint32_t head = 0;
    status = _KelUvoUpdateHead(Handle, Queue, &head);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t tail = (control.tail + posted) % control.count;
    if (tail == (head + control.count - 1) % control.count) {
        tail = (tail + control.count - 1) % control.count;
    }
    _KelUvoWriteRegister(Handle, UVO_REG_TX_TAIL + 4 * Queue, tail);
    KelDebugPrint(MASK_TX, "Head = %u, Tail = %u\n", head < control.count ? head : 0, tail);
    control.tail = tail;
    return KEL_SUCCESS;
}

// ---- the completion queue ----

KEL_STATUS _KelUvoInitializeCompletionQueue(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_CQ, "Handle is not valid\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_txrx_state& engine = context->module.txrx;
    if (engine.tx_method != UVO_METHOD_COMPLETION_QUEUE) {
        KelDebugPrint(MASK_CQ, "Resource method is not set to completion queue\n");
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    if (engine.cq_initialized != 0) {
        KelDebugPrint(MASK_CQ, "Completion queue already initialized, skipping...\n");
        return KEL_SUCCESS;
    }
    uint32_t id = 0;
    KEL_STATUS status = FindFreeCompletionQueueId(Handle, &id);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_CQ, "Cannot find free completion Queue ID...\n");
        return status;
    }
    const uint32_t pf = context->hw.pf_id;
    status = pf < MAX_PF ? _KelUvoWriteRegister(Handle, UVO_REG_CQ_ASSOCIATION + 4 * id, pf | CQ_ASSOCIATE)
                         : KEL_INVALID_PARAMETER;
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_CQ, "Cannot reserve completion Queue ID...\n");
        ClearCompletionQueueRegisters(Handle, id, nullptr);
        return status;
    }
    uint64_t physical = 0;
    void* memory = _KelAllocateDeviceDmaMemory(Handle, CQ_ENTRIES * CQ_ENTRY_SIZE, CQ_ALIGNMENT, &physical, __FILE__,
                                               __LINE__);
    if (memory == nullptr) {
        KelDebugPrint(MASK_CQ, "Cannot allocate resources for completion queue: %s - 0x%llx/%p\n",
                      KelGetStatusDescription(KEL_STATUS_RESOURCE_ALLOCATION_FAILED),
                      static_cast<unsigned long long>(physical), memory);
        ClearCompletionQueueRegisters(Handle, id, nullptr);
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    KelDebugPrint(MASK_CQ, "Allocated resources: %p (0x%llx)\n", memory, static_cast<unsigned long long>(physical));
    status = _KelUvoWriteRegister(Handle, UVO_REG_CQ_BASE_LOW + 4 * id, static_cast<uint32_t>(physical));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_CQ, "Cannot write low part of PA for %d queue\n", static_cast<int>(id));
    } else if ((status = _KelUvoWriteRegister(Handle, UVO_REG_CQ_BASE_HIGH + 4 * id,
                                              static_cast<uint32_t>(physical >> 32))) != KEL_SUCCESS) {
        KelDebugPrint(MASK_CQ, "Cannot write high part of PA for %d queue\n", static_cast<int>(id));
    } else if ((status = _KelUvoWriteRegister(Handle, UVO_REG_CQ_LENGTH + 4 * id, CQ_ENTRIES)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_CQ, "Cannot write ring length\n");
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_CQ, "Cannot write resource address in registers\n");
        _KelFreeDeviceDmaMemory(Handle, memory, __FILE__, __LINE__);
        ClearCompletionQueueRegisters(Handle, id, nullptr);
        return status;
    }
    engine.cq_initialized = 1;
    engine.cq_entries = CQ_ENTRIES;
    engine.cq_physical = physical;
    engine.cq_memory = memory;
    engine.cq_id = id;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReleaseCompletionQueue(KEL_ADAPTER_HANDLE Handle)
{
    uvo_txrx_state* engine = _KelUvoTxRxOf(Handle);
    if (engine == nullptr) {
        KelDebugPrint(MASK_CQ, "Handle is invalid\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (engine->cq_initialized == 0) {
        return KEL_SUCCESS;
    }
    engine->cq_initialized = 0;
    KEL_STATUS status = KEL_SUCCESS;
    ClearCompletionQueueRegisters(Handle, engine->cq_id, &status);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_CQ, "Cannot clear physical address of CQ\n");
    }
    _KelFreeDeviceDmaMemory(Handle, engine->cq_memory, __FILE__, __LINE__);
    engine->cq_memory = nullptr;
    engine->cq_physical = 0;
    engine->cq_entries = 0;
    engine->cq_id = 0;
    return status;
}

KEL_STATUS _KelUvoReadCompletionTypeFromCompletionQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Id, uint32_t TxQueueId,
                                                        uint32_t Generation, uint32_t* Index, uint32_t* Type)
{
    if (Generation > 1 || Index == nullptr || Type == nullptr) {
        KelDebugPrint(MASK_CQ, "Parameter is invalid: %p, %p, %u\n", static_cast<void*>(Index),
                      static_cast<void*>(Type), Generation);
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t entry = 0; entry < UVO_CQ_CACHE_ENTRIES; entry++) {
        if (Id >= UVO_CQ_IDS) {
            KelDebugPrint(MASK_CQ, "Parameter is not correct: %p, %d, %d\n", static_cast<void*>(Handle),
                          static_cast<int>(Id), static_cast<int>(entry));
            return KEL_INVALID_PARAMETER;
        }
        uint32_t value = 0;
        const KEL_STATUS status = _KelUvoReadRegister(Handle, UVO_REG_CQ_CACHE + 0x800 * entry + 4 * Id, &value);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_CQ, "Cannot read completion queue descriptor from cache: %s\n",
                          KelGetStatusDescription(status));
            return status;
        }
        if ((value & 0x3FFF) != (TxQueueId & 0x3FFF)) {
            continue;
        }
        const uint32_t generation = (value >> 15) & 1;
        if (generation != Generation) {
            KelDebugPrint(MASK_CQ, "Found TxQueueID (%d) in the cache, but it has different generation: %d != %d\n",
                          static_cast<int>(TxQueueId), static_cast<int>(generation), static_cast<int>(Generation));
            return KEL_STATUS_RESOURCE_UNAVAILABLE;
        }
        *Index = (value >> 16) & 0x1FFF;
        *Type = value >> 29;
        return KEL_SUCCESS;
    }
    return KEL_SUCCESS;
}
