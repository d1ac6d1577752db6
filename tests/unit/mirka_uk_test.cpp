// The `mirka` layer's user-kernel queues on plain DMA blocks, the test writing the
// hardware's side (its SQ head in the shadow area, CQEs in the CQ ring): ring sizes,
// WQE placement and NOP fill, inline data, the doorbell window, completions with a
// flushed queue replayed from one CQE, CQEs that name no known WQE, and arming.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tests/unit/mirka_fixture.h"

namespace mirka_uk_test {
namespace {

using mirkatest::Word;

// The rings and shadow areas are DMA blocks and the two doorbells are plain integers, so a test
// can play the hardware by writing CQEs or the SQ head and can see each doorbell write as a
// changed value. The id arrays belong to the fixture because the QP stores its work request ids in
// them.
class MirkaUkTest : public mirkatest::MirkaFakeTest {
protected:
    // The defaults give 32 WQEs of four quanta, a ring of 128. The block and the id array are
    // sized for the largest ring whatever the arguments say. A failing ASSERT leaves only this
    // helper, not the test that called it.
    void MakeQp(uint32_t SqSize = 32, uint8_t SqFrags = 4, uint32_t RqSize = 8, uint8_t RqFrags = 1)
    {
        Sq = Block(MIRKA_QP_MAX_QUANTA * 32, 4096);
        Rq = Block(4096, 4096);
        Shadow = Block(64, 64);
        SqIds.assign(MIRKA_QP_MAX_QUANTA, 0);
        RqIds.assign(256, 0);
        mirka_uk_qp_init_info info{};
        info.sq = static_cast<mirka_qp_quanta*>(Sq.va);
        info.rq = static_cast<mirka_qp_quanta*>(Rq.va);
        info.wqe_alloc_reg = &Doorbell;
        info.shadow_area = Shadow.va;
        info.sq_wrtrk_array = SqIds.data();
        info.rq_wrid_array = RqIds.data();
        info.qp_id = 7;
        info.sq_size = SqSize;
        info.rq_size = RqSize;
        info.max_sq_frag_cnt = SqFrags;
        info.max_rq_frag_cnt = RqFrags;
        ASSERT_EQ(mirka_uk_qp_init(&Qp, &info), MIRKA_SUCCESS);
    }
    void MakeCq(uint32_t Size = 4)
    {
        CqRing = Block(uint64_t{Size} * 32, 256);
        CqShadow = Block(64, 64);
        // The CQ's id is 3, the value that arming later writes to ArmDoorbell.
        mirka_uk_cq_init_info info{&ArmDoorbell, static_cast<uint8_t*>(CqRing.va), CqShadow.va, Size, 3, 0};
        ASSERT_EQ(mirka_uk_cq_init(&Cq, &info), MIRKA_SUCCESS);
    }
    const void* Quantum(uint32_t Index) const { return static_cast<const uint8_t*>(Sq.va) + 32 * Index; }
    // Qword 3 of a WQE's first quantum holds its valid bit, opcode and lengths.
    uint64_t Header(uint32_t Index) const { return Word(Quantum(Index), 3); }
    // A CQE as the hardware writes it.
    void PutCqe(uint32_t Index, const void* Context, uint64_t Q3, uint64_t Q0 = 0, uint64_t Q2 = 0)
    {
        void* cqe = static_cast<uint8_t*>(CqRing.va) + 32 * Index;
        mirkatest::SetWord(cqe, 0, Q0);
        mirkatest::SetWord(cqe, 1, reinterpret_cast<uint64_t>(Context));
        mirkatest::SetWord(cqe, 2, Q2);
        mirkatest::SetWord(cqe, 3, Q3);
    }
    // The request keeps only a pointer to the SGEs, so the caller's array must live until the
    // request has been posted.
    mirka_uk_send_request Send(uint64_t Id, mirka_uk_sge* Sges, uint8_t Count)
    {
        mirka_uk_send_request request{};
        request.wr_id = Id;
        request.op_type = MIRKA_OP_SEND;
        request.signaled = 1;
        request.op.send = {Sges, Count};
        return request;
    }

    mirka_uk_qp Qp{};
    mirka_uk_cq Cq{};
    qorv_dma_mem Sq{}, Rq{}, Shadow{}, CqRing{}, CqShadow{};
    std::vector<uint64_t> SqIds, RqIds;
    uint32_t Doorbell = 0;
    uint32_t ArmDoorbell = 0;
};

constexpr uint64_t Valid = 1ull << 63;
// A CQE without this bit belongs to the receive queue.
constexpr uint64_t SqCompletion = 1ull << 62;
constexpr uint64_t ErrorBit = 1ull << 55;

TEST_F(MirkaUkTest, QueueSizes)
{
    struct Case {
        uint32_t Size;
        uint8_t Frags;
        mirka_status Status;
        uint32_t Quanta;
    };
    // The limit applies to quanta, not WQEs. With four fragments a WQE takes four quanta, so 4096
    // fills the maximum of 16384 exactly and 8192 would need 32768. Without fragments a WQE takes
    // one quantum and 16384 is allowed. Sizes below 4 or not a power of two are refused.
    const Case cases[] = {{32, 4, MIRKA_SUCCESS, 128}, {4, 0, MIRKA_SUCCESS, 4},     {2, 0, MIRKA_ERR_INVALID_SIZE, 0},
                          {3, 0, MIRKA_ERR_INVALID_SIZE, 0}, {8192, 4, MIRKA_ERR_INVALID_SIZE, 0},
                          {4096, 4, MIRKA_SUCCESS, 16384}, {16384, 0, MIRKA_SUCCESS, 16384}};
    for (const Case& c : cases) {
        mirka_uk_qp qp{};
        mirka_uk_qp_init_info info{};
        info.sq_size = c.Size;
        info.rq_size = 4;
        info.max_sq_frag_cnt = c.Frags;
        EXPECT_EQ(mirka_uk_qp_init(&qp, &info), c.Status) << c.Size << "x" << int{c.Frags};
        if (c.Status == MIRKA_SUCCESS) {
            EXPECT_EQ(qp.sq_ring.size, c.Quanta) << c.Size;
        }
    }
    mirka_uk_qp qp{};
    mirka_uk_qp_init_info info{};
    // The sizes are valid here, so the refusal can only come from the RQ fragment count.
    info.sq_size = info.rq_size = 4;
    info.max_rq_frag_cnt = 8;
    EXPECT_EQ(mirka_uk_qp_init(&qp, &info), MIRKA_ERR_INVALID_FRAG_COUNT);
    mirka_uk_cq cq{};
    mirka_uk_cq_init_info cqs{};
    for (uint32_t size : {0u, 0x100000u}) {
        cqs.cq_size = size;
        EXPECT_EQ(mirka_uk_cq_init(&cq, &cqs), MIRKA_ERR_INVALID_SIZE) << size;
    }
}

TEST_F(MirkaUkTest, WqesTakeQuantaWithinTheirBlock)
{
    MakeQp();
    mirka_uk_sge sge{0x1000, 64, 0x11};
    mirka_uk_send_request send = Send(0xA1, &sge, 1);
    ASSERT_EQ(mirka_uk_post_send(&Qp, &send, 0, false), MIRKA_SUCCESS);
    // The first WQE at quantum 1, valid 1, the SGE in qwords 0 and 1.
    EXPECT_EQ(Header(1) >> 63, 1u);
    EXPECT_EQ((Header(1) >> 32) & 0x3F, MIRKA_OP_SEND);
    EXPECT_EQ(Word(Quantum(1), 0), 0x1000u);
    EXPECT_EQ(Word(Quantum(1), 1), 64u | 0x11ull << 32);
    EXPECT_EQ(SqIds[1], 0xA1u);
    // The quantum after a new WQE must not look valid, or the hardware could run on into what an
    // earlier pass left there.
    EXPECT_EQ(Header(2) >> 63, 0u) << "the hardware stops after it";
    // Quanta 2 and 3 next: a 64-byte WQE at offset 96 takes a NOP first and starts the next block.
    ASSERT_EQ(mirka_uk_post_send(&Qp, &send, 0, false), MIRKA_SUCCESS);
    mirka_uk_sge two[2] = {{0x2000, 8, 1}, {0x3000, 16, 2}};
    mirka_uk_send_request wide = Send(0xA3, two, 2);
    // Two SGEs need two quanta. From quantum 3 they would cross the 128-byte boundary, so a NOP
    // fills that quantum, the WQE takes 4 and 5, and the head ends at 6.
    ASSERT_EQ(mirka_uk_post_send(&Qp, &wide, 0, false), MIRKA_SUCCESS);
    EXPECT_EQ((Header(3) >> 32) & 0x3F, MIRKA_OP_NOP);
    // The NOP needs a valid bit of its own, otherwise the hardware would stop there and not reach
    // the WQE behind it.
    EXPECT_EQ(Header(3) >> 63, 1u);
    EXPECT_EQ(SqIds[4], 0xA3u);
    // The field counts the fragments after the first, so two SGEs give 1.
    EXPECT_EQ((Header(4) >> 38) & 0x7, 1u) << "one more fragment";
    // Qword 4 counted from quantum 4 is the first qword of quantum 5.
    EXPECT_EQ(Word(Quantum(4), 4), 0x3000u) << "SGE 1 from byte 32";
    EXPECT_EQ(Qp.sq_ring.head, 6u);
}

TEST_F(MirkaUkTest, InlineData)
{
    MakeQp();
    // One byte more than the limit. The first quantum holds 16 bytes beside its header half and
    // each further one 32, so four quanta hold 16 + 3 * 32 = 112.
    std::array<uint8_t, 113> data{};
    for (size_t i = 0; i < data.size(); i++) {
        // Byte n holds n + 1, which shows where each byte was copied to and differs from an empty
        // ring.
        data[i] = static_cast<uint8_t>(i + 1);
    }
    mirka_uk_send_request request{};
    request.op_type = MIRKA_OP_SEND;
    request.op.inline_send = {data.data(), 16};
    ASSERT_EQ(mirka_uk_post_inline_send(&Qp, &request, 0, false), MIRKA_SUCCESS);
    EXPECT_EQ(Qp.sq_ring.head, 2u) << "16 bytes: one quantum";
    EXPECT_EQ((Header(1) >> 48) & 0x7F, 16u);
    EXPECT_NE(Header(1) & 1ull << 57, 0u);
    request.op.inline_send = {data.data(), 17};
    // The WQE takes quanta 2 and 3, ending exactly on the 128-byte boundary, so no NOP is needed.
    ASSERT_EQ(mirka_uk_post_inline_send(&Qp, &request, 0, false), MIRKA_SUCCESS);
    EXPECT_EQ(Qp.sq_ring.head, 4u) << "17 bytes: two";
    const auto* wqe = static_cast<const uint8_t*>(Quantum(2));
    EXPECT_EQ(wqe[0], 1);
    EXPECT_EQ(wqe[15], 16);
    // Bytes 16 to 31 of the WQE belong to its own fields, so the data goes on behind them.
    EXPECT_EQ(wqe[32], 17) << "bytes 16 on at byte 32";
    request.op.inline_send = {data.data(), 113};
    const uint32_t head = Qp.sq_ring.head;
    EXPECT_EQ(mirka_uk_post_inline_send(&Qp, &request, 0, false), MIRKA_ERR_INVALID_IMM_DATA_SIZE);
    EXPECT_EQ(Qp.sq_ring.head, head);
}

TEST_F(MirkaUkTest, RdmaWriteChecksBeforeTakingQuanta)
{
    MakeQp();
    // One SGE of 0x40000000 bytes is accepted below; two add up to 0x80000000, which is over the
    // limit for one message.
    mirka_uk_sge sges[2] = {{0, 0x40000000, 1}, {0, 0x40000000, 1}};
    mirka_uk_send_request request{};
    request.op.rdma_write = {sges, 1, 0x9000, 0};
    // The fourth value is the remote STag, and 0 is refused.
    EXPECT_EQ(mirka_uk_post_rdma_write(&Qp, &request, true), MIRKA_ERR_INVALID_STAG);
    request.op.rdma_write = {sges, 2, 0x9000, 5};
    EXPECT_EQ(mirka_uk_post_rdma_write(&Qp, &request, true), MIRKA_ERR_INVALID_FRAG_LEN);
    // Both refused calls asked for the doorbell to be rung. A refusal must leave the head, the
    // ring and the doorbell as they were, or the hardware could see half a WQE.
    EXPECT_EQ(Qp.sq_ring.head, 1u);
    EXPECT_EQ(Header(1), 0u) << "ring untouched";
    EXPECT_EQ(Doorbell, 0u);
    request.op.rdma_write = {sges, 1, 0x9000, 5};
    ASSERT_EQ(mirka_uk_post_rdma_write(&Qp, &request, false), MIRKA_SUCCESS);
    EXPECT_EQ(Word(Quantum(1), 2), 0x9000u);
    EXPECT_EQ(Header(1) & 0xFFFFFFFF, 5u);
}

TEST_F(MirkaUkTest, DoorbellOnlyWhenTheHardwareMayHaveStopped)
{
    MakeQp();
    mirka_uk_sge sge{0, 8, 1};
    mirka_uk_send_request send = Send(1, &sge, 1);
    struct Case {
        uint64_t HardwareHead;
        bool Rings;
    };
    // After each post the window is [last doorbell head, new head).
    const Case cases[] = {{1, true}, {1, false}, {3, true}, {5, false}};
    for (const Case& c : cases) {
        mirkatest::SetWord(Shadow.va, 0, c.HardwareHead);
        // Cleared for each case, so a 7, the QP's id, can only come from this post.
        Doorbell = 0;
        ASSERT_EQ(mirka_uk_post_send(&Qp, &send, 0, true), MIRKA_SUCCESS);
        EXPECT_EQ(Doorbell == 7, c.Rings) << c.HardwareHead << " head " << Qp.sq_ring.head;
    }
}

TEST_F(MirkaUkTest, CompletionsByValidBit)
{
    MakeQp();
    MakeCq();
    mirka_uk_sge sge{0, 8, 1};
    mirka_uk_send_request send = Send(0xC1, &sge, 1);
    ASSERT_EQ(mirka_uk_post_send(&Qp, &send, 0, false), MIRKA_SUCCESS);
    mirka_uk_completion info{};
    // The expected valid bit is 1 on the first pass. An entry with 0 must be neither reported nor
    // stepped over.
    PutCqe(0, &Qp, SqCompletion | 1ull << 32);  // stale: valid bit 0
    EXPECT_EQ(mirka_uk_poll_cq(&Cq, &info, true), MIRKA_ERR_QUEUE_EMPTY);
    EXPECT_EQ(Cq.cq_ring.head, 0u);
    // The CQE names the WQE by its quantum, here 1, and the poll looks up the work request id
    // under that index. The sequence number and the QP id come from the high halves of qwords 0
    // and 2.
    PutCqe(0, &Qp, Valid | SqCompletion | 1ull << 32 | uint64_t{MIRKA_OP_SEND} << 56, 0x55ull << 32, 9ull << 32);
    ASSERT_EQ(mirka_uk_poll_cq(&Cq, &info, true), MIRKA_SUCCESS);
    EXPECT_EQ(info.wr_id, 0xC1u);
    EXPECT_EQ(info.op_type, MIRKA_OP_SEND);
    EXPECT_EQ(info.qp_handle, &Qp);
    EXPECT_EQ(info.tcp_seq_num, 0x55u);
    EXPECT_EQ(info.qp_id, 9u);
    EXPECT_EQ(info.comp_status, MIRKA_COMPL_STATUS_SUCCESS);
    EXPECT_EQ(Cq.cq_ring.head, 1u);
    // The new head is also published in the CQ's shadow area.
    EXPECT_EQ(Word(CqShadow.va, 0), 1u);
    // The WQE at quantum 1 took one quantum, so the tail moves on to 2.
    EXPECT_EQ(Qp.sq_ring.tail, 2u);
    // A receive completion with immediate data.
    mirka_uk_sge rsge{0x8000, 64, 2};
    mirka_uk_recv_request recv{0xD1, &rsge, 1};
    ASSERT_EQ(mirka_uk_post_recv(&Qp, &recv), MIRKA_SUCCESS);
    EXPECT_EQ(Word(Rq.va, 3) >> 63, 1u) << "the first pass writes valid 1";
    // Without the SQ bit this is a receive, and its index field of 0 names the first RQ entry. Bit
    // 53 marks the immediate data in qword 2, and qword 0 gives the 48 bytes received.
    PutCqe(1, &Qp, Valid | 1ull << 53, 48, 0x1234);
    ASSERT_EQ(mirka_uk_poll_cq(&Cq, &info, true), MIRKA_SUCCESS);
    EXPECT_EQ(info.wr_id, 0xD1u);
    EXPECT_EQ(info.op_type, MIRKA_OP_RECEIVE);
    EXPECT_EQ(info.bytes_xfered, 48u);
    EXPECT_EQ(info.imm_valid, 1);
    EXPECT_EQ(info.imm_data, 0x1234u);
}

TEST_F(MirkaUkTest, FlushedSqReportsEachWqeFromOneCqe)
{
    MakeQp();
    MakeCq();
    mirka_uk_sge sge{0, 8, 1};
    for (uint64_t id : {0xF1, 0xF2, 0xF3}) {
        mirka_uk_send_request send = Send(id, &sge, 1);
        ASSERT_EQ(mirka_uk_post_send(&Qp, &send, 0, false), MIRKA_SUCCESS);
    }
    // The index field is left at 0. For a flush the poll takes the WQEs from the SQ's tail
    // instead, which is how one CQE can report F1, F2 and F3 in the order they were posted.
    PutCqe(0, &Qp, Valid | SqCompletion | ErrorBit | 0x0102 | 0x3ull << 16);
    PutCqe(1, &Qp, Valid | SqCompletion | ErrorBit);  // a second flush finds nothing left
    for (uint64_t id : {0xF1, 0xF2, 0xF3}) {
        mirka_uk_completion info{};
        ASSERT_EQ(mirka_uk_poll_cq(&Cq, &info, false), MIRKA_SUCCESS) << id;
        EXPECT_EQ(info.wr_id, id);
        EXPECT_EQ(info.comp_status, MIRKA_COMPL_STATUS_ERROR);
        // Both codes come out as 1 for each flushed WQE, although the low bits of the CQE hold
        // other values.
        EXPECT_EQ(info.major_err, 1);
        EXPECT_EQ(info.minor_err, 1);
        EXPECT_EQ(Cq.cq_ring.head, id == 0xF3 ? 1u : 0u) << "the CQE replays until the queue is empty";
    }
    mirka_uk_completion info{};
    // The SQ is already empty, so there is no WQE to report. The CQE must still be consumed, or
    // each later poll would meet it again and the CQ would stand still.
    EXPECT_EQ(mirka_uk_poll_cq(&Cq, &info, false), MIRKA_ERR_INVALID_CQ_CONTEXT);
    EXPECT_EQ(Qp.sq_ring.tail, Qp.sq_ring.head) << "never past the head";
    EXPECT_EQ(Cq.cq_ring.head, 2u) << "consumed";
}

TEST_F(MirkaUkTest, CqesNamingNoKnownWqeAreConsumed)
{
    // Four quanta and four RQ entries, so the indexes 9 and 40 used below lie outside their
    // queues.
    MakeQp(4, 0, 4, 0);
    MakeCq();
    struct Case {
        const char* Name;
        const void* Context;
        uint64_t Q3;
    };
    // An integer holding 0 stands where the CQE claims a QP to be.
    uint32_t stranger = 0;
    const Case cases[] = {
        {"SQ index beyond the ring", &Qp, Valid | SqCompletion | 9ull << 32},
        {"RQ index beyond the queue", &Qp, Valid | 40ull << 32},
        {"no QP", &stranger, Valid | SqCompletion | 1ull << 32},
        {"shared RQ", &Qp, Valid | 1ull << 52},
    };
    uint32_t index = 0;
    for (const Case& c : cases) {
        PutCqe(index, c.Context, c.Q3);
        mirka_uk_completion info{};
        EXPECT_EQ(mirka_uk_poll_cq(&Cq, &info, false), MIRKA_ERR_INVALID_CQ_CONTEXT) << c.Name;
        index = (index + 1) % 4;
        // Although refused, each CQE moves the head on by one. The fourth brings it back to 0,
        // which also flips the expected valid bit.
        EXPECT_EQ(Cq.cq_ring.head, index) << c.Name;
    }
    EXPECT_EQ(Cq.polarity, 0) << "four entries consumed: the next pass looks for 0";
}

TEST_F(MirkaUkTest, InlineCompletionStepsOverItsQuanta)
{
    MakeQp();
    MakeCq();
    std::array<uint8_t, 100> data{};
    mirka_uk_send_request request{};
    request.wr_id = 0xE1;
    request.op_type = MIRKA_OP_SEND;
    request.op.inline_send = {data.data(), 100};
    // 100 bytes need four quanta, and a WQE of that size must start on a 128-byte boundary. The
    // head is at 1, so NOPs fill quanta 1 to 3.
    ASSERT_EQ(mirka_uk_post_inline_send(&Qp, &request, 0, false), MIRKA_SUCCESS);
    PutCqe(0, &Qp, Valid | SqCompletion | 4ull << 32);  // after the NOP fill the WQE sits at quantum 4
    mirka_uk_completion info{};
    ASSERT_EQ(mirka_uk_poll_cq(&Cq, &info, false), MIRKA_SUCCESS);
    EXPECT_EQ(info.wr_id, 0xE1u);
    // The tail goes from the WQE's index by its full size, 4 + 4 = 8. Counting a single quantum
    // would leave it at 5, with three quanta of the finished WQE still in use.
    EXPECT_EQ(Qp.sq_ring.tail, 8u) << "four quanta for 100 bytes";
}

TEST_F(MirkaUkTest, ArmingCountsItsSequence)
{
    MakeCq();
    uint32_t expected = 1;
    // Five rounds take the two-bit sequence once around: 1, 2, 3, 0, 1.
    for (uint32_t type : {0u, 1u, 0u, 1u, 0u}) {
        ASSERT_EQ(mirka_uk_cq_arm(&Cq, type), MIRKA_SUCCESS);
        const uint64_t word = Word(CqShadow.va, 4);
        // Bit 14 is set for type 0 only, so it has to be cleared again when type 1 follows.
        EXPECT_EQ((word >> 14) & 1, type == 0 ? 1u : 0u);
        EXPECT_EQ((word >> 15) & 1, 1u);
        EXPECT_EQ((word >> 16) & 3, expected % 4);
        EXPECT_EQ(ArmDoorbell, 3u);
        expected++;
    }
    // A zeroed CQ was never initialised, and both calls must refuse it.
    mirka_uk_cq bad{};
    EXPECT_EQ(mirka_uk_cq_arm(&bad, 0), MIRKA_ERR_BAD_PTR);
    EXPECT_EQ(mirka_uk_cq_advance_tail(&bad, 1), MIRKA_ERR_BAD_PTR);
}

TEST_F(MirkaUkTest, ForgettingAQpClearsItsNewEntries)
{
    MakeQp();
    MakeCq();
    int other = 0;
    // Slots 0 to 2 carry the valid bit of the current pass and count as new. In those that name
    // this QP only the context qword is checked to be zero, so no unread entry leads back to a QP
    // that is going away.
    PutCqe(0, &Qp, Valid);
    PutCqe(1, &other, Valid);
    PutCqe(2, &Qp, Valid);
    PutCqe(3, &Qp, 0);  // old: left as it is
    ASSERT_EQ(mirka_uk_cq_forget_qp(&Qp, &Cq), MIRKA_SUCCESS);
    EXPECT_EQ(Word(CqRing.va, 1), 0u);
    // An entry for another QP must come through untouched, since its completion is still to be
    // polled.
    EXPECT_EQ(Word(static_cast<uint8_t*>(CqRing.va) + 32, 1), reinterpret_cast<uint64_t>(&other));
    EXPECT_EQ(Word(static_cast<uint8_t*>(CqRing.va) + 64, 1), 0u);
    EXPECT_EQ(Word(static_cast<uint8_t*>(CqRing.va) + 96, 1), reinterpret_cast<uint64_t>(&Qp));
}

}  // namespace
}  // namespace mirka_uk_test
