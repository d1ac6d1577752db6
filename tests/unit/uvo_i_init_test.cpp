// Module-7 adapter initialisation with the tool's flags on a fake function: the register
// path, Tools-queue mode in the mailbox, the recovery screen, the firmware API check, the
// filled operations table, and release and failed initialisations leaving nothing behind.
#include <gtest/gtest.h>

#include "adapters/module7/module7.h"
#include "kel/src/kelapi.h"
#include "tests/unit/uvo_i_fake.h"

namespace uvo_i_init_test {
namespace {

using uvoitest::FakeUvo;
using uvoitest::TOOL_FLAGS;

constexpr uint32_t RECOVERY_STATE_1 = 0x0B << 16;

KEL_DEVICE DeviceRecord(const FakeUvo& Fake)
{
    KEL_DEVICE device{};
    device.Marker = KEL_DEVICE_MARKER;
    device.VendorID = Fake.Adapter->VendorID;
    device.DeviceID = Fake.Adapter->DeviceID;
    device.Location = Fake.Adapter->Location;
    return device;
}

KEL_STATUS Initialize(FakeUvo& Fake, uint32_t Flags)
{
    KEL_DEVICE device = DeviceRecord(Fake);
    KEL_ADAPTER_HANDLE handle = Fake.Adapter;
    Fake.Adapter->InitFlags = Flags;
    return _KelUvoInitializeAdapter(Fake.Adapter->Location, &device, &handle, Flags);
}

TEST(UvoInitialize, ToolFlagsGiveToolsQueueModeInTheMailboxAndTheToolsSlots)
{
    FakeUvo fake;
    fake.Registers[uvoitest::REG_FW_STATE] = RECOVERY_STATE_1;  // the hardware layer stops after the NVM
    ASSERT_EQ(Initialize(fake, TOOL_FLAGS), KEL_SUCCESS);

    uvo_module_context* context = fake.Context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(fake.Adapter->MacType, 0x70002u);
    EXPECT_EQ(fake.Adapter->NativeRegisterAccess, 1);
    EXPECT_EQ(context->hw.tools_aq, 1);
    EXPECT_EQ(context->hw.tools_q_in_csr, 1);
    EXPECT_EQ(context->hw.recovery_mode, 1);
    EXPECT_EQ(context->module.tools_q_holds, 0);
    EXPECT_EQ(fake.Registers[uvoitest::REG_OWNER], 0xFFFFFFFFu);  // the Tools queue was given back

    const KEL_ADAPTER_OPERATIONS& ops = fake.Adapter->Operations;
    EXPECT_EQ(ops.KelSendAdminQCmd, &_KelUvoSendAdminQCmd);
    EXPECT_EQ(ops.KelReadNvmFeatureConfig, &_KelUvoReadNvmFeatureConfig);
    EXPECT_EQ(ops.KelWriteNvmFeatureConfig, &_KelUvoWriteNvmFeatureConfig);
    EXPECT_EQ(ops.KelIsTxTopoSchedEnabled, &_KelUvoIsTxTopoSchedEnabled);
    EXPECT_EQ(ops.KelGetFirmwareRecoveryMode, &_KelUvoGetFirmwareRecoveryMode);
    EXPECT_EQ(ops.KelGetFirmwareVersion, &_KelUvoGetFirmwareVersionString);
    EXPECT_EQ(ops.KelReleaseAdapter, &_KelUvoReleaseAdapter);
    EXPECT_EQ(fake.Adapter->OffloadCapabilities, 0x0BF33FFFu);
    EXPECT_EQ(ops.KelAllocateTransmitResources, nullptr);  // no Tx/Rx without 0x80000000

    // A tool command goes through the filled slot and the mailbox.
    uvo_aq_desc desc{};
    desc.opcode = 0x06EA;
    desc.flags = UVO_AQ_FLAG_SI;
    EXPECT_EQ(KelSendAdminQCmd(fake.Adapter, &desc, sizeof(desc), nullptr, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(fake.CountSent(0x06EA), 1u);

    EXPECT_EQ(_KelUvoReleaseAdapter(fake.Adapter), KEL_SUCCESS);
    EXPECT_EQ(fake.Adapter->ModuleContext, nullptr);
}

TEST(UvoInitialize, RefusalsLeaveNoModuleContext)
{
    struct Case {
        const char* Name;
        uint32_t Flags;
        std::function<void(FakeUvo&)> Arrange;
        KEL_STATUS Expected;
        bool FirmwareAsked;
    };
    const Case cases[] = {
        {"flag 0x4", TOOL_FLAGS | 0x4, [](FakeUvo&) {}, KEL_INVALID_PARAMETER, false},
        {"base driver forced but not connected", TOOL_FLAGS,
         [](FakeUvo& f) { f.Adapter->DriverlessInitialized = 0; }, KEL_STATUS_CONNECTION_FAILED, false},
        {"not a module-7 device", TOOL_FLAGS, [](FakeUvo& f) { f.Adapter->DeviceID = 0x1234; },
         KEL_STATUS_UVO_NOT_SUPPORTED, false},
        {"recovery with PF context 2", TOOL_FLAGS,
         [](FakeUvo& f) {
             f.Registers[uvoitest::REG_FW_STATE] = RECOVERY_STATE_1;
             f.Registers[uvoitest::REG_PF_FUNCTION] = 2;
         },
         KEL_STATUS_UVO_RECOVERY_PF_CONTEXT, true},
        {"recovery with Tx/Rx asked", TOOL_FLAGS | 0x80000000,
         [](FakeUvo& f) { f.Registers[uvoitest::REG_FW_STATE] = RECOVERY_STATE_1; }, KEL_STATUS_UVO_RECOVERY_MODE,
         true},
        {"firmware API 2.0", TOOL_FLAGS,
         [](FakeUvo& f) {
             f.Registers[uvoitest::REG_FW_STATE] = RECOVERY_STATE_1;
             f.ApiMajor = 2;
             f.ApiMinor = 0;
         },
         KEL_STATUS_UVO_NOT_SUPPORTED, true},
        {"shared code refuses a blank NVM", TOOL_FLAGS,
         [](FakeUvo& f) { f.FailingOpcodes[uvo_aqc_opc_nvm_read] = 5; }, KEL_STATUS_UVO_NOT_SUPPORTED, true},
    };
    for (const Case& c : cases) {
        FakeUvo fake;
        c.Arrange(fake);
        EXPECT_EQ(Initialize(fake, c.Flags), c.Expected) << c.Name;
        EXPECT_EQ(fake.Adapter->ModuleContext, nullptr) << c.Name;
        EXPECT_EQ(!fake.Commands.empty(), c.FirmwareAsked) << c.Name;
        EXPECT_NE(fake.Registers[uvoitest::REG_OWNER], uvoitest::OWNER_MARKER) << c.Name;
    }
}

TEST(UvoInitialize, FirmwareApiOneNinePasses)
{
    FakeUvo fake;
    fake.Registers[uvoitest::REG_FW_STATE] = RECOVERY_STATE_1;
    fake.ApiMinor = 9;
    ASSERT_EQ(Initialize(fake, TOOL_FLAGS), KEL_SUCCESS);
    EXPECT_EQ(_KelUvoReleaseAdapter(fake.Adapter), KEL_SUCCESS);
}

TEST(UvoInitialize, KeepingThePfQueueLeavesToolsQueueModeOff)
{
    FakeUvo fake;
    fake.Registers[uvoitest::REG_FW_STATE] = RECOVERY_STATE_1;
    fake.Adapter->DeviceID = 0x1592;
    // Without the mailbox the PF queue would need DMA rings; the refusal is enough to see
    // that the mode was not switched.
    Initialize(fake, TOOL_FLAGS | 0x10000000);
    EXPECT_EQ(fake.CountSent(uvo_aqc_opc_set_pf_context), 0u);
}

TEST(UvoInitialize, TheToolsQueueLiesInTheMailboxByDeviceOrRevision)
{
    struct Case {
        uint16_t DeviceId;
        uint8_t Revision;
        uint8_t NativeRegisters;
        bool Expected;
    };
    const Case cases[] = {
        {0x1592, 0, 1, true},  {0x1592, 0, 0, false}, {0x1592, 1, 0, true},
        {0x124C, 0, 0, true},  {0x579C, 0, 0, true},  {0x12D5, 0, 0, true},
    };
    for (const Case& c : cases) {
        FakeUvo fake;
        uvo_module_context& context = fake.Bare();
        fake.Adapter->DeviceID = c.DeviceId;
        fake.Adapter->RevisionID = c.Revision;
        fake.Adapter->NativeRegisterAccess = c.NativeRegisters;
        EXPECT_EQ(_KelUvoIsToolsQInCsrs(fake.Adapter), c.Expected) << std::hex << c.DeviceId;
        if (c.Revision != 0) {
            EXPECT_EQ(context.hw.revision_id, c.Revision);
        }
    }
}

}  // namespace
}  // namespace uvo_i_init_test
