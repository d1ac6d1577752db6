// The link partner at the far end of a cable on the shared wire, through the library's link
// dispatchers on ports opened in diagnostic-driver mode: a cabled port links at the fastest
// speed both ends advertise (none in common: no link), and each port's link knobs delay the
// link after a restart, bring it up at another speed or drop it a number of times.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "sim/core/link_partner.h"
#include "sim/core/wire.h"
#include "sim/sim_platform.h"
#include "tests/unit/diag_node_fixture.h"
#include "tests/unit/sim_adapter_fixture.h"
#include "vemb/src/vembtests.h"

namespace sim_link_partner_test {
namespace {

constexpr uint32_t TxRxInit = 0x80000000;
constexpr uint32_t QorvTxRxInit = 0xF0001000;
constexpr uint32_t UvoTxRxInit = 0x80000800;
constexpr uint64_t Millisecond = 1000000;
constexpr KEL_STATUS NoLink = 0xC86A2008;
// The link state's speed bits modules 5 and 7 report (module 5: 0x20 10 Gb/s, 0x80 40 Gb/s).
constexpr uint32_t QorvTwentyFiveGigabitCode = 0x100;
constexpr uint32_t UvoTenGigabitCode = 0x80;
constexpr uint32_t UvoTwentyFiveGigabitCode = 0x1000;
constexpr uint32_t UvoHundredGigabitCode = 0x4000;

// The ports the tests use: a module-0 copper port and a module-3 port of the mixed host.
struct PortRow {
    uint8_t Bus;
    const char* Address;
};
constexpr PortRow Fetru = {0x15, "0000:15:00.0"};
constexpr PortRow Pemra = {0x13, "0000:13:00.0"};
constexpr PortRow Qorv = {0x5e, "0000:5e:00.0"};  // a 10 and 40 Gb/s module-5 port
constexpr PortRow Uvo = {0x3b, "0000:3b:00.0"};   // a module-7 port of 100 Gb/s lanes

// The link state's speed bits (full duplex) by Mb/s.
struct SpeedCode {
    uint32_t Mbps;
    uint32_t Code;
};
constexpr SpeedCode SpeedCodes[] = {{10, 0x2}, {100, 0x8}, {1000, 0x20}, {10000, 0x80}};
uint32_t Mbps(uint32_t Code)
{
    const auto* row = std::find_if(std::begin(SpeedCodes), std::end(SpeedCodes),
                                   [&](const SpeedCode& S) { return (Code & S.Code) != 0; });
    return row != std::end(SpeedCodes) ? row->Mbps : 0;
}

class SimLinkPartnerTest : public simtest::SimAdapterTest {
protected:
    void TearDown() override
    {
        for (KEL_ADAPTER_HANDLE handle : Handles) {
            KelReleaseAdapter(handle);
        }
        Handles.clear();
        SimAdapterTest::TearDown();
    }
    // The mixed host with its cables out, changed by Change.
    void Start(const std::function<void(sim::SimHost&)>& Change)
    {
        StartHost(0, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Wire.Cable.clear();
            }
            Change(Host);
        });
    }
    static sim::SimFunction& Port(sim::SimHost& Of, std::string_view Address)
    {
        return *std::find_if(Of.Functions.begin(), Of.Functions.end(),
                             [&](const sim::SimFunction& F) { return F.Address() == Address; });
    }
    KEL_ADAPTER_HANDLE Open(const PortRow& Row)
    {
        KEL_DEVICE_LOCATION location{};
        EXPECT_TRUE(qorvtest::ScanForFunction(Row.Bus, 0, &location));
        KEL_ADAPTER_HANDLE handle = nullptr;
        const uint32_t flags = Row.Bus == Qorv.Bus ? QorvTxRxInit : Row.Bus == Uvo.Bus ? UvoTxRxInit : TxRxInit;
        EXPECT_EQ(KelInitializeAdapter(location, nullptr, &handle, flags), KEL_SUCCESS);
        if (handle != nullptr) {
            Handles.push_back(handle);
            EXPECT_EQ(KelStartAdapter(handle), KEL_SUCCESS);
        }
        return handle;
    }
    // The port's link speed bits as its family reports them, 0 without link.
    static uint32_t LinkCode(KEL_ADAPTER_HANDLE On)
    {
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        EXPECT_EQ(KelGetLinkState(On, &state), KEL_SUCCESS);
        return state.LinkEstablished != 0 ? state.LinkSpeedDuplex : 0;
    }
    // The same in Mb/s for modules 0 and 3.
    static uint32_t LinkMbps(KEL_ADAPTER_HANDLE On) { return Mbps(LinkCode(On)); }
    void Wait(uint64_t Nanoseconds) { sim::SpendVirtualTime(Session(), Nanoseconds); }

    std::vector<KEL_ADAPTER_HANDLE> Handles;
};

// A station at the far end advertises a set of speeds: the port comes up at the fastest it
// shares with them, and without link when they share none.
TEST_F(SimLinkPartnerTest, ACabledPortLinksAtTheFastestSpeedBothAdvertise)
{
    struct Case {
        const char* Speeds;
        uint32_t Fetru;  // a 10/100/1000 copper port
        uint32_t Pemra;  // a 100 Mb/s, 1 and 10 Gb/s port
        uint32_t Qorv;   // its speed bits: 0x20 10 Gb/s, 0x80 40 Gb/s
        bool Uvo;        // up at its one speed
    };
    Start([&](sim::SimHost& Host) {
        for (const PortRow& row : {Fetru, Pemra, Qorv, Uvo}) {
            Port(Host, row.Address).Wire.Station.Kind = sim::SimStationKind::Echo;
        }
    });
    KEL_ADAPTER_HANDLE fetru = Open(Fetru);
    KEL_ADAPTER_HANDLE pemra = Open(Pemra);
    KEL_ADAPTER_HANDLE qorv = Open(Qorv);
    KEL_ADAPTER_HANDLE uvo = Open(Uvo);
    for (const Case& c : {Case{"all", 1000, 10000, 0x80, true}, Case{"100,1000", 1000, 1000, 0, false},
                          Case{"10,100", 100, 100, 0, false}, Case{"10000,25000", 0, 10000, 0x20, false},
                          Case{"40000", 0, 0, 0x80, false}, Case{"100000", 0, 0, 0, true}}) {
        SCOPED_TRACE(c.Speeds);
        for (const PortRow& row : {Fetru, Pemra, Qorv, Uvo}) {
            ASSERT_TRUE(sim::SimParseLinkSpeeds(c.Speeds, &Port(Session().Host, row.Address).Wire.Station.Speeds));
        }
        EXPECT_EQ(LinkMbps(fetru), c.Fetru);
        EXPECT_EQ(LinkMbps(pemra), c.Pemra);
        EXPECT_EQ(LinkCode(qorv), c.Qorv);
        EXPECT_EQ(LinkCode(uvo) != 0, c.Uvo);
    }
}

// Two ports of different families on one cable agree on the fastest speed both advertise.
TEST_F(SimLinkPartnerTest, TwoPortsOnACableAgreeOnASpeed)
{
    Start([](sim::SimHost& Host) { ASSERT_TRUE(sim::SimWirePlug(Host, Port(Host, Fetru.Address), Pemra.Address)); });
    KEL_ADAPTER_HANDLE fetru = Open(Fetru);
    KEL_ADAPTER_HANDLE pemra = Open(Pemra);
    EXPECT_EQ(LinkMbps(pemra), 1000u);
    EXPECT_EQ(LinkMbps(fetru), 1000u);
}

// link_speed brings the link up at another speed than both advertise; link_up_delay_ms
// holds it down that long after each restart of the link.
TEST_F(SimLinkPartnerTest, TheLinkComesUpLateOrAtAnotherSpeed)
{
    Start([](sim::SimHost& Host) {
        sim::SimFunction& port = Port(Host, Fetru.Address);
        port.Wire.Station.Kind = sim::SimStationKind::Echo;
        port.Wire.LinkSpeed = 100;
        port.Wire.LinkUpDelayMs = 500;
    });
    KEL_ADAPTER_HANDLE fetru = Open(Fetru);
    Wait(500 * Millisecond);
    EXPECT_EQ(LinkMbps(fetru), 100u) << "at the knob's speed, not the 1000 both advertise";
    // The reset's own wait for link gives up before the delay has passed.
    const uint64_t before = Session().Host.VirtualNanoseconds;
    EXPECT_EQ(KelResetLink(fetru, nullptr, nullptr), NoLink);
    const uint64_t spent = Session().Host.VirtualNanoseconds - before;
    ASSERT_LT(spent, 400 * Millisecond);
    EXPECT_EQ(LinkMbps(fetru), 0u) << "the restart starts the delay again";
    Wait(450 * Millisecond - spent);
    EXPECT_EQ(LinkMbps(fetru), 0u);
    Wait(100 * Millisecond);
    EXPECT_EQ(LinkMbps(fetru), 100u);
    EXPECT_GT(Counter("wire.link.delayed"), 0u);
}

// link_drops=N takes the link down for a moment a second after each time it came up, N
// times, and then leaves it; the knob counts down in the host.
TEST_F(SimLinkPartnerTest, TheLinkDropsTheNumberOfTimesAsked)
{
    Start([](sim::SimHost& Host) {
        sim::SimFunction& port = Port(Host, Fetru.Address);
        port.Wire.Station.Kind = sim::SimStationKind::Echo;
        port.Wire.LinkDrops = 2;
    });
    KEL_ADAPTER_HANDLE fetru = Open(Fetru);
    ASSERT_EQ(LinkMbps(fetru), 1000u);
    // Up from 0: down 1.0-1.1 s, up again, down 2.1-2.2 s, then up for good.
    struct Look {
        uint64_t AfterMs;
        uint32_t Mbps;
    };
    for (const Look& look : {Look{1050, 0}, Look{100, 1000}, Look{1000, 0}, Look{100, 1000}, Look{3000, 1000}}) {
        Wait(look.AfterMs * Millisecond);
        EXPECT_EQ(LinkMbps(fetru), look.Mbps) << look.AfterMs;
    }
    EXPECT_EQ(Counter("wire.link.drops"), 2u);
    EXPECT_EQ(Port(Session().Host, Fetru.Address).Wire.LinkDrops, 0u);
}

// Modules 5 and 7 tell the far end of a cable what they advertise and link at the fastest
// speed both ends share; with none in common neither end has link.
TEST_F(SimLinkPartnerTest, Modules5And7LinkAtTheFastestSpeedTheyShareWithTheFarEnd)
{
    struct Case {
        const char* Name;
        PortRow A;
        PortRow B;
        uint8_t UvoLane;      // the module-7 port's lane speed code (4 10 Gb/s, 5 25, 7 100)
        uint8_t QorvSpeeds;   // the module-5 board's speed bits (0x04 10, 0x08 40, 0x20 25 Gb/s)
        uint32_t ACode;       // the link state's speed bits at each end, 0 without link
        uint32_t BCode;
    };
    const Case cases[] = {
        {"module 5 and module 3 share 10 Gb/s", Qorv, Pemra, 7, 0x0C, 0x20, 0x80},
        {"module 5 and module 7 share 10 Gb/s", Qorv, Uvo, 4, 0x0C, 0x20, UvoTenGigabitCode},
        {"module 5 and module 7 share 25 Gb/s", Qorv, Uvo, 5, 0x2C, QorvTwentyFiveGigabitCode, UvoTwentyFiveGigabitCode},
        {"10 and 40 Gb/s against 100 Gb/s", Qorv, Uvo, 7, 0x0C, 0, 0},
        {"module 7 at 10 Gb/s and module 0 at 1 Gb/s", Uvo, Fetru, 4, 0x0C, 0, 0},
        {"module 7 and module 3 share 10 Gb/s", Uvo, Pemra, 4, 0x0C, UvoTenGigabitCode, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start([&](sim::SimHost& Host) {
            sim::SimUvoDescription& uvo = Port(Host, Uvo.Address).Uvo;
            uvo.PortOptions[uvo.ActiveOption].Lanes[0] = c.UvoLane;
            Port(Host, Qorv.Address).Qorv.Link.Speeds = c.QorvSpeeds;
            ASSERT_TRUE(sim::SimWirePlug(Host, Port(Host, c.A.Address), c.B.Address));
        });
        KEL_ADAPTER_HANDLE a = Open(c.A);
        KEL_ADAPTER_HANDLE b = Open(c.B);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        LinkCode(b);  // a far end that never looked at its link advertises every speed
        EXPECT_EQ(LinkCode(a), c.ACode);
        EXPECT_EQ(LinkCode(b), c.BCode);
        EXPECT_EQ(LinkCode(a), c.ACode) << "the same at the next look";
        TearDown();
        SetUp();
    }
}

// The three link knobs act on module-5 and module-7 ports as on the others: the link comes
// up late after a restart, at another speed, or drops the number of times asked.
TEST_F(SimLinkPartnerTest, TheLinkKnobsActOnModules5And7)
{
    struct Row {
        PortRow Port;
        uint32_t Code;      // at the station's speed
        uint32_t Another;   // the speed code at 25 Gb/s
    };
    for (const Row& row : {Row{Qorv, 0x80, QorvTwentyFiveGigabitCode}, Row{Uvo, UvoHundredGigabitCode,
                                                                           UvoTwentyFiveGigabitCode}}) {
        SCOPED_TRACE(row.Port.Address);
        Start([&](sim::SimHost& Host) {
            sim::SimFunction& port = Port(Host, row.Port.Address);
            port.Wire.Station.Kind = sim::SimStationKind::Echo;
            port.Wire.LinkDrops = 1;
        });
        KEL_ADAPTER_HANDLE handle = Open(row.Port);
        ASSERT_NE(handle, nullptr);
        // link_drops=1: one short drop within a few seconds, then up for good.
        uint32_t downLooks = 0;
        uint32_t drops = 0;
        bool wasUp = LinkCode(handle) != 0;
        for (uint32_t look = 0; look < 300; look++) {
            Wait(10 * Millisecond);
            const bool up = LinkCode(handle) != 0;
            downLooks += up ? 0 : 1;
            drops += wasUp && !up ? 1 : 0;
            wasUp = up;
        }
        EXPECT_EQ(drops, 1u);
        EXPECT_GE(downLooks, 8u);
        EXPECT_LE(downLooks, 11u);
        EXPECT_TRUE(wasUp);
        EXPECT_EQ(Counter("wire.link.drops"), 1u);
        EXPECT_EQ(Port(Session().Host, row.Port.Address).Wire.LinkDrops, 0u);
        // link_speed: up at the knob's speed.
        EXPECT_EQ(LinkCode(handle), row.Code);
        Port(Session().Host, row.Port.Address).Wire.LinkSpeed = 25000;
        EXPECT_EQ(LinkCode(handle), row.Another);
        Port(Session().Host, row.Port.Address).Wire.LinkSpeed = 0;
        // link_up_delay_ms: down from the restart until the delay has passed.
        constexpr uint64_t Delay = 600000;
        Port(Session().Host, row.Port.Address).Wire.LinkUpDelayMs = Delay;
        const uint64_t before = Session().Host.VirtualNanoseconds;
        KelResetLink(handle, nullptr, nullptr);
        const uint64_t after = Session().Host.VirtualNanoseconds;
        ASSERT_LT(after - before, Delay * Millisecond);
        EXPECT_EQ(LinkCode(handle), 0u) << "the reset restarted the link";
        Wait(before + Delay * Millisecond - after - Millisecond);
        EXPECT_EQ(LinkCode(handle), 0u);
        Wait(after - before + 2 * Millisecond);
        EXPECT_EQ(LinkCode(handle), row.Code);
        EXPECT_GT(Counter("wire.link.delayed"), 0u);
        TearDown();
        SetUp();
    }
}

}  // namespace

namespace {

// A module-7 port sends by its link as the far end and the knobs see it: frames sent while
// the link-up delay holds it down, or during one of the knob's drops, are lost on the wire;
// the link going down and up again reaches the library as a link-status event while the
// events are not masked.
class SimLinkPartnerModule7Test : public SimLinkPartnerTest {
protected:
    KEL_ADAPTER_HANDLE OpenForFrames()
    {
        KEL_ADAPTER_HANDLE handle = Open(Uvo);
        if (handle != nullptr) {
            EXPECT_EQ(KelSetCurrentTxQueue(handle, 0), KEL_SUCCESS);
            EXPECT_EQ(KelSetTransmitUnit(handle, true), KEL_SUCCESS);
            EXPECT_EQ(KelSetReceiveUnit(handle, true), KEL_SUCCESS);
        }
        return handle;
    }
    // Sends Count broadcast frames; how many the wire lost.
    uint64_t SendLost(KEL_ADAPTER_HANDLE On, uint32_t Count)
    {
        std::vector<uint8_t> frame(128, 0x5A);
        std::fill(frame.begin(), frame.begin() + 6, 0xFF);
        const uint64_t before = Counter("wire.frames.lost");
        for (uint32_t i = 0; i < Count; i++) {
            EXPECT_EQ(KelTransmitData(On, frame.data(), static_cast<uint32_t>(frame.size()), nullptr), KEL_SUCCESS);
        }
        sim::SimWireDeliver(Session());
        return Counter("wire.frames.lost") - before;
    }
};

TEST_F(SimLinkPartnerModule7Test, FramesSentWhileTheLinkIsDownAreLost)
{
    struct Case {
        const char* Name;
        uint32_t DelayMs;
        uint32_t Drops;
        uint64_t WaitMs;  // after the link's reset
        bool Lost;
    };
    const Case cases[] = {
        {"link up", 0, 0, 200, false},
        {"within the link-up delay", 800, 0, 400, true},
        {"after the delay", 800, 0, 900, false},
        {"during a drop", 0, 1, 1050, true},
        {"after the drop", 0, 1, 1200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start([&](sim::SimHost& Host) {
            sim::SimFunction& port = Port(Host, Uvo.Address);
            port.Wire.Station.Kind = sim::SimStationKind::Echo;
            port.Wire.LinkUpDelayMs = c.DelayMs;
            port.Wire.LinkDrops = c.Drops;
        });
        KEL_ADAPTER_HANDLE handle = OpenForFrames();
        ASSERT_NE(handle, nullptr);
        const uint64_t before = Session().Host.VirtualNanoseconds;
        KelResetLink(handle, nullptr, nullptr);
        LinkCode(handle);  // the port looks at its link once after the reset
        const uint64_t spent = Session().Host.VirtualNanoseconds - before;
        ASSERT_LT(spent, c.WaitMs * Millisecond + 1);
        Wait(c.WaitMs * Millisecond - spent);
        EXPECT_EQ(SendLost(handle, 4), c.Lost ? 4u : 0u);
        TearDown();
        SetUp();
    }
}

// A drop of the link that came and went between two looks reaches the library of modules 5
// and 7 as one link-status event; module 7's stop masks its link events.
TEST_F(SimLinkPartnerTest, ADropRaisesOneLinkEventOnModules5And7)
{
    struct Case {
        const char* Name;
        PortRow Port;
        uint32_t Flags;  // module 7 on its admin queue: with the Tools queue in the registers no events are read
        bool Stopped;
        bool Event;
    };
    for (const Case c : {Case{"module 5", Qorv, QorvTxRxInit, false, true},
                         Case{"module 7", Uvo, TxRxInit, false, true},
                         Case{"module 7 stopped", Uvo, TxRxInit, true, false}}) {
        SCOPED_TRACE(c.Name);
        Start([&](sim::SimHost& Host) {
            sim::SimFunction& port = Port(Host, c.Port.Address);
            port.Wire.Station.Kind = sim::SimStationKind::Echo;
            port.Wire.LinkDrops = 1;
        });
        KEL_DEVICE_LOCATION location{};
        ASSERT_TRUE(qorvtest::ScanForFunction(c.Port.Bus, 0, &location));
        KEL_ADAPTER_HANDLE handle = nullptr;
        ASSERT_EQ(KelInitializeAdapter(location, nullptr, &handle, c.Flags), KEL_SUCCESS);
        Handles.push_back(handle);
        ASSERT_EQ(KelStartAdapter(handle), KEL_SUCCESS);
        ASSERT_NE(LinkCode(handle), 0u);  // asks for link-status events
        KelHasLinkChanged(handle);        // what the bring-up left
        EXPECT_FALSE(KelHasLinkChanged(handle)) << "nothing changed yet";
        if (c.Stopped) {
            ASSERT_EQ(KelStopAdapter(handle), KEL_SUCCESS);
        }
        Wait(1150 * Millisecond);
        EXPECT_EQ(KelHasLinkChanged(handle), c.Event) << "the drop came and went";
        EXPECT_FALSE(KelHasLinkChanged(handle)) << "one event a change";
        EXPECT_EQ(Counter("wire.link.drops"), 1u);
        TearDown();
        SetUp();
    }
}

}  // namespace

namespace {

// The engines' time-to-link test on a module-5 node: the link comes up after the knob's
// delay; a drop a second later reaches the test as a link-status event, and the time it
// reports is then that of the link's return after the drop.
class SimLinkTimeToLinkTest : public simtest::DiagNodeTest {};

TEST_F(SimLinkTimeToLinkTest, AModule5DropSeenByItsLinkEventRestartsTheCount)
{
    struct Case {
        uint32_t Drops;
        int32_t MinMs;
        int32_t MaxMs;
    };
    for (const Case c : {Case{0, 2500, 2700}, Case{1, 3500, 4300}}) {
        SCOPED_TRACE(c.Drops);
        StartHost(0, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Wire.Cable.clear();
                if (function.Address() == Qorv.Address) {
                    function.Wire.Station.Kind = sim::SimStationKind::Echo;
                    function.Wire.LinkUpDelayMs = 2500;
                    function.Wire.LinkDrops = c.Drops;
                }
            }
        });
        VEMB_ADAPTER_NODE* node = OpenNode(Qorv.Bus, 0, QorvTxRxInit);
        ASSERT_NE(node, nullptr);
        const uint64_t events = Counter("qorv.link.events");
        const int32_t milliseconds = VembTestTimeToLink(node, nullptr, 0);
        EXPECT_GE(milliseconds, c.MinMs);
        EXPECT_LE(milliseconds, c.MaxMs);
        EXPECT_EQ(Counter("wire.link.drops"), c.Drops);
        EXPECT_GT(Counter("qorv.link.events") - events, 0u);
        TearDown();  // the wire's memory of the port goes with the session
        SetUp();
    }
}

}  // namespace
}  // namespace sim_link_partner_test
