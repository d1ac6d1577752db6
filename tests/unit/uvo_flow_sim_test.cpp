// RSS flow profiles on the simulated adapter with a package loaded: profiles shared by
// VSIs, the list the replay walks, refused configurations, the hash-enable word, and the
// replay of the configurations after a core reset.
#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_flow.h"
#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_switch_replay.h"
#include "adapters/module7/uvo_zpk.h"
#include "sim/uvo/uvo_package_builder.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_flow_sim_test {
namespace {

using namespace txrxtest;

// Shifts bind tighter than the or, so these are pairs of neighbouring hash-field bits: 0x1800,
// 0x18000 and 0x60000. No two pairs share a bit, so tests can combine them in one hash_fields
// value.
constexpr uint64_t Ipv4Addrs = 1u << 11 | 1u << 12;
constexpr uint64_t TcpPorts = 1u << 15 | 1u << 16;
constexpr uint64_t UdpPorts = 1u << 17 | 1u << 18;

class UvoFlowSimTest : public UvoTxRxTest {
protected:
    // The order matters: the package is loaded before the VSIs are added, and flow profiles need
    // both. Failures are reported with EXPECT, because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    uvo_hw& Loaded()
    {
        Start();
        uvo_hw& hw = OpenTxRx();
        LoadPackage(hw);
        for (uint16_t handle : {0, 1, 2}) {
            EXPECT_EQ(AddVsi(hw, handle), 0);
        }
        return hw;
    }
    // Steps from each link back to its owner by the offset of T's member list. The walk stops at
    // null as well as at the head, since an all-zero head is also an empty list. The pointers
    // still belong to the driver's list, so take a fresh snapshot after a removal.
    template <typename T>
    static std::vector<T*> Entries(uvo_list_head& Head)
    {
        std::vector<T*> out;
        for (uvo_list_head* link = Head.next; link != nullptr && link != &Head; link = link->next) {
            out.push_back(reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(link) - offsetof(T, list)));
        }
        return out;
    }
    size_t FirmwareTcam() { return FirmwareResources(0, 97); }  // the RSS block's TCAM entries
};

TEST_F(UvoFlowSimTest, TwoVsisShareOneProfileAndOneListEntry)
{
    uvo_hw& hw = Loaded();
    const uvo_rss_cfg cfg{UVO_FLOW_HDR_IPV4, Ipv4Addrs | TcpPorts, UVO_RSS_OUTER_HEADERS, 0};
    ASSERT_EQ(uvo_add_rss_cfg(&hw, 1, &cfg), 0);
    ASSERT_EQ(uvo_add_rss_cfg(&hw, 2, &cfg), 0);
    const auto profiles = Entries<uvo_flow_prof>(hw.pipe.fl_profs[UVO_BLK_RSS]);
    ASSERT_EQ(profiles.size(), 1u);
    // VSI handles are bit positions: handles 1 and 2 give 1 << 1 | 1 << 2 = 0x6.
    EXPECT_EQ(profiles[0]->vsis[0] & 0x6, 0x6u);
    const auto list = Entries<uvo_rss_list_entry>(hw.pipe.rss_list_head);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->vsis[0] & 0x6, 0x6u);
    // The configuration names just the IPv4 header, yet it is found under IPv4 with TCP, as its
    // port fields call for. VSI 0 was given nothing and reads back zero.
    EXPECT_EQ(uvo_get_rss_cfg(&hw, 1, UVO_FLOW_HDR_IPV4 | UVO_FLOW_HDR_TCP), Ipv4Addrs | TcpPorts);
    EXPECT_EQ(uvo_get_rss_cfg(&hw, 0, UVO_FLOW_HDR_IPV4 | UVO_FLOW_HDR_TCP), 0u);
    EXPECT_GT(FirmwareTcam(), 0u);
    // The extraction sequence of the RSS block counts down from its top.
    uint8_t prof = 0;
    ASSERT_EQ(uvo_flow_hw_profile_id(&hw, UVO_BLK_RSS, profiles[0]->prof_id, &prof), 0);
    // A profile takes 24 words in this block, so word 23 is its last: profile 2 would be read at
    // index 71.
    EXPECT_EQ(hw.pipe.blk[3].fv[size_t{prof} * 24 + 23].prot_id, 32);  // IPv4 source address, first word

    // VSI 2 still uses the profile, so it must outlive this removal. The second removal drops the
    // last user, and the profile, the list entry and the TCAM entries go with it.
    ASSERT_EQ(uvo_rem_rss_cfg(&hw, 1, &cfg), 0);
    EXPECT_EQ(Entries<uvo_flow_prof>(hw.pipe.fl_profs[UVO_BLK_RSS]).size(), 1u);
    ASSERT_EQ(uvo_rem_rss_cfg(&hw, 2, &cfg), 0);
    EXPECT_TRUE(Entries<uvo_flow_prof>(hw.pipe.fl_profs[UVO_BLK_RSS]).empty());
    EXPECT_TRUE(Entries<uvo_rss_list_entry>(hw.pipe.rss_list_head).empty());
    EXPECT_EQ(FirmwareTcam(), 0u);
    EXPECT_EQ(uvo_rem_rss_cfg(&hw, 2, &cfg), -15);
}

TEST_F(UvoFlowSimTest, ConfigurationsRefusedOrSplit)
{
    uvo_hw& hw = Loaded();
    struct Case {
        const char* name;
        uvo_rss_cfg cfg;
        int result;
        size_t profiles;
    };
    // The cases share one adapter, so the profile count is a running total. The accepted case
    // therefore comes last; placed earlier, its two profiles would show up in the refused ones.
    const Case cases[] = {
        {"TCP and UDP ports", {0, Ipv4Addrs | TcpPorts | UdpPorts, 0, 0}, -12, 0},
        {"symmetric", {0, Ipv4Addrs, 0, 1}, -1, 0},
        {"no fields", {0, 0, 0, 0}, -1, 0},
        {"header type 7", {0, Ipv4Addrs, 7, 0}, -1, 0},
        {"any headers: outer and inner", {0, Ipv4Addrs, UVO_RSS_ANY_HEADERS, 0}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uvo_add_rss_cfg(&hw, 1, &c.cfg), c.result);
        EXPECT_EQ(Entries<uvo_flow_prof>(hw.pipe.fl_profs[UVO_BLK_RSS]).size(), c.profiles);
    }
    // An outer GRE header is kept with its own type for the replay.
    const uvo_rss_cfg gre{0, Ipv4Addrs, UVO_RSS_INNER_HEADERS_W_OUTER_IPV4_GRE, 0};
    ASSERT_EQ(uvo_add_rss_cfg(&hw, 2, &gre), 0);
    const auto list = Entries<uvo_rss_list_entry>(hw.pipe.rss_list_head);
    ASSERT_FALSE(list.empty());
    // New entries go to the tail, so the last one is the GRE configuration and not one left by the
    // cases above.
    EXPECT_EQ(list.back()->cfg.header_type, UVO_RSS_INNER_HEADERS_W_OUTER_IPV4_GRE);
}

TEST_F(UvoFlowSimTest, TheHashEnableWord)
{
    uvo_hw& hw = Loaded();
    EXPECT_EQ(uvo_add_rss_cfg_by_hash_bits(&hw, 1, 0), -1);
    EXPECT_EQ(uvo_add_rss_cfg_by_hash_bits(&hw, 1, uint64_t{1} << 37), -12);
    ASSERT_EQ(uvo_add_rss_cfg_by_hash_bits(&hw, 1, uint64_t{1} << 34), 0);
    // IPv4 addresses, then with SCTP ports, each for the outer and the inner headers.
    const auto list = Entries<uvo_rss_list_entry>(hw.pipe.rss_list_head);
    // Two field sets times two header kinds make four entries. The sets are stored one after the
    // other, so the SCTP set begins at index 2.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->cfg.hash_fields, Ipv4Addrs);
    EXPECT_EQ(list[2]->cfg.hash_fields, Ipv4Addrs | 1u << 19 | 1u << 20);
}

TEST_F(UvoFlowSimTest, TheConfigurationsComeBackWithTheReplay)
{
    uvo_hw& hw = Loaded();
    const uvo_rss_cfg cfg{UVO_FLOW_HDR_IPV4, Ipv4Addrs | UdpPorts, UVO_RSS_OUTER_HEADERS, 0};
    ASSERT_EQ(uvo_add_rss_cfg(&hw, 1, &cfg), 0);
    const size_t before = FirmwareTcam();
    // Without this, a count of zero before and after would let the final comparison pass with
    // nothing replayed.
    ASSERT_GT(before, 0u);
    ASSERT_EQ(uvo_reset(&hw, UVO_RESET_CORER), 0);
    EXPECT_EQ(FirmwareTcam(), 0u);
    // The control queues are brought up again before the package load and the VSI adds, which talk
    // to the firmware.
    uvo_shutdown_all_ctrlq(&hw, false);
    ASSERT_EQ(uvo_init_all_ctrlq(&hw), 0);
    // The tables start over from the package again; the list of configurations stays.
    uvo_clear_flex_tables(&hw);
    EXPECT_TRUE(Entries<uvo_flow_prof>(hw.pipe.fl_profs[UVO_BLK_RSS]).empty());
    LoadPackage(hw);
    for (uint16_t handle : {0, 1, 2}) {
        ASSERT_EQ(AddVsi(hw, handle), 0);
    }
    // All the VSIs exist again before the first replay, and uvo_replay_post runs once, after the
    // last.
    for (uint16_t handle : {0, 1, 2}) {
        ASSERT_EQ(uvo_replay_vsi(&hw, handle, hw.port_info->lport), 0) << handle;
    }
    ASSERT_EQ(uvo_replay_post(&hw), 0);
    EXPECT_EQ(FirmwareTcam(), before);
    EXPECT_EQ(Entries<uvo_flow_prof>(hw.pipe.fl_profs[UVO_BLK_RSS]).size(), 1u);
}

}  // namespace
}  // namespace uvo_flow_sim_test
