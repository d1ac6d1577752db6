// Module 3's receive-queue and arbiter tests on the simulated host: frames by traffic
// class on the first generation's pool queues and on the later generations' class queues,
// and frames by pool and RSS (and a frame one queue low), through the library's test
// entry points.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_i.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtxrx.h"

namespace tolva_diag_queues_test {
namespace {

using namespace tolvadiag;

constexpr uint32_t MaskFailures = 0x900000;
constexpr KEL_STATUS StatusUnitsFailed = 0xC86B7010;

// The module's DCB service with the class count it reports replaced, for one adapter at a
// time: module 3 always reports 8, and the tests must also hold for one that reports fewer.
using DcbSlot = decltype(KEL_ADAPTER_OPERATIONS::KelSetDcbMode);
DcbSlot ModuleDcb = nullptr;
uint32_t ReportedClasses = 0;
KEL_STATUS ReportClasses(KEL_ADAPTER_HANDLE Handle, bool Enable, void* Count)
{
    const KEL_STATUS status = ModuleDcb(Handle, Enable, Count);
    *static_cast<uint32_t*>(Count) = ReportedClasses;
    return status;
}

// The module's pool layout with the step-by-pool flag cleared (every module-3 generation
// that runs the pool/RSS test steps its pools).
using LayoutSlot = decltype(KEL_ADAPTER_OPERATIONS::KelGetQueuePoolLayout);
LayoutSlot ModuleLayout = nullptr;
KEL_STATUS LayoutWithoutSteps(KEL_ADAPTER_HANDLE Handle, uint32_t* Pools, uint32_t* QueuesPerPool, uint8_t* Stepping)
{
    const KEL_STATUS status = ModuleLayout(Handle, Pools, QueuesPerPool, Stepping);
    *Stepping = 0;
    return status;
}

KEL_STATUS LayoutWithoutPools(KEL_ADAPTER_HANDLE Handle, uint32_t* Pools, uint32_t* QueuesPerPool, uint8_t* Stepping)
{
    const KEL_STATUS status = ModuleLayout(Handle, Pools, QueuesPerPool, Stepping);
    *Pools = 0;
    return status;
}

class TolvaDiagQueuesTest : public TolvaDiagTest {
protected:
    static void ReportTrafficClasses(VEMB_ADAPTER_NODE* Node, uint32_t Classes)
    {
        ModuleDcb = Node->AdapterHandle->Operations.KelSetDcbMode;
        ASSERT_NE(ModuleDcb, nullptr);
        ReportedClasses = Classes;
        Node->AdapterHandle->Operations.KelSetDcbMode = ReportClasses;
    }
    static KEL_STATUS Arbiter(VEMB_ADAPTER_NODE* Node)
    {
        uint32_t result = 0;
        return VembTestDceArbiters(Node, nullptr, &result);
    }
    static KEL_STATUS Queues(VEMB_ADAPTER_NODE* Node)
    {
        uint32_t result = 0;
        return VembTestMultipleRxQueues(Node, nullptr, &result);
    }
    // The host with one register of the port that takes no write.
    void StartWithStuck(const Port& At, uint32_t Offset)
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            Change(Host, At, [&](sim::SimFunction& F) {
                F.Tolva.Present = true;
                F.Tolva.StuckRegister = Offset;
            });
        });
    }
    static void SetReceiveAddressCount(VEMB_ADAPTER_NODE* Node, uint32_t Count)
    {
        KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Node->AdapterHandle);
        ASSERT_NE(context, nullptr);
        context->Hardware.mac.num_rar_entries = Count;
    }
};

// Every generation's frames land on the queues the tests expect: the first generation's by
// class within each pool, the later ones' by class (16 queues each) and by pool plus RSS.
TEST_F(TolvaDiagQueuesTest, BothTestsPassOnEveryGeneration)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : EveryGeneration) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        const bool first = port.Mac == KEL_TOLVA_MAC_PAVEK;
        EXPECT_EQ(node->FamilyFunctions.VembTestMultipleRxQueues,
                  first ? _VembPavekTestMultipleRxQueues : _VembTolvaTestMultipleRxQueues);
        const uint64_t received = Counter("tolva.lan.rx_frames");
        EXPECT_EQ(Arbiter(node), KEL_SUCCESS);
        if (!first) {
            EXPECT_EQ(Counter("tolva.lan.rx_frames") - received, 500u * 8) << "500 passes of eight classes";
        }
        const uint64_t before = Counter("tolva.lan.rx_frames");
        EXPECT_EQ(Queues(node), KEL_SUCCESS);
        EXPECT_EQ(Counter("tolva.lan.rx_frames") - before, first ? 8u * 8 * 100 : 256u * 2)
            << (first ? "100 frames per class and pool" : "two RSS rows per iteration");
    }
}

// With one receive address every frame of the pool/RSS test goes to pool 0 and passes;
// without any, or without pools, the test ends before it sends. (The count is the module's
// own; a reset sets it again, so the test runs on the adapter as it is.)
TEST_F(TolvaDiagQueuesTest, ReceiveAddressCountOfThePoolTest)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
    ASSERT_NE(node, nullptr);
    VEMB_TXRX_PARAMETERS parameters{};
    parameters.DontResetAdapter = 1;
    parameters.IgnoreLinkStatus = 1;
    uint32_t stop = 0;
    KelResetAdapter(node->AdapterHandle);
    SetReceiveAddressCount(node, 1);
    const uint64_t before = Counter("tolva.lan.rx_frames");
    EXPECT_EQ(_VembTolvaTestMultipleRxQueues(node, &parameters, nullptr, &stop), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.lan.rx_frames") - before, 512u);
    SetReceiveAddressCount(node, 0);
    const uint64_t sent = Counter("tolva.lan.tx_frames");
    EXPECT_EQ(_VembTolvaTestMultipleRxQueues(node, &parameters, nullptr, &stop), StatusUnitsFailed);
    EXPECT_EQ(Counter("tolva.lan.tx_frames"), sent);
    // A layout of no pools ends the same way: the pool count divides below.
    KelResetAdapter(node->AdapterHandle);
    ModuleLayout = node->AdapterHandle->Operations.KelGetQueuePoolLayout;
    node->AdapterHandle->Operations.KelGetQueuePoolLayout = LayoutWithoutPools;
    EXPECT_EQ(_VembTolvaTestMultipleRxQueues(node, &parameters, nullptr, &stop), StatusUnitsFailed);
    EXPECT_EQ(Counter("tolva.lan.tx_frames"), sent);
    node->AdapterHandle->Operations.KelGetQueuePoolLayout = ModuleLayout;
}

struct Misroute {
    const char* Name;
    Port At;
    uint32_t Stuck;  // the register whose write would have steered the frame
    bool ArbiterTest;
    const char* Line;
};
// A frame that lands elsewhere fails the test as "Packet failed validation" with its line:
// the first generation's class bit, the later ones' priority map, and the pool and RSS
// modes of the multiple-queue control.
TEST_F(TolvaDiagQueuesTest, AFrameOnAnotherQueueFailsValidation)
{
    const Misroute cases[] = {
        {"first generation without its class bit", Pavek, 0x050A0, false,
         "Packet was not received on expected queue in DCE arbiter test."},
        {"later generation without its priority map", Penko, 0x0C800, true,
         "Packet was not received on expected queue in DCE arbiter test."},
        {"later generation without pools and RSS", Pavil, 0x05818, false,
         "Packet was not received or bad packet on expected queue in Covlu test."},
    };
    for (const Misroute& c : cases) {
        SCOPED_TRACE(c.Name);
        StartWithStuck(c.At, c.Stuck);
        VEMB_ADAPTER_NODE* node = Open(c.At, F31);
        ASSERT_NE(node, nullptr);
        gemrixtest::LogCapture log;
        KelSetDebugMask(MaskFailures);
        EXPECT_EQ(c.ArbiterTest ? Arbiter(node) : Queues(node), VEMB_STATUS_PACKET_FAILED_VALIDATION);
        EXPECT_TRUE(log.Logged(c.Line));
        Close();
    }
}

// An adapter that reports no traffic classes passes both class tests without a frame.
TEST_F(TolvaDiagQueuesTest, NoTrafficClassesPassWithoutAFrame)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* pavek = Open(Pavek, F31);
    VEMB_ADAPTER_NODE* pavil = Open(Pavil, F31);
    ASSERT_NE(pavek, nullptr);
    ASSERT_NE(pavil, nullptr);
    const uint64_t sent = Counter("tolva.lan.tx_frames");
    ReportTrafficClasses(pavek, 0);
    EXPECT_EQ(Queues(pavek), KEL_SUCCESS);
    ReportTrafficClasses(pavil, 0);
    EXPECT_EQ(Arbiter(pavil), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.lan.tx_frames"), sent);
}

// The arbiter's first frame is lost and a broadcast of another station arrives on its
// queue instead: a failure other than a missing frame, which passes unless it is the last
// class of its pass.
TEST_F(TolvaDiagQueuesTest, AnArbiterFailureCountsOnlyOnThePassesLastClass)
{
    struct Case {
        uint32_t Classes;
        KEL_STATUS Expected;
    };
    for (const Case& c : {Case{8, KEL_SUCCESS}, Case{1, VEMB_STATUS_PACKET_FAILED_VALIDATION}}) {
        SCOPED_TRACE(c.Classes);
        StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
            Change(Host, Pavil, [](sim::SimFunction& F) {
                F.Wire.DropFrame = 1;
                F.Wire.InjectBroadcastAfter = 1;
            });
        });
        VEMB_ADAPTER_NODE* node = Open(Pavil, F31);
        ASSERT_NE(node, nullptr);
        ReportTrafficClasses(node, c.Classes);
        gemrixtest::LogCapture log;
        KelSetDebugMask(MaskFailures);
        EXPECT_EQ(Arbiter(node), c.Expected);
        EXPECT_FALSE(log.Logged("Packet was not received on expected queue in DCE arbiter test."));
        Close();
    }
}

// One redirection entry steers its frames one queue low once its first five iterations
// went right: the pool/RSS test fails the frame, looks for it once on the queue below (the
// last queue of the pool before, whose address check calls the frame foreign) and finds it
// there, and its message names the iteration, not the queue.
TEST_F(TolvaDiagQueuesTest, AMissIsLookedForOnTheQueueBelow)
{
    constexpr uint32_t GoodIterations = 5;
    const VEMB_RSS_TUPLE* rows = _VembRssTestVectors();
    constexpr uint32_t Entries = 128;  // the table of the port's generation
    const uint32_t entry = rows[0].ExpectedHash & (Entries - 1);
    const uint32_t perIteration = 1 + ((rows[1].ExpectedHash & (Entries - 1)) == entry ? 1 : 0);
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
    ASSERT_NE(node, nullptr);
    sim::SetTolvaKnobs(Function(Pemra).Address(), {.MisroutedRssEntry = static_cast<int32_t>(entry),
                                                   .MisrouteAfter = GoodIterations * perIteration});
    gemrixtest::LogCapture log;
    KelSetDebugMask(MaskFailures);
    const uint64_t before = Counter("tolva.lan.rx_frames");
    EXPECT_EQ(Queues(node), VEMB_STATUS_PACKET_FAILED_VALIDATION);
    EXPECT_TRUE(log.Logged("Packet was not received or bad packet on expected queue in Covlu test."));
    EXPECT_TRUE(log.Logged("Packet erroneously received in queue " + std::to_string(GoodIterations) + " in MRQ test"));
    EXPECT_EQ(Counter("tolva.lan.rx_frames") - before, 2 * GoodIterations + 1) << "the test ends at the missed frame";
}

// Without the step-by-pool flag the expected queue is the pool number plus the redirection
// entry: the second pool's frame is looked for on queue 1 (the adapter, which steps, puts
// it on queue 2), so the test fails there after the first pool's two frames.
TEST_F(TolvaDiagQueuesTest, WithoutTheStepFlagThePoolIsNotMultiplied)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
    ASSERT_NE(node, nullptr);
    ModuleLayout = node->AdapterHandle->Operations.KelGetQueuePoolLayout;
    ASSERT_NE(ModuleLayout, nullptr);
    node->AdapterHandle->Operations.KelGetQueuePoolLayout = LayoutWithoutSteps;
    gemrixtest::LogCapture log;
    KelSetDebugMask(MaskFailures);
    const uint64_t before = Counter("tolva.lan.rx_frames");
    EXPECT_EQ(Queues(node), VEMB_STATUS_PACKET_FAILED_VALIDATION);
    // The table the test programmed (and left) names the row's queue within the pool.
    const uint32_t entry = KelGetRssRedirectionEntry(node->AdapterHandle, _VembRssTestVectors()[0].ExpectedHash);
    char line[80];
    std::snprintf(line, sizeof(line), "_VembPollForAndReceivePacket on Queue %X:", 1 + entry);
    EXPECT_TRUE(log.Logged(line));
    EXPECT_EQ(Counter("tolva.lan.rx_frames") - before, 3u) << "the first pool's two frames, then the second's";
    node->AdapterHandle->Operations.KelGetQueuePoolLayout = ModuleLayout;
}

struct FollowUp {
    uint32_t Between;  // the test run after the queue test, before the follow-up
    uint32_t Next;
};
// The pool/RSS test switches RSS back off as it ends: on pavil, whose reset is a link reset
// that leaves the multiple-queue control as it was, the feature tests that follow on the
// same node (through the dispatcher, default options) would otherwise find their frames
// spread onto queues nobody reads.
TEST_F(TolvaDiagQueuesTest, TheFeatureTestsAfterThePoolTestGetTheirFrames)
{
    constexpr uint32_t RxQueues = 26;
    constexpr uint32_t RxFilters = 31;
    constexpr uint32_t Msix = 44;
    constexpr uint32_t TxChecksum = 20;
    constexpr uint32_t LinkEncryption = 27;
    constexpr uint32_t IpSec = 28;
    const FollowUp cases[] = {
        {RxFilters, IpSec}, {RxFilters, LinkEncryption}, {RxFilters, TxChecksum}, {Msix, LinkEncryption}, {0, LinkEncryption},
    };
    const auto run = [](VEMB_ADAPTER_NODE* Node, uint32_t Id) {
        uint32_t result = 0;
        return VembPerformDiagnosticTest(Node, nullptr, 0, Id, &result, nullptr, nullptr);
    };
    for (const FollowUp& c : cases) {
        SCOPED_TRACE("26, then " + std::to_string(c.Between) + ", then " + std::to_string(c.Next));
        StartHost(DiagnosticOsFlags);
        VEMB_ADAPTER_NODE* node = Open(Pavil, F31);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(run(node, RxQueues), KEL_SUCCESS);
        if (c.Between != 0) {
            ASSERT_EQ(run(node, c.Between), KEL_SUCCESS);
        }
        const uint64_t missed = Counter("tolva.lan.rx_missed");
        EXPECT_EQ(run(node, c.Next), KEL_SUCCESS);
        EXPECT_EQ(Counter("tolva.lan.rx_missed"), missed) << "no frame steered to a queue without a ring";
        Close();
    }
}

}  // namespace
}  // namespace tolva_diag_queues_test
