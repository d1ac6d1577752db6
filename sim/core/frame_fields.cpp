// Frame parsing and the Toeplitz hash of the simulated receive sides (see the header).
#include "sim/core/frame_fields.h"

#include <algorithm>

namespace sim {

namespace {

constexpr size_t EthernetHeader = 14;
constexpr uint16_t EtherTypeIpv6 = 0x86DD;
constexpr size_t Ipv6Header = 40;
constexpr size_t Ipv6NextHeaderAt = 6;
constexpr size_t Ipv6AddressesAt = 8;
constexpr size_t Ipv6AddressBytes = 32;
constexpr size_t Ipv4AddressBytes = 8;
constexpr size_t PortBytes = 4;

// The addresses (and TCP ports, when both are there and enabled) under the frame's type.
SimRssInput RssInput(const uint8_t* Addresses, size_t AddressBytes, const uint8_t* TcpPorts, uint32_t Enabled,
                     uint32_t TcpField, uint32_t TcpType, uint32_t IpField, uint32_t IpType)
{
    SimRssInput input;
    std::copy_n(Addresses, AddressBytes, input.Bytes.begin());
    if (TcpPorts != nullptr && (Enabled & TcpField) != 0) {
        std::copy_n(TcpPorts, PortBytes, input.Bytes.begin() + AddressBytes);
        input.Length = AddressBytes + PortBytes;
        input.Type = TcpType;
    } else if ((Enabled & IpField) != 0) {
        input.Length = AddressBytes;
        input.Type = IpType;
    }
    return input;
}

void ParseIpv4(std::span<const uint8_t> Bytes, size_t At, SimFrameView* F)
{
    if (Bytes.size() < At + 20 || Bytes[At] >> 4 != 4) {
        return;
    }
    const size_t header = size_t{Bytes[At] & 0xFu} * 4;
    if (header < 20 || Bytes.size() < At + header) {
        return;
    }
    F->Ipv4 = true;
    F->IpStart = At;
    F->Payload = At + header;
    F->Protocol = Bytes[At + 9];
    F->Addresses = &Bytes[At + 12];
    const bool ported = F->Protocol == SIM_IP_PROTOCOL_TCP || F->Protocol == SIM_IP_PROTOCOL_UDP ||
                        F->Protocol == SIM_IP_PROTOCOL_SCTP;
    const bool fragment = ((Bytes[At + 6] & 0x1F) | Bytes[At + 7]) != 0;
    if (ported && !fragment && Bytes.size() >= At + header + 4) {
        F->Ports = &Bytes[At + header];
    }
}

}  // namespace

SimFrameView SimParseFrame(std::span<const uint8_t> Bytes)
{
    SimFrameView frame;
    frame.Destination = Bytes.data();
    size_t at = 12;
    uint16_t type = static_cast<uint16_t>(Bytes[at] << 8 | Bytes[at + 1]);
    if (type == SIM_ETHERTYPE_VLAN && Bytes.size() >= EthernetHeader + 4) {
        frame.Tagged = true;
        frame.Vlan = static_cast<uint16_t>((Bytes[14] << 8 | Bytes[15]) & 0xFFF);
        at += 4;
        type = static_cast<uint16_t>(Bytes[at] << 8 | Bytes[at + 1]);
    }
    if (type == SIM_ETHERTYPE_IPV4) {
        ParseIpv4(Bytes, at + 2, &frame);
    }
    return frame;
}

SimTunnelView SimParseTunnel(std::span<const uint8_t> Bytes, const SimFrameView& Outer, uint16_t VxlanPort)
{
    constexpr uint16_t GreKeyPresent = 0x2000;
    constexpr size_t TunnelHeader = 8;  // GRE with its key; VXLAN
    constexpr size_t UdpHeader = 8;
    constexpr uint8_t VxlanVniFlag = 0x08;
    SimTunnelView tunnel;
    if (!Outer.Ipv4) {
        return tunnel;
    }
    const auto word = [&](size_t At) { return static_cast<uint16_t>(Bytes[At] << 8 | Bytes[At + 1]); };
    const auto vni = [&](size_t At) { return uint32_t{Bytes[At]} << 16 | uint32_t{Bytes[At + 1]} << 8 | Bytes[At + 2]; };
    const size_t at = Outer.Payload;
    if (Outer.Protocol == SIM_IP_PROTOCOL_GRE && Bytes.size() >= at + TunnelHeader + EthernetHeader &&
        (word(at) & GreKeyPresent) != 0 && word(at + 2) == SIM_ETHERTYPE_BRIDGED_ETHERNET) {
        tunnel = {SimTunnelKind::Nvgre, at + TunnelHeader, vni(at + 4)};
    } else if (Outer.Protocol == SIM_IP_PROTOCOL_UDP && Outer.Ports != nullptr && VxlanPort != 0 &&
               word(at + 2) == VxlanPort && Bytes.size() >= at + UdpHeader + TunnelHeader + EthernetHeader &&
               (Bytes[at + UdpHeader] & VxlanVniFlag) != 0) {
        tunnel = {SimTunnelKind::Vxlan, at + UdpHeader + TunnelHeader, vni(at + UdpHeader + 4)};
    }
    return tunnel;
}

bool SimIsBroadcast(const uint8_t* Address)
{
    for (int i = 0; i < 6; i++) {
        if (Address[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

uint32_t SimLittleEndian32(const uint8_t* Bytes)
{
    return uint32_t{Bytes[0]} | uint32_t{Bytes[1]} << 8 | uint32_t{Bytes[2]} << 16 | uint32_t{Bytes[3]} << 24;
}

uint32_t SimToeplitzHash(std::span<const uint8_t> Key, const uint8_t* Input, size_t Length)
{
    const auto keyBit = [&](size_t Bit) { return Bit < 8 * Key.size() ? (Key[Bit / 8] >> (7 - Bit % 8)) & 1u : 0u; };
    uint32_t window = 0;
    for (size_t bit = 0; bit < 32; bit++) {
        window = window << 1 | keyBit(bit);
    }
    uint32_t hash = 0;
    for (size_t bit = 0; bit < 8 * Length; bit++) {
        if ((Input[bit / 8] >> (7 - bit % 8) & 1) != 0) {
            hash ^= window;
        }
        window = window << 1 | keyBit(bit + 32);
    }
    return hash;
}

SimRssInput SimRssInputOf(std::span<const uint8_t> Frame, uint32_t Enabled, const SimRssTypes& Types)
{
    if (Frame.size() < EthernetHeader) {
        return {};
    }
    const SimFrameView view = SimParseFrame(Frame);
    if (view.Ipv4) {
        return RssInput(view.Addresses, Ipv4AddressBytes, view.Protocol == SIM_IP_PROTOCOL_TCP ? view.Ports : nullptr,
                        Enabled, Types.TcpIpv4Field, Types.TcpIpv4Type, Types.Ipv4Field, Types.Ipv4Type);
    }
    const size_t at = view.Tagged ? 16 : 12;
    const size_t ip = at + 2;
    if (Frame.size() < ip + Ipv6Header || (Frame[at] << 8 | Frame[at + 1]) != EtherTypeIpv6 || Frame[ip] >> 4 != 6) {
        return {};
    }
    const bool tcp = Frame[ip + Ipv6NextHeaderAt] == SIM_IP_PROTOCOL_TCP && Frame.size() >= ip + Ipv6Header + PortBytes;
    return RssInput(&Frame[ip + Ipv6AddressesAt], Ipv6AddressBytes, tcp ? &Frame[ip + Ipv6Header] : nullptr, Enabled,
                    Types.TcpIpv6Field, Types.TcpIpv6Type, Types.Ipv6Field, Types.Ipv6Type);
}

void SimFrameInsertTag(std::vector<uint8_t>& Frame, uint16_t EtherType, uint16_t Value)
{
    constexpr size_t addresses = 12;
    constexpr size_t tagBytes = 4;
    if (Frame.size() < addresses) {
        return;
    }
    size_t at = addresses;
    while (at + tagBytes <= Frame.size() && (Frame[at] << 8 | Frame[at + 1]) == SIM_ETHERTYPE_VLAN) {
        at += tagBytes;
    }
    const uint8_t tag[tagBytes] = {static_cast<uint8_t>(EtherType >> 8), static_cast<uint8_t>(EtherType),
                                   static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value)};
    Frame.insert(Frame.begin() + static_cast<std::ptrdiff_t>(at), std::begin(tag), std::end(tag));
}

}  // namespace sim
