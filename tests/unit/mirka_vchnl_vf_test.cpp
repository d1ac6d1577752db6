// The VF end of the `mirka` virtual channel on a fake device: each request's message as
// its PF reads it, its answer delivered through the VF's receive function while the send
// runs, the payload copied only from an answer of exactly the expected length, and a send
// that fails.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/unit/mirka_fixture.h"

namespace mirka_vchnl_vf_test {
namespace {

// The PF end: records each message and answers it at once with the code, the payload
// bytes 0x5A and the length the test sets (16 + Payload bytes).
struct VfChannel {
    static VfChannel*& Current()
    {
        static VfChannel* channel = nullptr;
        return channel;
    }
    std::vector<std::vector<uint8_t>> Sent;
    mirka_status SendStatus = MIRKA_SUCCESS;
    bool Answer = true;
    int16_t Code = 0;
    uint16_t Payload = 0;
    mirka_status Received = MIRKA_SUCCESS;
    static mirka_status Send(mirka_sc_dev* Dev, uint32_t VfId, uint8_t* Message, uint16_t Length)
    {
        VfChannel& self = *Current();
        EXPECT_EQ(VfId, 0u) << "a VF sends as VF 0";
        self.Sent.emplace_back(Message, Message + Length);
        if (self.SendStatus != MIRKA_SUCCESS || !self.Answer) {
            return self.SendStatus;
        }
        std::vector<uint8_t> answer(MIRKA_VCHNL_HEADER_SIZE + self.Payload, 0x5A);
        std::memcpy(answer.data(), Message + 8, 8);  // the op context back
        const auto length = static_cast<uint16_t>(answer.size());
        std::memcpy(answer.data() + 8, &length, 2);
        std::memcpy(answer.data() + 10, &self.Code, 2);
        std::memset(answer.data() + 12, 0, 4);
        self.Received = mirka_vchnl_recv_vf(Dev, 0, answer.data(), length);
        return MIRKA_SUCCESS;
    }
};

class MirkaVchnlVfTest : public mirkatest::MirkaFakeTest {
protected:
    void SetUp() override
    {
        MirkaFakeTest::SetUp();
        VfChannel::Current() = &Channel;
        Dev.hw = &Hw;
        Dev.vchnl_send = VfChannel::Send;
        Dev.vchnl_recv = mirka_vchnl_recv_vf;
    }
    void TearDown() override
    {
        VfChannel::Current() = nullptr;
        MirkaFakeTest::TearDown();
    }
    VfChannel Channel;
};

// One request of each op through its entry point: its op code, length and payload, the
// answer's payload length it takes, and the bytes of the caller's buffer it fills.
struct RequestCase {
    const char* Name;
    uint16_t Op;
    uint16_t Length;
    uint16_t Expected;
    std::vector<uint8_t> Payload;  // the message's bytes 16 on, as far as they are fixed
    std::function<mirka_status(mirka_sc_dev*, std::vector<uint8_t>&)> Call;
};

std::vector<RequestCase> Cases()
{
    return {
        {"get_ver", MIRKA_VCHNL_OP_GET_VER, 17, 4, {0},
         [](mirka_sc_dev* Dev, std::vector<uint8_t>& Out) {
             Out.assign(4, 0);
             return mirka_vchnl_vf_get_ver(Dev, reinterpret_cast<uint32_t*>(Out.data()));
         }},
        {"get_hmc_fcn", MIRKA_VCHNL_OP_GET_HMC_FCN, 17, 2, {0},
         [](mirka_sc_dev* Dev, std::vector<uint8_t>& Out) {
             Out.assign(2, 0);
             return mirka_vchnl_vf_get_hmc_fcn(Dev, reinterpret_cast<uint16_t*>(Out.data()));
         }},
        {"add_hmc_objs", MIRKA_VCHNL_OP_ADD_HMC_OBJ_RANGE, 28, 0, {3, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0},
         [](mirka_sc_dev* Dev, std::vector<uint8_t>& Out) {
             Out.clear();
             return mirka_vchnl_vf_add_hmc_objs(Dev, 3, 7, 9);
         }},
        {"del_hmc_obj", MIRKA_VCHNL_OP_DEL_HMC_OBJ_RANGE, 28, 0, {14, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
         [](mirka_sc_dev* Dev, std::vector<uint8_t>& Out) {
             Out.clear();
             return mirka_vchnl_vf_del_hmc_obj(Dev, 14, 1, 2);
         }},
        {"get_pe_stats", MIRKA_VCHNL_OP_GET_PE_STATS, 264, 248, {0},
         [](mirka_sc_dev* Dev, std::vector<uint8_t>& Out) {
             Out.assign(sizeof(mirka_hw_stats), 0);
             return mirka_vchnl_vf_get_pe_stats(Dev, reinterpret_cast<mirka_hw_stats*>(Out.data()));
         }},
    };
}

TEST_F(MirkaVchnlVfTest, EachRequestAsThePfReadsIt)
{
    for (const RequestCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        Channel.Sent.clear();
        Channel.Payload = c.Expected;
        std::vector<uint8_t> out;
        ASSERT_EQ(c.Call(&Dev, out), MIRKA_SUCCESS);
        ASSERT_EQ(Channel.Sent.size(), 1u);
        const std::vector<uint8_t>& m = Channel.Sent[0];
        ASSERT_EQ(m.size(), c.Length);
        uint16_t op = 0, version = 1, length = 0;
        std::memcpy(&op, m.data(), 2);
        std::memcpy(&version, m.data() + 2, 2);
        std::memcpy(&length, m.data() + 4, 2);
        EXPECT_EQ(op, c.Op);
        EXPECT_EQ(version, 0);
        EXPECT_EQ(length, c.Length) << "the whole message, header included";
        EXPECT_EQ(m[6] | m[7], 0) << "reserved";
        EXPECT_TRUE(std::equal(c.Payload.begin(), c.Payload.end(), m.begin() + 16));
        EXPECT_EQ(Channel.Received, MIRKA_SUCCESS);
        EXPECT_EQ(out, std::vector<uint8_t>(c.Expected, 0x5A)) << "the answer's payload";
        EXPECT_TRUE(Fake.Logged("mirka_vchnl_recv_vf: Got response, data size " + std::to_string(c.Expected)));
    }
}

// An answer one byte short (still a whole header) or one byte long fills nothing but
// still gives the request its code.
TEST_F(MirkaVchnlVfTest, AnAnswerOfAnotherLengthFillsNothingButKeepsItsCode)
{
    Channel.Code = -29;
    for (const RequestCase& c : Cases()) {
        for (const int delta : {-1, 1}) {
            if (c.Expected + delta < 0) {
                continue;
            }
            SCOPED_TRACE(std::string(c.Name) + (delta < 0 ? " short" : " long"));
            Channel.Payload = static_cast<uint16_t>(c.Expected + delta);
            std::vector<uint8_t> out;
            if (16u + Channel.Payload > MIRKA_VCHNL_MAX_MSG_SIZE) {
                // Longer than any message of the channel: refused before it is read.
                EXPECT_EQ(c.Call(&Dev, out), MIRKA_SUCCESS) << "no code reached the request";
                EXPECT_EQ(Channel.Received, MIRKA_ERR_PARAM);
                EXPECT_EQ(out, std::vector<uint8_t>(c.Expected, 0));
                continue;
            }
            EXPECT_EQ(c.Call(&Dev, out), -29);
            EXPECT_EQ(out, std::vector<uint8_t>(c.Expected, 0)) << "the caller's buffer untouched";
            const std::string expected = "mirka_vchnl_recv_vf: error length on response, Got " +
                                         std::to_string(16 + Channel.Payload) + ", expected " +
                                         std::to_string(c.Expected);
            EXPECT_TRUE(Fake.Logged(expected));
        }
    }
}

// A failed send is the request's result, with the op's own text and the caller's; an
// answer that comes after the request ended is refused.
TEST_F(MirkaVchnlVfTest, AFailedSendAndALateAnswer)
{
    struct Failure {
        size_t Case;
        const char* Text;
    };
    const Failure failures[] = {
        {0, "vchnl_vf_send_get_ver_req: vchnl_send_get_hmc_fcn_req: virt channel send failed 0xfffffff3"},
        {1, "vchnl_vf_send_get_hmc_fcn_req: vchnl_send_get_hmc_fcn_req: virt channel send failed 0xfffffff3"},
        {2, "vchnl_vf_send_add_hmc_objs_req: vchnl_vf_send_add_hmc_objs_req: virt channel send failed 0xfffffff3"},
        {3, "vchnl_vf_send_del_hmc_objs_req: vchnl_vf_send_add_hmc_objs_req: virt channel send failed 0xfffffff3"},
        {4, "vchnl_vf_send_get_pe_stats_req: vchnl_vf_send_get_pe_stats_req: virt channel send failed 0xfffffff3"},
    };
    const std::vector<RequestCase> cases = Cases();
    const char* callers[] = {"mirka_vchnl_vf_get_ver", "mirka_vchnl_vf_get_hmc_fcn", "mirka_vchnl_vf_add_hmc_objs",
                             "mirka_vchnl_vf_del_hmc_obj", "mirka_vchnl_vf_get_pe_stats"};
    Channel.SendStatus = -13;
    for (const Failure& f : failures) {
        SCOPED_TRACE(cases[f.Case].Name);
        std::vector<uint8_t> out;
        EXPECT_EQ(cases[f.Case].Call(&Dev, out), -13);
        EXPECT_TRUE(Fake.Logged(f.Text));
        EXPECT_TRUE(Fake.Logged(std::string(callers[f.Case]) + " Send message failed 0xfffffff3"));
    }
    // No answer during the send: the wait of this system returns at once with code 0, and
    // the answer that comes afterwards finds no request in flight.
    Channel.SendStatus = MIRKA_SUCCESS;
    Channel.Answer = false;
    std::vector<uint8_t> out;
    EXPECT_EQ(cases[0].Call(&Dev, out), MIRKA_SUCCESS);
    std::vector<uint8_t> late(20, 0);
    std::memcpy(late.data(), Channel.Sent.back().data() + 8, 8);
    EXPECT_EQ(mirka_vchnl_recv_vf(&Dev, 0, late.data(), 20), MIRKA_ERR_PARAM);
    // Without a send function a VF has no channel.
    Dev.vchnl_send = nullptr;
    EXPECT_EQ(cases[1].Call(&Dev, out), MIRKA_ERR_NOT_READY);
}

}  // namespace
}  // namespace mirka_vchnl_vf_test
