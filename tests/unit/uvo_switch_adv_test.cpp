// The dummy packets of advanced switch rules: which packet a rule's lookups and tunnel type
// choose (every one of the 32 reached), the packets' shape, and the lookups written into a
// packet, a word past the packet's end refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adapters/module7/uvo_switch_adv.h"

namespace uvo_switch_adv_test {
namespace {

// A lookup of a protocol header type; Word set in full to Value when given.
uvo_adv_lkup_elem Lookup(uint32_t Type, int Word = -1, uint16_t Value = 0, uint16_t Mask = 0xFFFF)
{
    uvo_adv_lkup_elem l{};
    l.type = Type;
    if (Word >= 0) {
        // values and masks are in the packet's byte order
        const uint8_t value[2] = {static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value)};
        const uint8_t mask[2] = {static_cast<uint8_t>(Mask >> 8), static_cast<uint8_t>(Mask)};
        std::memcpy(&l.h_u[Word], value, 2);
        std::memcpy(&l.m_u[Word], mask, 2);
    }
    return l;
}

struct ChoiceCase {
    uint32_t tunnel;
    std::vector<uvo_adv_lkup_elem> lookups;
    uint8_t packet;
    uint8_t length;
};

const uvo_adv_lkup_elem V6 = Lookup(7);           // outer IPv6
const uvo_adv_lkup_elem InV6 = Lookup(8);         // inner IPv6
const uvo_adv_lkup_elem InUdp = Lookup(11);
const uvo_adv_lkup_elem Tcp = Lookup(9);
const uvo_adv_lkup_elem Vlan = Lookup(4);
const uvo_adv_lkup_elem Pppoe = Lookup(19);
const uvo_adv_lkup_elem L2tp = Lookup(20);
const uvo_adv_lkup_elem GtpNoPay = Lookup(18);

TEST(UvoDummyPacket, TheLookupsAndTunnelTypeChooseThePacket)
{
    const ChoiceCase cases[] = {
        {9, {V6, GtpNoPay}, 7, 72},        {9, {V6, InUdp, InV6}, 9, 132}, {9, {V6, InUdp}, 11, 112},
        {9, {V6, InV6}, 10, 144},          {9, {V6}, 12, 124},             {9, {GtpNoPay}, 8, 84},
        {9, {InUdp, InV6}, 13, 112},       {9, {InUdp}, 15, 92},           {9, {InV6}, 14, 124},
        {9, {}, 16, 104},                  {10, {V6}, 7, 72},              {10, {}, 8, 84},
        {2, {Tcp, InV6}, 26, 124},         {5, {Tcp}, 30, 104},            {8, {InV6}, 25, 112},
        {3, {}, 29, 92},                   {7, {Tcp, InV6}, 28, 116},      {7, {Tcp}, 32, 96},
        {7, {InV6}, 27, 104},              {7, {}, 31, 84},                {11, {Tcp, V6}, 31, 84},
        {0, {V6, InUdp, Vlan}, 17, 68},    {1, {V6, InUdp, Pppoe}, 1, 76}, {0, {V6, InUdp}, 18, 72},
        {0, {V6, Vlan}, 19, 80},           {0, {V6, Pppoe}, 2, 88},        {0, {V6, L2tp}, 5, 68},
        {0, {V6}, 20, 76},                 {0, {InUdp, Vlan}, 23, 48},     {0, {InUdp, Pppoe}, 3, 56},
        {0, {InUdp}, 24, 44},              {0, {Vlan, Tcp}, 21, 60},       {0, {Pppoe}, 4, 68},
        {0, {L2tp}, 6, 48},                {0, {Tcp}, 22, 56},             {12, {}, 22, 56},
        // Outer IPv6 told by an ethertype or a PPP protocol word matched in full only.
        {0, {Lookup(2, 0, 0x86DD)}, 20, 76},
        {0, {Lookup(2, 0, 0x86DD, 0x00FF)}, 22, 56},
        {0, {Lookup(19, 3, 0x0057)}, 2, 88},
        {0, {Lookup(19, 3, 0x0057, 0xFF00)}, 4, 68},
        {4, {Lookup(3, 0, 0x86DD)}, 25, 112},
    };
    bool reached[UVO_DUMMY_PACKETS + 1] = {};
    for (const ChoiceCase& c : cases) {
        const uvo_dummy_pkt* pkt =
            uvo_choose_dummy_packet(c.lookups.data(), static_cast<uint16_t>(c.lookups.size()), c.tunnel);
        ASSERT_NE(pkt, nullptr);
        EXPECT_EQ(pkt->number, c.packet) << "tunnel " << c.tunnel << ", " << c.lookups.size() << " lookups";
        EXPECT_EQ(pkt->length, c.length) << int(c.packet);
        reached[pkt->number] = true;
    }
    for (uint8_t n = 1; n <= UVO_DUMMY_PACKETS; n++) {
        EXPECT_TRUE(reached[n]) << "packet " << int(n);
    }
}

TEST(UvoDummyPacket, EveryPacketHoldsItsHeadersAndWords)
{
    EXPECT_EQ(uvo_dummy_packet(0), nullptr);
    EXPECT_EQ(uvo_dummy_packet(33), nullptr);
    for (uint8_t n = 1; n <= UVO_DUMMY_PACKETS; n++) {
        const uvo_dummy_pkt* pkt = uvo_dummy_packet(n);
        ASSERT_NE(pkt, nullptr);
        EXPECT_EQ(pkt->number, n);
        uint16_t mac = 1;
        EXPECT_TRUE(uvo_dummy_offset_of(pkt, 0, &mac) && mac == 0) << int(n);  // every packet starts with a MAC
        for (uint8_t i = 0; i < pkt->n_offsets; i++) {
            EXPECT_LT(pkt->offsets[i].offset, pkt->length) << int(n);
        }
        for (uint8_t i = 0; i < pkt->n_words; i++) {
            EXPECT_LE(pkt->words[i].offset + 2, pkt->length) << int(n);
        }
    }
}

TEST(UvoDummyPacket, LookupsAreMaskedIntoThePacket)
{
    const uvo_dummy_pkt* pkt = uvo_dummy_packet(22);  // IPv4 and TCP
    std::vector<uint8_t> elem(UVO_ADV_ELEM_HDR_SIZE + pkt->length, 0xEE);
    uvo_adv_lkup_elem mac = Lookup(0, 0, 0x0011);
    const uvo_adv_lkup_elem tcp = Lookup(9, 1, 0x1234, 0x00FF);  // the low byte of the destination port
    const uvo_adv_lkup_elem both[] = {mac, tcp};
    ASSERT_EQ(uvo_write_lookups_to_packet(both, 2, elem.data(), pkt), 0);
    const uint8_t* p = elem.data() + UVO_ADV_ELEM_HDR_SIZE;
    EXPECT_EQ(elem[14] | elem[15] << 8, 56);
    EXPECT_EQ(p[0], 0x00);
    EXPECT_EQ(p[1], 0x11);
    EXPECT_EQ(p[12], 0x08);  // the packet's own words stay
    EXPECT_EQ(p[13], 0x00);
    EXPECT_EQ(p[14], 0x45);
    EXPECT_EQ(p[34 + 2], 0x00);  // the masked-out byte keeps the packet's
    EXPECT_EQ(p[34 + 3], 0x34);
    EXPECT_EQ(p[46], 0x50);
    EXPECT_EQ(elem[0], 0xEE);  // the element header is the caller's
}

TEST(UvoDummyPacket, AWordPastThePacketOrAMissingHeaderIsRefused)
{
    struct Case {
        uint8_t packet;
        uint32_t type;
        int word;
        int status;
    };
    const Case cases[] = {
        {7, 18, 4, 0},    // GTP at 62 of 72 bytes: word 4 ends at 72
        {7, 18, 5, -1},   // word 5 would end at 74
        {5, 20, 6, 0},    // L2TPv3 at 54 of 68 bytes
        {5, 20, 7, -1},
        {6, 20, 6, 0},    // L2TPv3 at 34 of 48 bytes
        {6, 20, 7, -1},
        {22, 7, 0, -1},   // no IPv6 header in an IPv4 packet
        {22, 21, 0, -1},  // no such protocol type
    };
    for (const Case& c : cases) {
        const uvo_dummy_pkt* pkt = uvo_dummy_packet(c.packet);
        std::vector<uint8_t> elem(UVO_ADV_ELEM_HDR_SIZE + pkt->length + 8, 0);
        const uvo_adv_lkup_elem l = Lookup(c.type, c.word, 0xABCD);
        EXPECT_EQ(uvo_write_lookups_to_packet(&l, 1, elem.data(), pkt), c.status)
            << "packet " << int(c.packet) << " type " << c.type << " word " << c.word;
        EXPECT_EQ(elem[UVO_ADV_ELEM_HDR_SIZE + pkt->length], 0);  // nothing written past the packet
    }
}

}  // namespace
}  // namespace uvo_switch_adv_test
