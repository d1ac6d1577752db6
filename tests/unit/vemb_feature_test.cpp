// The feature tests over recording adapters and a software wire whose far end plays the
// adapter's offloads: checksum stages and their formats, the receive-checksum verdict,
// the BCN tag, the IPsec check value, RSC, RSS with its mask and vectors, the pool layout,
// FCoE redirection, MSI and MSI-X, IOV, time to link, wake-up, EEE, flash security and TDR.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/vemb_wire_fixture.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtiming.h"

namespace vemb_feature_test {
namespace {

using vembtestfixture::Adapter;
using vembtestfixture::Family;
using vembtestfixture::SlotCall;
using vembwire::Bytes;
using vembwire::Port;

uint16_t Be16(const uint8_t* At) { return static_cast<uint16_t>(At[0] << 8 | At[1]); }

// What the fakes of a test answer.
struct Answers {
    uint32_t Module = 7;
    uint32_t SaCount = 3;
    uint32_t RssQueues = 4;
    uint32_t RssTable = 512;
    uint32_t NvmMode = 0;
    uint32_t Vfs = 2;
    uint32_t WakeUp[3] = {};
    uint32_t WakeUpReads = 0;
    uint32_t LinkChanges = 0;  // KelHasLinkChanged calls so far
    bool FlopEveryTime = false;
    uint16_t TdrControl = 0;
    std::vector<uint32_t> DisabledVlans;  // VLAN IDs whose filter is off
    uint32_t TimestampChecks = 0;
    uint32_t BadTimestampAt = 0;  // the check that finds stamps invalid; 0 none
    std::vector<std::string> Calls;
    std::vector<uint32_t> AuxWrites;
};
Answers Fake;

class VembFeatureTest : public vembwire::WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        Fake = Answers{};
        Node = MakeWiredNode(0, 8);
        Wire = &vembwire::PortOf(Node->AdapterHandle);
        Handle = Node->AdapterHandle;
        Handle->OffloadCapabilities = 0xFFFFFFFF;
        KEL_ADAPTER_OPERATIONS& ops = Handle->Operations;
        ops.KelGetModuleId = [](KEL_ADAPTER_HANDLE) { return Fake.Module; };
        ops.KelGetIpSecSaTableSize = [](KEL_ADAPTER_HANDLE) { return 256u; };
        ops.KelGetIpSecSaCount = [](KEL_ADAPTER_HANDLE) { return Fake.SaCount; };
        ops.KelGetRssHwSpecs = [](KEL_ADAPTER_HANDLE, uint32_t* Queues, uint32_t* Table) {
            *Queues = Fake.RssQueues;
            *Table = Fake.RssTable;
            return KEL_SUCCESS;
        };
        ops.KelGetRssRedirectionEntry = [](KEL_ADAPTER_HANDLE, uint32_t Hash) {
            return static_cast<uint8_t>(((Hash & 511) & 0xFF) % std::max(Fake.RssQueues, 1u));
        };
        ops.KelGetNvmMode = [](KEL_ADAPTER_HANDLE) { return Fake.NvmMode; };
        ops.KelGetNumOfSupportedVfs = [](KEL_ADAPTER_HANDLE) { return Fake.Vfs; };
        ops.KelEnableVirtualDevices = [](KEL_ADAPTER_HANDLE, uint32_t Count, uint8_t Enable) {
            Fake.Calls.push_back("vfs " + std::to_string(Count) + " " + std::to_string(Enable));
            return KEL_SUCCESS;
        };
        ops.KelGetWakeUpStatus = [](KEL_ADAPTER_HANDLE, uint32_t* Flags) {
            *Flags = Fake.WakeUp[std::min(Fake.WakeUpReads++, 2u)];
            return KEL_SUCCESS;
        };
        ops.KelSetWakeUpFilterControl = [](KEL_ADAPTER_HANDLE, uint32_t) { return KEL_SUCCESS; };
        ops.KelClearWakeUpStatus = [](KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; };
        ops.KelHasLinkChanged = [](KEL_ADAPTER_HANDLE) {
            // Each poll's clearing call reads false, the check after it true.
            return Fake.FlopEveryTime && Fake.LinkChanges++ % 2 == 1;
        };
        ops.KelReadPhyRegister16Ex = [](KEL_ADAPTER_HANDLE, uint32_t, uint32_t Offset, uint16_t* Value) {
            *Value = Offset == 0xC470 ? Fake.TdrControl : Offset == 0xC800 ? 0 : static_cast<uint16_t>(Offset << 8);
            return KEL_SUCCESS;
        };
        ops.KelWritePhyRegister16Ex = [](KEL_ADAPTER_HANDLE, uint32_t, uint32_t, uint16_t) { return KEL_SUCCESS; };
        ops.KelIsVlanFilterEnabled = [](KEL_ADAPTER_HANDLE, uint32_t Vlan) {
            const auto& off = Fake.DisabledVlans;
            return std::find(off.begin(), off.end(), Vlan) == off.end();
        };
        ops.KelCheckTimestamps = [](KEL_ADAPTER_HANDLE) {
            return ++Fake.TimestampChecks == Fake.BadTimestampAt ? KEL_STATUS_NOT_IMPLEMENTED : KEL_SUCCESS;
        };
        P.PacketFormat = 0xFF020000;
        P.PacketSize = 200;
        P.TxPacketPacingDisabled = 1;
        P.DontResetAdapter = 1;
        P.AcceptBroadcastPackets = 1;
    }
    std::vector<std::string> OffloadCalls() const
    {
        std::vector<std::string> calls;
        for (const std::string& call : Adapter.Calls) {
            if (call.rfind("offload", 0) == 0) {
                calls.push_back(call);
            }
        }
        return calls;
    }

    VEMB_ADAPTER_NODE* Node = nullptr;
    Port* Wire = nullptr;
    KEL_ADAPTER_HANDLE Handle = nullptr;
    VEMB_TXRX_PARAMETERS P{};
    uint32_t Status = 0;
};

// ---- checksums ----

TEST_F(VembFeatureTest, TransmitChecksumStagesTakeTheirFormatsAndOffloadWords)
{
    // Nothing to send passes; a layer-3 tag with TCP checksums uses the plain IPv4 frame
    // in stage 0 and the tag frames after it.
    P.PacketsToSend = 0;
    P.EnableOffloads = 0x20000004;
    EXPECT_EQ(_VembGenericTestTxChecksumOffload(Node, &P, nullptr, &Status), KEL_SUCCESS);
    EXPECT_TRUE(Wire->Transmitted.empty());
    std::vector<std::string> calls = OffloadCalls();
    calls.erase(std::remove(calls.begin(), calls.end(), "offload 0x0"), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"offload 0x1", "offload 0x20000005", "offload 0x2000000d"}))
        << "stage 0 adds nothing";
    EXPECT_EQ(P.PacketFormat, 0xFF320001u);

    // A frame that comes back with the field the adapter was to fill still cleared fails.
    P.PacketsToSend = 1;
    P.EnableOffloads = 0;
    EXPECT_EQ(_VembGenericTestTxChecksumOffload(Node, &P, nullptr, &Status), VEMB_STATUS_PACKET_FAILED_VALIDATION);
    ASSERT_EQ(Wire->Transmitted.size(), 1u);
    EXPECT_EQ(Be16(Wire->Transmitted[0].Frame.data() + 24), 0) << "sent with the IPv4 checksum cleared";
}

TEST_F(VembFeatureTest, TheReceiveChecksumVerdictFollowsTheGoodChecksumFlag)
{
    P.PacketsToSend = 2;
    P.PacketFormat = 0xFF060001;
    // Without the family's slot: stage 0 only, and its answer.
    Node->FamilyFunctions.VembFuncReceiveAndCheckIpChecksum = nullptr;
    EXPECT_EQ(_VembGenericTestRxChecksumOffload(Node, &P, nullptr, &Status), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(Wire->Transmitted.size(), 2u);

    // Good in stage 0, bad in stage 1: passes; the corrupted frames carry flag 0x10.
    Node->FamilyFunctions = vembtestfixture::RecordingFamilyFunctions();
    Node->FamilyFunctions.VembFuncPollForValidLink = nullptr;
    static uint32_t frames;
    frames = 0;
    Family.Hooks[10] = [](VEMB_ADAPTER_NODE*, const SlotCall& Call) {
        *reinterpret_cast<uint8_t*>(Call.Values[1]) = frames++ < 2 ? 1 : 0;
        return KEL_SUCCESS;
    };
    Wire->Transmitted.clear();
    EXPECT_EQ(_VembGenericTestRxChecksumOffload(Node, &P, nullptr, &Status), KEL_SUCCESS);
    ASSERT_EQ(Wire->Transmitted.size(), 4u);
    EXPECT_EQ(Wire->Transmitted[1].Flags & 0x10, 0u);
    EXPECT_EQ(Wire->Transmitted[2].Flags & 0x10, 0x10u);
    EXPECT_EQ(Wire->Transmitted[2].Frame[25], static_cast<uint8_t>(Wire->Transmitted[1].Frame[25] + 1));

    // A good frame reported bad fails, and so does a missing one.
    frames = 2;
    EXPECT_EQ(_VembGenericTestRxChecksumOffload(Node, &P, nullptr, &Status), VEMB_STATUS_PACKET_FAILED_VALIDATION);
    Family.Hooks[10] = [](VEMB_ADAPTER_NODE*, const SlotCall&) { return VEMB_STATUS_PACKET_NOT_RECEIVED; };
    EXPECT_EQ(_VembGenericTestRxChecksumOffload(Node, &P, nullptr, &Status), VEMB_STATUS_PACKET_NOT_RECEIVED);
}

// The SCTP CRC tests skip frames for other addresses among those waiting and hand the
// node's frame to the family's check with the CRC the transmitter must insert (the receive
// test: none, over two passes).
TEST_F(VembFeatureTest, SctpCrcFramesReachTheFamilysCheckPastForeignFrames)
{
    struct Seen {
        uint32_t Expected;
        uint32_t Pass;
        uint8_t CrcByte;
    };
    static std::vector<Seen> seen;
    Family.Hooks[13] = [](VEMB_ADAPTER_NODE*, const SlotCall& Call) {
        const auto* frame = reinterpret_cast<const uint8_t*>(Call.Values[2]);
        seen.push_back({static_cast<uint32_t>(Call.Values[1]), static_cast<uint32_t>(Call.Values[3]), frame[42]});
        return KEL_SUCCESS;
    };
    static bool own;
    // Each frame sent comes back behind one for another station.
    Wire->Far = [](Port& From, const Bytes& Frame) {
        Bytes foreign = Frame;
        const uint8_t other[6] = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99};
        std::copy(other, other + 6, foreign.begin());
        From.Deliver(foreign);
        if (own) {
            From.Deliver(Frame);
        }
    };
    using Engine = KEL_STATUS (*)(VEMB_ADAPTER_NODE*, VEMB_TXRX_PARAMETERS*, KEL_LINK_SETTINGS*, uint32_t*);
    struct Case {
        const char* Name;
        Engine Run;
        bool Own;
        bool Slot;
        KEL_STATUS Result;
        size_t Checks;
    };
    const Case cases[] = {
        {"transmit", _VembGenericTestSctpTxCrcOffload, true, true, KEL_SUCCESS, 100},
        {"receive", _VembGenericTestSctpRxCrcOffload, true, true, KEL_SUCCESS, 200},
        {"only foreign frames", _VembGenericTestSctpTxCrcOffload, false, true, VEMB_STATUS_PACKET_FAILED_VALIDATION, 0},
        {"no family check", _VembGenericTestSctpRxCrcOffload, true, false, KEL_STATUS_NOT_IMPLEMENTED, 0},
    };
    const VEMB_SCTP_CRC_CHECK slot = Node->FamilyFunctions.VembFuncCheckSctpCrc;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        seen.clear();
        own = c.Own;
        Node->FamilyFunctions.VembFuncCheckSctpCrc = c.Slot ? slot : nullptr;
        Wire->Transmitted.clear();
        EXPECT_EQ(c.Run(Node, &P, nullptr, &Status), c.Result);
        ASSERT_EQ(seen.size(), c.Checks);
        EXPECT_EQ(Wire->WaitingAll(), 0u) << "the foreign frames ahead of the node's are read";
        for (size_t n = 0; n < seen.size(); n++) {
            const Bytes& sent = Wire->Transmitted[n].Frame;
            const uint32_t inserted = static_cast<uint32_t>(sent[42]) << 24 | sent[43] << 16 | sent[44] << 8 | sent[45];
            const bool transmit = c.Run == _VembGenericTestSctpTxCrcOffload;
            EXPECT_EQ(seen[n].Expected, transmit ? inserted : 0u) << n;
            EXPECT_EQ(seen[n].Pass, transmit ? 0u : static_cast<uint32_t>(n / 100)) << n;
            EXPECT_EQ(seen[n].CrcByte, sent[42]) << n;
        }
    }
    Node->FamilyFunctions.VembFuncCheckSctpCrc = slot;
}

// Pass 0 sends the tunnel frames as built, with offloads off, and the receiver must flag
// both checksums; pass 1 lets the transmitter insert them and nothing may be flagged.
TEST_F(VembFeatureTest, TunnelChecksumPassesWantFlaggedThenCleanFrames)
{
    static uint32_t mode;
    static bool flags;    // the receiver flags bad checksums
    static bool inserts;  // the transmitter inserts good ones
    static std::vector<uint32_t> modes;
    Handle->Operations.KelSetOffloadMode = [](KEL_ADAPTER_HANDLE, uint32_t Modes, uint32_t) {
        mode = Modes;
        return KEL_SUCCESS;
    };
    Wire->Far = [](Port& From, const Bytes& Frame) {
        modes.push_back(mode);
        const bool bad = mode == 0 || !inserts;
        From.Deliver(Frame, bad && flags ? 1 | VEMB_RX_CHECKSUM_ERRORS : 1);
    };
    using Engine = KEL_STATUS (*)(VEMB_ADAPTER_NODE*, VEMB_TXRX_PARAMETERS*, KEL_LINK_SETTINGS*, uint32_t*);
    struct Case {
        const char* Name;
        Engine Run;
        bool Flags;
        bool Inserts;
        KEL_STATUS Result;
        size_t Frames;
    };
    const Case cases[] = {
        {"NVGRE", _VembGenericTestNvgreOffload, true, true, KEL_SUCCESS, 200},
        {"VXLAN", _VembGenericTestVxlanOffload, true, true, KEL_SUCCESS, 200},
        {"a receiver that flags nothing", _VembGenericTestNvgreOffload, false, true,
         VEMB_STATUS_PACKET_FAILED_VALIDATION, 1},
        {"a transmitter that inserts nothing", _VembGenericTestVxlanOffload, true, false,
         VEMB_STATUS_PACKET_FAILED_VALIDATION, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        modes.clear();
        Wire->Transmitted.clear();
        flags = c.Flags;
        inserts = c.Inserts;
        P.PacketFormat = 0xFF060001;
        EXPECT_EQ(c.Run(Node, &P, nullptr, &Status), c.Result);
        ASSERT_EQ(modes.size(), c.Frames);
        for (uint32_t n = 0; n < modes.size(); n++) {
            const uint32_t k = n % 100;
            const uint32_t offload = k % 5 == 0 ? 5 : k % 3 == 0 ? 9 : 0x200001;
            ASSERT_EQ(modes[n], n < 100 ? 0u : offload) << n;
            ASSERT_EQ(Be16(Wire->Transmitted[n].Frame.data() + 12), 0x8100) << "a tunnel frame, " << n;
        }
        EXPECT_EQ(mode, 0u) << "offloads off at the end";
    }
}

// ---- tags and security ----

TEST_F(VembFeatureTest, TheBcnTagCarriesTheComplementOfItsQueue)
{
    Wire->TxQueues = 4;
    Wire->Far = [](Port& From, const Bytes& Frame) {
        Bytes tagged(Frame.begin(), Frame.begin() + 16);
        const uint8_t tag[4] = {0x88, 0x86, 0x00, static_cast<uint8_t>(~From.CurrentTx)};
        tagged.insert(tagged.end(), tag, tag + 4);
        tagged.insert(tagged.end(), Frame.begin() + 16, Frame.end());
        From.Deliver(tagged);
    };
    EXPECT_EQ(_VembGenericTestBcnTx(Node, &P, nullptr, &Status), KEL_SUCCESS);
    EXPECT_EQ(Wire->Transmitted.size(), 20u) << "four queues: 10 frames on queues 0 and 1";
    EXPECT_EQ(Wire->Transmitted.back().Queue, 1u);

    // A tag for another queue fails.
    Wire->Far = [](Port& From, const Bytes& Frame) {
        Bytes tagged(Frame);
        const uint8_t tag[4] = {0x88, 0x86, 0x00, 0x00};
        tagged.insert(tagged.begin() + 16, tag, tag + 4);
        From.Deliver(tagged);
    };
    EXPECT_EQ(_VembGenericTestBcnTx(Node, &P, nullptr, &Status), VEMB_STATUS_PACKET_FAILED_VALIDATION);
}

TEST_F(VembFeatureTest, AnEspDifferenceIsAcceptedOnlyInTheLastSixteenBytes)
{
    for (const uint32_t fromEnd : {16u, 17u}) {
        SCOPED_TRACE(fromEnd);
        static uint32_t changed;
        changed = fromEnd;
        Wire->Far = [](Port& From, const Bytes& Frame) {
            Bytes echoed = Frame;
            const bool esp = Frame[23] == 50;
            if (esp) {
                echoed[Frame.size() - changed] ^= 0xFF;
            }
            From.Deliver(echoed, 0x10001);
        };
        P.PacketFormat = 0xFF210000;
        P.PacketSize = 300;
        const KEL_STATUS expected = fromEnd == 16 ? KEL_SUCCESS : VEMB_STATUS_PACKET_FAILED_VALIDATION;
        EXPECT_EQ(_VembGenericTestIpsecOffload(Node, &P, nullptr, &Status), expected);
        EXPECT_EQ(P.EnableOffloads, 0) << "the caller's offloads restored";
    }
}

// The adapter cuts each authenticated TCP frame into segments and writes its check value in
// the 16 bytes in front of each segment's TCP header; every segment must come back in turn.
TEST_F(VembFeatureTest, IpsecSegmentsComeBackOneByOne)
{
    static VEMB_ADAPTER_NODE* node;
    static std::vector<uint32_t> counts;
    node = Node;
    counts.clear();
    Wire->Far = [](Port& From, const Bytes& Frame) {
        static uint8_t segments[VEMB_SEGMENT_BUFFER_SIZE];
        uint32_t lengths[VEMB_MAX_SEGMENTS] = {};
        uint32_t count = 0;
        ASSERT_EQ(_VembBuildPacketSegments(node, Frame.data(), static_cast<uint32_t>(Frame.size()), segments,
                                           sizeof(segments), lengths, VEMB_MAX_SEGMENTS, &count),
                  KEL_SUCCESS);
        counts.push_back(count);
        uint32_t at = 0;
        for (uint32_t s = 0; s < count; s++) {
            Bytes segment(segments + at, segments + at + lengths[s]);
            uint32_t l3 = 0, protocol = 0, next = 0, l3Length = 0, macType = 0, l3Type = 0, type = 0;
            uint64_t chain = 0;
            ASSERT_TRUE(_VembLocateL3Header(segment.data(), lengths[s], &l3, &protocol, &next, &l3Length, &macType,
                                            &l3Type));
            const uint32_t data = _VembParseIpv4Chain(segment.data(), lengths[s], l3, &type, &chain);
            // The adapter's own check value in the authentication header's last 16 bytes,
            // in front of the TCP header.
            if (data >= 16 && data <= lengths[s]) {
                std::fill(segment.begin() + data - 16, segment.begin() + data, 0xAA);
            }
            From.Deliver(segment, 0x10001);
            at += lengths[s];
        }
    };
    Handle->TcpSegmentSize = 1000;
    P.PacketFormat = 0xFF210000;
    P.PacketSize = 3000;
    EXPECT_EQ(_VembGenericTestIpsecTsoOffload(Node, &P, nullptr, &Status), KEL_SUCCESS);
    ASSERT_EQ(counts.size(), 1500u);
    EXPECT_GT(counts[0], 1u);
    EXPECT_EQ(Wire->WaitingAll(), 0u);
}

// Coalesced frames must match one of the three flows from byte 55 on; the run passes when
// the last frame read was such a frame, and fails on an uncoalesced last frame or a
// coalesced frame that matches no flow.
TEST_F(VembFeatureTest, CoalescedFramesMustMatchTheirFlow)
{
    struct Case {
        const char* Name;
        bool Corrupt;        // the coalesced frames differ from their flow after byte 55
        bool PlainLast;      // an uncoalesced frame waits last
        KEL_STATUS Result;
    };
    const Case cases[] = {
        {"three coalesced flows", false, false, KEL_SUCCESS},
        {"an uncoalesced frame last", false, true, VEMB_STATUS_NO_RSC_PACKETS},
        {"a coalesced frame of no flow", true, false, VEMB_STATUS_PACKET_FAILED_VALIDATION},
    };
    static const Case* current;
    static uint32_t sent;
    // The adapter hands up one coalesced frame per flow: the flow's first segment, which
    // carries the flow's frame up to the segment size.
    Wire->Far = [](Port& From, const Bytes& Frame) {
        sent++;
        if (sent > 3) {
            return;
        }
        vembwire::Received r;
        r.Frame = Frame;
        if (current->Corrupt) {
            r.Frame[60] ^= 0xFF;
        }
        r.Descriptor[2] = 0x02;  // bit 0x20000 of the first word: coalesced
        From.Queues[0].push_back(r);
        if (sent == 3 && current->PlainLast) {
            vembwire::Received plain;
            plain.Frame = Frame;
            From.Queues[0].push_back(plain);
        }
    };
    Handle->TcpSegmentSize = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        current = &c;
        sent = 0;
        P.PacketFormat = 0xFF060001;
        P.PacketSize = 1500;
        EXPECT_EQ(_VembGenericTestRscOffload(Node, &P, nullptr, &Status), c.Result);
        EXPECT_GT(sent, 3u) << "every segment of the three flows is sent";
        EXPECT_EQ(Wire->WaitingAll(), c.Corrupt ? 2u : 0u) << "the frames after a mismatch stay";
        Wire->Queues[0].clear();
    }
}

TEST_F(VembFeatureTest, AnRscRunWithoutCoalescedFramesFails)
{
    Handle->TcpSegmentSize = 400;
    P.PacketFormat = 0xFF060001;
    P.PacketSize = 1500;
    EXPECT_EQ(_VembGenericTestRscOffload(Node, &P, nullptr, &Status), VEMB_STATUS_NO_RSC_PACKETS);
    EXPECT_GE(Wire->Transmitted.size(), 6u) << "segments of three flows";
}

// The second phase sends one frame for each VLAN ID whose filter is off, tagged through the
// transmit flags, and passes only when none of them comes back.
TEST_F(VembFeatureTest, FramesOfDisabledVlanIdsMustBeFilteredOut)
{
    struct Case {
        const char* Name;
        KEL_STATUS EnabledPhase;  // what the loopback test over the enabled IDs answers
        std::vector<uint32_t> Disabled;
        bool Filtered;  // the far end drops what it gets
        KEL_STATUS Result;
    };
    const Case cases[] = {
        {"every filter on", KEL_SUCCESS, {}, false, KEL_SUCCESS},
        {"two filters off, both dropped", KEL_SUCCESS, {5, 4095}, true, KEL_SUCCESS},
        {"a frame of a disabled ID comes back", KEL_SUCCESS, {7}, false, VEMB_STATUS_PACKET_FAILED_VALIDATION},
        {"the enabled IDs fail", VEMB_STATUS_PACKET_NOT_RECEIVED, {5}, true, VEMB_STATUS_PACKET_NOT_RECEIVED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake.DisabledVlans = c.Disabled;
        Family.Answers[16] = c.EnabledPhase;
        Wire->Drop = c.Filtered;
        Wire->Transmitted.clear();
        Adapter.LinkResets.clear();
        P.DontResetAdapter = 0;
        EXPECT_EQ(_VembGenericTestVlan(Node, &P, nullptr, &Status), c.Result);
        EXPECT_EQ(P.DontResetAdapter, 1u) << "the caller's record keeps the adapter from a second reset";
        const std::vector<uint32_t> expected = c.EnabledPhase == KEL_SUCCESS ? c.Disabled : std::vector<uint32_t>{};
        ASSERT_EQ(Wire->Transmitted.size(), expected.size());
        for (size_t n = 0; n < expected.size(); n++) {
            EXPECT_EQ(Wire->Transmitted[n].Flags & VEMB_TX_FLAG_VLAN, VEMB_TX_FLAG_VLAN);
            EXPECT_EQ(Wire->Transmitted[n].Flags >> 16, expected[n]);
        }
        ASSERT_FALSE(Adapter.LinkResets.empty());
        EXPECT_EQ(Adapter.LinkResets.back().LoopbackMode, 0u) << "the default link is restored";
    }
    Family.Answers[16] = KEL_SUCCESS;
}

// Every frame that comes back must leave valid time stamps; the first that does not ends
// the run.
TEST_F(VembFeatureTest, TheTimeStampTestEndsAtTheFirstInvalidStamp)
{
    for (const uint32_t bad : {0u, 3u}) {
        SCOPED_TRACE(bad);
        Fake.TimestampChecks = 0;
        Fake.BadTimestampAt = bad;
        Wire->Transmitted.clear();
        EXPECT_EQ(_VembGenericTestTimeSync(Node, &P, nullptr, &Status),
                  bad == 0 ? KEL_SUCCESS : VEMB_STATUS_TIMESYNC_TEST_FAILED);
        EXPECT_EQ(Wire->Transmitted.size(), bad == 0 ? 256u : bad);
        EXPECT_EQ(Fake.TimestampChecks, bad == 0 ? 256u : bad);
    }
}

// Link-encrypted frames must come back marked as such and equal to what was sent; the
// caller's offload mode is back on the way out.
TEST_F(VembFeatureTest, LinkEncryptedFramesComeBackMarkedAndUnchanged)
{
    struct Case {
        const char* Name;
        uint32_t Word;
        bool Corrupt;
        KEL_STATUS Result;
        size_t Frames;
    };
    const Case cases[] = {
        {"marked and unchanged", 1 | VEMB_RX_LINK_ENCRYPTED, false, KEL_SUCCESS, 100},
        {"not marked", 1, false, VEMB_STATUS_PACKET_FAILED_VALIDATION, 1},
        {"changed", 1 | VEMB_RX_LINK_ENCRYPTED, true, VEMB_STATUS_PACKET_FAILED_VALIDATION, 1},
    };
    static const Case* current;
    // Frames of a header-stack format.
    P.PacketFormat = 0xFF060001;
    P.PacketSize = 300;
    Wire->Far = [](Port& From, const Bytes& Frame) {
        Bytes back = Frame;
        if (current->Corrupt && !back.empty()) {
            back[back.size() / 2] ^= 0xFF;
        }
        From.Deliver(back, current->Word);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        current = &c;
        Handle->OffloadModes = 0x21;
        Adapter.Calls.clear();
        Wire->Transmitted.clear();
        EXPECT_EQ(_VembGenericTestMacsecOffload(Node, &P, nullptr, &Status), c.Result);
        ASSERT_EQ(Wire->Transmitted.size(), c.Frames);
        EXPECT_EQ(Wire->Transmitted.back().Frame.size(), 300u);
        EXPECT_EQ(OffloadCalls(), (std::vector<std::string>{"offload 0x0", "offload 0x4000", "offload 0x21"}));
    }
}

// ---- steering ----

TEST_F(VembFeatureTest, RssVectorsHashAndSteerWithTheWideMask)
{
    // The hash of the published verification flow, with and without its ports.
    const uint8_t flow[12] = {66, 9, 149, 187, 161, 142, 100, 80, 0x0A, 0xEA, 0x06, 0xE6};
    EXPECT_EQ(_VembToeplitzHash(flow, 12), 0x51ccc178u);
    EXPECT_EQ(_VembToeplitzHash(flow, 8), 0x323e8fc2u);

    // The far end steers by the hash under mask 511 and reports the vector's type and hash.
    static uint32_t sent;
    static KEL_ADAPTER_HANDLE handle;
    sent = 0;
    handle = Handle;
    Wire->Far = [](Port& From, const Bytes& Frame) {
        const VEMB_RSS_TUPLE& v = _VembRssTestVectors()[sent++ % VEMB_RSS_VECTORS];
        From.DeliverQueue = ((v.ExpectedHash & 511) & 0xFF) % 4;
        handle->LastRssHash = v.ExpectedHash;
        From.Deliver(Frame, uint32_t{v.Kind} << 23);
        From.DeliverQueue = 0;
    };
    EXPECT_EQ(_VembGenericTestRssOffload(Node, &P, nullptr, &Status), KEL_SUCCESS);
    EXPECT_EQ(sent, 512u);

    // No queue to steer to: refused before any frame.
    Fake.RssQueues = 0;
    sent = 0;
    EXPECT_EQ(_VembGenericTestRssOffload(Node, &P, nullptr, &Status), VEMB_STATUS_HW_CONFIGURATION);
    EXPECT_EQ(sent, 0u);
}

TEST_F(VembFeatureTest, APoolLayoutWithoutPoolsEndsBeforeAnyFrame)
{
    Family.Hooks[15] = [](VEMB_ADAPTER_NODE*, const SlotCall& Call) {
        *reinterpret_cast<uint32_t*>(Call.Values[0]) = 4;  // addresses
        *reinterpret_cast<uint32_t*>(Call.Values[1]) = 0;  // pools
        return KEL_SUCCESS;
    };
    EXPECT_EQ(_VembGenericTestCovlu(Node, &P, nullptr, &Status), VEMB_STATUS_HW_CONFIGURATION);
    EXPECT_TRUE(Wire->Transmitted.empty());
    EXPECT_EQ(Family.CallsOf(15).size(), 2u) << "enabled, then disabled again";
    EXPECT_EQ(Node->PerQueueThreadData, nullptr);
}

// The far end spreads pools as the adapter would: address i lands in pool i mod G, whose
// first queue is (i mod G) x Q when the layout spreads pools over their queues.
TEST_F(VembFeatureTest, PoolFramesLandOnTheFirstQueueOfTheirPool)
{
    Family.Hooks[15] = [](VEMB_ADAPTER_NODE*, const SlotCall& Call) {
        *reinterpret_cast<uint32_t*>(Call.Values[0]) = 4;  // addresses
        *reinterpret_cast<uint32_t*>(Call.Values[1]) = 4;  // pools
        *reinterpret_cast<uint32_t*>(Call.Values[2]) = 2;  // queues per pool
        *reinterpret_cast<uint32_t*>(Call.Values[3]) = 1;  // spread
        return KEL_SUCCESS;
    };
    static uint8_t base;
    static std::vector<uint32_t> landed;
    landed.clear();
    base = 0;
    Handle->Operations.KelReadAdapterMacAddress = [](KEL_ADAPTER_HANDLE, uint8_t* Mac) {
        const uint8_t mac[6] = {0x02, 0x11, 0x20, 0x33, 0x44, 0x55};
        std::memcpy(Mac, mac, sizeof(mac));
        base = mac[2];
        return KEL_SUCCESS;
    };
    Wire->Far = [](Port& From, const Bytes& Frame) {
        const uint32_t pool = static_cast<uint8_t>(Frame[2] - base) % 4;
        landed.push_back(pool * 2);
        From.DeliverQueue = pool * 2;
        From.Deliver(Frame);
        From.DeliverQueue = 0;
    };
    EXPECT_EQ(_VembGenericTestCovlu(Node, &P, nullptr, &Status), KEL_SUCCESS);
    ASSERT_EQ(landed.size(), 256u);
    EXPECT_EQ(landed[1], 2u) << "the frames of address 1 on queue 2";
    EXPECT_EQ(Node->PerQueueThreadData, nullptr) << "the table is freed";
}

// Each traffic class's frames come back on queue class x classes.
TEST_F(VembFeatureTest, DceFramesOfEachClassArriveOnTheirClassQueue)
{
    static std::vector<std::string> dcb;
    dcb.clear();
    Handle->Operations.KelSetDcbMode = [](KEL_ADAPTER_HANDLE, bool On, void* Classes) {
        if (On) {
            *static_cast<uint32_t*>(Classes) = 8;
        }
        dcb.push_back(On ? "on" : "off");
        return KEL_SUCCESS;
    };
    static std::vector<uint32_t> classes;
    classes.clear();
    Wire->TxQueues = 8;
    Wire->RxQueues = 64;
    Wire->Far = [](Port& From, const Bytes& Frame) {
        const uint32_t priority = Be16(Frame.data() + 14) >> 13;
        classes.push_back(priority);
        From.DeliverQueue = priority * 8;
        From.Deliver(Frame);
        From.DeliverQueue = 0;
    };
    EXPECT_EQ(_VembGenericTestDceArbiter(Node, &P, nullptr, &Status), KEL_SUCCESS);
    ASSERT_EQ(classes.size(), 500u * 8u);
    EXPECT_EQ(classes[3], 3u) << "class 3 travels with priority 3 and is expected on queue 24";
    EXPECT_EQ(dcb, (std::vector<std::string>{"on", "off"}));

    // A class queue that stays empty fails, and the multi-class mode still goes off.
    dcb.clear();
    Wire->Far = [](Port& From, const Bytes& Frame) { From.Deliver(Frame); };
    EXPECT_EQ(_VembGenericTestDceArbiter(Node, &P, nullptr, &Status), VEMB_STATUS_PACKET_FAILED_VALIDATION);
    EXPECT_EQ(dcb, (std::vector<std::string>{"on", "off"}));
}

// The cloud filters send the tunnelled frames (every 7th, 5th and 3rd) to queue 1 and the
// plain ones to queue 0; a tunnelled frame that lands on queue 0 fails the run.
TEST_F(VembFeatureTest, TunnelFiltersSendTunnelledFramesToQueueOne)
{
    using Engine = KEL_STATUS (*)(VEMB_ADAPTER_NODE*, VEMB_TXRX_PARAMETERS*, KEL_LINK_SETTINGS*, uint32_t*);
    struct Case {
        const char* Name;
        Engine Run;
        bool Filtering;
        KEL_STATUS Result;
        size_t Frames;
    };
    const Case cases[] = {
        {"NVGRE", _VembGenericTestNvgreFiltering, true, KEL_SUCCESS, 500},
        {"VXLAN", _VembGenericTestVxlanFiltering, true, KEL_SUCCESS, 500},
        {"NVGRE without filters", _VembGenericTestNvgreFiltering, false, VEMB_STATUS_PACKET_NOT_RECEIVED, 1},
        {"VXLAN without filters", _VembGenericTestVxlanFiltering, false, VEMB_STATUS_PACKET_NOT_RECEIVED, 1},
    };
    static std::vector<uint32_t> queues;
    static bool filtering;
    // The far end knows a tunnelled frame by its outer headers: GRE, or UDP to the VXLAN
    // port, over a tagged IPv4 header.
    Wire->Far = [](Port& From, const Bytes& Frame) {
        const bool tagged = Frame.size() > 40 && Be16(Frame.data() + 12) == 0x8100;
        const uint8_t protocol = tagged ? Frame[27] : 0;
        const bool tunnelled = protocol == 47 || (protocol == 17 && Be16(Frame.data() + 40) == 0x3FF);
        const uint32_t queue = filtering && tunnelled ? 1 : 0;
        queues.push_back(tunnelled ? 1 : 0);
        From.DeliverQueue = queue;
        From.Deliver(Frame);
        From.DeliverQueue = 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        queues.clear();
        filtering = c.Filtering;
        Wire->Transmitted.clear();
        Family.Calls.clear();
        P.PacketFormat = 0xFF060001;
        P.PacketSize = 300;
        EXPECT_EQ(c.Run(Node, &P, nullptr, &Status), c.Result);
        ASSERT_EQ(Wire->Transmitted.size(), c.Frames);
        // Every 7th, 5th and 3rd frame is a tunnelled one.
        for (uint32_t n = 0; n < queues.size(); n++) {
            const bool tunnelled = n % 7 == 0 || n % 5 == 0 || n % 3 == 0;
            ASSERT_EQ(queues[n], tunnelled ? 1u : 0u) << n;
        }
        EXPECT_EQ(Family.CallsOf(104).size(), 2u) << "the cloud filters are set before and after the link";
        EXPECT_EQ(Family.CallsOf(105).size(), 1u) << "and removed at the end";
        EXPECT_EQ(P.PacketFormat >> 16 & 0xFF, 6u) << "the plain format stays";
        EXPECT_EQ(Wire->WaitingAll(), 0u);
    }
}

// The family's five-tuple set-up: four filters, the last without a queue of its own, and a
// queue per transport kind; the far end steers as the adapter would.
struct TupleFilters {
    KEL_TUPLE_FILTER Entries[4];
    uint8_t KindQueues[3] = {5, 6, 7};
};
TupleFilters Tuples;

// Even frames carry a listed filter's tuple and land on its queue (the kind's queue when it
// names none); odd frames carry a generated tuple and land on their kind's queue.
TEST_F(VembFeatureTest, FiveTupleFramesLandOnTheirFiltersQueue)
{
    constexpr uint8_t NoQueue = 15;
    Handle->Operations.KelGetFilterCount = [](KEL_ADAPTER_HANDLE, uint32_t Kind) { return Kind == 1 ? 4u : 0u; };
    Family.Hooks[14] = [](VEMB_ADAPTER_NODE* Set, const SlotCall& Call) {
        auto* configuration = reinterpret_cast<KEL_TUPLE_FILTER_CONFIGURATION*>(Call.Values[0]);
        for (uint32_t k = 0; k < 4; k++) {
            KEL_TUPLE_FILTER& f = Tuples.Entries[k];
            f = KEL_TUPLE_FILTER{};
            f.FirstAddress = 0xC0A80001 + k;
            f.SecondAddress = 0xC0A80101 + k;
            f.FirstPort = static_cast<uint16_t>(2000 + k);
            f.SecondPort = static_cast<uint16_t>(3000 + k);
            f.Protocol = static_cast<uint8_t>(k % 3);
            f.Queue = static_cast<uint8_t>(1 + k);
            f.Fields[0] = k == 3 ? NoQueue : 0;  // byte 14: the field mask
            configuration->Filters[k] = f;
        }
        configuration->Count = 4;
        std::copy(Tuples.KindQueues, Tuples.KindQueues + 3, configuration->Reserved + 1);
        return KelSetTupleFilterConfiguration(Set->AdapterHandle, configuration, true);
    };
    static std::vector<std::pair<uint32_t, bool>> landed;  // queue, listed
    landed.clear();
    Wire->Far = [](Port& From, const Bytes& Frame) {
        static constexpr uint8_t Protocols[3] = {6, 17, 132};
        if (Frame.size() < 38) {
            ADD_FAILURE() << "no tuple frame";
            return;
        }
        const uint16_t source = Be16(Frame.data() + 34);
        const uint16_t destination = Be16(Frame.data() + 36);
        uint32_t queue = 0;
        bool listed = false;
        for (const KEL_TUPLE_FILTER& f : Tuples.Entries) {
            if (f.FirstPort == source && f.SecondPort == destination && Protocols[f.Protocol] == Frame[23]) {
                listed = true;
                queue = f.Fields[0] == 15 ? Tuples.KindQueues[f.Protocol] : f.Queue;
            }
        }
        if (!listed) {
            const uint8_t* kind = std::find(Protocols, Protocols + 3, Frame[23]);
            queue = kind != Protocols + 3 ? Tuples.KindQueues[kind - Protocols] : 0;
        }
        landed.emplace_back(queue, listed);
        From.DeliverQueue = queue;
        From.Deliver(Frame);
        From.DeliverQueue = 0;
    };
    P.EnableOffloads = 0x4000000;  // tuple filters, as the caller asks for them
    EXPECT_EQ(_VembGenericTestFiveTupleFilter(Node, &P, nullptr, &Status), KEL_SUCCESS);
    EXPECT_EQ(P.EnableOffloads, 0);
    ASSERT_EQ(landed.size(), 8u) << "two frames per filter";
    for (uint32_t n = 0; n < landed.size(); n++) {
        EXPECT_EQ(landed[n].second, n % 2 == 0) << n;
    }
    EXPECT_EQ(landed[0].first, 1u) << "filter 0's own queue";
    EXPECT_EQ(landed[6].first, Tuples.KindQueues[0]) << "filter 3 names no queue: its kind's";
    EXPECT_EQ(Wire->WaitingAll(), 0u);
    EXPECT_EQ(OffloadCalls().back(), "offload 0x0");
}

// Flow-filter frames land on their filter's queue; in the second pass the generated test
// ports of each filter land on the default queue. A listed frame found on the default queue
// instead fails the run.
TEST_F(VembFeatureTest, FlowFilterFramesLandOnTheirFiltersQueueAndTestPortsOnTheDefault)
{
    // Four filters, each a TCP flow whose VLAN ID lies beside its kind.
    Handle->Operations.KelGetFilterCount = [](KEL_ADAPTER_HANDLE, uint32_t Kind) { return Kind == 2 ? 4u : 0u; };
    static std::vector<uint32_t> landed;
    static int32_t ignored;  // a filter the adapter lost
    Wire->Far = [](Port& From, const Bytes& Frame) {
        if (Frame.size() < 38) {
            ADD_FAILURE() << "no flow frame";
            return;
        }
        // The test's filter i matches ports i + 1 and 257 + i and steers to queue i + 1.
        const uint16_t source = Be16(Frame.data() + 34);
        const uint16_t destination = Be16(Frame.data() + 36);
        const int32_t i = source - 1;
        const bool listed = i >= 0 && i < 4 && destination == 257 + i && i != ignored;
        const uint32_t queue = listed ? static_cast<uint32_t>(i + 1) : 0;
        landed.push_back(queue);
        From.DeliverQueue = queue;
        From.Deliver(Frame);
        From.DeliverQueue = 0;
    };
    struct Case {
        const char* Name;
        int32_t Ignored;
        KEL_STATUS Result;
        std::vector<uint32_t> Landed;
    };
    const Case cases[] = {
        {"every filter", -1, KEL_SUCCESS, {1, 2, 3, 4, 1, 0, 2, 0, 3, 0, 4, 0}},
        {"filter 1 lost", 1, VEMB_STATUS_PACKET_NOT_RECEIVED, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        landed.clear();
        ignored = c.Ignored;
        P.EnableOffloads = 0x2000000;  // flow filters, as the caller asks for them
        EXPECT_EQ(_VembGenericTestCorvantaFilter(Node, &P, nullptr, &Status), c.Result);
        EXPECT_EQ(landed, c.Landed);
        EXPECT_EQ(Wire->WaitingAll(), 0u);
    }
}

// The adapter's address filter: six receive addresses, promiscuous mode, and faults that let
// a frame through or drop everything.
struct AddressFilter {
    std::array<std::array<uint8_t, 6>, 6> Addresses{};
    uint32_t Promiscuous = 0;
    bool Leaks = false;
    bool Deaf = false;
};
AddressFilter Filter;

// Per phase six frames match a receive address, one is dropped and comes in once the
// adapter is promiscuous: exactly seven, or the test fails.
TEST_F(VembFeatureTest, TheReceiveAddressFilterTakesSixFramesAndPromiscuousModeTheSeventh)
{
    Handle->Operations.KelSetMacAddress = [](KEL_ADAPTER_HANDLE, uint32_t Index, uint8_t* Mac) {
        std::memcpy(Filter.Addresses.at(Index).data(), Mac, 6);
        return KEL_SUCCESS;
    };
    Handle->Operations.KelSetPromiscuousMode = [](KEL_ADAPTER_HANDLE, uint32_t Mode) {
        Filter.Promiscuous = Mode;
        return KEL_SUCCESS;
    };
    Wire->Far = [](Port& From, const Bytes& Frame) {
        bool listed = false;
        for (const auto& address : Filter.Addresses) {
            listed = listed || std::equal(address.begin(), address.end(), Frame.begin());
        }
        if (!Filter.Deaf && (listed || Filter.Promiscuous != 0 || Filter.Leaks)) {
            From.Deliver(Frame);
        }
    };
    struct Case {
        const char* Name;
        bool Leaks;
        bool Deaf;
        KEL_STATUS Result;
        size_t Frames;  // sent
    };
    const Case cases[] = {
        {"a sound filter", false, false, KEL_SUCCESS, 16},
        {"the unlisted frame comes through", true, false, VEMB_STATUS_TOO_MANY_RECEIVED, 8},
        {"nothing comes through", false, true, VEMB_STATUS_PACKET_NOT_RECEIVED, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Filter = AddressFilter{};
        Filter.Leaks = c.Leaks;
        Filter.Deaf = c.Deaf;
        Wire->Transmitted.clear();
        EXPECT_EQ(_VembGenericTestRxFilters(Node, &Status), c.Result);
        EXPECT_EQ(Wire->Transmitted.size(), c.Frames);
        EXPECT_EQ(Wire->WaitingAll(), 0u) << "what came is read";
        if (c.Result == KEL_SUCCESS) {
            EXPECT_EQ(Filter.Addresses[5][0], 1) << "the second phase listens for multicast addresses";
        }
    }
}

TEST_F(VembFeatureTest, FcoeFramesAreRedirectedByTheirExchange)
{
    Handle->Operations.KelEnableRxFcoeFiltering = [](KEL_ADAPTER_HANDLE, bool) { return KEL_SUCCESS; };
    // The far end appends the FC CRC and end of frame and queues by the exchange's low bits.
    Wire->Far = [](Port& From, const Bytes& Frame) {
        Bytes full = Frame;
        const uint32_t crc = _VembCrc32(full.data() + 32, static_cast<uint32_t>(full.size() - 32));
        for (uint32_t b = 0; b < 4; b++) {
            full.push_back(static_cast<uint8_t>(crc >> (8 * b)));
        }
        full.insert(full.end(), {0x42, 0, 0, 0});
        From.DeliverQueue = Frame[49] & 0x7;
        From.Deliver(full);
        From.DeliverQueue = 0;
    };
    EXPECT_EQ(_VembGenericTestFcoeTxRxFeatures(Node, &P, nullptr, &Status), KEL_SUCCESS);
    ASSERT_GE(Wire->Transmitted.size(), 14u);
    EXPECT_EQ(Wire->Transmitted[13].Frame[49] & 0x7, 6) << "frame 13 on queue 6";
    EXPECT_EQ(Wire->Transmitted.size(), 2000u);
}

// ---- interrupts ----

TEST_F(VembFeatureTest, TheMsiTestTriggersEachListedCauseAndReadsItsMessage)
{
    Adapter.MsiPresent = 1;
    VembPrepareInterruptTest(Node);
    ASSERT_NE(Node->InterruptTest.MsiPage, nullptr);
    static VEMB_ADAPTER_NODE* node;
    static uint32_t icr;
    static std::vector<uint32_t> causes;
    static bool deliver;
    node = Node;
    icr = 0;
    causes.clear();
    deliver = true;
    Handle->Operations.KelWriteMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t Value) {
        if (Offset == 0xC8) {  // the cause-set register
            causes.push_back(Value);
            icr |= Value;
            const uint16_t message = deliver ? 0xBEEF : 0x1234;
            KelUtoKMemcpy(node->InterruptTest.MsiPage, &message, sizeof(message));
        }
        return KEL_SUCCESS;
    };
    Handle->Operations.KelReadMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t* Value) {
        *Value = Offset == 0xC0 ? icr : 0;
        if (Offset == 0xC0) {
            icr = 0;
        }
        return KEL_SUCCESS;
    };
    uint8_t list[32] = {};
    list[5] = 1;
    EXPECT_EQ(_VembGenericTestMsiInterrupt(Node, 0xC0, 0xC8, 0xD8, 0xD0, list), KEL_SUCCESS);
    EXPECT_EQ(causes, std::vector<uint32_t>{0x20});
    deliver = false;
    EXPECT_EQ(_VembGenericTestMsiInterrupt(Node, 0xC0, 0xC8, 0xD8, 0xD0, list), VEMB_STATUS_INTERRUPT_TEST_FAILED);
}

TEST_F(VembFeatureTest, RestoringTheMsixTableWritesEachVectorsControlFirst)
{
    Adapter.MsixMask = 0x3;
    VembPrepareInterruptTest(Node);
    ASSERT_EQ(Node->InterruptTest.VectorCount, 2u);
    Handle->Operations.KelGetAuxRegisterWindowSize = [](KEL_ADAPTER_HANDLE) { return 4096u; };
    Handle->Operations.KelReadAuxRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t Index, uint32_t* Value) {
        *Value = 0x100 + Index;
        return KEL_SUCCESS;
    };
    Handle->Operations.KelWriteAuxRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t Index, uint32_t) {
        Fake.AuxWrites.push_back(Index);
        return KEL_SUCCESS;
    };
    uint32_t save[8] = {};
    _VembSetupMsixTable(Node, save, 1);
    EXPECT_EQ(save[7], 0x107u);
    EXPECT_EQ(Fake.AuxWrites, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    Fake.AuxWrites.clear();
    _VembSetupMsixTable(Node, save, 0);
    EXPECT_EQ(Fake.AuxWrites, (std::vector<uint32_t>{3, 0, 1, 2, 7, 4, 5, 6}));
}

// ---- IOV ----

TEST_F(VembFeatureTest, IovNeedsTwoFunctionsAndALinkBeforeItTouchesThem)
{
    Fake.Vfs = 1;
    EXPECT_EQ(_VembGenericTestIov(Node, &Status), VEMB_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(std::count(Adapter.Calls.begin(), Adapter.Calls.end(), "reset"), 0);
    Fake.Vfs = 2;
    Adapter.LinkState.LinkEstablished = 0;
    Adapter.LinkState.LoopbackMode = 0;
    Node->PreferredLoopbackMode = 4;  // external loopback needs a real link
    EXPECT_EQ(_VembGenericTestIov(Node, &Status), VEMB_STATUS_ADAPTER_HAS_NO_LINK);
    EXPECT_TRUE(Fake.Calls.empty()) << "the virtual functions are left alone";
}

// ---- link, power, flash, cable ----

TEST_F(VembFeatureTest, TimeToLinkFailsWhenEveryLoopFlops)
{
    EXPECT_GE(_VembGenericTestTimeToLink(Node, nullptr, 0), 0);
    Fake.FlopEveryTime = true;
    EXPECT_EQ(_VembGenericTestTimeToLink(Node, nullptr, 0), -1);
    EXPECT_EQ(Fake.LinkChanges, 10u) << "five loops, one clearing call and one check each";
}

TEST_F(VembFeatureTest, WakeUpStagesAllowOnlyTheirOwnBits)
{
    EXPECT_EQ(VembTestWakeUpFilters(Node, &P, nullptr, &Status), KEL_SUCCESS) << "no bits at all pass";
    EXPECT_EQ(Wire->Transmitted.size(), 3u);
    EXPECT_EQ(std::memcmp(Wire->Transmitted[1].Frame.data(), Node->MacAddress, 6), 0) << "stage 1 to the node";

    Fake.WakeUpReads = 0;
    Fake.WakeUp[0] = 0x12;
    Fake.WakeUp[1] = 0x12;  // a magic packet seen as broadcast too
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x900000);
    EXPECT_EQ(VembTestWakeUpFilters(Node, &P, nullptr, &Status), VEMB_STATUS_WAKE_UP_NOT_DETECTED);
    EXPECT_TRUE(log.Logged("VembTestWakeUpFilters: Error, filter check fail for MAG / EX."));
}

TEST_F(VembFeatureTest, FlashSecurityByNvmMode)
{
    for (const auto& [mode, result] : {std::pair{0u, KEL_SUCCESS}, std::pair{1u, VEMB_STATUS_FLASH_SECURITY_FAILED},
                                      std::pair{3u, VEMB_STATUS_NOT_SUPPORTED}}) {
        Fake.NvmMode = mode;
        EXPECT_EQ(VembGenericTestFlashSecurity(Node), result) << mode;
    }
}

TEST_F(VembFeatureTest, ATdrThatNeverEndsGivesUpAfterTwoHundredPolls)
{
    uint32_t distances[4] = {9, 9, 9, 9};
    uint8_t good = 1;
    Fake.TdrControl = 0x10;
    const uint64_t start = NowMilliseconds();
    EXPECT_EQ(_VembRunPhyTdr(Node, distances, &good), 0u);
    EXPECT_EQ(good, 0);
    EXPECT_EQ(distances[0] | distances[1] | distances[2] | distances[3], 0u);
    EXPECT_GE(NowMilliseconds() - start, 20000u);

    Fake.TdrControl = 0;
    EXPECT_EQ(_VembRunPhyTdr(Node, distances, &good), 1u);
    EXPECT_EQ(good, 1);
    EXPECT_EQ(distances[3], 0x01u) << "pair A's high byte";
    EXPECT_EQ(distances[0], 0x07u) << "pair D";
}

TEST_F(VembFeatureTest, TheEeeTestWithoutSettingsForcesEeeInPhyLoopbackAndRestoresIt)
{
    static std::vector<std::pair<uint32_t, uint32_t>> set;
    static uint32_t idle;
    set.clear();
    idle = 1;
    Handle->Operations.KelGetEeeParameter = [](KEL_ADAPTER_HANDLE, uint32_t Number, uint32_t* Value) {
        *Value = Number == 7 ? idle : 1;
        return KEL_SUCCESS;
    };
    Handle->Operations.KelSetEeeParameter = [](KEL_ADAPTER_HANDLE, uint32_t Number, uint32_t Value) {
        set.emplace_back(Number, Value);
        return KEL_SUCCESS;
    };
    EXPECT_EQ(VembGenericTestEee(Node, nullptr, &Status), KEL_SUCCESS);
    EXPECT_EQ(set, (std::vector<std::pair<uint32_t, uint32_t>>{{5, 1}, {5, 0}}));
    ASSERT_GE(Adapter.LinkResets.size(), 2u);
    EXPECT_EQ(Adapter.LinkResets.front().LoopbackMode, 2u);
    EXPECT_EQ(Adapter.LinkResets.back().LoopbackMode, 0u);
    EXPECT_EQ(Family.CallsOf(31).size(), 1u) << "traffic through the transmit-and-receive test";

    idle = 0;
    EXPECT_EQ(VembGenericTestEee(Node, nullptr, &Status), VEMB_STATUS_NO_LOW_POWER_IDLE);
}

}  // namespace
}  // namespace vemb_feature_test
