// PHY loopback on dasol (MAC code 31, bus 0x21) through KelResetLink: the jv PHY's script
// forces the MAC's speed bit first, sets the loopback speed in page 2's register 21 and
// resets the PHY, leaves the pages other chipset PHYs need alone, then runs the wosk steps.
#include <gtest/gtest.h>

#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_link_fixture.h"

namespace gemrix_dasol_loopback_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t DasolBus = 0x21;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr KEL_STATUS NoLink = 0xC86A2008;
constexpr uint32_t RegCtrl = 0x0000;

class GemrixDasolLoopbackTest : public GemrixLinkHostTest {};

// Each speed: device control with bit 7 kept beside the forced speed and duplex, (2, 21)
// bits 0-2, the PHY's control register as the wosk steps leave it (and register 16 bit 14
// at 10 Mb/s), pages 769 and 776 untouched; mode 0 takes the PHY out of loopback.
TEST_F(GemrixDasolLoopbackTest, AjmerelScriptAtEachSpeed)
{
    struct Case {
        const char* Name;
        uint32_t Forced;
        uint32_t Ctrl;
        uint16_t MacSpeed;
        uint16_t Control;
        uint16_t Register16Bit14;
    };
    constexpr Case cases[] = {
        {"1000", 0x20, 0x1A81, 6, 0x4140, 0},
        {"100", 0x08, 0x1981, 5, 0x6100, 0},
        {"10", 0x02, 0x1881, 4, 0x4100, 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoardAs(DasolBus, 0, [](sim::SimNicFaults& Knobs) { Knobs.CableUnplugged = true; });
        ASSERT_EQ(Initialize(DasolBus, 0, LinkInit), KEL_SUCCESS);
        ASSERT_EQ(KelGetMacType(Handle), 31u);
        const uint16_t page769 = PhyPage(DasolBus, 769, 16);
        const uint16_t page769Register20 = PhyPage(DasolBus, 769, 20);
        const uint16_t page776 = PhyPage(DasolBus, 776, 16);
        KEL_LINK_STATE state{};
        EXPECT_EQ(ResetLink(2, c.Forced, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LoopbackMode, 2u);
        EXPECT_EQ(DeviceRegister(DasolBus, 0, RegCtrl) & 0x1BC1, c.Ctrl);
        EXPECT_EQ(PhyPage(DasolBus, 2, 21) & 0x7, c.MacSpeed);
        EXPECT_EQ(Phy(0), c.Control);
        EXPECT_EQ(Phy(16) & 0x4000, c.Register16Bit14);
        EXPECT_EQ(PhyPage(DasolBus, 769, 16), page769);
        EXPECT_EQ(PhyPage(DasolBus, 769, 20), page769Register20);
        EXPECT_EQ(PhyPage(DasolBus, 776, 16), page776);
        EXPECT_EQ(ResetLink(0, 0, &state), NoLink);
        EXPECT_EQ(Phy(0) & 0x4000, 0);
        EXPECT_EQ(State().LoopbackMode, 0u);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_dasol_loopback_test
