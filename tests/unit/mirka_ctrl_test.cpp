// The `mirka` OS glue, device and control QP on a fake module-5 device whose registers and
// DMA memory the test holds: memory statuses, the bounded print and lists; the CQP's
// sizes, host context, ring and valid bit, creation and destruction by the status
// register, the completion wait on the control CQ and the tail-register wait; a VF device
// and its virtual-channel requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/mirka_fixture.h"

namespace mirka_ctrl_test {
namespace {

using mirkatest::SetWord;
using mirkatest::Word;

class MirkaCtrlTest : public mirkatest::MirkaFakeTest {
protected:
    // A control CQ on plain memory, registered as the device's.
    void MakeCcq(uint32_t Entries = 8)
    {
        CcqRing = Block(uint64_t{Entries} * 32, 128);
        CcqShadow = Block(64, 64);
        mirka_ccq_init_info info{};
        info.cq_base = static_cast<uint8_t*>(CcqRing.va);
        info.shadow_area = CcqShadow.va;
        info.dev = &Dev;
        info.num_elem = Entries;
        ASSERT_EQ(mirka_sc_ccq_init(&Ccq, &info), MIRKA_SUCCESS);
    }
    // A CCQ entry as the engine writes it, for the WQE at Index.
    void PutCcqe(uint32_t Slot, uint32_t Index, bool Error = false, uint32_t Codes = 0, uint8_t Valid = 1)
    {
        void* entry = static_cast<uint8_t*>(CcqRing.va) + 32 * Slot;
        SetWord(entry, 1, reinterpret_cast<uint64_t>(&Cqp));
        SetWord(entry, 2, 0x77);
        SetWord(entry, 3, Codes | uint64_t{Index} << 32 | (Error ? 1ull << 55 : 0) | uint64_t{Valid} << 63);
    }
    // Takes a WQE and gives it an op code, as a builder would.
    void TakeWqe(uint8_t Op, uint64_t Scratch)
    {
        void* wqe = mirka_sc_cqp_get_next_send_wqe(&Cqp, Scratch);
        ASSERT_NE(wqe, nullptr);
        SetWord(wqe, 3, uint64_t{Op} << 32 | uint64_t{Cqp.polarity} << 63);
    }

    mirka_sc_cq Ccq{};
    qorv_dma_mem CcqRing{}, CcqShadow{};
};

// ======================================================================== OS glue

TEST_F(MirkaCtrlTest, MemoryStatuses)
{
    qorv_dma_mem mem{};
    EXPECT_EQ(mirka_allocate_dma_mem(&Hw, &mem, 0, 4096), MIRKA_ERR_PARAM);
    Fake.DmaFailAfter = 0;
    EXPECT_EQ(mirka_allocate_dma_mem(&Hw, &mem, 4096, 4096), MIRKA_ERR_NO_MEMORY);
    Fake.DmaFailAfter = -1;
    ASSERT_EQ(mirka_allocate_dma_mem(&Hw, &mem, 4096, 4096), MIRKA_SUCCESS);
    EXPECT_EQ(mirka_free_dma_mem(&Hw, &mem), MIRKA_SUCCESS);
    EXPECT_EQ(mem.va, nullptr);
    mirka_hw orphan{};
    EXPECT_EQ(mirka_free_dma_mem(&orphan, &mem), MIRKA_ERR_PARAM) << "no adapter";
    qorv_virt_mem plain{};
    EXPECT_EQ(mirka_allocate_virt_mem(&Hw, &plain, 0), MIRKA_ERR_PARAM);
    ASSERT_EQ(mirka_allocate_virt_mem(&Hw, &plain, 64), MIRKA_SUCCESS);
    EXPECT_EQ(static_cast<uint8_t*>(plain.va)[63], 0) << "zeroed";
    EXPECT_EQ(mirka_free_virt_mem(&Hw, &plain), MIRKA_SUCCESS);
}

TEST_F(MirkaCtrlTest, DebugPrintIsBoundedAndVerbatim)
{
    const std::string long_text(600, 'x');
    mirka_debug_print(&Dev, 0x4, "%s", long_text.c_str());
    EXPECT_TRUE(Fake.Logged(std::string(499, 'x')));
    EXPECT_FALSE(Fake.Logged(std::string(500, 'x')));
    mirka_debug_print(&Dev, 0x100, "%s\n", "100%s done");
    EXPECT_TRUE(Fake.Logged("100%s done"));
}

TEST_F(MirkaCtrlTest, ListsKeepTheirOrder)
{
    mirka_list_head head{};
    mirka_init_list_head(&head);
    EXPECT_TRUE(mirka_list_empty(&head));
    EXPECT_EQ(mirka_remove_list_head(&head), nullptr);
    EXPECT_EQ(head.next, &head);
    mirka_list_head entries[3]{};
    for (mirka_list_head& entry : entries) {
        mirka_list_add_tail(&head, &entry);
    }
    for (mirka_list_head& entry : entries) {
        EXPECT_EQ(mirka_remove_list_head(&head), &entry);
        EXPECT_EQ(entry.next, nullptr);
    }
    EXPECT_TRUE(mirka_list_empty(&head));
    EXPECT_EQ(mirka_cqp_sds_cmd(&Dev, nullptr), MIRKA_ERR_BAD_PTR) << "no control QP to post the update on";
    EXPECT_EQ(mirka_vf_wait_vchnl_resp(&Dev), MIRKA_SUCCESS);
}

// ======================================================================== the control QP

TEST_F(MirkaCtrlTest, CqpSizes)
{
    InitDevice();
    struct Case {
        uint32_t Size;
        mirka_status Status;
        uint32_t Encoded;
    };
    const Case cases[] = {{4, MIRKA_SUCCESS, 1},          {2048, MIRKA_SUCCESS, 10},       {8, MIRKA_SUCCESS, 2},
                          {2, MIRKA_ERR_INVALID_SIZE, 0}, {12, MIRKA_ERR_INVALID_SIZE, 0}, {3000, MIRKA_ERR_INVALID_SIZE, 0},
                          {4096, MIRKA_ERR_INVALID_SIZE, 0}};
    for (const Case& c : cases) {
        mirka_sc_cqp cqp{};
        mirka_cqp_init_info info{};
        info.dev = &Dev;
        info.sq_size = c.Size;
        EXPECT_EQ(mirka_sc_cqp_init(&cqp, &info), c.Status) << c.Size;
        if (c.Status == MIRKA_SUCCESS) {
            EXPECT_EQ(cqp.hw_sq_size, c.Encoded) << c.Size;
        }
    }
    EXPECT_EQ(mirka_get_encoded_wqe_size(4, 0), 0);
    EXPECT_EQ(mirka_get_encoded_wqe_size(8, 0), 1);
}

TEST_F(MirkaCtrlTest, RingHandsOutSizeMinusOneAndFlipsTheValidBit)
{
    InitDevice();
    InitCqp(4);
    for (uint64_t scratch : {10, 11, 12}) {
        ASSERT_NE(mirka_sc_cqp_get_next_send_wqe(&Cqp, scratch), nullptr);
    }
    EXPECT_EQ(Cqp.polarity, 1) << "the first pass writes valid 1";
    EXPECT_EQ(Scratch[2], 12u);
    EXPECT_EQ(mirka_sc_cqp_get_next_send_wqe(&Cqp, 13), nullptr);
    EXPECT_TRUE(Fake.Logged("mirka_sc_cqp_get_next_send_wqe: ring is full head 3 tail 0 size 4"));
    mirka_ring_move_tail(Cqp.sq_ring, 3);
    SetWord(Ring.va, 0, 0xFF);
    ASSERT_NE(mirka_sc_cqp_get_next_send_wqe(&Cqp, 14), nullptr);
    EXPECT_EQ(Cqp.polarity, 1) << "index 3";
    ASSERT_EQ(mirka_sc_cqp_get_next_send_wqe(&Cqp, 15), WqeAt(0));
    EXPECT_EQ(Cqp.polarity, 0) << "index 0 again: the second pass";
    EXPECT_EQ(Word(WqeAt(0), 0), 0u) << "cleared when taken";
    ASSERT_EQ(mirka_sc_cqp_post_sq(&Cqp), MIRKA_SUCCESS);
    EXPECT_EQ(Fake.Registers[0x8000], 1u) << "the head after the last WQE";
}

TEST_F(MirkaCtrlTest, CreateWritesTheHostContextAndWaitsForTheStatus)
{
    InitDevice();
    InitCqp(8);
    mirka_free_dma_mem(&Hw, &Cqp.sdbuf);
    Cqp.struct_ver = 2;
    Cqp.hmc_profile = 5;
    Cqp.enabled_vf_count = 3;
    Fake.Registers[0x8100] = 1;
    Fake.Writes.clear();
    ASSERT_EQ(mirka_sc_cqp_create(&Cqp, true, nullptr, nullptr), MIRKA_SUCCESS);
    EXPECT_EQ(Word(HostContext.va, 0), 2u << 8 | 2u << 24 | 0x2u);
    EXPECT_EQ(Word(HostContext.va, 1), Ring.pa);
    EXPECT_EQ(Word(HostContext.va, 2), 5u | 3ull << 32);
    EXPECT_EQ(Word(HostContext.va, 3), reinterpret_cast<uint64_t>(&Cqp));
    ASSERT_GE(Fake.Writes.size(), 2u);
    EXPECT_EQ(Fake.Writes[0], std::make_pair(0x8200u, static_cast<uint32_t>(HostContext.pa >> 32)));
    EXPECT_EQ(Fake.Writes[1], std::make_pair(0x8180u, static_cast<uint32_t>(HostContext.pa)));
    EXPECT_EQ(Cqp.process_cqp_sds, &mirka_update_sds_noccq);
    // Down: the status never drops, -27 after the budget, the SD buffer freed anyway.
    const size_t live = Fake.DmaLive.size();
    const uint64_t before = KelGetTimeNanoseconds();
    EXPECT_EQ(mirka_sc_cqp_destroy(&Cqp), MIRKA_ERR_TIMEOUT);
    EXPECT_GE(KelGetTimeNanoseconds() - before, 100001ull * 10000);
    EXPECT_EQ(Fake.DmaLive.size(), live - 1);
    Fake.Registers[0x8100] = 0;
    Fake.Registers[0x8880] = 0x12345678;
    uint16_t major = 0, minor = 0;
    EXPECT_EQ(mirka_sc_cqp_create(&Cqp, false, &major, &minor), MIRKA_ERR_TIMEOUT);
    EXPECT_EQ(major, 0x1234);
    EXPECT_EQ(minor, 0x5678);
    EXPECT_EQ(Fake.DmaLive.size(), live - 1) << "the SD buffer freed after the time-out";
    EXPECT_EQ(mirka_sc_cqp_destroy(&Cqp), MIRKA_SUCCESS);
}

TEST_F(MirkaCtrlTest, CompletionWaitOnTheControlCq)
{
    InitDevice();
    InitCqp(8);
    MakeCcq();
    TakeWqe(MIRKA_CQP_OP_CREATE_CEQ, 0xAA);
    TakeWqe(MIRKA_CQP_OP_NOP, 0xBB);
    // Another op's entry is consumed at once, without a wait; the wanted one stops it.
    PutCcqe(0, 0);
    PutCcqe(1, 1);
    const uint64_t before = KelGetTimeNanoseconds();
    mirka_ccq_cqe_info info{};
    ASSERT_EQ(mirka_sc_poll_for_cqp_op_done(&Cqp, MIRKA_CQP_OP_NOP, &info), MIRKA_SUCCESS);
    EXPECT_EQ(KelGetTimeNanoseconds(), before) << "no delay";
    EXPECT_TRUE(Fake.Logged("opcode mismatch for my op code 0x24, returned opcode 16"));
    EXPECT_EQ(info.scratch, 0xBBu);
    EXPECT_EQ(info.op_ret_val, 0x77u);
    EXPECT_EQ(Cqp.sq_ring.tail, 2u) << "each entry frees its slot";
    EXPECT_EQ(Word(CcqShadow.va, 0), 2u);
    // An error entry ends the wait for any op code.
    TakeWqe(MIRKA_CQP_OP_CREATE_AEQ, 0xCC);
    PutCcqe(2, 2, true, 0x8001 << 16 | 0x19);
    info = {};
    info.maj_err_code = 0xFFFF;
    EXPECT_EQ(mirka_sc_poll_for_cqp_op_done(&Cqp, MIRKA_CQP_OP_NOP, &info), MIRKA_ERR_CQP_COMPL_ERROR);
    EXPECT_EQ(info.error, 1);
    EXPECT_EQ(info.maj_err_code, 0x8001);
    EXPECT_EQ(info.min_err_code, 0x19);
    // Nothing: -27 after 100001 tries, the caller's record untouched.
    mirka_ccq_cqe_info untouched{};
    untouched.scratch = 0x5EED;
    const uint64_t start = KelGetTimeNanoseconds();
    EXPECT_EQ(mirka_sc_poll_for_cqp_op_done(&Cqp, MIRKA_CQP_OP_NOP, &untouched), MIRKA_ERR_TIMEOUT);
    EXPECT_EQ(untouched.scratch, 0x5EEDu);
    EXPECT_GE(KelGetTimeNanoseconds() - start, 100001ull * 10000);
}

TEST_F(MirkaCtrlTest, ControlCqEntries)
{
    InitDevice();
    InitCqp(4);
    MakeCcq(4);
    TakeWqe(MIRKA_CQP_OP_NOP, 1);
    mirka_ccq_cqe_info info{};
    info.maj_err_code = 0xABCD;
    // Without the error bit the major code is left as the caller set it.
    PutCcqe(0, 0, false, 0x0005);
    ASSERT_EQ(mirka_sc_ccq_get_cqe_info(&Ccq, &info), MIRKA_SUCCESS);
    EXPECT_EQ(info.maj_err_code, 0xABCD);
    EXPECT_EQ(info.min_err_code, 5);
    // An entry whose WQE index lies beyond the CQP ring is bad and stays.
    PutCcqe(1, 4);
    EXPECT_EQ(mirka_sc_ccq_get_cqe_info(&Ccq, &info), MIRKA_ERR_BAD_PTR);
    EXPECT_EQ(Ccq.cq_uk.cq_ring.head, 1u);
    // So does one whose CQP fails its signature.
    void* entry = static_cast<uint8_t*>(CcqRing.va) + 32;
    uint32_t stranger = 0;
    SetWord(entry, 1, reinterpret_cast<uint64_t>(&stranger));
    SetWord(entry, 3, 1ull << 63);
    EXPECT_EQ(mirka_sc_ccq_get_cqe_info(&Ccq, &info), MIRKA_ERR_BAD_PTR);
    EXPECT_EQ(Ccq.cq_uk.cq_ring.head, 1u);
    // Two arms move the sequence number by 2.
    mirka_sc_ccq_arm(&Ccq);
    mirka_sc_ccq_arm(&Ccq);
    EXPECT_EQ((Word(CcqShadow.va, 4) >> 16) & 3, 2u);
    EXPECT_NE(Word(CcqShadow.va, 4) & 1ull << 14, 0u);
}

TEST_F(MirkaCtrlTest, TailRegisterWait)
{
    InitDevice();
    InitCqp(4);
    EXPECT_EQ(mirka_cqp_poll_registers(&Cqp, 0, 0), MIRKA_ERR_TIMEOUT);
    Fake.Registers[0x8080] = 0x80000001;
    EXPECT_EQ(mirka_cqp_poll_registers(&Cqp, 0, 10), MIRKA_ERR_CQP_COMPL_ERROR);
    Fake.Registers[0x8080] = 0;
    EXPECT_EQ(mirka_cqp_poll_registers(&Cqp, 0, 10), MIRKA_ERR_TIMEOUT);
    Fake.Registers[0x8080] = 1;
    EXPECT_EQ(mirka_cqp_poll_registers(&Cqp, 0, 10), MIRKA_SUCCESS);
    EXPECT_EQ(Cqp.sq_ring.tail, 1u);
}

TEST_F(MirkaCtrlTest, RegisterPreset)
{
    InitDevice();
    Fake.Registers[0x1E2400] = 0xFFFFFFFF;
    Fake.Registers[0xAC580] = 0xABCDEFFF;
    mirka_pe_register_preset(&Dev);
    EXPECT_EQ(Fake.Registers[0x1E4640], 0x8u);
    EXPECT_EQ(Fake.Registers[0x1E2400], 0xFFFFF00Bu);
    EXPECT_EQ(Fake.Registers[0xAC580], 0xABC00800u);
    EXPECT_EQ(Fake.Registers[0xAC834], 0x200u);
    EXPECT_EQ(Fake.Registers[0x1C0980], 0xFFu);
}

// ======================================================================== a VF device

// The PF end of a channel that answers at once: the version, then HMC function 0x21.
struct Channel {
    static Channel*& Current()
    {
        static Channel* channel = nullptr;
        return channel;
    }
    std::vector<std::vector<uint8_t>> Sent;
    int16_t Code = 0;
    uint16_t ExtraLength = 0;  // added to every answer's length
    static mirka_status Send(mirka_sc_dev* Dev, uint32_t, uint8_t* Message, uint16_t Length)
    {
        Channel& self = *Current();
        self.Sent.emplace_back(Message, Message + Length);
        mirka_vchnl_op_buf request;
        std::memcpy(&request, Message, Length);
        mirka_vchnl_resp_buf answer{};
        answer.iw_chnl_op_ctx = request.iw_chnl_op_ctx;
        answer.iw_op_ret_code = self.Code;
        uint16_t payload = 0;
        if (request.iw_op_code == MIRKA_VCHNL_OP_GET_VER) {
            payload = 4;
        } else if (request.iw_op_code == MIRKA_VCHNL_OP_GET_HMC_FCN) {
            payload = 2;
            answer.iw_chnl_buf[0] = 0x21;
        }
        answer.iw_chnl_buf_len = static_cast<uint16_t>(16 + payload + self.ExtraLength);
        return mirka_vchnl_recv_vf(Dev, 0, reinterpret_cast<uint8_t*>(&answer), answer.iw_chnl_buf_len);
    }
};

TEST_F(MirkaCtrlTest, VfDevice)
{
    std::vector<uint8_t> window(0x20000);  // BAR 0 as the layer sees it
    uint8_t* bar0 = window.data();
    Fake.Registers[0xBE484] = 0;  // a VF never reads it
    mirka_device_init_info info{};
    info.hw = &Hw;
    info.bar0 = bar0;
    info.hmc_fn_id = 3;
    // Without a send function the VF has no channel: refused, never called.
    EXPECT_EQ(mirka_device_init(&Dev, &info), MIRKA_ERR_NOT_READY);
    EXPECT_EQ(Dev.db_addr, bar0 + 0x10000);
    Channel channel;
    Channel::Current() = &channel;
    info.vchnl_send = Channel::Send;
    Dev = {};
    ASSERT_EQ(mirka_device_init(&Dev, &info), MIRKA_SUCCESS);
    EXPECT_EQ(Dev.hmc_fn_id, 0x21);
    EXPECT_EQ(Dev.vchnl_recv, &mirka_vchnl_recv_vf);
    ASSERT_EQ(channel.Sent.size(), 2u);
    EXPECT_EQ(channel.Sent[0].size(), 17u);
    EXPECT_EQ(channel.Sent[1][0], MIRKA_VCHNL_OP_GET_HMC_FCN);
    EXPECT_TRUE(Fake.Logged("mirka_device_init Get HMC function rc = 0x0, hmc fcn is 33"));
    // A VF creates HMC objects through its PF: a range of 28 bytes.
    mirka_hmc_obj_info objects[MIRKA_HMC_IW_MAX]{};
    objects[MIRKA_HMC_IW_QP].cnt = 8;
    mirka_hmc_info hmc{};
    hmc.hmc_obj = objects;
    mirka_hmc_create_obj_info create{&hmc, MIRKA_HMC_IW_QP, 2, 4, 0, MIRKA_SD_TYPE_PAGED, 0};
    channel.Code = -7;
    channel.ExtraLength = 1;  // the PF's status answer is a byte longer than expected
    EXPECT_EQ(mirka_sc_create_hmc_obj(&Dev, &create), -7) << "the answer's code";
    EXPECT_EQ(channel.Sent.back().size(), 28u);
    EXPECT_TRUE(Fake.Logged("mirka_vchnl_recv_vf: error length on response, Got 17, expected 0"));
    // An answer for no request in flight is dropped.
    mirka_vchnl_resp_buf stale{};
    stale.iw_chnl_op_ctx = 0x1234;
    EXPECT_EQ(mirka_vchnl_recv_vf(&Dev, 0, reinterpret_cast<uint8_t*>(&stale), 16), MIRKA_ERR_PARAM);
    EXPECT_EQ(mirka_vchnl_recv_vf(&Dev, 0, reinterpret_cast<uint8_t*>(&stale), 8), MIRKA_ERR_PARAM);
    Channel::Current() = nullptr;
}

}  // namespace
}  // namespace mirka_ctrl_test
