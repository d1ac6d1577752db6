// The control-QP work requests on a fake device's ring: one table of every builder with
// the body qwords and header it writes (header last, every other qword 0), the range
// checks that leave the ring alone, the flush and modify-CQ rules, and the waits of the
// requests that read the tail register or wait on the control CQ.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "tests/unit/mirka_fixture.h"

namespace mirka_cqp_ops_test {
namespace {

using mirkatest::SetWord;
using mirkatest::Word;

constexpr uint64_t B(uint32_t Position) { return 1ull << Position; }

class MirkaCqpOpsTest : public mirkatest::MirkaFakeTest {
protected:
    void SetUp() override
    {
        MirkaFakeTest::SetUp();
        InitDevice();
        InitCqp(8);
        Dev.qs_handle = 0x155;
        Cq.dev = &Dev;
        Cq.cq_uk.signature = MIRKA_CQ_SIGNATURE;
        Cq.cq_uk.cq_id = 0x1FFFF;
        Cq.cq_uk.cq_size = 64;
        Cq.cq_uk.avoid_mem_cflct = 1;
        Cq.cq_pa = 0xA000;
        Cq.shadow_area_pa = 0xB000;
        Cq.ceq_id = 5;
        Cq.ceq_id_valid = 1;
        Cq.shadow_read_threshold = 0x12345;
        Cq.ceqe_mask = 1;
        Cq.pbl_chunk_size = 2;
        Cq.tph_en = 1;
        Cq.tph_val = 0x33;
        Cq.first_pm_pbl_idx = 9;
        mirka_sc_pd_init(&Dev, &Pd, 1);
        Qp.pd = &Pd;
        Qp.qp_uk.qp_id = 0x3FFFF;
        Qp.hw_host_ctx_pa = 0xC000;
        Qp.shadow_area_pa = 0xD000;
        Qp.qp_type = 1;
        Qp.virtual_map = 1;
        Qp.qs_handle = 0x155;
        Ceq = {MIRKA_CEQ_SIGNATURE, sizeof(Ceq), 0xF000, &Dev, nullptr, nullptr, 3, 16, {}, 0, 1, 1, 0x44, 0x99, 1};
        Aeq = {MIRKA_AEQ_SIGNATURE, sizeof(Aeq), 0x10000, &Dev, nullptr, nullptr, 32, {}, 1, 2, 0x77, 1};
        Objects[MIRKA_HMC_IW_PBLE].cnt = 100;
        Hmc.hmc_obj = Objects;
        Dev.hmc_info = &Hmc;
    }
    void TearDown() override
    {
        Dev.hmc_info = nullptr;
        MirkaFakeTest::TearDown();
    }
    // The WQE the next builder takes, after the ring was given room.
    uint32_t NextIndex()
    {
        Cqp.sq_ring.tail = Cqp.sq_ring.head;
        return Cqp.sq_ring.head;
    }

    mirka_sc_cq Cq{};
    mirka_sc_pd Pd{};
    mirka_sc_qp Qp{};
    mirka_sc_ceq Ceq{};
    mirka_sc_aeq Aeq{};
    mirka_hmc_info Hmc{};
    mirka_hmc_obj_info Objects[MIRKA_HMC_IW_MAX]{};
};

TEST_F(MirkaCqpOpsTest, EveryBuilderWritesItsBodyAndHeader)
{
    mirka_create_qp_info create{2, 1, 0, 1, 1, 1};
    mirka_modify_qp_info modify{};
    modify.new_mss = 0x1234;
    modify.next_iwarp_state = MIRKA_QP_STATE_TERMINATE;
    modify.termlen = 3;
    modify.termination = 1;
    modify.term_add_two = 1;
    modify.ord_valid = 1;
    modify.mss_change = 1;
    mirka_qp_flush_info flush{1, 2, 3, 4, 0x55, 6, 1, 1, 1, 1};
    mirka_upload_context_info upload{0xE000, 1, 1, 0x3FFFF, 2};
    mirka_allocate_stag_info stag{0x123456789, 1, 0xABCDE, 1, 0x7FFF, 0x1F, 1, 1, 0x3F, 1};
    mirka_reg_ns_stag_info reg{0x20000, 0x10, 0x7000, 4096, 1, 0, 0, 1, 0x33, 0x4, 2, 9, 0, 0, 0};
    mirka_register_shared_stag shared{0x12345, 0, 0x44, 0x33, 8, 2, 7};
    mirka_dealloc_stag_info dealloc{0x44, 2, 1};
    mirka_add_arp_cache_entry_info arp{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 100, 4095, 1};
    mirka_apbvt_info apbvt{4791, 1};
    mirka_qhash_table_info qhash{};
    qhash.entry_type = 2;
    qhash.manage = 1;
    qhash.vlan_valid = 1;
    qhash.ipv4_valid = 1;
    std::memcpy(qhash.mac_addr, arp.mac_addr, 6);
    qhash.vlan_id = 0x123;
    qhash.qp_num = 0x22;
    qhash.dest_ip[0] = 0x0A000001;
    qhash.src_ip[0] = 0x0A000002;
    qhash.dest_port = 80;
    qhash.src_port = 1234;
    mirka_local_mac_ipaddr_entry_info mac{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 5};
    mirka_cqp_manage_push_page_info push{4095, 7, 1};
    mirka_manage_vf_pble_info pble{5, 7, 3, 1, 0x40007};
    qorv_dma_mem fpm{nullptr, 0x30000, 128};
    const uint64_t cq1 = reinterpret_cast<uint64_t>(&Cq) >> 1;
    const uint64_t cqHeader = 0x1FFFF | 5ull << 24 | 2ull << 44 | B(48) | B(49) | B(60) | B(61);
    constexpr uint64_t macValue = 0x021122334455;
    struct Case {
        const char* Name;
        uint8_t Op;
        std::function<mirka_status(uint64_t)> Build;
        std::map<uint32_t, uint64_t> Body;
        uint64_t Header;
    };
    const Case cases[] = {
        {"create CQ", 3, [&](uint64_t S) { return mirka_sc_cq_create(&Cq, S, true, false); },
         {{0, 64}, {1, cq1}, {2, 0x12345}, {4, 0xA000}, {5, 0xB000}, {7, 0x33}}, cqHeader | B(46)},
        {"destroy CQ", 5, [&](uint64_t S) { return mirka_sc_cq_destroy(&Cq, S, false); },
         {{0, 64}, {1, cq1}, {5, 0xB000}}, cqHeader},
        {"create QP", 0, [&](uint64_t S) { return mirka_sc_qp_create(&Qp, &create, S, false); },
         {{2, 0xC000}, {5, 0xD000}},
         0x3FFFF | B(42) | B(45) | B(47) | B(48) | B(53) | B(59) | 2ull << 60},
        {"modify QP", 1, [&](uint64_t S) { return mirka_sc_qp_modify(&Qp, &modify, S, false); },
         {{1, 0x1234ull << 32 | 3ull << 48}, {2, 0xC000}, {5, 0xD000}},
         0x3FFFF | 5ull << 60 | 3ull << 56 | B(42) | B(46) | B(45) | B(48)},
        {"destroy QP", 2, [&](uint64_t S) { return mirka_sc_qp_destroy(&Qp, S, true, false, false); },
         {{2, 0xC000}, {5, 0xD000}}, 0x3FFFF | B(48) | B(55)},
        {"flush QP", 34, [&](uint64_t S) { return mirka_sc_qp_flush_wqes(&Qp, &flush, S, false); },
         {{1, 0x55 | 6ull << 16}, {2, 3 | 4ull << 16 | 1ull << 32 | 2ull << 48}},
         0x3FFFF | B(59) | B(60) | B(61) | B(62)},
        {"upload context", 19, [&](uint64_t S) { return mirka_sc_qp_upload_context(&Dev, &upload, S, false); },
         {{2, 0xE000}}, 0x3FFFF | 2ull << 48 | B(61) | B(62)},
        {"suspend QP", 41, [&](uint64_t S) { return mirka_sc_suspend_qp(&Cqp, &Qp, S); }, {}, 0x3FFFF},
        {"resume QP", 42, [&](uint64_t S) { return mirka_sc_resume_qp(&Cqp, &Qp, S); }, {{2, 0x155}}, 0x3FFFF},
        {"create CEQ", 22, [&](uint64_t S) { return mirka_sc_ceq_create(&Ceq, S, false); },
         {{2, 16}, {4, 0xF000}, {7, 0x44}}, 3 | 1ull << 44 | B(60)},
        {"destroy CEQ", 24, [&](uint64_t S) { return mirka_sc_ceq_destroy(&Ceq, S, false); }, {{2, 16}, {6, 0x99}},
         3 | 1ull << 44 | B(60)},
        {"create AEQ", 25, [&](uint64_t S) { return mirka_sc_aeq_create(&Aeq, S, false); }, {{2, 32}, {6, 0x77}},
         2ull << 44 | B(47)},
        {"destroy AEQ", 27, [&](uint64_t S) { return mirka_sc_aeq_destroy(&Aeq, S, false); }, {{2, 32}, {6, 0x77}},
         2ull << 44 | B(47)},
        {"alloc STag", 9, [&](uint64_t S) { return mirka_sc_alloc_stag(&Dev, &stag, S, false); },
         {{1, 0x123456789 | 0x7FFFull << 48}, {2, 0xABCDEull << 8}, {5, 0x3F}},
         1ull << 44 | B(46) | 0x1Full << 48 | B(53) | B(60) | B(61) | B(43)},
        {"alloc MW", 9, [&](uint64_t S) { return mirka_sc_mw_alloc(&Dev, S, 0x22, 3, false); },
         {{1, 3ull << 48}, {2, 0x22 << 8}}, 0},
        {"register MR", 10, [&](uint64_t S) { return mirka_sc_mr_reg_non_shared(&Dev, &reg, S, false); },
         {{0, 0x7000}, {1, 4096 | 2ull << 48}, {2, 0x33 << 8 | 9}, {4, 0x20000}},
         B(46) | 4ull << 48 | B(53) | B(59) | B(43)},
        {"register shared", 12, [&](uint64_t S) { return mirka_sc_mr_reg_shared(&Dev, &shared, S, false); },
         {{0, 0x345}, {1, 2ull << 48}, {2, 0x44 << 8 | 0x33ull << 32 | 7}}, 8ull << 48 | B(53) | B(43)},
        {"dealloc STag", 13, [&](uint64_t S) { return mirka_sc_dealloc_stag(&Dev, &dealloc, S, false); },
         {{1, 2ull << 48}, {2, 0x44 << 8}}, B(43)},
        {"query STag", 11, [&](uint64_t S) { return mirka_sc_query_stag(&Dev, S, 5, false); }, {{2, 5 << 8}}, 0},
        {"ARP add", 15, [&](uint64_t S) { return mirka_sc_add_arp_cache_entry(&Cqp, &arp, S, false); },
         {{1, 100}, {2, macValue}}, 4095 | B(42) | B(43)},
        {"ARP delete", 15, [&](uint64_t S) { return mirka_sc_del_arp_cache_entry(&Cqp, S, 7, false); }, {}, 7},
        {"ARP query", 15, [&](uint64_t S) { return mirka_sc_query_arp_cache_entry(&Cqp, S, 7, false); }, {},
         7 | B(44)},
        {"APBVT", 35, [&](uint64_t S) { return mirka_sc_manage_apbvt_entry(&Cqp, &apbvt, S, false); }, {{2, 4791}},
         B(62)},
        {"quad hash", 37, [&](uint64_t S) { return mirka_sc_manage_qhash_table_entry(&Cqp, &qhash, S, false); },
         {{0, macValue}, {1, 80 | 1234 << 16 | 0x22ull << 32}, {2, 0x155 | 0x123ull << 32}, {4, 0x0A000002},
          {6, 0x0A000001}},
         B(42) | B(59) | B(60) | 2ull << 61},
        {"local MAC allocate", 20, [&](uint64_t S) { return mirka_sc_alloc_local_mac_ipaddr_entry(&Cqp, S, false); },
         {}, 0},
        {"local MAC add", 14, [&](uint64_t S) { return mirka_sc_add_local_mac_ipaddr_entry(&Cqp, &mac, S, false); },
         {{4, macValue}}, 5},
        {"local MAC free", 14, [&](uint64_t S) { return mirka_sc_del_local_mac_ipaddr_entry(&Cqp, S, 6, 1, false); },
         {}, 6 | B(61) | B(62)},
        {"push page", 17, [&](uint64_t S) { return mirka_sc_manage_push_page(&Cqp, &push, S, false); }, {{2, 7}},
         0x3FF | B(62)},
        {"NOP", 36, [&](uint64_t S) { return mirka_sc_cqp_nop(&Cqp, S, false); }, {}, 0},
        {"PM function table", 21,
         [&](uint64_t S) { return mirka_sc_manage_hmc_pm_func_table(&Cqp, S, 126, true, false); }, {}, 126 | B(62)},
        {"static pages", 43,
         [&](uint64_t S) { return mirka_sc_static_hmc_pages_allocated(&Cqp, S, 0x21, false, true); }, {{2, 0x21}}, 0},
        {"resource profile", 45,
         [&](uint64_t S) { return mirka_sc_set_hmc_resource_profile(&Cqp, S, 5, 40, false, true); },
         {{2, 5 | 40ull << 32}}, 0},
        {"query FPM", 32, [&](uint64_t S) { return mirka_sc_query_fpm_values(&Cqp, S, 3, &fpm, false, 1); },
         {{2, 3}, {4, 0x30000}}, 0},
        {"commit FPM", 33, [&](uint64_t S) { return mirka_sc_commit_fpm_values(&Cqp, S, 3, &fpm, false, 1); },
         {{2, 3}, {4, 0x30000}}, 0},
        {"VF PBLE page", 16, [&](uint64_t S) { return mirka_sc_manage_vf_pble_bp(&Cqp, &pble, S, false); },
         {{2, 3 | 7ull << 16 | 5ull << 32}, {4, 0x40000}}, B(62)},
    };
    uint64_t scratch = 100;
    for (const Case& c : cases) {
        const uint32_t index = NextIndex();
        ASSERT_EQ(c.Build(++scratch), MIRKA_SUCCESS) << c.Name;
        EXPECT_EQ(Scratch[index], scratch) << c.Name;
        for (uint32_t qword = 0; qword < 8; qword++) {
            if (qword == 3) {
                continue;
            }
            const auto found = c.Body.find(qword);
            EXPECT_EQ(Word(WqeAt(index), qword), found != c.Body.end() ? found->second : 0)
                << c.Name << " qword " << qword;
        }
        EXPECT_EQ(HeaderAt(index), c.Header | uint64_t{c.Op} << 32 | uint64_t{Cqp.polarity} << 63) << c.Name;
    }
}

TEST_F(MirkaCqpOpsTest, RefusalsLeaveTheRingAlone)
{
    mirka_add_arp_cache_entry_info arp{};
    arp.arp_index = 4096;
    mirka_cqp_manage_push_page_info push{4096, 0, 0};
    mirka_modify_cq_info modify{};
    mirka_reg_ns_stag_info reg{};
    struct Case {
        const char* Name;
        std::function<void()> Shape;
        std::function<mirka_status()> Build;
        mirka_status Status;
    };
    const Case cases[] = {
        {"CQ id 0x20000", [&] { Cq.cq_uk.cq_id = 0x20000; }, [&] { return mirka_sc_cq_create(&Cq, 0, false, true); },
         MIRKA_ERR_INVALID_CQ_ID},
        {"CEQ id 257", [&] { Cq.cq_uk.cq_id = 1; Cq.ceq_id = 257; }, [&] { return mirka_sc_cq_create(&Cq, 0, false, true); },
         MIRKA_ERR_INVALID_CEQ_ID},
        {"QP id 0", [&] { Qp.qp_uk.qp_id = 0; }, [&] { return mirka_sc_qp_create(&Qp, nullptr, 0, true); },
         MIRKA_ERR_INVALID_QP_ID},
        {"QP id 0x40000", [&] { Qp.qp_uk.qp_id = 0x40000; }, [&] { return mirka_sc_qp_create(&Qp, nullptr, 0, true); },
         MIRKA_ERR_INVALID_QP_ID},
        {"ARP add 4096", [] {}, [&] { return mirka_sc_add_arp_cache_entry(&Cqp, &arp, 0, true); },
         MIRKA_ERR_INVALID_ARP_INDEX},
        {"ARP delete 4096", [] {}, [&] { return mirka_sc_del_arp_cache_entry(&Cqp, 0, 4096, true); },
         MIRKA_ERR_INVALID_ARP_INDEX},
        {"ARP query 4096", [] {}, [&] { return mirka_sc_query_arp_cache_entry(&Cqp, 0, 4096, true); },
         MIRKA_ERR_INVALID_ARP_INDEX},
        {"push 4096", [] {}, [&] { return mirka_sc_manage_push_page(&Cqp, &push, 0, true); },
         MIRKA_ERR_INVALID_PUSH_PAGE_INDEX},
        {"VF 127", [] {}, [&] { return mirka_sc_manage_hmc_pm_func_table(&Cqp, 0, 127, false, true); },
         MIRKA_ERR_INVALID_VF_ID},
        {"modify CEQ 257", [&] { modify = {}; modify.ceq_valid = 1; modify.ceq_id = 257; },
         [&] { return mirka_sc_cq_modify(&Cq, &modify, 0, true); }, MIRKA_ERR_INVALID_CEQ_ID},
        {"modify PBL 100", [&] { modify = {}; modify.cq_resize = 1; modify.virtual_map = 1; modify.first_pm_pbl_idx = 100; },
         [&] { return mirka_sc_cq_modify(&Cq, &modify, 0, true); }, MIRKA_ERR_INVALID_PBLE_INDEX},
        {"register PBL 100", [&] { reg.chunk_size = 1; reg.first_pm_pbl_index = 100; },
         [&] { return mirka_sc_mr_reg_non_shared(&Dev, &reg, 0, true); }, MIRKA_ERR_INVALID_PBLE_INDEX},
    };
    for (const Case& c : cases) {
        c.Shape();
        const mirka_ring before = Cqp.sq_ring;
        EXPECT_EQ(c.Build(), c.Status) << c.Name;
        EXPECT_EQ(Cqp.sq_ring.head, before.head) << c.Name;
    }
    EXPECT_EQ(Fake.Registers.count(0x8000), 0u);
    // A full ring: -51 from every builder.
    for (int i = 0; i < 7; i++) {
        ASSERT_EQ(mirka_sc_cqp_nop(&Cqp, 0, false), MIRKA_SUCCESS);
    }
    EXPECT_EQ(mirka_sc_cqp_nop(&Cqp, 0, false), MIRKA_ERR_RING_FULL);
    mirka_apbvt_info apbvt{1, 1};
    EXPECT_EQ(mirka_sc_manage_apbvt_entry(&Cqp, &apbvt, 0, false), MIRKA_ERR_RING_FULL);
}

TEST_F(MirkaCqpOpsTest, FlushTakesOnlyWhatIsPending)
{
    mirka_qp_flush_info sq_only{};
    sq_only.sq = 1;
    ASSERT_EQ(mirka_sc_qp_flush_wqes(&Qp, &sq_only, 0, false), MIRKA_SUCCESS);
    const uint32_t head = Cqp.sq_ring.head;
    EXPECT_EQ(mirka_sc_qp_flush_wqes(&Qp, &sq_only, 0, false), MIRKA_SUCCESS);
    EXPECT_EQ(Cqp.sq_ring.head, head) << "already flushed: no WQE";
    mirka_qp_flush_info both{};
    both.sq = both.rq = 1;
    const uint32_t index = NextIndex();
    ASSERT_EQ(mirka_sc_qp_flush_wqes(&Qp, &both, 0, false), MIRKA_SUCCESS);
    EXPECT_EQ(HeaderAt(index) & (B(61) | B(62)), B(62)) << "only the RQ";
}

TEST_F(MirkaCqpOpsTest, ModifyCqWithoutResizeKeepsSizeAndMapping)
{
    Cq.virtual_map = 1;
    mirka_modify_cq_info modify{};
    modify.cq_pa = 0x5555;
    modify.cq_size = 128;
    modify.first_pm_pbl_idx = 0x42;
    modify.shadow_read_threshold = 7;
    const uint32_t index = NextIndex();
    ASSERT_EQ(mirka_sc_cq_modify(&Cq, &modify, 0, false), MIRKA_SUCCESS);
    EXPECT_EQ(Word(WqeAt(index), 0), 64u);
    EXPECT_EQ(Word(WqeAt(index), 4), 0u) << "still virtually mapped";
    EXPECT_EQ(Word(WqeAt(index), 6), 0x42u) << "the record's first PBL index";
    EXPECT_EQ(Word(WqeAt(index), 2), 7u);
    EXPECT_EQ((HeaderAt(index) >> 44) & 3, 2u);
    EXPECT_NE(HeaderAt(index) & B(47), 0u);
    EXPECT_EQ(HeaderAt(index) & B(43), 0u);
    EXPECT_EQ(Cq.cq_pa, 0x5555u);
    EXPECT_EQ(Cq.cq_uk.cq_size, 64u);
    modify.cq_resize = 1;
    ASSERT_EQ(mirka_sc_cq_modify(&Cq, &modify, 0, false), MIRKA_SUCCESS);
    EXPECT_EQ(Cq.cq_uk.cq_size, 128u);
    EXPECT_EQ(Cq.virtual_map, 0);
    EXPECT_EQ(Cq.pbl_chunk_size, 0);
}

TEST_F(MirkaCqpOpsTest, RemoteRightsBit)
{
    for (uint16_t rights : {0x3, 0x4, 0x8}) {
        mirka_reg_ns_stag_info reg{};
        reg.access_rights = rights;
        const uint32_t index = NextIndex();
        ASSERT_EQ(mirka_sc_mr_reg_non_shared(&Dev, &reg, 0, false), MIRKA_SUCCESS);
        EXPECT_EQ((HeaderAt(index) & B(53)) != 0, rights != 0x3) << rights;
    }
}

TEST_F(MirkaCqpOpsTest, WaitingRequests)
{
    // An error in the tail register stops them before they post.
    Fake.Registers[0x8080] = 0x80000000;
    qorv_dma_mem fpm{nullptr, 0x30000, 128};
    EXPECT_EQ(mirka_sc_query_fpm_values(&Cqp, 0, 0, &fpm, true, 1), MIRKA_ERR_CQP_COMPL_ERROR);
    EXPECT_EQ(mirka_sc_static_hmc_pages_allocated(&Cqp, 0, 0, true, true), MIRKA_ERR_CQP_COMPL_ERROR);
    EXPECT_EQ(Fake.Registers.count(0x8000), 0u);
    Fake.Registers[0x8080] = 0;
    // Without register polling the profile waits for its own op code on the control CQ.
    qorv_dma_mem ring = Block(8 * 32, 128);
    qorv_dma_mem shadow = Block(64, 64);
    mirka_sc_cq ccq{};
    mirka_ccq_init_info info{};
    info.cq_base = static_cast<uint8_t*>(ring.va);
    info.shadow_area = shadow.va;
    info.dev = &Dev;
    info.num_elem = 8;
    ASSERT_EQ(mirka_sc_ccq_init(&ccq, &info), MIRKA_SUCCESS);
    const uint32_t index = NextIndex();
    SetWord(ring.va, 1, reinterpret_cast<uint64_t>(&Cqp));
    SetWord(ring.va, 3, uint64_t{index} << 32 | B(63));
    EXPECT_EQ(mirka_sc_set_hmc_resource_profile(&Cqp, 0, 1, 0, true, false), MIRKA_SUCCESS);
    EXPECT_EQ(Fake.Registers[0x8000], index + 1);
    EXPECT_EQ(ccq.cq_uk.cq_ring.head, 1u) << "its completion taken";
    // The control CQ's own create switches the SD-update hook once it did not fail.
    ASSERT_EQ(mirka_sc_ccq_create(&ccq, 0, true, false), MIRKA_SUCCESS);
    EXPECT_EQ(Cqp.process_cqp_sds, &mirka_cqp_sds_cmd);
    Dev.ccq = nullptr;
}

}  // namespace
}  // namespace mirka_cqp_ops_test
