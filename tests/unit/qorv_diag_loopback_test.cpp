// Module 5's loopback tests on simulated module-5 nodes in diagnostic-driver mode: the
// loopback modes through the dispatcher, the restart after a lost frame, and the external
// loopback's speeds, verdicts and stop flag.
#include <gtest/gtest.h>

#include <functional>
#include <cstring>
#include <string>

#include "adapters/module5/qorv_i_link.h"
#include "tests/unit/qorv_diag_fixture.h"
#include "vemb/src/qorv_d.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembtests.h"

namespace qorv_diag_loopback_test {
namespace {

using qorvdiag::QorvDiagTest;

constexpr KEL_STATUS PacketFailedValidation = 0x486B701A;
constexpr KEL_STATUS OperatorTermination = 0x486B6004;

KEL_STATUS RunTest(VEMB_ADAPTER_NODE* Node, uint32_t TestId, void* Options = nullptr, char* Text = nullptr)
{
    uint32_t result = 0;
    return VembPerformDiagnosticTest(Node, nullptr, 0, TestId, &result, Options, Text);
}

// The MAC loopback's test ID moves the engine's pass of 5000 frames, verified.
TEST_F(QorvDiagTest, MacLoopbackPassesThroughTheDispatcher)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(RunTest(node, 5), KEL_SUCCESS);
    EXPECT_EQ(node->TestStatistics.PacketsSent, 5000u);
    EXPECT_EQ(node->TestStatistics.VerificationErrors, 0u);
}

// A frame lost on the wire makes the engine restart the adapter and go on, and the test
// passes; a frame that comes back corrupted fails it.
TEST_F(QorvDiagTest, TheEngineRestartsAfterALostFrameOnly)
{
    struct Case {
        const char* Name;
        std::function<void(sim::SimFunction&)> Wire;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {"lost", [](sim::SimFunction& F) { F.Wire.DropFrame = 100; }, KEL_SUCCESS},
        {"corrupted",
         [](sim::SimFunction& F) {
             F.Wire.CorruptFrame = 100;
             F.Wire.CorruptByte = 60;  // past the frame's own fields, within the smallest frame
         },
         PacketFailedValidation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CloseNodes();
        StopHost();
        Start(OnBoard(qorvdiag::Board158A, c.Wire));
        VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(RunTest(node, 5), c.Expected);
    }
}

VEMB_EXTERNAL_LOOPBACK_PARAMETERS Counts(std::initializer_list<VEMB_EXTERNAL_LOOPBACK_SPEED> Speeds, uint32_t Count)
{
    VEMB_EXTERNAL_LOOPBACK_PARAMETERS counts{};
    for (const VEMB_EXTERNAL_LOOPBACK_SPEED speed : Speeds) {
        counts.PacketCount[speed] = Count;
    }
    return counts;
}

// The device decides which of the port's speeds the external loopback runs: a count only
// for a speed the device does not run ends with 1 and no pass.
TEST_F(QorvDiagTest, ExternalLoopbackRunsTheSpeedsOfTheDevice)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        VEMB_EXTERNAL_LOOPBACK_SPEED Speed;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {"0x37D1 runs 1G", 0x37D1, VEMB_EXTERNAL_LOOPBACK_1GB, KEL_SUCCESS},
        {"0x37D1 only 1G", 0x37D1, VEMB_EXTERNAL_LOOPBACK_10GB, KEL_INVALID_PARAMETER},
        {"0x37D2 runs 10G", 0x37D2, VEMB_EXTERNAL_LOOPBACK_10GB, KEL_SUCCESS},
        {"0x37D2 only 10G", 0x37D2, VEMB_EXTERNAL_LOOPBACK_1GB, KEL_INVALID_PARAMETER},
        {"0x1589 only 10G", 0x1589, VEMB_EXTERNAL_LOOPBACK_1GB, KEL_INVALID_PARAMETER},
        {"0x0DD2 skips 10G", 0x0DD2, VEMB_EXTERNAL_LOOPBACK_10GB, KEL_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CloseNodes();
        StopHost();
        Start(OnBoard(qorvdiag::Board15FF, [&](sim::SimFunction& F) { F.DeviceId = c.DeviceId; }));
        VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board15FF);
        ASSERT_NE(node, nullptr);
        VEMB_EXTERNAL_LOOPBACK_PARAMETERS counts = Counts({c.Speed}, 50);
        char text[80] = "left over";
        EXPECT_EQ(RunTest(node, 8, &counts, text), c.Expected);
        EXPECT_STREQ(text, "");
    }
}

TEST_F(QorvDiagTest, ExternalLoopbackWithoutAnyCountEndsWithOne)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board1589);
    ASSERT_NE(node, nullptr);
    VEMB_EXTERNAL_LOOPBACK_PARAMETERS counts = Counts({VEMB_EXTERNAL_LOOPBACK_10MB, VEMB_EXTERNAL_LOOPBACK_20GB}, 50);
    EXPECT_EQ(RunTest(node, 8, &counts), KEL_INVALID_PARAMETER);
}

// A failed speed pass ends the test with its status and appends its line to the text.
TEST_F(QorvDiagTest, ExternalLoopbackReportsTheFailedSpeed)
{
    Start(OnBoard(qorvdiag::Board15FF, [](sim::SimFunction& F) {
        F.DeviceId = 0x37D2;
        F.Wire.CorruptFrame = 1;
        F.Wire.CorruptByte = 100;
    }));
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board15FF);
    ASSERT_NE(node, nullptr);
    VEMB_EXTERNAL_LOOPBACK_PARAMETERS counts = Counts({VEMB_EXTERNAL_LOOPBACK_10GB}, 1);
    char text[80] = {};
    EXPECT_EQ(RunTest(node, 8, &counts, text), PacketFailedValidation);
    EXPECT_STREQ(text, "External Loopback Test failed loopback at 10000Mbps.\n");
}

// A stop flag read at the end of a speed pass ends the test as an operator's termination,
// even after a pass that succeeded.
TEST_F(QorvDiagTest, ExternalLoopbackStoppedByTheUserSaysSo)
{
    Start(OnBoard(qorvdiag::Board15FF, [](sim::SimFunction& F) { F.DeviceId = 0x37D2; }));
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board15FF);
    ASSERT_NE(node, nullptr);
    VEMB_EXTERNAL_LOOPBACK_PARAMETERS counts = Counts({VEMB_EXTERNAL_LOOPBACK_10GB}, 20);
    char text[80] = {};
    uint32_t stop = 1;
    EXPECT_EQ(_VembQorvExternalLoopbackTest(node, &counts, text, &stop), OperatorTermination);
    EXPECT_STREQ(text, "External Loopback Test cancelled by user during 10000Mbps test.\n");
}

}  // namespace

namespace {

// The burst engine sends in bursts of 8 and ends at the count; a frame lost in a burst
// ends it with the missing-frame status.
TEST_F(QorvDiagTest, TheBurstEngineSendsInBurstsOfEight)
{
    for (const uint32_t drop : {0u, 13u}) {
        SCOPED_TRACE(drop);
        CloseNodes();
        StopHost();
        Start(OnBoard(qorvdiag::Board158A, [&](sim::SimFunction& F) { F.Wire.DropFrame = drop; }));
        VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
        ASSERT_NE(node, nullptr);
        KEL_LINK_SETTINGS loopback{};
        loopback.Size = sizeof(loopback);
        loopback.LoopbackMode = 1;
        VEMB_TXRX_PARAMETERS p{};
        p.PacketsToSend = 64;
        p.PacketSize = 512;
        p.PacketFormat = 0xFF020001;
        p.PacketVerifyPercentage = 100;
        p.VerifyReceiveData = 1;
        p.ClearStatsCounts = 1;
        ASSERT_EQ(_VembStartAdapterForTest(node, &p, &loopback, 1), 0u);
        KelReadAdapterMacAddress(node->AdapterHandle, node->MacAddress);
        uint32_t stop = 0;
        const KEL_STATUS status = _VembQorvTestTransmitAndReceiveLockStep(node, &p, node->MacAddress, 0, nullptr, &stop);
        if (drop == 0) {
            EXPECT_EQ(status, KEL_SUCCESS);
            EXPECT_EQ(node->TestStatistics.PacketsReceived, 64u);
            EXPECT_EQ(node->TestStatistics.VerificationSuccess, 64u);
        } else {
            EXPECT_EQ(status, 0xC86B7014u);
            EXPECT_EQ(node->TestStatistics.PacketsSent, 16u);
        }
    }
}

}  // namespace

namespace {

// The PHY-level loopbacks turn the frames round where each device's PHY does it: the
// external PHY's PMA or PCS loopback on 0x158A, its host-side loopback on 0x1589, the
// firmware's PHY loopback on 0x15FF; the transceiver slot runs the PHY loopback. Every mode
// passes its 5000 verified frames without the cable, and the port leaves the mode again.
TEST_F(QorvDiagTest, PhyLoopbacksTurnTheFramesRoundInThePhy)
{
    using Test = KEL_STATUS (*)(VEMB_ADAPTER_NODE*, KEL_LINK_SETTINGS*, uint16_t, const uint8_t*, uint32_t*,
                                VEMB_TXRX_PARAMETERS);
    struct Case {
        const char* Name;
        uint8_t Bus;
        Test Run;
    };
    const Case cases[] = {
        {"0x158A transceiver", qorvdiag::Board158A, VembTestTcvrLoopback},
        {"0x158A PHY", qorvdiag::Board158A, VembTestPhyLoopback},
        {"0x158A PCS", qorvdiag::Board158A, VembTestPcsPhyLoopback},
        {"0x1589 PHY", qorvdiag::Board1589, VembTestPhyLoopback},
        {"0x15FF PHY", qorvdiag::Board15FF, VembTestPhyLoopback},
    };
    Start([](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            function.Wire.Unplugged = true;  // nothing comes back from outside the port
        }
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = Open(c.Bus);
        ASSERT_NE(node, nullptr);
        VEMB_TXRX_PARAMETERS p{};
        p.PacketFormat = 0xFF020000;
        p.PacketSize = 256;
        p.VerifyReceiveData = 1;
        p.PacketVerifyPercentage = 100;
        uint32_t stop = 0;
        const uint64_t looped = Counter("wire.frames.looped");
        EXPECT_EQ(c.Run(node, nullptr, 0, nullptr, &stop, p), KEL_SUCCESS);
        EXPECT_EQ(node->TestStatistics.VerificationErrors, 0u);
        EXPECT_GE(Counter("wire.frames.looped") - looped, 5000u);
        uint32_t mode = 99;
        ASSERT_EQ(_KelQorvGetLoopbackMode(node->AdapterHandle, &mode), KEL_SUCCESS);
        EXPECT_EQ(mode, 0u) << "out of the loopback again";
        CloseNodes();
    }
}

}  // namespace
}  // namespace qorv_diag_loopback_test
