// The module-7 diagnostic packet engine on the simulated adapter: a Tx/Rx PF opened with
// init flag 0x80000000 starts, carries frames through MAC loopback and stops, through
// the public dispatchers.
#include "adapters/module7/uvo_link.h"
#include "kel/src/kelqueues.h"
#include "kel/src/keltxpool.h"
#include "sim/uvo/uvo_lan_engine.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace txrxtest {
namespace {

constexpr uint32_t TxRxFlags = 0x80000000 | PlainFlags;

class UvoEngineTest : public UvoTxRxTest {
protected:
    KEL_ADAPTER_HANDLE OpenEngine(uint8_t Pf = 0)
    {
        KEL_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(KelInitializeAdapter(Find(Pf), nullptr, &handle, TxRxFlags), KEL_SUCCESS);
        if (handle != nullptr) {
            Handles.push_back(handle);
        }
        return handle;
    }

    // The queues hanging in the firmware's tree of a PF.
    long Leaves(uint8_t Pf)
    {
        const sim::SimUvoPfPipeline firmware = Firmware(Pf);
        return std::count_if(firmware.Elements.begin(), firmware.Elements.end(),
                             [](const sim::SimUvoElement& E) { return E.Type == sim::UvoElemLeaf; });
    }

    static std::vector<uint8_t> TestFrame(uint32_t Size, uint8_t Seed)
    {
        std::vector<uint8_t> frame(Size);
        for (uint32_t n = 0; n < Size; n++) {
            frame[n] = static_cast<uint8_t>(Seed + n * 7);
        }
        frame[12] = 0x08;  // an IPv4 ethertype: no VLAN tag of its own
        frame[13] = 0x00;
        return frame;
    }

    // Receives one frame from queue 0, polling the ring a bounded number of times.
    static KEL_STATUS ReceiveOne(KEL_ADAPTER_HANDLE Handle, std::vector<uint8_t>& Frame, uint32_t& Info)
    {
        Frame.assign(16384, 0);
        uint32_t size = static_cast<uint32_t>(Frame.size());
        const KEL_STATUS status = KelReceiveDataOnQueue(Handle, 0, Frame.data(), &size, &Info);
        Frame.resize(status == KEL_SUCCESS ? size : 0);
        return status;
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

}  // namespace
}  // namespace txrxtest
