// Module 0's PHY, power and thermal tests on simulated ports: the jv PHY's power-down and
// link-disconnect, the overheating-alarm sweep of kavro, the DMA-coalescing transmit of
// jarko and jesko, and the EEE tests whose unlimited traffic their progress callback ends.
#include "tests/unit/gemrix_diag_fixture.h"

#include <vector>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelregisters.h"
#include "vemb/src/vembfeatures.h"

namespace gemrix_diag_phy_test {
namespace {

using namespace gemrixdiagtest;

constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr KEL_STATUS PhyTestFailed = 0xC86B8011;
constexpr uint32_t PhyPowerDown = 42;
constexpr uint32_t HwAlarms = 47;
constexpr uint32_t Dmac = 50;
constexpr uint32_t Eee = 48;
constexpr uint64_t NanosecondsPerMillisecond = 1000000;

class GemrixDiagPhyTest : public GemrixDiagTest {};

// The powered-down PHY answers 0 on register 2 and comes back with the next reset; a port
// without the jv PHY has no such test.
TEST_F(GemrixDiagPhyTest, PhyPowerDownOnTheJvPhyOnly)
{
    Start(DasolBus);
    VEMB_ADAPTER_NODE* dasol = Open(DasolBus);
    ASSERT_NE(dasol, nullptr);
    EXPECT_EQ(Run(dasol, PhyPowerDown), KEL_SUCCESS);
    uint16_t id = 0;
    EXPECT_EQ(KelReadPhyRegister(dasol->AdapterHandle, 2, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 0x0141);
    VEMB_ADAPTER_NODE* fespo = Open(FespoBus);
    ASSERT_NE(fespo, nullptr);
    EXPECT_EQ(Run(fespo, PhyPowerDown), NotImplemented);
    EXPECT_EQ(VembTestLinkDisconnect(fespo, 1), NotImplemented);
}

// Prepared with the cable in, verified after it was pulled: the indication appears only
// once energy-detect power-down is back on. Already set at the start, it fails at once.
TEST_F(GemrixDiagPhyTest, LinkDisconnectPrepareAndVerify)
{
    Start(DasolBus);
    VEMB_ADAPTER_NODE* node = Open(DasolBus);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(VembTestLinkDisconnect(node, 1), KEL_SUCCESS);
    LiveKnobs(DasolBus).CableUnplugged = true;
    EXPECT_EQ(VembTestLinkDisconnect(node, 0), KEL_SUCCESS);
    // Energy-detect power-down is still on from the verify step: the indication is there
    // at the first look, before the PHY is touched again (that path waits at least 4 s).
    const uint64_t start = KelGetTimeNanoseconds();
    EXPECT_EQ(VembTestLinkDisconnect(node, 0), PhyTestFailed);
    EXPECT_LT(KelGetTimeNanoseconds() - start, 3000 * NanosecondsPerMillisecond);
    // The prepare step without a link gives up.
    EXPECT_EQ(VembTestLinkDisconnect(node, 1), 0xC86A2008u);
}

// The sweep passes the seven states at 45, at exactly 90 and below 0 degrees (the sensor's
// sign bit is no heat) and leaves the override off; above 90 it fails before a threshold is
// written. A sensor that takes no override never raises an alarm: the sweep fails once it
// is past the first threshold.
TEST_F(GemrixDiagPhyTest, OverheatingAlarmSweep)
{
    struct Case {
        uint16_t Degrees;
        uint32_t StuckRegister;
        KEL_STATUS Expected;
    };
    for (const Case c : {Case{0, 0, KEL_SUCCESS}, Case{90, 0, KEL_SUCCESS}, Case{0x105, 0, KEL_SUCCESS},
                         Case{91, 0, 0xC86B8019},
                         Case{0, 0x811C, 0xC86B8021}}) {
        SCOPED_TRACE(c.Degrees);
        SCOPED_TRACE(c.StuckRegister);
        Start(KavroBus, [&](sim::SimFunction& F) {
            F.Gemra.MacTemperature = c.Degrees;
            F.Gemra.StuckRegister = c.StuckRegister;
        });
        VEMB_ADAPTER_NODE* node = Open(KavroBus);
        ASSERT_NE(node, nullptr);
        const uint32_t middle = KelGetMacRegister32(node->AdapterHandle, 0x8108);
        EXPECT_EQ(Run(node, HwAlarms), c.Expected);
        EXPECT_EQ(KelGetMacRegister32(node->AdapterHandle, 0x8108), c.Expected == 0xC86B8019 ? middle : 0x100A0073);
        EXPECT_EQ(KelGetMacRegister32(node->AdapterHandle, 0x811C) & 0x80000000u, 0u);
        CloseNodes();
        StopHost();
    }
    Start(FespoBus);
    VEMB_ADAPTER_NODE* fespo = Open(FespoBus);
    ASSERT_NE(fespo, nullptr);
    EXPECT_EQ(VembTestTemperatureAlarms(fespo), NotImplemented);
}

// The coalescing test leaves coalescing enabled and sends its 100 frames. With the timer 0
// nothing is coalesced and nothing paced; with a timer each ring the engine hands over is
// held for one window of timer x 64 us, and the engine waits that long after it: the run
// takes one window per ring longer than the unpaced one, and the device counts the windows.
TEST_F(GemrixDiagPhyTest, DmacPacesItsRingsByTheCoalescingTimer)
{
    constexpr uint32_t Timers[] = {0, 2, 0x3FFF};
    for (const uint8_t bus : {JarkoBus, JeskoBus}) {
        SCOPED_TRACE(int(bus));
        Start(bus);
        VEMB_ADAPTER_NODE* node = Open(bus);
        ASSERT_NE(node, nullptr);
        // The port's first run also settles what its bring-up left: the table's runs follow it.
        KelWriteMacRegister32(node->AdapterHandle, 0x2508, 0);
        ASSERT_EQ(Run(node, Dmac), KEL_SUCCESS);
        uint64_t unpaced = 0;
        for (const uint32_t timer : Timers) {
            SCOPED_TRACE(timer);
            KelWriteMacRegister32(node->AdapterHandle, 0x2508, timer);
            const uint64_t sent = Counter("gemra.lan.tx_frames");
            const uint64_t windows = Counter("gemra.dmac.windows");
            const uint64_t start = KelGetTimeNanoseconds();
            EXPECT_EQ(Run(node, Dmac), KEL_SUCCESS);
            const uint64_t spent = KelGetTimeNanoseconds() - start;
            EXPECT_EQ(KelGetMacRegister32(node->AdapterHandle, 0x2508), 0x80000000u | timer);
            EXPECT_EQ(Counter("gemra.lan.tx_frames") - sent, 100u);
            const uint64_t rings = Counter("gemra.dmac.windows") - windows;
            EXPECT_EQ(KelGetMacRegister32(node->AdapterHandle, 0x3F1C), rings) << "counted since the test's reset";
            if (timer == 0) {
                EXPECT_EQ(rings, 0u) << "nothing coalesced";
                unpaced = spent;
                continue;
            }
            EXPECT_GE(rings, 1u);
            const uint64_t paced = rings * timer * 64 * 1000;
            // Each window opens at its tail write, a moment before the engine's wait begins.
            const uint64_t slack = rings * 10 * 1000;
            EXPECT_GE(spent + slack, unpaced + paced);
            EXPECT_LE(spent, unpaced + paced + slack);
        }
        CloseNodes();
        StopHost();
    }
}

// Coalescing holds a ring's frames from the tail write to the end of its window on the
// virtual clock, and lets them go at once when it is turned off.
TEST_F(GemrixDiagPhyTest, CoalescingHoldsFramesUntilItsWindowEnds)
{
    Start(JarkoBus);
    VEMB_ADAPTER_NODE* node = Open(JarkoBus);
    ASSERT_NE(node, nullptr);
    KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
    ASSERT_EQ(KelStartAdapter(handle), KEL_SUCCESS);
    ASSERT_EQ(KelSetTransmitUnit(handle, true), KEL_SUCCESS);
    std::vector<uint8_t> frames(3 * 64, 0x5A);
    const auto fire = [&] {
        uint32_t count = 3;
        ASSERT_EQ(KelTransmitPackets(handle, 0, frames.data(), 192, 64, &count), KEL_SUCCESS);
        ASSERT_EQ(count, 3u);
    };
    // Timer 3: a window of 192 us.
    KelWriteMacRegister32(handle, 0x2508, 0x80000003);
    uint64_t sent = Counter("gemra.lan.tx_frames");
    fire();
    KelDelayMicroseconds(191);
    EXPECT_EQ(KelGetMacRegister32(handle, 0x3F1C), 0u);
    EXPECT_EQ(Counter("gemra.lan.tx_frames") - sent, 0u) << "held for the window";
    KelDelayMicroseconds(1);
    EXPECT_EQ(KelGetMacRegister32(handle, 0x3F1C), 1u);
    EXPECT_EQ(Counter("gemra.lan.tx_frames") - sent, 3u) << "fetched at its end";
    // Held again, then released by turning coalescing off.
    sent = Counter("gemra.lan.tx_frames");
    fire();
    EXPECT_EQ(Counter("gemra.lan.tx_frames") - sent, 0u);
    KelWriteMacRegister32(handle, 0x2508, 3);
    EXPECT_EQ(Counter("gemra.lan.tx_frames") - sent, 3u);
    EXPECT_EQ(KelGetMacRegister32(handle, 0x3F1C), 2u);
}

// An unlimited same-frame run keeps sending rings until the caller's stop word reads 1: its
// progress timer runs between rings on the virtual clock, which the frames move on.
TEST_F(GemrixDiagPhyTest, AnUnlimitedSameFrameRunEndsWhenItsProgressCallbackStopsIt)
{
    Start(KavroBus);
    VEMB_ADAPTER_NODE* node = Open(KavroBus);
    ASSERT_NE(node, nullptr);
    InstallTransmitEngines(node);
    struct Ticks {
        uint32_t Count = 0;
        uint32_t Stop = 0;
    } ticks;
    ASSERT_EQ(VembRegisterAdapterTimerCallback(
                  node,
                  [](void* Data) {
                      auto& t = *static_cast<Ticks*>(Data);
                      t.Stop = ++t.Count == 5 ? 1 : t.Stop;
                  },
                  10, &ticks),
              KEL_SUCCESS);
    VEMB_TXRX_PARAMETERS traffic{};
    traffic.PacketsToSend = 0xFFFFFFFF;
    traffic.PacketFormat = 0xFF020000;  // the same frame over and over from the loaded ring
    traffic.DontResetAdapter = 1;
    traffic.DontStartAdapter = 1;  // started here with its transmit and receive units on
    ASSERT_EQ(KelStartAdapter(node->AdapterHandle), KEL_SUCCESS);
    ASSERT_EQ(KelSetTransmitUnit(node->AdapterHandle, true), KEL_SUCCESS);
    ASSERT_EQ(KelSetReceiveUnit(node->AdapterHandle, true), KEL_SUCCESS);
    const uint64_t sent = Counter("gemra.lan.tx_frames");
    const uint64_t start = KelGetTimeNanoseconds();
    EXPECT_EQ(VembTestTransmitAndReceive(node, traffic, nullptr, &ticks.Stop), KEL_SUCCESS);
    EXPECT_EQ(ticks.Count, 5u);
    EXPECT_GE(KelGetTimeNanoseconds() - start, 40 * NanosecondsPerMillisecond);
    EXPECT_GT(Counter("gemra.lan.tx_frames") - sent, 1000u);
    VembUnregisterAdapterTimerCallback(node);
}

// The EEE tests' unlimited traffic ends at the first tick of the callback that finds the port
// out of low-power idle while it sends: jesko's own test through the dispatcher and the
// generic one on kavro pass, and the callback's stop is taken back.
TEST_F(GemrixDiagPhyTest, TheEeeTestsEndTheirTrafficOnceTheCallbackSeesThePortBusy)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        bool Generic;
        KEL_STATUS Expected;
    };
    for (const Case c : {Case{"jesko", JeskoBus, false, KEL_SUCCESS}, Case{"kavro", KavroBus, true, KEL_SUCCESS}}) {
        SCOPED_TRACE(c.Name);
        Start(c.Bus);
        VEMB_ADAPTER_NODE* node = Open(c.Bus);
        ASSERT_NE(node, nullptr);
        InstallTransmitEngines(node);
        const uint64_t sent = Counter("gemra.lan.tx_frames");
        const uint64_t start = KelGetTimeNanoseconds();
        uint32_t stop = 0;
        EXPECT_EQ(c.Generic ? VembGenericTestEee(node, nullptr, &stop) : Run(node, Eee, nullptr, &stop), c.Expected);
        const uint64_t spent = KelGetTimeNanoseconds() - start;
        EXPECT_GT(Counter("gemra.lan.tx_frames") - sent, 0u) << "the traffic ran";
        EXPECT_GE(spent, 250 * NanosecondsPerMillisecond);
        EXPECT_LT(spent, 30000 * NanosecondsPerMillisecond) << "well inside the callback's limit";
        EXPECT_EQ(stop, 0u);
        CloseNodes();
        StopHost();
    }
    // A caller's record in PHY loopback runs in MAC loopback on a copy of the adapter's
    // settings: the caller's record is left as it was given.
    Start(JeskoBus);
    VEMB_ADAPTER_NODE* node = Open(JeskoBus);
    ASSERT_NE(node, nullptr);
    InstallTransmitEngines(node);
    KEL_LINK_SETTINGS phyLoopback{};
    phyLoopback.Size = sizeof(phyLoopback);
    phyLoopback.LoopbackMode = 2;
    uint32_t stop = 0;
    EXPECT_EQ(Run(node, Eee, &phyLoopback, &stop), KEL_SUCCESS);
    EXPECT_EQ(phyLoopback.LoopbackMode, 2u);
}

}  // namespace
}  // namespace gemrix_diag_phy_test
