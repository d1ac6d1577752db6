// Module 5's RDMA tests on a simulated PE board in diagnostic-driver mode: the protocol
// engine brought up and torn down, iWARP resources, regions and work requests moving data
// between two QPs of the port through the simulated engine, and the PE basic and iWARP
// loopback tests through the node's dispatcher, each leaving nothing behind, also after an
// engine fault at any control WQE they post.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "adapters/module5/qorv_iwarp.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_engine.h"
#include "tests/unit/mirka_fixture.h"
#include "vemb/src/qorv_d.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembtests.h"

namespace qorv_iwarp_test {
namespace {

constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr KEL_STATUS TestFailed = 0xC86B6009;
constexpr uint32_t PeMasks = 0x2000200 | 0x2000000 | 0x100000;

class QorvIwarpTest : public qorvtest::QorvModuleTest {
protected:
    void Start(const std::function<void(sim::SimQorvDescription&)>& Change = {}, uint32_t Flags = DiagnosticFlags)
    {
        StartHost(0, [&](sim::SimQorvDescription& Board) {
            Board.Pe.Doorbell = 2;
            if (Change) {
                Change(Board);
            }
        });
        KelSetDebugMask(KelGetDebugMask() | PeMasks);
        Node = std::make_unique<VEMB_ADAPTER_NODE>();
        ASSERT_EQ(VembInitializeAdapterNode(Location, nullptr, 1, Flags, Node.get()), KEL_SUCCESS);
        H = Node->AdapterHandle;
        Blocks = Session().Kernel.Pool.BlockCount();
        Heap = KelGetMemoryBlockCount();
    }
    void TearDown() override
    {
        if (Node != nullptr) {
            VembReleaseAdapter(Node.get());
            Node.reset();
        }
        QorvModuleTest::TearDown();
    }
    std::optional<sim::SimQorvEngineView> Engine()
    {
        std::optional<sim::SimQorvEngineView> view;
        sim::WithQorvEngine(Session(), Function(), [&](sim::SimDeviceVisit&, std::shared_ptr<sim::SimQorvEngine>& E) {
            view = sim::SimQorvEngineState(E);
        });
        return view;
    }
    // Nothing of an engine is left: no object, the CQP down, the DMA pool as before.
    void ExpectNothingLeft()
    {
        const std::optional<sim::SimQorvEngineView> view = Engine();
        if (view) {
            EXPECT_EQ(view->Objects, 0u);
            EXPECT_FALSE(view->CqpUp);
        }
        EXPECT_EQ(Session().Kernel.Pool.BlockCount(), Blocks);
        EXPECT_EQ(KelGetMemoryBlockCount(), Heap) << "the library's heap blocks";
        const mirka_sc_dev* dev = _KelQorvGetContext(H)->module.rdma_device;
        EXPECT_EQ(dev->cqp, nullptr);
        EXPECT_EQ(dev->hmc_info, nullptr);
        EXPECT_EQ(_KelQorvGetContext(H)->module.pe_window, nullptr);
        EXPECT_EQ(_KelQorvGetContext(H)->module.pe_leftovers, nullptr);
        EXPECT_FALSE(_KelQorvProtocolEngineInUse(H));
    }
    // The control WQEs the engine has taken so far.
    uint64_t Wqes()
    {
        uint64_t total = 0;
        for (const auto& [name, value] : Session().Counters) {
            total += name.rfind("qorv.pe.wqe.", 0) == 0 ? value : 0;
        }
        return total;
    }
    KEL_STATUS Run(uint32_t Id)
    {
        uint32_t result = 0;
        return VembPerformDiagnosticTest(Node.get(), nullptr, 0, Id, &result, nullptr, nullptr);
    }
    KEL_STATUS Loopback()
    {
        uint32_t result = 0;
        return VembTestIwarpLoopback(Node.get(), &result);
    }
    std::string Pf() { return "qorv.pe.pf" + std::to_string(Function().Function) + "."; }

    std::unique_ptr<VEMB_ADAPTER_NODE> Node;
    KEL_ADAPTER_HANDLE H = nullptr;
    size_t Blocks = 0;
    uint64_t Heap = 0;
};

// Two resource sets of the test's shape on the port's engine.
struct Pair {
    std::array<uint8_t, 6> Mac{2, 0, 0, 0, 0, 1};
    KEL_QORV_IWARP_RESOURCES Q[2]{};
    KEL_QORV_IWARP_REQUEST Request(int I)
    {
        return I == 0 ? KEL_QORV_IWARP_REQUEST{Mac.data(), 1, 0xC0A80101, 0xC0A80102, 1234, 1234, 0, 1, 1, nullptr, nullptr}
                      : KEL_QORV_IWARP_REQUEST{Mac.data(), 2, 0xC0A80102, 0xC0A80101, 1234, 1234, 0, 2, 2, nullptr, nullptr};
    }
};

// The engine up with both QPs of a pair and a 64-byte region registered on the first, and
// all of it taken down again, leaving nothing.
class QorvIwarpPairTest : public QorvIwarpTest {
protected:
    void OpenPair(Pair& P, KEL_QORV_PE_MEMORY_REGION& Region)
    {
        Start();
        ASSERT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), KEL_SUCCESS);
        KEL_QORV_IWARP_REQUEST r0 = P.Request(0), r1 = P.Request(1);
        ASSERT_EQ(_KelQorvInitializeIwarpResources(H, &r0, &P.Q[0]), KEL_SUCCESS);
        ASSERT_EQ(_KelQorvInitializeIwarpResources(H, &r1, &P.Q[1]), KEL_SUCCESS);
        ASSERT_EQ(_KelQorvRegisterPeSteeringTag(H, &P.Q[0].Pd, 1, 64, 0, &Region), KEL_SUCCESS);
    }
    void ClosePair(Pair& P, KEL_QORV_PE_MEMORY_REGION& Region)
    {
        EXPECT_EQ(_KelQorvFreePeSteeringTag(H, &Region), KEL_SUCCESS);
        EXPECT_EQ(_KelQorvFreeIwarpResources(H, &P.Q[1]), KEL_SUCCESS);
        EXPECT_EQ(_KelQorvFreeIwarpResources(H, &P.Q[0]), KEL_SUCCESS);
        EXPECT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
        ExpectNothingLeft();
    }
};

TEST_F(QorvIwarpTest, BasicAndLoopbackTestsPassTwiceAndLeaveNothing)
{
    Start();
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        const uint64_t arps = Counter("qorv.pe.wqe.0x0F");
        EXPECT_EQ(Run(62), KEL_SUCCESS);
        EXPECT_EQ(Counter("qorv.pe.wqe.0x0F") - arps, 2u) << "one ARP entry added and removed";
        ExpectNothingLeft();
        const uint64_t sends = Counter(Pf() + "sends");
        const uint64_t receives = Counter(Pf() + "receives");
        const uint64_t bytes = Counter(Pf() + "bytes");
        EXPECT_EQ(Loopback(), KEL_SUCCESS);
        EXPECT_EQ(Counter(Pf() + "sends") - sends, 5u);
        EXPECT_EQ(Counter(Pf() + "receives") - receives, 5u);
        EXPECT_EQ(Counter(Pf() + "bytes") - bytes, 5u * 1024);
        ExpectNothingLeft();
    }
    EXPECT_EQ(DeviceRegister(0x20D800) & 0x2E, 0x2Eu) << "the VSI's RDMA and UDA bits stay";
    EXPECT_NE(DeviceRegister(0x209800) & 0x100000, 0u) << "and its loopback";
}

// Every way the engine can fail ends either test with 0xC86B6009 and nothing behind.
TEST_F(QorvIwarpTest, FailuresEndTheTestsWithNothingLeft)
{
    struct Case {
        const char* Name;
        std::function<void(sim::SimQorvDescription&)> Board;
        uint32_t SendErrors = 0;
        bool Stuck = false;
    };
    const std::vector<Case> cases = {
        {"engine disabled", [](sim::SimQorvDescription& B) { B.Pe.Disabled = true; }},
        {"doorbell off", [](sim::SimQorvDescription& B) { B.Pe.Doorbell = 0; }},
        {"doorbell pages unmappable", [](sim::SimQorvDescription& B) { B.Pe.Unmappable = true; }},
        {"a send fails", {}, 1},
        {"CQP stuck", {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Board);
        Session().Host.Faults.QorvPeSendError = c.SendErrors;
        Session().Host.Faults.QorvPeStuck = c.Stuck ? 1 : 0;
        EXPECT_EQ(Loopback(), TestFailed);
        EXPECT_EQ(Run(62), c.SendErrors != 0 || c.Stuck ? KEL_SUCCESS : TestFailed) << "a fault taken once";
        ExpectNothingLeft();
        Session().Host.Faults.QorvPeSendError = 0;
        VembReleaseAdapter(Node.get());
        Node.reset();
        StopOs();
    }
}

// An injected WQE failure at any command of the loopback test's set-up (engine, resource
// sets, regions): the test fails and what it made so far is gone.
TEST_F(QorvIwarpTest, AnEngineErrorAtAnySetUpCommandLeavesNothing)
{
    Start();
    auto wqes = [&]() {
        uint64_t total = 0;
        for (const auto& [name, value] : Session().Counters) {
            total += name.rfind("qorv.pe.wqe.", 0) == 0 ? value : 0;
        }
        return total;
    };
    // The set-up's commands, counted on a run of the same steps.
    const uint64_t before = wqes();
    ASSERT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), KEL_SUCCESS);
    Pair p;
    KEL_QORV_IWARP_REQUEST r0 = p.Request(0), r1 = p.Request(1);
    ASSERT_EQ(_KelQorvInitializeIwarpResources(H, &r0, &p.Q[0]), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvInitializeIwarpResources(H, &r1, &p.Q[1]), KEL_SUCCESS);
    std::array<KEL_QORV_PE_MEMORY_REGION, 10> regions{};
    for (uint32_t k = 0; k < regions.size(); k++) {
        ASSERT_EQ(_KelQorvRegisterPeSteeringTag(H, &p.Q[0].Pd, 1 + k, 1024, 0, &regions[k]), KEL_SUCCESS);
    }
    const uint64_t total = wqes() - before;
    for (KEL_QORV_PE_MEMORY_REGION& region : regions) {
        ASSERT_EQ(_KelQorvFreePeSteeringTag(H, &region), KEL_SUCCESS);
    }
    ASSERT_EQ(_KelQorvFreeIwarpResources(H, &p.Q[1]), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvFreeIwarpResources(H, &p.Q[0]), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
    ExpectNothingLeft();
    ASSERT_GE(total, 40u);
    for (uint64_t at = 1; at <= total; at++) {
        SCOPED_TRACE(at);
        Session().Host.Faults.QorvPeErrorAt = static_cast<uint32_t>(at);
        EXPECT_EQ(Loopback(), TestFailed);
        EXPECT_EQ(Session().Host.Faults.QorvPeErrorAt, 0u) << "the fault was taken";
        ExpectNothingLeft();
    }
    EXPECT_EQ(Loopback(), KEL_SUCCESS) << "the engine works on";
}

// One engine fault at each control WQE an RDMA test posts, its teardown's included:
// whatever the faulted run answers, it leaves the port as it found it (the DMA pool, the
// library's heap, the engine's objects and SDs, nothing kept), and the next run passes.
// The steps are spread over shards of one host each.
constexpr uint32_t SweepShards = 4;
enum class SweptTest { Basic, Loopback };

class QorvIwarpSweepTest : public QorvIwarpTest,
                           public ::testing::WithParamInterface<std::tuple<SweptTest, uint32_t>> {
protected:
    KEL_STATUS RunSwept() { return std::get<0>(GetParam()) == SweptTest::Basic ? Run(62) : Loopback(); }
};

TEST_P(QorvIwarpSweepTest, OneFaultAtAnyControlWqeLeavesThePortAsBefore)
{
    const uint32_t shard = std::get<1>(GetParam());
    Start();
    const uint64_t before = Wqes();
    ASSERT_EQ(RunSwept(), KEL_SUCCESS);
    const uint64_t total = Wqes() - before;
    ExpectNothingLeft();
    ASSERT_GE(total, std::get<0>(GetParam()) == SweptTest::Basic ? 10u : 60u);
    for (uint64_t at = 1 + shard; at <= total; at += SweepShards) {
        SCOPED_TRACE(at);
        Session().Host.Faults.QorvPeErrorAt = static_cast<uint32_t>(at);
        RunSwept();
        EXPECT_EQ(Session().Host.Faults.QorvPeErrorAt, 0u) << "the fault was taken";
        // The faulted run gives back its memory and SDs itself; a table entry the basic
        // test failed to remove holds none, and its next run removes it.
        EXPECT_EQ(Session().Kernel.Pool.BlockCount(), Blocks);
        EXPECT_EQ(KelGetMemoryBlockCount(), Heap);
        EXPECT_EQ(Engine()->ValidSds, 0u);
        EXPECT_FALSE(_KelQorvProtocolEngineInUse(H));
        EXPECT_EQ(RunSwept(), KEL_SUCCESS) << "the next run passes";
        ExpectNothingLeft();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWqe, QorvIwarpSweepTest,
                         ::testing::Combine(::testing::Values(SweptTest::Basic, SweptTest::Loopback),
                                            ::testing::Range(0u, SweepShards)));

// A region whose STag the engine keeps is released as the test expects, but its buffer
// stays while the engine maps it; the engine's release deallocates the STag, then frees it.
TEST_F(QorvIwarpTest, AStagTheEngineKeepsKeepsItsBuffer)
{
    Start();
    ASSERT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), KEL_SUCCESS);
    Pair p;
    KEL_QORV_IWARP_REQUEST r0 = p.Request(0);
    ASSERT_EQ(_KelQorvInitializeIwarpResources(H, &r0, &p.Q[0]), KEL_SUCCESS);
    KEL_QORV_PE_MEMORY_REGION region{};
    ASSERT_EQ(_KelQorvRegisterPeSteeringTag(H, &p.Q[0].Pd, 1, 1024, 0, &region), KEL_SUCCESS);
    const size_t blocks = Session().Kernel.Pool.BlockCount();
    const size_t objects = Engine()->Objects;
    Session().Host.Faults.QorvPeErrorAt = 1;
    EXPECT_EQ(_KelQorvFreePeSteeringTag(H, &region), KEL_SUCCESS);
    EXPECT_EQ(region.Buffer, nullptr) << "the region record is cleared";
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks) << "the buffer the STag maps stays";
    EXPECT_EQ(Engine()->Objects, objects) << "the engine still holds the STag";
    EXPECT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), 0xC86A0009u) << "a busy port";
    EXPECT_EQ(_KelQorvFreeIwarpResources(H, &p.Q[0]), KEL_SUCCESS);
    const uint64_t deallocs = Counter("qorv.pe.wqe.0x0D");
    EXPECT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.pe.wqe.0x0D") - deallocs, 1u);
    ExpectNothingLeft();
    EXPECT_EQ(Loopback(), KEL_SUCCESS) << "its index is free again";
    ExpectNothingLeft();
}

// A second bring-up over a live engine is refused and changes nothing; the first one's
// release still works.
TEST_F(QorvIwarpTest, BringUpTwiceIsRefused)
{
    Start();
    ASSERT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), KEL_SUCCESS);
    const mirka_sc_dev before = *_KelQorvGetContext(H)->module.rdma_device;
    const size_t blocks = Session().Kernel.Pool.BlockCount();
    const uint64_t heap = KelGetMemoryBlockCount();
    const std::optional<sim::SimQorvEngineView> engine = Engine();
    const uint64_t wqes = Wqes();
    for (uint16_t vsi : {0, 384}) {
        Lines.clear();
        EXPECT_EQ(_KelQorvInitializeProtocolEngine(H, vsi, 1), 0xC86A0009u) << vsi;
        EXPECT_TRUE(Logged("the engine still holds objects of an earlier bring-up"));
    }
    const mirka_sc_dev& after = *_KelQorvGetContext(H)->module.rdma_device;
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0) << "the device is as it was";
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks);
    EXPECT_EQ(KelGetMemoryBlockCount(), heap);
    EXPECT_EQ(Engine()->Objects, engine->Objects);
    EXPECT_EQ(Engine()->ValidSds, engine->ValidSds);
    EXPECT_EQ(Wqes(), wqes) << "nothing sent to the engine";
    EXPECT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
    ExpectNothingLeft();
    EXPECT_EQ(Run(62), KEL_SUCCESS);
}

// A bring-up that fails at the CEQ or the AEQ step clears the SDs through the control CQ
// before it frees the HMC's pages.
TEST_F(QorvIwarpTest, ABringUpFailingAtAnEventQueueLeavesNoValidSd)
{
    Start();
    const uint64_t before = Wqes();
    ASSERT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), KEL_SUCCESS);
    const uint64_t bringUp = Wqes() - before;  // the CEQ's and the AEQ's creates are the last two
    ASSERT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
    for (const uint64_t at : {bringUp - 1, bringUp}) {
        SCOPED_TRACE(at);
        const uint64_t updates = Counter("qorv.pe.wqe.0x1F");
        Session().Host.Faults.QorvPeErrorAt = static_cast<uint32_t>(at);
        EXPECT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), KEL_STATUS_INITIALIZATION_FAILED);
        EXPECT_GT(Counter("qorv.pe.wqe.0x1F"), updates) << "the SD clears went to the engine";
        ASSERT_TRUE(Engine());
        EXPECT_EQ(Engine()->ValidSds, 0u);
        EXPECT_EQ(_KelQorvGetContext(H)->module.rdma_device->hmc_info, nullptr);
        EXPECT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
        ExpectNothingLeft();
    }
}

// The exported steps of a handle that is no adapter's answer a status.
TEST_F(QorvIwarpTest, StepsOfANullHandleAnswerAStatus)
{
    Start();
    using Step = KEL_STATUS (*)(KEL_ADAPTER_HANDLE);
    const Step steps[] = {
        _KelQorvInitializePeControlQueuePair,
        _KelQorvAllocateHmcForProtocolEngine,
        _KelQorvInitializePeControlCompletionQueue,
        [](KEL_ADAPTER_HANDLE A) { return _KelQorvInitializePeControlCompletionEventQueue(A, 1); },
        [](KEL_ADAPTER_HANDLE A) { return _KelQorvInitializePeAsynchronousEventQueue(A, 1); },
        _KelQorvDestroyPeAsynchronousEventQueue,
        _KelQorvDestroyPeControlCompletionEventQueue,
        _KelQorvDestroyPeControlCompletionQueuePair,
        _KelQorvDestroyPeControlQueuePair,
        _KelQorvReleaseProtocolEngine,
    };
    for (const Step step : steps) {
        EXPECT_EQ(step(nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    }
    EXPECT_EQ(_KelQorvFreeHmcForProtocolEngine(nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQorvFreeProtocolEngineSharedCodeDevice(nullptr), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvInitializeProtocolEngineSharedCodeDevice(nullptr, 1), KEL_STATUS_INITIALIZATION_FAILED);
    EXPECT_EQ(Run(62), KEL_SUCCESS);
}

TEST_F(QorvIwarpTest, BringUpEdges)
{
    Start();
    // A VSI beyond 383, a VF's engine, counts out of range: refused before anything is made.
    EXPECT_EQ(_KelQorvInitializeProtocolEngine(H, 384, 1), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQorvInitializeProtocolEngine(nullptr, 0, 1), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    const uint64_t stateReads = Counter("qorv.pe.state_reads");
    EXPECT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 0), KEL_STATUS_INITIALIZATION_FAILED);
    EXPECT_TRUE(Logged("Failed to initialize PE: Protocol Engine is disabled"));
    EXPECT_EQ(Counter("qorv.pe.state_reads"), stateReads) << "a VF's engine is off without reading the state";
    EXPECT_EQ(_KelQorvInitializePeControlCompletionEventQueue(H, 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQorvInitializePeControlCompletionEventQueue(H, 0x20000), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQorvInitializePeAsynchronousEventQueue(H, 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQorvInitializePeAsynchronousEventQueue(H, 0x80000), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), Blocks);
    // A release of an engine never started, and a second one, only miss the HMC.
    Lines.clear();
    EXPECT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
    EXPECT_TRUE(Logged("Failed to free HMC structure"));
    EXPECT_EQ(_KelQorvInitializeProtocolEngine(H, 383, 1), KEL_SUCCESS);
    EXPECT_NE(DeviceRegister(0x20D800 + 4 * 383) & 0x2, 0u);
    EXPECT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
    Lines.clear();
    EXPECT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
    EXPECT_TRUE(Logged("Failed to free HMC structure"));
    ExpectNothingLeft();
}

// The bring-up maps BAR 0 as far as the doorbell pages itself: a refused mapping fails it
// with nothing made; the event queues take their counts up to the largest.
TEST_F(QorvIwarpTest, DoorbellWindowAndEventQueueCounts)
{
    Start([](sim::SimQorvDescription& B) { B.Pe.Unmappable = true; });
    EXPECT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), KEL_STATUS_INITIALIZATION_FAILED);
    ExpectNothingLeft();
    Board().Pe.Unmappable = false;
    ASSERT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvDestroyPeAsynchronousEventQueue(H), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvDestroyPeControlCompletionEventQueue(H), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvInitializePeControlCompletionEventQueue(H, 1), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvInitializePeAsynchronousEventQueue(H, 1), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvDestroyPeAsynchronousEventQueue(H), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvDestroyPeControlCompletionEventQueue(H), KEL_SUCCESS);
    // The largest counts pass the count check; their rings (8 MB, 64 MB) are more than one
    // block of the simulated DMA pool, so each ends as an allocation failure with nothing made.
    const size_t blocks = Session().Kernel.Pool.BlockCount();
    EXPECT_EQ(_KelQorvInitializePeControlCompletionEventQueue(H, 0x1FFFF), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(_KelQorvInitializePeAsynchronousEventQueue(H, 0x7FFFF), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks);
    EXPECT_EQ(_KelQorvGetContext(H)->module.rdma_device->ceq[0], nullptr);
    EXPECT_EQ(_KelQorvGetContext(H)->module.rdma_device->aeq, nullptr);
    EXPECT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
    ExpectNothingLeft();
}

TEST_F(QorvIwarpTest, ResourcesAndWorkRequests)
{
    Start();
    ASSERT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), KEL_SUCCESS);
    Pair p;
    uint8_t index = 63;
    const uint64_t macs = Counter("qorv.pe.wqe.0x0E");
    // Index 63 is sent (the engine has no entry there), 64 is refused without a command.
    EXPECT_EQ(_KelQorvManagePeIpTable(H, p.Mac.data(), 0, 0, nullptr, 2, &index), KEL_STATUS_INITIALIZATION_FAILED);
    index = 64;
    EXPECT_EQ(_KelQorvManagePeIpTable(H, p.Mac.data(), 0, 0, nullptr, 2, &index), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQorvManagePeIpTable(H, nullptr, 0xC0A80101, 0, nullptr, 1, &index), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQorvManagePeIpTable(H, p.Mac.data(), 0, 0, nullptr, 1, &index), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Counter("qorv.pe.wqe.0x0E") - macs, 1u);

    KEL_QORV_IWARP_REQUEST r0 = p.Request(0), r1 = p.Request(1);
    ASSERT_EQ(_KelQorvInitializeIwarpResources(H, &r0, &p.Q[0]), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvInitializeIwarpResources(H, &r1, &p.Q[1]), KEL_SUCCESS);
    KEL_QORV_PE_MEMORY_REGION a{}, b{}, shortB{}, other{};
    ASSERT_EQ(_KelQorvRegisterPeSteeringTag(H, &p.Q[0].Pd, 1, 1024, 0, &a), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvRegisterPeSteeringTag(H, &p.Q[0].Pd, 6, 1024, 0, &b), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvRegisterPeSteeringTag(H, &p.Q[0].Pd, 6, 1024, 0, &other), KEL_STATUS_INITIALIZATION_FAILED)
        << "a live index is refused";
    ASSERT_EQ(_KelQorvRegisterPeSteeringTag(H, &p.Q[0].Pd, 7, 512, 0, &shortB), KEL_SUCCESS);
    mirka_sc_pd foreign{};
    foreign.pd_id = 3;
    KEL_QORV_PE_MEMORY_REGION alien = a;
    alien.Pd = &foreign;
    EXPECT_EQ(_KelQorvPostWorkRequestToIwarpSendQueue(&alien, &p.Q[0], 9), 0xC86A1007u);
    KEL_QORV_IWARP_RESOURCES empty{};
    EXPECT_EQ(_KelQorvPostWorkRequestToIwarpSendQueue(&a, &empty, 9), 0xC86A0005u);

    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    KelUtoKMemcpy(a.Buffer, data.data(), 1024);
    mirka_uk_completion c{};
    // No receive posted: the send fails with an error completion and nothing lands.
    ASSERT_EQ(_KelQorvPostWorkRequestToIwarpSendQueue(&a, &p.Q[0], 1), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[0], &c), KEL_SUCCESS);
    EXPECT_EQ(c.error, 1);
    EXPECT_EQ(c.wr_id, 1u);
    // A receive too short fails the same; the receive is still posted afterwards.
    ASSERT_EQ(_KelQorvPostWorkRequestToIwarpReceiveQueue(&shortB, &p.Q[1], 2), KEL_SUCCESS);
    Lines.clear();
    EXPECT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[1], &c), KEL_STATUS_INITIALIZATION_FAILED);
    EXPECT_TRUE(Logged("iw_cq_poll_completion returned error 0xffffffea"));
    ASSERT_EQ(_KelQorvPostWorkRequestToIwarpSendQueue(&a, &p.Q[0], 3), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[0], &c), KEL_SUCCESS);
    EXPECT_EQ(c.error, 1);
    EXPECT_EQ(c.wr_id, 3u);
    EXPECT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[1], &c), KEL_STATUS_INITIALIZATION_FAILED) << "nothing received";

    // The short receive is still first in line: a send that fits lands there.
    KEL_QORV_PE_MEMORY_REGION small{};
    ASSERT_EQ(_KelQorvRegisterPeSteeringTag(H, &p.Q[0].Pd, 2, 512, 0, &small), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvPostWorkRequestToIwarpSendQueue(&small, &p.Q[0], 6), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[0], &c), KEL_SUCCESS);
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(c.wr_id, 6u);
    ASSERT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[1], &c), KEL_SUCCESS);
    EXPECT_EQ(c.wr_id, 2u);
    EXPECT_EQ(c.bytes_xfered, 512u);
    // Completions carry the QP and the WR id; the data lands in B.
    ASSERT_EQ(_KelQorvPostWorkRequestToIwarpReceiveQueue(&b, &p.Q[1], 4), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvPostWorkRequestToIwarpSendQueue(&a, &p.Q[0], 5), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[0], &c), KEL_SUCCESS);
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(c.wr_id, 5u);
    EXPECT_EQ(c.qp_handle, &p.Q[0].Qp.qp_uk);
    EXPECT_EQ(c.op_type, MIRKA_OP_SEND);
    ASSERT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[1], &c), KEL_SUCCESS);
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(c.bytes_xfered, 1024u);
    EXPECT_EQ(c.qp_handle, &p.Q[1].Qp.qp_uk);
    std::vector<uint8_t> landed(1024);
    KelKtoUMemcpy(landed.data(), b.Buffer, 1024);
    EXPECT_EQ(landed, data);

    for (KEL_QORV_PE_MEMORY_REGION* region : {&a, &b, &shortB, &small}) {
        EXPECT_EQ(_KelQorvFreePeSteeringTag(H, region), KEL_SUCCESS);
    }
    EXPECT_EQ(_KelQorvFreeIwarpResources(H, &p.Q[1]), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvFreeIwarpResources(H, &p.Q[0]), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
    ExpectNothingLeft();
}

// RDMA writes and reads resolve the peer's STag: the data moves without a receive.
TEST_F(QorvIwarpTest, RdmaWriteAndReadReachThePeersRegion)
{
    Start();
    ASSERT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), KEL_SUCCESS);
    Pair p;
    KEL_QORV_IWARP_REQUEST r0 = p.Request(0), r1 = p.Request(1);
    ASSERT_EQ(_KelQorvInitializeIwarpResources(H, &r0, &p.Q[0]), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvInitializeIwarpResources(H, &r1, &p.Q[1]), KEL_SUCCESS);
    KEL_QORV_PE_MEMORY_REGION a{}, b{}, c{};
    ASSERT_EQ(_KelQorvRegisterPeSteeringTag(H, &p.Q[0].Pd, 1, 256, 0, &a), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvRegisterPeSteeringTag(H, &p.Q[0].Pd, 2, 512, 0, &b), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvRegisterPeSteeringTag(H, &p.Q[0].Pd, 3, 256, 0, &c), KEL_SUCCESS);
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = static_cast<uint8_t>(0xA0 ^ i);
    }
    KelUtoKMemcpy(a.Buffer, data.data(), 256);
    mirka_uk_qp* qp = &p.Q[0].Qp.qp_uk;
    mirka_uk_sge local{0, 256, 1};
    mirka_uk_send_request write{};
    write.wr_id = 10;
    write.signaled = 1;
    write.op.rdma_write = {&local, 1, 128, 2};  // into B at offset 128
    ASSERT_EQ(qp->ops.iw_rdma_write(qp, &write, true), MIRKA_SUCCESS);
    mirka_uk_completion done{};
    ASSERT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[0], &done), KEL_SUCCESS);
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(done.wr_id, 10u);
    mirka_uk_send_request read{};
    read.wr_id = 11;
    read.signaled = 1;
    read.op.rdma_read = {{0, 256, 3}, 128, 2};  // back from B into C
    ASSERT_EQ(qp->ops.iw_rdma_read(qp, &read, false, true), MIRKA_SUCCESS);
    ASSERT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[0], &done), KEL_SUCCESS);
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(done.wr_id, 11u);
    std::vector<uint8_t> back(256);
    KelKtoUMemcpy(back.data(), c.Buffer, 256);
    EXPECT_EQ(back, data);
    // Beyond the region: refused, nothing written.
    write.wr_id = 12;
    write.op.rdma_write.rem_addr = 300;
    ASSERT_EQ(qp->ops.iw_rdma_write(qp, &write, true), MIRKA_SUCCESS);
    ASSERT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[0], &done), KEL_SUCCESS);
    EXPECT_EQ(done.error, 1);
    EXPECT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[1], &done), KEL_STATUS_INITIALIZATION_FAILED) << "no receive";
    for (KEL_QORV_PE_MEMORY_REGION* region : {&a, &b, &c}) {
        EXPECT_EQ(_KelQorvFreePeSteeringTag(H, region), KEL_SUCCESS);
    }
    EXPECT_EQ(_KelQorvFreeIwarpResources(H, &p.Q[1]), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvFreeIwarpResources(H, &p.Q[0]), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
    ExpectNothingLeft();
}

// A CQ holds 31 unread CQEs; the engine drops and counts the next.
TEST_F(QorvIwarpPairTest, AFullCqDropsTheCqe)
{
    Pair p;
    KEL_QORV_PE_MEMORY_REGION a{};
    ASSERT_NO_FATAL_FAILURE(OpenPair(p, a));
    const uint64_t dropped = Counter("qorv.pe.cqe_dropped");
    for (uint64_t k = 0; k < 32; k++) {
        ASSERT_EQ(_KelQorvPostWorkRequestToIwarpSendQueue(&a, &p.Q[0], k), KEL_SUCCESS) << k;  // no receive: errors
    }
    EXPECT_EQ(Counter("qorv.pe.cqe_dropped") - dropped, 1u);
    mirka_uk_completion done{};
    ASSERT_EQ(_KelQorvGetWorkQueueCompletion(&p.Q[0], &done), KEL_SUCCESS);
    EXPECT_EQ(done.error, 1);
    EXPECT_EQ(done.wr_id, 0u);
    ClosePair(p, a);
}

// A send the engine cannot carry is told on the AEQ as well: the QP's context and id, the
// SQ as the source. The engine writes where the AEQ's create pointed.
TEST_F(QorvIwarpPairTest, AFailedSendIsToldOnTheAeq)
{
    Pair p;
    KEL_QORV_PE_MEMORY_REGION a{};
    ASSERT_NO_FATAL_FAILURE(OpenPair(p, a));
    mirka_sc_dev* dev = _KelQorvGetContext(H)->module.rdma_device;
    mirka_aeqe_info event{};
    EXPECT_EQ(dev->aeq_ops->get_next_aeqe(dev->aeq, &event), MIRKA_ERR_QUEUE_EMPTY);
    ASSERT_EQ(_KelQorvPostWorkRequestToIwarpSendQueue(&a, &p.Q[0], 7), KEL_SUCCESS);  // no receive posted
    ASSERT_EQ(dev->aeq_ops->get_next_aeqe(dev->aeq, &event), MIRKA_SUCCESS);
    EXPECT_EQ(event.qp_cq_id, 1u);
    EXPECT_EQ(event.qp, 1);
    EXPECT_EQ(event.sq, 1);
    EXPECT_EQ(event.compl_ctx, reinterpret_cast<uint64_t>(&p.Q[0].Qp.qp_uk));
    EXPECT_NE(event.ae_id, 0);
    EXPECT_EQ(Counter("qorv.pe.aeqe_lost"), 0u);
    ClosePair(p, a);
}

// An engine a caller left up, resources and all, goes with the adapter's release.
TEST_F(QorvIwarpTest, TheAdapterReleaseTearsDownAnEngineLeftUp)
{
    Start();
    const size_t blocks = Session().Kernel.Pool.BlockCount();
    ASSERT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), KEL_SUCCESS);
    Pair p;
    KEL_QORV_IWARP_REQUEST r0 = p.Request(0);
    ASSERT_EQ(_KelQorvInitializeIwarpResources(H, &r0, &p.Q[0]), KEL_SUCCESS);
    Session().Host.Faults.QorvPeErrorAt = 1;  // the QP's destroy: the port keeps it
    EXPECT_EQ(_KelQorvFreeIwarpResources(H, &p.Q[0]), KEL_STATUS_INITIALIZATION_FAILED);
    ASSERT_NE(_KelQorvGetContext(H)->module.pe_leftovers, nullptr);
    VembReleaseAdapter(Node.get());
    Node.reset();
    const std::optional<sim::SimQorvEngineView> view = Engine();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->CqpUp);
    EXPECT_EQ(view->Objects, 0u);
    EXPECT_LT(Session().Kernel.Pool.BlockCount(), blocks) << "the engine's blocks and the port's own went back";
}

// A failed IP step leaves only the ARP entry, which the release deletes.
TEST_F(QorvIwarpTest, AFailedIpStepLeavesOnlyTheArpEntry)
{
    Start();
    ASSERT_EQ(_KelQorvInitializeProtocolEngine(H, 0, 1), KEL_SUCCESS);
    Pair p;
    KEL_QORV_IWARP_REQUEST r = p.Request(0);
    r.LocalIpv4 = 0;
    const size_t base = Engine()->Objects;
    EXPECT_EQ(_KelQorvInitializeIwarpResources(H, &r, &p.Q[0]), KEL_INVALID_PARAMETER);
    EXPECT_EQ(p.Q[0].ArpIndex, 1);
    EXPECT_EQ(p.Q[0].LocalIpv4, 0u);
    EXPECT_EQ(Engine()->Objects, base + 1) << "the ARP entry";
    const uint64_t apbvt = Counter("qorv.pe.wqe.0x23");
    EXPECT_EQ(_KelQorvFreeIwarpResources(H, &p.Q[0]), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.pe.wqe.0x23"), apbvt);
    EXPECT_EQ(Engine()->Objects, base);
    EXPECT_EQ(_KelQorvReleaseProtocolEngine(H), KEL_SUCCESS);
    ExpectNothingLeft();
}

}  // namespace

namespace {

// The VF tests on the port's virtual functions, through the slot and the direct entry.
class QorvVfTestsTest : public QorvIwarpTest {
protected:
    void StartPort()
    {
        Start({}, 0xF0001000);
        ASSERT_EQ(KelStartAdapter(H), KEL_SUCCESS);
        VfBlocks = Session().Kernel.Pool.BlockCount();
    }
    size_t VfBlocks = 0;
};

// The mailbox passes both ways and gives its VF back; a message of the right bytes but
// another size fails it.
TEST_F(QorvVfTestsTest, TheMailboxTestPassesAndRefusesAnotherSize)
{
    StartPort();
    EXPECT_EQ(Run(38), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.vf.messages"), 1u);
    EXPECT_EQ(Counter("qorv.vf.messages_to_vf"), 1u);
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), VfBlocks) << "the VF was given back";
    Session().Host.Faults.QorvVfMessagePad = 1;
    EXPECT_EQ(Run(38), 0xC86B8031u);
    EXPECT_TRUE(Logged("_VembQorvTestIovMailbox: Incorrect message received from VF"));
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), VfBlocks);
    EXPECT_EQ(Run(38), KEL_SUCCESS) << "the next message is whole again";
}

// A VF that cannot be made (its transmit queue never comes up) fails the test with its own
// message, and the VF made before it is given back.
TEST_F(QorvVfTestsTest, AVfThatCannotBeMadeFailsTheTestAndTheOtherGoesBack)
{
    struct Case {
        uint32_t Queue;  // the queue that never comes up: VF n's is n + 1
        bool Mailbox;
        const char* Message;
    };
    const Case cases[] = {
        {1, true, "_VembQorvTestIovMailbox: failed to initialize virtual adapter"},
        {2, false, "_VembQorvTestVfToVfCommunication: failed to initialize virtual adapter #1"},
        {3, false, "_VembQorvTestVfToVfCommunication: failed to initialize virtual adapter #2"},
    };
    StartPort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        Board().QueueNeverUp = c.Queue;
        Lines.clear();
        const uint64_t sent = Counter("qorv.lan.tx_frames");
        EXPECT_EQ(c.Mailbox ? Run(38) : _VembQorvTestVfToVfCommunication(Node.get()), 0xC86B8031u);
        EXPECT_TRUE(Logged(c.Message));
        EXPECT_EQ(Counter("qorv.lan.tx_frames"), sent) << "nothing sent";
        EXPECT_EQ(Session().Kernel.Pool.BlockCount(), VfBlocks) << "the VFs were given back";
    }
    Board().QueueNeverUp.reset();
}

// The frames go out on VF 1's queue through the PF and come back through the MAC loopback;
// their destination is no VSI's address, so the VFs' switch floods them to its other VSIs and
// all eight reach VF 2's queue intact. A frame lost or spoilt on the way fails the test with
// its own message. Either way the VFs go back and the port stays in MAC loopback.
TEST_F(QorvVfTestsTest, VfToVfFramesCrossTheSwitchToVfTwo)
{
    struct Case {
        const char* Name;
        std::function<void(sim::SimWireKnobs&)> Wire;
        KEL_STATUS Expected;
        uint64_t Flooded;  // the frames that came back to the switch
        const char* Message;
    };
    const Case cases[] = {
        {"all eight arrive", {}, KEL_SUCCESS, 8, nullptr},
        {"one lost", [](sim::SimWireKnobs& W) { W.DropFrame = 3; }, 0xC86B8031, 7,
         "_VembQorvTestVfToVfCommunication: Incorrect number of packets received"},
        {"one spoilt",
         [](sim::SimWireKnobs& W) {
             W.CorruptFrame = 5;
             W.CorruptByte = 2;  // a destination byte, within the leading eight the test compares
         },
         0xC86B8031, 8, "_VembQorvTestVfToVfCommunication: Incorrect packet data received"},
    };
    StartPort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Wire) {
            c.Wire(LeadOf(Session().Host).Wire);
        }
        Lines.clear();
        const uint64_t sent = Counter("qorv.lan.tx_frames");
        const uint64_t flooded = Counter("qorv.switch.flooded");
        const uint64_t received = Counter("qorv.lan.rx_frames");
        EXPECT_EQ(_VembQorvTestVfToVfCommunication(Node.get()), c.Expected);
        EXPECT_FALSE(Logged("Failed to send packet"));
        EXPECT_EQ(Counter("qorv.lan.tx_frames") - sent, 8u);
        EXPECT_EQ(Counter("qorv.switch.flooded") - flooded, c.Flooded);
        EXPECT_EQ(Counter("qorv.lan.rx_frames") - received, 2 * c.Flooded) << "VF 2's queue and the PF's, never VF 1's";
        if (c.Message != nullptr) {
            EXPECT_TRUE(Logged(c.Message));
        }
        EXPECT_EQ(Session().Kernel.Pool.BlockCount(), VfBlocks) << "the VFs and their queues were given back";
        KEL_LINK_STATE state{};
        ASSERT_EQ(KelGetLinkState(H, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LoopbackMode, 1u) << "MAC loopback";
    }
}

}  // namespace
}  // namespace qorv_iwarp_test
