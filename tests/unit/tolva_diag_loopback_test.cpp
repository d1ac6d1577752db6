// Module 3's loopback tests on the simulated host's module-3 ports: MAC loopback through
// the library's entry points, the retry limit and restarts of the engine, and the
// external loopback's passes and arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "sim/tolva/tolva_knobs.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/vembstatus.h"
#include "vemb/src/vembtests.h"

namespace tolva_diag_loopback_test {
namespace {

using namespace tolvadiag;

class TolvaDiagLoopbackTest : public TolvaDiagTest {};

VEMB_TXRX_PARAMETERS Frames(uint64_t Count)
{
    VEMB_TXRX_PARAMETERS p{};
    p.PacketsToSend = Count;
    p.PacketsToReceive = Count;
    p.PacketSize = 256;
    p.PacketFormat = 0xFF020000;
    p.ConfirmEveryTransmit = 1;
    p.VerifyReceiveData = 1;
    p.IgnoreLinkStatus = 1;
    return p;
}

TEST_F(TolvaDiagLoopbackTest, MacLoopbackMovesFramesOnEveryGeneration)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavek, Pavil, Pemra, Penko, Pesvo}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        uint32_t stop = 0;
        EXPECT_EQ(VembTestMacLoopback(node, nullptr, 0, nullptr, &stop, Frames(20)), KEL_SUCCESS);
        EXPECT_GE(node->TestStatistics.PacketsSent, 20u);
        KEL_LINK_SETTINGS settings{};
        settings.Size = sizeof(settings);
        ASSERT_EQ(KelGetLinkSettings(node->AdapterHandle, &settings), KEL_SUCCESS);
        EXPECT_EQ(settings.LoopbackMode, 0u) << "the link is back out of loopback";
    }
}

TEST_F(TolvaDiagLoopbackTest, ExternalLoopbackWithoutAUsableCountIsAnArgumentError)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pavil, F31);
    ASSERT_NE(node, nullptr);
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x900000);
    VEMB_EXTERNAL_LOOPBACK_PARAMETERS record{};
    uint32_t* counts = record.PacketCount;
    char text[80] = "untouched";
    uint32_t stop = 0;
    EXPECT_EQ(VembTestExternalLoopback(node, counts, text, &stop), KEL_INVALID_PARAMETER);
    // Module 3 reads only the 10 Mb/s, 100 Mb/s, 1 Gb/s and 10 Gb/s counts.
    counts[VEMB_EXTERNAL_LOOPBACK_2_5GB] = 100;
    counts[VEMB_EXTERNAL_LOOPBACK_25GB] = 100;
    EXPECT_EQ(VembTestExternalLoopback(node, counts, text, &stop), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(log.Logged("Incorrect number of packets set for all supported speeds"));
    EXPECT_STREQ(text, "untouched");
    counts[VEMB_EXTERNAL_LOOPBACK_2_5GB] = counts[VEMB_EXTERNAL_LOOPBACK_25GB] = 0;
    // pavil's fibre port has no 10 Mb/s capability: a 10 Mb/s count alone makes no pass.
    counts[0] = 100;
    EXPECT_EQ(VembTestExternalLoopback(node, counts, text, &stop), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(log.Logged("Extlb returns: A parameter was invalid"));
    EXPECT_STREQ(text, "") << "emptied once a count is set";
}

// The engine restarts only while frames keep coming: a frame lost right at the start
// leaves nothing to continue from, and the test ends at once.
TEST_F(TolvaDiagLoopbackTest, ALossWithoutProgressEndsTheEngineAtOnce)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        Change(Host, Pemra, [](sim::SimFunction& F) { F.Wire.DropFrame = 1; });
    });
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
    ASSERT_NE(node, nullptr);
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x900000 | 0x100000);
    uint32_t stop = 0;
    EXPECT_EQ(VembTestMacLoopback(node, nullptr, 0, nullptr, &stop, Frames(20)), VEMB_STATUS_PACKET_NOT_RECEIVED);
    EXPECT_FALSE(log.Logged("_VembTolvaLoopback resetting and continuing."));
}

// A frame lost every 500 keeps the engine restarting with progress until it gives up:
// after R + 1 restarts, R = PacketsToSend / 5000 from 20000 frames on and 3 below.
TEST_F(TolvaDiagLoopbackTest, TheRetryLimitFollowsTheFrameCount)
{
    struct Case {
        uint64_t Frames;
        size_t Restarts;
    };
    for (const Case& c : {Case{20000, 5}, Case{19999, 4}}) {
        SCOPED_TRACE(c.Frames);
        StartHost(DiagnosticOsFlags);
        sim::SetTolvaKnobs(Function(Pemra).Address(), {.LoseEvery = 500});
        VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
        ASSERT_NE(node, nullptr);
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000 | 0x100000);
        uint32_t stop = 0;
        EXPECT_EQ(VembTestMacLoopback(node, nullptr, 0, nullptr, &stop, Frames(c.Frames)),
                  VEMB_STATUS_PACKET_NOT_RECEIVED);
        const auto restarts = std::count_if(log.Lines.begin(), log.Lines.end(), [](const std::string& Line) {
            return Line.find("_VembTolvaLoopback resetting and continuing.") != std::string::npos;
        });
        EXPECT_EQ(static_cast<size_t>(restarts), c.Restarts);
        EXPECT_TRUE(log.Logged("_VembTolvaLoopback - too many times a packet was expected and not received."));
        Close();
    }
}

// With hardware statistics whose transmit counter never moves, the engine still ends
// once it has handed over its frames, and the family finds nothing sent.
TEST_F(TolvaDiagLoopbackTest, AHardwareCounterThatNeverCountsIsANothingSentPass)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
    ASSERT_NE(node, nullptr);
    node->FamilyFunctions.VembFuncUpdatePacketsSent = [](VEMB_ADAPTER_NODE*, VEMB_TXRX_PARAMETERS*) {
        return KEL_STATUS{KEL_SUCCESS};
    };
    VEMB_TXRX_PARAMETERS p = Frames(20);
    p.UseVembHardwareStats = 1;
    uint32_t stop = 0;
    EXPECT_EQ(VembTestMacLoopback(node, nullptr, 0, nullptr, &stop, p), VEMB_STATUS_LOOPBACK_NOTHING_SENT);
    EXPECT_EQ(node->TestStatistics.PacketsSent, 0u);
    EXPECT_EQ(node->TestStatistics.PacketsReceived, 20u);
    Close();
}

// The external loopback through a loopback plug in the port's cage: a pass
// per usable speed; a copper 10 Gb/s port runs its 10 Gb/s pass alone; a port whose cable
// is out fails at the speed it tried (no link); a stop flag already set cancels even a good
// pass (the test's own slot: the public wrapper clears the flag it passes).
TEST_F(TolvaDiagLoopbackTest, ExternalLoopbackPassesBySpeed)
{
    struct Case {
        const char* Name;
        Port At;
        bool Unplugged;
        uint32_t Stop;
        KEL_STATUS Expected;
        const char* Text;
        std::vector<uint32_t> Speeds;  // the passes made, in Mb/s
    };
    const Case cases[] = {
        {"fibre, both of its speeds", Pavil, false, 0, KEL_SUCCESS, "", {1000, 10000}},
        {"copper 10 Gb/s", Penko, false, 0, KEL_SUCCESS, "", {10000}},
        {"cable out", Pavek, true, 0, 0xC86A2008, "External Loopback Test failed loopback at 10000Mbps.\n", {10000}},
        {"cancelled", Pavek, false, 1, 0x486B6004, "External Loopback Test cancelled by user during 10000Mbps test.\n",
         {10000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            Change(Host, c.At, [&](sim::SimFunction& F) {
                F.Wire.Station.Kind = sim::SimStationKind::Plug;
                F.Wire.Unplugged = c.Unplugged;
            });
        });
        VEMB_ADAPTER_NODE* node = Open(c.At, F31);
        ASSERT_NE(node, nullptr);
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000 | 0x100000);
        VEMB_EXTERNAL_LOOPBACK_PARAMETERS record{};
        for (uint32_t speed : {VEMB_EXTERNAL_LOOPBACK_10MB, VEMB_EXTERNAL_LOOPBACK_100MB, VEMB_EXTERNAL_LOOPBACK_1GB,
                               VEMB_EXTERNAL_LOOPBACK_10GB}) {
            record.PacketCount[speed] = 50;
        }
        char text[80] = "untouched";
        uint32_t stop = c.Stop;
        const KEL_STATUS status = c.Stop != 0 ? _VembTolvaTestExternalLoopback(node, record.PacketCount, text, &stop)
                                              : VembTestExternalLoopback(node, record.PacketCount, text, &stop);
        EXPECT_EQ(status, c.Expected);
        EXPECT_STREQ(text, c.Text);
        for (uint32_t speed : {100u, 1000u, 10000u}) {
            const bool made = std::find(c.Speeds.begin(), c.Speeds.end(), speed) != c.Speeds.end();
            EXPECT_EQ(log.Logged("Performing Ext. Loopback @ " + std::to_string(speed) + "Mbps"), made) << speed;
        }
        Close();
    }
}

// A board whose firmware PHY offers 10 Mb/s (the second embedded board as its 1 Gb/s
// copper variant), a plug in its cage: the 10 Mb/s count is a pass at 100 Mb/s, beside the
// 100 Mb/s count's own.
TEST_F(TolvaDiagLoopbackTest, ATenMegabitCountRunsAtOneHundred)
{
    constexpr uint16_t FirmwarePhyBoard = 0x15E4;
    struct Case {
        uint32_t Ten;
        uint32_t Hundred;
        size_t Passes;  // at 100 Mb/s
    };
    for (const Case& c : {Case{30, 0, 1}, Case{30, 20, 2}}) {
        SCOPED_TRACE(c.Hundred);
        StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
            Change(Host, PenkoEmA, [](sim::SimFunction& F) {
                F.DeviceId = FirmwarePhyBoard;
                F.Wire.Station.Kind = sim::SimStationKind::Plug;
            });
        });
        VEMB_ADAPTER_NODE* node = Open(PenkoEmA, F31);
        ASSERT_NE(node, nullptr);
        uint32_t caps = 0;
        ASSERT_EQ(KelGetLinkCapabilities(node->AdapterHandle, &caps), KEL_SUCCESS);
        ASSERT_EQ(caps & 0xAA, 0x2Au) << "10 and 100 Mb/s and 1 Gb/s, no 10 Gb/s";
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000 | 0x100000);
        VEMB_EXTERNAL_LOOPBACK_PARAMETERS record{};
        record.PacketCount[VEMB_EXTERNAL_LOOPBACK_10MB] = c.Ten;
        record.PacketCount[VEMB_EXTERNAL_LOOPBACK_100MB] = c.Hundred;
        char text[80] = "untouched";
        uint32_t stop = 0;
        EXPECT_EQ(VembTestExternalLoopback(node, record.PacketCount, text, &stop), KEL_SUCCESS);
        EXPECT_STREQ(text, "");
        const auto passes = std::count_if(log.Lines.begin(), log.Lines.end(), [](const std::string& Line) {
            return Line.find("Performing Ext. Loopback @ ") != std::string::npos;
        });
        const auto at100 = std::count_if(log.Lines.begin(), log.Lines.end(), [](const std::string& Line) {
            return Line.find("Performing Ext. Loopback @ 100Mbps") != std::string::npos;
        });
        EXPECT_EQ(static_cast<size_t>(passes), c.Passes);
        EXPECT_EQ(static_cast<size_t>(at100), c.Passes);
        EXPECT_EQ(node->TestStatistics.PacketsSent, c.Hundred != 0 ? c.Hundred : c.Ten) << "the last pass's frames";
        Close();
    }
}

}  // namespace
}  // namespace tolva_diag_loopback_test
