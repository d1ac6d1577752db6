// The PF end of the `mirka` virtual channel on a fake device with a recording send
// function: the version answered to any VF, one message in progress per VF, the VF table's
// 32 slots, statistics answers, and messages that do not fit their op's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/unit/mirka_fixture.h"

namespace mirka_vchnl_pf_test {
namespace {

struct Sent {
    uint32_t VfId;
    std::vector<uint8_t> Bytes;
    int16_t Code() const
    {
        int16_t code = 0;
        std::memcpy(&code, Bytes.data() + 10, sizeof(code));
        return code;
    }
};
std::vector<Sent>& Record()
{
    static std::vector<Sent> sent;
    return sent;
}
mirka_status Send(mirka_sc_dev*, uint32_t VfId, uint8_t* Message, uint16_t Length)
{
    Record().push_back({VfId, std::vector<uint8_t>(Message, Message + Length)});
    return MIRKA_SUCCESS;
}

class MirkaVchnlPfTest : public mirkatest::MirkaFakeTest {
protected:
    void SetUp() override
    {
        MirkaFakeTest::SetUp();
        Record().clear();
        InitDevice();
        Dev.vchnl_send = Send;
    }
    void TearDown() override
    {
        for (mirka_vfdev*& vf : Dev.vf_dev) {
            if (vf != nullptr) {
                qorv_virt_mem mem{vf, sizeof(*vf)};
                mirka_free_virt_mem(&Hw, &mem);
                vf = nullptr;
            }
        }
        MirkaFakeTest::TearDown();
    }
    mirka_status Receive(uint32_t VfId, uint16_t Op, uint16_t Length, uint16_t Type = 0)
    {
        std::vector<uint8_t> message(Length < 16 ? 16 : Length, 0);
        std::memcpy(message.data(), &Op, 2);
        std::memcpy(message.data() + 4, &Length, 2);
        const uint64_t context = 0xC0DE0000 + Op;
        std::memcpy(message.data() + 8, &context, 8);
        if (Length >= 18) {
            std::memcpy(message.data() + 16, &Type, 2);
        }
        return Dev.vchnl_recv(&Dev, VfId, message.data(), Length);
    }
};

TEST_F(MirkaVchnlPfTest, VersionAnyVfAndOneMessageAtATime)
{
    ASSERT_EQ(Dev.vchnl_recv, mirka_vchnl_recv_pf);
    EXPECT_EQ(Receive(9, MIRKA_VCHNL_OP_GET_VER, 17), MIRKA_SUCCESS);
    ASSERT_EQ(Record().size(), 1u);
    EXPECT_EQ(Record()[0].Bytes.size(), 20u);
    EXPECT_EQ(Record()[0].Code(), 0);
    EXPECT_EQ(Dev.vf_dev[0], nullptr) << "no record for a version request";
    // The first GET_HMC_FCN makes the record; the glue does nothing, so it stays in progress.
    EXPECT_EQ(Receive(9, MIRKA_VCHNL_OP_GET_HMC_FCN, 17), MIRKA_SUCCESS);
    ASSERT_NE(Dev.vf_dev[0], nullptr);
    EXPECT_EQ(Dev.vf_dev[0]->msg_count, 1u);
    Fake.Lines.clear();
    EXPECT_EQ(Receive(9, MIRKA_VCHNL_OP_GET_PE_STATS, 264), MIRKA_SUCCESS);
    EXPECT_TRUE(Fake.Logged("VF9 already has a channel message in progress."));
    EXPECT_EQ(Record().size(), 1u) << "dropped without an answer";
    // Once the HMC function is known the VF is served, the statistics in a full answer.
    mirka_ccq_cqe_info done{};
    done.op_ret_val = 17;
    mirka_pf_manage_hmc_fcn_done(&Dev, Dev.vf_dev[0], &done);
    ASSERT_EQ(Record().size(), 2u);
    EXPECT_EQ(Record()[1].Bytes.size(), 18u);
    EXPECT_EQ(Record()[1].Bytes[16], 17);
    EXPECT_EQ(Receive(9, MIRKA_VCHNL_OP_GET_PE_STATS, 264), MIRKA_SUCCESS);
    ASSERT_EQ(Record().size(), 3u);
    EXPECT_EQ(Record()[2].Bytes.size(), 264u);
    EXPECT_EQ(Receive(9, MIRKA_VCHNL_OP_GET_HMC_FCN, 17), MIRKA_SUCCESS);
    EXPECT_EQ(Record().back().Bytes[16], 17) << "the same id again";
    EXPECT_EQ(Dev.vf_dev[0]->msg_count, 0u);
    EXPECT_EQ(Receive(9, 7, 17), MIRKA_SUCCESS);
    EXPECT_EQ(Record().back().Code(), MIRKA_ERR_INVALID_VCHNL_OPCODE);
}

TEST_F(MirkaVchnlPfTest, FullTableAndBadMessages)
{
    for (uint32_t vf = 0; vf < 32; vf++) {
        ASSERT_EQ(Receive(vf, MIRKA_VCHNL_OP_GET_HMC_FCN, 17), MIRKA_SUCCESS);
    }
    EXPECT_TRUE(Record().empty());
    EXPECT_EQ(Receive(40, MIRKA_VCHNL_OP_GET_HMC_FCN, 17), MIRKA_SUCCESS);
    ASSERT_EQ(Record().size(), 1u);
    EXPECT_EQ(Record()[0].Code(), MIRKA_ERR_NO_MEMORY);
    // Too short for the op, too long for the channel, or an object type the HMC lacks.
    struct Case {
        uint16_t Op;
        uint16_t Length;
        uint16_t Type;
    };
    for (const Case c : {Case{MIRKA_VCHNL_OP_GET_VER, 16, 0}, Case{MIRKA_VCHNL_OP_ADD_HMC_OBJ_RANGE, 27, 0},
                         Case{MIRKA_VCHNL_OP_GET_PE_STATS, 265, 0}, Case{MIRKA_VCHNL_OP_DEL_HMC_OBJ_RANGE, 28, 15}}) {
        SCOPED_TRACE(c.Length);
        Record().clear();
        EXPECT_EQ(Receive(3, c.Op, c.Length, c.Type), MIRKA_SUCCESS);
        ASSERT_EQ(Record().size(), 1u);
        EXPECT_EQ(Record()[0].Code(), MIRKA_ERR_PARAM);
    }
    EXPECT_EQ(Dev.vf_dev[3]->msg_count, 1u) << "the VF's own message still in progress";
    uint8_t byte = 0;
    EXPECT_EQ(mirka_vchnl_recv_pf(&Dev, 0, &byte, 0), MIRKA_ERR_PARAM);
    Dev.vchnl_send = nullptr;
    EXPECT_EQ(mirka_vchnl_recv_pf(&Dev, 0, &byte, 1), MIRKA_ERR_NOT_READY);
}

}  // namespace
}  // namespace mirka_vchnl_pf_test
