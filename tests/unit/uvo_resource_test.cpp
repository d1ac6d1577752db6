// Firmware resources and resets of the `uvo` layer on a fake device: the global lock's
// answers, waiting for a resource another owner holds, the release bounded by the
// resource's time-out, device and PF resets, and the device-ID tests.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_resource.h"
#include "tests/unit/uvo_fake_device.h"

namespace uvo_resource_test {
namespace {

using uvotest::FakeDevice;

// Each fixture test scripts the firmware by assigning Device.Firmware, a callback that gets the
// descriptor and the data buffer and may edit both before the code under test reads the answer.
// The results are then checked through the return status and through what the device recorded:
// commands, register writes, log lines and its own clock. The fixture brings the admin queue up
// before a test and shuts it down after it. The two plain tests at the end make their own hw and
// bring up no queue.
class UvoResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Device.Prepare(Hw);
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_EQ(uvo_init_ctrlq(&Hw, UVO_CTL_Q_ADMIN), UVO_SUCCESS);
    }
    void TearDown() override
    {
        // The release test leaves this false; the shutdown below must run on a device that
        // completes its DMA again.
        Device.DmaCompletes = true;
        Device.Firmware = nullptr;  // the tests' firmware may refer to their locals
        uvo_shutdown_ctrlq(&Hw, UVO_CTL_Q_ADMIN, true);
    }
    FakeDevice Device;
    uvo_hw Hw{};
};

TEST_F(UvoResourceTest, GlobalLockAnswersComeFromTheStatusField)
{
    struct Case {
        uint16_t Status;
        uint16_t Access;
        int Expected;
        const char* Line;
    };
    // Status 2 gives the same error for both kinds of access. What differs is the log line: a
    // writer is told there is no work, while a reader gets a warning that the answer was not
    // expected.
    const Case cases[] = {
        {0, UVO_RES_WRITE, UVO_SUCCESS, nullptr},
        {2, UVO_RES_WRITE, UVO_ERR_AQ_NO_WORK, "resource indicates no work to do."},
        {2, UVO_RES_READ, UVO_ERR_AQ_NO_WORK, "Warning: UVO_ERR_AQ_NO_WORK not expected"},
    };
    for (const Case& c : cases) {
        // Emptied so that the count of one below belongs to this case alone.
        Device.Commands.clear();
        Device.Firmware = [&](uvo_aq_desc& desc, std::vector<uint8_t>&) {
            EXPECT_EQ(desc.opcode, uvo_aqc_opc_req_res);
            EXPECT_EQ(desc.params.res_owner.res_id, UVO_GLOBAL_CFG_LOCK_RES_ID);
            EXPECT_EQ(desc.params.res_owner.timeout, 3000u);
            desc.params.res_owner.status = c.Status;
        };
        EXPECT_EQ(uvo_acquire_res(&Hw, UVO_GLOBAL_CFG_LOCK_RES_ID, c.Access, 3000), c.Expected);
        EXPECT_EQ(Device.Commands.size(), 1u);  // no retry
        if (c.Line != nullptr) {
            EXPECT_TRUE(Device.Logged(c.Line)) << c.Line;
        }
    }

    // Other resources: a busy answer keeps the returned time-out, other failures clear it.
    Device.Firmware = [](uvo_aq_desc& desc, std::vector<uint8_t>&) {
        desc.params.res_owner.timeout = 77;
        desc.retval = 6;
    };
    // Starts at 500 so that the zero checked below can come neither from the initial value nor
    // from the 77 the firmware writes.
    uint32_t timeout = 500;
    EXPECT_EQ(uvo_aq_req_res(&Hw, 9, UVO_RES_READ, &timeout), UVO_ERR_AQ_ERROR);
    EXPECT_EQ(timeout, 0u);
}

TEST_F(UvoResourceTest, AcquireWaitsWhileAnotherOwnerHoldsTheResource)
{
    int requests = 0;
    Device.Firmware = [&](uvo_aq_desc& desc, std::vector<uint8_t>&) {
        if (desc.opcode != uvo_aqc_opc_req_res) {
            return;
        }
        // Held by someone else for the first three requests (each tried as busy by the
        // entry point too), then granted.
        if (++requests <= 30) {
            desc.retval = 1;
            desc.params.res_owner.timeout = 40;
        } else {
            desc.params.res_owner.timeout = 180000;
        }
    };
    // The call gives up with a time-out although the caller passed 180000 and a request past the
    // thirtieth would have been granted.
    EXPECT_EQ(uvo_acquire_res(&Hw, UVO_NVM_RES_ID, UVO_RES_READ, 180000), UVO_ERR_AQ_ERROR);
    EXPECT_TRUE(Device.Logged("resource 1 acquire type 1 failed."));
    EXPECT_TRUE(Device.Logged("resource acquire timed out."));

    // The second callback counts in the same local, so the count starts over.
    requests = 0;
    Device.Firmware = [&](uvo_aq_desc& desc, std::vector<uint8_t>&) {
        if (++requests <= 3) {
            desc.retval = 1;
            desc.params.res_owner.timeout = 100;
        }
    };
    const uint64_t start = Device.NowMs();
    EXPECT_EQ(uvo_acquire_res(&Hw, UVO_NVM_RES_ID, UVO_RES_READ, 180000), UVO_SUCCESS);
    // Three busy answers and the one that grants.
    EXPECT_EQ(requests, 4);
    // Four requests leave three waits between them, which must take at least 30 ms together on the
    // device's clock.
    EXPECT_GE(Device.NowMs() - start, 30u);
}

TEST_F(UvoResourceTest, ReleaseThatKeepsTimingOutStopsAtTheResourcesTimeOut)
{
    // No release command can complete now, so every attempt runs into its own time-out.
    Device.DmaCompletes = false;
    const uint64_t start = Device.NowMs();
    uvo_release_res(&Hw, UVO_GLOBAL_CFG_LOCK_RES_ID);
    const uint64_t spent = Device.NowMs() - start;
    EXPECT_GE(spent, 3000u);
    // The last attempt may begin just before the 3000 ms are over and finish after them, hence an
    // upper bound with some slack.
    EXPECT_LT(spent, 5000u);
    // Few commands in that span show that the release waits on each attempt and does not flood the
    // queue.
    EXPECT_LE(Device.Commands.size(), 4u);
}

TEST_F(UvoResourceTest, AllocationBuffersAndRefusals)
{
    std::vector<uint8_t> seen;
    Device.Firmware = [&](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
        if (desc.opcode != uvo_aqc_opc_alloc_res) {
            return;
        }
        // Copied before the answer is written into the same buffer, so seen keeps the request as
        // it was sent.
        seen = data;
        EXPECT_EQ(desc.flags & UVO_AQ_FLAG_RD, UVO_AQ_FLAG_RD);
        // The entries are two bytes wide and start at offset 4: the first ID lies at 4 and the
        // second at 6, which with two entries makes the 8 bytes checked below.
        data[4] = 0x21;
        data[6] = 0x22;
    };
    uint16_t ids[2] = {};
    ASSERT_EQ(uvo_alloc_hw_res(&Hw, 0x0005, 2, true, ids), UVO_SUCCESS);
    ASSERT_EQ(seen.size(), 8u);
    // The first word is little-endian, 0x05 then 0x30: the type 0x0005 passed in reaches the
    // firmware with 0x3000 added.
    EXPECT_EQ(seen[0] | seen[1] << 8, 0x3005);
    EXPECT_EQ(ids[0], 0x21u);
    EXPECT_EQ(ids[1], 0x22u);
    // Four entries do not fit in a buffer of 4 bytes; the next call fails for its null buffer.
    EXPECT_EQ(uvo_aq_alloc_free_res(&Hw, 4, ids, 4, uvo_aqc_opc_free_res, nullptr), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_aq_alloc_free_res(&Hw, 1, nullptr, 4, uvo_aqc_opc_free_res, nullptr), UVO_ERR_PARAM);
}

TEST(UvoReset, DeviceResetsWaitForCompletionAndPfResetDefersToThem)
{
    FakeDevice device;
    uvo_hw hw{};
    device.Prepare(hw);
    EXPECT_EQ(uvo_reset(&hw, UVO_RESET_CORER), UVO_SUCCESS);
    EXPECT_EQ(device.Registers[UVO_GLGEN_RTRIG], 0x1u);
    EXPECT_TRUE(device.Logged("CoreR requested"));
    EXPECT_TRUE(device.Logged("Global reset processes done. 0"));
    EXPECT_EQ(uvo_reset(&hw, 7), UVO_ERR_PARAM);

    // A device reset already under way: no PF reset bit, only the wait (which fails here).
    device.Registers[UVO_GLGEN_RSTAT] = 1;
    // Emptied so that the loop below sees the writes of the PF reset request and not those of the
    // core reset before it.
    device.Writes.clear();
    // Nothing clears the status register on the fake device, so the polling runs out.
    EXPECT_EQ(uvo_reset(&hw, UVO_RESET_PFR), UVO_ERR_RESET_FAILED);
    for (const auto& [reg, value] : device.Writes) {
        EXPECT_NE(reg, UVO_PFGEN_CTRL);
    }
    EXPECT_TRUE(device.Logged("Global reset polling failed to complete."));

    // With this register idle again, the failure below has to come from the second thing the wait
    // looks at, GLNVM_ULD.
    device.Registers[UVO_GLGEN_RSTAT] = 0;
    device.Registers[UVO_GLNVM_ULD] = 0x33A;
    EXPECT_EQ(uvo_wait_reset_done(&hw), UVO_ERR_RESET_FAILED);
    EXPECT_TRUE(device.Logged("Wait for Reset Done timed out. GLNVM_ULD = 0x33a"));
}

TEST(UvoDeviceTests, ModelsByDeviceAndSubsystem)
{
    struct Case {
        uint16_t Device, Subsystem;
        bool Sma, GroupA, GroupB, Clk4;
    };
    // 0x1592 appears twice because the subsystem ID decides there: 16 is an SMA board, 14 is not.
    // The groups overlap: 0x124F is in both, 0x1894 in B alone.
    const Case cases[] = {
        {0x1592, 16, true, false, false, false},  {0x1592, 14, false, false, false, false},
        {0x1593, 746, true, false, false, false}, {0x124F, 0, false, true, true, false},
        {0x1894, 0, false, false, true, false},   {0x579C, 0, false, false, false, true},
    };
    for (const Case& c : cases) {
        uvo_hw hw{};
        hw.device_id = c.Device;
        hw.subsystem_device_id = c.Subsystem;
        // The ID is printed in decimal on a failure, so 0x1592 shows as 5522.
        EXPECT_EQ(uvo_is_sarvel_sma_board(&hw), c.Sma) << c.Device;
        EXPECT_EQ(uvo_is_dev_group_a(&hw), c.GroupA) << c.Device;
        EXPECT_EQ(uvo_is_dev_group_b(&hw), c.GroupB) << c.Device;
        EXPECT_EQ(uvo_is_clk4_dev(&hw), c.Clk4) << c.Device;
    }
}

}  // namespace
}  // namespace uvo_resource_test
