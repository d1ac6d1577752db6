// LAN queues, queue contexts, RSS and scheduler views of the module-7 hardware layer on the
// simulated adapter: the context tables packed into registers, the queue commands' buffer
// checks, RSS keys and tables, counters and the scheduler dumps.
#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_lan_sim_test {
namespace {

using namespace txrxtest;

class UvoLanSimTest : public UvoTxRxTest {
protected:
    uint32_t Register(uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, Offset, &value));
        return value;
    }
    void SetRegister(uint32_t Offset, uint32_t Value)
    {
        EXPECT_TRUE(sim::UvoAccessRegister(Session(), Function(0), true, Offset, &Value));
    }
};

TEST(UvoLanContexts, TheLanQueueTableSkipsItsWideFieldOnceAndLeavesItsBits)
{
    std::vector<uint8_t> record(UVO_TLAN_CTX_RECORD, 0xFF);
    std::array<uint8_t, UVO_TXQ_CTX_SZ> image{};
    image[21] = 0xA0;  // bits 173 and 175: past the last field that is written
    std::string log;
    int status = -1;
    log = Traced([&] { status = uvo_pack_ctx_fields(nullptr, record.data(), image.data(), uvo_tlan_ctx_info); });
    EXPECT_EQ(status, 0);
    const std::string line = "Field 27 width of 122 bits larger than size of 1 byte(s) ... skipping write\n";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "once";
    EXPECT_EQ(image[21] & 0xF8, 0xA0) << "bits 171 and up untouched";
    EXPECT_EQ(image[21] & 0x07, 0x07) << "bits 168-170 of the field before it";
    EXPECT_EQ(image[0], 0xFF);
    EXPECT_EQ(image[7] & 0x01, 0x01) << "the 57-bit field's last bit";
}

TEST_F(UvoLanSimTest, ContextsGoToTheirRegistersWithinTheirQueueLimits)
{
    Start();
    uvo_hw& hw = OpenTxRx();
    std::vector<uint8_t> rx(UVO_RLAN_CTX_RECORD, 0);
    rx[0] = 0x34;  // first field (13 bits): 0x1234
    rx[1] = 0x12;
    EXPECT_EQ(uvo_write_rxq_ctx(&hw, rx.data(), 2048), UVO_ERR_PARAM);
    EXPECT_EQ(rx[UVO_RLAN_CTX_LAST_FIELD], 1) << "set before the queue was checked";
    ASSERT_EQ(uvo_write_rxq_ctx(&hw, rx.data(), 5), 0);
    EXPECT_EQ(Register(0x280000 + 4 * 5) & 0x1FFF, 0x1234u & 0x1FFF);
    EXPECT_EQ(Register(0x280000 + 4 * 5 + 6 * 0x2000) >> 9 & 1, 1u) << "bit 201 in word 6";
    std::vector<uint8_t> back(UVO_RLAN_CTX_RECORD, 0);
    ASSERT_EQ(uvo_read_rxq_ctx(&hw, back.data(), 5), 0);
    EXPECT_EQ(back[0] | back[1] << 8, 0x1234 & 0x1FFF);
    EXPECT_EQ(back[UVO_RLAN_CTX_LAST_FIELD], 1);
    ASSERT_EQ(uvo_clear_rxq_ctx(&hw, 5), 0);
    EXPECT_EQ(Register(0x280000 + 4 * 5), 0u);

    // The completion table ends with a 64-byte field: packing stops with -6, and the words
    // packed so far are written all the same.
    std::vector<uint8_t> completion(UVO_TX_CMPLTNQ_CTX_RECORD, 0);
    completion[0] = 0x77;
    EXPECT_EQ(uvo_write_tx_cmpltnq_ctx(&hw, completion.data(), 3), UVO_ERR_INVAL_SIZE);
    EXPECT_EQ(Register(0xF0800 + 4 * 3), 0x77u);
    EXPECT_EQ(uvo_write_tx_cmpltnq_ctx(&hw, completion.data(), 512), UVO_ERR_PARAM);

    std::vector<uint8_t> doorbell(UVO_TX_DRBELL_Q_CTX_RECORD, 0);
    doorbell[8] = 0xFF;  // the 13-bit field at bit 64
    doorbell[9] = 0xFF;
    ASSERT_EQ(uvo_write_tx_drbell_q_ctx(&hw, doorbell.data(), 255), 0);
    EXPECT_EQ(Register(0x2D0000 + 4 * 255 + 2 * 0x400), 0x1FFFu);
    EXPECT_EQ(uvo_clear_tx_drbell_q_ctx(&hw, 256), UVO_ERR_PARAM);
}

TEST_F(UvoLanSimTest, QueueCommandsCheckTheirBuffers)
{
    Start();
    uvo_hw& hw = OpenTxRx();
    const uint64_t disables = Counter("uvo.aq.0x0C31");
    std::array<uint8_t, 16> group{};
    group[4] = 3;  // three queues: 6 + 6 bytes
    EXPECT_EQ(uvo_aq_dis_lan_txq(&hw, 1, group.data(), 14, UVO_NO_RESET, 0, nullptr), UVO_ERR_PARAM);
    EXPECT_EQ(Counter("uvo.aq.0x0C31"), disables);
    EXPECT_EQ(uvo_dis_txq_group_size(3), 12);
    EXPECT_EQ(uvo_dis_txq_group_size(2), 12);
    EXPECT_EQ(uvo_aq_dis_lan_txq(&hw, 0, nullptr, 0, UVO_NO_RESET, 0, nullptr), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_aq_dis_lan_txq(&hw, 0, nullptr, 0, UVO_VM_RESET, 3, nullptr), 0);

    uvo_aqc_add_tx_qgrp add{};
    add.num_txqs = 1;
    EXPECT_EQ(uvo_aq_add_lan_txq(&hw, 1, &add, sizeof(add) - 1, nullptr), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_aq_add_lan_txq(&hw, 128, &add, sizeof(add), nullptr), UVO_ERR_PARAM);

    struct Case {
        const char* Name;
        bool Flags[4];
        uint8_t Count;
        bool Out;
        int Status;
    };
    const Case cases[] = {
        {"51 queues", {true, false, false, false}, 51, false, UVO_ERR_PARAM},
        {"blocked without a place for the TCs", {false, true, false, false}, 1, false, UVO_ERR_PARAM},
        {"neither of the first two flags", {false, false, true, false}, 1, false, UVO_ERR_PARAM},
        {"blocked", {false, true, false, false}, 2, true, 0},
        {"flag 1", {true, false, false, false}, 50, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        uint32_t blocked = 0xFFFF;
        std::array<uint8_t, 200> buf{};
        EXPECT_EQ(uvo_aq_lan_txq_0c32(&hw, 5, c.Flags[0], c.Flags[1], c.Flags[2], c.Flags[3], c.Count,
                                      c.Out ? &blocked : nullptr, buf.data(), static_cast<uint16_t>(4 * c.Count),
                                      nullptr, nullptr),
                  c.Status);
    }
    EXPECT_EQ(uvo_disable_lan_txqs(&hw.port_info[0], 0, 0, 0, nullptr, nullptr, nullptr, UVO_NO_RESET, 0, nullptr),
              UVO_ERR_CFG);
}

TEST_F(UvoLanSimTest, RssKeysAndTablesOfAVsi)
{
    Start();
    uvo_hw& hw = OpenTxRx();
    ASSERT_EQ(AddVsi(hw, 4), 0);
    std::array<uint8_t, UVO_AQC_GET_SET_RSS_KEY_DATA_SIZE> key{};
    for (size_t i = 0; i < key.size(); i++) {
        key[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_EQ(uvo_aq_set_rss_key(&hw, 4, key.data()), 0);
    std::array<uint8_t, UVO_AQC_GET_SET_RSS_KEY_DATA_SIZE> read{};
    ASSERT_EQ(uvo_aq_get_rss_key(&hw, 4, read.data()), 0);
    EXPECT_EQ(read, key);
    EXPECT_EQ(uvo_aq_get_rss_key(&hw, 9, read.data()), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_aq_set_rss_key(&hw, 4, nullptr), UVO_ERR_PARAM);

    struct Case {
        uint8_t Type;
        uint16_t Size;
        bool Set;
        int Status;
    };
    const Case cases[] = {
        {0, 64, true, 0},      {1, 2048, true, 0},  {2, 512, true, 0},    {5, 128, true, 0},
        {3, 64, true, UVO_ERR_PARAM}, {6, 64, true, UVO_ERR_PARAM}, {1, 1024, false, UVO_ERR_INVAL_SIZE},
        {0, 128, true, UVO_ERR_PARAM}, {0, 128, false, 0}, {0, 0, false, UVO_ERR_PARAM},
    };
    std::vector<uint8_t> table(2048, 0x3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " size " << c.Size << (c.Set ? " set" : " get"));
        uvo_aq_get_set_rss_lut_params params{4, c.Size, c.Type, table.data(), 1};
        EXPECT_EQ(uvo_aq_get_set_rss_lut(&hw, &params, c.Set), c.Status);
    }
    std::vector<uint8_t> got(512, 0);
    uvo_aq_get_set_rss_lut_params params{4, 512, 2, got.data(), 1};
    ASSERT_EQ(uvo_aq_get_rss_lut(&hw, &params), 0);
    EXPECT_EQ(got, std::vector<uint8_t>(512, 0x3));
    EXPECT_EQ(params.lut_size, 512);
    for (const auto& [size, type] : {std::pair{64, 0}, {512, 2}, {2048, 1}, {128, 5}, {256, -1}}) {
        EXPECT_EQ(uvo_lut_size_to_type(static_cast<uint16_t>(size)), type);
    }
}

TEST_F(UvoLanSimTest, CountersWrapAndVsiCountersClear)
{
    Start();
    uvo_hw& hw = OpenTxRx();
    constexpr uint32_t reg = 0x3A0000;
    SetRegister(reg, 5);
    SetRegister(reg + 4, 0);
    uint64_t previous = 0xFFFFFFFFFEull;
    uint64_t total = 100;
    uvo_stat_update40(&hw, reg, true, &previous, &total);
    EXPECT_EQ(total, 107u);
    EXPECT_EQ(previous, 5u);
    SetRegister(reg, 2);
    previous = 0xFFFFFFFF;
    uvo_stat_update32(&hw, reg, true, &previous, &total);
    EXPECT_EQ(total, 110u);
    total = 0;
    uvo_stat_update32(&hw, reg, false, &previous, &total);
    EXPECT_EQ(total, 0u) << "no previous value: only taken";

    ASSERT_EQ(AddVsi(hw, 4), 0);
    const uint32_t counter = 0x295804 + 4 * uvo_get_hw_vsi_num(&hw, 4);
    SetRegister(counter, 0x00030002);
    uint64_t totals[2] = {10, 20};
    uvo_vsi_counter_read_clear(&hw, 4, true, totals);
    EXPECT_EQ(totals[0], 12u);
    EXPECT_EQ(totals[1], 23u);
    EXPECT_EQ(Register(counter), 0u);
}

TEST_F(UvoLanSimTest, SchedulerDumpTexts)
{
    Start();
    uvo_hw& hw = OpenTxRx();
    int status = -1;
    const std::string topology = Traced([&] { status = uvo_dump_sched_topology(&hw.port_info[0]); });
    EXPECT_EQ(status, 0);
    const uvo_sched_node* tc = hw.port_info[0].root->children[0];
    const std::string tcLines = "\t\telement 1\n\t\t\tparent TEID " + std::to_string(tc->info.parent_teid) +
                                "\n\t\t\tnode TEID " + std::to_string(tc->info.node_teid) +
                                "\n\t\t\telement type tc\n\t\t\tvalid sections\n\t\t\t\tgeneric section\n"
                                "\t\t\t\tcir bw:profile id 0, weight 4\n\t\t\t\teir bw:profile id 0, weight 4\n"
                                "\t\t\tgeneric\n\t\t\t\tscheduling mode bps\n\t\t\t\tpriority 0\n"
                                "\t\t\t\tadjustment value 0\n";
    for (const std::string& text : {std::string("scheduler tree topology for port 0\n"),
                                    std::string("CHECK: num_branches unexpected 1\n"), std::string("\tbranch 0\n")}) {
        EXPECT_NE(topology.find(text), std::string::npos) << text;
    }
    // The lines come one to a log line, each behind its time prefix.
    const std::regex prefix("(^|\n)[0-9a-f]{8}:[0-9]{5}: ");
    EXPECT_NE(std::regex_replace(topology, prefix, "$1").find(tcLines), std::string::npos);

    const std::string nodes = Traced([&] { uvo_dump_port_sched(&hw.port_info[0]); });
    char line[160];
    std::snprintf(line, sizeof(line), "Node Layer: 0x1 Node TEID: 0x%x Parent TEID: 0x%x num_children: 0 tc_num :0x0\n",
                  tc->info.node_teid, tc->info.parent_teid);
    EXPECT_NE(nodes.find(line), std::string::npos);
    EXPECT_NE(nodes.find("BW Profile: CIR id 0x0 alloc 0x4 EIR id 0x0 alloc 0x4 SRL id alloc 0x0\n"),
              std::string::npos);
}

}  // namespace
}  // namespace uvo_lan_sim_test
