// Module 3's loopback tests on the simulated host's module-3 ports: MAC loopback through
// the library's entry points, the retry limit and restarts of the engine, and the
// external loopback's passes and arguments.
#include <gtest/gtest.h>

#include <cstring>

#include "kel/src/kelapi.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/vembtests.h"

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

}  // namespace
