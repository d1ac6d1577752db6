// The chipset-LAN boards' link through module 0's link reset and link state: the copper
// set-up, and the copper link check's per-speed settings (the
// transmit inter-packet gap, the PHY's LPI and transmit-pointer timings, K1's beacon
// bits) as the simulated device keeps them.
#include <gtest/gtest.h>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_chipset_link_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t DrelBus = 0x19;  // MAC type 25
constexpr uint8_t SkelBus = 0x22;  // MAC type 24
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr uint32_t RegCtrl = 0x0000;
constexpr uint32_t RegFextnvm4 = 0x0024;
constexpr uint32_t RegIcr = 0x00C0;
constexpr uint32_t RegFcttv = 0x0170;
constexpr uint32_t RegTipg = 0x0410;

class GemrixChipsetLinkTest : public GemrixHostTest {
protected:
    void Open(uint8_t Bus, uint32_t PartnerSpeed)
    {
        StartBoard(Bus, [&](sim::SimNicFaults& Faults) { Faults.PartnerSpeed = PartnerSpeed; });
        ASSERT_EQ(Initialize(Bus, 0, LinkInit), KEL_SUCCESS);
    }
};

// A link reset negotiates with the partner; once the link change is seen the copper link
// check sets the timings of the speed reached.
TEST_F(GemrixChipsetLinkTest, LinkCheckSetsTheTimingsOfTheSpeed)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint32_t PartnerSpeed;
        uint32_t SpeedDuplex;
        uint32_t Gap;          // bits 0-9 of the inter-packet gap
        uint16_t LpiDelay;     // bits 0-10 of PHY 772.28
        bool GigabitPm;        // bit 9 of PHY 770.17
        uint16_t PointerGap;   // PHY 776.20 (0: left alone)
    };
    constexpr Case cases[] = {
        {"drel at 1000", DrelBus, 0, 0x20, 0x08, 250, true, 0x18u << 2},
        {"drel at 100", DrelBus, 100, 0x8, 0x0C, 1000, false, 0xC023},
        {"skel at 100", SkelBus, 100, 0x8, 0x08, 1000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, c.PartnerSpeed);
        KEL_LINK_SETTINGS settings{};
        ASSERT_EQ(KelGetLinkSettings(Handle, &settings), KEL_SUCCESS);
        settings.AutoNegEnabled = 1;
        settings.AutoNegAdvertisedSpeedDuplex = 0x2F;
        settings.LoopbackMode = 0xFFFF;
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        ASSERT_EQ(KelResetLink(Handle, &settings, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LinkSpeedDuplex, c.SpeedDuplex);
        // Link up, speed and duplex not forced.
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegCtrl) & 0x1840, 0x40u);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegFcttv), _KelGemrixGetInterface(Handle)->Hardware.fc.pause_time);

        SetDeviceRegister(c.Bus, 0, RegIcr, 0x4);
        state = {};
        state.Size = sizeof(state);
        ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LinkEstablished, 1);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegTipg) & 0x3FF, c.Gap);
        EXPECT_EQ(PhyPage(c.Bus, 772, 28) & 0x7FF, c.LpiDelay);
        EXPECT_EQ((PhyPage(c.Bus, 770, 17) & (1u << 9)) != 0, c.GigabitPm);
        if (c.PointerGap != 0) {
            EXPECT_EQ(PhyPage(c.Bus, 776, 20) & (c.PointerGap == 0xC023 ? 0xFFFF : 0x0FFC), c.PointerGap);
        }
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegFextnvm4) & 0x7, 0x7u);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_chipset_link_test
