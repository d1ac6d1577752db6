// The time-sync computation and the secondary against a scripted primary on a software
// wire, the throughput calculator's units, the payload echo's length bound and the EEE
// callback's time limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/vemb_wire_fixture.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtiming.h"

namespace vemb_timing_test {
namespace {

using vembtestfixture::Family;
using vembwire::Bytes;
using vembwire::Port;

struct Clock {
    uint64_t Rx = 0;
    uint64_t Tx = 0;
    uint64_t Now = 1000;  // the adapter's system time
    uint32_t Adjustments = 0;
    uint32_t* Stop = nullptr;
};
Clock Stamps;

class VembTimingTest : public vembwire::WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        Node = MakeWiredNode();
        Wire = &vembwire::PortOf(Node->AdapterHandle);
        Stamps = Clock{};
        KEL_ADAPTER_OPERATIONS& ops = Node->AdapterHandle->Operations;
        ops.KelGetRxTimestamp = [](KEL_ADAPTER_HANDLE, uint64_t* Time) {
            *Time = Stamps.Rx;
            return KEL_SUCCESS;
        };
        ops.KelGetTxTimestamp = [](KEL_ADAPTER_HANDLE, uint64_t* Time) {
            *Time = Stamps.Tx;
            return KEL_SUCCESS;
        };
        ops.KelGetSystemTime = [](KEL_ADAPTER_HANDLE, uint64_t* Time) {
            *Time = Stamps.Now;
            return KEL_SUCCESS;
        };
        ops.KelAdjustSystemTime = [](KEL_ADAPTER_HANDLE, int64_t) {
            Stamps.Adjustments++;
            return KEL_SUCCESS;
        };
        ops.KelAdjustTimeIncrement = [](KEL_ADAPTER_HANDLE, uint64_t, uint64_t) {
            Stamps.Adjustments++;
            return KEL_SUCCESS;
        };
    }
    // A PTP message as the library builds it.
    Bytes Message(uint8_t Type, uint16_t Sequence, uint64_t Timestamp)
    {
        Port saved = *Wire;
        Wire->Drop = true;
        Wire->Far = nullptr;
        VEMB_TIMESYNC_SETTINGS t{};
        VEMB_TXRX_PARAMETERS p{};
        p.TxPacketPacingDisabled = 1;
        _VembSendTimesyncPacket(Node, &p, &t, Type, Sequence, Timestamp);
        Bytes frame = Wire->Transmitted.back().Frame;
        *Wire = saved;
        return frame;
    }
    VEMB_ADAPTER_NODE* Node = nullptr;
    Port* Wire = nullptr;
};

// The type, sequence ID (low byte first, as the builder writes it) and carried time stamp
// of a PTP frame the library sent.
struct Ptp {
    uint32_t Type;
    uint16_t Sequence;
    uint64_t Stamp;
};
Ptp ReadPtp(const Bytes& Frame)
{
    const auto length = static_cast<uint32_t>(Frame.size());
    uint32_t kind = 0;
    const uint32_t at = _VembGetPtpMessageOffset(Frame.data(), length, &kind);
    EXPECT_NE(at, 0u);
    Ptp message{static_cast<uint32_t>(Frame[at] & 0x0F), static_cast<uint16_t>(Frame[at + 31] << 8 | Frame[at + 30]),
                0};
    uint64_t chain = 0;
    const uint32_t payload = _VembGetFramePayloadOffset(Frame.data(), length, &chain);
    for (uint32_t byte = 0; byte < 8 && payload + byte < length; byte++) {
        message.Stamp |= uint64_t{Frame[payload + byte]} << (8 * byte);
    }
    return message;
}

TEST_F(VembTimingTest, PathDelayAndOffsetOfOneExchange)
{
    int64_t delay = 0;
    int64_t offset = 0;
    _VembComputeTimesyncOffset(10, 16, 20, 24, &delay, &offset);
    EXPECT_EQ(delay, 5);
    EXPECT_EQ(offset, -1);
}

TEST_F(VembTimingTest, TheSecondaryPrintsItsSamplesAndWithNoAdjustLeavesTheClock)
{
    // The primary: Sync and Follow_Up waiting, a Delay_Resp for every Delay_Req.
    const Bytes response = Message(VEMB_PTP_DELAY_RESP, 5, 24);
    Wire->Deliver(Message(VEMB_PTP_SYNC, 5, 0));
    Wire->Deliver(Message(VEMB_PTP_FOLLOW_UP, 5, 10));
    Stamps.Rx = 16;
    Stamps.Tx = 20;
    Wire->Far = [response](Port& From, const Bytes&) { From.Deliver(response); };
    uint32_t status = 0;
    Stamps.Stop = &status;
    // The caller stops the test once nothing more comes.
    Node->AdapterHandle->Operations.KelReceiveData = [](KEL_ADAPTER_HANDLE H, uint32_t Q, void* B, uint32_t* S,
                                                        uint32_t* F) {
        const KEL_STATUS result = vembwire::Receive(H, Q, B, S, F, nullptr);
        if (result != KEL_SUCCESS) {
            *Stamps.Stop = 1;
        }
        return result;
    };
    VEMB_TIMESYNC_SETTINGS t{};
    t.SdpBasePeriod = {1, 0, 0};
    t.SampleCount = 1;
    t.NoAdjust = 1;
    VEMB_TXRX_PARAMETERS p{};
    p.TxPacketPacingDisabled = 1;
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x1000000);
    _VembGenericTestTimesyncSecondaryMode(Node, &p, &t, &status);
    EXPECT_EQ(t.SyncReceived, 1u);
    EXPECT_EQ(t.FollowUpReceived, 1u);
    EXPECT_EQ(t.DelayReqSent, 1u);
    EXPECT_EQ(t.DelayRespReceived, 1u);
    EXPECT_EQ(t.PathDelay, 5);
    EXPECT_EQ(t.T1, 10u);
    EXPECT_EQ(t.T4, 24u);
    EXPECT_EQ(Stamps.Adjustments, 0u);
    bool csv = false;
    for (const std::string& line : log.Lines) {
        csv = csv || line.find("Timesync, 0,10,0,16,0,20,0,24,5") != std::string::npos;
    }
    EXPECT_TRUE(csv);
    KEL_FREE(t.Samples);

    // No samples to keep: refused before anything is sent.
    VEMB_TIMESYNC_SETTINGS none{};
    Wire->Transmitted.clear();
    EXPECT_EQ(_VembGenericTestTimesyncSecondaryMode(Node, &p, &none, &status), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(Wire->Transmitted.empty());
    EXPECT_EQ(none.Samples, nullptr);
}

// The primary sends a Sync and the Follow_Up carrying its send time once the interval has
// passed, and answers the secondary's Delay_Req with the time it arrived (when the adapter
// stamped it) under the sequence ID of its Sync, as the secondary matches it.
TEST_F(VembTimingTest, ThePrimarySendsASyncBurstAndAnswersTheDelayRequest)
{
    static Bytes request;
    request = Message(VEMB_PTP_DELAY_REQ, 1, 0);
    for (const uint64_t arrival : {uint64_t{44}, uint64_t{0}}) {
        SCOPED_TRACE(arrival);
        Wire->Transmitted.clear();
        Stamps = Clock{};
        Stamps.Rx = arrival;
        Stamps.Tx = 99;
        uint32_t status = 0;
        Stamps.Stop = &status;
        static bool followed;
        followed = false;
        // The secondary at the far end asks for the delay once the Follow_Up is there.
        Wire->Far = [](Port& From, const Bytes& Frame) {
            if (ReadPtp(Frame).Type == VEMB_PTP_FOLLOW_UP) {
                followed = true;
                From.Deliver(request);
            }
        };
        // The interval passes after the first look for frames; the caller stops once
        // nothing more comes after the exchange.
        Node->AdapterHandle->Operations.KelReceiveDataAndDescriptor = [](KEL_ADAPTER_HANDLE H, uint32_t Q, void* B,
                                                                         uint32_t* S, uint32_t* F, void* D) {
            const KEL_STATUS result = vembwire::Receive(H, Q, B, S, F, D);
            if (result != KEL_SUCCESS && followed) {
                *Stamps.Stop = 1;
            }
            Stamps.Now = 1200;
            return result;
        };
        VEMB_TIMESYNC_SETTINGS t{};
        t.SdpBasePeriod = {1, 0, 0};
        t.SyncInterval = {100, 0, 0};
        VEMB_TXRX_PARAMETERS p{};
        p.TxPacketPacingDisabled = 1;
        EXPECT_EQ(_VembGenericTestTimesyncPrimaryMode(Node, &p, &t, &status), KEL_SUCCESS);
        std::vector<Ptp> expected = {{VEMB_PTP_SYNC, 1, 0}, {VEMB_PTP_FOLLOW_UP, 1, 99}};
        if (arrival != 0) {
            expected.push_back({VEMB_PTP_DELAY_RESP, 1, arrival});
        }
        ASSERT_EQ(Wire->Transmitted.size(), expected.size()) << "one burst only: the interval has not passed again";
        for (size_t n = 0; n < expected.size(); n++) {
            const Ptp sent = ReadPtp(Wire->Transmitted[n].Frame);
            EXPECT_EQ(sent.Type, expected[n].Type) << n;
            EXPECT_EQ(sent.Sequence, expected[n].Sequence) << n;
            EXPECT_EQ(sent.Stamp, expected[n].Stamp) << n;
        }
        EXPECT_EQ(t.SyncSent, 1u);
        EXPECT_EQ(t.FollowUpSent, 1u);
        EXPECT_EQ(t.DelayReqReceived, 1u);
        EXPECT_EQ(t.DelayRespSent, arrival != 0 ? 1u : 0u);
    }
}

TEST_F(VembTimingTest, ThroughputIsInUnitsOfTwoToTheTwentiethBitsPerSecond)
{
    // 125,000,000 bytes in exactly one second before the time stamp just taken.
    Family.Hooks[76] = [](VEMB_ADAPTER_NODE* Counted, const vembtestfixture::SlotCall& Call) {
        *reinterpret_cast<uint64_t*>(Call.Values[0]) = 125000000;
        VEMB_TEST_STATISTICS& statistics = Counted->TestStatistics;
        statistics.LastTimestamp = statistics.Timestamp - 1000ull * KelGetClockTicksPerMillisecond();
        return KEL_SUCCESS;
    };
    VEMB_TEST_STATISTICS& s = Node->TestStatistics;
    s.LastTimestamp = 1;
    EXPECT_EQ(_VembGenericCalculateThroughput(Node), KEL_SUCCESS);
    EXPECT_NEAR(static_cast<double>(s.TxBitsPerSecond), 1e9, 1e7);
    EXPECT_EQ(s.TxMbps, 953u);
    EXPECT_EQ(s.TotalMbps, s.TxMbps + s.RxMbps);
    // A second call in the same nanosecond changes nothing but the total.
    const uint64_t rate = s.TxBitsPerSecond;
    Family.Hooks[76] = [](VEMB_ADAPTER_NODE* Counted, const vembtestfixture::SlotCall&) {
        Counted->TestStatistics.LastTimestamp = Counted->TestStatistics.Timestamp;
        return KEL_SUCCESS;
    };
    _VembGenericCalculateThroughput(Node);
    EXPECT_EQ(s.TxBitsPerSecond, rate);
    EXPECT_EQ(s.TotalMbps, 0u);
}

TEST_F(VembTimingTest, TheEeeCallbackGivesUpOnItsHundredAndTwentyFirstTick)
{
    uint32_t stop = 0;
    KEL_STATUS result = KEL_SUCCESS;
    VEMB_EEE_CALLBACK_CONTEXT context{Node, &stop, &result, 0, 0};
    Node->ProgressTimer.Interval = 250;
    Node->AdapterHandle->Operations.KelGetEeeParameter = [](KEL_ADAPTER_HANDLE, uint32_t, uint32_t* Value) {
        *Value = 1;  // never idle
        return KEL_SUCCESS;
    };
    uint32_t ticks = 0;
    while (context.Done == 0 && ticks < 200) {
        VembEeeTestCallback(&context);
        ticks++;
    }
    EXPECT_EQ(ticks, 121u);
    EXPECT_EQ(result, VEMB_STATUS_NO_LOW_POWER_IDLE);
    EXPECT_EQ(stop, 1u);
}

TEST_F(VembTimingTest, ThePayloadEchoComparesNoMoreThanArrived)
{
    // A frame whose length field claims far more than it carries.
    Bytes frame(60, 0);
    frame[12] = 0x3F;
    frame[13] = 0xFF;
    for (uint32_t k = 14; k < 60; k++) {
        frame[k] = static_cast<uint8_t>(k - 14);
    }
    Wire->Far = [frame](Port& From, const Bytes&) { From.Deliver(frame); };
    uint32_t status = 0;
    static uint32_t* stop;
    stop = &status;
    Node->ProgressTimer = {1, [](void*) { *stop = 1; }, 0, nullptr};
    VEMB_TXRX_PARAMETERS p{};
    p.TxPacketPacingDisabled = 1;
    p.MinRandomPacketSize = 64;
    p.MaxRandomPacketSize = 128;
    uint8_t destination[6] = {};
    EXPECT_EQ(_VembGenericTestTransmitReceiveWithPayload(Node, &p, destination, &status), KEL_SUCCESS);
    EXPECT_EQ(Node->TestStatistics.VerificationErrors, 0u);
    EXPECT_EQ(destination[0], 0xFF);
}

// What the BCN filters of a test's adapter hold, and how the far end answers.
struct BcnFilters {
    std::vector<std::string> Calls;
    int32_t Open = -1;      // the queue whose filter is on
    uint32_t Word = 0;      // the receive-status word of what comes back
    bool Answer = true;
};
BcnFilters Bcn;

// Each queue's filter is switched on in turn and one tagged frame must come back on it,
// matched by the filter of the tag under test; the last filter tried is switched off.
TEST_F(VembTimingTest, BcnFramesComeBackOnTheQueueOfTheirFilter)
{
    static constexpr uint32_t Tag = 5;
    struct Case {
        const char* Name;
        uint32_t Queues;
        uint32_t Word;
        bool Answer;
        KEL_STATUS Result;
        std::vector<std::string> Calls;
    };
    const Case cases[] = {
        {"every queue", 4, Tag << 20, true, KEL_SUCCESS,
         {"on 0", "on 1", "on 2", "on 3", "off 3"}},
        {"another filter's tag", 4, 3u << 20, true, VEMB_STATUS_PACKET_FAILED_VALIDATION, {"on 0", "off 0"}},
        {"nothing comes back", 4, Tag << 20, false, VEMB_STATUS_PACKET_FAILED_VALIDATION, {"on 0", "off 0"}},
        {"no receive queue", 0, 0, false, KEL_SUCCESS, {"off 0"}},
    };
    KEL_ADAPTER_OPERATIONS& ops = Node->AdapterHandle->Operations;
    ops.KelSetupBcnFilter = [](KEL_ADAPTER_HANDLE, uint32_t Queue, uint32_t Filter, uint32_t Value, uint8_t On) {
        EXPECT_EQ(Filter, Tag);
        EXPECT_EQ(Value, On != 0 ? 0x8886u : 0u);
        Bcn.Calls.push_back((On != 0 ? "on " : "off ") + std::to_string(Queue));
        Bcn.Open = On != 0 ? static_cast<int32_t>(Queue) : -1;
        return KEL_SUCCESS;
    };
    Wire->Far = [](Port& From, const Bytes& Frame) {
        if (Bcn.Answer && Bcn.Open >= 0) {
            From.DeliverQueue = static_cast<uint32_t>(Bcn.Open);
            From.Deliver(Frame, Bcn.Word);
            From.DeliverQueue = 0;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bcn = BcnFilters{};
        Bcn.Word = c.Word;
        Bcn.Answer = c.Answer;
        Wire->RxQueues = c.Queues;
        Wire->Transmitted.clear();
        VEMB_TXRX_PARAMETERS p{};
        p.TxPacketPacingDisabled = 1;
        uint32_t status = 0;
        EXPECT_EQ(_VembGenericTestBcnRx(Node, &p, Tag, &status), c.Result);
        EXPECT_EQ(Bcn.Calls, c.Calls);
        for (const vembwire::Sent& frame : Wire->Transmitted) {
            EXPECT_EQ(frame.Queue, 0u);
            ASSERT_GE(frame.Frame.size(), 18u);
            EXPECT_EQ(frame.Frame[12] << 8 | frame.Frame[13], 0x8100);
            EXPECT_EQ(frame.Frame[16] << 8 | frame.Frame[17], 0x8886);
        }
        EXPECT_EQ(Wire->Transmitted.size(), c.Queues == 0 ? 0u : c.Calls.size() - 1);
    }
}

}  // namespace
}  // namespace vemb_timing_test
