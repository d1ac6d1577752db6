// The traffic engines over a software wire: per-queue threads and their counters, the
// transmit tests with the ring and the blast payload file, the receive tests and the
// bridge-group wait, the same-frame engines, and the multi-adapter engines' pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/unit/vemb_wire_fixture.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtraffic.h"

namespace vemb_traffic_test {
namespace {

using vembtestfixture::Adapter;
using vembwire::Bytes;
using vembwire::Port;

constexpr uint8_t Broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class VembTrafficTest : public vembwire::WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        Node = MakeWiredNode(0, 4);
        std::memcpy(Node->MacAddress, "\x02\x00\x10\x00\x00\x01", 6);
        Wire = &vembwire::PortOf(Node->AdapterHandle);
        P.PacketFormat = 0xFF020000;
        P.PacketSize = 200;
        P.TxPacketPacingDisabled = 1;
        P.AcceptBroadcastPackets = 1;
    }
    VEMB_ADAPTER_NODE* Node = nullptr;
    Port* Wire = nullptr;
    VEMB_TXRX_PARAMETERS P{};
};

TEST_F(VembTrafficTest, FourQueueThreadsAddressTheirQueuesAndSumIntoTheNode)
{
    Adapter.LinkState.LoopbackMode = 1;
    Wire->QueueFollowsTransmit = true;
    P.PacketsToSend = 5;
    P.VerifyReceiveData = 1;
    P.PacketVerifyPercentage = 100;
    KEL_MUTEX mutex{};
    VEMB_THREAD_RECORD* records = _VembAllocateThreadContexts(Node, &mutex, 4);
    ASSERT_NE(records, nullptr);
    uint32_t status = 0;
    for (uint32_t q = 0; q < 4; q++) {
        records[q] = VEMB_THREAD_RECORD{Node, &P, Node->MacAddress, q, 0, nullptr, {}, &status, 0xFF};
    }
    EXPECT_EQ(_VembRunThreads(_VembGenericTransmitReceiveThread, records, 4), KEL_SUCCESS);
    uint64_t received = 0;
    for (uint32_t q = 0; q < 4; q++) {
        SCOPED_TRACE(q);
        const VEMB_QUEUE_CONTEXT& context = Node->PerQueueThreadData[q];
        EXPECT_EQ(context.ExpectedMac[2], 0x10 + q);
        EXPECT_EQ(std::memcmp(context.ExpectedMac + 3, Node->MacAddress + 3, 3), 0);
        EXPECT_EQ(records[q].Result, KEL_SUCCESS);
        received += context.Received;
    }
    EXPECT_EQ(Node->TestStatistics.PacketsReceived, received);
    EXPECT_EQ(Node->TestStatistics.PacketsReceived, 20u);
    EXPECT_EQ(Node->TestStatistics.PacketsSent, 20u);
    _VembFreeThreadContexts(Node, records, 4);
    EXPECT_EQ(Node->PerQueueThreadData, nullptr);
}

TEST_F(VembTrafficTest, TheSameFrameEngineWithNothingToSendLoadsTheRingOnly)
{
    P.PacketsToSend = 0;
    uint32_t status = 0;
    EXPECT_EQ(_VembGenericTransmitSamePacket(Node, &P, Broadcast, 0, nullptr, &status), KEL_SUCCESS);
    EXPECT_EQ(Wire->Loads, 1u);
    EXPECT_TRUE(Wire->Transmitted.empty());

    P.PacketsToSend = 100;
    EXPECT_EQ(_VembGenericTransmitSamePacket(Node, &P, Broadcast, 0, nullptr, &status), KEL_SUCCESS);
    EXPECT_EQ(Wire->Transmitted.size(), 100u);
    EXPECT_EQ(Node->TestStatistics.PacketsSent, 100u);
}

// A ring that took no frame sends none however often it is posted: the transmit-and-receive
// run ends, alone and as a pair of threads, and with verification it says nothing came.
TEST_F(VembTrafficTest, TransmitAndReceiveEndsWhenTheRingSendsNothing)
{
    Node->AdapterHandle->Operations.KelLoadPackets = [](KEL_ADAPTER_HANDLE, uint32_t, const void*, uint32_t,
                                                        uint32_t, uint32_t* Count) {
        *Count = 0;
        return KEL_SUCCESS;
    };
    for (const uint32_t threads : {1u, 2u}) {
        for (const uint8_t verify : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, verify " << int{verify});
            P.PacketsToSend = 10;
            P.Threads = threads;
            P.VerifyReceiveData = verify;
            uint32_t status = 0;
            EXPECT_EQ(_VembGenericTransmitAndReceiveSamePacket(Node, &P, Broadcast, 0, nullptr, &status),
                      verify != 0 ? VEMB_STATUS_PACKET_NOT_RECEIVED : KEL_SUCCESS);
            EXPECT_TRUE(Wire->Transmitted.empty());
        }
    }
}

TEST_F(VembTrafficTest, TheFrameByFrameTransmitRunsUntilItsCount)
{
    P.PacketsToSend = 7;
    P.GenerateRandomPacketSize = 1;
    P.MinRandomPacketSize = 64;
    P.MaxRandomPacketSize = 512;
    uint32_t status = 0;
    EXPECT_EQ(_VembGenericTestTransmit(Node, &P, nullptr, nullptr, 0, nullptr, &status), KEL_SUCCESS);
    EXPECT_EQ(Wire->Transmitted.size(), 7u);
    EXPECT_EQ(Node->TestState, 5u);
}

// The at-speed transmit sends its count of broadcast frames of PacketSize bytes once the
// link is up, ends at the first failed transmit, and sends nothing without a link.
TEST_F(VembTrafficTest, TheAtSpeedTransmitSendsItsCountOfBroadcastFrames)
{
    struct Case {
        const char* Name;
        bool Link;
        KEL_STATUS Transmit;
        KEL_STATUS Result;
        size_t Frames;
        uint32_t Stop;  // the status word at the end
    };
    const Case cases[] = {
        {"with link", true, KEL_SUCCESS, KEL_SUCCESS, 5, 4},
        {"a failed transmit", true, KEL_STATUS_RESOURCE_UNAVAILABLE, KEL_STATUS_RESOURCE_UNAVAILABLE, 1, 4},
        {"without link", false, KEL_SUCCESS, VEMB_STATUS_ADAPTER_HAS_NO_LINK, 0, 1},
    };
    Node->AdapterHandle->Operations.KelGetTransmitResourceCountOnQueue = [](KEL_ADAPTER_HANDLE, uint32_t,
                                                                            uint32_t* Free) {
        *Free = 64;
        return KEL_SUCCESS;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Adapter.LinkState.LinkEstablished = c.Link ? 1 : 0;
        Wire->TransmitStatus = c.Transmit;
        Wire->Drop = true;
        Wire->Transmitted.clear();
        P.PacketsToSend = 5;
        P.PacketSize = 300;
        uint32_t status = 0;
        EXPECT_EQ(_VembGenericTransmitAtSpeed(Node, nullptr, &P, &status), c.Result);
        ASSERT_EQ(Wire->Transmitted.size(), c.Frames);
        for (const vembwire::Sent& sent : Wire->Transmitted) {
            ASSERT_EQ(sent.Frame.size(), 300u);
            EXPECT_TRUE(std::equal(Broadcast, Broadcast + 6, sent.Frame.begin()));
        }
        EXPECT_EQ(status, c.Stop);
    }
}

TEST_F(VembTrafficTest, ABlastPayloadFileShorterThanTheFramesIsReadAgain)
{
    static std::vector<Bytes> loaded;
    loaded.clear();
    Node->AdapterHandle->Operations.KelLoadBlastPackets = [](KEL_ADAPTER_HANDLE, const void* Frame, uint32_t Size) {
        const auto* bytes = static_cast<const uint8_t*>(Frame);
        loaded.emplace_back(bytes, bytes + Size);
        return KEL_SUCCESS;
    };
    // A file of the process's own (a relative path), not one of the host's.
    const std::filesystem::path path = "vemb_blast_payload.txt";
    {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("01 02 03", file);
        std::fclose(file);
    }
    P.PacketFormat = 0xFF000003;  // pattern bytes only, the payload from the file
    P.PacketSize = 8;
    P.PacketsToSend = 2;
    uint32_t status = 1;
    EXPECT_EQ(_VembGenericTestCustomBlastTransmit(Node, &P, nullptr, nullptr, path.c_str(), &status), KEL_SUCCESS);
    EXPECT_EQ(vembtestfixture::Family.CallsOf(3).size(), 1u) << "the family's blast";
    ASSERT_EQ(loaded.size(), 2u);
    ASSERT_GE(loaded[0].size(), 8u);
    ASSERT_GE(loaded[1].size(), 8u);
    EXPECT_EQ(Bytes(loaded[0].begin(), loaded[0].begin() + 8), (Bytes{1, 2, 3, 1, 2, 3, 1, 2}));
    EXPECT_EQ(Bytes(loaded[1].begin(), loaded[1].begin() + 3), (Bytes{3, 1, 2})) << "the file goes on";
    EXPECT_EQ(P.PacketSize, 8u) << "restored";

    // A frame size below the headers of its format is refused before the file is opened.
    loaded.clear();
    Adapter.Calls.clear();
    P.PacketFormat = 0xFF060003;
    P.PacketSize = 20;
    EXPECT_EQ(_VembGenericTestCustomBlastTransmit(Node, &P, nullptr, nullptr, path.c_str(), &status),
              KEL_INVALID_PARAMETER);
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(Adapter.Calls.empty()) << "the adapter is not touched";
    std::filesystem::remove(path);
}

// A frame the builder cannot make (here: no builder at all) ends the blast with the build's
// failure, for frames of the pattern and of a payload file alike; nothing is loaded and the
// family's blast never runs.
TEST_F(VembTrafficTest, ABlastWhoseFrameCannotBeBuiltLoadsNothing)
{
    static uint32_t loads;
    loads = 0;
    Node->AdapterHandle->Operations.KelLoadBlastPackets = [](KEL_ADAPTER_HANDLE, const void*, uint32_t) {
        loads++;
        return KEL_SUCCESS;
    };
    const std::filesystem::path path = "vemb_blast_unbuilt.txt";
    {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("01 02 03", file);
        std::fclose(file);
    }
    VEMB_PACKET_BUILDER* builder = Node->PacketBuilder;
    Node->PacketBuilder = nullptr;
    for (const uint32_t format : {0xFF020000u, 0xFF000003u}) {
        SCOPED_TRACE(testing::Message() << std::hex << format);
        vembtestfixture::Family.Calls.clear();
        P.PacketFormat = format;
        P.PacketSize = 64;
        P.PacketsToSend = 3;
        uint32_t status = 1;
        EXPECT_EQ(_VembGenericTestCustomBlastTransmit(Node, &P, nullptr, nullptr, path.c_str(), &status),
                  VEMB_STATUS_PACKET_TYPE_INVALID);
        EXPECT_EQ(loads, 0u);
        EXPECT_TRUE(vembtestfixture::Family.CallsOf(3).empty());
        EXPECT_EQ(P.PacketSize, 64u);
    }
    Node->PacketBuilder = builder;
    std::filesystem::remove(path);
}

TEST_F(VembTrafficTest, TheBridgeGroupWaitEndsEmptyAfterItsTimeOut)
{
    uint32_t status = 0;
    bool found = true;
    const uint64_t start = NowMilliseconds();
    EXPECT_EQ(_VembWaitForBridgeGroupFrame(Node->AdapterHandle, 0, &found, &status), KEL_SUCCESS);
    EXPECT_FALSE(found);
    EXPECT_GE(NowMilliseconds() - start, 90000u);

    Bytes frame(64, 0);
    std::memcpy(frame.data(), "\x01\x80\xC2\x00\x00\x00", 6);
    Wire->Deliver(frame);
    EXPECT_EQ(_VembWaitForBridgeGroupFrame(Node->AdapterHandle, 100, &found, &status), KEL_SUCCESS);
    EXPECT_TRUE(found);
}

TEST_F(VembTrafficTest, TheReceiveTestsCountWhatArrives)
{
    // At speed: a count of 0 ends after the first frame.
    for (int i = 0; i < 3; i++) {
        Wire->Deliver(Bytes(64, 0xEE));
    }
    uint32_t status = 0;
    EXPECT_EQ(_VembGenericReceiveAtSpeed(Node, nullptr, &P, &status), KEL_SUCCESS);
    EXPECT_EQ(Node->TestStatistics.PacketsReceived, 1u);

    // The multi-queue receive counts per queue in use.
    Node->QueueCounters[1].Enabled = 1;
    Wire->Queues[1].push_back({Bytes(64, 1)});
    Wire->Queues[1].push_back({Bytes(64, 1)});
    Wire->Queues[2].push_back({Bytes(64, 2)});
    // The caller stops the round robin after a few rounds.
    static uint32_t* stop;
    static uint32_t counts;
    stop = &status;
    counts = 0;
    Node->AdapterHandle->Operations.KelGetReceiveResourceCount = [](KEL_ADAPTER_HANDLE H, uint32_t Q, uint32_t* Count) {
        *Count = vembwire::PortOf(H).Waiting(Q);
        if (++counts == 12) {
            *stop = 1;
        }
        return KEL_SUCCESS;
    };
    status = 0;
    EXPECT_EQ(_VembGenericMultiQueueReceive(Node, &status), KEL_SUCCESS);
    EXPECT_EQ(Node->QueueCounters[1].FrameCount, 2u);
    EXPECT_EQ(Node->QueueCounters[2].FrameCount, 0u);
    EXPECT_EQ(Wire->Waiting(2), 1u);
}

TEST_F(VembTrafficTest, TransmitAndReceiveSpreadsOverDestinationAddresses)
{
    P.PacketFormat = 0xFF020001;  // random payload: frame by frame
    P.PacketsToSend = 6;
    P.NumberOfDestinationAddresses = 3;
    const uint8_t destination[6] = {0x02, 0x00, 0x40, 0x00, 0x00, 0x09};
    uint32_t status = 0;
    EXPECT_EQ(_VembGenericTransmitAndReceiveSamePacket(Node, &P, destination, 0, nullptr, &status), KEL_SUCCESS);
    ASSERT_EQ(Wire->Transmitted.size(), 6u);
    for (uint32_t n = 0; n < 6; n++) {
        EXPECT_EQ(Wire->Transmitted[n].Frame[2], 0x40 + n % 3) << n;
    }
}

class VembMultiAdapterTest : public vembwire::WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        VembClearMultipleAdapterList();
        A = MakeWiredNode(0);
        B = MakeWiredNode(1);
        std::memcpy(A->MacAddress, "\x02\x00\x00\x00\x00\x0A", 6);
        std::memcpy(B->MacAddress, "\x02\x00\x00\x00\x00\x0B", 6);
        P.PacketFormat = 0xFF020000;
        P.TxPacketPacingDisabled = 1;
    }
    void TearDown() override
    {
        VembClearMultipleAdapterList();
        WireTest::TearDown();
    }
    VEMB_ADAPTER_NODE* A = nullptr;
    VEMB_ADAPTER_NODE* B = nullptr;
    VEMB_TXRX_PARAMETERS P{};
};

TEST_F(VembMultiAdapterTest, FramesGoInPiecesOf2048BytesTheLastOneMarked)
{
    Port& a = vembwire::PortOf(A->AdapterHandle);
    a.Drop = true;
    ASSERT_EQ(VembAddMultipleAdapterEntry(A, B->MacAddress, VEMB_MULTI_ROLE_TRANSMIT), KEL_SUCCESS);
    P.PacketSize = 3000;
    P.PacketsToSend = 2;
    uint32_t status = 0;
    EXPECT_EQ(_VembGenericMultipleAdapterTxRx(&P, 0, nullptr, &status), KEL_SUCCESS);
    ASSERT_EQ(a.Transmitted.size(), 4u);
    EXPECT_EQ(a.Transmitted[0].Frame.size(), 2048u);
    EXPECT_EQ(a.Transmitted[0].Flags & 1, 0u);
    EXPECT_EQ(a.Transmitted[1].Frame.size(), 952u);
    EXPECT_EQ(a.Transmitted[1].Flags & 1, 1u);
    EXPECT_EQ(A->TestStatistics.PacketsSent, 2u);

    a.Transmitted.clear();
    P.PacketSize = 16000;
    P.PacketsToSend = 1;
    EXPECT_EQ(_VembGenericMultipleAdapterTxRx(&P, 0, nullptr, &status), KEL_SUCCESS);
    EXPECT_EQ(P.PacketSize, 12272u);
    uint32_t total = 0;
    for (const vembwire::Sent& sent : a.Transmitted) {
        total += static_cast<uint32_t>(sent.Frame.size());
    }
    EXPECT_EQ(total, 12272u) << "the whole frame as built";
}

TEST_F(VembMultiAdapterTest, ReceivedPiecesAreComparedWithTheirPartOfTheFrame)
{
    // A sends to B over a cable; B receives and compares with its own frame to A's
    // address, which is the same frame as the one A built for B but for the address.
    vembwire::Cable(vembwire::PortOf(A->AdapterHandle), vembwire::PortOf(B->AdapterHandle));
    ASSERT_EQ(VembAddMultipleAdapterEntry(A, B->MacAddress, VEMB_MULTI_ROLE_TRANSMIT), KEL_SUCCESS);
    ASSERT_EQ(VembAddMultipleAdapterEntry(B, B->MacAddress, VEMB_MULTI_ROLE_RECEIVE), KEL_SUCCESS);
    P.PacketSize = 3000;
    P.PacketsToSend = 1;
    P.VerifyReceiveData = 1;
    P.PacketVerifyPercentage = 100;
    uint32_t status = 0;
    // The receiving side waits for a frame that arrives after A's turn.
    vembwire::PortOf(B->AdapterHandle).ReceiveFailures = 1;
    EXPECT_EQ(_VembGenericMultipleAdapterTxRx(&P, 0, nullptr, &status), KEL_SUCCESS);
    EXPECT_EQ(A->TestStatistics.PacketsSent, 1u);

    // Only skipped entries: nothing to do.
    VembClearMultipleAdapterList();
    ASSERT_EQ(VembAddMultipleAdapterEntry(A, B->MacAddress, VEMB_MULTI_ROLE_SKIPPED), KEL_SUCCESS);
    EXPECT_EQ(_VembGenericMultipleAdapterTxRx(&P, 0, nullptr, &status), KEL_INVALID_PARAMETER);
}

TEST_F(VembMultiAdapterTest, TheLockStepServesEachAdapterInTurn)
{
    ASSERT_EQ(VembAddMultipleAdapterEntry(A, A->MacAddress, VEMB_MULTI_ROLE_BOTH), KEL_SUCCESS);
    ASSERT_EQ(VembAddMultipleAdapterEntry(B, B->MacAddress, VEMB_MULTI_ROLE_BOTH), KEL_SUCCESS);
    P.PacketsToSend = 3;
    P.PacketSize = 300;
    P.VerifyReceiveData = 1;
    P.PacketVerifyPercentage = 100;
    uint32_t status = 0;
    EXPECT_EQ(_VembGenericMultiTransmitAndReceiveLockStep(&P, &status), KEL_SUCCESS);
    EXPECT_EQ(A->TestStatistics.PacketsSent, 3u);
    EXPECT_EQ(A->TestStatistics.PacketsReceived, 3u);
    EXPECT_EQ(B->TestStatistics.PacketsSent, 2u) << "A reached its count first";

    Adapter.LinkState.LinkEstablished = 0;
    EXPECT_EQ(_VembGenericMultiTransmitAndReceiveLockStep(&P, &status), VEMB_STATUS_ADAPTER_HAS_NO_LINK);
    EXPECT_EQ(VembGetMultipleAdapterList()[0].Stopped, 1u);
}

}  // namespace
}  // namespace vemb_traffic_test
