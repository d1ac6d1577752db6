// The `uvo` control path on a fake device: the register mailbox step by step (words
// written, start bit, poll, reply, the owner's stamp untouched, busy retry, time-out,
// two-phase reply, Tools-queue hold released on every exit), the DMA admin queue (ring,
// doorbell, write-back, bounds), the receive queue, and the OS glue's bounded output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module7/uvo_controlq.h"
#include "tests/unit/uvo_fake_device.h"

namespace uvo_controlq_test {
namespace {

using uvotest::FakeDevice;

// The adapter module's Tools-queue services, counted; each can be told to fail.
struct ToolsQ {
    int Acquired = 0;
    int Released = 0;
    int ResetChecks = 0;
    KEL_STATUS AcquireStatus = KEL_SUCCESS;
    KEL_STATUS ReleaseStatus = KEL_SUCCESS;
};
ToolsQ* Tools = nullptr;
const uvo_module_ops TOOLS_OPS = {
    [](uvo_hw*) {
        Tools->Acquired++;
        return Tools->AcquireStatus;
    },
    [](uvo_hw*) {
        Tools->Released++;
        return Tools->ReleaseStatus;
    },
    [](uvo_hw*, const uvo_aq_desc*) {
        Tools->ResetChecks++;
        return KEL_STATUS{1};
    },
};

class UvoCsrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tools = &Owner;
        Device.Prepare(Hw);
        Hw.tools_q_in_csr = 1;
        Hw.module_ops = &TOOLS_OPS;
        Device.Registers[UVO_CSR_DESC + 12] = 0x5EC0115;  // the owner's stamp
    }
    void TearDown() override { Tools = nullptr; }

    FakeDevice Device;
    ToolsQ Owner;
    uvo_hw Hw{};
};

TEST_F(UvoCsrTest, CommandGoesThroughTheWindowAndTheReplyComesBack)
{
    Device.Firmware = [](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
        desc.params.generic.param1 = 0xAABBCCDD;
        data.assign({9, 8, 7, 6, 5, 4, 3, 2});
    };
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, 0x0613);
    desc.flags |= UVO_AQ_FLAG_RD;
    desc.cookie_low = 0x11111111;  // dword 3: must not reach the window
    uint8_t buf[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(uvo_aq_send_cmd(&Hw, &desc, buf, sizeof(buf), nullptr), UVO_SUCCESS);

    // Two data words, the last three bytes padded with 0xFF.
    ASSERT_EQ(Device.Commands.size(), 1u);
    const std::vector<uint8_t> sent = Device.Commands[0].Data;
    EXPECT_EQ(sent, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Device.Commands[0].Desc.flags, UVO_AQ_FLAG_SI | UVO_AQ_FLAG_RD | UVO_AQ_FLAG_BUF);
    EXPECT_EQ(Device.Commands[0].Desc.datalen, 5u);
    for (const auto& [reg, value] : Device.Writes) {
        EXPECT_NE(reg, UVO_CSR_DESC + 12) << "the owner's stamp was written";
    }
    EXPECT_EQ(Device.Registers[UVO_CSR_DESC + 12], 0x5EC0115u);
    // The start wrote bit 1 with bits 2 and 3 cleared.
    EXPECT_EQ(Device.Writes.back().first, UVO_CSR_HICR);
    EXPECT_EQ(desc.params.generic.param1, 0xAABBCCDDu);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{9, 8, 7, 6, 5}));
    EXPECT_EQ(Owner.Acquired, 1);
    EXPECT_EQ(Owner.Released, 1);
}

TEST_F(UvoCsrTest, RefusalsAndFailuresReleaseTheToolsQueue)
{
    struct Case {
        const char* Name;
        std::function<void(FakeDevice&, uvo_aq_desc&)> Arrange;
        uint16_t Size;
        int Expected;
    };
    const Case cases[] = {
        {"disabled", [](FakeDevice& d, uvo_aq_desc&) { d.Registers[UVO_CSR_ENABLE] = 0; }, 8, UVO_ERR_CSR_UNAVAILABLE},
        {"busy", [](FakeDevice& d, uvo_aq_desc&) { d.Registers[UVO_CSR_HICR] = UVO_CSR_HICR_C; }, 8, UVO_ERR_IN_USE},
        {"too big", [](FakeDevice&, uvo_aq_desc&) {}, 4097, UVO_ERR_CSR_UNAVAILABLE},
        {"time-out", [](FakeDevice& d, uvo_aq_desc&) { d.CsrMode = FakeDevice::CsrReply::Never; }, 8,
         UVO_ERR_AQ_TIMEOUT},
        {"no reply bits", [](FakeDevice& d, uvo_aq_desc&) { d.CsrMode = FakeDevice::CsrReply::NoBits; }, 8,
         UVO_ERR_AQ_ERROR},
        {"bad opcode",
         [](FakeDevice& d, uvo_aq_desc&) { d.Firmware = [](uvo_aq_desc& r, std::vector<uint8_t>&) { r.opcode++; }; },
         8, UVO_ERR_AQ_ERROR},
        {"firmware error",
         [](FakeDevice& d, uvo_aq_desc&) { d.Firmware = [](uvo_aq_desc& r, std::vector<uint8_t>&) { r.retval = 5; }; },
         8, UVO_ERR_AQ_ERROR},
    };
    for (const Case& c : cases) {
        FakeDevice device;
        ToolsQ owner;
        Tools = &owner;
        uvo_hw hw{};
        device.Prepare(hw);
        hw.tools_q_in_csr = 1;
        hw.module_ops = &TOOLS_OPS;
        uvo_aq_desc desc;
        uvo_fill_dflt_direct_desc(&desc, 0x0613);
        c.Arrange(device, desc);
        std::vector<uint8_t> buf(4097);
        EXPECT_EQ(uvo_csr_send_cmd(&hw, &desc, buf.data(), c.Size), c.Expected) << c.Name;
        EXPECT_EQ(owner.Acquired, 1) << c.Name;
        EXPECT_EQ(owner.Released, 1) << c.Name;
    }
    Tools = &Owner;
}

TEST_F(UvoCsrTest, TimeOutAfterOneHundredThousandPollsAndEmprStateAccepted)
{
    Device.CsrMode = FakeDevice::CsrReply::Never;
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, 0x0613);
    const uint64_t start = Device.NowMs();
    EXPECT_EQ(uvo_csr_send_cmd(&Hw, &desc, nullptr, 0), UVO_ERR_AQ_TIMEOUT);
    EXPECT_EQ(Device.NowMs() - start, 100000u);
    EXPECT_TRUE(Device.Logged("Error: AQ 0x0613 Command Timeout"));

    Device.CsrMode = FakeDevice::CsrReply::NoBits;
    Device.Registers[UVO_CSR_HICR] = 0;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_update_empr);
    EXPECT_EQ(uvo_csr_send_cmd(&Hw, &desc, nullptr, 0), UVO_SUCCESS);
}

TEST_F(UvoCsrTest, TwoPhaseReplyIsReadFromTheSecondWindow)
{
    Device.CsrMode = FakeDevice::CsrReply::TwoPhase;
    Device.Firmware = [](uvo_aq_desc& desc, std::vector<uint8_t>&) { desc.params.generic.param0 = 0x77; };
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, 0x0613);
    ASSERT_EQ(uvo_csr_send_cmd(&Hw, &desc, nullptr, 0), UVO_SUCCESS);
    EXPECT_EQ(desc.params.generic.param0, 0x77u);
}

TEST_F(UvoCsrTest, BusyFirmwareIsRetriedWithTheCallersDescriptor)
{
    int calls = 0;
    std::vector<uvo_aq_desc> seen;
    Device.Firmware = [&](uvo_aq_desc& desc, std::vector<uint8_t>&) {
        seen.push_back(desc);
        // The firmware scribbles on the parameters and answers busy, except the last time.
        desc.params.generic.param0 = 0xDEAD;
        if (++calls < 3) {
            desc.retval = UVO_AQ_RC_EBUSY;
        }
    };
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, 0x0613);
    desc.params.generic.param0 = 0x1234;
    const uint64_t start = Device.NowMs();
    ASSERT_EQ(uvo_aq_send_cmd(&Hw, &desc, nullptr, 0, nullptr), UVO_SUCCESS);
    ASSERT_EQ(seen.size(), 3u);
    for (const uvo_aq_desc& sent : seen) {
        EXPECT_EQ(sent.params.generic.param0, 0x1234u);
        EXPECT_EQ(sent.flags, UVO_AQ_FLAG_SI);
        EXPECT_EQ(sent.retval, 0u);
    }
    EXPECT_GE(Device.NowMs() - start, 200u);

    // Always busy: ten tries, nine waits, the failure returned.
    Device.Firmware = [](uvo_aq_desc& d, std::vector<uint8_t>&) { d.retval = UVO_AQ_RC_EBUSY; };
    Device.Commands.clear();
    const uint64_t again = Device.NowMs();
    EXPECT_EQ(uvo_aq_send_cmd(&Hw, &desc, nullptr, 0, nullptr), UVO_ERR_AQ_ERROR);
    EXPECT_EQ(Device.Commands.size(), 10u);
    EXPECT_GE(Device.NowMs() - again, 900u);
    EXPECT_LT(Device.NowMs() - again, 1000u);
}

TEST_F(UvoCsrTest, ResetLevelCheckRunsOnlyAfterSuccessAndAFailedReleaseKeepsTheCommandsFailure)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_write_activate);
    *uvo_desc_byte(&desc, 19) = 0x08;
    Device.Firmware = [](uvo_aq_desc& d, std::vector<uint8_t>&) { d.retval = 9; };
    EXPECT_EQ(uvo_csr_send_cmd(&Hw, &desc, nullptr, 0), UVO_ERR_AQ_ERROR);
    EXPECT_EQ(Owner.ResetChecks, 0);

    Device.Firmware = nullptr;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_nvm_write_activate);
    *uvo_desc_byte(&desc, 19) = 0x08;
    EXPECT_EQ(uvo_csr_send_cmd(&Hw, &desc, nullptr, 0), UVO_SUCCESS);  // a failed check is only logged
    EXPECT_EQ(Owner.ResetChecks, 1);
    EXPECT_TRUE(Device.Logged("Cannot check required reset level"));

    Owner.ReleaseStatus = 0xC86A2014;
    Device.CsrMode = FakeDevice::CsrReply::Never;
    EXPECT_EQ(uvo_csr_send_cmd(&Hw, &desc, nullptr, 0), UVO_ERR_AQ_TIMEOUT);
    Device.CsrMode = FakeDevice::CsrReply::Primary;
    Device.Registers[UVO_CSR_HICR] = 0;
    EXPECT_EQ(uvo_csr_send_cmd(&Hw, &desc, nullptr, 0), UVO_ERR_AQ_ERROR);
    EXPECT_TRUE(Device.Logged("Unable to release Tools Q"));

    Owner.AcquireStatus = 0xC86A2014;
    const size_t before = Device.Commands.size();
    EXPECT_EQ(uvo_csr_send_cmd(&Hw, &desc, nullptr, 0), UVO_ERR_AQ_ERROR);
    EXPECT_EQ(Device.Commands.size(), before);
    EXPECT_TRUE(Device.Logged("Unable to acquire Tools Q"));
}

// ---- DMA admin queue ----

class UvoQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Device.Prepare(Hw);
        ASSERT_EQ(uvo_init_ctrlq(&Hw, UVO_CTL_Q_ADMIN), UVO_SUCCESS);
    }
    void TearDown() override
    {
        uvo_shutdown_ctrlq(&Hw, UVO_CTL_Q_ADMIN, true);
        EXPECT_TRUE(Device.DmaLive.empty());
    }
    FakeDevice Device;
    uvo_hw Hw{};
};

TEST_F(UvoQueueTest, BringUpProgramsTheRingsAndPostsReceiveBuffers)
{
    EXPECT_EQ(Device.Registers[0x80200], 32u | UVO_CQ_LEN_ENABLE);
    EXPECT_EQ(Device.Registers[0x80280], 32u | UVO_CQ_LEN_ENABLE);
    EXPECT_EQ(Device.Registers[0x80480], 31u);  // receive tail
    EXPECT_EQ(Device.Registers[0x80000], static_cast<uint32_t>(Hw.adminq.sq.desc_buf.pa));
    const auto* rq = static_cast<const uvo_aq_desc*>(Hw.adminq.rq.desc_buf.va);
    EXPECT_EQ(rq[5].flags, UVO_AQ_FLAG_BUF | UVO_AQ_FLAG_LB);
    EXPECT_EQ(rq[5].datalen, 4096u);
    EXPECT_EQ(Hw.adminq.send_poll_limit, 100000u);
    EXPECT_EQ(uvo_init_ctrlq(&Hw, UVO_CTL_Q_ADMIN), UVO_ERR_NOT_READY);
    EXPECT_EQ(uvo_init_ctrlq(&Hw, 10), UVO_ERR_PARAM);
}

TEST_F(UvoQueueTest, SendWritesTheRingRingsTheDoorbellAndCopiesTheWriteBack)
{
    Device.Firmware = [](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
        desc.params.generic.param0 = 0x42;
        if (!data.empty()) {
            data[0] = 0xEE;
        }
    };
    struct Case {
        uint16_t Size;
        uint16_t Flags;
    };
    for (const Case& c : {Case{600, 0x3200}, Case{512, 0x3000}}) {
        std::vector<uint8_t> buf(c.Size, 0x11);
        uvo_aq_desc desc;
        uvo_fill_dflt_direct_desc(&desc, 0x0701);
        ASSERT_EQ(uvo_aq_send_cmd(&Hw, &desc, buf.data(), c.Size, nullptr), UVO_SUCCESS);
        EXPECT_EQ(Device.Commands.back().Desc.flags, c.Flags);
        EXPECT_EQ(Device.Commands.back().Desc.datalen, c.Size);
        EXPECT_EQ(desc.flags & (UVO_AQ_FLAG_DD | UVO_AQ_FLAG_CMP), UVO_AQ_FLAG_DD | UVO_AQ_FLAG_CMP);
        EXPECT_EQ(desc.params.generic.param0, 0x42u);
        EXPECT_EQ(buf[0], 0xEE);
        EXPECT_EQ(buf[1], 0x11);
    }
    EXPECT_EQ(Device.Registers[0x80400], 2u);

    uvo_aq_desc detail{};
    uvo_aq_desc* cd = &detail;
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, 0x0701);
    std::vector<uint8_t> big(4097);
    EXPECT_EQ(uvo_sq_send_cmd(&Hw, &Hw.adminq, &desc, big.data(), 4097, &cd), UVO_ERR_INVAL_SIZE);
    EXPECT_EQ(uvo_sq_send_cmd(&Hw, &Hw.adminq, &desc, big.data(), 0, &cd), UVO_ERR_PARAM);
    Hw.reset_ongoing = 1;
    EXPECT_EQ(uvo_sq_send_cmd(&Hw, &Hw.adminq, &desc, nullptr, 0, &cd), UVO_ERR_RESET_ONGOING);
    Hw.reset_ongoing = 0;
    ASSERT_EQ(uvo_sq_send_cmd(&Hw, &Hw.adminq, &desc, nullptr, 0, &cd), UVO_SUCCESS);
    EXPECT_EQ(detail.opcode, 0x0701u);
}

TEST_F(UvoQueueTest, FirmwareErrorsLongRepliesTimeOutsAndCriticalErrors)
{
    Device.Firmware = [](uvo_aq_desc& desc, std::vector<uint8_t>&) { desc.retval = UVO_AQ_RC_EBUSY; };
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, 0x0701);
    EXPECT_EQ(uvo_sq_send_cmd(&Hw, &Hw.adminq, &desc, nullptr, 0, nullptr), UVO_ERR_AQ_ERROR);
    EXPECT_EQ(Hw.adminq.last_send_status, 12u);
    EXPECT_TRUE(Device.Logged("Control Send Queue command 0x0701 completed with error 0xC"));

    Device.Firmware = [](uvo_aq_desc& d, std::vector<uint8_t>&) { d.datalen = 64; };
    std::vector<uint8_t> buf(16, 0x5A);
    uvo_fill_dflt_direct_desc(&desc, 0x0701);
    EXPECT_EQ(uvo_sq_send_cmd(&Hw, &Hw.adminq, &desc, buf.data(), 16, nullptr), UVO_ERR_AQ_ERROR);
    EXPECT_TRUE(Device.Logged("Return len 64 > than buf len 16"));

    Device.DmaCompletes = false;
    uvo_fill_dflt_direct_desc(&desc, 0x0701);
    EXPECT_EQ(uvo_sq_send_cmd(&Hw, &Hw.adminq, &desc, nullptr, 0, nullptr), UVO_ERR_AQ_TIMEOUT);
    Device.Registers[0x80280] |= UVO_CQ_LEN_CRITICAL;
    Hw.adminq.sq.use_index = static_cast<uint16_t>(Device.Registers[0x80300]);  // forget the lost command
    uvo_fill_dflt_direct_desc(&desc, 0x0701);
    EXPECT_EQ(uvo_sq_send_cmd(&Hw, &Hw.adminq, &desc, nullptr, 0, nullptr), UVO_ERR_AQ_FW_CRITICAL);
}

TEST_F(UvoQueueTest, ReceiveQueueEventsAreBoundedByBothBuffers)
{
    uvo_rq_event_info event{};
    uint8_t small[8] = {};
    event.buf_capacity = sizeof(small);
    event.event_buffer = small;
    uint16_t pending = 99;
    EXPECT_EQ(uvo_clean_rq_elem(&Hw, &Hw.adminq, &event, &pending), UVO_ERR_AQ_NO_WORK);
    EXPECT_EQ(pending, 99u);

    // Two events; the first claims more data than any buffer holds.
    auto* ring = static_cast<uvo_aq_desc*>(Hw.adminq.rq.desc_buf.va);
    ring[0].opcode = 0xFF31;
    ring[0].datalen = 0xFFFF;
    ring[0].flags |= UVO_AQ_FLAG_ERR;
    ring[0].retval = 3;
    std::memset(Hw.adminq.rq.bufs[0].va, 0xAB, 4096);
    ring[1].opcode = 0x0702;
    Device.Registers[0x80380] = 2;
    ASSERT_EQ(uvo_clean_rq_elem(&Hw, &Hw.adminq, &event, &pending), UVO_SUCCESS);
    EXPECT_EQ(event.copied_len, 8u);
    EXPECT_EQ(small[7], 0xAB);
    EXPECT_EQ(pending, 1u);
    EXPECT_EQ(Hw.adminq.last_recv_status, 3u);
    EXPECT_TRUE(Device.Logged("Control Receive Queue Event 0xFF31 received with error 0x3"));
    EXPECT_EQ(ring[0].flags, UVO_AQ_FLAG_BUF | UVO_AQ_FLAG_LB);  // given back
    EXPECT_EQ(Device.Registers[0x80480], 0u);

    uvo_rq_event_info wide{};
    std::vector<uint8_t> large(8192);
    wide.buf_capacity = 8192;
    wide.event_buffer = large.data();
    ring[1].datalen = 0xFFFF;
    ASSERT_EQ(uvo_clean_rq_elem(&Hw, &Hw.adminq, &wide, &pending), UVO_SUCCESS);
    EXPECT_EQ(wide.copied_len, 4096u);
    EXPECT_EQ(pending, 0u);
}

TEST(UvoControlQueue, QueueNamesAndEmulationStubs)
{
    EXPECT_STREQ(uvo_ctl_q_name(1), "AQ");
    EXPECT_STREQ(uvo_ctl_q_name(9), "IPSEC_SB_Q");
    EXPECT_STREQ(uvo_ctl_q_name(10), "Unrecognized CQ");

    FakeDevice device;
    uvo_hw hw{};
    device.Prepare(hw);
    hw.platform_type = UVO_PLATFORM_HAPS;
    std::vector<uint8_t> status(32, 0xCC);
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_link_status);
    EXPECT_EQ(uvo_aq_send_cmd(&hw, &desc, status.data(), 32, nullptr), UVO_SUCCESS);
    EXPECT_TRUE(device.Commands.empty());
    EXPECT_EQ(status[2], 0x41);
    EXPECT_EQ(status[3], 0x01);
    EXPECT_TRUE(device.Logged("platform 0x4 AQC opcode 0x607 workaround."));
    uvo_fill_dflt_direct_desc(&desc, 0x0701);
    EXPECT_EQ(uvo_aq_send_cmd(&hw, &desc, nullptr, 0, nullptr), UVO_ERR_AQ_EMPTY);  // no queue: not sent
}

// ---- OS glue ----

TEST(UvoOsGlue, BoundedDebugLinesHexDumpAndCopies)
{
    FakeDevice device;
    uvo_hw hw{};
    device.Prepare(hw);
    const std::string longText(600, 'x');
    uvo_debug(&hw, 0, "%s", longText.c_str());
    ASSERT_FALSE(device.Lines.empty());
    EXPECT_NE(device.Lines.back().find(std::string(499, 'x')), std::string::npos);
    EXPECT_EQ(device.Lines.back().find(std::string(500, 'x')), std::string::npos);

    device.Lines.clear();
    std::vector<uint8_t> data(20);
    data[16] = 0xAB;
    uvo_debug_array(&hw, 0, 16, 1, data.data(), data.size());
    ASSERT_EQ(device.Lines.size(), 2u);
    EXPECT_NE(device.Lines[1].find("0x0010 : 0xAB 0x00 0x00 0x00"), std::string::npos);
    // A row far longer than a line is cut, not overrun.
    std::vector<uint8_t> wide(200, 0x55);
    uvo_debug_array(&hw, 0, 200, 1, wide.data(), wide.size());
    EXPECT_EQ(device.Lines.size(), 3u);

    char out[4] = {};
    EXPECT_EQ(uvo_memcpy(out, "abc", 3, 4), nullptr);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(uvo_memcpy(out, "abc", 3, UVO_NONDMA_MEM), out);
    EXPECT_EQ(uvo_count_bits32(0x10F), 5u);

    uvo_list_head source, destination, a, b;
    uvo_list_init_head(&source);
    uvo_list_add_tail(&a, &source);
    uvo_list_append(&b, &source);
    uvo_list_replace_init(&source, &destination);
    EXPECT_TRUE(uvo_list_empty(&source));
    EXPECT_EQ(destination.next, &a);
    EXPECT_EQ(destination.prev, &b);
    EXPECT_EQ(b.next, &destination);
    uvo_list_del(&a);
    EXPECT_EQ(destination.next, &b);
    EXPECT_EQ(a.next, nullptr);
}

}  // namespace
}  // namespace uvo_controlq_test
