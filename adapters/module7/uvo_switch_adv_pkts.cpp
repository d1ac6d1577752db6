// The 32 dummy packets of advanced switch rules, as data: each packet's length, where its
// protocol headers start and its non-zero big-endian words; and the choice of the packet a
// rule's lookups and tunnel type need.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "adapters/module7/uvo_switch_adv.h"

namespace {

constexpr uvo_dummy_pkt uvo_dummy_pkts[UVO_DUMMY_PACKETS] = {
    {1, 76, 6, {{0, 0}, {4, 12}, {2, 16}, {19, 18}, {7, 26}, {11, 66}},
     9, {{12, 0x8100}, {16, 0x8864}, {18, 0x1100}, {22, 0x002A}, {24, 0x0057}, {26, 0x6000}, {30, 0x0008},
      {32, 0x1100}, {70, 0x0008}}},
    {2, 88, 6, {{0, 0}, {4, 12}, {2, 16}, {19, 18}, {7, 26}, {9, 66}},
     9, {{12, 0x8100}, {16, 0x8864}, {18, 0x1100}, {22, 0x002A}, {24, 0x0057}, {26, 0x6000}, {30, 0x0014},
      {32, 0x0600}, {78, 0x5000}}},
    {3, 56, 6, {{0, 0}, {4, 12}, {2, 16}, {19, 18}, {5, 26}, {11, 46}},
     10, {{12, 0x8100}, {16, 0x8864}, {18, 0x1100}, {22, 0x0016}, {24, 0x0021}, {26, 0x4500}, {28, 0x001C},
      {30, 0x0001}, {34, 0x0011}, {50, 0x0008}}},
    {4, 68, 6, {{0, 0}, {4, 12}, {2, 16}, {19, 18}, {5, 26}, {9, 46}},
     10, {{12, 0x8100}, {16, 0x8864}, {18, 0x1100}, {22, 0x0016}, {24, 0x0021}, {26, 0x4500}, {28, 0x0028},
      {30, 0x0001}, {34, 0x0006}, {58, 0x5000}}},
    {5, 68, 4, {{0, 0}, {2, 12}, {7, 14}, {20, 54}},
     4, {{12, 0x86DD}, {14, 0x6000}, {18, 0x000C}, {20, 0x7340}}},
    {6, 48, 4, {{0, 0}, {2, 12}, {5, 14}, {20, 34}},
     5, {{12, 0x0800}, {14, 0x4500}, {16, 0x0020}, {20, 0x4000}, {22, 0x4073}}},
    {7, 72, 4, {{0, 0}, {7, 14}, {10, 54}, {18, 62}},
     8, {{12, 0x86DD}, {14, 0x6000}, {18, 0x006C}, {20, 0x1100}, {54, 0x0868}, {56, 0x0868}, {62, 0x3000},
      {64, 0x0028}}},
    {8, 84, 4, {{0, 0}, {5, 14}, {10, 34}, {18, 42}},
     15, {{12, 0x0800}, {14, 0x4500}, {16, 0x0044}, {20, 0x4000}, {22, 0x4011}, {34, 0x0868}, {36, 0x0868},
      {42, 0x34FF}, {44, 0x0028}, {52, 0x0085}, {54, 0x0200}, {62, 0x4500}, {64, 0x0014}, {68, 0x4000},
      {70, 0x4000}}},
    {9, 132, 6, {{0, 0}, {7, 14}, {10, 54}, {17, 62}, {8, 82}, {11, 122}},
     14, {{12, 0x86DD}, {14, 0x6000}, {18, 0x004C}, {20, 0x1100}, {56, 0x0868}, {58, 0x004C}, {62, 0x34FF},
      {64, 0x003C}, {72, 0x0085}, {74, 0x0200}, {82, 0x6000}, {86, 0x0008}, {88, 0x1100}, {126, 0x0008}}},
    {10, 144, 6, {{0, 0}, {7, 14}, {10, 54}, {17, 62}, {8, 82}, {9, 122}},
     14, {{12, 0x86DD}, {14, 0x6000}, {18, 0x0058}, {20, 0x1100}, {56, 0x0868}, {58, 0x0058}, {62, 0x34FF},
      {64, 0x0048}, {72, 0x0085}, {74, 0x0200}, {82, 0x6000}, {86, 0x0014}, {88, 0x0600}, {134, 0x5000}}},
    {11, 112, 6, {{0, 0}, {7, 14}, {10, 54}, {17, 62}, {6, 82}, {11, 102}},
     14, {{12, 0x86DD}, {14, 0x6000}, {18, 0x0038}, {20, 0x1100}, {56, 0x0868}, {58, 0x0038}, {62, 0x34FF},
      {64, 0x0028}, {72, 0x0085}, {74, 0x0200}, {82, 0x4500}, {84, 0x001C}, {90, 0x0011}, {106, 0x0008}}},
    {12, 124, 6, {{0, 0}, {7, 14}, {10, 54}, {17, 62}, {6, 82}, {9, 102}},
     14, {{12, 0x86DD}, {14, 0x6000}, {18, 0x0044}, {20, 0x1100}, {56, 0x0868}, {58, 0x0044}, {62, 0x34FF},
      {64, 0x0034}, {72, 0x0085}, {74, 0x0200}, {82, 0x4500}, {84, 0x0028}, {90, 0x0006}, {114, 0x5000}}},
    {13, 112, 6, {{0, 0}, {5, 14}, {10, 34}, {17, 42}, {8, 62}, {11, 102}},
     14, {{12, 0x0800}, {14, 0x4500}, {16, 0x0060}, {22, 0x0011}, {36, 0x0868}, {38, 0x004C}, {42, 0x34FF},
      {44, 0x003C}, {52, 0x0085}, {54, 0x0200}, {62, 0x6000}, {66, 0x0008}, {68, 0x1100}, {106, 0x0008}}},
    {14, 124, 6, {{0, 0}, {5, 14}, {10, 34}, {17, 42}, {8, 62}, {9, 102}},
     14, {{12, 0x0800}, {14, 0x4500}, {16, 0x006C}, {22, 0x0011}, {36, 0x0868}, {38, 0x0058}, {42, 0x34FF},
      {44, 0x0048}, {52, 0x0085}, {54, 0x0200}, {62, 0x6000}, {66, 0x0014}, {68, 0x0600}, {114, 0x5000}}},
    {15, 92, 6, {{0, 0}, {5, 14}, {10, 34}, {17, 42}, {6, 62}, {11, 82}},
     14, {{12, 0x0800}, {14, 0x4500}, {16, 0x004C}, {22, 0x0011}, {36, 0x0868}, {38, 0x0038}, {42, 0x34FF},
      {44, 0x0028}, {52, 0x0085}, {54, 0x0200}, {62, 0x4500}, {64, 0x001C}, {70, 0x0011}, {86, 0x0008}}},
    {16, 104, 6, {{0, 0}, {5, 14}, {10, 34}, {17, 42}, {6, 62}, {9, 82}},
     14, {{12, 0x0800}, {14, 0x4500}, {16, 0x0058}, {22, 0x0011}, {36, 0x0868}, {38, 0x0044}, {42, 0x34FF},
      {44, 0x0034}, {52, 0x0085}, {54, 0x0200}, {62, 0x4500}, {64, 0x0028}, {70, 0x0006}, {94, 0x5000}}},
    {17, 68, 5, {{0, 0}, {4, 12}, {2, 16}, {7, 18}, {11, 58}},
     6, {{12, 0x8100}, {16, 0x86DD}, {18, 0x6000}, {22, 0x0008}, {24, 0x1100}, {62, 0x0008}}},
    {18, 72, 4, {{0, 0}, {2, 12}, {7, 14}, {11, 54}},
     5, {{12, 0x86DD}, {14, 0x6000}, {18, 0x0010}, {20, 0x1100}, {58, 0x0010}}},
    {19, 80, 5, {{0, 0}, {4, 12}, {2, 16}, {7, 18}, {9, 58}},
     6, {{12, 0x8100}, {16, 0x86DD}, {18, 0x6000}, {22, 0x0014}, {24, 0x0600}, {70, 0x5000}}},
    {20, 76, 4, {{0, 0}, {2, 12}, {7, 14}, {9, 54}},
     5, {{12, 0x86DD}, {14, 0x6000}, {18, 0x0014}, {20, 0x0600}, {66, 0x5000}}},
    {21, 60, 5, {{0, 0}, {4, 12}, {2, 16}, {5, 18}, {9, 38}},
     7, {{12, 0x8100}, {16, 0x0800}, {18, 0x4500}, {20, 0x0028}, {22, 0x0001}, {26, 0x0006}, {50, 0x5000}}},
    {22, 56, 4, {{0, 0}, {2, 12}, {5, 14}, {9, 34}},
     6, {{12, 0x0800}, {14, 0x4500}, {16, 0x0028}, {18, 0x0001}, {22, 0x0006}, {46, 0x5000}}},
    {23, 48, 5, {{0, 0}, {4, 12}, {2, 16}, {5, 18}, {11, 38}},
     7, {{12, 0x8100}, {16, 0x0800}, {18, 0x4500}, {20, 0x001C}, {22, 0x0001}, {26, 0x0011}, {42, 0x0008}}},
    {24, 44, 4, {{0, 0}, {2, 12}, {5, 14}, {11, 34}},
     6, {{12, 0x0800}, {14, 0x4500}, {16, 0x001C}, {18, 0x0001}, {22, 0x0011}, {38, 0x0008}}},
    {25, 112, 11, {{0, 0}, {2, 12}, {5, 14}, {10, 34}, {13, 42}, {14, 42}, {15, 42}, {1, 50}, {3, 62}, {8, 64},
      {11, 104}},
     13, {{12, 0x0800}, {14, 0x4500}, {16, 0x0062}, {18, 0x0001}, {22, 0x0011}, {36, 0x12B5}, {38, 0x004E},
      {44, 0x6558}, {62, 0x86DD}, {64, 0x6000}, {68, 0x0008}, {70, 0x1140}, {108, 0x0008}}},
    {26, 124, 11, {{0, 0}, {2, 12}, {5, 14}, {10, 34}, {13, 42}, {14, 42}, {15, 42}, {1, 50}, {3, 62}, {8, 64},
      {9, 104}},
     14, {{12, 0x0800}, {14, 0x4500}, {16, 0x006E}, {18, 0x0001}, {22, 0x4011}, {36, 0x12B5}, {38, 0x005A},
      {44, 0x6558}, {62, 0x86DD}, {64, 0x6000}, {68, 0x0008}, {70, 0x0640}, {116, 0x5002}, {118, 0x2000}}},
    {27, 104, 8, {{0, 0}, {2, 12}, {5, 14}, {16, 34}, {1, 42}, {3, 54}, {8, 56}, {11, 96}},
     11, {{12, 0x0800}, {14, 0x4500}, {16, 0x005A}, {22, 0x002F}, {34, 0x8000}, {36, 0x6558}, {54, 0x86DD},
      {56, 0x6000}, {60, 0x0008}, {62, 0x1140}, {100, 0x0008}}},
    {28, 116, 8, {{0, 0}, {2, 12}, {5, 14}, {16, 34}, {1, 42}, {3, 54}, {8, 56}, {9, 96}},
     12, {{12, 0x0800}, {14, 0x4500}, {16, 0x0066}, {22, 0x002F}, {34, 0x8000}, {36, 0x6558}, {54, 0x86DD},
      {56, 0x6000}, {60, 0x0008}, {62, 0x0640}, {108, 0x5002}, {110, 0x2000}}},
    {29, 92, 11, {{0, 0}, {2, 12}, {5, 14}, {10, 34}, {13, 42}, {14, 42}, {15, 42}, {1, 50}, {3, 62}, {6, 64},
      {11, 84}},
     14, {{12, 0x0800}, {14, 0x4500}, {16, 0x004E}, {18, 0x0001}, {22, 0x0011}, {36, 0x12B5}, {38, 0x003A},
      {44, 0x6558}, {62, 0x0800}, {64, 0x4500}, {66, 0x001C}, {68, 0x0001}, {72, 0x0011}, {88, 0x0008}}},
    {30, 104, 11, {{0, 0}, {2, 12}, {5, 14}, {10, 34}, {13, 42}, {14, 42}, {15, 42}, {1, 50}, {3, 62}, {6, 64},
      {9, 84}},
     15, {{12, 0x0800}, {14, 0x4500}, {16, 0x005A}, {18, 0x0001}, {22, 0x4011}, {36, 0x12B5}, {38, 0x0046},
      {44, 0x6558}, {62, 0x0800}, {64, 0x4500}, {66, 0x0028}, {68, 0x0001}, {72, 0x4006}, {96, 0x5002},
      {98, 0x2000}}},
    {31, 84, 8, {{0, 0}, {2, 12}, {5, 14}, {16, 34}, {1, 42}, {3, 54}, {6, 56}, {11, 76}},
     11, {{12, 0x0800}, {14, 0x4500}, {16, 0x003E}, {22, 0x002F}, {34, 0x8000}, {36, 0x6558}, {54, 0x0800},
      {56, 0x4500}, {58, 0x0014}, {64, 0x0011}, {80, 0x0008}}},
    {32, 96, 8, {{0, 0}, {2, 12}, {5, 14}, {16, 34}, {1, 42}, {3, 54}, {6, 56}, {9, 76}},
     12, {{12, 0x0800}, {14, 0x4500}, {16, 0x003E}, {22, 0x002F}, {34, 0x8000}, {36, 0x6558}, {54, 0x0800},
      {56, 0x4500}, {58, 0x0014}, {64, 0x0006}, {88, 0x5002}, {90, 0x2000}}},
};

static_assert(std::all_of(std::begin(uvo_dummy_pkts), std::end(uvo_dummy_pkts),
                          [](const uvo_dummy_pkt& p) { return p.length <= UVO_DUMMY_MAX_LEN; }));

// Protocol header types of the lookups (those the choice looks at).
enum : uint32_t {
    OUTER_ETYPE = 2,
    INNER_ETYPE = 3,
    VLAN = 4,
    OUTER_IPV6 = 7,
    INNER_IPV6 = 8,
    TCP = 9,
    INNER_UDP = 11,
    GTP_NO_PAY = 18,
    PPPOE = 19,
    L2TPV3 = 20,
};
constexpr uint16_t ETH_P_IPV6 = 0x86DD;
constexpr uint16_t PPP_IPV6 = 0x0057;  // the PPP protocol word that carries IPv6

// A lookup value as the packet holds it: big-endian.
uint16_t InPacketOrder(uint16_t value)
{
    uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    uint16_t raw = 0;
    std::memcpy(&raw, bytes, sizeof(raw));
    return raw;
}

bool Matches(const uvo_adv_lkup_elem& l, uint8_t word, uint16_t value)
{
    return l.m_u[word] == 0xFFFF && l.h_u[word] == InPacketOrder(value);
}

struct Marks {
    bool outer_ipv6 = false;
    bool inner_ipv6 = false;
    bool vlan = false;
    bool tcp = false;
    bool inner_udp = false;
    bool gtp_no_pay = false;
    bool pppoe = false;
    bool l2tpv3 = false;
};

Marks MarksOf(const uvo_adv_lkup_elem* lkups, uint16_t count)
{
    Marks m;
    for (uint16_t i = 0; i < count; i++) {
        const uvo_adv_lkup_elem& l = lkups[i];
        m.outer_ipv6 = m.outer_ipv6 || (l.type == OUTER_ETYPE && Matches(l, 0, ETH_P_IPV6)) ||
                       l.type == OUTER_IPV6 || (l.type == PPPOE && Matches(l, 3, PPP_IPV6));
        m.inner_ipv6 = m.inner_ipv6 || (l.type == INNER_ETYPE && Matches(l, 0, ETH_P_IPV6)) || l.type == INNER_IPV6;
        m.vlan = m.vlan || l.type == VLAN;
        m.tcp = m.tcp || l.type == TCP;
        m.inner_udp = m.inner_udp || l.type == INNER_UDP;
        m.gtp_no_pay = m.gtp_no_pay || l.type == GTP_NO_PAY;
        m.pppoe = m.pppoe || l.type == PPPOE;
        m.l2tpv3 = m.l2tpv3 || l.type == L2TPV3;
    }
    return m;
}

uint8_t PacketNumber(const Marks& m, uint32_t tun)
{
    switch (tun) {
    case 9:  // GTP-U
        if (m.outer_ipv6) {
            return m.gtp_no_pay ? 7 : m.inner_udp ? (m.inner_ipv6 ? 9 : 11) : (m.inner_ipv6 ? 10 : 12);
        }
        return m.gtp_no_pay ? 8 : m.inner_udp ? (m.inner_ipv6 ? 13 : 15) : (m.inner_ipv6 ? 14 : 16);
    case 10:  // GTP without payload
        return m.outer_ipv6 ? 7 : 8;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:  // UDP tunnels
        return m.tcp ? (m.inner_ipv6 ? 26 : 30) : (m.inner_ipv6 ? 25 : 29);
    case 7:  // NVGRE
        return m.tcp ? (m.inner_ipv6 ? 28 : 32) : (m.inner_ipv6 ? 27 : 31);
    case 11:
        return 31;
    default:
        break;
    }
    if (m.outer_ipv6) {
        if (m.inner_udp) {
            return m.vlan ? 17 : m.pppoe ? 1 : 18;
        }
        return m.vlan ? 19 : m.pppoe ? 2 : m.l2tpv3 ? 5 : 20;
    }
    if (m.inner_udp) {
        return m.vlan ? 23 : m.pppoe ? 3 : 24;
    }
    return m.vlan ? 21 : m.pppoe ? 4 : m.l2tpv3 ? 6 : 22;
}

}  // namespace

const uvo_dummy_pkt* uvo_dummy_packet(uint8_t number)
{
    return number >= 1 && number <= UVO_DUMMY_PACKETS ? &uvo_dummy_pkts[number - 1] : nullptr;
}

bool uvo_dummy_offset_of(const uvo_dummy_pkt* pkt, uint32_t type, uint16_t* offset)
{
    for (uint8_t i = 0; i < pkt->n_offsets; i++) {
        if (pkt->offsets[i].type == type) {
            *offset = pkt->offsets[i].offset;
            return true;
        }
    }
    return false;
}

const uvo_dummy_pkt* uvo_choose_dummy_packet(const uvo_adv_lkup_elem* lkups, uint16_t count, uint32_t tun_type)
{
    return uvo_dummy_packet(PacketNumber(MarksOf(lkups, lkups != nullptr ? count : 0), tun_type));
}

int uvo_write_lookups_to_packet(const uvo_adv_lkup_elem* lkups, uint16_t count, uint8_t* elem,
                                const uvo_dummy_pkt* pkt)
{
    uint8_t* packet = elem + UVO_ADV_ELEM_HDR_SIZE;
    std::memset(packet, 0, pkt->length);
    for (uint8_t i = 0; i < pkt->n_words; i++) {
        packet[pkt->words[i].offset] = static_cast<uint8_t>(pkt->words[i].value >> 8);
        packet[pkt->words[i].offset + 1] = static_cast<uint8_t>(pkt->words[i].value);
    }
    for (uint16_t i = 0; i < count; i++) {
        const uvo_adv_lkup_elem& l = lkups[i];
        uint16_t at = 0;
        if (l.type >= UVO_PROTOCOL_LAST || !uvo_dummy_offset_of(pkt, l.type, &at)) {
            return UVO_ERR_PARAM;
        }
        const uint8_t words = std::min<uint8_t>(uvo_protocol_header_len(l.type) / 2, UVO_MAX_LKUP_WORDS);
        for (uint8_t j = 0; j < words; j++) {
            if (l.m_u[j] == 0) {
                continue;
            }
            // Some headers sit so close to the packet's end that their last words do not fit.
            const size_t word_at = size_t{at} + 2u * j;
            if (word_at + 2 > pkt->length) {
                return UVO_ERR_PARAM;
            }
            uint16_t old = 0;
            std::memcpy(&old, packet + word_at, sizeof(old));
            const uint16_t now = static_cast<uint16_t>((l.h_u[j] & l.m_u[j]) | (old & ~l.m_u[j]));
            std::memcpy(packet + word_at, &now, sizeof(now));
        }
    }
    const uint16_t len = pkt->length;
    std::memcpy(elem + 14, &len, sizeof(len));
    return UVO_SUCCESS;
}
