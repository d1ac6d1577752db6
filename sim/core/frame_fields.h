// The fields of an Ethernet frame the simulated receive sides steer and check by, shared by
// every family: the destination, a VLAN tag, an IPv4 header with its protocol, addresses
// and ports; the fields RSS hashes (IPv4 or IPv6 addresses and TCP ports) and the Toeplitz
// hash it computes over them with a device's key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

constexpr uint16_t SIM_ETHERTYPE_VLAN = 0x8100;
constexpr uint16_t SIM_ETHERTYPE_IPV4 = 0x0800;
constexpr uint8_t SIM_IP_PROTOCOL_TCP = 6;
constexpr uint8_t SIM_IP_PROTOCOL_UDP = 17;
constexpr uint8_t SIM_IP_PROTOCOL_ESP = 50;
constexpr uint8_t SIM_IP_PROTOCOL_AH = 51;
constexpr uint8_t SIM_IP_PROTOCOL_SCTP = 132;
constexpr uint8_t SIM_IP_PROTOCOL_GRE = 47;
constexpr uint16_t SIM_ETHERTYPE_BRIDGED_ETHERNET = 0x6558;  // what NVGRE carries

struct SimFrameView {
    const uint8_t* Destination = nullptr;
    bool Tagged = false;
    uint16_t Vlan = 0;
    size_t IpStart = 0;  // 0 without an IPv4 header
    bool Ipv4 = false;
    uint8_t Protocol = 0;
    const uint8_t* Addresses = nullptr;  // source then destination, 8 bytes
    const uint8_t* Ports = nullptr;      // source then destination, 4 bytes; null without
    size_t Payload = 0;                  // where the IPv4 payload starts
};

// Frame must hold at least the 14-byte Ethernet header.
SimFrameView SimParseFrame(std::span<const uint8_t> Frame);
bool SimIsBroadcast(const uint8_t* Address);

// The Ethernet tunnel an IPv4 frame carries: NVGRE (GRE with a key, carrying Ethernet) or
// VXLAN (UDP to VxlanPort, 0 for none, with the VNI flag).
enum class SimTunnelKind : uint8_t { None, Nvgre, Vxlan };
struct SimTunnelView {
    SimTunnelKind Kind = SimTunnelKind::None;
    size_t Inner = 0;  // where the inner Ethernet header starts
    uint32_t Vni = 0;  // the 24-bit virtual network: NVGRE's subnet, VXLAN's VNI
};
SimTunnelView SimParseTunnel(std::span<const uint8_t> Frame, const SimFrameView& Outer, uint16_t VxlanPort);
uint32_t SimLittleEndian32(const uint8_t* Bytes);

// A 4-byte tag (EtherType, then a 16-bit value) put into the frame after its addresses
// and any 802.1Q tags there, as a device's tag insertion does; a frame too short for
// addresses is left alone.
void SimFrameInsertTag(std::vector<uint8_t>& Frame, uint16_t EtherType, uint16_t Value);

// The Toeplitz hash of Input under Key: for each set input bit, the 32 key bits that
// start at its position.
uint32_t SimToeplitzHash(std::span<const uint8_t> Key, const uint8_t* Input, size_t Length);

// The hash types a device's RSS control can enable: its bit for each, and the RSS type its
// descriptors report for a frame hashed that way.
struct SimRssTypes {
    uint32_t TcpIpv4Field;
    uint32_t TcpIpv4Type;
    uint32_t Ipv4Field;
    uint32_t Ipv4Type;
    uint32_t TcpIpv6Field;
    uint32_t TcpIpv6Type;
    uint32_t Ipv6Field;
    uint32_t Ipv6Type;
};

// What RSS hashes of a frame: the source and destination addresses as they stand on the
// wire, then the TCP ports when the frame is TCP and that type is enabled; Type 0 when the
// frame (not IPv4 or IPv6 behind at most one VLAN tag) or its type is not hashed.
struct SimRssInput {
    std::array<uint8_t, 36> Bytes{};
    size_t Length = 0;
    uint32_t Type = 0;
};
SimRssInput SimRssInputOf(std::span<const uint8_t> Frame, uint32_t Enabled, const SimRssTypes& Types);

}  // namespace sim
