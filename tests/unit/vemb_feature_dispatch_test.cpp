// The generic engines as the families' set-ups install them, run through the public
// entry points on simulated adapters brought up in diagnostic-driver mode: the same-frame
// engines with nothing to send, the BCN tag and RSC tests on the boards that have them, and
// the transmit checksum test on adapters whose capabilities lack some of its stages.
#include <gtest/gtest.h>

#include <string>

#include "kel/src/kelrecords.h"
#include "sim/core/wire_state.h"
#include "sim/sim_platform.h"
#include "tests/unit/diag_node_fixture.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtxrx.h"

namespace vemb_feature_dispatch_test {
namespace {

constexpr uint32_t TransmitReceive = 0x80000000;
constexpr KEL_STATUS NotSupported = 0xC86B8014;

struct Board {
    const char* Name;
    uint8_t Bus;
};

class VembFeatureDispatchTest : public simtest::DiagNodeTest {
protected:
    VEMB_ADAPTER_NODE* Open(const Board& At)
    {
        VEMB_ADAPTER_NODE* node = OpenNode(At.Bus, 0, TransmitReceive);
        if (node != nullptr) {
            Base = Session().Counters;
        }
        return node;
    }
    // A counter of the simulator since the node came up.
    uint64_t Since(const std::string& Name) { return Counter(Name) - Base[Name]; }
    static KEL_STATUS Run(VEMB_ADAPTER_NODE* Node, uint32_t TestId)
    {
        uint32_t result = 0;
        return VembPerformDiagnosticTest(Node, nullptr, 0, TestId, &result, nullptr, nullptr);
    }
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
    sim::SimCounters Base;
};

// One port of each family of the mixed host.
constexpr Board EveryFamily[] = {
    {"module 0 fetru", 0x15}, {"module 3 pavil", 0x12}, {"module 5 0x1583", 0x5e}, {"module 7 QSFP", 0x3b}};

// With nothing to send the same-frame engines load the ring, send nothing and end, alone
// and as a pair of threads.
TEST_F(VembFeatureDispatchTest, SameFrameRunsWithNothingToSendEnd)
{
    StartHost(0);
    for (const Board& board : EveryFamily) {
        SCOPED_TRACE(board.Name);
        VEMB_ADAPTER_NODE* node = Open(board);
        ASSERT_NE(node, nullptr);
        uint32_t stop = 0;
        EXPECT_EQ(VembTestTransmit(node, Parameters(0), nullptr, nullptr, 0, 0, &stop), KEL_SUCCESS);
        for (const uint32_t threads : {1u, 2u}) {
            SCOPED_TRACE(threads);
            VEMB_TXRX_PARAMETERS p = Parameters(0);
            p.Threads = threads;
            stop = 0;
            EXPECT_EQ(VembTestTransmitAndReceive(node, p, nullptr, &stop), KEL_SUCCESS);
        }
        EXPECT_EQ(node->TestStatistics.PacketsSent, 0u);
        EXPECT_EQ(Since("wire.frames.looped") + Since("wire.frames.cabled") + Since("wire.frames.lost"), 0u);
    }
}

// The BCN CM tag test through its entry point on the boards whose set-up installs it: the
// adapter inserts the tag behind the addresses, the last byte the complement of the queue.
TEST_F(VembFeatureDispatchTest, TheBcnTagTestPassesOnTheBoardsThatHaveIt)
{
    StartHost(0);
    for (const Board& board : {Board{"module 0 fespo", 0x14}, Board{"module 3 pavil", 0x12},
                               Board{"module 3 Pemra", 0x13}, Board{"module 3 Penko", 0x1E},
                               Board{"module 3 PenkoEM X", 0x1F}}) {
        SCOPED_TRACE(board.Name);
        VEMB_ADAPTER_NODE* node = Open(board);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Run(node, 34), KEL_SUCCESS);
        EXPECT_EQ(KelGetOffloadMode(node->AdapterHandle), 0u);
    }
}

// The RSC test through its entry point on the module-3 generations that have it: the three
// flows' segments come back coalesced, each matching its flow's frame.
TEST_F(VembFeatureDispatchTest, TheRscTestPassesOnTheBoardsThatHaveIt)
{
    StartHost(0);
    for (const Board& board : {Board{"module 3 pavil", 0x12}, Board{"module 3 Pemra", 0x13},
                               Board{"module 3 Penko", 0x1E}, Board{"module 3 PenkoEM X", 0x1F},
                               Board{"module 3 Pesvo", 0x18}}) {
        SCOPED_TRACE(board.Name);
        VEMB_ADAPTER_NODE* node = Open(board);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Run(node, 37), KEL_SUCCESS);
        EXPECT_GT(Since("tolva.rsc.segments_coalesced"), 0u);
    }
}

// The transmit checksum test skips a stage whose offload mode is not among the adapter's
// capabilities (module 0 has no UDP mode and no header selectors) and passes on the stages
// it ran; with no stage it could run it reports the feature as not supported.
TEST_F(VembFeatureDispatchTest, TheTransmitChecksumTestRunsTheStagesTheAdapterCanDo)
{
    struct Case {
        const char* Name;
        Board At;
        uint32_t Offloads;
        KEL_STATUS Result;
        uint64_t Frames;  // sent: the stages run times three
    };
    const Case cases[] = {
        {"module 0 plain", {"fespo", 0x14}, 0, KEL_SUCCESS, 6},
        {"module 0 layer-2 tag", {"fespo", 0x14}, 0x10000000, NotSupported, 0},
        {"module 0 SIA tag", {"fespo", 0x14}, 0x40000000, NotSupported, 0},
        {"module 3 plain", {"pavil", 0x12}, 0, KEL_SUCCESS, 9},
        {"module 3 layer-2 tag", {"pavil", 0x12}, 0x10000000, KEL_SUCCESS, 9},
    };
    StartHost(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = Open(c.At);
        ASSERT_NE(node, nullptr);
        KEL_LINK_SETTINGS loopback{};
        loopback.Size = sizeof(loopback);
        loopback.ForcedSpeedDuplex = 0x80000000;
        loopback.LoopbackMode = 1;
        VEMB_TXRX_PARAMETERS p = Parameters(3);
        p.EnableOffloads = static_cast<int32_t>(c.Offloads);
        p.IgnoreLinkStatus = 1;
        uint32_t stop = 0;
        ASSERT_NE(node->FamilyFunctions.VembTestTxChecksumOffload, nullptr);
        EXPECT_EQ(node->FamilyFunctions.VembTestTxChecksumOffload(node, &p, &loopback, &stop), c.Result);
        EXPECT_EQ(Since("wire.frames.looped"), c.Frames);
        EXPECT_EQ(KelGetOffloadMode(node->AdapterHandle), 0u);
        CloseNodes();
    }
}

// Through its entry point on module 0 the test runs its IPv4 and TCP stages and passes.
TEST_F(VembFeatureDispatchTest, TheTransmitChecksumEntryPointPassesOnModule0)
{
    StartHost(0);
    VEMB_ADAPTER_NODE* node = Open({"fespo", 0x14});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Run(node, 20), KEL_SUCCESS);
    EXPECT_EQ(Since("wire.frames.looped"), 30000u);
}

}  // namespace
}  // namespace vemb_feature_dispatch_test
