// What the test-packet builder reads from and leaves in the adapter structure: the
// fabric-tag flag, the FCoE frame length, the configured TCP segment size, the filter
// selection (list, default filters or random values, the allowed transport kinds and the
// index last used) and the family's layout of an IPsec association.
#include <gtest/gtest.h>

#include <cstring>

#include "kel/src/kelrecords.h"
#include "tests/unit/vemb_test_node.h"
#include "vemb/src/vembpacket.h"

namespace vemb_builder_adapter_test {
namespace {

constexpr uint8_t Peer[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
constexpr uint32_t TupleFilterMode = 0x4000000;
constexpr uint32_t FilterCount = 3;

uint16_t Host16(const uint8_t* At)
{
    uint16_t value = 0;
    std::memcpy(&value, At, sizeof(value));
    return value;
}
uint32_t Be32(const uint8_t* At) { return uint32_t{At[0]} << 24 | uint32_t{At[1]} << 16 | uint32_t{At[2]} << 8 | At[3]; }

uint32_t ModuleId = 7;

class VembBuilderAdapterTest : public vembtestfixture::VembNodeTest {
protected:
    void SetUp() override
    {
        VembNodeTest::SetUp();
        StartHost();
        Node = MakeNode();
        ASSERT_EQ(_VembCreatePacketBuilder(Node), KEL_SUCCESS);
        Handle = Node->AdapterHandle;
        KEL_ADAPTER_OPERATIONS& ops = Handle->Operations;
        ops.KelGetFilterCount = [](KEL_ADAPTER_HANDLE, uint32_t) { return FilterCount; };
        ops.KelGetIpSecSaTableSize = [](KEL_ADAPTER_HANDLE) { return 256u; };
        ops.KelGetModuleId = [](KEL_ADAPTER_HANDLE) { return ModuleId; };
        Parameters.PacketFormat = 0xFF020000;
    }
    void TearDown() override
    {
        KEL_FREE(Node->PacketBuilder);
        Node->PacketBuilder = nullptr;
        VembNodeTest::TearDown();
    }
    uint32_t BuildFormat(uint32_t Format, uint32_t Size)
    {
        Parameters.PacketFormat = 0xFF000000u | Format << 16;
        Parameters.PacketSize = Size;
        return _VembBuildPacket(Node, &Parameters, Peer, 0, nullptr, &Frame);
    }
    // Three listed filters: TCP, UDP and SCTP, with ports 100 + i and 200 + i.
    void StoreTupleFilters()
    {
        KEL_TUPLE_FILTER filters[FilterCount] = {};
        for (uint32_t i = 0; i < FilterCount; i++) {
            filters[i].FirstAddress = 0x0A000001 + i;
            filters[i].SecondAddress = 0x0A000101 + i;
            filters[i].FirstPort = static_cast<uint16_t>(100 + i);
            filters[i].SecondPort = static_cast<uint16_t>(200 + i);
            filters[i].Protocol = static_cast<uint8_t>(i);
        }
        KEL_TUPLE_FILTER_CONFIGURATION header{};
        header.Filters = filters;
        header.Count = FilterCount;
        ASSERT_EQ(KelSetTupleFilterConfiguration(Handle, &header, true), KEL_SUCCESS);
        Handle->OffloadModes = TupleFilterMode;
    }

    VEMB_ADAPTER_NODE* Node = nullptr;
    KEL_ADAPTER_HANDLE Handle = nullptr;
    VEMB_TXRX_PARAMETERS Parameters{};
    VEMB_FRAME_DESCRIPTION Frame{};
};

TEST_F(VembBuilderAdapterTest, TheFabricTagFlagAndTheFcoeLengthFollowTheLastFrameBuilt)
{
    Parameters.AddFabricTag = 1;
    ASSERT_NE(BuildFormat(2, 200), 0u);
    EXPECT_EQ(Handle->FabricTagEnabled, 1);
    Parameters.AddFabricTag = 0;
    ASSERT_NE(BuildFormat(2, 200), 0u);
    EXPECT_EQ(Handle->FabricTagEnabled, 0);

    ASSERT_EQ(BuildFormat(10, 130), 132u);
    EXPECT_EQ(Handle->FcoeFrameLength, 132u);
    ASSERT_EQ(BuildFormat(11, 64), 64u);
    EXPECT_EQ(Handle->FcoeFrameLength, 64u);
}

TEST_F(VembBuilderAdapterTest, TcpFramesTakeTheConfiguredSegmentSizeUnlessTheFixedOneIsAsked)
{
    Handle->TcpSegmentSize = 1448;
    _VembClearPacketHeaders(Node);
    EXPECT_EQ(_VembAddPacketHeader(Node, VEMB_HEADER_TCP)->Options.SegmentSize, 1448u);
    Handle->OffloadModes = 0x20000;
    _VembClearPacketHeaders(Node);
    EXPECT_EQ(_VembAddPacketHeader(Node, VEMB_HEADER_TCP)->Options.SegmentSize, 600u);
}

TEST_F(VembBuilderAdapterTest, FilterFramesFollowTheSelectionModeAndTheAllowedKinds)
{
    StoreTupleFilters();
    const KEL_TUPLE_FILTER* defaults = Handle->Configuration.TupleFilters.Defaults;
    struct Case {
        const char* Name;
        uint8_t Mode;
        uint16_t Mask;
        uint32_t Index;
        uint32_t Type;        // the transport header built
        uint16_t SourcePort;  // 0: not compared (random values)
        uint32_t LastIndex;
    };
    const Case cases[] = {
        {"a listed TCP filter", 0, 0, 0, VEMB_HEADER_TCP, 100, 0},
        {"the index wraps at the filter count", 0, 0, 5, VEMB_HEADER_SCTP, 102, 2},
        {"only UDP allowed: the next UDP entry, the one used", 0, 0x2, 0, VEMB_HEADER_UDP, 101, 1},
        {"a default filter", 1, 0, 1, VEMB_HEADER_TCP, defaults[1].FirstPort, 1},
        {"a default filter's kind made an allowed one", 1, 0x4, 1, VEMB_HEADER_SCTP, defaults[1].FirstPort, 1},
        {"random values of kind index mod 3", 2, 0, 4, VEMB_HEADER_UDP, 0, 1},
        {"random kind 1 not allowed: the one after", 2, 0x5, 1, VEMB_HEADER_SCTP, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Handle->TupleFilterSelection.Mode = c.Mode;
        Handle->TupleFilterSelection.KindMask = c.Mask;
        _VembClearPacketHeaders(Node);
        ASSERT_EQ(_VembBuildTupleFilterPacket(Node, &Parameters, c.Index), KEL_SUCCESS);
        ASSERT_EQ(_VembGetPacketHeaderCount(Node->PacketBuilder), 3u);
        const VEMB_PACKET_HEADER& transport = Node->PacketBuilder->Headers[0];
        EXPECT_EQ(transport.HeaderType, c.Type);
        if (c.SourcePort != 0) {
            EXPECT_EQ(Host16(transport.HeaderData), c.SourcePort);
        }
        EXPECT_EQ(Node->PacketBuilder->Headers[2].HeaderType, VEMB_HEADER_ETHERNET);
        EXPECT_EQ(Handle->TupleFilterSelection.LastIndex, c.LastIndex);
        EXPECT_EQ(Parameters.PacketFormat >> 16 & 0xFF, 55u);
    }
}

TEST_F(VembBuilderAdapterTest, AListWithoutAnAllowedEntryOrASearchOverAStackBuildsNothing)
{
    StoreTupleFilters();
    Handle->TupleFilterSelection.Mode = 0;
    Handle->TupleFilterSelection.KindMask = 0x8;  // no kind of the list
    _VembClearPacketHeaders(Node);
    ASSERT_EQ(_VembBuildTupleFilterPacket(Node, &Parameters, 0), KEL_SUCCESS);
    EXPECT_EQ(_VembGetPacketHeaderCount(Node->PacketBuilder), 0u);

    // The first entry is not allowed, and a stack is being composed: it stays as it is.
    Handle->TupleFilterSelection.KindMask = 0x2;
    _VembClearPacketHeaders(Node);
    _VembAddPacketHeader(Node, VEMB_HEADER_ETHERNET);
    ASSERT_EQ(_VembBuildTupleFilterPacket(Node, &Parameters, 0), KEL_SUCCESS);
    EXPECT_EQ(_VembGetPacketHeaderCount(Node->PacketBuilder), 1u);
    EXPECT_EQ(Node->PacketBuilder->Headers[0].HeaderType, VEMB_HEADER_ETHERNET);
}

TEST_F(VembBuilderAdapterTest, IpsecFramesTakeSpiAndAddressWhereTheFamilyKeepsThem)
{
    KEL_IPSEC_SA associations[256] = {};
    for (uint32_t dword = 0; dword < 13; dword++) {
        associations[0].Dwords[dword] = 0x11110000u + dword;
    }
    associations[0].Dwords[10] = 1;  // ESP
    KEL_IPSEC_CONFIGURATION configuration{};
    configuration.Associations = associations;
    configuration.Count = 1;
    ASSERT_EQ(KelSetIpSecConfiguration(Handle, &configuration), KEL_SUCCESS);
    // Module 0 keeps the SPI as the frame carries it, the others as a number.
    struct Case {
        uint32_t Module;
        uint32_t Spi;
        uint32_t Destination;
        bool WireOrder;
    };
    for (const Case c : {Case{0, 4, 0, true}, Case{3, 9, 5, false}}) {
        SCOPED_TRACE(c.Module);
        ModuleId = c.Module;
        KEL_IPSEC_SA current{};
        KelSelectIpSecSa(Handle, 0, &current);
        ASSERT_NE(BuildFormat(33, 300), 0u);
        EXPECT_EQ(Frame.Bytes[23], 50) << "ESP";
        const uint32_t spi = 0x11110000u + c.Spi;
        uint32_t stored = 0;
        std::memcpy(&stored, Frame.Bytes + 34, sizeof(stored));
        EXPECT_EQ(c.WireOrder ? stored : Be32(Frame.Bytes + 34), spi);
        EXPECT_EQ(Be32(Frame.Bytes + 30), 0x11110000u + c.Destination);
    }
    ModuleId = 7;
}

}  // namespace
}  // namespace vemb_builder_adapter_test
