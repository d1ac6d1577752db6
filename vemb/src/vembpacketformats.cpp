// The frames the builder composes from whole stacks: the header stacks by packet format,
// the transmit-offload and IPsec frames, the filter and RSS frames, TCP segmentation,
// SCTP chunks and IPv6 extension headers, FCoE frames, and the MAC control frames.
#include <algorithm>
#include <cstring>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembpacket_i.h"

using namespace vembpacket;

namespace {

constexpr uint32_t OffloadHardwareChecksums = 0x00001 | 0x02000 | 0x20000;
constexpr uint32_t OffloadIpChecksum = 0x1;
constexpr uint32_t OffloadTcpChecksum = 0x4;
constexpr uint32_t OffloadUdpChecksum = 0x8;
constexpr uint32_t OffloadSegmentation = 0x2000;
constexpr uint32_t OffloadIpsec = 0x8000;
constexpr uint32_t OffloadSctpCrc = 0x200000;
constexpr uint32_t OffloadRss = 0x1000000;
constexpr uint32_t OffloadFlowFilters = 0x2000000;
constexpr uint32_t OffloadTupleFilters = 0x4000000;
constexpr uint32_t OffloadCtsL2 = 0x10000000;
constexpr uint32_t OffloadCtsL3 = 0x20000000;
constexpr uint32_t OffloadSia = 0x40000000;
constexpr uint32_t OffloadAddresses[2] = {0xC0440001, 0xC0440002};  // 192.68.0.1 -> 192.68.0.2
constexpr uint16_t DontFragment = 0x4000;
constexpr uint16_t TcpAck = 0x10;
constexpr uint32_t TrailerLength = 18;
constexpr uint32_t FilterFormat = 0xFF370000;
constexpr uint32_t DataChunkValue = 7;

// What an offload frame's transport header carries when the adapter offloads.
void SetOffloadTcp(VEMB_PACKET_HEADER* Tcp, uint32_t Modes)
{
    uint8_t* data = Tcp->HeaderData;
    Put16(data + 12, Get16(data + 12) | TcpAck);
    Put16(data, 1025);
    Put16(data + 2, 23);
    Put32(data + 4, 1);
    Put32(data + 8, 1);
    Put16(data + 14, 0x8000);
    Tcp->Options.ChecksumMode = (Modes & 0x22000) != 0 ? 2 : 1;
    Tcp->Options.AdvanceSequence = 1;
}

void SetOffloadIpv4(VEMB_PACKET_HEADER* Ipv4, uint32_t ComputeChecksum)
{
    Ipv4->Options.ComputeChecksum = ComputeChecksum;
    Put16(Ipv4->HeaderData + 6, DontFragment);
    Put32(Ipv4->HeaderData + 12, OffloadAddresses[0]);
    Put32(Ipv4->HeaderData + 16, OffloadAddresses[1]);
}

// A header added and, when the test asks for it, given its fields from ProtocolInfo.
VEMB_PACKET_HEADER* Add(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters, uint32_t Type, bool Copy)
{
    VEMB_PACKET_HEADER* slot = _VembAddPacketHeader(Node, Type);
    if (slot == nullptr || !Copy || !CopiesProtocolInfo(Parameters)) {
        return slot;
    }
    const VEMB_PROTOCOL_INFO& info = Parameters->ProtocolInfo;
    switch (Type) {
    case VEMB_HEADER_TCP: _VembCopyTcpFields(Parameters, slot); break;
    case VEMB_HEADER_UDP: _VembCopyUdpFields(Parameters, slot); break;
    case VEMB_HEADER_IPV4: _VembCopyIpv4Fields(Parameters, slot); break;
    case VEMB_HEADER_IPV6: _VembCopyIpv6Fields(Parameters, slot); break;
    case VEMB_HEADER_LLC_SNAP: _VembCopyLlcFields(Parameters, slot); break;
    case VEMB_HEADER_SCTP: Put32(slot->HeaderData + 4, info.SctpVerificationTag); break;
    case VEMB_HEADER_VLAN: Put16(slot->HeaderData + 14, info.VlanTagControl); break;
    case VEMB_HEADER_NVGRE: Put16(slot->HeaderData, info.NvgreFlagsWord); break;
    case VEMB_HEADER_CTS_L3: Put32(slot->HeaderData, info.CtsL3Word); break;
    default: break;
    }
    return slot;
}

// The MAC header of a frame addressed to Destination; the tag headers take it in bytes 6-11.
void Address(VEMB_PACKET_HEADER* Mac, const uint8_t* Destination)
{
    if (Mac == nullptr || Destination == nullptr) {
        return;
    }
    const bool tag = Mac->HeaderType == VEMB_HEADER_SIA || Mac->HeaderType == VEMB_HEADER_CTS_L2;
    std::memcpy(Mac->HeaderData + (tag ? 6 : 0), Destination, 6);
}

// One step of a format's stack: the header type, whether it copies ProtocolInfo, and
// whether an SCTP DATA chunk follows.
struct FormatStep {
    uint8_t Type;
    bool Copy = false;
    bool Chunk = false;
};
struct FormatStack {
    uint8_t Format;
    FormatStep Steps[7];
};
constexpr bool C = true;  // copies ProtocolInfo
constexpr FormatStack FormatStacks[] = {
    {3, {{3}}},
    {4, {{4, C}}},
    {5, {{36, C}, {32, C}, {3}}},
    {6, {{36, C}, {31, C}, {3}}},
    {7, {{36, C}, {31, C}, {4, C}}},
    {8, {{37, C}, {31, C}, {3}}},
    {9, {{37, C}, {31, C}, {4, C}}},
    {12, {{38, C, true}, {31, C}, {3}}},
    {38, {{38, C, true}, {31, C}, {3}}},
    {13, {{36, C}, {31, C}, {25}, {53, C}, {31, C}, {25, C}}},
    {14, {{37, C}, {31, C}, {25}, {53, C}, {31, C}, {25, C}}},
    {15, {{38, C}, {31, C}, {25}, {53, C}, {31, C}, {25, C}}},
    {16, {{36, C}, {31, C}, {25}, {54}, {37, C}, {31, C}, {25, C}}},
    {17, {{37, C}, {31, C}, {25}, {54}, {37, C}, {31, C}, {25, C}}},
    {18, {{38, C}, {31, C}, {25}, {54}, {37, C}, {31, C}, {25, C}}},
    {19, {{36}, {31}, {42}}},
    {20, {{36, C}, {43, C}, {31, C}, {3}}},
    {21, {{36, C}, {31, C}, {41}}},
    {24, {{37, C}, {32, C}, {3}}},
    {25, {{25}}},
    {26, {{26}}},
    {27, {{27}, {3}}},
    {29, {{29}}},
    {31, {{31}, {3}}},
    {32, {{32}, {3}}},
    {36, {{36}, {31}, {3}}},
    {37, {{37}, {31}, {3}}},
    {39, {{39}, {37}, {31}, {3}}},
    {40, {{40}, {37}, {31}, {3}}},
    {45, {{31}, {42}}},
    {46, {{43}, {31}, {3}}},
    {47, {{31, C}, {41}}},
    {48, {{37, C}, {31, C}, {42}}},
    {49, {{38, false, true}, {31}, {42}}},
    {50, {{37}, {43}, {31}, {3}}},
    {51, {{37}, {31}, {41}}},
    {52, {{38, false, true}, {31}, {41}}},
};

VEMB_PACKET_HEADER* Outermost(VEMB_ADAPTER_NODE* Node)
{
    const uint32_t count = _VembGetPacketHeaderCount(Node->PacketBuilder);
    return count != 0 ? &Node->PacketBuilder->Headers[count - 1] : nullptr;
}

// The trailer bytes appended behind a frame of Length bytes; false when they do not fit.
bool AppendTrailer(uint8_t* Frame, uint32_t Capacity, uint32_t* Length, uint32_t Pad, uint8_t PadValue,
                   bool Counting, uint8_t Second)
{
    if (*Length + Pad + TrailerLength > Capacity) {
        return false;
    }
    uint8_t* at = Frame + *Length;
    for (uint32_t byte = 0; byte < Pad; byte++) {
        at[byte] = Counting ? static_cast<uint8_t>(byte) : PadValue;
    }
    at[Pad] = static_cast<uint8_t>(Pad);
    at[Pad + 1] = Second;
    std::memset(at + Pad + 2, 0, TrailerLength - 2);
    *Length += Pad + TrailerLength;
    return true;
}

// The adapter's frame description told of a trailer and of IP header bytes added.
void AddTrailerToContext(VEMB_ADAPTER_NODE* Node, uint32_t IpBytes, uint32_t Trailer)
{
    KEL_PACKET_CONTEXT_INFO context{};
    KelGetTransmitOffloadSettings(Node->AdapterHandle, &context);
    context.IpHeaderLength = static_cast<uint16_t>(context.IpHeaderLength + IpBytes);
    context.TrailerLength = static_cast<uint8_t>(Trailer);
    KelUpdatePacketContextInfo(Node->AdapterHandle, &context);
}

// The finished IPv4 header at Offset (network order) after its total length grew.
void GrowIpv4(uint8_t* Frame, uint32_t Offset, uint32_t Bytes, bool Recompute)
{
    PutBe16(Frame + Offset + 2, static_cast<uint16_t>(GetBe16(Frame + Offset + 2) + Bytes));
    if (!Recompute) {
        return;
    }
    PutBe16(Frame + Offset + 10, 0);
    const uint32_t length = (Frame[Offset] & 0xF) * 4u;
    uint32_t sum = 0;
    for (uint32_t at = 0; at + 1 < length; at += 2) {
        sum += GetBe16(Frame + Offset + at);
    }
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    PutBe16(Frame + Offset + 10, static_cast<uint16_t>(~sum));
}

}  // namespace

// ---- stacks by packet format ----

void _VembAddFormatHeaders(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters,
                           const uint8_t* DestinationMac)
{
    if (Builder(Node) == nullptr || Parameters == nullptr) {
        return;
    }
    if (Parameters->EnableCustomProtocolInfo == 0) {
        _VembClearPacketHeaders(Node);
    }
    const uint32_t format = VembPacketFormatNumber(Parameters->PacketFormat);
    const auto stack = std::find_if(std::begin(FormatStacks), std::end(FormatStacks),
                                    [&](const FormatStack& S) { return S.Format == format; });
    if (stack == std::end(FormatStacks)) {
        return;
    }
    for (const FormatStep& step : stack->Steps) {
        if (step.Type == 0) {
            break;
        }
        if (Add(Node, Parameters, step.Type, step.Copy) == nullptr) {
            return;
        }
        if (step.Chunk) {
            _VembAddSctpChunk(Node, Parameters, DataChunkValue, 0, nullptr, 0);
        }
    }
    Address(Outermost(Node), DestinationMac);
}

// ---- offload frames ----

uint16_t _VembBuildOffloadPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 const uint8_t* DestinationMac, uint16_t DataLength, const uint8_t* Data,
                                 VEMB_FRAME_DESCRIPTION* Frame)
{
    if (Builder(Node) == nullptr || Parameters == nullptr || Frame == nullptr) {
        return 0;
    }
    const uint32_t modes = KelGetOffloadMode(Node->AdapterHandle);
    const bool hardware = (modes & OffloadHardwareChecksums) != 0;
    const uint64_t savedFormat = Parameters->PacketFormat;
    const uint32_t format = VembPacketFormatNumber(savedFormat);
    const uint8_t* self = Node->MacAddress;
    _VembClearPacketHeaders(Node);

    // The tunnel's outer part: a VLAN inside, NVGRE or VXLAN with its UDP, the outer IPv4
    // and the outer VLAN, each addressed to the adapter itself.
    const auto addTunnel = [&](bool Vxlan, uint32_t OuterChecksum) {
        Address(Add(Node, Parameters, VEMB_HEADER_VLAN, false), self);
        if (Vxlan) {
            Add(Node, Parameters, VEMB_HEADER_VXLAN, false);
            VEMB_PACKET_HEADER* udp = Add(Node, Parameters, VEMB_HEADER_UDP, true);
            if (udp != nullptr && (modes & OffloadUdpChecksum) != 0) {
                udp->Options.ChecksumMode = 1;
            }
        } else {
            Add(Node, Parameters, VEMB_HEADER_NVGRE, true);
        }
        VEMB_PACKET_HEADER* outer = Add(Node, Parameters, VEMB_HEADER_IPV4, true);
        if (outer != nullptr && OuterChecksum != 0) {
            SetOffloadIpv4(outer, 1);
        }
        Address(Add(Node, Parameters, VEMB_HEADER_VLAN, true), self);
    };
    // A tag header whose bytes 6-11 repeat its first six.
    const auto addTagHeader = [&](uint32_t Type) {
        VEMB_PACKET_HEADER* tag = Add(Node, Parameters, Type, false);
        if (tag != nullptr) {
            std::memmove(tag->HeaderData + 6, tag->HeaderData, 6);
        }
    };

    switch (format) {
    case 6: case 7: case 13: case 16: case 19: case 20: case 21: {
        VEMB_PACKET_HEADER* tcp = Add(Node, Parameters, VEMB_HEADER_TCP, true);
        if (tcp != nullptr && (modes & 0x22004) != 0) {
            SetOffloadTcp(tcp, modes);
        }
        if (format == 20) {
            Add(Node, Parameters, VEMB_HEADER_CTS_L3, true);
        }
        VEMB_PACKET_HEADER* ipv4 = Add(Node, Parameters, VEMB_HEADER_IPV4, true);
        if (ipv4 != nullptr && hardware) {
            SetOffloadIpv4(ipv4, 0);
        }
        if (format == 7) {
            Add(Node, Parameters, VEMB_HEADER_LLC_SNAP, true);
        } else if (format == 6 || format == 20) {
            Address(Add(Node, Parameters, VEMB_HEADER_ETHERNET, false), self);
        } else if (format == 13 || format == 16) {
            addTunnel(format == 16, hardware ? 1 : 0);
        } else {
            addTagHeader(format == 19 ? VEMB_HEADER_CTS_L2 : VEMB_HEADER_SIA);
        }
        break;
    }
    case 8: case 9: case 14: case 17: case 48: case 50: case 51: {
        VEMB_PACKET_HEADER* udp = _VembAddPacketHeader(Node, VEMB_HEADER_UDP);
        if (udp != nullptr) {
            if ((modes & OffloadUdpChecksum) != 0) {
                udp->Options.ChecksumMode = 0;
            }
            if (CopiesProtocolInfo(Parameters)) {
                _VembCopyUdpFields(Parameters, udp);
            }
        }
        if (format == 50) {
            Add(Node, Parameters, VEMB_HEADER_CTS_L3, true);
        }
        VEMB_PACKET_HEADER* ipv4 = Add(Node, Parameters, VEMB_HEADER_IPV4, true);
        if (ipv4 != nullptr && (modes & OffloadIpChecksum) != 0) {
            ipv4->Options.ComputeChecksum = 0;
        }
        if (format == 9) {
            Add(Node, Parameters, VEMB_HEADER_LLC_SNAP, true);
        } else if (format == 8 || format == 50) {
            Address(Add(Node, Parameters, VEMB_HEADER_ETHERNET, false), self);
        } else if (format == 14 || format == 17) {
            addTunnel(format == 17, (modes & OffloadIpChecksum) != 0 ? 1 : 0);
        } else {
            addTagHeader(format == 48 ? VEMB_HEADER_CTS_L2 : VEMB_HEADER_SIA);
        }
        break;
    }
    case 15: case 18: {
        VEMB_PACKET_HEADER* sctp = Add(Node, Parameters, VEMB_HEADER_SCTP, true);
        if (sctp != nullptr && (modes & OffloadSctpCrc) != 0) {
            Put16(sctp->HeaderData, 1025);
            Put16(sctp->HeaderData + 2, 23);
            // The tunnel's inner CRC is the adapter's to insert, as its IPv4 checksum is.
            sctp->Options.ChecksumMode = 1;
        }
        VEMB_PACKET_HEADER* ipv4 = Add(Node, Parameters, VEMB_HEADER_IPV4, true);
        if (ipv4 != nullptr && (modes & OffloadIpChecksum) != 0) {
            SetOffloadIpv4(ipv4, 0);
        }
        addTunnel(format == 18, hardware ? 1 : 0);
        break;
    }
    default: {
        const uint32_t length = _VembBuildPacket(Node, Parameters, DestinationMac, DataLength, Data, Frame);
        Parameters->PacketFormat = savedFormat;
        return static_cast<uint16_t>(length);
    }
    }

    uint32_t length = _VembBuildPacketFromHeaders(Node, Parameters, Data, DataLength, Frame);
    if ((format == 20 || format == 50) && length != 0) {
        const uint32_t tagLength = _VembFindChecksumHeaderOffset(Node, 0x20000000);
        const uint32_t misaligned = (length - tagLength) % 4;
        const uint32_t pad = misaligned != 0 ? 4 - misaligned : 0;
        uint32_t first = 0;
        uint32_t second = 0;
        uint32_t third = 0;
        uint32_t fourth = 0;
        uint32_t fifth = 0;
        KelGetRxFilterRegisters(Node->AdapterHandle, 0x20000000, &first, &second, &third, &fourth, &fifth);
        if (AppendTrailer(Frame->Bytes, sizeof(Frame->Bytes), &length, pad, 0x0F, false,
                          static_cast<uint8_t>(second))) {
            AddTrailerToContext(Node, tagLength, pad + TrailerLength);
            GrowIpv4(Frame->Bytes, 14, pad + TrailerLength, false);
        } else {
            length = 0;
        }
    }
    Parameters->PacketFormat = savedFormat;
    return static_cast<uint16_t>(length);
}

// ---- IPsec frames ----

VEMB_IPSEC_SA_LAYOUT VembIpSecSaLayout(KEL_ADAPTER_HANDLE Handle)
{
    // Module 0 programs the first block as the receive address and the word after it, as
    // it stands, as the receive SPI; the others keep key, salt, address and SPI in that
    // order and turn the SPI into wire order themselves.
    static constexpr VEMB_IPSEC_SA_LAYOUT FirstBlockLayout{4, 0, 10, 11, 12, 5, 9, true};
    static constexpr VEMB_IPSEC_SA_LAYOUT AddressLayout{9, 5, 10, 11, 12, 0, 0, false};
    return KelGetModuleId(Handle) == 0 ? FirstBlockLayout : AddressLayout;
}

namespace vembpacket {

uint16_t BuildIpsec(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* DestinationMac,
                    uint16_t DataLength, const uint8_t* Data, uint32_t TransportType, uint8_t* Frame,
                    uint32_t Capacity)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    _VembClearPacketHeaders(Node);
    KEL_IPSEC_SA association{};
    const uint32_t index = KelGetCurrentIpSecSa(handle, &association);
    const VEMB_IPSEC_SA_LAYOUT sa = VembIpSecSaLayout(handle);
    KEL_IPSEC_SA* entry = nullptr;
    if (handle != nullptr && handle->Configuration.IpSec.Associations != nullptr &&
        index < handle->Configuration.IpSecEntries) {
        entry = &handle->Configuration.IpSec.Associations[index];
    }
    const uint32_t sequence = association.Dwords[sa.SequenceCount] + 1;
    if (entry != nullptr) {
        entry->Dwords[sa.SequenceCount] = sequence;
    }
    const uint32_t modes = KelGetOffloadMode(handle);
    const bool segmentation = (modes & OffloadSegmentation) != 0;
    const bool tcp = TransportType != VEMB_HEADER_UDP;
    VEMB_PACKET_HEADER* transport = _VembAddPacketHeader(Node, tcp ? VEMB_HEADER_TCP : VEMB_HEADER_UDP);
    if (transport != nullptr) {
        Put16(transport->HeaderData, 1025);
        Put16(transport->HeaderData + 2, 23);
        if (tcp) {
            Put32(transport->HeaderData + 4, association.Dwords[sa.TcpSequence]);
            Put32(transport->HeaderData + 8, 45);
            if (segmentation) {
                transport->Options.ChecksumMode = 2;
            }
        }
    }
    const uint32_t mode = association.Dwords[sa.Mode];
    VEMB_PACKET_HEADER* security = _VembAddPacketHeader(Node, mode != 0 ? VEMB_HEADER_ESP : VEMB_HEADER_AH);
    if (security != nullptr) {
        const uint32_t at = mode != 0 ? 0 : 4;
        const uint32_t spi = association.Dwords[sa.Spi];
        Put32(security->HeaderData + at, sa.SpiInWireOrder ? ToNetwork32(spi) : spi);
        Put32(security->HeaderData + at + 4, sequence);
    }
    VEMB_PACKET_HEADER* ipv4 = _VembAddPacketHeader(Node, VEMB_HEADER_IPV4);
    if (ipv4 != nullptr) {
        Put32(ipv4->HeaderData + 16, association.Dwords[sa.Destination]);
        if (segmentation) {
            Put32(ipv4->HeaderData + 12, OffloadAddresses[0]);
            ipv4->Options.ComputeChecksum = 0;
        }
    }
    Address(_VembAddPacketHeader(Node, VEMB_HEADER_ETHERNET), DestinationMac);

    // Sized as the signature frame is: the random size or PacketSize, at least the headers.
    const uint32_t size = ChooseFrameLength(Parameters, _VembGetPacketHeaderLength(Node, 0));
    const uint32_t savedSize = Parameters->PacketSize;
    const uint8_t savedRandom = Parameters->GenerateRandomPacketSize;
    Parameters->PacketSize = size;
    Parameters->GenerateRandomPacketSize = 0;
    uint32_t length = BuildFromHeaders(Node, Parameters, Data, DataLength, Frame, Capacity);
    Parameters->GenerateRandomPacketSize = savedRandom;
    if (savedRandom != 0) {
        Parameters->PacketSize = savedSize;
    }
    if (length == 0) {
        return 0;
    }
    const uint32_t securityLength = security != nullptr ? security->HeaderLength : 0;
    const uint32_t tcpOffset = 14 + 20 + securityLength;
    if (tcp && entry != nullptr && tcpOffset + 8 <= length) {
        entry->Dwords[sa.TcpSequence] = GetBe32(Frame + tcpOffset + 4);
    }
    if ((mode == 1 || mode == 2) && !segmentation) {
        const uint32_t pad = length % 4 != 0 ? 4 - length % 4 : 0;
        const uint8_t next = tcp ? 6 : 17;
        if (!AppendTrailer(Frame, Capacity, &length, pad, 0, true, next)) {
            return 0;
        }
        AddTrailerToContext(Node, pad + TrailerLength, pad + TrailerLength);
        GrowIpv4(Frame, 14, pad + TrailerLength, true);
    }
    return static_cast<uint16_t>(length);
}

}  // namespace vembpacket

uint16_t _VembBuildIpsecPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                               const uint8_t* DestinationMac, uint16_t DataLength, const uint8_t* Data,
                               uint32_t TransportType, VEMB_FRAME_DESCRIPTION* Frame)
{
    if (Builder(Node) == nullptr || Parameters == nullptr || Frame == nullptr) {
        return 0;
    }
    return BuildIpsec(Node, Parameters, DestinationMac, DataLength, Data, TransportType, Frame->Bytes,
                      sizeof(Frame->Bytes));
}

// ---- filter and RSS frames ----

namespace {

struct FilterTuple {
    uint32_t Source;
    uint32_t Destination;
    uint16_t SourcePort;
    uint16_t DestinationPort;
    uint32_t Kind;  // 0 TCP, 1 UDP, 2 SCTP
};

// A frame of the tuple addressed to the adapter itself, left in the builder.
void AddFilterStack(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const FilterTuple& Tuple)
{
    Parameters->PacketFormat = FilterFormat + VembPayloadPattern(Parameters->PacketFormat);
    _VembClearPacketHeaders(Node);
    static constexpr uint32_t Types[] = {VEMB_HEADER_TCP, VEMB_HEADER_UDP, VEMB_HEADER_SCTP};
    VEMB_PACKET_HEADER* transport = _VembAddPacketHeader(Node, Types[Tuple.Kind % 3]);
    if (transport == nullptr) {
        return;
    }
    Put16(transport->HeaderData, Tuple.SourcePort);
    Put16(transport->HeaderData + 2, Tuple.DestinationPort);
    if (Tuple.Kind == 2) {
        _VembAddSctpChunk(Node, Parameters, DataChunkValue, 0, nullptr, 0);
    }
    VEMB_PACKET_HEADER* ipv4 = _VembAddPacketHeader(Node, VEMB_HEADER_IPV4);
    if (ipv4 != nullptr) {
        Put32(ipv4->HeaderData + 12, Tuple.Source);
        Put32(ipv4->HeaderData + 16, Tuple.Destination);
    }
    VEMB_PACKET_HEADER* ethernet = _VembAddPacketHeader(Node, VEMB_HEADER_ETHERNET);
    Address(ethernet, Node->MacAddress);
}

constexpr uint32_t TransportKinds = 3;  // TCP, UDP, SCTP
constexpr uint16_t AllKinds = 0x7;

bool KindAllowed(uint16_t Mask, uint32_t Kind) { return Kind < TransportKinds && (Mask >> Kind & 1) != 0; }

// The filter source of one kind of filter: the adapter's list, its ten defaults and how
// the builder picks among them.
template <typename Entry>
struct FilterSource {
    const Entry* List;
    uint32_t ListEntries;
    const Entry* Defaults;
    KEL_FILTER_SELECTION* Selection;
    uint32_t Count;  // KelGetFilterCount, at least 1
};

// The tuple for frame Index by the selection mode; false when nothing is to be built.
template <typename Entry, typename Tuple>
bool PickFilter(VEMB_ADAPTER_NODE* Node, const FilterSource<Entry>& Source, uint32_t Index, Tuple MakeTuple,
                FilterTuple* Picked)
{
    KEL_FILTER_SELECTION& selection = *Source.Selection;
    // A mask left at zero restricts nothing.
    const uint16_t mask = selection.KindMask != 0 ? selection.KindMask : AllKinds;
    const uint32_t index = Index % Source.Count;
    selection.LastIndex = index;
    if (selection.Mode == 0) {
        if (Source.List == nullptr || index >= Source.ListEntries) {
            return false;
        }
        FilterTuple tuple = MakeTuple(Source.List[index]);
        if (KindAllowed(mask, tuple.Kind)) {
            *Picked = tuple;
            return true;
        }
        // The next allowed entry of the list, found only while no frame is being composed.
        if (_VembGetPacketHeaderCount(Node->PacketBuilder) != 0) {
            return false;
        }
        // The entry used is the index last used, so a test expects that entry's queue.
        for (uint32_t step = 1; step < Source.ListEntries; step++) {
            const uint32_t next = (index + step) % Source.ListEntries;
            tuple = MakeTuple(Source.List[next]);
            if (KindAllowed(mask, tuple.Kind)) {
                selection.LastIndex = next;
                *Picked = tuple;
                return true;
            }
        }
        return false;
    }
    FilterTuple tuple{};
    if (selection.Mode == 1) {
        tuple = MakeTuple(Source.Defaults[index % KEL_DEFAULT_FILTER_COUNT]);
    } else {
        tuple = FilterTuple{_VembGetRandomNumber(), _VembGetRandomNumber(),
                            static_cast<uint16_t>(_VembGetRandomNumber()),
                            static_cast<uint16_t>(_VembGetRandomNumber()), index % TransportKinds};
    }
    tuple.Kind %= TransportKinds;
    if (!KindAllowed(mask, tuple.Kind)) {
        const uint32_t next = (tuple.Kind + 1) % TransportKinds;
        tuple.Kind = KindAllowed(mask, next) ? next : (next + 1) % TransportKinds;
    }
    *Picked = tuple;
    return true;
}

}  // namespace

KEL_STATUS _VembBuildTupleFilterPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Index)
{
    if (Builder(Node) == nullptr || Parameters == nullptr ||
        (KelGetOffloadMode(Node->AdapterHandle) & OffloadTupleFilters) == 0) {
        return KEL_SUCCESS;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const KEL_TUPLE_FILTER_CONFIGURATION& stored = handle->Configuration.TupleFilters;
    if (stored.Filters == nullptr) {
        return KEL_SUCCESS;
    }
    const FilterSource<KEL_TUPLE_FILTER> source{
        stored.Filters, handle->Configuration.TupleFilterEntries, stored.Defaults, &handle->TupleFilterSelection,
        std::max<uint32_t>(KelGetFilterCount(handle, KEL_FILTER_KIND_TUPLE), 1)};
    const auto make = [](const KEL_TUPLE_FILTER& F) {
        return FilterTuple{F.FirstAddress, F.SecondAddress, F.FirstPort, F.SecondPort, F.Protocol};
    };
    FilterTuple tuple{};
    if (PickFilter(Node, source, Index, make, &tuple)) {
        AddFilterStack(Node, Parameters, tuple);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembBuildFlowFilterPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Index)
{
    if (Builder(Node) == nullptr || Parameters == nullptr ||
        (KelGetOffloadMode(Node->AdapterHandle) & OffloadFlowFilters) == 0) {
        return KEL_SUCCESS;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const KEL_FLOW_FILTER_CONFIGURATION& stored = handle->Configuration.FlowFilters;
    if (stored.Filters == nullptr) {
        return KEL_SUCCESS;
    }
    const FilterSource<KEL_FLOW_FILTER> source{
        stored.Filters, handle->Configuration.FlowFilterEntries, stored.Defaults, &handle->FlowFilterSelection,
        std::max<uint32_t>(KelGetFilterCount(handle, KEL_FILTER_KIND_FLOW_STEERING), 1)};
    const auto make = [](const KEL_FLOW_FILTER& F) {
        return FilterTuple{F.FirstAddress[0], F.SecondAddress[0], F.FirstPort, F.SecondPort,
                           static_cast<uint32_t>(F.FlowType & 0x3)};
    };
    FilterTuple tuple{};
    if (PickFilter(Node, source, Index, make, &tuple)) {
        AddFilterStack(Node, Parameters, tuple);
    }
    return KEL_SUCCESS;
}

uint16_t _VembBuildRssPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const VEMB_RSS_TUPLE* Table,
                             uint32_t Index, const uint8_t* DestinationMac, VEMB_FRAME_DESCRIPTION* Frame)
{
    if (Builder(Node) == nullptr || Parameters == nullptr || Frame == nullptr) {
        return 0;
    }
    const uint64_t savedFormat = Parameters->PacketFormat;
    const uint32_t modes = KelGetOffloadMode(Node->AdapterHandle);
    _VembClearPacketHeaders(Node);
    VEMB_RSS_TUPLE entry{};
    if (Table != nullptr && (modes & OffloadRss) != 0) {
        entry = Table[Index];
    }
    const uint32_t kind = entry.Kind;
    if (kind == 0 || kind == 1 || kind == 3) {
        VEMB_PACKET_HEADER* tcp = _VembAddPacketHeader(Node, VEMB_HEADER_TCP);
        if (tcp != nullptr) {
            uint8_t* data = tcp->HeaderData;
            Put16(data + 12, Get16(data + 12) | TcpAck);
            Put16(data, entry.SourcePort);
            Put16(data + 2, entry.DestinationPort);
            Put32(data + 4, 1);
            Put32(data + 8, 1);
            Put16(data + 14, 0x8000);
            tcp->Options.ChecksumMode = 0;
            tcp->Options.AdvanceSequence = 1;
        }
    }
    if ((modes & OffloadCtsL3) != 0) {
        _VembAddPacketHeader(Node, VEMB_HEADER_CTS_L3);
    }
    if (kind >= 3 && kind <= 5) {
        VEMB_PACKET_HEADER* ipv6 = _VembAddPacketHeader(Node, VEMB_HEADER_IPV6);
        if (ipv6 != nullptr) {
            std::memcpy(ipv6->HeaderData + 8, entry.SourceAddress, 16);
            std::memcpy(ipv6->HeaderData + 24, entry.DestinationAddress, 16);
        }
    } else {
        VEMB_PACKET_HEADER* ipv4 = _VembAddPacketHeader(Node, VEMB_HEADER_IPV4);
        if (ipv4 != nullptr) {
            Put16(ipv4->HeaderData + 6, DontFragment);
            std::memcpy(ipv4->HeaderData + 12, entry.SourceAddress + 12, 4);
            std::memcpy(ipv4->HeaderData + 16, entry.DestinationAddress + 12, 4);
            ipv4->Options.ComputeChecksum = 1;
        }
    }
    const uint32_t macType = (modes & OffloadCtsL2) != 0 ? VEMB_HEADER_CTS_L2
                             : (modes & OffloadSia) != 0 ? VEMB_HEADER_SIA
                                                         : VEMB_HEADER_ETHERNET;
    VEMB_PACKET_HEADER* mac = _VembAddPacketHeader(Node, macType);
    if (mac != nullptr) {
        if (macType == VEMB_HEADER_ETHERNET) {
            Address(mac, DestinationMac != nullptr ? DestinationMac : Node->MacAddress);
        } else {
            Address(mac, DestinationMac != nullptr ? DestinationMac : mac->HeaderData);
        }
    }
    Parameters->PacketFormat = FilterFormat | 1;
    const uint16_t length = _VembBuildPacketFromHeaders(Node, Parameters, nullptr, 0, Frame);
    Parameters->PacketFormat = savedFormat;
    return length;
}

// ---- TCP segmentation ----

KEL_STATUS _VembBuildPacketSegments(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t FrameLength,
                                    uint8_t* Segments, uint32_t Capacity, uint32_t* SegmentLengths,
                                    uint32_t MaxSegments, uint32_t* Count)
{
    VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr || Frame == nullptr || Segments == nullptr || SegmentLengths == nullptr ||
        Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t headers = _VembGetPacketHeaderCount(builder);
    const uint32_t slot1 = SlotType(builder, 1);
    const bool secured = (slot1 == VEMB_HEADER_AH || slot1 == VEMB_HEADER_ESP) &&
                         (KelGetOffloadMode(Node->AdapterHandle) & OffloadIpsec) != 0 &&
                         SlotType(builder, 2) == VEMB_HEADER_IPV4;
    if (SlotType(builder, 0) != VEMB_HEADER_TCP || (slot1 != VEMB_HEADER_IPV4 && !secured)) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t offsets[VEMB_HEADER_SLOTS] = {};
    SlotOffsets(builder, headers, offsets);
    uint32_t headerLength = 0;
    for (uint32_t slot = 0; slot < headers; slot++) {
        headerLength += builder->Headers[slot].HeaderLength;
    }
    const VEMB_PACKET_HEADER& tcpSlot = builder->Headers[0];
    const uint32_t mss = tcpSlot.Options.SegmentSize;
    if (mss == 0 || FrameLength < headerLength) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t payload = FrameLength - headerLength;
    const uint32_t count = payload / mss + (payload % mss != 0 ? 1 : 0);
    const uint32_t stride = headerLength + mss;
    if (count > MaxSegments || uint64_t{count} * stride > Capacity) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t tcp = offsets[0];
    const uint32_t ip = offsets[secured ? 2 : 1];
    const uint32_t security = secured ? offsets[1] : 0;
    const uint32_t ipLength = builder->Headers[secured ? 2 : 1].HeaderLength;
    const uint32_t securityLength = secured ? builder->Headers[1].HeaderLength : 0;
    uint32_t firstSequence = 0;
    uint16_t flags = 0;
    uint16_t identification = 0;
    uint32_t securitySequence = 0;
    uint64_t securityWord = 0;
    for (uint32_t segment = 0; segment < count; segment++) {
        uint8_t* out = Segments + segment * stride;
        const uint32_t piece = std::min(mss, payload - segment * mss);
        std::memcpy(out, Frame, headerLength);
        std::memcpy(out + headerLength, Frame + headerLength + segment * mss, piece);
        SegmentLengths[segment] = headerLength + piece;
        _VembHeadersToHostOrder(Node, headers, out);
        const uint32_t sequenceAt = slot1 == VEMB_HEADER_AH ? 8 : 4;
        const uint32_t wordAt = slot1 == VEMB_HEADER_AH ? 12 : 8;
        if (segment == 0) {
            firstSequence = Get32(out + tcp + 4);
            flags = Get16(out + tcp + 12);
            identification = Get16(out + ip + 4);
            if (secured) {
                securitySequence = Get32(out + security + sequenceAt);
                securityWord = Get64(out + security + wordAt);
            }
        }
        Put32(out + tcp + 4, firstSequence + segment * mss);
        // PSH (and the flag handled with it) belong to the last segment only.
        const uint16_t lastOnly = flags & ((flags & 0x02) != 0 ? 0x0A : 0x08);
        const uint16_t segmentFlags = segment + 1 == count ? flags : static_cast<uint16_t>(flags & ~lastOnly);
        Put16(out + tcp + 12, segmentFlags);
        Put16(out + tcp + 16, 0);
        uint32_t place = 0;
        const uint16_t tcpSum = _VembComputeTcpChecksum(Node, out, &place, 0, SegmentLengths[segment]);
        if (place != 0) {
            Put16(out + place, tcpSum);
        }
        Put16(out + ip + 2, static_cast<uint16_t>(tcpSlot.HeaderLength + ipLength + securityLength + piece));
        Put16(out + ip + 4, static_cast<uint16_t>(identification + segment));
        const uint16_t ipSum = _VembComputeIpv4HeaderChecksum(Node, out, &place);
        if (place != 0) {
            Put16(out + place, ipSum);
        }
        if (secured) {
            Put32(out + security + sequenceAt, securitySequence + segment);
            Put64(out + security + wordAt, securityWord + segment);
        }
        const uint32_t outermost = builder->Headers[headers - 1].HeaderType;
        if ((outermost == VEMB_HEADER_8023_LENGTH || outermost == VEMB_HEADER_LLC_SNAP) && count > 1) {
            Put16(out + 12, static_cast<uint16_t>(SegmentLengths[segment] - 14));
        }
        _VembHeadersToNetworkOrder(Node, headers, out);
    }
    *Count = count;
    return KEL_SUCCESS;
}

// ---- SCTP chunks ----

namespace {

uint8_t ChunkTypeByIndex(uint32_t Index)
{
    if (Index <= 14) {
        return static_cast<uint8_t>(Index);
    }
    return Index == 15 ? 132 : Index == 16 ? 254 : 255;
}

uint32_t Align4(uint32_t Length) { return (Length + 3) / 4 * 4; }

}  // namespace

void _VembAddSctpChunk(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters, uint8_t Flags,
                       uint32_t ChunkIndex, const uint8_t* Data, uint32_t DataLength)
{
    VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr || Parameters == nullptr) {
        return;
    }
    VEMB_PACKET_HEADER* slot = nullptr;
    for (uint32_t index = 0; index < _VembGetPacketHeaderCount(builder) && slot == nullptr; index++) {
        if (builder->Headers[index].HeaderType == VEMB_HEADER_SCTP) {
            slot = &builder->Headers[index];
        }
    }
    if (slot == nullptr) {
        return;
    }
    uint32_t length = 0;
    if (Parameters->GenerateRandomPacketSize != 0) {
        length = Data != nullptr ? DataLength : _VembGetRandomPacketSize(Parameters);
    } else {
        length = Parameters->PacketSize > 62 ? Parameters->PacketSize - 62 : 0;
    }
    length = std::max<uint32_t>(length, 2);
    const uint8_t type = ChunkTypeByIndex(ChunkIndex);
    const bool headerOnly = ChunkIndex == 8 || ChunkIndex == 11 || ChunkIndex == 14;
    const uint32_t header = ChunkIndex == 0 ? 16 : 4;
    const uint32_t size = headerOnly ? 4 : Align4(header + length);
    const uint32_t offset = slot->ChunkBytes;
    if (offset + size > VEMB_CHUNK_AREA_SIZE || offset + size > UINT16_MAX) {
        return;
    }
    uint8_t* chunk = slot->ChunkData + offset;
    std::memset(chunk, 0, size);
    chunk[0] = type;
    chunk[1] = Flags;
    if (headerOnly) {
        Put16(chunk + 2, 4);
    } else {
        const uint32_t pattern = VembPayloadPattern(Parameters->PacketFormat);
        _VembFillPayload(Node, Data != nullptr ? 3 : pattern, chunk + header, length, Data, DataLength);
        Put16(chunk + 2, static_cast<uint16_t>(ChunkIndex == 0 ? size : length + 4));
        if (ChunkIndex == 0) {
            KelDebugPrint(MaskLoop, "ChunkOffset = %d, SctpFeatures->TotalChunkLength = %d\n", offset, offset + size);
            KelDebugPrint(MaskProgress | MaskLoop, "Padding bytes = %d\n", size - header - length);
        }
    }
    slot->ChunkCount++;
    slot->ChunkBytes = static_cast<uint16_t>(offset + size);
    slot->HeaderLength += size;
}

void _VembAddSctpPadChunk(VEMB_PACKET_HEADER* Slot, uint32_t Offset, uint8_t* Frame, uint32_t* FrameLength)
{
    if (Slot == nullptr || Frame == nullptr || FrameLength == nullptr || Slot->Options.AppendFcs == 0) {
        return;
    }
    const uint32_t end = std::min<uint32_t>(std::max<uint32_t>(*FrameLength, 64), VEMB_MAX_TEST_FRAME) - 4;
    if (Offset + 4 > end) {
        return;
    }
    const uint32_t length = end - Offset;
    std::memset(Frame + Offset, 0, length);
    Frame[Offset] = 132;
    PutBe16(Frame + Offset + 2, static_cast<uint16_t>(length));
    Slot->HeaderLength += length;
    Slot->ChunkBytes = static_cast<uint16_t>(Slot->ChunkBytes + length);
    Slot->ChunkCount++;
    *FrameLength = end + 4;
}

void _VembConvertSctpChunk(uint8_t* Chunk, uint32_t Room, uint8_t ChunkType)
{
    if (Chunk == nullptr) {
        return;
    }
    const auto swap16 = [&](uint32_t At) {
        if (At + 2 <= Room) {
            Swap16(Chunk + At);
        }
    };
    const auto swap32 = [&](uint32_t At) {
        if (At + 4 <= Room) {
            Swap32(Chunk + At);
        }
    };
    switch (ChunkType) {
    case 0:
        swap16(2);
        swap32(4);
        swap16(8);
        swap32(12);
        break;
    case 1:
    case 2:
        swap16(2);
        for (uint32_t at : {4, 8, 16}) {
            swap32(at);
        }
        swap16(12);
        swap16(14);
        break;
    case 3:
        swap16(2);
        for (uint32_t at = 12; at <= 22; at += 2) {
            swap16(at);
        }
        for (uint32_t at : {4, 8, 24, 28}) {
            swap32(at);
        }
        break;
    case 4:
    case 5:
        for (uint32_t at : {2, 4, 6}) {
            swap16(at);
        }
        for (uint32_t at = 8; at + 4 <= 40; at += 4) {
            swap32(at);
        }
        break;
    case 6:
    case 9:
        swap16(2);
        for (uint32_t block = 4; block < 4 + 2 * 36; block += 36) {
            swap16(block);
            swap16(block + 2);
            for (uint32_t word = 0; word < 6; word++) {
                swap32(block + 4 + 4 * word);
            }
        }
        break;
    case 7:
        swap16(2);
        swap32(4);
        break;
    case 8:
    case 11:
    case 14:
    case 16:
    case 17:
        swap16(2);
        break;
    case 10:
        swap16(2);
        for (uint32_t at = 4; at + 4 <= 36; at += 4) {
            swap32(at);
        }
        break;
    default:
        break;
    }
}

namespace vembpacket {

void ConvertChunks(const VEMB_PACKET_HEADER& Slot, uint8_t* Header, bool ToNetwork)
{
    if (Slot.HeaderLength <= 12) {
        return;
    }
    uint8_t* at = Header + 12;
    const uint8_t* end = Header + Slot.HeaderLength;
    for (uint32_t chunk = 0; chunk < Slot.ChunkCount && end - at >= 4; chunk++) {
        // The length field is read in the order it stands in before the conversion.
        const uint32_t length = ToNetwork ? Get16(at + 2) : GetBe16(at + 2);
        if (length < 4) {
            break;
        }
        const uint32_t step = std::min<uint32_t>(Align4(length), static_cast<uint32_t>(end - at));
        _VembConvertSctpChunk(at, step, at[0]);
        at += step;
    }
}

}  // namespace vembpacket

uint32_t _VembFillSctpInitTemplate(uint8_t* Buffer)
{
    static constexpr uint8_t Template[20] = {0x01, 0x00, 0x10, 0x00, 0x05, 0x07, 0x08, 0x09, 0x00, 0x02,
                                             0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    if (Buffer == nullptr) {
        return 0;
    }
    std::memcpy(Buffer, Template, sizeof(Template));
    return sizeof(Template);
}

uint32_t _VembFillSctpShutdownCompleteTemplate(uint8_t* Buffer)
{
    static constexpr uint8_t Template[4] = {0x0E, 0x01, 0x00, 0x00};
    if (Buffer == nullptr) {
        return 0;
    }
    std::memcpy(Buffer, Template, sizeof(Template));
    return sizeof(Template);
}

uint32_t _VembFillSctpDataTemplate(uint8_t* Buffer, uint32_t Count)
{
    if (Buffer == nullptr) {
        return 0;
    }
    std::memset(Buffer, 0, 16);
    Buffer[0] = 0;
    Buffer[1] = 7;
    Put16(Buffer + 2, static_cast<uint16_t>(Count + 12));
    _VembFillPayload(nullptr, 1, Buffer + 16, Count, nullptr, 0);
    return Count + 16;
}

// ---- IPv6 extension headers ----

namespace {

uint8_t ExtensionTypeByIndex(uint32_t Index)
{
    static constexpr uint8_t Types[] = {0, 60, 43, 51, 50, 44};
    return Index < std::size(Types) ? Types[Index] : 254;
}

uint32_t ExtensionLength(const uint8_t* Extension) { return (Extension[1] + 2u + 7u) / 8u * 8u; }

}  // namespace

uint32_t _VembGetLastExtensionOffset(const VEMB_PACKET_HEADER* Slot)
{
    if (Slot == nullptr) {
        return 0;
    }
    uint32_t offset = 0;
    for (uint32_t extension = 1; extension < Slot->Options.ExtensionCount; extension++) {
        const uint32_t next = offset + ExtensionLength(Slot->Options.ExtensionData + offset);
        if (next + 2 > Slot->Options.ExtensionBytes) {
            break;
        }
        offset = next;
    }
    return offset;
}

KEL_STATUS _VembAddIpv6ExtensionHeader(VEMB_PACKET_HEADER* Slot, uint8_t DataLength, const uint8_t* Data,
                                       uint32_t TypeIndex)
{
    if (Slot == nullptr || (Data == nullptr && DataLength != 0)) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_HEADER_OPTIONS& options = Slot->Options;
    const uint32_t padding = DataLength % 8 == 5 ? 1 : 2 + (6 - (DataLength + 2u) % 8);
    const uint32_t size = 2 + DataLength + padding;
    const uint32_t at = options.ExtensionBytes;
    if (at + size > VEMB_EXTENSION_AREA_SIZE) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    const uint8_t type = ExtensionTypeByIndex(TypeIndex);
    uint8_t* extension = options.ExtensionData + at;
    if (options.ExtensionCount == 0) {
        extension[0] = Slot->HeaderData[6];
        Slot->HeaderData[6] = type;
    } else {
        uint8_t* last = options.ExtensionData + _VembGetLastExtensionOffset(Slot);
        extension[0] = last[0];
        last[0] = type;
    }
    extension[1] = DataLength;
    if (DataLength != 0) {
        std::memcpy(extension + 2, Data, DataLength);
    }
    uint8_t* pad = extension + 2 + DataLength;
    std::memset(pad, 0, padding);
    if (padding > 1) {
        pad[0] = 1;  // PadN
        pad[1] = static_cast<uint8_t>(padding - 2);
    }
    options.HasExtensions = 1;
    options.ExtensionCount++;
    options.ExtensionBytes = static_cast<uint16_t>(at + size);
    return KEL_SUCCESS;
}

// ---- FCoE frames ----

namespace {

bool FcoeLongForm(const VEMB_PACKET_HEADER& Slot) { return Slot.Options.LongForm != 0; }

constexpr uint8_t EndOfFrame = 0x42;
constexpr uint32_t FcoeTrailer = 8;  // CRC, EOF and three reserved bytes

}  // namespace

void _VembWriteFcoeHeader(VEMB_PACKET_HEADER* Slot, uint8_t* Frame, uint32_t* Position)
{
    if (Slot == nullptr || Frame == nullptr || Position == nullptr) {
        return;
    }
    const bool longForm = FcoeLongForm(*Slot);
    if (longForm) {
        Slot->HeaderData[45] = 3;
    }
    const uint32_t header = longForm ? 120 : 56;
    std::memcpy(Frame + *Position, Slot->HeaderData, header);
    *Position += header;
    Slot->HeaderLength = header + FcoeTrailer;
}

namespace vembpacket {

uint16_t BuildFcoe(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Crc, uint8_t* Frame,
                   uint32_t Capacity)
{
    VEMB_PACKET_HEADER& slot = Node->PacketBuilder->Headers[0];
    const uint32_t header = FcoeLongForm(slot) ? 128 : 64;
    uint32_t payload = 0;
    if (Parameters->GenerateRandomPacketSize != 0) {
        const uint32_t random = _VembGetRandomPacketSize(Parameters);
        if (random > header) {
            payload = random - header;
        } else {
            Parameters->MinRandomPacketSize = header;
        }
    } else if (Parameters->PacketSize >= header) {
        payload = Parameters->PacketSize - header;
    } else {
        Parameters->PacketSize = header;
    }
    const uint32_t pad = (4 - (header + payload) % 4) % 4;
    const uint32_t length = header + payload + pad;
    if (length > Capacity) {
        KelDebugPrint(MaskValidation, "Packet of %u bytes does not fit the %u-byte frame buffer\n", length, Capacity);
        return 0;
    }
    uint32_t at = 0;
    _VembWriteFcoeHeader(&slot, Frame, &at);
    _VembFillPayload(Node, VembPayloadPattern(Parameters->PacketFormat), Frame + at, payload, nullptr, 0);
    at += payload;
    std::memset(Frame + at, 0, pad + FcoeTrailer);
    Frame[at + pad + 4] = EndOfFrame;
    slot.HeaderLength = length;
    _VembSwapHeader(slot, Frame);
    const uint32_t crc = _VembCrc32(Frame + 32, length - FcoeTrailer - 32);
    if (slot.Options.ComputeFcCrc != 0) {
        for (uint32_t byte = 0; byte < 4; byte++) {
            Frame[length - FcoeTrailer + byte] = static_cast<uint8_t>(crc >> (8 * byte));
        }
    }
    if (Crc != nullptr) {
        *Crc = ByteSwap(crc);
    }
    if (Node->AdapterHandle != nullptr) {
        Node->AdapterHandle->FcoeFrameLength = length;
    }
    return static_cast<uint16_t>(length);
}

}  // namespace vembpacket

uint16_t _VembBuildFcoePacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Crc,
                              VEMB_FRAME_DESCRIPTION* Frame)
{
    if (Builder(Node) == nullptr || Parameters == nullptr || Frame == nullptr ||
        !IsFcoe(Node->PacketBuilder->Headers[0].HeaderType)) {
        return 0;
    }
    return BuildFcoe(Node, Parameters, Crc, Frame->Bytes, sizeof(Frame->Bytes));
}

// ---- MAC control and tagged frames ----

namespace {

constexpr uint16_t MacControl = 0x8808;
constexpr uint32_t ControlBuffer = 64;

void ControlAddresses(VEMB_ADAPTER_NODE* Node, const uint8_t* Destination, uint8_t* Image)
{
    std::memcpy(Image, Destination != nullptr ? Destination : Broadcast, 6);
    std::memcpy(Image + 6, Node->MacAddress, 6);
}

// The builders write into a zeroed 60-byte image, fields big-endian.
KEL_STATUS _VembBuildPauseFrame(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, uint16_t PauseTime,
                                uint8_t* Image)
{
    ControlAddresses(Node, DestinationMac, Image);
    PutBe16(Image + 12, MacControl);
    PutBe16(Image + 14, 0x0001);
    PutBe16(Image + 16, PauseTime);
    return KEL_SUCCESS;
}

// Values: the class-enable vector and the pause times of classes 0 to 7; none leaves all 0.
KEL_STATUS _VembBuildPfcFrame(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, const uint16_t* Values,
                              uint8_t* Image)
{
    ControlAddresses(Node, DestinationMac, Image);
    PutBe16(Image + 12, MacControl);
    PutBe16(Image + 14, 0x0101);
    if (Values != nullptr) {
        for (uint32_t value = 0; value < 9; value++) {
            PutBe16(Image + 16 + 2 * value, Values[value]);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembBuildTaggedCnFrame(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, uint8_t* Image)
{
    ControlAddresses(Node, DestinationMac, Image);
    PutBe16(Image + 12, 0x8100);
    PutBe16(Image + 14, 0x0000);
    PutBe16(Image + 16, 0x8886);
    PutBe16(Image + 32, 0x8886);
    return KEL_SUCCESS;
}

}  // namespace

uint32_t _VembBuildControlFrame(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, uint32_t Kind,
                                const uint16_t* Values, uint8_t* Frame)
{
    if (Node == nullptr || Frame == nullptr) {
        return 0;
    }
    uint8_t image[VEMB_CONTROL_FRAME_LENGTH] = {};
    switch (Kind) {
    case VEMB_CONTROL_FRAME_PFC: _VembBuildPfcFrame(Node, DestinationMac, Values, image); break;
    case VEMB_CONTROL_FRAME_TAGGED_CN: _VembBuildTaggedCnFrame(Node, DestinationMac, image); break;
    default:
        // An unknown kind is a PAUSE frame that pauses nothing.
        _VembBuildPauseFrame(Node, DestinationMac,
                             Kind == VEMB_CONTROL_FRAME_PAUSE && Values != nullptr ? Values[0] : 0, image);
        break;
    }
    std::memset(Frame, 0, ControlBuffer);
    std::memcpy(Frame, image, sizeof(image));
    return VEMB_CONTROL_FRAME_LENGTH;
}
