// The module-7 switch on the simulated adapter: VSIs by handle, switch resources and rule
// commands, basic filter rules with their VSI lists, promiscuous and default-VSI rules,
// large actions, pruning, mirror rules and storm control.
#include <algorithm>

#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_switch_sim_test {
namespace {

using namespace txrxtest;

// Calls the switch functions on a simulated adapter and compares the driver's own rule lists with
// the rules, resources and mirrors that the simulated firmware holds. Most tests begin with Up,
// which creates the VSIs that the filters name by handle, then add or remove rules through
// short-lived request lists. Entries shows the software side, while Firmware and FirmwareList show
// the device side. Where a call must be refused early or has nothing to do, the count of commands
// sent is compared before and after. Expected action words are built from VSI numbers, list ids or
// indexes read at run time.
constexpr std::array<uint8_t, 6> Unicast = {0x00, 0x1B, 0x21, 0x00, 0x00, 0x01};
constexpr std::array<uint8_t, 6> Multicast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

class UvoSwitchSimTest : public UvoTxRxTest {
protected:
    // PF0 up with Tx/Rx and VSIs at handles 1, 2 and 3.
    uvo_hw& Up()
    {
        Start();
        uvo_hw& hw = OpenTxRx();
        for (uint16_t handle : {1, 2, 3}) {
            EXPECT_EQ(AddVsi(hw, handle), 0);
        }
        return hw;
    }

    uvo_recipe& Recipe(uvo_hw& Hw, uint32_t Type) { return Hw.switch_info[0].recipes[Type]; }

    // Walks the circular list until it is back at the head, recovering each entry from its
    // embedded link. There is no test for a null link, so the recipe's list must already be
    // initialised. The pointers go stale once a rule is removed, which is why the tests call this
    // again after a removal.
    static std::vector<uvo_filt_entry*> Entries(uvo_recipe& Recipe)
    {
        std::vector<uvo_filt_entry*> entries;
        for (uvo_list_head* link = Recipe.rules.next; link != &Recipe.rules; link = link->next) {
            entries.push_back(reinterpret_cast<uvo_filt_entry*>(reinterpret_cast<uint8_t*>(link) -
                                                               offsetof(uvo_filt_entry, list_entry)));
        }
        return entries;
    }

    // Sends all the addresses as one request list and returns the status of the whole batch. The
    // list lives only for this call.
    int AddMacs(uvo_hw& Hw, uint16_t Handle, std::initializer_list<std::array<uint8_t, 6>> Macs)
    {
        FilterList list(Hw);
        for (const auto& mac : Macs) {
            list.Add(MacFilter(Handle, mac));
        }
        return uvo_add_mac_rules(&Hw, &list.Head);
    }
    // The handle matters as much as the address: asking with a VSI that does not have the rule
    // gives UVO_ERR_DOES_NOT_EXIST, as FilterRefusals checks.
    int RemoveMac(uvo_hw& Hw, uint16_t Handle, const std::array<uint8_t, 6>& Mac)
    {
        FilterList list(Hw);
        uvo_filt_info info = MacFilter(Handle, Mac);
        info.fw_act_flag = UVO_FLTR_TX;
        list.Add(info);
        return uvo_remove_mac_rules(&Hw, &list.Head);
    }

    // Callers pass the temporary result of Firmware(0), whose resources would be gone after the
    // call, so the match is copied into Held and the address of that copy is returned. Type and id
    // must both match. Null means that no such resource exists, and Held then keeps its former
    // content.
    const sim::SimUvoResource* FirmwareList(const sim::SimUvoPfPipeline& P, uint16_t Type, uint16_t Id)
    {
        for (const sim::SimUvoResource& resource : P.Resources) {
            if (resource.Type == Type && resource.Id == Id) {
                Held = resource;
                return &Held;
            }
        }
        return nullptr;
    }
    // The next successful FirmwareList call overwrites this, so an earlier pointer then shows the
    // newer resource. It is a snapshot and does not follow later changes in the firmware.
    sim::SimUvoResource Held;
};

// ---- VSIs, resources, rule commands ----

TEST_F(UvoSwitchSimTest, VsisByHandleFollowTheFirmwaresTable)
{
    uvo_hw& hw = Up();
    uvo_vsi_ctx ctx{};
    ctx.from_pool = 1;
    // 767 is the highest handle accepted; 768 is refused below.
    EXPECT_EQ(uvo_add_vsi_by_handle(&hw, 767, &ctx, nullptr), 0);
    EXPECT_EQ(ctx.vsis_used, 5) << "the default VSI and four of ours";
    // With the five in use, this makes 96 VSIs available to the function.
    EXPECT_EQ(ctx.vsis_free, 91);
    EXPECT_EQ(uvo_add_vsi_by_handle(&hw, 768, &ctx, nullptr), UVO_ERR_PARAM);
    EXPECT_FALSE(uvo_is_vsi_valid(&hw, 768));
    EXPECT_EQ(uvo_get_vsi_ctx(&hw, 768), nullptr);

    // A second add for a handle with a context keeps the context and takes the new number.
    uvo_vsi_ctx* kept = uvo_get_vsi_ctx(&hw, 767);
    // Copied as a value, because kept points at the driver's context and the second add changes
    // vsi_num in place.
    const uint16_t first = kept->vsi_num;
    EXPECT_EQ(uvo_add_vsi_by_handle(&hw, 767, &ctx, nullptr), 0);
    EXPECT_EQ(uvo_get_vsi_ctx(&hw, 767), kept);
    EXPECT_NE(kept->vsi_num, first);

    ctx.info[5] = 0xA5;
    EXPECT_EQ(uvo_update_vsi_by_handle(&hw, 767, &ctx, nullptr), 0);
    // A fresh context holding only the VSI number is used for the query, so the 0xA5 byte can only
    // have come back from the firmware.
    uvo_vsi_ctx read{};
    read.vsi_num = kept->vsi_num;
    ASSERT_EQ(uvo_aq_get_vsi_params(&hw, &read, nullptr), 0);
    EXPECT_EQ(read.info[5], 0xA5);
    EXPECT_EQ(read.vsi_num, kept->vsi_num);

    const size_t before = Firmware(0).Vsis.size();
    EXPECT_EQ(uvo_free_vsi_by_handle(&hw, 767, &ctx, false, nullptr), 0);
    EXPECT_FALSE(uvo_is_vsi_valid(&hw, 767));
    EXPECT_EQ(Firmware(0).Vsis.size(), before - 1);
    // The first free dropped the handle's context, so a second one is refused as a bad parameter.
    EXPECT_EQ(uvo_free_vsi_by_handle(&hw, 767, &ctx, false, nullptr), UVO_ERR_PARAM);
}

TEST_F(UvoSwitchSimTest, ResourceCommandsCheckTheirBuffers)
{
    uvo_hw& hw = Up();
    std::vector<uint8_t> buf(1280);
    uint16_t entries = 0;
    // One byte below the required 1280 is already refused; the next call has the right size but no
    // buffer.
    EXPECT_EQ(uvo_aq_get_resource_alloc(&hw, &entries, buf.data(), 1279, nullptr), UVO_ERR_INVAL_SIZE);
    EXPECT_EQ(uvo_aq_get_resource_alloc(&hw, &entries, nullptr, 1280, nullptr), UVO_ERR_BAD_PTR);
    ASSERT_EQ(uvo_aq_get_resource_alloc(&hw, &entries, buf.data(), 1280, nullptr), 0);
    EXPECT_GT(entries, 0);

    uint16_t ids[2] = {};
    ASSERT_EQ(uvo_alloc_counter(&hw, &ids[0]), 0);
    ASSERT_EQ(uvo_alloc_counter(&hw, &ids[1]), 0);
    std::array<uint16_t, 4> descs{};
    uint16_t next = 0;
    // Four descriptors of two bytes need exactly 8 bytes. The second request offers 6 and must
    // fail before it reaches the firmware, so the count of commands grows by one and not by two.
    const uint64_t sent = Counter("uvo.aq.0x020A");
    EXPECT_EQ(uvo_aq_get_res_descs(&hw, 4, descs.data(), 8, UVO_AQC_RES_TYPE_COUNTER, false, &next, nullptr), 0);
    EXPECT_EQ(descs[0], ids[0]);
    EXPECT_EQ(descs[1], ids[1]);
    EXPECT_EQ(uvo_aq_get_res_descs(&hw, 4, descs.data(), 6, UVO_AQC_RES_TYPE_COUNTER, false, &next, nullptr),
              UVO_ERR_PARAM);
    EXPECT_EQ(Counter("uvo.aq.0x020A") - sent, 1u);

    const uint64_t allocs = Counter("uvo.aq.0x0208");
    uint16_t list = 0;
    // These resource types are not accepted for VSI lists. The unchanged command count shows that
    // the refusal comes from the driver.
    for (uint32_t type : {6u, 7u, 12u}) {
        EXPECT_EQ(uvo_alloc_free_vsi_list_res(&hw, &list, type, uvo_aqc_opc_alloc_res), UVO_ERR_PARAM);
    }
    EXPECT_EQ(Counter("uvo.aq.0x0208"), allocs);
    EXPECT_EQ(uvo_free_counter(&hw, ids[0]), 0);
    EXPECT_EQ(uvo_free_counter(&hw, ids[0]), UVO_ERR_AQ_ERROR) << "freed already";

    // A rule the firmware does not have is -15 on update and removal.
    uvo_sw_rule_lkup_rx_tx rule{};
    // No rule was added in this test, so this index cannot exist. Removal passes only the rule's
    // header size, while the update passes the full structure.
    rule.index = 0x0FFF;
    EXPECT_EQ(uvo_aq_sw_rules(&hw, &rule, UVO_SW_RULE_RX_TX_HDR_SIZE, 1, uvo_aqc_opc_remove_sw_rules, nullptr),
              UVO_ERR_DOES_NOT_EXIST);
    EXPECT_EQ(uvo_aq_sw_rules(&hw, &rule, sizeof(rule), 1, uvo_aqc_opc_update_sw_rules, nullptr),
              UVO_ERR_DOES_NOT_EXIST);
}

TEST_F(UvoSwitchSimTest, SwitchDumpPrintsEveryElement)
{
    Start();
    uvo_hw& hw = OpenTxRx(2);
    // Starting from -1 means that the check for 0 also fails if the traced call does not run.
    int status = -1;
    const std::string log = Traced([&] { status = uvo_dump_switch_cfg(&hw); });
    EXPECT_EQ(status, 0);
    for (const char* line :
         {"element[0]\n", "\tphy_port = 2\n", "\tswid = 2\n", "\tpf_id = 2\n", "\tvsi_num = 192\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

// ---- filter rules ----

TEST_F(UvoSwitchSimTest, UnicastMacsGoInCommandsOf128Rules)
{
    uvo_hw& hw = Up();
    FilterList list(hw);
    // The last two bytes hold i, which keeps all 300 addresses distinct: i = 299 gives 0x01 and
    // 0x2B.
    for (int i = 0; i < 300; i++) {
        list.Add(MacFilter(1, {0x00, 0x1B, 0x21, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}));
    }
    int status = -1;
    const std::string log = Traced([&] { status = uvo_add_mac_rules(&hw, &list.Head); });
    ASSERT_EQ(status, 0);
    std::vector<std::string> lengths;
    // The captured group is the data length of each add command in the trace, which shows how the
    // batch was split.
    const std::regex command("AQ Command: opcode 0x02A0, flags 0x[0-9A-F]{4}, datalen 0x([0-9A-F]{4})");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), command); it != std::sregex_iterator(); ++it) {
        lengths.push_back((*it)[1].str());
    }
    // 128 rules of 32 bytes are 4096 bytes, or 0x1000; the remaining 300 - 256 = 44 rules take
    // 1408 bytes, or 0x0580.
    EXPECT_EQ(lengths, (std::vector<std::string>{"1000", "1000", "0580"})) << "128, 128 and 44 rules of 32 bytes";
    EXPECT_EQ(Entries(Recipe(hw, UVO_SW_LKUP_MAC)).size(), 300u);
    EXPECT_EQ(Firmware(0).Rules.size(), 300u);

    // The same MACs again add nothing.
    const uint64_t adds = Counter("uvo.aq.0x02A0");
    // A repeated unicast add reports success and sends nothing. This differs from a repeated
    // multicast add, which the next test expects to return UVO_ERR_ALREADY_EXISTS.
    EXPECT_EQ(uvo_add_mac_rules(&hw, &list.Head), 0);
    EXPECT_EQ(Counter("uvo.aq.0x02A0"), adds);
}

TEST_F(UvoSwitchSimTest, MulticastForASecondVsiBecomesAListAndReturnsToOneVsi)
{
    uvo_hw& hw = Up();
    ASSERT_EQ(AddMacs(hw, 1, {Multicast}), 0);
    // A second add for another VSI does not create a second entry: the existing rule is changed to
    // forward to a list holding both VSIs.
    ASSERT_EQ(AddMacs(hw, 2, {Multicast}), 0);
    std::vector<uvo_filt_entry*> entries = Entries(Recipe(hw, UVO_SW_LKUP_MAC));
    ASSERT_EQ(entries.size(), 1u);
    uvo_filt_entry* entry = entries[0];
    EXPECT_EQ(entry->filt_info.filt_act, UVO_FWD_TO_VSI_LIST);
    EXPECT_EQ(entry->vsi_count, 2);
    ASSERT_NE(entry->vsi_list, nullptr);
    // The id is saved because the entry loses its vsi_list once one VSI remains, and the test
    // still has to look for the freed resource.
    const uint16_t list = entry->vsi_list->vsi_list_id;
    const sim::SimUvoResource* members = FirmwareList(Firmware(0), sim::UvoResVsiList, list);
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->Members, (std::vector<uint16_t>{uvo_get_hw_vsi_num(&hw, 1), uvo_get_hw_vsi_num(&hw, 2)}));
    // The id sits from bit 4 up, so list 3 would give 0x2403C. After the removal below, the word
    // has the VSI number in that place and no longer carries 0x4000.
    EXPECT_EQ(Firmware(0).Rules[0].Action, (uint32_t{list} << 4) | 0x24000u | 0xCu)
        << "to the list, loop-back and LAN enabled";

    EXPECT_EQ(AddMacs(hw, 1, {Multicast}), UVO_ERR_ALREADY_EXISTS) << "VSI 1 has it through the list";

    ASSERT_EQ(RemoveMac(hw, 1, Multicast), 0);
    entries = Entries(Recipe(hw, UVO_SW_LKUP_MAC));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->filt_info.filt_act, UVO_FWD_TO_VSI);
    EXPECT_EQ(entries[0]->filt_info.vsi_handle, 2);
    EXPECT_EQ(entries[0]->vsi_list, nullptr);
    EXPECT_EQ(FirmwareList(Firmware(0), sim::UvoResVsiList, list), nullptr) << "the list resource was freed";
    EXPECT_EQ(Firmware(0).Rules[0].Action, (uint32_t{uvo_get_hw_vsi_num(&hw, 2)} << 4) | 0x20000u | 0xCu);
    // Removing the last VSI deletes the entry and the firmware's rule, where the removal before it
    // only changed the rule.
    ASSERT_EQ(RemoveMac(hw, 2, Multicast), 0);
    EXPECT_TRUE(Entries(Recipe(hw, UVO_SW_LKUP_MAC)).empty());
    EXPECT_TRUE(Firmware(0).Rules.empty());
}

TEST_F(UvoSwitchSimTest, FilterRefusals)
{
    uvo_hw& hw = Up();
    ASSERT_EQ(AddMacs(hw, 1, {Unicast}), 0);
    EXPECT_EQ(RemoveMac(hw, 2, Unicast), UVO_ERR_DOES_NOT_EXIST) << "another VSI's handle";

    // A zero MAC stops the list before it.
    FilterList list(hw);
    list.Add(MacFilter(1, {}));
    list.Add(MacFilter(1, Multicast));
    EXPECT_EQ(uvo_add_mac_rules(&hw, &list.Head), UVO_ERR_PARAM);
    // The one entry left is the unicast rule added at the start; the multicast filter behind the
    // zero address was not reached.
    EXPECT_EQ(Entries(Recipe(hw, UVO_SW_LKUP_MAC)).size(), 1u);

    // A queue-forwarding rule that another VSI asks for.
    uvo_filt_info queue = MacFilter(1, {0x02, 0, 0, 0, 0, 9});
    queue.lookup_type = UVO_SW_LKUP_ETHERTYPE;
    uvo_filt_set_ethertype(&queue, 0x88F7, nullptr);
    queue.filt_act = UVO_FWD_TO_Q;
    queue.target = 17;
    queue.fw_act_flag = UVO_FLTR_RX;
    FilterList first(hw);
    first.Add(queue);
    ASSERT_EQ(uvo_add_ethertype_rules(&hw, &first.Head), 0);
    // Queue 17 goes in from bit 4 up, with 1 in the low bits: 17 * 16 + 1 = 0x111.
    EXPECT_EQ(Firmware(0).Rules.back().Action, (17u << 4) | 1u);
    FilterList second(hw);
    queue.vsi_handle = 2;
    queue.filt_act = UVO_FWD_TO_VSI;
    // Add returns a reference to the stored element, so the status that the driver writes for this
    // single filter can be read after the call.
    uvo_filt_list_elem& elem = second.Add(queue);
    EXPECT_EQ(uvo_add_ethertype_rules(&hw, &second.Head), UVO_ERR_NOT_IMPL);
    EXPECT_EQ(elem.status, UVO_ERR_NOT_IMPL);

    FilterList wrong(hw);
    wrong.Add(VlanFilter(1, 10));
    EXPECT_EQ(uvo_add_mac_vlan_rules(&hw, &wrong.Head), UVO_ERR_PARAM) << "a VLAN rule in the MAC and VLAN batch";
}

TEST_F(UvoSwitchSimTest, VlanRulesKeepTheirListForOneVsiAndFreeItForNone)
{
    uvo_hw& hw = Up();
    FilterList one(hw);
    one.Add(VlanFilter(1, 10));
    ASSERT_EQ(uvo_add_vlan_rules(&hw, &one.Head), 0);
    FilterList two(hw);
    two.Add(VlanFilter(2, 10));
    ASSERT_EQ(uvo_add_vlan_rules(&hw, &two.Head), 0);
    uvo_filt_entry* entry = Entries(Recipe(hw, UVO_SW_LKUP_VLAN)).at(0);
    ASSERT_NE(entry->vsi_list, nullptr);
    EXPECT_EQ(entry->vsi_count, 2);
    // Kept as a number, since the entry and its list will be gone when the last check looks the
    // resource up.
    const uint16_t list = entry->vsi_list->vsi_list_id;
    EXPECT_NE(FirmwareList(Firmware(0), sim::UvoResPruneList, list), nullptr) << "VLAN rules use pruning lists";

    // The request lists are used again for removal. Unlike a multicast MAC rule, which returns to
    // plain VSI forwarding when one VSI is left, a VLAN rule keeps its list until the last VSI
    // leaves.
    ASSERT_EQ(uvo_remove_vlan_rules(&hw, &one.Head), 0);
    entry = Entries(Recipe(hw, UVO_SW_LKUP_VLAN)).at(0);
    EXPECT_EQ(entry->vsi_count, 1);
    ASSERT_NE(entry->vsi_list, nullptr) << "one VSI left: the list stays";
    EXPECT_EQ(FirmwareList(Firmware(0), sim::UvoResPruneList, list)->Members,
              (std::vector<uint16_t>{uvo_get_hw_vsi_num(&hw, 2)}));

    ASSERT_EQ(uvo_remove_vlan_rules(&hw, &two.Head), 0);
    EXPECT_TRUE(Entries(Recipe(hw, UVO_SW_LKUP_VLAN)).empty());
    EXPECT_EQ(FirmwareList(Firmware(0), sim::UvoResPruneList, list), nullptr);
    EXPECT_TRUE(Firmware(0).Rules.empty());
}

// ---- promiscuous modes and the default VSI ----

TEST_F(UvoSwitchSimTest, PromiscuousMasksMakeTheirRules)
{
    // Recipe says where the rules must be stored, and the length of Flags says how many there must
    // be. An empty Flags means the call succeeds without making a rule.
    struct Case {
        const char* Name;
        uint32_t Mask;
        uint16_t Vlan;
        uint32_t Recipe;
        std::vector<uint16_t> Flags;  // fw_act_flag of the rules made, in order
    };
    // The VLAN recipe is expected only in the case with both VLAN bits and a VLAN id. The Rx VLAN
    // bit alone, 0x040 with VLAN 0, lands in the plain promiscuous recipe.
    const Case cases[] = {
        {"unicast Rx and Tx", 0x003, 0, UVO_SW_LKUP_PROMISC, {UVO_FLTR_RX, UVO_FLTR_TX}},
        {"both VLAN bits on VLAN 10", 0x0C0, 10, UVO_SW_LKUP_PROMISC_VLAN, {UVO_FLTR_RX, UVO_FLTR_TX}},
        {"the Rx VLAN bit alone", 0x040, 0, UVO_SW_LKUP_PROMISC, {UVO_FLTR_RX}},
        {"unicast Rx through the LAN-only flag", 0x100, 0, UVO_SW_LKUP_PROMISC, {UVO_FLTR_TX_ONLY}},
        {"bits above 8 only", 0x200, 0, UVO_SW_LKUP_PROMISC, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a fresh adapter, and StopAll ends it, because rules left from one case
        // would upset the counts of the next.
        uvo_hw& hw = Up();
        // The call takes a pointer to a mask it may write to, while the table is const, so it gets
        // a copy.
        uint32_t mask = c.Mask;
        ASSERT_EQ(uvo_set_vsi_promisc(&hw, 1, &mask, c.Vlan), 0);
        const std::vector<uvo_filt_entry*> entries = Entries(Recipe(hw, c.Recipe));
        ASSERT_EQ(entries.size(), c.Flags.size());
        for (size_t i = 0; i < entries.size(); i++) {
            EXPECT_EQ(entries[i]->filt_info.fw_act_flag, c.Flags[i]);
            // Only an Rx rule has source 0 here; Tx and Tx-only rules carry the hardware number of
            // their VSI.
            EXPECT_EQ(entries[i]->filt_info.src, c.Flags[i] == UVO_FLTR_RX ? 0 : uvo_get_hw_vsi_num(&hw, 1));
            if (c.Recipe == UVO_SW_LKUP_PROMISC_VLAN) {
                EXPECT_EQ(uvo_filt_vlan_id(&entries[i]->filt_info), c.Vlan);
            }
        }
        EXPECT_EQ(Firmware(0).Rules.size(), c.Flags.size());
        StopAll();
    }
}

TEST_F(UvoSwitchSimTest, ClearingAModeRemovesOnlyItsRules)
{
    uvo_hw& hw = Up();
    uint32_t mask = UVO_PROMISC_UCAST_RX | UVO_PROMISC_MCAST_RX;
    ASSERT_EQ(uvo_set_vsi_promisc(&hw, 1, &mask, 0), 0);
    uint32_t got = 0;
    // Starts at a value other than 0, so that the 0 expected below must have been written by the
    // call.
    uint16_t vid = 7;
    ASSERT_EQ(uvo_get_vsi_promisc(&hw, 1, &got, &vid), 0);
    EXPECT_EQ(got, mask);
    EXPECT_EQ(vid, 0);
    uint32_t clear = UVO_PROMISC_UCAST_RX;
    ASSERT_EQ(uvo_clear_vsi_promisc(&hw, 1, &clear, 0), 0);
    ASSERT_EQ(uvo_get_vsi_promisc(&hw, 1, &got, &vid), 0);
    EXPECT_EQ(got, UVO_PROMISC_MCAST_RX);
    EXPECT_EQ(Firmware(0).Rules.size(), 1u);
    EXPECT_EQ(uvo_get_vsi_promisc(&hw, 1, nullptr, &vid), UVO_ERR_PARAM);
}

TEST_F(UvoSwitchSimTest, RemovingAVsisRulesTakesItsPromiscuousRulesToo)
{
    uvo_hw& hw = Up();
    // 0x0C3 joins the two VLAN bits, 0x0C0, with 0x003 and is set on VLAN 5. The broadcast mode
    // after it has no VLAN, so the removal faces rules made both ways.
    uint32_t mask = 0x0C3;
    ASSERT_EQ(uvo_set_vsi_promisc(&hw, 1, &mask, 5), 0);
    mask = UVO_PROMISC_BCAST_RX;
    ASSERT_EQ(uvo_set_vsi_promisc(&hw, 1, &mask, 0), 0);
    ASSERT_EQ(AddMacs(hw, 1, {Unicast, Multicast}), 0);
    // VSI 2 joins the multicast rule of VSI 1. Removing VSI 1's rules must therefore delete the
    // unicast rule but only take VSI 1 out of the shared one.
    ASSERT_EQ(AddMacs(hw, 2, {Multicast}), 0);
    EXPECT_EQ(uvo_remove_vsi_fltr_rule_dflt(&hw, 1), 0);
    EXPECT_TRUE(Entries(Recipe(hw, UVO_SW_LKUP_PROMISC)).empty());
    EXPECT_TRUE(Entries(Recipe(hw, UVO_SW_LKUP_PROMISC_VLAN)).empty());
    const std::vector<uvo_filt_entry*> macs = Entries(Recipe(hw, UVO_SW_LKUP_MAC));
    ASSERT_EQ(macs.size(), 1u) << "VSI 2's multicast stays";
    EXPECT_EQ(macs[0]->filt_info.vsi_handle, 2);
    EXPECT_EQ(Firmware(0).Rules.size(), 1u);
}

TEST_F(UvoSwitchSimTest, SwitchModeWithoutPerPortSwitchingRemovesPromiscuousRulesToo)
{
    Start({}, 0x1896);
    uvo_hw& hw = OpenTxRx();
    // These two checks fix the combination under test, a set switch_mode without qvlo_mode. On any
    // other device the test would prove nothing about it.
    ASSERT_EQ(hw.switch_mode, 1);
    ASSERT_EQ(hw.qvlo_mode, 0);
    ASSERT_EQ(AddVsi(hw, 1), 0);
    uint32_t mask = UVO_PROMISC_UCAST_RX | UVO_PROMISC_MCAST_TX;
    ASSERT_EQ(uvo_set_vsi_promisc(&hw, 1, &mask, 0), 0);
    ASSERT_EQ(Firmware(0).Rules.size(), 2u);
    EXPECT_EQ(uvo_remove_vsi_fltr_rule_dflt(&hw, 1), 0);
    EXPECT_TRUE(Entries(Recipe(hw, UVO_SW_LKUP_PROMISC)).empty());
    EXPECT_TRUE(Firmware(0).Rules.empty());
}

TEST_F(UvoSwitchSimTest, DefaultVsiRulesByDirection)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    const uint64_t adds = Counter("uvo.aq.0x02A0");
    // Handle 9 was not created by Up.
    EXPECT_EQ(uvo_cfg_dflt_vsi(pi, 9, true, UVO_FLTR_DIR_RX), UVO_ERR_PARAM);
    EXPECT_EQ(Counter("uvo.aq.0x02A0"), adds) << "nothing sent for an invalid handle";
    // Set to true first, so the false seen afterwards is known to come from the call.
    bool exists = true;
    EXPECT_FALSE(uvo_is_dflt_vsi(pi, 1, &exists));
    EXPECT_FALSE(exists);
    // One call with both directions makes two rules, Rx first. The Rx rule has the port as its
    // source and the Tx rule has the VSI's hardware number.
    ASSERT_EQ(uvo_cfg_dflt_vsi(pi, 1, true, UVO_FLTR_DIR_RX | UVO_FLTR_DIR_TX), 0);
    EXPECT_TRUE(uvo_is_dflt_vsi(pi, 1, &exists));
    EXPECT_TRUE(exists);
    // The exists pointer is optional, and null is accepted.
    EXPECT_FALSE(uvo_is_dflt_vsi(pi, 2, nullptr));
    const sim::SimUvoPfPipeline firmware = Firmware(0);
    ASSERT_EQ(firmware.Rules.size(), 2u);
    EXPECT_EQ(firmware.Rules[0].Type, sim::UvoRuleLookupRx);
    EXPECT_EQ(firmware.Rules[0].Source, pi->lport);
    EXPECT_EQ(firmware.Rules[1].Source, uvo_get_hw_vsi_num(&hw, 1));
    ASSERT_EQ(uvo_cfg_dflt_vsi(pi, 1, false, UVO_FLTR_DIR_RX | UVO_FLTR_DIR_TX), 0);
    EXPECT_TRUE(Firmware(0).Rules.empty());
}

// ---- large actions, pruning, mirror rules, storm control ----

TEST_F(UvoSwitchSimTest, MarkersAndCountersOnMacRules)
{
    uvo_hw& hw = Up();
    uvo_filt_info marked = MacFilter(1, Unicast);
    ASSERT_EQ(uvo_add_mac_rule_with_marker(&hw, &marked, 0x123), 0);
    uvo_filt_entry* entry = Entries(Recipe(hw, UVO_SW_LKUP_MAC)).at(0);
    EXPECT_EQ(entry->marker, 0x123);
    const sim::SimUvoPfPipeline firmware = Firmware(0);
    const auto action = std::find_if(firmware.Resources.begin(), firmware.Resources.end(),
                                     [&](const sim::SimUvoResource& r) { return r.Type == sim::UvoResLargeAction4; });
    ASSERT_NE(action, firmware.Resources.end());
    // The VSI number and the marker are both placed from bit 3 up. Marker 0x123 becomes 0x918, so
    // the third action is 0x38091D.
    EXPECT_EQ(action->Actions, (std::vector<uint32_t>{(uint32_t{uvo_get_hw_vsi_num(&hw, 1)} << 3) | 0x10000u, 0xD,
                                                      0x380005u + (0x123u << 3)}));
    // The rule no longer names the VSI itself but points at the large action by index: index 5
    // would give 0x52.
    EXPECT_EQ(firmware.Rules.at(0).Action, ((uint32_t{entry->large_act_idx} << 4) & 0x1FFF0u) | 2u);
    EXPECT_EQ(uvo_add_mac_rule_with_marker(&hw, &marked, UVO_INVAL_SW_MARKER_ID), UVO_ERR_PARAM);

    uvo_filt_info counted = MacFilter(2, Multicast);
    ASSERT_EQ(uvo_add_mac_rule_with_counter(&hw, &counted), 0);
    // Position 1 relies on a new rule being placed behind the earlier one in the recipe's list.
    uvo_filt_entry* withCounter = Entries(Recipe(hw, UVO_SW_LKUP_MAC)).at(1);
    EXPECT_NE(withCounter->counter_id, UVO_INVAL_COUNTER_ID);
    // A marker on a rule that has a counter is refused, and the rule stays.
    EXPECT_EQ(uvo_add_mac_rule_with_marker(&hw, &counted, 0x5), UVO_ERR_PARAM);
    EXPECT_EQ(Entries(Recipe(hw, UVO_SW_LKUP_MAC)).size(), 2u);
}

TEST_F(UvoSwitchSimTest, PruningListOfAPort)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    // Order matters here: a VSI can join the port's pruning list only after
    // uvo_add_lport_prune_rule has set it up.
    EXPECT_EQ(uvo_add_vsi_to_lport_prune(&hw, 1, pi), UVO_ERR_CFG) << "not enabled";
    EXPECT_EQ(uvo_add_lport_prune_rule(&hw, nullptr), UVO_ERR_BAD_PTR);
    ASSERT_EQ(uvo_add_lport_prune_rule(&hw, pi), 0);
    ASSERT_EQ(uvo_add_vsi_to_lport_prune(&hw, 1, pi), 0);
    ASSERT_EQ(uvo_add_vsi_to_lport_prune(&hw, 2, pi), 0);
    ASSERT_EQ(uvo_remove_vsi_from_lport_prune(&hw, 1, pi), 0);
    const sim::SimUvoResource* list = FirmwareList(Firmware(0), sim::UvoResPruneList, pi->prune.prune_list_id);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Members, (std::vector<uint16_t>{uvo_get_hw_vsi_num(&hw, 2)}));
    // The mask 0x3FF0 keeps ten bits of the list id, placed from bit 4 up; id 3 would give 0x30 +
    // 0xC00A = 0xC03A.
    EXPECT_EQ(Firmware(0).Rules.at(0).Action, ((uint32_t{pi->prune.prune_list_id} << 4) & 0x3FF0u) + 0xC00Au);
    ASSERT_EQ(uvo_remove_lport_prune_rule(&hw, pi), 0);
    EXPECT_EQ(pi->prune.prune_ena, 0);
    EXPECT_TRUE(Firmware(0).Rules.empty());
    // The id is read from the copy in Held, which still has it although the firmware's resource is
    // gone.
    EXPECT_EQ(FirmwareList(Firmware(0), sim::UvoResPruneList, list->Id), nullptr);
}

TEST_F(UvoSwitchSimTest, MirrorRulesAndStormControl)
{
    uvo_hw& hw = Up();
    // The second field adds 0x8000 to the VSI number sent, so the first entry reaches the firmware
    // as 0x8001 and the second as the plain number.
    const uvo_mir_rule_vsi vsis[2] = {{1, 1, 0}, {uvo_get_hw_vsi_num(&hw, 2), 0, 0}};
    struct Case {
        const char* Name;
        uint16_t Type;
        uint16_t Count;
        const uvo_mir_rule_vsi* Entries;
        int Status;
    };
    const uvo_mir_rule_vsi far[1] = {{768, 1, 0}};
    // Only the first two cases are accepted, and the refused ones must leave nothing behind, which
    // is why exactly two mirrors are expected after the loop.
    const Case cases[] = {
        {"type 1 with a list", 1, 2, vsis, 0},
        {"type 6 without", 6, 0, nullptr, 0},
        {"type 3", 3, 0, nullptr, UVO_ERR_OUT_OF_RANGE},
        {"type 6 with a count", 6, 1, vsis, UVO_ERR_PARAM},
        {"type 2 without entries", 2, 1, nullptr, UVO_ERR_PARAM},
        {"a VSI index past 767", 1, 1, far, UVO_ERR_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        uint16_t id = 0xFFFF;
        EXPECT_EQ(uvo_aq_set_mirror_rule(&hw, c.Type, 5, c.Count, c.Entries, &id), c.Status);
    }
    const sim::SimUvoPfPipeline firmware = Firmware(0);
    ASSERT_EQ(firmware.Mirrors.size(), 2u);
    EXPECT_EQ(firmware.Mirrors[0].Vsis, (std::vector<uint16_t>{0x8001, uvo_get_hw_vsi_num(&hw, 2)}));
    EXPECT_EQ(uvo_aq_delete_mirror_rule(&hw, 64, false), UVO_ERR_OUT_OF_RANGE);
    EXPECT_EQ(uvo_aq_delete_mirror_rule(&hw, firmware.Mirrors[0].Id, false), 0);
    EXPECT_EQ(Firmware(0).Mirrors.size(), 1u);

    // The broadcast value comes back cut to its low 19 bits, 0x7FFFF, while 0x12345 fits in that
    // width and returns unchanged.
    ASSERT_EQ(uvo_aq_set_storm_control(&hw, 0xFFFFFFFF, 0x12345, 0x7), 0);
    uint32_t bcast = 0;
    uint32_t mcast = 0;
    uint32_t ctl = 0;
    ASSERT_EQ(uvo_aq_get_storm_control(&hw, &bcast, &mcast, &ctl), 0);
    EXPECT_EQ(bcast, 0x7FFFFu);
    EXPECT_EQ(mcast, 0x12345u);
    EXPECT_EQ(ctl, 0x7u);
}

}  // namespace
}  // namespace uvo_switch_sim_test
