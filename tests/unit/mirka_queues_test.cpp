// The `mirka` event queues on plain DMA blocks, the test writing the engine's entries:
// the initialisers' limits, CEQ entries checked along their CQ's chain before they are
// taken, the valid-bit pass, the AEQ's decoding by source, and giving AEQ entries back.
#include <gtest/gtest.h>

#include <vector>

#include "tests/unit/mirka_fixture.h"

namespace mirka_queues_test {
namespace {

using mirkatest::SetWord;

// The device has a CQP of four entries, since a CEQ entry is accepted only if its CQ's device has
// one. The tests write queue entries into the rings themselves and read the acknowledgements from
// Fake.Registers.
class MirkaQueuesTest : public mirkatest::MirkaFakeTest {
protected:
    void SetUp() override
    {
        MirkaFakeTest::SetUp();
        InitDevice();
        InitCqp(4);
    }
};

TEST_F(MirkaQueuesTest, InitialiserLimits)
{
    // One row type serves all three queue kinds, and each table pairs the largest accepted value
    // with the first one refused.
    struct Case {
        const char* Name;
        uint32_t Count;
        uint32_t Id;
        mirka_status Status;
    };
    const Case ceqs[] = {{"CEQ most", 0x1FFFF, 255, MIRKA_SUCCESS},
                         {"CEQ too many", 0x20000, 0, MIRKA_ERR_INVALID_SIZE},
                         {"CEQ none", 0, 0, MIRKA_ERR_INVALID_SIZE},
                         {"CEQ id 256", 1, 256, MIRKA_ERR_INVALID_CEQ_ID}};
    for (const Case& c : ceqs) {
        mirka_sc_ceq ceq{};
        // The ring pointers stay null, as only the count and the id are under test here.
        mirka_ceq_init_info info{0, &Dev, nullptr, nullptr, c.Count, c.Id, 0, 0, 0, 0, 0};
        EXPECT_EQ(mirka_sc_ceq_init(&ceq, &info), c.Status) << c.Name;
    }
    // The CEQ is recorded in the device under its id. The slot is only compared with null, because
    // the object it names was local to the loop.
    EXPECT_NE(Dev.ceq[255], nullptr);
    const Case aeqs[] = {{"AEQ most", 0x7FFFF, 0, MIRKA_SUCCESS}, {"AEQ too many", 0x80000, 0, MIRKA_ERR_INVALID_SIZE}};
    for (const Case& c : aeqs) {
        mirka_sc_aeq aeq{};
        mirka_aeq_init_info info{0, &Dev, nullptr, nullptr, c.Count, 0, 0, 0};
        EXPECT_EQ(mirka_sc_aeq_init(&aeq, &info), c.Status) << c.Name;
    }
    // A CCQ may name CEQ 256, although a CEQ itself can have no id above 255.
    const Case ccqs[] = {{"CCQ most, CEQ 256", 0xFFFFF, 256, MIRKA_SUCCESS},
                         {"CCQ too many", 0x100000, 0, MIRKA_ERR_INVALID_SIZE},
                         {"CCQ CEQ 257", 4, 257, MIRKA_ERR_INVALID_CEQ_ID}};
    for (const Case& c : ccqs) {
        mirka_sc_cq ccq{};
        mirka_ccq_init_info info{};
        info.dev = &Dev;
        info.num_elem = c.Count;
        info.ceq_id = c.Id;
        EXPECT_EQ(mirka_sc_ccq_init(&ccq, &info), c.Status) << c.Name;
        if (c.Status == MIRKA_SUCCESS) {
            EXPECT_EQ(ccq.cq_type, MIRKA_CQ_TYPE_CQP);
            EXPECT_EQ(ccq.cq_uk.cq_id, 0u);
        }
    }
    mirka_sc_ceq mapped{};
    // The seventh value turns on the page-list mapping. Index 0 is refused as well, because this
    // fixture sets up no PBLEs.
    mirka_ceq_init_info info{0, &Dev, nullptr, nullptr, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(mirka_sc_ceq_init(&mapped, &info), MIRKA_ERR_INVALID_PBLE_INDEX) << "no PBLEs at all";
    // The accepted CCQ was a loop local too, so the device must not keep a pointer to it when the
    // fixture is torn down.
    Dev.ccq = nullptr;
}

TEST_F(MirkaQueuesTest, CeqEntriesNameCheckedCqs)
{
    qorv_dma_mem ring = Block(4 * 8, 64);
    mirka_sc_ceq ceq{};
    mirka_ceq_init_info info{ring.pa, &Dev, ring.va, nullptr, 4, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(mirka_sc_ceq_init(&ceq, &info), MIRKA_SUCCESS);
    // The signature, the id and the device pointer are filled in by hand, enough for the CQ to
    // pass the checks made before an entry is taken.
    mirka_sc_cq cq{};
    cq.cq_uk.signature = MIRKA_CQ_SIGNATURE;
    cq.cq_uk.cq_id = 0x2B;
    cq.dev = &Dev;
    // A CEQ entry holds the CQ's address shifted right by one, which frees bit 63 for the valid
    // bit. Alignment makes the lost low bit 0, so shifting left again restores the address.
    const uint64_t entry = reinterpret_cast<uint64_t>(&cq) >> 1 | 1ull << 63;
    EXPECT_EQ(mirka_sc_process_ceq(&Dev, &ceq), nullptr) << "nothing new";
    // A CQ whose device has no CQP is not trusted: the entry stays.
    mirka_sc_cqp* cqp = Dev.cqp;
    Dev.cqp = nullptr;
    SetWord(ring.va, 0, entry);
    EXPECT_EQ(mirka_sc_process_ceq(&Dev, &ceq), nullptr);
    EXPECT_EQ(ceq.ceq_ring.tail, 0u);
    // The tail has not moved, so once the CQP is back the loop starts at the same slot 0.
    Dev.cqp = cqp;
    for (uint32_t i = 0; i < 4; i++) {
        SetWord(ring.va, i, entry);
        ASSERT_EQ(mirka_sc_process_ceq(&Dev, &ceq), &cq) << i;
        // Taking an entry also writes the CQ's id to this register.
        EXPECT_EQ(Fake.Registers[0x131100], 0x2Bu);
    }
    // The expected valid bit starts at 1 and flips when the tail wraps. Slot 0 still holds valid 1
    // from the first pass, so it now reads as old.
    EXPECT_EQ(ceq.polarity, 0) << "after size entries";
    EXPECT_EQ(mirka_sc_process_ceq(&Dev, &ceq), nullptr) << "the old entry with valid 1 is not new";
}

TEST_F(MirkaQueuesTest, AeqEntriesBySource)
{
    // Sixteen slots for ten cases: the queue does not wrap, and valid 1 is right for each entry.
    qorv_dma_mem ring = Block(16 * 16, 256);
    mirka_sc_aeq aeq{};
    mirka_aeq_init_info info{ring.pa, &Dev, ring.va, nullptr, 16, 0, 0, 0};
    ASSERT_EQ(mirka_sc_aeq_init(&aeq, &info), MIRKA_SUCCESS);
    // The low two bits of Source choose the kind: 0 for neither, 1 for a QP, 2 for a CQ. For a QP
    // the next two bits refine it: 5 is 4 + 1 and sets sq, 9 is 8 + 1 and sets in_rdrsp, 13 is 12
    // + 1 and sets out_rdrsp. For a CQ they change nothing, so 6 decodes like 2.
    struct Case {
        uint64_t Source;
        uint8_t Qp, Cq, Sq, In, Out;
        uint64_t Context;
        uint16_t WqeIndex;
    };
    constexpr uint64_t q0 = 0x1000;
    // This value is put into wqe_idx beforehand. A CQ event must leave it there, while the other
    // sources overwrite it, some with 0.
    constexpr uint16_t keep = 0x77;
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0},       {4, 0, 0, 0, 0, 0, 0, 0},       {8, 0, 0, 0, 0, 0, 0, 0},
        {12, 0, 0, 0, 0, 0, 0, 0},      {1, 1, 0, 0, 0, 0, q0, 0x123},  {2, 0, 1, 0, 0, 0, q0 << 1, keep},
        {6, 0, 1, 0, 0, 0, q0 << 1, keep}, {5, 1, 0, 1, 0, 0, q0, 0x123}, {9, 1, 0, 0, 1, 0, q0, 0},
        {13, 1, 0, 0, 0, 1, q0, 0},
    };
    uint32_t slot = 0;
    for (const Case& c : cases) {
        uint8_t* entry = static_cast<uint8_t*>(ring.va) + 16 * slot++;
        // Each case carries the same context, 0x1000. A QP event returns it as it is, a CQ event
        // shifted left by one to 0x2000, and the sources of neither kind return 0.
        SetWord(entry, 0, q0);
        SetWord(entry, 1, 0x2A | 0x123ull << 18 | 0x1Bull << 34 | c.Source << 50 | 1ull << 63);
        mirka_aeqe_info decoded{};
        decoded.wqe_idx = keep;
        // Both flags start at 1, so the decoder has to clear the ones that do not apply.
        decoded.qp = decoded.cq = 1;
        ASSERT_EQ(mirka_sc_get_next_aeqe(&aeq, &decoded), MIRKA_SUCCESS) << c.Source;
        EXPECT_EQ(decoded.qp_cq_id, 0x2Au);
        EXPECT_EQ(decoded.ae_id, 0x1B);
        EXPECT_EQ(decoded.qp, c.Qp) << c.Source;
        EXPECT_EQ(decoded.cq, c.Cq) << c.Source;
        EXPECT_EQ(decoded.sq, c.Sq) << c.Source;
        EXPECT_EQ(decoded.in_rdrsp, c.In) << c.Source;
        EXPECT_EQ(decoded.out_rdrsp, c.Out) << c.Source;
        EXPECT_EQ(decoded.compl_ctx, c.Context) << c.Source;
        EXPECT_EQ(decoded.wqe_idx, c.WqeIndex) << c.Source;
    }
    mirka_aeqe_info none{};
    EXPECT_EQ(mirka_sc_get_next_aeqe(&aeq, &none), MIRKA_ERR_QUEUE_EMPTY);
    // 255 is the most that can be given back in one call. For 256 the register must keep its old
    // value, so the check comes before the write.
    EXPECT_EQ(mirka_sc_repost_aeq_entries(&Dev, 255), MIRKA_SUCCESS);
    EXPECT_EQ(Fake.Registers[0x131180], 255u);
    EXPECT_EQ(mirka_sc_repost_aeq_entries(&Dev, 256), MIRKA_ERR_INVALID_SIZE);
    EXPECT_EQ(Fake.Registers[0x131180], 255u);
}

}  // namespace
}  // namespace mirka_queues_test
