// Module 0's transmit paths: posting legacy, extended and advanced data descriptors and
// the context descriptors of the checksum, segmentation and IPsec offloads and the
// time-stamp, link-encryption and congestion marks, counting free descriptors by the
// adapter's method, reclaiming pool buffers, waiting for completion, and the
// preload-and-fire pair.
#include <algorithm>
#include <cstring>

#include "adapters/module0/gemrix_offload.h"
#include "adapters/module0/gemrix_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelslotrecords.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr const char* SOURCE = "gemrix_txrx_tx";
constexpr uint32_t MASK_TRANSMIT = 0x20;
constexpr uint32_t MASK_CONTEXT = 0x38;

// The descriptor as four dwords: 0-1 the buffer address, 2 length, type and command, 3
// status, packet options and payload length (or the legacy VLAN tag).
using DESCRIPTOR = uint32_t[4];

constexpr uint32_t CLASS_MASK = 0x20D00000;
constexpr uint32_t CLASS_CONTEXT = 0x20000000;
constexpr uint32_t CLASS_EXTENDED_DATA = 0x20100000;
constexpr uint32_t CMD_EOP = 1u << 24;
constexpr uint32_t CMD_IFCS = 1u << 25;
constexpr uint32_t CMD_TSE_EXTENDED = 1u << 26;
constexpr uint32_t CMD_RS = 1u << 27;
constexpr uint32_t CMD_LINK_ENCRYPTION_LEGACY = 1u << 28;
constexpr uint32_t CMD_DEXT = 1u << 29;
constexpr uint32_t CMD_TSE_ADVANCED = 1u << 31;
constexpr uint32_t TYPE_SHIFT = 20;
constexpr uint32_t TYPE_EXTENDED_DATA = 1;
constexpr uint32_t TYPE_CONTEXT_ADVANCED = 2;
constexpr uint32_t TYPE_ADVANCED_DATA = 3;
constexpr uint32_t TYPE_MASK = 0xF;
constexpr uint32_t LINK_ENCRYPTION_ADVANCED = 1u << 18;  // bit 82
constexpr uint32_t TIMESTAMP_ADVANCED = 1u << 19;        // bit 83
constexpr uint32_t STATUS_DONE = 1u << 0;
constexpr uint32_t STATUS_TIMESTAMP_LEGACY = 1u << 4;
constexpr uint32_t BCN_MARK = 1u << 7;  // bit 103
constexpr uint32_t OPTION_IP = 1u << 8;
constexpr uint32_t OPTION_L4 = 1u << 9;
constexpr uint32_t OPTION_IPSEC = 1u << 10;  // bit 106
// Advanced context descriptor, dword 2: the layer kinds and the IPsec bits.
constexpr uint32_t CONTEXT_SNAP = 1u << 9;
constexpr uint32_t CONTEXT_IPV4 = 1u << 10;
constexpr uint32_t CONTEXT_TCP = 1u << 11;
constexpr uint32_t CONTEXT_SCTP = 1u << 12;
constexpr uint32_t CONTEXT_ESP = 1u << 13;      // bit 77
constexpr uint32_t CONTEXT_ENCRYPT = 1u << 14;  // bit 78
constexpr uint32_t CONTEXT_SA_INDEX_MASK = 0xFF;
constexpr uint32_t CONTEXT_OUTER_IP_MASK = 0xFF;
constexpr uint32_t PAYLOAD_SHIFT = 14;
constexpr uint32_t LEGACY_DATA = 0x0A000000;
constexpr uint32_t LEGACY_DATA_EOP = 0x0B000000;
constexpr uint32_t LEGACY_VLE = 0x40000000;
constexpr uint32_t ADVANCED_DATA = 0x2A000000;
constexpr uint32_t ADVANCED_DATA_EOP = 0x2B000000;
constexpr uint32_t LOAD_ADVANCED = 0x2B300000;

constexpr uint32_t FLAG_EOP = 1u << 0;
constexpr uint32_t FLAG_VLAN = 1u << 2;
constexpr uint32_t FLAG_TAG_MASK = 0xFFFF0000;

constexpr uint32_t MODE_IP_CHECKSUM = 0x0001;
constexpr uint32_t MODE_TCP_CHECKSUM = 0x0004;
constexpr uint32_t MODE_TSO = 0x2000;
constexpr uint32_t MODE_UDP_CHECKSUM = 0x200000;
constexpr uint32_t MODE_LINK_ENCRYPTION = 0x4000;
constexpr uint32_t MODE_IPSEC = 0x8000;
constexpr uint32_t MODE_TIMESTAMP = 0x10000;
constexpr uint32_t MODE_BCN = 0x80000;
constexpr uint32_t MODE_CHECKSUMS = 0x202005;

KEL_PACKET_CONTEXT_INFO PacketContext(KEL_ADAPTER_HANDLE Handle)
{
    KEL_PACKET_CONTEXT_INFO info{};
    static_assert(sizeof(info) == sizeof(Handle->TransmitOffloadSettings));
    std::memcpy(&info, Handle->TransmitOffloadSettings, sizeof(info));
    return info;
}

bool CodeIn(KEL_ADAPTER_HANDLE Handle, uint64_t First, uint64_t Last)
{
    return Handle->MacType >= First && Handle->MacType <= Last;
}

void LogDescriptor(const char* Format, const DESCRIPTOR& D)
{
    KelDebugPrint(MASK_TRANSMIT, Format, D[1], D[0], D[3], D[2]);
}

uint8_t* SlotOf(KEL_GEMRIX_TX_QUEUE& Record, uint32_t Index)
{
    return static_cast<uint8_t*>(Record.Ring) + uint64_t{Index} * GEMRIX_DESCRIPTOR_BYTES;
}

void ReadSlot(KEL_GEMRIX_TX_QUEUE& Record, uint32_t Index, DESCRIPTOR& D)
{
    KelReadDescriptor(SlotOf(Record, Index), D, 0, false);
}

void WriteSlot(KEL_GEMRIX_TX_QUEUE& Record, uint32_t Index, const DESCRIPTOR& D)
{
    KelWriteDescriptor(D, SlotOf(Record, Index), 0, false);
}

uint32_t Next(const KEL_GEMRIX_TX_QUEUE& Record, uint32_t Index)
{
    return Index + 1 >= Record.DescriptorCount ? 0 : Index + 1;
}

// A context descriptor on the ring, by the MAC code's rule.
bool IsContext(KEL_ADAPTER_HANDLE Handle, const DESCRIPTOR& D)
{
    if (Handle->MacType < 21 || (D[2] & CMD_DEXT) == 0) {
        return false;
    }
    const uint32_t type = D[2] >> TYPE_SHIFT & TYPE_MASK;
    return type == (Handle->MacType >= KEL_GEMRIX_MAC_FEMAR ? TYPE_CONTEXT_ADVANCED : 0);
}

void ReleaseBuffer(KEL_ADAPTER_HANDLE Handle, KEL_GEMRIX_TX_QUEUE& Record, uint32_t Index, uint32_t Queue)
{
    if (Record.BufferIndex != nullptr && Record.BufferIndex[Index] != GEMRIX_NO_BUFFER) {
        _KelReleaseTransmitBuffer(Handle, &Record.BufferIndex[Index], Queue);
    }
}

// ---- offload descriptors ----

// The advanced context's header lengths (dword 0) and its IPv4/TCP kinds, type and
// extended bit (dword 2).
uint32_t AdvancedHeaderLengths(const KEL_PACKET_CONTEXT_INFO& Info)
{
    return (Info.IpHeaderLength & 0x1FFu) | (Info.MacHeaderLength & 0x7Fu) << 9;
}
uint32_t AdvancedLayerKinds(const KEL_PACKET_CONTEXT_INFO& Info)
{
    return (Info.IpType == 1 ? CONTEXT_IPV4 : 0) | (Info.L4Type == 1 ? CONTEXT_TCP : 0) |
           TYPE_CONTEXT_ADVANCED << TYPE_SHIFT | CMD_DEXT;
}

KEL_STATUS _KelGemrixBuildAdvancedContextDescriptor(KEL_ADAPTER_HANDLE Handle, DESCRIPTOR& Data, DESCRIPTOR& Context)
{
    if (Handle->MacType < KEL_GEMRIX_MAC_FEMAR) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const uint32_t mode = Handle->OffloadModes;
    const KEL_PACKET_CONTEXT_INFO info = PacketContext(Handle);
    const bool tso = (mode & MODE_TSO) != 0;
    Data[2] |= CMD_IFCS;
    Data[3] |= (mode & (MODE_TSO | MODE_TCP_CHECKSUM | MODE_IP_CHECKSUM)) != 0 ? OPTION_IP | OPTION_L4 : OPTION_L4;
    if (tso) {
        Data[2] |= CMD_TSE_ADVANCED;
        Data[3] = (Data[3] & ((1u << PAYLOAD_SHIFT) - 1)) | uint32_t{info.PayloadLength} << PAYLOAD_SHIFT;
    }
    KelDebugPrint(MASK_CONTEXT, "\nDataDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", Data[1], Data[0], Data[3],
                  Data[2]);
    Context[0] = AdvancedHeaderLengths(info);
    Context[2] = AdvancedLayerKinds(info) | (info.L4Type == 2 ? CONTEXT_SCTP : 0);
    if (tso) {
        Context[3] = (info.SegmentSize & 0xFFFFu) << 16 | (info.L4HeaderLength & 0xFFu) << 8;
        if (info.LlcSnap != 0) {
            Context[2] |= CONTEXT_SNAP;
        }
    }
    KelDebugPrint(MASK_CONTEXT, "\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", Context[1], Context[0],
                  Context[3], Context[2]);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixBuildExtendedContextDescriptor(KEL_ADAPTER_HANDLE Handle, DESCRIPTOR& Data, DESCRIPTOR& Context)
{
    if (!CodeIn(Handle, KEL_GEMRIX_MAC_DAPRO, KEL_GEMRIX_MAC_TRUB_G9)) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const uint32_t mode = Handle->OffloadModes;
    const KEL_PACKET_CONTEXT_INFO info = PacketContext(Handle);
    const bool tso = (mode & MODE_TSO) != 0;
    Data[2] |= CMD_IFCS | (tso ? CMD_TSE_EXTENDED : 0) | CMD_DEXT | CMD_RS | CMD_EOP | TYPE_EXTENDED_DATA << TYPE_SHIFT;
    Data[3] |= OPTION_IP | ((mode & (MODE_TSO | MODE_TCP_CHECKSUM)) != 0 ? OPTION_L4 : 0);
    const uint32_t mac = info.MacHeaderLength & 0xFFu;
    Context[0] = mac | ((mac + info.FixedWord) & 0xFFu) << 8 | ((mac + info.IpHeaderLength - 1) & 0xFFFFu) << 16;
    Context[1] = (info.TcpHeaderOffset & 0xFFu) | (info.TcpChecksumOffset & 0xFFu) << 8;
    Context[2] = (info.L4Type == 1 ? 1u << 24 : 0) | (info.IpType == 1 ? 1u << 25 : 0) | CMD_DEXT;
    if (tso) {
        Context[2] |= (info.PayloadLength & 0xFFFFFu) | CMD_TSE_EXTENDED | (info.LlcSnap != 0 ? 1u << 30 : 0);
        Context[3] = ((info.L4HeaderLength + mac + info.IpHeaderLength) & 0xFFu) << 8 | (info.SegmentSize & 0xFFFFu) << 16;
    }
    KelDebugPrint(MASK_TRANSMIT, "Context Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", Context[1], Context[0],
                  Context[3], Context[2]);
    return KEL_SUCCESS;
}

// The checksum and segmentation context: the advanced form above MAC code 62 (always
// posted), the extended form for MAC codes 20-62 (posted when it was built).
KEL_STATUS _KelGemrixBuildChecksumContext(KEL_ADAPTER_HANDLE Handle, DESCRIPTOR& Data, DESCRIPTOR& Context,
                                          bool* Needed)
{
    if (Handle->MacType > KEL_GEMRIX_MAC_TRUB_G9) {
        *Needed = true;
        return _KelGemrixBuildAdvancedContextDescriptor(Handle, Data, Context);
    }
    const KEL_STATUS status = _KelGemrixBuildExtendedContextDescriptor(Handle, Data, Context);
    *Needed = status == KEL_SUCCESS;
    return status;
}

// The IPsec context of the current association, on the SR-IOV parent only: the data
// descriptor asks for IPsec; the context describes the headers as the checksum context
// does and carries the association's index, its ESP and encryption bits and the outer IP
// header length. 1 without descriptors.
KEL_STATUS _KelGemrixBuildIpSecContextDescriptor(KEL_ADAPTER_HANDLE Handle, DESCRIPTOR* Data, DESCRIPTOR* Context)
{
    if (Data == nullptr || Context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Handle->MacType != KEL_GEMRIX_MAC_FESPO) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const KEL_PACKET_CONTEXT_INFO info = PacketContext(Handle);
    KEL_IPSEC_SA stored{};
    const uint32_t index = KelGetCurrentIpSecSa(Handle, &stored);
    GEMRIX_IPSEC_SA association{};
    std::memcpy(&association, &stored, sizeof(association));
    (*Data)[3] |= OPTION_IPSEC;
    (*Context)[0] |= AdvancedHeaderLengths(info);
    (*Context)[1] |= index & CONTEXT_SA_INDEX_MASK;
    uint32_t kinds = AdvancedLayerKinds(info) | (info.OuterIpHeaderLength & CONTEXT_OUTER_IP_MASK);
    if (association.Mode == GEMRIX_IPSEC_MODE_ESP) {
        kinds |= CONTEXT_ESP;
    } else if (association.Mode == GEMRIX_IPSEC_MODE_ESP_ENCRYPTED) {
        kinds |= CONTEXT_ESP | CONTEXT_ENCRYPT;
    }
    (*Context)[2] |= kinds;
    KelDebugPrint(MASK_CONTEXT, "\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", (*Context)[1],
                  (*Context)[0], (*Context)[3], (*Context)[2]);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetTimestampDescriptor(KEL_ADAPTER_HANDLE Handle, DESCRIPTOR& Data)
{
    if (Handle->MacType >= KEL_GEMRIX_MAC_FESPO) {
        Data[2] |= TIMESTAMP_ADVANCED;
    } else if (Handle->MacType == KEL_GEMRIX_MAC_VELDA_C || Handle->MacType == KEL_GEMRIX_MAC_DASOL) {
        Data[3] |= STATUS_TIMESTAMP_LEGACY;
    } else {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    LogDescriptor("Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", Data);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetCruvoskDescriptor(KEL_ADAPTER_HANDLE Handle, DESCRIPTOR& Data)
{
    if (Handle->MacType == KEL_GEMRIX_MAC_FESPO) {
        Data[2] |= LINK_ENCRYPTION_ADVANCED;
    } else if (CodeIn(Handle, KEL_GEMRIX_MAC_VELDA_C, KEL_GEMRIX_MAC_TRUB_SKEL) ||
               CodeIn(Handle, KEL_GEMRIX_MAC_TRUB_DREL, KEL_GEMRIX_MAC_TRUB_G9)) {
        Data[2] |= CMD_LINK_ENCRYPTION_LEGACY;
    } else {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KelDebugPrint(MASK_TRANSMIT, "Tx Desc: ");
    KelPrintDescriptor(Data, 0);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetBcnDescriptor(KEL_ADAPTER_HANDLE Handle, DESCRIPTOR& Data, DESCRIPTOR& Context)
{
    Context[2] |= TYPE_CONTEXT_ADVANCED << TYPE_SHIFT | CMD_DEXT;
    if (Handle->MacType != KEL_GEMRIX_MAC_FESPO) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    Data[3] |= BCN_MARK;
    KelDebugPrint(MASK_TRANSMIT, "Tx Desc: ");
    KelPrintDescriptor(Data, 0);
    return KEL_SUCCESS;
}

// The offload fields of an advanced-type queue's descriptors; *Needed says whether the
// context descriptor is posted first.
KEL_STATUS _KelGemrixBuildOffloadDescriptors(KEL_ADAPTER_HANDLE Handle, DESCRIPTOR& Data, DESCRIPTOR& Context,
                                             bool* Needed)
{
    const uint32_t mode = Handle->OffloadModes;
    const KEL_PACKET_CONTEXT_INFO info = PacketContext(Handle);
    KEL_STATUS status = KEL_SUCCESS;
    if ((mode & MODE_CHECKSUMS) != 0 && info.Flags != 0) {
        const bool tcp = info.L4Type == 1;
        const bool l4 = info.L4Type <= 2;  // TCP, UDP or SCTP
        // A packet that is not TCP gets no context when both segmentation and the TCP
        // checksum are asked for; either alone leaves it its own checksum context.
        constexpr uint32_t TcpOnly = MODE_TSO | MODE_TCP_CHECKSUM;
        const bool skip = (!tcp && (mode & TcpOnly) == TcpOnly) ||
                          (!l4 && (mode & MODE_UDP_CHECKSUM) != 0) ||
                          ((mode & MODE_IP_CHECKSUM) != 0 && info.IpType != 1);
        if (!skip) {
            status = _KelGemrixBuildChecksumContext(Handle, Data, Context, Needed);
        }
    }
    if ((mode & MODE_LINK_ENCRYPTION) != 0 && _KelGemrixGetInterface(Handle)->Engine.LinkEncryptionTxMode != 0) {
        status = _KelGemrixSetCruvoskDescriptor(Handle, Data);
        *Needed = false;
    } else if ((mode & MODE_IPSEC) != 0) {
        status = _KelGemrixBuildIpSecContextDescriptor(Handle, &Data, &Context);
        *Needed = true;
    }
    if ((mode & MODE_TIMESTAMP) != 0) {
        status = _KelGemrixSetTimestampDescriptor(Handle, Data);
        *Needed = false;
    }
    if ((mode & MODE_BCN) != 0) {
        status = _KelGemrixSetBcnDescriptor(Handle, Data, Context);
        *Needed = *Needed || status == KEL_SUCCESS;
    }
    return status;
}

// ---- posting and completion ----

KEL_STATUS _KelGemrixWaitForTransmitDone(KEL_ADAPTER_HANDLE Handle, KEL_GEMRIX_TX_QUEUE& Record, uint32_t Polls,
                                         uint32_t Queue)
{
    const uint32_t last = Record.NextToUse == 0 ? Record.DescriptorCount - 1 : Record.NextToUse - 1;
    const uint32_t tail = _KelGemrixRead(Handle, Record.TailRegister);
    if (Polls == 0) {
        return KEL_STATUS_GEMRIX_TIMEOUT;
    }
    const bool byHead = Handle->CurrentResourceMethod == GEMRIX_METHOD_HEAD_WRITE_BACK && Record.HeadWriteBack != nullptr;
    for (uint32_t i = 0; i < Polls; i++) {
        bool done = false;
        if (byHead) {
            uint32_t head = 0;
            KelKtoUMemcpy(&head, Record.HeadWriteBack, sizeof(head));
            done = head == tail;
        } else {
            DESCRIPTOR d{};
            ReadSlot(Record, last, d);
            done = (d[3] & STATUS_DONE) != 0;
        }
        if (done) {
            ReleaseBuffer(Handle, Record, last, Queue);
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(1);
    }
    return KEL_STATUS_GEMRIX_TIMEOUT;
}

KEL_GEMRIX_TX_QUEUE* QueueOf(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_GEMRIX_TX_QUEUE* record = _KelGemrixTxQueue(_KelGemrixGetInterface(Handle), Queue);
    return record != nullptr && record->Ring != nullptr && record->DescriptorCount != 0 ? record : nullptr;
}

}  // namespace

KEL_STATUS _KelGemrixGetFreeTransmitDescriptors(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_GEMRIX_TX_QUEUE* record = QueueOf(Handle, Queue);
    if (record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if ((Handle->MacType == KEL_GEMRIX_MAC_DARVI || Handle->MacType == KEL_GEMRIX_MAC_DASOL) &&
        Handle->CurrentResourceMethod == GEMRIX_METHOD_DEFAULT) {
        Handle->CurrentResourceMethod = GEMRIX_METHOD_WRITE_BACK;
    }
    const uint32_t count = record->DescriptorCount;
    uint32_t free = 0;
    if (Handle->CurrentResourceMethod == GEMRIX_METHOD_WRITE_BACK) {
        uint32_t counted = 0;
        uint32_t index = record->NextToUse;
        for (uint32_t walked = 0; walked < count; walked++) {
            DESCRIPTOR d{};
            ReadSlot(*record, index, d);
            const bool zero = d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0;
            if (zero || IsContext(Handle, d)) {
                counted++;
            } else if ((d[3] & STATUS_DONE) != 0) {
                counted++;
                ReleaseBuffer(Handle, *record, index, Queue);
            } else {
                KelDebugPrint(MASK_TRANSMIT, "Desc index %d not clean, TX resources available: %d\n", index, counted);
                break;
            }
            index = Next(*record, index);
        }
        free = counted == 0 ? 0 : counted - 1;
    } else {
        uint32_t head = 0;
        bool headValid = true;
        if (Handle->CurrentResourceMethod == GEMRIX_METHOD_HEAD_WRITE_BACK && record->HeadWriteBack != nullptr) {
            KelDebugPrint(MASK_TRANSMIT, "Using Head-Writeback to calculate TX resource count\n");
            KelKtoUMemcpy(&head, record->HeadWriteBack, sizeof(head));
            // A word past the ring is no head: nothing counts as free and nothing is reclaimed.
            if (head >= count) {
                KelDebugPrint(MASK_TRANSMIT, "Invalid value read from head writeback: Head = 0x%x, Descriptors 0x%x\n",
                              head, count);
                headValid = false;
            }
        } else {
            KelDebugPrint(MASK_TRANSMIT, "Using Head/Tail position for TX resource count\n");
            head = _KelGemrixRead(Handle, record->HeadRegister);
        }
        if (headValid) {
            const uint32_t tail = _KelGemrixRead(Handle, record->TailRegister);
            free = head - tail - 1 + (tail >= head ? count : 0);
            KelDebugPrint(MASK_TRANSMIT,
                          tail >= head ? "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n"
                                       : "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                          tail, head, count, free);
            uint32_t index = head == 0 ? count - 1 : head - 1;
            for (uint32_t i = 0; i < free && record->BufferIndex != nullptr; i++) {
                if (record->BufferIndex[index] == GEMRIX_NO_BUFFER) {
                    break;
                }
                ReleaseBuffer(Handle, *record, index, Queue);
                index = index == 0 ? count - 1 : index - 1;
            }
        }
    }
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Count = free;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixTransmitDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                      uint32_t Size, const uint32_t*, const void* Descriptor)
{
    KelDebugPrint(MASK_TRANSMIT, "In KelTransmitDataAndDescriptorOnQueue function\n");
    if (_KelGemrixGetInterface(Handle) == nullptr || Descriptor == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_GEMRIX_TX_QUEUE* record = QueueOf(Handle, Queue);
    if (record == nullptr) {
        return KEL_STATUS_GEMRIX_NO_RESOURCE;
    }
    DESCRIPTOR d{};
    std::memcpy(d, Descriptor, sizeof(d));
    const uint32_t kind = d[2] & CLASS_MASK;
    const bool dataDescriptor = kind != CLASS_CONTEXT;
    // A block must fit one pool buffer: larger ones are refused before anything is copied.
    if (Data != nullptr && dataDescriptor && Size > Handle->TransmitPool.BufferSize) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t free = 0;
    const KEL_STATUS counted = Data != nullptr ? _KelGenericGetTransmitResourceCountOnQueue(Handle, Queue, &free)
                                               : _KelGemrixGetFreeTransmitDescriptors(Handle, Queue, &free);
    if (counted != KEL_SUCCESS) {
        return counted;
    }
    record->FreeCount = free;
    if (free < 3 || (free == 3 && (d[2] & CMD_EOP) == 0)) {
        return KEL_STATUS_GEMRIX_NO_RESOURCE;
    }
    if (Data != nullptr && dataDescriptor) {
        const uint32_t buffer = _KelAcquireTransmitBuffer(Handle, Queue);
        KEL_TX_BUFFER* entry = KelGetTransmitBuffer(Handle, buffer);
        if (entry == nullptr) {
            return KEL_STATUS_GEMRIX_NO_RESOURCE;
        }
        record->BufferIndex[record->NextToUse] = buffer;
        KelDebugPrint(MASK_TRANSMIT, "Copying buffer - transmit flags = NULL\n");
        KelUtoKMemcpy(entry->VirtualAddress, Data, Size);
        d[0] = static_cast<uint32_t>(entry->PhysicalAddress);
        d[1] = static_cast<uint32_t>(entry->PhysicalAddress >> 32);
        d[2] |= Size & 0xFFFF;
        const bool tcpSegmented = (Handle->OffloadModes & MODE_TSO) != 0 && PacketContext(Handle).L4Type == 1;
        if (kind == CLASS_EXTENDED_DATA && Handle->MacType > KEL_GEMRIX_MAC_TRUB_G9 && !tcpSegmented) {
            d[3] = (d[3] & ((1u << PAYLOAD_SHIFT) - 1)) | Size << PAYLOAD_SHIFT;
        }
        const bool lowNibble = Handle->MacType == KEL_GEMRIX_MAC_DASOL || Handle->MacType >= KEL_GEMRIX_MAC_VELDA_C;
        d[3] &= lowNibble ? ~0xFu : ~0xFFu;
    }
    LogDescriptor("Transmitting with: Tx Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", d);
    WriteSlot(*record, record->NextToUse, d);
    record->NextToUse = Next(*record, record->NextToUse);
    KelDebugPrint(MASK_TRANSMIT, "Tailoffset = 0x%08X and NextAvailDesc = %08X\n", record->TailRegister,
                  record->NextToUse);
    _KelGemrixWrite(Handle, record->TailRegister, record->NextToUse);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixTransmitDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Descriptor)
{
    return _KelGemrixTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

KEL_STATUS _KelGemrixTransmitDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data, uint32_t Size,
                                         const uint32_t* Flags)
{
    KEL_GEMRIX_TX_QUEUE* record = _KelGemrixTxQueue(_KelGemrixGetInterface(Handle), Queue);
    if (record == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    DESCRIPTOR data{};
    DESCRIPTOR context{};
    const bool whole = Flags == nullptr || (*Flags & FLAG_EOP) != 0;
    if (record->DescriptorType == 1) {
        data[2] = (whole ? ADVANCED_DATA_EOP : ADVANCED_DATA) |
                  (Handle->MacType >= KEL_GEMRIX_MAC_FEMAR ? TYPE_ADVANCED_DATA : TYPE_EXTENDED_DATA) << TYPE_SHIFT;
        bool needed = false;
        const KEL_STATUS built = _KelGemrixBuildOffloadDescriptors(Handle, data, context, &needed);
        if (built != KEL_SUCCESS) {
            return built;
        }
        if (needed) {
            const KEL_STATUS posted = _KelGemrixTransmitDescriptor(Handle, Queue, context);
            if (posted != KEL_SUCCESS) {
                return posted;
            }
        }
    } else {
        data[2] = whole ? LEGACY_DATA_EOP : LEGACY_DATA;
        if (Flags != nullptr && (*Flags & FLAG_VLAN) != 0) {
            data[2] |= LEGACY_VLE;
            data[3] = *Flags & FLAG_TAG_MASK;
        }
    }
    return _KelGemrixTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Size, Flags, data);
}

KEL_STATUS _KelGemrixTransmitDataAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                   uint32_t Size, uint32_t Polls, const uint32_t* Flags)
{
    const KEL_STATUS status = _KelGemrixTransmitDataOnQueue(Handle, Queue, Data, Size, Flags);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_GEMRIX_TX_QUEUE& record = *_KelGemrixTxQueue(_KelGemrixGetInterface(Handle), Queue);
    return _KelGemrixWaitForTransmitDone(Handle, record, Polls, Queue);
}

KEL_STATUS _KelGemrixTransmitDataAndDescriptorAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                                const void* Data, uint32_t Size, uint32_t Polls,
                                                                const uint32_t* Flags, const void* Descriptor)
{
    const KEL_STATUS status = _KelGemrixTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Size, Flags, Descriptor);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_GEMRIX_TX_QUEUE& record = *_KelGemrixTxQueue(_KelGemrixGetInterface(Handle), Queue);
    return _KelGemrixWaitForTransmitDone(Handle, record, Polls, Queue);
}

// ---- preload and fire ----

KEL_STATUS _KelGemrixLoadPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t TotalSize,
                                 uint32_t PacketSize, uint32_t* Count)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_GEMRIX_TX_QUEUE* record = QueueOf(Handle, Queue);
    if (record == nullptr || PacketSize == 0 || TotalSize < PacketSize || Packets == nullptr || Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // A packet must fit one pool buffer: larger ones are refused before anything is copied.
    if (PacketSize > Handle->TransmitPool.BufferSize) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t free = 0;
    if (KelGetTransmitResourceCountOnQueue(Handle, Queue, &free) != KEL_SUCCESS || free == 0) {
        return KEL_STATUS_GEMRIX_NO_RESOURCE;
    }
    const uint32_t packets = TotalSize / PacketSize;
    auto* indexes = static_cast<uint32_t*>(KelAllocateMemory(packets * sizeof(uint32_t), SOURCE, __LINE__));
    if (indexes == nullptr) {
        return KEL_STATUS_GEMRIX_NO_MEMORY;
    }
    const uint32_t fill = *Count == 0xFFFFFFFF ? record->DescriptorCount : std::min(*Count, free);
    *Count = fill;
    const auto* bytes = static_cast<const uint8_t*>(Packets);
    uint32_t loaded = 0;
    for (; loaded < packets; loaded++) {
        const uint32_t buffer = _KelAcquireTransmitBuffer(Handle, Queue);
        KEL_TX_BUFFER* entry = KelGetTransmitBuffer(Handle, buffer);
        if (entry == nullptr) {
            break;
        }
        indexes[loaded] = buffer;
        KelUtoKMemcpy(entry->VirtualAddress, bytes + uint64_t{loaded} * PacketSize, PacketSize);
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (loaded == 0) {
        KelDebugPrint(MASK_TRANSMIT, "Not enough buffers (%d) to transmit any of the requested packets (%d)\n", loaded,
                      packets);
        status = KEL_STATUS_GEMRIX_NO_RESOURCE;
    } else if (loaded < packets) {
        KelDebugPrint(MASK_TRANSMIT,
                      "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have assigned buffer will "
                      "be transmitted\n",
                      loaded, packets);
    }
    uint32_t index = status == KEL_SUCCESS ? _KelGemrixRead(Handle, record->TailRegister) : 0;
    if (status == KEL_SUCCESS && index >= record->DescriptorCount) {
        KelDebugPrint(MASK_TRANSMIT, "Too big DescIndex v TxDescCount (%d >= %d)\n", index, record->DescriptorCount);
        status = KEL_STATUS_GEMRIX_BAD_INDEX;
    }
    for (uint32_t j = 0; status == KEL_SUCCESS && j < fill; j++) {
        const uint32_t packet = j % loaded;
        if (j >= loaded) {
            _KelReferenceTransmitBuffer(Handle, indexes[packet], Queue);
        }
        KelDebugPrint(MASK_TRANSMIT, "Copying buffer offset %d to descriptor index %d for packetsize %d\n", packet,
                      index, PacketSize);
        const KEL_TX_BUFFER* entry = KelGetTransmitBuffer(Handle, indexes[packet]);
        DESCRIPTOR d{};
        d[0] = static_cast<uint32_t>(entry->PhysicalAddress);
        d[1] = static_cast<uint32_t>(entry->PhysicalAddress >> 32);
        d[2] = (record->DescriptorType == 1 ? LOAD_ADVANCED : LEGACY_DATA_EOP) | (PacketSize & 0xFFFF);
        d[3] = STATUS_DONE;
        record->BufferIndex[index] = indexes[packet];
        WriteSlot(*record, index, d);
        index = Next(*record, index);
    }
    KelFreeMemory(indexes, SOURCE, __LINE__);
    return status;
}

KEL_STATUS _KelGemrixTransmitPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets,
                                     uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count)
{
    KEL_GEMRIX_TX_QUEUE* record = QueueOf(Handle, Queue);
    if (record == nullptr || Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t count = *Count;
    if (Packets != nullptr) {
        const KEL_STATUS status = KelLoadPackets(Handle, Queue, Packets, TotalSize, PacketSize, &count);
        KelDebugPrint(MASK_TRANSMIT, "Packet Count from KelLoadPackets = %d\n", count);
        if (status != KEL_SUCCESS) {
            return status;
        }
    } else {
        uint32_t free = 0;
        KelGetTransmitResourceCountOnQueue(Handle, Queue, &free);
        count = std::min(free, count);
        KelDebugPrint(MASK_TRANSMIT, "Packet Count = %d\n", count);
    }
    if (count >= record->DescriptorCount) {
        count = record->DescriptorCount - 1;  // the ring is never filled completely
    }
    uint32_t index = _KelGemrixRead(Handle, record->TailRegister);
    if (index >= record->DescriptorCount) {
        KelDebugPrint(MASK_TRANSMIT, "Tail value is incorrect (out of the Tx descriptor count range), Index = %d\n",
                      index);
        return KEL_STATUS_GEMRIX_BAD_INDEX;
    }
    for (uint32_t i = 0; i < count; i++) {
        DESCRIPTOR d{};
        ReadSlot(*record, index, d);
        d[3] &= ~STATUS_DONE;
        WriteSlot(*record, index, d);
        index = Next(*record, index);
    }
    *Count = count;
    _KelGemrixWrite(Handle, record->TailRegister, index);
    record->NextToUse = index;
    return KEL_SUCCESS;
}
