// The two tests that need something in a port's cage, run as a caller runs them through
// VembPerformDiagnosticTest on module-0 and module-3 ports of the mixed host: the external
// loopback wants its frame counts and a loopback plug, the network test a responder at the
// cable's far end. Without them each ends with its own status.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "kel/src/kelapi.h"
#include "sim/core/wire.h"
#include "sim/sim_host.h"
#include "tests/unit/diag_node_fixture.h"
#include "vemb/src/vembstatus.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtxrx.h"

namespace diag_cabling_test {
namespace {

constexpr uint32_t InitFlags = 0x80000000;
constexpr uint32_t ExternalLoopbackId = 8;
constexpr uint32_t NetworkId = 12;

struct CagedPort {
    const char* Name;
    uint8_t Bus;
    uint8_t Device;
    uint8_t Function;
};
// A port of each kind of external loopback: module 0's forced 10/100 and 1000 scripts
// (fespo, the older MAC 8 that skips 1000, jesko's four speeds), module 3's fibre, copper
// 10 Gb/s, first generation and newest model.
constexpr CagedPort Fespo{"fespo", 0x14, 0, 0};
constexpr CagedPort OlderGemra{"MAC 8", 0x2D, 0, 1};
constexpr CagedPort Jesko{"jesko", 0x1C, 0, 0};
constexpr CagedPort Pavil{"pavil", 0x12, 0, 0};
constexpr CagedPort Pemra{"Pemra", 0x13, 0, 0};
constexpr CagedPort Penko{"Penko", 0x1E, 0, 0};
constexpr CagedPort Pavek{"pavek", 0x20, 0, 0};
constexpr CagedPort Pesvo{"Pesvo", 0x18, 0, 0};
constexpr CagedPort PenkoEmX{"PenkoEM X", 0x1F, 0, 0};
constexpr CagedPort PenkoEmA{"PenkoEM A", 0x1F, 1, 0};
constexpr CagedPort EveryKind[] = {Fespo, OlderGemra, Jesko, Pavil, Pemra, Penko, Pavek, Pesvo, PenkoEmX, PenkoEmA};

// In the cage: nothing, a plug, a responder, a cable to another port, or (a module-3 fibre
// port) nothing at all, not even the module.
enum class Cage { Empty, Plug, Responder, CableToAnotherPort, NoModule };

class DiagCablingTest : public simtest::DiagNodeTest {
protected:
    // The host with At's cage filled as asked.
    VEMB_ADAPTER_NODE* Start(const CagedPort& At, Cage With)
    {
        StartHost(0, [&](sim::SimHost& Host) {
            sim::SimFunction* port = nullptr;
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == At.Bus && function.Device == At.Device && function.Function == At.Function) {
                    port = &function;
                }
            }
            ASSERT_NE(port, nullptr) << At.Name;
            switch (With) {
            case Cage::Empty: break;
            case Cage::Plug: port->Wire.Station.Kind = sim::SimStationKind::Plug; break;
            case Cage::Responder: port->Wire.Station.Kind = sim::SimStationKind::Echo; break;
            case Cage::CableToAnotherPort: {
                // The cabled pavil port's peer runs no responder and sends nothing back.
                ASSERT_TRUE(sim::SimWirePlug(Host, *port, "0000:13:00.0"));
                break;
            }
            case Cage::NoModule:
                port->Tolva.Present = true;
                port->Tolva.Module = "absent";
                break;
            }
        });
        std::array<KEL_DEVICE_LOCATION, 64> scanned{};
        uint32_t count = static_cast<uint32_t>(scanned.size());
        EXPECT_EQ(KelScanPciBus(scanned.data(), &count), KEL_SUCCESS);
        for (uint32_t index = 0; index < count; index++) {
            const KEL_DEVICE_LOCATION& location = scanned[index];
            if (location.Bus == At.Bus && KelLocationDevice(location) == At.Device &&
                KelLocationFunction(location) == At.Function) {
                return OpenNodeAt(location, InitFlags);
            }
        }
        ADD_FAILURE() << At.Name << " not found";
        return nullptr;
    }
    static bool Lists(VEMB_ADAPTER_NODE* Node, uint32_t Id)
    {
        std::vector<uint32_t> ids(VEMB_TEST_ID_COUNT + 1);
        uint32_t count = VEMB_TEST_ID_COUNT;
        EXPECT_EQ(VembGetSupportedTests(Node, &count, ids.data(), 0, 0), KEL_SUCCESS);
        ids.resize(count);
        return std::find(ids.begin(), ids.end(), Id) != ids.end();
    }
};

// Every count at 50 frames: each family runs the speeds it offers.
VEMB_EXTERNAL_LOOPBACK_PARAMETERS EveryCount()
{
    VEMB_EXTERNAL_LOOPBACK_PARAMETERS counts{};
    for (uint32_t& count : counts.PacketCount) {
        count = 50;
    }
    return counts;
}

// With a plug and its counts, the external loopback passes on every kind of port; without
// the counts it fails before it starts; an empty cage gives back nothing, on every module-3
// port too (whose registers tell the wire they loop externally), and neither does a cable
// to another port.
TEST_F(DiagCablingTest, ExternalLoopbackPassesThroughAPlugWithItsCounts)
{
    struct Case {
        CagedPort At;
        Cage With;
        bool Counts;
        KEL_STATUS Expected;
        const char* Text;
    };
    std::vector<Case> cases;
    for (const CagedPort& at : EveryKind) {
        cases.push_back({at, Cage::Plug, true, KEL_SUCCESS, ""});
    }
    cases.push_back({Fespo, Cage::Plug, false, VEMB_STATUS_LOOPBACK_FAILED, "untouched"});
    cases.push_back({Pavil, Cage::Plug, false, VEMB_STATUS_LOOPBACK_FAILED, "untouched"});
    cases.push_back({Fespo, Cage::Empty, true, VEMB_STATUS_PACKET_NOT_RECEIVED,
                     "External Loopback Test failed loopback at 10Mbps.\n"});
    cases.push_back({Pavil, Cage::CableToAnotherPort, true, VEMB_STATUS_PACKET_NOT_RECEIVED,
                     "External Loopback Test failed loopback at 1000Mbps.\n"});
    // Each fails at its first speed: the fibre ports at 1 Gb/s, the others at 10 Gb/s.
    const char* const AtOneGigabit = "External Loopback Test failed loopback at 1000Mbps.\n";
    const char* const AtTenGigabit = "External Loopback Test failed loopback at 10000Mbps.\n";
    for (const auto& [at, text] : {std::pair{Pavil, AtOneGigabit}, {Pemra, AtTenGigabit}, {Penko, AtTenGigabit},
                                   {Pavek, AtTenGigabit}, {Pesvo, AtTenGigabit}, {PenkoEmX, AtOneGigabit},
                                   {PenkoEmA, AtTenGigabit}}) {
        cases.push_back({at, Cage::Empty, true, VEMB_STATUS_PACKET_NOT_RECEIVED, text});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.At.Name) + (c.With == Cage::Plug ? " plugged" : " not plugged") +
                     (c.Counts ? "" : ", no counts"));
        VEMB_ADAPTER_NODE* node = Start(c.At, c.With);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(Lists(node, ExternalLoopbackId));
        VEMB_EXTERNAL_LOOPBACK_PARAMETERS counts = EveryCount();
        char text[80] = "untouched";
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, ExternalLoopbackId, &result, c.Counts ? &counts : nullptr,
                                            text),
                  c.Expected);
        EXPECT_STREQ(text, c.Text);
        if (c.Expected == KEL_SUCCESS) {
            EXPECT_EQ(node->TestStatistics.PacketsSent, 50u) << "the last speed's frames";
            EXPECT_EQ(node->TestStatistics.PacketsReceived, 50u);
        }
        CloseNodes();
        StopHost();
    }
}

// The network test finds the responder at the cable's far end and moves its frames on
// both families; with nothing there it ends with "Responder was not found" on both.
TEST_F(DiagCablingTest, NetworkTestNeedsAResponderAtTheFarEnd)
{
    struct Case {
        CagedPort At;
        Cage With;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {Fespo, Cage::Responder, KEL_SUCCESS},
        {Jesko, Cage::Responder, KEL_SUCCESS},
        {Pavil, Cage::Responder, KEL_SUCCESS},
        {Pesvo, Cage::Responder, KEL_SUCCESS},
        {Fespo, Cage::Empty, VEMB_STATUS_RESPONDER_NOT_FOUND},
        {Pavil, Cage::Empty, VEMB_STATUS_RESPONDER_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.At.Name) + (c.With == Cage::Responder ? " with a responder" : " alone"));
        VEMB_ADAPTER_NODE* node = Start(c.At, c.With);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(Lists(node, NetworkId));
        const uint64_t echoed = Session().Counters["station.echo.echoed"];
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, NetworkId, &result, nullptr, nullptr), c.Expected);
        if (c.Expected == KEL_SUCCESS) {
            EXPECT_EQ(node->TestStatistics.PacketsSent, 5000u);
            EXPECT_EQ(node->TestStatistics.PacketsReceived, 5000u);
            EXPECT_EQ(Session().Counters["station.echo.echoed"] - echoed, 5000u + 1) << "and the search's first frame";
        }
        CloseNodes();
        StopHost();
    }
}

// A fibre port links once its cage holds a module, wherever the board wires the pin that
// tells the module is there (pavil pin 2, the embedded boards pin 0); without the module
// the link test fails.
TEST_F(DiagCablingTest, LinkTestFindsTheLinkOfEveryGeneration)
{
    constexpr uint32_t LinkId = 11;
    struct Case {
        CagedPort At;
        Cage With;
        KEL_STATUS Expected;
    };
    std::vector<Case> cases;
    for (const CagedPort& at : EveryKind) {
        cases.push_back({at, Cage::Empty, KEL_SUCCESS});
    }
    cases.push_back({Pavil, Cage::NoModule, VEMB_STATUS_LINK_TEST_FAILED});
    cases.push_back({PenkoEmX, Cage::NoModule, VEMB_STATUS_LINK_TEST_FAILED});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.At.Name) + (c.With == Cage::NoModule ? " without its module" : ""));
        VEMB_ADAPTER_NODE* node = Start(c.At, c.With);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(Lists(node, LinkId));
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, LinkId, &result, nullptr, nullptr), c.Expected);
        CloseNodes();
        StopHost();
    }
}

}  // namespace
}  // namespace diag_cabling_test
