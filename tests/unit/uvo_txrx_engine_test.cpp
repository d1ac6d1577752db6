// The module-7 diagnostic packet engine on the simulated adapter: a Tx/Rx PF opened with
// init flag 0x80000000 starts, carries frames through MAC loopback and stops, through
// the public dispatchers.
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_switch.h"
#include "adapters/module7/uvo_txrx.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/keltxpool.h"
#include "sim/uvo/uvo_hardware.h"
#include "sim/uvo/uvo_lan_engine.h"
#include "tests/unit/uvo_txrx_fixture.h"
#include "tests/unit/uvo_txrx_frames.h"

namespace txrxtest {
namespace uvo_txrx_engine_test {
namespace {

class UvoEngineTest : public UvoTxRxTest {
protected:
    // The queues hanging in the firmware's tree of a PF.
    long Leaves(uint8_t Pf)
    {
        const sim::SimUvoPfPipeline firmware = Firmware(Pf);
        return std::count_if(firmware.Elements.begin(), firmware.Elements.end(),
                             [](const sim::SimUvoElement& E) { return E.Type == sim::UvoElemLeaf; });
    }
};

TEST_F(UvoEngineTest, ATxRxPfStartsAtInitialisationAndStopsWithNothingLeft)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KelStartAdapter(handle), KEL_SUCCESS) << "already started: nothing more to do";
    EXPECT_EQ(handle->TransmitPool.BufferCount, 128u);
    EXPECT_EQ(Leaves(0), 1) << "the LAN queue hangs in the firmware's tree";
    EXPECT_EQ(KelStopAdapter(handle), KEL_SUCCESS);
    EXPECT_EQ(handle->TransmitPool.Buffers, nullptr);
    EXPECT_EQ(Leaves(0), 0);
}

TEST_F(UvoEngineTest, FramesSentInMacLoopbackComeBackByteForByte)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
    for (uint32_t size : {60u, 808u, 1008u, 1514u}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> sent = TestFrame(size, static_cast<uint8_t>(size));
        ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, sent.data(), size, 10, nullptr), KEL_SUCCESS);
        std::vector<uint8_t> received;
        uint32_t info = 0;
        ASSERT_EQ(ReceiveOne(handle, received, info), KEL_SUCCESS);
        EXPECT_EQ(received, sent);
        EXPECT_EQ(info & 0xFFFF, 1u) << "end of packet, no checksum error";
    }
    std::vector<uint8_t> none;
    uint32_t info = 0;
    EXPECT_EQ(ReceiveOne(handle, none, info), KEL_STATUS_RESOURCE_UNAVAILABLE);
}

// The Tx/Rx initialisation leaves PXE mode off, the default link settings in the handle,
// the LLDP agent stopped and the link events unmasked; PXE mode is never turned on.
TEST_F(UvoEngineTest, TxRxInitialisationSetsPxeModeLinkDefaultsLldpAndEvents)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Reg(0x2941F8), 1u) << "PXE mode off";
    EXPECT_EQ(handle->LinkSettings.Size, sizeof(KEL_LINK_SETTINGS));
    EXPECT_EQ(handle->LinkSettings.AutoNegEnabled, 1u);
    EXPECT_EQ(handle->LinkSettings.LinkOption, 1u);
    uint32_t speeds = 0;
    ASSERT_EQ(KelGetLinkCapabilities(handle, &speeds), KEL_SUCCESS);
    EXPECT_EQ(handle->LinkSettings.AutoNegAdvertisedSpeedDuplex, speeds);
    EXPECT_EQ(handle->LinkSettings.ForcedSpeedDuplex, speeds);
    EXPECT_EQ(Counter("uvo.aq.0x0A05"), 1u) << "the LLDP agent stopped";
    EXPECT_GE(Counter("uvo.aq.0x0613"), 1u) << "the link events' mask";
    EXPECT_EQ(_KelUvoSetPxeMode(handle, true), KEL_STATUS_NOT_SUPPORTED_IN_MODE);
}

// The MAC loopback the device keeps is its own: it neither makes the reset status read as
// a reset in progress nor fades with the reads of it.
TEST_F(UvoEngineTest, MacLoopbackLeavesTheResetStatusAlone)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
    for (int read = 0; read < 2; read++) {
        EXPECT_EQ(Reg(sim::UVO_REG_RESET_STATUS) & 3, 0u) << "no reset runs";
    }
    EXPECT_EQ(Counter("uvo.resets.emp_busy_reads"), 0u);
    const std::vector<uint8_t> sent = TestFrame(100, 9);
    ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, sent.data(), 100, 10, nullptr), KEL_SUCCESS);
    std::vector<uint8_t> received;
    uint32_t info = 0;
    ASSERT_EQ(ReceiveOne(handle, received, info), KEL_SUCCESS) << "still in loopback";
    EXPECT_EQ(received, sent);
}

TEST_F(UvoEngineTest, ShowTellsTheQueuesLoopbackAndCounters)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    auto show = [&] {
        std::string text;
        std::string error;
        EXPECT_TRUE(sim::WithUvoDevice(
            Session(), Function(0), [&](sim::SimUvoDevice& D) { text = sim::SimUvoLanText(D.Registers, Function(0)); },
            &error))
            << error;
        return text;
    };
    ASSERT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
    const std::vector<uint8_t> frame = TestFrame(100, 1);
    for (int n = 0; n < 2; n++) {
        ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), 100, 10, nullptr), KEL_SUCCESS);
    }
    EXPECT_EQ(show(),
              "      lan: loopback on, link up; tx queue 0: 128 descriptors, head 2, tail 2; rx queue 0: enabled, 64 "
              "descriptors, next 2, tail 63\n"
              "      lan counters: tx 2 frames 200 bytes, rx 2 frames 200 bytes, rx dropped 0\n");
}

TEST_F(UvoEngineTest, ChecksumsAreInsertedAndLargeFramesSegmented)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
    KEL_PACKET_CONTEXT_INFO packet{};
    packet.Flags = 0x0003 | 0x0010;
    packet.MacHeaderLength = 14;
    packet.IpHeaderLength = 20;
    packet.IpType = 1;
    packet.L4HeaderLength = 20;
    packet.L4Type = 1;
    packet.SegmentSize = 1000;
    packet.PayloadLength = 2500;
    ASSERT_EQ(KelUpdatePacketContextInfo(handle, &packet), KEL_SUCCESS);

    // Checksum insertion alone.
    ASSERT_EQ(KelSetOffloadMode(handle, 0x1 | 0x4), KEL_SUCCESS);
    const std::vector<uint8_t> small = TcpFrame(100);
    const uint32_t flags = 1;
    ASSERT_EQ(KelTransmitDataOnQueue(handle, 0, small.data(), static_cast<uint32_t>(small.size()), &flags),
              KEL_SUCCESS);
    std::vector<uint8_t> received;
    uint32_t info = 0;
    ASSERT_EQ(ReceiveOne(handle, received, info), KEL_SUCCESS);
    ASSERT_EQ(received.size(), small.size());
    EXPECT_TRUE(ChecksumsHold(received));
    EXPECT_TRUE(std::equal(small.begin() + 54, small.end(), received.begin() + 54)) << "the payload as it was sent";

    // Segmentation: 2500 payload bytes in MSS 1000 make segments of 1000, 1000 and 500.
    ASSERT_EQ(KelSetOffloadMode(handle, 0x1 | 0x4 | 0x2000), KEL_SUCCESS);
    const std::vector<uint8_t> large = TcpFrame(2500);
    ASSERT_EQ(KelTransmitDataOnQueue(handle, 0, large.data(), static_cast<uint32_t>(large.size()), &flags),
              KEL_SUCCESS);
    std::vector<uint8_t> payload;
    for (uint32_t n = 0; n < 3; n++) {
        SCOPED_TRACE(n);
        ASSERT_EQ(ReceiveOne(handle, received, info), KEL_SUCCESS);
        ASSERT_EQ(received.size(), 54u + (n < 2 ? 1000 : 500));
        EXPECT_TRUE(ChecksumsHold(received));
        const uint32_t sequence = uint32_t(received[38]) << 24 | received[39] << 16 | received[40] << 8 | received[41];
        EXPECT_EQ(sequence, 100 + 1000 * n);
        EXPECT_EQ(received[47] & 0x09, n < 2 ? 0 : 0x09) << "FIN and PSH on the last segment only";
        EXPECT_EQ(received[18] << 8 | received[19], 0x1234 + static_cast<int>(n)) << "identification";
        payload.insert(payload.end(), received.begin() + 54, received.end());
    }
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), large.begin() + 54));
    EXPECT_EQ(ReceiveOne(handle, received, info), KEL_STATUS_RESOURCE_UNAVAILABLE);
}

TEST_F(UvoEngineTest, AnInsertedVlanTagTravelsInTheFrameAndIsReported)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
    const std::vector<uint8_t> sent = TestFrame(100, 3);
    const uint32_t flags = 0x0123u << 16 | 0x4 | 0x1;
    ASSERT_EQ(KelTransmitDataOnQueue(handle, 0, sent.data(), 100, &flags), KEL_SUCCESS);
    std::vector<uint8_t> received;
    uint32_t info = 0;
    ASSERT_EQ(ReceiveOne(handle, received, info), KEL_SUCCESS);
    std::vector<uint8_t> expected = sent;
    const uint8_t tag[] = {0x81, 0x00, 0x01, 0x23};
    expected.insert(expected.begin() + 12, std::begin(tag), std::end(tag));
    EXPECT_EQ(received, expected);
    EXPECT_EQ(info >> 16, 0x0123u);
}

TEST_F(UvoEngineTest, WithoutLoopbackFramesLeaveOnTheWire)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    const std::vector<uint8_t> sent = TestFrame(64, 1);
    ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, sent.data(), 64, 0, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Counter("uvo.lan.tx_wire"), 1u);
    std::vector<uint8_t> none;
    uint32_t info = 0;
    EXPECT_EQ(ReceiveOne(handle, none, info), KEL_STATUS_RESOURCE_UNAVAILABLE);
}

TEST_F(UvoEngineTest, AFrameLargerThanAPoolBufferIsRefused)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    const std::vector<uint8_t> big(handle->TransmitPool.BufferSize + 1, 0x5A);
    EXPECT_EQ(KelTransmitDataOnQueue(handle, 0, big.data(), static_cast<uint32_t>(big.size()), nullptr),
              KEL_INVALID_PARAMETER);
    EXPECT_EQ(Counter("uvo.lan.tx_frames"), 0u);
}

TEST_F(UvoEngineTest, AFullReceiveRingDropsAndCountsTheFrame)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
    const std::vector<uint8_t> sent = TestFrame(64, 9);
    // The ring of 64 holds 63 frames for the device; the 64th finds no descriptor.
    for (int n = 0; n < 64; n++) {
        ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, sent.data(), 64, 10, nullptr), KEL_SUCCESS) << n;
    }
    EXPECT_EQ(Counter("uvo.lan.rx_frames"), 63u);
    EXPECT_EQ(Counter("uvo.lan.rx_no_descriptor"), 1u);
}

TEST_F(UvoEngineTest, RingCountsRoundUpAndAreBoundedByTheContextField)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(KelStopAdapter(handle), KEL_SUCCESS);
    struct Case {
        uint32_t Requested;
        KEL_STATUS Status;
        uint32_t Count;
    };
    for (const Case& row : {Case{0, KEL_SUCCESS, 128}, Case{0xFFFFFFFF, KEL_SUCCESS, 128}, Case{5, KEL_SUCCESS, 8},
                            Case{8, KEL_SUCCESS, 8}, Case{1020, KEL_SUCCESS, 1024},
                            Case{8185, KEL_INVALID_PARAMETER, 0}, Case{0xFFFFFFF9, KEL_INVALID_PARAMETER, 0},
                            Case{0xFFFFFFFE, KEL_INVALID_PARAMETER, 0}}) {
        SCOPED_TRACE(row.Requested);
        EXPECT_EQ(KelAllocateTransmitResources(handle, row.Requested, 0), row.Status);
        if (row.Status == KEL_SUCCESS) {
            uint32_t count = 0;
            ASSERT_EQ(KelGetTxResourceAllocationAmount(handle, &count), KEL_SUCCESS);
            EXPECT_EQ(count, row.Count);
            EXPECT_EQ(KelFreeTransmitResources(handle), KEL_SUCCESS);
        }
    }
}

TEST_F(UvoEngineTest, PromiscuousRequestsAddUnicastReceive)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    for (const auto& [mode, mask] : {std::pair{2u, 3u}, std::pair{4u, 5u}, std::pair{6u, 7u}, std::pair{0u, 0u}}) {
        ASSERT_EQ(KelSetPromiscuousMode(handle, mode), KEL_SUCCESS) << mode;
        uint32_t current = 0;
        uint16_t vlan = 0;
        ASSERT_EQ(uvo_get_vsi_promisc(&Hw(handle), 0, &current, &vlan), 0);
        EXPECT_EQ(current, mask) << mode;
    }
}

TEST_F(UvoEngineTest, AContextDescriptorMovesOnlyTheSoftwareTail)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    auto tailRegister = [&] {
        uint32_t tail = 0;
        EXPECT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, 0x2C0000, &tail));
        return tail;
    };
    auto softwareTail = [&] {
        uvo_tx_queue_control control{};
        EXPECT_EQ(KelGetTxQueueConfig(handle, &control), KEL_SUCCESS);
        return control.tail;
    };
    const uint64_t context[2] = {0, 0x11};  // a segmentation context descriptor
    ASSERT_EQ(KelTransmitDescriptorOnQueue(handle, 0, context), KEL_SUCCESS);
    EXPECT_EQ(softwareTail(), 1u);
    EXPECT_EQ(tailRegister(), 0u);
    const std::vector<uint8_t> frame = TestFrame(64, 7);
    ASSERT_EQ(KelTransmitDataOnQueue(handle, 0, frame.data(), 64, nullptr), KEL_SUCCESS);
    EXPECT_EQ(softwareTail(), 2u);
    EXPECT_EQ(tailRegister(), 2u) << "the data descriptor takes the context one with it";
}

TEST_F(UvoEngineTest, TheCompletionQueueIsMadeOnceAndGivenBackAtRelease)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    auto reg = [&](uint32_t Offset) {
        uint32_t value = 0;
        EXPECT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, Offset, &value));
        return value;
    };
    ASSERT_EQ(KelSetResourceCalculationMethod(handle, 8, true), KEL_SUCCESS);
    ASSERT_EQ(KelSetResourceCalculationMethod(handle, 8, true), KEL_SUCCESS);
    EXPECT_NE(reg(0x0F0800), 0u) << "queue 0 has its base";
    EXPECT_EQ(reg(0x0F0804), 0u) << "and no second one was made";
    EXPECT_EQ(reg(0x0F1800), 32u);
    EXPECT_EQ(reg(0x0F2800), 0x4000u) << "associated with PF 0";
    uint32_t count = 0;
    EXPECT_EQ(KelGetTransmitDescriptorCountOnQueue(handle, 0, &count), 0xC86A0008u);
    ASSERT_EQ(KelReleaseAdapter(handle), KEL_SUCCESS);
    Handles.clear();
    EXPECT_EQ(reg(0x0F0800), 0u);
    EXPECT_EQ(reg(0x0F1800), 0u);
}

TEST_F(UvoEngineTest, ThirtyTwoByteReceiveDescriptorsHalveTheRing)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(KelSetRxDescriptorType(handle, 1), KEL_SUCCESS);
    EXPECT_EQ(KelGetRxDescriptorType(handle), 1u);
    uint32_t tail = 0;
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, 0x290000, &tail));
    EXPECT_EQ(tail, 31u) << "64 slots make 32 descriptors, all but one given to the device";
    ASSERT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
    for (uint8_t n = 0; n < 3; n++) {
        const std::vector<uint8_t> sent = TestFrame(300, n);
        ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, sent.data(), 300, 10, nullptr), KEL_SUCCESS);
        std::vector<uint8_t> received;
        uint32_t info = 0;
        ASSERT_EQ(ReceiveOne(handle, received, info), KEL_SUCCESS);
        EXPECT_EQ(received, sent);
    }
}

TEST_F(UvoEngineTest, FreeDescriptorsAreCountedLessTen)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    uint32_t count = 0;
    ASSERT_EQ(KelGetTransmitDescriptorCountOnQueue(handle, 0, &count), KEL_SUCCESS);
    EXPECT_EQ(count, 118u) << "128 free, ten kept back";
}

TEST_F(UvoEngineTest, PreloadedPacketsFillTheRingLessTwo)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    std::vector<uint8_t> packets;
    for (uint8_t n = 0; n < 4; n++) {
        const std::vector<uint8_t> frame = TestFrame(64, n);
        packets.insert(packets.end(), frame.begin(), frame.end());
    }
    uint32_t count = 0xFFFFFFFF;
    ASSERT_EQ(KelTransmitPackets(handle, 0, packets.data(), static_cast<uint32_t>(packets.size()), 64, &count),
              KEL_SUCCESS);
    EXPECT_EQ(count, 126u);
    EXPECT_EQ(Counter("uvo.lan.tx_frames"), 126u);
    uint32_t head = 0;
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, 0x0E0000, &head));
    EXPECT_EQ(head, 126u);
}

// The 101 counters of the statistics block.
using Statistics = std::array<uint64_t, 101>;

TEST_F(UvoEngineTest, StatisticsCountTheFramesAndBytesTheEngineMoved)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
    Statistics before{};
    ASSERT_EQ(KelClearStatistics(handle), KEL_SUCCESS);
    std::vector<uint8_t> unicast = TestFrame(100, 2);
    unicast[0] = 0x02;  // a locally administered unicast destination
    std::vector<uint8_t> broadcast = TestFrame(64, 4);
    std::fill_n(broadcast.begin(), 6, 0xFF);
    for (int n = 0; n < 3; n++) {
        ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, unicast.data(), 100, 10, nullptr), KEL_SUCCESS);
    }
    ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, broadcast.data(), 64, 10, nullptr), KEL_SUCCESS);

    Statistics stats{};
    EXPECT_EQ(KelGetStatistics(handle, stats.data(), 807), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(stats, before) << "nothing copied into a short buffer";
    ASSERT_EQ(KelGetStatistics(handle, stats.data(), 808), KEL_SUCCESS);
    struct Expected {
        uint32_t Counter;
        uint64_t Value;
    };
    for (const Expected& row : {Expected{0, 364}, {1, 3}, {2, 0}, {3, 1}, {6, 364}, {7, 3}, {9, 1}, {87, 364},
                                {88, 3}, {90, 1}, {93, 364}, {94, 3}, {96, 1}, {98, 0}}) {
        EXPECT_EQ(stats[row.Counter], row.Value) << "counter " << row.Counter;
    }
    for (uint32_t never : {4u, 5u, 10u, 11u, 12u, 13u, 14u, 84u, 85u, 86u, 92u, 97u, 99u, 100u}) {
        EXPECT_EQ(stats[never], 0u) << "counter " << never;
    }

    // Clear, then only new traffic counts.
    ASSERT_EQ(KelClearStatistics(handle), KEL_SUCCESS);
    ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, broadcast.data(), 64, 10, nullptr), KEL_SUCCESS);
    ASSERT_EQ(KelGetStatistics(handle, stats.data(), 808), KEL_SUCCESS);
    EXPECT_EQ(stats[0], 64u);
    EXPECT_EQ(stats[3], 1u);
    EXPECT_EQ(stats[1], 0u);
}

TEST_F(UvoEngineTest, AFortyBitCounterThatWrapsStillAddsWhatItCounted)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    // The port's transmitted-bytes register preset just below its wrap.
    uint32_t port = 0;
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, 0x1D2400, &port));
    const uint32_t bytes = 0x380000 + (port & 7) * 8;
    uint32_t low = 0xFFFFFFF0;
    uint32_t high = 0xFF;
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), true, bytes, &low));
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), true, bytes + 4, &high));
    ASSERT_EQ(KelClearStatistics(handle), KEL_SUCCESS);
    const std::vector<uint8_t> frame = TestFrame(0x20, 5);
    ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), 0x20, 10, nullptr), KEL_SUCCESS);
    Statistics stats{};
    ASSERT_EQ(KelGetStatistics(handle, stats.data(), 808), KEL_SUCCESS);
    EXPECT_EQ(stats[0], 0x20u);
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, bytes, &low));
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, bytes + 4, &high));
    EXPECT_EQ(uint64_t{high} << 32 | low, 0x10u) << "the register wrapped";
}

}  // namespace
}  // namespace uvo_txrx_engine_test
}  // namespace txrxtest
