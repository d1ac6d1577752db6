// The test-packet builder on a node without adapter: header stacks and their length
// fields, the signature frame and payload patterns, checksums checked against sums of the
// finished wire bytes, CRCs, stacks by format, segmentation, SCTP chunks, IPv6 extension
// headers, FCoE and MAC control frames, and received frames parsed back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "tests/unit/gemrix_log_capture.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembsupport.h"

namespace vemb_packet_test {
namespace {

constexpr uint8_t Mac[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
constexpr uint8_t Peer[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

uint16_t Be16(const uint8_t* At) { return static_cast<uint16_t>(At[0] << 8 | At[1]); }
uint32_t Be32(const uint8_t* At) { return uint32_t{At[0]} << 24 | uint32_t{At[1]} << 16 | uint32_t{At[2]} << 8 | At[3]; }

// The ones'-complement sum of wire bytes, folded.
uint32_t WireSum(const uint8_t* Data, size_t Length, uint32_t Sum = 0)
{
    for (size_t at = 0; at + 1 < Length; at += 2) {
        Sum += Be16(Data + at);
    }
    if (Length % 2 != 0) {
        Sum += uint32_t{Data[Length - 1]} << 8;
    }
    while (Sum >> 16) {
        Sum = (Sum & 0xFFFF) + (Sum >> 16);
    }
    return Sum;
}
// A TCP or UDP segment at Transport behind the IPv4 header at Ip sums to 0xFFFF with its
// pseudo-header when its checksum is right.
uint32_t TransportSum(const uint8_t* Frame, uint32_t Ip, uint32_t Transport, uint32_t Length, uint8_t Protocol)
{
    uint32_t pseudo = WireSum(Frame + Ip + 12, 8) + Protocol + Length;
    return WireSum(Frame + Transport, Length, pseudo);
}

class VembPacketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Node = std::make_unique<VEMB_ADAPTER_NODE>();
        std::memcpy(Node->MacAddress, Mac, sizeof(Mac));
        for (uint32_t index = 0; index < VEMB_RANDOM_TABLE_SIZE; index++) {
            Node->RandomTable[index] = static_cast<uint8_t>(index);
        }
        ASSERT_EQ(_VembCreatePacketBuilder(Node.get()), KEL_SUCCESS);
        Parameters = VEMB_TXRX_PARAMETERS{};
        Parameters.PacketFormat = 0xFF020000;
    }
    void TearDown() override { KEL_FREE(Node->PacketBuilder); }

    VEMB_PACKET_HEADER* Add(uint32_t Type) { return _VembAddPacketHeader(Node.get(), Type); }
    // The stack built from headers into the frame; its length.
    uint32_t Build(uint32_t Size = 0, const uint8_t* Data = nullptr, uint16_t DataLength = 0)
    {
        if (Size != 0) {
            Parameters.PacketSize = Size;
        }
        return _VembBuildPacketFromHeaders(Node.get(), &Parameters, Data, DataLength, &Frame);
    }
    // A frame of a packet format.
    uint32_t BuildFormat(uint32_t Format, uint32_t Size, uint32_t Pattern = 0, const uint8_t* Destination = Peer)
    {
        Parameters.PacketFormat = 0xFF000000u | Format << 16 | Pattern;
        Parameters.PacketSize = Size;
        return _VembBuildPacket(Node.get(), &Parameters, Destination, 0, nullptr, &Frame);
    }
    const uint8_t* Bytes() const { return Frame.Bytes; }

    std::unique_ptr<VEMB_ADAPTER_NODE> Node;
    VEMB_TXRX_PARAMETERS Parameters{};
    VEMB_FRAME_DESCRIPTION Frame{};
};

// ---- the header stack ----

TEST_F(VembPacketTest, AnEmptyStackBuildsNothingAndSaysSo)
{
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x20);
    EXPECT_EQ(Build(100), 0u);
    EXPECT_TRUE(log.Logged("No headers added, packet cannot be built"));
    EXPECT_EQ(Node->PacketBuilder->FrameSequenceNumber, 1u) << "a build without headers does not count";
}

TEST_F(VembPacketTest, ANinthHeaderFindsNoSlotAndChangesNothing)
{
    for (int slot = 0; slot < 8; slot++) {
        ASSERT_NE(Add(VEMB_HEADER_UDP), nullptr);
    }
    const auto before = std::make_unique<VEMB_PACKET_BUILDER>(*Node->PacketBuilder);
    EXPECT_EQ(Add(VEMB_HEADER_IPV4), nullptr);
    EXPECT_EQ(std::memcmp(before.get(), Node->PacketBuilder, sizeof(VEMB_PACKET_BUILDER)), 0);
    EXPECT_EQ(_VembGetPacketHeaderCount(Node->PacketBuilder), 8u);
    EXPECT_EQ(_VembAddPacketHeader(nullptr, VEMB_HEADER_UDP), nullptr);
}

TEST_F(VembPacketTest, EthernetIpv4UdpGetTheirLengthFieldsAndRightChecksums)
{
    Add(VEMB_HEADER_UDP);
    Add(VEMB_HEADER_IPV4);
    Add(VEMB_HEADER_ETHERNET);
    ASSERT_EQ(Build(100), 100u);
    const uint8_t* f = Bytes();
    EXPECT_EQ(std::memcmp(f, "\xFF\xFF\xFF\xFF\xFF\xFF", 6), 0);
    EXPECT_EQ(std::memcmp(f + 6, Mac, 6), 0);
    EXPECT_EQ(Be16(f + 12), 0x0800);
    EXPECT_EQ(f[14], 0x45) << "IHL 5";
    EXPECT_EQ(Be16(f + 16), 86);
    EXPECT_EQ(f[22], 255);
    EXPECT_EQ(f[23], 17);
    EXPECT_EQ(Be32(f + 26), 0xC0A80001u);
    EXPECT_EQ(Be32(f + 30), 0xFFFFFFFFu);
    EXPECT_EQ(WireSum(f + 14, 20), 0xFFFFu) << "IPv4 header checksum";
    EXPECT_EQ(Be16(f + 34), 1021);
    EXPECT_EQ(Be16(f + 36), 1022);
    EXPECT_EQ(Be16(f + 38), 66);
    EXPECT_EQ(TransportSum(f, 14, 34, 66, 17), 0xFFFFu) << "UDP checksum";
    for (uint32_t at = 42; at < 100; at++) {
        ASSERT_EQ(f[at], static_cast<uint8_t>(at - 42)) << "payload pattern 0 at " << at;
    }
    EXPECT_EQ(Node->PacketBuilder->FrameSequenceNumber, 2u);
}

TEST_F(VembPacketTest, LengthFieldsOfTheLinkLayerHeaders)
{
    struct Case {
        uint32_t Type;
        uint32_t Size;
        uint32_t FieldAt;
        uint16_t Field;
    };
    // Short frames say the length of the 64-byte minimum.
    const Case cases[] = {{VEMB_HEADER_8023_LENGTH, 24, 12, 50}, {VEMB_HEADER_8023_LENGTH, 200, 12, 186}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Size);
        _VembClearPacketHeaders(Node.get());
        Add(c.Type);
        ASSERT_EQ(Build(c.Size), c.Size);
        EXPECT_EQ(Be16(Bytes() + c.FieldAt), c.Field);
    }
}

// The 802.3 forms' defaults as their fillers leave them in the slot (host order), before
// any length pass: broadcast to the node, then the tag and the LLC/SNAP fields where the
// form has them.
TEST_F(VembPacketTest, TheLinkLayerFillersLeaveTheirDefaults)
{
    struct Case {
        uint32_t Type;
        uint32_t Length;
        bool Tagged;
        uint32_t LlcAt;  // 0: no LLC fields
        bool Snap;
    };
    const Case cases[] = {
        {VEMB_HEADER_LLC_SNAP, 22, false, 14, true},
        {VEMB_HEADER_VLAN_LLC_SNAP, 26, true, 18, true},
        {VEMB_HEADER_8023_LENGTH, 14, false, 0, false},
        {VEMB_HEADER_LLC, 17, false, 14, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        _VembClearPacketHeaders(Node.get());
        const VEMB_PACKET_HEADER* slot = Add(c.Type);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->HeaderType, c.Type);
        EXPECT_EQ(slot->HeaderLength, c.Length);
        const uint8_t* data = slot->HeaderData;
        EXPECT_EQ(std::memcmp(data, "\xFF\xFF\xFF\xFF\xFF\xFF", 6), 0);
        EXPECT_EQ(std::memcmp(data + 6, Mac, 6), 0);
        uint16_t tpid = 0;
        std::memcpy(&tpid, data + 12, 2);
        EXPECT_EQ(tpid, c.Tagged ? 0x8100 : 0) << "the untagged forms' length field is the length pass's";
        if (c.Tagged) {
            uint16_t tci = 0;
            std::memcpy(&tci, data + 14, 2);
            EXPECT_EQ(tci, 0x0001);
        }
        if (c.LlcAt != 0) {
            EXPECT_EQ(std::memcmp(data + c.LlcAt, "\xAA\xAA\x03", 3), 0);
        }
        if (c.Snap) {
            uint16_t protocol = 0;
            std::memcpy(&protocol, data + c.LlcAt + 6, 2);
            EXPECT_EQ(std::memcmp(data + c.LlcAt + 3, "\0\0\0", 3), 0) << "OUI";
            EXPECT_EQ(protocol, 0x0800);
        }
        EXPECT_EQ(slot->Options.AppendFcs, 0);
        EXPECT_EQ(slot->Options.PadToMinimum, 0);
    }
}

TEST_F(VembPacketTest, AuthenticationHeaderLengthFollowsTheIpHeaderOutsideIt)
{
    for (uint32_t ip : {VEMB_HEADER_IPV4, VEMB_HEADER_IPV6}) {
        SCOPED_TRACE(ip);
        _VembClearPacketHeaders(Node.get());
        Add(VEMB_HEADER_TCP);
        Add(VEMB_HEADER_AH);
        Add(ip);
        Add(VEMB_HEADER_ETHERNET);
        const uint32_t ipLength = ip == VEMB_HEADER_IPV4 ? 20 : 40;
        ASSERT_EQ(Build(200), 200u);
        const VEMB_PACKET_HEADER& ah = Node->PacketBuilder->Headers[1];
        EXPECT_EQ(ah.HeaderLength, ip == VEMB_HEADER_IPV4 ? 36u : 40u);
        const uint8_t* header = Bytes() + 14 + ipLength;
        EXPECT_EQ(header[0], 6) << "TCP behind it";
        EXPECT_EQ(header[1], ip == VEMB_HEADER_IPV4 ? 7 : 8);
        EXPECT_EQ(Be32(header + 4), 1u) << "SPI";
        if (ip == VEMB_HEADER_IPV6) {
            EXPECT_EQ(Be32(header + 36), 0x00010203u);
            EXPECT_EQ(Bytes()[20], 51) << "IPv6 next header";
        } else {
            EXPECT_EQ(Bytes()[23], 51);
        }
    }
}

TEST_F(VembPacketTest, Ipv4OptionsArePaddedAndCounted)
{
    Add(VEMB_HEADER_UDP);
    VEMB_PACKET_HEADER* ipv4 = Add(VEMB_HEADER_IPV4);
    std::memcpy(ipv4->HeaderData + 20, "AB", 3);
    Add(VEMB_HEADER_ETHERNET);
    ASSERT_EQ(Build(100), 100u);
    const uint8_t* f = Bytes();
    EXPECT_EQ(f[14], 0x46);
    EXPECT_EQ(std::memcmp(f + 34, "AB\0\0", 4), 0);
    EXPECT_EQ(Be16(f + 16), 100 - 14);
    EXPECT_EQ(WireSum(f + 14, 24), 0xFFFFu) << "the options are in the sum as they stand on the wire";
    EXPECT_EQ(TransportSum(f, 14, 38, 62, 17), 0xFFFFu);
}

TEST_F(VembPacketTest, SerialisersRejectInvalidHeaders)
{
    struct Case {
        const char* Name;
        std::vector<uint32_t> Stack;  // inner first
        std::function<void(VEMB_PACKET_BUILDER&)> Change;
    };
    const Case cases[] = {
        {"VLAN 0", {VEMB_HEADER_VLAN}, [](VEMB_PACKET_BUILDER& B) { B.Headers[0].HeaderData[14] = 0; }},
        {"VLAN 4095", {VEMB_HEADER_VLAN},
         [](VEMB_PACKET_BUILDER& B) { B.Headers[0].HeaderData[14] = 0xFF, B.Headers[0].HeaderData[15] = 0x0F; }},
        {"SYN and FIN", {VEMB_HEADER_TCP, VEMB_HEADER_IPV4, VEMB_HEADER_ETHERNET},
         [](VEMB_PACKET_BUILDER& B) { B.Headers[0].HeaderData[12] |= 0x03; }},
        {"TCP inside Ethernet", {VEMB_HEADER_TCP, VEMB_HEADER_ETHERNET}, nullptr},
        {"PTP alone", {VEMB_HEADER_PTP}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        _VembClearPacketHeaders(Node.get());
        for (uint32_t type : c.Stack) {
            Add(type);
        }
        if (c.Change) {
            c.Change(*Node->PacketBuilder);
        }
        EXPECT_EQ(Build(128), 0u);
    }
}

TEST_F(VembPacketTest, PtpHeaderCountsItsPayloadFromItsEnd)
{
    _VembAddPtpHeader(Node.get(), 0x08, 0x1234);
    Add(VEMB_HEADER_ETHERNET);
    Parameters.PacketFormat = 0xFF1B0000;
    ASSERT_EQ(Build(58), 64u) << "padded to the minimum";
    const uint8_t* f = Bytes();
    EXPECT_EQ(Be16(f + 12), 0x88F7);
    EXPECT_EQ(f[14], 0x08);
    EXPECT_EQ(Be16(f + 16), 46) << "16 payload bytes + 30";
    EXPECT_EQ(f[44], 0x34) << "sequence id low byte first";
    EXPECT_EQ(f[45], 0x12);
}

// ---- the signature frame and payload ----

TEST_F(VembPacketTest, TheDefaultSignatureFrameByteForByte)
{
    ASSERT_EQ(BuildFormat(2, 64), 64u);
    std::vector<uint8_t> expected(Peer, Peer + 6);
    expected.insert(expected.end(), Mac, Mac + 6);
    const uint8_t header[] = {0x88, 0x87, 0, 0, 0, 0};
    expected.insert(expected.end(), header, header + sizeof(header));
    const std::string signature = "ADAPTER DIAGNOSTIC";
    expected.insert(expected.end(), signature.begin(), signature.end());
    const uint8_t fields[] = {0, 0, 0, 0x32, 0, 0, 0, 1, 0, 0, 0, 0};
    expected.insert(expected.end(), fields, fields + sizeof(fields));
    for (uint8_t byte = 0; byte < 16; byte++) {
        expected.push_back(byte);
    }
    EXPECT_EQ(std::vector<uint8_t>(Bytes(), Bytes() + 64), expected);
    ASSERT_EQ(BuildFormat(2, 64), 64u);
    EXPECT_EQ(Be32(Bytes() + 40), 2u) << "consecutive sequence numbers";
    uint32_t type = 0;
    EXPECT_EQ(_VembClassifyFrame(Bytes(), 64, &type), 48u);
    EXPECT_EQ(type, VEMB_HEADER_TEST_FRAME);
}

TEST_F(VembPacketTest, SignatureFrameSizeCrcAndFabricTag)
{
    EXPECT_EQ(BuildFormat(2, 20), 48u);
    EXPECT_EQ(Parameters.PacketSize, 48u);

    Parameters.CalculatePacketDataCrc = 1;
    ASSERT_EQ(BuildFormat(2, 200, 1), 200u);
    std::vector<uint8_t> copy(Bytes(), Bytes() + 200);
    std::memset(copy.data() + 44, 0, 4);
    EXPECT_EQ(Be32(Bytes() + 44), _VembCrc32(copy.data(), 200));
    Parameters.CalculatePacketDataCrc = 0;

    Node->PacketBuilder->FabricTag[0] = 0x01020304;
    Parameters.AddFabricTag = 1;
    ASSERT_EQ(BuildFormat(2, 100), 108u);
    EXPECT_EQ(Parameters.PacketSize, 108u);
    EXPECT_EQ(std::memcmp(Bytes(), "\x01\x02\x03\x04\0\0\0\0", 8), 0);
    EXPECT_EQ(std::memcmp(Bytes() + 8, Peer, 6), 0);
    // The tagged frame fits the 16384-byte buffer or is not built.
    EXPECT_EQ(BuildFormat(2, 16376), 16384u);
    EXPECT_EQ(BuildFormat(2, 16377), 0u);
    Parameters.AddFabricTag = 0;
    EXPECT_EQ(BuildFormat(2, 16384), 16384u);
    EXPECT_EQ(BuildFormat(2, 16385), 0u);
    EXPECT_EQ(BuildFormat(6, 20000), 0u) << "header stacks too";
}

TEST_F(VembPacketTest, PayloadPatterns)
{
    uint8_t buffer[0x140] = {};
    ASSERT_EQ(_VembFillPayload(Node.get(), 9, buffer, 0x140, nullptr, 0), 0x140u);
    for (uint32_t at = 0; at < 0x140; at += 2) {
        ASSERT_EQ(buffer[at], 0x40);
        ASSERT_EQ(buffer[at + 1], 0x01);
    }
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(_VembFillPayload(Node.get(), 3, buffer, 12, data, 5), 12u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 12), (std::vector<uint8_t>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2}));
    EXPECT_EQ(_VembFillPayload(Node.get(), 3, buffer, 12, nullptr, 0), 0u);
    ASSERT_EQ(_VembFillPayload(Node.get(), 8, buffer, 7, nullptr, 0), 7u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 7), (std::vector<uint8_t>{0x0A, 0x0C, 0x0E, 0x05, 0x03, 0x0A, 0x0C}));
    ASSERT_EQ(_VembFillPayload(Node.get(), 14, buffer, 14, nullptr, 0), 14u);
    EXPECT_EQ(std::memcmp(buffer, "\xFF\xFF\xFF\xFF\xFF\xFF", 6), 0);
    EXPECT_EQ(buffer[6], Mac[0]);
    EXPECT_EQ(buffer[13], Mac[1]);
    // The random walk over the node's table (here 0..255 in order): after the random start
    // every index stays below 251.
    ASSERT_EQ(_VembFillPayload(Node.get(), 1, buffer, 0x140, nullptr, 0), 0x140u);
    for (uint32_t at = 1; at < 0x140; at++) {
        ASSERT_LT(buffer[at], 251) << "index kept below 251";
    }
}

// Format 0 with the caller's data (0xFF000003) puts nothing of its own in front: a whole
// frame handed in (here with its own Ethernet and IPv4 headers) goes out byte for byte,
// also after a header stack was built; a longer size repeats it.
TEST_F(VembPacketTest, ACallersWholeFrameIsBuiltAsItIs)
{
    std::vector<uint8_t> caller(100);
    for (size_t at = 0; at < caller.size(); at++) {
        caller[at] = static_cast<uint8_t>(0xC0 ^ at);
    }
    caller[12] = 0x08;
    caller[13] = 0x00;
    Add(VEMB_HEADER_UDP);
    Add(VEMB_HEADER_IPV4);
    Add(VEMB_HEADER_ETHERNET);
    ASSERT_NE(Build(100), 0u);
    Parameters.PacketFormat = 0xFF000003;
    Parameters.PacketSize = 100;
    ASSERT_EQ(_VembBuildPacket(Node.get(), &Parameters, caller.data(), 100, caller.data(), &Frame), 100u);
    EXPECT_EQ(std::vector<uint8_t>(Bytes(), Bytes() + 100), caller);
    Parameters.PacketSize = 150;
    ASSERT_EQ(_VembBuildPacket(Node.get(), &Parameters, caller.data(), 100, caller.data(), &Frame), 150u);
    EXPECT_EQ(std::vector<uint8_t>(Bytes() + 100, Bytes() + 150), std::vector<uint8_t>(caller.begin(), caller.begin() + 50));
}

TEST_F(VembPacketTest, RandomSizesStayWithinTheBounds)
{
    Parameters.MinRandomPacketSize = 100;
    Parameters.MaxRandomPacketSize = 1024;
    for (int draw = 0; draw < 200; draw++) {
        const uint16_t size = _VembGetRandomPacketSize(&Parameters);
        ASSERT_GE(size, 100);
        ASSERT_LE(size, 1024);
    }
}

TEST(VembPacketHelpers, CrcCheckValuesAndAddresses)
{
    const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(_VembCrc32(digits, 9), 0xCBF43926u);
    EXPECT_EQ(_VembSctpCrc32c(digits, 9), 0x839206E3u) << "0xE3069283, bytes reversed";
    EXPECT_EQ(_VembParseIpv4Address("192.168.0.1"), 0xC0A80001u);
    EXPECT_EQ(_VembParseIpv4Address("10.1"), 0x0A010000u);
    EXPECT_EQ(_VembParseIpv4Address("10.300.0.1"), 0u);
    EXPECT_EQ(_VembParseIpv4Address("x.1.2.3"), 0x00010203u);
    EXPECT_EQ(_VembParseIpv4Address(""), 0u);
}

// ---- checksums ----

TEST_F(VembPacketTest, AUdpSumOfZeroGoesOutAsAllOnes)
{
    // A payload word chosen so that the sum becomes 0xFFFF: its complement would be 0.
    std::vector<uint8_t> data(58, 0);
    const auto build = [&] {
        _VembClearPacketHeaders(Node.get());
        Add(VEMB_HEADER_UDP);
        Add(VEMB_HEADER_IPV4);
        Add(VEMB_HEADER_ETHERNET);
        Parameters.PacketFormat = 0xFF000003;
        return Build(100, data.data(), static_cast<uint16_t>(data.size()));
    };
    ASSERT_EQ(build(), 100u);
    const uint16_t first = Be16(Bytes() + 40);
    data[0] = static_cast<uint8_t>(first >> 8);
    data[1] = static_cast<uint8_t>(first);
    ASSERT_EQ(build(), 100u);
    EXPECT_EQ(Be16(Bytes() + 40), 0xFFFF);
    EXPECT_EQ(TransportSum(Bytes(), 14, 34, 66, 17), 0xFFFFu);
}

TEST_F(VembPacketTest, TcpChecksumModes)
{
    struct Case {
        uint32_t Mode;
        bool Full;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
        SCOPED_TRACE(c.Mode);
        _VembClearPacketHeaders(Node.get());
        Add(VEMB_HEADER_TCP)->Options.ChecksumMode = c.Mode;
        Add(VEMB_HEADER_IPV4);
        Add(VEMB_HEADER_ETHERNET);
        ASSERT_EQ(Build(154), 154u);
        const uint8_t* f = Bytes();
        const uint32_t addresses = WireSum(f + 26, 8);
        if (c.Full) {
            EXPECT_EQ(TransportSum(f, 14, 34, 120, 6), 0xFFFFu);
        } else {
            // The pseudo-header sum, not complemented, with or without the 120-byte length.
            uint32_t expected = addresses + 6 + (c.Mode == 1 ? 120 : 0);
            expected = (expected & 0xFFFF) + (expected >> 16);
            EXPECT_EQ(Be16(f + 50), expected);
        }
    }
}

// ---- stacks by format ----

TEST_F(VembPacketTest, FormatSixIsTcpOverIpv4OverEthernet)
{
    ASSERT_EQ(BuildFormat(6, 100), 100u);
    const uint8_t* f = Bytes();
    EXPECT_EQ(std::memcmp(f, Peer, 6), 0) << "the caller's destination";
    EXPECT_EQ(Be16(f + 12), 0x0800);
    EXPECT_EQ(f[23], 6);
    EXPECT_EQ(Be32(f + 26), 0xC0A80001u);
    EXPECT_EQ(Be32(f + 30), 0xFFFFFFFFu);
    EXPECT_EQ(Be16(f + 34), 1021);
    EXPECT_EQ(Be16(f + 36), 1022);
    EXPECT_EQ(Be16(f + 46), 0x5000);
    EXPECT_EQ(TransportSum(f, 14, 34, 66, 6), 0xFFFFu);
    EXPECT_EQ(BuildFormat(44, 100), 0u) << "a format without stack";
}

TEST_F(VembPacketTest, FormatSixteenIsAVxlanTunnelWithRightOuterChecksum)
{
    ASSERT_EQ(BuildFormat(16, 300), 300u);
    EXPECT_EQ(_VembGetPacketHeaderCount(Node->PacketBuilder), 7u);
    const uint8_t* f = Bytes();
    // Outer VLAN (18), IPv4 (20), UDP (8), VXLAN (8), inner VLAN (18), IPv4 (20), TCP (20).
    EXPECT_EQ(Be16(f + 12), 0x8100);
    EXPECT_EQ(Be16(f + 16), 0x0800);
    EXPECT_EQ(f[27], 17);
    EXPECT_EQ(Be16(f + 18 + 2), 300 - 18);
    EXPECT_EQ(WireSum(f + 18, 20), 0xFFFFu);
    EXPECT_EQ(Be16(f + 40), 1023);
    EXPECT_EQ(Be16(f + 42), 300 - 38) << "the outer UDP length covers VXLAN and the inner frame";
    EXPECT_EQ(std::memcmp(f + 46, "\x08\0\0\0\0\0\x01\0", 8), 0);
    EXPECT_EQ(TransportSum(f, 18, 38, 300 - 38, 17), 0xFFFFu);
    const uint8_t* inner = f + 54;
    EXPECT_EQ(Be16(inner + 12), 0x8100);
    EXPECT_EQ(WireSum(inner + 18, 20), 0xFFFFu);
    EXPECT_EQ(TransportSum(inner, 18, 38, 300 - 54 - 38, 6), 0xFFFFu);
}

TEST_F(VembPacketTest, NvgreOuterLengthCoversTheInnerFrame)
{
    ASSERT_EQ(BuildFormat(14, 200), 200u);
    const uint8_t* f = Bytes();
    EXPECT_EQ(f[27], 47);
    EXPECT_EQ(Be16(f + 20), 200 - 18);
    EXPECT_EQ(Be16(f + 38), 0x2000);
    EXPECT_EQ(Be16(f + 40), 0x6558);
    const uint8_t* inner = f + 46;
    EXPECT_EQ(TransportSum(inner, 18, 38, 200 - 46 - 38, 17), 0xFFFFu);
}

TEST_F(VembPacketTest, RpcOverUdpUsesTheNfsPort)
{
    ASSERT_EQ(BuildFormat(39, 150), 150u);
    const uint8_t* f = Bytes();
    EXPECT_EQ(Be16(f + 34), 1021);
    EXPECT_EQ(Be16(f + 36), 2049);
    EXPECT_EQ(Node->PacketBuilder->Headers[0].HeaderLength, 52u);
    EXPECT_EQ(Be32(f + 42 + 8), 100963u);
    EXPECT_EQ(Be32(f + 42 + 48), 150u - 42 - 52) << "the argument area's payload length";
    EXPECT_EQ(TransportSum(f, 14, 34, 150 - 34, 17), 0xFFFFu);
    uint64_t chain = 0;
    EXPECT_EQ(_VembGetFramePayloadOffset(f, 150, &chain), 42u + 52u);
    EXPECT_EQ(chain, (((uint64_t{3} << 8 | 31) << 8 | 37) << 8) | 39);
}

// What a received frame says of its own lengths is not believed past the frame: a verifier
// length near 2^32 gives no payload instead of an offset wrapped back into the RPC header,
// for a call and for a reply alike.
TEST_F(VembPacketTest, RpcLengthsThatRunPastTheFrameGiveNoPayload)
{
    ASSERT_EQ(BuildFormat(39, 150), 150u);
    std::vector<uint8_t> f(Bytes(), Bytes() + 150);
    const auto put32 = [&](size_t At, uint32_t Value) {
        for (size_t byte = 0; byte < 4; byte++) {
            f[At + byte] = static_cast<uint8_t>(Value >> (24 - 8 * byte));
        }
    };
    constexpr size_t Rpc = 42;
    const uint32_t credential = Be32(f.data() + Rpc + 20);
    ASSERT_LE(Rpc + 28 + credential, f.size());
    uint64_t chain = 0;
    put32(Rpc + 24 + credential, 0xFFFFFFF0);  // the call's verifier length
    EXPECT_EQ(_VembGetFramePayloadOffset(f.data(), 150, &chain), 0u);
    put32(Rpc + 4, 1);  // a reply, its verifier length at 12
    put32(Rpc + 12, 0xFFFFFFF0);
    EXPECT_EQ(_VembGetFramePayloadOffset(f.data(), 150, &chain), 0u) << "not 58";
    put32(Rpc + 12, 150 - Rpc - 32);  // a verifier up to the frame's end still fits
    EXPECT_EQ(_VembGetFramePayloadOffset(f.data(), 150, &chain), 150u);
}

// A frame held in host order that is no longer than its MAC header: the header rules look
// at bytes the frame does not have only as zeros, and no IP version is found.
TEST(VembPacketHelpers, IpVersionOfAFrameOfOnlyItsMacHeader)
{
    for (const uint16_t type : {uint16_t{0x0040}, uint16_t{0x0800}, uint16_t{0x8100}}) {
        SCOPED_TRACE(type);
        std::vector<uint8_t> frame(14, 0);  // a heap block of exactly 14 bytes
        frame[12] = static_cast<uint8_t>(type);
        frame[13] = static_cast<uint8_t>(type >> 8);
        uint32_t l3 = 0xFFFFFFFF;
        EXPECT_EQ(_VembGetIpVersionAtL3(frame.data(), 14, true, &l3), 0u);
        EXPECT_GE(l3, 14u);
    }
}

TEST_F(VembPacketTest, SctpFramesCarryOneDataChunkWithTheirCrc)
{
    // PacketSize - 62 data bytes and their padding: the frame ends with the chunk.
    ASSERT_EQ(BuildFormat(12, 100), 102u);
    const uint8_t* f = Bytes();
    EXPECT_EQ(f[23], 132);
    EXPECT_EQ(Be16(f + 34), 1022);
    EXPECT_EQ(Be16(f + 36), 1021);
    const uint8_t* chunk = f + 46;
    EXPECT_EQ(chunk[0], 0);
    EXPECT_EQ(chunk[1], 7);
    EXPECT_EQ(Be16(chunk + 2), 16 + 38 + 2);
    EXPECT_EQ(Be16(f + 16), 102 - 14);
    std::vector<uint8_t> copy(f + 34, f + 102);
    std::memset(copy.data() + 8, 0, 4);
    const uint32_t crc = ~_VembCrcUpdate(VembCrc32cTable.data(), 0xFFFFFFFF, copy.data(), 68);
    EXPECT_EQ(f[42] | f[43] << 8 | f[44] << 16 | static_cast<uint32_t>(f[45]) << 24, crc) << "CRC-32C low byte first";
    // The chunks are used once.
    ASSERT_NE(Build(100), 0u);
    EXPECT_EQ(Node->PacketBuilder->Headers[0].HeaderLength, 12u);
    EXPECT_EQ(Be16(Bytes() + 16), 20 + 12);
}

TEST_F(VembPacketTest, SctpChunksAndIpv6ExtensionHeaders)
{
    Add(VEMB_HEADER_SCTP);
    Parameters.PacketSize = 72;
    _VembAddSctpChunk(Node.get(), &Parameters, 7, 0, nullptr, 0);
    const VEMB_PACKET_HEADER& sctp = Node->PacketBuilder->Headers[0];
    EXPECT_EQ(sctp.ChunkBytes, 28) << "16 + 10 data bytes + 2 padding";
    EXPECT_EQ(sctp.ChunkData[2] | sctp.ChunkData[3] << 8, 28);
    _VembAddSctpChunk(Node.get(), &Parameters, 7, 0, nullptr, 0);
    EXPECT_EQ(sctp.ChunkBytes, 56);
    EXPECT_EQ(sctp.ChunkData[28], 0) << "the second chunk starts where the first ends";

    _VembClearPacketHeaders(Node.get());
    Add(VEMB_HEADER_TCP);
    VEMB_PACKET_HEADER* ipv6 = Add(VEMB_HEADER_IPV6);
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(_VembAddIpv6ExtensionHeader(ipv6, 5, five, 0), KEL_SUCCESS);
    EXPECT_EQ(ipv6->Options.ExtensionBytes, 8) << "one Pad1 byte";
    ASSERT_EQ(_VembAddIpv6ExtensionHeader(ipv6, 4, five, 2), KEL_SUCCESS);
    EXPECT_EQ(ipv6->Options.ExtensionBytes, 16) << "a PadN of length 0";
    EXPECT_EQ(ipv6->Options.ExtensionData[14], 1);
    EXPECT_EQ(ipv6->Options.ExtensionData[15], 0);
    Add(VEMB_HEADER_ETHERNET);
    ASSERT_EQ(Build(200), 200u);
    const uint8_t* f = Bytes();
    EXPECT_EQ(Be16(f + 12), 0x86DD);
    EXPECT_EQ(f[20], 0) << "hop-by-hop first";
    EXPECT_EQ(f[54], 43) << "then routing";
    EXPECT_EQ(f[62], 6) << "then TCP";
    EXPECT_EQ(Be16(f + 18), 200 - 54);
    uint64_t chain = 0;
    EXPECT_EQ(_VembGetFramePayloadOffset(f, 200, &chain), 14u + 40 + 16 + 20);
    uint32_t pseudo = WireSum(f + 22, 32) + 6 + (200 - 70);
    EXPECT_EQ(WireSum(f + 70, 200 - 70, pseudo), 0xFFFFu) << "TCP over IPv6 found behind both";
}

TEST_F(VembPacketTest, TagHeaderFramesCarryTheirIpHeaderBehindTheTag)
{
    // The adapter gives no tag registers here: no command words, and 0, 1 or 2 random tags.
    for (uint32_t format : {19u, 21u}) {
        for (int build = 0; build < 12; build++) {
            SCOPED_TRACE(std::to_string(format) + " build " + std::to_string(build));
            ASSERT_EQ(BuildFormat(format, 128), 128u);
            const uint32_t tag = Node->PacketBuilder->Headers[2].HeaderLength;
            ASSERT_TRUE(tag == 16 || tag == 20 || tag == 24) << tag;
            const uint8_t* f = Bytes();
            EXPECT_EQ(std::memcmp(f + (format == 21 ? 0 : 0), Mac, 6), 0) << "the tag header names the node first";
            EXPECT_EQ(std::memcmp(f + 6, Peer, 6), 0) << "and the destination in bytes 6-11";
            EXPECT_EQ(Be16(f + tag - 2), 0x0800);
            EXPECT_EQ(f[tag], 0x45);
            EXPECT_EQ(WireSum(f + tag, 20), 0xFFFFu);
            EXPECT_EQ(TransportSum(f, tag, tag + 20, 128 - tag - 20, 6), 0xFFFFu);
        }
    }
}

TEST_F(VembPacketTest, IpsecRssAndFilterFrames)
{
    // No security association here: an authentication header with SPI 0 and sequence 1,
    // and 21 bytes kept free for a trailer.
    ASSERT_EQ(BuildFormat(33, 200), 179u);
    const uint8_t* f = Bytes();
    EXPECT_EQ(f[23], 51);
    EXPECT_EQ(f[34], 6) << "TCP behind the AH";
    EXPECT_EQ(Be32(f + 34 + 8), 1u);
    EXPECT_EQ(Be16(f + 70), 1025);
    EXPECT_EQ(Be16(f + 72), 23);
    EXPECT_EQ(TransportSum(f, 14, 70, 109, 6), 0xFFFFu);

    // Without a tuple table: TCP over IPv4, addresses and ports zero, to the node itself.
    ASSERT_EQ(_VembBuildRssPacket(Node.get(), &Parameters, nullptr, 0, nullptr, &Frame), 200u);
    EXPECT_EQ(std::memcmp(f, Mac, 6), 0);
    EXPECT_EQ(Be32(f + 26), 0u);
    EXPECT_EQ(Be16(f + 34), 0);
    EXPECT_EQ(f[47] & 0x10, 0x10) << "ACK";
    EXPECT_EQ(Be16(f + 20) & 0x4000, 0x4000) << "don't fragment";
    EXPECT_EQ(TransportSum(f, 14, 34, 166, 6), 0xFFFFu);
    EXPECT_EQ(Parameters.PacketFormat, 0xFF210000u) << "restored";

    // Five-tuple frames need the adapter's filters: the stack stays as it is.
    EXPECT_EQ(_VembBuildTupleFilterPacket(Node.get(), &Parameters, 3), KEL_SUCCESS);
    EXPECT_EQ(_VembGetPacketHeaderCount(Node->PacketBuilder), 3u);
    EXPECT_EQ(Parameters.PacketFormat, 0xFF210000u);
}

TEST_F(VembPacketTest, SctpPayloadAndHexPayload)
{
    // Chunk types below 16 end the walk at the first chunk; others are stepped over.
    uint8_t frame[64] = {};
    frame[12] = 20;  // a chunk of type 20, length 8, then a DATA chunk
    frame[15] = 8;
    EXPECT_EQ(_VembGetSctpPayloadOffset(frame, sizeof(frame), 0), 12u + 12);
    EXPECT_EQ(_VembGetSctpPayloadOffset(frame, 20, 0), 12u + 12) << "bounded by the length";

    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("0a:B1 zz c", file);
    std::rewind(file);
    uint8_t bytes[5] = {};
    EXPECT_EQ(_VembReadHexPayload(file, bytes, 5), 5u) << "a short file repeats";
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{0x0A, 0xB1, 0xC0, 0xAB, 0x1C}));
    std::fclose(file);
    FILE* empty = std::tmpfile();
    EXPECT_EQ(_VembReadHexPayload(empty, bytes, 5), 0u) << "an empty file ends the input";
    std::fclose(empty);
}

// ---- segmentation ----

TEST_F(VembPacketTest, TcpSegmentsByMss)
{
    std::vector<uint8_t> segments(VEMB_SEGMENT_BUFFER_SIZE);
    uint32_t lengths[VEMB_MAX_SEGMENTS] = {};
    const auto stack = [&](uint32_t Mss, uint16_t Flags) {
        _VembClearPacketHeaders(Node.get());
        VEMB_PACKET_HEADER* tcp = Add(VEMB_HEADER_TCP);
        tcp->Options.SegmentSize = Mss;
        tcp->HeaderData[12] = static_cast<uint8_t>(Flags);
        tcp->HeaderData[4] = 0xF0;  // a sequence number above 65535
        tcp->HeaderData[6] = 0x01;
        Add(VEMB_HEADER_IPV4);
        Add(VEMB_HEADER_ETHERNET);
    };
    struct Case {
        uint32_t Payload;
        uint32_t Count;
        uint32_t Last;
    };
    for (const Case c : {Case{300, 3, 100}, Case{301, 4, 1}}) {
        SCOPED_TRACE(c.Payload);
        stack(100, 0x08);  // PSH
        const uint32_t length = Build(54 + c.Payload);
        ASSERT_EQ(length, 54 + c.Payload);
        uint32_t count = 0;
        ASSERT_EQ(_VembBuildPacketSegments(Node.get(), Bytes(), length, segments.data(),
                                           static_cast<uint32_t>(segments.size()), lengths, VEMB_MAX_SEGMENTS, &count),
                  KEL_SUCCESS);
        ASSERT_EQ(count, c.Count);
        EXPECT_EQ(lengths[count - 1], 54 + c.Last);
        const uint32_t first = Be32(Bytes() + 38);
        for (uint32_t k = 0; k < count; k++) {
            const uint8_t* s = segments.data() + k * 154;
            EXPECT_EQ(Be32(s + 38), first + k * 100);
            EXPECT_EQ((s[47] & 0x08) != 0, k == count - 1) << "PSH in the last segment only";
            EXPECT_EQ(Be16(s + 16), lengths[k] - 14);
            EXPECT_EQ(Be16(s + 18), Be16(Bytes() + 18) + k) << "identification";
            EXPECT_EQ(WireSum(s + 14, 20), 0xFFFFu);
            EXPECT_EQ(TransportSum(s, 14, 34, lengths[k] - 34, 6), 0xFFFFu);
        }
    }
    _VembClearPacketHeaders(Node.get());
    Add(VEMB_HEADER_UDP);
    Add(VEMB_HEADER_IPV4);
    Add(VEMB_HEADER_ETHERNET);
    const uint32_t length = Build(200);
    uint32_t count = 0;
    EXPECT_EQ(_VembBuildPacketSegments(Node.get(), Bytes(), length, segments.data(),
                                       static_cast<uint32_t>(segments.size()), lengths, VEMB_MAX_SEGMENTS, &count),
              KEL_INVALID_PARAMETER);
}

// ---- FCoE and control frames ----

TEST_F(VembPacketTest, FcoeFrames)
{
    struct Case {
        uint32_t Format;
        uint32_t Size;
        uint32_t Length;
        uint8_t Sof;
    };
    for (const Case c : {Case{11, 64, 64, 0x0E}, Case{23, 64, 64, 0x0D}, Case{10, 130, 132, 0x0E}}) {
        SCOPED_TRACE(c.Format);
        ASSERT_EQ(BuildFormat(c.Format, c.Size), c.Length);
        const uint8_t* f = Bytes();
        EXPECT_EQ(Be16(f + 12), 0x8100);
        EXPECT_EQ(Be16(f + 16), 0x8906);
        EXPECT_EQ(f[31], c.Sof);
        EXPECT_EQ(Be32(f + 32), 0x06000022u);
        const uint32_t crc = _VembCrc32(f + 32, c.Length - 8 - 32);
        EXPECT_EQ(f[c.Length - 8] | f[c.Length - 7] << 8 | f[c.Length - 6] << 16 |
                      static_cast<uint32_t>(f[c.Length - 5]) << 24,
                  crc);
        EXPECT_EQ(f[c.Length - 4], 0x42);
        uint32_t type = 0;
        EXPECT_EQ(_VembClassifyFrame(f, c.Length, &type), 64u);
        EXPECT_EQ(type, VEMB_HEADER_FCOE_LONG);
    }
}

TEST_F(VembPacketTest, MacControlFrames)
{
    uint8_t frame[64];
    const uint8_t destination[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x01};
    const uint16_t pause = 0xFFFF;
    ASSERT_EQ(_VembBuildControlFrame(Node.get(), destination, VEMB_CONTROL_FRAME_PAUSE, &pause, frame), 60u);
    EXPECT_EQ(std::memcmp(frame, destination, 6), 0);
    EXPECT_EQ(std::memcmp(frame + 12, "\x88\x08\x00\x01\xFF\xFF", 6), 0);
    ASSERT_EQ(_VembBuildControlFrame(Node.get(), nullptr, VEMB_CONTROL_FRAME_PFC, nullptr, frame), 60u);
    EXPECT_EQ(std::memcmp(frame, "\xFF\xFF\xFF\xFF\xFF\xFF", 6), 0);
    EXPECT_EQ(std::memcmp(frame + 12, "\x88\x08\x01\x01", 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(frame + 16, frame + 34), std::vector<uint8_t>(18, 0));
    ASSERT_EQ(_VembBuildControlFrame(Node.get(), nullptr, VEMB_CONTROL_FRAME_TAGGED_CN, nullptr, frame), 60u);
    EXPECT_EQ(std::memcmp(frame + 12, "\x81\x00\x00\x00\x88\x86", 6), 0);
    EXPECT_EQ(Be16(frame + 32), 0x8886);
}

// ---- received frames ----

TEST_F(VembPacketTest, ReceivedFramesParseBack)
{
    // PTP with nothing behind its header, and the time-sync frame: PTP, IPv4, TCP.
    _VembAddPtpHeader(Node.get(), 0, 1);
    Add(VEMB_HEADER_ETHERNET);
    ASSERT_EQ(Build(64), 64u);
    uint64_t chain = 0;
    EXPECT_EQ(_VembGetFramePayloadOffset(Bytes(), 64, &chain), 48u);
    uint32_t type = 0;
    EXPECT_EQ(_VembGetPtpMessageOffset(Bytes(), 64, &type), 14u);
    EXPECT_EQ(type, VEMB_HEADER_PTP);
    _VembClearPacketHeaders(Node.get());
    Add(VEMB_HEADER_TCP);
    Add(VEMB_HEADER_IPV4);
    _VembAddPtpHeader(Node.get(), 0, 1);
    Add(VEMB_HEADER_ETHERNET);
    ASSERT_EQ(Build(96), 96u);
    EXPECT_EQ(_VembGetFramePayloadOffset(Bytes(), 96, &chain), 88u);
    uint8_t tagged[64] = {};
    tagged[12] = 0x81;
    tagged[16] = 0x88;
    tagged[17] = 0xF7;
    EXPECT_EQ(_VembGetFramePayloadOffset(tagged, sizeof(tagged), &chain), 52u) << "a tagged PTP frame";
    EXPECT_EQ(_VembGetPtpMessageOffset(tagged, sizeof(tagged), &type), 18u);
    EXPECT_EQ(type, VEMB_HEADER_PTP_TAGGED);

    // ESP behind IPv4.
    _VembClearPacketHeaders(Node.get());
    Add(VEMB_HEADER_TCP);
    Add(VEMB_HEADER_ESP);
    Add(VEMB_HEADER_IPV4);
    Add(VEMB_HEADER_ETHERNET);
    ASSERT_EQ(Build(128), 128u);
    const std::vector<uint8_t> before(Bytes(), Bytes() + 128);
    uint32_t transport = 0;
    EXPECT_EQ(_VembParseIpv4Chain(Bytes(), 128, 14, &transport, &chain), 14u + 20 + 16);
    EXPECT_EQ(transport, VEMB_HEADER_TCP);
    EXPECT_EQ(std::vector<uint8_t>(Bytes(), Bytes() + 128), before) << "parsing changes nothing";

    // A nested IPv4 header with IHL 0 ends the walk; offsets past the length report none.
    uint8_t bad[64] = {};
    bad[12] = 0x08;
    bad[14] = 0x45;
    bad[23] = 4;   // IPv4 inside
    bad[34] = 0x40;  // IHL 0
    EXPECT_EQ(_VembParseIpv4Chain(bad, sizeof(bad), 14, &transport, &chain), 34u);
    EXPECT_EQ(transport, 0u);
    bad[34] = 0x4F;  // a header that ends past the frame
    EXPECT_EQ(_VembParseIpv4Chain(bad, sizeof(bad), 14, &transport, &chain), 34u);
    EXPECT_EQ(transport, 0u);
    bad[23] = 6;
    EXPECT_EQ(_VembGetFramePayloadOffset(bad, 40, &chain), 0u) << "a TCP header past the length";
}

}  // namespace
}  // namespace vemb_packet_test
