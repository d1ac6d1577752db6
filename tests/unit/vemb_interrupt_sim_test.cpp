// The library's MSI, EEE and wake-up tests on simulated ports opened as test nodes in
// diagnostic-driver mode: each cause set through the cause-set register with its mask bit
// on sends the test message to the interrupt-test page, and the cause reads back; the
// transmitter of an EEE-capable port idles into low-power idle and leaves it for traffic;
// the wake-up filters flag each looped frame only with the bits its kind allows.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelqueues.h"
#include "tests/unit/sim_adapter_fixture.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembsupport.h"

namespace vemb_interrupt_sim_test {
namespace {

constexpr uint32_t TransmitReceive = 0x80000000;
// Module 0's interrupt registers: cause, cause set, mask set, mask clear.
constexpr uint32_t Icr = 0xC0;
constexpr uint32_t Ics = 0xC8;
constexpr uint32_t Ims = 0xD0;
constexpr uint32_t Imc = 0xD8;

class VembInterruptSimTest : public simtest::SimAdapterTest {
protected:
    void TearDown() override
    {
        if (Node) {
            VembReleaseAdapter(Node.get());
            KEL_FREE(Node->PacketBuilder);
            Node.reset();
        }
        SimAdapterTest::TearDown();
    }
    void Open(uint8_t Bus)
    {
        KEL_DEVICE_LOCATION location{};
        ASSERT_TRUE(qorvtest::ScanForFunction(Bus, 0, &location));
        Node = std::make_unique<VEMB_ADAPTER_NODE>();
        ASSERT_EQ(VembInitializeAdapterNode(location, nullptr, 1, TransmitReceive, Node.get()), KEL_SUCCESS);
        VembPrepareInterruptTest(Node.get());
        ASSERT_NE(Node->InterruptTest.MsiPage, nullptr);
    }
    // Whether a frame the ring sends takes time on the host's virtual clock. Without it an
    // unlimited run of the transmit-and-receive slot never reaches its next progress tick.
    bool FramesTakeVirtualTime()
    {
        KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
        std::array<uint8_t, 60> frame{};
        frame.fill(0xFF);
        uint32_t count = 1;
        EXPECT_EQ(KelStartAdapter(handle), KEL_SUCCESS);
        EXPECT_EQ(KelSetTransmitUnit(handle, true), KEL_SUCCESS);
        EXPECT_EQ(KelLoadPackets(handle, 0, frame.data(), frame.size(), frame.size(), &count), KEL_SUCCESS);
        const uint64_t before = Session().Host.VirtualNanoseconds;
        EXPECT_EQ(KelTransmitPackets(handle, 0, nullptr, 0, 0, &count), KEL_SUCCESS);
        return Session().Host.VirtualNanoseconds != before;
    }
    std::unique_ptr<VEMB_ADAPTER_NODE> Node;
};

// Each listed cause delivers one message; the same test passes twice in a row, as the
// previous message is cleared before each cause.
TEST_F(VembInterruptSimTest, EachListedCauseDeliversTheTestMessage)
{
    StartHost(0);
    struct Port {
        const char* Name;
        uint8_t Bus;
    };
    for (const Port port : {Port{"fespo", 0x14}, Port{"fetru", 0x15}}) {
        SCOPED_TRACE(port.Name);
        Open(port.Bus);
        std::array<uint8_t, 32> causes{};
        causes[0] = 1;
        causes[5] = 1;
        causes[7] = 1;
        const uint64_t before = Counter("msi.messages");
        EXPECT_EQ(_VembGenericTestMsiInterrupt(Node.get(), Icr, Ics, Imc, Ims, causes.data()), KEL_SUCCESS);
        EXPECT_EQ(Counter("msi.messages") - before, 3u);
        EXPECT_EQ(_VembGenericTestMsiInterrupt(Node.get(), Icr, Ics, Imc, Ims, causes.data()), KEL_SUCCESS);
        EXPECT_EQ(Counter("msi.messages") - before, 6u);
        VembReleaseAdapter(Node.get());
        KEL_FREE(Node->PacketBuilder);
        Node.reset();
    }
}

// Kavro's PHY and MAC take EEE: idle before the traffic (the enable survives the reset
// that starts the adapter), out of it during, idle after. Fetru never idles.
TEST_F(VembInterruptSimTest, EeeShowsLowPowerIdleOnlyWhereThePortHasIt)
{
    StartHost(0);
    struct Port {
        const char* Name;
        uint8_t Bus;
        KEL_STATUS Result;
    };
    // A port without EEE (fetru) runs its traffic for the whole 30-second limit before it
    // answers 0xC86B8022: some 50 million frames, each taken one by one by the module, over
    // a minute of wall time on the simulated host (vemb_engines_bench --long runs it), so
    // only the port with EEE runs here.
    for (const Port port : {Port{"kavro", 0x1A, KEL_SUCCESS}}) {
        SCOPED_TRACE(port.Name);
        Open(port.Bus);
        // The traffic runs until the callback, every 250 ms, sees the port's idle state.
        if (!FramesTakeVirtualTime()) {
            GTEST_SKIP() << "the EEE traffic runs until stopped and needs frames that take virtual time";
        }
        uint32_t status = 0;
        const uint64_t start = KelGetTimeNanoseconds();
        EXPECT_EQ(VembGenericTestEee(Node.get(), nullptr, &status), port.Result);
        EXPECT_LT(KelGetTimeNanoseconds() - start, uint64_t{30} * 1000000000) << "well inside the callback's limit";
        VembReleaseAdapter(Node.get());
        KEL_FREE(Node->PacketBuilder);
        Node.reset();
    }
}

// Over MAC loopback the three stages' frames (broadcast magic packet, magic packet to the
// port, plain broadcast) each raise only their stage's wake-up bits, on the module-0 ports
// that have the filters and on module 3; the last stage leaves the broadcast bit.
TEST_F(VembInterruptSimTest, WakeUpFiltersFlagEachFrameWithItsOwnBits)
{
    StartHost(0);
    struct Port {
        const char* Name;
        uint8_t Bus;
    };
    for (const Port port : {Port{"fetru", 0x15}, Port{"kavro", 0x1A}, Port{"pavil", 0x12}}) {
        SCOPED_TRACE(port.Name);
        Open(port.Bus);
        KEL_LINK_SETTINGS loopback{};
        loopback.Size = sizeof(loopback);
        loopback.ForcedSpeedDuplex = 0x80000000;
        loopback.LoopbackMode = 1;
        VEMB_TXRX_PARAMETERS p{};
        p.TxPacketPacingDisabled = 1;
        p.AcceptBroadcastPackets = 1;
        uint32_t status = 0;
        EXPECT_EQ(VembTestWakeUpFilters(Node.get(), &p, &loopback, &status), KEL_SUCCESS);
        EXPECT_EQ(p.PacketFormat, 0xFF370001u) << "the last stage's format stays in the caller's record";
        uint32_t wakeUp = 0;
        EXPECT_EQ(KelGetWakeUpStatus(Node->AdapterHandle, &wakeUp), KEL_SUCCESS);
        EXPECT_EQ(wakeUp & 0x10, 0x10u);
        EXPECT_EQ(wakeUp & ~0x18u, 0u);
        VembReleaseAdapter(Node.get());
        KEL_FREE(Node->PacketBuilder);
        Node.reset();
    }
}

}  // namespace

namespace {

// The dword of configuration space where the capability with ID Id starts, or 0.
uint32_t CapabilityDword(const KEL_DEVICE_LOCATION& Location, uint8_t Id)
{
    uint32_t header = 0;
    KelReadPciConfig32(Location, 0x34 / 4, &header);
    uint32_t at = header & 0xFC;
    for (int hops = 0; at != 0 && hops < 48; hops++) {
        uint32_t value = 0;
        KelReadPciConfig32(Location, at / 4, &value);
        if ((value & 0xFF) == Id) {
            return at / 4;
        }
        at = value >> 8 & 0xFC;
    }
    return 0;
}

}  // namespace

// The mode switch takes (to MSI, change): to MSI turns MSI-X off and MSI on, the other way
// round turns MSI off and MSI-X on, and no change puts back what the first switch saved.
TEST_F(VembInterruptSimTest, TheMessageModeSwitchTurnsOneModeOnAndRestoresBoth)
{
    constexpr uint32_t MsiEnable = 1u << 16;
    constexpr uint32_t MsixEnable = 1u << 31;
    StartHost(0);
    Open(0x14);
    const uint32_t msi = CapabilityDword(Node->Location, 0x05);
    const uint32_t msix = CapabilityDword(Node->Location, 0x11);
    ASSERT_NE(msi, 0u);
    ASSERT_NE(msix, 0u);
    auto enables = [&] {
        uint32_t a = 0;
        uint32_t b = 0;
        KelReadPciConfig32(Node->Location, msi, &a);
        KelReadPciConfig32(Node->Location, msix, &b);
        return std::array<bool, 2>{(a & MsiEnable) != 0, (b & MsixEnable) != 0};
    };
    const std::array<bool, 2> start = enables();
    uint32_t savedMsi = 0;
    uint32_t savedMsix = 0;
    ASSERT_EQ(_VembSwitchMsiMode(Node.get(), 1, 1, &savedMsi, &savedMsix), KEL_SUCCESS);
    EXPECT_EQ(enables(), (std::array<bool, 2>{true, false})) << "to MSI";
    uint32_t msiNow = 0;
    uint32_t msixNow = 0;
    ASSERT_EQ(_VembSwitchMsiMode(Node.get(), 0, 1, &msiNow, &msixNow), KEL_SUCCESS);
    EXPECT_EQ(enables(), (std::array<bool, 2>{false, true})) << "to MSI-X";
    ASSERT_EQ(_VembSwitchMsiMode(Node.get(), 0, 0, &savedMsi, &savedMsix), KEL_SUCCESS);
    EXPECT_EQ(enables(), start) << "restored";
    VembReleaseAdapter(Node.get());
    KEL_FREE(Node->PacketBuilder);
    Node.reset();
}

// A port without EEE never shows low-power idle: its traffic runs to the callback's time
// limit and the test answers 0xC86B8022, leaving the port without loopback. The caller's
// settings put it in PHY loopback at 10 Mb/s, which carries a hundredth of the frames a
// gigabit loop would in those 30 seconds.
TEST_F(VembInterruptSimTest, APortWithoutEeeRunsToTheTimeLimit)
{
    StartHost(0);
    Open(0x15);  // fetru
    if (!FramesTakeVirtualTime()) {
        GTEST_SKIP() << "the EEE traffic runs until stopped and needs frames that take virtual time";
    }
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.ForcedSpeedDuplex = 0x2;  // 10 Mb/s full duplex
    settings.LoopbackMode = 2;
    uint32_t status = 0;
    const uint64_t sent = Counter("gemra.lan.tx_frames");
    const uint64_t start = KelGetTimeNanoseconds();
    EXPECT_EQ(VembGenericTestEee(Node.get(), &settings, &status), VEMB_STATUS_NO_LOW_POWER_IDLE);
    EXPECT_GE(KelGetTimeNanoseconds() - start, uint64_t{30} * 1000000000) << "the callback's whole limit";
    // Minimum-size frames at 10 Mb/s: some 65 us each on the line.
    EXPECT_GT(Counter("gemra.lan.tx_frames") - sent, 300000u) << "the traffic ran all along";
    EXPECT_EQ(settings.LoopbackMode, 0u);
    VembReleaseAdapter(Node.get());
    KEL_FREE(Node->PacketBuilder);
    Node.reset();
}

}  // namespace vemb_interrupt_sim_test
