// The module-5 receive side's reading of a frame: its packet type and hash class by its
// IP version and transport, and its checksum errors, a known tunnel's taken from the frame
// it carries (see the header).
#include "sim/qorv/qorv_rx_verdict.h"

#include "sim/core/frame_checksum.h"
#include "sim/core/frame_fields.h"
#include "sim/qorv/qorv_hardware_lan.h"
#include "sim/qorv/qorv_hardware_offload.h"

namespace sim {

namespace {

constexpr size_t EthernetHeader = 14;
constexpr size_t EthertypeAt = 12;
constexpr size_t TagBytes = 4;
constexpr uint16_t EthertypeIpv6 = 0x86DD;
constexpr size_t Ipv6Header = 40;
constexpr size_t Ipv6NextHeader = 6;
constexpr uint8_t Ipv6Fragment = 44;
constexpr uint8_t Icmp = 1;
constexpr uint8_t Icmpv6 = 58;

// One family's rows: its first packet type and the hash-enable bit of each row.
struct Family {
    uint32_t FirstPtype;
    uint32_t Tcp, Udp, Sctp, Other, Fragment;
};
constexpr Family Ipv4 = {QORV_PTYPE_IPV4, QORV_HASH_IPV4_TCP, QORV_HASH_IPV4_UDP, QORV_HASH_IPV4_SCTP,
                         QORV_HASH_IPV4_OTHER, QORV_HASH_IPV4_FRAGMENT};
constexpr Family Ipv6 = {QORV_PTYPE_IPV6, QORV_HASH_IPV6_TCP, QORV_HASH_IPV6_UDP, QORV_HASH_IPV6_SCTP,
                         QORV_HASH_IPV6_OTHER, QORV_HASH_IPV6_FRAGMENT};

SimQorvFrameClass ClassOf(const Family& F, bool Fragment, uint8_t Protocol)
{
    struct Row {
        QorvPtypeRow Ptype;
        uint32_t HashBit;
    };
    Row row{QorvPtypeRow::Payload, F.Other};
    if (Fragment) {
        row = {QorvPtypeRow::Fragment, F.Fragment};
    } else if (Protocol == SIM_IP_PROTOCOL_TCP) {
        row = {QorvPtypeRow::Tcp, F.Tcp};
    } else if (Protocol == SIM_IP_PROTOCOL_UDP) {
        row = {QorvPtypeRow::Udp, F.Udp};
    } else if (Protocol == SIM_IP_PROTOCOL_SCTP) {
        row = {QorvPtypeRow::Sctp, F.Sctp};
    } else if (Protocol == Icmp || Protocol == Icmpv6) {
        row.Ptype = QorvPtypeRow::Icmp;
    }
    SimQorvFrameClass c;
    c.Ptype = F.FirstPtype + static_cast<uint32_t>(row.Ptype);
    c.Hashable = true;
    c.HashBit = row.HashBit;
    c.Tcp = row.Ptype == QorvPtypeRow::Tcp;
    return c;
}

}  // namespace

SimQorvFrameClass SimQorvClassify(std::span<const uint8_t> Frame)
{
    SimQorvFrameClass l2;
    l2.Ptype = QORV_PTYPE_L2;
    if (Frame.size() < EthernetHeader) {
        return l2;
    }
    const SimFrameView view = SimParseFrame(Frame);
    if (view.Ipv4) {
        const bool fragment = ((Frame[view.IpStart + 6] & 0x3F) | Frame[view.IpStart + 7]) != 0;
        return ClassOf(Ipv4, fragment, view.Protocol);
    }
    const size_t at = EthertypeAt + (view.Tagged ? TagBytes : 0);
    const size_t ip = at + 2;
    if (Frame.size() < ip + Ipv6Header || (Frame[at] << 8 | Frame[at + 1]) != EthertypeIpv6 || Frame[ip] >> 4 != 6) {
        return l2;
    }
    const uint8_t next = Frame[ip + Ipv6NextHeader];
    return ClassOf(Ipv6, next == Ipv6Fragment, next);
}

uint64_t SimQorvChecksumErrors(std::span<const uint8_t> Frame, uint16_t VxlanPort)
{
    if (Frame.size() < EthernetHeader) {
        return 0;
    }
    uint64_t errors = 0;
    std::span<const uint8_t> checked = Frame;
    const SimTunnelView tunnel = SimParseTunnel(Frame, SimParseFrame(Frame), VxlanPort);
    if (tunnel.Kind != SimTunnelKind::None) {
        // The outer transport (a VXLAN datagram's UDP checksum) is not checked.
        errors |= (SimFrameChecksumErrors(Frame) & SimFrameIpChecksumBad) != 0 ? QORV_RX_ERROR_OUTER_IP : 0;
        checked = Frame.subspan(tunnel.Inner);
    }
    const uint32_t found = SimFrameChecksumErrors(checked);
    errors |= (found & SimFrameIpChecksumBad) != 0 ? QORV_RX_ERROR_IP : 0;
    errors |= (found & SimFrameL4ChecksumBad) != 0 || SimFrameSctpCrcBad(checked) ? QORV_RX_ERROR_L4 : 0;
    return errors;
}

}  // namespace sim
