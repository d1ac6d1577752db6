// A module-0 VF's own rings on the simulated fespo, through the public dispatchers: a VF
// opened for transmit/receive starts with two advanced-descriptor queues a side, frames
// pass between the parent and the VF through the parent's port (in MAC loopback, steered
// to the VF by its receive address's pool), the VF's statistics count them, and release
// gives every ring and buffer back to the DMA pool.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "kel/src/keltxpool.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "sim/gemra/gemra_hardware_sriov.h"
#include "tests/unit/gemrix_vf_fixture.h"

namespace gemrix_vf_rings_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t VfRingFlags = 0xA0000000;  // rings, and a start that initialises the hardware
constexpr uint32_t MacLoopback = 1u << sim::GEMRA_RCTL_LOOPBACK_SHIFT;
constexpr KEL_STATUS NoResource = 0xC86A2014;
constexpr uint32_t StatisticsBytes = 688;
constexpr uint32_t GoodRxSlot = 26;  // the statistics block's good packets received
constexpr uint32_t GoodTxSlot = 29;  // and transmitted

using Mac = std::array<uint8_t, 6>;

std::vector<uint8_t> Frame(const Mac& Destination, size_t Length, uint8_t Fill)
{
    std::vector<uint8_t> frame(Length);
    for (size_t i = 0; i < Length; i++) {
        frame[i] = static_cast<uint8_t>(Fill + i);
    }
    std::copy(Destination.begin(), Destination.end(), frame.begin());
    frame[12] = 0x88;
    frame[13] = 0xB5;
    return frame;
}

class GemrixVfRingsTest : public GemrixVfHostTest {
protected:
    // The parent open for transmit/receive and started, then VfCount VFs on (the parent's
    // start programs its own receive addresses), its units on and its port in MAC
    // loopback; VF Vf opened for its rings, started and its units on.
    KEL_ADAPTER_HANDLE Bring(uint32_t VfCount, uint32_t Vf)
    {
        EXPECT_EQ(Initialize(FespoBus, 0, FullInit), KEL_SUCCESS);
        EXPECT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ListVfs(VfCount);
        EXPECT_EQ(KelSetRxDescriptorType(Handle, 1), KEL_SUCCESS);
        EXPECT_EQ(KelSetTxDescriptorType(Handle, 1), KEL_SUCCESS);
        EXPECT_EQ(KelSetTransmitUnit(Handle, true), KEL_SUCCESS);
        EXPECT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
        KEL_ADAPTER_HANDLE vf = OpenVf(Vf, VfRingFlags);
        if (vf == nullptr) {
            return nullptr;
        }
        EXPECT_EQ(KelStartAdapter(vf), KEL_SUCCESS);
        EXPECT_EQ(KelSetTransmitUnit(vf, true), KEL_SUCCESS);
        EXPECT_EQ(KelSetReceiveUnit(vf, true), KEL_SUCCESS);
        uint32_t control = 0;
        EXPECT_EQ(KelReadMacRegister32(Handle, sim::GEMRA_RCTL, &control), KEL_SUCCESS);
        EXPECT_EQ(KelWriteMacRegister32(Handle, sim::GEMRA_RCTL, control | MacLoopback), KEL_SUCCESS);
        return vf;
    }
    static Mac AddressOf(KEL_ADAPTER_HANDLE Adapter)
    {
        Mac address{};
        EXPECT_EQ(KelReadAdapterMacAddress(Adapter, address.data()), KEL_SUCCESS);
        return address;
    }
    static void ExpectNothingMore(KEL_ADAPTER_HANDLE On)
    {
        KEL_STATUS status = 0;
        Receive(On, &status);
        EXPECT_EQ(status, NoResource) << "nothing more came";
    }
    size_t PoolBlocks() { return Session().Kernel.Pool.BlockCount(); }
};

// Started with the ring flag, a VF has two queues a side, every one advanced, whatever
// type is asked; its rings sit in its own window, and its receive tail stands at the end
// of queue 0's ring.
TEST_F(GemrixVfRingsTest, StartsWithItsRings)
{
    KEL_ADAPTER_HANDLE vf = Bring(2, 1);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(KelGetTxQueueCount(vf), 2u);
    EXPECT_EQ(KelGetRxQueueCount(vf), 2u);
    EXPECT_EQ(KelGetTxDescriptorType(vf), 1u);
    EXPECT_EQ(KelGetRxDescriptorType(vf), 1u);
    ASSERT_EQ(KelSetTxDescriptorType(vf, 0), KEL_SUCCESS);
    ASSERT_EQ(KelSetRxDescriptorType(vf, 0), KEL_SUCCESS);
    EXPECT_EQ(KelGetTxDescriptorType(vf), 1u);
    EXPECT_EQ(KelGetRxDescriptorType(vf), 1u);

    uint32_t length = 0;
    uint32_t tail = 0;
    uint32_t split = 0;
    ASSERT_EQ(KelReadMacRegister32(vf, sim::GemraRxBlock(0) + sim::GEMRA_Q_LENGTH, &length), KEL_SUCCESS);
    ASSERT_EQ(KelReadMacRegister32(vf, sim::GemraRxBlock(0) + sim::GEMRA_Q_TAIL, &tail), KEL_SUCCESS);
    ASSERT_EQ(KelReadMacRegister32(vf, sim::GemraRxBlock(0) + sim::GEMRA_Q_SPLIT, &split), KEL_SUCCESS);
    ASSERT_NE(length, 0u);
    EXPECT_EQ(tail, length / 16 - 1);
    EXPECT_EQ(split >> sim::GEMRA_SRRCTL_TYPE_SHIFT & sim::GEMRA_SRRCTL_TYPE_MASK, sim::GEMRA_SRRCTL_ADVANCED);
    for (uint32_t queue : {0u, 1u}) {
        uint32_t ring = 0;
        ASSERT_EQ(KelReadMacRegister32(vf, sim::GemraTxBlock(queue) + sim::GEMRA_Q_LENGTH, &ring), KEL_SUCCESS);
        EXPECT_NE(ring, 0u) << queue;
    }
    // The ring is the VF's own, not the parent's queue 0.
    uint32_t vfRing = 0;
    OnParent([&](sim::SimDeviceVisit& V) { vfRing = V.Get(sim::GemraVfRegister(1, sim::GemraRxBlock(0))); });
    EXPECT_NE(vfRing, 0u);
    EXPECT_NE(vfRing, DeviceRegister(FespoBus, 0, sim::GemraRxBlock(0)));
}

// Frames from the parent to the VF's address reach the VF whole, on either VF; the VF's
// frames, from either of its queues, reach the parent; none lands on the other side, and
// the VF's statistics count what it sent and took.
TEST_F(GemrixVfRingsTest, FramesPassBetweenParentAndVf)
{
    for (uint32_t vfNumber : {0u, 3u}) {
        for (uint32_t queue : {0u, 1u}) {
            SCOPED_TRACE("VF " + std::to_string(vfNumber) + " queue " + std::to_string(queue));
            Restart();  // the VF's counters start from nothing
            KEL_ADAPTER_HANDLE vf = Bring(4, vfNumber);
            ASSERT_NE(vf, nullptr);
            const Mac vfAddress = AddressOf(vf);
            const Mac other = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};  // held by no entry: the parent's

            const std::vector<std::vector<uint8_t>> down = {Frame(vfAddress, 60, 1), Frame(vfAddress, 1514, 2),
                                                            Frame(vfAddress, 9000, 3)};
            ExpectFramesPass(Handle, vf, down);
            ExpectNothingMore(vf);
            ExpectNothingMore(Handle);

            ASSERT_EQ(KelSetCurrentTxQueue(vf, queue), KEL_SUCCESS);
            const std::vector<std::vector<uint8_t>> up = {Frame(other, 64, 4), Frame(other, 1514, 5)};
            ExpectFramesPass(vf, Handle, up);
            ExpectNothingMore(Handle);
            ExpectNothingMore(vf);

            std::array<uint64_t, StatisticsBytes / 8> record{};
            ASSERT_EQ(KelGetStatistics(vf, record.data(), StatisticsBytes), KEL_SUCCESS);
            EXPECT_EQ(record[GoodRxSlot], down.size());
            EXPECT_EQ(record[GoodTxSlot], up.size());
        }
    }
}

// The parent's port stops a VF whose transmit it has not allowed; a VF whose receive is off
// leaves its frames to the parent.
TEST_F(GemrixVfRingsTest, ParentGatesTheVfsUnits)
{
    KEL_ADAPTER_HANDLE vf = Bring(2, 1);
    ASSERT_NE(vf, nullptr);
    const Mac vfAddress = AddressOf(vf);
    uint32_t allowed = 0;
    ASSERT_EQ(KelReadMacRegister32(Handle, sim::GEMRA_VFTE, &allowed), KEL_SUCCESS);
    ASSERT_EQ(KelWriteMacRegister32(Handle, sim::GEMRA_VFTE, allowed & ~2u), KEL_SUCCESS);
    const uint64_t stopped = Counter("gemra.vf.tx_disabled");
    const std::vector<uint8_t> up = Frame({0x02, 0, 0, 0, 0, 0x77}, 64, 7);
    KelTransmitData(vf, up.data(), static_cast<uint32_t>(up.size()), nullptr);
    EXPECT_EQ(Counter("gemra.vf.tx_disabled") - stopped, 1u);
    ExpectNothingMore(Handle);

    ASSERT_EQ(KelSetReceiveUnit(vf, false), KEL_SUCCESS);
    const std::vector<uint8_t> down = Frame(vfAddress, 128, 8);
    ASSERT_EQ(KelTransmitData(Handle, down.data(), static_cast<uint32_t>(down.size()), nullptr), KEL_SUCCESS);
    KEL_STATUS status = 0;
    EXPECT_EQ(Receive(Handle, &status), down);
    ExpectNothingMore(vf);
}

// Releasing a VF that ran frames, then its parent, leaves the DMA pool as it was: the VF's
// rings, receive buffers, head words and transmit pool all go back.
TEST_F(GemrixVfRingsTest, ReleaseGivesTheDmaPoolBack)
{
    const size_t before = PoolBlocks();
    KEL_ADAPTER_HANDLE vf = Bring(2, 0);
    ASSERT_NE(vf, nullptr);
    const size_t withParent = PoolBlocks();
    const std::vector<uint8_t> frame = Frame(AddressOf(vf), 200, 9);
    ASSERT_EQ(KelTransmitData(Handle, frame.data(), static_cast<uint32_t>(frame.size()), nullptr), KEL_SUCCESS);
    KEL_STATUS status = 0;
    EXPECT_EQ(Receive(vf, &status), frame);
    ASSERT_EQ(KelResetAdapter(vf), KEL_SUCCESS);  // a reset keeps the rings it has
    EXPECT_EQ(PoolBlocks(), withParent);
    CloseVfs();
    EXPECT_LT(PoolBlocks(), withParent);
    Release();
    EXPECT_EQ(PoolBlocks(), before);
}

}  // namespace
}  // namespace gemrix_vf_rings_test
