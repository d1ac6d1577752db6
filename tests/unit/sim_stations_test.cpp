// The simulated stations at a cable's far end, through the library's transmit and receive
// dispatchers on a module-0 port opened for transmit/receive in diagnostic-driver mode:
// the echo responder's echoes and commands, the sender driving a responder, both sides of
// the network test, and the PTP primary's and secondary's stamps against the port's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "sim/core/wire_state.h"
#include "sim/gemra/gemra_hardware_timesync.h"
#include "sim/sim_platform.h"
#include "tests/unit/sim_adapter_fixture.h"

namespace sim_stations_test {
namespace {

using Frame = std::vector<uint8_t>;
using Mac = std::array<uint8_t, 6>;

constexpr uint32_t TxRxInit = 0x80000000;
constexpr uint8_t FetruBus = 0x15;  // module 0, with a time-stamping unit
constexpr const char* Fetru = "0000:15:00.0";
constexpr uint32_t TimesyncMode = 0x10000;
constexpr Mac StationMac = {0x02, 0x00, 0x5E, 0x57, 0x10, 0x01};
constexpr Mac Everyone = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint64_t Millisecond = 1000000;

void Put(Frame& F, size_t At, const Mac& Address) { std::copy(Address.begin(), Address.end(), F.begin() + At); }
void PutLe(Frame& F, size_t At, uint64_t Value, size_t Bytes)
{
    for (size_t i = 0; i < Bytes; i++) {
        F[At + i] = static_cast<uint8_t>(Value >> (8 * i));
    }
}
uint64_t GetLe(const Frame& F, size_t At, size_t Bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < Bytes; i++) {
        value |= uint64_t{F[At + i]} << (8 * i);
    }
    return value;
}
Mac MacAt(const Frame& F, size_t At)
{
    Mac address{};
    std::copy_n(F.begin() + At, 6, address.begin());
    return address;
}

// A command frame as the responder protocol lays it out: 100 bytes, the number 100 low
// byte first, "VEMB COMMAND", the command low byte first, then up to 70 data bytes.
Frame Command(const Mac& To, const Mac& From, uint32_t Number, const Frame& Data = {})
{
    Frame f(100, 0);
    Put(f, 0, To);
    Put(f, 6, From);
    f[12] = 0x64;
    std::memcpy(f.data() + 14, "VEMB COMMAND", 12);
    PutLe(f, 26, Number, 4);
    std::copy(Data.begin(), Data.end(), f.begin() + 30);
    return f;
}

// A data frame of Length bytes with a local EtherType and counting bytes.
Frame Data(const Mac& To, const Mac& From, size_t Length, uint8_t Fill)
{
    Frame f(Length);
    for (size_t i = 0; i < Length; i++) {
        f[i] = static_cast<uint8_t>(Fill + i);
    }
    Put(f, 0, To);
    Put(f, 6, From);
    f[12] = 0x88;
    f[13] = 0xB5;
    return f;
}

// A PTP message as the library's time-sync frame lays it out: Ethernet II, the 34-byte
// PTP header (sequence ID low byte first), IPv4 and TCP headers, the 8-byte stamp.
Frame Ptp(const Mac& From, uint8_t Message, uint16_t Sequence, uint64_t Stamp)
{
    Frame f(96, 0);
    Put(f, 0, Everyone);
    Put(f, 6, From);
    f[12] = 0x88;
    f[13] = 0xF7;
    f[14] = Message;
    f[15] = 2;
    f[17] = 78;  // message length: what follows the header, plus 30
    PutLe(f, 44, Sequence, 2);
    f[48] = 0x45;
    f[51] = 48;
    f[56] = 255;
    f[57] = 6;
    f[80] = 0x50;
    PutLe(f, 88, Stamp, 8);
    return f;
}

class SimStationsTest : public simtest::SimAdapterTest {
protected:
    // The mixed host with its cables out and the station Station at the far end of fetru's
    // port, which is opened for transmit/receive with legacy descriptors.
    void Start(const std::function<void(sim::SimStationKnobs&)>& Station)
    {
        StartHost(0, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Wire.Cable.clear();
                if (function.Address() == Fetru) {
                    Station(function.Wire.Station);
                }
            }
        });
        ASSERT_EQ(Initialize(FetruBus, 0, TxRxInit), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetRxDescriptorType(Handle, 0), KEL_SUCCESS);
        ASSERT_EQ(KelSetTxDescriptorType(Handle, 0), KEL_SUCCESS);
        ASSERT_EQ(KelSetCurrentTxQueue(Handle, 0), KEL_SUCCESS);
        ASSERT_EQ(KelSetTransmitUnit(Handle, true), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
        ASSERT_EQ(KelReadAdapterMacAddress(Handle, Own.data()), KEL_SUCCESS);
    }
    void Send(const Frame& F) { ASSERT_EQ(KelTransmitData(Handle, F.data(), static_cast<uint32_t>(F.size()), nullptr), KEL_SUCCESS); }
    std::vector<Frame> Drain()
    {
        std::vector<Frame> frames;
        for (;;) {
            KEL_STATUS status = 0;
            Frame frame = Receive(Handle, &status);
            if (status != KEL_SUCCESS) {
                return frames;
            }
            frames.push_back(std::move(frame));
        }
    }
    void Wait(uint64_t Nanoseconds) { sim::SpendVirtualTime(Session(), Nanoseconds); }
    const sim::SimStationState& Station() { return *sim::SimStationOf(Session(), Fetru); }
    uint64_t Stamp(KEL_STATUS (*Get)(KEL_ADAPTER_HANDLE, uint64_t*))
    {
        uint64_t stamp = 0;
        EXPECT_EQ(Get(Handle, &stamp), KEL_SUCCESS);
        return stamp;
    }
    // The port's clock less the host's: what the stations' offsets are measured against.
    int64_t PortClockAhead()
    {
        uint32_t low = 0;
        uint32_t high = 0;
        EXPECT_EQ(KelReadMacRegister32(Handle, sim::GEMRA_SYSTIML, &low), KEL_SUCCESS);
        EXPECT_EQ(KelReadMacRegister32(Handle, sim::GEMRA_SYSTIMH, &high), KEL_SUCCESS);
        return static_cast<int64_t>((uint64_t{high} << 32 | low) - Session().Host.VirtualNanoseconds);
    }
    // Frees both stamp latches; an empty one answers that it holds no stamp.
    void FreeStamps()
    {
        KelClearTxTimestamp(Handle);
        KelClearRxTimestamp(Handle);
    }
    void StartStamping()
    {
        Handle->OffloadCapabilities |= TimesyncMode;
        ASSERT_EQ(KelSetOffloadMode(Handle, TimesyncMode), KEL_SUCCESS);
    }

    Mac Own{};
};

// The echo responder turns data frames round to their sender from its own address, echoes
// commands 2 and 9 as data, and leaves frames for another station alone.
TEST_F(SimStationsTest, TheEchoResponderTurnsFramesRound)
{
    Start([](sim::SimStationKnobs& S) { S.Kind = sim::SimStationKind::Echo; });
    const Mac other = {0x02, 0x00, 0x00, 0x00, 0x00, 0x77};
    struct Case {
        const char* Name;
        Frame Sent;
        bool Echoed;
    };
    const std::vector<Case> cases = {
        {"to the station", Data(StationMac, Own, 300, 1), true},
        {"broadcast", Data(Everyone, Own, 64, 2), true},
        {"command 2", Command(StationMac, Own, 2), true},
        {"command 9", Command(StationMac, Own, 9), true},
        {"to another station", Data(other, Own, 80, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Send(c.Sent);
        const std::vector<Frame> got = Drain();
        if (!c.Echoed) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        Frame expected = c.Sent;
        Put(expected, 0, Own);
        Put(expected, 6, StationMac);
        EXPECT_EQ(got, std::vector<Frame>{expected});
    }
    EXPECT_EQ(Counter("station.echo.echoed"), 4u);
    EXPECT_EQ(Counter("station.echo.unhandled_commands"), 2u);
    EXPECT_EQ(Counter("station.echo.not_for_it"), 1u);
    EXPECT_EQ(Counter("wire.frames.to_station"), 5u);
}

TEST_F(SimStationsTest, WithoutSmartEchoTheEchoKeepsBothAddresses)
{
    Start([](sim::SimStationKnobs& S) {
        S.Kind = sim::SimStationKind::Echo;
        S.SmartEcho = false;
    });
    const Frame sent = Data(StationMac, Own, 200, 9);
    Send(sent);
    EXPECT_EQ(Drain(), std::vector<Frame>{sent});
}

// Command 6 is answered with a 100-byte command frame: the 48-byte statistics record
// (frames and bytes in, frames and bytes out, commands, frames for others), the request
// not counted, then 22 zero bytes. Command 4 clears the record; after command 3 the next
// frame starts a new run; command 1 is taken and counted.
TEST_F(SimStationsTest, TheEchoResponderAnswersItsCommands)
{
    Start([](sim::SimStationKnobs& S) { S.Kind = sim::SimStationKind::Echo; });
    auto statistics = [&](std::array<uint64_t, 6> Record) {
        Send(Command(StationMac, Own, 6));
        Frame data(70, 0);
        for (size_t i = 0; i < Record.size(); i++) {
            PutLe(data, 8 * i, Record[i], 8);
        }
        const std::vector<Frame> got = Drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], Command(Own, StationMac, 6, data)) << "48-byte record and 22 zero bytes";
    };
    Send(Data(StationMac, Own, 300, 1));
    Send(Data(StationMac, Own, 200, 2));
    EXPECT_EQ(Drain().size(), 2u);
    statistics({2, 2, 600, 500, 1, 0});

    Send(Command(StationMac, Own, 4));
    EXPECT_TRUE(Drain().empty());
    statistics({0, 0, 100, 0, 1, 0});

    Send(Command(StationMac, Own, 1));
    Send(Command(StationMac, Own, 3));
    EXPECT_TRUE(Drain().empty()) << "reset and stop are not answered";
    Send(Data(StationMac, Own, 150, 3));
    EXPECT_EQ(Drain().size(), 1u) << "the next frame starts another run";
    statistics({1, 1, 250, 150, 1, 0});
    EXPECT_EQ(Counter("station.echo.resets"), 1u);
    EXPECT_EQ(Counter("station.echo.stops"), 1u);
    EXPECT_EQ(Counter("station.echo.clears"), 1u);
    EXPECT_EQ(Counter("station.echo.runs"), 1u);
    EXPECT_EQ(Counter("station.echo.statistics_replies"), 3u);
}

// The sender knocks with its first test frame until the port echoes it, sends each next
// frame when the last came back, then its commands; a statistics request waits for its
// reply, whose record it keeps.
TEST_F(SimStationsTest, TheSenderDrivesAResponder)
{
    Start([](sim::SimStationKnobs& S) {
        S.Kind = sim::SimStationKind::Sender;
        S.Frames = 3;
        S.FrameSize = 120;
        S.Commands = {4, 6, 3};
    });
    Wait(100 * Millisecond);
    std::vector<Frame> got = Drain();
    ASSERT_EQ(got.size(), 1u) << "the first frame";
    Wait(100 * Millisecond);
    got = Drain();
    ASSERT_EQ(got.size(), 1u) << "knocked again";
    auto testFrame = [&](uint32_t Sequence) {
        Frame f(120, 0);
        Put(f, 0, Own);
        Put(f, 6, StationMac);
        f[12] = 0x88;
        f[13] = 0x87;
        std::memcpy(f.data() + 18, "ADAPTER DIAGNOSTIC", 18);
        f[39] = 120 - 14;
        f[43] = static_cast<uint8_t>(Sequence);
        for (size_t i = 48; i < f.size(); i++) {
            f[i] = static_cast<uint8_t>(i - 48);
        }
        return f;
    };
    EXPECT_EQ(got[0], testFrame(1));
    for (uint32_t sequence = 2; sequence <= 3; sequence++) {
        Frame echo = got[0];
        Put(echo, 0, StationMac);
        Put(echo, 6, Own);
        Send(echo);
        got = Drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], testFrame(sequence));
    }
    Frame echo = got[0];
    Put(echo, 0, StationMac);
    Put(echo, 6, Own);
    Send(echo);
    got = Drain();
    ASSERT_EQ(got.size(), 2u) << "clear, then the statistics request, which waits";
    EXPECT_EQ(got[0], Command(Own, StationMac, 4));
    EXPECT_EQ(got[1], Command(Own, StationMac, 6));
    Frame record(48, 0);
    record[0] = 3;
    record[8] = 3;
    Send(Command(StationMac, Own, 6, record));
    EXPECT_EQ(Drain(), std::vector<Frame>{Command(Own, StationMac, 3)});
    EXPECT_EQ(Station().Echoes, 3u);
    EXPECT_EQ(Station().StatisticsReplies, 1u);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), Station().LastStatistics.begin()));
    Wait(1000 * Millisecond);
    EXPECT_TRUE(Drain().empty()) << "the run is over";
}

// The sender goes on by itself while the port only looks for frames: its knocks come a
// tenth of a second apart on the virtual clock, which the looks alone move on.
TEST_F(SimStationsTest, TheSendersFramesComeToAPortThatOnlyLooks)
{
    Start([](sim::SimStationKnobs& S) {
        S.Kind = sim::SimStationKind::Sender;
        S.Frames = 2;
        S.FrameSize = 120;
    });
    auto look = [&](uint32_t Looks) {
        std::vector<Frame> got;
        for (uint32_t n = 0; n < Looks && got.empty(); n++) {
            got = Drain();
        }
        return got;
    };
    ASSERT_EQ(look(1000).size(), 1u) << "a knock";
    const uint64_t first = Session().Host.VirtualNanoseconds;
    ASSERT_EQ(look(1000).size(), 1u) << "knocked again";
    const uint64_t apart = Session().Host.VirtualNanoseconds - first;
    EXPECT_GE(apart, 100 * Millisecond);
    EXPECT_LT(apart, 101 * Millisecond);
    EXPECT_GT(Counter("clock.poll_waits"), 0u);
}

// On the real clock the stations act as real time passes, whether or not the host waits:
// the knock that is due comes to a port that only looks, a tenth of a millisecond of real
// time later. The looks go on until it comes; the bound only keeps a fault from hanging
// the test, so a loaded machine that lets the test look less often changes nothing.
TEST_F(SimStationsTest, OnTheRealClockTheSenderSendsWhileThePortLooks)
{
    Start([](sim::SimStationKnobs& S) {
        S.Kind = sim::SimStationKind::Sender;
        S.Frames = 1;
    });
    Session().Host.VirtualClock = false;  // the port came up on the virtual clock, quickly
    const uint64_t waits = Counter("clock.poll_waits");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<Frame> got;
    while (got.empty() && std::chrono::steady_clock::now() < until) {
        got = Drain();
    }
    Session().Host.VirtualClock = true;  // and goes down on it again
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(Counter("clock.poll_waits"), waits) << "nothing waits on the real clock";
}

// The network test's sending side answers command 5 with that many frames, the last a
// stop: 9 broadcast test frames and 1 stop for 10, and all 40 for 40 while the port takes
// them one by one.
TEST_F(SimStationsTest, TheNetworkSenderSendsTheFramesAskedFor)
{
    Start([](sim::SimStationKnobs& S) {
        S.Kind = sim::SimStationKind::NetworkSender;
        S.FrameSize = 64;
    });
    for (uint64_t count : {10u, 40u}) {
        SCOPED_TRACE(count);
        Frame data(8, 0);
        PutLe(data, 0, count, 8);
        Send(Command(Everyone, Own, 5, data));
        const std::vector<Frame> got = Drain();
        ASSERT_EQ(got.size(), count);
        for (size_t i = 0; i + 1 < got.size(); i++) {
            EXPECT_EQ(MacAt(got[i], 0), Everyone);
            EXPECT_EQ(got[i].size(), 64u);
            EXPECT_EQ(got[i][12] << 8 | got[i][13], 0x8887);
        }
        EXPECT_EQ(got.back(), Command(Everyone, StationMac, 3));
    }
    EXPECT_EQ(Counter("station.network_sender.requests"), 2u);
    EXPECT_EQ(Counter("station.network_sender.stops"), 2u);
}

// The receiving side asks with command 5 for its frames, again each second until one
// comes, and counts the test frames and the stop.
TEST_F(SimStationsTest, TheNetworkReceiverAsksAndCounts)
{
    Start([](sim::SimStationKnobs& S) {
        S.Kind = sim::SimStationKind::NetworkReceiver;
        S.Frames = 10;
    });
    Frame count(8, 0);
    count[0] = 10;
    Wait(1000 * Millisecond);
    EXPECT_EQ(Drain(), std::vector<Frame>{Command(Everyone, StationMac, 5, count)});
    Wait(1000 * Millisecond);
    EXPECT_EQ(Drain().size(), 1u) << "asked again";
    Frame test(64, 0);
    Put(test, 0, Everyone);
    Put(test, 6, Own);
    test[12] = 0x88;
    test[13] = 0x87;
    std::memcpy(test.data() + 18, "ADAPTER DIAGNOSTIC", 18);
    for (int i = 0; i < 9; i++) {
        Send(test);
    }
    Send(Data(Everyone, Own, 64, 1));  // not a test frame: not counted
    Send(Command(Everyone, Own, 3));
    EXPECT_EQ(Station().Received, 10u);
    EXPECT_TRUE(Station().StopSeen);
    Wait(2000 * Millisecond);
    EXPECT_TRUE(Drain().empty()) << "it asks no more";
}

// Against the PTP primary the four stamps give its path delay and its offset from the
// port's clock: T1 from the Follow_Up, T2 the port's receive stamp of the Sync, T3 its
// transmit stamp of the Delay_Req, T4 from the Delay_Resp.
class SimPtpPrimaryTest : public SimStationsTest {
protected:
    void StartPrimary(int64_t Offset, int64_t Delay, int64_t Drift)
    {
        Start([&](sim::SimStationKnobs& S) {
            S.Kind = sim::SimStationKind::PtpPrimary;
            S.OffsetNs = Offset;
            S.DelayNs = static_cast<uint64_t>(Delay);
            S.DriftPpb = Drift;
            S.SyncIntervalMs = 500;
        });
        StartStamping();
        Drain();  // what came before stamping was on
        FreeStamps();
    }
    // One exchange after the next Sync: the delay and offset the library computes.
    void Exchange(int64_t* MeasuredDelay, int64_t* MeasuredOffset)
    {
        Wait(500 * Millisecond);
        std::vector<Frame> got = Drain();
        ASSERT_EQ(got.size(), 2u) << "Sync and Follow_Up";
        EXPECT_EQ(got[0][14], 0);
        EXPECT_EQ(got[1][14], 8);
        EXPECT_EQ(got[1][16] << 8 | got[1][17], 78) << "the message length: what follows the header, plus 30";
        const uint16_t sequence = static_cast<uint16_t>(GetLe(got[0], 44, 2));
        EXPECT_EQ(GetLe(got[1], 44, 2), sequence);
        const uint64_t t2 = Stamp(KelGetRxTimestamp);
        const uint64_t t1 = GetLe(got[1], 88, 8);
        FreeStamps();
        Send(Ptp(Own, 1, sequence, 0));
        const uint64_t t3 = Stamp(KelGetTxTimestamp);
        got = Drain();
        ASSERT_EQ(got.size(), 1u) << "Delay_Resp";
        EXPECT_EQ(got[0][14], 9);
        EXPECT_EQ(GetLe(got[0], 44, 2), sequence);
        const uint64_t t4 = GetLe(got[0], 88, 8);
        FreeStamps();
        *MeasuredDelay = (static_cast<int64_t>(t4 + t2) - static_cast<int64_t>(t1 + t3)) / 2;
        *MeasuredOffset = *MeasuredDelay + static_cast<int64_t>(t1) - static_cast<int64_t>(t2);
    }
};

TEST_F(SimPtpPrimaryTest, TheStampsGiveItsDelayAndOffset)
{
    for (const auto& [offset, delay] : {std::pair<int64_t, int64_t>{-2500, 700}, {123456789, 0}}) {
        SCOPED_TRACE(offset);
        StartPrimary(offset, delay, 0);
        const int64_t ahead = PortClockAhead();
        int64_t measuredDelay = 0;
        int64_t measuredOffset = 0;
        Exchange(&measuredDelay, &measuredOffset);
        EXPECT_EQ(measuredDelay, delay);
        EXPECT_EQ(measuredOffset, offset - ahead);
        EXPECT_EQ(Counter("station.ptp_primary.delay_requests"), 1u);
        TearDown();
        SetUp();
    }
}

TEST_F(SimPtpPrimaryTest, ItsDriftMovesTheOffset)
{
    StartPrimary(0, 300, 1000);
    int64_t delay = 0;
    int64_t first = 0;
    Exchange(&delay, &first);
    Wait(9500 * Millisecond);
    Drain();  // the Sync sent meanwhile
    FreeStamps();
    int64_t later = 0;
    Exchange(&delay, &later);
    EXPECT_NEAR(delay, 300, 1);
    EXPECT_NEAR(later - first, 10000, 1) << "1000 ppb over ten seconds";
}

// Against the PTP secondary the port plays the primary: Sync and a Follow_Up with its
// transmit stamp, a Delay_Resp with its receive stamp of the station's Delay_Req. The
// station measures its path delay and its clock's offset from the port's.
TEST_F(SimStationsTest, ThePtpSecondaryMeasuresItsDelayAndOffset)
{
    constexpr int64_t Offset = 4000;
    constexpr int64_t Delay = 1200;
    Start([&](sim::SimStationKnobs& S) {
        S.Kind = sim::SimStationKind::PtpSecondary;
        S.OffsetNs = Offset;
        S.DelayNs = Delay;
    });
    StartStamping();
    const int64_t ahead = PortClockAhead();
    FreeStamps();
    Send(Ptp(Own, 0, 7, 0));
    const uint64_t t1 = Stamp(KelGetTxTimestamp);
    EXPECT_TRUE(Drain().empty());
    Wait(3 * Millisecond);
    Send(Ptp(Own, 8, 7, t1));
    std::vector<Frame> got = Drain();
    ASSERT_EQ(got.size(), 1u) << "Delay_Req";
    EXPECT_EQ(got[0][14], 1);
    EXPECT_EQ(GetLe(got[0], 44, 2), 7u);
    const uint64_t t4 = Stamp(KelGetRxTimestamp);
    Send(Ptp(Own, 9, 7, t4));
    EXPECT_EQ(Station().Samples, 1u);
    EXPECT_EQ(Station().MeasuredDelayNs, Delay);
    EXPECT_EQ(Station().MeasuredOffsetNs, Offset - ahead);
    EXPECT_EQ(Counter("station.ptp_secondary.path_delay_ns"), static_cast<uint64_t>(Delay));

    // A Delay_Resp of another exchange is no sample.
    Send(Ptp(Own, 9, 8, t4));
    EXPECT_EQ(Station().Samples, 1u);
}

}  // namespace
}  // namespace sim_stations_test
