// Module 7's filter-rule routines for library callers on the simulated adapter: which
// descriptors become rules, and a batch of every kind added and removed on PF0 brought up
// with Tx/Rx, each descriptor given its rule's ID.
#include "adapters/module7/uvo_i_filter.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_filter_rules_sim_test {
namespace {

using namespace txrxtest;

// Data stays zero, which is enough for the build test; the batch test fills it in. VsiHandle 1 has
// to match the VSI that test adds.
UVO_FILTER_DESCRIPTOR Descriptor(uint32_t Kind, uint32_t Action = UVO_FWD_TO_VSI, uint32_t Target = 0)
{
    UVO_FILTER_DESCRIPTOR d{};
    d.Kind = Kind;
    d.VsiHandle = 1;
    d.Action = Action;
    d.Direction = UVO_FLTR_TX;
    d.Target = Target;
    return d;
}

TEST(UvoFilterRuleBuild, KindsActionsTargetsAndDirections)
{
    struct Case {
        const char* Name;
        UVO_FILTER_DESCRIPTOR Descriptor;
        uint32_t Result;
        uint32_t Lookup;
    };
    UVO_FILTER_DESCRIPTOR wideDirection = Descriptor(UVO_FILTER_MAC);
    // The low 16 bits of this value are zero, so a check made after narrowing to 16 bits would
    // take it for direction 0.
    wideDirection.Direction = 0x10000;
    // The target limits are tested from both sides: 1023 is the highest VSI accepted and 1024 is
    // refused, 2047 is the highest queue and 2048 is refused. A drop rule carries no target, so
    // even 0xFFFFFFFF passes.
    const std::vector<Case> cases = {
        {"MAC", Descriptor(UVO_FILTER_MAC), 0, UVO_SW_LKUP_MAC},
        {"MAC and VLAN", Descriptor(UVO_FILTER_MAC_VLAN), 0, UVO_SW_LKUP_MAC_VLAN},
        {"VLAN", Descriptor(UVO_FILTER_VLAN), 0, UVO_SW_LKUP_VLAN},
        {"ethertype and MAC", Descriptor(UVO_FILTER_ETHERTYPE_MAC), 0, UVO_SW_LKUP_ETHERTYPE_MAC},
        {"kind 4", Descriptor(4), 1, 0},
        {"action 5", Descriptor(UVO_FILTER_MAC, 5), 1, 0},
        {"VSI target 1023", Descriptor(UVO_FILTER_MAC, UVO_FWD_TO_VSI, 1023), 0, UVO_SW_LKUP_MAC},
        {"VSI list target 1024", Descriptor(UVO_FILTER_MAC, UVO_FWD_TO_VSI_LIST, 1024), 1, 0},
        {"queue target 2047", Descriptor(UVO_FILTER_MAC, UVO_FWD_TO_Q, 2047), 0, UVO_SW_LKUP_MAC},
        {"queue group target 2048", Descriptor(UVO_FILTER_MAC, UVO_FWD_TO_QGRP, 2048), 1, 0},
        {"drop has no target", Descriptor(UVO_FILTER_MAC, UVO_DROP_PACKET, 0xFFFFFFFF), 0, UVO_SW_LKUP_MAC},
        {"direction 0x10000", wideDirection, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        uvo_filt_info rule{};
        ASSERT_EQ(_KelUvoBuildFilterRule(&c.Descriptor, &rule), c.Result);
        // A refused descriptor leaves nothing to compare, so the rule's fields are looked at on
        // success only.
        if (c.Result == 0) {
            EXPECT_EQ(rule.lookup_type, c.Lookup);
            EXPECT_EQ(rule.filt_act, c.Descriptor.Action);
            EXPECT_EQ(rule.vsi_handle, 1);
        }
    }
}

class UvoFilterRulesSimTest : public UvoTxRxTest {};

TEST_F(UvoFilterRulesSimTest, ABatchOfEveryKindIsAddedAndRemoved)
{
    Start();
    uvo_hw& hw = OpenTxRx();
    ASSERT_EQ(AddVsi(hw, 1), 0);
    KEL_ADAPTER_HANDLE handle = Handles.back();

    std::array<UVO_FILTER_DESCRIPTOR, 4> batch = {Descriptor(UVO_FILTER_MAC), Descriptor(UVO_FILTER_MAC_VLAN),
                                                  Descriptor(UVO_FILTER_VLAN),
                                                  Descriptor(UVO_FILTER_ETHERTYPE_MAC)};
    const std::array<uint8_t, 6> mac = {0x00, 0x1B, 0x21, 0x00, 0x00, 0x07};
    // Data is laid out by kind: a MAC address starts at byte 0 with the VLAN ID from byte 6, a
    // VLAN alone starts at byte 0, and an ethertype takes bytes 0 and 1, high byte first, with the
    // MAC address from byte 2.
    std::memcpy(batch[0].Data, mac.data(), 6);
    std::memcpy(batch[1].Data, mac.data(), 6);
    batch[1].Data[6] = 10;  // VLAN 10
    batch[2].Data[0] = 20;  // VLAN 20
    batch[3].Data[0] = 0x88;
    batch[3].Data[1] = 0xF7;
    std::memcpy(batch[3].Data + 2, mac.data(), 6);

    // The pipeline may already hold rules of its own, so later counts are compared with this
    // number and not with zero.
    const size_t before = Firmware(0).Rules.size();
    UVO_FILTER_DESCRIPTOR refused = Descriptor(UVO_FILTER_MAC, 5);
    // The valid descriptor comes first on purpose. If the batch were sent one by one, its rule
    // would be in place before the second is refused, and the count would have grown.
    std::array<UVO_FILTER_DESCRIPTOR, 2> mixed = {batch[0], refused};
    EXPECT_EQ(_KelUvoAddFilterRules(handle, mixed.data(), 2), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Firmware(0).Rules.size(), before) << "a descriptor refused before anything is sent";

    ASSERT_EQ(_KelUvoAddFilterRules(handle, batch.data(), 4), KEL_SUCCESS);
    const sim::SimUvoPfPipeline added = Firmware(0);
    EXPECT_GE(added.Rules.size(), before + 4);
    for (const UVO_FILTER_DESCRIPTOR& d : batch) {
        SCOPED_TRACE(d.Kind);
        // Add writes Status and RuleId back into the caller's descriptors, so the array has to
        // stay alive and unchanged until the removal.
        EXPECT_EQ(d.Status, 0u);
        EXPECT_TRUE(std::any_of(added.Rules.begin(), added.Rules.end(),
                                [&](const sim::SimUvoRule& r) { return r.Index == d.RuleId; }))
            << "the descriptor names the firmware's rule";
    }

    for (UVO_FILTER_DESCRIPTOR& d : batch) {
        // Removal gets the same descriptors, now carrying the rule IDs from the add; with all four
        // gone the count is back at its starting value.
        ASSERT_EQ(_KelUvoRemoveFilterRule(handle, &d), KEL_SUCCESS);
    }
    EXPECT_EQ(Firmware(0).Rules.size(), before);
    EXPECT_EQ(_KelUvoAddFilterRules(handle, nullptr, 1), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelUvoAddFilterRule(nullptr, batch.data()), KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

}  // namespace
}  // namespace uvo_filter_rules_sim_test
