// The diagnostic engines on nodes of simulated adapters of all four families, brought up
// for transmit/receive (init flag 0x80000000) over the diagnostic driver: test start-up
// and the link test, received-frame checks with the bad-frame capture, the transmit path
// and its queue rotation, and the lock-step engines over MAC loopback and cables, on the
// virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelqueues.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/sim_adapter_fixture.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembstandins.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

namespace vemb_engines_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t TransmitReceive = 0x80000000;

struct Port {
    const char* Name;
    uint8_t Bus;
    uint8_t Function;
};
// One port of each family of the mixed host.
const Port Ports[] = {{"module 0 fespo", 0x14, 0},
                      {"module 3 pavil", 0x12, 0},
                      {"module 5", 0x5E, 0},
                      {"module 7", 0x3B, 0}};

class VembEngineTest : public simtest::SimAdapterTest {
protected:
    void TearDown() override
    {
        for (auto& node : Nodes) {
            VembReleaseAdapter(node.get());
            KEL_FREE(node->PacketBuilder);
            node->PacketBuilder = nullptr;
        }
        Nodes.clear();
        SimAdapterTest::TearDown();
    }
    // A node of the port, initialised as a diagnostic caller with transmit/receive work does.
    VEMB_ADAPTER_NODE* Open(const Port& At)
    {
        KEL_DEVICE_LOCATION location{};
        EXPECT_TRUE(qorvtest::ScanForFunction(At.Bus, At.Function, &location));
        auto node = std::make_unique<VEMB_ADAPTER_NODE>();
        const KEL_STATUS status = VembInitializeAdapterNode(location, nullptr, 1, TransmitReceive, node.get());
        EXPECT_EQ(status, KEL_SUCCESS) << At.Name;
        if (status != KEL_SUCCESS) {
            return nullptr;
        }
        Nodes.push_back(std::move(node));
        return Nodes.back().get();
    }
    // The adapter reset with MAC loopback and its units on, as a loopback test starts it.
    static void StartLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters)
    {
        KEL_LINK_SETTINGS loopback{};
        loopback.Size = sizeof(loopback);
        loopback.ForcedSpeedDuplex = 0x80000000;
        loopback.LoopbackMode = 1;
        EXPECT_EQ(_VembStartAdapterForTest(Node, Parameters, &loopback, 1), 0u);
    }
    static VEMB_TXRX_PARAMETERS Defaults()
    {
        VEMB_TXRX_PARAMETERS p{};
        p.PacketFormat = 0xFF020000;
        p.PacketSize = 1008;
        p.VerifyReceiveData = 1;
        p.PacketVerifyPercentage = 100;
        p.ConfirmEveryTransmit = 1;
        return p;
    }

    std::vector<std::unique_ptr<VEMB_ADAPTER_NODE>> Nodes;
};

TEST_F(VembEngineTest, LockStepFramesComeBackOverMacLoopbackOnEveryFamily)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : Ports) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port);
        ASSERT_NE(node, nullptr);
        const uint8_t none[6] = {};
        EXPECT_NE(std::memcmp(node->MacAddress, none, sizeof(none)), 0) << "the node read its address";
        VEMB_TXRX_PARAMETERS p = Defaults();
        p.PacketsToSend = 10;
        StartLoopback(node, &p);
        uint32_t status = 0;
        EXPECT_EQ(_VembGenericTestTransmitAndReceiveLockStep(node, &p, node->MacAddress, 0, nullptr, &status),
                  KEL_SUCCESS);
        EXPECT_EQ(node->TestStatistics.PacketsSent, 10u);
        EXPECT_EQ(node->TestStatistics.PacketsReceived, 10u);
        EXPECT_EQ(node->TestStatistics.VerificationSuccess, 10u);
        EXPECT_EQ(node->TestStatistics.VerificationErrors, 0u);
    }
}

// A library-built frame sent by one node crosses the cable to the other, is accepted and
// verified there byte for byte; a frame the wire loses is missing at the far end.
TEST_F(VembEngineTest, LibraryFramesCrossTheCables)
{
    struct Cable {
        const char* Name;
        Port Near;
        Port Far;
    };
    const Cable cables[] = {
        {"module 0 kavro", {"kavro 0", 0x1A, 0}, {"kavro 1", 0x1A, 1}},
        {"module 5", {"port 0", 0x5E, 0}, {"port 1", 0x5E, 1}},
    };
    for (const Cable& cable : cables) {
        SCOPED_TRACE(cable.Name);
        StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == 0x5E) {
                    function.Wire.Cable = function.Function == 0 ? "0000:5e:00.1" : "0000:5e:00.0";
                }
            }
        });
        VEMB_ADAPTER_NODE* near = Open(cable.Near);
        VEMB_ADAPTER_NODE* far = Open(cable.Far);
        ASSERT_NE(near, nullptr);
        ASSERT_NE(far, nullptr);
        VEMB_TXRX_PARAMETERS p = Defaults();
        p.CalculatePacketDataCrc = 1;
        p.VerifyPacketDataCrc = 1;
        for (VEMB_ADAPTER_NODE* node : {near, far}) {
            EXPECT_EQ(_VembStartAdapterForTest(node, &p, nullptr, 1), 0u);
        }
        VEMB_FRAME_DESCRIPTION sent{};
        VEMB_FRAME_DESCRIPTION received{};
        for (uint32_t frame = 0; frame < 3; frame++) {
            const uint32_t length = _VembBuildPacket(near, &p, far->MacAddress, 0, nullptr, &sent);
            ASSERT_EQ(length, 1008u);
            ASSERT_EQ(_VembSendOnePacket(near, &p, 0, sent.Bytes, length, nullptr), KEL_SUCCESS);
            uint32_t size = sizeof(received.Bytes);
            uint32_t status = 0;
            ASSERT_EQ(_VembPollForAndReceivePacket(far, &p, 0, received.Bytes, &size, &status, nullptr), KEL_SUCCESS);
            EXPECT_EQ(size, length);
            EXPECT_TRUE(_VembCheckAndCountReceivedPacket(far, &p, received.Bytes, size, sent.Bytes, length));
        }
        EXPECT_EQ(near->TestStatistics.PacketsSent, 3u);
        EXPECT_EQ(far->TestStatistics.GoodPacketsReceived, 3u);
        EXPECT_EQ(far->TestStatistics.CrcGood, 3u);
        if (cable.Near.Bus == 0x1A) {
            Session().Host.Faults.WireDropFrames = 1;
            const uint32_t length = _VembBuildPacket(near, &p, far->MacAddress, 0, nullptr, &sent);
            ASSERT_EQ(_VembSendOnePacket(near, &p, 0, sent.Bytes, length, nullptr), KEL_SUCCESS);
            uint32_t size = sizeof(received.Bytes);
            uint32_t status = 0;
            EXPECT_EQ(_VembPollForAndReceivePacket(far, &p, 0, received.Bytes, &size, &status, nullptr),
                      VEMB_STATUS_PACKET_NOT_RECEIVED);
        }
        for (auto& node : Nodes) {
            VembReleaseAdapter(node.get());
        }
        Nodes.clear();
        StopHost();
    }
}

}  // namespace
}  // namespace vemb_engines_test
