// Tx/Rx bring-up of a module-7 PF on the simulated adapter: the commands of the switch and
// scheduler steps in order, the software tree equal to the firmware's, release and a PF
// reset leaving the firmware as it started, the tree built again after a device reset, and
// hostile answers that fail the bring-up cleanly.
#include <algorithm>
#include <set>

#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_txrx_bringup_test {
namespace {

using namespace txrxtest;

std::set<uint32_t> TreeTeids(const uvo_sched_node* Node)
{
    std::set<uint32_t> teids;
    if (Node == nullptr) {
        return teids;
    }
    teids.insert(Node->info.node_teid);
    for (uint8_t i = 0; i < Node->num_children; i++) {
        teids.merge(TreeTeids(Node->children[i]));
    }
    return teids;
}

std::set<uint32_t> FirmwareTeids(const sim::SimUvoPfPipeline& Pipeline, uint8_t Lport)
{
    std::set<uint32_t> teids;
    for (const sim::SimUvoElement& element : Pipeline.Elements) {
        if (element.Lport == Lport) {
            teids.insert(element.Teid);
        }
    }
    return teids;
}

TEST_F(UvoTxRxTest, BringUpSendsTheSwitchAndSchedulerStepsInOrder)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenPlain(1);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    int status = -1;
    const std::string log = Traced([&] { status = BringUp(hw); });
    ASSERT_EQ(status, 0);
    std::vector<uint16_t> opcodes = TracedOpcodes(log);
    opcodes.erase(opcodes.begin(), std::find(opcodes.begin(), opcodes.end(), 0x0200));
    std::vector<uint16_t> expected = {0x0200, 0x0200, 0x0412, 0x0400};  // two switch elements, one answer each
    expected.insert(expected.end(), 8, 0x0404);                         // the default topology's nodes below the root
    expected.insert(expected.end(), 7, 0x040F);                         // its leaf, then generic and entry nodes
    expected.insert(expected.end(), {0x0600, 0x0607, 0x0107, 0x0603});  // PHY, link, MAC read, MAC configuration
    EXPECT_EQ(opcodes, expected);
    EXPECT_EQ(hw.psm_clk_freq, 446428571u) << "bits 4-5 of the clock register";
    EXPECT_EQ(hw.num_tx_sched_layers, 9);
    EXPECT_EQ(hw.sw_entry_point_layer, 2);
    EXPECT_EQ(hw.pf_vsi_num, 96) << "PF1's default VSI";
    EXPECT_EQ(hw.port_info[0].lport, 1);

    // The first chain from the root keeps the root and its TC node only.
    const uvo_sched_node* root = hw.port_info[0].root;
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->num_children, 1);
    EXPECT_EQ(root->children[0]->info.elem_type, UVO_AQC_ELEM_TYPE_TC);
    EXPECT_EQ(root->children[0]->num_children, 0);
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, hw.port_info[0].root));
    EXPECT_EQ(TreeTeids(root), FirmwareTeids(Firmware(1), 1));

    // The queues the Tx/Rx set-up finds allocated to this PF.
    EXPECT_EQ(uvo_rd32(&hw, 0x1D2580), 0x80000000u | 127u << 16 | 64u);
    EXPECT_EQ(uvo_rd32(&hw, 0x1D2500), 0x80000000u | 127u << 16 | 64u);
    EXPECT_EQ(uvo_rd32(&hw, 0x455280), 0x80000000u | 7u << 16 | 4u);
}

TEST_F(UvoTxRxTest, ReleaseAndAPfResetLeaveTheFirmwareAsItStarted)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenPlain(0);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    ASSERT_EQ(BringUp(hw), 0);
    ASSERT_EQ(AddVsi(hw, 3), 0);
    const uint16_t queues[UVO_MAX_TRAFFIC_CLASS] = {20};
    ASSERT_EQ(uvo_cfg_vsi_lan(&hw.port_info[0], 3, 0x1, queues), 0);
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, hw.port_info[0].root));
    Close(handle);

    uint32_t reset = 1;
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), true, sim::UVO_REG_PF_RESET, &reset));
    EXPECT_FALSE(std::filesystem::exists(sim::SimUvoPipelineFile(AdapterDirectory(), 0)));
    EXPECT_EQ(Firmware(0), sim::SimUvoDefaultPipeline(Function(0), 0, sim::SimUvoPipelineKnobs{}));
}

TEST_F(UvoTxRxTest, ASecondPortSetUpAfterADeviceResetRebuildsTheTree)
{
    Start();
    uvo_hw& hw = OpenTxRx();
    uvo_port_info* pi = &hw.port_info[0];
    ASSERT_EQ(uvo_sched_add_tc_nodes(pi), 0);
    ASSERT_EQ(uvo_cfg_root_bw_lmt(pi, 1000000, UVO_MAX_BW), 0);  // a profile the reset takes away
    ResetPf(hw, 0);

    ASSERT_EQ(uvo_sched_init_port(pi), 0);
    EXPECT_EQ(pi->port_state, UVO_PORT_STATE_READY);
    ASSERT_EQ(pi->root->num_children, 1) << "the firmware's tree, not the old one";
    EXPECT_TRUE(uvo_sched_validate_tree(&hw, pi->root));
    EXPECT_EQ(TreeTeids(pi->root), FirmwareTeids(Firmware(0), 0));
}

TEST_F(UvoTxRxTest, HostileAnswersFailTheBringUpCleanly)
{
    struct Case {
        sim::SimUvoHostile Hostile;
        int Status;
    };
    const Case cases[] = {
        {sim::SimUvoHostile::SwitchElementsOverflow, UVO_ERR_CFG},  // more ports than expected
        {sim::SimUvoHostile::ServicePort25, UVO_ERR_CFG},
        {sim::SimUvoHostile::ServicePortNoSwitch, UVO_ERR_CFG},  // no record for it to go to
        {sim::SimUvoHostile::Layers0, UVO_ERR_CFG},
        {sim::SimUvoHostile::Layers10, UVO_ERR_CFG},
        {sim::SimUvoHostile::Branch10, UVO_ERR_PARAM},
        {sim::SimUvoHostile::Branches9, UVO_ERR_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::SimUvoHostileName(c.Hostile));
        Start([&](sim::SimUvoPipelineKnobs& Knobs) { Knobs.Hostile = c.Hostile; });
        KEL_ADAPTER_HANDLE handle = OpenPlain(0);
        ASSERT_NE(handle, nullptr);
        uvo_hw& hw = Hw(handle);
        EXPECT_EQ(BringUp(hw), c.Status);
        EXPECT_EQ(hw.port_info, nullptr) << "the failure undid the bring-up";
        EXPECT_EQ(hw.switch_info, nullptr);
        StopAll();
    }
}

TEST_F(UvoTxRxTest, AHostileTopologyLeavesNoTree)
{
    for (sim::SimUvoHostile hostile : {sim::SimUvoHostile::Branch10, sim::SimUvoHostile::Branches9}) {
        SCOPED_TRACE(sim::SimUvoHostileName(hostile));
        Start();
        uvo_hw& hw = OpenTxRx();
        SetKnobs([&](sim::SimUvoPipelineKnobs& Knobs) { Knobs.Hostile = hostile; });
        EXPECT_EQ(uvo_sched_init_port(&hw.port_info[0]), UVO_ERR_PARAM);
        EXPECT_EQ(hw.port_info[0].root, nullptr);
        StopAll();
    }
}

}  // namespace

namespace {

using namespace txrxtest;

TEST_F(UvoTxRxTest, SwitchModeDevicesBringUpEveryPortAndReleaseEveryTree)
{
    struct Case {
        uint16_t DeviceId;
        bool PerPort;
    };
    for (const Case& c : {Case{0x188F, true}, Case{0x1896, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.DeviceId);
        Start({}, c.DeviceId);
        uvo_hw& hw = OpenTxRx();
        EXPECT_EQ(hw.switch_mode, 1);
        EXPECT_EQ(hw.qvlo_mode, c.PerPort ? 1 : 0);
        // Ports 0-3, the service port at bit 8 and the default bit 20.
        EXPECT_EQ(hw.port_bitmap, 0x10010Fu);
        EXPECT_EQ(hw.pipe.service_port_count, 1);
        for (uint32_t bit : {0u, 1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(bit);
            EXPECT_EQ(hw.port_info[bit].port_state, UVO_PORT_STATE_READY);
            EXPECT_TRUE(uvo_sched_validate_tree(&hw, hw.port_info[bit].root));
        }
        EXPECT_NE(hw.port_info[8].port_flags & UVO_PORT_FLAG_SERVICE, 0);
        // The release walks the bitmap: the service port's tree and bit 20's go too (the
        // sanitizer build would see them leak otherwise).
        StopAll();
    }
}

}  // namespace

namespace {

using namespace txrxtest;

TEST_F(UvoTxRxTest, ResetsTakeThePipelineBackToItsDefault)
{
    Start();
    uvo_hw& first = OpenTxRx(0);
    uvo_hw& second = OpenTxRx(1);
    ASSERT_EQ(AddVsi(first, 1), 0);
    ASSERT_EQ(AddVsi(second, 1), 0);
    const std::filesystem::path adapter = AdapterDirectory();
    ASSERT_TRUE(std::filesystem::exists(sim::SimUvoPipelineFile(adapter, 0)));
    ASSERT_TRUE(std::filesystem::exists(sim::SimUvoPipelineFile(adapter, 1)));

    uint32_t reset = 1;
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(1), true, sim::UVO_REG_PF_RESET, &reset));
    EXPECT_TRUE(std::filesystem::exists(sim::SimUvoPipelineFile(adapter, 0))) << "a PF reset is that PF's";
    EXPECT_FALSE(std::filesystem::exists(sim::SimUvoPipelineFile(adapter, 1)));

    uint32_t trigger = sim::UVO_RESET_TRIGGER_CORE;
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), true, sim::UVO_REG_RESET_TRIGGER, &trigger));
    EXPECT_FALSE(std::filesystem::exists(sim::SimUvoPipelineFile(adapter, 0)));
    EXPECT_EQ(Firmware(0), sim::SimUvoDefaultPipeline(Function(0), 0, sim::SimUvoPipelineKnobs{}));
}

TEST_F(UvoTxRxTest, ShowPrintsWhatAProcessLeftInThePipeline)
{
    Start();
    uvo_hw& hw = OpenTxRx();
    ASSERT_EQ(AddVsi(hw, 1), 0);
    const uint16_t queues[UVO_MAX_TRAFFIC_CLASS] = {1};
    ASSERT_EQ(uvo_cfg_vsi_lan(&hw.port_info[0], 1, 0x1, queues), 0);
    uint32_t mask = UVO_PROMISC_UCAST_RX | UVO_PROMISC_UCAST_TX;
    ASSERT_EQ(uvo_set_vsi_promisc(&hw, 1, &mask, 0), 0);
    ASSERT_EQ(uvo_cfg_root_bw_lmt(&hw.port_info[0], 1000000, UVO_MAX_BW), 0);
    std::string text;
    std::string error;
    ASSERT_TRUE(sim::SimUvoPipelineText(AdapterDirectory(), Function(0), {}, &text, &error)) << error;
    EXPECT_EQ(text,
              "      pipeline: VSIs 0 (default) 1\n"
              "        scheduler port 0: layer 0: 0x10001 | layer 1: 0x10002 | layer 2: 0x1000a | layer 3: 0x1000b"
              " | layer 4: 0x1000c | layer 5: 0x1000d | layer 6: 0x1000e | layer 7: 0x1000f\n"
              "        rules: recipe 3: 2\n"
              "        rate-limit profiles: layer 0 EIR 0x1\n");
    std::string other;
    ASSERT_TRUE(sim::SimUvoPipelineText(AdapterDirectory(), Function(1), {}, &other, &error)) << error;
    EXPECT_EQ(other, "") << "PF1's part was never changed";
}

}  // namespace

namespace {

using namespace txrxtest;

TEST_F(UvoTxRxTest, ARefusedStepFailsTheBringUpAndUndoesIt)
{
    struct Case {
        uint16_t Opcode;
        const char* Step;
        int Status;
    };
    const Case cases[] = {
        {sim::UvoOpGetSwitchConfig, "switch configuration: no default VSI found", UVO_ERR_CFG},
        {sim::UvoOpQuerySchedulerResources, "resources", UVO_ERR_AQ_ERROR},
        {sim::UvoOpGetTopology, "default topology", UVO_ERR_AQ_ERROR},
        {sim::UvoOpSetMacConfig, "MAC configuration", UVO_ERR_AQ_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Step);
        Start([&](sim::SimUvoPipelineKnobs& Knobs) {
            Knobs.RefuseOpcode = c.Opcode;
            Knobs.RefuseCount = 1;
            Knobs.RefuseRetval = sim::UvoRcNoSpace;
        });
        KEL_ADAPTER_HANDLE handle = OpenPlain(0);
        ASSERT_NE(handle, nullptr);
        uvo_hw& hw = Hw(handle);
        const uint64_t refused = Counter("faults.uvo_refuse");
        EXPECT_EQ(BringUp(hw), c.Status);
        EXPECT_EQ(hw.port_info, nullptr);
        EXPECT_EQ(hw.switch_info, nullptr);
        EXPECT_EQ(Counter("faults.uvo_refuse") - refused, 1u);
        StopAll();
    }
}

}  // namespace
}  // namespace uvo_txrx_bringup_test
