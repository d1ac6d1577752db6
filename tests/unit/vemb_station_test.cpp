// The library's engines against the simulator's stations at a cable's far end: a module-0
// port opened as a test node in diagnostic-driver mode, its receive slots wrapped so that
// an empty look for frames spends virtual time and the caller can end the run.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "sim/core/wire_state.h"
#include "sim/gemra/gemra_hardware_timesync.h"
#include "sim/sim_platform.h"
#include "tests/unit/sim_adapter_fixture.h"
#include "tests/unit/virtual_ticker.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembresponder.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtiming.h"

namespace vemb_station_test {
namespace {

constexpr uint32_t TransmitReceive = 0x80000000;
// A port with a time-stamping unit and where its system time reads.
struct TimedPort {
    const char* Name;
    uint8_t Bus;
    const char* Address;
    uint32_t SystemTimeLow;
    uint32_t SystemTimeHigh;
};
constexpr TimedPort Fetru = {"module 0 fetru", 0x15, "0000:15:00.0", sim::GEMRA_SYSTIML, sim::GEMRA_SYSTIMH};
constexpr TimedPort Pavil = {"module 3 pavil", 0x12, "0000:12:00.0", 0x08C0C, 0x08C10};
constexpr uint32_t TimesyncMode = 0x10000;
constexpr uint64_t Millisecond = 1000000;
constexpr std::array<uint8_t, 6> StationMac = {0x02, 0x00, 0x5E, 0x57, 0x10, 0x01};

using simtest::Tick;
using simtest::Ticker;
using simtest::Ticks;

// What the wrapped receive slots do between looks: the real slot, and on an empty look a
// millisecond of virtual time and the caller's say whether the run is over.
struct Pump {
    sim::SimSession* Session = nullptr;
    uint32_t* Stop = nullptr;
    std::function<bool()> Done;
    KEL_STATUS (*Receive)(KEL_ADAPTER_HANDLE, uint32_t, void*, uint32_t*, uint32_t*) = nullptr;
    KEL_STATUS (*ReceiveWithDescriptor)(KEL_ADAPTER_HANDLE, uint32_t, void*, uint32_t*, uint32_t*, void*) = nullptr;
    uint64_t Budget = 0;  // milliseconds of virtual time the run may take
};
Pump Pumped;

KEL_STATUS AfterLook(KEL_STATUS Result)
{
    if (Result != KEL_SUCCESS && Pumped.Stop != nullptr) {
        sim::SpendVirtualTime(*Pumped.Session, Millisecond);
        if (Pumped.Budget > 0) {
            Pumped.Budget--;
        }
        if (Pumped.Budget == 0 || (Pumped.Done && Pumped.Done())) {
            *Pumped.Stop = 1;
        }
    }
    return Result;
}

class VembStationTest : public simtest::SimAdapterTest {
protected:
    void TearDown() override
    {
        if (Node) {
            VembReleaseAdapter(Node.get());
            KEL_FREE(Node->PacketBuilder);
            Node.reset();
        }
        Pumped = Pump{};
        Ticks = Ticker{};
        SimAdapterTest::TearDown();
    }
    // The mixed host with its cables out and the station Station at the far end of At's
    // port, opened as a node with legacy descriptors and the time-stamping unit on.
    void Start(const std::function<void(sim::SimStationKnobs&)>& Station, bool Unplugged = false)
    {
        StartWire([&](sim::SimWireKnobs& Wire) {
            Station(Wire.Station);
            Wire.Unplugged = Unplugged;
        });
    }
    // The same with any of the port's wire knobs.
    void StartWire(const std::function<void(sim::SimWireKnobs&)>& Wire)
    {
        StartHost(0, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Wire.Cable.clear();
                if (function.Address() == At->Address) {
                    Wire(function.Wire);
                }
            }
        });
        KEL_DEVICE_LOCATION location{};
        ASSERT_TRUE(qorvtest::ScanForFunction(At->Bus, 0, &location));
        Node = std::make_unique<VEMB_ADAPTER_NODE>();
        ASSERT_EQ(VembInitializeAdapterNode(location, nullptr, 1, TransmitReceive, Node.get()), KEL_SUCCESS);
        KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
        ASSERT_EQ(KelStartAdapter(handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetRxDescriptorType(handle, 0), KEL_SUCCESS);
        ASSERT_EQ(KelSetTxDescriptorType(handle, 0), KEL_SUCCESS);
        ASSERT_EQ(KelSetCurrentTxQueue(handle, 0), KEL_SUCCESS);
        ASSERT_EQ(KelSetTransmitUnit(handle, true), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(handle, true), KEL_SUCCESS);
        handle->OffloadCapabilities |= TimesyncMode;
        ASSERT_EQ(KelSetOffloadMode(handle, TimesyncMode), KEL_SUCCESS);
        KelClearTxTimestamp(handle);
        KelClearRxTimestamp(handle);
        KEL_ADAPTER_OPERATIONS& ops = handle->Operations;
        Pumped.Session = &Session();
        Pumped.Receive = ops.KelReceiveData;
        Pumped.ReceiveWithDescriptor = ops.KelReceiveDataAndDescriptor;
        ops.KelReceiveData = [](KEL_ADAPTER_HANDLE H, uint32_t Q, void* B, uint32_t* S, uint32_t* F) {
            return AfterLook(Pumped.Receive(H, Q, B, S, F));
        };
        ops.KelReceiveDataAndDescriptor = [](KEL_ADAPTER_HANDLE H, uint32_t Q, void* B, uint32_t* S, uint32_t* F,
                                             void* D) { return AfterLook(Pumped.ReceiveWithDescriptor(H, Q, B, S, F, D)); };
    }
    // The port's clock less the host's: what the stations' offsets are measured against.
    int64_t PortClockAhead()
    {
        uint32_t low = 0;
        uint32_t high = 0;
        EXPECT_EQ(KelReadMacRegister32(Node->AdapterHandle, At->SystemTimeLow, &low), KEL_SUCCESS);
        EXPECT_EQ(KelReadMacRegister32(Node->AdapterHandle, At->SystemTimeHigh, &high), KEL_SUCCESS);
        return static_cast<int64_t>((uint64_t{high} << 32 | low) - Session().Host.VirtualNanoseconds);
    }
    // Runs until Done says so, within Budget milliseconds of virtual time.
    void RunUntil(uint32_t* Stop, uint64_t Budget, std::function<bool()> Done)
    {
        *Stop = 0;
        Pumped.Stop = Stop;
        Pumped.Budget = Budget;
        Pumped.Done = std::move(Done);
    }
    static VEMB_TXRX_PARAMETERS Parameters()
    {
        VEMB_TXRX_PARAMETERS p{};
        p.TxPacketPacingDisabled = 1;
        p.AcceptBroadcastPackets = 1;
        p.IgnoreLinkStatus = 1;
        return p;
    }
    const sim::SimStationState& Station() { return *sim::SimStationOf(Session(), At->Address); }
    // Drives the engine's progress callback for at most Budget milliseconds.
    void TickUntil(uint32_t* Stop, uint64_t Budget, std::function<bool()> Done = {})
    {
        Ticks = Ticker{&Session(), Stop, Budget, std::move(Done)};
        ASSERT_EQ(VembRegisterAdapterTimerCallback(Node.get(), Tick, 1, nullptr), KEL_SUCCESS);
    }

    std::unique_ptr<VEMB_ADAPTER_NODE> Node;
    const TimedPort* At = &Fetru;  // the port the station is cabled to
};

// The library's secondary against the PTP primary: each exchange gives the primary's
// configured path delay, and the offset is the primary's from the port's clock. With
// NoAdjust the port's clock stays, so every sample measures the same offset.
TEST_F(VembStationTest, TheSecondaryMeasuresThePrimarysDelayAndOffset)
{
    struct Case {
        int64_t Offset;
        uint64_t Delay;
    };
    for (const Case c : {Case{-2500, 700}, Case{123456789, 0}, Case{40000, 1500}}) {
        SCOPED_TRACE(c.Offset);
        Start([&](sim::SimStationKnobs& S) {
            S.Kind = sim::SimStationKind::PtpPrimary;
            S.OffsetNs = c.Offset;
            S.DelayNs = c.Delay;
            S.SyncIntervalMs = 100;
        });
        const int64_t ahead = PortClockAhead();
        VEMB_TIMESYNC_SETTINGS t{};
        t.SdpBasePeriod = {1, 0, 0};
        t.SampleCount = 8;
        t.NoAdjust = 1;
        uint32_t stop = 0;
        RunUntil(&stop, 2000, [&] { return t.DelayRespReceived >= 3; });
        VEMB_TXRX_PARAMETERS p = Parameters();
        _VembGenericTestTimesyncSecondaryMode(Node.get(), &p, &t, &stop);
        EXPECT_EQ(t.DelayRespReceived, 3u);
        EXPECT_EQ(t.SyncReceived, 3u);
        EXPECT_EQ(t.DelayReqSent, 3u);
        EXPECT_EQ(t.PathDelay, static_cast<int64_t>(c.Delay));
        ASSERT_EQ(t.SampleIndex, 3u);
        for (uint32_t n = 0; n < t.SampleIndex; n++) {
            EXPECT_EQ(t.Samples[n].Offset, c.Offset - ahead) << n;
        }
        EXPECT_EQ(PortClockAhead(), ahead) << "NoAdjust leaves the clock";
        KEL_FREE(t.Samples);
        TearDown();
        SetUp();
    }
}

// Stepping the clock by each measured offset brings the port onto the primary's time: the
// second sample finds it there.
TEST_F(VembStationTest, TheSecondaryStepsItsClockOntoThePrimarys)
{
    constexpr int64_t Offset = 250000;
    for (const TimedPort* port : {&Fetru, &Pavil}) {
        SCOPED_TRACE(port->Name);
        At = port;
        Start([&](sim::SimStationKnobs& S) {
            S.Kind = sim::SimStationKind::PtpPrimary;
            S.OffsetNs = Offset;
            S.DelayNs = 900;
            S.SyncIntervalMs = 100;
        });
        const int64_t ahead = PortClockAhead();
        VEMB_TIMESYNC_SETTINGS t{};
        t.SdpBasePeriod = {1, 0, 0};
        t.SampleCount = 8;
        uint32_t stop = 0;
        RunUntil(&stop, 2000, [&] { return t.DelayRespReceived >= 2; });
        VEMB_TXRX_PARAMETERS p = Parameters();
        _VembGenericTestTimesyncSecondaryMode(Node.get(), &p, &t, &stop);
        ASSERT_EQ(t.SampleIndex, 2u);
        EXPECT_EQ(t.Samples[0].Offset, Offset - ahead);
        EXPECT_EQ(t.Samples[1].Offset, 0);
        EXPECT_EQ(t.PathDelay, 900);
        EXPECT_EQ(PortClockAhead(), Offset);
        KEL_FREE(t.Samples);
        TearDown();
        SetUp();
    }
}

// The library's primary against the PTP secondary: the station answers every Sync and
// Follow_Up with a Delay_Req, the library answers with its stamp, and the station measures
// its configured delay and its offset from the port's clock.
TEST_F(VembStationTest, ThePrimaryGivesTheSecondaryItsDelayAndOffset)
{
    for (const auto& [offset, delay] : {std::pair<int64_t, uint64_t>{4000, 1200}, {-777777, 35}}) {
        SCOPED_TRACE(offset);
        Start([&](sim::SimStationKnobs& S) {
            S.Kind = sim::SimStationKind::PtpSecondary;
            S.OffsetNs = offset;
            S.DelayNs = delay;
        });
        const int64_t ahead = PortClockAhead();
        VEMB_TIMESYNC_SETTINGS t{};
        t.SdpBasePeriod = {1, 0, 0};
        t.SyncInterval = {50 * Millisecond, 0, 0};
        uint32_t stop = 0;
        RunUntil(&stop, 2000, [&] { return t.DelayRespSent >= 3; });
        VEMB_TXRX_PARAMETERS p = Parameters();
        EXPECT_EQ(_VembGenericTestTimesyncPrimaryMode(Node.get(), &p, &t, &stop), KEL_SUCCESS);
        EXPECT_EQ(t.DelayRespSent, 3u);
        EXPECT_EQ(t.DelayReqReceived, 3u);
        EXPECT_GE(t.SyncSent, 3u);
        EXPECT_EQ(Station().Samples, 3u);
        EXPECT_EQ(Station().MeasuredDelayNs, static_cast<int64_t>(delay));
        EXPECT_EQ(Station().MeasuredOffsetNs, offset - ahead);
        TearDown();
        SetUp();
    }
}

// The sender test finds the echo station with its first probe and enough of the frames it
// sends come back. With no station the search gives up after nine attempts of 8, 16, ...
// 72 frames; with the cable out there is no link to search on.
TEST_F(VembStationTest, TheSenderFindsTheEchoStationAndGetsItsFramesBack)
{
    struct Case {
        const char* Name;
        sim::SimStationKind Kind;
        bool Unplugged;
        KEL_STATUS Result;
        uint64_t Lost;
    };
    for (const Case c : {Case{"echo", sim::SimStationKind::Echo, false, KEL_SUCCESS, 0},
                         Case{"nobody", sim::SimStationKind::None, false, VEMB_STATUS_RESPONDER_NOT_FOUND, 360},
                         Case{"unplugged", sim::SimStationKind::Echo, true, VEMB_STATUS_ADAPTER_HAS_NO_LINK, 0}}) {
        SCOPED_TRACE(c.Name);
        Start([&](sim::SimStationKnobs& S) { S.Kind = c.Kind; }, c.Unplugged);
        uint32_t stop = 0;
        std::array<uint8_t, 6> responder{};
        EXPECT_EQ(_VembFindResponder(Node.get(), responder.data(), nullptr, &stop), c.Result);
        EXPECT_EQ(Counter("wire.frames.lost"), c.Lost);
        if (c.Result == KEL_SUCCESS) {
            EXPECT_EQ(responder, StationMac);
            EXPECT_EQ(_VembGenericTestSender(Node.get(), 200, nullptr, 0, nullptr, &stop), KEL_SUCCESS);
            EXPECT_EQ(Node->TestStatistics.PacketsSent, 200u);
            EXPECT_GT(Node->TestStatistics.PacketsReceived, 50u);
            // One probe for each search, the sender test's own included.
            EXPECT_EQ(Counter("station.echo.echoed"), 2u + Node->TestStatistics.PacketsSent);
        }
        TearDown();
        SetUp();
    }
}

// The library's responder against the sender station: every test frame is echoed, the
// statistics request answered, and the stop command ends the run with the verdict on the
// frames since the last clear; a clear just before the stop leaves only the reply sent.
TEST_F(VembStationTest, TheResponderServesTheSenderStationUntilItsStop)
{
    struct Case {
        std::vector<uint32_t> Commands;
        KEL_STATUS Result;
    };
    for (const Case& c : {Case{{6, 3}, KEL_SUCCESS}, Case{{4, 6, 3}, VEMB_STATUS_TOO_MANY_MISSING}}) {
        SCOPED_TRACE(c.Commands.size());
        Start([&](sim::SimStationKnobs& S) {
            S.Kind = sim::SimStationKind::Sender;
            S.Frames = 20;
            S.FrameSize = 200;
            S.Commands = c.Commands;
        });
        uint32_t stop = 0;
        TickUntil(&stop, 5000);
        VEMB_TXRX_PARAMETERS p = Parameters();
        EXPECT_EQ(_VembGenericTestResponder(Node.get(), &p, nullptr, &stop), c.Result);
        EXPECT_GT(Ticks.Budget, 0u) << "ended by the sender's stop, not the time limit";
        EXPECT_EQ(Station().Echoes, 20u);
        EXPECT_EQ(Station().StatisticsReplies, 1u);
        TearDown();
        SetUp();
    }
}

// A caller without a progress callback: the responder's looks for frames alone let the
// sender station go on, on the virtual clock, until its stop ends the run.
TEST_F(VembStationTest, TheResponderNeedsNoCallbackForTheSenderToGoOn)
{
    Start([](sim::SimStationKnobs& S) {
        S.Kind = sim::SimStationKind::Sender;
        S.Frames = 20;
        S.FrameSize = 200;
        S.Commands = {6, 3};
    });
    uint32_t stop = 0;
    VEMB_TXRX_PARAMETERS p = Parameters();
    EXPECT_EQ(VembTestResponder(Node.get(), p, 0, &stop), KEL_SUCCESS);
    EXPECT_EQ(stop, 1u) << "the sender's stop";
    EXPECT_EQ(Station().Echoes, 20u);
    EXPECT_EQ(Station().StatisticsReplies, 1u);
}

// Both sides of the network test against its counterparts: asked for 10 frames the
// library takes 9 test frames and the stop; asked by the station it sends 9 and the stop.
TEST_F(VembStationTest, TheNetworkTestAgainstItsCounterparts)
{
    Start([](sim::SimStationKnobs& S) {
        S.Kind = sim::SimStationKind::NetworkSender;
        S.FrameSize = 64;
    });
    uint32_t stop = 0;
    TickUntil(&stop, 5000);
    VEMB_TXRX_PARAMETERS p = Parameters();
    p.PacketsToReceive = 10;
    EXPECT_EQ(_VembNetworkTestReceive(Node.get(), nullptr, &p, &stop, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Node->TestStatistics.PacketsReceived, 10u);
    EXPECT_EQ(Counter("station.network_sender.stops"), 1u);
    TearDown();
    SetUp();

    Start([](sim::SimStationKnobs& S) {
        S.Kind = sim::SimStationKind::NetworkReceiver;
        S.Frames = 10;
    });
    TickUntil(&stop, 5000);
    p = Parameters();
    p.PacketFormat = VEMB_FORMAT_SIGNATURE;
    p.PacketSize = 64;
    EXPECT_EQ(_VembNetworkTestTransmit(Node.get(), nullptr, &p, &stop), KEL_SUCCESS);
    EXPECT_EQ(p.PacketsToSend, 10u);
    EXPECT_EQ(Station().Received, 10u);
    EXPECT_TRUE(Station().StopSeen);
}

// Time to link against an echo station with the port's link knobs: the link-up delay is
// the result. A drop a second after link-up is seen at the third flop check, 1.2 s in,
// and the count starts again from the reset; a drop in every main loop fails, as does no
// link at all.
TEST_F(VembStationTest, TimeToLinkFollowsTheLinkKnobs)
{
    struct Case {
        const char* Name;
        uint32_t UpDelay;
        uint32_t Drops;
        bool Unplugged;
        int32_t Least;  // -1: the test fails
        int32_t Most;
    };
    for (const Case& c : {Case{"at once", 0, 0, false, 0, 200}, Case{"1.5 s", 1500, 0, false, 1500, 1600},
                          Case{"one drop", 800, 1, false, 800 + 1200, 800 + 1200 + 200},
                          Case{"drops for ever", 200, 5, false, -1, -1}, Case{"unplugged", 0, 0, true, -1, -1}}) {
        SCOPED_TRACE(c.Name);
        StartWire([&](sim::SimWireKnobs& W) {
            W.Station.Kind = sim::SimStationKind::Echo;
            W.Unplugged = c.Unplugged;
            W.LinkUpDelayMs = c.UpDelay;
            W.LinkDrops = c.Drops;
        });
        const int32_t result = _VembGenericTestTimeToLink(Node.get(), nullptr, 0);
        EXPECT_GE(result, c.Least);
        EXPECT_LE(result, c.Most);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace vemb_station_test
