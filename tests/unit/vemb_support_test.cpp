// The node's test-support operations and the test start-up routines on nodes of the
// simulated host: status texts, test frames, statistics, the interrupt-test preparation,
// register scripts, multi-queue receive, the random IPsec and tuple-filter tables, the
// adapter start for a test and the link polls on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kel/src/kelrecords.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/vemb_test_node.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

namespace vemb_support_test {
namespace {

using vembtestfixture::Adapter;
using vembtestfixture::Family;
using vembtestfixture::SlotCall;

class VembSupportTest : public vembtestfixture::VembNodeTest {
protected:
    void SetUp() override
    {
        VembNodeTest::SetUp();
        StartHost();
        Node = MakeNode();
    }
    VEMB_ADAPTER_NODE* Node = nullptr;
};

TEST(VembStatusText, TheBufferMustHoldTheTextAndItsTerminator)
{
    const std::string text = "Adapter not ready";
    const uint32_t length = static_cast<uint32_t>(text.size());
    std::vector<char> buffer(length + 1, 'x');
    uint32_t size = length;
    EXPECT_EQ(VembGetStatusText(0xC86B600C, buffer.data(), &size), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(size, length + 1);
    EXPECT_EQ(std::string(buffer.data()), text.substr(0, length - 1));
    size = length + 1;
    EXPECT_EQ(VembGetStatusText(0xC86B600C, buffer.data(), &size), KEL_SUCCESS);
    EXPECT_EQ(size, length + 1);
    EXPECT_EQ(std::string(buffer.data()), text);
    size = 0;
    EXPECT_EQ(VembGetStatusText(0xC86B600C, nullptr, &size), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(size, length + 1);
    EXPECT_EQ(VembGetStatusText(0xC86BFFF0, buffer.data(), &size), 0x486B6002u);
    EXPECT_EQ(VembGetStatusText(0xC86B600C, buffer.data(), nullptr), KEL_INVALID_PARAMETER);
    uint32_t messageLength = 0;
    EXPECT_EQ(std::string(VembGetStatusMessage(0xC86B600C, &messageLength)), text);
    EXPECT_EQ(messageLength, length);
}

// What the frame builder was handed.
struct BuiltFrame {
    uint8_t Destination[6];
    uint16_t Size;
    uint64_t Format;
    uint32_t PacketSize;
};
BuiltFrame Built;

TEST_F(VembSupportTest, TestFramesWithoutADestinationGoToTheBroadcastAddress)
{
    VembEngineRoutines._VembBuildPacket = [](VEMB_ADAPTER_NODE*, VEMB_TXRX_PARAMETERS* Parameters,
                                              const uint8_t* Destination, uint16_t Size, const uint8_t*,
                                              VEMB_FRAME_DESCRIPTION*) {
        std::memcpy(Built.Destination, Destination, 6);
        Built.Size = Size;
        Built.Format = Parameters->PacketFormat;
        Built.PacketSize = Parameters->PacketSize;
        return uint32_t{64};
    };
    static VEMB_FRAME_DESCRIPTION frame;
    EXPECT_EQ(VembBuildSimpleTestPacket(Node, nullptr, 0x06, 0x0011, 300, nullptr, 20000, &frame), 64u);
    const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(Built.Destination, broadcast, 6), 0);
    EXPECT_EQ(Built.Size, 16384);  // capped
    EXPECT_EQ(Built.Format, 0xFF060011u);
    EXPECT_EQ(Built.PacketSize, 300u);

    const uint8_t mine[6] = {2, 4, 6, 8, 10, 12};
    VEMB_TXRX_PARAMETERS* parameters = VembAllocateTxrxParameters(1);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->ClearStatsCounts, 1);
    EXPECT_EQ(parameters->PacketFormat, 0xFF020000u);
    EXPECT_EQ(VembBuildTestPacket(Node, parameters, mine, 1000, nullptr, &frame), 64u);
    EXPECT_EQ(std::memcmp(Built.Destination, mine, 6), 0);
    EXPECT_EQ(Built.Size, 1000);
    EXPECT_EQ(VembBuildTestPacket(Node, parameters, mine, 1000, nullptr, nullptr), 0u);
    KEL_FREE(parameters);
    VEMB_TXRX_PARAMETERS* plain = VembAllocateTxrxParameters(0);
    EXPECT_EQ(plain->PacketFormat, 0u);
    KEL_FREE(plain);

    // The builder's own row: a node without builder gets no frame.
    VembEngineRoutines = VembDefaultEngineRoutines;
    EXPECT_EQ(VembEngineRoutines._VembBuildPacket, &_VembBuildPacket);
    EXPECT_EQ(VembBuildSimpleTestPacket(Node, nullptr, 0x06, 0x0011, 300, nullptr, 128, &frame), 0u);
}

TEST_F(VembSupportTest, ClearingStatisticsKeepsTheEnabledQueues)
{
    Node->TestStatistics.RxMbps = 9;
    Node->QueueCounters[2] = VEMB_QUEUE_COUNTER{55, 1};
    ASSERT_EQ(VembClearStatistics(Node), KEL_SUCCESS);
    EXPECT_EQ(Node->TestStatistics.RxMbps, 0u);
    EXPECT_EQ(Node->QueueCounters[2].FrameCount, 0u);
    EXPECT_EQ(Node->QueueCounters[2].Enabled, 1);
    EXPECT_EQ(Adapter.Calls, std::vector<std::string>{"clear"});
    EXPECT_EQ(VembClearStatistics(nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(VembSupportTest, MultiQueueReceiveEnablesQueuesInRange)
{
    EXPECT_EQ(VembEnableMultiQueueReceive(Node, 4), KEL_INVALID_PARAMETER);
    for (uint32_t queue = 0; queue < 4; queue++) {
        EXPECT_EQ(Node->QueueCounters[queue].Enabled, 0) << queue;
    }
    uint32_t result = 0;
    EXPECT_EQ(VembTestMultiQueueReceive(Node, nullptr, &result), KEL_INVALID_PARAMETER);  // none enabled
    ASSERT_EQ(VembEnableMultiQueueReceive(Node, 2), KEL_SUCCESS);
    EXPECT_EQ(Node->QueueCounters[2].Enabled, 1);
    EXPECT_EQ(Node->QueueCounters[1].Enabled, 0);
    ASSERT_EQ(VembEnableMultiQueueReceive(Node, VEMB_ALL_QUEUES), KEL_SUCCESS);
    EXPECT_EQ(Node->QueueCounters[3].Enabled, 1);
    // Without link the receive engine ends at once.
    EXPECT_EQ(VembTestMultiQueueReceive(Node, nullptr, &result), 0xC86A2008u);
    ASSERT_EQ(VembEnableMultiQueueReceive(Node, VEMB_NO_QUEUES), KEL_SUCCESS);
    EXPECT_EQ(Node->QueueCounters[3].Enabled, 0);
    EXPECT_EQ(VembGetQueueCounter(Node, 3), &Node->QueueCounters[3].FrameCount);
    EXPECT_EQ(VembGetQueueCounter(Node, 4), nullptr);
}

TEST_F(VembSupportTest, EveryEnabledMsixVectorPointsAtItsDwordOfTheDmaPage)
{
    Adapter.MsixMask = 0x5;
    Adapter.MsiPresent = 1;
    VembPrepareInterruptTest(Node);
    const VEMB_INTERRUPT_TEST_CONTEXT& context = Node->InterruptTest;
    ASSERT_EQ(context.VectorCount, 2u);
    ASSERT_NE(context.MsixPage, nullptr);
    EXPECT_EQ(context.MsixPagePhysical % 4096, 0u);
    const uint32_t bits[] = {0x1, 0x4};
    for (uint32_t index = 0; index < 2; index++) {
        const VEMB_INTERRUPT_VECTOR& vector = context.Vectors[index];
        EXPECT_EQ(vector.MessageAddress, context.MsixPagePhysical + 4 * index);
        EXPECT_EQ(vector.PageAddress, reinterpret_cast<uint64_t>(context.MsixPage) + 4 * index);
        EXPECT_EQ(vector.CauseBit, bits[index]);
        EXPECT_EQ(vector.Mask, ~bits[index]);
    }
    EXPECT_EQ(context.MsixTableOffset, 0x2000u);
    EXPECT_NE(context.MsiPage, nullptr);
    EXPECT_NE(context.MsiPagePhysical, 0u);

    // Again without capabilities: nothing of the first preparation stays behind.
    const size_t blocks = Session().Kernel.Pool.BlockCount();
    Adapter.MsixMask = 0;
    Adapter.MsiPresent = 0;
    VembPrepareInterruptTest(Node);
    EXPECT_EQ(Node->InterruptTest.VectorCount, 0u);
    EXPECT_EQ(Node->InterruptTest.Vectors, nullptr);
    EXPECT_EQ(Node->InterruptTest.MsiPage, nullptr);
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks - 2);
}

TEST_F(VembSupportTest, AMissingScriptFileIsASyntaxError)
{
    keltest::DebugLines lines(0x900000 | VEMB_DEBUG_TEST_PROGRESS);
    uint32_t line = 0;
    uint32_t offset = 0;
    uint32_t value = 0;
    const std::string missing = (Directory / "no-such-script.txt").string();
    EXPECT_EQ(VembLoadRegisterScript(Node, missing.c_str(), &line), 0xC86B8016u);
    EXPECT_TRUE(lines.Has("Cannot open script file '" + missing + "'"));
    EXPECT_EQ(VembRunRegisterScriptFile(Node, missing.c_str(), &offset, &value, &line), 0xC86B8016u);
    EXPECT_TRUE(lines.Has("Parsing register script file failed line 0"));
    EXPECT_EQ(VembLoadRegisterScript(nullptr, missing.c_str(), &line), KEL_SUCCESS);
    EXPECT_EQ(VembRunRegisterScript(nullptr, &offset, &value, &line), KEL_INVALID_PARAMETER);
}

uint32_t FakeSaTableSize(KEL_ADAPTER_HANDLE) { return 8; }
uint32_t FakeFilterCount(KEL_ADAPTER_HANDLE, uint32_t) { return 6; }

TEST_F(VembSupportTest, IpSecTablesAreGeneratedAboveAndZeroedBelowWhatTheAdapterHolds)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    handle->Operations.KelGetIpSecSaTableSize = FakeSaTableSize;
    std::vector<KEL_IPSEC_SA> table(8);
    KEL_IPSEC_CONFIGURATION record{};
    record.Associations = table.data();
    record.Count = 5;
    ASSERT_EQ(VembGenerateIpSecSaTable(&handle, &record), KEL_SUCCESS);
    for (uint32_t index = 0; index < 5; index++) {
        EXPECT_EQ(table[index].Dwords[10], index % 3) << index;
        EXPECT_EQ(table[index].Dwords[11], index) << index;
        EXPECT_EQ(table[index].Dwords[12], index) << index;
        EXPECT_LE(table[index].Dwords[8], 0x7Fu) << index;  // the identifier of a table not of 256
    }
    const KEL_IPSEC_SA kept = table[1];
    // Asking for 2 while the adapter holds 5: entries 2 to 4 are zeroed, none generated.
    record.Count = 2;
    ASSERT_EQ(VembGenerateIpSecSaTable(&handle, &record), KEL_SUCCESS);
    EXPECT_EQ(std::memcmp(&table[1], &kept, sizeof(kept)), 0);
    for (uint32_t index = 2; index < 5; index++) {
        EXPECT_EQ(table[index].Dwords[11], 0u) << index;
    }
    KEL_IPSEC_CONFIGURATION held{};
    ASSERT_EQ(KelGetIpSecConfiguration(handle, &held), KEL_SUCCESS);
    EXPECT_EQ(held.Count, 2);
    record.Associations = nullptr;
    EXPECT_EQ(VembGenerateIpSecSaTable(&handle, &record), KEL_INVALID_PARAMETER);
}

TEST_F(VembSupportTest, TupleFiltersAreGeneratedIntoAnArrayOfTheAdaptersCapacity)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    handle->Operations.KelGetFilterCount = FakeFilterCount;
    KEL_TUPLE_FILTER_CONFIGURATION record{};
    record.Count = 5;
    ASSERT_EQ(VembGenerateTupleFilters(&handle, &record), KEL_SUCCESS);
    ASSERT_NE(record.Filters, nullptr);
    for (uint32_t index = 0; index < 5; index++) {
        const KEL_TUPLE_FILTER& filter = record.Filters[index];
        EXPECT_EQ(filter.Protocol, index % 3) << index;
        EXPECT_EQ(filter.Queue, index % 4) << index;
        EXPECT_EQ(filter.Fields[0], index % 31) << index;
        EXPECT_EQ(filter.Fields[1], index % 7 + 1) << index;
        EXPECT_EQ(filter.Fields[2], 1) << index;
    }
    EXPECT_EQ(record.Filters[5].Fields[2], 0);
    KEL_TUPLE_FILTER_CONFIGURATION held{};
    ASSERT_EQ(KelGetTupleFilterConfiguration(handle, &held), KEL_SUCCESS);
    EXPECT_EQ(held.Count, 5);
    EXPECT_NE(held.Defaults[0].FirstAddress, 0u);
    KEL_FREE(record.Filters);
}

TEST_F(VembSupportTest, ResetsRepeatUntilTheStopFlagIsSet)
{
    static uint32_t stop = 0;
    Adapter.OnReset = [] {
        if (vembtestfixture::Adapter.Calls.size() == 3) {
            stop = 1;
        }
    };
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t count = 0;
    ASSERT_EQ(VembResetAdapterUntilStopped(&handle, &stop, &count), KEL_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(VembResetAdapterUntilStopped(&handle, nullptr, &count), KEL_INVALID_PARAMETER);
}

TEST_F(VembSupportTest, GenericFamilyOperationsReadTheHardwareSummaryAndTheQueueLayout)
{
    Family.Hooks[106] = [](VEMB_ADAPTER_NODE*, const SlotCall& Call) {
        auto* summary = reinterpret_cast<VEMB_HARDWARE_STATS_SUMMARY*>(Call.Values[0]);
        for (uint64_t index = 0; index < 8; index++) {
            summary->Words[index] = 100 + index;
        }
        return KEL_SUCCESS;
    };
    VEMB_RESPONDER_STATISTICS statistics{};
    ASSERT_EQ(_VembGenericGetStatistics(Node, &statistics), KEL_SUCCESS);
    EXPECT_EQ(std::vector<uint64_t>(statistics.Words, statistics.Words + 4),
              (std::vector<uint64_t>{105, 101, 100, 106}));
    Family.Answers[106] = 0xC86A0A02;
    Family.Hooks[106] = nullptr;
    EXPECT_EQ(_VembGenericGetStatistics(Node, &statistics), 0xC86A0A02u);

    // The recording adapter cannot enable several receive queues: the pool count is the adapter's all the same.
    uint32_t pools = 3;
    uint32_t layout[3] = {};
    EXPECT_EQ(_VembGenericSetupCovluForTest(Node, &pools, &layout[0], &layout[1], &layout[2], 1),
              KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(pools, 0u);
    EXPECT_EQ(_VembNotImplemented(), KEL_STATUS_NOT_IMPLEMENTED);
    uint8_t bits[4] = {};
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    EXPECT_EQ(VembGetIeeeTestControlBits(&handle, bits), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(VembGetIeeeTestControlBits(&handle, nullptr), KEL_INVALID_PARAMETER);
    // The stop flag is up already: the run sets up, stops and answers as the stop did.
    uint32_t stop = 1;
    EXPECT_EQ(VembRunIeeeTest(Node, 1, 0, 0, 0, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(VembRunIeeeTest(Node, 1, 0, 0, 0, &stop), KEL_STATUS_NOT_IMPLEMENTED);
}

TEST_F(VembSupportTest, AdapterStartForATestFollowsTheParameters)
{
    struct Case {
        const char* Name;
        bool WithParameters;
        uint8_t DontReset;
        uint8_t DontStart;
        bool WithSettings;
        uint8_t Enable;
        std::vector<std::string> Calls;
    };
    const Case cases[] = {
        {"no parameters", false, 0, 0, false, 0, {"reset"}},
        {"no parameters, units on", false, 0, 0, true, 1, {"reset", "link", "tx on", "rx on"}},
        {"reset", true, 0, 1, false, 0, {"reset", "offload 0x1"}},
        {"start", true, 1, 0, true, 0, {"start", "link", "offload 0x1"}},
        {"neither", true, 1, 1, false, 0, {"offload 0x1"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        KelSetOffloadMode(Node->AdapterHandle, 0);
        Node->AdapterHandle->OffloadCapabilities = 0x1;
        Adapter.Calls.clear();
        VEMB_TXRX_PARAMETERS parameters{};
        parameters.DontResetAdapter = item.DontReset;
        parameters.DontStartAdapter = item.DontStart;
        parameters.EnableOffloads = 1;
        KEL_LINK_SETTINGS settings{};
        Adapter.LinkState.LinkSpeedDuplex = 0x20;
        EXPECT_EQ(_VembStartAdapterForTest(Node, item.WithParameters ? &parameters : nullptr,
                                           item.WithSettings ? &settings : nullptr, item.Enable),
                  0u);
        EXPECT_EQ(Adapter.Calls, item.Calls);
        KEL_LINK_STATE state{};
        std::memcpy(&state, VembGetLinkStateBlock(Node), sizeof(state));
        EXPECT_EQ(state.LinkSpeedDuplex, 0x20u);
    }
    // Only a failed offload mode fails the start; K1 is switched off on MAC type 54.
    VEMB_TXRX_PARAMETERS parameters{};
    parameters.EnableOffloads = 2;
    parameters.DisableK1 = 1;
    Node->AdapterHandle->OffloadCapabilities = 0x3;
    Adapter.OffloadStatus = 0xC86A0A02;
    Node->AdapterHandle->MacType = 54;
    Adapter.Calls.clear();
    EXPECT_EQ(_VembStartAdapterForTest(Node, &parameters, nullptr, 0), 1u);
    EXPECT_EQ(Adapter.Calls, (std::vector<std::string>{"reset", "offload 0x2", "k1 off"}));
}

TEST_F(VembSupportTest, LinkPollsRunOnTheVirtualClock)
{
    struct Case {
        const char* Name;
        uint8_t LinkUp;
        uint32_t LoopbackMode;
        uint32_t Timeout;
        uint8_t Ignore;
        bool Expected;
        uint64_t Milliseconds;
    };
    KelGetClockTicksPerMillisecond();  // its calibration takes 10 ms of its own, once
    // The library's own poll: the family's slot stays empty until the end.
    const VEMB_LINK_POLL familyPoll = Node->FamilyFunctions.VembFuncPollForValidLink;
    Node->FamilyFunctions.VembFuncPollForValidLink = nullptr;
    const Case cases[] = {
        {"link up: the first check after 100 ms, then a second", 1, 0, 0, 0, true, 1100},
        {"no link: 20 s without a time-out", 0, 0, 0, 0, false, 20000},
        {"no link: the caller's time-out", 0, 0, 300, 0, false, 300},
        {"loopback 4 needs a link", 0, 4, 300, 0, false, 300},
        {"loopback 5 does not", 0, 5, 300, 0, true, 1100},
        {"ignored link status", 0, 0, 0, 1, true, 6000},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        Adapter.LinkState.LinkEstablished = item.LinkUp;
        Adapter.LinkState.LoopbackMode = item.LoopbackMode;
        uint32_t status = 0;
        const uint64_t before = NowMilliseconds();
        EXPECT_EQ(_VembPollForValidLinkState(Node, &status, item.Timeout, item.Ignore), item.Expected);
        EXPECT_EQ(NowMilliseconds() - before, item.Milliseconds);
    }
    // A status word of 1 stops the poll; the family's own poll is asked first.
    uint32_t stop = 1;
    EXPECT_FALSE(_VembPollForValidLink(Node, &stop, 0));
    Node->FamilyFunctions.VembFuncPollForValidLink = familyPoll;
    Family.Answers[81] = 1;
    Adapter.LinkState.LinkEstablished = 0;
    EXPECT_TRUE(_VembPollForValidLink(Node, nullptr, 0));
    EXPECT_EQ(Family.CallsOf(81).size(), 1u);
    EXPECT_FALSE(_VembPollForValidLink(nullptr, nullptr, 0));
}

int ProgressRuns = 0;
void CountProgress(void*) { ProgressRuns++; }

TEST_F(VembSupportTest, TheProgressCallbackRunsWhenItsIntervalHasPassed)
{
    ProgressRuns = 0;
    KelGetClockTicksPerMillisecond();
    Node->FamilyFunctions.VembFuncPollForValidLink = nullptr;
    ASSERT_EQ(VembRegisterAdapterTimerCallback(Node, CountProgress, 250, nullptr), KEL_SUCCESS);
    _VembDetermineAndRunTxRxCallback(Node);  // never ran: due at once
    _VembDetermineAndRunTxRxCallback(Node);
    EXPECT_EQ(ProgressRuns, 1);
    // A 1-second poll without link checks ten times, 100 ms apart: three of them find
    // the 250 ms passed since the last run.
    KelGetClockTicksPerMillisecond();
    Adapter.LinkState.LinkEstablished = 0;
    uint32_t status = 0;
    EXPECT_FALSE(_VembPollForValidLink(Node, &status, 1000));
    EXPECT_EQ(ProgressRuns, 4);
    Node->ProgressTimer.Interval = 0;  // an interval of 0 disables it
    _VembDetermineAndRunTxRxCallback(Node);
    KelDelayMilliseconds(1000);
    _VembDetermineAndRunTxRxCallback(Node);
    EXPECT_EQ(ProgressRuns, 4);
    ASSERT_EQ(VembUnregisterAdapterTimerCallback(Node), KEL_SUCCESS);
}

}  // namespace
}  // namespace vemb_support_test
