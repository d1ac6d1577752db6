// The common admin-command builders of the `qorv` layer against a recording firmware on
// the admin ring: one table of every builder (opcode, flags, parameter bytes, the buffer
// sent, and the response fields copied back), one table of the refusals that send
// nothing, and the rules that depend on sizes, versions or the MAC type.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_register.h"
#include "tests/unit/qorv_fake_device.h"

namespace qorv_commands_test {
namespace {

using qorvtest::FakeDevice;

// A value at a descriptor byte offset, 1, 2 or 4 bytes wide.
struct Field {
    size_t Offset;
    uint8_t Width;
    uint32_t Value;
};
Field B8(size_t Offset, uint32_t Value) { return {Offset, 1, Value}; }
Field B16(size_t Offset, uint32_t Value) { return {Offset, 2, Value}; }
Field B32(size_t Offset, uint32_t Value) { return {Offset, 4, Value}; }

void Apply(uint8_t* Bytes, const std::vector<Field>& Fields)
{
    for (const Field& field : Fields) {
        std::memcpy(Bytes + field.Offset, &field.Value, field.Width);
    }
}

std::vector<uint8_t> Pattern(size_t Length, uint8_t Seed)
{
    std::vector<uint8_t> bytes(Length);
    for (size_t i = 0; i < Length; i++) {
        bytes[i] = static_cast<uint8_t>(Seed + i);
    }
    return bytes;
}

constexpr uint16_t DIRECT = QORV_AQ_FLAG_SI;
constexpr uint16_t BUF_IN = QORV_AQ_FLAG_SI | QORV_AQ_FLAG_BUF | QORV_AQ_FLAG_RD;
constexpr uint16_t BUF_OUT = QORV_AQ_FLAG_SI | QORV_AQ_FLAG_BUF;

struct BuilderCase {
    const char* Name;
    std::function<qorv_status(qorv_hw*)> Call;
    uint16_t Opcode;
    uint16_t Flags;
    std::vector<Field> Request;  // bytes 8-31; every other byte there is 0
    std::vector<uint8_t> Sent;   // the buffer as the firmware got it (empty: none)
    std::vector<Field> Reply;    // what the firmware writes into the descriptor
    std::vector<uint8_t> ReplyData;
    std::function<void()> Expect;  // the outputs the builder copied
};

class QorvCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Device.Prepare(Hw);
        Hw.mac_type = QORV_MAC_RUNDAL;
        Hw.aq.api_maj_ver = 1;
        Hw.aq.api_min_ver = 9;
        Hw.aq.fw_maj_ver = 7;
        qorv_adminq_init_regs(&Hw);
        Hw.aq.asq_cmd_timeout = QORV_ASQ_CMD_TIMEOUT;
        ASSERT_EQ(qorv_init_asq(&Hw), QORV_STATUS_SUCCESS);
    }
    void TearDown() override
    {
        qorv_shutdown_asq(&Hw);
        EXPECT_TRUE(Device.DmaLive.empty());
    }

    void Run(const BuilderCase& c)
    {
        Device.Commands.clear();
        Device.Firmware = [&c](qorv_aq_desc& desc, std::vector<uint8_t>& data) {
            Apply(reinterpret_cast<uint8_t*>(&desc), c.Reply);
            if (!c.ReplyData.empty()) {
                data = c.ReplyData;
            }
        };
        ASSERT_EQ(c.Call(&Hw), QORV_STATUS_SUCCESS) << c.Name;
        ASSERT_EQ(Device.Commands.size(), 1u) << c.Name;
        const qorv_aq_desc& sent = Device.Commands[0].Desc;
        EXPECT_EQ(sent.opcode, c.Opcode) << c.Name;
        EXPECT_EQ(sent.flags, c.Flags) << c.Name;
        std::array<uint8_t, 32> expected{};
        Apply(expected.data(), c.Request);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&sent);
        // With a buffer, bytes 24-31 hold its device address.
        const size_t end = (sent.flags & QORV_AQ_FLAG_BUF) != 0 ? 24 : 32;
        for (size_t byte = 8; byte < end; byte++) {
            EXPECT_EQ(bytes[byte], expected[byte]) << c.Name << " byte " << byte;
        }
        EXPECT_EQ(Device.Commands[0].Data, c.Sent) << c.Name;
        if (c.Expect) {
            c.Expect();
        }
    }

    FakeDevice Device;
    qorv_hw Hw{};
};

TEST_F(QorvCommandsTest, EveryBuilderFillsItsDescriptorAndCopiesItsReply)
{
    // Outputs and buffers the builders are handed.
    uint16_t u16[5] = {};
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    uint8_t u8 = 0;
    bool flag = false;
    qorv_control_filter_stats stats{};
    std::vector<uint8_t> buffer(4096);
    qorv_vsi_context vsi{};
    const auto fill = [&](size_t Length, uint8_t Seed) {
        const std::vector<uint8_t> pattern = Pattern(Length, Seed);
        std::copy(pattern.begin(), pattern.end(), buffer.begin());
        return buffer.data();
    };
    const auto bufferIs = [&](size_t Length, uint8_t Seed) {
        return [&, Length, Seed] { EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + Length),
                                             Pattern(Length, Seed)); };
    };
    const uint8_t mac[6] = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    uint8_t filters[2 * 128] = {};
    qorv_aqc_macvlan_element macvlans[2] = {};
    macvlans[1].mac_addr[0] = 0x01;  // multicast
    uint16_t mirrors[2] = {0x0101, 0x0202};
    const qorv_driver_version version = {1, 2, 3, 4, {'v', 'o', 'r', 'n', 0x80, 'x'}};

    const std::vector<BuilderCase> cases = {
        // ---- identity, registers
        {"get firmware version",
         [&](qorv_hw* hw) { return qorv_aq_get_firmware_version(hw, &u16[0], &u16[1], &u32, &u16[2], &u16[3], nullptr); },
         0x0001, DIRECT, {}, {}, {B32(20, 0xB1B2B3B4), B16(24, 5), B16(26, 3), B16(28, 1), B16(30, 1)}, {},
         [&] {
             EXPECT_EQ(u32, 0xB1B2B3B4u);
             EXPECT_EQ(u16[0], 5);
             EXPECT_EQ(u16[1], 3);
             EXPECT_EQ(u16[2], 1);
             EXPECT_EQ(u16[3], 2) << "API 1.1 on firmware 5.3 is 1.2";
         }},
        {"send driver version", [&](qorv_hw* hw) { return qorv_aq_send_driver_version(hw, &version, nullptr); },
         0x0002, BUF_IN, {B8(16, 1), B8(17, 2), B8(18, 3), B8(19, 4)}, {'v', 'o', 'r', 'n'}, {}, {}, nullptr},
        {"set PF context", [&](qorv_hw* hw) { return qorv_aq_set_pf_context(hw, 7, nullptr); }, 0x0004, DIRECT,
         {B8(16, 7)}, {}, {}, {}, nullptr},
        {"debug read register", [&](qorv_hw* hw) { return qorv_aq_debug_read_register(hw, 0x1C0480, &u64, nullptr); },
         0xFF03, DIRECT, {B32(20, 0x1C0480)}, {}, {B32(24, 1), B32(28, 2)}, {},
         [&] { EXPECT_EQ(u64, 0x100000002u); }},
        {"debug write register",
         [&](qorv_hw* hw) { return qorv_aq_debug_write_register(hw, 0xB8120, 0x1122334455667788, nullptr); }, 0xFF04,
         DIRECT, {B32(20, 0xB8120), B32(24, 0x11223344), B32(28, 0x55667788)}, {}, {}, {}, nullptr},
        {"debug modify register",
         [&](qorv_hw* hw) { return qorv_aq_debug_modify_register(hw, 0x9C000, 0xF0, 0x0F, &u32, nullptr); }, 0xFF07,
         DIRECT, {B32(16, 0x9C000), B32(24, 0xF0), B32(28, 0x0F)}, {}, {B32(20, 0xABCD)}, {},
         [&] { EXPECT_EQ(u32, 0xABCDu); }},
        {"receive control read", [&](qorv_hw* hw) { return qorv_aq_rx_ctl_read_register(hw, 0x1C0AC0, &u32, nullptr); },
         0x0206, DIRECT, {B32(20, 0x1C0AC0)}, {}, {B32(28, 0x77)}, {}, [&] { EXPECT_EQ(u32, 0x77u); }},
        {"receive control write", [&](qorv_hw* hw) { return qorv_aq_rx_ctl_write_register(hw, 0x246280, 2, nullptr); },
         0x0207, DIRECT, {B32(20, 0x246280), B32(28, 2)}, {}, {}, {}, nullptr},
        // ---- MAC addresses, wake-on-LAN, proxy
        {"MAC address read", [&](qorv_hw* hw) { return qorv_aq_mac_address_read(hw, &u16[0], fill(24, 0), nullptr); },
         0x0107, BUF_OUT, {}, Pattern(24, 0), {B16(16, 0x50)}, Pattern(24, 0x90),
         [&] {
             EXPECT_EQ(u16[0], 0x50);
             EXPECT_EQ(buffer[12], 0x9C);
         }},
        {"MAC address write", [&](qorv_hw* hw) { return qorv_aq_mac_address_write(hw, 0xC000, mac, nullptr); }, 0x0108,
         DIRECT, {B16(16, 0xC000), B16(18, 0x001B), B32(20, 0x21AABBCC)}, {}, {}, {}, nullptr},
        {"ARP proxy", [&](qorv_hw* hw) { return qorv_aq_set_arp_proxy_config(hw, fill(20, 1), nullptr); }, 0x0104,
         BUF_IN, {}, Pattern(20, 1), {}, {}, nullptr},
        {"NS proxy entry", [&](qorv_hw* hw) { return qorv_aq_set_ns_proxy_table_entry(hw, fill(60, 2), nullptr); },
         0x0105, BUF_IN, {}, Pattern(60, 2), {}, {}, nullptr},
        {"wake-on-LAN filter",
         [&](qorv_hw* hw) { return qorv_aq_set_wol_filter(hw, 3, fill(144, 3), true, true, true, true, nullptr); },
         0x0120, BUF_IN, {B16(16, 3), B16(18, 0xE000), B16(20, 0xC000)}, Pattern(144, 3), {}, {}, nullptr},
        {"wake reason", [&](qorv_hw* hw) { return qorv_aq_get_wake_event_reason(hw, &u16[0], nullptr); }, 0x0121,
         DIRECT, {}, {}, {B16(18, 0x0102)}, {}, [&] { EXPECT_EQ(u16[0], 0x0102); }},
        {"clear wake-on-LAN filters", [&](qorv_hw* hw) { return qorv_aq_clear_all_wol_filters(hw, nullptr); }, 0x025E,
         DIRECT, {}, {}, {}, {}, nullptr},
        // ---- switch, VSI, VEB, port virtualizer
        {"get switch configuration",
         [&](qorv_hw* hw) {
             u16[0] = 5;
             return qorv_aq_get_switch_config(hw, fill(600, 4), 600, &u16[0], nullptr);
         },
         0x0200, BUF_OUT | QORV_AQ_FLAG_LB, {B16(16, 5)}, Pattern(600, 4), {B16(16, 0x22)}, Pattern(600, 5),
         [&] {
             EXPECT_EQ(u16[0], 0x22);
             bufferIs(600, 5)();
         }},
        {"add statistics", [&](qorv_hw* hw) { return qorv_aq_add_statistics(hw, 0x10, 0x20, &u16[0], nullptr); },
         0x0201, DIRECT, {B16(16, 0x10), B16(18, 0x20)}, {}, {B16(20, 9)}, {}, [&] { EXPECT_EQ(u16[0], 9); }},
        {"remove statistics", [&](qorv_hw* hw) { return qorv_aq_remove_statistics(hw, 0x10, 0x20, 9, nullptr); },
         0x0202, DIRECT, {B16(16, 0x10), B16(18, 0x20), B16(20, 9)}, {}, {}, {}, nullptr},
        {"port parameters", [&](qorv_hw* hw) { return qorv_aq_set_port_parameters(hw, 0x1, 0x33, true, true, nullptr); },
         0x0203, DIRECT, {B16(16, 0x7), B16(18, 0x33)}, {}, {}, {}, nullptr},
        {"switch resources",
         [&](qorv_hw* hw) { return qorv_aq_get_switch_resource_alloc(hw, &u8, fill(32, 6), 2, nullptr); }, 0x0204,
         BUF_OUT, {}, Pattern(32, 6), {B8(16, 2)}, {}, [&] { EXPECT_EQ(u8, 2); }},
        {"set switch configuration",
         [&](qorv_hw* hw) {
             hw->flags = QORV_HW_FLAG_SWITCH_TAGS;
             hw->switch_tag = 0x11;
             hw->first_tag = 0x22;
             hw->second_tag = 0x33;
             return qorv_aq_set_switch_config(hw, 0x1, 0x2, 3, nullptr);
         },
         0x0205, DIRECT, {B16(16, 1), B16(18, 2), B16(20, 0x11), B16(22, 0x22), B16(24, 0x33), B8(26, 3)}, {}, {}, {},
         nullptr},
        {"add VSI",
         [&](qorv_hw* hw) {
             vsi = {};
             vsi.uplink_seid = 0x200;
             vsi.connection_type = 1;
             vsi.vf_num = 4;
             vsi.flags = 0x10;
             vsi.info[127] = 0x7F;
             return qorv_aq_add_vsi(hw, &vsi, nullptr);
         },
         0x0210, BUF_IN, {B16(16, 0x200), B8(18, 1), B8(20, 4), B16(22, 0x10)},
         [] {
             std::vector<uint8_t> info(128);
             info[127] = 0x7F;
             return info;
         }(),
         {B16(16, 0x300), B16(18, 5), B16(20, 7), B16(22, 9)}, {},
         [&] {
             EXPECT_EQ(vsi.seid, 0x300);
             EXPECT_EQ(vsi.vsi_number, 5);
             EXPECT_EQ(vsi.vsis_allocated, 7);
             EXPECT_EQ(vsi.vsis_unallocated, 9);
         }},
        {"get VSI parameters",
         [&](qorv_hw* hw) {
             vsi = {};
             vsi.seid = 0x300;
             return qorv_aq_get_vsi_params(hw, &vsi, nullptr);
         },
         0x0212, BUF_OUT, {B16(16, 0x300)}, std::vector<uint8_t>(128), {B16(18, 6), B16(20, 7), B16(22, 8)},
         Pattern(128, 7),
         [&] {
             EXPECT_EQ(vsi.vsi_number, 6);
             EXPECT_EQ(vsi.vsis_unallocated, 8);
             EXPECT_EQ(vsi.info[1], 8);
         }},
        {"add port virtualizer", [&](qorv_hw* hw) { return qorv_aq_add_pvirt(hw, 0x1, 0x10, 0x20, &u16[0], nullptr); },
         0x0220, DIRECT, {B16(16, 1), B16(18, 0x10), B16(20, 0x20)}, {}, {B16(16, 0x44)}, {},
         [&] { EXPECT_EQ(u16[0], 0x44); }},
        {"add VEB",
         [&](qorv_hw* hw) { return qorv_aq_add_veb(hw, 0x10, 0x20, 3, true, &u16[0], false, nullptr); }, 0x0230,
         DIRECT, {B16(16, 0x10), B16(18, 0x20), B16(20, 0x12), B8(22, 3)}, {}, {B16(24, 0x55)}, {},
         [&] { EXPECT_EQ(u16[0], 0x55); }},
        {"add floating VEB", [&](qorv_hw* hw) { return qorv_aq_add_veb(hw, 0, 0, 0, false, nullptr, true, nullptr); },
         0x0230, DIRECT, {B16(20, 0x5)}, {}, {}, {}, nullptr},
        {"VEB parameters",
         [&](qorv_hw* hw) {
             return qorv_aq_get_veb_parameters(hw, 0x55, &u16[0], &flag, &u16[1], &u16[2], &u16[3], nullptr);
         },
         0x0232, DIRECT, {B16(16, 0x55)}, {}, {B16(18, 1), B16(20, 1), B16(22, 3), B16(24, 4), B16(26, 5)}, {},
         [&] {
             EXPECT_EQ(u16[0], 1);
             EXPECT_TRUE(flag);
             EXPECT_EQ(u16[1], 3);
             EXPECT_EQ(u16[2], 4);
             EXPECT_EQ(u16[3], 5);
         }},
        {"delete element", [&](qorv_hw* hw) { return qorv_aq_delete_element(hw, 0x55, nullptr); }, 0x0243, DIRECT,
         {B16(16, 0x55)}, {}, {}, {}, nullptr},
        // ---- filters
        {"add MAC-VLAN", [&](qorv_hw* hw) { return qorv_aq_add_macvlan(hw, 0x10, macvlans, 2, nullptr); }, 0x0250,
         BUF_IN, {B16(16, 2), B16(18, 0x8010)},
         [] {
             std::vector<uint8_t> list(32);
             list[16] = 0x01;
             list[24] = 0x10;  // the multicast element's flags
             return list;
         }(),
         {}, {}, [&] { EXPECT_EQ(macvlans[1].flags, 0x10) << "the caller's list is changed"; }},
        {"remove MAC-VLAN",
         [&](qorv_hw* hw) {
             macvlans[1].flags = 0;
             return qorv_aq_remove_macvlan(hw, 0x10, macvlans, 2, nullptr);
         },
         0x0251, BUF_IN, {B16(16, 2), B16(18, 0x8010)},
         [] {
             std::vector<uint8_t> list(32);
             list[16] = 0x01;
             return list;
         }(),
         {}, {}, nullptr},
        {"add VLAN", [&](qorv_hw* hw) { return qorv_aq_add_vlan(hw, 0x10, fill(24, 8), 3, nullptr); }, 0x0252, BUF_IN,
         {B16(16, 3), B16(18, 0x8010)}, Pattern(24, 8), {}, {}, nullptr},
        {"remove VLAN", [&](qorv_hw* hw) { return qorv_aq_remove_vlan(hw, 0x10, fill(8, 9), 1, nullptr); }, 0x0253,
         BUF_IN, {B16(16, 1), B16(18, 0x8010)}, Pattern(8, 9), {}, {}, nullptr},
        {"add tag",
         [&](qorv_hw* hw) { return qorv_aq_add_tag(hw, true, 0x10, 0x99, 4, &u16[0], &u16[1], nullptr); }, 0x0255,
         DIRECT, {B16(16, 1), B16(18, 0x10), B16(20, 0x99), B16(22, 4)}, {}, {B16(28, 5), B16(30, 6)}, {},
         [&] {
             EXPECT_EQ(u16[0], 5);
             EXPECT_EQ(u16[1], 6);
         }},
        {"remove tag", [&](qorv_hw* hw) { return qorv_aq_remove_tag(hw, 0x10, 0x99, &u16[0], &u16[1], nullptr); },
         0x0256, DIRECT, {B16(16, 0x10), B16(18, 0x99)}, {}, {B16(28, 7), B16(30, 8)}, {},
         [&] { EXPECT_EQ(u16[1], 8); }},
        {"update tag", [&](qorv_hw* hw) { return qorv_aq_update_tag(hw, 0x10, 1, 2, &u16[0], &u16[1], nullptr); },
         0x0259, DIRECT, {B16(16, 0x10), B16(18, 1), B16(20, 2)}, {}, {B16(28, 3), B16(30, 4)}, {},
         [&] { EXPECT_EQ(u16[0], 3); }},
        {"add multicast E-tag",
         [&](qorv_hw* hw) { return qorv_aq_add_mcast_etag(hw, 0x40, 0x77, 2, fill(4, 10), &u16[0], &u16[1], nullptr); },
         0x0257, BUF_IN, {B16(16, 0x40), B16(18, 0x77), B8(20, 2)}, Pattern(4, 10), {B16(20, 3), B16(22, 4)}, {},
         [&] { EXPECT_EQ(u16[1], 4); }},
        {"remove multicast E-tag",
         [&](qorv_hw* hw) { return qorv_aq_remove_mcast_etag(hw, 0x40, 0x77, &u16[0], &u16[1], nullptr); }, 0x0258,
         DIRECT, {B16(16, 0x40), B16(18, 0x77)}, {}, {B16(20, 5), B16(22, 6)}, {}, [&] { EXPECT_EQ(u16[0], 5); }},
        {"add control-packet filter",
         [&](qorv_hw* hw) {
             return qorv_aq_add_rem_control_packet_filter(hw, mac, 0x88F7, 0x1, 0x10, 3, true, &stats, nullptr);
         },
         0x025A, DIRECT,
         {B32(16, 0xAA211B00), B16(20, 0xCCBB), B16(22, 0x88F7), B16(24, 1), B16(26, 0x10), B16(28, 3)}, {},
         {B16(16, 1), B16(18, 2), B16(20, 3), B16(22, 4)}, {},
         [&] {
             EXPECT_EQ(stats.etype_used, 2);
             EXPECT_EQ(stats.etype_free, 4);
         }},
        {"remove control-packet filter",
         [&](qorv_hw* hw) {
             return qorv_aq_add_rem_control_packet_filter(hw, nullptr, 0x88F7, 0x1, 0x10, 3, false, nullptr, nullptr);
         },
         0x025B, DIRECT, {B16(22, 0x88F7), B16(24, 1), B16(26, 0x10)}, {}, {}, {}, nullptr},
        {"add cloud filters",
         [&](qorv_hw* hw) {
             std::memset(filters, 0, sizeof(filters));
             filters[31] = 0x04;  // tunnel type 2 in bits 9-12 of the flags at byte 30
             filters[32] = 0x21;  // its tenant ID
             return qorv_aq_add_cloud_filters(hw, 0x10, filters, 1, nullptr);
         },
         0x025C, BUF_IN, {B8(16, 1), B16(18, 0x10)},
         [] {
             std::vector<uint8_t> element(64);
             element[31] = 0x04;
             element[33] = 0x21;  // sent 8 bits up
             return element;
         }(),
         {}, {}, [&] { EXPECT_EQ(filters[33], 0x21) << "fixed in the caller's buffer"; }},
        {"remove cloud filters",
         [&](qorv_hw* hw) {
             std::memset(filters, 0, sizeof(filters));
             return qorv_aq_remove_cloud_filters(hw, 0x10, filters, 1, nullptr);
         },
         0x025D, BUF_IN, {B8(16, 1), B16(18, 0x10)}, std::vector<uint8_t>(64), {}, {}, nullptr},
        {"add big cloud filters",
         [&](qorv_hw* hw) { return qorv_aq_add_cloud_filters_bb(hw, 0x10, filters, 2, nullptr); }, 0x025C, BUF_IN,
         {B8(16, 2), B16(18, 0x10), B8(20, 1)}, std::vector<uint8_t>(256), {}, {}, nullptr},
        {"remove big cloud filters",
         [&](qorv_hw* hw) { return qorv_aq_remove_cloud_filters_bb(hw, 0x10, filters, 1, nullptr); }, 0x025D, BUF_IN,
         {B8(16, 1), B16(18, 0x10), B8(20, 1)}, std::vector<uint8_t>(128), {}, {}, nullptr},
        {"replace cloud filters",
         [&](qorv_hw* hw) {
             const qorv_aqc_replace_cloud_filters command{0x12345678, 1, {}, 0, 0};
             return qorv_aq_replace_cloud_filters(hw, &command, fill(64, 11), nullptr);
         },
         0x025F, BUF_IN, {B32(16, 0x12345678), B8(20, 1)}, Pattern(32, 11), {}, {},
         [&] { EXPECT_EQ(buffer[32], 11) << "the second half repeats the first"; }},
        {"add mirror rule",
         [&](qorv_hw* hw) {
             return qorv_aq_add_mirrorrule(hw, 0x10, 1, 0x20, 2, mirrors, nullptr, &u16[0], &u16[1], &u16[2]);
         },
         0x0260, BUF_IN, {B16(16, 0x10), B16(18, 1), B16(20, 2), B16(22, 0x20)}, {1, 1, 2, 2},
         {B16(18, 7), B16(20, 8), B16(22, 9)}, {},
         [&] {
             EXPECT_EQ(u16[0], 7);
             EXPECT_EQ(u16[2], 9);
         }},
        {"add whole-port mirror rule",
         [&](qorv_hw* hw) {
             return qorv_aq_add_mirrorrule(hw, 0x10, 4, 0x20, 0, nullptr, nullptr, &u16[0], nullptr, nullptr);
         },
         0x0260, DIRECT, {B16(16, 0x10), B16(18, 4), B16(22, 0x20)}, {}, {B16(18, 3)}, {},
         [&] { EXPECT_EQ(u16[0], 3); }},
        {"delete mirror rule",
         [&](qorv_hw* hw) {
             return qorv_aq_delete_mirrorrule(hw, 0x10, 3, 7, 1, mirrors, nullptr, &u16[0], &u16[1]);
         },
         0x0261, BUF_IN, {B16(16, 0x10), B16(18, 3), B16(20, 1), B16(22, 7)}, {1, 1},
         {B16(20, 2), B16(22, 6)}, {}, [&] { EXPECT_EQ(u16[1], 6); }},
        // ---- promiscuous family (API 1.9)
        {"set default VSI", [&](qorv_hw* hw) { return qorv_aq_set_default_vsi(hw, 0x10, nullptr); }, 0x0254, DIRECT,
         {B16(16, 0x8), B16(18, 0x8), B16(20, 0x10)}, {}, {}, {}, nullptr},
        {"clear default VSI", [&](qorv_hw* hw) { return qorv_aq_clear_default_vsi(hw, 0x10, nullptr); }, 0x0254,
         DIRECT, {B16(18, 0x8), B16(20, 0x10)}, {}, {}, {}, nullptr},
        {"unicast promiscuous, receive only",
         [&](qorv_hw* hw) { return qorv_aq_set_vsi_unicast_promiscuous(hw, 0x10, true, nullptr, true); }, 0x0254,
         DIRECT, {B16(16, 0x8001), B16(18, 0x8001), B16(20, 0x10)}, {}, {}, {}, nullptr},
        {"multicast promiscuous",
         [&](qorv_hw* hw) { return qorv_aq_set_vsi_multicast_promiscuous(hw, 0x10, true, nullptr); }, 0x0254, DIRECT,
         {B16(16, 0x2), B16(18, 0x2), B16(20, 0x10)}, {}, {}, {}, nullptr},
        {"full promiscuous off",
         [&](qorv_hw* hw) { return qorv_aq_set_vsi_full_promiscuous(hw, 0x10, false, nullptr); }, 0x0254, DIRECT,
         {B16(18, 0x7), B16(20, 0x10)}, {}, {}, {}, nullptr},
        {"multicast on VLAN",
         [&](qorv_hw* hw) { return qorv_aq_set_vsi_mc_promisc_on_vlan(hw, 0x10, true, 0x64, nullptr); }, 0x0254,
         DIRECT, {B16(16, 0x2), B16(18, 0x2), B16(20, 0x10), B16(22, 0x8064)}, {}, {}, {}, nullptr},
        {"unicast on VLAN",
         [&](qorv_hw* hw) { return qorv_aq_set_vsi_uc_promisc_on_vlan(hw, 0x10, true, 0x64, nullptr); }, 0x0254,
         DIRECT, {B16(16, 0x1), B16(18, 0x8001), B16(20, 0x10), B16(22, 0x8064)}, {}, {}, {}, nullptr},
        {"broadcast on VLAN",
         [&](qorv_hw* hw) { return qorv_aq_set_vsi_bc_promisc_on_vlan(hw, 0x10, true, 0x64, nullptr); }, 0x0254,
         DIRECT, {B16(16, 0x4), B16(18, 0x4), B16(20, 0x10), B16(22, 0x8064)}, {}, {}, {}, nullptr},
        {"broadcast", [&](qorv_hw* hw) { return qorv_aq_set_vsi_broadcast(hw, 0x10, true, nullptr); }, 0x0254, DIRECT,
         {B16(16, 0x4), B16(18, 0x4), B16(20, 0x10)}, {}, {}, {}, nullptr},
        {"VLAN promiscuous", [&](qorv_hw* hw) { return qorv_aq_set_vsi_vlan_promisc(hw, 0x10, true, nullptr); }, 0x0254,
         DIRECT, {B16(16, 0x10), B16(18, 0x10), B16(20, 0x10)}, {}, {}, {}, nullptr},
        // ---- messages to virtual functions
        {"message to VF",
         [&](qorv_hw* hw) { return qorv_aq_send_msg_to_vf(hw, 3, 0x11, 0x22, fill(8, 12), 8, nullptr); }, 0x0802,
         BUF_IN, {B32(8, 0x11), B32(12, 0x22), B32(16, 3)}, Pattern(8, 12), {}, {}, nullptr},
        {"empty message to VF",
         [&](qorv_hw* hw) { return qorv_aq_send_msg_to_vf(hw, 3, 0x11, 0x22, nullptr, 0, nullptr); }, 0x0802, DIRECT,
         {B32(8, 0x11), B32(12, 0x22), B32(16, 3)}, {}, {}, {}, nullptr},
        // ---- transmit scheduler
        {"VSI bandwidth limit", [&](qorv_hw* hw) { return qorv_aq_config_vsi_bw_limit(hw, 0x10, 0x100, 3, nullptr); },
         0x0400, DIRECT, {B16(16, 0x10), B16(20, 0x100), B8(24, 3)}, {}, {}, {}, nullptr},
        {"switching component bandwidth limit",
         [&](qorv_hw* hw) { return qorv_aq_config_switch_comp_bw_limit(hw, 0x10, 0x100, 3, nullptr); }, 0x0410,
         DIRECT, {B16(16, 0x10), B16(20, 0x100), B8(24, 3)}, {}, {}, {}, nullptr},
        {"VSI ETS SLA limit",
         [&](qorv_hw* hw) { return qorv_aq_config_vsi_ets_sla_bw_limit(hw, 0x10, fill(64, 13), nullptr); }, 0x0406,
         BUF_IN, {B16(16, 0x10)}, Pattern(64, 13), {}, {}, nullptr},
        {"VSI TC bandwidth", [&](qorv_hw* hw) { return qorv_aq_config_vsi_tc_bw(hw, 0x10, fill(32, 14), nullptr); },
         0x0407, BUF_IN, {B16(16, 0x10)}, Pattern(32, 14), {}, {}, nullptr},
        {"switching component ETS limit",
         [&](qorv_hw* hw) { return qorv_aq_config_switch_comp_ets_bw_limit(hw, 0x10, fill(64, 15), nullptr); }, 0x0416,
         BUF_IN, {B16(16, 0x10)}, Pattern(64, 15), {}, {}, nullptr},
        {"query VSI bandwidth",
         [&](qorv_hw* hw) { return qorv_aq_query_vsi_bw_config(hw, 0x10, fill(64, 0), nullptr); }, 0x0408, BUF_OUT,
         {B16(16, 0x10)}, Pattern(64, 0), {}, Pattern(64, 16), bufferIs(64, 16)},
        {"query VSI ETS SLA",
         [&](qorv_hw* hw) { return qorv_aq_query_vsi_ets_sla_config(hw, 0x10, fill(32, 0), nullptr); }, 0x040A,
         BUF_OUT, {B16(16, 0x10)}, Pattern(32, 0), {}, Pattern(32, 17), bufferIs(32, 17)},
        {"query switching component ETS",
         [&](qorv_hw* hw) { return qorv_aq_query_switch_comp_ets_config(hw, 0x10, fill(64, 0), nullptr); }, 0x0418,
         BUF_OUT, {B16(16, 0x10)}, Pattern(64, 0), {}, Pattern(64, 18), bufferIs(64, 18)},
        {"query port ETS",
         [&](qorv_hw* hw) { return qorv_aq_query_port_ets_config(hw, 0x10, fill(68, 0), nullptr); }, 0x0419, BUF_OUT,
         {B16(16, 0x10)}, Pattern(68, 0), {}, Pattern(68, 19), bufferIs(68, 19)},
        {"query switching component bandwidth",
         [&](qorv_hw* hw) { return qorv_aq_query_switch_comp_bw_config(hw, 0x10, fill(32, 0), nullptr); }, 0x041A,
         BUF_OUT, {B16(16, 0x10)}, Pattern(32, 0), {}, Pattern(32, 20), bufferIs(32, 20)},
        {"scheduler buffer form by opcode",
         [&](qorv_hw* hw) { return qorv_aq_tx_sched_cmd(hw, 0x10, fill(16, 21), 16, 0x0414, nullptr); }, 0x0414,
         BUF_IN, {B16(16, 0x10)}, Pattern(16, 21), {}, {}, nullptr},
        {"resume port transmit", [&](qorv_hw* hw) { return qorv_aq_resume_port_tx(hw, nullptr); }, 0x041C, DIRECT, {},
         {}, {}, {}, nullptr},
        {"partition bandwidth", [&](qorv_hw* hw) { return qorv_aq_configure_partition_bw(hw, fill(34, 22), nullptr); },
         0x041D, BUF_IN, {}, Pattern(34, 22), {}, {}, nullptr},
        // ---- RSS, tunnels
        {"get RSS table", [&](qorv_hw* hw) { return qorv_aq_get_rss_lut(hw, 0x405, true, fill(64, 0), 64); }, 0x0B05,
         BUF_IN, {B16(16, 0x8005), B16(18, 1)}, Pattern(64, 0), {}, Pattern(64, 23), bufferIs(64, 23)},
        {"set RSS table", [&](qorv_hw* hw) { return qorv_aq_set_rss_lut(hw, 0x5, false, fill(64, 24), 64); }, 0x0B03,
         BUF_IN, {B16(16, 0x8005)}, Pattern(64, 24), {}, {}, nullptr},
        {"get RSS key", [&](qorv_hw* hw) { return qorv_aq_get_rss_key(hw, 0x5, fill(52, 0)); }, 0x0B04, BUF_IN,
         {B16(16, 0x8005)}, Pattern(52, 0), {}, Pattern(52, 25), bufferIs(52, 25)},
        {"set RSS key", [&](qorv_hw* hw) { return qorv_aq_set_rss_key(hw, 0x5, fill(52, 26)); }, 0x0B02, BUF_IN,
         {B16(16, 0x8005)}, Pattern(52, 26), {}, {}, nullptr},
        {"add UDP tunnel", [&](qorv_hw* hw) { return qorv_aq_add_udp_tunnel(hw, 4789, 1, &u8, nullptr); }, 0x0B00,
         DIRECT, {B16(16, 4789), B8(21, 1)}, {}, {B8(18, 3)}, {}, [&] { EXPECT_EQ(u8, 3); }},
        {"delete UDP tunnel", [&](qorv_hw* hw) { return qorv_aq_del_udp_tunnel(hw, 3, nullptr); }, 0x0B01, DIRECT,
         {B8(18, 3)}, {}, {}, {}, nullptr},
    };
    for (const BuilderCase& c : cases) {
        Run(c);
    }
}

TEST_F(QorvCommandsTest, RefusedArgumentsSendNothing)
{
    uint16_t out = 0;
    uint8_t buffer[160] = {};
    qorv_aqc_macvlan_element element{};
    const qorv_aqc_replace_cloud_filters replace{};
    struct Case {
        const char* Name;
        std::function<qorv_status(qorv_hw*)> Call;
        qorv_status Status = QORV_STATUS_INVALID_PARAMETER;
    };
    const Case cases[] = {
        {"driver version without record", [](qorv_hw* hw) { return qorv_aq_send_driver_version(hw, nullptr, nullptr); }},
        {"register read without out", [](qorv_hw* hw) { return qorv_aq_debug_read_register(hw, 0, nullptr, nullptr); }},
        {"receive control without out",
         [](qorv_hw* hw) { return qorv_aq_rx_ctl_read_register(hw, 0, nullptr, nullptr); }},
        {"ARP proxy without buffer", [](qorv_hw* hw) { return qorv_aq_set_arp_proxy_config(hw, nullptr, nullptr); }},
        {"NS proxy without buffer", [](qorv_hw* hw) { return qorv_aq_set_ns_proxy_table_entry(hw, nullptr, nullptr); }},
        {"wake-on-LAN filter 8",
         [&](qorv_hw* hw) { return qorv_aq_set_wol_filter(hw, 8, buffer, true, false, true, false, nullptr); }},
        {"wake-on-LAN set without filter",
         [](qorv_hw* hw) { return qorv_aq_set_wol_filter(hw, 0, nullptr, true, false, true, false, nullptr); }},
        {"switch configuration without start",
         [&](qorv_hw* hw) { return qorv_aq_get_switch_config(hw, buffer, 16, nullptr, nullptr); }},
        {"statistics of SEID 0", [&](qorv_hw* hw) { return qorv_aq_add_statistics(hw, 0, 1, &out, nullptr); }},
        {"statistics without out", [](qorv_hw* hw) { return qorv_aq_add_statistics(hw, 1, 1, nullptr, nullptr); }},
        {"statistics removed from SEID 0", [](qorv_hw* hw) { return qorv_aq_remove_statistics(hw, 0, 1, 1, nullptr); }},
        {"port virtualizer without VSI", [&](qorv_hw* hw) { return qorv_aq_add_pvirt(hw, 0, 1, 0, &out, nullptr); }},
        {"VEB with one link", [&](qorv_hw* hw) { return qorv_aq_add_veb(hw, 1, 0, 0, true, &out, true, nullptr); }},
        {"VEB parameters of SEID 0",
         [](qorv_hw* hw) {
             return qorv_aq_get_veb_parameters(hw, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"delete SEID 0", [](qorv_hw* hw) { return qorv_aq_delete_element(hw, 0, nullptr); }},
        {"MAC-VLAN without list", [](qorv_hw* hw) { return qorv_aq_add_macvlan(hw, 1, nullptr, 1, nullptr); }},
        {"MAC-VLAN of no element", [&](qorv_hw* hw) { return qorv_aq_remove_macvlan(hw, 1, &element, 0, nullptr); }},
        {"MAC-VLAN without context", [&](qorv_hw*) { return qorv_aq_add_macvlan(nullptr, 1, &element, 1, nullptr); }},
        {"VLAN of no element", [&](qorv_hw* hw) { return qorv_aq_add_vlan(hw, 1, buffer, 0, nullptr); }},
        {"VLAN without list", [](qorv_hw* hw) { return qorv_aq_remove_vlan(hw, 1, nullptr, 1, nullptr); }},
        {"tag on SEID 0", [](qorv_hw* hw) { return qorv_aq_add_tag(hw, false, 0, 1, 0, nullptr, nullptr, nullptr); }},
        {"tag removed from SEID 0", [](qorv_hw* hw) { return qorv_aq_remove_tag(hw, 0, 1, nullptr, nullptr, nullptr); }},
        {"tag updated on SEID 0",
         [](qorv_hw* hw) { return qorv_aq_update_tag(hw, 0, 1, 2, nullptr, nullptr, nullptr); }},
        {"E-tags of no tag",
         [&](qorv_hw* hw) { return qorv_aq_add_mcast_etag(hw, 1, 1, 0, buffer, nullptr, nullptr, nullptr); }},
        {"E-tag on PV 0", [](qorv_hw* hw) { return qorv_aq_remove_mcast_etag(hw, 0, 1, nullptr, nullptr, nullptr); }},
        {"control filter on SEID 0",
         [](qorv_hw* hw) {
             return qorv_aq_add_rem_control_packet_filter(hw, nullptr, 1, 0, 0, 0, true, nullptr, nullptr);
         }},
        {"cloud filters without list", [](qorv_hw* hw) { return qorv_aq_add_cloud_filters(hw, 1, nullptr, 1, nullptr); }},
        {"mirror rule without list",
         [](qorv_hw* hw) {
             return qorv_aq_add_mirrorrule(hw, 1, 1, 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"VLAN mirror deleted without list",
         [](qorv_hw* hw) { return qorv_aq_delete_mirrorrule(hw, 1, 3, 2, 0, nullptr, nullptr, nullptr, nullptr); }},
        {"scheduler opcode without buffer form",
         [&](qorv_hw* hw) { return qorv_aq_tx_sched_cmd(hw, 1, buffer, 16, 0x0400, nullptr); }},
        {"replace cloud filters on MAC type 3",
         [&](qorv_hw* hw) {
             hw->mac_type = QORV_MAC_RUPSI;
             return qorv_aq_replace_cloud_filters(hw, &replace, buffer, nullptr);
         },
         QORV_STATUS_DEVICE_NOT_SUPPORTED},
        {"replace cloud filters on firmware 5",
         [&](qorv_hw* hw) {
             hw->aq.fw_maj_ver = 5;
             return qorv_aq_replace_cloud_filters(hw, &replace, buffer, nullptr);
         },
         QORV_STATUS_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        Hw.mac_type = QORV_MAC_RUNDAL;
        Hw.aq.fw_maj_ver = 7;
        EXPECT_EQ(c.Call(&Hw), c.Status) << c.Name;
    }
    EXPECT_TRUE(Device.Commands.empty());
}

TEST_F(QorvCommandsTest, SizesAndVersionsDecideTheFlags)
{
    // 32 MAC-VLAN elements are 512 bytes, 33 are 528: only those are a large buffer.
    std::vector<qorv_aqc_macvlan_element> list(33);
    ASSERT_EQ(qorv_aq_add_macvlan(&Hw, 1, list.data(), 32, nullptr), QORV_STATUS_SUCCESS);
    ASSERT_EQ(qorv_aq_add_macvlan(&Hw, 1, list.data(), 33, nullptr), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Device.Commands[0].Desc.flags, BUF_IN);
    EXPECT_EQ(Device.Commands[1].Desc.flags, BUF_IN | QORV_AQ_FLAG_LB);
    // VLAN lists are large from 65 elements on, whatever their bytes.
    std::vector<uint8_t> vlans(65 * 8);
    ASSERT_EQ(qorv_aq_add_vlan(&Hw, 1, vlans.data(), 64, nullptr), QORV_STATUS_SUCCESS);
    ASSERT_EQ(qorv_aq_add_vlan(&Hw, 1, vlans.data(), 65, nullptr), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Device.Commands[2].Desc.flags, BUF_IN);
    EXPECT_EQ(Device.Commands[3].Desc.flags, BUF_IN | QORV_AQ_FLAG_LB);

    // Before API 1.5 unicast promiscuous has no receive-only variant.
    Device.Commands.clear();
    Hw.aq.api_min_ver = 4;
    ASSERT_EQ(qorv_aq_set_vsi_unicast_promiscuous(&Hw, 1, true, nullptr, true), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Device.Commands[0].U16(16), 0x0001u);
    EXPECT_EQ(Device.Commands[0].U16(18), 0x0001u);

    // Firmware 4.2 with API 1.1: 1.2 only when all four version pointers are given.
    Device.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) {
        desc.params.get_version.fw_major = 4;
        desc.params.get_version.fw_minor = 2;
        desc.params.get_version.api_major = 1;
        desc.params.get_version.api_minor = 1;
    };
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t apiMajor = 0;
    uint16_t apiMinor = 0;
    ASSERT_EQ(qorv_aq_get_firmware_version(&Hw, &major, &minor, nullptr, &apiMajor, &apiMinor, nullptr),
              QORV_STATUS_SUCCESS);
    EXPECT_EQ(apiMinor, 2);
    ASSERT_EQ(qorv_aq_get_firmware_version(&Hw, &major, &minor, nullptr, nullptr, &apiMinor, nullptr),
              QORV_STATUS_SUCCESS);
    EXPECT_EQ(apiMinor, 1);
    Device.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) {
        desc.params.get_version.fw_major = 4;
        desc.params.get_version.fw_minor = 1;
        desc.params.get_version.api_major = 1;
        desc.params.get_version.api_minor = 1;
    };
    ASSERT_EQ(qorv_aq_get_firmware_version(&Hw, &major, &minor, nullptr, &apiMajor, &apiMinor, nullptr),
              QORV_STATUS_SUCCESS);
    EXPECT_EQ(apiMinor, 1);

    // Mirror-rule counts come back also when the firmware is out of rules.
    Device.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) {
        desc.retval = QORV_AQ_RC_ENOSPC;
        desc.params.mirror_rule_completion.mirror_rules_free = 0;
        desc.params.mirror_rule_completion.mirror_rules_used = 64;
    };
    uint16_t used = 0;
    EXPECT_EQ(qorv_aq_add_mirrorrule(&Hw, 1, 4, 2, 0, nullptr, nullptr, nullptr, &used, nullptr),
              QORV_STATUS_ADMIN_QUEUE_ERROR);
    EXPECT_EQ(used, 64);
    // The VSI counts come back whatever the update's result.
    Device.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) {
        desc.retval = 5;
        desc.params.vsi_completion.vsi_used = 3;
    };
    qorv_vsi_context vsi{};
    vsi.seid = 9;
    EXPECT_EQ(qorv_aq_update_vsi_params(&Hw, &vsi, nullptr), QORV_STATUS_ADMIN_QUEUE_ERROR);
    EXPECT_EQ(vsi.vsis_allocated, 3);
}

TEST_F(QorvCommandsTest, ReceiveControlRegistersGoThroughTheFirmwareWhereItOffersThem)
{
    Device.Registers[0x1C0AC0] = 0x55;
    Device.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) { desc.params.rx_ctl.value = 0x66; };
    EXPECT_EQ(qorv_read_rx_ctl(&Hw, 0x1C0AC0), 0x66u);
    EXPECT_EQ(Device.Commands.size(), 1u);

    // "Try again" is retried up to six times, 1 ms apart, then the register is read.
    Device.Commands.clear();
    Device.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) { desc.retval = QORV_AQ_RC_EAGAIN; };
    const uint64_t start = Device.NowMs();
    EXPECT_EQ(qorv_read_rx_ctl(&Hw, 0x1C0AC0), 0x55u);
    EXPECT_EQ(Device.Commands.size(), 6u);
    EXPECT_EQ(Device.NowMs() - start, 5u);
    qorv_write_rx_ctl(&Hw, 0x1C0AC0, 0x77);
    EXPECT_EQ(Device.Registers[0x1C0AC0], 0x77u);

    // MAC type 3, and API 1.4 firmware: straight to the register.
    for (const auto& [macType, apiMinor] : {std::pair{QORV_MAC_RUPSI, uint16_t{9}}, std::pair{QORV_MAC_RUNDAL, uint16_t{4}}}) {
        Device.Commands.clear();
        Hw.mac_type = macType;
        Hw.aq.api_min_ver = apiMinor;
        qorv_write_rx_ctl(&Hw, 0x1C0AC0, 0x88);
        EXPECT_EQ(qorv_read_rx_ctl(&Hw, 0x1C0AC0), 0x88u);
        EXPECT_TRUE(Device.Commands.empty());
    }
}

TEST_F(QorvCommandsTest, FilterControlIsValidatedAndComposedFromTheSettings)
{
    Hw.mac_type = QORV_MAC_RUPSI;  // register road
    qorv_filter_control_settings settings{};
    settings.pe_filt_num = 11;
    EXPECT_EQ(qorv_set_filter_control(&Hw, &settings), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(qorv_set_filter_control(&Hw, nullptr), QORV_STATUS_INVALID_PARAMETER);
    settings = {3, 2, 1, 1, 1, 1, 0, 1};
    Device.Registers[QORV_PFQF_FDALLOC] = 2048 + 1023;  // 2048 + 1024 needed
    EXPECT_EQ(qorv_set_filter_control(&Hw, &settings), QORV_STATUS_INVALID_SIZE);
    Device.Registers[QORV_PFQF_FDALLOC] = 3072;
    Device.Registers[QORV_PFQF_CTL_0] = 0xFFF40000 | 0x1FFFF;  // ethertype bit 18 set, low fields set
    ASSERT_EQ(qorv_set_filter_control(&Hw, &settings), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Device.Registers[QORV_PFQF_CTL_0], 0xFFF40000u | 1u << 19 | 1u << 17 | 1u << 16 | 1u << 14 |
                                                     1u << 10 | 2u << 5 | 3u);
}

TEST_F(QorvCommandsTest, PortAddressesNeedTheirValidFlags)
{
    std::vector<uint8_t> reply(24);
    for (size_t i = 0; i < 24; i++) {
        reply[i] = static_cast<uint8_t>(0xA0 + i);
    }
    uint16_t validFlags = QORV_AQC_LAN_ADDR_VALID;
    Device.Firmware = [&](qorv_aq_desc& desc, std::vector<uint8_t>& data) {
        desc.params.mac_read.command_flags = validFlags;
        data = reply;
    };
    uint8_t mac[6] = {};
    ASSERT_EQ(qorv_get_port_mac_addr(&Hw, mac), QORV_STATUS_SUCCESS);
    EXPECT_EQ(mac[5], 0xA5);
    EXPECT_EQ(qorv_read_port_mac_addr(&Hw, mac), QORV_STATUS_INVALID_MAC_ADDRESS);
    validFlags = QORV_AQC_PORT_ADDR_VALID;
    ASSERT_EQ(qorv_read_port_mac_addr(&Hw, mac), QORV_STATUS_SUCCESS);
    EXPECT_EQ(mac[0], 0xAC);
    std::fill(std::begin(mac), std::end(mac), 0);
    ASSERT_EQ(qorv_get_port_mac_addr(&Hw, mac), QORV_STATUS_SUCCESS);
    EXPECT_EQ(mac[0], 0) << "an address not marked valid is not copied";

    Device.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) { desc.retval = 5; };
    qorv_add_filter_to_drop_tx_flow_control_frames(&Hw, 0x10);
    EXPECT_EQ(Device.Commands.back().U16(22), 0x8808u);
    EXPECT_EQ(Device.Commands.back().U16(24), 0x000Bu);
    EXPECT_TRUE(Device.Logged("Ethtype Filter Add failed: Error pruning Tx flow control frames"));
}

}  // namespace
}  // namespace qorv_commands_test
