// Module 5's admin-command road through the native driver, on the simulated host in
// native-driver mode with a small module-5 driver answering the NVM channel: readiness
// before each send, busy retries, the write-back read with its checks, NVM-write commands
// read back by opcode, the driver's status values, the layer's sends on this road (every
// failure -53, the firmware's code kept, a busy NVM holder waited for), the BAR-0 register
// slots and the shared-code status texts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/pci_i.h"
#include "sim/sim_platform.h"
#include "sim/sim_platform_override.h"
#include "tests/unit/qorv_native_driver.h"
#include "tests/unit/sim_test_host.h"

namespace {

constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint8_t Bus = 0x3b;
constexpr uint64_t Bar0 = 0xa0000000;
constexpr uint32_t Bar0Size = 0x2000000;
using qorvtest::FakeQorvDriver;
using qorvtest::Millisecond;
using qorvtest::Request;

class QorvNativeTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        UseHost("demo", [](sim::SimHost& host) { host.VirtualClock = true; });
        ASSERT_EQ(KelInitializeOsEx(NativeQuietFlags), KEL_SUCCESS);
        std::array<KEL_DEVICE_LOCATION, 32> scanned{};
        uint32_t count = static_cast<uint32_t>(scanned.size());
        ASSERT_EQ(KelScanPciBus(scanned.data(), &count), KEL_SUCCESS);
        for (uint32_t index = 0; index < count && Adapter == nullptr; index++) {
            if (scanned[index].Bus == Bus && KelLocationFunction(scanned[index]) == 0) {
                ASSERT_EQ(_KelAllocateAdapterStructure(scanned[index], &Adapter), KEL_SUCCESS);
                Adapter->Magic = _KelGetAdapterMagic(Adapter);
                Adapter->RegisterWindow = reinterpret_cast<void*>(Bar0);
                Adapter->RegisterWindowSize = Bar0Size;
                Adapter->DeviceID = 0x1572;
                KEL_DEVICE device{};
                ASSERT_EQ(_KelInitializeAdapterOs(scanned[index], &device, Adapter, 0), KEL_SUCCESS);
            }
        }
        ASSERT_NE(Adapter, nullptr);
        // The device timer, on the host clock, through the adapter's register slot.
        Adapter->Operations.KelReadMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t Reg, uint32_t* Value) {
            *Value = Reg == 0x881BC ? static_cast<uint32_t>(sim::CurrentSession()->Host.VirtualNanoseconds / 1000) : 0;
            return KEL_SUCCESS;
        };
        qorvtest::CurrentDriver() = &Fake;
        Table = *SimGetBuiltInPlatform();
        Table.MgmtUserCallbackInvoke = qorvtest::InvokeFakeDriver;
        VornSetPlatformForTesting(&Table);
        Hw.adapter = Adapter;
        Hw.sr_words = 0x8000;
        Hw.aq.asq_cmd_timeout = QORV_ASQ_CMD_TIMEOUT;
    }

    void TearDown() override
    {
        qorvtest::CurrentDriver() = nullptr;
        VornSetPlatformForTesting(nullptr);
        if (Adapter != nullptr) {
            _KelReleaseAdapterOs(Adapter);
            _KelFreeAdapterStructure(Adapter);
        }
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }

    uint64_t NowMs() { return sim::CurrentSession()->Host.VirtualNanoseconds / Millisecond; }

    KEL_STATUS Execute(qorv_aq_desc& Desc, std::vector<uint8_t>& Data, bool NvmWrite = false)
    {
        uint16_t length = static_cast<uint16_t>(Data.size());
        const KEL_STATUS status = _KelQorvBaseDriverExecuteAqCommand(Adapter, &Desc, Data.empty() ? nullptr : Data.data(),
                                                                     &length, NvmWrite);
        Length = length;
        return status;
    }

    FakeQorvDriver Fake;
    VORN_PLATFORM Table{};
    KEL_ADAPTER_STRUCTURE* Adapter = nullptr;
    qorv_hw Hw{};
    uint16_t Length = 0;
};

TEST_F(QorvNativeTest, ACommandWaitsForReadinessIsSubmittedWholeAndItsWriteBackIsReadBack)
{
    Fake.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>& data) {
        desc.params.generic.param1 = 0xFEED;
        data.assign(data.size(), 0x5A);
    };
    Fake.Statuses = {3, 4, 1};  // busy twice, then reading: ready
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, 0x0701);
    std::vector<uint8_t> data(4096, 0x11);
    const uint64_t start = NowMs();
    ASSERT_EQ(Execute(desc, data), KEL_SUCCESS);
    EXPECT_EQ(NowMs() - start, 40u) << "two 20 ms steps";
    EXPECT_EQ(desc.params.generic.param1, 0xFEEDu);
    EXPECT_EQ(desc.datalen, 4096u);
    EXPECT_EQ(data, std::vector<uint8_t>(4096, 0x5A));
    EXPECT_EQ(Length, 4096u);

    // Status reads, the submission in two chunks from offset 0, the descriptor, then all.
    ASSERT_EQ(Fake.Submitted.size(), 1u);
    EXPECT_EQ(Fake.Submitted[0].size(), 32u + 4096);
    EXPECT_EQ(Fake.Submitted[0][32], 0x11);
    const std::vector<Request>& r = Fake.Requests;
    ASSERT_EQ(r.size(), 8u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(r[i].Module, QORV_DRIVER_STATUS_MODULE);
        EXPECT_EQ(r[i].Length, 1u);
    }
    EXPECT_EQ(r[3].Command, KEL_NVM_COMMAND_WRITE);
    EXPECT_EQ(r[3].Offset, 0u);
    EXPECT_EQ(r[4].Offset, 4096u);
    EXPECT_EQ(r[4].Length, 32u);
    EXPECT_EQ(r[5].Command, KEL_NVM_COMMAND_READ);
    EXPECT_EQ(r[5].Length, 32u);
    EXPECT_EQ(r[6].Length, 4096u);  // the descriptor and the data, in two chunks
    EXPECT_EQ(r[7].Offset, 4096u);
    EXPECT_EQ(r[7].Length, 32u);
}

TEST_F(QorvNativeTest, ReadinessFailuresStopTheCommandBeforeItIsSent)
{
    struct Case {
        std::deque<uint8_t> Statuses;
        bool StatusFails;
        KEL_STATUS Status;
        uint64_t WaitedMs;
    };
    const Case cases[] = {
        {std::deque<uint8_t>(300, 3), false, KEL_STATUS_QORV_DRIVER_TIMEOUT, 4000},
        {{5}, false, KEL_STATUS_QORV_DRIVER_NVM_ERROR, 0},
        {{6}, false, KEL_STATUS_IOCTL_FAILED, 0},
        {{}, true, KEL_STATUS_IO_FAILURE, 0},
    };
    for (const Case& c : cases) {
        Fake.Requests.clear();
        Fake.Statuses = c.Statuses;
        Fake.StatusFails = c.StatusFails;
        qorv_aq_desc desc;
        qorv_fill_default_direct_cmd_desc(&desc, 0x0001);
        std::vector<uint8_t> none;
        const uint64_t start = NowMs();
        EXPECT_EQ(Execute(desc, none), c.Status) << c.Status;
        EXPECT_EQ(NowMs() - start, c.WaitedMs) << c.Status;
        EXPECT_EQ(Fake.Count(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_AQ_COMMAND), 0u);
    }
    EXPECT_EQ(Fake.Requests.size(), 1u);
    EXPECT_EQ(_KelQorvBaseDriverWaitForDriverReadiness(Adapter, 4000, 0), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvBaseDriverWaitForDriverReadiness(Adapter, 1, 2000), KEL_SUCCESS) << "a step above the limit";
    EXPECT_EQ(_KelQorvBaseDriverWaitForDriverReadiness(nullptr, 4000, 20000), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(_KelQorvBaseDriverGetDriverStatus(nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    Fake.StatusFails = false;
    Fake.Statuses = {2};
    EXPECT_EQ(_KelQorvBaseDriverGetDriverStatus(Adapter), KEL_STATUS_QORV_FLASH_WRITING);
}

TEST_F(QorvNativeTest, ABusyDriverIsAskedAgainEveryFiveMillisecondsFourThousandTimes)
{
    Fake.SendBusy = 3;
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, 0x0001);
    std::vector<uint8_t> none;
    uint64_t start = NowMs();
    ASSERT_EQ(Execute(desc, none), KEL_SUCCESS);
    EXPECT_EQ(NowMs() - start, 15u);
    EXPECT_EQ(Fake.Count(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_AQ_COMMAND), 4u);

    // Always busy: 4000 tries, the busy status, and the write-back is still read.
    Fake.Requests.clear();
    Fake.SendBusy = 5000;
    Fake.WriteBack.clear();
    start = NowMs();
    EXPECT_EQ(Execute(desc, none), KEL_STATUS_FLASH_BUSY);
    EXPECT_EQ(Fake.Count(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_AQ_COMMAND), 4000u);
    EXPECT_EQ(NowMs() - start, 3999u * 5);
    EXPECT_EQ(Fake.Count(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_AQ_COMMAND), 1u);
}

TEST_F(QorvNativeTest, WriteBackChecks)
{
    struct Case {
        const char* Name;
        std::function<void(qorv_aq_desc&, std::vector<uint8_t>&)> Firmware;
        KEL_STATUS Status;
        uint16_t Length;
    };
    const Case cases[] = {
        {"another opcode", [](qorv_aq_desc& d, std::vector<uint8_t>&) { d.opcode = 0x0702; }, KEL_STATUS_QORV_AQ_FAILED,
         16},
        {"a longer write-back than the caller's room",
         [](qorv_aq_desc& d, std::vector<uint8_t>& data) {
             d.datalen = 64;
             data.resize(64);
         },
         KEL_STATUS_NOT_ENOUGH_SPACE, 64},
        {"an error with data", [](qorv_aq_desc& d, std::vector<uint8_t>&) { d.retval = 5; }, KEL_STATUS_QORV_AQ_FAILED,
         16},
        {"an error without data",
         [](qorv_aq_desc& d, std::vector<uint8_t>&) {
             d.retval = 12;
             d.datalen = 0;
         },
         KEL_STATUS_QORV_AQ_FAILED, 0},
        {"a shorter write-back",
         [](qorv_aq_desc& d, std::vector<uint8_t>&) { d.datalen = 8; }, KEL_SUCCESS, 8},
    };
    for (const Case& c : cases) {
        Fake.Firmware = c.Firmware;
        qorv_aq_desc desc;
        qorv_fill_default_direct_cmd_desc(&desc, 0x0701);
        std::vector<uint8_t> data(16, 0x33);
        EXPECT_EQ(Execute(desc, data), c.Status) << c.Name;
        EXPECT_EQ(Length, c.Length) << c.Name;
    }
    qorv_aq_desc desc{};
    uint32_t size = 31;
    uint8_t buffer[32];
    EXPECT_EQ(_KelQorvBaseDriverGetDescriptor(Adapter, 1, QORV_BASE_DRIVER_WRITEBACK, buffer, &size),
              KEL_INVALID_PARAMETER);
    uint16_t length = 8;
    EXPECT_EQ(_KelQorvBaseDriverExecuteAqCommand(Adapter, &desc, nullptr, &length, false), KEL_INVALID_PARAMETER);
}

TEST_F(QorvNativeTest, AnNvmWriteCommandIsSubmittedAndReadBackByItsOpcodeAfterTheLongWait)
{
    Fake.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) { desc.params.raw[0] = 0x77; };
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_nvm_update);
    std::vector<uint8_t> data(2, 0xAB);
    Fake.Statuses = {0, 3, 3, 2};  // ready; after the submission busy twice, then writing
    const uint64_t start = NowMs();
    ASSERT_EQ(Execute(desc, data, true), KEL_SUCCESS);
    EXPECT_EQ(NowMs() - start, 200u) << "two 100 ms steps after the write";
    EXPECT_EQ(desc.params.raw[0], 0x77);
    const std::vector<Request>& r = Fake.Requests;
    const auto submission = std::find_if(r.begin(), r.end(), [](const Request& q) { return q.Command == KEL_NVM_COMMAND_WRITE; });
    ASSERT_NE(submission, r.end());
    EXPECT_EQ(submission->Offset, qorv_aqc_opc_nvm_update);
    EXPECT_EQ(Fake.Count(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_AQ_RESULT), 2u);
    EXPECT_EQ(r.back().Offset, qorv_aqc_opc_nvm_update);

    // The long wait failing: the write-back is not read.
    Fake.Requests.clear();
    Fake.Statuses = {0, 5};
    EXPECT_EQ(Execute(desc, data, true), KEL_STATUS_QORV_DRIVER_NVM_ERROR);
    EXPECT_EQ(Fake.Count(KEL_NVM_COMMAND_READ, KEL_NVM_TRANSACTION_AQ_RESULT), 0u);
}

// ---- the layer on this road ----

TEST_F(QorvNativeTest, LayerSendsFoldEveryFailureIntoOneStatusAndKeepTheFirmwaresCode)
{
    Fake.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) {
        if (desc.opcode == qorv_aqc_opc_debug_read_reg) {
            desc.params.debug_reg.value_low = 0xC0DE;
        } else {
            desc.retval = 0x0105;
        }
    };
    uint64_t value = 0;
    ASSERT_EQ(qorv_aq_debug_read_register(&Hw, 0xB8120, &value, nullptr), QORV_STATUS_SUCCESS);
    EXPECT_EQ(value, 0xC0DEu);
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, 0x0004);
    EXPECT_EQ(qorv_asq_send_command(&Hw, &desc, nullptr, 0, nullptr), QORV_STATUS_ADMIN_QUEUE_ERROR);
    EXPECT_EQ(Hw.aq.asq_last_status, 5u);
    EXPECT_EQ(desc.retval, 0x0105u) << "the descriptor as the driver wrote it";
    Fake.Statuses = {5};
    EXPECT_EQ(qorv_asq_send_command(&Hw, &desc, nullptr, 0, nullptr), QORV_STATUS_ADMIN_QUEUE_ERROR);
}

TEST_F(QorvNativeTest, ABusyNvmHolderIsWaitedForOnThisRoadAndARepeatedRequestIsDenied)
{
    const uint64_t holdUntil = sim::CurrentSession()->Host.VirtualNanoseconds + 100 * Millisecond;
    bool held = false;
    Fake.Firmware = [&](qorv_aq_desc& desc, std::vector<uint8_t>&) {
        const uint64_t now = sim::CurrentSession()->Host.VirtualNanoseconds;
        if (desc.opcode == qorv_aqc_opc_request_resource) {
            if (now < holdUntil) {
                desc.retval = QORV_AQ_RC_EBUSY;
                desc.params.resource.timeout = static_cast<uint32_t>((holdUntil - now) / Millisecond);
            } else if (held) {
                desc.retval = QORV_AQ_RC_EACCES;
            } else {
                held = true;
                desc.params.resource.timeout = 18000;
            }
        } else if (desc.opcode == qorv_aqc_opc_release_resource) {
            held = false;
        }
    };
    const uint64_t start = NowMs();
    ASSERT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_WRITE), QORV_STATUS_SUCCESS);
    EXPECT_GE(NowMs() - start, 100u);
    EXPECT_TRUE(held);
    EXPECT_GT(Fake.Submitted.size(), 2u);

    // Asked again while held: denied, released and asked once more.
    Fake.Submitted.clear();
    uint64_t timeout = 0;
    EXPECT_EQ(qorv_aq_request_resource(&Hw, QORV_NVM_RESOURCE_ID, QORV_RESOURCE_WRITE, 0, &timeout, nullptr),
              QORV_STATUS_RESOURCE_DENIED);
    ASSERT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_WRITE), QORV_STATUS_SUCCESS);
    ASSERT_EQ(Fake.Submitted.size(), 4u);
    qorv_aq_desc third;
    std::memcpy(&third, Fake.Submitted[2].data(), sizeof(third));
    EXPECT_EQ(third.opcode, qorv_aqc_opc_release_resource);
}

// ---- registers, texts ----

TEST_F(QorvNativeTest, RegisterSlotsReachBarZeroUpToItsLastDword)
{
    sim::CurrentSession()->Kernel.Registers["0000:3b:00.0"][0x3FFFFC] = 0x12345678;
    uint32_t value = 0;
    EXPECT_EQ(_KelQorvReadMacRegister32(Adapter, 0x3FFFFC, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(_KelQorvReadMacRegister32(Adapter, 0x400000, &value), KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE);
    EXPECT_EQ(_KelQorvReadMacRegister32(Adapter, 0, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQorvWriteMacRegister32(Adapter, 0x3FFFFC, 0xCAFE), KEL_SUCCESS);
    EXPECT_EQ(sim::CurrentSession()->Kernel.Registers["0000:3b:00.0"][0x3FFFFC], 0xCAFEu);
    EXPECT_EQ(_KelQorvWriteMacRegister32(Adapter, 0x400000, 0), KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE);
    Adapter->RegisterWindowSize = 0x1000;  // the register now lies outside what the driver reaches
    EXPECT_EQ(_KelQorvWriteMacRegister32(Adapter, 0x2000, 1), KEL_STATUS_CANNOT_ACCESS_REGISTERS);
}

TEST(QorvStatusText, EveryStatusWithATextAndTheRestUnknown)
{
    const std::pair<qorv_status, const char*> cases[] = {
        {0, "Success"},
        {-2, "NVM Checksum error"},
        {-54, "Admin Queue timeout"},
        {-65, "Wrong FW API ver"},
        {-66, "Unknown Status returned"},
        {-3, "Unknown Status returned"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_STREQ(_KelQorvGetSharedCodeStatusText(status), text) << status;
    }
}

}  // namespace
