// The `mirka` layer on the simulated protocol engine of a module-5 PF in diagnostic-driver
// mode, called in its calling order: the device, the control QP, the FPM values and the
// HMC of 128 QPs with the PBLE pool, the control CQ and the event queues, each control-QP
// op completed with its op code and scratch value, and the teardown that leaves no DMA
// block, no engine object and the CQP down; the engine's faults, latency and resets.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/unit/mirka_fixture.h"

namespace mirka_engine_test {
namespace {

using mirkatest::MirkaSimTest;

// Fixture for the adapter side's part of the work. The device holds raw pointers into its members:
// Dev->hmc_info to Hmc, Hmc.hmc_obj to the storage of Objects, Dev->pble_pool to Pool, and the
// pool's chunk_info to Small and Big. The setup helpers return the first failing status instead of
// asserting, so that a test can judge it; the teardown helpers use EXPECT, so that one failed step
// does not keep the later ones from running.
class MirkaEngineTest : public MirkaSimTest {
protected:
    // The HMC of the adapter side: FPM values for 128 QPs, every type's objects, the
    // static pages, the PBLE pool with one 4 KB chunk taken.
    mirka_status SetUpHmc()
    {
        Hmc = {};
        Hmc.signature = MIRKA_HMC_SIGNATURE;
        Objects.assign(MIRKA_HMC_IW_MAX, mirka_hmc_obj_info{});
        Hmc.hmc_obj = Objects.data();
        Dev->hmc_info = &Hmc;
        // The signature, the object array and Dev->hmc_info must be in place first: the sizing
        // writes its counts, sizes and bases into Objects, and the steps below read them from
        // there.
        mirka_status status = mirka_config_fpm_values(Dev, 128);
        if (status != MIRKA_SUCCESS) {
            return status;
        }
        // Each type is created as one range from index 0 over its full count. A type the sizing
        // left at 0 has nothing to back and is skipped, and FreeHmc skips it by the same test.
        for (uint32_t type = 0; type < MIRKA_HMC_IW_MAX; type++) {
            if (Objects[type].cnt == 0) {
                continue;
            }
            mirka_hmc_create_obj_info info{&Hmc, type, 0, Objects[type].cnt, 0, MIRKA_SD_TYPE_PAGED, 1};
            status = Dev->hmc_ops->create_hmc_object(Dev, &info);
            if (status != MIRKA_SUCCESS) {
                return status;
            }
        }
        // BringUp gets here before the control CQ exists, so this step has to finish without one.
        status = Dev->cqp_misc_ops->static_hmc_pages_allocated(&Cqp, 0, Dev->hmc_fn_id, true, true);
        if (status != MIRKA_SUCCESS) {
            return status;
        }
        Pool = {};
        Dev->pble_pool = &Pool;
        const uint32_t pbles = Objects[MIRKA_HMC_IW_PBLE].cnt;
        // One record per 64 PBLEs for the small chunks and per 1024 for the big ones: 4096 PBLEs
        // would give 64 and 4. The division drops a remainder. The arrays are sized and linked
        // before pf_init_pble, which works on the pool through Dev->pble_pool.
        Small.assign(pbles / 64, mirka_pble_chunk{});
        Big.assign(pbles / 1024, mirka_pble_chunk{});
        Pool.chunk_type[MIRKA_PBLE_CHUNK_256].chunk_info = Small.data();
        Pool.chunk_type[MIRKA_PBLE_CHUNK_4K].chunk_info = Big.data();
        status = Dev->hmc_ops->pf_init_pble(Dev);
        if (status != MIRKA_SUCCESS) {
            return status;
        }
        uint32_t chunk = 0;
        // The chunk's index is dropped on purpose: the chunk stays taken, so the teardown is tried
        // on a pool in use and pf_del_pble_objects has to cope with it.
        return Dev->hmc_ops->pf_alloc_pble(Dev, MIRKA_PBLE_CHUNK_4K, &chunk);
    }
    void FreeHmc()
    {
        // Deletes the same ranges SetUpHmc created, taking the counts from Objects, so Objects
        // must not be refilled in between.
        for (uint32_t type = 0; type < MIRKA_HMC_IW_MAX; type++) {
            if (Objects[type].cnt != 0) {
                mirka_hmc_del_obj_info info{&Hmc, type, 0, Objects[type].cnt, 0, 1};
                EXPECT_EQ(Dev->hmc_ops->del_hmc_object(Dev, &info), MIRKA_SUCCESS) << type;
            }
        }
        Dev->hmc_ops->pf_del_pble_objects(Dev, Dev->hmc_fn_id);
        // The SD table goes only after the objects and the pool are gone. Clearing the two
        // pointers then keeps the device from reaching into fixture members that no longer
        // describe anything live.
        mirka_free_virt_mem(Hw, &Hmc.sd_table.addr);
        Dev->pble_pool = nullptr;
        Dev->hmc_info = nullptr;
    }
    mirka_status CreateCeq()
    {
        CeqRing = Dma(64, 256);
        mirka_ceq_init_info info{CeqRing.pa, Dev, CeqRing.va, nullptr, 1, 0, 0, 0, 0, 0, 0};
        const mirka_status status = Dev->ceq_ops->ceq_init(&Ceq, &info);
        // Creation is tried only on a CEQ that initialised, and the first failure is what the
        // caller sees. No separate "done" call follows here, unlike in CreateAeq.
        return status != MIRKA_SUCCESS ? status : Dev->ceq_ops->cceq_create(&Ceq, 0);
    }
    mirka_status CreateAeq()
    {
        AeqRing = Dma(128, 256);
        mirka_aeq_init_info info{AeqRing.pa, Dev, AeqRing.va, nullptr, 1, 0, 0, 0};
        mirka_status status = Dev->aeq_ops->aeq_init(&Aeq, &info);
        // The chain stops at the first failure: a failed init skips both later calls, and a failed
        // create skips the wait for its completion.
        status = status != MIRKA_SUCCESS ? status : Dev->aeq_ops->aeq_create(&Aeq, 0, true);
        return status != MIRKA_SUCCESS ? status : Dev->aeq_ops->aeq_create_done(&Aeq);
    }
    // Bring-up in the adapter side's order.
    void BringUp()
    {
        // The order is one of need: SetUpHmc issues its requests on the CQP, and the event queues
        // come after the CCQ that reports their completions. An ASSERT that fails here leaves only
        // this function, and the calling test goes on.
        ASSERT_EQ(InitDevice(), MIRKA_SUCCESS);
        ASSERT_EQ(CreateCqp(), MIRKA_SUCCESS);
        ASSERT_EQ(SetUpHmc(), MIRKA_SUCCESS);
        ASSERT_EQ(CreateCcq(), MIRKA_SUCCESS);
        ASSERT_EQ(CreateCeq(), MIRKA_SUCCESS);
        ASSERT_EQ(CreateAeq(), MIRKA_SUCCESS);
    }
    void TearDownEngine()
    {
        // Undoes BringUp backwards, with the CQP last because the steps before it still need it.
        // The AEQ and the CEQ take two calls, the destroy request and then its completion, which
        // must be taken while the CCQ still exists.
        EXPECT_EQ(Dev->aeq_ops->aeq_destroy(&Aeq, 0, true), MIRKA_SUCCESS);
        EXPECT_EQ(Dev->aeq_ops->aeq_destroy_done(&Aeq), MIRKA_SUCCESS);
        EXPECT_EQ(Dev->ceq_ops->ceq_destroy(&Ceq, 0, true), MIRKA_SUCCESS);
        EXPECT_EQ(Dev->ceq_ops->cceq_destroy_done(&Ceq), MIRKA_SUCCESS);
        EXPECT_EQ(Dev->ccq_ops->ccq_destroy(&Ccq, 0, true), MIRKA_SUCCESS);
        // Cleared before FreeHmc, so that the HMC deletions do not find a control CQ that has
        // already been destroyed.
        Dev->ccq = nullptr;
        FreeHmc();
        EXPECT_EQ(Dev->cqp_ops->cqp_destroy(&Cqp), MIRKA_SUCCESS);
        Dev->cqp = nullptr;
    }

    mirka_hmc_info Hmc{};
    // Hmc.hmc_obj points at this storage: growing or reassigning it while the device uses the HMC
    // would leave that pointer dangling.
    std::vector<mirka_hmc_obj_info> Objects;
    mirka_pble_pool Pool{};
    // The pool's chunk_info pointers refer to these arrays, under the same rule as Objects.
    std::vector<mirka_pble_chunk> Small, Big;
    mirka_sc_ceq Ceq{};
    mirka_sc_aeq Aeq{};
    qorv_dma_mem CeqRing{}, AeqRing{};
};

TEST_F(MirkaEngineTest, BringUpAndTeardownLeaveNothingBehind)
{
    Start();
    // Counted after Start and before BringUp, so the blocks of the simulated system itself are in
    // the baseline and only the layer's own can make the last comparison fail.
    const size_t blocks = Session().Kernel.Pool.BlockCount();
    BringUp();
    std::optional<sim::SimQorvEngineView> view = Engine();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->CqpUp);
    EXPECT_TRUE(view->CcqExists);
    EXPECT_TRUE(view->Committed);
    EXPECT_EQ(DeviceRegister(0x8100), 1u);
    // Every object of types 0 to 13 lies on a page the engine finds backed.
    sim::WithQorvEngine(Session(), Function(), [&](sim::SimDeviceVisit& V, std::shared_ptr<sim::SimQorvEngine>& E) {
        // Checks the start address of each object, not just the first of a type: with a size of
        // 512, index 9 is looked up at Base + 4608, on the type's second page. The index is
        // widened first so that the product cannot overflow 32 bits.
        for (uint32_t type = 0; type < MIRKA_HMC_IW_PBLE; type++) {
            const std::optional<sim::SimQorvEngineType> layout = sim::SimQorvEngineObjectType(E, type);
            ASSERT_TRUE(layout);
            EXPECT_EQ(layout->Base, Objects[type].base) << type;
            for (uint32_t index = 0; index < Objects[type].cnt; index++) {
                EXPECT_TRUE(sim::SimQorvEngineBacked(V, E, layout->Base + uint64_t{index} * layout->Size))
                    << type << " " << index;
            }
        }
    });
    EXPECT_EQ(Objects[MIRKA_HMC_IW_QP].cnt, 128u);
    EXPECT_EQ(Objects[MIRKA_HMC_IW_CQ].cnt, 256u);
    EXPECT_GT(Counter("qorv.pe.wqe.0x1F"), 0u) << "SDs programmed";

    TearDownEngine();
    FreeAll();
    // The view is a snapshot, so it has to be fetched again to show the state after the teardown.
    view = Engine();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->CqpUp);
    EXPECT_EQ(view->Objects, 0u);
    EXPECT_EQ(DeviceRegister(0x8100), 0u);
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks);
}

TEST_F(MirkaEngineTest, EveryOpCompletesWithItsOpCodeAndScratch)
{
    Start();
    BringUp();
    // Return is the value expected in op_ret_val, 0 unless a case names another.
    struct Case {
        const char* Name;
        uint8_t Op;
        std::function<mirka_status(uint64_t)> Post;
        uint32_t Return = 0;
    };
    mirka_add_arp_cache_entry_info arp{{2, 0, 0, 0, 0, 1}, 0, 7, 0};
    mirka_apbvt_info port{4791, 1};
    mirka_local_mac_ipaddr_entry_info mac{{2, 0, 0, 0, 0, 2}, 0};
    mirka_cqp_manage_push_page_info push{3, 0, 0};
    mirka_allocate_stag_info stag{};
    stag.stag_idx = 5;
    stag.total_len = 4096;
    mirka_dealloc_stag_info dealloc{5, 0, 1};
    // The order of the cases matters, as they share one engine: the ARP query finds entry 7 added
    // just before it, the second local MAC allocation gets 1 because 0 is taken, and STag 5 is
    // allocated, queried and freed in turn. The lambdas capture by reference, so the records above
    // must outlive the loop.
    const std::vector<Case> cases = {
        {"nop", 36, [&](uint64_t S) { return Dev->cqp_misc_ops->cqp_nop(&Cqp, S, true); }},
        {"arp", 15, [&](uint64_t S) { return Dev->cqp_misc_ops->add_arp_cache_entry(&Cqp, &arp, S, true); }},
        {"arp query", 15, [&](uint64_t S) { return Dev->cqp_misc_ops->query_arp_cache_entry(&Cqp, S, 7, true); }, 1},
        {"apbvt", 35, [&](uint64_t S) { return Dev->cqp_misc_ops->manage_apbvt_entry(&Cqp, &port, S, true); }},
        {"local mac", 20, [&](uint64_t S) { return Dev->cqp_misc_ops->alloc_local_mac_ipaddr_entry(&Cqp, S, true); }},
        {"local mac again", 20,
         [&](uint64_t S) { return Dev->cqp_misc_ops->alloc_local_mac_ipaddr_entry(&Cqp, S, true); }, 1},
        {"local mac add", 14,
         [&](uint64_t S) { return Dev->cqp_misc_ops->add_local_mac_ipaddr_entry(&Cqp, &mac, S, true); }},
        {"push page", 17, [&](uint64_t S) { return Dev->cqp_misc_ops->manage_push_page(&Cqp, &push, S, true); }},
        {"stag", 9, [&](uint64_t S) { return Dev->mr_ops->alloc_stag(Dev, &stag, S, true); }},
        {"query stag", 11, [&](uint64_t S) { return Dev->mr_ops->query_stag(Dev, S, 5, true); }},
        {"dealloc stag", 13, [&](uint64_t S) { return Dev->mr_ops->dealloc_stag(Dev, &dealloc, S, true); }},
        {"pm table", 21, [&](uint64_t S) { return Dev->cqp_misc_ops->manage_hmc_pm_func_table(&Cqp, S, 0, false, true); }},
        {"profile", 45,
         [&](uint64_t S) { return Dev->cqp_misc_ops->set_hmc_resource_profile(&Cqp, S, 1, 0, true, false); }},
    };
    uint64_t scratch = 0x5C0000;
    for (const Case& c : cases) {
        // Raised before each post, so the first case carries 0x5C0001 and no two share a value: a
        // completion left over from an earlier case would show by its scratch.
        ++scratch;
        ASSERT_EQ(c.Post(scratch), MIRKA_SUCCESS) << c.Name;
        mirka_ccq_cqe_info info{};
        if (c.Op == 45) {
            continue;  // the profile's own wait took its completion
        }
        ASSERT_EQ(Dev->cqp_ops->poll_for_cqp_op_done(&Cqp, c.Op, &info), MIRKA_SUCCESS) << c.Name;
        EXPECT_EQ(info.op_code, c.Op) << c.Name;
        EXPECT_EQ(info.scratch, scratch) << c.Name;
        EXPECT_EQ(info.op_ret_val, c.Return) << c.Name;
        EXPECT_EQ(info.cqp, &Cqp) << c.Name;
    }
    // Op code 36 is 0x24. Exactly one is expected, so neither the bring-up nor another case may
    // post a NOP.
    EXPECT_EQ(Counter("qorv.pe.wqe.0x24"), 1u) << "counted by op code";
    // A live STag allocated again fails with the error bit and the engine's codes.
    ASSERT_EQ(Dev->mr_ops->alloc_stag(Dev, &stag, 1, true), MIRKA_SUCCESS);
    // Succeeds because the table's dealloc case freed STag 5. Only the status matters here, so no
    // record is passed.
    ASSERT_EQ(Dev->cqp_ops->poll_for_cqp_op_done(&Cqp, 9, nullptr), MIRKA_SUCCESS);
    mirka_ccq_cqe_info info{};
    // Posting succeeds even for a request that is bound to fail: the error comes only with the
    // completion.
    ASSERT_EQ(Dev->mr_ops->alloc_stag(Dev, &stag, 2, true), MIRKA_SUCCESS);
    EXPECT_EQ(Dev->cqp_ops->poll_for_cqp_op_done(&Cqp, 9, &info), MIRKA_ERR_CQP_COMPL_ERROR);
    EXPECT_EQ(info.error, 1);
    // The minor code repeats the op code of the failed request, here 9.
    EXPECT_EQ(info.min_err_code, 9);
    EXPECT_NE(info.maj_err_code, 0);
    TearDownEngine();
}

TEST_F(MirkaEngineTest, QueryAndCommitYieldCountsAndBases)
{
    Start([](sim::SimQorvDescription& Board) { Board.Pe.QpMax = 100; });
    ASSERT_EQ(InitDevice(), MIRKA_SUCCESS);
    ASSERT_EQ(CreateCqp(), MIRKA_SUCCESS);
    ASSERT_EQ(SetUpHmc(), MIRKA_SUCCESS);
    // 128 wanted, 100 the board's most: 100, and CQs at twice as many.
    EXPECT_EQ(Objects[MIRKA_HMC_IW_QP].cnt, 100u);
    EXPECT_EQ(Objects[MIRKA_HMC_IW_CQ].cnt, 200u);
    EXPECT_EQ(Objects[MIRKA_HMC_IW_HTE].cnt, 128u * Dev->hmc_fpm_misc.ht_multiplier) << "the power of two above 100";
    EXPECT_EQ(Objects[MIRKA_HMC_IW_APBVT_ENTRY].cnt, 1u);
    EXPECT_EQ(Objects[MIRKA_HMC_IW_APBVT_ENTRY].size, 8192u);
    EXPECT_EQ(Hmc.first_sd_index, 0u);
    uint64_t last = 0;
    for (uint32_t type = 0; type < MIRKA_HMC_IW_MAX; type++) {
        // Together the two checks prove page-aligned ranges in type order without overlap: if a
        // type ended at 51200, the next could start no lower than 53248, the next multiple of
        // 4096.
        EXPECT_EQ(Objects[type].base % 4096, 0u) << type;
        EXPECT_GE(Objects[type].base, last) << type;
        last = Objects[type].base + uint64_t{Objects[type].cnt} * Objects[type].size;
    }
    // 100 QPs take one timer unit per bucket.
    EXPECT_EQ(Objects[MIRKA_HMC_IW_TIMER].cnt, Dev->hmc_fpm_misc.timer_bucket);
    FreeHmc();
}

TEST_F(MirkaEngineTest, SizingRefusesABudgetNothingFits)
{
    Start([](sim::SimQorvDescription& Board) { Board.Pe.SdMax = 5; });
    ASSERT_EQ(InitDevice(), MIRKA_SUCCESS);
    ASSERT_EQ(CreateCqp(), MIRKA_SUCCESS);
    // The first steps of SetUpHmc by hand, since the test ends at the sizing. No object is
    // created, so clearing hmc_info is all the cleanup the HMC needs.
    Hmc.signature = MIRKA_HMC_SIGNATURE;
    Objects.assign(MIRKA_HMC_IW_MAX, mirka_hmc_obj_info{});
    Hmc.hmc_obj = Objects.data();
    Dev->hmc_info = &Hmc;
    // The logged count of SDs is above the board's 5, so the sizing gives up instead of returning
    // counts that cannot be backed.
    EXPECT_EQ(mirka_config_fpm_values(Dev, 128), MIRKA_ERR_INVALID_SIZE);
    EXPECT_TRUE(Logged("mirka_config_fpm_values: calculated sd_count[00000011] first_sd_index[0000]"));
    Dev->hmc_info = nullptr;
}

TEST_F(MirkaEngineTest, PeDoorbellField)
{
    // 1 and 2 enable the doorbell; 0 and 3 are refused with the value read.
    for (uint8_t field : {0, 1, 2, 3}) {
        // The field is part of the board's description, so each value needs a freshly started
        // system, and each pass ends with FreeAll and StopOs to make room for the next.
        Start([&](sim::SimQorvDescription& Board) { Board.Pe.Doorbell = field; });
        const mirka_status status = InitDevice();
        EXPECT_EQ(status, field == 1 || field == 2 ? MIRKA_SUCCESS : MIRKA_ERR_PE_DOORBELL_NOT_ENABLED) << int{field};
        if (status == MIRKA_SUCCESS) {
            EXPECT_EQ(Dev->db_addr, static_cast<uint8_t*>(Handle->RegisterWindow) + 0x3F0000);
            EXPECT_NE(Dev->cqp_ops, nullptr);
        } else {
            char line[80];
            std::snprintf(line, sizeof(line), "mirka_device_init: PE doorbell is not enabled in CSR val 0x%x",
                          DeviceRegister(0xBE484));
            EXPECT_TRUE(Logged(line)) << line;
            // The field sits in bits 4 and 5: a register value of 0x30 gives 3.
            EXPECT_EQ((DeviceRegister(0xBE484) >> 4) & 3, field);
            EXPECT_EQ(Dev->cqp_ops, nullptr) << "no operation tables";
        }
        FreeAll();
        StopOs();
    }
}

TEST_F(MirkaEngineTest, StuckCreationTimesOutWithTheEngineCodes)
{
    Start();
    ASSERT_EQ(InitDevice(), MIRKA_SUCCESS);
    // The fault is good for one creation: the first CreateCqp uses it up, and the second, at the
    // end, runs normally.
    Session().Host.Faults.QorvPeStuck = 1;
    const size_t blocks = Session().Kernel.Pool.BlockCount();
    const uint64_t before = Now();
    EXPECT_EQ(CreateCqp(), MIRKA_ERR_TIMEOUT);
    // 100001 tries of 10 µs, in nanoseconds: 1,000,010,000, a little over one second on the
    // simulated clock.
    EXPECT_GE(Now() - before, 100001ull * 10 * 1000) << "the whole budget waited";
    EXPECT_EQ(MajorError, 0x8010);
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks + 2) << "ring and context only: the SD buffer freed";
    EXPECT_EQ(Counter("faults.qorv_pe_stuck"), 1u);
    EXPECT_EQ(CreateCqp(), MIRKA_SUCCESS) << "the next creation comes up";
}

TEST_F(MirkaEngineTest, InjectedErrorsAndLatency)
{
    Start([](sim::SimQorvDescription& Board) { Board.Pe.LatencyUs = 50; });
    ASSERT_EQ(InitDevice(), MIRKA_SUCCESS);
    ASSERT_EQ(CreateCqp(), MIRKA_SUCCESS);
    // Before the CCQ: a NOP waited for on the tail register, 50 µs after the doorbell.
    const uint32_t tail = DeviceRegister(0x8080);
    const uint64_t before = Now();
    ASSERT_EQ(Dev->cqp_misc_ops->cqp_nop(&Cqp, 0, true), MIRKA_SUCCESS);
    // The tail is read before the NOP is posted, as the wait looks for a change from it. The mask
    // keeps the index and drops the error flag in bit 31.
    ASSERT_EQ(mirka_cqp_poll_registers(&Cqp, tail & 0x7FF, 100), MIRKA_SUCCESS);
    EXPECT_GE(Now() - before, 50000u);
    // A failed WQE sets the tail register's error bit; the register wait reads the codes,
    // which acknowledges the error.
    Session().Host.Faults.QorvPeError = 1;
    // Only describes the device's own query buffer, so there is nothing to free here.
    qorv_dma_mem query{Dev->fpm_query_buf, Dev->fpm_query_buf_pa, 128};
    // Waits on the registers, since this test never creates a control CQ to poll.
    EXPECT_EQ(Dev->cqp_misc_ops->query_fpm_values(&Cqp, 0, Dev->hmc_fn_id, &query, true, MIRKA_CQP_WAIT_POLL_REGS),
              MIRKA_ERR_CQP_COMPL_ERROR);
    // The major code is in the upper half, 0x800F, and the minor code in the lower, 0x20, which is
    // op 32.
    EXPECT_EQ(DeviceRegister(0x8880), 0x800F0020u) << "the injected fault's code, op 32";
    EXPECT_EQ(DeviceRegister(0x8080) & 0x80000000u, 0u);
    // An error nobody read stands, and the waiting requests stop on it unposted.
    Session().Host.Faults.QorvPeError = 1;
    // The post itself reports success. Nothing waits for this NOP, so its error bit stays set for
    // the next request to meet.
    ASSERT_EQ(Dev->cqp_misc_ops->cqp_nop(&Cqp, 0, true), MIRKA_SUCCESS);
    KelDelayMicroseconds(100);  // past the engine's latency
    EXPECT_NE(DeviceRegister(0x8080) & 0x80000000u, 0u);
    const uint64_t queries = Counter("qorv.pe.wqe.0x20");
    EXPECT_EQ(Dev->cqp_misc_ops->query_fpm_values(&Cqp, 0, Dev->hmc_fn_id, &query, true, MIRKA_CQP_WAIT_POLL_REGS),
              MIRKA_ERR_CQP_COMPL_ERROR)
        << "nothing posted while the error stands";
    EXPECT_EQ(Counter("qorv.pe.wqe.0x20"), queries);
}

TEST_F(MirkaEngineTest, ResetsDropTheEngine)
{
    struct Case {
        const char* Name;
        uint32_t Register;
        uint32_t Value;
    };
    const Case cases[] = {{"PF reset", 0x92400, 1}, {"core reset", 0xB8190, 1}, {"global reset", 0xB8190, 2}};
    for (const Case& c : cases) {
        Start();
        ASSERT_EQ(InitDevice(), MIRKA_SUCCESS);
        ASSERT_EQ(CreateCqp(), MIRKA_SUCCESS);
        // Shows the CQP up first, so that the engine's absence below can only come from the reset.
        ASSERT_TRUE(Engine() && Engine()->CqpUp) << c.Name;
        SetDeviceRegister(c.Register, c.Value);
        // A reset removes the engine altogether, whereas an orderly teardown leaves one that
        // reports its CQP down.
        EXPECT_FALSE(Engine()) << c.Name;
        EXPECT_EQ(DeviceRegister(0x8100), 0u) << c.Name;
        // No cqp_destroy here: the engine is gone, and only the memory is left to give back.
        FreeAll();
        StopOs();
    }
}

}  // namespace
}  // namespace mirka_engine_test
