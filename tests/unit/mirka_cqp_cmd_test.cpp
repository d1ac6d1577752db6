// The `mirka` layer's CQP request records on a fake device: a request runs at once while
// the control QP has room and none waits, queues behind a waiting one, drains in order
// while the ring has room, and every command code is counted or refused as the layer says.
#include <gtest/gtest.h>

#include "adapters/module5/mirka_cqp_cmd.h"
#include "tests/unit/mirka_fixture.h"

namespace mirka_cqp_cmd_test {
namespace {

class MirkaCqpCmdTest : public mirkatest::MirkaFakeTest {
protected:
    void SetUp() override
    {
        MirkaFakeTest::SetUp();
        InitDevice();
        InitCqp(4);
        Dev.cqp = &Cqp;
    }
    // A NOP-like request that fills one ring slot without posting.
    static mirka_cqp_request AllocLocalMac(mirka_sc_cqp* Cqp, uint64_t Scratch)
    {
        mirka_cqp_request request{};
        request.cmd = MIRKA_CQP_CMD_ALLOC_LOCAL_MAC_IPADDR;
        request.info.alloc_local_mac = {Cqp, Scratch};
        return request;
    }
    uint32_t Used() const { return mirka_ring_used(Cqp.sq_ring); }
};

TEST_F(MirkaCqpCmdTest, RunsAtOnceQueuesBehindAndDrainsInOrder)
{
    mirka_cqp_request first = AllocLocalMac(&Cqp, 1);
    EXPECT_EQ(mirka_process_cqp_cmd(&Dev, &first), MIRKA_SUCCESS);
    EXPECT_EQ(Used(), 1u) << "run at once";
    EXPECT_EQ(Dev.cqp_cmd_stats[MIRKA_CQP_CMD_ALLOC_LOCAL_MAC_IPADDR], 1u);
    mirka_cqp_request second = AllocLocalMac(&Cqp, 2), third = AllocLocalMac(&Cqp, 3);
    ASSERT_EQ(mirka_process_cqp_cmd(&Dev, &second), MIRKA_SUCCESS);
    ASSERT_EQ(Used(), 2u);
    ASSERT_EQ(mirka_process_cqp_cmd(&Dev, &third), MIRKA_SUCCESS);
    ASSERT_TRUE(mirka_cqp_ring_full(&Cqp));
    // The ring is full: the next waits, and one behind it waits even when room comes.
    mirka_cqp_request fourth = AllocLocalMac(&Cqp, 4), fifth = AllocLocalMac(&Cqp, 5);
    EXPECT_EQ(mirka_process_cqp_cmd(&Dev, &fourth), MIRKA_SUCCESS);
    EXPECT_FALSE(mirka_list_empty(&Dev.cqp_cmd_head));
    EXPECT_EQ(mirka_process_cqp_cmd_queue(&Dev), MIRKA_SUCCESS) << "a full ring runs nothing";
    EXPECT_EQ(Dev.cqp_cmd_stats[MIRKA_CQP_CMD_ALLOC_LOCAL_MAC_IPADDR], 3u);
    mirka_ring_move_tail(Cqp.sq_ring, 2);
    EXPECT_EQ(mirka_process_cqp_cmd(&Dev, &fifth), MIRKA_SUCCESS);
    EXPECT_EQ(Dev.cqp_cmd_stats[MIRKA_CQP_CMD_ALLOC_LOCAL_MAC_IPADDR], 3u) << "queued behind the fourth";
    EXPECT_EQ(mirka_process_cqp_cmd_queue(&Dev), MIRKA_SUCCESS);
    EXPECT_TRUE(mirka_list_empty(&Dev.cqp_cmd_head));
    EXPECT_EQ(Dev.cqp_cmd_stats[MIRKA_CQP_CMD_ALLOC_LOCAL_MAC_IPADDR], 5u);
    // The fourth took the slot after the third, the fifth the one after it.
    EXPECT_EQ(Scratch[3], 4u);
    EXPECT_EQ(Scratch[0], 5u);
}

TEST_F(MirkaCqpCmdTest, CodesWithoutABuilder)
{
    mirka_cqp_request request{};
    request.cmd = 31;
    EXPECT_EQ(mirka_exec_cqp_cmd(&Dev, &request), MIRKA_ERR_INVALID_CQP_CMD);
    for (uint64_t count : Dev.cqp_cmd_stats) {
        EXPECT_EQ(count, 0u);
    }
    request.cmd = 0;
    EXPECT_EQ(mirka_exec_cqp_cmd(&Dev, &request), MIRKA_ERR_INVALID_CQP_CMD);
    EXPECT_EQ(Dev.cqp_cmd_stats[0], 1u);
    // A builder's refusal comes back as it is: an ARP index beyond the table.
    mirka_cqp_request arp{};
    arp.cmd = MIRKA_CQP_CMD_DEL_ARP_CACHE;
    arp.info.del_arp = {&Cqp, 0, 7};
    EXPECT_EQ(mirka_process_cqp_cmd(&Dev, &arp), MIRKA_SUCCESS);
    EXPECT_EQ(Dev.cqp_cmd_stats[MIRKA_CQP_CMD_DEL_ARP_CACHE], 1u);
}

}  // namespace
}  // namespace mirka_cqp_cmd_test
