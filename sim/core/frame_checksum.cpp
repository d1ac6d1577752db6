// Internet checksums over the bytes of a frame, big-endian 16-bit sums folded to one's
// complement, with the IPv4 pseudo-header for TCP and UDP.
#include "sim/core/frame_checksum.h"

#include <bit>
#include <cstring>

namespace sim {

namespace {

constexpr size_t MacHeader = 12;
constexpr uint16_t Vlan = 0x8100;
constexpr uint16_t Ipv4 = 0x0800;
constexpr uint8_t Tcp = 6;
constexpr uint8_t Udp = 17;
constexpr size_t TcpChecksum = 16;
constexpr size_t UdpChecksum = 6;

uint16_t Be16(std::span<const uint8_t> Bytes, size_t At) { return static_cast<uint16_t>(Bytes[At] << 8 | Bytes[At + 1]); }

// Every frame a port sends or takes is summed. A one's complement sum does not depend on
// the order of the bytes in each pair, as long as all are taken alike: four bytes at a
// time as native words, folded and put back in wire order, then the last pairs as they are.
uint32_t Sum(std::span<const uint8_t> Bytes, uint32_t Start = 0)
{
    const uint8_t* bytes = Bytes.data();
    uint64_t native = 0;
    size_t at = 0;
    for (; at + 4 <= Bytes.size(); at += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + at, sizeof(word));
        native += word;
    }
    while (native >> 16 != 0) {
        native = (native & 0xFFFF) + (native >> 16);
    }
    uint32_t sum = Start + static_cast<uint32_t>(
                               std::endian::native == std::endian::little ? (native >> 8 | (native & 0xFF) << 8) : native);
    for (; at + 1 < Bytes.size(); at += 2) {
        sum += static_cast<uint32_t>(bytes[at] << 8 | bytes[at + 1]);
    }
    if (Bytes.size() % 2 != 0) {
        sum += uint32_t{Bytes.back()} << 8;
    }
    return sum;
}

uint16_t Fold(uint32_t Value)
{
    while (Value >> 16 != 0) {
        Value = (Value & 0xFFFF) + (Value >> 16);
    }
    return static_cast<uint16_t>(~Value);
}

uint32_t PseudoHeader(std::span<const uint8_t> Frame, size_t Ip, size_t Length)
{
    return Sum(Frame.subspan(Ip + 12, 8)) + Frame[Ip + 9] + static_cast<uint32_t>(Length);
}

constexpr uint8_t AuthenticationHeader = 51;

size_t L4ChecksumAt(uint8_t Protocol) { return Protocol == Tcp ? TcpChecksum : Protocol == Udp ? UdpChecksum : 0; }

constexpr uint8_t Sctp = 132;
constexpr size_t SctpChecksum = 8;
constexpr size_t SctpCommonHeader = 12;
constexpr uint32_t Crc32cPolynomial = 0x82F63B78;  // reflected

// CRC-32C of the packet with its checksum field taken as zero.
uint32_t SctpCrc(std::span<const uint8_t> Packet)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < Packet.size(); i++) {
        crc ^= i >= SctpChecksum && i < SctpChecksum + 4 ? 0 : Packet[i];
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? Crc32cPolynomial : 0);
        }
    }
    return ~crc;
}

// The SCTP packet's extent: from L4Start to the datagram's end, or to the frame's end when
// the total length does not fit.
size_t SctpLength(std::span<const uint8_t> Frame, size_t IpStart, size_t L4Start)
{
    const size_t total = Be16(Frame, IpStart + 2);
    return total >= L4Start - IpStart && IpStart + total <= Frame.size() ? total - (L4Start - IpStart)
                                                                        : Frame.size() - L4Start;
}

// Where the IPv4 header of a frame starts, behind up to two VLAN tags; 0 for none.
size_t Ipv4Header(std::span<const uint8_t> Frame)
{
    size_t ip = MacHeader;
    for (int tags = 0; tags < 2 && ip + 2 <= Frame.size() && Be16(Frame, ip) == Vlan; tags++) {
        ip += 4;
    }
    return ip + 2 + 20 <= Frame.size() && Be16(Frame, ip) == Ipv4 ? ip + 2 : 0;
}

}  // namespace

uint32_t SimFrameChecksumErrors(std::span<const uint8_t> Frame)
{
    const size_t ip = Ipv4Header(Frame);
    if (ip == 0) {
        return 0;
    }
    const size_t header = size_t{Frame[ip] & 0xFu} * 4;
    if (Frame[ip] >> 4 != 4 || header < 20 || ip + header > Frame.size()) {
        return 0;
    }
    uint32_t errors = Fold(Sum(Frame.subspan(ip, header))) != 0 ? SimFrameIpChecksumBad : 0;
    const size_t total = Be16(Frame, ip + 2);
    const uint8_t protocol = Frame[ip + 9];
    if (total < header || ip + total > Frame.size() || (Be16(Frame, ip + 6) & 0x3FFF) != 0) {
        return errors;
    }
    const size_t l4 = ip + header;
    const size_t length = total - header;
    const bool tcp = protocol == Tcp && length >= 20;
    const bool udp = protocol == Udp && length >= 8 && Be16(Frame, l4 + UdpChecksum) != 0;
    if ((tcp || udp) && Fold(Sum(Frame.subspan(l4, length), PseudoHeader(Frame, ip, length))) != 0) {
        errors |= SimFrameL4ChecksumBad;
    }
    return errors;
}

void SimFrameInsertChecksums(std::span<uint8_t> Frame, size_t IpStart, size_t L4Start, bool Ip, bool L4)
{
    if (IpStart + 20 > Frame.size() || L4Start <= IpStart || L4Start > Frame.size() || Frame[IpStart] >> 4 != 4) {
        return;
    }
    // The header checksum covers the IPv4 header alone, not a security header between it
    // and the transport; under an authentication header the transport is the one it names.
    const size_t ihl = size_t{Frame[IpStart] & 0x0Fu} * 4;
    const size_t ipEnd = ihl >= 20 && IpStart + ihl <= L4Start ? IpStart + ihl : L4Start;
    if (Ip) {
        Frame[IpStart + 10] = Frame[IpStart + 11] = 0;
        const uint16_t checksum = Fold(Sum(Frame.subspan(IpStart, ipEnd - IpStart)));
        Frame[IpStart + 10] = static_cast<uint8_t>(checksum >> 8);
        Frame[IpStart + 11] = static_cast<uint8_t>(checksum);
    }
    uint8_t protocol = Frame[IpStart + 9];
    if (protocol == AuthenticationHeader && ipEnd < L4Start) {
        protocol = Frame[ipEnd];
    }
    const size_t field = L4ChecksumAt(protocol);
    if (!L4 || field == 0 || L4Start + field + 2 > Frame.size()) {
        return;
    }
    const size_t total = Be16(Frame, IpStart + 2);
    const size_t length = total >= L4Start - IpStart && IpStart + total <= Frame.size() ? total - (L4Start - IpStart)
                                                                                       : Frame.size() - L4Start;
    Frame[L4Start + field] = Frame[L4Start + field + 1] = 0;
    const uint32_t pseudo = Sum(Frame.subspan(IpStart + 12, 8)) + protocol + static_cast<uint32_t>(length);
    uint16_t checksum = Fold(Sum(Frame.subspan(L4Start, length), pseudo));
    if (checksum == 0 && field == UdpChecksum) {
        checksum = 0xFFFF;
    }
    Frame[L4Start + field] = static_cast<uint8_t>(checksum >> 8);
    Frame[L4Start + field + 1] = static_cast<uint8_t>(checksum);
}

void SimFrameInsertL4Checksum(std::span<uint8_t> Frame, size_t IpStart, size_t L4Start, uint8_t Protocol,
                              size_t Length)
{
    const size_t field = L4ChecksumAt(Protocol);
    if (IpStart + 20 > Frame.size() || Frame[IpStart] >> 4 != 4 || field == 0 || L4Start + Length > Frame.size() ||
        Length < field + 2) {
        return;
    }
    Frame[L4Start + field] = Frame[L4Start + field + 1] = 0;
    const uint32_t pseudo = Sum(Frame.subspan(IpStart + 12, 8)) + Protocol + static_cast<uint32_t>(Length);
    uint16_t checksum = Fold(Sum(Frame.subspan(L4Start, Length), pseudo));
    if (checksum == 0 && field == UdpChecksum) {
        checksum = 0xFFFF;
    }
    Frame[L4Start + field] = static_cast<uint8_t>(checksum >> 8);
    Frame[L4Start + field + 1] = static_cast<uint8_t>(checksum);
}

void SimFrameInsertSctpCrc(std::span<uint8_t> Frame, size_t IpStart, size_t L4Start)
{
    if (IpStart + 20 > Frame.size() || L4Start <= IpStart || L4Start + SctpCommonHeader > Frame.size()) {
        return;
    }
    const uint32_t crc = SctpCrc(Frame.subspan(L4Start, SctpLength(Frame, IpStart, L4Start)));
    for (size_t i = 0; i < 4; i++) {
        Frame[L4Start + SctpChecksum + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

void SimFrameInsertOffloads(std::span<uint8_t> Frame, size_t IpStart, size_t L4Start, bool Ip, SimL4Checksum L4)
{
    SimFrameInsertChecksums(Frame, IpStart, L4Start, Ip, L4 == SimL4Checksum::TcpUdp);
    if (L4 == SimL4Checksum::Sctp && IpStart < Frame.size() && Frame[IpStart] >> 4 == 4) {
        SimFrameInsertSctpCrc(Frame, IpStart, L4Start);
    }
}

bool SimFrameSctpCrcBad(std::span<const uint8_t> Frame)
{
    const size_t ip = Ipv4Header(Frame);
    if (ip == 0) {
        return false;
    }
    const size_t header = size_t{Frame[ip] & 0xFu} * 4;
    if (Frame[ip] >> 4 != 4 || header < 20 || Frame[ip + 9] != Sctp || (Be16(Frame, ip + 6) & 0x3FFF) != 0) {
        return false;
    }
    const size_t total = Be16(Frame, ip + 2);
    if (total < header + SctpCommonHeader || ip + total > Frame.size()) {
        return false;
    }
    const std::span<const uint8_t> packet = Frame.subspan(ip + header, total - header);
    const uint32_t stored = uint32_t{packet[8]} | uint32_t{packet[9]} << 8 | uint32_t{packet[10]} << 16 |
                            uint32_t{packet[11]} << 24;
    return SctpCrc(packet) != stored;
}

}  // namespace sim
