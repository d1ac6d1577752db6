// The rings of the simulated pavil's virtual functions, opened for transmit/receive beside
// their parent, whose port loops its frames back at the MAC: frames between the parent
// and a VF and between two VFs arrive on the queue of the addressee's pool, the VF keeps
// advanced descriptors whatever is asked, and its release gives back its DMA memory.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module3/tolva_txrx.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "sim/core/eeprom_registers.h"
#include "tests/unit/tolva_ring_fixture.h"

namespace tolva_vf_rings_test {
namespace {

using namespace tolvatest;

constexpr uint32_t VfCount = 3;
constexpr uint32_t Advanced = 1;

class TolvaVfRingsTest : public TolvaRingTest {
protected:
    void SetUp() override
    {
        TolvaRingTest::SetUp();
        StartHost(DiagnosticOsFlags);
        OpenLooped(PavilBus, 0, Advanced);
        ASSERT_EQ(KelEnableVirtualDevices(Handle, VfCount, 1), KEL_SUCCESS);
        Locations.resize(VfCount);
        uint32_t count = VfCount;
        ASSERT_EQ(KelGetVirtualFunctionList(Handle, Locations.data(), &count), KEL_SUCCESS);
        ASSERT_EQ(count, VfCount);
    }
    void TearDown() override
    {
        for (KEL_ADAPTER_HANDLE& vf : Vfs) {
            if (vf != nullptr) {
                KelReleaseAdapter(vf);
            }
        }
        if (Handle != nullptr) {
            KelEnableVirtualDevices(Handle, 0, 0);
        }
        TolvaRingTest::TearDown();
    }
    // VF n opened for transmit/receive and started, both units on.
    KEL_ADAPTER_HANDLE OpenVf(uint32_t Vf)
    {
        KEL_ADAPTER_HANDLE vf = nullptr;
        EXPECT_EQ(KelInitializeAdapter(Locations[Vf], nullptr, &vf, FullInit), KEL_SUCCESS);
        if (vf == nullptr) {
            return nullptr;
        }
        Vfs[Vf] = vf;
        EXPECT_EQ(KelStartAdapter(vf), KEL_SUCCESS);
        EXPECT_EQ(KelSetTransmitUnit(vf, true), KEL_SUCCESS);
        EXPECT_EQ(KelSetReceiveUnit(vf, true), KEL_SUCCESS);
        return vf;
    }
    MacAddress VfAddress(uint32_t Vf)
    {
        MacAddress address = sim::SimStationAddress(Device(PavilBus).Mac);
        address[2] = static_cast<uint8_t>(address[2] + Vf + 1);
        return address;
    }
    MacAddress ParentAddress() { return sim::SimStationAddress(Device(PavilBus).Mac); }

    std::vector<KEL_DEVICE_LOCATION> Locations;
    KEL_ADAPTER_HANDLE Vfs[VfCount] = {};
};

// Each frame is taken by the addressee alone: the parent's reaches the VF, the VF's reach
// the parent and the other VF.
TEST_F(TolvaVfRingsTest, FramesBetweenParentAndVfs)
{
    KEL_ADAPTER_HANDLE first = OpenVf(1);
    KEL_ADAPTER_HANDLE second = OpenVf(2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    struct Case {
        const char* Name;
        KEL_ADAPTER_HANDLE From;
        MacAddress To;
        KEL_ADAPTER_HANDLE Receiver;
    };
    const Case cases[] = {
        {"parent to VF 1", Handle, VfAddress(1), first},
        {"VF 1 to parent", first, ParentAddress(), Handle},
        {"VF 1 to VF 2", first, VfAddress(2), second},
        {"VF 2 to VF 1", second, VfAddress(1), first},
    };
    const KEL_ADAPTER_HANDLE everyone[] = {Handle, first, second};
    uint8_t fill = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> frame = AddressedFrame(c.To, ++fill);
        Send(c.From, frame);
        for (KEL_ADAPTER_HANDLE on : everyone) {
            KEL_STATUS status = 0;
            const std::vector<uint8_t> got = ReceiveOn(on, 0, &status);
            if (on == c.Receiver) {
                EXPECT_EQ(status, KEL_SUCCESS);
                EXPECT_EQ(got, frame);
            } else {
                EXPECT_EQ(status, RingEmpty) << "a frame for another pool";
            }
        }
    }
    EXPECT_EQ(Counter("tolva.lan.rx_missed"), 0u);
}

// The VF's queues stay advanced whatever is asked; selecting a queue that has its ring
// only makes it current, and one past the count is refused.
TEST_F(TolvaVfRingsTest, QueuesStayAdvancedAndKeepTheirRings)
{
    KEL_ADAPTER_HANDLE vf = OpenVf(1);
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(KelSetTxDescriptorType(vf, 0), KEL_SUCCESS);
    ASSERT_EQ(KelSetRxDescriptorType(vf, 0), KEL_SUCCESS);
    EXPECT_EQ(KelGetTxDescriptorType(vf), Advanced);
    EXPECT_EQ(KelGetRxDescriptorType(vf), Advanced);
    KEL_TOLVA_RX_QUEUE before{};
    ASSERT_EQ(KelGetRxQueueConfigOnQueue(vf, 0, &before), KEL_SUCCESS);
    ASSERT_NE(before.Ring, nullptr);
    EXPECT_EQ(KelSetCurrentRxQueue(vf, 0), KEL_SUCCESS);
    KEL_TOLVA_RX_QUEUE after{};
    ASSERT_EQ(KelGetRxQueueConfigOnQueue(vf, 0, &after), KEL_SUCCESS);
    EXPECT_EQ(after.RingPhysical, before.RingPhysical);
    const uint32_t queues = KelGetRxQueueCount(vf);
    EXPECT_EQ(KelSetCurrentRxQueue(vf, queues), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelSetCurrentTxQueue(vf, KelGetTxQueueCount(vf)), KEL_INVALID_PARAMETER);

    // A frame still arrives whole in the advanced form.
    const std::vector<uint8_t> frame = AddressedFrame(VfAddress(1), 7);
    Send(Handle, frame);
    KEL_STATUS status = 0;
    EXPECT_EQ(ReceiveOn(vf, 0, &status), frame);
}

// The VF's rings and buffers are its own DMA memory: released with it, the pool holds what
// it held before the VF was opened.
TEST_F(TolvaVfRingsTest, ReleaseGivesBackTheDmaMemory)
{
    const size_t blocks = PoolBlocks();
    KEL_ADAPTER_HANDLE vf = OpenVf(2);
    ASSERT_NE(vf, nullptr);
    EXPECT_GT(PoolBlocks(), blocks);
    Send(vf, AddressedFrame(ParentAddress(), 3));
    ASSERT_EQ(KelReleaseAdapter(vf), KEL_SUCCESS);
    Vfs[2] = nullptr;
    EXPECT_EQ(PoolBlocks(), blocks);
}

}  // namespace
}  // namespace tolva_vf_rings_test
