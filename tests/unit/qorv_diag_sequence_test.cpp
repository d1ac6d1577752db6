// Module 5's listed tests as a caller runs them on the diag host: a port's whole list in list
// order on one node, then each test alone on a fresh host, with the same answers; and the
// leftovers that once made a test fail after another, each shown with what it broke.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "sim/sim_host.h"
#include "tests/unit/qorv_diag_host_fixture.h"
#include "vemb/src/vembstatus.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtxrx.h"

namespace qorv_diag_sequence_test {
namespace {

using namespace qorvdiagtest;

constexpr uint32_t TestFifo = 2;
constexpr uint32_t TestMacLoopback = 5;
constexpr uint32_t TestPhyLoopback = 6;
constexpr uint32_t TestExternalLoopback = 8;
constexpr uint32_t TestNetwork = 12;
constexpr uint32_t TestRxChecksum = 21;
constexpr uint32_t TestVlan = 22;
constexpr uint32_t TestCovlu = 23;
constexpr uint32_t TestRxFilters = 31;
constexpr uint32_t TestRss = 41;
constexpr uint32_t TestWakeUp = 46;
constexpr uint32_t TestSwitchLoopback = 56;
constexpr uint32_t TestNvgreFiltering = 57;
constexpr uint32_t TestPortVlan = 66;

// With the admin-queue flag: the module's own queue instead of the Tools queue.
constexpr uint32_t AdminQueueInitFlags = 0xF0000000;
constexpr uint32_t TransmitReceiveOnly = 0x80000000;

struct Port {
    uint8_t Bus;
    uint8_t Function;
};
// Every module-5 port of the diag host.
constexpr Port DiagPorts[] = {
    {Bus1589, 0}, {Bus1589, 1}, {Bus158A, 0}, {Bus158A, 1}, {Bus1572, 0}, {Bus1572, 1},
    {Bus1572, 2}, {Bus1572, 3}, {Bus37D1, 0}, {Bus37D1, 1}, {Bus0DD2, 0}, {Bus0DD2, 1},
};

bool IsModule5Bus(uint8_t Bus)
{
    return std::any_of(std::begin(DiagPorts), std::end(DiagPorts), [&](const Port& P) { return P.Bus == Bus; });
}

// The diag host leaves the cages of some module-5 ports without cable or station: they hold
// a loopback plug, which sends back whatever the port sends.
void PlugTheEmptyCages(sim::SimHost& Host)
{
    for (sim::SimFunction& function : Host.Functions) {
        if (IsModule5Bus(function.Bus) && function.Wire.Cable.empty() &&
            function.Wire.Station.Kind == sim::SimStationKind::None) {
            function.Wire.Station.Kind = sim::SimStationKind::Plug;
        }
    }
}

// The diag host with the port's board alone (its cables join ports of one board, so the
// board sees what it sees among the others), plugs in place and the port changed as asked.
std::function<void(sim::SimHost&)> OnPort(const Port& At, const std::function<void(sim::SimFunction&)>& Change)
{
    return [=](sim::SimHost& Host) {
        std::erase_if(Host.Functions, [&](const sim::SimFunction& Function) { return Function.Bus != At.Bus; });
        PlugTheEmptyCages(Host);
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == At.Bus && function.Function == At.Function) {
                Change(function);
            }
        }
    };
}

std::vector<uint32_t> Listed(VEMB_ADAPTER_NODE* Node)
{
    std::vector<uint32_t> ids(VEMB_TEST_ID_COUNT + 1);
    uint32_t count = VEMB_TEST_ID_COUNT;
    EXPECT_EQ(VembGetSupportedTests(Node, &count, ids.data(), 0, 0), KEL_SUCCESS);
    ids.resize(std::min<uint32_t>(count, VEMB_TEST_ID_COUNT));
    return ids;
}

// A test as a caller runs it: default options, and for the external loopback one frame at
// each speed, the least that still verifies a frame.
KEL_STATUS RunTest(VEMB_ADAPTER_NODE* Node, uint32_t Id)
{
    VEMB_EXTERNAL_LOOPBACK_PARAMETERS counts{};
    std::fill(std::begin(counts.PacketCount), std::end(counts.PacketCount), 1u);
    char text[80] = {};
    uint32_t result = 0;
    return VembPerformDiagnosticTest(Node, nullptr, 0, Id, &result, Id == TestExternalLoopback ? &counts : nullptr,
                                     text);
}

std::string Named(uint32_t Id) { return std::to_string(Id) + " \"" + VembGetTestName(Id) + "\""; }

// Each run on a fresh host of the port's board.
class QorvDiagRunTest : public QorvDiagHostTest {
protected:
    VEMB_ADAPTER_NODE* OpenFresh(const Port& At, uint32_t InitFlags = AllInitFlags,
                                 const std::function<void(sim::SimFunction&)>& Change = [](sim::SimFunction&) {})
    {
        StartFreshDiag(OnPort(At, Change));
        return Open(At.Bus, At.Function, InitFlags);
    }
};

class QorvDiagSequenceTest : public QorvDiagRunTest, public testing::WithParamInterface<Port> {};

// The port's whole list in list order on one node, with the flags of the family's own
// example list; then each test alone. Every answer in the list is the one it gives alone,
// whatever it is: nothing a test leaves, passed or failed, changes the next one's.
TEST_P(QorvDiagSequenceTest, EveryListedTestAnswersInListOrderAsItDoesAlone)
{
    const Port port = GetParam();
    VEMB_ADAPTER_NODE* node = OpenFresh(port);
    ASSERT_NE(node, nullptr);
    const std::vector<uint32_t> ids = Listed(node);
    ASSERT_FALSE(ids.empty());
    std::vector<KEL_STATUS> inOrder;
    for (uint32_t id : ids) {
        inOrder.push_back(RunTest(node, id));
    }
    // The first test of the list ran on a fresh host already.
    for (size_t index = 1; index < ids.size(); index++) {
        SCOPED_TRACE(testing::Message() << "test " << Named(ids[index]) << " after " << Named(ids[index - 1]));
        node = OpenFresh(port);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(RunTest(node, ids[index]), inOrder[index]) << std::hex << "alone, then in the list";
    }
}

INSTANTIATE_TEST_SUITE_P(DiagHost, QorvDiagSequenceTest, testing::ValuesIn(DiagPorts),
                         [](const testing::TestParamInfo<Port>& Info) {
                             char name[16];
                             std::snprintf(name, sizeof(name), "Bus%02XPf%u", Info.param.Bus, Info.param.Function);
                             return std::string(name);
                         });

class QorvDiagLeftoversTest : public QorvDiagRunTest {};

// The port VLAN test turned all three promiscuous modes on at its end, where only the
// link-reset flag starts a port in them: unicast promiscuity let the VLAN test's frames of
// disabled VLANs in. Now the port keeps the modes it started in, broadcast as well.
TEST_F(QorvDiagLeftoversTest, ThePortVlanTestLeavesThePromiscuousModesItFound)
{
    VEMB_ADAPTER_NODE* node = OpenFresh({Bus158A, 0}, AdminQueueInitFlags);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(RunTest(node, TestPortVlan), KEL_SUCCESS);
    EXPECT_EQ(RunTest(node, TestVlan), KEL_SUCCESS) << "no frame of a disabled VLAN received";
    EXPECT_EQ(RunTest(node, TestWakeUp), KEL_SUCCESS) << "the broadcast wake-up frame still taken";
}

// The receive checksum test switches the promiscuous modes off, broadcast too, and did not
// put them back: the wake-up test's broadcast frame was then filtered. Whether the test
// fails on a lost frame or on what the board answers, the wake-up test passes after it.
TEST_F(QorvDiagLeftoversTest, AFailedReceiveChecksumTestLeavesTheWakeUpFrameItsWay)
{
    struct Case {
        const char* Name;
        uint32_t DropFrame;
    };
    const Case cases[] = {{"its first frame lost", 1}, {"as the board answers", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node =
            OpenFresh({Bus1572, 0}, AllInitFlags, [&](sim::SimFunction& F) { F.Wire.DropFrame = c.DropFrame; });
        ASSERT_NE(node, nullptr);
        const KEL_STATUS checksum = RunTest(node, TestRxChecksum);
        if (c.DropFrame != 0) {
            EXPECT_EQ(checksum, VEMB_STATUS_PACKET_NOT_RECEIVED);
        }
        EXPECT_EQ(RunTest(node, TestWakeUp), KEL_SUCCESS);
    }
}

// A VXLAN offload test that failed left its UDP tunnel in the adapter, which then refused
// the next VXLAN test's own (0xC86B7024). After a failure by a lost frame the test runs
// again as it runs on a fresh host.
TEST_F(QorvDiagLeftoversTest, AFailedVxlanOffloadTestTakesItsTunnelOff)
{
    constexpr uint32_t TestVxlanOffload = 60;
    constexpr uint32_t TestVxlanFiltering = 59;
    const Port port{Bus1572, 0};
    VEMB_ADAPTER_NODE* node = OpenFresh(port);
    ASSERT_NE(node, nullptr);
    const KEL_STATUS offload = RunTest(node, TestVxlanOffload);
    node = OpenFresh(port);
    ASSERT_NE(node, nullptr);
    const KEL_STATUS filtering = RunTest(node, TestVxlanFiltering);

    node = OpenFresh(port, AllInitFlags, [](sim::SimFunction& F) { F.Wire.DropFrame = 1; });
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(RunTest(node, TestVxlanOffload), VEMB_STATUS_PACKET_NOT_RECEIVED);
    EXPECT_EQ(RunTest(node, TestVxlanOffload), offload) << std::hex;
    EXPECT_EQ(RunTest(node, TestVxlanFiltering), filtering) << std::hex;
}

// The 1 GbE port's external loopback goes on by a firmware command; the port read it back
// from its PHY, which did not show it, and so never took it off: the network test then
// lost its frames to the loop, although the echo station stands at the cable's end.
TEST_F(QorvDiagLeftoversTest, TheExternalLoopbackOfThe1GbEPortComesOffAgain)
{
    VEMB_ADAPTER_NODE* node = OpenFresh({Bus37D1, 0});
    ASSERT_NE(node, nullptr);
    for (uint32_t id : {TestExternalLoopback, TestNetwork, TestExternalLoopback, TestNetwork}) {
        SCOPED_TRACE(Named(id));
        EXPECT_EQ(RunTest(node, id), KEL_SUCCESS);
    }
}

// PF 1 and above: the stop cleared the enable registers of the PF's queues counted from 0
// while the queues were enabled at their absolute numbers, so they stayed on across the
// reset between two runs and the second run lost its frames (a second external loopback
// speed timed out, a second MAC loopback missed its frame). Both runs pass on every PF.
TEST_F(QorvDiagLeftoversTest, PfOneAndAboveRunTwoLoopbacksInARow)
{
    struct Case {
        Port At;
        uint32_t Id;
    };
    const Case cases[] = {
        {{Bus158A, 1}, TestExternalLoopback},  // cabled to PF 0 on the host: a plug here instead
        {{Bus1572, 3}, TestExternalLoopback},
        {{Bus1572, 1}, TestMacLoopback},
        {{Bus1572, 0}, TestExternalLoopback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned{c.At.Bus} << "." << unsigned{c.At.Function} << " "
                                        << Named(c.Id));
        VEMB_ADAPTER_NODE* node = OpenFresh(c.At, AllInitFlags, [](sim::SimFunction& F) {
            F.Wire.Cable.clear();
            F.Wire.Station.Kind = sim::SimStationKind::Plug;
        });
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(RunTest(node, c.Id), KEL_SUCCESS);
        EXPECT_EQ(RunTest(node, c.Id), KEL_SUCCESS) << "the second run";
    }
}

// The 10GBASE-T board checks its PHY loopback in the MAC's link state of the port; PF 1's
// register sits at its own port's index, which the board did not answer, so the loopback
// was taken off again and only a plug brought the frames back. With the cage empty, a
// pass means the PHY looped them.
TEST_F(QorvDiagLeftoversTest, ThePhyLoopbackLoopsInThePhyOnBothPorts)
{
    for (uint8_t function : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "PF " << unsigned{function});
        VEMB_ADAPTER_NODE* node = OpenFresh({Bus1589, function}, AllInitFlags, [](sim::SimFunction& F) {
            F.Wire.Station.Kind = sim::SimStationKind::None;
            F.Wire.Unplugged = true;
        });
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(RunTest(node, TestPhyLoopback), KEL_SUCCESS);
        EXPECT_EQ(node->TestStatistics.VerificationErrors, 0u);
        EXPECT_EQ(Counter("wire.frames.lost"), 0u);
    }
}

// Without the admin-queue flag module 5 speaks through the Tools queue, which the firmware
// serves only while it is held: the start, VSI, filter and loopback commands outside a
// hold timed out, and on the second MAC type the switch's SEIDs were never read. Each test
// answers with the family's example flags as with the admin-queue flag.
TEST_F(QorvDiagLeftoversTest, ToolsQueueModeAnswersAsTheAdminQueueFlagDoes)
{
    struct Case {
        Port At;
        uint32_t Id;
    };
    const Case cases[] = {
        {{Bus37D1, 0}, TestSwitchLoopback}, {{Bus37D1, 0}, TestVlan},    {{Bus158A, 0}, TestWakeUp},
        {{Bus158A, 0}, TestNvgreFiltering}, {{Bus158A, 0}, TestCovlu},   {{Bus158A, 0}, TestRss},
        {{Bus1589, 0}, TestPhyLoopback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned{c.At.Bus} << "." << unsigned{c.At.Function} << " "
                                        << Named(c.Id));
        VEMB_ADAPTER_NODE* node = OpenFresh(c.At, AdminQueueInitFlags);
        ASSERT_NE(node, nullptr);
        const KEL_STATUS withAdminQueue = RunTest(node, c.Id);
        node = OpenFresh(c.At, AllInitFlags);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(RunTest(node, c.Id), withAdminQueue) << std::hex;
    }
}

// Two listed tests whose Parts leave them no way to pass: the receive filter test needs the
// transmit descriptor type, a slot module 5 does not fill; the FIFO test is listed with
// transmit and receive alone but finds the PF's port in the Shadow RAM.
TEST_F(QorvDiagLeftoversTest, TwoListedTestsFailByTheirParts)
{
    VEMB_ADAPTER_NODE* node = OpenFresh({Bus1572, 0});
    ASSERT_NE(node, nullptr);
    const std::vector<uint32_t> ids = Listed(node);
    ASSERT_NE(std::find(ids.begin(), ids.end(), TestRxFilters), ids.end());
    EXPECT_EQ(KelSetTxDescriptorType(node->AdapterHandle, 0), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(RunTest(node, TestRxFilters), VEMB_STATUS_HW_CONFIGURATION);

    node = OpenFresh({Bus158A, 0}, TransmitReceiveOnly);
    ASSERT_NE(node, nullptr);
    const std::vector<uint32_t> fifo = Listed(node);
    ASSERT_NE(std::find(fifo.begin(), fifo.end(), TestFifo), fifo.end());
    EXPECT_EQ(RunTest(node, TestFifo), VEMB_STATUS_FIFO_TEST_FAILED);
}

}  // namespace
}  // namespace qorv_diag_sequence_test
