// Received frames (network order) classified into the builder's header types and their
// header chains walked to the transport header and the upper-layer payload. Every read is
// bounded by the received length: a header that would end past it ends the walk.
#include "vemb/src/vembpacket.h"

#include <algorithm>
#include <array>

#include "vemb/src/vembpacket_i.h"

using namespace vembpacket;

namespace {

constexpr uint16_t NfsPort = 2049;
constexpr uint32_t ChainLimit = VEMB_HEADER_SLOTS;

bool IsIpv6Extension(uint8_t Value)
{
    return Value == 0 || Value == 43 || Value == 44 || Value == 50 || Value == 51 || Value == 60;
}

void AddToChain(uint64_t* Chain, uint32_t Type)
{
    if (Chain != nullptr) {
        *Chain = *Chain * 256 + Type;
    }
}

// The IPv6 header at Offset with its extension headers: their length, and the final next
// header; 0 when the header does not fit.
uint32_t Ipv6Length(const uint8_t* Frame, uint32_t Length, uint32_t Offset, uint8_t* Next)
{
    if (Offset + 40 > Length) {
        return 0;
    }
    uint8_t next = Frame[Offset + 6];
    uint32_t at = Offset + 40;
    while (IsIpv6Extension(next) && at + 2 <= Length) {
        const uint32_t extension = (Frame[at + 1] + 2u + 7u) / 8u * 8u;
        if (at + extension > Length) {
            break;
        }
        next = Frame[at];
        at += extension;
    }
    *Next = next;
    return at - Offset;
}

// The chain from an IP header at Offset (IPv6 when Ipv6) to the transport header.
uint32_t WalkChain(const uint8_t* Frame, uint32_t Length, uint32_t Offset, bool Ipv6, uint32_t* TransportType,
                   uint64_t* Chain)
{
    *TransportType = 0;
    uint32_t at = Offset;
    bool inIpv6 = Ipv6;
    for (uint32_t step = 0; step < ChainLimit; step++) {
        uint8_t protocol = 0;
        if (inIpv6) {
            const uint32_t length = Ipv6Length(Frame, Length, at, &protocol);
            if (length == 0) {
                return at;
            }
            at += length;
        } else {
            if (at + 20 > Length) {
                return at;
            }
            const uint32_t ihl = Frame[at] & 0xF;
            if (ihl < 5 || at + ihl * 4 > Length) {
                return at;
            }
            protocol = Frame[at + 9];
            at += ihl * 4;
        }
        uint32_t found = 0;
        uint32_t behind = 0;
        switch (protocol) {
        case 4:
            inIpv6 = false;
            continue;
        case 41:
            inIpv6 = true;
            continue;
        case 6: found = VEMB_HEADER_TCP; break;
        case 17: found = VEMB_HEADER_UDP; break;
        case 132: found = VEMB_HEADER_SCTP; break;
        case 50:
            found = VEMB_HEADER_TCP;
            behind = 16;
            break;
        case 51:
            found = VEMB_HEADER_TCP;
            behind = 36;
            break;
        default:
            return at;
        }
        at += behind;
        if (at >= Length) {
            return at;
        }
        if (behind == 0) {
            AddToChain(Chain, found);
        }
        *TransportType = found;
        return at;
    }
    return at;
}

}  // namespace

uint32_t _VembClassifyFrame(const uint8_t* Frame, uint32_t Length, uint32_t* Type)
{
    uint32_t type = 0;
    uint32_t header = 0;
    if (Frame != nullptr && Length >= 14) {
        const uint16_t etherType = GetBe16(Frame + 12);
        if (etherType <= 1500) {
            const bool snap = Length >= 17 && Frame[14] == 0xAA && Frame[15] == 0xAA && Frame[16] == 0x03;
            type = snap ? VEMB_HEADER_LLC_SNAP : VEMB_HEADER_8023;
            header = snap ? 22 : 14;
        } else if (etherType == 0x0800 || etherType == 0x86DD) {
            type = VEMB_HEADER_ETHERNET;
            header = 14;
        } else if (etherType == VEMB_TEST_FRAME_ETHERTYPE) {
            type = VEMB_HEADER_TEST_FRAME;
            header = VEMB_TEST_FRAME_HEADER_LENGTH;
        } else if (etherType == 0x88F7) {
            type = VEMB_HEADER_PTP;
            header = 48;
        } else if (Length >= 18) {
            const uint16_t tagged = GetBe16(Frame + 16);
            if (tagged == 0x88F7) {
                type = VEMB_HEADER_PTP_TAGGED;
                header = 52;
            } else if (tagged == 0x8906) {
                type = VEMB_HEADER_FCOE_LONG;
                header = 64;
            } else if (tagged <= 1500 && Length >= 19 && Frame[18] == 0xAA) {
                type = VEMB_HEADER_VLAN_LLC_SNAP;
                header = 26;
            } else {
                type = VEMB_HEADER_VLAN;
                header = 18;
            }
        }
    }
    if (Type != nullptr) {
        *Type = type;
    }
    return header;
}

uint32_t _VembGetPtpMessageOffset(const uint8_t* Frame, uint32_t Length, uint32_t* Type)
{
    uint32_t type = 0;
    _VembClassifyFrame(Frame, Length, &type);
    if (Type != nullptr) {
        *Type = type;
    }
    switch (type) {
    case VEMB_HEADER_PTP: return 14;
    case VEMB_HEADER_PTP_TAGGED: return 18;
    case VEMB_HEADER_VLAN:
    case VEMB_HEADER_VLAN_LLC_SNAP: return 4;
    default: return 0;
    }
}

uint32_t _VembGetIpVersionAtL3(const uint8_t* Frame, uint32_t Length, bool HostOrder, uint32_t* L3Offset)
{
    if (Frame == nullptr || Length < 14) {
        return 0;
    }
    uint32_t type = 0;
    // The MAC header rules read up to byte 18; a shorter frame is judged on zeros there.
    std::array<uint8_t, 19> head{};
    std::copy_n(Frame, std::min<size_t>(Length, head.size()), head.begin());
    const uint32_t l3 = HostOrder ? _VembGetL2HeaderLength(Length >= head.size() ? Frame : head.data())
                                  : _VembClassifyFrame(Frame, Length, &type);
    if (L3Offset != nullptr) {
        *L3Offset = l3;
    }
    if (l3 + 4 > Length) {
        return 0;
    }
    if (HostOrder) {
        return Get16(Frame + l3) >> 12 == 4 ? 4 : Get32(Frame + l3) >> 28 == 6 ? 6 : 0;
    }
    const uint32_t version = Frame[l3] >> 4;
    return version == 4 || version == 6 ? version : 0;
}

uint32_t _VembParseIpv4Chain(const uint8_t* Frame, uint32_t Length, uint32_t Offset, uint32_t* TransportType,
                             uint64_t* Chain)
{
    uint32_t type = 0;
    const uint32_t at = Frame != nullptr ? WalkChain(Frame, Length, Offset, false, &type, Chain) : 0;
    if (TransportType != nullptr) {
        *TransportType = type;
    }
    return at;
}

uint32_t _VembParseIpv6Chain(const uint8_t* Frame, uint32_t Length, uint32_t Offset, uint32_t* TransportType,
                             uint64_t* Chain)
{
    uint32_t type = 0;
    const uint32_t at = Frame != nullptr ? WalkChain(Frame, Length, Offset, true, &type, Chain) : 0;
    if (TransportType != nullptr) {
        *TransportType = type;
    }
    return at;
}

bool _VembLocateL3Header(const uint8_t* Frame, uint32_t Length, uint32_t* L3Offset, uint32_t* Protocol,
                         uint32_t* NextOffset, uint32_t* L3Length, uint32_t* MacType, uint32_t* L3Type)
{
    uint32_t macType = 0;
    const uint32_t l3 = _VembClassifyFrame(Frame, Length, &macType);
    uint32_t l3Type = 0;
    uint32_t l3Length = 0;
    uint32_t protocol = 0;
    if (l3 != 0 && l3 < Length) {
        const uint32_t version = Frame[l3] >> 4;
        if (version == 6) {
            uint8_t next = 0;
            l3Length = Ipv6Length(Frame, Length, l3, &next);
            if (l3Length != 0) {
                l3Type = VEMB_HEADER_IPV6;
                protocol = next;
            }
        } else if (version == 4 && l3 + 20 <= Length) {
            const uint32_t ihl = Frame[l3] & 0xF;
            if (ihl >= 5 && l3 + ihl * 4 <= Length) {
                l3Type = VEMB_HEADER_IPV4;
                l3Length = ihl * 4;
                protocol = Frame[l3 + 9];
            }
        }
    }
    bool carriesIp = l3Type != 0;
    if (macType == VEMB_HEADER_8023_LENGTH || macType == VEMB_HEADER_TEST_FRAME || macType == VEMB_HEADER_FCOE_LONG ||
        (Frame != nullptr && Length >= 14 && GetBe16(Frame + 12) == 0x8888)) {
        carriesIp = false;
    }
    if (L3Offset != nullptr) {
        *L3Offset = l3;
    }
    if (Protocol != nullptr) {
        *Protocol = protocol;
    }
    if (NextOffset != nullptr) {
        *NextOffset = carriesIp ? l3 + l3Length : l3;
    }
    if (L3Length != nullptr) {
        *L3Length = l3Length;
    }
    if (MacType != nullptr) {
        *MacType = macType;
    }
    if (L3Type != nullptr) {
        *L3Type = l3Type;
    }
    return carriesIp;
}

uint32_t _VembGetRpcPayloadOffset(const uint8_t* Frame, uint32_t Length, uint32_t Offset, uint32_t* Type,
                                  uint32_t* RpcType)
{
    if (Frame == nullptr || Type == nullptr) {
        return 0;
    }
    uint32_t rpc = Offset;
    if (*Type == VEMB_HEADER_TCP) {
        if (Offset + 20 > Length) {
            return 0;
        }
        rpc += (Frame[Offset + 12] >> 4) * 4u + 4;  // the TCP header, then the record mark
    } else {
        rpc += 8;
    }
    if (rpc + 24 > Length) {
        return Offset;
    }
    const uint32_t kind = GetBe32(Frame + rpc + 4);
    if (RpcType != nullptr) {
        *RpcType = kind;
    }
    // Lengths the frame gives are added without wrapping: a payload past the frame is none.
    const auto within = [Length](uint64_t Offset) { return Offset <= Length ? static_cast<uint32_t>(Offset) : 0u; };
    if (kind == 1) {
        *Type = VEMB_HEADER_RPC_REPLY;
        return within(uint64_t{rpc} + 32 + GetBe32(Frame + rpc + 12));
    }
    if (kind == 2) {
        const uint32_t credential = GetBe32(Frame + rpc + 20);
        if (uint64_t{rpc} + 28 + credential > Length) {
            return 0;
        }
        *Type = VEMB_HEADER_RPC_CALL;
        return within(uint64_t{rpc} + 52 + credential + GetBe32(Frame + rpc + 24 + credential));
    }
    return Offset;
}

uint32_t _VembGetSctpPayloadOffset(const uint8_t* Frame, uint32_t Length, uint32_t SctpOffset)
{
    if (Frame == nullptr || SctpOffset + 12 > Length) {
        return 12;
    }
    uint32_t at = SctpOffset + 12;
    while (Length - at >= 4) {
        const uint8_t type = Frame[at];
        if (type < 16 || type > 253) {
            break;
        }
        at += (GetBe16(Frame + at + 2) + 4u + 3u) / 4u * 4u;
        if (at > Length) {
            break;
        }
    }
    return at - SctpOffset;
}

uint32_t _VembGetFramePayloadOffset(const uint8_t* Frame, uint32_t Length, uint64_t* Chain)
{
    uint32_t l3 = 0;
    uint32_t protocol = 0;
    uint32_t next = 0;
    uint32_t l3Length = 0;
    uint32_t macType = 0;
    uint32_t l3Type = 0;
    uint64_t chain = 0;
    const auto result = [&](uint64_t Offset) -> uint32_t {
        if (Chain != nullptr) {
            *Chain = chain;
        }
        return Offset <= Length ? static_cast<uint32_t>(Offset) : 0;
    };
    if (Frame == nullptr) {
        return result(0);
    }
    if (!_VembLocateL3Header(Frame, Length, &l3, &protocol, &next, &l3Length, &macType, &l3Type)) {
        chain = macType;
        return result(next);
    }
    chain = uint64_t{macType} * 256 + l3Type;
    if (protocol == 253 || protocol == 254) {
        return result(l3 + l3Length);
    }
    uint32_t type = 0;
    const uint32_t transport = l3Type == VEMB_HEADER_IPV4 ? _VembParseIpv4Chain(Frame, Length, l3, &type, &chain)
                                                          : _VembParseIpv6Chain(Frame, Length, l3, &type, &chain);
    if (type == 0) {
        return result(transport);
    }
    if (type == VEMB_HEADER_SCTP) {
        return result(uint64_t{transport} + _VembGetSctpPayloadOffset(Frame, Length, transport));
    }
    if (transport + 20 > Length && type == VEMB_HEADER_TCP) {
        return result(0);
    }
    if (transport + 8 > Length) {
        return result(0);
    }
    const bool nfs = GetBe16(Frame + transport) == NfsPort || GetBe16(Frame + transport + 2) == NfsPort;
    if (!nfs) {
        if (type == VEMB_HEADER_UDP) {
            return result(transport + 8);
        }
        return result(transport + (Frame[transport + 12] >> 4) * 4u);
    }
    uint32_t rpcType = type;
    uint32_t kind = 0;
    const uint32_t payload = _VembGetRpcPayloadOffset(Frame, Length, transport, &rpcType, &kind);
    if (rpcType == VEMB_HEADER_RPC_CALL || rpcType == VEMB_HEADER_RPC_REPLY) {
        chain = chain * 256 + rpcType;
    }
    return result(payload);
}

uint32_t _VembCopyMacAddress(const uint8_t* Source, uint8_t* Destination)
{
    if (Source == nullptr || Destination == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::memcpy(Destination, Source, 6);
    return 0;
}
