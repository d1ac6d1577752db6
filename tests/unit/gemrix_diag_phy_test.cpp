// Module 0's PHY, power and thermal tests on simulated ports: the jv PHY's power-down and
// link-disconnect, the overheating-alarm sweep of kavro and the DMA-coalescing transmit
// of jarko and jesko.
#include "tests/unit/gemrix_diag_fixture.h"

#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"

namespace {

using namespace gemrixdiagtest;

constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr KEL_STATUS PhyTestFailed = 0xC86B8011;
constexpr uint32_t PhyPowerDown = 42;
constexpr uint32_t HwAlarms = 47;
constexpr uint32_t Dmac = 50;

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
    // Energy-detect power-down is still on from the verify step.
    EXPECT_EQ(VembTestLinkDisconnect(node, 0), PhyTestFailed);
    // The prepare step without a link gives up.
    EXPECT_EQ(VembTestLinkDisconnect(node, 1), 0xC86A2008u);
}

// The sweep passes the seven states at 45 and at exactly 90 degrees and leaves the
// override off; above 90 it fails before a threshold is written.
TEST_F(GemrixDiagPhyTest, OverheatingAlarmSweep)
{
    struct Case {
        uint16_t Degrees;
        KEL_STATUS Expected;
    };
    for (const Case c : {Case{0, KEL_SUCCESS}, Case{90, KEL_SUCCESS}, Case{91, 0xC86B8019}}) {
        SCOPED_TRACE(c.Degrees);
        Start(KavroBus, [&](sim::SimFunction& F) { F.Gemra.MacTemperature = c.Degrees; });
        VEMB_ADAPTER_NODE* node = Open(KavroBus);
        ASSERT_NE(node, nullptr);
        const uint32_t middle = KelGetMacRegister32(node->AdapterHandle, 0x8108);
        EXPECT_EQ(Run(node, HwAlarms), c.Expected);
        EXPECT_EQ(KelGetMacRegister32(node->AdapterHandle, 0x8108), c.Expected == KEL_SUCCESS ? 0x100A0073 : middle);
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

}  // namespace
