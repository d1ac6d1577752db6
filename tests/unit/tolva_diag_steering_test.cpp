// Module 3's receive steering as the generic steering tests meet it on the simulated host's
// module-3 ports: RSS (with the hash the module keeps for the last received frame), the BCN
// receive filter and the five-tuple filters, through the test list's entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembtests.h"

namespace tolva_diag_steering_test {
namespace {

using namespace tolvadiag;

class TolvaDiagSteeringTest : public TolvaDiagTest {};

constexpr uint32_t TestRss = 41;
constexpr uint32_t TestBcnReceive = 36;
constexpr uint32_t TestFiveTuple = 32;
constexpr uint32_t TestDce = 25;
constexpr uint32_t TestRsc = 37;
constexpr uint32_t OffloadRss = 0x1000000;

// One flow of the published verification table of the Toeplitz hash with its default key,
// sent as a TCP or UDP frame over IPv4 or IPv6 (UDP is hashed by its addresses alone).
struct Flow {
    const char* Name;
    bool Ipv6;
    bool Tcp;
    uint32_t Hash;
};

std::vector<uint8_t> FlowFrame(const uint8_t* Destination, const Flow& F)
{
    constexpr uint8_t Source4[] = {66, 9, 149, 187};
    constexpr uint8_t Destination4[] = {161, 142, 100, 80};
    constexpr uint8_t Source6[] = {0x3f, 0xfe, 0x25, 0x01, 0x02, 0x00, 0x1f, 0xff, 0, 0, 0, 0, 0, 0, 0, 0x07};
    constexpr uint8_t Destination6[] = {0x3f, 0xfe, 0x25, 0x01, 0x02, 0x00, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0x01};
    constexpr uint8_t Ports[] = {0x0a, 0xea, 0x06, 0xe6};  // 2794 to 1766
    const uint8_t protocol = F.Tcp ? 6 : 17;
    const size_t transport = F.Tcp ? 20 : 8;
    std::vector<uint8_t> frame(Destination, Destination + 6);
    frame.insert(frame.end(), {0x02, 0x00, 0x00, 0x00, 0x00, 0x01});
    if (F.Ipv6) {
        frame.insert(frame.end(), {0x86, 0xdd, 0x60, 0, 0, 0, 0, static_cast<uint8_t>(transport), protocol, 64});
        frame.insert(frame.end(), std::begin(Source6), std::end(Source6));
        frame.insert(frame.end(), std::begin(Destination6), std::end(Destination6));
    } else {
        const size_t ip = frame.size() + 2;
        frame.insert(frame.end(), {0x08, 0x00, 0x45, 0, 0, static_cast<uint8_t>(20 + transport), 0, 0, 0x40, 0, 64,
                                   protocol, 0, 0});
        frame.insert(frame.end(), std::begin(Source4), std::end(Source4));
        frame.insert(frame.end(), std::begin(Destination4), std::end(Destination4));
        uint32_t sum = 0;
        for (size_t i = ip; i < ip + 20; i += 2) {
            sum += uint32_t{frame[i]} << 8 | frame[i + 1];
        }
        sum = (sum & 0xFFFF) + (sum >> 16);
        frame[ip + 10] = static_cast<uint8_t>(~sum >> 8);
        frame[ip + 11] = static_cast<uint8_t>(~sum);
    }
    frame.insert(frame.end(), std::begin(Ports), std::end(Ports));
    frame.resize(frame.size() + transport - 4);
    if (F.Tcp) {
        frame[frame.size() - 8] = 0x50;  // data offset 5
    }
    frame.resize(std::max<size_t>(frame.size(), 60));
    return frame;
}

// The test passes on every generation that lists it: every vector of its table (TCP and
// plain IPv4 and IPv6) hashed as the test computes, on the queue the redirection table
// names, and again with the frames behind the layer-2, layer-3 and SIA tags.
TEST_F(TolvaDiagSteeringTest, RssTestPassesOnEveryGenerationThatListsIt)
{
    for (const Port& port : EveryGeneration) {
        SCOPED_TRACE(port.Name);
        StartHost(DiagnosticOsFlags);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        const bool listed = Has(Supported(node), TestRss);
        EXPECT_EQ(listed, port.Mac != KEL_TOLVA_MAC_PAVEK);
        if (listed) {
            const uint64_t received = Counter("tolva.lan.rx_frames");
            uint32_t result = 0;
            EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, TestRss, &result, nullptr, nullptr), KEL_SUCCESS);
            EXPECT_GE(Counter("tolva.lan.rx_frames") - received, 4u * 128u) << "the plain and three tagged passes";
        }
        Close();
    }
}

// The module keeps the hash of the last received frame in the adapter structure: for each
// published flow the hash of its addresses (and TCP ports), on the queue the redirection
// table gives that hash.
TEST_F(TolvaDiagSteeringTest, TheLastReceivedHashIsKeptInTheAdapter)
{
    const Flow flows[] = {
        {"TCP over IPv4", false, true, 0x51ccc178},
        {"UDP over IPv4", false, false, 0x323e8fc2},
        {"TCP over IPv6", true, true, 0x40207d3d},
        {"UDP over IPv6", true, false, 0x2cc18cd5},
    };
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavil, Penko, Pesvo}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
        VEMB_TXRX_PARAMETERS p{};
        p.DontResetAdapter = 1;
        KEL_LINK_SETTINGS loopback{};
        loopback.ForcedSpeedDuplex = 0x80000000;
        loopback.LoopbackMode = 1;
        KelResetAdapter(handle);
        KelSetRxDescriptorType(handle, 1);
        ASSERT_EQ(_VembStartAdapterForTest(node, &p, &loopback, 1), 0u);
        ASSERT_EQ(KelSetOffloadMode(handle, OffloadRss), KEL_SUCCESS);
        KelReadAdapterMacAddress(handle, node->MacAddress);
        uint32_t queues = 0;
        uint32_t table = 0;
        ASSERT_EQ(KelGetRssHwSpecs(handle, &queues, &table), KEL_SUCCESS);
        for (uint32_t q = 0; q < queues; q++) {
            KelSetCurrentRxQueue(handle, q);
        }
        for (const Flow& f : flows) {
            SCOPED_TRACE(f.Name);
            handle->LastRssHash = 0;
            std::vector<uint8_t> frame = FlowFrame(node->MacAddress, f);
            ASSERT_EQ(_VembSendOnePacket(node, &p, 0, frame.data(), static_cast<uint32_t>(frame.size()), nullptr),
                      KEL_SUCCESS);
            const uint32_t queue = KelGetRssRedirectionEntry(handle, f.Hash);
            std::array<uint8_t, 2048> buffer{};
            std::array<uint32_t, 4> descriptor{};
            uint32_t size = static_cast<uint32_t>(buffer.size());
            uint32_t flags = 0;
            ASSERT_EQ(_VembPollForRxResources(node, queue, 200), 1u) << "on queue " << queue;
            ASSERT_EQ(KelReceiveDataAndDescriptorOnQueue(handle, queue, buffer.data(), &size, &flags, descriptor.data()),
                      KEL_SUCCESS);
            EXPECT_EQ(handle->LastRssHash, f.Hash);
        }
        KelSetOffloadMode(handle, 0);
        KelStopAdapter(handle);
    }
}

// The BCN receive filter test passes on every generation that lists it: for each of its
// eight filter indices every receive queue in turn gets the tagged frame through the
// EtherType filter that names it, the descriptor naming that filter.
TEST_F(TolvaDiagSteeringTest, BcnReceiveFilterSteersEveryQueue)
{
    for (const Port& port : EveryGeneration) {
        SCOPED_TRACE(port.Name);
        StartHost(DiagnosticOsFlags);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        const bool listed = Has(Supported(node), TestBcnReceive);
        EXPECT_EQ(listed, port.Mac != KEL_TOLVA_MAC_PAVEK);
        if (listed) {
            const uint32_t queues = KelGetRxQueueCount(node->AdapterHandle);
            ASSERT_GT(queues, 1u);
            gemrixtest::LogCapture log;
            KelSetDebugMask(0xFFFFFFFF);
            uint32_t result = 0;
            EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, TestBcnReceive, &result, nullptr, nullptr),
                      KEL_SUCCESS);
            const std::string last = "Packet " + std::to_string(queues - 1) + " was received on expected queue. " +
                                     std::to_string(queues - 1);
            EXPECT_TRUE(log.Logged(last)) << last;
            EXPECT_EQ(std::count_if(log.Lines.begin(), log.Lines.end(),
                                    [](const std::string& Line) {
                                        return Line.find("BCN Rx test passed: Packets filtered correctly.") !=
                                               std::string::npos;
                                    }),
                      8)
                << "one pass per filter index";
        }
        Close();
    }
}

// The five-tuple test passes on the generations that list it: each filter's own frame on
// the filter's queue, and each frame with generated test ports (matching no filter but
// the protocol-only ones) on its protocol's queue.
TEST_F(TolvaDiagSteeringTest, FiveTupleTestPassesOnTheGenerationsThatListIt)
{
    for (const Port& port : EveryGeneration) {
        SCOPED_TRACE(port.Name);
        StartHost(DiagnosticOsFlags);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        const bool listed = Has(Supported(node), TestFiveTuple);
        EXPECT_EQ(listed, port.Mac == KEL_TOLVA_MAC_PAVIL || port.Mac == KEL_TOLVA_MAC_PEMRA);
        if (listed) {
            gemrixtest::LogCapture log;
            KelSetDebugMask(0xFFFFFFFF);
            uint32_t result = 0;
            EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, TestFiveTuple, &result, nullptr, nullptr),
                      KEL_SUCCESS);
            const auto received = std::count_if(log.Lines.begin(), log.Lines.end(), [](const std::string& Line) {
                return Line.find("Packet received in queue") != std::string::npos;
            });
            EXPECT_EQ(received, 2 * KelGetFilterCount(node->AdapterHandle, KEL_FILTER_KIND_TUPLE));
        }
        Close();
    }
}

// A test that passes leaves the steering as it found it: after the traffic-class test (its
// class queues), the coalescing test (queue 0's coalescing) or the pool and RSS queue test
// (RSS) the steering tests on the same adapter still find every frame.
TEST_F(TolvaDiagSteeringTest, SteeringTestsStillPassAfterTheQueueTests)
{
    constexpr uint32_t TestRxQueues = 26;
    struct Case {
        Port At;
        uint32_t Before;
        uint32_t After;
    };
    for (const Case& c : {Case{Pavil, TestDce, TestRss}, Case{Penko, TestDce, TestRss}, Case{Pavil, TestRsc, TestRss},
                          Case{Pesvo, TestRsc, TestRss}, Case{Pavil, TestRxQueues, TestFiveTuple},
                          Case{Pemra, TestRxQueues, TestFiveTuple}}) {
        SCOPED_TRACE(std::string(c.At.Name) + ": test " + std::to_string(c.After) + " after test " +
                     std::to_string(c.Before));
        StartHost(DiagnosticOsFlags);
        VEMB_ADAPTER_NODE* node = Open(c.At, F31);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(Has(Supported(node), c.Before));
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, c.Before, &result, nullptr, nullptr), KEL_SUCCESS);
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, c.After, &result, nullptr, nullptr), KEL_SUCCESS);
        Close();
    }
}

}  // namespace
}  // namespace tolva_diag_steering_test
