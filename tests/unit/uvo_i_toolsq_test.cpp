// Module 7's Tools-queue ownership through the register mailbox (free, stale and fresh
// owner markers, nested holds, the hold given back on every exit of the admin send), the
// send status mapping and the two status-text tables.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/unit/uvo_i_fake.h"

namespace uvo_i_toolsq_test {
namespace {

using uvoitest::FakeUvo;
using uvoitest::Now;
using uvoitest::OWNER_MARKER;
using uvoitest::REG_OWNER;
using uvoitest::REG_STAMP;

uvo_aq_desc Descriptor(uint16_t Opcode)
{
    uvo_aq_desc desc{};
    desc.flags = UVO_AQ_FLAG_SI;
    desc.opcode = Opcode;
    return desc;
}

TEST(UvoToolsQueue, ForeignMarkersAreRespectedUntilTheirStampIsStale)
{
    struct Case {
        const char* Name;
        uint32_t Marker;
        int64_t StampAge;  // seconds before now; negative: in the future
        bool Taken;
    };
    const Case cases[] = {
        {"upper half 0x0000 is free", 0x0000FFFF, 0, true},
        {"upper half 0xFFFF is free", 0xFFFF1234, 0, true},
        {"owned, fresh", 0x12340000, 10, false},
        {"owned, just inside 205 s", 0x12340000, 204, false},
        {"owned, stale", 0x12340000, 206, true},
        {"owned, far in the future", 0x12340000, -7, true},
        {"owned, no stamp", 0x12340000, INT64_MIN, false},
    };
    for (const Case& c : cases) {
        FakeUvo device;
        uvo_module_context& context = device.Bare();
        device.Registers[REG_OWNER] = c.Marker;
        device.Registers[REG_STAMP] =
            c.StampAge == INT64_MIN ? 0 : static_cast<uint32_t>(static_cast<int64_t>(Now()) - c.StampAge);
        const KEL_STATUS status = _KelUvoAcquireToolsAq(device.Adapter);
        if (c.Taken) {
            EXPECT_EQ(status, KEL_SUCCESS) << c.Name;
            EXPECT_EQ(context.module.tools_q_holds, 1) << c.Name;
            EXPECT_EQ(device.CountSent(uvo_aqc_opc_set_pf_context), 1u) << c.Name;
            EXPECT_EQ(_KelUvoReleaseToolsAq(device.Adapter), KEL_SUCCESS) << c.Name;
            EXPECT_EQ(device.Registers[REG_OWNER], 0xFFFFFFFFu) << c.Name;
        } else {
            EXPECT_EQ(status, KEL_STATUS_RESOURCE_UNAVAILABLE) << c.Name;
            EXPECT_EQ(device.Registers[REG_OWNER], c.Marker) << c.Name;
            EXPECT_TRUE(device.Commands.empty()) << c.Name;
        }
        EXPECT_EQ(context.module.tools_q_holds, 0) << c.Name;
    }
}

TEST(UvoToolsQueue, NestedHoldsRefreshTheStampAndFailWhenSomeoneRewroteIt)
{
    FakeUvo device;
    uvo_module_context& context = device.Bare();
    ASSERT_EQ(_KelUvoAcquireToolsAq(device.Adapter), KEL_SUCCESS);
    EXPECT_EQ(device.Registers[REG_STAMP], context.module.tools_q_stamp);
    ASSERT_EQ(_KelUvoAcquireToolsAq(device.Adapter), KEL_SUCCESS);
    EXPECT_EQ(context.module.tools_q_holds, 2);
    EXPECT_EQ(device.CountSent(uvo_aqc_opc_set_pf_context), 1u);

    device.Registers[REG_STAMP] = context.module.tools_q_stamp + 1;
    EXPECT_EQ(_KelUvoAcquireToolsAq(device.Adapter), KEL_STATUS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(context.module.tools_q_holds, 2);

    EXPECT_EQ(_KelUvoReleaseToolsAq(device.Adapter), KEL_SUCCESS);
    EXPECT_NE(device.Registers[REG_OWNER], 0xFFFFFFFFu);  // the outer hold remains
    EXPECT_EQ(_KelUvoReleaseToolsAq(device.Adapter), KEL_SUCCESS);
    EXPECT_EQ(device.Registers[REG_OWNER], 0xFFFFFFFFu);
    EXPECT_EQ(context.module.tools_q_holds, 0);
}

TEST(UvoToolsQueue, RefusalsBeforeTheMailboxIsTaken)
{
    struct Case {
        const char* Name;
        std::function<void(FakeUvo&, uvo_module_context&)> Arrange;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {"mechanism disabled", [](FakeUvo& d, uvo_module_context&) { d.Registers[uvoitest::REG_CSR_ENABLE] = 0; },
         KEL_STATUS_RESOURCE_UNAVAILABLE},
        {"command in progress", [](FakeUvo& d, uvo_module_context&) { d.Registers[uvoitest::REG_HICR] = 0x2; },
         KEL_STATUS_RESOURCE_UNAVAILABLE},
        {"recovery with a PF context",
         [](FakeUvo& d, uvo_module_context& c) {
             d.Registers[uvoitest::REG_FW_STATE] = 0x0B << 16;
             c.module.pf_context = 2;
         },
         KEL_STATUS_UVO_RECOVERY_PF_CONTEXT},
        {"PF context refused",
         [](FakeUvo& d, uvo_module_context&) { d.FailingOpcodes[uvo_aqc_opc_set_pf_context] = 1; },
         KEL_STATUS_UVO_AQ_FAILED},
    };
    for (const Case& c : cases) {
        FakeUvo device;
        uvo_module_context& context = device.Bare();
        c.Arrange(device, context);
        EXPECT_EQ(_KelUvoAcquireToolsAq(device.Adapter), c.Expected) << c.Name;
        EXPECT_EQ(context.module.tools_q_holds, 0) << c.Name;
        EXPECT_NE(device.Registers[REG_OWNER], OWNER_MARKER) << c.Name;
    }
}

TEST(UvoToolsQueue, BlankFlashAndPfQueueModeNeedNoOwnership)
{
    FakeUvo device;
    uvo_module_context& context = device.Bare();
    context.module.blank_flash = 1;
    EXPECT_EQ(_KelUvoAcquireToolsAq(device.Adapter), KEL_SUCCESS);
    context.module.blank_flash = 0;
    context.hw.tools_aq = 0;
    EXPECT_EQ(_KelUvoAcquireToolsAq(device.Adapter), KEL_SUCCESS);
    EXPECT_EQ(context.module.tools_q_holds, 0);
    EXPECT_TRUE(device.Commands.empty());
}

TEST(UvoToolsQueue, TheDmaQueueIsOursOnlyWithOurRing)
{
    FakeUvo device;
    uvo_module_context& context = device.Bare(false);
    uvo_ctl_q_info& admin = context.hw.adminq;
    admin.sq.desc_buf.pa = 0x12345000;
    admin.sq = {admin.sq.dma_head, admin.sq.desc_buf, nullptr, 0, 0, 0, 0x80340, 0x80440, 0x80240, 0x80140, 0x80040,
                0x3FF, 0x80000000, 0x40000000, 0x3FF};
    admin.rq.head = 0x803C0;
    admin.rq.tail = 0x804C0;
    admin.rq.len = 0x802C0;

    // Someone else's ring in the Tools queue registers.
    device.Registers[0x80040] = 0x9999000;
    device.Registers[0x80240] = 0x80000020;
    EXPECT_EQ(_KelUvoAcquireToolsAq(device.Adapter), KEL_STATUS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(context.module.tools_q_holds, 0);

    // Our ring, enabled: held without a new PF context; the last release unconfigures it.
    device.Registers[0x80040] = 0x12345000;
    device.Registers[0x802C0] = 0x80000020;
    EXPECT_EQ(_KelUvoAcquireToolsAq(device.Adapter), KEL_SUCCESS);
    EXPECT_EQ(context.module.tools_q_holds, 1);
    EXPECT_TRUE(device.Commands.empty());
    EXPECT_EQ(_KelUvoReleaseToolsAq(device.Adapter), KEL_SUCCESS);
    EXPECT_EQ(context.module.tools_q_holds, 0);
    EXPECT_EQ(device.Registers[0x80240], 0u);
    EXPECT_EQ(device.Registers[0x802C0], 0u);

    // With the registers cleared the queue is no longer ours to give back.
    EXPECT_EQ(_KelUvoReleaseToolsAq(device.Adapter), KEL_STATUS_RESOURCE_UNAVAILABLE);
}

TEST(UvoAdminSend, EveryExitGivesTheToolsQueueBack)
{
    struct Case {
        const char* Name;
        uint32_t DescriptorSize;
        std::function<void(FakeUvo&, uvo_module_context&)> Arrange;
        KEL_STATUS Expected;
        size_t PortOptionCommands;
    };
    const Case cases[] = {
        {"answered", 32, [](FakeUvo&, uvo_module_context&) {}, KEL_SUCCESS, 1},
        {"firmware refuses", 32, [](FakeUvo& d, uvo_module_context&) { d.FailingOpcodes[0x06EA] = 14; },
         KEL_STATUS_UVO_AQ_FAILED, 1},
        {"16-byte descriptor", 16, [](FakeUvo&, uvo_module_context&) {}, KEL_INVALID_PARAMETER, 0},
        {"admin queue not running", 32, [](FakeUvo&, uvo_module_context& c) { c.module.cq_running[0] = 0; },
         KEL_STATUS_UVO_NOT_READY, 0},
    };
    for (const Case& c : cases) {
        FakeUvo device;
        uvo_module_context& context = device.Bare();
        c.Arrange(device, context);
        uvo_aq_desc desc = Descriptor(0x06EA);
        uint8_t buffer[64] = {};
        EXPECT_EQ(_KelUvoSendAdminQCmd(device.Adapter, &desc, c.DescriptorSize, buffer, sizeof(buffer), 0),
                  c.Expected)
            << c.Name;
        EXPECT_EQ(device.CountSent(0x06EA), c.PortOptionCommands) << c.Name;
        EXPECT_EQ(context.module.tools_q_holds, 0) << c.Name;
        EXPECT_EQ(device.Registers[REG_OWNER], 0xFFFFFFFFu) << c.Name;
    }
}

TEST(UvoAdminSend, AFailedAcquireWithAShortDescriptorAnswersOne)
{
    FakeUvo device;
    device.Bare();
    device.Registers[uvoitest::REG_CSR_ENABLE] = 0;
    uvo_aq_desc desc = Descriptor(0x06EA);
    EXPECT_EQ(_KelUvoSendAdminQCmd(device.Adapter, &desc, 16, nullptr, 0, 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelUvoSendAdminQCmd(device.Adapter, &desc, 32, nullptr, 0, 0), KEL_STATUS_RESOURCE_UNAVAILABLE);
}

TEST(UvoAdminSend, SharedCodeResultsMapToLibraryStatuses)
{
    const struct {
        int Result;
        KEL_STATUS Expected;
    } cases[] = {
        {0, KEL_SUCCESS},
        {-101, 0xC86A0A04},
        {-100, 0xC86A0A02},
        {-16, 0xC86A0A03},
        {-105, 0xC86A0A03},
        {-1, 0xC86A0A03},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_KelUvoMapSendStatus(c.Result), c.Expected) << c.Result;
    }
}

TEST(UvoStatusTexts, BothTablesAndTheirFallbacks)
{
    EXPECT_STREQ(_KelUvoStatusToString(0), "Success");
    EXPECT_STREQ(_KelUvoStatusToString(-19), "HW Table error");
    EXPECT_STREQ(_KelUvoStatusToString(-53), "NVM Blank mode");
    EXPECT_STREQ(_KelUvoStatusToString(-104), "Admin Queue is empty");
    EXPECT_STREQ(_KelUvoStatusToString(-105), "Unknown Status returned");
    EXPECT_STREQ(_KelUvoStatusToString(-20), "Unknown Status returned");
    EXPECT_STREQ(_KelUvoAqErrorToString(0), "Success");
    EXPECT_STREQ(_KelUvoAqErrorToString(12), "Device or resource busy");
    EXPECT_STREQ(_KelUvoAqErrorToString(29), "BMC Update in progress");
    EXPECT_STREQ(_KelUvoAqErrorToString(30), "Unknown UVO AQ error");
}

}  // namespace

namespace {

TEST(UvoToolsQueue, ReleasingTheAdapterGivesBackAnOutstandingHold)
{
    FakeUvo device;
    device.Bare();
    ASSERT_EQ(_KelUvoAcquireToolsAq(device.Adapter), KEL_SUCCESS);
    ASSERT_EQ(_KelUvoAcquireToolsAq(device.Adapter), KEL_SUCCESS);
    EXPECT_EQ(_KelUvoReleaseAdapter(device.Adapter), KEL_SUCCESS);
    EXPECT_EQ(device.Registers[REG_OWNER], 0xFFFFFFFFu);
    EXPECT_EQ(device.Adapter->ModuleContext, nullptr);
}

}  // namespace
}  // namespace uvo_i_toolsq_test
