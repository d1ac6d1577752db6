// The module-7 transmit scheduler on the simulated adapter: TC nodes and their map numbers,
// node lookups and layer lists, suspend and resume, the tree check, VSI and queue
// placement, aggregators, rate-limit profiles and bandwidth, and the clean-up.
#include <algorithm>

#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_sched_sim_test {
namespace {

using namespace txrxtest;

// The tests call the library's scheduler functions and compare two trees: the nodes the library
// keeps under uvo_port_info and the elements the simulated firmware holds. uvo_sched_validate_tree
// makes that comparison as a whole, FirmwareElement for a single node. The helpers build on each
// other in a fixed order: Up opens the PF and adds VSI contexts, ConfigureVsi gives a VSI its
// nodes, and EnableQueue hangs a queue leaf under them. Knobs make the simulator refuse a command
// or complete it short, and its counters show whether a command was sent.
class UvoSchedSimTest : public UvoTxRxTest {
protected:
    // Opens the PF and adds VSIs 1, 2 and 3 as contexts only; they have no scheduler nodes until
    // ConfigureVsi runs. Knobs that shape the bring-up, such as the number of layers, have to be
    // passed here because Start applies them before the PF is opened. A fault meant for a later
    // command is set with SetKnobs after this call.
    uvo_hw& Up(uint8_t Pf = 0, const std::function<void(sim::SimUvoPipelineKnobs&)>& Knobs = {})
    {
        Start(Knobs);
        uvo_hw& hw = OpenTxRx(Pf);
        for (uint16_t handle : {1, 2, 3}) {
            EXPECT_EQ(AddVsi(hw, handle), 0);
        }
        return hw;
    }

    // Follows the sibling chain from the head of the layer, so it also shows a chain that was cut
    // or a head that was lost. An empty layer gives 0.
    static size_t ListLength(uvo_port_info* Pi, uint8_t Tc, uint8_t Layer)
    {
        size_t length = 0;
        for (uvo_sched_node* node = Pi->layer_first[Tc][Layer]; node != nullptr; node = node->sibling) {
            length++;
        }
        return length;
    }

    // Enables one LAN queue of the VSI; its TEID through Teid.
    static int EnableQueue(uvo_hw& Hw, uint16_t Handle, uint16_t QHandle, uint16_t QueueId, uint32_t* Teid = nullptr)
    {
        // Serves as request and answer: the call writes the TEID of the new queue into it, which
        // is why Teid is filled in afterwards.
        uvo_aqc_add_tx_qgrp group{};
        group.num_txqs = 1;
        group.txqs[0].txq_id = QueueId;
        const int status = uvo_enable_lan_txq(&Hw.port_info[0], Handle, 0, QHandle, 1, &group, sizeof(group), nullptr);
        if (Teid != nullptr) {
            *Teid = group.txqs[0].q_teid;
        }
        return status;
    }

    static int ConfigureVsi(uvo_hw& Hw, uint16_t Handle, uint16_t Queues, uint8_t Tcs = 0x1)
    {
        uint16_t queues[UVO_MAX_TRAFFIC_CLASS] = {};
        // Every traffic class gets the same queue count; the Tcs bitmap decides which of them are
        // enabled.
        std::fill(std::begin(queues), std::end(queues), Queues);
        return uvo_cfg_vsi_lan(&Hw.port_info[0], Handle, Tcs, queues);
    }

    // The result points into Snapshot, which the next call replaces. Use it at once, or fetch it
    // again after another call, as the shared-limit test does. An unknown TEID gives null.
    const sim::SimUvoElement* FirmwareElement(uint8_t Pf, uint32_t Teid)
    {
        Snapshot = Firmware(Pf);
        for (const sim::SimUvoElement& element : Snapshot.Elements) {
            if (element.Teid == Teid) {
                return &element;
            }
        }
        return nullptr;
    }
    // A member and not a local, so that the pointer FirmwareElement returns stays valid after it
    // returns.
    sim::SimUvoPfPipeline Snapshot;
};

// ---- the tree ----

TEST_F(UvoSchedSimTest, TcNodesAreAddedMappedByLogicalPortAndRemoved)
{
    // PF 2 is used because a logical port other than 0 makes the map numbers differ from the TC
    // numbers: TCs 0 to 3 become 8 to 11.
    uvo_hw& hw = Up(2);
    uvo_port_info* pi = &hw.port_info[0];
    ASSERT_EQ(uvo_sched_add_tc_nodes(pi), 0);
    ASSERT_EQ(uvo_sched_map_tc_nodes(pi), 0);
    // The TC node that was there from the start and the three added ones.
    ASSERT_EQ(pi->root->num_children, 4);
    for (uint8_t i = 0; i < 4; i++) {
        SCOPED_TRACE(int(i));
        uvo_sched_node* child = pi->root->children[i];
        EXPECT_EQ(child->map_num, 8 + i) << "i + 4 x logical port 2";
        EXPECT_EQ(child->tc_num, i);
        // The number must have reached the firmware as well, not just the library's node.
        EXPECT_EQ(FirmwareElement(2, child->info.node_teid)->MapNumber, 8 + i);
        EXPECT_EQ(uvo_sched_get_tc_node(pi, i), child);
    }
    EXPECT_EQ(uvo_sched_copy_tc_map(pi, pi, 5), UVO_ERR_PARAM) << "only four children";
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));

    // The removal leaves one TC node in the library's tree, and the count below checks that the
    // firmware lost the same three.
    ASSERT_EQ(uvo_sched_rm_tc_nodes(pi), 0);
    EXPECT_EQ(pi->root->num_children, 1);
    const sim::SimUvoPfPipeline firmware = Firmware(2);
    const auto tcs = std::count_if(firmware.Elements.begin(), firmware.Elements.end(),
                                   [](const sim::SimUvoElement& e) { return e.Type == sim::UvoElemTc; });
    EXPECT_EQ(tcs, 1);
}

TEST_F(UvoSchedSimTest, ARefusalOrAShortDoneFailsAnAddWithoutChangingTheTree)
{
    struct Case {
        const char* Name;
        bool Refuse;
    };
    for (const Case& c : {Case{"refused", true}, Case{"one group fewer done", false}}) {
        SCOPED_TRACE(c.Name);
        uvo_hw& hw = Up();
        // Set after Up so that the single fault meets the add under test and is not spent during
        // the bring-up. The conditional picks which pair of knobs is written, so one body covers
        // both cases.
        SetKnobs([&](sim::SimUvoPipelineKnobs& Knobs) {
            (c.Refuse ? Knobs.RefuseOpcode : Knobs.ShortDoneOpcode) = sim::UvoOpAddElements;
            (c.Refuse ? Knobs.RefuseCount : Knobs.ShortDoneCount) = 1;
        });
        uvo_port_info* pi = &hw.port_info[0];
        std::string log;
        log = Traced([&] { EXPECT_EQ(uvo_sched_add_tc_nodes(pi), UVO_ERR_CFG); });
        EXPECT_NE(log.find("add node failed FW Error"), std::string::npos);
        // The tree still has just its first TC node: no half-added node may stay behind, or the
        // second try below would start from a wrong count.
        EXPECT_EQ(pi->root->num_children, 1);
        EXPECT_EQ(Counter(c.Refuse ? "faults.uvo_refuse" : "faults.uvo_short_done"), 1u);
        EXPECT_EQ(uvo_sched_add_tc_nodes(pi), 0) << "the knob was used up";
        EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));
        // The next case calls Up again and needs an adapter that starts afresh.
        StopAll();
    }
}

TEST_F(UvoSchedSimTest, LookupsTheTreeCheckAndSuspendResume)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    const uint32_t tc = pi->root->children[0]->info.node_teid;
    EXPECT_EQ(uvo_sched_get_node(pi, tc), pi->root->children[0]);
    EXPECT_EQ(uvo_sched_get_node(pi, 0xDEAD), nullptr);

    ASSERT_EQ(uvo_sched_suspend_resume_elems(&hw, tc, true), 0);
    EXPECT_TRUE(FirmwareElement(0, tc)->Suspended);
    ASSERT_EQ(uvo_sched_suspend_resume_elems(&hw, tc, false), 0);
    EXPECT_FALSE(FirmwareElement(0, tc)->Suspended);
    // An unknown TEID is not caught by the library here; the error is the one that comes back from
    // the admin queue.
    EXPECT_EQ(uvo_sched_suspend_resume_elems(&hw, 0xDEAD, true), UVO_ERR_AQ_ERROR);

    // A firmware record that no longer matches the tree's fails the check.
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));
    // Alters the firmware's record of the TC node behind the library's back, leaving the other
    // elements as they are, so that exactly one node differs.
    ChangeFirmware(0, [&](sim::SimUvoPfPipeline& P) {
        for (sim::SimUvoElement& element : P.Elements) {
            element.Generic = element.Teid == tc ? 0x4 : element.Generic;
        }
    });
    std::string log;
    const bool valid = [&] {
        // Starts as true so that a check that never ran would fail the test. The result leaves the
        // inner lambda by reference because Traced returns the log.
        bool result = true;
        log = Traced([&] { result = uvo_sched_validate_tree(&hw, pi->root); });
        return result;
    }();
    EXPECT_FALSE(valid);
    char line[64];
    std::snprintf(line, sizeof(line), "Node mismatch for teid=0x%x\n", tc);
    EXPECT_NE(log.find(line), std::string::npos);
}

TEST_F(UvoSchedSimTest, ABranchOfThreeEndingInALeafTakesTheSecondElementsTeid)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    // The firmware's tree of port 0 becomes root, TC and one leaf.
    uint32_t tc = 0;
    ChangeFirmware(0, [&](sim::SimUvoPfPipeline& P) {
        // The result is dereferenced without a test for the end, so this relies on the default
        // tree holding a TC element.
        tc = std::find_if(P.Elements.begin(), P.Elements.end(), [](const sim::SimUvoElement& e) {
                 return e.Type == sim::UvoElemTc;
             })->Teid;
        sim::SimUvoElement leaf;
        leaf.Parent = tc;
        leaf.Teid = 0x1FFFF;
        leaf.Type = sim::UvoElemLeaf;
        leaf.Layer = 2;
        P.Elements.push_back(leaf);
    });
    // Reads the changed firmware tree into the library anew, which is what makes the added leaf
    // count.
    ASSERT_EQ(uvo_sched_init_port(pi), 0);
    // With the branch root, TC, leaf, the TEID kept is that of the TC and not that of the last
    // element.
    EXPECT_EQ(pi->last_node_teid, tc);
    EXPECT_EQ(pi->root->children[0]->num_children, 0) << "the default leaf went";
    EXPECT_EQ(FirmwareElement(0, 0x1FFFF), nullptr);
}

// The chain of the VSI layer goes through these states: 1, 2, 3 after the set-up; 2, 3 once VSI 1
// is removed; 2, 3, 1 when it is configured again, since a new node joins at the end; and 2, 1
// once VSI 3 is removed.
TEST_F(UvoSchedSimTest, LayerListsKeepTheirHeadsAndChainsWhenNodesGo)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    for (uint16_t handle : {1, 2, 3}) {
        ASSERT_EQ(ConfigureVsi(hw, handle, 1), 0);
    }
    const uint8_t vsi_layer = uvo_sched_vsi_layer(&hw);
    ASSERT_EQ(ListLength(pi, 0, vsi_layer), 3u);
    uvo_sched_node* tc = uvo_sched_get_tc_node(pi, 0);
    uvo_sched_node* second = uvo_sched_get_vsi_node(pi, tc, 2);
    // Kept for its address alone; the node is gone by the time it is compared.
    uvo_sched_node* third = uvo_sched_get_vsi_node(pi, tc, 3);
    ASSERT_EQ(uvo_rm_vsi_lan_cfg(pi, 1), 0);  // the head goes: its sibling leads
    EXPECT_EQ(pi->layer_first[0][vsi_layer], second);
    ASSERT_EQ(ConfigureVsi(hw, 1, 1), 0);
    ASSERT_EQ(uvo_rm_vsi_lan_cfg(pi, 3), 0);  // a middle node goes: the chain stays whole
    EXPECT_EQ(pi->layer_first[0][vsi_layer], second);
    EXPECT_NE(second->sibling, third);
    EXPECT_EQ(second->sibling, uvo_sched_get_vsi_node(pi, tc, 1));
    // The context must drop its pointer too, or a later configuration would use a node that no
    // longer exists.
    EXPECT_EQ(uvo_get_vsi_ctx(&hw, 3)->vsi_node[0], nullptr);
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));
}

// ---- VSIs and queues ----

TEST_F(UvoSchedSimTest, TwentyQueuesTakeThreeQueueGroupNodesUnderOne)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    ASSERT_EQ(ConfigureVsi(hw, 1, 20), 0);
    // Layer 7 holds the queue groups. The 20 queues need three of them, carried by a single node
    // in layer 6 and a single one in layer 5.
    EXPECT_EQ(ListLength(pi, 0, 7), 3u);
    EXPECT_EQ(ListLength(pi, 0, 6), 1u);
    EXPECT_EQ(ListLength(pi, 0, 5), 1u);
    EXPECT_EQ(uvo_get_vsi_ctx(&hw, 1)->max_lanq[0], 20);
    EXPECT_EQ(uvo_get_vsi_ctx(&hw, 1)->num_lan_q_entries[0], 20);
    // Taken before the smaller request, so that the comparison shows no element was removed or
    // added for it.
    const size_t elements = Firmware(0).Elements.size();
    EXPECT_EQ(ConfigureVsi(hw, 1, 8), 0) << "fewer queues change nothing";
    EXPECT_EQ(Firmware(0).Elements.size(), elements);
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));
}

TEST_F(UvoSchedSimTest, DisablingATcSuspendsTheVsiNodeAndEnablingResumesIt)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    ASSERT_EQ(ConfigureVsi(hw, 1, 4), 0);
    uvo_sched_node* vsi = uvo_get_vsi_ctx(&hw, 1)->vsi_node[0];
    ASSERT_NE(vsi, nullptr);
    // An empty bitmap disables TC 0. The node is kept, marked unused and suspended in the
    // firmware, so the pointer taken above stays valid and the same node is resumed later.
    ASSERT_EQ(ConfigureVsi(hw, 1, 4, 0x0), 0);
    EXPECT_EQ(vsi->in_use, 0);
    EXPECT_TRUE(FirmwareElement(0, vsi->info.node_teid)->Suspended);
    const size_t elements = Firmware(0).Elements.size();
    ASSERT_EQ(ConfigureVsi(hw, 1, 4, 0x1), 0);
    EXPECT_EQ(vsi->in_use, 1);
    EXPECT_FALSE(FirmwareElement(0, vsi->info.node_teid)->Suspended);
    EXPECT_EQ(Firmware(0).Elements.size(), elements) << "no nodes added";
    EXPECT_EQ(uvo_sched_add_cfg_vsi(pi, 9, 0, 1, 0, true), UVO_ERR_PARAM) << "no VSI context";
}

TEST_F(UvoSchedSimTest, WithFiveLayersQueuesHangUnderTheVsiNode)
{
    // The layer count is read during the bring-up, so the knob goes in through Up.
    uvo_hw& hw = Up(0, [](sim::SimUvoPipelineKnobs& Knobs) { Knobs.SchedLayers = 5; });
    EXPECT_EQ(hw.num_tx_sched_layers, 5);
    ASSERT_EQ(ConfigureVsi(hw, 1, 4), 0);
    uvo_sched_node* vsi = uvo_get_vsi_ctx(&hw, 1)->vsi_node[0];
    EXPECT_EQ(vsi->layer, 3);
    // There is no queue group layer between them, so the search for a queue's parent ends at the
    // VSI node itself.
    EXPECT_EQ(uvo_sched_find_qparent(&hw.port_info[0], 1, 0, 0), vsi);
    uint32_t teid = 0;
    ASSERT_EQ(EnableQueue(hw, 1, 0, 10, &teid), 0);
    EXPECT_EQ(FirmwareElement(0, teid)->Parent, vsi->info.node_teid);
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, hw.port_info[0].root));
}

// Queues 0 to 6 go round the groups in turn: 0, 3 and 6 to the first, 1 and 4 to the second, 2 and
// 5 to the third. That is why dropping queues 1 and 2 takes one from the second and one from the
// third.
TEST_F(UvoSchedSimTest, AQueueGoesToTheQueueGroupWithTheFewestChildren)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    ASSERT_EQ(ConfigureVsi(hw, 1, 20), 0);
    // Seven queues spread over the three groups (3, 2, 2); dropping one queue each of the
    // second and third leaves 3, 1, 1.
    std::vector<uint32_t> teids(7);
    for (uint16_t q = 0; q < 7; q++) {
        ASSERT_EQ(EnableQueue(hw, 1, q, static_cast<uint16_t>(100 + q), &teids[q]), 0);
    }
    std::vector<uvo_sched_node*> groups;
    for (uvo_sched_node* node = pi->layer_first[0][7]; node != nullptr; node = node->sibling) {
        groups.push_back(node);
    }
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0]->num_children, 3);
    // The three arrays run in parallel: entry i gives the handle, the hardware queue ID and the
    // TEID of the same queue.
    const uint16_t handles[2] = {1, 2};
    const uint16_t ids[2] = {101, 102};
    const uint32_t gone[2] = {teids[1], teids[2]};
    ASSERT_EQ(uvo_disable_lan_txqs(pi, 1, 0, 2, handles, ids, gone, UVO_NO_RESET, 0, nullptr), 0);
    EXPECT_EQ(groups[1]->num_children, 1);
    EXPECT_EQ(groups[2]->num_children, 1);
    // The second and third group are level with one child each; the one that comes first in the
    // list wins.
    EXPECT_EQ(uvo_sched_find_qparent(pi, 1, 0, 0), groups[1]);
    // The context of a dropped queue is marked free by an invalid handle.
    EXPECT_EQ(uvo_get_lan_q_ctx(&hw, 1, 0, 1)->q_handle, UVO_INVAL_Q_HANDLE);

    // A VSI with queues cannot lose its nodes.
    std::string log = Traced([&] { EXPECT_EQ(uvo_rm_vsi_lan_cfg(pi, 1), UVO_ERR_IN_USE); });
    EXPECT_NE(log.find("VSI has leaf nodes in TC 0\n"), std::string::npos);
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));
}

TEST_F(UvoSchedSimTest, ALayerWithoutChildrenIsFullNotADivisor)
{
    uvo_hw& hw = Up();
    // Layer 6 is the parent layer of the queue groups. The node count is worked out from the
    // children per layer, so a zero there must end in an error and not in a division.
    hw.pipe.children_per_layer[6] = 0;
    EXPECT_NE(ConfigureVsi(hw, 1, 20), 0);
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, hw.port_info[0].root)) << "what was added is in both trees";
}

// ---- aggregators ----

TEST_F(UvoSchedSimTest, AggregatorsTakeVsisAndGiveThemBack)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    // The test works in TCs 0 and 1, and the default tree has a node for TC 0 only.
    ASSERT_EQ(uvo_sched_add_tc_nodes(pi), 0);
    ASSERT_EQ(ConfigureVsi(hw, 1, 2, 0x3), 0);
    // An aggregator has to exist in a TC before a VSI can be moved under it there.
    ASSERT_EQ(uvo_cfg_agg(pi, 5, 1, 0x3), 0);
    ASSERT_EQ(uvo_move_vsi_to_agg(pi, 5, 1, 0x3), 0);
    uvo_sched_node* tc0 = uvo_sched_get_tc_node(pi, 0);
    uvo_sched_node* agg0 = uvo_sched_get_agg_node(pi, tc0, 5);
    ASSERT_NE(agg0, nullptr);
    EXPECT_TRUE(uvo_sched_node_in_subtree(&hw, agg0, uvo_sched_get_vsi_node(pi, tc0, 1)));
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));

    // TC 1 only: the VSI goes back to aggregator 0 in TC 0 and the TC 0 node goes.
    ASSERT_EQ(uvo_cfg_agg(pi, 5, 1, 0x2), 0);
    EXPECT_EQ(uvo_sched_get_agg_node(pi, tc0, 5), nullptr);
    uvo_aggregator* agg = uvo_find_aggregator(&hw, 5);
    ASSERT_NE(agg, nullptr);
    EXPECT_EQ(agg->tc_bitmap, 0x2u);
    // The replay copy follows the change, so a later replay would not bring back the TC 0 node.
    EXPECT_EQ(agg->replay_tcs, 0x2u);

    // Moving the VSI to aggregator 6 for all its TCs drops its entry in 5.
    ASSERT_EQ(uvo_cfg_agg(pi, 6, 1, 0x3), 0);
    ASSERT_EQ(uvo_move_vsi_to_agg(pi, 6, 1, 0x3), 0);
    // A list is empty when its head points to itself.
    EXPECT_TRUE(agg->agg_vsis.next == &agg->agg_vsis) << "aggregator 5 lists no VSI";
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));

    // Replay configures only aggregators whose nodes are missing.
    const uint64_t adds = Counter("uvo.aq.0x0401");
    EXPECT_EQ(uvo_sched_replay_agg(&hw), 0);
    EXPECT_EQ(Counter("uvo.aq.0x0401"), adds);
    uvo_sched_reset_agg_replay(&hw);
    EXPECT_EQ(agg->tc_bitmap, 0u);
}

TEST_F(UvoSchedSimTest, AnAggregatorWhoseVsisCannotMoveStays)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    ASSERT_EQ(ConfigureVsi(hw, 1, 2), 0);
    ASSERT_EQ(uvo_cfg_agg(pi, 5, 1, 0x1), 0);
    ASSERT_EQ(uvo_move_vsi_to_agg(pi, 5, 1, 0x1), 0);
    // Removing an aggregator first moves its VSIs elsewhere. With that one move refused the
    // aggregator must stay, as its nodes still carry a VSI.
    SetKnobs([](sim::SimUvoPipelineKnobs& Knobs) {
        Knobs.RefuseOpcode = sim::UvoOpMoveElements;
        Knobs.RefuseCount = 1;
    });
    EXPECT_EQ(uvo_rm_agg_cfg(pi, 5), UVO_ERR_CFG);
    EXPECT_NE(uvo_find_aggregator(&hw, 5), nullptr);
    // An aggregator that was never made gives an error of its own, distinct from a failed removal.
    EXPECT_EQ(uvo_rm_agg_cfg(pi, 7), UVO_ERR_DOES_NOT_EXIST);
    EXPECT_EQ(uvo_rm_agg_cfg(pi, 5), 0) << "once the firmware moves it";
    EXPECT_EQ(uvo_find_aggregator(&hw, 5), nullptr);

    // A parent without room is refused before anything is sent.
    uvo_sched_node* tc = uvo_sched_get_tc_node(pi, 0);
    const uint32_t teid = uvo_sched_get_vsi_node(pi, tc, 1)->info.node_teid;
    // The TC node already has a child leading to the VSI, so as many new children as its layer
    // allows can no longer fit.
    const uint16_t room = uvo_sched_max_children(&hw, tc->layer);
    const uint64_t moves = Counter("uvo.aq.0x0408");
    // The same TEID is repeated because the count alone decides here; the unchanged move counter
    // proves that no command went out.
    std::vector<uint32_t> many(room, teid);
    EXPECT_EQ(uvo_sched_move_nodes(pi, tc, room, many.data()), UVO_ERR_AQ_FULL);
    EXPECT_EQ(Counter("uvo.aq.0x0408"), moves);
}

// ---- bandwidth ----

TEST_F(UvoSchedSimTest, BurstSizes)
{
    uvo_hw& hw = Up();
    struct Case {
        uint32_t Bytes;
        int Status;
        uint16_t Code;
    };
    // Up to 2047 units the code counts 64 bytes, rounded to nearest: 95 gives 1, 96 gives 2. At
    // 131040 this would round to 2048, so the code turns to units of 1024 bytes, marked by 0x0800:
    // 131040 / 1024 rounds to 128, giving 0x0880. The largest is 2047 x 1024 = 2096128, or 0x0FFF.
    const Case cases[] = {{64, 0, 1},          {95, 0, 1},          {96, 0, 2},     {131008, 0, 2047},
                          {131040, 0, 0x0880}, {2096128, 0, 0x0FFF}, {63, -1, 0x0FFF}, {2096129, -1, 0x0FFF}};
    // 15360 / 64 = 240.
    EXPECT_EQ(hw.max_burst_size, 240) << "15360 bytes from the bring-up";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bytes);
        EXPECT_EQ(uvo_sched_set_burst_size(&hw, c.Bytes), c.Status);
        // A refused size leaves the earlier code in place. The last two cases therefore expect
        // 0x0FFF from the case before them, and the order of the table matters.
        EXPECT_EQ(hw.max_burst_size, c.Code);
    }
}

// Works from its arguments alone, with no adapter, hence a plain test without the fixture.
TEST(UvoSchedRateParams, ProfileParametersFromARateAndTheClock)
{
    uint16_t encode = 0;
    uint16_t multiply = 0;
    uint16_t wake_up = 0;
    ASSERT_TRUE(uvo_sched_rl_params(1000000, 446428571, &encode, &multiply, &wake_up));
    EXPECT_EQ(encode, 4);
    EXPECT_EQ(multiply, 143);
    EXPECT_EQ(wake_up, 0x0724);
    // A rate the clock cannot express in any encoding; no shift past 64 bits on the way.
    EXPECT_FALSE(uvo_sched_rl_params(100000000, 1, &encode, &multiply, &wake_up));
}

TEST_F(UvoSchedSimTest, QueuesWithTheSameRateShareOneProfile)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    ASSERT_EQ(ConfigureVsi(hw, 1, 4), 0);
    uint32_t teids[2] = {};
    ASSERT_EQ(EnableQueue(hw, 1, 0, 10, &teids[0]), 0);
    ASSERT_EQ(EnableQueue(hw, 1, 1, 11, &teids[1]), 0);
    ASSERT_EQ(uvo_cfg_q_bw_lmt(pi, 1, 0, 0, UVO_MAX_BW, 50000), 0);
    ASSERT_EQ(uvo_cfg_q_bw_lmt(pi, 1, 0, 1, UVO_MAX_BW, 50000), 0);
    // The library may keep a queue's profile in a layer other than the leaf's own layer 8, so the
    // test asks for it and does not assume it.
    const uint8_t layer = uvo_sched_get_rl_prof_layer(pi, UVO_MAX_BW, 8);
    uvo_list_head& profiles = hw.pipe.rl_profiles[layer];
    ASSERT_EQ(profiles.next->next, &profiles) << "one profile";
    // The list links through a member inside the profile, so its offset is taken off to get back
    // to the start of the record.
    auto* profile = reinterpret_cast<uvo_rl_profile_info*>(reinterpret_cast<uint8_t*>(profiles.next) -
                                                           offsetof(uvo_rl_profile_info, list_entry));
    // One reference for each of the two queues.
    EXPECT_EQ(profile->prof_id_ref, 2);
    EXPECT_EQ(FirmwareElement(0, teids[0])->EirId, profile->profile.profile_id);
    EXPECT_EQ(Firmware(0).Profiles.size(), 1u);
    EXPECT_EQ(uvo_get_lan_q_ctx(&hw, 1, 0, 0)->bw_t_info.bw_flags, UVO_BW_TYPE_EIR);

    ASSERT_EQ(uvo_cfg_q_bw_dflt_lmt(pi, 1, 0, 0, UVO_MAX_BW), 0);
    // Queue 1 still uses the profile, so it must survive with one reference; the pointer taken
    // above therefore stays good.
    EXPECT_EQ(profile->prof_id_ref, 1);
    // The queue is back on the default profile, which has ID 0.
    EXPECT_EQ(FirmwareElement(0, teids[0])->EirId, 0);
    EXPECT_EQ(uvo_get_lan_q_ctx(&hw, 1, 0, 0)->bw_t_info.bw_flags, 0u);

    for (uint32_t rate : {499u, 100000001u}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(uvo_cfg_q_bw_lmt(pi, 1, 0, 0, UVO_MAX_BW, rate), UVO_ERR_PARAM);
    }
    // The refused rates made no new profile, and the one that remains is queue 1's.
    EXPECT_EQ(Firmware(0).Profiles.size(), 1u);

    // The clean-up takes the profiles from the firmware.
    uvo_sched_cleanup_port(pi);
    // The profile goes although queue 1 still held a reference to it.
    EXPECT_TRUE(Firmware(0).Profiles.empty());
}

TEST_F(UvoSchedSimTest, ATcNodeNeverKeepsACirSetting)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    const uint32_t tc = uvo_sched_get_tc_node(pi, 0)->info.node_teid;
    ASSERT_EQ(uvo_cfg_tc_node_bw_alloc(pi, 0, UVO_MIN_BW, 10), 0);
    // Bit 0x02 of Valid marks a CIR setting. It must stay clear after the weight is set and again
    // after the limit, even though both calls update the same element.
    EXPECT_EQ(FirmwareElement(0, tc)->Valid & 0x02, 0);
    ASSERT_EQ(uvo_cfg_tc_node_bw_lmt(pi, 0, UVO_MAX_BW, 200000), 0);
    EXPECT_EQ(FirmwareElement(0, tc)->Valid & 0x02, 0);
    EXPECT_EQ(FirmwareElement(0, tc)->Generic, 0x10);
    // The port still records the CIR weight that the firmware's element does not show as valid, so
    // that a replay knows what was asked for.
    EXPECT_EQ(pi->tc_bw[0].bw_flags, UVO_BW_TYPE_CIR_WT | UVO_BW_TYPE_EIR);
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));

    // Replay puts the recorded settings on a rebuilt tree.
    ResetPf(hw, 0);
    // The order matters: the reset drops the firmware's settings, this call rebuilds the nodes,
    // and the replay can then find them.
    ASSERT_EQ(uvo_sched_init_port(pi), 0);
    ASSERT_EQ(uvo_sched_replay_tc_bw(pi), 0);
    // Looks the node up again, since the TEID read before the reset belongs to the old tree.
    EXPECT_NE(FirmwareElement(0, uvo_sched_get_tc_node(pi, 0)->info.node_teid)->EirId, 0);
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));
}

TEST_F(UvoSchedSimTest, SharedLimitsAndPrioritiesOfAVsiAndItsQueues)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    ASSERT_EQ(ConfigureVsi(hw, 1, 4), 0);
    uint32_t teid = 0;
    ASSERT_EQ(EnableQueue(hw, 1, 0, 30, &teid), 0);
    const uint32_t vsi = uvo_get_vsi_ctx(&hw, 1)->vsi_node[0]->info.node_teid;
    ASSERT_EQ(uvo_cfg_vsi_bw_shared_lmt(pi, 1, 10000, 20000, 30000), 0);
    const sim::SimUvoElement* element = FirmwareElement(0, vsi);
    EXPECT_NE(element->CirId, 0);
    EXPECT_NE(element->EirId, 0);
    EXPECT_NE(element->SrlId, 0);
    EXPECT_EQ(uvo_get_vsi_ctx(&hw, 1)->bw_info[0].bw_flags, UVO_BW_TYPE_CIR | UVO_BW_TYPE_EIR | UVO_BW_TYPE_SHARED);
    // Three different rates, so no two of them can share a profile.
    EXPECT_EQ(Firmware(0).Profiles.size(), 3u);
    ASSERT_EQ(uvo_cfg_vsi_bw_no_shared_lmt(pi, 1), 0);
    // Fetched again because the configuration changed and the old pointer belongs to an earlier
    // snapshot.
    element = FirmwareElement(0, vsi);
    EXPECT_EQ(element->CirId, 0);
    // Having no shared limit is expressed by an ID of its own, while an unset CIR goes back to 0.
    EXPECT_EQ(element->SrlId, UVO_SCHED_NO_SHARED_RL_PROF_ID);
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));

    const uint8_t priority = 5;
    ASSERT_EQ(uvo_cfg_q_priority(pi, 1, &teid, &priority), 0);
    // The priority sits above bit 0 of the generic field: 5 becomes 0x0A.
    EXPECT_EQ(FirmwareElement(0, teid)->Generic, 5 << 1);
    EXPECT_EQ(uvo_cfg_q_priority(pi, 1, &vsi, &priority), UVO_ERR_PARAM) << "not a queue";
    // A count of zero queues is refused as well, even with valid arrays.
    EXPECT_EQ(uvo_cfg_q_priority(pi, 0, &teid, &priority), UVO_ERR_PARAM);
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));
}

TEST_F(UvoSchedSimTest, EnablingAQueueReplaysItsBandwidth)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    ASSERT_EQ(ConfigureVsi(hw, 1, 2), 0);
    uvo_q_ctx* q_ctx = uvo_get_lan_q_ctx(&hw, 1, 0, 0);
    ASSERT_NE(q_ctx, nullptr);
    // Written straight into the context before the queue exists, as if left from an earlier
    // configuration. Enabling the queue must then apply it without a separate bandwidth call.
    q_ctx->bw_t_info.bw_flags = UVO_BW_TYPE_EIR;
    q_ctx->bw_t_info.excess_rate = 30000;
    uint32_t teid = 0;
    ASSERT_EQ(EnableQueue(hw, 1, 0, 20, &teid), 0);
    // The context learns the TEID, which later bandwidth calls by queue handle need.
    EXPECT_EQ(q_ctx->q_teid, teid);
    EXPECT_EQ(FirmwareElement(0, teid)->Type, sim::UvoElemLeaf);
    EXPECT_NE(FirmwareElement(0, teid)->EirId, 0);
    // The VSI was configured for two queues, so handle 5 has no context.
    EXPECT_EQ(EnableQueue(hw, 1, 5, 21), UVO_ERR_PARAM) << "a queue handle past the contexts";
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));
}

}  // namespace
}  // namespace uvo_sched_sim_test
