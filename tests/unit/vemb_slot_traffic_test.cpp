// The generic traffic engines as each family's set-up puts them in the node's slots: the
// transmit, receive, at-speed, transmit-and-receive, lock-step, payload, sender, responder
// and throughput entry points on one port of every family, opened as an adapter-list node
// in diagnostic-driver mode, with a simulated station at the far end of the port's cable.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/wire_state.h"
#include "sim/sim_platform.h"
#include "tests/unit/diag_node_fixture.h"
#include "tests/unit/virtual_ticker.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtxrx.h"

namespace vemb_slot_traffic_test {
namespace {

constexpr uint32_t TransmitReceive = 0x80000000;

// One port of each family on the mixed host.
struct FamilyPort {
    const char* Name;
    uint8_t Bus;
    std::string_view Empty;  // the cases whose slots the family leaves empty, each in "|"
};
constexpr FamilyPort Fetru{"module 0 fetru", 0x15, ""};
constexpr FamilyPort Pavil{"module 3 pavil", 0x12, ""};
constexpr FamilyPort Qorv{"module 5 0x1583", 0x5e, ""};
constexpr FamilyPort Uvo{"module 7 QSFP", 0x3b, "|transmit at speed|payload|sender|"};
constexpr KEL_STATUS NotImplemented = 0xC86A0003;

using simtest::Tick;
using simtest::Ticker;
using simtest::Ticks;

// What one entry point is asked for and what must hold after it.
struct TrafficCase {
    const char* Name;
    sim::SimStationKind Station;
    std::function<KEL_STATUS(VEMB_ADAPTER_NODE*, uint32_t* Stop)> Run;
    std::function<void(VEMB_ADAPTER_NODE*)> Check;
};

class VembSlotTrafficTest : public simtest::DiagNodeTest {
protected:
    void TearDown() override
    {
        Ticks = Ticker{};
        DiagNodeTest::TearDown();
    }
    // The mixed host with the port's cable out and the station at its far end, the port
    // opened as a transmit/receive node.
    VEMB_ADAPTER_NODE* Start(const FamilyPort& Port, sim::SimStationKind Kind)
    {
        StartHost(0, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Port.Bus && function.Function == 0) {
                    function.Wire.Cable.clear();
                    function.Wire.Station.Kind = Kind;
                    function.Wire.Station.Frames = StationFrames;
                    function.Wire.Station.FrameSize = 200;
                    function.Wire.Station.Commands = {6, 3};  // statistics, then the stop
                }
            }
        });
        Address = Device(Port.Bus).Address();
        VEMB_ADAPTER_NODE* node = OpenNode(Port.Bus, 0, TransmitReceive);
        Base = Session().Counters;
        return node;
    }
    // A counter of the simulator since the node came up.
    uint64_t Since(const std::string& Name) { return Counter(Name) - Base[Name]; }
    // Ends an engine that runs until stopped once Done holds, within Budget milliseconds.
    void TickUntil(VEMB_ADAPTER_NODE* Node, uint32_t* Stop, uint64_t Budget, std::function<bool()> Done)
    {
        Ticks = Ticker{&Session(), Stop, Budget, std::move(Done)};
        ASSERT_EQ(VembRegisterAdapterTimerCallback(Node, Tick, 1, nullptr), KEL_SUCCESS);
    }
    const sim::SimStationState& Station() { return *sim::SimStationOf(Session(), Address); }
    static VEMB_TXRX_PARAMETERS Parameters(uint64_t Frames)
    {
        VEMB_TXRX_PARAMETERS p{};
        p.PacketsToSend = Frames;
        p.PacketFormat = VEMB_FORMAT_SIGNATURE;
        p.PacketSize = 200;
        p.TxPacketPacingDisabled = 1;
        p.AcceptBroadcastPackets = 1;
        return p;
    }

    // Every traffic entry point on the port, each on a fresh host.
    void RunEveryEngine(const FamilyPort& Port)
    {
        const std::vector<TrafficCase> cases = {
            {"transmit", sim::SimStationKind::Echo,
             [](VEMB_ADAPTER_NODE* N, uint32_t* R) { return VembTestTransmit(N, Parameters(100), nullptr, nullptr, 0, 0, R); },
             [&](VEMB_ADAPTER_NODE* N) {
                 EXPECT_EQ(N->TestStatistics.PacketsSent, 100u);
                 EXPECT_EQ(Since("station.echo.echoed"), 100u);
             }},
            {"transmit at speed", sim::SimStationKind::Echo,
             [](VEMB_ADAPTER_NODE* N, uint32_t*) { return VembTestTransmitAtSpeed(N, 0, 30, 0); },
             [&](VEMB_ADAPTER_NODE* N) {
                 EXPECT_EQ(N->TestStatistics.PacketsSent, 30u);
                 EXPECT_EQ(Since("station.echo.echoed"), 30u);
             }},
            {"receive", sim::SimStationKind::Sender,
             [&](VEMB_ADAPTER_NODE* N, uint32_t* R) {
                 // Nothing answers the station's first frame: it knocks with it every 100 ms.
                 TickUntil(N, R, 450, {});
                 return VembTestReceive(N, Parameters(0), nullptr, R);
             },
             [&](VEMB_ADAPTER_NODE* N) {
                 // Knocks while the port was reset may be lost; the others are counted.
                 EXPECT_GE(N->TestStatistics.PacketsReceived, 3u);
                 EXPECT_LE(N->TestStatistics.PacketsReceived, Since("station.sender.test_frames"));
                 EXPECT_EQ(N->TestStatistics.ReceiveErrors, 0u);
             }},
            {"transmit and receive", sim::SimStationKind::Echo,
             [](VEMB_ADAPTER_NODE* N, uint32_t* R) { return VembTestTransmitAndReceive(N, Parameters(100), nullptr, R); },
             [&](VEMB_ADAPTER_NODE* N) {
                 // What came back while the ring was sending; the last echoes may follow later.
                 EXPECT_EQ(N->TestStatistics.PacketsSent, 100u);
                 EXPECT_GT(N->TestStatistics.PacketsReceived, 0u);
                 EXPECT_LE(N->TestStatistics.PacketsReceived, 100u);
             }},
            {"throughput", sim::SimStationKind::Echo,
             [&](VEMB_ADAPTER_NODE* N, uint32_t* R) {
                 const KEL_STATUS status = VembTestTransmitAndReceive(N, Parameters(100), nullptr, R);
                 // The statistics read brings the family's running byte counters up to date.
                 VEMB_HARDWARE_STATS_SUMMARY summary{};
                 EXPECT_EQ(VembGetHardwareStats(N, &summary), KEL_SUCCESS);
                 ThroughputStatus = VembCalculateThroughput(N, &Throughput);
                 return status;
             },
             [&](VEMB_ADAPTER_NODE* N) {
                 // The family's byte counters as they stand; the value is the rates' sum.
                 EXPECT_EQ(ThroughputStatus, KEL_SUCCESS);
                 uint64_t sent = 0;
                 uint64_t received = 0;
                 EXPECT_EQ(VembGetTransmittedBytes(N, &sent), KEL_SUCCESS);
                 EXPECT_EQ(VembGetReceivedBytes(N, &received), KEL_SUCCESS);
                 EXPECT_EQ(N->TestStatistics.TxBytes, sent);
                 EXPECT_EQ(N->TestStatistics.RxBytes, received);
                 EXPECT_EQ(Throughput, N->TestStatistics.TotalMbps);
             }},
            {"lock-step", sim::SimStationKind::Echo,
             [](VEMB_ADAPTER_NODE* N, uint32_t* R) {
                 VEMB_TXRX_PARAMETERS p = Parameters(50);
                 p.VerifyReceiveData = 1;
                 p.PacketVerifyPercentage = 100;
                 return VembTestTransmitAndReceiveLockStep(N, p, nullptr, nullptr, 0, 50, R);
             },
             [&](VEMB_ADAPTER_NODE* N) {
                 EXPECT_EQ(N->TestStatistics.PacketsSent, 50u);
                 EXPECT_EQ(N->TestStatistics.PacketsReceived, 50u);
                 EXPECT_EQ(N->TestStatistics.VerificationSuccess, 50u);
                 EXPECT_EQ(N->TestStatistics.VerificationErrors, 0u);
             }},
            {"payload", sim::SimStationKind::Echo,
             [&](VEMB_ADAPTER_NODE* N, uint32_t* R) {
                 TickUntil(N, R, 1000, [N] { return N->TestStatistics.PacketsReceived >= 40; });
                 VEMB_TXRX_PARAMETERS p = Parameters(0);
                 p.MinRandomPacketSize = 64;
                 p.MaxRandomPacketSize = 512;
                 return VembTestTransmitReceiveWithPayload(N, p, 0, R);
             },
             [&](VEMB_ADAPTER_NODE* N) {
                 EXPECT_GE(N->TestStatistics.PacketsReceived, 40u);
                 EXPECT_EQ(N->TestStatistics.VerificationErrors, 0u);
             }},
            {"sender", sim::SimStationKind::Echo,
             [](VEMB_ADAPTER_NODE* N, uint32_t* R) { return VembTestSender(N, Parameters(200), nullptr, R); },
             [&](VEMB_ADAPTER_NODE* N) {
                 EXPECT_EQ(N->TestStatistics.PacketsSent, 200u);
                 EXPECT_GT(N->TestStatistics.PacketsReceived, 50u);
             }},
            {"responder", sim::SimStationKind::Sender,
             [&](VEMB_ADAPTER_NODE* N, uint32_t* R) {
                 TickUntil(N, R, 5000, {});
                 return VembTestResponder(N, Parameters(0), 0, R);
             },
             [&](VEMB_ADAPTER_NODE*) {
                 EXPECT_GT(Ticks.Budget, 0u) << "ended by the sender's stop, not the time limit";
                 EXPECT_EQ(Station().Echoes, StationFrames);
                 EXPECT_EQ(Station().StatisticsReplies, 1u);
             }},
        };
        for (const TrafficCase& c : cases) {
            SCOPED_TRACE(std::string(Port.Name) + ": " + c.Name);
            VEMB_ADAPTER_NODE* node = Start(Port, c.Station);
            ASSERT_NE(node, nullptr);
            uint32_t result = 0;
            if (Port.Empty.find(std::string("|") + c.Name + "|") != std::string_view::npos) {
                EXPECT_EQ(c.Run(node, &result), NotImplemented);
                EXPECT_EQ(node->TestStatistics.PacketsSent, 0u);
            } else {
                EXPECT_EQ(c.Run(node, &result), KEL_SUCCESS);
                c.Check(node);
            }
            Ticks = Ticker{};
            CloseNodes();
            StopHost();
        }
    }

    static constexpr uint32_t StationFrames = 20;
    std::string Address;
    sim::SimCounters Base;
    uint64_t Throughput = 0;
    KEL_STATUS ThroughputStatus = KEL_SUCCESS;
};

TEST_F(VembSlotTrafficTest, Module0RunsTheGenericTrafficEngines) { RunEveryEngine(Fetru); }
TEST_F(VembSlotTrafficTest, Module3RunsTheGenericTrafficEngines) { RunEveryEngine(Pavil); }
TEST_F(VembSlotTrafficTest, Module5RunsTheGenericTrafficEngines) { RunEveryEngine(Qorv); }
TEST_F(VembSlotTrafficTest, Module7RunsTheGenericTrafficEngines) { RunEveryEngine(Uvo); }

}  // namespace

// Module 3's cloud-filter slot from Penko on: the flow filters for tunnelled frames set up
// to the caller's queue, with the flow-filter offload that the test's start switches on in
// the caller's parameters; the earlier generations leave the slot empty, and no module-3
// generation fills the clearing slot.
TEST_F(VembSlotTrafficTest, Module3SetsItsCloudFiltersFromPenkoOn)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        KEL_STATUS Result;
        uint64_t Offloads;
    };
    StartHost(0);
    for (const Case c : {Case{"Penko", 0x1E, KEL_SUCCESS, 0x2000000}, Case{"pavil", 0x12, NotImplemented, 0}}) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = OpenNode(c.Bus, 0, TransmitReceive);
        ASSERT_NE(node, nullptr);
        VEMB_TXRX_PARAMETERS p{};
        EXPECT_EQ(VembSetCloudFilters(node, 1, &p), c.Result);
        EXPECT_EQ(p.EnableOffloads, c.Offloads);
        EXPECT_EQ(VembClearCloudFilters(node, 1, &p), NotImplemented);
    }
}

}  // namespace vemb_slot_traffic_test
