// Checksums and CRCs of frames under construction: the CRC-32 and CRC-32C routines, the
// header locators, and the IPv4, TCP, UDP and SCTP sums. The headers being summed are in
// host order (a 16-bit field read as a native word yields its value); option bytes,
// payload and the headers inside a summed header are read as big-endian pairs, as they
// stand on the wire, so that every sum equals the standard one of the finished frame.
#include <algorithm>
#include <bit>
#include <cstring>

#include "vemb/src/vembpacket.h"
#include "vemb/src/vembpacket_i.h"

using namespace vembpacket;

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable(uint32_t Polynomial)
{
    std::array<uint32_t, 256> table{};
    for (uint32_t index = 0; index < 256; index++) {
        uint32_t crc = index;
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc & 1) != 0 ? Polynomial ^ (crc >> 1) : crc >> 1;
        }
        table[index] = crc;
    }
    return table;
}

constexpr uint32_t BufferSize = VEMB_MAX_TEST_FRAME;  // every frame under construction lies in such a buffer
constexpr uint32_t ChainLimit = VEMB_HEADER_SLOTS;

bool IsIpv6Extension(uint8_t Value)
{
    return Value == 0 || Value == 43 || Value == 44 || Value == 50 || Value == 51 || Value == 60;
}

uint32_t Fold(uint64_t Sum)
{
    while ((Sum >> 16) != 0) {
        Sum = (Sum & 0xFFFF) + (Sum >> 16);
    }
    return static_cast<uint32_t>(Sum);
}

// Bytes as big-endian pairs; an odd last byte counts as byte x 256. A one's complement sum
// does not depend on the order of the bytes in each pair, as long as all are taken alike:
// the pairs go four bytes at a time as native words, and the folded sum is put back in
// wire order.
uint64_t SumWirePairs(const uint8_t* Data, uint32_t Length)
{
    uint64_t native = 0;
    uint32_t index = 0;
    for (; index + 4 <= Length; index += 4) {
        uint32_t word;
        std::memcpy(&word, Data + index, sizeof(word));
        native += word;
    }
    const uint32_t folded = Fold(native);
    uint64_t sum = std::endian::native == std::endian::little ? (folded >> 8 | (folded & 0xFF) << 8) : folded;
    for (; index + 1 < Length; index += 2) {
        sum += GetBe16(Data + index);
    }
    if (index < Length) {
        sum += uint32_t{Data[index]} << 8;
    }
    return sum;
}

// Host-order 16-bit fields of a header, one skipped (an offset past the range skips none).
uint64_t SumFields(const uint8_t* Header, uint32_t Length, uint32_t Skip)
{
    uint64_t sum = 0;
    for (uint32_t at = 0; at + 1 < Length; at += 2) {
        if (at != Skip) {
            sum += Get16(Header + at);
        }
    }
    return sum;
}

// The pseudo-header's addresses of the IP header at L3 (host order) and its version.
uint64_t AddressSum(const uint8_t* Frame, uint32_t L3, uint32_t* Version)
{
    if (Get16(Frame + L3) >> 12 == 4) {
        *Version = 4;
        const uint32_t source = Get32(Frame + L3 + 12);
        const uint32_t destination = Get32(Frame + L3 + 16);
        return uint64_t{source >> 16} + (source & 0xFFFF) + (destination >> 16) + (destination & 0xFFFF);
    }
    if (Get32(Frame + L3) >> 28 == 6) {
        *Version = 6;
        return SumFields(Frame + L3 + 8, 32, 32);
    }
    *Version = 0;
    return 0;
}

// The transport header behind an IP header at Offset, walking at most a stack's depth.
uint32_t FindTransport(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t Offset, bool Ipv6, uint32_t* Type)
{
    const uint32_t expected = *Type;
    *Type = 0;
    uint32_t at = Offset;
    uint8_t protocol = 0;
    bool inIpv6 = Ipv6;
    for (uint32_t step = 0; step < ChainLimit; step++) {
        if (inIpv6) {
            if (at + 40 > BufferSize) {
                return 0;
            }
            protocol = Frame[at + 6];
            at += 40;
            if (IsIpv6Extension(protocol) && protocol != 50 && protocol != 51) {
                at = at - 40 + _VembSkipIpv6Extensions(Frame, at - 40, &protocol);
            }
        } else {
            if (at + 20 > BufferSize) {
                return 0;
            }
            const uint32_t ihl = Frame[at + 1] & 0xF;
            if (ihl < 5) {
                return 0;
            }
            protocol = Frame[at + 8];
            at += ihl * 4;
        }
        switch (protocol) {
        case 4:
            inIpv6 = false;
            continue;
        case 41:
            inIpv6 = true;
            continue;
        case 6:
            *Type = VEMB_HEADER_TCP;
            return at;
        case 17:
            *Type = VEMB_HEADER_UDP;
            return at;
        case 132:
            *Type = VEMB_HEADER_SCTP;
            return at;
        case 50: {
            const uint32_t tag = _VembFindChecksumHeaderOffset(Node, 0x20000000);
            if (tag != 0) {
                *Type = expected;
                return at + tag;
            }
            *Type = VEMB_HEADER_TCP;
            return at + 16;
        }
        case 51:
            // The builder's authentication header: 36 bytes under IPv4, 40 under IPv6.
            *Type = VEMB_HEADER_TCP;
            return at + (inIpv6 ? 40 : 36);
        default:
            return 0;
        }
    }
    return 0;
}

}  // namespace

const std::array<uint32_t, 256> VembCrc32Table = MakeCrcTable(0xEDB88320);
const std::array<uint32_t, 256> VembCrc32cTable = MakeCrcTable(0x82F63B78);

uint32_t _VembCrcUpdate(const uint32_t* Table, uint32_t Crc, const uint8_t* Data, uint32_t Length)
{
    if (Table == nullptr || Data == nullptr) {
        return Crc;
    }
    for (uint32_t index = 0; index < Length; index++) {
        Crc = (Crc >> 8) ^ Table[(Crc ^ Data[index]) & 0xFF];
    }
    return Crc;
}

uint32_t _VembCrc32(const uint8_t* Data, uint32_t Length)
{
    return ~_VembCrcUpdate(VembCrc32Table.data(), 0xFFFFFFFF, Data, Length);
}

uint32_t _VembSctpCrc32c(const uint8_t* Data, uint32_t Length)
{
    return ByteSwap(~_VembCrcUpdate(VembCrc32cTable.data(), 0xFFFFFFFF, Data, Length));
}

uint32_t _VembGetL2HeaderLength(const uint8_t* Frame)
{
    if (Frame == nullptr) {
        return 0;
    }
    const uint16_t type = Get16(Frame + 12);
    if (type <= 1500) {
        return Frame[14] == 0xAA ? 22 : 14;
    }
    if (type == 0x0800 || type == 0x86DD) {
        return 14;
    }
    if (type == 0x88F7) {
        return 48;
    }
    const uint16_t tagged = Get16(Frame + 16);
    if (tagged <= 1500) {
        return Frame[18] == 0xAA ? 26 : 18;
    }
    if (tagged == 0x88F7) {
        return 52;
    }
    return tagged == 0x8906 ? 64 : 18;
}

uint32_t _VembGetL3Offset(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame)
{
    // A tag header without 802.1Q tags and tag words is 16 bytes long: every MAC header
    // of 14 bytes or more counts.
    const uint32_t tag = _VembFindChecksumHeaderOffset(Node, 0x50000000);
    return tag >= 14 ? tag : _VembGetL2HeaderLength(Frame);
}

uint32_t _VembGetTunnelInnerOffset(const uint8_t* Frame)
{
    if (Frame == nullptr) {
        return 0;
    }
    const uint32_t ip = _VembGetL2HeaderLength(Frame);
    const uint32_t end = ip + (Frame[ip + 1] & 0xF) * 4;
    const uint8_t protocol = Frame[ip + 8];
    if (protocol == 47) {
        return end + 8;
    }
    if (protocol == 17 && end + 8 < BufferSize && Frame[end + 8] == 0x08) {
        return end + 16;
    }
    return 0;
}

uint32_t _VembSkipIpv6Extensions(const uint8_t* Frame, uint32_t Ipv6Offset, uint8_t* NextHeader)
{
    if (Frame == nullptr || NextHeader == nullptr || Ipv6Offset + 40 > BufferSize) {
        return 40;
    }
    uint8_t next = Frame[Ipv6Offset + 6];
    uint32_t at = Ipv6Offset + 40;
    while (IsIpv6Extension(next) && at + 2 <= BufferSize) {
        const uint32_t length = (Frame[at + 1] + 2u + 7u) / 8u * 8u;
        if (at + length > BufferSize) {
            break;
        }
        next = Frame[at];
        at += length;
    }
    *NextHeader = next;
    return at - Ipv6Offset;
}

uint32_t _VembFindL4HeaderIpv4(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t* Type)
{
    if (Frame == nullptr || Type == nullptr) {
        return 0;
    }
    return FindTransport(Node, Frame, _VembGetL3Offset(Node, Frame), false, Type);
}

uint32_t _VembFindL4HeaderIpv6(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t* Type)
{
    if (Frame == nullptr || Type == nullptr) {
        return 0;
    }
    return FindTransport(Node, Frame, _VembGetL3Offset(Node, Frame), true, Type);
}

uint16_t _VembComputeIpv4HeaderChecksum(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t* Offset)
{
    if (Frame == nullptr || Offset == nullptr) {
        return 0;
    }
    const uint32_t l3 = _VembGetL3Offset(Node, Frame);
    *Offset = l3 + 10;
    const uint32_t length = (Frame[l3 + 1] & 0xF) * 4u;
    if (length == 0) {
        return 0xFFFF;
    }
    const uint32_t fixed = std::min<uint32_t>(length, 20);
    const uint64_t sum = SumFields(Frame + l3, fixed, 10) + SumWirePairs(Frame + l3 + fixed, length - fixed);
    return static_cast<uint16_t>(~Fold(sum));
}

uint16_t _VembComputeTcpChecksum(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t* Offset, uint32_t Mode,
                                 uint32_t FrameLength)
{
    if (Frame == nullptr || Offset == nullptr) {
        return 0;
    }
    *Offset = 0;
    const uint32_t l3 = _VembGetL3Offset(Node, Frame);
    uint32_t version = 0;
    const uint64_t addresses = AddressSum(Frame, l3, &version);
    if (version == 0) {
        return 0;
    }
    uint32_t type = VEMB_HEADER_TCP;
    const uint32_t tcp = FindTransport(Node, Frame, l3, version == 6, &type);
    if (tcp == 0 || tcp + 20 > FrameLength) {
        return 0;
    }
    *Offset = tcp + 16;
    const uint32_t segment = FrameLength - tcp;
    const uint64_t pseudo = addresses + 6;
    if (Mode == 2) {
        return static_cast<uint16_t>(Fold(pseudo));
    }
    if (Mode == 1) {
        return static_cast<uint16_t>(Fold(pseudo + segment));
    }
    const uint64_t sum = SumFields(Frame + tcp, 20, 16) + SumWirePairs(Frame + tcp + 20, segment - 20);
    return static_cast<uint16_t>(~Fold(pseudo + segment + sum));
}

uint16_t _VembComputeUdpChecksum(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t* Offset, bool PseudoOnly)
{
    if (Frame == nullptr || Offset == nullptr) {
        return 0;
    }
    *Offset = 0;
    const uint32_t l3 = _VembGetL3Offset(Node, Frame);
    uint32_t version = 0;
    const uint64_t addresses = AddressSum(Frame, l3, &version);
    if (version == 0) {
        return 0;
    }
    uint32_t type = VEMB_HEADER_UDP;
    const uint32_t udp = FindTransport(Node, Frame, l3, version == 6, &type);
    if (udp == 0 || udp + 8 > BufferSize) {
        return 0;
    }
    *Offset = udp + 6;
    const uint32_t length = Get16(Frame + udp + 4);
    const uint64_t pseudo = addresses + length + 17;
    if (PseudoOnly) {
        return static_cast<uint16_t>(Fold(pseudo));
    }
    const uint32_t payload = std::min<uint32_t>(length >= 8 ? length - 8 : 0, BufferSize - udp - 8);
    const uint64_t sum = SumFields(Frame + udp, 6, 6) + SumWirePairs(Frame + udp + 8, payload);
    const auto checksum = static_cast<uint16_t>(~Fold(pseudo + sum));
    return checksum == 0 ? 0xFFFF : checksum;
}

uint32_t _VembComputeSctpChecksum(VEMB_ADAPTER_NODE* Node, uint8_t* Frame, uint32_t* Offset, uint32_t TotalLength,
                                  bool Enable)
{
    if (Frame == nullptr || Offset == nullptr) {
        return 0;
    }
    *Offset = 0;
    if (!Enable) {
        return 0;
    }
    const uint32_t l3 = _VembGetL3Offset(Node, Frame);
    uint32_t version = 0;
    AddressSum(Frame, l3, &version);
    if (version == 0) {
        return 0;
    }
    uint32_t type = VEMB_HEADER_SCTP;
    const uint32_t sctp = FindTransport(Node, Frame, l3, version == 6, &type);
    if (sctp == 0 || type != VEMB_HEADER_SCTP || sctp + 12 > TotalLength || TotalLength > BufferSize) {
        return 0;
    }
    Put32(Frame + sctp + 8, 0);
    *Offset = sctp + 8;
    return _VembSctpCrc32c(Frame + sctp, TotalLength - sctp);
}

uint16_t _VembComputeUdpChecksumNoPseudo(const uint8_t* Frame, uint32_t UdpOffset)
{
    if (Frame == nullptr || UdpOffset + 8 > BufferSize) {
        return 0;
    }
    const uint32_t length = Get16(Frame + UdpOffset + 4);
    const uint32_t payload = std::min<uint32_t>(length >= 8 ? length - 8 : 0, BufferSize - UdpOffset - 8);
    const uint64_t sum = SumFields(Frame + UdpOffset, 6, 6) + SumWirePairs(Frame + UdpOffset + 8, payload);
    return static_cast<uint16_t>(~Fold(sum));
}

uint16_t _VembComputeIpv4UdpChecksumNoPseudo(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame)
{
    uint32_t type = VEMB_HEADER_UDP;
    const uint32_t udp = _VembFindL4HeaderIpv4(Node, Frame, &type);
    return udp != 0 && type == VEMB_HEADER_UDP ? _VembComputeUdpChecksumNoPseudo(Frame, udp) : 0;
}
