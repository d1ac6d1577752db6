// The parameter blocks the parameterised entry points hand to the family slots and to
// the engines, compared field by field with blocks written out here from the tests'
// descriptions: loopbacks and their preconfigured forms, the offload tests and their
// variant loops, the BCN receive test, the network tests, the speed codes, the peer and
// the IOV test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/src/kelrecords.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/vemb_test_node.h"
#include "vemb/src/vembtests.h"

namespace vemb_parameters_test {
namespace {

using vembtestfixture::Adapter;
using vembtestfixture::Family;
using vembtestfixture::SlotCall;

constexpr uint32_t MaxPacket = 9018;  // the test module's maximum packet size

#define VEMB_PARAMETER_FIELDS(X)                                                                                     \
    X(PacketCountLimit) X(PacketsToSend) X(PacketsToReceive) X(UseTxDescriptors) X(PacketSize)                       \
    X(MinRandomPacketSize) X(MaxRandomPacketSize) X(HwStatErrorThreshold) X(PacketPacingMicrosecondValue)           \
    X(TxQueueNumber) X(RxQueueNumber) X(TxFifoCfg) X(RxFifoCfg) X(NumberOfDestinationAddresses)                     \
    X(DiagTestMaxMissingPackets) X(EnableOffloads) X(PacketFormat) X(PacketVerifyPercentage) X(BytesPerTransmit)     \
    X(Threads) X(TestComplexity) X(ClearStatsCounts) X(StopOnDescWbError) X(IgnoreLinkStatus)                        \
    X(UseVembHardwareStats) X(ContinueAfterVerifyError) X(ConfirmEveryTransmit) X(DontResetAdapter)                 \
    X(DontStartAdapter) X(ContinueOnMissingPacket) X(AcceptBroadcastPackets) X(CalculatePacketDataCrc)              \
    X(GenerateRandomPacketData) X(GenerateRandomPayloadData) X(GenerateRandomPacketSize)                            \
    X(GenerateRandomPayloadSize) X(SmartEchoDisabled) X(TxPacketPacingDisabled) X(StopOnHwStatError)                \
    X(VlanStrippingEnabled) X(VlanFilteringEnabled) X(AddFabricTag) X(EnableCustomProtocolInfo)                     \
    X(VerifyHwGeneratedCrc) X(VerifyPacketDataCrc) X(VerifyReceiveData) X(RestrictToExpectedSource)                 \
    X(EnableThreadedTxrx) X(DropBadPackets) X(LineLoopback) X(DisableK1)

// Every named field, so that a difference names the field.
void ExpectBlock(const VEMB_TXRX_PARAMETERS& Expected, const VEMB_TXRX_PARAMETERS& Actual)
{
#define VEMB_COMPARE_FIELD(Field) EXPECT_EQ(uint64_t(Expected.Field), uint64_t(Actual.Field)) << #Field;
    VEMB_PARAMETER_FIELDS(VEMB_COMPARE_FIELD)
#undef VEMB_COMPARE_FIELD
}

// A block of the given values; the flags set are named by their letters below.
struct Block {
    uint64_t PacketsToSend = 0;
    uint32_t PacketSize = 0;
    uint32_t Min = 0;
    uint32_t Max = 0;
    uint64_t Format = 0;
    uint32_t Verify = 0;
    uint32_t Offloads = 0;
    uint32_t Threshold = 0;
    std::string Flags;  // C clear, W stop on write-back, K confirm, R don't reset, M continue, B broadcast,
                        // D random data, P random payload, S random size, Z random payload size,
                        // H stop on statistics, V verify, E expected source, 1 K1 off
    VEMB_TXRX_PARAMETERS Make() const
    {
        VEMB_TXRX_PARAMETERS block{};
        block.PacketsToSend = PacketsToSend;
        block.PacketSize = PacketSize;
        block.MinRandomPacketSize = Min;
        block.MaxRandomPacketSize = Max;
        block.PacketFormat = Format;
        block.PacketVerifyPercentage = Verify;
        block.EnableOffloads = static_cast<int32_t>(Offloads);
        block.HwStatErrorThreshold = Threshold;
        const std::pair<char, uint8_t VEMB_TXRX_PARAMETERS::*> letters[] = {
            {'C', &VEMB_TXRX_PARAMETERS::ClearStatsCounts},
            {'W', &VEMB_TXRX_PARAMETERS::StopOnDescWbError},
            {'K', &VEMB_TXRX_PARAMETERS::ConfirmEveryTransmit},
            {'R', &VEMB_TXRX_PARAMETERS::DontResetAdapter},
            {'M', &VEMB_TXRX_PARAMETERS::ContinueOnMissingPacket},
            {'B', &VEMB_TXRX_PARAMETERS::AcceptBroadcastPackets},
            {'D', &VEMB_TXRX_PARAMETERS::GenerateRandomPacketData},
            {'P', &VEMB_TXRX_PARAMETERS::GenerateRandomPayloadData},
            {'S', &VEMB_TXRX_PARAMETERS::GenerateRandomPacketSize},
            {'Z', &VEMB_TXRX_PARAMETERS::GenerateRandomPayloadSize},
            {'H', &VEMB_TXRX_PARAMETERS::StopOnHwStatError},
            {'V', &VEMB_TXRX_PARAMETERS::VerifyReceiveData},
            {'E', &VEMB_TXRX_PARAMETERS::RestrictToExpectedSource},
            {'1', &VEMB_TXRX_PARAMETERS::DisableK1},
        };
        for (const auto& [letter, field] : letters) {
            if (Flags.find(letter) != std::string::npos) {
                block.*field = 1;
            }
        }
        return block;
    }
};

// The preconfigured loopbacks' generic block and the offload tests' common block.
const Block Generic{50000, 1008, 100, 1024, 0xFF020001, 100, 0, 1, "CWKMDPSHV"};
Block Offload(uint32_t Min, uint32_t Max, uint64_t Format = 0, uint32_t Offloads = 0, std::string Flags = "")
{
    return Block{0, 1008, Min, Max, Format, 100, Offloads, 0, "CKDPSV" + Flags};
}

class VembParametersTest : public vembtestfixture::VembNodeTest {
protected:
    void SetUp() override
    {
        VembNodeTest::SetUp();
        StartHost();
        Node = MakeNode();
        Node->AdapterHandle->OffloadCapabilities = 0x0FFFFFFF;  // every capability but the tag offloads
    }
    VEMB_ADAPTER_NODE* Node = nullptr;
};

TEST_F(VembParametersTest, PreconfiguredLoopbacksFallBackToTheGenericBlock)
{
    Family.Answers[46] = KEL_STATUS_NOT_IMPLEMENTED;
    struct Case {
        const char* Name;
        KEL_STATUS (*Run)(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);
        uint32_t MediaType;
        std::vector<uint32_t> Slots;
    };
    const Case cases[] = {
        {"MAC", VembTestPreconfiguredMacLoopback, 0, {46, 19}},
        {"PHY on copper", VembTestPreconfiguredPhyLoopback, 0, {46, 17}},
        {"PHY on fiber", VembTestPreconfiguredPhyLoopback, 1, {46, 21}},
        {"PCS PHY", VembTestPreconfiguredPcsPhyLoopback, 0, {18}},
        {"switch", VembTestPreconfiguredSwitchLoopback, 0, {20}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        Family.Calls.clear();
        Adapter.MediaType = item.MediaType;
        uint32_t stop = 0;
        ASSERT_EQ(item.Run(Node, &stop), KEL_SUCCESS);
        EXPECT_EQ(Family.Slots(), item.Slots);
        const SlotCall& loopback = Family.Calls.back();
        ExpectBlock(Generic.Make(), loopback.Parameters);
        EXPECT_FALSE(loopback.HasLinkSettings);
        EXPECT_EQ(loopback.TestState, 1u);
        EXPECT_EQ(loopback.Values[1], 0u);  // no packet
        EXPECT_EQ(loopback.Values[2], 0u);
    }
    // A family answer other than "not implemented" is final.
    Family.Answers[46] = 0xC86B8003;
    Family.Calls.clear();
    uint32_t stop = 0;
    EXPECT_EQ(VembTestPreconfiguredMacLoopback(Node, &stop), 0xC86B8003u);
    EXPECT_EQ(Family.Slots(), std::vector<uint32_t>{46});
    stop = 1;
    EXPECT_EQ(VembTestPreconfiguredMacLoopback(Node, &stop), KEL_INVALID_PARAMETER);
    EXPECT_EQ(VembTestPreconfiguredMacLoopback(Node, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(VembParametersTest, LoopbackWrappersTakeTheModeAndReportFramesThatFailedValidation)
{
    VEMB_TXRX_PARAMETERS parameters = Generic.Make();
    parameters.TxQueueNumber = 1;
    uint32_t result = 0;
    KEL_LINK_SETTINGS settings{};
    settings.LoopbackMode = 3;
    ASSERT_EQ(VembTestLoopback(Node, &settings, 0, nullptr, &result, parameters), KEL_SUCCESS);
    Node->PreferredLoopbackMode = 6;
    ASSERT_EQ(VembTestLoopback(Node, nullptr, 0, nullptr, &result, parameters), KEL_SUCCESS);
    const std::vector<SlotCall> calls = Family.CallsOf(16);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Values.back(), 3u);
    EXPECT_EQ(calls[1].Values.back(), 6u);
    EXPECT_EQ(Adapter.Calls, (std::vector<std::string>{"reset", "txq 1", "rxq 0", "clear", "reset", "txq 1", "rxq 0",
                                                        "clear"}));

    // The 24th statistics counter counts frames that failed validation.
    Family.Hooks[19] = [](VEMB_ADAPTER_NODE* Tested, const SlotCall&) {
        Tested->TestStatistics.VerificationErrors = 2;
        return KEL_SUCCESS;
    };
    EXPECT_EQ(VembTestMacLoopback(Node, nullptr, 0, nullptr, &result, parameters), 0x486B701Au);
    parameters.VerifyReceiveData = 0;
    EXPECT_EQ(VembTestMacLoopback(Node, nullptr, 0, nullptr, &result, parameters), KEL_SUCCESS);
    EXPECT_EQ(Node->TestState, 0u);
    EXPECT_EQ(VembTestLoopback(nullptr, nullptr, 0, nullptr, &result, parameters), KEL_INVALID_PARAMETER);
    EXPECT_EQ(VembTestLoopback(Node, nullptr, 0, nullptr, nullptr, parameters), KEL_INVALID_PARAMETER);
}

TEST_F(VembParametersTest, TheTsoLoopbackRunsWithTsoOffloadAndPutsTheAdapterBack)
{
    Adapter.TxDescriptorType = 3;
    ASSERT_EQ(KelSetOffloadMode(Node->AdapterHandle, 0x4), KEL_SUCCESS);
    Adapter.Calls.clear();
    uint32_t stop = 0;
    ASSERT_EQ(VembTestPreconfiguredTso(Node, &stop), KEL_SUCCESS);
    const std::vector<SlotCall> calls = Family.CallsOf(16);
    ASSERT_EQ(calls.size(), 1u);
    ExpectBlock(Block{50000, 1008, 64, MaxPacket, 0xFF060001, 0, 0x2000, 1, "CWKRMDPSHV"}.Make(),
                calls[0].Parameters);
    EXPECT_EQ(Adapter.Calls, (std::vector<std::string>{"reset", "offload 0x2000", "txdesc 1", "txq 0", "rxq 0",
                                                        "clear", "offload 0x4", "txdesc 3"}));
}

TEST_F(VembParametersTest, OffloadTestsBuildTheirBlocksAndNeedTheirCapabilities)
{
    struct Case {
        const char* Name;
        KEL_STATUS (*Run)(VEMB_ADAPTER_NODE*, KEL_LINK_SETTINGS*, uint32_t*);
        uint32_t Slot;
        uint32_t Capability;  // 0: none needed
        VEMB_TXRX_PARAMETERS Expected;
    };
    const Case cases[] = {
        {"VLAN", VembTestVlan, 50, 0, [] {
             Block block = Offload(64, MaxPacket - 4, 0xFF020001, 0, "WMH");
             block.Threshold = 1;
             return block.Make();
         }()},
        {"port VLAN", VembTestPortVlan, 51, 0, [] {
             Block block = Offload(64, MaxPacket - 4, 0xFF020001, 0, "WMH");
             block.Threshold = 1;
             return block.Make();
         }()},
        {"Covlu", VembTestCovluSupport, 52, 0, Offload(64, 4096, 0xFF190001).Make()},
        {"DCE", VembTestDceArbiters, 53, 0, Offload(64, 4096, 0xFF030001).Make()},
        {"RX queues", VembTestMultipleRxQueues, 54, 0, Offload(64, 4096, 0xFF030001).Make()},
        {"NFS", VembTestNfsPackets, 56, 0, Offload(512, 4096).Make()},
        {"MAC SEC", VembTestMacSecOffload, 59, 0x4000, Offload(64, 1842, 0xFF060001).Make()},
        {"IP SEC", VembTestIpSecOffload, 60, 0x8000, Offload(91, 1842).Make()},
        {"IP SEC TSO", VembTestIpSecTsoOffload, 61, 0xA000, Offload(91, 1842).Make()},
        {"time sync", VembTestTimeSyncOffload, 66, 0x10000, Offload(64, 1400, 0, 0x10000).Make()},
        {"BCN TX", VembTestBcnTx, 64, 0x80000, Offload(64, 1842, 0, 0x80000).Make()},
        {"FCoE", VembTestFcoeTxRxFeatures, 85, 0x800000, Offload(64, 1008, 0, 0x800000, "B").Make()},
        {"tuple", VembTestTupleOffload, 83, 0x4040000, Offload(74, MaxPacket, 0, 0x4000000).Make()},
        {"five tuple", VembTestFiveTupleOffload, 83, 0x4040000, Offload(74, MaxPacket, 0, 0x4000000).Make()},
        {"flow steering", VembTestCorvantaOffload, 87, 0x2000000, Offload(74, MaxPacket, 0, 0x2000000, "B").Make()},
        {"NVGRE filtering", VembTestNvgreFiltering, 88, 0, Offload(74, MaxPacket, 0, 0, "B").Make()},
        {"VXLAN filtering", VembTestVxlanFiltering, 90, 0, Offload(74, MaxPacket, 0, 0, "B").Make()},
        {"NVGRE offload", VembTestNvgreOffload, 89, 0, [] {
             Block block = Offload(64, MaxPacket);
             block.PacketsToSend = 15000;
             return block.Make();
         }()},
        {"VXLAN offload", VembTestVxlanOffload, 91, 0, [] {
             Block block = Offload(64, MaxPacket);
             block.PacketsToSend = 15000;
             return block.Make();
         }()},
        {"RSC", VembTestRscOffload, 71, 0x20000, Block{0, 1800, 0, 0, 0xFF060001, 0, 0x20000, 1, "CWKRMDPH"}.Make()},
        {"wake-up filters", VembTestWakeUpFilterSupport, 67, 0, Block{0, 1008, 0, 0, 0, 0, 0, 0, "CB"}.Make()},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        Family.Calls.clear();
        uint32_t result = 1;
        ASSERT_EQ(item.Run(Node, nullptr, &result), KEL_SUCCESS);
        const std::vector<SlotCall> calls = Family.CallsOf(item.Slot);
        ASSERT_EQ(calls.size(), 1u);
        ExpectBlock(item.Expected, calls[0].Parameters);
        EXPECT_EQ(calls[0].TestState, 1u);
        if (item.Capability != 0) {
            Node->AdapterHandle->OffloadCapabilities &= ~item.Capability;
            EXPECT_EQ(item.Run(Node, nullptr, &result), 0xC86B8014u);
            Node->AdapterHandle->OffloadCapabilities |= item.Capability;
        }
    }
}

TEST_F(VembParametersTest, TupleAndRscTestsUseTheDefaultsInThePreferredLoopbackWithoutSettings)
{
    Family.Hooks[7] = [](VEMB_ADAPTER_NODE*, const SlotCall& Call) {
        reinterpret_cast<KEL_LINK_SETTINGS*>(Call.Values[0])->ForcedSpeedDuplex = 0x80;
        return KEL_SUCCESS;
    };
    Node->PreferredLoopbackMode = 2;
    uint32_t result = 0;
    ASSERT_EQ(VembTestTupleOffload(Node, nullptr, &result), KEL_SUCCESS);
    ASSERT_EQ(VembTestRscOffload(Node, nullptr, &result), KEL_SUCCESS);
    KEL_LINK_SETTINGS mine{};
    mine.LoopbackMode = 5;
    ASSERT_EQ(VembTestTupleOffload(Node, &mine, &result), KEL_SUCCESS);
    const std::vector<SlotCall> tuple = Family.CallsOf(83);
    const std::vector<SlotCall> rsc = Family.CallsOf(71);
    ASSERT_EQ(tuple.size(), 2u);
    ASSERT_EQ(rsc.size(), 1u);
    for (const SlotCall& call : {tuple[0], rsc[0]}) {
        EXPECT_EQ(call.LinkSettings.LoopbackMode, 2u);
        EXPECT_EQ(call.LinkSettings.ForcedSpeedDuplex, 0x80u);
    }
    EXPECT_EQ(tuple[1].LinkSettings.LoopbackMode, 5u);
    // The tuple test runs on either of its capabilities.
    Node->AdapterHandle->OffloadCapabilities = 0x40000;
    EXPECT_EQ(VembTestTupleOffload(Node, nullptr, &result), KEL_SUCCESS);
}

TEST_F(VembParametersTest, ChecksumVariantsRunOncePerTagOffloadAndStopAtTheFirstFailure)
{
    keltest::DebugLines lines(VEMB_DEBUG_TEST_PROGRESS);
    uint32_t result = 0;
    ASSERT_EQ(VembTestRxChecksumOffload(Node, nullptr, &result), KEL_SUCCESS);
    std::vector<SlotCall> calls = Family.CallsOf(55);
    ASSERT_EQ(calls.size(), 1u);
    ExpectBlock(Block{15000, 1008, 64, MaxPacket - 8, 0xFF1F0001, 100, 16, 0, "CKDPSV"}.Make(), calls[0].Parameters);

    // All three tag offloads: four variants of 3500 frames, the third one fails.
    Node->AdapterHandle->OffloadCapabilities = 0x7FFFFFFF;
    Family.Calls.clear();
    int passes = 0;
    Family.Hooks[55] = [&passes](VEMB_ADAPTER_NODE*, const SlotCall&) {
        return ++passes == 3 ? 0xC86B8001u : KEL_SUCCESS;
    };
    EXPECT_EQ(VembTestRxChecksumOffload(Node, nullptr, &result), 0xC86B8001u);
    calls = Family.CallsOf(55);
    ASSERT_EQ(calls.size(), 3u);
    const std::pair<uint32_t, uint64_t> variants[] = {{16, 0xFF1F0001}, {0x10000000, 0xFF2D0001},
                                                      {0x20000000, 0xFF2E0001}};
    for (size_t index = 0; index < calls.size(); index++) {
        ExpectBlock(Block{3500, 1008, 64, MaxPacket - 8, variants[index].second, 100, variants[index].first, 0,
                          "CKDPSV"}
                        .Make(),
                    calls[index].Parameters);
    }
    EXPECT_TRUE(lines.Has("Testing CTSL3 IPV4 RX checksum offload....."));
    EXPECT_FALSE(lines.Has("Testing SIA IPV4 RX checksum offload....."));

    // The transmit test goes through its four offload modes and puts the mode back.
    Family.Hooks[55] = nullptr;
    ASSERT_EQ(KelSetOffloadMode(Node->AdapterHandle, 0x4), KEL_SUCCESS);
    ASSERT_EQ(VembTestTxChecksumOffload(Node, nullptr, &result), KEL_SUCCESS);
    std::vector<uint32_t> modes;
    for (const SlotCall& call : Family.CallsOf(49)) {
        modes.push_back(static_cast<uint32_t>(call.Parameters.EnableOffloads));
        EXPECT_EQ(call.Parameters.PacketFormat, 0u);
    }
    EXPECT_EQ(modes, (std::vector<uint32_t>{1, 0x10000000, 0x20000000, 0x40000000}));
    EXPECT_EQ(KelGetOffloadMode(Node->AdapterHandle), 0x4u);
}

TEST_F(VembParametersTest, SctpAndRssVariantsFollowTheTagOffloads)
{
    uint32_t result = 0;
    EXPECT_EQ(VembTestSctpTxCrcOffload(Node, nullptr, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
    Node->AdapterHandle->OffloadCapabilities = 0x50600000 | 0x1000000;  // SCTP both ways, RSS, tags 28 and 30
    ASSERT_EQ(VembTestSctpTxCrcOffload(Node, nullptr, &result), KEL_SUCCESS);
    ASSERT_EQ(VembTestSctpRxCrcOffload(Node, nullptr, &result), KEL_SUCCESS);
    ASSERT_EQ(VembTestRss(Node, nullptr, &result), KEL_SUCCESS);
    const auto modesOf = [](uint32_t Slot) {
        std::vector<uint32_t> modes;
        for (const SlotCall& call : Family.CallsOf(Slot)) {
            modes.push_back(static_cast<uint32_t>(call.Parameters.EnableOffloads));
        }
        return modes;
    };
    EXPECT_EQ(modesOf(68), (std::vector<uint32_t>{0x200000, 0x10200000, 0x40200000}));
    EXPECT_EQ(modesOf(69), (std::vector<uint32_t>{0x400000, 0x10400000, 0x40400000}));
    EXPECT_EQ(modesOf(84), (std::vector<uint32_t>{0x1000000, 0x11000000, 0x41000000}));
    ExpectBlock(Offload(64, 1008, 0, 0x200000, "B").Make(), Family.CallsOf(68)[0].Parameters);
    ExpectBlock(Offload(74, MaxPacket, 0, 0x1000000).Make(), Family.CallsOf(84)[0].Parameters);
    Node->AdapterHandle->OffloadCapabilities = 0x10200000;  // only one tag: a single variant
    Family.Calls.clear();
    ASSERT_EQ(VembTestSctpTxCrcOffload(Node, nullptr, &result), KEL_SUCCESS);
    EXPECT_EQ(Family.CallsOf(68).size(), 1u);
    EXPECT_EQ(VembTestRss(Node, nullptr, &result), 0xC86B8014u);
}

TEST_F(VembParametersTest, BcnReceiveVariantsRunOneOrEightFilters)
{
    Node->PreferredLoopbackMode = 1;
    Adapter.CurrentSettings.LoopbackMode = 0;
    for (uint32_t variant : {1u, 2u}) {
        SCOPED_TRACE(variant);
        Family.Calls.clear();
        Adapter.LinkResets.clear();
        uint32_t result = 0;
        ASSERT_EQ(VembTestBcnRx(Node, nullptr, variant, &result), KEL_SUCCESS);
        std::vector<uint64_t> filters;
        for (const SlotCall& call : Family.CallsOf(63)) {
            filters.push_back(call.Values[1]);
            VEMB_TXRX_PARAMETERS expected = Block{1, 60, 0, 0, 0xFF020000, 0, 0, 0, "CK"}.Make();
            expected.PacketCountLimit = 100;
            expected.PacketsToReceive = 1;
            ExpectBlock(expected, call.Parameters);
            EXPECT_EQ(call.TestState, 1u);
        }
        const std::vector<uint64_t> expected = variant == 1 ? std::vector<uint64_t>{4}
                                                            : std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7};
        EXPECT_EQ(filters, expected);
        // Each pass links in the preferred loopback and puts the settings back.
        ASSERT_EQ(Adapter.LinkResets.size(), 2 * expected.size());
        EXPECT_EQ(Adapter.LinkResets[0].LoopbackMode, 1u);
        EXPECT_EQ(Adapter.LinkResets[1].LoopbackMode, 0u);
        EXPECT_EQ(Adapter.Calls.back(), "stop");
    }
    Adapter.BcnStatus = KEL_STATUS_NOT_IMPLEMENTED;
    Family.Calls.clear();
    uint32_t result = 0;
    EXPECT_EQ(VembTestBcnRx(Node, nullptr, 2, &result), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_TRUE(Family.Calls.empty());
}

// What the network engines were handed.
struct NetworkRun {
    std::vector<uint64_t> LockStepCounts;
    std::vector<uint64_t> Formats;
    VEMB_TXRX_PARAMETERS Parameters{};
    KEL_LINK_SETTINGS Settings{};
    std::vector<uint64_t> Values;
};
NetworkRun Network;

TEST_F(VembParametersTest, MultispeedNetworkTestLinksAtEachAdvertisedSpeedWithItsFrameCount)
{
    Network = NetworkRun{};
    VembEngineRoutines._VembFindResponder = [](VEMB_ADAPTER_NODE* Tested, uint8_t* Mac, KEL_LINK_SETTINGS*,
                                                uint32_t*) {
        EXPECT_EQ(Tested->TestState, 3u);
        Mac[0] = 0x02;
        return KEL_SUCCESS;
    };
    VembEngineRoutines._VembRunDefaultLockStepTest = [](VEMB_ADAPTER_NODE* Tested, uint64_t Count, uint16_t,
                                                         const uint8_t*, uint64_t Format, const uint8_t* Mac,
                                                         uint32_t*) {
        EXPECT_EQ(Tested->TestState, 4u);
        EXPECT_EQ(Mac[0], 0x02);
        Network.LockStepCounts.push_back(Count);
        Network.Formats.push_back(Format);
        return KEL_SUCCESS;
    };
    Adapter.LinkCapabilities = 0x22 | 0x10 | 0x40 | 0x80000000;  // bits 4, 6 and 31 do not count
    Adapter.LinkFollowsAdvertisedSpeed = true;
    Adapter.CurrentSettings.ForcedSpeedDuplex = 0x7;
    keltest::DebugLines lines(VEMB_DEBUG_TEST_PROGRESS);
    uint32_t result = 0;
    ASSERT_EQ(VembTestNetworkMultispeed(Node, 0, 1, &result), KEL_SUCCESS);
    EXPECT_EQ(Network.LockStepCounts, (std::vector<uint64_t>{2000, 15000}));
    EXPECT_EQ(Network.Formats, (std::vector<uint64_t>{0xFF020001, 0xFF020001}));
    EXPECT_TRUE(lines.Has("Network test linking at 10 mbit full sending 2000 packets"));
    EXPECT_TRUE(lines.Has("Network test linking at 1gb full sending 15000 packets"));
    EXPECT_TRUE(lines.Has("Network test result 0x0 (Success), checking link speed"));
    // Two passes of two link resets each (the test start-up's is the pass's own), then
    // the settings put back.
    ASSERT_FALSE(Adapter.LinkResets.empty());
    EXPECT_EQ(Adapter.LinkResets.front().AutoNegAdvertisedSpeedDuplex, 0x2u);
    EXPECT_EQ(Adapter.LinkResets.front().AutoNegEnabled, 1);
    EXPECT_EQ(Adapter.LinkResets.back().ForcedSpeedDuplex, 0x7u);
    EXPECT_EQ(Node->TestState, 0u);

    // A count of the caller's is used for every speed; a link at another speed fails.
    Network = NetworkRun{};
    ASSERT_EQ(VembTestNetworkMultispeed(Node, 77, 1, &result), KEL_SUCCESS);
    EXPECT_EQ(Network.LockStepCounts, (std::vector<uint64_t>{77, 77}));
    Adapter.LinkFollowsAdvertisedSpeed = false;
    Adapter.LinkState.LinkSpeedDuplex = 0x8;
    EXPECT_EQ(VembTestNetworkMultispeed(Node, 0, 1, &result), 0xC86B8007u);
    EXPECT_TRUE(lines.Has("Adapter linked at 0x8 but expected 0x2"));
}

TEST_F(VembParametersTest, NetworkTestsRetryMissingFramesAndLookForTheResponderThreeTimes)
{
    static int searches = 0;
    static int runs = 0;
    searches = 0;
    runs = 0;
    VembEngineRoutines._VembFindResponder = [](VEMB_ADAPTER_NODE*, uint8_t*, KEL_LINK_SETTINGS*, uint32_t*) {
        return ++searches < 3 ? 0x486B7001u : KEL_SUCCESS;
    };
    VembEngineRoutines._VembRunDefaultLockStepTest = [](VEMB_ADAPTER_NODE*, uint64_t Count, uint16_t, const uint8_t*,
                                                         uint64_t, const uint8_t*, uint32_t*) {
        EXPECT_EQ(Count, 5000u);
        return ++runs < 6 ? 0xC86B7014u : KEL_SUCCESS;
    };
    keltest::DebugLines lines(VEMB_DEBUG_TEST_PROGRESS);
    KEL_LINK_SETTINGS settings{};
    uint32_t result = 0;
    const uint64_t before = NowMilliseconds();
    EXPECT_EQ(VembTestPreconfiguredNetwork(Node, &settings, &result), KEL_SUCCESS);
    EXPECT_EQ(searches, 3);
    EXPECT_EQ(runs, 6);
    EXPECT_GE(NowMilliseconds() - before, 3000u);  // the wait before the last try
    EXPECT_TRUE(lines.Has("Iteration 2 result = 486b7001"));

    // Without retries the first missing frame ends the run.
    runs = 0;
    searches = 3;
    EXPECT_EQ(_VembRunNetworkTest(Node, &settings, 5000, 0, &result), 0xC86B7014u);
    EXPECT_EQ(runs, 1);
}

TEST_F(VembParametersTest, NetworkSendAndReceiveSidesBuildTheirBlocksAndLinks)
{
    Network = NetworkRun{};
    VembEngineRoutines._VembNetworkTestReceive = [](VEMB_ADAPTER_NODE*, KEL_LINK_SETTINGS* Settings,
                                                     VEMB_TXRX_PARAMETERS* Parameters, uint32_t*, void*) {
        Network.Parameters = *Parameters;
        Network.Settings = *Settings;
        return KEL_SUCCESS;
    };
    VembEngineRoutines._VembNetworkTestTransmit = [](VEMB_ADAPTER_NODE*, KEL_LINK_SETTINGS* Settings,
                                                      VEMB_TXRX_PARAMETERS* Parameters, uint32_t*) {
        Network.Parameters = *Parameters;
        Network.Settings = *Settings;
        return KEL_SUCCESS;
    };
    uint32_t result = 0;
    ASSERT_EQ(VembTestNetworkReceive(Node, 0x28, 300, &result, nullptr), KEL_SUCCESS);
    ExpectBlock(
        [] {
            VEMB_TXRX_PARAMETERS block = Block{300, 1024, 0, 0, 0xFF010001, 0, 0, 0, "DB1"}.Make();
            block.PacketsToReceive = 300;
            return block;
        }(),
        Network.Parameters);
    EXPECT_EQ(Network.Settings.AutoNegEnabled, 1);
    EXPECT_EQ(Network.Settings.AutoNegAdvertisedSpeedDuplex, 0x28u);

    struct Case {
        uint32_t Code;
        uint32_t Advertised;
        uint32_t Pacing;
    };
    for (const Case item : {Case{1, 2, 500}, Case{2, 2, 500}, Case{4, 8, 300}, Case{8, 8, 300}, Case{32, 32, 2}}) {
        SCOPED_TRACE(item.Code);
        ASSERT_EQ(VembTestNetworkTransmit(Node, item.Code, &result), KEL_SUCCESS);
        VEMB_TXRX_PARAMETERS expected = Block{0, 1024, 0, 0, 0xFF010001, 0, 0, 0, "DBK1"}.Make();
        expected.PacketPacingMicrosecondValue = item.Pacing;
        ExpectBlock(expected, Network.Parameters);
        EXPECT_EQ(Network.Settings.AutoNegAdvertisedSpeedDuplex, item.Advertised);
    }
}

TEST_F(VembParametersTest, SpeedCodesChangeTheAdaptersLinkSettings)
{
    Adapter.CurrentSettings.AutoNegAdvertisedSpeedDuplex = 0xAF;
    Adapter.CurrentSettings.ForcedSpeedDuplex = 0x55;
    struct Case {
        uint32_t Code;
        bool Receive;
        uint8_t AutoNeg;
        uint32_t Advertised;
        uint32_t Forced;
        uint32_t Pacing;
    };
    const Case cases[] = {
        {1, false, 0, 0xAF, 1, 500},     {2, true, 0, 0xAF, 2, 0},       {4, false, 1, 4, 0x55, 300},
        {8, false, 1, 8, 0x55, 300},     {8, true, 1, 4, 4, 0},          {16, true, 1, 32, 32, 0},
        {32, false, 1, 32, 0x55, 2},     {32, true, 1, 32, 32, 0},       {1024, false, 1, 1024, 0x55, 2},
        {1024, true, 1, 1024, 1024, 0},  {64, false, 1, 0xAF, 0x55, 0},  {64, true, 1, 0xAF, 0, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::to_string(item.Code) + (item.Receive ? " receive" : " transmit"));
        Family.Calls.clear();
        const KEL_STATUS status = item.Receive ? VembTestReceiveAtSpeed(Node, item.Code, 40, 9)
                                               : VembTestTransmitAtSpeed(Node, item.Code, 40, 9);
        ASSERT_EQ(status, KEL_SUCCESS);
        const SlotCall& call = Family.Calls.back();
        EXPECT_EQ(call.Slot, item.Receive ? 30u : 29u);
        EXPECT_EQ(call.LinkSettings.AutoNegEnabled, item.AutoNeg);
        EXPECT_EQ(call.LinkSettings.AutoNegAdvertisedSpeedDuplex, item.Advertised);
        EXPECT_EQ(call.LinkSettings.ForcedSpeedDuplex, item.Forced);
        EXPECT_EQ(call.Values.back(), 9u);
        VEMB_TXRX_PARAMETERS expected{};
        if (item.Receive) {
            expected.PacketsToReceive = 40;
        } else {
            expected = Block{40, 1024, 0, 0, 0xFF010001, 0, 0, 0, "D"}.Make();
            expected.PacketPacingMicrosecondValue = item.Pacing;
        }
        ExpectBlock(expected, call.Parameters);
    }
}

TEST_F(VembParametersTest, PeerAndIovTestsHandTheirBlocksToTheEngines)
{
    static VEMB_ADAPTER_NODE* peerSeen = nullptr;
    VembEngineRoutines._VembGenericTestPeerSenderResponder = [](VEMB_ADAPTER_NODE*, VEMB_ADAPTER_NODE* Peer,
                                                                 VEMB_TXRX_PARAMETERS* Parameters, uint32_t*) {
        peerSeen = Peer;
        Network.Parameters = *Parameters;
        EXPECT_NE(Peer->AdapterHandle, nullptr);
        EXPECT_EQ(KelLocationFunction(Peer->Location), 1);
        EXPECT_EQ(Peer->InitFlags, 0xFF000000u);
        return KEL_SUCCESS;
    };
    keltest::CurrentSlotInstaller() = vembtestfixture::InstallAdapterFakes;
    _KelSetModuleInitializeHook(keltest::InstallTestModule);
    uint32_t result = 0;
    ASSERT_EQ(VembTestPeerSenderResponder(Node, Find(0x3b, 1), &result), KEL_SUCCESS);
    _KelSetModuleInitializeHook(nullptr);
    ASSERT_NE(peerSeen, nullptr);
    VEMB_TXRX_PARAMETERS peer = Block{0, 0, 64, 1500, 0xFF020001, 100, 0, 0, "KBDPSZVE"}.Make();
    ExpectBlock(peer, Network.Parameters);

    static std::vector<uint64_t> lockSteps;
    lockSteps.clear();
    VembEngineRoutines._VembGenericTestTransmitAndReceiveLockStep =
        [](VEMB_ADAPTER_NODE* Tested, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* Mac, uint16_t,
           const uint8_t*, uint32_t*) {
            EXPECT_EQ(Mac, Tested->MacAddress);
            Network.Parameters = *Parameters;
            lockSteps.push_back(Tested->TestState);
            return lockSteps.size() == 1 ? 0xC86B7014u : KEL_SUCCESS;
        };
    Adapter.Calls.clear();
    ASSERT_EQ(VembTestIovTransmitAndReceive(Node, &result), KEL_SUCCESS);
    VEMB_TXRX_PARAMETERS iov = Block{500, 1008, 64, 1500, 0xFF020001, 100, 0, 1, "CWKDPSHV"}.Make();
    iov.DiagTestMaxMissingPackets = 10;
    ExpectBlock(iov, Network.Parameters);
    EXPECT_EQ(lockSteps, (std::vector<uint64_t>{1, 1}));  // once more after a reset
    EXPECT_EQ(Adapter.Calls,
              (std::vector<std::string>{"reset", "tx on", "rx on", "txdesc 1", "rxdesc 1", "reset", "stop"}));

    Adapter.ResetStatus = 0xC86A2002;
    lockSteps.clear();
    keltest::DebugLines lines(0x800);
    EXPECT_EQ(VembTestIovTransmitAndReceive(Node, &result), 0xC86B600Cu);
    EXPECT_TRUE(lockSteps.empty());
    EXPECT_TRUE(lines.Has("VembTestIovTransmitAndReceive: Adapter reset failed"));
}

}  // namespace
}  // namespace vemb_parameters_test
