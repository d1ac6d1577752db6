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
#include "tests/unit/sim_adapter_fixture.h"

namespace {

constexpr uint32_t TxRxInit = 0x80000000;
constexpr uint32_t QorvTxRxInit = 0xF0001000;
constexpr uint32_t UvoTxRxInit = 0x80000800;
constexpr uint64_t Millisecond = 1000000;
constexpr KEL_STATUS NoLink = 0xC86A2008;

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

}  // namespace
