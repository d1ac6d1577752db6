// The replay after a core reset on the simulated adapter: the caller brings its queues up
// again, adds its VSIs back and replays them; the firmware then holds the VSIs, the basic
// rules (a VSI's own, one shared through a VSI list, a VLAN rule), the advanced rules (one
// shared by two VSIs), the aggregators and the bandwidth of the port, its TCs, an
// aggregator and a queue as before.
#include <algorithm>

#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_switch_adv.h"
#include "adapters/module7/uvo_switch_replay.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_replay_sim_test {
namespace {

using namespace txrxtest;

constexpr std::array<uint8_t, 6> Unicast = {0x00, 0x1B, 0x21, 0x00, 0x00, 0x07};
constexpr std::array<uint8_t, 6> Multicast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x07};

class UvoReplaySimTest : public UvoTxRxTest {
protected:
    // A core reset and the control queues set up again, as the reset's caller does.
    static void CoreReset(uvo_hw& Hw)
    {
        ASSERT_EQ(uvo_reset(&Hw, UVO_RESET_CORER), 0);
        uvo_shutdown_all_ctrlq(&Hw, false);
        ASSERT_EQ(uvo_init_all_ctrlq(&Hw), 0);
    }
    // Every VSI handle added back, each replayed, and the replay ended.
    static void Replay(uvo_hw& Hw, std::initializer_list<uint16_t> Handles)
    {
        for (uint16_t handle : Handles) {
            ASSERT_EQ(AddVsi(Hw, handle), 0);
        }
        for (uint16_t handle : Handles) {
            ASSERT_EQ(uvo_replay_vsi(&Hw, handle, Hw.port_info->lport), 0) << handle;
        }
        ASSERT_EQ(uvo_replay_post(&Hw), 0);
    }
};

// What of a PF's rules survives a replay: recipe, direction and header, in order.
std::vector<std::tuple<uint16_t, uint16_t, std::array<uint8_t, 16>>> RulesOf(const sim::SimUvoPfPipeline& P)
{
    std::vector<std::tuple<uint16_t, uint16_t, std::array<uint8_t, 16>>> rules;
    for (const sim::SimUvoRule& rule : P.Rules) {
        rules.emplace_back(rule.Recipe, rule.Type, rule.Header);
    }
    std::sort(rules.begin(), rules.end());
    return rules;
}

std::vector<uint16_t> VsisOf(const sim::SimUvoPfPipeline& P)
{
    std::vector<uint16_t> vsis;
    for (const sim::SimUvoVsi& vsi : P.Vsis) {
        vsis.push_back(vsi.Number);
    }
    std::sort(vsis.begin(), vsis.end());
    return vsis;
}

TEST_F(UvoReplaySimTest, ACoreResetIsUndoneByAddingTheVsisBackAndReplaying)
{
    Start();
    uvo_hw& hw = OpenTxRx();
    const uint16_t handles[] = {0, 1, 2, 3};
    for (uint16_t handle : handles) {
        ASSERT_EQ(AddVsi(hw, handle), 0);
    }
    {
        FilterList macs(hw);
        macs.Add(MacFilter(1, Unicast));
        macs.Add(MacFilter(1, Multicast));
        macs.Add(MacFilter(2, Multicast));
        ASSERT_EQ(uvo_add_mac_rules(&hw, &macs.Head), 0);
        FilterList vlans(hw);
        vlans.Add(VlanFilter(3, 100));
        ASSERT_EQ(uvo_add_vlan_rules(&hw, &vlans.Head), 0);
    }
    const sim::SimUvoPfPipeline before = Firmware(0);
    ASSERT_FALSE(before.Rules.empty());

    ASSERT_EQ(uvo_reset(&hw, UVO_RESET_CORER), 0);
    EXPECT_TRUE(Firmware(0).Rules.empty());  // the reset took the device's rules
    uvo_shutdown_all_ctrlq(&hw, false);
    ASSERT_EQ(uvo_init_all_ctrlq(&hw), 0);
    for (uint16_t handle : handles) {
        ASSERT_EQ(AddVsi(hw, handle), 0);
    }
    for (uint16_t handle : handles) {
        ASSERT_EQ(uvo_replay_vsi(&hw, handle, hw.port_info->lport), 0) << handle;
    }
    ASSERT_EQ(uvo_replay_post(&hw), 0);

    const sim::SimUvoPfPipeline after = Firmware(0);
    EXPECT_EQ(VsisOf(after), VsisOf(before));
    EXPECT_EQ(RulesOf(after), RulesOf(before));
    EXPECT_EQ(uvo_replay_vsi(&hw, 40, hw.port_info->lport), -1);  // no VSI at that handle
}

// What the firmware holds of the advanced rules: recipe, direction and packet, and the
// members of its VSI lists.
std::vector<std::tuple<uint16_t, uint16_t, std::vector<uint8_t>>> AdvancedOf(const sim::SimUvoPfPipeline& P)
{
    std::vector<std::tuple<uint16_t, uint16_t, std::vector<uint8_t>>> rules;
    for (const sim::SimUvoRule& rule : P.Rules) {
        if (!rule.Packet.empty()) {
            rules.emplace_back(rule.Recipe, rule.Type, rule.Packet);
        }
    }
    std::sort(rules.begin(), rules.end());
    return rules;
}
std::vector<std::vector<uint16_t>> ListsOf(const sim::SimUvoPfPipeline& P)
{
    std::vector<std::vector<uint16_t>> lists;
    for (const sim::SimUvoResource& r : P.Resources) {
        if (r.Type == 3) {
            std::vector<uint16_t> members = r.Members;
            std::sort(members.begin(), members.end());
            lists.push_back(members);
        }
    }
    std::sort(lists.begin(), lists.end());
    return lists;
}

TEST_F(UvoReplaySimTest, AdvancedRulesComeBackWithTheirRecipesAndShares)
{
    Start();
    uvo_hw& hw = OpenTxRx();
    LoadPackage(hw);
    for (uint16_t handle : {0, 1, 2, 3}) {
        ASSERT_EQ(AddVsi(hw, handle), 0);
    }
    uvo_adv_lkup_elem own{};
    uvo_adv_lkup_elem shared{};
    for (uint8_t i = 0; i < 3; i++) {
        own.h_u[i] = static_cast<uint16_t>(0x0100 + i);
        shared.h_u[i] = static_cast<uint16_t>(0x0200 + i);
        own.m_u[i] = shared.m_u[i] = 0xFFFF;
    }
    uvo_adv_rule_params p{};
    p.fw_act_flag = UVO_FLTR_RX;
    p.rx = 1;
    p.filt_act = UVO_FWD_TO_VSI;
    p.vsi_handle = 1;
    ASSERT_EQ(uvo_add_adv_rule(&hw, &own, 1, &p, nullptr), 0);
    p.vsi_handle = 2;
    ASSERT_EQ(uvo_add_adv_rule(&hw, &shared, 1, &p, nullptr), 0);
    p.vsi_handle = 3;
    ASSERT_EQ(uvo_add_adv_rule(&hw, &shared, 1, &p, nullptr), 0);
    const sim::SimUvoPfPipeline before = Firmware(0);
    ASSERT_EQ(AdvancedOf(before).size(), 2u);
    ASSERT_EQ(ListsOf(before).size(), 1u);

    CoreReset(hw);
    EXPECT_TRUE(Firmware(0).Recipes.empty());  // the reset took the recipes too
    Replay(hw, {0, 1, 2, 3});

    const sim::SimUvoPfPipeline after = Firmware(0);
    EXPECT_EQ(AdvancedOf(after), AdvancedOf(before));
    EXPECT_EQ(ListsOf(after), ListsOf(before));
    EXPECT_EQ(after.Recipes, before.Recipes);
    EXPECT_EQ(after.ProfileRecipes, before.ProfileRecipes);
    // The replayed rules are the switch's again: the shared one still goes VSI by VSI.
    p.vsi_handle = 2;
    ASSERT_EQ(uvo_remove_adv_rule(&hw, &shared, 1, &p), 0);
    EXPECT_TRUE(ListsOf(Firmware(0)).empty());
}

// The bandwidth settings the firmware's scheduler holds, by layer and element type; TEIDs
// are the firmware's to choose again.
std::vector<std::tuple<uint8_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>> BandwidthOf(
    const sim::SimUvoPfPipeline& P)
{
    std::vector<std::tuple<uint8_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>> bw;
    for (const sim::SimUvoElement& e : P.Elements) {
        bw.emplace_back(e.Layer, e.Type, e.CirId, e.CirWeight, e.EirId, e.EirWeight, e.SrlId);
    }
    std::sort(bw.begin(), bw.end());
    return bw;
}

TEST_F(UvoReplaySimTest, AggregatorsAndBandwidthComeBackWithTheQueues)
{
    Start();
    uvo_hw& hw = OpenTxRx();
    uvo_port_info* pi = &hw.port_info[0];
    const uint16_t queues[UVO_MAX_TRAFFIC_CLASS] = {2, 2, 2, 2, 2, 2, 2, 2};
    auto enable = [&] {
        uvo_aqc_add_tx_qgrp group{};
        group.num_txqs = 1;
        group.txqs[0].txq_id = 20;
        return uvo_enable_lan_txq(pi, 1, 0, 0, 1, &group, sizeof(group), nullptr);
    };
    auto setUp = [&] {
        ASSERT_EQ(AddVsi(hw, 0), 0);
        ASSERT_EQ(AddVsi(hw, 1), 0);
        ASSERT_EQ(uvo_cfg_vsi_lan(pi, 1, 0x1, queues), 0);
        ASSERT_EQ(enable(), 0);
    };
    setUp();
    ASSERT_EQ(uvo_cfg_root_bw_lmt(pi, 800000, UVO_MAX_BW), 0);
    ASSERT_EQ(uvo_cfg_tc_node_bw_lmt(pi, 0, UVO_MAX_BW, 400000), 0);
    ASSERT_EQ(uvo_cfg_agg(pi, 5, 1, 0x1), 0);
    ASSERT_EQ(uvo_move_vsi_to_agg(pi, 5, 1, 0x1), 0);
    ASSERT_EQ(uvo_cfg_agg_bw_lmt_per_tc(pi, 5, 0, UVO_MAX_BW, 200000), 0);
    ASSERT_EQ(uvo_cfg_q_bw_lmt(pi, 1, 0, 0, UVO_MAX_BW, 50000), 0);
    const sim::SimUvoPfPipeline before = Firmware(0);
    ASSERT_GE(before.Profiles.size(), 3u);

    // The reset takes the scheduler's elements and profiles; the caller sets the port up
    // again, configures its VSI and enables its queue, whose bandwidth comes back with it.
    CoreReset(hw);
    EXPECT_NE(BandwidthOf(Firmware(0)), BandwidthOf(before));
    ASSERT_EQ(uvo_sched_init_port(pi), 0);
    setUp();
    ASSERT_EQ(uvo_replay_vsi(&hw, 0, pi->lport), 0);
    ASSERT_EQ(uvo_replay_vsi(&hw, 1, pi->lport), 0);
    ASSERT_EQ(uvo_replay_post(&hw), 0);

    const sim::SimUvoPfPipeline after = Firmware(0);
    EXPECT_EQ(BandwidthOf(after), BandwidthOf(before));
    EXPECT_EQ(after.Profiles.size(), before.Profiles.size());
    uvo_sched_node* agg = uvo_sched_get_agg_node(pi, uvo_sched_get_tc_node(pi, 0), 5);
    ASSERT_NE(agg, nullptr);
    EXPECT_TRUE(uvo_sched_node_in_subtree(&hw, agg, uvo_sched_get_vsi_node(pi, uvo_sched_get_tc_node(pi, 0), 1)));
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));
}

}  // namespace
}  // namespace uvo_replay_sim_test
