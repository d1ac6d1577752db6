// The replay after a core reset on the simulated adapter: the caller brings its queues up
// again, adds its VSIs back and replays them; the firmware then holds the VSIs and the
// basic rules (a VSI's own, one shared through a VSI list, a VLAN rule) as before.
#include <algorithm>

#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_switch_replay.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace {

using namespace txrxtest;

constexpr std::array<uint8_t, 6> Unicast = {0x00, 0x1B, 0x21, 0x00, 0x00, 0x07};
constexpr std::array<uint8_t, 6> Multicast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x07};

class UvoReplaySimTest : public UvoTxRxTest {};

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
        ASSERT_EQ(uvo_replay_one_vsi(&hw, handle, hw.port_info->lport), 0) << handle;
    }
    ASSERT_EQ(uvo_finish_replay(&hw), 0);

    const sim::SimUvoPfPipeline after = Firmware(0);
    EXPECT_EQ(VsisOf(after), VsisOf(before));
    EXPECT_EQ(RulesOf(after), RulesOf(before));
    EXPECT_EQ(uvo_replay_one_vsi(&hw, 40, hw.port_info->lport), -1);  // no VSI at that handle
}

}  // namespace
