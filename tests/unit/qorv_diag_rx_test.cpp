// Module 5's receive checks and filter tests on simulated module-5 nodes in
// diagnostic-driver mode: the SCTP frame check by descriptor, the checksum offload tests
// that ask the family's checks, the Covlu and tunnel-filter set-ups, and the port VLAN and
// wake-up filter tests through the dispatcher.
#include <gtest/gtest.h>

#include <cstring>

#include "vemb/src/qorv_d.h"
#include "adapters/module5/qorv_ptype.h"
#include "kel/src/kelapi.h"
#include "tests/unit/qorv_diag_fixture.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembtests.h"

namespace qorv_diag_rx_test {
namespace {

using qorvdiag::QorvDiagTest;

constexpr KEL_STATUS PacketFailedValidation = 0x486B701A;
constexpr KEL_STATUS HwConfigurationFailure = 0xC86B7024;

KEL_LINK_SETTINGS MacLoopback()
{
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.LoopbackMode = 1;
    return settings;
}

KEL_STATUS RunTest(VEMB_ADAPTER_NODE* Node, uint32_t TestId)
{
    uint32_t result = 0;
    return VembPerformDiagnosticTest(Node, nullptr, 0, TestId, &result, nullptr, nullptr);
}

// The first packet type whose inner protocol is Protocol.
uint8_t PacketTypeOf(uint8_t Protocol)
{
    for (const qorv_ptype_entry& entry : qorv_ptype_table()) {
        if (((entry.protocol & QORV_PTYPE_PROTOCOL_MASK) >> QORV_PTYPE_PROTOCOL_SHIFT) == Protocol) {
            return entry.ptype;
        }
    }
    return 0;
}

// A receive descriptor whose second word holds the status bits and the packet type.
struct Descriptor {
    uint8_t Bytes[32] = {};
    Descriptor(uint8_t Type, uint64_t Status)
    {
        const uint64_t word = Status | uint64_t{Type} << 30;
        std::memcpy(Bytes + 8, &word, sizeof(word));
    }
};

// Pass 0 of the receive CRC test wants no checksum error bit, pass 1 one; a frame of
// another protocol or without its done and end-of-packet bits is not recognised.
TEST_F(QorvDiagTest, TheSctpCheckJudgesTheDescriptor)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
    ASSERT_NE(node, nullptr);
    const uint8_t sctp = PacketTypeOf(QORV_PTYPE_PROTOCOL_SCTP);
    const uint8_t icmp = PacketTypeOf(QORV_PTYPE_PROTOCOL_ICMP);
    ASSERT_NE(sctp, 0);
    ASSERT_NE(icmp, 0);
    struct Case {
        const char* Name;
        uint8_t Type;
        uint64_t Status;
        uint32_t Pass;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {"pass 0 clean", sctp, 0x3, 0, KEL_SUCCESS},
        {"pass 0 error bit", sctp, 0x3 | 1u << 23, 0, PacketFailedValidation},
        {"pass 1 error bit", sctp, 0x3 | 1u << 22, 1, KEL_SUCCESS},
        {"pass 1 clean", sctp, 0x3, 1, PacketFailedValidation},
        {"ICMP", icmp, 0x3, 0, PacketFailedValidation},
        {"no end of packet", sctp, 0x1, 0, PacketFailedValidation},
    };
    uint8_t frame[64] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Descriptor descriptor(c.Type, c.Status);
        EXPECT_EQ(node->FamilyFunctions.VembFuncCheckSctpCrc(node, descriptor.Bytes, 0, frame, c.Pass), c.Expected);
    }
}

// The SCTP transmit CRC offload test passes with the family's check of the checksum the
// simulated adapter inserts.
TEST_F(QorvDiagTest, TheSctpTransmitCrcTestPassesWithTheFamilysCheck)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
    ASSERT_NE(node, nullptr);
    VEMB_TXRX_PARAMETERS p{};
    uint32_t stop = 0;
    KEL_LINK_SETTINGS loopback = MacLoopback();
    EXPECT_EQ(_VembGenericTestSctpTxCrcOffload(node, &p, &loopback, &stop), KEL_SUCCESS);
}

// The IPv4 receive check takes the next frame for the adapter and says whether its checksum
// was found good; an empty queue is a missing frame.
TEST_F(QorvDiagTest, TheIpv4CheckReportsAGoodChecksum)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
    ASSERT_NE(node, nullptr);
    VEMB_TXRX_PARAMETERS p{};
    p.PacketFormat = 0xFF020001;
    p.PacketSize = 256;
    p.DontResetAdapter = 1;
    KEL_LINK_SETTINGS loopback = MacLoopback();
    ASSERT_EQ(_VembStartAdapterForTest(node, &p, &loopback, 1), 0u);
    KelReadAdapterMacAddress(node->AdapterHandle, node->MacAddress);
    VEMB_FRAME_DESCRIPTION frame{};
    const uint32_t length = _VembBuildPacket(node, &p, node->MacAddress, 0, nullptr, &frame);
    ASSERT_EQ(_VembSendOnePacket(node, &p, 0, frame.Bytes, length, nullptr), KEL_SUCCESS);
    uint32_t stop = 0;
    uint8_t good = 0;
    EXPECT_EQ(node->FamilyFunctions.VembFuncReceiveAndCheckIpChecksum(node, &p, &stop, &good), KEL_SUCCESS);
    EXPECT_EQ(good, 1);
    EXPECT_EQ(node->FamilyFunctions.VembFuncReceiveAndCheckIpChecksum(node, &p, &stop, &good), 0xC86B7014u);
}

// Ten filters and receive queues for Covlu; a tear-down with no pools is refused by the
// firmware and still frees the receive resources and goes back to queue 0.
TEST_F(QorvDiagTest, CovluSetUpAndTearDown)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
    ASSERT_NE(node, nullptr);
    KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
    uint32_t pools = 0;
    uint32_t poolsOut = 0;
    uint32_t queues = 0;
    uint32_t stepping = 0;
    ASSERT_EQ(VembSetupCovluForTest(node, &pools, &poolsOut, &queues, &stepping, 1), KEL_SUCCESS);
    EXPECT_EQ(pools, 10u);
    EXPECT_EQ(poolsOut, 10u);
    EXPECT_EQ(queues, 1u);
    EXPECT_EQ(stepping, 1u);
    EXPECT_EQ(KelGetCurrentRxQueue(handle), 9u);
    uint32_t none = 0;
    EXPECT_EQ(VembSetupCovluForTest(node, &none, &poolsOut, &queues, &stepping, 0), HwConfigurationFailure);
    EXPECT_EQ(KelGetCurrentRxQueue(handle), 0u);
    EXPECT_EQ(VembSetupCovluForTest(node, &pools, &poolsOut, &queues, &stepping, 0), KEL_SUCCESS);
    // The filters are gone: removing them again is refused.
    EXPECT_EQ(VembSetupCovluForTest(node, &pools, &poolsOut, &queues, &stepping, 0), HwConfigurationFailure);
}

// The tunnel filter's clear sends its removal twice; a clear without a filter fails.
TEST_F(QorvDiagTest, TheTunnelFilterClearSendsTwoRemovals)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
    ASSERT_NE(node, nullptr);
    VEMB_TXRX_PARAMETERS parameters{};
    EXPECT_EQ(VembSetCloudFilters(node, 1, &parameters), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.switch.cloud_filter_adds"), 1u);
    EXPECT_EQ(VembClearCloudFilters(node, 1, &parameters), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.switch.cloud_filter_removals"), 2u);
    EXPECT_EQ(VembClearCloudFilters(node, 1, &parameters), HwConfigurationFailure);
    EXPECT_EQ(Counter("qorv.switch.cloud_filter_removals"), 4u);
}

// Every port VLAN id comes back tagged with it, and on ids 50, 100, ..., 4050 and 0 a frame
// for the next id stays away: 4096 frames and 82 negative ones.
TEST_F(QorvDiagTest, ThePortVlanTestSendsEveryIdAndTheNegativeCases)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(RunTest(node, 66), KEL_SUCCESS);
    EXPECT_EQ(node->TestStatistics.PacketsSent, 4096u + 82u);
    EXPECT_EQ(node->TestState, 0u);
}

TEST_F(QorvDiagTest, TheWakeUpTestSeesTheMagicFrame)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(qorvdiag::Board158A);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(RunTest(node, 46), KEL_SUCCESS);
}

}  // namespace
}  // namespace qorv_diag_rx_test
