// The sender/responder protocol over a software wire: the responder's answers to commands
// and data frames, the sender's verdict, the network test's two halves against a station
// that plays the other side, the responder search's attempts, and the two-adapter and
// peer tests between two ports of one host.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/unit/vemb_wire_fixture.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembresponder.h"
#include "vemb/src/vembtests.h"

namespace vemb_responder_test {
namespace {

using vembtestfixture::Adapter;
using vembtestfixture::Family;
using vembwire::Bytes;
using vembwire::Port;

constexpr uint8_t Sender[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x51};
constexpr uint8_t Broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

Bytes CommandFrame(const uint8_t* Destination, uint32_t Command, const void* Data = nullptr, uint32_t Size = 0)
{
    Bytes f(100, 0);
    std::memcpy(f.data(), Destination, 6);
    std::memcpy(f.data() + 6, Sender, 6);
    f[12] = 100;
    std::memcpy(f.data() + 14, "VEMB COMMAND", 12);
    f[26] = static_cast<uint8_t>(Command);
    if (Data != nullptr) {
        std::memcpy(f.data() + 30, Data, Size);
    }
    return f;
}

class VembResponderTest : public vembwire::WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        Node = MakeWiredNode();
        std::memcpy(Node->MacAddress, "\x02\x00\x00\x00\x00\x01", 6);
        Wire = &vembwire::PortOf(Node->AdapterHandle);
        Parameters.PacketFormat = 0xFF020000;
        Parameters.PacketSize = 200;
        Parameters.TxPacketPacingDisabled = 1;
    }
    // A test frame from the sender, as the builder makes it.
    Bytes DataFrame()
    {
        VEMB_TXRX_PARAMETERS p = Parameters;
        VEMB_FRAME_DESCRIPTION frame{};
        const uint32_t length = _VembBuildPacket(Node, &p, Node->MacAddress, 0, nullptr, &frame);
        Bytes f(frame.Bytes, frame.Bytes + length);
        std::memcpy(f.data() + 6, Sender, 6);
        return f;
    }

    VEMB_ADAPTER_NODE* Node = nullptr;
    Port* Wire = nullptr;
    VEMB_TXRX_PARAMETERS Parameters{};
};

TEST_F(VembResponderTest, CommandFramesAreOneHundredBytesWithTheirDataCut)
{
    uint8_t data[80];
    for (uint32_t i = 0; i < sizeof(data); i++) {
        data[i] = static_cast<uint8_t>(i + 1);
    }
    Wire->Drop = true;
    ASSERT_EQ(_VembTransmitCommandFrame(Node, Sender, 5, data, sizeof(data)), KEL_SUCCESS);
    ASSERT_EQ(Wire->Transmitted.size(), 1u);
    const Bytes& f = Wire->Transmitted[0].Frame;
    ASSERT_EQ(f.size(), 100u);
    EXPECT_EQ(std::memcmp(f.data(), Sender, 6), 0);
    EXPECT_EQ(std::memcmp(f.data() + 6, Node->MacAddress, 6), 0);
    EXPECT_EQ(f[12], 0x64);
    EXPECT_EQ(f[13], 0x00);
    EXPECT_EQ(std::memcmp(f.data() + 14, "VEMB COMMAND", 12), 0);
    EXPECT_EQ(_VembGetCommandFromFrame(f.data()), 5u);
    EXPECT_EQ(f[99], 70) << "70 bytes of the data";
    EXPECT_EQ(Wire->Transmitted[0].Queue, 0u);
    EXPECT_EQ(_VembGetCommandFromFrame(DataFrame().data()), 0u);
}

TEST_F(VembResponderTest, TheResponderAnswersCommandsAndEchoesEverythingElse)
{
    // Statistics request, data frame, commands 2 and 9, reset, clear, stop; in one batch.
    Family.Hooks[8] = [](VEMB_ADAPTER_NODE*, const vembtestfixture::SlotCall& Call) {
        auto* record = reinterpret_cast<VEMB_RESPONDER_STATISTICS*>(Call.Values[0]);
        for (uint32_t i = 0; i < 6; i++) {
            record->Words[i] = 0x1111 * (i + 1);
        }
        return KEL_SUCCESS;
    };
    Wire->Drop = true;
    Wire->Deliver(CommandFrame(Node->MacAddress, 6));
    Wire->Deliver(DataFrame());
    Wire->Deliver(CommandFrame(Node->MacAddress, 2));
    Wire->Deliver(CommandFrame(Node->MacAddress, 9));
    Wire->Deliver(CommandFrame(Node->MacAddress, 1));
    Wire->Deliver(CommandFrame(Node->MacAddress, 3));
    uint32_t status = 0;
    // Three echoes against no frame sent by this side: the verdict passes.
    EXPECT_EQ(_VembServeResponderCommands(Node, &Parameters, &status), KEL_SUCCESS);
    EXPECT_EQ(status, 1u);
    ASSERT_EQ(Wire->Transmitted.size(), 4u);
    const Bytes& reply = Wire->Transmitted[0].Frame;
    ASSERT_EQ(reply.size(), 100u);
    EXPECT_EQ(_VembGetCommandFromFrame(reply.data()), 6u);
    EXPECT_EQ(std::memcmp(reply.data(), Sender, 6), 0) << "to the asking station";
    uint64_t first = 0;
    std::memcpy(&first, reply.data() + 30, 8);
    EXPECT_EQ(first, 0x1111u - 1) << "the request itself is not counted";
    EXPECT_EQ(Bytes(reply.begin() + 78, reply.end()), Bytes(22, 0)) << "48-byte record, 22 zero bytes";
    for (uint32_t echo = 1; echo < 4; echo++) {
        const Bytes& f = Wire->Transmitted[echo].Frame;
        EXPECT_EQ(std::memcmp(f.data(), Sender, 6), 0) << "smart echo: back to the sender";
        EXPECT_EQ(std::memcmp(f.data() + 6, Node->MacAddress, 6), 0);
    }
    EXPECT_EQ(_VembGetCommandFromFrame(Wire->Transmitted[2].Frame.data()), 2u);
    EXPECT_EQ(_VembGetCommandFromFrame(Wire->Transmitted[3].Frame.data()), 9u);
    EXPECT_EQ(Node->TestStatistics.PacketsReceived, 3u);
    EXPECT_NE(std::find(Adapter.Calls.begin(), Adapter.Calls.end(), "reset"), Adapter.Calls.end());
}

TEST_F(VembResponderTest, WithoutSmartEchoTheFrameGoesBackAsReceived)
{
    Parameters.SmartEchoDisabled = 1;
    Wire->Drop = true;
    const Bytes frame = DataFrame();
    Wire->Deliver(frame);
    Wire->Deliver(CommandFrame(Node->MacAddress, 3));
    uint32_t status = 0;
    _VembServeResponderCommands(Node, &Parameters, &status);
    ASSERT_EQ(Wire->Transmitted.size(), 1u);
    EXPECT_EQ(Wire->Transmitted[0].Frame, frame);
}

TEST_F(VembResponderTest, TheVerdictNeedsMoreThanAQuarterOfTheFramesBack)
{
    struct Case {
        uint64_t Sent;
        uint64_t Received;
        KEL_STATUS Result;
    };
    for (const Case c : {Case{8, 3, KEL_SUCCESS}, Case{8, 2, VEMB_STATUS_TOO_MANY_MISSING},
                         Case{0, 0, VEMB_STATUS_TOO_MANY_MISSING}, Case{3, 1, KEL_SUCCESS}}) {
        Node->TestStatistics.PacketsSent = c.Sent;
        Node->TestStatistics.PacketsReceived = c.Received;
        EXPECT_EQ(_VembDetermineSenderResults(Node), c.Result) << c.Sent << " / " << c.Received;
    }
}

TEST_F(VembResponderTest, AResourceCountFailureEndsTheResponder)
{
    Node->AdapterHandle->Operations.KelGetRxResourceAllocationAmount = [](KEL_ADAPTER_HANDLE, uint32_t* Count) {
        *Count = 0;
        return KEL_SUCCESS;
    };
    Wire->Deliver(DataFrame());
    uint32_t status = 0;
    EXPECT_EQ(_VembServeResponderCommands(Node, &Parameters, &status), VEMB_STATUS_TRANSMIT_FAILURE);
}

TEST_F(VembResponderTest, ANetworkTestOfTenFramesIsNineTestFramesAndTheStop)
{
    // The transmitting half against a station that asks for ten frames and counts them.
    uint32_t testFrames = 0;
    uint32_t stops = 0;
    Wire->Far = [&](Port&, const Bytes& Frame) {
        if (_VembGetCommandFromFrame(Frame.data()) == VEMB_COMMAND_STOP) {
            stops++;
        } else if (_VembIsTestFrame(Frame.data())) {
            testFrames++;
        }
    };
    const uint64_t ten = 10;
    Wire->Deliver(CommandFrame(Node->MacAddress, VEMB_COMMAND_PACKETS_TO_SEND, &ten, sizeof(ten)));
    uint32_t status = 0;
    ASSERT_EQ(_VembNetworkTestTransmit(Node, nullptr, &Parameters, &status), KEL_SUCCESS);
    EXPECT_EQ(Parameters.PacketsToSend, 10u);
    EXPECT_EQ(testFrames, 9u);
    EXPECT_EQ(stops, 1u);

    // The receiving half asks with command 5 and counts the stop frame too.
    Wire->Transmitted.clear();
    Wire->Far = [](Port& From, const Bytes& Frame) {
        if (_VembGetCommandFromFrame(Frame.data()) != VEMB_COMMAND_PACKETS_TO_SEND) {
            return;
        }
        uint64_t count = 0;
        std::memcpy(&count, Frame.data() + 30, sizeof(count));
        for (uint64_t i = 0; i + 1 < count; i++) {
            Bytes test(64, 0);
            std::memcpy(test.data() + 18, "ADAPTER DIAGNOSTIC", 18);
            From.Deliver(test);
        }
        From.Deliver(CommandFrame(Broadcast, VEMB_COMMAND_STOP));
    };
    VEMB_TXRX_PARAMETERS receiving = Parameters;
    receiving.PacketsToReceive = 10;
    VEMB_RESPONDER_STATISTICS statistics{};
    status = 0;
    ASSERT_EQ(_VembNetworkTestReceive(Node, nullptr, &receiving, &status, &statistics), KEL_SUCCESS);
    ASSERT_EQ(Wire->Transmitted.size(), 1u);
    EXPECT_EQ(_VembGetCommandFromFrame(Wire->Transmitted[0].Frame.data()), 5u);
    EXPECT_EQ(Node->TestStatistics.PacketsReceived, 10u) << "nine test frames and the stop";
    EXPECT_EQ(statistics.Words[3], 10u);
}

TEST_F(VembResponderTest, TheSearchMakesNineGrowingAttemptsAndRestartsOnceAfterTheFourth)
{
    Wire->Drop = true;
    uint8_t responder[6] = {};
    uint32_t status = 0;
    EXPECT_EQ(_VembFindResponder(Node, responder, nullptr, &status), VEMB_STATUS_RESPONDER_NOT_FOUND);
    // Attempt k sends up to 8k frames: 8 + 16 + ... + 72.
    EXPECT_EQ(Wire->Transmitted.size(), 8u * 45u);
    EXPECT_EQ(std::count(Adapter.Calls.begin(), Adapter.Calls.end(), "reset"), 1);

    // A station that echoes the fifth frame it sees: found in the first attempt.
    Wire->Drop = false;
    Wire->Transmitted.clear();
    uint32_t seen = 0;
    Wire->Far = [&](Port& From, const Bytes& Frame) {
        if (++seen == 5) {
            Bytes echo = Frame;
            std::memcpy(echo.data(), echo.data() + 6, 6);
            std::memcpy(echo.data() + 6, Sender, 6);
            From.Deliver(echo);
        }
    };
    EXPECT_EQ(_VembFindResponder(Node, responder, nullptr, &status), KEL_SUCCESS);
    EXPECT_EQ(std::memcmp(responder, Sender, 6), 0);
    EXPECT_EQ(Wire->Transmitted.size(), 5u);
    EXPECT_EQ(Node->TestState, 4u);
}

TEST_F(VembResponderTest, TheSenderTriesAPacedSecondPassOnlyAfterAFailedFirst)
{
    // Every frame echoed: one unpaced pass.
    Wire->Far = [](Port& From, const Bytes& Frame) {
        Bytes echo = Frame;
        std::memcpy(echo.data(), echo.data() + 6, 6);
        std::memcpy(echo.data() + 6, Sender, 6);
        From.Deliver(echo);
    };
    VEMB_TXRX_PARAMETERS p{};
    p.PacketsToSend = 20;
    uint32_t status = 0;
    EXPECT_EQ(_VembTransmitToResponder(Node, &p, Sender, 0, nullptr, &status), KEL_SUCCESS);
    EXPECT_EQ(p.TxPacketPacingDisabled, 1);
    EXPECT_EQ(Wire->Transmitted.size(), 20u);

    // Nothing comes back: the paced pass fails too.
    Wire->Far = nullptr;
    Wire->Drop = true;
    Wire->Transmitted.clear();
    EXPECT_EQ(_VembTransmitToResponder(Node, &p, Sender, 0, nullptr, &status), VEMB_STATUS_TOO_MANY_MISSING);
    EXPECT_EQ(p.TxPacketPacingDisabled, 0);
    EXPECT_EQ(Wire->Transmitted.size(), 40u);
}

class VembTwoAdapterTest : public vembwire::WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        A = MakeWiredNode(0);
        B = MakeWiredNode(1);
        std::memcpy(A->MacAddress, "\x02\x00\x00\x00\x00\x0A", 6);
        std::memcpy(B->MacAddress, "\x02\x00\x00\x00\x00\x0B", 6);
        vembwire::Cable(vembwire::PortOf(A->AdapterHandle), vembwire::PortOf(B->AdapterHandle));
        Parameters.PacketFormat = 0xFF020000;
        Parameters.PacketSize = 128;
        Parameters.TxPacketPacingDisabled = 1;
        Parameters.VerifyReceiveData = 1;
        Parameters.PacketVerifyPercentage = 100;
        Parameters.RestrictToExpectedSource = 1;
    }
    VEMB_ADAPTER_NODE* A = nullptr;
    VEMB_ADAPTER_NODE* B = nullptr;
    VEMB_TXRX_PARAMETERS Parameters{};
};

TEST_F(VembTwoAdapterTest, TheDualAdapterTestEchoesEveryFrameThroughTheSecondAdapter)
{
    Parameters.PacketsToSend = 10;
    uint32_t status = 0;
    EXPECT_EQ(_VembGenericTestDualAdapterSenderResponder(A, B, &Parameters, nullptr, 0, nullptr, &status),
              KEL_SUCCESS);
    EXPECT_EQ(A->TestStatistics.PacketsSent, 10u);
    EXPECT_EQ(A->TestStatistics.PacketsReceived, 10u);
    EXPECT_EQ(B->TestStatistics.PacketsSent, 10u);
    EXPECT_EQ(std::memcmp(Parameters.ExpectedSourceAddress, B->MacAddress, 6), 0);

    // A responder that never answers: the first frame ends the test.
    vembwire::PortOf(B->AdapterHandle).Drop = true;
    EXPECT_EQ(_VembGenericTestDualAdapterSenderResponder(A, B, &Parameters, nullptr, 0, nullptr, &status),
              VEMB_STATUS_PACKET_NOT_RECEIVED);
}

TEST_F(VembTwoAdapterTest, ThePeerTestRunsEachCommonSpeed)
{
    Adapter.LinkFollowsAdvertisedSpeed = true;
    uint32_t status = 0;
    // Only 1 Gb/s in common: one pass set of 15000 frames.
    Adapter.LinkCapabilities = 0x20;
    EXPECT_EQ(_VembGenericTestPeerSenderResponder(A, B, &Parameters, &status), KEL_SUCCESS);
    EXPECT_EQ(Parameters.PacketsToSend, 15000u);
    EXPECT_EQ(A->TestStatistics.PacketsSent, 15000u);
    EXPECT_EQ(Adapter.LinkResets.back().AutoNegAdvertisedSpeedDuplex, 0x20u);

    // No common speed: nothing is sent.
    vembwire::PortOf(A->AdapterHandle).Transmitted.clear();
    Adapter.LinkCapabilities = 0;
    EXPECT_EQ(_VembGenericTestPeerSenderResponder(A, B, &Parameters, &status), VEMB_STATUS_NO_COMMON_SPEED);
    EXPECT_TRUE(vembwire::PortOf(A->AdapterHandle).Transmitted.empty());
}

TEST_F(VembTwoAdapterTest, ALinkAtAnotherSpeedIsTriedFiveTimes)
{
    Adapter.LinkCapabilities = 0x20;
    Adapter.LinkState.LinkSpeedDuplex = 0x8;  // the link stays at 100 Mb/s
    uint32_t status = 0;
    EXPECT_EQ(_VembGenericTestPeerSenderResponder(A, B, &Parameters, &status), VEMB_STATUS_ADAPTER_HAS_NO_LINK);
    // Two link resets (both adapters) per reset-and-link, five passes.
    EXPECT_EQ(Adapter.LinkResets.size(), 10u);
    EXPECT_TRUE(vembwire::PortOf(A->AdapterHandle).Transmitted.empty());
}

}  // namespace
}  // namespace vemb_responder_test
