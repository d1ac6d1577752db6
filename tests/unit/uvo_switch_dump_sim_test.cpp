// The module-7 switch rule dumps and the clearing of every recipe's rules, on the simulated
// adapter with rules of each basic lookup type.
#include <cstdarg>
#include <cstdio>

#include "adapters/module7/uvo_switch.h"
#include "adapters/module7/uvo_switch_replay.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace txrxtest {
namespace uvo_switch_dump_sim_test {
namespace {

// Fills the software switch of PF0 with known filter rules, captures the trace text that a dump
// prints, and compares it with lines rebuilt from the driver's own entries. WithRules does the
// set-up, and Entries gives access to the stored entries that supply the expected rule ids and
// action flags. The searches through the log carry a position forward, so they check the order of
// lines as well as their presence. The clearing test compares two states: the driver's lists,
// which must become empty, and the simulated firmware's rules, which must stay.
constexpr std::array<uint8_t, 6> Unicast = {0x00, 0x1B, 0x21, 0x0A, 0xBC, 0x01};
// The first byte differs from the unicast address (0x01 against 0x00), and macLine relies on that
// byte to tell the two MAC rules apart.
constexpr std::array<uint8_t, 6> Multicast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

// Formats into a fixed 512-byte buffer. A longer result would be cut to 511 characters plus the
// terminator, so an expected line must stay below that; the lines built here are far shorter.
std::string Text(const char* Format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, Format);
    std::vsnprintf(text, sizeof(text), Format, arguments);
    va_end(arguments);
    return text;
}

class UvoSwitchDumpTest : public UvoTxRxTest {
protected:
    // PF0 with VSIs 1 to 3, a unicast MAC rule of VSI 1, a multicast rule VSIs 2 and 3
    // share, a VLAN rule, a MAC and VLAN rule and an ethertype rule.
    uvo_hw& WithRules()
    {
        Start();
        uvo_hw& hw = OpenTxRx();
        // The VSIs must exist before the rules, because the rules name their VSI by these handles.
        for (uint16_t handle : {1, 2, 3}) {
            EXPECT_EQ(AddVsi(hw, handle), 0);
        }
        // Three requests give two stored entries: handles 2 and 3 ask for the same multicast
        // address, so they share one entry whose vsi_count is 2.
        FilterList macs(hw);
        macs.Add(MacFilter(1, Unicast));
        macs.Add(MacFilter(2, Multicast));
        macs.Add(MacFilter(3, Multicast));
        EXPECT_EQ(uvo_add_mac_rules(&hw, &macs.Head), 0);
        FilterList vlans(hw);
        vlans.Add(VlanFilter(1, 10));
        EXPECT_EQ(uvo_add_vlan_rules(&hw, &vlans.Head), 0);
        FilterList macVlans(hw);
        // The filter starts as a plain MAC filter and is turned into a MAC and VLAN one by
        // changing its type and writing the address with VLAN 20. It repeats VSI 1's unicast
        // address without a clash, because rules of this type are kept in another recipe.
        uvo_filt_info macVlan = MacFilter(2, Unicast);
        macVlan.lookup_type = UVO_SW_LKUP_MAC_VLAN;
        uvo_filt_set_mac_vlan(&macVlan, Unicast.data(), 20);
        macVlans.Add(macVlan);
        EXPECT_EQ(uvo_add_mac_vlan_rules(&hw, &macVlans.Head), 0);
        FilterList ethertypes(hw);
        // The empty address is only a starting value; the type and the ethertype set next decide
        // what the rule matches. 0x88F7 is 35063 in decimal, which is how the dump prints it.
        uvo_filt_info ethertype = MacFilter(1, {});
        ethertype.lookup_type = UVO_SW_LKUP_ETHERTYPE;
        uvo_filt_set_ethertype(&ethertype, 0x88F7, nullptr);
        ethertype.fw_act_flag = UVO_FLTR_RX;
        ethertypes.Add(ethertype);
        EXPECT_EQ(uvo_add_ethertype_rules(&hw, &ethertypes.Head), 0);
        return hw;
    }

    // The list link is embedded in each entry, so subtracting the offset of list_entry from the
    // link's address gives the entry. Type serves directly as the recipe index. A null link ends
    // the walk as the list head does, so a recipe whose list was not set up gives an empty vector.
    // The entries still belong to the driver and must not be used after their rule is removed.
    static std::vector<uvo_filt_entry*> Entries(uvo_hw& Hw, uint32_t Type)
    {
        std::vector<uvo_filt_entry*> entries;
        uvo_recipe& recipe = Hw.switch_info[0].recipes[Type];
        for (uvo_list_head* link = recipe.rules.next; link != nullptr && link != &recipe.rules; link = link->next) {
            entries.push_back(reinterpret_cast<uvo_filt_entry*>(reinterpret_cast<uint8_t*>(link) -
                                                               offsetof(uvo_filt_entry, list_entry)));
        }
        return entries;
    }
};

TEST_F(UvoSwitchDumpTest, EachLookupTypeIsDumpedWithItsOwnLines)
{
    uvo_hw& hw = WithRules();
    const std::string log = Traced([&] {
        // Types 3, 5 and 8 have no rules here, so only their fixed text is expected, while type 10
        // gives the line about lport pruning.
        for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 10u, 63u, 64u}) {
            uvo_dump_all_sw_rules(&hw, type);
        }
    });

    // Rule ids and action flags are read from the stored entries instead of being written into the
    // test. With at(0), a missing rule raises an exception rather than reading past the end of an
    // empty vector.
    const uvo_filt_entry* ethertype = Entries(hw, UVO_SW_LKUP_ETHERTYPE).at(0);
    const std::vector<uvo_filt_entry*> macs = Entries(hw, UVO_SW_LKUP_MAC);
    ASSERT_EQ(macs.size(), 2u);
    const uvo_filt_entry* macVlan = Entries(hw, UVO_SW_LKUP_MAC_VLAN).at(0);
    const uvo_filt_entry* vlan = Entries(hw, UVO_SW_LKUP_VLAN).at(0);
    // Extra ends the line. When it is empty the space before it remains, so a plain MAC line ends
    // in a space and a newline.
    auto mac = [](const char* Address, const uvo_filt_entry* E, const char* Extra) {
        const uvo_filt_info& i = E->filt_info;
        return Text("\tmac: %s, vsi_count = %d, fw_act_flag = %d, lb_en = %d, lan_en = %d, filt_act = %d, "
                    "filt_rule_id = %d %s\n",
                    Address, E->vsi_count, i.fw_act_flag, i.lb_en, i.lan_en, static_cast<int>(i.filt_act),
                    i.filt_rule_id, Extra);
    };
    const uvo_filt_info& e = ethertype->filt_info;
    const uvo_filt_info& v = vlan->filt_info;
    // Chooses the expected address from the entry itself, so the test does not depend on which of
    // the two MAC rules comes first in the list.
    auto macLine = [&](const uvo_filt_entry* E) {
        const bool multicast = uvo_filt_mac(&E->filt_info)[0] == 0x01;
        EXPECT_EQ(E->vsi_count, multicast ? 2 : 1);
        return mac(multicast ? "01:00:5e:00:00:01" : "00:1b:21:0a:bc:01", E, "");
    };
    // The rules print in their list's order.
    const std::string lines[] = {
        "\tDump Ethertype hash list of lookup type 0\n",
        Text("\tethertype = 35063, vsi_count = 1, fw_act_flag = %d, lb_en = %d, lan_en = %d, filt_act = %d, "
             "filt_rule_id = %d\n",
             e.fw_act_flag, e.lb_en, e.lan_en, static_cast<int>(e.filt_act), e.filt_rule_id),
        "\tDump MAC hash list of lookup type 1\n",
        macLine(macs[0]),
        macLine(macs[1]),
        "\tDump MAC VLAN hash list of lookup type 2\n",
        mac("00:1b:21:0a:bc:01", macVlan, "vlan_id = 20"),
        "\tDump Promisc/Promisc VLAN mode hash list of lookup type 3\n",
        "\tNote: Ignore VLAN in case of Promisc only lookup type & ignore MAC in case of Promisc VLAN lookup type\n",
        "\tDump VLAN hash list of lookup type 4\n",
        Text("\tvlan_id = 10, vlan_tpid = 0x8100, vsi_count = %d, vsi_list_id = %d, fw_act_flag = %d, filt_act = %d, "
             "lb_en = %d, lan_en = %d, filt_rule_id = %d\n",
             vlan->vsi_count, v.target & 0x3FF, v.fw_act_flag, static_cast<int>(v.filt_act), v.lb_en, v.lan_en,
             v.filt_rule_id),
        "\tDump Default VSI's VLAN mode hash list of lookup type 5\n",
        "\tDump Ethertype MAC hash list of lookup type 8\n",
        "\tDump of lport pruning rules not supported\n",
    };
    // Each search begins where the last match ended, so a line printed too early counts as
    // missing. Other text between the expected lines is allowed.
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\nlog:\n" << log;
        at = found + line.size();
    }
    // Types 7, 63 and 64 (no recipe there) print only the not-implemented line.
    size_t count = 0;
    for (size_t p = log.find("\tDump for this lookup type hasn't been implemented yet\n"); p != std::string::npos;
         p = log.find("\tDump for this lookup type hasn't been implemented yet\n", p + 1)) {
        count++;
    }
    EXPECT_EQ(count, 3u);
}

// A device with a switch per port dumps the lookup type's rules of each port it has.
TEST_F(UvoSwitchDumpTest, APerPortSwitchIsDumpedPortByPort)
{
    Start({}, 0x188F);
    uvo_hw& hw = OpenTxRx();
    // The port headings checked below belong to the per-port mode, so the test stops here if the
    // device did not come up in it.
    ASSERT_EQ(hw.qvlo_mode, 1);
    const std::string log = Traced([&] { uvo_dump_all_sw_rules(&hw, UVO_SW_LKUP_MAC); });
    size_t at = 0;
    size_t ports = 0;
    for (uint32_t i = 0; i < UVO_MAX_PORTS; i++) {
        // The shift binds tighter than the mask, so this tests bit i: a bitmap of 0x5 would visit
        // ports 0 and 2 and skip port 1.
        if ((hw.port_bitmap >> i & 1u) == 0) {
            continue;
        }
        ports++;
        // The heading shows the port's lport, which need not equal the index i. As the position
        // carries over between ports, each port's heading must be followed by its own MAC heading.
        for (const std::string& line : {Text("Dump switch rules for port %d\n", hw.port_info[i].lport),
                                        std::string("\tDump MAC hash list of lookup type 1\n")}) {
            const size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << "port " << i << ": " << line << "\nlog:\n" << log;
            at = found + line.size();
        }
    }
    // Without this count, an empty bitmap would skip the whole loop and the test would pass with
    // nothing checked.
    EXPECT_EQ(ports, 6u);
}

TEST_F(UvoSwitchDumpTest, ClearingEveryRecipeEmptiesItsRulesAndEndsItsAdvancedMark)
{
    uvo_hw& hw = WithRules();
    const size_t rules = Firmware(0).Rules.size();
    uvo_recipe* recipes = hw.switch_info[0].recipes;
    // The list of recipe 40 is empty, so this shows that the mark is reset even where there is no
    // rule to free.
    recipes[40].advanced = 1;  // a recipe advanced rules had used, with none left
    uvo_clear_all_recipe_rules(&hw);
    for (uint32_t r = 0; r < UVO_MAX_NUM_RECIPES; r++) {
        EXPECT_TRUE(uvo_list_empty(&recipes[r].rules)) << "recipe " << r;
        EXPECT_EQ(recipes[r].advanced, 0) << "recipe " << r;
    }
    EXPECT_EQ(Firmware(0).Rules.size(), rules) << "only the software lists are cleared";
    // Lines for single MAC rules begin with this text while the heading does not, so its absence
    // proves that no entry is left to print.
    const std::string log = Traced([&] { uvo_dump_all_sw_rules(&hw, UVO_SW_LKUP_MAC); });
    EXPECT_EQ(log.find("\tmac: "), std::string::npos);
    uvo_clear_all_recipe_rules(&hw);  // nothing left: nothing happens
}

}  // namespace
}  // namespace uvo_switch_dump_sim_test
}  // namespace txrxtest
