// Module-7 firmware state and device queries on a fake function: recovery states and a
// failed register read, resets by NVM mode, the control-queue slot refusals, NVM feature
// configuration under flash ownership, single capabilities, the Tx topology flag and the
// API version test of the PHY report mode.
#include <gtest/gtest.h>

#include <array>

#include "tests/unit/uvo_i_fake.h"

namespace uvo_i_state_test {
namespace {

using uvoitest::Capability;
using uvoitest::FakeUvo;

TEST(UvoRecoveryState, StatesFromTheTwoRegisters)
{
    struct Case {
        uint32_t StateByte;
        uint32_t LoadStatus;
        uint32_t Expected;
        bool Recovery;
    };
    const Case cases[] = {
        {0x0B, 0, 1, true}, {0x30, 0, 1, true}, {0x0C, 0, 2, true}, {0x31, 0, 2, true}, {0x33, 0, 4, true},
        {0x00, 0x4, 5, false}, {0x00, 0x2, 6, true}, {0x00, 0x6, 5, false}, {0x32, 0, 0, false},
    };
    for (const Case& c : cases) {
        FakeUvo fake;
        fake.Bare();
        fake.Registers[uvoitest::REG_FW_STATE] = c.StateByte << 16;
        fake.Registers[uvoitest::REG_LOAD_STATUS] = c.LoadStatus;
        uint32_t state = 99;
        EXPECT_EQ(_KelUvoGetFirmwareRecoveryMode(fake.Adapter, &state), KEL_SUCCESS);
        EXPECT_EQ(state, c.Expected) << std::hex << c.StateByte << " " << c.LoadStatus;
        EXPECT_EQ(_KelUvoIsInRecoveryMode(fake.Adapter), c.Recovery) << c.Expected;
    }
}

TEST(UvoRecoveryState, AFailedReadIsReportedAndLeavesTheOutputAlone)
{
    for (uint32_t failing : {uvoitest::REG_FW_STATE, uvoitest::REG_LOAD_STATUS}) {
        FakeUvo fake;
        fake.Bare();
        fake.FailingReads.insert(failing);
        uint32_t state = 99;
        EXPECT_EQ(_KelUvoGetFirmwareRecoveryMode(fake.Adapter, &state), 0xC86A2054u);
        EXPECT_EQ(state, 99u);
        EXPECT_FALSE(_KelUvoIsInRecoveryMode(fake.Adapter));
    }
}

TEST(UvoReset, BitBangModeDoesNothingAndSwitchModeRefusesAPfReset)
{
    FakeUvo fake;
    uvo_module_context& context = fake.Bare();
    context.module.blank_flash = 1;
    context.module.global_blank_flash = 1;
    const size_t writes = fake.Registers.size();
    EXPECT_EQ(_KelUvoResetAdapter(fake.Adapter), KEL_SUCCESS);
    EXPECT_EQ(fake.Registers.size(), writes);

    context.module.blank_flash = 0;
    context.module.global_blank_flash = 0;
    context.hw.switch_mode = 1;
    EXPECT_EQ(_KelUvoResetAdapterEx(fake.Adapter, 7), KEL_STATUS_NOT_SUPPORTED_IN_MODE);
}

TEST(UvoReset, FirmwareStatusAndStartWithoutTxRx)
{
    FakeUvo fake;
    uvo_module_context& context = fake.Bare();
    uint32_t status = 9;
    EXPECT_EQ(_KelUvoGetFirmwareStatus(fake.Adapter, &status), KEL_SUCCESS);
    EXPECT_EQ(status, 0u);
    context.module.cq_running[0] = 0;
    EXPECT_EQ(_KelUvoGetFirmwareStatus(fake.Adapter, &status), KEL_SUCCESS);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(_KelUvoStartAdapter(fake.Adapter), KEL_SUCCESS);
    EXPECT_EQ(context.module.started, 1);
    EXPECT_EQ(_KelUvoStopAdapter(fake.Adapter), KEL_SUCCESS);
    EXPECT_EQ(context.module.started, 0);
}

TEST(UvoControlQueues, SlotsRefuseWhatTheyCannotServe)
{
    FakeUvo fake;
    uvo_module_context& context = fake.Bare();
    EXPECT_EQ(_KelUvoInitializeAdminQ(fake.Adapter, 32), KEL_STATUS_UVO_AQ_RUNNING);
    // Type 3 shares the admin queue and its running flag.
    EXPECT_EQ(_KelUvoInitializeControlQ(fake.Adapter, 3, 32), KEL_STATUS_UVO_AQ_RUNNING);
    EXPECT_EQ(_KelUvoInitializeControlQ(fake.Adapter, 9, 32), KEL_STATUS_UVO_AQ_INIT_FAILED);
    EXPECT_EQ(_KelUvoShutdownControlQ(fake.Adapter, 2), KEL_STATUS_UVO_AQ_INIT_FAILED);
    uvo_aq_desc desc{};
    EXPECT_EQ(_KelUvoSendControlQCmd(fake.Adapter, 1, &desc, 24, nullptr, 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelUvoReceiveAdminQEvent(fake.Adapter, &desc, sizeof(desc), nullptr, 0, nullptr),
              KEL_INVALID_PARAMETER);  // no events through the mailbox
    for (uint32_t type = 0; type <= 9; type++) {
        EXPECT_EQ(_KelUvoIsControlQSupported(fake.Adapter, type), type == 1 || type == 5) << type;
    }
    context.module.cq_running[0] = 0;
    fake.Adapter->InitFlags = 0x2000;
    EXPECT_EQ(_KelUvoInitializeAdminQ(fake.Adapter, 32), KEL_STATUS_UVO_AQ_INIT_FAILED);
    EXPECT_TRUE(fake.Commands.empty());
}

// Flash ownership as the flash services give it: counted, and nvm_owned kept.
int OwnershipTaken = 0;
KEL_STATUS FakeAcquire(KEL_ADAPTER_HANDLE Handle, bool)
{
    OwnershipTaken++;
    _KelUvoGetContext(Handle)->module.nvm_owned = 1;
    return KEL_SUCCESS;
}
KEL_STATUS FakeRelease(KEL_ADAPTER_HANDLE Handle)
{
    _KelUvoGetContext(Handle)->module.nvm_owned = 0;
    return KEL_SUCCESS;
}

class UvoFeatureConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        Context = &Fake.Bare();
        Fake.Adapter->Operations.KelAcquireFlashOwnership = FakeAcquire;
        Fake.Adapter->Operations.KelReleaseFlashOwnership = FakeRelease;
        OwnershipTaken = 0;
    }
    FakeUvo Fake;
    uvo_module_context* Context = nullptr;
};

TEST_F(UvoFeatureConfig, ReadFlagsAndOwnershipHeldByTheCaller)
{
    std::array<uint16_t, 3> element{};
    uint16_t count = 0;
    EXPECT_EQ(_KelUvoReadNvmFeatureConfig(Fake.Adapter, 0, element.data(), 6, &count), KEL_SUCCESS);
    EXPECT_EQ(_KelUvoReadNvmFeatureConfigEx(Fake.Adapter, 21, element.data(), 6, &count), KEL_SUCCESS);
    ASSERT_EQ(Fake.CountSent(uvo_aqc_opc_nvm_cfg_read), 2u);
    std::vector<uint8_t> flags;
    for (const uvoitest::Command& command : Fake.Commands) {
        if (command.Desc.opcode == uvo_aqc_opc_nvm_cfg_read) {
            flags.push_back(command.Desc.params.raw[0]);
        }
    }
    EXPECT_EQ(flags, (std::vector<uint8_t>{0x1, 0x2}));
    EXPECT_EQ(OwnershipTaken, 2);
    EXPECT_EQ(Context->module.nvm_owned, 0);

    // Inside the caller's ownership: a good read answers 0, a write is refused unsent.
    Context->module.nvm_owned = 1;
    EXPECT_EQ(_KelUvoReadNvmFeatureConfig(Fake.Adapter, 21, element.data(), 6, &count), KEL_SUCCESS);
    EXPECT_EQ(_KelUvoWriteNvmFeatureConfig(Fake.Adapter, element.data(), 6, 1), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Fake.CountSent(uvo_aqc_opc_nvm_cfg_write), 0u);
    EXPECT_EQ(OwnershipTaken, 2);
    EXPECT_EQ(Context->module.nvm_owned, 1);
}

TEST_F(UvoFeatureConfig, WritesCarryTheVariantFlagAndMapFirmwareRefusals)
{
    std::array<uint16_t, 3> element{21, 0, 1};
    EXPECT_EQ(_KelUvoWriteNvmFeatureConfig(Fake.Adapter, element.data(), 6, 1), KEL_SUCCESS);
    EXPECT_EQ(_KelUvoWriteNvmFeatureConfigEx(Fake.Adapter, element.data(), 6, 1), KEL_SUCCESS);
    Fake.FailingOpcodes[uvo_aqc_opc_nvm_cfg_write] = 14;
    EXPECT_EQ(_KelUvoWriteNvmFeatureConfig(Fake.Adapter, element.data(), 6, 1), KEL_STATUS_UVO_AQ_FAILED);
    EXPECT_EQ(_KelUvoWriteNvmFeatureConfig(Fake.Adapter, nullptr, 6, 1), KEL_INVALID_PARAMETER);
    std::vector<uint8_t> flags;
    for (const uvoitest::Command& command : Fake.Commands) {
        if (command.Desc.opcode == uvo_aqc_opc_nvm_cfg_write) {
            flags.push_back(command.Desc.params.raw[0]);
        }
    }
    EXPECT_EQ(flags, (std::vector<uint8_t>{0x0, 0x2, 0x0}));
    EXPECT_EQ(Context->module.nvm_owned, 0);
    EXPECT_EQ(Context->module.tools_q_holds, 0);
}

TEST_F(UvoFeatureConfig, CapabilitiesFromTheDeviceListFirstThenTheFunctionList)
{
    Fake.DeviceCaps = {Capability(0x41, 7), Capability(0x85, 1)};
    Fake.FunctionCaps = {Capability(0x85, 2), Capability(0x99, 3)};
    uvo_aqc_list_caps_elem record{};
    EXPECT_EQ(_KelUvoGetDeviceCapability(Fake.Adapter, 0x85, &record, sizeof(record)), KEL_SUCCESS);
    EXPECT_EQ(record.number, 1u);
    EXPECT_EQ(_KelUvoGetDeviceCapability(Fake.Adapter, 0x99, &record, sizeof(record)), KEL_SUCCESS);
    EXPECT_EQ(record.number, 3u);
    EXPECT_EQ(_KelUvoGetDeviceCapability(Fake.Adapter, 0x77, &record, sizeof(record)), KEL_STATUS_UVO_NOT_FOUND);
    EXPECT_EQ(_KelUvoGetDeviceCapability(Fake.Adapter, 0x85, &record, 16), KEL_INVALID_PARAMETER);
    Fake.FailingOpcodes[uvo_aqc_opc_list_dev_caps] = 5;
    EXPECT_EQ(_KelUvoGetDeviceCapability(Fake.Adapter, 0x85, &record, sizeof(record)), KEL_STATUS_UVO_AQ_FAILED);
    EXPECT_EQ(Context->module.tools_q_holds, 0);
    EXPECT_EQ(Fake.Registers[uvoitest::REG_OWNER], 0xFFFFFFFFu);
}

TEST_F(UvoFeatureConfig, TxTopologyFlagIsAlwaysWritten)
{
    bool enabled = true;
    Fake.Registers[uvoitest::REG_FW_STATE] = 0x0B << 16;
    EXPECT_EQ(_KelUvoIsTxTopoSchedEnabled(Fake.Adapter, &enabled), KEL_SUCCESS);
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(Fake.Commands.empty());

    Fake.Registers[uvoitest::REG_FW_STATE] = 0;
    enabled = true;
    EXPECT_EQ(_KelUvoIsTxTopoSchedEnabled(Fake.Adapter, &enabled), KEL_SUCCESS);
    EXPECT_FALSE(enabled);  // the capability is not reported
    Fake.DeviceCaps = {Capability(0x85, 1)};
    EXPECT_EQ(_KelUvoIsTxTopoSchedEnabled(Fake.Adapter, &enabled), KEL_SUCCESS);
    EXPECT_TRUE(enabled);

    Fake.FailingOpcodes[uvo_aqc_opc_list_func_caps] = 5;
    enabled = true;
    EXPECT_EQ(_KelUvoIsTxTopoSchedEnabled(Fake.Adapter, &enabled), KEL_STATUS_UVO_AQ_FAILED);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(Context->module.tools_q_holds, 0);
    EXPECT_EQ(Fake.Registers[uvoitest::REG_OWNER], 0xFFFFFFFFu);
}

TEST_F(UvoFeatureConfig, ReportModeFourNeedsAnApiAboveOneSevenTwo)
{
    const struct {
        uint8_t Major, Minor, Patch;
        bool Expected;
    } cases[] = {{1, 7, 3, true}, {1, 7, 2, false}, {1, 8, 0, true}, {2, 0, 0, true}, {1, 6, 9, false}};
    for (const auto& c : cases) {
        Fake.ApiMajor = c.Major;
        Fake.ApiMinor = c.Minor;
        Fake.ApiPatch = c.Patch;
        bool supported = !c.Expected;
        EXPECT_EQ(_KelIsMode4ReportingModeSupported(Fake.Adapter, &supported), KEL_SUCCESS);
        EXPECT_EQ(supported, c.Expected) << int(c.Major) << "." << int(c.Minor) << "." << int(c.Patch);
    }
}

}  // namespace

namespace {

TEST(UvoRegisters, TheMappedWindowBoundsEveryDirectAccess)
{
    FakeUvo fake;
    uint32_t value = 0;
    // Nothing mapped: every offset is refused rather than read through a null window.
    EXPECT_EQ(_KelUvoReadMacRegister32(fake.Adapter, 0x100, &value), KEL_STATUS_UVO_REGISTER_OUT_OF_RANGE);
    EXPECT_EQ(_KelUvoWriteMacRegister32(fake.Adapter, 0x100, 1), KEL_STATUS_UVO_REGISTER_OUT_OF_RANGE);
    std::vector<uint8_t> window(16);
    fake.Adapter->RegisterWindow = window.data();
    fake.Adapter->RegisterWindowSize = 0;
    EXPECT_EQ(_KelUvoReadMacRegister32(fake.Adapter, 0x800000, &value), KEL_STATUS_UVO_REGISTER_OUT_OF_RANGE);
    EXPECT_EQ(_KelUvoWriteMacRegister32(fake.Adapter, 0x800000, 1), KEL_STATUS_UVO_REGISTER_OUT_OF_RANGE);
    EXPECT_EQ(_KelUvoReadMacRegister32(fake.Adapter, 0x100, nullptr), KEL_INVALID_PARAMETER);
    uint64_t physical = 0;
    fake.Adapter->RegisterWindowPhysical = 0xA0000000;
    EXPECT_EQ(_KelUvoGetMacRegisterBase(fake.Adapter, &physical), window.data());
    EXPECT_EQ(physical, 0xA0000000u);
    EXPECT_EQ(_KelUvoGetModuleId(fake.Adapter), 7u);
    fake.Adapter->RegisterWindow = nullptr;
}

}  // namespace

namespace {

KEL_STATUS ActivatedFirmware(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }

TEST(UvoReset, FirmwareActivationThroughTheMailboxLeavesTheAdapterStopped)
{
    FakeUvo fake;
    uvo_module_context& context = fake.Bare();
    context.module.started = 1;
    EXPECT_EQ(_KelUvoResetAdapterEx(fake.Adapter, 9), KEL_STATUS_NOT_IMPLEMENTED);  // no activation slot
    fake.Adapter->Operations.KelActivateNewFirmware = ActivatedFirmware;
    fake.Adapter->Operations.KelStopAdapter = _KelUvoStopAdapter;
    context.module.started = 1;
    EXPECT_EQ(_KelUvoResetAdapterEx(fake.Adapter, 9), KEL_SUCCESS);
    EXPECT_EQ(context.module.started, 0);
}

TEST(UvoTxRx, APfWithoutAllocatedQueuesLosesTheTxRxFlag)
{
    FakeUvo fake;
    uvo_module_context& context = fake.Bare();
    fake.Adapter->InitFlags |= 0x80000000;
    fake.Registers[0x455280] = 0x00030001;  // bit 31 clear
    EXPECT_EQ(_KelUvoInitializeAdapterTxRx(fake.Adapter), KEL_STATUS_UVO_NO_QUEUES);
    EXPECT_EQ(fake.Adapter->InitFlags & 0x80000000, 0u);
    EXPECT_EQ(context.module.txrx.tx_queues, nullptr);

    // Allocated queues: the region registers are written from 0x480000 on.
    fake.Adapter->InitFlags |= 0x80000000;
    fake.Registers[0x455280] = 0x80030001;
    fake.Registers[0x1D2580] = 0x80000000;  // receive allocation still missing
    EXPECT_EQ(_KelUvoInitializeAdapterTxRx(fake.Adapter), KEL_STATUS_UVO_NO_QUEUES);
    EXPECT_EQ(fake.Registers[0x480000], 0x100u);
    EXPECT_EQ(fake.Registers[0x480008], 0x100u);
    EXPECT_EQ(fake.Registers.count(0x48000C), 0u);
}

}  // namespace
}  // namespace uvo_i_state_test
