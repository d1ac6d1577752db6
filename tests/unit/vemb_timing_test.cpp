// The time-sync computation and the secondary against a scripted primary on a software
// wire, the throughput calculator's units, the payload echo's length bound and the EEE
// callback's time limit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/vemb_wire_fixture.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembtiming.h"

namespace {

using vembtestfixture::Family;
using vembwire::Bytes;
using vembwire::Port;

struct Clock {
    uint64_t Rx = 0;
    uint64_t Tx = 0;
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
            *Time = 1000;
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

}  // namespace
