// Module 5's FIFO, temperature-alarm and cable tests on simulated module-5 nodes in
// diagnostic-driver mode: back-pressure during a burst, the external PHY's alarm with its
// threshold restored, and the cable record the TDR of the pairs gives.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "adapters/module5/qorv_i_extphy.h"
#include "kel/src/kelapi.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/qorv_diag_fixture.h"
#include "vemb/src/qorv_d.h"
#include "vemb/src/vembtests.h"

namespace qorv_diag_alarm_test {
namespace {

using qorvdiag::QorvDiagTest;
using sim::SimPairFault;

constexpr KEL_STATUS TemperatureTestFailed = 0xC86B8021;
constexpr KEL_STATUS CableDiagnosticFailure = 0xC86B6010;

KEL_STATUS RunTest(VEMB_ADAPTER_NODE* Node, uint32_t TestId)
{
    uint32_t result = 0;
    return VembPerformDiagnosticTest(Node, nullptr, 0, TestId, &result, nullptr, nullptr);
}

// The alarm follows a threshold below the PHY's temperature and clears on read; a broken
// alarm fails the test, and the threshold is left as it was found either way.
TEST_F(QorvDiagTest, TheTemperatureAlarmTestRestoresTheThreshold)
{
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken);
        CloseNodes();
        StopHost();
        Start(OnBoard(qorvdiag::Board158A, [&](sim::SimFunction& F) { F.Qorv.Link.PhyAlarmBroken = broken; }));
        VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
        ASSERT_NE(node, nullptr);
        int8_t before = 0;
        ASSERT_EQ(_KelQorvQlenGetPhyTemperatureThreshold(node->AdapterHandle, &before), KEL_SUCCESS);
        EXPECT_EQ(RunTest(node, 47), broken ? TemperatureTestFailed : KEL_SUCCESS);
        int8_t after = 0;
        ASSERT_EQ(_KelQorvQlenGetPhyTemperatureThreshold(node->AdapterHandle, &after), KEL_SUCCESS);
        EXPECT_EQ(after, before);
    }
}

// A PHY interface that cannot be taken checks nothing, and the test says it failed.
TEST_F(QorvDiagTest, TheTemperatureTestFailsWithoutThePhyInterface)
{
    Start(OnBoard(qorvdiag::Board158A, [](sim::SimFunction& F) { F.Qorv.Link.PhyDebugRefused = true; }));
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(VembTestTemperatureAlarms(node), TemperatureTestFailed);
}

// The FIFO test needs the NVM (the PF's port) and the flags that bring transmit up beside it;
// a burst that fills the FIFO raises back-pressure, one that does not fails the test, and so
// does a status that still shows the signal once the burst is over. Either way the transmit
// descriptors in use at the start are allocated again.
TEST_F(QorvDiagTest, TheFifoTestSeesBackpressureDuringTheBurst)
{
    constexpr uint32_t NvmAndTransmit = 0xE0000000;
    struct Case {
        const char* Name;
        bool None;
        bool Stuck;
        KEL_STATUS Expected;
        const char* Message;
    };
    const Case cases[] = {
        {"back-pressure", false, false, KEL_SUCCESS, "FIFO test succeeded."},
        {"no back-pressure", true, false, 0xC86B8009, "MAC did't get backpressure signal."},
        {"status stays raised", false, true, 0xC86B8009, "Backpressure signal didn't switch to inactive."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CloseNodes();
        StopHost();
        Start(OnBoard(qorvdiag::Board158A, [&](sim::SimFunction& F) {
            F.Qorv.NoBackpressure = c.None;
            F.Qorv.BackpressureStuck = c.Stuck;
        }));
        VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A, 0, NvmAndTransmit);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(KelStartAdapter(node->AdapterHandle), KEL_SUCCESS);
        uint32_t before = 0;
        KelGetTxResourceAllocationAmount(node->AdapterHandle, &before);
        const uint64_t raised = Counter("qorv.lan.backpressure");
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000);
        EXPECT_EQ(RunTest(node, 2), c.Expected);
        EXPECT_TRUE(log.Logged(c.Message)) << testing::PrintToString(log.Lines);
        EXPECT_EQ(Counter("qorv.lan.backpressure") - raised, c.None ? 0u : 1u);
        uint32_t after = 0;
        KelGetTxResourceAllocationAmount(node->AdapterHandle, &after);
        EXPECT_EQ(after, before);
    }
}

// Without the NVM the PF's port cannot be read: the test fails before it sends anything.
TEST_F(QorvDiagTest, TheFifoTestFailsWithoutTheNvm)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
    ASSERT_NE(node, nullptr);
    const uint64_t sent = node->TestStatistics.PacketsSent;
    uint32_t result = 0;
    EXPECT_EQ(VembTestFifo(node, &result), 0xC86B8009u);
    EXPECT_EQ(node->TestStatistics.PacketsSent, sent);
    EXPECT_EQ(Counter("qorv.lan.backpressure"), 0u);
}

// What the cable test reports of each cable: pair A is the first pair.
TEST_F(QorvDiagTest, TheCableTestReportsTheNearestFault)
{
    struct Case {
        const char* Name;
        std::function<void(sim::SimFunction&)> Cable;
        int32_t Quality;
        uint32_t FaultType;
        uint32_t FaultDistance;
        uint32_t FaultyPairs;
        std::array<uint32_t, 4> Statuses;
        std::array<uint32_t, 4> Distances;
    };
    const Case cases[] = {
        {"good", [](sim::SimFunction&) {}, 9, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"the nearer of two faults",
         [](sim::SimFunction& F) {
             F.Cable.Length = 60;
             F.Cable.Pairs[0] = {SimPairFault::Open, 40};
             F.Cable.Pairs[2] = {SimPairFault::Short, 12};
         },
         0, 1, 12, 2, {2, 0, 1, 0}, {40, 0, 12, 0}},
        {"a fault 100 m away is only counted",
         [](sim::SimFunction& F) {
             F.Cable.Length = 150;
             F.Cable.Pairs[1] = {SimPairFault::Open, 120};
         },
         0, 0, 100, 1, {0, 2, 0, 0}, {0, 120, 0, 0}},
        {"a mismatch is no fault",
         [](sim::SimFunction& F) { F.Cable.Pairs[3] = {SimPairFault::Mismatch, 7}; }, 9, 0, 0, 0, {0, 0, 0, 0},
         {0, 0, 0, 0}},
        {"a test error after a fault is neither counted nor ends the test",
         [](sim::SimFunction& F) {
             F.Cable.Length = 60;
             F.Cable.Pairs[0] = {SimPairFault::Short, 30};
             F.Cable.Pairs[1] = {SimPairFault::Error, 5};
             F.Cable.Pairs[3] = {SimPairFault::Open, 50};
         },
         0, 1, 30, 2, {1, 3, 0, 2}, {30, 5, 0, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CloseNodes();
        StopHost();
        Start(OnBoard(qorvdiag::Board1589, c.Cable));
        VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board1589);
        ASSERT_NE(node, nullptr);
        int32_t quality = -1;
        VEMB_CABLE_QUALITY record{};
        ASSERT_EQ(VembGetCableQuality(node, &quality, &record), KEL_SUCCESS);
        EXPECT_EQ(quality, c.Quality);
        EXPECT_EQ(record.FaultType, c.FaultType);
        EXPECT_EQ(record.FaultDistance, c.FaultDistance);
        EXPECT_EQ(record.FaultyPairCount, c.FaultyPairs);
        for (uint32_t pair = 0; pair < 4; pair++) {
            EXPECT_EQ(record.Pairs[pair].Status, c.Statuses[pair]) << pair;
            EXPECT_EQ(record.Pairs[pair].Distance, c.Distances[pair]) << pair;
        }
    }
}

// A test error before any fault ends the test as a diagnostic failure at that pair, which
// it records and counts; the pairs after it are not looked at.
TEST_F(QorvDiagTest, TheCableTestStopsAtATestErrorBeforeAnyFault)
{
    Start(OnBoard(qorvdiag::Board1589, [](sim::SimFunction& F) {
        F.Cable.Length = 60;
        F.Cable.Pairs[1] = {SimPairFault::Error, 20};
        F.Cable.Pairs[2] = {SimPairFault::Short, 10};
    }));
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board1589);
    ASSERT_NE(node, nullptr);
    int32_t quality = -1;
    VEMB_CABLE_QUALITY record{};
    EXPECT_EQ(VembGetCableQuality(node, &quality, &record), CableDiagnosticFailure);
    EXPECT_EQ(quality, 0);
    EXPECT_EQ(record.FaultType, 3u);
    EXPECT_EQ(record.FaultDistance, 20u);
    EXPECT_EQ(record.FaultyPairCount, 1u);
    EXPECT_EQ(record.Pairs[1].Status, 3u);
    EXPECT_EQ(record.Pairs[2].Status, 0u) << "not reached";
}

// A TDR that never completes and a PHY that cannot be had end the test as a diagnostic
// failure, with a record that is still written.
TEST_F(QorvDiagTest, TheCableTestFailsWithoutAMeasurement)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused);
        CloseNodes();
        StopHost();
        Start(OnBoard(qorvdiag::Board1589, [&](sim::SimFunction& F) {
            F.Cable.TdrNeverCompletes = !refused;
            F.Qorv.Link.PhyDebugRefused = refused;
        }));
        VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board1589);
        ASSERT_NE(node, nullptr);
        int32_t quality = -1;
        VEMB_CABLE_QUALITY record{};
        record.FaultType = 7;
        EXPECT_EQ(VembGetCableQuality(node, &quality, &record), CableDiagnosticFailure);
        EXPECT_EQ(quality, 0);
        EXPECT_EQ(record.FaultType, 0u);
        EXPECT_EQ(record.FaultDistance, 100u);
    }
}

}  // namespace
}  // namespace qorv_diag_alarm_test
