// The pipeline pieces of module-7 bring-up on a fake firmware: scheduler resources, clock,
// default registers and burst size; a port's tree from the default topology with the
// default leaf and nodes removed, its TC nodes and map numbers and its clean-up; the
// initial switch configuration; the recipe mode; switch information and VSI contexts
// freed whole; the flexible-pipeline tables.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <tuple>
#include <vector>

#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_sched.h"
#include "adapters/module7/uvo_switch.h"
#include "tests/unit/uvo_hwlink_fake.h"

namespace uvo_pipeline_init_test {
namespace {

using hwlinktest::Device;
using hwlinktest::Get;
using hwlinktest::Put;

uvo_sched_elem_data Elem(uint32_t parent, uint32_t teid, uint8_t type)
{
    uvo_sched_elem_data elem{};
    elem.parent_teid = parent;
    elem.node_teid = teid;
    elem.elem_type = type;
    return elem;
}

// A firmware that keeps a scheduler tree: default topology, query, add, delete, map.
struct SchedFirmware {
    std::vector<std::vector<uvo_sched_elem_data>> Branches;
    uint8_t BranchCount = 0;  // answered count; 0 means Branches.size()
    std::map<uint32_t, uvo_sched_elem_data> Elements;
    std::vector<std::pair<uint32_t, uint32_t>> Deleted;  // parent, TEID
    uint32_t NextTeid = 100;

    void Install(Device& dev)
    {
        for (const auto& branch : Branches) {
            for (const uvo_sched_elem_data& elem : branch) {
                Elements[elem.node_teid] = elem;
            }
        }
        dev.Handlers[0x0400] = [this](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
            for (size_t i = 0; i < Branches.size(); ++i) {
                uvo_aqc_txsched_elem_hdr hdr{};
                hdr.num_elems = static_cast<uint16_t>(Branches[i].size());
                std::memcpy(&data[i * 224], &hdr, sizeof(hdr));
                for (size_t j = 0; j < Branches[i].size() && j < 9; ++j) {
                    std::memcpy(&data[i * 224 + 8 + j * 24], &Branches[i][j], 24);
                }
            }
            Put<uint8_t>(desc, 17, BranchCount != 0 ? BranchCount : static_cast<uint8_t>(Branches.size()));
        };
        dev.Handlers[0x0404] = [this](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
            uvo_sched_elem_data elem;
            std::memcpy(&elem, &data[8], sizeof(elem));
            auto it = Elements.find(elem.node_teid);
            Put<uint16_t>(desc, 18, it == Elements.end() ? 0 : 1);
            if (it != Elements.end()) {
                std::memcpy(&data[8], &it->second, sizeof(elem));
            }
        };
        dev.Handlers[0x040F] = [this](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
            uint32_t parent = 0;
            uint32_t teid = 0;
            std::memcpy(&parent, &data[0], 4);
            std::memcpy(&teid, &data[8], 4);
            Deleted.emplace_back(parent, teid);
            Elements.erase(Deleted.back().second);
            Put<uint16_t>(desc, 18, 1);
        };
        dev.Handlers[0x0401] = [this](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
            uvo_aqc_txsched_elem_hdr hdr;
            std::memcpy(&hdr, data.data(), sizeof(hdr));
            for (uint16_t i = 0; i < hdr.num_elems; ++i) {
                uvo_sched_elem_data elem;
                std::memcpy(&elem, &data[8 + i * 24], sizeof(elem));
                elem.node_teid = NextTeid++;
                Elements[elem.node_teid] = elem;
                std::memcpy(&data[8 + i * 24], &elem, sizeof(elem));
            }
            Put<uint16_t>(desc, 18, 1);
        };
    }
};

// Root 1, TC 2, generic 3, entry point 4, leaf 5: the shape of a default branch.
std::vector<uvo_sched_elem_data> DefaultBranch()
{
    return {Elem(0, 1, UVO_AQC_ELEM_TYPE_ROOT_PORT), Elem(1, 2, UVO_AQC_ELEM_TYPE_TC),
            Elem(2, 3, UVO_AQC_ELEM_TYPE_SE_GENERIC), Elem(3, 4, UVO_AQC_ELEM_TYPE_ENTRY_POINT),
            Elem(4, 5, UVO_AQC_ELEM_TYPE_LEAF)};
}

struct SchedPort : Device {
    SchedFirmware Fw;
    SchedPort()
    {
        Hw->full_init = 1;
        for (uint16_t& capacity : Hw->pipe.children_per_layer) {
            capacity = 8;
        }
    }
    int Init()
    {
        Fw.Install(*this);
        return uvo_sched_init_port(pi());
    }
};

TEST(UvoSchedTest, ResourceQueryKeepsLayerCountsAndChildLimits)
{
    Device dev;
    dev.Handlers[0x0412] = [](uvo_aq_desc&, std::vector<uint8_t>& data) {
        uvo_aqc_query_txsched_res_resp answer{};
        answer.sched_phys_layers = 9;
        answer.sched_logical_layers = 5;
        answer.flattening_bitmap = 0x1F;
        answer.max_pf_domains = 3;
        for (uint16_t i = 0; i < 9; ++i) {
            answer.layers[i].max_sibl_grp_sz = static_cast<uint16_t>(10 + i);
        }
        std::memcpy(data.data(), &answer, sizeof(answer));
    };
    ASSERT_EQ(uvo_sched_query_res_alloc(dev.hw()), UVO_SUCCESS);
    EXPECT_EQ(dev.Last(0x0412).Data.size(), 320u);
    EXPECT_EQ(dev.hw()->num_tx_sched_layers, 5);
    EXPECT_EQ(dev.hw()->pipe.sched_phys_layers, 9);
    EXPECT_EQ(dev.hw()->pipe.max_domains, 3);
    EXPECT_EQ(dev.hw()->pipe.children_per_layer[0], 11);
    EXPECT_EQ(dev.hw()->pipe.children_per_layer[3], 14);
    EXPECT_EQ(dev.hw()->pipe.children_per_layer[4], 0);  // the last layer has no children
    ASSERT_NE(dev.hw()->pipe.layer_props, nullptr);
    EXPECT_EQ(dev.hw()->pipe.layer_props[4].max_sibl_grp_sz, 14);
    ASSERT_EQ(uvo_sched_query_res_alloc(dev.hw()), UVO_SUCCESS);  // kept: not asked again
    EXPECT_EQ(dev.Sent(0x0412), 1u);
    uvo_sched_cleanup_all(dev.hw());
    EXPECT_EQ(dev.hw()->pipe.layer_props, nullptr);
    EXPECT_EQ(dev.hw()->num_tx_sched_layers, 0);
}

TEST(UvoSchedTest, ResourceQueryRefusesALayerCountBeyondTheAnswer)
{
    Device dev;
    dev.Handlers[0x0412] = [](uvo_aq_desc&, std::vector<uint8_t>& data) { data[2] = 12; };
    EXPECT_EQ(uvo_sched_query_res_alloc(dev.hw()), UVO_ERR_CFG);
    EXPECT_EQ(dev.hw()->pipe.layer_props, nullptr);
}

TEST(UvoSchedTest, ClockDefaultRegistersAndBurstSize)
{
    Device dev;
    for (auto [bits, hz] : {std::pair{0u, 367647059u}, {1u, 416666667u}, {2u, 446428571u}, {3u, 390625000u}}) {
        dev.Fake.Registers[UVO_SCHED_CLK_REGISTER] = bits << 4 | 0xCF;
        uvo_sched_read_clk_freq(dev.hw());
        EXPECT_EQ(dev.hw()->psm_clk_freq, hz) << bits;
    }
    uvo_program_default_regs(dev.hw());
    EXPECT_EQ(dev.Fake.Registers[0x458000], 0x1F011F02u);
    EXPECT_EQ(dev.Fake.Registers[0x458800], 0x0F010F02u);
    EXPECT_EQ(dev.Fake.Registers[0x459000], 0x04280420u);
    EXPECT_EQ(dev.Fake.Registers[0x459800], 0x04290421u);

    struct Case {
        uint32_t bytes;
        int status;
        uint16_t code;
    };
    for (const Case& c : {Case{63, UVO_ERR_PARAM, 0}, Case{64, 0, 1}, Case{95, 0, 1}, Case{96, 0, 2},
                          Case{15360, 0, 240}, Case{131008, 0, 2047}, Case{131040, 0, 0x880},
                          Case{2096128, 0, 0xFFF}, Case{2096129, UVO_ERR_PARAM, 0}}) {
        dev.hw()->max_burst_size = 0;
        EXPECT_EQ(uvo_sched_set_burst_size(dev.hw(), c.bytes), c.status) << c.bytes;
        EXPECT_EQ(dev.hw()->max_burst_size, c.code) << c.bytes;
    }
}

TEST(UvoSchedTest, PortTreeFromTheDefaultTopologyDropsTheDefaultLeafAndNodes)
{
    SchedPort port;
    port.pi()->lport = 1;
    auto second = DefaultBranch();
    second.resize(3);
    second[1] = Elem(1, 12, UVO_AQC_ELEM_TYPE_TC);
    second[2] = Elem(12, 13, UVO_AQC_ELEM_TYPE_SE_GENERIC);
    port.Fw.Branches = {DefaultBranch(), second};
    ASSERT_EQ(port.Init(), UVO_SUCCESS);

    EXPECT_EQ(hwlinktest::Get<uint8_t>(port.Last(0x0400).Desc, 16), 1);
    EXPECT_EQ(port.Last(0x0400).Data.size(), 4096u);
    EXPECT_EQ(port.pi()->port_state, UVO_PORT_STATE_READY);
    EXPECT_EQ(port.pi()->last_node_teid, 4u);  // the leaf is not the last node
    EXPECT_EQ(port.hw()->sw_entry_point_layer, 3);
    // Leaf 5 went first, then the entry-point node 4 below the entry layer; both in firmware.
    EXPECT_EQ(port.Fw.Deleted, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 5}, {3, 4}}));
    uvo_sched_node* root = port.pi()->root;
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->num_children, 2);
    EXPECT_EQ(uvo_sched_find_node_by_teid(root, 3)->num_children, 0);
    EXPECT_EQ(uvo_sched_find_node_by_teid(root, 4), nullptr);
    EXPECT_EQ(uvo_sched_find_node_by_teid(root, 13)->parent->info.node_teid, 12u);
    EXPECT_EQ(uvo_sched_get_tc_node(port.pi(), 0)->info.node_teid, 2u);

    uvo_sched_cleanup_port(port.pi());
    EXPECT_EQ(port.pi()->root, nullptr);
    EXPECT_EQ(port.pi()->port_state, 0);
}

TEST(UvoSchedTest, PortTreeEdges)
{
    auto branch3 = DefaultBranch();
    branch3 = {branch3[0], branch3[1], Elem(2, 9, UVO_AQC_ELEM_TYPE_LEAF)};
    auto branch10 = DefaultBranch();
    branch10.resize(10, Elem(4, 77, UVO_AQC_ELEM_TYPE_SE_GENERIC));
    struct Case {
        const char* name;
        std::vector<std::vector<uvo_sched_elem_data>> branches;
        uint8_t answered_count;
        int status;
        uint32_t last_teid;
    };
    const std::vector<Case> cases = {
        {"three elements ending in a leaf", {branch3}, 0, UVO_SUCCESS, 2},
        {"nine branches", {DefaultBranch()}, 9, UVO_ERR_PARAM, 0},
        {"no branch", {DefaultBranch()}, 0xFF, UVO_ERR_PARAM, 0},
        {"ten elements", {branch10}, 0, UVO_ERR_PARAM, 0},
    };
    for (const Case& c : cases) {
        SchedPort port;
        port.Fw.Branches = c.branches;
        port.Fw.BranchCount = c.answered_count == 0xFF ? 0 : c.answered_count;
        if (c.answered_count == 0xFF) {
            port.Fw.Branches.clear();
        }
        EXPECT_EQ(port.Init(), c.status) << c.name;
        if (c.status == UVO_SUCCESS) {
            EXPECT_EQ(port.pi()->last_node_teid, c.last_teid) << c.name;
            uvo_sched_cleanup_port(port.pi());
        } else {
            EXPECT_EQ(port.pi()->root, nullptr) << c.name;
        }
    }
}

TEST(UvoSchedTest, PortTreeIsSkippedWithoutFullInitAndFreedWhenAParentIsFull)
{
    SchedPort skipped;
    skipped.Hw->full_init = 0;
    EXPECT_EQ(skipped.Init(), UVO_SUCCESS);
    EXPECT_EQ(skipped.Sent(0x0400), 0u);
    EXPECT_EQ(uvo_sched_init_port(nullptr), UVO_ERR_PARAM);

    // Three TC nodes under a root that may hold two: the tree is refused whole.
    SchedPort full;
    full.Hw->pipe.children_per_layer[0] = 2;
    full.Fw.Branches = {DefaultBranch(), {Elem(0, 1, 1), Elem(1, 20, 2)}, {Elem(0, 1, 1), Elem(1, 21, 2)}};
    EXPECT_EQ(full.Init(), UVO_ERR_MAX_LIMIT);
    EXPECT_EQ(full.pi()->root, nullptr);
}

TEST(UvoSchedTest, TcNodesAreAddedUnderTheRootAndMappedByLogicalPort)
{
    SchedPort port;
    port.pi()->lport = 2;
    port.Fw.Branches = {DefaultBranch()};
    ASSERT_EQ(port.Init(), UVO_SUCCESS);
    ASSERT_EQ(uvo_sched_add_tc_nodes(port.pi()), UVO_SUCCESS);
    const uvotest::Command& add = port.Last(0x0401);
    EXPECT_EQ(add.Data.size(), 80u);
    EXPECT_EQ(add.Desc.flags & UVO_AQ_FLAG_RD, UVO_AQ_FLAG_RD);
    uvo_sched_elem_data sent;
    std::memcpy(&sent, &add.Data[8 + 24], sizeof(sent));
    EXPECT_EQ(sent.elem_type, UVO_AQC_ELEM_TYPE_TC);
    EXPECT_EQ(sent.valid_sections, 0x07);
    EXPECT_EQ(sent.cir_bw_weight, 4);
    EXPECT_EQ(sent.parent_teid, 1u);
    for (uint8_t tc = 1; tc <= 3; ++tc) {
        EXPECT_EQ(uvo_sched_get_tc_node(port.pi(), tc)->info.node_teid, 99u + tc);
    }

    std::map<uint32_t, uint8_t> mapped;
    port.Handlers[0x0414] = [&mapped](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
        for (uint16_t i = 0; i < Get<uint16_t>(desc, 16); ++i) {
            uint32_t teid;
            std::memcpy(&teid, &data[i * 8], 4);
            mapped[teid] = data[i * 8 + 4];
        }
    };
    ASSERT_EQ(uvo_sched_map_tc_nodes(port.pi()), UVO_SUCCESS);
    EXPECT_EQ(mapped, (std::map<uint32_t, uint8_t>{{2, 8}, {100, 9}, {101, 10}, {102, 11}}));
    EXPECT_EQ(port.pi()->root->children[3]->map_num, 11);

    // A refused add leaves the tree as it was.
    port.Handlers[0x0401] = [](uvo_aq_desc& desc, std::vector<uint8_t>&) { Put<uint16_t>(desc, 18, 0); };
    EXPECT_EQ(uvo_sched_add_tc_nodes(port.pi()), UVO_ERR_CFG);
    EXPECT_TRUE(port.Fake.Logged("add node failed FW Error"));
    EXPECT_EQ(port.pi()->root->num_children, 4);
    uvo_sched_cleanup_all(port.hw());
    EXPECT_EQ(port.pi()->root, nullptr);
}

TEST(UvoSchedTest, FindByTeidStopsAtLeavesAndFreeingKeepsTheLayerList)
{
    SchedPort port;
    port.Fw.Branches = {DefaultBranch()};
    ASSERT_EQ(port.Init(), UVO_SUCCESS);
    uvo_sched_node* tc = uvo_sched_get_tc_node(port.pi(), 0);
    // Three generic nodes on layer 2 under the TC, linked as one layer list.
    std::vector<uvo_sched_node*> nodes;
    for (uint32_t teid : {30u, 31u, 32u}) {
        port.Fw.Elements[teid] = Elem(2, teid, UVO_AQC_ELEM_TYPE_SE_GENERIC);
        const uvo_sched_elem_data elem = Elem(2, teid, UVO_AQC_ELEM_TYPE_SE_GENERIC);
        ASSERT_EQ(uvo_sched_add_node(port.pi(), 2, &elem, nullptr), UVO_SUCCESS);
        nodes.push_back(uvo_sched_find_node_by_teid(port.pi()->root, teid));
    }
    port.pi()->layer_first[0][2] = nodes[0];
    nodes[0]->sibling = nodes[1];
    nodes[1]->sibling = nodes[2];
    uvo_free_sched_node(port.pi(), nodes[1]);
    EXPECT_EQ(nodes[0]->sibling, nodes[2]);
    uvo_free_sched_node(port.pi(), nodes[0]);
    EXPECT_EQ(port.pi()->layer_first[0][2], nodes[2]);
    EXPECT_EQ(tc->children[tc->num_children - 1], nodes[2]);

    // Nothing is searched below a leaf.
    port.Fw.Elements[40] = Elem(32, 40, UVO_AQC_ELEM_TYPE_LEAF);
    const uvo_sched_elem_data leaf = Elem(32, 40, UVO_AQC_ELEM_TYPE_LEAF);
    ASSERT_EQ(uvo_sched_add_node(port.pi(), 3, &leaf, nullptr), UVO_SUCCESS);
    uvo_sched_node* leaf_node = uvo_sched_find_node_by_teid(port.pi()->root, 40);
    ASSERT_NE(leaf_node, nullptr);
    port.Fw.Elements[41] = Elem(40, 41, UVO_AQC_ELEM_TYPE_SE_GENERIC);
    const uvo_sched_elem_data below = Elem(40, 41, UVO_AQC_ELEM_TYPE_SE_GENERIC);
    ASSERT_EQ(uvo_sched_add_node(port.pi(), 4, &below, nullptr), UVO_SUCCESS);
    EXPECT_EQ(uvo_sched_find_node_by_teid(port.pi()->root, 41), nullptr);
    EXPECT_EQ(uvo_sched_find_node_by_teid(leaf_node, 40), leaf_node);

    const uvo_sched_elem_data orphan = Elem(999, 50, UVO_AQC_ELEM_TYPE_SE_GENERIC);
    EXPECT_EQ(uvo_sched_add_node(port.pi(), 2, &orphan, nullptr), UVO_ERR_PARAM);
    EXPECT_TRUE(port.Fake.Logged("Parent Node not found for parent_teid=0x3e7"));
    uvo_sched_cleanup_port(port.pi());
}

// ---- switch ----

std::array<uint8_t, 6> SwElem(uint16_t number, uint16_t type, uint16_t swid, uint16_t owner)
{
    std::array<uint8_t, 6> bytes{};
    const uint16_t words[3] = {static_cast<uint16_t>(number | type << 14), swid, owner};
    std::memcpy(bytes.data(), words, sizeof(words));
    return bytes;
}

struct SwitchFirmware {
    // Each answer: its elements and the continuation value it returns.
    std::vector<std::pair<std::vector<std::array<uint8_t, 6>>, uint16_t>> Answers;
    size_t Next = 0;
    void Install(Device& dev)
    {
        dev.Handlers[0x0200] = [this](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
            const auto& [elems, next] = Answers[Next++];
            for (size_t i = 0; i < elems.size(); ++i) {
                std::memcpy(&data[i * 6], elems[i].data(), 6);
            }
            Put<uint16_t>(desc, 18, next);
            Put<uint16_t>(desc, 20, static_cast<uint16_t>(elems.size()));
        };
    }
};

TEST(UvoSwitchTest, InitialSwitchConfigurationAcrossAnswers)
{
    Device dev;
    dev.hw()->pf_vsi_num = UVO_INVAL_VSI_NUM;
    SwitchFirmware fw;
    fw.Answers = {{{SwElem(1, 0, 7, 0x8003)}, 0x55}, {{SwElem(9, 2, 7, 0), SwElem(12, 2, 7, 0)}, 0}};
    fw.Install(dev);
    ASSERT_EQ(uvo_read_initial_sw_cfg(dev.hw()), UVO_SUCCESS);
    EXPECT_EQ(dev.Sent(0x0200), 2u);
    EXPECT_EQ(Get<uint16_t>(dev.Last(0x0200).Desc, 18), 0x55);  // the continuation goes back
    EXPECT_EQ(dev.Last(0x0200).Data.size(), 2048u);
    EXPECT_EQ(dev.hw()->pf_vsi_num, 12);
    EXPECT_TRUE(dev.Fake.Logged("fw_vsi_num 9 -> 12"));
    const uvo_port_info& port = *dev.pi();
    EXPECT_EQ(port.lport, 1);
    EXPECT_EQ(port.phys_lport, 1);
    EXPECT_EQ(port.swid, 7);
    EXPECT_EQ(port.owner_num, 3);
    EXPECT_EQ(port.port_flags, UVO_PORT_FLAG_INTERNAL | UVO_PORT_FLAG_IS_VF);
}

TEST(UvoSwitchTest, InitialSwitchConfigurationRefusals)
{
    struct Case {
        const char* name;
        std::vector<std::array<uint8_t, 6>> elems;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"no VSI", {SwElem(0, 0, 1, 0)}, "physical port and/or default VSI not found"},
        {"two ports", {SwElem(0, 0, 1, 0), SwElem(1, 1, 1, 0), SwElem(3, 2, 1, 0)}, "more ports than expected"},
        {"service port beyond the bitmap", {SwElem(40, 3, 1, 0), SwElem(3, 2, 1, 0)}, nullptr},
    };
    for (const Case& c : cases) {
        Device dev;
        dev.hw()->pf_vsi_num = UVO_INVAL_VSI_NUM;
        SwitchFirmware fw;
        fw.Answers = {{c.elems, 0}};
        fw.Install(dev);
        EXPECT_EQ(uvo_read_initial_sw_cfg(dev.hw()), UVO_ERR_CFG) << c.name;
        if (c.line != nullptr) {
            EXPECT_TRUE(dev.Fake.Logged(c.line)) << c.name;
        }
    }
}

TEST(UvoSwitchTest, SwitchModePortsFollowTheBitmapAndServicePortsJoinIt)
{
    Device dev(UVO_MAX_PORTS);
    dev.hw()->switch_mode = 1;
    dev.hw()->pf_vsi_num = UVO_INVAL_VSI_NUM;
    dev.hw()->port_bitmap = 1u << 3 | 1u << UVO_DEFAULT_PORT_BIT;
    dev.hw()->port_count = 2;
    SwitchFirmware fw;
    fw.Answers = {{{SwElem(5, 0, 2, 1), SwElem(1, 3, 2, 1), SwElem(4, 2, 2, 1)}, 0}};
    fw.Install(dev);
    ASSERT_EQ(uvo_read_initial_sw_cfg(dev.hw()), UVO_SUCCESS);
    EXPECT_EQ(dev.hw()->port_bitmap, 1u << 1 | 1u << 3 | 1u << UVO_DEFAULT_PORT_BIT);
    EXPECT_EQ(dev.hw()->port_count, 3);
    EXPECT_EQ(dev.hw()->pipe.service_port_count, 1);
    // The physical port went to the first port of the bitmap (bit 3); the service port,
    // counted second once its bit joined the bitmap, went to the same record.
    EXPECT_EQ(dev.pi(3)->lport, 1);
    EXPECT_EQ(dev.pi(3)->port_flags & (UVO_PORT_FLAG_INTERNAL | UVO_PORT_FLAG_SERVICE),
              UVO_PORT_FLAG_INTERNAL | UVO_PORT_FLAG_SERVICE);
    EXPECT_EQ(dev.pi(3)->phys_lport, 0xFF);
    EXPECT_EQ(uvo_get_lport_by_index(dev.hw(), 2), static_cast<int>(UVO_DEFAULT_PORT_BIT));
    EXPECT_EQ(uvo_get_lport_by_index(dev.hw(), 3), -1);
}

TEST(UvoSwitchTest, RecipeModeFollowsTheNvmVersion)
{
    Device dev;
    for (auto [major, minor, mode] : {std::tuple{4, 47, 0}, {4, 48, 1}, {5, 0, 0}, {5, 48, 1}, {15, 255, 1}, {3, 99, 0}}) {
        dev.hw()->flash.nvm.major = static_cast<uint8_t>(major);
        dev.hw()->flash.nvm.minor = static_cast<uint8_t>(minor);
        uvo_check_nvm_recipe_mode(dev.hw());
        EXPECT_EQ(dev.hw()->recipe_mode, mode) << major << "." << minor;
    }
}

TEST(UvoSwitchTest, SwitchInformationIsFreedWithEveryRuleListAndVsiContext)
{
    Device dev;
    uvo_hw* hw = dev.hw();
    uvo_switch_info sw{};
    uvo_list_init_head(&sw.vsi_lists);
    ASSERT_EQ(uvo_alloc_sw_recipes(hw, &sw.recipes), UVO_SUCCESS);
    for (uint8_t i = 0; i < UVO_MAX_NUM_RECIPES; ++i) {
        ASSERT_EQ(sw.recipes[i].recipe_id, i);
        ASSERT_TRUE(uvo_list_empty(&sw.recipes[i].rules));
    }
    auto* basic = static_cast<uvo_filt_entry*>(uvo_calloc(hw, 1, sizeof(uvo_filt_entry)));
    uvo_list_add_tail(&basic->list_entry, &sw.recipes[1].rules);
    auto* replay = static_cast<uvo_filt_entry*>(uvo_calloc(hw, 1, sizeof(uvo_filt_entry)));
    uvo_list_add_tail(&replay->list_entry, &sw.recipes[2].replay_rules);
    auto* advanced = static_cast<uvo_adv_entry*>(uvo_calloc(hw, 1, sizeof(uvo_adv_entry)));
    advanced->lookups = uvo_calloc(hw, 4, 48);
    sw.recipes[40].advanced = 1;
    uvo_list_add_tail(&advanced->list_entry, &sw.recipes[40].rules);
    auto* list = static_cast<uvo_vsi_list*>(uvo_calloc(hw, 1, sizeof(uvo_vsi_list)));
    uvo_list_add_tail(&list->list_entry, &sw.vsi_lists);
    sw.recipes[5].elems_copy = static_cast<uint8_t*>(uvo_calloc(hw, 2, 64));

    hw->switch_info = &sw;
    uvo_free_all_sw_rule_lists(hw);
    EXPECT_TRUE(uvo_list_empty(&sw.recipes[2].replay_rules));
    EXPECT_FALSE(uvo_list_empty(&sw.recipes[1].rules));  // only the replay lists go here
    uvo_free_switch_info_rec(hw, &sw);
    EXPECT_EQ(sw.recipes, nullptr);
    EXPECT_TRUE(uvo_list_empty(&sw.vsi_lists));
    hw->switch_info = nullptr;

    auto* ctx = static_cast<uvo_vsi_ctx*>(uvo_calloc(hw, 1, sizeof(uvo_vsi_ctx)));
    ctx->lan_q_ctx[3] = static_cast<uvo_q_ctx*>(uvo_calloc(hw, 4, sizeof(uvo_q_ctx)));
    hw->pipe.vsi_table[767] = ctx;
    EXPECT_TRUE(uvo_is_vsi_valid(hw, 767));
    EXPECT_FALSE(uvo_is_vsi_valid(hw, 768));
    EXPECT_EQ(uvo_get_vsi_ctx(hw, 768), nullptr);
    uvo_clear_all_vsi_ctx(hw);
    EXPECT_EQ(hw->pipe.vsi_table[767], nullptr);
}

// ---- flexible pipeline ----

TEST(UvoFlexPipeTest, TablesAreSizedPerBlockAndFreedWhole)
{
    Device dev;
    uvo_hw* hw = dev.hw();
    ASSERT_EQ(uvo_init_flex_tables(hw), UVO_SUCCESS);
    const UVO_FLEX_BLOCK& sw = hw->pipe.blk[0];
    EXPECT_EQ(sw.xlt1_sid, 12u);
    EXPECT_EQ(sw.fv_sid, 16u);
    EXPECT_EQ(sw.fv_count, 256);
    EXPECT_EQ(sw.fv_words, 48);
    const UVO_FLEX_BLOCK& last = hw->pipe.blk[4];
    EXPECT_EQ(last.xlt1_sid, 82u);
    EXPECT_EQ(last.redir_sid, 85u);
    EXPECT_EQ(last.fv_sid, 86u);
    EXPECT_EQ(last.tcam_count, 64);
    EXPECT_EQ(hw->pipe.blk[3].reverse, 1);
    EXPECT_EQ(hw->pipe.blk[3].overwrite, 1);
    EXPECT_EQ(hw->pipe.blk[2].overwrite, 0);
    ASSERT_NE(last.tcam, nullptr);
    EXPECT_TRUE(uvo_list_empty(&hw->pipe.rss_list_head));

    // A second call keeps every table.
    uvo_fv_word_entry* fv = sw.fv;
    ASSERT_EQ(uvo_init_flex_tables(hw), UVO_SUCCESS);
    EXPECT_EQ(hw->pipe.blk[0].fv, fv);

    fv[255 * 48 + 47] = {7, {0x34, 0x12}, 0};
    uint8_t prot = 0;
    uint16_t off = 0;
    EXPECT_EQ(uvo_get_fv_word(hw, 0, 255, 47, &prot, &off), UVO_SUCCESS);
    EXPECT_EQ(prot, 7);
    EXPECT_EQ(off, 0x1234);
    EXPECT_EQ(uvo_get_fv_word(hw, 0, 256, 0, &prot, &off), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_get_fv_word(hw, 0, 0, 48, &prot, &off), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_get_fv_word(hw, 5, 0, 0, &prot, &off), UVO_ERR_PARAM);

    uvo_free_flex_tables(hw);
    for (const UVO_FLEX_BLOCK& blk : hw->pipe.blk) {
        EXPECT_EQ(blk.fv, nullptr);
        EXPECT_EQ(blk.is_list_init, 0);
    }
    EXPECT_EQ(uvo_get_fv_word(hw, 0, 0, 0, &prot, &off), UVO_ERR_PARAM);
    ASSERT_EQ(uvo_init_flex_tables(hw), UVO_SUCCESS);  // a later bring-up starts afresh
    uvo_free_flex_tables(hw);

    hw->pipe.pkg_copy = static_cast<uint8_t*>(uvo_calloc(hw, 1, 64));
    hw->pipe.pkg_size = 64;
    uvo_free_pkg_copy(hw);
    EXPECT_EQ(hw->pipe.pkg_copy, nullptr);
    EXPECT_EQ(hw->pipe.pkg_size, 0u);
}

}  // namespace
}  // namespace uvo_pipeline_init_test
