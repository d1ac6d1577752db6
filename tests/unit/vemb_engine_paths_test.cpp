// The paths of the diagnostic engines that a recording adapter shows best: the parameter
// dump, the link test and the loopback link reset, the choice of the offload engine, the
// verify percentages and the bad-frame capture, frame acceptance, the transmit path's
// length rule, pacing, VLAN tags and queue rotation, and the lock-step engines' counts and
// chunks, over an adapter whose transmit path loops every frame back in software.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/vemb_test_node.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

namespace vemb_engine_paths_test {
namespace {

using vembtestfixture::Adapter;

// LockStep sends here by default, and Defaults() accepts broadcast, so a looped frame passes the
// address check without carrying the node's own address. A test that turns broadcast acceptance
// off has to pass Node->MacAddress instead.
constexpr uint8_t Broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// A unicast address that is not the node's own, so a frame sent to it is refused for its
// destination and not for being broadcast.
constexpr uint8_t Other[6] = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99};

// The software loop behind the recording adapter: what was sent, and what waits.
struct SoftwareLoop {
    // First in, first out: Send appends at the back and the receive operation takes from the
    // front, so frames come back in the order they were sent, with the copies of one frame side by
    // side.
    std::deque<std::vector<uint8_t>> Waiting;
    // One entry per send, in step with Lengths. A null flags pointer is recorded as 1, so it can't
    // be told apart here from an explicit 1.
    std::vector<uint32_t> Flags;
    // Filled before Drop is looked at, so a dropped frame still counts as handed to the transmit
    // path. An empty list therefore proves that nothing was sent at all.
    std::vector<uint32_t> Lengths;
    uint32_t Copies = 1;  // frames that come back per frame sent
    uint32_t Drop = 0;    // frames sent that never come back, from the first
    uint32_t VlanChecks = 0;
    uint32_t EnabledRxQueue = 0;
    std::vector<uint32_t> QueuesAsked;
};
// The operations installed below are lambdas without captures, so the state they share has to live
// outside them. SetUp replaces it for each test. A test that runs an engine several times assigns
// a fresh value between runs, which also discards frames still waiting.
SoftwareLoop Loop;

// Common end of the transmit operations. A dropped frame still returns success, so the engine
// notices the loss only when nothing arrives. With Drop at 1 and five sends, Lengths holds five
// entries but only four frames reach Waiting.
KEL_STATUS Send(const void* Data, uint32_t Size, const uint32_t* Flags)
{
    Loop.Flags.push_back(Flags != nullptr ? *Flags : 1);
    Loop.Lengths.push_back(Size);
    if (Loop.Drop != 0) {
        Loop.Drop--;
        return KEL_SUCCESS;
    }
    const auto* bytes = static_cast<const uint8_t*>(Data);
    for (uint32_t copy = 0; copy < Loop.Copies; copy++) {
        // The vector owns its copy of the bytes, so the engine may rebuild or reuse its frame
        // buffer as soon as the send returns.
        Loop.Waiting.emplace_back(bytes, bytes + Size);
    }
    return KEL_SUCCESS;
}

// Puts the loop behind one node's operation table. The handle is ignored and the transmit and
// receive queue numbers are too, so whatever is sent on one queue can be received on another. A
// node made later keeps its own operations until a test copies these over.
void InstallLoop(VEMB_ADAPTER_NODE* Node)
{
    KEL_ADAPTER_OPERATIONS& ops = Node->AdapterHandle->Operations;
    ops.KelTransmitDataOnQueue = [](KEL_ADAPTER_HANDLE, uint32_t, const void* Data, uint32_t Size,
                                    const uint32_t* Flags) { return Send(Data, Size, Flags); };
    ops.KelTransmitDataAndConfirmOnQueue = [](KEL_ADAPTER_HANDLE, uint32_t, const void* Data, uint32_t Size, uint32_t,
                                              const uint32_t* Flags) { return Send(Data, Size, Flags); };
    // Size is in and out: the buffer's capacity on entry, the bytes stored on return. A longer
    // frame is cut to the capacity and its rest is lost. When nothing waits, the size and flags
    // stay untouched.
    ops.KelReceiveData = [](KEL_ADAPTER_HANDLE, uint32_t, void* Buffer, uint32_t* Size, uint32_t* Flags) {
        if (Loop.Waiting.empty()) {
            return KEL_STATUS_RESOURCE_UNAVAILABLE;
        }
        // Copied by value because pop_front destroys the element; a reference to the front would
        // dangle in the copy below.
        const std::vector<uint8_t> frame = Loop.Waiting.front();
        Loop.Waiting.pop_front();
        // A flush receives into no buffer.
        *Size = Buffer != nullptr ? std::min<uint32_t>(*Size, static_cast<uint32_t>(frame.size())) : 0;
        // Skipped when the size is zero, which covers the flush case, where Buffer is null.
        if (*Size != 0) {
            std::memcpy(Buffer, frame.data(), *Size);
        }
        if (Flags != nullptr) {
            *Flags = 1;
        }
        return KEL_SUCCESS;
    };
    ops.KelGetReceiveResourceCount = [](KEL_ADAPTER_HANDLE, uint32_t, uint32_t* Count) {
        *Count = static_cast<uint32_t>(Loop.Waiting.size());
        return KEL_SUCCESS;
    };
    // Answers no for each VLAN id, so a search for an enabled one runs to its end, and the counter
    // shows how many ids it tried.
    ops.KelIsVlanFilterEnabled = [](KEL_ADAPTER_HANDLE, uint32_t) {
        Loop.VlanChecks++;
        return false;
    };
    // Exactly one receive queue counts as enabled. The record keeps the order of the questions,
    // which is how the rotation tests see the path taken and not just the result.
    ops.KelIsQueueEnabled = [](KEL_ADAPTER_HANDLE, uint32_t Queue, bool) {
        Loop.QueuesAsked.push_back(Queue);
        return Queue == Loop.EnabledRxQueue;
    };
}

class VembEnginePathTest : public vembtestfixture::VembNodeTest {
protected:
    // The order matters: the host must run before a node is made, and InstallLoop writes through
    // that node's handle, so it comes last. If the packet builder can't be created, the fatal
    // assertion leaves SetUp early and the test body does not run.
    void SetUp() override
    {
        VembNodeTest::SetUp();
        StartHost();
        Loop = SoftwareLoop{};
        Node = MakeNode();
        ASSERT_EQ(_VembCreatePacketBuilder(Node), KEL_SUCCESS);
        Adapter.LinkState.LinkEstablished = 1;
        Node->FamilyFunctions.VembFuncPollForValidLink = nullptr;  // the engines poll the link themselves
        InstallLoop(Node);
    }
    // The builder made in SetUp is freed before the base class tears down, and the pointer is
    // cleared so that nothing later can use or free it again.
    void TearDown() override
    {
        KEL_FREE(Node->PacketBuilder);
        Node->PacketBuilder = nullptr;
        VembNodeTest::TearDown();
    }
    // Everything not set here is zero, including the packet counts, which the lock-step tests set
    // themselves. Bits 16 to 23 of PacketFormat hold the format and the low 16 bits the pattern,
    // so 0xFF020000 is format 2 with pattern 0. Pacing is off so that it adds no time to the
    // virtual clock.
    static VEMB_TXRX_PARAMETERS Defaults()
    {
        VEMB_TXRX_PARAMETERS p{};
        p.PacketFormat = 0xFF020000;
        p.PacketSize = 200;
        p.VerifyReceiveData = 1;
        p.PacketVerifyPercentage = 100;
        p.AcceptBroadcastPackets = 1;
        p.TxPacketPacingDisabled = 1;
        return p;
    }
    // Takes the parameters by reference because the engine works on the caller's structure through
    // a pointer. The separate status word is dropped; tests judge by the returned status and the
    // node's statistics.
    KEL_STATUS LockStep(VEMB_TXRX_PARAMETERS& P, const uint8_t* Destination = Broadcast)
    {
        uint32_t status = 0;
        return _VembGenericTestTransmitAndReceiveLockStep(Node, &P, Destination, 0, nullptr, &status);
    }
    // Reads the simulated host's clock, not real time, so differences between two readings can be
    // compared exactly.
    uint64_t NowNanoseconds() { return Session().Host.VirtualNanoseconds; }

    VEMB_ADAPTER_NODE* Node = nullptr;
};

// ---- test start-up ----

TEST_F(VembEnginePathTest, TheParameterDumpListsTheFieldsInItsOrder)
{
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x18);
    VEMB_TXRX_PARAMETERS p = Defaults();
    p.PacketSize = 1008;
    p.GenerateRandomPacketSize = 1;
    _VembPrintTxRxParameters(&p);
    std::vector<std::string> texts;
    for (const std::string& line : log.Lines) {
        // Strips the log prefix: the text starts after the first colon and blank found at or past
        // column 9. An earlier colon in the prefix is passed over.
        texts.push_back(line.substr(line.find(": ", 9) + 2));
    }
    // Must be fatal, since the fixed indexes below would otherwise read past the end of a short
    // dump.
    ASSERT_GE(texts.size(), 50u);
    EXPECT_EQ(texts[0], std::string(54, '-'));
    EXPECT_EQ(texts[1], "           VEMB_TXRX_PARAMETERS");
    EXPECT_EQ(texts[3], "--- Packet tx/rx options ---");
    // The name and its dots fill 47 columns, then a blank and the value.
    const auto line = [](const std::string& Name, const std::string& Value) {
        // The prefix is 16 characters, so PacketSize brings the text to 26 and gets 21 dots. A
        // name may have at most 31 characters, because the subtraction is unsigned and would wrap
        // beyond that.
        std::string text = "TxrxParameters->" + Name;
        return text + std::string(47 - text.size(), '.') + " " + Value;
    };
    EXPECT_EQ(texts[4], line("PacketCountLimit", "0"));
    EXPECT_EQ(texts[5], line("PacketsToReceive", "0"));
    EXPECT_EQ(texts[7], line("PacketSize", "1008"));
    EXPECT_EQ(texts[16], line("ExpectedSourceAddress", "00-00-00-00-00-00"));
    EXPECT_EQ(texts[20], "--- Miscellaneous tx/rx options ---");
    EXPECT_EQ(texts[21], line("PacketFormat", "0xff020000"));
    // Gives the index of a field's line, or texts.size() when there is none. The dot after the
    // name is part of the match, so a field whose name merely begins the same way is not found by
    // mistake.
    const auto at = [&](const std::string& Name) {
        return std::find_if(texts.begin(), texts.end(),
                            [&](const std::string& T) { return T.rfind("TxrxParameters->" + Name + ".", 0) == 0; }) -
               texts.begin();
    };
    EXPECT_LT(at("GenerateRandomPacketSize"), at("GenerateRandomPayloadData"));
    EXPECT_LT(at("GenerateRandomPacketData"), at("GenerateRandomPacketSize"));
    EXPECT_EQ(texts[at("GenerateRandomPacketSize")], line("GenerateRandomPacketSize", "TRUE"));
    // The heading is located relative to a field of its section, eight lines above it, so the
    // check does not depend on how many lines the earlier sections print.
    EXPECT_EQ(texts[at("DisableK1") - 8], "--- Packet/data verification options ---");
    EXPECT_EQ(texts.back(), std::string(54, '-'));
    // An index equal to the size means the search found no such line.
    EXPECT_EQ(at("TxDataDescriptor"), static_cast<long>(texts.size())) << "templates are not printed";
}

TEST_F(VembEnginePathTest, LinkTestAndLoopbackLinkReset)
{
    // The link is down for the first run and up for the second, so the same call shows both
    // results. The first recorded call shows that the adapter is started before anything else is
    // done to it.
    Adapter.LinkState.LinkEstablished = 0;
    uint32_t status = 0;
    EXPECT_EQ(_VembGenericTestLink(Node, &status), VEMB_STATUS_LINK_TEST_FAILED);
    EXPECT_EQ(Node->TestState, 2u);
    EXPECT_EQ(Adapter.Calls.front(), "start");
    Adapter.LinkState.LinkEstablished = 1;
    EXPECT_EQ(_VembGenericTestLink(Node, &status), KEL_SUCCESS);

    ASSERT_EQ(_VembResetLinkForLoopback(Node, nullptr), KEL_SUCCESS);
    ASSERT_FALSE(Adapter.LinkResets.empty());
    EXPECT_EQ(Adapter.LinkResets.back().LoopbackMode, VEMB_LOOPBACK_MAC) << "the preferred mode";
    EXPECT_EQ(Adapter.LinkResets.back().ForcedSpeedDuplex, 0x80000000u);
    // With null settings the mode comes from the node's preference, and 0 leaves nothing to
    // choose. The reset is then refused as not implemented.
    Node->PreferredLoopbackMode = 0;
    EXPECT_EQ(_VembResetLinkForLoopback(Node, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
    Node->AdapterHandle->Operations.KelResetLink = [](KEL_ADAPTER_HANDLE, KEL_LINK_SETTINGS*, void*) {
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    };
    KEL_LINK_SETTINGS settings{};
    // Settings given by the caller are used as they are, so the call reaches the reset operation
    // although the node's preferred mode is still 0. The missing link that operation reports is
    // then turned into success.
    settings.LoopbackMode = 2;
    EXPECT_EQ(_VembResetLinkForLoopback(Node, &settings), KEL_SUCCESS) << "no link is no failure here";
}

TEST_F(VembEnginePathTest, TheOffloadEngineIsChosenForVerifiedChecksumAndSegmentationOffloads)
{
    VEMB_TXRX_PARAMETERS p = Defaults();
    struct Case {
        uint32_t Modes;
        uint8_t Verify;
        bool Chosen;
    };
    // Each of 0x1, 0x4 and 0x2000 is enough alone, while 0x8 is not. The last case joins the three
    // accepted bits as 0x2005 but turns verification off, which shows that both conditions are
    // needed.
    for (const Case c : {Case{0x1, 1, true}, Case{0x4, 1, true}, Case{0x2000, 1, true}, Case{0x8, 1, false},
                         Case{0x2005, 0, false}}) {
        Node->AdapterHandle->OffloadModes = c.Modes;
        p.VerifyReceiveData = c.Verify;
        EXPECT_EQ(_VembUseTxOffload(Node, &p), c.Chosen) << c.Modes;
    }
}

// ---- received frames ----

TEST_F(VembEnginePathTest, VerifyPercentagesStepThroughThePayload)
{
    uint8_t sent[200];
    for (uint32_t at = 0; at < sizeof(sent); at++) {
        sent[at] = static_cast<uint8_t>(at);
    }
    struct Case {
        uint32_t Percentage;
        uint32_t Changed;  // the one byte that differs
        uint32_t Length;
        bool Equal;
    };
    // Comparison starts at offset 44 and steps by 100 divided by the percentage, rounded down. At
    // 50 the step is 2, so 44 and 46 are read and a change at 45 goes unseen; at 30 the step is 3,
    // so 47 is the next byte read after 44. Percentages 0 and 101 behave like 100. A length of 44
    // compares nothing, and a length of 199 leaves out byte 199.
    const Case cases[] = {
        {0, 45, 200, false},   {101, 45, 200, false}, {100, 45, 200, false}, {50, 45, 200, true},
        {50, 46, 200, false},  {30, 45, 200, true},   {30, 46, 200, true}, {30, 47, 200, false}, {100, 43, 200, true},
        {100, 10, 44, true},   {100, 199, 199, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Percentage) + " at " + std::to_string(c.Changed));
        uint8_t received[200];
        std::memcpy(received, sent, sizeof(sent));
        // Flipping all bits changes a byte whatever its value, so exactly one offset differs from
        // the sent frame.
        received[c.Changed] ^= 0xFF;
        const uint64_t errors = Node->TestStatistics.VerificationErrors;
        EXPECT_EQ(_VembVerifyReceivedPacket(Node, received, c.Length, sent, sizeof(sent), c.Percentage), c.Equal);
        // A failed comparison adds one error for the frame, and a pass adds none. The count is
        // taken before each call because the cases share one node.
        EXPECT_EQ(Node->TestStatistics.VerificationErrors, errors + (c.Equal ? 0 : 1));
    }
}

TEST_F(VembEnginePathTest, AFailedComparisonIsCapturedAndAPassClearsOnlyTheFlag)
{
    uint8_t sent[100] = {};
    uint8_t received[100] = {};
    received[60] = 7;
    ASSERT_FALSE(_VembVerifyReceivedPacketFully(Node, received, 100, sent, 100));
    VEMB_BAD_FRAME_CAPTURE capture;
    // The capture lies at the start of the node's work area. It is copied out into a typed
    // variable, so the check needs no cast of the raw area.
    std::memcpy(&capture, Node->TestWorkArea, sizeof(capture));
    EXPECT_EQ(capture.Stored, 1);
    EXPECT_EQ(capture.BadOffset, 60u);
    EXPECT_EQ(capture.ComparedLength, 100u);
    EXPECT_EQ(capture.Received[60], 7) << "the first buffer is the received frame";
    EXPECT_EQ(capture.Sent[60], 0);
    ASSERT_NE(VembGetTestWorkArea(Node), nullptr);
    // Comparing a buffer with itself must pass. Only Stored is cleared, so a reader has to look at
    // Stored first: the offset and both frames may belong to an earlier failure.
    ASSERT_TRUE(_VembVerifyReceivedPacketFully(Node, sent, 100, sent, 100));
    std::memcpy(&capture, Node->TestWorkArea, sizeof(capture));
    EXPECT_EQ(capture.Stored, 0);
    EXPECT_EQ(capture.BadOffset, 60u) << "the pair stays";
    EXPECT_EQ(Node->TestStatistics.VerificationSuccess, 1u);
}

TEST_F(VembEnginePathTest, PayloadCrcIsCheckedWithItsOwnFieldTakenAsZero)
{
    VEMB_TXRX_PARAMETERS p = Defaults();
    p.CalculatePacketDataCrc = 1;
    VEMB_FRAME_DESCRIPTION frame{};
    const uint32_t length = _VembBuildPacket(Node, &p, Broadcast, 0, nullptr, &frame);
    ASSERT_EQ(length, 200u);
    EXPECT_TRUE(_VembCheckPacketDataCrc(Node, p.PacketFormat, frame.Bytes, length));
    EXPECT_TRUE(_VembIsTestFrame(frame.Bytes));
    // One flipped bit in the payload leaves the length and the headers alone, so only the checksum
    // can tell the difference.
    frame.Bytes[100] ^= 1;
    EXPECT_FALSE(_VembCheckPacketDataCrc(Node, p.PacketFormat, frame.Bytes, length));
    EXPECT_EQ(Node->TestStatistics.CrcGood, 1u);
    EXPECT_EQ(Node->TestStatistics.CrcErrors, 1u);
    // The frame is still the altered one. It passes because format 1 is not checked, so a true
    // result does not by itself mean that a checksum was compared.
    EXPECT_TRUE(_VembCheckPacketDataCrc(Node, 0xFF010000, frame.Bytes, length)) << "no CRC in that format";
}

TEST_F(VembEnginePathTest, FramesForOthersThenSilenceAreAValidationFailure)
{
    // With broadcast off there are three polls: silence gives not received, a foreign frame
    // followed by silence gives failed validation, and a good frame behind a refused one gives
    // success. The middle result tells a caller that something did arrive.
    VEMB_TXRX_PARAMETERS p = Defaults();
    p.AcceptBroadcastPackets = 0;
    uint8_t buffer[256] = {};
    uint32_t length = sizeof(buffer);
    uint32_t status = 0;
    EXPECT_EQ(_VembPollForAndReceivePacket(Node, &p, 0, buffer, &length, &status, nullptr),
              VEMB_STATUS_PACKET_NOT_RECEIVED);
    std::vector<uint8_t> foreign(64, 0);
    std::memcpy(foreign.data(), Other, 6);
    Loop.Waiting.push_back(foreign);
    EXPECT_EQ(_VembPollForAndReceivePacket(Node, &p, 0, buffer, &length, &status, nullptr),
              VEMB_STATUS_PACKET_FAILED_VALIDATION);
    std::memcpy(foreign.data(), Node->MacAddress, 6);
    Loop.Waiting.push_back(std::vector<uint8_t>(64, 0xFF));  // broadcast, not accepted
    Loop.Waiting.push_back(foreign);
    // The receive overwrites the length with the bytes stored, so the full capacity is put back
    // before the next poll.
    length = sizeof(buffer);
    EXPECT_EQ(_VembPollForAndReceivePacket(Node, &p, 0, buffer, &length, &status, nullptr), KEL_SUCCESS);
    EXPECT_EQ(length, 64u);
    // Only the accepted frame is counted; the refused broadcast and the earlier foreign frame are
    // not.
    EXPECT_EQ(Node->TestStatistics.PacketsReceived, 1u);
    // A restricted source takes only the expected one; an all-zero expectation takes all.
    p.RestrictToExpectedSource = 1;
    // Byte 6 is the first byte of the Ethernet source address. The source is now no longer all
    // zero, and it differs from the address expected below.
    foreign[6] = 0x42;
    EXPECT_TRUE(_VembIsPacketForThisAdapter(Node, foreign.data(), &p, 0));
    std::memcpy(p.ExpectedSourceAddress, Other, 6);
    EXPECT_FALSE(_VembIsPacketForThisAdapter(Node, foreign.data(), &p, 0));
}

// ---- the transmit path ----

TEST_F(VembEnginePathTest, TwoMacGenerationsAtRevisionZeroSendWhole128ByteSteps)
{
    VEMB_TXRX_PARAMETERS p = Defaults();
    // The buffer must be longer than the shortest request: a 60-byte send on the affected
    // generations reads 128 bytes from it.
    uint8_t frame[1000] = {};
    struct Case {
        uint64_t Mac;
        uint8_t Revision;
        uint32_t Length;
        uint32_t Sent;
    };
    // The length is rounded down to a multiple of 128 but never below 128: 1000 becomes 896, 300
    // becomes 256 and 60 becomes 128. Type 70 at revision 1 and type 69 at revision 0 send 60
    // unchanged, so both type and revision decide.
    for (const Case c : {Case{70, 0, 60, 128}, Case{70, 0, 1000, 896}, Case{71, 0, 300, 256}, Case{70, 1, 60, 60},
                         Case{69, 0, 60, 60}}) {
        Node->AdapterHandle->MacType = c.Mac;
        Node->AdapterHandle->RevisionID = c.Revision;
        ASSERT_EQ(_VembSendOnePacket(Node, &p, 0, frame, c.Length, nullptr), KEL_SUCCESS);
        EXPECT_EQ(Loop.Lengths.back(), c.Sent) << c.Mac << " " << c.Length;
    }
    EXPECT_EQ(Node->TestStatistics.PacketsSent, 5u);
}

TEST_F(VembEnginePathTest, DescriptorTemplatesGoWithTheFrame)
{
    // Static because the lambdas capture nothing, and cleared because a static list would keep its
    // entries if the test ran again in the same process.
    static std::vector<std::string> sent;
    sent.clear();
    KEL_ADAPTER_OPERATIONS& ops = Node->AdapterHandle->Operations;
    ops.KelTransmitDescriptorOnQueue = [](KEL_ADAPTER_HANDLE, uint32_t, const void*) {
        sent.push_back("context");
        return KEL_SUCCESS;
    };
    ops.KelTransmitDataAndDescriptorOnQueue = [](KEL_ADAPTER_HANDLE, uint32_t, const void* Data, uint32_t Size,
                                                 const uint32_t* Flags, const void*) {
        sent.push_back("data " + std::to_string(Size));
        return Send(Data, Size, Flags);
    };
    VEMB_TXRX_PARAMETERS p = Defaults();
    p.UseTxDescriptors = 1;
    uint8_t frame[300] = {};
    // Without templates the plain path; a context template goes first; a data template's
    // bytes 8-9 give the length, rounded on the generations that need it and written back.
    ASSERT_EQ(_VembSendOnePacket(Node, &p, 0, frame, 300, nullptr), KEL_SUCCESS);
    EXPECT_TRUE(sent.empty());
    // A single nonzero byte makes a template count as present; the all-zero templates of the send
    // before it were left out.
    p.TxContextDescriptor[3] = 1;
    // Low byte first: 0x2C plus 0x01 shifted by 8 is 300. This length wins over the 200 passed to
    // the call below, so the frame buffer has to hold 300 bytes.
    p.TxDataDescriptor[8] = 0x2C;  // 300
    p.TxDataDescriptor[9] = 0x01;
    ASSERT_EQ(_VembSendOnePacket(Node, &p, 0, frame, 200, nullptr), KEL_SUCCESS);
    EXPECT_EQ(sent, (std::vector<std::string>{"context", "data 300"}));
    Node->AdapterHandle->MacType = 70;
    Node->AdapterHandle->RevisionID = 0;
    ASSERT_EQ(_VembSendOnePacket(Node, &p, 0, frame, 200, nullptr), KEL_SUCCESS);
    EXPECT_EQ(sent.back(), "data 256");
    // The rounded length replaces the one in the caller's template, so the next send with the same
    // parameters starts from 256 and not from 300.
    EXPECT_EQ(p.TxDataDescriptor[8] | p.TxDataDescriptor[9] << 8, 256);
    EXPECT_EQ(Node->TestStatistics.PacketsSent, 3u);
}

TEST_F(VembEnginePathTest, PacingFollowsEachFrame)
{
    VEMB_TXRX_PARAMETERS p = Defaults();
    uint8_t frame[64] = {};
    // Measures one send on the virtual clock. The run with pacing off gives the time of the send
    // itself, and subtracting it leaves the pacing delay alone: 2000 ns for a value of 0 and 50000
    // ns for 50.
    const auto paced = [&](uint8_t Disabled, uint32_t Microseconds) {
        p.TxPacketPacingDisabled = Disabled;
        p.PacketPacingMicrosecondValue = Microseconds;
        const uint64_t before = NowNanoseconds();
        EXPECT_EQ(_VembSendOnePacket(Node, &p, 0, frame, sizeof(frame), nullptr), KEL_SUCCESS);
        return NowNanoseconds() - before;
    };
    const uint64_t none = paced(1, 0);
    EXPECT_EQ(paced(0, 0) - none, 2000u) << "2 us by default";
    EXPECT_EQ(paced(0, 50) - none, 50000u);
}

TEST_F(VembEnginePathTest, VlanTagsStayTaggedWhenTheFilterEnablesNone)
{
    VEMB_TXRX_PARAMETERS p = Defaults();
    p.VlanFilteringEnabled = 1;
    uint32_t flags = 1;
    uint32_t vlan = 7;
    ASSERT_EQ(_VembSetNextVlanTag(Node, &p, &flags, &vlan), KEL_SUCCESS);
    // One question for each of the 4096 values of a 12-bit VLAN id, after which the search gives
    // up instead of going round again.
    EXPECT_EQ(Loop.VlanChecks, 4096u);
    EXPECT_EQ(vlan, 0u);
    EXPECT_EQ(flags, 0x5u) << "still tagged, with tag 0";
    p.VlanFilteringEnabled = 0;
    p.VlanStrippingEnabled = 1;
    // With filtering off the next tag is simply the last one plus one, kept within 12 bits, so
    // 4095 leads to 0 and 99 to 100.
    vlan = 4095;
    ASSERT_EQ(_VembSetNextVlanTag(Node, &p, &flags, &vlan), KEL_SUCCESS);
    EXPECT_EQ(vlan, 0u) << "4095 wraps";
    vlan = 99;
    ASSERT_EQ(_VembSetNextVlanTag(Node, &p, &flags, &vlan), KEL_SUCCESS);
    // The tag sits in the upper 16 bits of the flags and replaces the previous one, while the low
    // bits 0x5 stay as they were.
    EXPECT_EQ(flags, 100u << 16 | 0x5);
    // The stripped tag must be the one sent.
    EXPECT_EQ(_VembCheckVlanTag(Node, &p, flags, 100u << 16, 100, KEL_SUCCESS), KEL_SUCCESS);
    EXPECT_EQ(_VembCheckVlanTag(Node, &p, flags, 101u << 16, 100, KEL_SUCCESS), VEMB_STATUS_VLAN_VALIDATION_FAILED);
}

TEST_F(VembEnginePathTest, QueueRotationIsSharedAndSkipsDisabledReceiveQueues)
{
    VEMB_TXRX_PARAMETERS p = Defaults();
    p.RxQueueNumber = VEMB_ALL_QUEUES_ROTATE;
    Adapter.RxQueues = 4;
    // The index is shared and outlives a test, so it is set here and not assumed. From 2, with
    // four queues, the rotation asks about 3, wraps to 0 and stops there because 0 is enabled.
    _VembQueueRotation().Receive = 2;
    Loop.EnabledRxQueue = 0;
    Adapter.Calls.clear();
    _VembSelectNextQueues(Node, &p, false);
    EXPECT_EQ(Loop.QueuesAsked, (std::vector<uint32_t>{3, 0}));
    EXPECT_EQ(Adapter.Calls, std::vector<std::string>{"rxq 0"});
    EXPECT_EQ(_VembQueueRotation().Receive, 0u);

    // A second node continues the same rotation.
    VEMB_ADAPTER_NODE* second = MakeNode(0x3b, 1);
    // The new node has not been through InstallLoop, so the recording operation is copied over.
    // Its first question is about queue 1, the one after the 0 where the first node stopped.
    second->AdapterHandle->Operations.KelIsQueueEnabled = Node->AdapterHandle->Operations.KelIsQueueEnabled;
    Loop.EnabledRxQueue = 1;
    Loop.QueuesAsked.clear();
    _VembSelectNextQueues(second, &p, false);
    EXPECT_EQ(Loop.QueuesAsked, (std::vector<uint32_t>{1}));
}

// A node of more queues left the shared index past this node's last queue: the rotation
// starts again at this node's queue 0 and may try each of its queues; a node without
// receive queues keeps its current one. The rotate-all number never becomes a queue.
TEST_F(VembEnginePathTest, ARotationIndexPastANodesQueuesStartsAgainAtItsFirst)
{
    VEMB_TXRX_PARAMETERS p = Defaults();
    p.RxQueueNumber = VEMB_ALL_QUEUES_ROTATE;
    Adapter.RxQueues = 2;
    // Index 6 is past this node's last queue, 1. The search begins at 0, finds it disabled and
    // takes 1, so it tries each queue once.
    _VembQueueRotation().Receive = 6;
    Loop.EnabledRxQueue = 1;
    Loop.QueuesAsked.clear();
    Adapter.Calls.clear();
    _VembSelectNextQueues(Node, &p, false);
    EXPECT_EQ(Loop.QueuesAsked, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Adapter.Calls, std::vector<std::string>{"rxq 1"});
    EXPECT_EQ(_VembQueueRotation().Receive, 1u);

    Adapter.RxQueues = 0;
    _VembQueueRotation().Receive = 6;
    Loop.QueuesAsked.clear();
    Adapter.Calls.clear();
    _VembSelectNextQueues(Node, &p, false);
    EXPECT_TRUE(Loop.QueuesAsked.empty());
    EXPECT_TRUE(Adapter.Calls.empty());
    // Puts the shared index back, since it would otherwise stay at 6 for whatever selects a queue
    // next.
    _VembQueueRotation().Receive = 0;
}

TEST_F(VembEnginePathTest, ReceiveQueuesForATestGetTheirOwnAddresses)
{
    static std::vector<std::string> calls;
    calls.clear();
    KEL_ADAPTER_OPERATIONS& ops = Node->AdapterHandle->Operations;
    ops.KelGetReceiveAddressCount = [](KEL_ADAPTER_HANDLE) { return 4u; };
    ops.KelSetReceiveAddress = [](KEL_ADAPTER_HANDLE, const uint8_t* Address, uint32_t Index) {
        // Records the third byte of the address, which is the one that varies: the base has 16
        // there, so index 1 gets 17 and index 2 gets 18. Index 0 is not written.
        calls.push_back("address " + std::to_string(Index) + " " + std::to_string(Address[2]));
        return KEL_SUCCESS;
    };
    ops.KelGetQueuePoolLayout = [](KEL_ADAPTER_HANDLE, uint32_t* Pools, uint32_t* PerPool, uint8_t* Stepping) {
        *Pools = 2;
        *PerPool = 4;
        *Stepping = 1;
        return KEL_SUCCESS;
    };
    ops.KelEnableMultipleReceiveQueues = [](KEL_ADAPTER_HANDLE, bool Enable) {
        calls.push_back(Enable ? "multiple on" : "multiple off");
        return KEL_SUCCESS;
    };
    ops.KelFreeReceiveResources = [](KEL_ADAPTER_HANDLE) {
        calls.push_back("free");
        return KEL_SUCCESS;
    };
    const uint8_t base[6] = {0x02, 0x00, 0x10, 0x00, 0x00, 0x01};
    Adapter.Calls.clear();
    ASSERT_EQ(_VembSetupRxQueuesForTest(Node, base, 3, 1), KEL_SUCCESS);
    EXPECT_EQ(calls, (std::vector<std::string>{"address 1 17", "address 2 18", "multiple on"}));
    // With two pools of four queues, the queues selected are the first of each pool, 0 and 4.
    EXPECT_EQ(Adapter.Calls, (std::vector<std::string>{"txdesc 0", "rxdesc 1", "rxq 0", "rxq 4"}));
    calls.clear();
    Adapter.Calls.clear();
    ASSERT_EQ(_VembSetupRxQueuesForTest(Node, nullptr, 3, 0), KEL_SUCCESS);
    // The way back: receive resources are freed before multiple queues are switched off, and both
    // directions then return to queue 0.
    EXPECT_EQ(calls, (std::vector<std::string>{"free", "multiple off"}));
    EXPECT_EQ(Adapter.Calls, (std::vector<std::string>{"txq 0", "rxq 0"}));

    VEMB_TXRX_PARAMETERS p = Defaults();
    p.Threads = 8;
    EXPECT_EQ(_VembGetThreadCount(Node, &p), 1u) << "threads only when asked for";
    p.EnableThreadedTxrx = 1;
    Adapter.RxQueues = 2;
    EXPECT_EQ(_VembGetThreadCount(Node, &p), 1u) << "one transmit queue";
}

TEST_F(VembEnginePathTest, IpsecFramesAreChosenWhenTheTestEnablesIpsec)
{
    VEMB_TXRX_PARAMETERS p = Defaults();
    p.PacketFormat = 0xFF020005;
    // Success here does not mean that IPsec was chosen. The format changes only when bit 0x8000 is
    // set both in the adapter's modes and in the test's offloads, so a caller has to look at
    // PacketFormat.
    EXPECT_EQ(_VembSetIpSec(Node, &p, 3), KEL_SUCCESS);
    EXPECT_EQ(p.PacketFormat, 0xFF020005u) << "the adapter does not offload IPsec";
    Node->AdapterHandle->OffloadModes = 0x8000;
    EXPECT_EQ(_VembSetIpSec(Node, &p, 3), KEL_SUCCESS);
    EXPECT_EQ(p.PacketFormat, 0xFF020005u) << "nor does the test ask for it";
    p.EnableOffloads = 0x8000;
    EXPECT_EQ(_VembSetIpSec(Node, &p, 3), KEL_SUCCESS);
    EXPECT_EQ(p.PacketFormat, 0xFF210005u) << "format 33 with the pattern kept";
    EXPECT_EQ(_VembSetIpSec(nullptr, &p, 3), KEL_INVALID_PARAMETER);
}

// ---- lock-step engines ----

TEST_F(VembEnginePathTest, LockStepEndsByItsCounts)
{
    struct Case {
        uint64_t Send;
        uint64_t Receive;
        uint32_t Copies;
        uint64_t Sent;
    };
    // Each frame sent comes back Copies times; one is taken per frame, the rest flushed.
    for (const Case c : {Case{10, 0, 1, 10}, Case{10, 20, 2, 20}, Case{3, 5, 1, 5}}) {
        SCOPED_TRACE(std::to_string(c.Send) + "/" + std::to_string(c.Receive));
        VembClearStatistics(Node);
        // The reset must come before Copies is set, as it puts that field back to 1. The
        // statistics are cleared too, since they add up from one run to the next on the same node.
        Loop = SoftwareLoop{};
        Loop.Copies = c.Copies;
        VEMB_TXRX_PARAMETERS p = Defaults();
        p.PacketsToSend = c.Send;
        p.PacketsToReceive = c.Receive;
        EXPECT_EQ(LockStep(p), KEL_SUCCESS);
        EXPECT_EQ(Node->TestStatistics.PacketsSent, c.Sent);
        EXPECT_EQ(Node->TestStatistics.PacketsReceived, c.Sent);
        EXPECT_EQ(Node->TestStatistics.VerificationSuccess, c.Sent);
        EXPECT_EQ(Node->TestState, 7u);
    }
}

TEST_F(VembEnginePathTest, LockStepMissingAndAlteredFrames)
{
    VEMB_TXRX_PARAMETERS p = Defaults();
    p.PacketsToSend = 5;
    // Only the first frame is lost. Without the continue flag the test ends right there, after one
    // send; with it, in the next run, all five go out and four come back.
    Loop.Drop = 1;
    EXPECT_EQ(LockStep(p), VEMB_STATUS_PACKET_NOT_RECEIVED);
    EXPECT_EQ(Node->TestStatistics.PacketsSent, 1u);

    VembClearStatistics(Node);
    Loop = SoftwareLoop{};
    Loop.Drop = 1;
    p.ContinueOnMissingPacket = 1;
    EXPECT_EQ(LockStep(p), KEL_SUCCESS) << "the last frame came back";
    EXPECT_EQ(Node->TestStatistics.PacketsSent, 5u);
    EXPECT_EQ(Node->TestStatistics.PacketsReceived, 4u);

    // A frame that comes back altered is taken for a stray frame: received again, and one
    // error counted when nothing else comes.
    VembClearStatistics(Node);
    Loop = SoftwareLoop{};
    Node->AdapterHandle->Operations.KelTransmitDataAndConfirmOnQueue =
        [](KEL_ADAPTER_HANDLE, uint32_t, const void* Data, uint32_t Size, uint32_t, const uint32_t* Flags) {
            std::vector<uint8_t> frame(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Size);
            // The change is made to a copy, so the engine's own frame stays as built and the
            // comparison finds the difference at byte 100.
            frame[100] ^= 0x55;
            return Send(frame.data(), Size, Flags);
        };
    // Directs the engine to the confirming transmit operation, the one replaced above. The
    // continue flag is still set from the previous run, yet the altered frame ends the test after
    // one send.
    p.ConfirmEveryTransmit = 1;
    EXPECT_EQ(LockStep(p), VEMB_STATUS_PACKET_FAILED_VALIDATION);
    EXPECT_EQ(Node->TestStatistics.VerificationErrors, 1u);
    EXPECT_EQ(Node->TestStatistics.PacketsSent, 1u);
}

TEST_F(VembEnginePathTest, ChunkedLockStepSendsCopiesUntilTheBytesAreOut)
{
    VEMB_TXRX_PARAMETERS p = Defaults();
    p.PacketSize = 1000;
    // 3000 bytes at 1000 per frame make three copies per chunk, so six packets are two chunks,
    // each with the flags 3, 3, 1.
    p.BytesPerTransmit = 3000;
    p.PacketsToSend = 6;
    EXPECT_EQ(LockStep(p), KEL_SUCCESS);
    ASSERT_EQ(Loop.Flags.size(), 6u);
    EXPECT_EQ(Loop.Flags, (std::vector<uint32_t>{3, 3, 1, 3, 3, 1})) << "bit 0x2 on every copy but the last";
    EXPECT_EQ(Node->TestStatistics.PacketsReceived, 6u);
}

TEST_F(VembEnginePathTest, StrayFramesAreIgnoredOnlyByTheTolerantEngine)
{
    // Every frame sent is answered by a frame for another station.
    Node->AdapterHandle->Operations.KelTransmitDataOnQueue = [](KEL_ADAPTER_HANDLE, uint32_t, const void*,
                                                                uint32_t Size, const uint32_t* Flags) {
        // The frame's own bytes are thrown away and only its size is kept. What comes back is
        // zeros behind a foreign destination, so it is refused by address before its contents
        // matter.
        std::vector<uint8_t> stray(Size, 0);
        std::memcpy(stray.data(), Other, 6);
        return Send(stray.data(), Size, Flags);
    };
    VEMB_TXRX_PARAMETERS p = Defaults();
    p.PacketsToSend = 3;
    p.AcceptBroadcastPackets = 0;
    uint32_t status = 0;
    EXPECT_EQ(_VembGenericTestTransmitAndReceiveLockStepWithMngTolerance(Node, &p, Node->MacAddress, 0, nullptr,
                                                                         &status),
              KEL_SUCCESS);
    EXPECT_EQ(Node->TestStatistics.PacketsSent, 3u);
    VembClearStatistics(Node);
    Loop = SoftwareLoop{};
    EXPECT_EQ(LockStep(p, Node->MacAddress), VEMB_STATUS_PACKET_FAILED_VALIDATION);
    EXPECT_EQ(Node->TestStatistics.VerificationErrors, 1u) << "stray frames then silence";
}

TEST_F(VembEnginePathTest, OffloadedFramesAreComparedWithWhatTheHardwareMakes)
{
    // The adapter offloads the IPv4 header checksum: the frame leaves without it.
    Node->AdapterHandle->OffloadModes = 0x1;
    VEMB_TXRX_PARAMETERS p = Defaults();
    p.PacketFormat = 0xFF060000;
    p.PacketsToSend = 2;
    EXPECT_EQ(LockStep(p, Node->MacAddress), VEMB_STATUS_PACKET_FAILED_VALIDATION) << "nothing inserted it";
    ASSERT_FALSE(Loop.Lengths.empty());

    // A transmit path that inserts the checksum as the hardware would.
    VembClearStatistics(Node);
    Loop = SoftwareLoop{};
    Node->AdapterHandle->Operations.KelTransmitDataOnQueue = [](KEL_ADAPTER_HANDLE, uint32_t, const void* Data,
                                                                uint32_t Size, const uint32_t* Flags) {
        std::vector<uint8_t> frame(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Size);
        uint32_t sum = 0;
        // Adds the 20-byte IPv4 header, offsets 14 to 33, as big-endian 16-bit words. The checksum
        // field at 24 is part of the sum, so the result is right only while the frame leaves with
        // that field zero.
        for (uint32_t at = 14; at < 34; at += 2) {
            sum += frame[at] << 8 | frame[at + 1];
        }
        // Folds carries back into the low 16 bits, as a ones' complement sum needs: 0x1FFFE
        // becomes 0xFFFE plus 1, which is 0xFFFF.
        while (sum >> 16) {
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
        frame[24] = static_cast<uint8_t>(~sum >> 8);
        frame[25] = static_cast<uint8_t>(~sum);
        return Send(frame.data(), Size, Flags);
    };
    EXPECT_EQ(LockStep(p, Node->MacAddress), KEL_SUCCESS);
    EXPECT_EQ(Node->TestStatistics.PacketsReceived, 2u);
    EXPECT_EQ(Node->TestStatistics.VerificationSuccess, 2u);
}

TEST_F(VembEnginePathTest, AFrameThatCannotBeBuiltEndsTheTestBeforeSending)
{
    VEMB_TXRX_PARAMETERS p = Defaults();
    // Too long for the packet builder, so the build fails first. The empty length list then shows
    // that no transmit operation was called.
    p.PacketSize = 20000;
    p.PacketsToSend = 3;
    EXPECT_EQ(LockStep(p), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(Loop.Lengths.empty());
}

TEST_F(VembEnginePathTest, TheDefaultRunVerifiesEveryFrameWhole)
{
    uint32_t status = 0;
    EXPECT_EQ(_VembRunDefaultLockStepTest(Node, 5, 0, nullptr, 0xFF020000, Node->MacAddress, &status), KEL_SUCCESS);
    EXPECT_EQ(Node->TestStatistics.PacketsSent, 5u);
    EXPECT_EQ(Node->TestStatistics.VerificationSuccess, 5u);
    // The run chooses the frame lengths itself, so only the limits of 100 and 1024 are checked.
    // The sent count above makes sure that this loop has frames to look at.
    for (uint32_t length : Loop.Lengths) {
        EXPECT_GE(length, 100u);
        EXPECT_LE(length, 1024u);
    }
    // The wrappers reach the engine through the routine table's own row.
    EXPECT_EQ(VembEngineRoutines._VembRunDefaultLockStepTest, &_VembRunDefaultLockStepTest);
}

}  // namespace
}  // namespace vemb_engine_paths_test
