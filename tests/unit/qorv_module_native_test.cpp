// Module 5 in native-driver mode, brought up through KelInitializeAdapter with the tool's
// flags on the simulated host's module-5 function, with a small native driver standing in
// for the device (admin commands, the status byte and the flat flash behind module 0):
// the bring-up and its release, failures that leave nothing behind, the slots of the
// tool's road, firmware services, Shadow RAM and flash reads, the feature-configuration
// write and the checksum commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/device_i.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/pci_i.h"
#include "sim/qorv/qorv_device.h"
#include "sim/sim_platform_override.h"
#include "tests/unit/qorv_native_driver.h"
#include "tests/unit/sim_test_host.h"

namespace {

using qorvtest::FakeQorvDriver;
using qorvtest::Request;

constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t ToolFlags = 0x70001800;
constexpr uint8_t Bus = 0x5e;
constexpr const char* Function0 = "0000:5e:00.0";
constexpr uint32_t Megabyte = 0x100000;
constexpr uint32_t ShadowRamWords = 0x8000;

std::vector<std::string>* Lines = nullptr;

class QorvModuleNativeTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        UseHost("demo", [](sim::SimHost& host) { host.VirtualClock = true; });
        ASSERT_EQ(KelInitializeOsEx(NativeQuietFlags), KEL_SUCCESS);
        ASSERT_TRUE(qorvtest::ScanForFunction(Bus, 0, &Location));
        SetFlash(8 * Megabyte);
        qorvtest::CurrentDriver() = &Fake;
        Table = *SimGetBuiltInPlatform();
        Table.MgmtUserCallbackInvoke = qorvtest::InvokeFakeDriver;
        VornSetPlatformForTesting(&Table);
        SavedMask = KelGetDebugMask();
        Lines = &Captured;
        _KelSetSyslogWriterForTesting([](const char* Text) { Lines->emplace_back(Text); });
        KelSetDebugPrintToSyslog(1);
        KelSetDebugMask(0x200 | KEL_DEBUG_FLASH_ACCESS | KEL_DEBUG_EEPROM_ACCESS);
    }

    void TearDown() override
    {
        if (Handle != nullptr) {
            KelReleaseAdapter(Handle);
        }
        KelSetDebugMask(SavedMask);
        KelSetDebugPrintToSyslog(0);
        _KelSetSyslogWriterForTesting(nullptr);
        Lines = nullptr;
        _KelSetModuleInitializeHook(nullptr);
        qorvtest::CurrentDriver() = nullptr;
        VornSetPlatformForTesting(nullptr);
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }

    // The simulated adapter's board, which its registers answer from (every function of it).
    template <typename Change>
    void SetBoard(Change Apply)
    {
        for (sim::SimFunction& function : sim::CurrentSession()->Host.Functions) {
            if (function.Bus == Bus) {
                function.Qorv.Present = true;  // a board of its own, not the defaults
                Apply(function.Qorv);
            }
        }
    }
    // The device's stored registers (those a write has set).
    std::vector<std::pair<uint32_t, uint32_t>> StoredRegisters()
    {
        std::vector<std::pair<uint32_t, uint32_t>> stored;
        const sim::SimFunction* function = sim::CurrentSession()->Host.FindFunction(0, Bus, 0, 0);
        EXPECT_NE(function, nullptr);
        if (function != nullptr) {
            EXPECT_TRUE(sim::WithQorvDevice(*sim::CurrentSession(), *function, [&](sim::SimQorvDevice& Device) {
                stored.assign(Device.Registers.Values().begin(), Device.Registers.Values().end());
            }, nullptr));
        }
        return stored;
    }
    uint64_t NowMs() { return qorvtest::HostNowNs() / qorvtest::Millisecond; }

    // A flash of Size bytes whose Shadow RAM (the first 64 KB) has a pattern and a valid sum.
    void SetFlash(uint32_t Size)
    {
        Fake.Flash.assign(Size, 0xFF);
        for (uint32_t word = 0; word < ShadowRamWords; word++) {
            PutWord(word, static_cast<uint16_t>(word * 7 + 1));
        }
        PutWord(0x2F, 0x7000);  // the two areas the sum skips
        PutWord(0x3E, 0x7400);
        PutWord(0x3F, qorvtest::ShadowRamChecksum(Fake.Flash.data(), ShadowRamWords));
    }
    void PutWord(uint32_t Word, uint16_t Value)
    {
        Fake.Flash[2 * Word] = static_cast<uint8_t>(Value);
        Fake.Flash[2 * Word + 1] = static_cast<uint8_t>(Value >> 8);
    }
    uint16_t WordAt(uint32_t Word) const
    {
        return static_cast<uint16_t>(Fake.Flash[2 * Word] | Fake.Flash[2 * Word + 1] << 8);
    }
    bool SumHolds() const { return WordAt(0x3F) == qorvtest::ShadowRamChecksum(Fake.Flash.data(), ShadowRamWords); }

    KEL_STATUS Initialize(uint32_t Flags = ToolFlags)
    {
        const KEL_STATUS status = KelInitializeAdapter(Location, nullptr, &Handle, Flags);
        Fake.Requests.clear();
        Fake.Opcodes.clear();
        Fake.Submitted.clear();
        return status;
    }

    // Flash requests (reads and writes of module 0) since the last clear.
    std::vector<Request> FlashTraffic() const
    {
        std::vector<Request> traffic;
        for (const Request& r : Fake.Traffic()) {
            if (r.Transaction != KEL_NVM_TRANSACTION_AQ_COMMAND && r.Transaction != KEL_NVM_TRANSACTION_AQ_RESULT) {
                traffic.push_back(r);
            }
        }
        return traffic;
    }

    // The system log takes a line without its newline.
    bool Logged(std::string Text) const
    {
        if (!Text.empty() && Text.back() == '\n') {
            Text.pop_back();
        }
        return std::any_of(Captured.begin(), Captured.end(),
                           [&](const std::string& line) { return line.find(Text) != std::string::npos; });
    }

    FakeQorvDriver Fake;
    VORN_PLATFORM Table{};
    KEL_DEVICE_LOCATION Location{};
    KEL_ADAPTER_HANDLE Handle = nullptr;
    std::vector<std::string> Captured;
    KEL_DEBUG_MASK SavedMask = 0;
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
    Fake.DebugRegisters[0xB8120] = 0;  // four enabled ports
    ASSERT_EQ(KelInitializeAdapter(Location, nullptr, &Handle, ToolFlags), KEL_SUCCESS);
    EXPECT_EQ(KelGetMacType(Handle), 0x50001u);
    const std::vector<uint16_t> bringUp = {0x0001, 0x000B, 0xFF03, 0xFF03, 0xFF03, 0xFF03,
                                           0x000A, 0xFF03, 0xFF03, 0xFF03, 0xFF03};
    EXPECT_EQ(Fake.Opcodes, bringUp);
    // One flash-size probe: the last byte of an 8 MB part.
    std::vector<Request> probes;
    for (const Request& r : Fake.Traffic()) {
        if (r.Transaction == KEL_NVM_TRANSACTION_SINGLE) {
            probes.push_back(r);
        }
    }
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].Offset, 0x7FFFFFu);
    EXPECT_EQ(probes[0].Length, 1u);
    for (const auto& [offset, value] : StoredRegisters()) {
        EXPECT_FALSE(offset >= 0x80000 && offset < 0x80500) << "a ring register was written: " << std::hex << offset;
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
    EXPECT_FALSE(Fake.Held) << "no NVM hold";
    EXPECT_FALSE(_KelIsBaseDriverNvmWriteOpen()) << "no open transaction";
}

TEST_F(QorvModuleNativeTest, AFailedBringUpLeavesNothingBehind)
{
    struct Case {
        int FailingOpcode;
        KEL_STATUS Status;
    };
    const Case cases[] = {{0x0001, 0xC86A2002}, {0x000B, 0xC86A2002}, {0x000A, 0xC86A2002}};
    _KelSetModuleInitializeHook(ObservingHook);
    for (const Case& c : cases) {
        Left = {};
        Fake.FailingOpcode = c.FailingOpcode;
        KEL_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(KelInitializeAdapter(Location, nullptr, &handle, ToolFlags), c.Status) << c.FailingOpcode;
        EXPECT_EQ(handle, nullptr) << c.FailingOpcode;
        ASSERT_TRUE(Left.Seen) << c.FailingOpcode;
        EXPECT_EQ(Left.Context, nullptr) << c.FailingOpcode;
        EXPECT_EQ(Left.Registers, nullptr) << "BAR 0 unmapped: " << c.FailingOpcode;
        EXPECT_EQ(Left.SecondWindow, nullptr) << "MSI-X window unmapped: " << c.FailingOpcode;
        EXPECT_EQ(Left.Flash, nullptr) << c.FailingOpcode;
        EXPECT_FALSE(Fake.Held) << c.FailingOpcode;
    }
    // Nothing is held: the same port comes up afterwards.
    Fake.FailingOpcode = -1;
    EXPECT_EQ(Initialize(), KEL_SUCCESS);
}

TEST_F(QorvModuleNativeTest, FirmwareVersionTextAndRecoveryModes)
{
    ASSERT_EQ(Initialize(), KEL_SUCCESS);
    char text[64] = {};
    ASSERT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "FW:7.2 API:1.9 ");
    SetBoard([](sim::SimQorvDescription& Board) { Board.DebugFirmware = true; });
    ASSERT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "FW:7.2 API:1.9 DBG");

    const std::pair<uint32_t, uint32_t> states[] = {{11, 1}, {48, 1}, {12, 2}, {49, 2}, {50, 3},
                                                    {51, 4}, {0, 0},  {13, 0}, {52, 0}};
    for (const auto& [state, mode] : states) {
        SetBoard([&](sim::SimQorvDescription& Board) { Board.RecoveryState = static_cast<uint8_t>(state); });
        uint32_t answer = 0xFF;
        EXPECT_EQ(KelGetFirmwareRecoveryMode(Handle, &answer), KEL_SUCCESS) << state;
        EXPECT_EQ(answer, mode) << state;
    }
}

TEST_F(QorvModuleNativeTest, ShadowRamSizeAndNvmModes)
{
    struct Case {
        bool Blank;
        bool Debug;
        uint32_t Mode;
    };
    const Case cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 4}};
    for (const Case& c : cases) {
        SetBoard([&](sim::SimQorvDescription& Board) {
            Board.BlankNvm = c.Blank;
            Board.DebugFirmware = c.Debug;
        });
        ASSERT_EQ(Initialize(), KEL_SUCCESS) << c.Mode;
        EXPECT_EQ(KelGetNvmMode(Handle), c.Mode);
        uint32_t words = 0;
        EXPECT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
        EXPECT_EQ(words, 0x8000u);
        KelReleaseAdapter(Handle);
        Handle = nullptr;
    }
}

TEST_F(QorvModuleNativeTest, FlashSizeFromTheProbes)
{
    const std::pair<uint32_t, KEL_STATUS> cases[] = {
        {8 * Megabyte, KEL_SUCCESS}, {4 * Megabyte, KEL_SUCCESS}, {2 * Megabyte, KEL_SUCCESS}, {Megabyte, 0xC86A200D}};
    for (const auto& [size, status] : cases) {
        SetFlash(size);
        Captured.clear();
        ASSERT_EQ(Initialize(), KEL_SUCCESS) << size;
        uint32_t answer = 0xFFFF;
        EXPECT_EQ(KelGetFlashSize(Handle, &answer), status) << size;
        EXPECT_EQ(answer, status == KEL_SUCCESS ? size : 0u) << size;
        EXPECT_EQ(Logged("Error. Flash doesn't exist.\n"), status != KEL_SUCCESS) << size;
        KelReleaseAdapter(Handle);
        Handle = nullptr;
    }
}

TEST_F(QorvModuleNativeTest, ShadowRamWordsAndFlashWordsThroughModuleZero)
{
    ASSERT_EQ(Initialize(), KEL_SUCCESS);
    uint16_t value = 0;
    EXPECT_EQ(KelReadEeprom16(Handle, 0x7FFF, &value), KEL_SUCCESS);
    EXPECT_EQ(value, WordAt(0x7FFF));
    EXPECT_EQ(KelReadEeprom16(Handle, 0x8000, &value), KEL_INVALID_PARAMETER) << "beyond the Shadow RAM";

    // A word across a 4 KB boundary: two byte reads, low byte first.
    Fake.Flash[0xFFF] = 0x34;
    Fake.Flash[0x1000] = 0x12;
    Fake.Requests.clear();
    EXPECT_EQ(KelReadFlash16(Handle, 0xFFF, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    const std::vector<Request> reads = FlashTraffic();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].Offset, 0xFFFu);
    EXPECT_EQ(reads[1].Offset, 0x1000u);
    EXPECT_EQ(reads[1].Length, 1u);

    const uint32_t size = static_cast<uint32_t>(Fake.Flash.size());
    EXPECT_EQ(KelReadFlash16(Handle, size - 2, &value), KEL_SUCCESS) << "the last word";
    EXPECT_EQ(KelReadFlash16(Handle, size - 1, &value), KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE);

    // A busy driver is asked again every 100 ms.
    Fake.ReadBusy = 3;
    const uint64_t start = NowMs();
    EXPECT_EQ(KelReadFlash16(Handle, 0x10, &value), KEL_SUCCESS);
    EXPECT_EQ(NowMs() - start, 300u);
}

TEST_F(QorvModuleNativeTest, FeatureConfigurationWriteUnderTheModulesOwnOwnership)
{
    ASSERT_EQ(Initialize(), KEL_SUCCESS);
    // The ownership slots of this road send nothing.
    EXPECT_EQ(KelAcquireFlashOwnership(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(KelReleaseFlashOwnership(Handle), KEL_SUCCESS);
    EXPECT_TRUE(Fake.Opcodes.empty());

    qorv_feature_config_element element{0xFFF1, 0, 0x0005};
    ASSERT_EQ(KelWriteNvmFeatureConfig(Handle, &element, 6, 1), KEL_SUCCESS);
    EXPECT_EQ(Fake.Opcodes, (std::vector<uint16_t>{0x0008, 0x0705, 0x0009}));
    qorv_aq_desc request;
    std::memcpy(&request, Fake.Submitted[0].data(), sizeof(request));
    EXPECT_EQ(request.params.resource.access_type, 2) << "for writing";
    qorv_aq_desc write;
    std::memcpy(&write, Fake.Submitted[1].data(), sizeof(write));
    EXPECT_EQ(write.params.nvm_config_write.cmd_flags, 0);
    EXPECT_EQ(write.params.nvm_config_write.element_count, 1);
    EXPECT_EQ(std::vector<uint8_t>(Fake.Submitted[1].begin() + 32, Fake.Submitted[1].end()),
              (std::vector<uint8_t>{0xF1, 0xFF, 0x00, 0x00, 0x05, 0x00}));
    EXPECT_FALSE(Fake.Held);

    // A foreign holder is waited for.
    Fake.ForeignHoldUntilNs = qorvtest::HostNowNs() + 200 * qorvtest::Millisecond;
    const uint64_t start = NowMs();
    EXPECT_EQ(KelWriteNvmFeatureConfig(Handle, &element, 6, 1), KEL_SUCCESS);
    EXPECT_GE(NowMs() - start, 200u);

    // A refused write: the resource is given back.
    Fake.Opcodes.clear();
    Fake.FeatureWriteFailures = 1;
    EXPECT_EQ(KelWriteNvmFeatureConfig(Handle, &element, 6, 1), 0xC86A0A02u);
    EXPECT_EQ(Fake.Opcodes.back(), 0x0009);
    EXPECT_FALSE(Fake.Held);
}

TEST_F(QorvModuleNativeTest, ChecksumCommitWritesTheMarkCommitsAndVerifies)
{
    ASSERT_EQ(Initialize(), KEL_SUCCESS);
    PutWord(0x100, 0xBEEF);  // a change the sum does not hold yet
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_TRUE(SumHolds());
    const std::vector<Request> traffic = FlashTraffic();
    ASSERT_EQ(traffic.size(), 2u + 3 + 16);
    EXPECT_EQ(traffic[0].Command, KEL_NVM_COMMAND_WRITE);
    EXPECT_EQ(traffic[0].Transaction, KEL_NVM_TRANSACTION_FIRST);
    EXPECT_EQ(traffic[0].Offset, 0x7Eu);
    EXPECT_EQ(traffic[0].Length, 2u);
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
    // Readiness is asked after the mark and after the commit.
    size_t statusReads = 0;
    for (const Request& r : Fake.Requests) {
        statusReads += r.Transaction == KEL_NVM_TRANSACTION_AQ_COMMAND && r.Module == 15 ? 1 : 0;
    }
    EXPECT_EQ(statusReads, 2u);
}

TEST_F(QorvModuleNativeTest, ChecksumCommitRepairsOneBadSumAndReportsALastingOne)
{
    struct Case {
        int BadCommits;
        KEL_STATUS Status;
        size_t Commits;
    };
    const Case cases[] = {{1, KEL_SUCCESS, 2}, {2, 0xC86A202A, 2}};
    ASSERT_EQ(Initialize(), KEL_SUCCESS);
    for (const Case& c : cases) {
        Fake.Requests.clear();
        Fake.BadCommits = c.BadCommits;
        EXPECT_EQ(KelUpdateEepromChecksum(Handle), c.Status) << c.BadCommits;
        EXPECT_EQ(Fake.Count(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_LAST_DUMP), c.Commits) << c.BadCommits;
        EXPECT_EQ(SumHolds(), c.Status == KEL_SUCCESS) << c.BadCommits;
    }
}

TEST_F(QorvModuleNativeTest, AFailureBeforeOrAtTheCommitClosesTheWriteTransaction)
{
    ASSERT_EQ(Initialize(), KEL_SUCCESS);
    const uint16_t stored = WordAt(0x3F);
    Fake.CommitFailures = 1;
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_STATUS_IO_DRIVER_CALL_FAILED);
    EXPECT_FALSE(_KelIsBaseDriverNvmWriteOpen());
    EXPECT_EQ(WordAt(0x3F), 0xBABA) << "the mark stays; the commit did not run";
    (void)stored;

    // The driver reports an error after the mark: no commit is sent, the state is closed.
    Fake.Requests.clear();
    Fake.Statuses = {5};
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_STATUS_QORV_DRIVER_NVM_ERROR);
    EXPECT_FALSE(_KelIsBaseDriverNvmWriteOpen());
    EXPECT_EQ(Fake.Count(KEL_NVM_COMMAND_WRITE, KEL_NVM_TRANSACTION_LAST_DUMP), 0u);

    // The next update opens its transaction afresh.
    Fake.Requests.clear();
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(FlashTraffic().front().Transaction, KEL_NVM_TRANSACTION_FIRST);
    EXPECT_TRUE(SumHolds());
}

TEST_F(QorvModuleNativeTest, CommandsOfTheToolsBackEndGoThroughTheDriverWithoutRingChecks)
{
    ASSERT_EQ(Initialize(), KEL_SUCCESS);
    qorv_aq_desc desc{};
    desc.opcode = 0x0001;
    desc.flags = QORV_AQ_FLAG_SI;
    ASSERT_EQ(KelSendAdminQCmd(Handle, &desc, sizeof(desc), nullptr, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(desc.params.get_version.fw_major, 7);
    Fake.FailingOpcode = 0x0001;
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
