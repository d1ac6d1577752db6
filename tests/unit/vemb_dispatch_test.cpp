// The test dispatcher and the wrapper entry points on nodes of the simulated host with
// recording family slots: which slots each test ID reaches, the failure trace, the
// progress callback on the node timer or the OS timer, the supported-test list and the
// common steps (reset, queues, test start) with the node's test state.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinosstate_i.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/vemb_test_node.h"
#include "vemb/src/vembengine.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembtests.h"

namespace vemb_dispatch_test {
namespace {

using vembtestfixture::Adapter;
using vembtestfixture::Family;
using vembtestfixture::SlotCall;

constexpr uint32_t AllCapabilities = 0xFFFFFFFF;

// The family lists the tests in Ids[0..Count).
void ListSupported(std::vector<uint32_t> Ids)
{
    Family.Hooks[78] = [Ids](VEMB_ADAPTER_NODE*, const SlotCall& Call) {
        auto* count = reinterpret_cast<uint32_t*>(Call.Values[0]);
        auto* ids = reinterpret_cast<uint32_t*>(Call.Values[1]);
        std::copy(Ids.begin(), Ids.end(), ids);
        *count = static_cast<uint32_t>(Ids.size());
        return KEL_SUCCESS;
    };
}

class VembDispatchTest : public vembtestfixture::VembNodeTest {
protected:
    void SetUp() override
    {
        VembNodeTest::SetUp();
        StartHost();
        Node = MakeNode();
        Node->AdapterHandle->OffloadCapabilities = AllCapabilities;
        ListSupported({5});
    }
    VEMB_ADAPTER_NODE* Node = nullptr;
};

TEST_F(VembDispatchTest, EachTestIdReachesItsEntryPointsSlots)
{
    struct Case {
        uint32_t Id;
        std::vector<uint32_t> Slots;  // the family slots reached, the default link settings aside
        KEL_STATUS Status = KEL_SUCCESS;
    };
    const std::vector<uint32_t> four(4, 0);
    const Case cases[] = {
        {1, {34}},
        {2, {24}},
        {3, {22}},
        {4, {23}},
        {5, {46}},
        {6, {46}},
        {7, {}, KEL_STATUS_NOT_IMPLEMENTED},
        {8, {79}},
        {9, {}, KEL_STATUS_NOT_IMPLEMENTED},
        {10, {}, KEL_STATUS_NOT_IMPLEMENTED},
        {11, {25}},
        {12, {81, 81}, VEMB_STATUS_ADAPTER_HAS_NO_LINK},  // the responder search finds no link, twice
        {13, {80}},
        {14, {39}},
        {15, {40}},
        {16, {44}},
        {17, {78, 46}},
        {18, {78, 47}},
        {19, {16}},
        {20, {49, 49, 49, 49}},
        {21, {55, 55, 55, 55}},
        {22, {50}},
        {23, {52}},
        {24, {56}},
        {25, {53}},
        {26, {54}},
        {27, {59}},
        {28, {60}},
        {29, {61}},
        {30, {66}},
        {31, {70}},
        {32, {83}},
        {33, {68, 68, 68}},
        {34, {64}},
        {35, {63}},
        {36, {63, 63, 63, 63, 63, 63, 63, 63}},
        {37, {71}},
        {38, {65}},
        {39, {85}},
        {40, {69, 69, 69}},
        {41, {84, 84, 84, 84}},
        {42, {57}},
        {43, {58}},
        {44, {86}},
        {45, {87}},
        {46, {67}},
        {47, {82, 95}},
        {48, {96}},
        {49, {99}},
        {50, {100}},
        {51, {101}},
        {52, {101}},
        {53, {101}},
        {54, {101}},
        {55, {73}},
        {56, {20}},
        {57, {88}},
        {58, {89}},
        {59, {90}},
        {60, {91}},
        {61, {102}},
        {62, {97}},
        {63, {103}},
        {64, {74}},
        {65, {18}},
        {66, {51}},
        {67, {}, KEL_STATUS_NOT_IMPLEMENTED},
    };
    uint32_t options[4] = {0x20, 0, 0, 0};
    char text[64] = {};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Id);
        Family.Calls.clear();
        uint32_t result = 7;
        EXPECT_EQ(VembPerformDiagnosticTest(Node, nullptr, 0, item.Id, &result, options, text), item.Status);
        EXPECT_EQ(Family.Slots(), item.Slots);
        EXPECT_EQ(Node->TestState, 0u);
    }
    // Every call asked the family's default link settings first.
    EXPECT_EQ(Family.Calls.front().Slot, 7u);
}

TEST_F(VembDispatchTest, FailuresOfNamedTestsAreTracedWithTheirName)
{
    keltest::DebugLines lines(KEL_DEBUG_DIAG_FAILURES);
    Family.Answers[34] = 0xC86B8006;
    uint32_t result = 0;
    EXPECT_EQ(VembPerformDiagnosticTest(Node, nullptr, 0, 1, &result, nullptr, nullptr), 0xC86B8006u);
    EXPECT_EQ(VembPerformDiagnosticTest(Node, nullptr, 0, 9, &result, nullptr, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(VembPerformDiagnosticTest(Node, nullptr, 0, 7, &result, nullptr, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
    // Without an options record the external loopback fails before it starts.
    EXPECT_EQ(VembPerformDiagnosticTest(Node, nullptr, 0, 8, &result, nullptr, nullptr), 0xC86B7015u);
    ASSERT_EQ(lines.Lines.size(), 3u);
    EXPECT_TRUE(lines.Lines[0].ends_with("Test 'EEPROM' failed 0xc86b8006 (EEPROM test failed)"));
    EXPECT_TRUE(lines.Lines[1].ends_with("Test 'Tranceiver Loopback' failed 0xc86a0003 (Not Implemented)"));
    EXPECT_TRUE(lines.Lines[2].ends_with("Test 'External Loopback' failed 0xc86b7015 (Loopback failed)"));
    EXPECT_STREQ(VembGetTestName(9), "Unknown");
    EXPECT_STREQ(VembGetTestName(66), "Port VLAN");
}

void Progress(void*) {}

TEST_F(VembDispatchTest, TheProgressCallbackRunsOnTheNodeTimerOrTheOsTimerAndIsGoneAfterwards)
{
    struct Seen {
        VEMB_PROGRESS_TIMER NodeTimer;
        KEL_TIMER_SLOT OsTimer;
    };
    Seen seen{};
    const auto watch = [&seen](VEMB_ADAPTER_NODE* Watched, const SlotCall&) {
        seen = Seen{Watched->ProgressTimer, KelOsState.TimerSlots[0]};
        return KEL_SUCCESS;
    };
    struct Case {
        uint32_t Id;
        uint32_t Slot;
        bool NodeTimer;
    };
    const Case cases[] = {{5, 46, true}, {6, 46, true}, {65, 18, true}, {1, 34, false}, {56, 20, false}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Id);
        Family.Hooks[item.Slot] = watch;
        seen = Seen{};
        const uint64_t before = NowMilliseconds();
        uint32_t result = 0;
        ASSERT_EQ(VembPerformDiagnosticTest(Node, Progress, 0, item.Id, &result, nullptr, nullptr), KEL_SUCCESS);
        const uint64_t elapsed = NowMilliseconds() - before;
        if (item.NodeTimer) {
            EXPECT_EQ(seen.NodeTimer.Interval, 500u);
            EXPECT_EQ(seen.NodeTimer.Callback, Progress);
            EXPECT_EQ(seen.NodeTimer.UserData, Node);
            EXPECT_EQ(seen.OsTimer.InUse, 0u);
            EXPECT_EQ(elapsed, 500u);  // one interval after the test
        } else {
            EXPECT_EQ(seen.NodeTimer.Callback, nullptr);
            EXPECT_NE(seen.OsTimer.InUse, 0u);
            EXPECT_EQ(seen.OsTimer.Callback, Progress);
            EXPECT_EQ(seen.OsTimer.IntervalMicroseconds, 500000);
            EXPECT_EQ(seen.OsTimer.Context, Node);
            EXPECT_GE(elapsed, 1000u);  // the timer's own wait, then one interval
        }
        EXPECT_EQ(Node->ProgressTimer.Callback, nullptr);
        EXPECT_EQ(KelOsState.TimerSlots[0].InUse, 0u);
    }

    // The network test runs its callback from the engines: it is on the node timer there.
    VembEngineRoutines._VembFindResponder = [](VEMB_ADAPTER_NODE* Watched, uint8_t*, KEL_LINK_SETTINGS*, uint32_t*) {
        return Watched->ProgressTimer.Interval == 250 ? 0x486B7001u : 0xC86B7014u;
    };
    uint32_t result = 0;
    EXPECT_EQ(VembPerformDiagnosticTest(Node, Progress, 250, 12, &result, nullptr, nullptr), 0x486B7001u);
}

TEST_F(VembDispatchTest, SupportedTestsGainTheGenericLoopbackOnce)
{
    struct Case {
        std::vector<uint32_t> Listed;
        std::vector<uint32_t> Expected;
    };
    const Case cases[] = {
        {{2, 5}, {2, 5, 17}}, {{17, 5}, {17, 5}}, {{56}, {56, 17}}, {{6, 1}, {6, 1, 17}}, {{1, 3}, {1, 3}}, {{}, {}},
    };
    for (const Case& item : cases) {
        ListSupported(item.Listed);
        std::array<uint32_t, 67> ids{};
        uint32_t count = 66;
        ASSERT_EQ(VembGetSupportedTests(Node, &count, ids.data(), 0, 0), KEL_SUCCESS);
        EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + count), item.Expected);
    }
    ListSupported({2, 5});
    EXPECT_EQ(VembIsTestSupported(Node, 17), 1u);
    EXPECT_EQ(VembIsTestSupported(Node, 3), 0u);

    uint32_t count = 0;
    EXPECT_EQ(VembGetSupportedTests(Node, &count, nullptr, 0, 0), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 67u);
    EXPECT_EQ(VembGetSupportedTests(nullptr, &count, nullptr, 0, 0), KEL_INVALID_PARAMETER);
    keltest::DebugLines lines(KEL_DEBUG_DIAG_FAILURES);
    Node->FamilyFunctions.VembGetSupportedTests = nullptr;
    std::array<uint32_t, 67> ids{};
    count = 66;
    EXPECT_EQ(VembGetSupportedTests(Node, &count, ids.data(), 0, 0), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_TRUE(lines.Has("ERROR: Failed to get supported tests."));
}

TEST_F(VembDispatchTest, ResetFailuresStopTheTestBeforeItsSlotAndLeaveTheStateIdle)
{
    Adapter.ResetStatus = 0xC86A2002;
    uint32_t result = 0;
    uint32_t output = 0;
    struct Case {
        const char* Name;
        std::function<KEL_STATUS()> Run;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {"EEPROM", [&] { return VembTestEeprom(Node); }, 0xC86B600C},
        {"FIFO", [&] { return VembTestFifo(Node, &result); }, 0xC86B600C},
        {"registers", [&] { return VembTestRegisters(Node, &output, &result); }, 0xC86B600C},
        {"IP security", [&] { return VembTestIpSecurity(Node, &output, &result); }, 0xC86B600C},
        {"modem", [&] { return VembTestModem(Node); }, 0xC86B600C},
        {"Shadow RAM", [&] { return VembTestShadowRam(Node); }, 0xC86B600C},
        {"QAV", [&] { return VembTestQavTwoQueues(Node, 0, nullptr); }, 0xC86B600C},
        {"DMAC", [&] { return VembTestDmac(Node); }, KEL_INVALID_PARAMETER},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        EXPECT_EQ(item.Run(), item.Expected);
        EXPECT_EQ(Node->TestState, 0u);
    }
    EXPECT_TRUE(Family.Calls.empty());

    // A successful reset runs the slot with the test state set.
    Adapter.ResetStatus = KEL_SUCCESS;
    ASSERT_EQ(VembTestQavOneQueue(Node, 9, &output), KEL_SUCCESS);
    ASSERT_EQ(Family.Calls.size(), 1u);
    EXPECT_EQ(Family.Calls[0].TestState, 1u);
    EXPECT_EQ(Family.Calls[0].Values, (std::vector<uint64_t>{51, 9, reinterpret_cast<uint64_t>(&output)}));
    EXPECT_EQ(Node->TestState, 0u);
}

TEST_F(VembDispatchTest, TheLinkTestNeedsTheFamilysDefaultsAndStartsWithThem)
{
    Family.Hooks[7] = [](VEMB_ADAPTER_NODE*, const SlotCall& Call) {
        reinterpret_cast<KEL_LINK_SETTINGS*>(Call.Values[0])->ForcedSpeedDuplex = 0x20;
        return KEL_SUCCESS;
    };
    uint32_t result = 0;
    ASSERT_EQ(VembTestLink(Node, &result), KEL_SUCCESS);
    EXPECT_EQ(Adapter.Calls, (std::vector<std::string>{"reset", "link"}));
    ASSERT_EQ(Adapter.LinkResets.size(), 1u);
    EXPECT_EQ(Adapter.LinkResets[0].ForcedSpeedDuplex, 0x20u);
    EXPECT_EQ(Family.Slots(), std::vector<uint32_t>{25});

    Family.Calls.clear();
    Node->FamilyFunctions.VembFuncGetDefaultLinkSettings = nullptr;
    EXPECT_EQ(VembTestLink(Node, &result), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_TRUE(Family.Calls.empty());
    EXPECT_EQ(Node->TestState, 0u);
}

TEST_F(VembDispatchTest, TransmitEntryPointsSetTheQueuesAndStartTheAdapterWithTheirParameters)
{
    VEMB_TXRX_PARAMETERS parameters{};
    parameters.TxQueueNumber = 2;
    parameters.RxQueueNumber = 3;
    parameters.EnableOffloads = 0x1;
    parameters.DontResetAdapter = 1;
    KEL_LINK_SETTINGS settings{};
    settings.LoopbackMode = 1;
    const uint8_t packet[60] = {};
    uint32_t result = 5;
    ASSERT_EQ(VembTestTransmit(Node, parameters, packet, &settings, sizeof(packet), 10, &result), KEL_SUCCESS);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(Adapter.Calls, (std::vector<std::string>{"txq 2", "rxq 3", "start", "link", "offload 0x1"}));
    const std::vector<SlotCall> calls = Family.CallsOf(26);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].TestState, 1u);
    EXPECT_EQ(calls[0].Parameters.TxQueueNumber, 2u);
    EXPECT_TRUE(calls[0].HasLinkSettings);
    EXPECT_EQ(calls[0].Values, (std::vector<uint64_t>{reinterpret_cast<uint64_t>(packet),
                                                      reinterpret_cast<uint64_t>(&settings), 60, 10,
                                                      reinterpret_cast<uint64_t>(&result)}));

    // A failed start (the offload mode) ends the test before the slot.
    Adapter.OffloadStatus = 0xC86A0A02;
    parameters.EnableOffloads = 0x2;
    Family.Calls.clear();
    EXPECT_EQ(VembTestTransmitAndReceiveLockStep(Node, parameters, nullptr, packet, 60, 1, &result), 0xC86B600Cu);
    EXPECT_TRUE(Family.Calls.empty());
    EXPECT_EQ(Node->TestState, 0u);

    // The caller's own packet needs a length and a count; a result pointer is required.
    parameters.PacketFormat = 3;
    EXPECT_EQ(VembTestTransmit(Node, parameters, packet, nullptr, 0, 10, &result), KEL_INVALID_PARAMETER);
    EXPECT_EQ(VembTestTransmit(Node, parameters, packet, nullptr, 60, 0, &result), KEL_INVALID_PARAMETER);
    EXPECT_EQ(VembTestTransmit(Node, parameters, packet, nullptr, 60, 1, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(VembTestGenericTransmit(Node, parameters, packet, 60, 0, &result), KEL_INVALID_PARAMETER);
}

TEST_F(VembDispatchTest, WrappersCheckTheirArgumentsAndForwardersAnswerForEmptySlots)
{
    uint32_t stop = 1;
    EXPECT_EQ(VembTestPreconfiguredRxFilter(Node, &stop), KEL_INVALID_PARAMETER);
    EXPECT_EQ(VembTestIov(Node, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(VembTestPushMode(Node, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(VembTestEeprom(nullptr), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(Family.Calls.empty());

    Node->FamilyFunctions = VEMB_FAMILY_FUNCTIONS{};
    uint64_t bytes = 0;
    EXPECT_EQ(VembGetTransmittedBytes(Node, &bytes), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(VembGetTransmittedBytes(nullptr, &bytes), KEL_INVALID_PARAMETER);
    EXPECT_EQ(VembCallFirmwareInterface(Node, nullptr), KEL_SUCCESS);
    uint32_t first = 9;
    uint32_t second = 9;
    uint32_t third = 9;
    EXPECT_EQ(VembGetOzvStatus(Node, &first, &second, &third), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(std::vector<uint32_t>({first, second, third}), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(VembTestVlan(Node, nullptr, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
    // Both alarm checks missing count as no alarm.
    EXPECT_EQ(VembTestHardwareAlarms(Node), KEL_SUCCESS);
    char text[16] = {};
    uint32_t result = 0;
    keltest::DebugLines lines(0x900000);
    EXPECT_EQ(VembTestTdr(Node, text, &result), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_TRUE(lines.Has("TDR not supported by this adapter"));
}

TEST_F(VembDispatchTest, TheFlashTestNeedsAKnownFlashBehindItsWindow)
{
    keltest::DebugLines lines(0x900000 | VEMB_DEBUG_TEST_PROGRESS);
    EXPECT_EQ(VembTestFlash(Node), KEL_SUCCESS);  // no window: the slot runs all the same
    EXPECT_TRUE(lines.Has("FLASH test was not run because the FLASH memory BAR is not present"));
    EXPECT_EQ(Family.Slots(), std::vector<uint32_t>{103});

    uint8_t window[16] = {};
    Node->AdapterHandle->FlashInfo.MappedAddress = window;
    Node->AdapterHandle->FlashInfo.FlashId = 0x1234;
    Family.Calls.clear();
    EXPECT_EQ(VembTestFlash(Node), 0xC86B8015u);
    EXPECT_TRUE(Family.Calls.empty());
    EXPECT_TRUE(lines.Has(" FLASH ID: 0x1234"));
    EXPECT_TRUE(lines.Has(" FLASH Size: 0x00000000"));
    Node->AdapterHandle->FlashInfo.MappedAddress = nullptr;
}

TEST_F(VembDispatchTest, TheMultiAdapterListHoldsSixteenEntries)
{
    VembClearMultipleAdapterList();
    const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
    VEMB_TXRX_PARAMETERS parameters{};
    uint32_t result = 0;
    EXPECT_EQ(VembTestMultipleAdapterTxRx(parameters, nullptr, 0, nullptr, &result), 0xC86B600Eu);
    for (uint32_t index = 0; index < VEMB_MULTI_ADAPTER_ENTRIES; index++) {
        ASSERT_EQ(VembAddMultipleAdapterEntry(Node, mac, index), KEL_SUCCESS);
    }
    EXPECT_EQ(VembAddMultipleAdapterEntry(Node, mac, 16), 0xC86B600Du);
    EXPECT_EQ(VembAddMultipleAdapterEntry(Node, nullptr, 16), KEL_INVALID_PARAMETER);
    EXPECT_EQ(VembGetMultipleAdapterCount(), 16u);
    EXPECT_EQ(VembGetMultipleAdapterList()[15].Value, 15u);
    // The streaming engine finds the first adapter without link.
    EXPECT_EQ(VembTestMultipleAdapterTxRx(parameters, nullptr, 0, nullptr, &result), 0xC86A2008u);
    VembClearMultipleAdapterList();
    EXPECT_EQ(VembGetMultipleAdapterCount(), 0u);
    EXPECT_EQ(VembGetMultipleAdapterList()[0].Node, nullptr);
}

class VembNativeListTest : public vembtestfixture::VembNodeTest {};

TEST_F(VembNativeListTest, TheNativeDriverRunsAFixedList)
{
    StartHost(keltest::NativeQuietOsFlags);
    struct Case {
        uint8_t Bus;
        uint32_t InitFlags;
        std::vector<uint32_t> Expected;
    };
    const Case cases[] = {
        {0x3b, 0, {1, 3}},                 // module 7
        {0x5e, 0, {0, 0}},                 // module 5 without its flag
        {0x5e, 0x10000000, {1, 3}},        // module 5 with it
    };
    for (const Case& item : cases) {
        VEMB_ADAPTER_NODE* node = MakeNode(item.Bus, 0, item.InitFlags);
        std::array<uint32_t, 3> ids{};
        uint32_t count = 2;
        ASSERT_EQ(VembGetSupportedTests(node, &count, ids.data(), 0, 0), KEL_SUCCESS);
        EXPECT_EQ(count, 2u);  // the caller's count stays
        EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + 2), item.Expected) << int(item.Bus);
        EXPECT_TRUE(Family.Calls.empty());
    }
}

}  // namespace

namespace {

class VembTransmitReceiveTest : public VembDispatchTest {};

TEST_F(VembTransmitReceiveTest, EachTransmitReceiveEntryPointReachesItsSlotAndNeedsItsResult)
{
    VEMB_TXRX_PARAMETERS parameters{};
    parameters.DontResetAdapter = 1;
    parameters.DontStartAdapter = 1;
    uint32_t result = 0;
    const uint8_t packet[64] = {};
    struct Case {
        const char* Name;
        std::function<KEL_STATUS(uint32_t*)> Run;
        uint32_t Slot;
    };
    const Case cases[] = {
        {"receive", [&](uint32_t* R) { return VembTestReceive(Node, parameters, nullptr, R); }, 28},
        {"transmit and receive", [&](uint32_t* R) { return VembTestTransmitAndReceive(Node, parameters, nullptr, R); },
         31},
        {"sender", [&](uint32_t* R) { return VembTestSender(Node, parameters, nullptr, R); }, 32},
        {"responder", [&](uint32_t* R) { return VembTestResponder(Node, parameters, 5, R); }, 33},
        {"payload", [&](uint32_t* R) { return VembTestTransmitReceiveWithPayload(Node, parameters, 5, R); }, 38},
        {"simple transmit", [&](uint32_t* R) { return VembTestGenericTransmit(Node, parameters, packet, 64, 1, R); },
         27},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        Family.Calls.clear();
        result = 9;
        ASSERT_EQ(item.Run(&result), KEL_SUCCESS);
        EXPECT_EQ(Family.Slots(), std::vector<uint32_t>{item.Slot});
        EXPECT_EQ(Family.Calls.back().TestState, 1u);
        EXPECT_EQ(Node->TestState, 0u);
        if (item.Slot != 27) {
            EXPECT_EQ(result, 0u);
            Family.Calls.clear();
            EXPECT_EQ(item.Run(nullptr), KEL_INVALID_PARAMETER);
            EXPECT_TRUE(Family.Calls.empty());
        }
    }
}

TEST_F(VembTransmitReceiveTest, TheLockStepAfterLinkWaitsForTheLinkAndRetriesMissingFrames)
{
    VEMB_TXRX_PARAMETERS parameters{};
    parameters.ContinueOnMissingPacket = 1;
    uint32_t result = 0;
    // The library's own link poll: the family leaves its slot empty.
    Node->FamilyFunctions.VembFuncPollForValidLink = nullptr;
    Adapter.LinkState.LinkEstablished = 0;
    EXPECT_EQ(VembTestLockStepAfterLink(Node, parameters, nullptr, nullptr, 0, 1, &result), 0xC86A2008u);
    EXPECT_TRUE(Family.CallsOf(37).empty());

    Adapter.LinkState.LinkEstablished = 1;
    int calls = 0;
    Family.Hooks[37] = [&calls](VEMB_ADAPTER_NODE*, const SlotCall&) {
        return ++calls < 3 ? 0xC86B7014u : KEL_SUCCESS;
    };
    ASSERT_EQ(VembTestLockStepAfterLink(Node, parameters, nullptr, nullptr, 0, 1, &result), KEL_SUCCESS);
    EXPECT_EQ(calls, 3);
    parameters.ContinueOnMissingPacket = 0;
    calls = 0;
    EXPECT_EQ(VembTestLockStepAfterLink(Node, parameters, nullptr, nullptr, 0, 1, &result), 0xC86B7014u);
    EXPECT_EQ(calls, 1);
}

TEST_F(VembTransmitReceiveTest, TimeSyncNeedsItsCapabilityAndSetsTheSdpClockFirst)
{
    VEMB_TXRX_PARAMETERS parameters{};
    VEMB_TIMESYNC_SETTINGS settings{};
    settings.SdpMode = 2;
    settings.SdpBasePeriod = KEL_SCALED_VALUE{5, 3, 0};
    settings.SetSdpPeriod = 1;
    settings.SdpFrequency = 0;  // no period can be made of it: the request is dropped
    uint32_t result = 0;
    Node->AdapterHandle->OffloadCapabilities = 0x10000;
    EXPECT_EQ(VembTestTimesync(Node, parameters, nullptr, &settings, &result), 0xC86B8014u);
    Node->AdapterHandle->OffloadCapabilities = AllCapabilities;
    ASSERT_EQ(VembTestTimesync(Node, parameters, nullptr, &settings, &result), KEL_SUCCESS);
    EXPECT_EQ(settings.SetSdpPeriod, 0);
    uint32_t mode = 0;
    ASSERT_EQ(KelGetSdpMode(Node->AdapterHandle, &mode), KEL_SUCCESS);
    EXPECT_EQ(mode, 2u);
    KEL_SCALED_VALUE base{};
    ASSERT_EQ(KelGetSdpBasePeriod(Node->AdapterHandle, &base), KEL_SUCCESS);
    EXPECT_EQ(base.Mantissa, 5u);
    settings.Mode = 1;
    ASSERT_EQ(VembTestTimesync(Node, parameters, nullptr, &settings, &result), KEL_SUCCESS);
    EXPECT_EQ(Family.Slots(), (std::vector<uint32_t>{35, 36}));
}

}  // namespace
}  // namespace vemb_dispatch_test
