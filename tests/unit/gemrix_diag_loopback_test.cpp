// Module 0's loopback engine on the simulated host: how many times it restarts the
// adapter after a missing frame for a given frame count, the loopbacks of the generations
// whose boards the host has only as retyped ones (bojil, jarli, trub, trubo), the chipset
// LANs' loopback in their interconnect, the preconfigured loopbacks, the oldest register
// layout's rings and the early ends.
#include "tests/unit/gemrix_diag_fixture.h"

#include <algorithm>
#include <string>

#include "kel/src/kelregisters.h"
#include "tests/unit/gemrix_log_capture.h"
#include "vemb/src/gemrix_d.h"

namespace gemrix_diag_loopback_test {
namespace {

using namespace gemrixdiagtest;

constexpr uint32_t MacLoopback = 1;
constexpr uint32_t PhyLoopback = 2;
constexpr KEL_STATUS NotReceived = 0xC86B7014;
constexpr const char* Restarted = "_VembGemrixLoopback resetting and continuing.";
constexpr uint8_t BohakBus = 0x2C;

VEMB_TXRX_PARAMETERS Frames(uint64_t Count)
{
    VEMB_TXRX_PARAMETERS p{};
    p.PacketsToSend = Count;
    p.PacketSize = 200;
    p.PacketFormat = 0xFF020001;
    p.ClearStatsCounts = 1;
    p.VerifyReceiveData = 1;
    p.PacketVerifyPercentage = 100;
    p.DiagTestMaxMissingPackets = 10;
    return p;
}

size_t Restarts(const gemrixtest::LogCapture& Log)
{
    return static_cast<size_t>(std::count_if(Log.Lines.begin(), Log.Lines.end(), [](const std::string& Line) {
        return Line.find(Restarted) != std::string::npos;
    }));
}

class GemrixDiagLoopbackTest : public GemrixDiagTest {};

// Every frame is lost inside the port's MAC loopback: the engine restarts the
// adapter once per 5000 frames asked for (at least once), fewer when the missing-frame
// limit is reached first, and ends with the missing frame's status.
TEST_F(GemrixDiagLoopbackTest, RestartBudgetsFollowTheFrameCount)
{
    struct Case {
        uint64_t Frames;
        uint32_t MaxMissing;
        size_t Restarts;
    };
    const Case cases[] = {
        {5000, 10, 1}, {4999, 10, 1}, {15000, 10, 3}, {19999, 10, 3}, {20000, 10, 4}, {20000, 1, 2},
    };
    Start(FespoBus, [](sim::SimFunction&) {});
    VEMB_ADAPTER_NODE* node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Frames);
        SCOPED_TRACE(c.MaxMissing);
        LiveKnobs(FespoBus).GemraLoopbackLost = true;
        VEMB_TXRX_PARAMETERS p = Frames(c.Frames);
        p.DiagTestMaxMissingPackets = c.MaxMissing;
        uint32_t stop = 0;
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x100000);
        EXPECT_EQ(node->FamilyFunctions.VembTestLoopback(node, &p, nullptr, 0, nullptr, &stop, MacLoopback),
                  NotReceived);
        EXPECT_EQ(Restarts(log), c.Restarts);
        EXPECT_LT(node->TestStatistics.PacketsSent, 10u) << "no frame came back";
    }
}

// The generations the host has as retyped boards: bojil (MAC 6) has no MAC loopback and
// runs its PHY loopback; jarli (71) at revision 0 sends fixed 1024-byte frames from queue 0
// in both. A lost frame costs each one restart.
TEST_F(GemrixDiagLoopbackTest, LoopbacksOfTheRetypedGenerations)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        uint32_t Mac;
        bool MacLoopback;
    };
    const Case cases[] = {
        {"bojil", BohakBus, 0x1008, 6, false},
        {"jarli", JarkoBus, 0x1532, 71, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Bus, [&](sim::SimFunction& F) {
            F.DeviceId = c.DeviceId;
            F.Revision = c.Mac == 71 ? 0 : F.Revision;
        });
        VEMB_ADAPTER_NODE* node = Open(c.Bus);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(KelGetMacType(node->AdapterHandle), c.Mac);
        EXPECT_EQ(node->FamilyFunctions.VembTestMacLoopback != nullptr, c.MacLoopback);
        uint32_t stop = 0;
        if (c.MacLoopback) {
            EXPECT_EQ(VembTestMacLoopback(node, nullptr, 0, nullptr, &stop, Frames(20)), KEL_SUCCESS);
            EXPECT_EQ(node->TestStatistics.PacketsSent, 20u);
        }
        EXPECT_EQ(VembTestPhyLoopback(node, nullptr, 0, nullptr, &stop, Frames(20)), KEL_SUCCESS);
        EXPECT_EQ(node->TestStatistics.PacketsSent, 20u);
        LiveKnobs(c.Bus).GemraLoopbackLost = true;
        VEMB_TXRX_PARAMETERS p = Frames(5000);
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x100000);
        const uint32_t mode = c.MacLoopback ? MacLoopback : PhyLoopback;
        EXPECT_EQ(node->FamilyFunctions.VembTestLoopback(node, &p, nullptr, 0, nullptr, &stop, mode), NotReceived);
        EXPECT_EQ(Restarts(log), 1u);
        CloseNodes();
        StopHost();
    }
}

// The chipset LANs loop their MAC loopback back inside the MAC-PHY interconnect and read
// the loopback they are in from it, so leaving the loopback takes the interconnect out of
// it too. Both loopbacks pass on trub with either PHY, trubo and drel, a PHY loopback
// after the MAC loopback too, and a frame lost in either costs one restart per 5000
// frames asked for (four for 20000), the PHY loopback's runs right after the MAC's.
TEST_F(GemrixDiagLoopbackTest, ChipsetLanLoopbacksThroughTheInterconnect)
{
    constexpr uint8_t SkelBus = 0x22;  // the board whose flash controller trub's generations use
    constexpr uint8_t DrelBus = 0x19;
    constexpr uint32_t PhyResetAllowed = 0x10000000;
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        uint32_t Mac;
    };
    const Case cases[] = {
        {"trub giske", SkelBus, 0x10EA, 53},
        {"trub gipru", SkelBus, 0x10EB, 53},
        {"trubo givon", SkelBus, 0x1502, 54},
        {"drel", DrelBus, 0x15B7, 57},
    };
    struct Lost {
        uint64_t Frames;
        size_t Restarts;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Bus, [&](sim::SimFunction& F) { F.DeviceId = c.DeviceId; });
        VEMB_ADAPTER_NODE* node = Open(c.Bus, TransmitReceive | PhyResetAllowed);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(KelGetMacType(node->AdapterHandle), c.Mac);
        uint32_t stop = 0;
        for (const auto loopback : {VembTestMacLoopback, VembTestPhyLoopback, VembTestMacLoopback}) {
            EXPECT_EQ(loopback(node, nullptr, 0, nullptr, &stop, Frames(20000)), KEL_SUCCESS);
            EXPECT_EQ(node->TestStatistics.PacketsSent, 20000u);
            EXPECT_EQ(node->TestStatistics.PacketsReceived, 20000u);
        }
        LiveKnobs(c.Bus).GemraLoopbackLost = true;
        for (const uint32_t mode : {MacLoopback, PhyLoopback}) {
            for (const Lost& lost : {Lost{20000, 4}, Lost{5000, 1}}) {
                SCOPED_TRACE(mode);
                SCOPED_TRACE(lost.Frames);
                VEMB_TXRX_PARAMETERS p = Frames(lost.Frames);
                gemrixtest::LogCapture log;
                KelSetDebugMask(0x100000);
                EXPECT_EQ(node->FamilyFunctions.VembTestLoopback(node, &p, nullptr, 0, nullptr, &stop, mode),
                          NotReceived);
                EXPECT_EQ(Restarts(log), lost.Restarts);
            }
        }
        CloseNodes();
        StopHost();
    }
}

// The preconfigured loopbacks: trub's generations run one pass of their own (MAC or PHY
// loopback); the others above MAC 10 run two, the receive packet buffer at its minimum and
// then its maximum, and up to MAC 63 put the buffer split back; a run that is not extended
// logs that it has no Covlu test.
TEST_F(GemrixDiagLoopbackTest, PreconfiguredLoopbackPasses)
{
    constexpr uint8_t SkelBus = 0x22;
    constexpr uint32_t PhyResetAllowed = 0x10000000;
    using Entry = KEL_STATUS (*)(VEMB_ADAPTER_NODE*, uint32_t*);
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;  // 0: the board's own
        Entry Run;
        bool Trub;
        bool Covlu;  // "Covlu test not supported" is logged (trub's own pass never logs it)
    };
    const Case cases[] = {
        {"trub MAC", SkelBus, 0x10EA, VembTestPreconfiguredMacLoopback, true, false},
        {"trubo PHY", SkelBus, 0x1502, VembTestPreconfiguredPhyLoopback, true, false},
        {"hemdozesmer MAC", HemdozesmerBus, 0, VembTestPreconfiguredMacLoopback, false, true},
        {"fespo PHY", FespoBus, 0, VembTestPreconfiguredPhyLoopback, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Bus, [&](sim::SimFunction& F) { F.DeviceId = c.DeviceId != 0 ? c.DeviceId : F.DeviceId; });
        VEMB_ADAPTER_NODE* node = Open(c.Bus, TransmitReceive | PhyResetAllowed);
        ASSERT_NE(node, nullptr);
        uint32_t pba = 0;
        ASSERT_EQ(KelReadMacRegister32(node->AdapterHandle, 0x1000, &pba), KEL_SUCCESS);
        uint32_t stop = 0;
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x100000);
        EXPECT_EQ(c.Run(node, &stop), KEL_SUCCESS);
        EXPECT_EQ(log.Logged("_VembTrubPerformPreconfiguredLoopbackTest"), c.Trub);
        EXPECT_EQ(log.Logged("Setting PBA to min for RX"), !c.Trub);
        EXPECT_EQ(log.Logged("Setting PBA to max for RX"), !c.Trub);
        EXPECT_EQ(log.Logged("Covlu test not supported"), c.Covlu);
        EXPECT_GE(node->TestStatistics.PacketsSent, 50000u);
        uint32_t after = 0;
        ASSERT_EQ(KelReadMacRegister32(node->AdapterHandle, 0x1000, &after), KEL_SUCCESS);
        if (!c.Trub && KelGetMacType(node->AdapterHandle) <= 63) {
            EXPECT_EQ(after, pba) << "the buffer split is put back";
        }
        CloseNodes();
        StopHost();
    }
}

// Bogun (MAC 1) keeps its rings and receive addresses where the oldest register layout
// puts them (its transmit head and tail at 0x0430/0x0438): each loopback a caller starts
// by its test id with the default options sends its frames through those rings and
// passes, and the station address stands in receive address 0's legacy place (0x5400
// moves to 0x0040).
TEST_F(GemrixDiagLoopbackTest, OldestLayoutLoopbacksPassByTestId)
{
    constexpr uint8_t BogunBus = 0x2B;
    Start(BogunBus);
    VEMB_ADAPTER_NODE* node = Open(BogunBus);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(KelGetMacType(node->AdapterHandle), 1u);
    struct Case {
        uint32_t Id;
        const char* Name;
    };
    for (const Case& c : {Case{5, "MAC Loopback"}, Case{6, "PHY Loopback"}, Case{17, "Loopback"},
                          Case{18, "Extended Loopback"}}) {
        SCOPED_TRACE(c.Name);
        node->TestStatistics.PacketsSent = 0;
        EXPECT_EQ(Run(node, c.Id), KEL_SUCCESS);
        EXPECT_GT(node->TestStatistics.PacketsSent, 0u);
    }
    // The loopbacks read the station address into the node.
    uint32_t low = 0;
    uint32_t high = 0;
    ASSERT_EQ(KelReadMacRegister32(node->AdapterHandle, 0x5400, &low), KEL_SUCCESS);
    ASSERT_EQ(KelReadMacRegister32(node->AdapterHandle, 0x0044, &high), KEL_SUCCESS);  // the array's next dword
    const uint8_t* station = VembGetAdapterMacAddress(node);
    ASSERT_NE(station, nullptr);
    EXPECT_EQ(low, uint32_t{station[0]} | station[1] << 8 | station[2] << 16 | uint32_t{station[3]} << 24);
    EXPECT_EQ(high, 0x80000000u | station[4] | station[5] << 8);
}

// The verdicts that end a loopback early: no frame asked for is a run that sent nothing; a
// stopped external loopback is the operator's termination, with its line in the caller's
// message.
TEST_F(GemrixDiagLoopbackTest, EarlyEndsAndTheirStatuses)
{
    constexpr KEL_STATUS NothingSent = 0xC86B701C;
    constexpr KEL_STATUS OperatorTermination = 0x486B6004;
    Start(FespoBus, [](sim::SimFunction&) {});
    VEMB_ADAPTER_NODE* node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    uint32_t stop = 0;
    VEMB_TXRX_PARAMETERS none = Frames(0);
    EXPECT_EQ(node->FamilyFunctions.VembTestLoopback(node, &none, nullptr, 0, nullptr, &stop, MacLoopback),
              NothingSent);

    uint32_t counts[3] = {0, 0, 50};
    char message[100] = "old";
    stop = 1;
    EXPECT_EQ(node->FamilyFunctions.VembTestExternalLoopback(node, counts, message, &stop), OperatorTermination);
    EXPECT_STREQ(message, "External Loopback Test cancelled by user during 1000Mbps test.\n");
}

}  // namespace
}  // namespace gemrix_diag_loopback_test
