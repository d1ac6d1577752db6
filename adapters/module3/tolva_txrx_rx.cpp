// Module 3's diagnostic receive path: the packet at a queue's next-to-clean descriptor
// copied out with its descriptor's status turned into the library's receive flags, the
// descriptor re-armed, the waiting packets counted, and the store-bad-packets and
// promiscuous switches of the receive filter.
#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_txrx.h"
#include "adapters/module3/tolva_virt_rings.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelregisters.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr uint32_t MASK_TRACE = 0x20;
constexpr uint32_t MASK_DESCRIPTOR = 0x100020;
constexpr uint32_t MASK_STATUS = 0x100000;
constexpr uint32_t REG_FCTRL = 0x5080;
constexpr uint32_t FCTRL_STORE_BAD = 1u << 1;
constexpr uint32_t FCTRL_MULTICAST_PROMISCUOUS = 1u << 8;
constexpr uint32_t FCTRL_UNICAST_PROMISCUOUS = 1u << 9;
constexpr uint32_t FCTRL_BROADCAST = 1u << 10;
constexpr uint32_t METHOD_HEAD_TAIL = 2;
constexpr uint32_t OFFLOAD_FLOW_STEERING = 0x2000000;
constexpr KEL_STATUS KEL_STATUS_NOT_APPLICABLE = 0xC86A0005;

// Status bits: done and end of packet (legacy dword 3, advanced dword 2), the VLAN packet
// (legacy), the advanced form's security and filter fields.
constexpr uint32_t RXD_DONE = 1u << 0;
constexpr uint32_t RXD_EOP = 1u << 1;
constexpr uint32_t RXD_VLAN = 1u << 3;
constexpr uint32_t RXD_NO_FLOW_DUMP = 1u << 2;
constexpr uint32_t RXD_SECURITY = 1u << 17;
constexpr uint32_t RXD_IPSEC_TYPES = 0x3000;
constexpr uint32_t RXD_FILTER_MATCH = 1u << 15;

// The error bits of each form and the receive flags they give, in order: first error bit,
// then the others.
constexpr uint32_t LEGACY_FIRST_ERROR = 1u << 8;
constexpr uint32_t ADVANCED_FIRST_ERROR = 1u << 24;
struct ErrorFlag {
    uint32_t Legacy, Advanced, Flag;
};
constexpr ErrorFlag ERROR_FLAGS[] = {
    {1u << 9, 1u << 25, 0x100}, {1u << 11, 1u << 27, 0x200}, {1u << 12, 1u << 28, 0x400},
    {1u << 13, 1u << 29, 0x800}, {1u << 14, 1u << 30, 0x20},  {1u << 15, 1u << 31, 0x40},
};

using Descriptor = std::array<uint32_t, 4>;

KEL_TOLVA_RX_QUEUE* RingOf(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(_KelTolvaGetInterface(Handle), Queue);
    return record != nullptr && record->Ring != nullptr && record->DescriptorCount != 0 ? record : nullptr;
}

void* SlotOf(const KEL_TOLVA_RX_QUEUE& Record, uint32_t Index)
{
    return static_cast<uint8_t*>(Record.Ring) + size_t{Index} * TOLVA_DESCRIPTOR_BYTES;
}

Descriptor Load(const KEL_TOLVA_RX_QUEUE& Record, uint32_t Index)
{
    Descriptor d{};
    KelKtoUMemcpy(d.data(), SlotOf(Record, Index), TOLVA_DESCRIPTOR_BYTES);
    return d;
}

bool Done(const KEL_TOLVA_RX_QUEUE& Record, const Descriptor& D)
{
    return (Record.DescriptorType == 1 ? D[2] : D[3]) & RXD_DONE;
}

bool LaterGeneration(const KEL_ADAPTER_STRUCTURE& Adapter)
{
    return Adapter.MacType > KEL_TOLVA_MAC_PAVEK && Adapter.MacType < KEL_TOLVA_MAC_VF;
}

uint32_t ErrorFlags(uint32_t Status, bool Advanced)
{
    uint32_t flags = (Status & (Advanced ? ADVANCED_FIRST_ERROR : LEGACY_FIRST_ERROR)) != 0 ? 3 : 1;
    for (const ErrorFlag& e : ERROR_FLAGS) {
        if ((Status & (Advanced ? e.Advanced : e.Legacy)) != 0) {
            flags |= e.Flag;
        }
    }
    return flags;
}

// The security result of an IPsec or FCoE packet by the status's second and third error bits.
uint32_t SecurityFlags(uint32_t Status, uint32_t Bad, uint32_t Other, uint32_t Good)
{
    return (Status & ERROR_FLAGS[1].Advanced) != 0 ? Bad : (Status & ERROR_FLAGS[2].Advanced) != 0 ? Other : Good;
}

uint32_t AdvancedFlags(KEL_ADAPTER_HANDLE Handle, const Descriptor& D)
{
    uint32_t flags = ErrorFlags(D[2], true);
    const bool later = LaterGeneration(*Handle);
    if (later && (D[2] & RXD_SECURITY) != 0) {
        flags |= (D[0] & RXD_IPSEC_TYPES) != 0 ? SecurityFlags(D[2], 0x20000, 0x40000, 0x10000)
                                               : SecurityFlags(D[2], 0x2000, 0x4000, 0x1000);
        if ((D[0] & RXD_IPSEC_TYPES) == 0) {
            KelDebugPrint(MASK_DESCRIPTOR, "RxDescriptor: \n");
            KelDebugPrint(MASK_DESCRIPTOR, "LowPart: %08X, %08X\n", D[1], D[0]);
            KelDebugPrint(MASK_DESCRIPTOR, "HighPart: %08X, %08X\n", D[3], D[2]);
            KelDebugPrint(MASK_STATUS, "StatusError = %08X\n", D[2]);
        }
    }
    const uint32_t rssType = D[0] & 0xF;
    if (later && rssType != 0) {
        flags |= rssType << 23;
        Handle->LastRssHash = D[1];  // the RSS test reads it there
    }
    if ((Handle->OffloadModes & OFFLOAD_FLOW_STEERING) != 0 && (D[2] & RXD_NO_FLOW_DUMP) == 0) {
        KelDebugPrint(MASK_DESCRIPTOR, "RxDescriptor: \n");
        KelDebugPrint(MASK_DESCRIPTOR, "LowPart: %08X, %08X\n", D[1], D[0]);
        KelDebugPrint(MASK_DESCRIPTOR, "HighPart: %08X, %08X\n", D[3], D[2]);
        KelDebugPrint(MASK_DESCRIPTOR, "StatusError = %08X\n", D[2]);
    }
    if (later && (D[0] & RXD_FILTER_MATCH) != 0) {
        flags |= (D[0] >> 4 & 0x7) << 20;
    }
    return flags;
}

}  // namespace

// The consumed descriptor saved, armed again and handed back to the device.
void _KelTolvaReturnRxDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Index)
{
    KEL_TOLVA_RX_QUEUE* record = RingOf(Handle, Queue);
    if (record == nullptr || Index >= record->DescriptorCount) {
        return;
    }
    const Descriptor d = Load(*record, Index);
    std::memcpy(record->SaveArea + size_t{Index} * TOLVA_DESCRIPTOR_BYTES, d.data(), TOLVA_DESCRIPTOR_BYTES);
    Descriptor armed{d[0], d[1], 0, 0};
    if (record->DescriptorType == 1 && Index < record->BufferCount) {
        const uint64_t address = record->BufferPhysical[Index];
        armed = {static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32), static_cast<uint32_t>(address),
                 static_cast<uint32_t>(address >> 32)};
    }
    KelWriteDescriptor(armed.data(), SlotOf(*record, Index), 0, false);
    KelWriteMacRegister32(Handle, record->TailRegister, Index);
    record->NextToClean = Index + 1 == record->DescriptorCount ? 0 : Index + 1;
}

KEL_STATUS KelTolvaReceiveDataAndDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size,
                                            uint32_t* Flags, void* Caller)
{
    KelDebugPrint(MASK_TRACE, "In KelReceiveDataAndDescriptorOnQueue function (RX Queue = %X)\n", Queue);
    KEL_TOLVA_RX_QUEUE* record = RingOf(Handle, Queue);
    if (record == nullptr) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    const uint32_t index = record->NextToClean;
    const Descriptor d = Load(*record, index);
    const bool advanced = record->DescriptorType == 1;
    if (record->DescriptorType > 1 || !Done(*record, d)) {
        KelDebugPrint(MASK_TRACE, "KelTolvaReceiveDataAndDescriptor: Resource not available.  Queue = %X\n", Queue);
        KelDebugPrint(MASK_TRACE, "Descriptor Physical:  %08X'%08X\n", static_cast<uint32_t>(record->RingPhysical >> 32),
                      static_cast<uint32_t>(record->RingPhysical));
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    const uint32_t length = advanced ? d[3] & 0xFFFF : d[2] & 0xFFFF;
    if (Flags != nullptr) {
        *Flags = _KelTolvaReceiveFlags(Handle, d.data(), advanced, true);
    }
    if (Buffer != nullptr && Size != nullptr && *Size != 0 && index < record->BufferCount) {
        *Size = std::min({*Size, length, Handle->MaxPacketSize});
        KelKtoUMemcpy(Buffer, record->BufferVirtual[index], *Size);
        KelDebugPrint(MASK_TRACE, "%d) Length of packet = %d\n", index, length);
        KelDebugPrint(MASK_TRACE, "%d) Buffer Address: %08X'%08X\n", index, d[1], d[0]);
        KelDebugPrint(MASK_TRACE, "%d) Raw Fields: %08X'%08X\n", index, d[3], d[2]);
    }
    if (Caller != nullptr) {
        std::memcpy(Caller, d.data(), sizeof(d));
    }
    if (_KelTolvaIsVirtAdapter(Handle)) {
        _KelTolvaVirtRefillRxDescriptor(Handle, Queue, index);
    } else {
        _KelTolvaReturnRxDescriptor(Handle, Queue, index);
    }
    return KEL_SUCCESS;
}

uint32_t _KelTolvaReceiveFlags(KEL_ADAPTER_HANDLE Handle, const uint32_t* Words, bool Advanced, bool Offloads)
{
    const Descriptor d{Words[0], Words[1], Words[2], Words[3]};
    const uint32_t status = Advanced ? d[2] : d[3];
    uint32_t flags = 0;
    if ((status & RXD_EOP) != 0) {
        flags = Advanced && Offloads ? AdvancedFlags(Handle, d) : ErrorFlags(status, Advanced);
    }
    if (!Advanced && (status & RXD_VLAN) != 0) {
        KelDebugPrint(MASK_TRACE, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", d[3] >> 16);
        flags |= d[3] & 0xFFFF0000;
    }
    return flags;
}

KEL_STATUS _KelTolvaReceiveDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size,
                                       uint32_t* Flags)
{
    return KelReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Size, Flags, nullptr);
}

KEL_STATUS _KelTolvaGetReceiveResourceCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    KEL_TOLVA_RX_QUEUE* record = RingOf(Handle, Queue);
    if (Count == nullptr || record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t waiting = 0;
    if (context->RxResourceMethod == METHOD_HEAD_TAIL) {
        uint32_t head = 0;
        uint32_t tail = 0;
        KelReadMacRegister32(Handle, record->HeadRegister, &head);
        KelReadMacRegister32(Handle, record->TailRegister, &tail);
        waiting = (head + 2 * record->DescriptorCount - tail - 1) % record->DescriptorCount;
    } else {
        while (waiting < record->DescriptorCount &&
               Done(*record, Load(*record, (record->NextToClean + waiting) % record->DescriptorCount))) {
            waiting++;
        }
    }
    record->DoneCount = waiting;
    *Count = waiting;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetStoreBadPackets(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, REG_FCTRL, &value);
    KelWriteMacRegister32(Handle, REG_FCTRL, Enable ? value | FCTRL_STORE_BAD : value & ~FCTRL_STORE_BAD);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetPromiscuousMode(KEL_ADAPTER_HANDLE Handle, uint32_t Flags)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, REG_FCTRL, &value);
    value &= ~(FCTRL_MULTICAST_PROMISCUOUS | FCTRL_UNICAST_PROMISCUOUS | FCTRL_BROADCAST);
    value |= ((Flags & 1) != 0 ? FCTRL_UNICAST_PROMISCUOUS : 0) | ((Flags & 2) != 0 ? FCTRL_MULTICAST_PROMISCUOUS : 0) |
             ((Flags & 4) != 0 ? FCTRL_BROADCAST : 0);
    KelWriteMacRegister32(Handle, REG_FCTRL, value);
    return KEL_SUCCESS;
}
