// Module 5's diagnostic transmit side: data and context descriptors with their checksum,
// VLAN-insertion and segmentation fields, batches of packets loaded into the transmit
// buffer pool and replayed, the free-descriptor count by head or descriptor write-back,
// and the wait for a frame to complete.
#include <algorithm>
#include <cstring>
#include <vector>

#include "adapters/module5/qorv_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelslotrecords.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr uint32_t MASK_TX = 0x20;
constexpr uint32_t MASK_ERROR = 0x8;
constexpr uint32_t MASK_TAIL = 0x800000;
constexpr uint32_t MIN_FREE = 3;
constexpr uint32_t RESERVED = 2;
constexpr uint32_t OPTION_EOP = 0x1;
constexpr uint32_t OPTION_TAG = 0x4;
constexpr uint64_t LOADER_COMMAND = QORV_TXD_EOP | QORV_TXD_RS | QORV_TXD_ICRC;

// Offload mode bits and the settings' flags the descriptors serve.
constexpr uint32_t MODE_IP = 1u << 0;
constexpr uint32_t MODE_TCP = 1u << 2;
constexpr uint32_t MODE_UDP = 1u << 3;
constexpr uint32_t MODE_TSO = 1u << 13;
constexpr uint32_t MODE_SCTP = 1u << 21;
constexpr uint16_t FLAG_IP = 0x0003;
constexpr uint16_t FLAG_TCP = 0x0010;
constexpr uint16_t FLAG_UDP = 0x0020;
constexpr uint16_t FLAG_TUNNEL_2 = 0x0800;
constexpr uint16_t FLAG_TUNNEL_1 = 0x1000;

struct Descriptor {
    uint64_t Low = 0;
    uint64_t High = 0;
};
static_assert(sizeof(Descriptor) == QORV_DESCRIPTOR_SIZE);

uint64_t TypeOf(const Descriptor& D) { return D.High & QORV_TXD_TYPE_MASK; }
uint32_t Next(uint32_t Index, uint32_t Count) { return Index + 1 == Count ? 0 : Index + 1; }
uint32_t Previous(uint32_t Index, uint32_t Count) { return Index == 0 ? Count - 1 : Index - 1; }

uint8_t* RingAt(const qorv_tx_queue_control& Control, uint32_t Index)
{
    return static_cast<uint8_t*>(Control.ring) + Index * QORV_DESCRIPTOR_SIZE;
}

Descriptor ReadRing(const qorv_tx_queue_control& Control, uint32_t Index)
{
    Descriptor descriptor;
    KelKtoUMemcpy(&descriptor, RingAt(Control, Index), QORV_DESCRIPTOR_SIZE);
    return descriptor;
}

void WriteRing(qorv_tx_queue_control& Control, uint32_t Index, const Descriptor& D)
{
    KelWriteDescriptor(&D, RingAt(Control, Index), QORV_DESC_CODE_16, false);
}

uint32_t ReadTail(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    uint32_t tail = 0;
    KelReadMacRegister32(Handle, QORV_QTX_TAIL + 4 * Queue, &tail);
    return tail;
}

void WriteTail(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Tail)
{
    KelWriteMacRegister32(Handle, QORV_QTX_TAIL + 4 * Queue, Tail);
}

uint32_t HeadWriteBack(const qorv_tx_queue_control& Control)
{
    uint32_t head = 0;
    if (KelIsKernelMemoryDirectlyAccessible() != 0) {
        std::memcpy(&head, Control.head_wb, sizeof(head));
    } else {
        KelKtoUMemcpy(&head, Control.head_wb, sizeof(head));
    }
    return head;
}

bool HeadWriteBackMethod(KEL_ADAPTER_HANDLE Handle)
{
    return KelGetResourceCalculationMethod(Handle, false) == QORV_METHOD_HEAD_WB;
}

// Drops the use recorded at a descriptor, if any.
void ReleaseAt(KEL_ADAPTER_HANDLE Handle, qorv_tx_queue_control& Control, uint32_t Index, uint32_t Queue)
{
    if (Control.buffer_index[Index] != KEL_NO_TRANSMIT_BUFFER) {
        _KelReleaseTransmitBuffer(Handle, &Control.buffer_index[Index], Queue);
        Control.buffer_index[Index] = KEL_NO_TRANSMIT_BUFFER;
    }
}

// Whether a free count lets a descriptor with word W go: more than three, or exactly
// three for the end of a packet.
bool Fits(uint32_t Free, uint64_t W) { return Free > MIN_FREE || (Free == MIN_FREE && (W & QORV_TXD_EOP) != 0); }

// Fills the checksum and segmentation fields; true when a context descriptor results.
bool FillOffloads(KEL_ADAPTER_HANDLE Handle, Descriptor& Data, Descriptor& Context)
{
    // The record the test-packet builder hands over (KelUpdatePacketContextInfo).
    KEL_PACKET_CONTEXT_INFO settings{};
    static_assert(sizeof(settings) == sizeof(Handle->TransmitOffloadSettings));
    std::memcpy(&settings, Handle->TransmitOffloadSettings, sizeof(settings));
    settings.Changed = 0;
    std::memcpy(Handle->TransmitOffloadSettings, &settings, sizeof(settings));
    uint32_t& mode = Handle->OffloadModes;
    bool context = false;
    bool fields = false;
    if ((mode & MODE_TSO) != 0 && (settings.Flags & FLAG_TCP) != 0) {
        if (settings.IpType == 1) {
            mode |= MODE_IP;
        }
        mode |= settings.L4Type == 1 ? MODE_TCP : settings.L4Type == 2 ? MODE_SCTP : settings.L4Type == 0 ? MODE_UDP : 0;
        Context.Low = 0;
        Context.High = 0x11 | uint64_t{settings.PayloadLength} << 30 | uint64_t{settings.SegmentSize} << 50;
        context = true;
        fields = true;
    } else if ((mode & (MODE_IP | MODE_TCP | MODE_UDP | MODE_SCTP)) != 0) {
        if ((settings.Flags & (FLAG_TUNNEL_1 | FLAG_TUNNEL_2)) != 0) {
            Context.Low = (settings.OuterIpHeaderLength & 0xFCu) | 3u |
                          ((settings.Flags & FLAG_TUNNEL_2) != 0 ? 0x400u : 0x200u) |
                          uint64_t{settings.TunnelHeaderLength / 2u} << 12;
            Context.High = QORV_TXD_TYPE_CONTEXT;
            context = true;
        }
        fields = true;
    }
    if (!fields) {
        return false;
    }
    uint64_t& w = Data.High;
    w |= QORV_TXD_ICRC;
    w |= uint64_t{settings.MacHeaderLength / 2u} << 16;
    const uint64_t lengths = (uint64_t{settings.IpHeaderLength / 4u} << 23) | (uint64_t{settings.L4HeaderLength / 4u} << 30);
    w |= lengths & 0x3FFFF0000ull;
    if ((mode & MODE_IP) != 0 && (settings.Flags & FLAG_IP) != 0) {
        w |= settings.IpType == 0 ? 0x200 : settings.IpType == 1 ? 0x600 : 0x400;
    }
    const bool l4 = ((mode & MODE_TCP) != 0 && (settings.Flags & FLAG_TCP) != 0) ||
                    ((mode & MODE_UDP) != 0 && (settings.Flags & FLAG_UDP) != 0) ||
                    ((mode & MODE_SCTP) != 0 && (settings.Flags & (FLAG_TCP | FLAG_UDP)) == (FLAG_TCP | FLAG_UDP));
    if (l4) {
        w |= settings.L4Type == 1 ? 0x1000 : settings.L4Type == 0 ? 0x3000 : settings.L4Type == 2 ? 0x2000 : 0;
    }
    return context;
}

// The wait for the last frame: head write-back reaching the tail, or the descriptor's
// done type; the entry recorded at the completed descriptor is released once.
KEL_STATUS WaitForCompletion(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Polls)
{
    qorv_tx_queue_control* control = _KelQorvTxQueue(Handle, Queue);
    if (control == nullptr || control->ring == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    const uint32_t last = Previous(control->next, control->count);
    const uint32_t tail = ReadTail(Handle, Queue);
    const bool head = HeadWriteBackMethod(Handle);
    const uint64_t limit = uint64_t{Polls} * 10;
    for (uint64_t waited = 0;; waited++) {
        const bool done = head ? HeadWriteBack(*control) == tail : TypeOf(ReadRing(*control, last)) == QORV_TXD_TYPE_DONE;
        if (done) {
            ReleaseAt(Handle, *control, last, Queue);
            return KEL_SUCCESS;
        }
        if (waited == Polls) {
            KelDebugPrint(MASK_ERROR, "Basic time for waiting for packet has ended, switch to extended timeout.\n");
        }
        if (waited >= limit) {
            return KEL_STATUS_QORV_TRANSMIT_TIMEOUT;
        }
        KelDelayMicroseconds(1);
    }
}

}  // namespace

KEL_STATUS _KelQorvTransmitDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data, uint32_t Size,
                                       const uint32_t* Flags)
{
    Descriptor data;
    data.High = QORV_TXD_ICRC;
    const uint32_t method = KelGetResourceCalculationMethod(Handle, false);
    if (method == QORV_METHOD_DEFAULT || method == QORV_METHOD_DESCRIPTOR_WB) {
        data.High |= QORV_TXD_RS;
    }
    if (Flags == nullptr || (*Flags & OPTION_EOP) != 0) {
        data.High |= QORV_TXD_EOP;
    }
    if (Flags != nullptr && (*Flags & OPTION_TAG) != 0) {
        data.High |= QORV_TXD_IL2TAG | uint64_t{*Flags >> 16} << QORV_TXD_TAG_SHIFT;
    }
    uint16_t settingsFlags = 0;
    std::memcpy(&settingsFlags, Handle->TransmitOffloadSettings, sizeof(settingsFlags));
    if (Handle->OffloadModes != 0 && settingsFlags != 0) {
        Descriptor context;
        if (FillOffloads(Handle, data, context)) {
            const KEL_STATUS status = KelTransmitDescriptorOnQueue(Handle, Queue, &context);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_ERROR, "ERROR: Failed to trensmit context descriptor.\n");
                return status;
            }
        }
    }
    return KelTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Size, Flags, &data);
}

KEL_STATUS _KelQorvTransmitDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                    uint32_t Size, const uint32_t*, const void* Caller)
{
    qorv_tx_queue_control* control = _KelQorvTxQueue(Handle, Queue);
    if (control == nullptr || control->ring == nullptr || Caller == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    Descriptor descriptor;
    std::memcpy(&descriptor, Caller, sizeof(descriptor));
    const bool isContext = TypeOf(descriptor) == QORV_TXD_TYPE_CONTEXT;
    uint32_t free = 0;
    if (Data != nullptr) {
        // A frame larger than a pool buffer is refused before anything is written.
        if (!isContext && Size > Handle->TransmitPool.BufferSize) {
            return KEL_INVALID_PARAMETER;
        }
        const KEL_STATUS status = _KelGenericGetTransmitResourceCountOnQueue(Handle, Queue, &free);
        if (status != KEL_SUCCESS) {
            return status;
        }
        control->free = free;
    } else {
        const KEL_STATUS status = _KelQorvGetTxResourceCount(Handle, Queue, &free);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if (!Fits(free, descriptor.High)) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    const uint32_t at = control->next;
    if (Data != nullptr && !isContext) {
        uint32_t index = _KelAcquireTransmitBuffer(Handle, Queue);
        KEL_TX_BUFFER* buffer = KelGetTransmitBuffer(Handle, index);
        if (buffer == nullptr) {
            return KEL_STATUS_QORV_NO_RESOURCES;
        }
        ReleaseAt(Handle, *control, at, Queue);
        control->buffer_index[at] = index;
        KelUtoKMemcpy(buffer->VirtualAddress, Data, Size);
        descriptor.Low = buffer->PhysicalAddress;
        descriptor.High = (descriptor.High & ~(QORV_TXD_SIZE_MASK << QORV_TXD_SIZE_SHIFT)) |
                          (uint64_t{Size} & QORV_TXD_SIZE_MASK) << QORV_TXD_SIZE_SHIFT;
    }
    WriteRing(*control, at, descriptor);
    control->next = Next(at, control->count);
    if (!isContext) {
        WriteTail(Handle, Queue, control->next);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvTransmitDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Descriptor)
{
    return KelTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

KEL_STATUS _KelQorvTransmitDataAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                 uint32_t Size, uint32_t Polls, const uint32_t* Flags)
{
    const KEL_STATUS status = KelTransmitDataOnQueue(Handle, Queue, Data, Size, Flags);
    return status != KEL_SUCCESS ? status : WaitForCompletion(Handle, Queue, Polls);
}

KEL_STATUS _KelQorvTransmitDataAndDescriptorAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                              const void* Data, uint32_t Size, uint32_t Polls,
                                                              const uint32_t* Flags, const void* Descriptor)
{
    const KEL_STATUS status = KelTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Size, Flags, Descriptor);
    return status != KEL_SUCCESS ? status : WaitForCompletion(Handle, Queue, Polls);
}

KEL_STATUS _KelQorvLoadPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t TotalSize,
                               uint32_t PacketSize, uint32_t* Count)
{
    qorv_tx_queue_control* control = _KelQorvTxQueue(Handle, Queue);
    if (control == nullptr || control->ring == nullptr || Packets == nullptr || Count == nullptr || PacketSize == 0) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t free = 0;
    KEL_STATUS status = KelGetTransmitResourceCountOnQueue(Handle, Queue, &free);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // A packet larger than a pool buffer is refused before anything is copied.
    if (TotalSize < PacketSize || PacketSize > Handle->TransmitPool.BufferSize) {
        return KEL_INVALID_PARAMETER;
    }
    if (free == 0) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    const uint32_t packets = TotalSize / PacketSize;
    const uint32_t wanted = *Count == 0xFFFFFFFF ? control->count : std::min(*Count, free);
    *Count = wanted;
    std::vector<uint32_t> loaded;
    loaded.reserve(packets);
    for (uint32_t p = 0; p < packets; p++) {
        uint32_t index = _KelAcquireTransmitBuffer(Handle, Queue);
        KEL_TX_BUFFER* buffer = KelGetTransmitBuffer(Handle, index);
        if (buffer == nullptr) {
            if (loaded.empty()) {
                KelDebugPrint(MASK_TX, "Not enough buffers (%d) to transmit any of the requested packets (%d)\n", 0,
                              static_cast<int>(packets));
                return KEL_STATUS_QORV_NO_RESOURCES;
            }
            KelDebugPrint(MASK_TX,
                          "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have assigned buffer "
                          "will be transmitted\n",
                          static_cast<int>(loaded.size()), static_cast<int>(packets));
            break;
        }
        KelUtoKMemcpy(buffer->VirtualAddress, static_cast<const uint8_t*>(Packets) + size_t{p} * PacketSize, PacketSize);
        loaded.push_back(index);
    }
    const uint64_t w = LOADER_COMMAND | uint64_t{PacketSize} << QORV_TXD_SIZE_SHIFT;
    const uint32_t tail = ReadTail(Handle, Queue);
    if (tail > control->count) {
        KelDebugPrint(MASK_TX, "Invalid value read from Tx descriptor tail register: 0x%X (Length of descriptor ring: 0x%X)\n",
                      tail, control->count);
        for (uint32_t& index : loaded) {
            _KelReleaseTransmitBuffer(Handle, &index, Queue);
        }
        return KEL_STATUS_QORV_BAD_TAIL;
    }
    uint32_t at = tail % control->count;
    for (uint32_t j = 0; j < wanted; j++) {
        const uint32_t use = j % static_cast<uint32_t>(loaded.size());
        KelDebugPrint(MASK_TX, "Copying buffer offset %d to descriptor index %d for packetsize %d\n",
                      static_cast<int>(use), static_cast<int>(at), static_cast<int>(PacketSize));
        if (j >= loaded.size()) {
            _KelReferenceTransmitBuffer(Handle, loaded[use], Queue);
        }
        ReleaseAt(Handle, *control, at, Queue);
        control->buffer_index[at] = loaded[use];
        const Descriptor prepared{KelGetTransmitBuffer(Handle, loaded[use])->PhysicalAddress, w};
        std::memcpy(control->shadow + size_t{at} * QORV_DESCRIPTOR_SIZE, &prepared, sizeof(prepared));
        at = Next(at, control->count);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvTransmitPacketsOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets,
                                          uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count)
{
    qorv_tx_queue_control* control = _KelQorvTxQueue(Handle, Queue);
    if (control == nullptr || control->ring == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    uint32_t prepared = 0;
    if (Packets != nullptr) {
        const KEL_STATUS status = KelLoadPackets(Handle, Queue, Packets, TotalSize, PacketSize, Count);
        KelDebugPrint(MASK_TX, "Packet Count from KelLoadPackets = %d\n", static_cast<int>(*Count));
        prepared = *Count;
        if (*Count == control->count) {
            *Count -= RESERVED;
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
    } else {
        uint32_t free = 0;
        const KEL_STATUS status = _KelQorvGetTxResourceCount(Handle, Queue, &free);
        if (status != KEL_SUCCESS) {
            return status;
        }
        *Count = std::min(*Count, free);
        KelDebugPrint(MASK_TX, "Packet Count = %d\n", static_cast<int>(*Count));
    }
    uint32_t tail = ReadTail(Handle, Queue);
    if (tail >= control->count) {
        KelDebugPrint(MASK_TAIL, "Index was invalid at %d re-reading Tail Offset\n", static_cast<int>(tail));
        tail = ReadTail(Handle, Queue);
        if (tail >= control->count) {
            return KEL_STATUS_QORV_BAD_TAIL;
        }
    }
    const uint32_t sent = std::min(*Count, control->count);
    uint32_t at = tail;
    for (uint32_t i = 0; i < sent; i++) {
        Descriptor descriptor;
        std::memcpy(&descriptor, control->shadow + size_t{at} * QORV_DESCRIPTOR_SIZE, sizeof(descriptor));
        WriteRing(*control, at, descriptor);
        at = Next(at, control->count);
    }
    // Descriptors the loader prepared beyond those sent give their buffer uses back, so
    // that each use is released once.
    for (uint32_t i = sent, unsent = at; i < prepared; i++, unsent = Next(unsent, control->count)) {
        ReleaseAt(Handle, *control, unsent, Queue);
    }
    if (sent != 0) {
        WriteTail(Handle, Queue, at);
        control->next = at;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetTxResourceCount(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Free)
{
    qorv_tx_queue_control* control = _KelQorvTxQueue(Handle, Queue);
    if (Free == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (control == nullptr || control->ring == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    const uint32_t count = control->count;
    uint32_t free = 0;
    if (HeadWriteBackMethod(Handle)) {
        KelDebugPrint(MASK_TX, "Using Head-Writeback to calculate TX resource count\n");
        const uint32_t head = HeadWriteBack(*control);
        if (head >= count) {
            KelDebugPrint(MASK_TX, "Invalid value read from head writeback: Head = 0x%X, Descriptor count = 0x%X\n", head,
                          count);
            return KEL_STATUS_QORV_BAD_HEAD;
        }
        const uint32_t tail = ReadTail(Handle, Queue);
        if (tail >= count) {
            KelDebugPrint(MASK_TX, "Invalid value read from Tx descriptor tail register: 0x%X\n", tail);
            return KEL_STATUS_QORV_BAD_TAIL;
        }
        if (tail < head) {
            free = head - tail;
            KelDebugPrint(MASK_TX, "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                          static_cast<int>(tail), static_cast<int>(head), static_cast<int>(count),
                          static_cast<int>(free));
        } else {
            free = head - tail + count;
            KelDebugPrint(MASK_TX, "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                          static_cast<int>(tail), static_cast<int>(head), static_cast<int>(count),
                          static_cast<int>(free));
        }
        if (free == 0) {
            *Free = 0;
            return KEL_SUCCESS;
        }
        for (uint32_t i = 0, at = Previous(head, count); i < free; i++, at = Previous(at, count)) {
            if (control->buffer_index[at] == KEL_NO_TRANSMIT_BUFFER) {
                break;
            }
            ReleaseAt(Handle, *control, at, Queue);
        }
    } else {
        KelDebugPrint(MASK_TX, "Using Writeback for TX resource count\n");
        for (uint32_t i = 0, at = control->next; i < count; i++, at = Next(at, count)) {
            const Descriptor descriptor = ReadRing(*control, at);
            if (descriptor.Low != 0 || descriptor.High != 0) {
                const uint64_t type = TypeOf(descriptor);
                if (type == QORV_TXD_TYPE_DONE) {
                    ReleaseAt(Handle, *control, at, Queue);
                } else if (type != QORV_TXD_TYPE_CONTEXT) {
                    KelDebugPrint(MASK_TX, "Desc index %d not clean, TX resources available: %d, 0x%08x'0x%08x 0x%08x'0x%08x\n",
                                  static_cast<int>(at), static_cast<int>(free),
                                  static_cast<uint32_t>(descriptor.Low >> 32), static_cast<uint32_t>(descriptor.Low),
                                  static_cast<uint32_t>(descriptor.High >> 32), static_cast<uint32_t>(descriptor.High));
                    break;
                }
            }
            free++;
        }
    }
    free = free < MIN_FREE ? 0 : free - RESERVED;
    KelDebugPrint(MASK_TX, "%d TX resources available (lowered by 2 from total available)\n", static_cast<int>(free));
    control->free = free;
    *Free = free;
    return KEL_SUCCESS;
}
