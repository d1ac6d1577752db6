// Module 0's PHY, power and thermal tests on simulated ports: the jv PHY's power-down and
// link-disconnect, the overheating-alarm sweep of kavro, the DMA-coalescing transmit of
// jarko and jesko, and the EEE tests whose unlimited traffic their progress callback ends.
#include "tests/unit/gemrix_diag_fixture.h"

#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "vemb/src/vembfeatures.h"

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

// The sweep passes the seven states at 45 and at exactly 90 degrees and leaves the
// override off; above 90 it fails before a threshold is written. A sensor that takes no
// override never raises an alarm: the sweep fails once it is past the first threshold.
TEST_F(GemrixDiagPhyTest, OverheatingAlarmSweep)
{
    struct Case {
        uint16_t Degrees;
        uint32_t StuckRegister;
        KEL_STATUS Expected;
    };
    for (const Case c : {Case{0, 0, KEL_SUCCESS}, Case{90, 0, KEL_SUCCESS}, Case{91, 0, 0xC86B8019},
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

// The coalescing test leaves coalescing enabled and sends its 100 frames, paced by the
// timer or, with the timer 0, unpaced.
TEST_F(GemrixDiagPhyTest, DmacTransmitsItsFrames)
{
    for (const uint8_t bus : {JarkoBus, JeskoBus}) {
        SCOPED_TRACE(int(bus));
        Start(bus);
        VEMB_ADAPTER_NODE* node = Open(bus);
        ASSERT_NE(node, nullptr);
        InstallTransmitEngines(node);
        for (const uint32_t timer : {0u, 2u}) {
            KelWriteMacRegister32(node->AdapterHandle, 0x2508, timer);
            const uint64_t sent = Counter("gemra.lan.tx_frames");
            EXPECT_EQ(Run(node, Dmac), KEL_SUCCESS);
            EXPECT_NE(KelGetMacRegister32(node->AdapterHandle, 0x2508) & 0x80000000u, 0u);
            EXPECT_GE(Counter("gemra.lan.tx_frames") - sent, 100u);
        }
        CloseNodes();
        StopHost();
    }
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
}

}  // namespace
