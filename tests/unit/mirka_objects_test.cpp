// The `mirka` QP, CQ and PD objects on plain DMA blocks: their initialisers (types,
// doorbell addresses, ring encodings, PBL checks), the QP host context with and without
// the TCP and iWARP settings, and the send WQEs the control layer writes itself.
#include <gtest/gtest.h>

#include <vector>

#include "tests/unit/mirka_fixture.h"

namespace mirka_objects_test {
namespace {

using mirkatest::SetWord;
using mirkatest::Word;

// The device gets an HMC table with 100 PBLEs and a PD before each test, because the QP and CQ
// initialisers check page-list indexes against that table. InitQp builds one QP over fresh DMA
// blocks. The ring and the id arrays are members, so the tests can read back what the layer writes
// into them after the helper has returned.
class MirkaObjectsTest : public mirkatest::MirkaFakeTest {
protected:
    void SetUp() override
    {
        MirkaFakeTest::SetUp();
        InitDevice();
        // Indexes 0 to 99 exist. The tests use 99 as the last index accepted and 100 as the first
        // one refused.
        Objects[MIRKA_HMC_IW_PBLE].cnt = 100;
        Hmc.hmc_obj = Objects;
        Dev.hmc_info = &Hmc;
        mirka_sc_pd_init(&Dev, &Pd, 9);
    }
    void TearDown() override
    {
        // Hw.hw_addr may still point into a vector that was local to a test, for example when a
        // failed ASSERT left the body early. Both pointers are cleared before the base class tears
        // the device down.
        Dev.hmc_info = nullptr;
        Hw.hw_addr = nullptr;
        MirkaFakeTest::TearDown();
    }
    // The same Qp is initialised again on each call, with new blocks and zeroed id arrays. The SQ
    // block has room for four quanta of 32 bytes per WQE, although max_sq_frag_cnt stays 0 and a
    // WQE then takes one quantum. The status is returned unchecked, so a caller can also test
    // refusals.
    mirka_status InitQp(uint32_t SqSize, uint8_t Type = 0, uint8_t VirtualMap = 0, uint64_t SqPa = 0)
    {
        Sq = Block(uint64_t{SqSize} * 32 * 4, 4096);
        SqIds.assign(SqSize * 4, 0);
        RqIds.assign(8, 0);
        mirka_qp_init_info info{};
        info.qp_uk_init_info.sq = static_cast<mirka_qp_quanta*>(Sq.va);
        info.qp_uk_init_info.rq = static_cast<mirka_qp_quanta*>(Block(4096).va);
        info.qp_uk_init_info.shadow_area = Block(64).va;
        info.qp_uk_init_info.sq_wrtrk_array = SqIds.data();
        info.qp_uk_init_info.rq_wrid_array = RqIds.data();
        info.qp_uk_init_info.qp_id = 5;
        info.qp_uk_init_info.sq_size = SqSize;
        info.qp_uk_init_info.rq_size = 8;
        info.qp_uk_init_info.max_rq_frag_cnt = 1;
        info.pd = &Pd;
        info.type = Type;
        info.virtual_map = VirtualMap;
        // With VirtualMap set, this value is checked as a PBL index and not taken as an address.
        info.sq_pa = SqPa;
        info.q2_pa = 0x2222;
        return mirka_sc_qp_init(&Qp, &info);
    }

    mirka_hmc_info Hmc{};
    mirka_hmc_obj_info Objects[MIRKA_HMC_IW_MAX]{};
    mirka_sc_pd Pd{};
    mirka_sc_qp Qp{};
    qorv_dma_mem Sq{};
    std::vector<uint64_t> SqIds, RqIds;
};

TEST_F(MirkaObjectsTest, CqInitialisation)
{
    // The window must reach past 0x4C4200, the offset at which the CQ's doorbell is expected.
    std::vector<uint8_t> window(0x500000);  // BAR 0 as the layer sees it
    Hw.hw_addr = window.data();
    mirka_cq_init_info info{};
    info.dev = &Dev;
    info.cq_base_pa = 0x4000;
    info.cq_uk_init_info.cq_base = static_cast<uint8_t*>(Block(128).va);
    info.cq_uk_init_info.cq_size = 4;
    mirka_sc_cq cq{};
    ASSERT_EQ(mirka_sc_cq_init(&cq, &info), MIRKA_SUCCESS);
    EXPECT_EQ(cq.cq_type, MIRKA_CQ_TYPE_IWARP) << "type 0 becomes 1";
    EXPECT_EQ(cq.cq_uk.cqe_alloc_reg, window.data() + 0x4C4200);
    EXPECT_EQ(cq.cq_pa, 0x4000u);
    // Index 100 equals the PBLE count, so it is the first one outside the table. The check has to
    // come before the CQ is written, which is why `refused` must still have a null dev.
    info.virtual_map = 1;
    info.first_pm_pbl_idx = 100;
    mirka_sc_cq refused{};
    EXPECT_EQ(mirka_sc_cq_init(&refused, &info), MIRKA_ERR_INVALID_PBLE_INDEX);
    EXPECT_EQ(refused.dev, nullptr) << "nothing changed";
    info.virtual_map = 0;
    info.cq_uk_init_info.cq_size = 0;
    EXPECT_EQ(mirka_sc_cq_init(&refused, &info), MIRKA_ERR_INVALID_SIZE);
    Hw.hw_addr = nullptr;
    info.cq_uk_init_info.cq_size = 4;
    ASSERT_EQ(mirka_sc_cq_init(&cq, &info), MIRKA_SUCCESS);
    EXPECT_EQ(cq.cq_uk.cqe_alloc_reg, nullptr) << "no BAR 0";
}

TEST_F(MirkaObjectsTest, QpInitialisation)
{
    struct Case {
        uint32_t SqSize;
        uint8_t HwSqSize;
    };
    // The encoding is the base-2 logarithm of the ring size less 2: 4 gives 0, 8 gives 1 and 64
    // gives 4. The RQ of 8 follows the same rule and gives 1.
    for (const Case& c : {Case{4, 0}, Case{8, 1}, Case{64, 4}}) {
        ASSERT_EQ(InitQp(c.SqSize), MIRKA_SUCCESS) << c.SqSize;
        EXPECT_EQ(Qp.hw_sq_size, c.HwSqSize) << c.SqSize;
    }
    EXPECT_EQ(Qp.qp_type, MIRKA_QP_TYPE_IWARP) << "type 0 becomes 1";
    EXPECT_EQ(Qp.hw_rq_size, 1) << "8 WQEs of one quantum";
    EXPECT_EQ(Qp.llp_stream_handle, reinterpret_cast<void*>(~uintptr_t{0}));
    EXPECT_EQ(Qp.dev, &Dev);
    EXPECT_EQ(Qp.qp_uk.wqe_alloc_reg, nullptr) << "no BAR 0";
    // For a mapped queue the last argument is the PBL index: 100 is just outside the table and 99
    // is its last entry.
    EXPECT_EQ(InitQp(8, 0, 1, 100), MIRKA_ERR_INVALID_PBLE_INDEX);
    EXPECT_EQ(InitQp(8, 0, 1, 99), MIRKA_SUCCESS);
    EXPECT_EQ(InitQp(3), MIRKA_ERR_INVALID_SIZE);
}

TEST_F(MirkaObjectsTest, HostContext)
{
    ASSERT_EQ(InitQp(8), MIRKA_SUCCESS);
    qorv_dma_mem context = Block(MIRKA_QP_CTX_SIZE, 256);
    // The fill tells a qword that was set to 0 from one that was left alone. Qword 7, for
    // instance, is written as 0 in the first call and still counts as written.
    for (uint32_t q = 0; q < MIRKA_QP_CTX_QWORDS; q++) {
        SetWord(context.va, q, 0xAAAAAAAAAAAAAAAA);
    }
    mirka_qp_context_request request{};
    request.qp_compl_ctx = 0x1234;
    request.send_cq_num = 3;
    request.rcv_cq_num = 4;
    // The push index field has ten bits, so 0x400 is the first value that does not fit; the second
    // call below uses 0x3FF, the largest that does.
    request.push_idx = 0x400;
    ASSERT_EQ(mirka_sc_qp_setctx(&Qp, context.va, &request), MIRKA_SUCCESS);
    const std::vector<uint32_t> written = {0, 1, 2, 3, 7, 17, 21, 22};
    for (uint32_t q = 0; q < MIRKA_QP_CTX_QWORDS; q++) {
        const bool expected = std::find(written.begin(), written.end(), q) != written.end();
        EXPECT_EQ(Word(context.va, q) != 0xAAAAAAAAAAAAAAAA, expected) << "qword " << q;
    }
    EXPECT_EQ(Word(context.va, 7), 0u);
    EXPECT_EQ((Word(context.va, 0) >> 32) & 0x3FF, 0u) << "push index 0x400: bits 41:32 clear";
    // Send CQ 3 goes to the low half and receive CQ 4 to the high half.
    EXPECT_EQ(Word(context.va, 17), 3u | 4ull << 32);
    EXPECT_EQ(Word(context.va, 21), 0x1234u);
    // Both queues have 8 WQEs and encode as 1, so the qword is 0x1100 as long as there are no TCP
    // ports.
    EXPECT_EQ(Word(context.va, 3), uint64_t{Qp.hw_rq_size} << 8 | uint64_t{Qp.hw_sq_size} << 12);
    // With both settings records.
    mirka_qp_iwarp_settings iwarp{};
    iwarp.pd_id = 0x7ABC;
    iwarp.rdmap_ver = 1;
    iwarp.ord_size = 0x7F;
    iwarp.last_byte_sent = 0x5A;
    iwarp.snd_mark_offset = 0x1FF;
    mirka_qp_tcp_settings tcp{};
    tcp.src_port = 0x1111;
    tcp.dst_port = 0x2222;
    tcp.dest_ip_addr[0] = 0xC0A80001;
    tcp.local_ipaddr[3] = 0xC0A80002;
    tcp.tcp_state = 4;
    request.push_idx = 0x3FF;
    request.iwarp_info = &iwarp;
    request.iwarp_info_valid = 1;
    request.tcp_info = &tcp;
    request.tcp_info_valid = 1;
    // The block is not filled again, so a qword that neither call writes still holds the pattern.
    ASSERT_EQ(mirka_sc_qp_setctx(&Qp, context.va, &request), MIRKA_SUCCESS);
    EXPECT_EQ((Word(context.va, 0) >> 32) & 0x3FF, 0x3FFu);
    EXPECT_EQ(Word(context.va, 0) >> 62, 1u);
    EXPECT_EQ(Word(context.va, 7), 0x7ABCull << 48 | 4ull << 28);
    EXPECT_EQ(Word(context.va, 18), 0x2222u);
    EXPECT_EQ(Word(context.va, 19), 0x5Au);
    EXPECT_EQ(Word(context.va, 20), 0x7F | 0x1FFull << 48);
    // The ports share the high half, source below destination: 0x22221111.
    EXPECT_EQ(Word(context.va, 3) >> 32, 0x1111u | 0x2222u << 16);
    EXPECT_EQ(Word(context.va, 5), 0xC0A80001ull << 32);
    EXPECT_EQ(Word(context.va, 23), 0xC0A80002u);
    EXPECT_EQ(Word(context.va, 8), 0xAAAAAAAAAAAAAAAA) << "qword 8 is the caller's";
}

TEST_F(MirkaObjectsTest, SendWqesOfTheControlLayer)
{
    ASSERT_EQ(InitQp(4), MIRKA_SUCCESS);
    // This send and the three after it build their WQE in quantum 0, each over the one before, so
    // the checks must follow their own call at once.
    ASSERT_EQ(mirka_sc_send_rtr(&Qp, false), MIRKA_SUCCESS);
    EXPECT_EQ(Word(Sq.va, 3), 1ull << 63) << "only the valid bit";
    ASSERT_EQ(mirka_sc_send_rtr(&Qp, true), MIRKA_SUCCESS);
    EXPECT_EQ(Word(Sq.va, 1), 0xABCDull << 32);
    EXPECT_EQ(Word(Sq.va, 3), 1ull << 63 | 1ull << 32 | 0x1234);
    int buffer = 0;
    ASSERT_EQ(mirka_sc_send_lsmm(&Qp, &buffer, 40, 0x77), MIRKA_SUCCESS);
    EXPECT_EQ(Word(Sq.va, 0), reinterpret_cast<uint64_t>(&buffer));
    EXPECT_EQ(Word(Sq.va, 1), 40u | 0x77ull << 32);
    EXPECT_EQ(Word(Sq.va, 3), 1ull << 63 | 3ull << 32 | 1ull << 58 | 1ull << 59);
    ASSERT_EQ(mirka_sc_send_lsmm_nostag(&Qp, &buffer, 40), MIRKA_SUCCESS);
    // The previous send left 0x77 in the high half; the variant without a STag has to clear it.
    EXPECT_EQ(Word(Sq.va, 1), 40u);
    EXPECT_EQ(Qp.qp_uk.sq_ring.head, 1u) << "quantum 0 is theirs: the ring does not move";
    // Fast registration: three fit a ring of four quanta, the fourth finds none.
    mirka_fast_reg_stag_info fast{};
    // The PBL index is split over two qwords. Of 0xABC1234, the low 16 bits (0x1234) go to the top
    // of qword 2, and the remaining 0xABC takes the low bits of qword 1. Those bits are free
    // because the address is cut to its 4 KiB page: 0x12345FFF becomes 0x12345000.
    fast.wr_id = 0xF0;
    fast.reg_addr_pa = 0x12345FFF;
    fast.first_pm_pbl_index = 0xABC1234;
    fast.total_len = 0x1000;
    fast.addr_type = MIRKA_ADDR_TYPE_VA_BASED;
    fast.va = 0x7000;
    fast.stag_idx = 0x123456;
    fast.stag_key = 0x9A;
    fast.access_rights = 0x1F;
    fast.signaled = 1;
    ASSERT_EQ(mirka_sc_mr_fast_register(&Qp, &fast, false), MIRKA_SUCCESS);
    // Ring WQEs begin at quantum 1, which is 32 bytes into the block.
    const auto* wqe = static_cast<const uint8_t*>(Sq.va) + 32;
    EXPECT_EQ(Word(wqe, 0), 0x7000u);
    EXPECT_EQ(Word(wqe, 1), 0x12345000u | 0xABCu);
    EXPECT_EQ(Word(wqe, 2), 0x1000u | 0x1234ull << 48);
    // Key and index together form the STag 0x1234569A in the low 32 bits. The access rights fill
    // bits 48 to 52, next to the single bits 53 and 62 for the address type and the signalled
    // flag.
    EXPECT_EQ(Word(wqe, 3), 1ull << 63 | 9ull << 32 | 0x9A | 0x123456ull << 8 | 0x1Full << 48 | 1ull << 53 | 1ull << 62);
    EXPECT_EQ(SqIds[1], 0xF0u);
    ASSERT_EQ(mirka_sc_mr_fast_register(&Qp, &fast, false), MIRKA_SUCCESS);
    ASSERT_EQ(mirka_sc_mr_fast_register(&Qp, &fast, false), MIRKA_SUCCESS);
    EXPECT_EQ(mirka_sc_mr_fast_register(&Qp, &fast, false), MIRKA_ERR_QP_TOOMANY_WRS_POSTED);
}

}  // namespace
}  // namespace mirka_objects_test
