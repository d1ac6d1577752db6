// Link, PHY and port commands on a fake firmware: link information and its event flag,
// PHY abilities by report mode, the PHY configuration's accepted refusal, MAC addresses
// with a record count bounded by the buffer, port options, port parameters, speeds and
// media types from PHY-type bits, and the firmware-API gates.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "adapters/module7/uvo_link.h"
#include "tests/unit/uvo_hwlink_fake.h"

namespace uvo_link_test {
namespace {

using hwlinktest::Device;
using hwlinktest::Get;
using hwlinktest::Put;

void AnswerLinkStatus(Device& dev)
{
    dev.Handlers[uvo_aqc_opc_get_link_status] = [](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
        uvo_aqc_get_link_status_data reply{};
        reply.link_info = UVO_AQ_LINK_UP | UVO_AQ_MEDIA_AVAILABLE;
        reply.an_info = UVO_AQ_LINK_PAUSE_TX | UVO_AQ_LINK_PAUSE_RX;
        reply.max_frame_size = 9728;
        reply.cfg = 0x2 << 3 | 0x5;
        reply.link_speed = UVO_AQ_LINK_SPEED_25GB;
        reply.phy_type_low = 1ull << 23;
        std::memcpy(data.data(), &reply, std::min(data.size(), sizeof(reply)));
        // The firmware answers whether link-status events are on in bit 0 of byte 18.
        Put<uint8_t>(desc, 18, Get<uint8_t>(desc, 18) & 0x1);
    };
}

TEST(UvoLinkTest, LinkInformationIsReadWithItsEventFlag)
{
    for (bool events : {true, false}) {
        Device dev;
        AnswerLinkStatus(dev);
        dev.pi()->lport = 3;
        dev.pi()->get_link_info = 1;
        dev.pi()->link.link_speed = UVO_AQ_LINK_SPEED_1000MB;
        uvo_link_status out{};
        ASSERT_EQ(uvo_aq_get_link_info(dev.pi(), events, &out, nullptr), UVO_SUCCESS);
        const uvotest::Command& sent = dev.Last(uvo_aqc_opc_get_link_status);
        EXPECT_EQ(Get<uint8_t>(sent.Desc, 16), 3);
        EXPECT_EQ(Get<uint8_t>(sent.Desc, 18), events ? 3 : 2);
        EXPECT_EQ(sent.Data.size(), 32u);
        const uvo_link_status& link = dev.pi()->link;
        EXPECT_EQ(link.lse_ena, events ? 1 : 0);
        EXPECT_EQ(link.link_speed, UVO_AQ_LINK_SPEED_25GB);
        EXPECT_EQ(link.fec_info, 5);
        EXPECT_EQ(link.pacing, 2);
        EXPECT_EQ(link.max_frame_size, 9728);
        EXPECT_EQ(link.phy_type_low, 1ull << 23);
        EXPECT_EQ(dev.pi()->link_old.link_speed, UVO_AQ_LINK_SPEED_1000MB);
        EXPECT_EQ(dev.pi()->fc_current_mode, UVO_FC_FULL);
        EXPECT_EQ(out.link_speed, UVO_AQ_LINK_SPEED_25GB);
        EXPECT_EQ(dev.pi()->get_link_info, 0);
        EXPECT_TRUE(dev.Fake.Logged("\tlink_speed = 0x80"));
    }
}

TEST(UvoLinkTest, LinkInformationWithoutACommand)
{
    Device sartok;
    AnswerLinkStatus(sartok);
    sartok.hw()->mac_type = UVO_MAC_SARTOK;
    ASSERT_EQ(uvo_aq_get_link_info(sartok.pi(), false, nullptr, nullptr), UVO_SUCCESS);
    EXPECT_EQ(sartok.Last(uvo_aqc_opc_get_link_status).Data.size(), 56u);

    Device quiet;
    quiet.hw()->no_link_info = 1;
    quiet.pi()->get_link_info = 1;
    quiet.pi()->link.link_speed = UVO_AQ_LINK_SPEED_10GB;
    ASSERT_EQ(uvo_aq_get_link_info(quiet.pi(), true, nullptr, nullptr), UVO_SUCCESS);
    EXPECT_EQ(quiet.Fake.Commands.size(), 0u);
    EXPECT_EQ(quiet.pi()->link.link_speed, UVO_AQ_LINK_SPEED_10GB);
    EXPECT_EQ(quiet.pi()->get_link_info, 0);

    Device slow;
    slow.hw()->slow_polling = 1;
    uvo_link_status out{};
    ASSERT_EQ(uvo_aq_get_link_info(slow.pi(), true, &out, nullptr), UVO_SUCCESS);
    EXPECT_EQ(slow.Fake.Commands.size(), 0u);
    EXPECT_EQ(out.phy_type_low, 4u);
    EXPECT_EQ(out.an_info, 0x80);
    EXPECT_EQ(uvo_aq_get_link_info(nullptr, true, nullptr, nullptr), UVO_ERR_PARAM);
}

TEST(UvoLinkTest, LinkStatusRefreshesOnlyWhenAsked)
{
    Device dev;
    AnswerLinkStatus(dev);
    dev.Handlers[uvo_aqc_opc_get_phy_caps] = [](uvo_aq_desc&, std::vector<uint8_t>& data) { data[37] = 0x11; };
    bool up = false;
    ASSERT_EQ(uvo_get_link_status(dev.pi(), &up), UVO_SUCCESS);
    EXPECT_FALSE(up);
    EXPECT_EQ(dev.Fake.Commands.size(), 0u);
    dev.pi()->get_link_info = 1;
    ASSERT_EQ(uvo_get_link_status(dev.pi(), &up), UVO_SUCCESS);
    EXPECT_TRUE(up);
    // Media is there, so the media abilities were read too.
    EXPECT_EQ(Get<uint16_t>(dev.Last(uvo_aqc_opc_get_phy_caps).Desc, 18), UVO_AQC_REPORT_TOPO_CAP_MEDIA);
    EXPECT_EQ(dev.pi()->module_type[0], 0x11);

    dev.pi()->get_link_info = 1;
    dev.Handlers[uvo_aqc_opc_get_link_status] = [](uvo_aq_desc& desc, std::vector<uint8_t>&) { desc.retval = 5; };
    EXPECT_EQ(uvo_get_link_status(dev.pi(), &up), UVO_ERR_AQ_ERROR);
    EXPECT_TRUE(dev.Fake.Logged("get link status error, status = -100"));
}

TEST(UvoLinkTest, PhyAbilitiesByReportMode)
{
    struct Case {
        uint8_t mode;
        bool qualified;
        uint8_t api_patch;  // API 1.7.x
        int status;
        const char* prefix;
    };
    const std::vector<Case> cases = {
        {UVO_AQC_REPORT_TOPO_CAP_NO_MEDIA, false, 3, UVO_SUCCESS, "phy_caps_no_media"},
        {UVO_AQC_REPORT_TOPO_CAP_MEDIA, true, 3, UVO_SUCCESS, "phy_caps_media"},
        {UVO_AQC_REPORT_ACTIVE_CFG, false, 3, UVO_SUCCESS, "phy_caps_active"},
        {UVO_AQC_REPORT_DFLT_CFG, false, 3, UVO_SUCCESS, "phy_caps_default"},
        {UVO_AQC_REPORT_DFLT_CFG, false, 2, UVO_ERR_PARAM, nullptr},
        {0x06, false, 3, UVO_SUCCESS, "phy_caps_invalid"},
        {0x01, false, 3, UVO_ERR_PARAM, nullptr},
        {0x10, false, 3, UVO_ERR_PARAM, nullptr},
    };
    for (const Case& c : cases) {
        Device dev;
        dev.hw()->api_maj_ver = 1;
        dev.hw()->api_min_ver = 7;
        dev.hw()->api_patch = c.api_patch;
        dev.pi()->link.link_info = UVO_AQ_MEDIA_AVAILABLE;
        dev.Handlers[uvo_aqc_opc_get_phy_caps] = [](uvo_aq_desc&, std::vector<uint8_t>& data) {
            uvo_aqc_get_phy_caps_data caps{};
            caps.phy_type_low = 1ull << 2 | 1ull << 12;  // 1000BASE_T, 10GBASE_T
            caps.caps = 0x3;
            caps.module_type[2] = 0x7;
            std::memcpy(data.data(), &caps, sizeof(caps));
        };
        uvo_aqc_get_phy_caps_data caps{};
        EXPECT_EQ(uvo_aq_get_phy_caps(dev.pi(), c.qualified, c.mode, &caps, nullptr), c.status) << int(c.mode);
        if (c.prefix == nullptr) {
            EXPECT_EQ(dev.Fake.Commands.size(), 0u) << int(c.mode);
            continue;
        }
        const uvotest::Command& sent = dev.Last(uvo_aqc_opc_get_phy_caps);
        EXPECT_EQ(Get<uint16_t>(sent.Desc, 18), c.mode | (c.qualified ? 1 : 0));
        EXPECT_EQ(sent.Data.size(), 560u);
        EXPECT_EQ(caps.module_type[2], 0x7);
        EXPECT_TRUE(dev.Fake.Logged(std::string(c.prefix) + ":   bit(12): 10GBASE_T")) << c.prefix;
        const bool media = c.mode == UVO_AQC_REPORT_TOPO_CAP_MEDIA;
        EXPECT_EQ(dev.pi()->media_phy_type_low, media ? caps.phy_type_low : 0u) << c.prefix;
        EXPECT_EQ(dev.pi()->media_type, media ? 3u : 0u) << c.prefix;
    }
}

TEST(UvoLinkTest, PhyConfigurationKeepsItsCopyAlsoWhenTheModeIsInPlace)
{
    struct Case {
        uint16_t retval;
        int status;
        bool kept;
    };
    for (const Case& c : {Case{0, UVO_SUCCESS, true}, Case{21, UVO_SUCCESS, true}, Case{5, UVO_ERR_AQ_ERROR, false}}) {
        Device dev;
        dev.Handlers[uvo_aqc_opc_set_phy_cfg] = [&c](uvo_aq_desc& desc, std::vector<uint8_t>&) {
            desc.retval = c.retval;
        };
        uvo_aqc_set_phy_cfg_data cfg{};
        cfg.phy_type_low = 0x1000;
        cfg.caps = UVO_AQ_PHY_CAPS_INVALID | 0x3;
        EXPECT_EQ(uvo_aq_set_phy_cfg(dev.hw(), dev.pi(), &cfg, nullptr), c.status) << c.retval;
        const uvotest::Command& sent = dev.Last(uvo_aqc_opc_set_phy_cfg);
        EXPECT_EQ(sent.Desc.flags & UVO_AQ_FLAG_RD, UVO_AQ_FLAG_RD);
        ASSERT_EQ(sent.Data.size(), 24u);
        EXPECT_EQ(sent.Data[16], 0x3);  // the invalid bit never goes out
        EXPECT_EQ(dev.pi()->phy_cfg.phy_type_low, c.kept ? 0x1000u : 0u) << c.retval;
    }
}

TEST(UvoLinkTest, FlowControlUpdateSendsOnlyAChange)
{
    Device dev;
    AnswerLinkStatus(dev);
    dev.Handlers[uvo_aqc_opc_get_phy_caps] = [](uvo_aq_desc&, std::vector<uint8_t>& data) { data[16] = 0x08; };
    dev.pi()->fc_req_mode = UVO_FC_NONE;
    uint8_t stage = 9;
    ASSERT_EQ(uvo_set_fc(dev.pi(), &stage, true), UVO_SUCCESS);
    EXPECT_EQ(dev.Sent(uvo_aqc_opc_set_phy_cfg), 0u);
    EXPECT_EQ(stage, 0);

    dev.pi()->fc_req_mode = UVO_FC_FULL;
    ASSERT_EQ(uvo_set_fc(dev.pi(), &stage, true), UVO_SUCCESS);
    EXPECT_EQ(dev.Last(uvo_aqc_opc_set_phy_cfg).Data[16], 0x08 | 0x3 | UVO_AQ_PHY_ENA_AUTO_LINK_UPDT);
    EXPECT_EQ(dev.Sent(uvo_aqc_opc_get_link_status), 1u);

    dev.Handlers[uvo_aqc_opc_set_phy_cfg] = [](uvo_aq_desc& desc, std::vector<uint8_t>&) { desc.retval = 7; };
    EXPECT_EQ(uvo_set_fc(dev.pi(), &stage, false), UVO_ERR_AQ_ERROR);
    EXPECT_EQ(stage, UVO_SET_FC_AQ_FAIL_SET);
    EXPECT_EQ(uvo_set_fc(nullptr, &stage, false), UVO_ERR_BAD_PTR);
}

TEST(UvoLinkTest, MacAddressRecordsAreBoundedByTheBuffer)
{
    const std::array<uint8_t, 6> a = {0x02, 0, 0, 0, 0, 0xA}, b = {0x02, 0, 0, 0, 0, 0xB}, c = {0x02, 0, 0, 0, 0, 0xC};
    auto answer = [&](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
        const std::array<std::pair<uint8_t, const std::array<uint8_t, 6>*>, 3> records = {{{0, &a}, {1, &b}, {1, &c}}};
        std::fill(data.begin(), data.end(), 0xFF);  // past the records: no LAN address
        for (size_t i = 0; i < records.size() && (i + 1) * 8 <= data.size(); ++i) {
            data[i * 8] = records[i].first;
            data[i * 8 + 1] = i == 2 ? 1 : 0;  // the third is not a LAN address
            std::memcpy(&data[i * 8 + 2], records[i].second->data(), 6);
        }
        Put<uint8_t>(desc, 16, UVO_AQC_MAN_MAC_READ_VALID);
        Put<uint8_t>(desc, 20, 255);  // more records than any buffer holds
    };

    Device single;
    single.Handlers[uvo_aqc_opc_manage_mac_read] = answer;
    std::vector<uint8_t> small(UVO_MAC_READ_MIN_BUF);
    ASSERT_EQ(uvo_aq_manage_mac_read(single.hw(), small.data(), static_cast<uint16_t>(small.size()), nullptr),
              UVO_SUCCESS);
    EXPECT_EQ(0, std::memcmp(single.pi()->mac_addr, a.data(), 6));
    EXPECT_EQ(0, std::memcmp(single.pi()->perm_addr, a.data(), 6));

    Device sw(UVO_MAX_PORTS);
    sw.hw()->switch_mode = 1;
    sw.hw()->port_bitmap = 0x3 | 1u << UVO_DEFAULT_PORT_BIT;
    sw.Handlers[uvo_aqc_opc_manage_mac_read] = answer;
    std::vector<uint8_t> big(UVO_MAC_READ_SWITCH_BUF);
    ASSERT_EQ(uvo_aq_manage_mac_read(sw.hw(), big.data(), static_cast<uint16_t>(big.size()), nullptr), UVO_SUCCESS);
    EXPECT_EQ(Get<uint16_t>(sw.Last(uvo_aqc_opc_manage_mac_read).Desc, 18), UVO_AQC_MAN_MAC_SWITCH_READ);
    EXPECT_EQ(0, std::memcmp(sw.pi(0)->mac_addr, a.data(), 6));
    EXPECT_EQ(0, std::memcmp(sw.pi(1)->perm_addr, b.data(), 6));

    Device invalid;
    invalid.Handlers[uvo_aqc_opc_manage_mac_read] = [](uvo_aq_desc&, std::vector<uint8_t>&) {};
    EXPECT_EQ(uvo_aq_manage_mac_read(invalid.hw(), small.data(), 16, nullptr), UVO_ERR_CFG);
    EXPECT_TRUE(invalid.Fake.Logged("got invalid MAC address"));
    EXPECT_EQ(uvo_aq_manage_mac_read(invalid.hw(), small.data(), 15, nullptr), UVO_ERR_BUF_TOO_SHORT);
    invalid.hw()->port_count = 0;
    EXPECT_EQ(uvo_aq_manage_mac_read(invalid.hw(), small.data(), 16, nullptr), UVO_ERR_NOT_READY);
}

TEST(UvoLinkTest, PortOptionsAndTheirIndexes)
{
    auto answer = [](uint8_t count, uint8_t active, uint8_t pending) {
        return [=](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
            Put<uint8_t>(desc, 18, static_cast<uint8_t>(0xF0 | count));
            Put<uint8_t>(desc, 20, active);
            Put<uint8_t>(desc, 21, pending);
            data[0] = 0xA4;
            data[1] = 0x37;
        };
    };
    Device dev;
    std::array<uvo_aqc_get_port_options_elem, 16> options{};
    uint8_t count = 16, active = 0, pending = 0;
    bool active_valid = false, pending_valid = true;
    dev.Handlers[uvo_aqc_opc_get_port_options] = answer(4, 0x82, 0x01);
    ASSERT_EQ(uvo_aq_get_port_options(dev.hw(), options.data(), &count, 1, true, &active, &active_valid, &pending,
                                      &pending_valid),
              UVO_SUCCESS);
    EXPECT_EQ(dev.Last(uvo_aqc_opc_get_port_options).Data.size(), 128u);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(active, 2);
    EXPECT_TRUE(active_valid);
    EXPECT_EQ(pending, 1);
    EXPECT_FALSE(pending_valid);
    EXPECT_EQ(options[0].pmd, 0x4);
    EXPECT_EQ(options[0].max_lane_speed, 0x7);

    count = 15;
    dev.Handlers[uvo_aqc_opc_get_port_options] = answer(4, 0x84, 0);
    EXPECT_EQ(uvo_aq_get_port_options(dev.hw(), options.data(), &count, 1, true, &active, &active_valid, &pending,
                                      &pending_valid),
              UVO_ERR_OUT_OF_RANGE);
    count = 14;
    EXPECT_EQ(uvo_aq_get_port_options(dev.hw(), options.data(), &count, 1, true, &active, &active_valid, &pending,
                                      &pending_valid),
              UVO_ERR_PARAM);

    ASSERT_EQ(uvo_aq_set_port_option(dev.hw(), 2, 1, 14), UVO_SUCCESS);
    const uvotest::Command& set = dev.Last(uvo_aqc_opc_set_port_option);
    EXPECT_EQ(Get<uint8_t>(set.Desc, 16), 2);
    EXPECT_EQ(Get<uint8_t>(set.Desc, 17), 1);
    EXPECT_EQ(Get<uint8_t>(set.Desc, 18), 14);
    EXPECT_EQ(uvo_aq_set_port_option(dev.hw(), 2, 1, 15), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_aq_set_port_option(dev.hw(), 2, 0, 1), UVO_ERR_PARAM);
}

TEST(UvoLinkTest, PortCommandsLayTheirBytes)
{
    Device dev;
    dev.pi()->lport = 5;
    dev.hw()->api_maj_ver = 1;
    dev.hw()->api_min_ver = 4;
    dev.Fake.Registers[0x1E37E0] = 0xABCD2600;
    dev.Fake.Registers[0x1E3900] = 0x1234FFFF;
    ASSERT_EQ(uvo_aq_set_mac_cfg(dev.hw(), 9728, true, nullptr), UVO_SUCCESS);
    const uvo_aq_desc& mac = dev.Last(uvo_aqc_opc_set_mac_cfg).Desc;
    EXPECT_EQ(Get<uint16_t>(mac, 16), 9728);
    EXPECT_EQ(Get<uint16_t>(mac, 20), 0x2600);
    EXPECT_EQ(Get<uint16_t>(mac, 22), 0xFFFF);
    EXPECT_EQ(Get<uint8_t>(mac, 24), 1);
    EXPECT_EQ(uvo_aq_set_mac_cfg(dev.hw(), 0, false, nullptr), UVO_ERR_PARAM);

    ASSERT_EQ(uvo_aq_restart_an(dev.pi(), true, nullptr), UVO_SUCCESS);
    EXPECT_EQ(Get<uint8_t>(dev.Last(uvo_aqc_opc_restart_an).Desc, 18), 6);
    EXPECT_EQ(dev.pi()->phy_cfg.caps & UVO_AQ_PHY_ENA_LINK, UVO_AQ_PHY_ENA_LINK);
    ASSERT_EQ(uvo_aq_restart_an(dev.pi(), false, nullptr), UVO_SUCCESS);
    EXPECT_EQ(dev.pi()->phy_cfg.caps & UVO_AQ_PHY_ENA_LINK, 0);

    ASSERT_EQ(uvo_aq_set_port_id_led(dev.pi(), false, nullptr), UVO_SUCCESS);
    EXPECT_EQ(Get<uint8_t>(dev.Last(uvo_aqc_opc_set_port_id_led).Desc, 18), 1);

    const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(uvo_aq_manage_mac_write(dev.hw(), address, 5, 0xC0, nullptr), UVO_SUCCESS);
    const uvo_aq_desc& write = dev.Last(uvo_aqc_opc_manage_mac_write).Desc;
    EXPECT_EQ(Get<uint8_t>(write, 17), 0xC0);
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const uint8_t*>(&write) + 18, address, 6));

    // Port parameters on a device with per-port switching.
    dev.hw()->qvlo_mode = 1;
    dev.pi()->port_state_param = 0x10;
    dev.Handlers[uvo_aqc_opc_set_port_params] = [](uvo_aq_desc& desc, std::vector<uint8_t>&) {
        Put<uint8_t>(desc, 20, 0x42);
    };
    uint16_t word = 0x21;
    ASSERT_EQ(uvo_aq_set_port_params(dev.pi(), 7, 0x1, true, false, &word, nullptr), UVO_SUCCESS);
    const uvo_aq_desc& params = dev.Last(uvo_aqc_opc_set_port_params).Desc;
    EXPECT_EQ(Get<uint16_t>(params, 16), 0x3);
    EXPECT_EQ(Get<uint16_t>(params, 18), 7);
    EXPECT_EQ(Get<uint16_t>(params, 20), 0x8521);
    EXPECT_EQ(Get<uint8_t>(params, 22), 0x14);
    EXPECT_EQ(word, 0x42);
    word = 0x100;
    EXPECT_EQ(uvo_aq_set_port_params(dev.pi(), 7, 0, false, false, &word, nullptr), UVO_ERR_PARAM);
}

TEST(UvoLinkTest, SpeedsFromPhyTypeBits)
{
    struct Case {
        uint64_t low;
        uint64_t high;
        uint16_t speed;
    };
    for (const Case& c : {Case{1ull << 12, 1, UVO_AQ_LINK_SPEED_UNKNOWN}, Case{1ull << 12, 0, UVO_AQ_LINK_SPEED_10GB},
                          Case{0, 1ull << 15, UVO_AQ_LINK_SPEED_UNKNOWN}, Case{0, 0, UVO_AQ_LINK_SPEED_UNKNOWN},
                          Case{1ull << 1, 0, UVO_AQ_LINK_SPEED_100MB}, Case{1ull << 29, 0, UVO_AQ_LINK_SPEED_25GB},
                          Case{1ull << 36, 0, UVO_AQ_LINK_SPEED_50GB}, Case{1ull << 63, 0, UVO_AQ_LINK_SPEED_100GB},
                          Case{0, 1ull << 4, UVO_AQ_LINK_SPEED_100GB}, Case{0, 1ull << 14, UVO_AQ_LINK_SPEED_200GB}}) {
        EXPECT_EQ(uvo_get_link_speed_based_on_phy_type(c.low, c.high), c.speed) << c.low << " " << c.high;
    }
    uint64_t low = 0, high = 0;
    uvo_phy_types_for_speeds(&low, &high, UVO_AQ_LINK_SPEED_40GB | UVO_AQ_LINK_SPEED_200GB);
    EXPECT_EQ(low, 0x3Full << 30);
    EXPECT_EQ(high, 0x7FE0ull);
    EXPECT_EQ(uvo_speed_index_to_mbps(0), 10u);
    EXPECT_EQ(uvo_speed_index_to_mbps(11), 200000u);
    EXPECT_EQ(uvo_speed_index_to_mbps(12), 0u);
}

TEST(UvoLinkTest, MediaTypeFromTheLastMediaRead)
{
    struct Case {
        uint8_t link_info;
        uint64_t low;
        uint64_t high;
        uint32_t media;
    };
    const std::vector<Case> cases = {
        {0, 1ull << 2, 0, 0},                               // no media
        {UVO_AQ_MEDIA_AVAILABLE, 1ull << 2 | 1ull << 12, 0, 3},
        {UVO_AQ_MEDIA_AVAILABLE, 1ull << 5, 0, 4},
        {UVO_AQ_MEDIA_AVAILABLE, 0, 1ull << 10, 4},
        {UVO_AQ_MEDIA_AVAILABLE, 1ull << 14, 0, 2},         // 10GBASE_SR alone
        {UVO_AQ_MEDIA_AVAILABLE, 1ull << 13, 0, 5},         // within the rule-5 group only
        {UVO_AQ_MEDIA_AVAILABLE, 1ull << 17, 0, 6},
        {UVO_AQ_MEDIA_AVAILABLE, 1ull << 1, 0, 6},
        {UVO_AQ_MEDIA_AVAILABLE, 1ull << 3 | 1ull << 13, 0, 1},  // mixed groups, none of rule 6's
    };
    for (const Case& c : cases) {
        Device dev;
        dev.pi()->link.link_info = c.link_info;
        dev.pi()->media_phy_type_low = c.low;
        dev.pi()->media_phy_type_high = c.high;
        EXPECT_EQ(uvo_get_media_type(dev.pi()), c.media) << std::hex << c.low << " " << c.high;
    }
}

TEST(UvoLinkTest, FirmwareApiGates)
{
    Device dev;
    uvo_hw* hw = dev.hw();
    auto api = [hw](uint8_t major, uint8_t minor, uint8_t patch) {
        hw->api_maj_ver = major;
        hw->api_min_ver = minor;
        hw->api_patch = patch;
    };
    api(1, 5, 1);
    EXPECT_FALSE(uvo_fw_supports_lenient_mode(hw));
    api(1, 5, 2);
    EXPECT_TRUE(uvo_fw_supports_lenient_mode(hw));
    EXPECT_TRUE(uvo_fw_api_minor_above_3(hw));
    api(1, 7, 2);
    EXPECT_FALSE(uvo_fw_supports_default_phy_mode(hw));
    EXPECT_TRUE(uvo_fw_api_check_1_7_1(hw));
    hw->mac_type = UVO_MAC_SARTOK;
    EXPECT_FALSE(uvo_fw_api_check_1_7_1(hw));
    api(0, 9, 0);
    EXPECT_FALSE(uvo_fw_api_minor_above_3(hw));
    api(2, 0, 0);
    EXPECT_TRUE(uvo_fw_supports_default_phy_mode(hw));

    struct Fw {
        uint8_t branch, major, minor, patch;
        bool ok;
    };
    for (const Fw& f : {Fw{1, 7, 0, 5, true}, Fw{1, 7, 0, 4, false}, Fw{0, 7, 1, 1, false}, Fw{0, 7, 1, 2, true},
                        Fw{0, 8, 0, 0, true}, Fw{2, 9, 9, 9, false}}) {
        hw->fw_branch = f.branch;
        hw->fw_maj_ver = f.major;
        hw->fw_min_ver = f.minor;
        hw->fw_patch = f.patch;
        EXPECT_EQ(uvo_fw_version_check(hw), f.ok) << int(f.branch) << " " << int(f.minor) << "." << int(f.patch);
    }
    uvo_link_default_override_tlv ldo{};
    EXPECT_FALSE(uvo_link_override_enabled(&ldo));
    ldo.options = 0x10;
    EXPECT_TRUE(uvo_link_override_enabled(&ldo));
    ldo = {};
    ldo.second_options = 0x02;
    EXPECT_TRUE(uvo_link_override_enabled(&ldo));
}

}  // namespace
}  // namespace uvo_link_test
