// The fixtures of the `mirka` layer's tests. On plain DMA blocks: a fake module-5 device
// (its registers a map the test reads and writes as the hardware, DMA memory from the
// heap) with the module context the layer's glue finds through the adapter, the device
// record and a control QP on it, and a recorded SD-update hook. On the simulated engine:
// a module-5 PF of the demo host on a PE board in diagnostic-driver mode, brought up
// through KelInitializeAdapter, whose `mirka_sc_dev` the layer runs on in its calling order.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "adapters/module5/mirka_type.h"
#include "adapters/module5/qorv_i.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_engine.h"
#include "tests/unit/qorv_fake_device.h"
#include "tests/unit/qorv_module_fixture.h"

namespace mirkatest {

// A word of plain memory (the plain-block tests' DMA memory is the heap's).
inline uint64_t Word(const void* Base, uint32_t Qword)
{
    uint64_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(Base) + 8 * Qword, sizeof(value));
    return value;
}
inline void SetWord(void* Base, uint32_t Qword, uint64_t Value)
{
    std::memcpy(static_cast<uint8_t*>(Base) + 8 * Qword, &Value, sizeof(Value));
}

// The SD updates the CQP's hook was handed, and what it answers.
struct SdLog {
    std::vector<mirka_update_sds_info> Requests;
    mirka_status Answer = MIRKA_SUCCESS;
    static SdLog*& Current()
    {
        static SdLog* log = nullptr;
        return log;
    }
    static mirka_status Hook(mirka_sc_dev*, mirka_update_sds_info* Info)
    {
        Current()->Requests.push_back(*Info);
        return Current()->Answer;
    }
};

class MirkaFakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Context = static_cast<qorv_module_context*>(std::calloc(1, sizeof(qorv_module_context)));
        Context->hw.adapter = Fake.Adapter;
        Fake.Adapter->ModuleContext = Context;
        Hw.adapter = Fake.Adapter;
        Fake.Registers[0xBE484] = 0x20;  // PE doorbell enabled
        SdLog::Current() = &Sds;
    }
    void TearDown() override
    {
        SdLog::Current() = nullptr;
        Fake.Adapter->ModuleContext = nullptr;
        std::free(Context);
    }

    qorv_dma_mem Block(uint64_t Size, uint32_t Alignment = 4096)
    {
        qorv_dma_mem mem{};
        EXPECT_EQ(mirka_allocate_dma_mem(&Hw, &mem, Size, Alignment), MIRKA_SUCCESS);
        std::memset(mem.va, 0, Size);
        Blocks.push_back(mem);
        return mem;
    }

    // The device initialised as a PF with the given HMC function, FPM buffers of its own.
    void InitDevice(uint8_t HmcFnId = 0)
    {
        const qorv_dma_mem query = Block(MIRKA_FPM_BUFFER_SIZE);
        const qorv_dma_mem commit = Block(MIRKA_FPM_BUFFER_SIZE);
        mirka_device_init_info info{};
        info.fpm_query_buf_pa = query.pa;
        info.fpm_query_buf = static_cast<uint64_t*>(query.va);
        info.fpm_commit_buf_pa = commit.pa;
        info.fpm_commit_buf = static_cast<uint64_t*>(commit.va);
        info.hw = &Hw;
        info.hmc_fn_id = HmcFnId;
        info.is_pf = 1;
        ASSERT_EQ(mirka_device_init(&Dev, &info), MIRKA_SUCCESS);
    }

    // A control QP of Size WQEs on the device, not created in the hardware; the SD buffer
    // allocated as creation would, and the SD-update hook recorded.
    void InitCqp(uint32_t Size = 4)
    {
        Ring = Block(uint64_t{Size} * MIRKA_CQP_WQE_SIZE, 128);
        HostContext = Block(64, 128);
        Scratch.assign(Size, 0);
        mirka_cqp_init_info info{};
        info.host_ctx_pa = HostContext.pa;
        info.host_ctx = HostContext.va;
        info.sq_pa = Ring.pa;
        info.sq = static_cast<mirka_cqp_quanta*>(Ring.va);
        info.dev = &Dev;
        info.scratch_array = Scratch.data();
        info.sq_size = Size;
        ASSERT_EQ(mirka_sc_cqp_init(&Cqp, &info), MIRKA_SUCCESS);
        ASSERT_EQ(mirka_allocate_dma_mem(&Hw, &Cqp.sdbuf, MIRKA_CQP_SD_BUFFER_SIZE, MIRKA_CQP_SD_BUFFER_ALIGNMENT),
                  MIRKA_SUCCESS);
        Cqp.process_cqp_sds = SdLog::Hook;
    }

    // The WQE at a ring index, and its header.
    const void* WqeAt(uint32_t Index) const { return static_cast<const uint8_t*>(Ring.va) + 64 * Index; }
    uint64_t HeaderAt(uint32_t Index) const { return Word(WqeAt(Index), 3); }

    qorvtest::FakeDevice Fake;
    qorv_module_context* Context = nullptr;
    mirka_hw Hw{};
    mirka_sc_dev Dev{};
    mirka_sc_cqp Cqp{};
    qorv_dma_mem Ring{};
    qorv_dma_mem HostContext{};
    std::vector<uint64_t> Scratch;
    std::vector<qorv_dma_mem> Blocks;
    SdLog Sds;
};

// ---- on the simulated engine ----

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;

class MirkaSimTest : public qorvtest::QorvModuleTest {
protected:
    void Start(const std::function<void(sim::SimQorvDescription&)>& Change = {})
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) {
            Board.Pe.Doorbell = 2;
            if (Change) {
                Change(Board);
            }
        });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
        Dev = _KelQorvGetContext(Handle)->module.rdma_device;
        ASSERT_NE(Dev, nullptr);
        Hw = Dev->hw;
    }
    void TearDown() override
    {
        FreeAll();
        QorvModuleTest::TearDown();
    }

    qorv_dma_mem Dma(uint64_t Size, uint32_t Alignment)
    {
        qorv_dma_mem mem{};
        EXPECT_EQ(mirka_allocate_dma_mem(Hw, &mem, Size, Alignment), MIRKA_SUCCESS);
        KelKMemset(mem.va, 0, static_cast<uint32_t>(Size));
        Owned.push_back(mem);
        return mem;
    }
    void Free(qorv_dma_mem& Mem)
    {
        for (auto it = Owned.begin(); it != Owned.end(); ++it) {
            if (it->va == Mem.va) {
                mirka_free_dma_mem(Hw, &*it);
                Owned.erase(it);
                break;
            }
        }
        Mem = {};
    }
    void FreeAll()
    {
        for (qorv_dma_mem& mem : Owned) {
            mirka_free_dma_mem(Hw, &mem);
        }
        Owned.clear();
    }

    // The device of the PF initialised as the adapter side does.
    mirka_status InitDevice()
    {
        Query = Dma(MIRKA_FPM_BUFFER_SIZE, 4);
        Commit = Dma(MIRKA_FPM_BUFFER_SIZE, 4);
        mirka_device_init_info info{};
        info.fpm_query_buf_pa = Query.pa;
        info.fpm_query_buf = static_cast<uint64_t*>(Query.va);
        info.fpm_commit_buf_pa = Commit.pa;
        info.fpm_commit_buf = static_cast<uint64_t*>(Commit.va);
        info.hw = Hw;
        info.bar0 = static_cast<uint8_t*>(Handle->RegisterWindow);
        info.hmc_fn_id = _KelQorvGetContext(Handle)->hw.pf_id;
        info.is_pf = 1;
        return mirka_device_init(Dev, &info);
    }
    // The CQP of 4 WQEs initialised and created.
    mirka_status CreateCqp(uint32_t Size = 4)
    {
        CqpRing = Dma(uint64_t{Size} * MIRKA_CQP_WQE_SIZE, 128);
        CqpContext = Dma(64, 128);
        CqpScratch.assign(Size, 0);
        mirka_cqp_init_info info{};
        info.host_ctx_pa = CqpContext.pa;
        info.host_ctx = CqpContext.va;
        info.sq_pa = CqpRing.pa;
        info.sq = static_cast<mirka_cqp_quanta*>(CqpRing.va);
        info.dev = Dev;
        info.scratch_array = CqpScratch.data();
        info.sq_size = Size;
        const mirka_status status = Dev->cqp_ops->cqp_init(&Cqp, &info);
        if (status != MIRKA_SUCCESS) {
            return status;
        }
        return Dev->cqp_ops->cqp_create(&Cqp, false, &MajorError, &MinorError);
    }
    // The control CQ of Entries 64-byte entries, created and waited for.
    mirka_status CreateCcq(uint32_t Entries = 4)
    {
        CcqRing = Dma(uint64_t{Entries} * 64, 128);
        CcqShadow = Dma(64, 128);
        mirka_ccq_init_info info{};
        info.cq_pa = CcqRing.pa;
        info.cq_base = static_cast<uint8_t*>(CcqRing.va);
        info.shadow_area_pa = CcqShadow.pa;
        info.shadow_area = CcqShadow.va;
        info.dev = Dev;
        info.num_elem = Entries;
        info.avoid_mem_cflct = 1;
        info.pbl_chunk_size = 1;
        const mirka_status status = Dev->ccq_ops->ccq_init(&Ccq, &info);
        return status != MIRKA_SUCCESS ? status : Dev->ccq_ops->ccq_create(&Ccq, 0, true, true);
    }

    // The engine's view of its state.
    std::optional<sim::SimQorvEngineView> Engine()
    {
        std::optional<sim::SimQorvEngineView> view;
        sim::WithQorvEngine(Session(), Function(), [&](sim::SimDeviceVisit&, std::shared_ptr<sim::SimQorvEngine>& E) {
            view = sim::SimQorvEngineState(E);
        });
        return view;
    }
    uint64_t Now() const { return KelGetTimeNanoseconds(); }

    mirka_sc_dev* Dev = nullptr;
    mirka_hw* Hw = nullptr;
    std::vector<qorv_dma_mem> Owned;
    qorv_dma_mem Query{}, Commit{}, CqpRing{}, CqpContext{}, CcqRing{}, CcqShadow{};
    std::vector<uint64_t> CqpScratch;
    mirka_sc_cqp Cqp{};
    mirka_sc_cq Ccq{};
    uint16_t MajorError = 0, MinorError = 0;
};

}  // namespace mirkatest
