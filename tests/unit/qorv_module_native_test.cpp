// Module 5 in native-driver mode, brought up through KelInitializeAdapter with the tool's
// flags on the simulated module-5 adapter, whose native driver carries the admin commands,
// its status byte and the flat flash behind module 0: the bring-up and its release,
// failures that leave nothing behind, the slots of the tool's road, firmware services,
// Shadow RAM and flash reads, the feature-configuration write and the checksum commit.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_module_native_test {
namespace {

using qorvtest::Request;

constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t ToolFlags = 0x70001800;
constexpr uint32_t Megabyte = 0x100000;
constexpr uint32_t ProbeOffsets[] = {0x7FFFFF, 0x3FFFFF, 0x1FFFFF};

class QorvModuleNativeTest : public qorvtest::QorvModuleTest {
protected:
    void Start(const std::function<void(sim::SimQorvDescription&)>& Change = {})
    {
        StartHost(NativeQuietFlags, Change);
    }
    // The tool's bring-up; the log then starts afresh.
    KEL_STATUS Bring()
    {
        const KEL_STATUS status = Initialize(ToolFlags);
        Log.Clear();
        return status;
    }
    // The driver's open write transaction, as the simulated driver keeps it.
    bool DriverWriteOpen()
    {
        const auto found = Session().Kernel.NvmWrites.find(Function().Address());
        return found != Session().Kernel.NvmWrites.end() && found->second.Open;
    }

    qorvtest::ChannelLog Log;
    qorvtest::LoggedPlatform Platform{Log};
};

// What the module left in the adapter when it returned, seen through the registry's hook.
struct LEFT_BEHIND {
    bool Seen = false;
    void* Context = nullptr;
    void* Registers = nullptr;
    void* SecondWindow = nullptr;
    void* Flash = nullptr;
};
LEFT_BEHIND Left;

KEL_STATUS ObservingHook(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                         uint32_t InitFlags, uint32_t ModuleId)
{
    const KEL_STATUS status = KelModuleInitializeAdapter(Location, Device, Handle, InitFlags, ModuleId);
    const KEL_ADAPTER_STRUCTURE* adapter = *Handle;
    Left = {true, adapter->ModuleContext, adapter->RegisterWindow, adapter->SecondWindow, adapter->FlashInfo.MappedAddress};
    return status;
}

TEST_F(QorvModuleNativeTest, ToolFlagsBringThePortUpThroughTheDriverAndReleaseLeavesNothing)
{
    Start();
    ASSERT_EQ(Initialize(ToolFlags), KEL_SUCCESS);
    EXPECT_EQ(KelGetMacType(Handle), 0x50001u);
    const std::vector<uint16_t> bringUp = {0x0001, 0x000B, 0xFF03, 0xFF03, 0xFF03, 0xFF03,
                                           0x000A, 0xFF03, 0xFF03, 0xFF03, 0xFF03};
    EXPECT_EQ(Log.Opcodes(), bringUp);
    EXPECT_EQ(Counter("qorv.aq.0x0001"), 1u);
    EXPECT_EQ(Counter("qorv.aq.0xFF03"), 8u) << "the four port registers after each capability list";
    // The shared code's set-up and the module's own register reads, through the driver.
    const std::set<uint32_t> read(Log.RegisterReads.begin(), Log.RegisterReads.end());
    for (uint32_t offset : {0x1C0480u, 0xBE4A8u, 0x9C000u, 0xB6100u, 0xB6108u, 0x78E8Cu, 0xBE484u}) {
        EXPECT_EQ(read.count(offset), 1u) << std::hex << offset;
    }
    // One flash-size probe: the last byte of the 8 MB part answers.
    std::vector<Request> probes;
    for (const Request& r : Log.Requests) {
        if (r.Flash() && r.Transaction == KEL_NVM_TRANSACTION_SINGLE) {
            probes.push_back(r);
        }
    }
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].Offset, 0x7FFFFFu);
    EXPECT_EQ(probes[0].Length, 1u);
    EXPECT_EQ(probes[0].Status, 0);
    for (uint32_t offset = 0x80000; offset < 0x80500; offset += 4) {
        ASSERT_EQ(DeviceRegister(offset), 0u) << "a ring register was written: " << std::hex << offset;
    }
    EXPECT_TRUE(Logged("Warning: Unable to retrieve external PHY information.\n"));

    // The tool's road: the native slots, no admin queue of the module's own.
    const KEL_ADAPTER_OPERATIONS& ops = Handle->Operations;
    EXPECT_EQ(ops.KelSendAdminQCmd, &_KelQorvSendAdminQCmd);
    EXPECT_EQ(ops.KelWriteNvmFeatureConfig, &_KelQorvBaseDriverWriteNvmFeatureConfig);
    EXPECT_EQ(ops.KelUpdateEepromChecksum, &_KelQorvBaseDriverUpdateEepromChecksum);
    EXPECT_EQ(ops.KelReadEeprom16, &_KelQorvBaseDriverReadEeprom16);
    EXPECT_EQ(ops.KelAcquireFlashOwnership, &_KelQorvBaseDriverAcquireFlashOwnership);
    EXPECT_EQ(ops.KelReleaseFlashOwnership, &_KelQorvBaseDriverReleaseFlashOwnership);
    EXPECT_EQ(ops.KelGetFlashSize, &_KelQorvBaseDriverGetFlashSize);
    EXPECT_EQ(ops.KelInitializeAdminQ, nullptr);
    EXPECT_EQ(KelInitializeAdminQ(Handle, 32), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(KelGetModuleId(Handle), 5u);
    // The filler run again with the same inputs changes nothing.
    const KEL_ADAPTER_OPERATIONS before = Handle->Operations;
    _KelQorvFillAdapterOperations(Handle, Handle->InitFlags);
    EXPECT_EQ(std::memcmp(&before, &Handle->Operations, sizeof(before)), 0);
    // Without the transmit/receive flag a start only clears the stopped flag.
    EXPECT_EQ(_KelQorvGetContext(Handle)->module.adapter_stopped, 1);
    EXPECT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvGetContext(Handle)->module.adapter_stopped, 0);

    EXPECT_EQ(KelReleaseAdapter(Handle), KEL_SUCCESS);
    EXPECT_FALSE(KelIsAdapterHandleValid(Handle));
    Handle = nullptr;
    EXPECT_FALSE(NvmHeld()) << "no NVM hold";
    EXPECT_FALSE(_KelIsBaseDriverNvmWriteOpen()) << "no open transaction";
    EXPECT_FALSE(DriverWriteOpen());
}

TEST_F(QorvModuleNativeTest, AFailedBringUpLeavesNothingBehind)
{
    Start();
    // The firmware answers busy, unrun, to the command (and to the one retry a capability
    // list gets).
    struct Case {
        uint16_t FailingOpcode;
        uint32_t BusyAnswers;
        KEL_STATUS Status;
    };
    const Case cases[] = {{0x0001, 1, 0xC86A2002}, {0x000B, 2, 0xC86A2002}, {0x000A, 2, 0xC86A2002}};
    _KelSetModuleInitializeHook(ObservingHook);
    for (const Case& c : cases) {
        Left = {};
        Log.BeforeRequest = [&](const Request& r, sim::SimFaults& Faults) {
            if (r.Submission() && r.Opcode() == c.FailingOpcode && Faults.QorvFirmwareBusy == 0) {
                Faults.QorvFirmwareBusy = c.BusyAnswers;
                Log.BeforeRequest = nullptr;
            }
        };
        KEL_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(KelInitializeAdapter(Location, nullptr, &handle, ToolFlags), c.Status) << c.FailingOpcode;
        EXPECT_EQ(handle, nullptr) << c.FailingOpcode;
        ASSERT_TRUE(Left.Seen) << c.FailingOpcode;
        EXPECT_EQ(Left.Context, nullptr) << c.FailingOpcode;
        EXPECT_EQ(Left.Registers, nullptr) << "BAR 0 unmapped: " << c.FailingOpcode;
        EXPECT_EQ(Left.SecondWindow, nullptr) << "MSI-X window unmapped: " << c.FailingOpcode;
        EXPECT_EQ(Left.Flash, nullptr) << c.FailingOpcode;
        EXPECT_FALSE(NvmHeld()) << c.FailingOpcode;
        EXPECT_FALSE(_KelIsBaseDriverNvmWriteOpen()) << c.FailingOpcode;
        EXPECT_EQ(Session().Host.Faults.QorvFirmwareBusy, 0u) << "every busy answer was taken: " << c.FailingOpcode;
    }
    _KelSetModuleInitializeHook(nullptr);
    // Nothing is held: the same port comes up afterwards.
    EXPECT_EQ(Bring(), KEL_SUCCESS);
}

TEST_F(QorvModuleNativeTest, FirmwareVersionTextAndRecoveryModes)
{
    Start([](sim::SimQorvDescription& Board) {
        Board.FirmwareVersion = {7, 2};
        Board.ApiVersion = {1, 9};
    });
    ASSERT_EQ(Bring(), KEL_SUCCESS);
    char text[64] = {};
    ASSERT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "FW:7.2 API:1.9 ");
    Board().DebugFirmware = true;
    ASSERT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "FW:7.2 API:1.9 DBG");

    const std::pair<uint32_t, uint32_t> states[] = {{11, 1}, {48, 1}, {12, 2}, {49, 2}, {50, 3},
                                                    {51, 4}, {0, 0},  {13, 0}, {52, 0}};
    for (const auto& [state, mode] : states) {
        Board().RecoveryState = static_cast<uint8_t>(state);
        uint32_t answer = 0xFF;
        EXPECT_EQ(KelGetFirmwareRecoveryMode(Handle, &answer), KEL_SUCCESS) << state;
        EXPECT_EQ(answer, mode) << state;
    }
}

TEST_F(QorvModuleNativeTest, ShadowRamSizeAndNvmModes)
{
    Start();
    struct Case {
        bool Blank;
        bool Debug;
        uint32_t Mode;
    };
    const Case cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 4}};
    for (const Case& c : cases) {
        Board().BlankNvm = c.Blank;
        Board().DebugFirmware = c.Debug;
        ASSERT_EQ(Bring(), KEL_SUCCESS) << c.Mode;
        EXPECT_EQ(KelGetNvmMode(Handle), c.Mode);
        uint32_t words = 0;
        EXPECT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
        EXPECT_EQ(words, 0x8000u);
    }
}

TEST_F(QorvModuleNativeTest, FlashSizeFromTheProbes)
{
    // A part of each size the device is built with; and a driver that answers no probe.
    struct Case {
        uint32_t Size;
        bool NoFlash;
        KEL_STATUS Status;
        uint32_t Answer;
    };
    const Case cases[] = {{8 * Megabyte, false, KEL_SUCCESS, 8 * Megabyte},
                          {4 * Megabyte, false, KEL_SUCCESS, 4 * Megabyte},
                          {2 * Megabyte, false, KEL_SUCCESS, 2 * Megabyte},
                          {8 * Megabyte, true, 0xC86A200D, 0}};
    for (const Case& c : cases) {
        Start([&](sim::SimQorvDescription& Board) { Board.FlashSize = c.Size; });
        Log.BeforeRequest = [&](const Request& r, sim::SimFaults& Faults) {
            const bool probe = r.Flash() && !r.Write() && r.Length == 1 &&
                               std::find(std::begin(ProbeOffsets), std::end(ProbeOffsets), r.Offset) != std::end(ProbeOffsets);
            if (c.NoFlash && probe) {
                Faults.InvokeFailures = 1;
            }
        };
        ASSERT_EQ(Initialize(ToolFlags), KEL_SUCCESS) << c.Size;
        Lines.clear();
        uint32_t answer = 0xFFFF;
        EXPECT_EQ(KelGetFlashSize(Handle, &answer), c.Status) << c.Size;
        EXPECT_EQ(answer, c.Answer) << c.Size;
        EXPECT_EQ(Logged("Error. Flash doesn't exist.\n"), c.NoFlash) << c.Size;
        Log.BeforeRequest = nullptr;
        StopOs();
        std::filesystem::remove_all(Directory / sim::QorvDirectoryName);  // the next board's flash is made anew
    }
}

TEST_F(QorvModuleNativeTest, ShadowRamWordsAndFlashWordsThroughModuleZero)
{
    Start();
    ASSERT_EQ(Bring(), KEL_SUCCESS);
    uint16_t value = 0;
    EXPECT_EQ(KelReadEeprom16(Handle, 0x7FFF, &value), KEL_SUCCESS);
    EXPECT_EQ(value, FlashWord(0x7FFF));
    EXPECT_EQ(KelReadEeprom16(Handle, sim::QorvSrChecksum, &value), KEL_SUCCESS);
    EXPECT_EQ(value, FlashWord(sim::QorvSrChecksum));
    EXPECT_EQ(KelReadEeprom16(Handle, 0x8000, &value), KEL_INVALID_PARAMETER) << "beyond the Shadow RAM";

    // A word across a 4 KB boundary: two byte reads, low byte first.
    PutFlashBytes(0xFFF, {0x34, 0x12});
    Log.Clear();
    EXPECT_EQ(KelReadFlash16(Handle, 0xFFF, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    const std::vector<Request> reads = Log.FlashRequests();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].Offset, 0xFFFu);
    EXPECT_EQ(reads[0].Length, 1u);
    EXPECT_EQ(reads[1].Offset, 0x1000u);
    EXPECT_EQ(reads[1].Length, 1u);

    const uint32_t size = 8 * Megabyte;
    PutFlashBytes(size - 2, {0xCD, 0xAB});
    EXPECT_EQ(KelReadFlash16(Handle, size - 2, &value), KEL_SUCCESS) << "the last word";
    EXPECT_EQ(value, 0xABCD);
    EXPECT_EQ(KelReadFlash16(Handle, size - 1, &value), KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE);

    // A busy driver is asked again every 100 ms.
    Session().Host.Faults.Busy = 3;
    const uint64_t start = qorvtest::HostNowMs();
    EXPECT_EQ(KelReadFlash16(Handle, 0x10, &value), KEL_SUCCESS);
    EXPECT_EQ(qorvtest::HostNowMs() - start, 300u);
    EXPECT_EQ(value, FlashWord(8));
}

TEST_F(QorvModuleNativeTest, FeatureConfigurationWriteUnderTheModulesOwnOwnership)
{
    Start();
    ASSERT_EQ(Bring(), KEL_SUCCESS);
    // The ownership slots of this road send nothing.
    EXPECT_EQ(KelAcquireFlashOwnership(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(KelReleaseFlashOwnership(Handle), KEL_SUCCESS);
    EXPECT_TRUE(Log.Requests.empty());

    // The link mode's entry of the feature list changes in place.
    const uint32_t linkModeValue = sim::QorvSrFeatureList + 4;
    ASSERT_EQ(FlashWord(linkModeValue - 1), sim::QorvLinkModeFeature);
    qorv_feature_config_element element{0xFFF1, 0, 0x0005};
    ASSERT_EQ(KelWriteNvmFeatureConfig(Handle, &element, 6, 1), KEL_SUCCESS);
    EXPECT_EQ(Log.Opcodes(), (std::vector<uint16_t>{0x0008, 0x0705, 0x0009}));
    const Request resource = Log.Sent(0x0008).at(0);
    EXPECT_EQ(resource.Data.at(18), 2) << "for writing";
    const Request write = Log.Sent(0x0705).at(0);
    EXPECT_EQ(write.Data.at(16), 0) << "flags";
    EXPECT_EQ(sim::le::Get16(write.Data, 18), 1) << "one element";
    EXPECT_EQ(std::vector<uint8_t>(write.Data.begin() + 32, write.Data.end()),
              (std::vector<uint8_t>{0xF1, 0xFF, 0x00, 0x00, 0x05, 0x00}));
    EXPECT_EQ(FlashWord(linkModeValue), 0x0005);
    EXPECT_FALSE(NvmHeld());

    // A foreign holder is waited for.
    Board().NvmHolderMs = 200;
    const uint64_t start = qorvtest::HostNowMs();
    EXPECT_EQ(KelWriteNvmFeatureConfig(Handle, &element, 6, 1), KEL_SUCCESS);
    EXPECT_GE(qorvtest::HostNowMs() - start, 200u);
    EXPECT_EQ(Counter("qorv.nvm.foreign_holder"), 1u);

    // A refused write: the resource is given back.
    Log.Clear();
    Session().Host.Faults.QorvFeatureWriteFailures = 1;
    element.feature_selection = 0x0006;
    EXPECT_EQ(KelWriteNvmFeatureConfig(Handle, &element, 6, 1), 0xC86A0A02u);
    EXPECT_EQ(Log.Opcodes(), (std::vector<uint16_t>{0x0008, 0x0705, 0x0009}));
    EXPECT_FALSE(NvmHeld());
    EXPECT_EQ(FlashWord(linkModeValue), 0x0005);
}

TEST_F(QorvModuleNativeTest, ChecksumCommitWritesTheMarkCommitsAndVerifies)
{
    Start();
    ASSERT_EQ(Bring(), KEL_SUCCESS);
    PutFlashWord(0x100, static_cast<uint16_t>(FlashWord(0x100) ^ 0xBEEF));  // a change the sum does not hold yet
    ASSERT_FALSE(SumHolds());
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_TRUE(SumHolds());
    const std::vector<Request> traffic = Log.FlashRequests();
    ASSERT_EQ(traffic.size(), 2u + 3 + 16);
    EXPECT_EQ(traffic[0].Command, KEL_NVM_COMMAND_WRITE);
    EXPECT_EQ(traffic[0].Transaction, KEL_NVM_TRANSACTION_FIRST);
    EXPECT_EQ(traffic[0].Module, 0u);
    EXPECT_EQ(traffic[0].Offset, 0x7Eu);
    EXPECT_EQ(traffic[0].Data, (std::vector<uint8_t>{0xBA, 0xBA}));
    EXPECT_EQ(traffic[1].Transaction, KEL_NVM_TRANSACTION_LAST_DUMP);
    EXPECT_EQ(traffic[1].Length, 1u);
    const uint32_t words[] = {0x7E, 0x5E, 0x7C};
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(traffic[2 + i].Offset, words[i]);
        EXPECT_EQ(traffic[2 + i].Length, 2u);
    }
    for (uint32_t page = 0; page < 16; page++) {
        EXPECT_EQ(traffic[5 + page].Offset, page * 4096);
        EXPECT_EQ(traffic[5 + page].Length, 4096u);
    }
    // Readiness is asked after the mark and after the commit; the driver was writing then.
    EXPECT_EQ(Log.StatusReads(), 2u);
    EXPECT_FALSE(DriverWriteOpen());
    EXPECT_EQ(FlashWord(0), sim::QorvSrControlValid) << "the commit's data byte is never written";
}

TEST_F(QorvModuleNativeTest, ChecksumCommitRepairsOneBadSumAndReportsALastingOne)
{
    struct Case {
        uint32_t BadCommits;
        KEL_STATUS Status;
        size_t Commits;
    };
    const Case cases[] = {{1, KEL_SUCCESS, 2}, {2, 0xC86A202A, 2}};
    Start();
    ASSERT_EQ(Bring(), KEL_SUCCESS);
    for (const Case& c : cases) {
        Log.Clear();
        Session().Host.Faults.QorvBadChecksum = c.BadCommits;
        EXPECT_EQ(KelUpdateEepromChecksum(Handle), c.Status) << c.BadCommits;
        EXPECT_EQ(Log.Count(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_LAST_DUMP), c.Commits) << c.BadCommits;
        EXPECT_EQ(SumHolds(), c.Status == KEL_SUCCESS) << c.BadCommits;
        EXPECT_FALSE(_KelIsBaseDriverNvmWriteOpen()) << c.BadCommits;
    }
}

TEST_F(QorvModuleNativeTest, AFailureBeforeOrAtTheCommitClosesTheWriteTransaction)
{
    Start();
    ASSERT_EQ(Bring(), KEL_SUCCESS);
    PutFlashWord(0x100, static_cast<uint16_t>(FlashWord(0x100) + 1));
    Session().Host.Faults.QorvCommitFailures = 1;
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_STATUS_IO_DRIVER_CALL_FAILED);
    EXPECT_FALSE(_KelIsBaseDriverNvmWriteOpen());
    EXPECT_EQ(FlashWord(sim::QorvSrChecksum), 0xBABA) << "the mark stays; the commit did not run";

    // The driver reports an error after the mark: no commit is sent, the state is closed.
    Log.Clear();
    Session().Host.Faults.QorvDriverError = 1;
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_STATUS_QORV_DRIVER_NVM_ERROR);
    EXPECT_FALSE(_KelIsBaseDriverNvmWriteOpen());
    EXPECT_EQ(Log.Count(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_LAST_DUMP), 0u);

    // The next update opens its transaction afresh.
    Log.Clear();
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(Log.FlashRequests().front().Transaction, KEL_NVM_TRANSACTION_FIRST);
    EXPECT_TRUE(SumHolds());
    EXPECT_FALSE(DriverWriteOpen());
}

TEST_F(QorvModuleNativeTest, CommandsOfTheToolsBackEndGoThroughTheDriverWithoutRingChecks)
{
    Start();
    ASSERT_EQ(Bring(), KEL_SUCCESS);
    qorv_aq_desc desc{};
    desc.opcode = 0x0001;
    desc.flags = QORV_AQ_FLAG_SI;
    ASSERT_EQ(KelSendAdminQCmd(Handle, &desc, sizeof(desc), nullptr, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(desc.params.get_version.fw_major, 8);
    EXPECT_EQ(desc.params.get_version.api_minor, 12);
    Session().Host.Faults.QorvFirmwareBusy = 1;
    EXPECT_EQ(KelSendAdminQCmd(Handle, &desc, sizeof(desc), nullptr, 0, 0), 0xC86A0A02u);
    EXPECT_EQ(KelSendAdminQCmd(Handle, &desc, sizeof(desc), nullptr, 8, 0), KEL_INVALID_PARAMETER);
}

// The one table of shared-code results: each road's rows and its catch-all.
TEST(QorvStatusMapping, EachRoadMapsItsResults)
{
    struct Case {
        QORV_AQ_ROAD Road;
        qorv_status Result;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {QORV_AQ_ROAD::Send, 0, 0},
        {QORV_AQ_ROAD::Send, -54, 0xC86A0A04},
        {QORV_AQ_ROAD::Send, -53, 0xC86A0A02},
        {QORV_AQ_ROAD::Send, -66, 0xC86A0A06},
        {QORV_AQ_ROAD::Send, -32, 0xC86A0A03},
        {QORV_AQ_ROAD::Initialize, -65, 0xC86A0A05},
        {QORV_AQ_ROAD::Initialize, -54, 0xC86A0A00},
        {QORV_AQ_ROAD::ReceiveEvent, -57, 0xC86A2023},
        {QORV_AQ_ROAD::ReceiveEvent, -53, 0xC86A0A02},
        {QORV_AQ_ROAD::Discovery, -66, 0xC86A0A06},
        {QORV_AQ_ROAD::Discovery, -55, 0xC86A0A02},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_KelQorvMapAqStatus(c.Road, c.Result, 0), c.Status) << c.Result;
    }
}

}  // namespace
}  // namespace qorv_module_native_test
