// Module 5's receive checks, filters and RSS on the diag host's ports: the RX checksum,
// Covlu, RSS and tunnel filtering and offload tests through the dispatcher in the order
// each port lists them on one node, and the models beneath them as a caller meets them:
// spoilt checksums flagged (a tunnel's inner ones and its outer header's), a MAC/VLAN
// filter steering its address to its queue, a frame outside the cloud filter staying off
// the filter's queue, and a reset giving the main VSI the firmware's filters back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "sim/core/frame_checksum.h"
#include "tests/unit/qorv_diag_host_fixture.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

namespace qorv_diag_receive_filters_test {
namespace {

using namespace qorvdiagtest;

constexpr uint32_t TxRxFlags = 0x80000000;
constexpr uint32_t TheirIds[] = {21, 23, 41, 57, 58, 59, 60};
constexpr uint32_t Polls = 1000;
constexpr uint32_t InsertTag = 0x4 | 0x1;  // transmit option: end of packet, the tag in bits 16-31
constexpr uint32_t IpError = 0x40;         // receive flags of the checksum error bits
constexpr uint32_t L4Error = 0x20;
constexpr uint32_t OuterIpError = 0x8000;
constexpr uint32_t ChecksumErrors = IpError | L4Error | OuterIpError;

KEL_STATUS RunTest(VEMB_ADAPTER_NODE* Node, uint32_t TestId)
{
    uint32_t result = 0;
    return VembPerformDiagnosticTest(Node, nullptr, 0, TestId, &result, nullptr, nullptr);
}

// The ids of the tests here, in the order the port lists them.
std::vector<uint32_t> Listed(VEMB_ADAPTER_NODE* Node)
{
    std::vector<uint32_t> ids(64);
    uint32_t count = static_cast<uint32_t>(ids.size());
    EXPECT_EQ(VembGetSupportedTests(Node, &count, ids.data(), 0, 0), KEL_SUCCESS);
    ids.resize(std::min<size_t>(count, ids.size()));
    std::erase_if(ids, [](uint32_t Id) { return std::find(std::begin(TheirIds), std::end(TheirIds), Id) == std::end(TheirIds); });
    return ids;
}

// The RX checksum test's slot with the dispatcher's parameters but 100 frames a stage: its
// 15000 take a second a port, and one port runs them through the dispatcher below.
KEL_STATUS ShortRxChecksumTest(VEMB_ADAPTER_NODE* Node)
{
    VEMB_TXRX_PARAMETERS p{};
    p.PacketSize = 1008;
    p.PacketVerifyPercentage = 100;
    p.ClearStatsCounts = p.ConfirmEveryTransmit = p.VerifyReceiveData = 1;
    p.GenerateRandomPacketData = p.GenerateRandomPayloadData = p.GenerateRandomPacketSize = 1;
    p.PacketsToSend = 100;
    p.MinRandomPacketSize = 64;
    uint32_t largest = 0;
    EXPECT_EQ(KelGetMaxPacketSize(Node->AdapterHandle, &largest), KEL_SUCCESS);
    p.MaxRandomPacketSize = largest - 8;
    p.EnableOffloads = 16;
    p.PacketFormat = 0xFF1F0001;
    uint32_t stop = 0;
    return Node->FamilyFunctions.VembTestRxChecksumOffload(Node, &p, nullptr, &stop);
}

struct Port {
    uint8_t Bus;
    uint8_t Function;
};
constexpr Port Ports[] = {{Bus1589, 0}, {Bus1589, 1}, {Bus158A, 0}, {Bus158A, 1}, {Bus1572, 0}, {Bus1572, 1},
                          {Bus1572, 2}, {Bus1572, 3}, {Bus37D1, 0}, {Bus37D1, 1}, {Bus0DD2, 0}, {Bus0DD2, 1}};

class QorvReceiveTestsInListOrder : public QorvDiagHostTest, public testing::WithParamInterface<Port> {};

// Every port lists all seven and passes them one after the other on one node, each
// leaving the port as the next one needs it (tunnel queues reused after a reset, the
// broadcast filter back after a test that turned promiscuity off).
TEST_P(QorvReceiveTestsInListOrder, PassOnOneNode)
{
    StartDiag();
    VEMB_ADAPTER_NODE* node = Open(GetParam().Bus, GetParam().Function, TxRxFlags);
    ASSERT_NE(node, nullptr);
    const std::vector<uint32_t> ids = Listed(node);
    EXPECT_EQ(ids.size(), std::size(TheirIds)) << "every one is listed";
    for (const uint32_t id : ids) {
        SCOPED_TRACE(testing::Message() << "test " << id);
        EXPECT_EQ(id == 21 ? ShortRxChecksumTest(node) : RunTest(node, id), KEL_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(DiagHost, QorvReceiveTestsInListOrder, testing::ValuesIn(Ports),
                         [](const testing::TestParamInfo<Port>& Info) {
                             char name[16];
                             std::snprintf(name, sizeof(name), "Bus%02X_%u", Info.param.Bus, Info.param.Function);
                             return std::string(name);
                         });

// With its own parameters (15000 frames a stage) through the dispatcher.
TEST_F(QorvDiagHostTest, TheRxChecksumTestPassesWithItsDefaultOptions)
{
    StartDiag();
    VEMB_ADAPTER_NODE* node = Open(Bus37D1, 1, TxRxFlags);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(RunTest(node, 21), KEL_SUCCESS);
}

// ---- the models beneath ----

using Mac = std::array<uint8_t, 6>;

// A TCP segment over IPv4 to Destination, its checksums right.
std::vector<uint8_t> TcpOverIpv4(const Mac& Destination, const Mac& Source)
{
    std::vector<uint8_t> frame(14 + 20 + 20 + 32, 0x5C);
    std::copy(Destination.begin(), Destination.end(), frame.begin());
    std::copy(Source.begin(), Source.end(), frame.begin() + 6);
    const uint8_t ip[] = {0x08, 0x00, 0x45, 0, 0, 72, 0, 1, 0x40, 0, 64, 6, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
    const uint8_t tcp[] = {0x03, 0xE8, 0x07, 0xD0, 0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x10, 0x80, 0, 0, 0, 0, 0};
    std::copy(std::begin(ip), std::end(ip), frame.begin() + 12);
    std::copy(std::begin(tcp), std::end(tcp), frame.begin() + 34);
    sim::SimFrameInsertChecksums(frame, 14, 34, true, true);
    return frame;
}

// The inner frame carried by NVGRE (GRE with key 0x000001 00, bridged Ethernet) over IPv4.
std::vector<uint8_t> OverNvgre(const Mac& Destination, const Mac& Source, const std::vector<uint8_t>& Inner)
{
    const uint16_t length = static_cast<uint16_t>(20 + 8 + Inner.size());
    std::vector<uint8_t> frame(Destination.begin(), Destination.end());
    frame.insert(frame.end(), Source.begin(), Source.end());
    const uint8_t ip[] = {0x08, 0x00, 0x45, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                          0, 2, 0x40, 0, 64, 47, 0, 0, 192, 168, 1, 1, 192, 168, 1, 2};
    const uint8_t gre[] = {0x20, 0x00, 0x65, 0x58, 0x00, 0x00, 0x01, 0x00};
    frame.insert(frame.end(), std::begin(ip), std::end(ip));
    frame.insert(frame.end(), std::begin(gre), std::end(gre));
    frame.insert(frame.end(), Inner.begin(), Inner.end());
    sim::SimFrameInsertChecksums(frame, 14, 34, true, false);
    return frame;
}

class QorvReceiveModelsTest : public QorvDiagHostTest {
protected:
    // A node of the port up for transmit/receive, its frames looped back at the MAC.
    VEMB_ADAPTER_NODE* Up(uint8_t Bus, uint8_t Function = 0, bool Reset = true)
    {
        StartDiag();
        VEMB_ADAPTER_NODE* node = Open(Bus, Function, TxRxFlags);
        if (node == nullptr) {
            return nullptr;
        }
        Handle = node->AdapterHandle;
        Start(node, Reset);
        EXPECT_EQ(KelReadAdapterMacAddress(Handle, Station.data()), KEL_SUCCESS);
        return node;
    }
    void Start(VEMB_ADAPTER_NODE* Node, bool Reset)
    {
        Parameters.DontResetAdapter = Reset ? 0 : 1;
        KEL_LINK_SETTINGS loopback{};
        loopback.Size = sizeof(loopback);
        loopback.LoopbackMode = 1;
        EXPECT_EQ(_VembStartAdapterForTest(Node, &Parameters, &loopback, 1), 0u);
    }
    // The frame through the loopback (tagged with Vlan unless 0): the receive queue it
    // landed on, -1 when none of the first ten got it; its receive flags to Flags.
    int Lands(const std::vector<uint8_t>& Frame, uint16_t Vlan = 0, uint32_t* Flags = nullptr)
    {
        const uint32_t options = uint32_t{Vlan} << 16 | InsertTag;
        EXPECT_EQ(KelTransmitDataAndConfirm(Handle, Frame.data(), static_cast<uint32_t>(Frame.size()), Polls,
                                            Vlan != 0 ? &options : nullptr),
                  KEL_SUCCESS);
        for (uint32_t q = 0; q < 10; q++) {
            std::vector<uint8_t> buffer(16384);
            uint32_t size = static_cast<uint32_t>(buffer.size());
            uint32_t flags = 0;
            if (KelReceiveDataOnQueue(Handle, q, buffer.data(), &size, &flags) == KEL_SUCCESS) {
                if (Flags != nullptr) {
                    *Flags = flags;
                }
                return static_cast<int>(q);
            }
        }
        return -1;
    }
    // A frame of the vemb builder's packet format (13 NVGRE, 16 VXLAN, 6 plain TCP/IPv4).
    std::vector<uint8_t> Built(VEMB_ADAPTER_NODE* Node, uint32_t Format)
    {
        VEMB_TXRX_PARAMETERS p{};
        p.PacketSize = 256;
        p.PacketFormat = 0xFF000001 | Format << 16;
        VEMB_FRAME_DESCRIPTION frame{};
        const uint32_t length = VembBuildTestPacket(Node, &p, nullptr, 0, nullptr, &frame);
        EXPECT_NE(length, 0u) << Format;
        return std::vector<uint8_t>(frame.Bytes, frame.Bytes + length);
    }
    Mac Derived(uint32_t Index)
    {
        Mac mac{};
        EXPECT_EQ(KelDeriveMacAddress(Station.data(), Index, mac.data()), KEL_SUCCESS);
        return mac;
    }

    KEL_ADAPTER_HANDLE Handle = nullptr;
    VEMB_TXRX_PARAMETERS Parameters{};
    Mac Station{};
};

// The write-back flags each wrong checksum it finds: an IPv4 frame's header and TCP
// checksums; in an NVGRE tunnel those of the inner frame, and the outer header's apart.
TEST_F(QorvReceiveModelsTest, SpoiltChecksumsAreFlaggedByTheirLayer)
{
    ASSERT_NE(Up(Bus158A), nullptr);
    constexpr Mac Outside = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
    const std::vector<uint8_t> plain = TcpOverIpv4(Station, Outside);
    const std::vector<uint8_t> tunnel = OverNvgre(Station, Outside, TcpOverIpv4(Station, Outside));
    struct Case {
        const char* Name;
        const std::vector<uint8_t>& Frame;
        size_t Spoilt;  // the checksum byte changed, 0 for none
        uint32_t Flags;
    };
    const Case cases[] = {
        {"IPv4 and TCP right", plain, 0, 0},
        {"IPv4 header", plain, 14 + 10, IpError},
        {"TCP", plain, 34 + 16, L4Error},
        {"tunnel right", tunnel, 0, 0},
        {"inner IPv4 header", tunnel, 42 + 14 + 10, IpError},
        {"inner TCP", tunnel, 42 + 34 + 16, L4Error},
        {"outer IPv4 header", tunnel, 14 + 10, OuterIpError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> frame = c.Frame;
        if (c.Spoilt != 0) {
            frame[c.Spoilt] ^= 0x01;
        }
        uint32_t flags = 0;
        ASSERT_EQ(Lands(frame, 0, &flags), 0);
        EXPECT_EQ(flags & ChecksumErrors, c.Flags);
    }
}

// Covlu's filters send their addresses' VLAN-1 frames to their own queues; a frame of a
// VLAN no filter names stays out, and with the filters gone their addresses are no one's.
TEST_F(QorvReceiveModelsTest, ACovluFilterSteersItsAddressToItsQueue)
{
    VEMB_ADAPTER_NODE* node = Up(Bus1572);
    ASSERT_NE(node, nullptr);
    uint32_t pools = 0;
    uint32_t poolsOut = 0;
    uint32_t perPool = 0;
    uint32_t stepped = 0;
    ASSERT_EQ(VembSetupCovluForTest(node, &pools, &poolsOut, &perPool, &stepped, 1), KEL_SUCCESS);
    ASSERT_EQ(pools, 10u);
    const std::vector<uint8_t> toThird = TcpOverIpv4(Derived(3), Station);
    EXPECT_EQ(Lands(toThird, 1), 3) << "its filter's queue";
    EXPECT_EQ(Lands(TcpOverIpv4(Derived(7), Station), 1), 7);
    EXPECT_EQ(Lands(TcpOverIpv4(Station, Station), 1), 0) << "the first filter is the station's";
    EXPECT_EQ(Lands(toThird, 2), -1) << "no filter of VLAN 2";
    EXPECT_EQ(Lands(toThird), -1) << "nor of untagged frames";
    ASSERT_EQ(VembSetupCovluForTest(node, &pools, &poolsOut, &perPool, &stepped, 0), KEL_SUCCESS);
    Start(node, false);
    EXPECT_EQ(Lands(toThird, 1), -1) << "the filters are gone";
    EXPECT_EQ(Lands(TcpOverIpv4(Station, Station)), 0);
}

// The cloud filter takes the tunnels the port knows to its queue: NVGRE at once, VXLAN once
// its UDP port is the port's tunnel; a plain frame, and a VXLAN one before its port is
// known, go to the default queue, as every tunnel does once the filter is removed.
TEST_F(QorvReceiveModelsTest, AFrameOutsideTheCloudFilterStaysOffItsQueue)
{
    VEMB_ADAPTER_NODE* node = Up(Bus158A);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(KelSetCurrentRxQueue(Handle, 1), KEL_SUCCESS);
    ASSERT_EQ(KelSetCurrentRxQueue(Handle, 0), KEL_SUCCESS);
    ASSERT_EQ(VembSetCloudFilters(node, 1, &Parameters), KEL_SUCCESS);
    const std::vector<uint8_t> nvgre = Built(node, 13);
    const std::vector<uint8_t> vxlan = Built(node, 16);
    const std::vector<uint8_t> plain = Built(node, 6);
    EXPECT_EQ(Lands(nvgre), 1);
    EXPECT_EQ(Lands(plain), 0) << "no tunnel";
    EXPECT_EQ(Lands(vxlan), 0) << "no VXLAN port yet";
    uint8_t tunnel = 0;
    ASSERT_EQ(KelAddUdpTunnel(Handle, 0x3FF, 0, &tunnel), KEL_SUCCESS);
    EXPECT_EQ(Lands(vxlan), 1);
    ASSERT_EQ(VembClearCloudFilters(node, 1, &Parameters), KEL_SUCCESS);
    EXPECT_EQ(Lands(nvgre), 0) << "the filter is gone";
    EXPECT_EQ(Lands(vxlan), 0);
    EXPECT_EQ(KelDelUdpTunnel(Handle, tunnel), KEL_SUCCESS);
}

// A reset gives the main VSI the firmware's receive filters back: broadcast frames taken
// again after promiscuity was turned off, and no cloud filter left.
TEST_F(QorvReceiveModelsTest, AResetGivesTheMainVsiTheFirmwaresFiltersBack)
{
    VEMB_ADAPTER_NODE* node = Up(Bus1572, 2);
    ASSERT_NE(node, nullptr);
    constexpr Mac Broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<uint8_t> broadcast = TcpOverIpv4(Broadcast, Station);
    const std::vector<uint8_t> nvgre = Built(node, 13);
    ASSERT_EQ(KelSetCurrentRxQueue(Handle, 1), KEL_SUCCESS);
    ASSERT_EQ(KelSetCurrentRxQueue(Handle, 0), KEL_SUCCESS);
    ASSERT_EQ(VembSetCloudFilters(node, 1, &Parameters), KEL_SUCCESS);
    ASSERT_EQ(KelSetPromiscuousMode(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(Lands(broadcast), -1);
    EXPECT_EQ(Lands(nvgre), 1);

    Start(node, true);
    ASSERT_EQ(KelSetCurrentRxQueue(Handle, 1), KEL_SUCCESS);
    ASSERT_EQ(KelSetCurrentRxQueue(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(Lands(broadcast), 0);
    EXPECT_EQ(Lands(nvgre), 0);
    EXPECT_EQ(VembClearCloudFilters(node, 1, &Parameters), 0xC86B7024u) << "nothing to remove";
}

}  // namespace
}  // namespace qorv_diag_receive_filters_test
