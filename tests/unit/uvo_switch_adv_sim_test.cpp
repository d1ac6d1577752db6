// Advanced switch rules on the simulated adapter with a package loaded: a rule's element as
// the firmware stores it, VSIs sharing a rule through a list and leaving it, refused rules,
// the tunnel port written into a tunnel rule, and removal by lookups, by index and by VSI.
#include <algorithm>

#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_switch_adv.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_switch_adv_sim_test {
namespace {

using namespace txrxtest;

constexpr uint16_t VsiListType = 3;  // the firmware's resource type of VSI lists

class UvoSwitchAdvSimTest : public UvoTxRxTest {
protected:
    uvo_hw& Loaded()
    {
        Start();
        uvo_hw& hw = OpenTxRx();
        LoadPackage(hw);
        for (uint16_t handle : {1, 2, 3}) {
            EXPECT_EQ(AddVsi(hw, handle), 0);
        }
        return hw;
    }
    std::vector<sim::SimUvoRule> AdvancedRules()
    {
        std::vector<sim::SimUvoRule> rules = Firmware(0).Rules;
        std::erase_if(rules, [](const sim::SimUvoRule& r) { return r.Packet.empty(); });
        return rules;
    }
};

// A destination MAC lookup: its first Words words.
uvo_adv_lkup_elem DestMac(uint8_t Words = 3, uint16_t First = 0x0200)
{
    uvo_adv_lkup_elem l{};
    l.type = 0;
    for (uint8_t i = 0; i < Words; i++) {
        l.h_u[i] = static_cast<uint16_t>(First + i);
        l.m_u[i] = 0xFFFF;
    }
    return l;
}

uvo_adv_rule_params ToVsi(uint16_t Handle, uint32_t Tunnel = 0)
{
    uvo_adv_rule_params p{};
    p.tunnel_type = Tunnel;
    p.fw_act_flag = UVO_FLTR_RX;
    p.rx = 1;
    p.filt_act = UVO_FWD_TO_VSI;
    p.vsi_handle = Handle;
    return p;
}

int Add(uvo_hw& Hw, const uvo_adv_lkup_elem& Lookup, uvo_adv_rule_params Params, uvo_adv_rule_ref* Added = nullptr)
{
    return uvo_add_adv_rule(&Hw, &Lookup, 1, &Params, Added);
}
int Remove(uvo_hw& Hw, const uvo_adv_lkup_elem& Lookup, uvo_adv_rule_params Params)
{
    return uvo_remove_adv_rule(&Hw, &Lookup, 1, &Params);
}

TEST_F(UvoSwitchAdvSimTest, ARuleIsItsDummyPacketWithTheLookupsWrittenIn)
{
    uvo_hw& hw = Loaded();
    const uvo_adv_lkup_elem mac = DestMac();
    uvo_adv_rule_ref added{};
    ASSERT_EQ(Add(hw, mac, ToVsi(1), &added), 0);
    const std::vector<sim::SimUvoRule> rules = AdvancedRules();
    ASSERT_EQ(rules.size(), 1u);
    const sim::SimUvoRule& r = rules[0];
    EXPECT_EQ(r.Index, added.rule_id);
    EXPECT_EQ(r.Recipe, added.rid);
    EXPECT_GE(r.Recipe, 12);  // a recipe of its own
    EXPECT_EQ(r.Type, 0);     // Rx from the default port
    EXPECT_EQ(r.Source, hw.port_info->lport);
    EXPECT_EQ(r.Action, 0xCu | uint32_t{uvo_get_hw_vsi_num(&hw, 1)} << 4 | 0x20000u);
    ASSERT_EQ(r.Packet.size(), 56u);  // packet 22: IPv4 and TCP
    EXPECT_EQ(std::vector<uint8_t>(r.Packet.begin(), r.Packet.begin() + 6),
              (std::vector<uint8_t>{0x00, 0x02, 0x01, 0x02, 0x02, 0x02}));
    EXPECT_EQ(r.Packet[12], 0x08);
    EXPECT_EQ(added.vsi_handle, 1);
    EXPECT_TRUE(hw.switch_info->recipes[added.rid].advanced);

    // A queue rule on the same words is another rule of the same recipe.
    uvo_adv_rule_params queue = ToVsi(1);
    queue.fw_act_flag = UVO_FLTR_TX;
    queue.rx = 0;
    queue.filt_act = UVO_FWD_TO_QGRP;
    queue.target = 40;
    queue.qgroup_size = 4;
    uvo_adv_rule_ref second{};
    ASSERT_EQ(Add(hw, mac, queue, &second), 0);
    EXPECT_EQ(second.rid, added.rid);
    const sim::SimUvoRule q = AdvancedRules().back();
    EXPECT_EQ(q.Type, 1);
    EXPECT_EQ(q.Source, uvo_get_hw_vsi_num(&hw, 1));
    EXPECT_EQ(q.Action, 0xCu | 40u << 4 | 1u | 2u << 15);
}

TEST_F(UvoSwitchAdvSimTest, VsisShareARuleThroughAListAndLeaveIt)
{
    uvo_hw& hw = Loaded();
    const uvo_adv_lkup_elem mac = DestMac();
    uvo_adv_rule_ref one{};
    ASSERT_EQ(Add(hw, mac, ToVsi(1), &one), 0);
    EXPECT_EQ(Add(hw, mac, ToVsi(1)), -14);  // the same VSI again
    uvo_adv_rule_ref two{};
    ASSERT_EQ(Add(hw, mac, ToVsi(2), &two), 0);
    EXPECT_EQ(two.rule_id, one.rule_id);
    ASSERT_EQ(Add(hw, mac, ToVsi(3)), 0);
    sim::SimUvoPfPipeline fw = Firmware(0);
    ASSERT_EQ(FirmwareResources(0, VsiListType), 1u);
    const auto list = std::find_if(fw.Resources.begin(), fw.Resources.end(),
                                   [](const sim::SimUvoResource& r) { return r.Type == VsiListType; });
    EXPECT_EQ(list->Members.size(), 3u);
    ASSERT_EQ(AdvancedRules().size(), 1u);
    EXPECT_EQ(AdvancedRules()[0].Action, uint32_t{list->Id} << 4 | 0x24000u);

    // Two leave: the rule forwards to the last one again and the list is given back.
    ASSERT_EQ(Remove(hw, mac, ToVsi(2)), 0);
    EXPECT_EQ(FirmwareResources(0, VsiListType), 1u);
    ASSERT_EQ(Remove(hw, mac, ToVsi(1)), 0);
    EXPECT_EQ(FirmwareResources(0, VsiListType), 0u);
    ASSERT_EQ(AdvancedRules().size(), 1u);
    EXPECT_EQ(AdvancedRules()[0].Action & 0x3FF0u, uint32_t{uvo_get_hw_vsi_num(&hw, 3)} << 4);

    // The last removal takes the rule; removing it again finds nothing to do.
    ASSERT_EQ(Remove(hw, mac, ToVsi(3)), 0);
    EXPECT_TRUE(AdvancedRules().empty());
    EXPECT_FALSE(hw.switch_info->recipes[one.rid].advanced);
    EXPECT_EQ(Remove(hw, mac, ToVsi(3)), 0);
    const uvo_adv_lkup_elem other = DestMac(2);  // words no recipe compares
    EXPECT_EQ(Remove(hw, other, ToVsi(3)), -1);
}

TEST_F(UvoSwitchAdvSimTest, RulesThatCannotBeAdded)
{
    uvo_hw& hw = Loaded();
    const uvo_adv_lkup_elem mac = DestMac();
    uvo_adv_lkup_elem many[3] = {DestMac(7), DestMac(7), DestMac(7)};  // 21 words
    const uvo_adv_rule_params to1 = ToVsi(1);
    EXPECT_EQ(uvo_add_adv_rule(&hw, many, 3, &to1, nullptr), -17);
    const uvo_adv_lkup_elem none = DestMac(0);
    EXPECT_EQ(Add(hw, none, ToVsi(1)), -1);
    EXPECT_EQ(uvo_add_adv_rule(&hw, &mac, 0, &to1, nullptr), -1);
    uvo_adv_rule_params list = ToVsi(1);
    list.filt_act = UVO_FWD_TO_VSI_LIST;
    EXPECT_EQ(Add(hw, mac, list), -12);
    EXPECT_EQ(Add(hw, mac, ToVsi(40)), -1);  // no VSI at that handle
    // A UDP tunnel rule needs an open port of its kind, which goes into the outer UDP header.
    EXPECT_EQ(Add(hw, mac, ToVsi(1, 2)), -12);
    EXPECT_TRUE(AdvancedRules().empty());
    ASSERT_EQ(uvo_create_tunnel(&hw, TNL_VXLAN, 0x12B6), 0);
    ASSERT_EQ(Add(hw, mac, ToVsi(1, 2)), 0);
    const std::vector<sim::SimUvoRule> rules = AdvancedRules();
    ASSERT_EQ(rules.size(), 1u);
    ASSERT_EQ(rules[0].Packet.size(), 92u);  // packet 29
    EXPECT_EQ(rules[0].Packet[36], 0x12);
    EXPECT_EQ(rules[0].Packet[37], 0xB6);
    std::string text;
    std::string error;
    ASSERT_TRUE(sim::SimUvoPipelineText(AdapterDirectory(), Function(0), {}, &text, &error)) << error;
    EXPECT_NE(text.find(", advanced rules 1, open tunnels 1\n"), std::string::npos) << text;
    // A queue rule cannot join a rule that forwards to a VSI.
    uvo_adv_rule_params queue = ToVsi(2, 2);
    queue.filt_act = UVO_FWD_TO_Q;
    EXPECT_EQ(Add(hw, mac, queue), -2);
}

TEST_F(UvoSwitchAdvSimTest, InRecipeModeTheLastRuleGivesItsRecipeBack)
{
    uvo_hw& hw = Loaded();
    hw.recipe_mode = 1;
    const uvo_adv_lkup_elem mac = DestMac();
    uvo_adv_rule_ref added{};
    ASSERT_EQ(Add(hw, mac, ToVsi(1), &added), 0);
    ASSERT_EQ(FirmwareResources(0, 5), 1u);
    sim::SimUvoPfPipeline fw = Firmware(0);
    ASSERT_EQ(fw.ProfileRecipes.at(1) >> added.rid & 1u, 1u);
    ASSERT_EQ(Remove(hw, mac, ToVsi(1)), 0);
    fw = Firmware(0);
    EXPECT_EQ(FirmwareResources(0, 5), 0u);
    for (const auto& [profile, recipes] : fw.ProfileRecipes) {
        EXPECT_EQ(recipes >> added.rid & 1u, 0u) << "profile " << profile;
    }
    const uvo_recipe& r = hw.switch_info->recipes[added.rid];
    EXPECT_FALSE(r.created);
    EXPECT_FALSE(r.advanced);
    EXPECT_EQ(r.lookup.count, 0);
    EXPECT_EQ(hw.switch_info->recipe_maps->prof_to_recipes[1] >> added.rid & 1u, 0u);
}

TEST_F(UvoSwitchAdvSimTest, RulesGoByIndexAndWithTheirVsi)
{
    uvo_hw& hw = Loaded();
    const uvo_adv_lkup_elem a = DestMac(3, 0x0200);
    const uvo_adv_lkup_elem b = DestMac(3, 0x0300);
    uvo_adv_rule_ref first{};
    ASSERT_EQ(Add(hw, a, ToVsi(1), &first), 0);
    ASSERT_EQ(Add(hw, b, ToVsi(1)), 0);
    ASSERT_EQ(Add(hw, b, ToVsi(2)), 0);  // shared through a list
    ASSERT_EQ(Add(hw, a, ToVsi(3)), 0);
    EXPECT_EQ(AdvancedRules().size(), 2u);

    uvo_adv_rule_ref missing = first;
    missing.rule_id = 0x7777;
    EXPECT_EQ(uvo_remove_adv_rule_by_id(&hw, &missing), -15);
    missing.rid = 40;  // a recipe the device does not have
    EXPECT_EQ(uvo_remove_adv_rule_by_id(&hw, &missing), -1);

    // VSI 1 leaves both rules; both stay, each for the other VSI.
    ASSERT_EQ(uvo_remove_adv_rules_of_vsi(&hw, 1), 0);
    EXPECT_EQ(AdvancedRules().size(), 2u);
    EXPECT_EQ(FirmwareResources(0, VsiListType), 0u);
    uvo_adv_rule_ref by_id = first;
    by_id.vsi_handle = 3;
    ASSERT_EQ(uvo_remove_adv_rule_by_id(&hw, &by_id), 0);
    EXPECT_EQ(AdvancedRules().size(), 1u);
    ASSERT_EQ(uvo_remove_adv_rules_of_vsi(&hw, 2), 0);
    EXPECT_TRUE(AdvancedRules().empty());
}

}  // namespace
}  // namespace uvo_switch_adv_sim_test
