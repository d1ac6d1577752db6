// Module 0's loopback modes on the simulated copper boards of the mixed host, through
// KelResetLink: each mode a family offers entered by its script (the MAC's receive
// control, the chipset interconnect, the PHY's control register and the forced MAC speed
// as the simulated device keeps them), recorded and reported by the link state, then left
// with mode 0; the modes and speeds a port cannot take refused.
#include <gtest/gtest.h>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_link_fixture.h"

namespace gemrix_loopback_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t ChipsetBus = 0x19;
constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr KEL_STATUS NoLink = 0xC86A2008;
constexpr KEL_STATUS Refused = 0xC86A2001;
constexpr uint32_t RegCtrl = 0x0000;
constexpr uint32_t RegCtrlExt = 0x0018;
constexpr uint32_t RegRctl = 0x0100;
constexpr uint32_t Ctrl1000Forced = 0x1A01;
constexpr uint32_t CtrlSpeedAndForce = 0x1B01;
constexpr uint32_t CtrlLinkBits = 0x1BC1;

class GemrixLoopbackTest : public GemrixLinkHostTest {
protected:
    void Open(uint8_t Bus, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartBoard(Bus, Knobs);
        ASSERT_EQ(Initialize(Bus, 0, LinkInit), KEL_SUCCESS);
    }
};

// Every mode each family offers: the reset's status, the mode the link state reports, the
// receive control's loopback bits, PHY register 0 and device control as the script leaves
// them; then mode 0 leaves it, with the link negotiated again.
TEST_F(GemrixLoopbackTest, EachModeIsEnteredReportedAndLeft)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint32_t Mode;
        uint32_t Forced;
        bool Unplugged;
        KEL_STATUS Status;
        uint32_t Reported;
        uint32_t Rctl;  // bits 6-7
        uint16_t PhyMask;
        uint16_t PhyControl;
        uint32_t CtrlMask;
        uint32_t Ctrl;
        uint32_t SpeedDuplex;  // of the looped link, as the MAC has it
    };
    constexpr Case cases[] = {
        {"fetru MAC", FetruBus, 1, 0, false, KEL_SUCCESS, 1, 1, 0, 0, CtrlLinkBits, 0x1A41, 0x20},
        {"fetru MAC without link sets ILOS", FetruBus, 1, 0, true, NoLink, 1, 1, 0, 0, CtrlLinkBits, 0x1AC1, 0x20},
        {"fespo MAC stops the PHY negotiating", FespoBus, 1, 0, false, KEL_SUCCESS, 1, 1, 0x1000, 0, CtrlLinkBits,
         0x1A41, 0x20},
        {"chipset MAC in the interconnect", ChipsetBus, 1, 0, false, KEL_SUCCESS, 1, 0, 0, 0, 0x1A41, 0x1A41, 0x20},
        {"fetru PHY 1000", FetruBus, 2, 0x20, true, KEL_SUCCESS, 2, 0, 0xFFFF, 0x4140, CtrlSpeedAndForce,
         Ctrl1000Forced, 0x20},
        {"fetru PHY 100 half runs at 1000", FetruBus, 2, 0x4, false, KEL_SUCCESS, 2, 0, 0xFFFF, 0x4140,
         CtrlSpeedAndForce, Ctrl1000Forced, 0x20},
        {"kavro PHY 100", KavroBus, 2, 0x8, false, KEL_SUCCESS, 2, 0, 0xFFFF, 0x6100, CtrlSpeedAndForce, 0x1901, 0x8},
        {"fespo PHY 10", FespoBus, 2, 0x2, true, KEL_SUCCESS, 2, 0, 0xFFFF, 0x4100, CtrlSpeedAndForce, 0x1801, 0x2},
        {"fespo PHY 1000", FespoBus, 2, 0x20, false, KEL_SUCCESS, 2, 0, 0xFFFF, 0x4140, CtrlSpeedAndForce,
         Ctrl1000Forced, 0x20},
        {"jarko PHY 10", JarkoBus, 2, 0x2, false, KEL_SUCCESS, 2, 0, 0xFFFF, 0x4100, CtrlSpeedAndForce, 0x1801, 0x2},
        {"jarko PHY 1000", JarkoBus, 2, 0x20, true, KEL_SUCCESS, 2, 0, 0xFFFF, 0x4140, CtrlSpeedAndForce,
         Ctrl1000Forced, 0x20},
        {"jesko PHY 100 half runs at 2500", JeskoBus, 2, 0x4, false, KEL_SUCCESS, 2, 0, 0xFFFF, 0x6140, 0x0800, 0,
         0x20},
        {"jesko PHY 100", JeskoBus, 2, 0x8, true, KEL_SUCCESS, 2, 0, 0xFFFF, 0x6100, 0x0800, 0, 0x8},
        {"chipset PHY 1000", ChipsetBus, 2, 0x20, false, KEL_SUCCESS, 2, 0, 0xFFFF, 0x4140, 0, 0, 0x20},
        {"transceiver on copper", FetruBus, 3, 0, false, Refused, 0, 0, 0, 0, 0, 0, 0x20},
        {"fetru external 1000", FetruBus, 4, 0x20, false, KEL_SUCCESS, 4, 0, 0x5000, 0x1000, 0, 0, 0x20},
        {"fetru external 10 forced", FetruBus, 4, 0x2, false, KEL_SUCCESS, 4, 0, 0xFFFF, 0x0100, 0x1B41, 0x1841, 0x2},
        {"fespo external 100 forced", FespoBus, 4, 0x8, false, KEL_SUCCESS, 4, 0, 0xFFFF, 0x2100, 0x1B41, 0x1941, 0x8},
        {"jarko external 1000", JarkoBus, 4, 0x20, false, KEL_SUCCESS, 4, 0, 0x5000, 0x1000, 0, 0, 0x20},
        {"jesko external 2500", JeskoBus, 4, 0x400, false, KEL_SUCCESS, 4, 0, 0x5200, 0x1000, 0, 0, 0x20},
        {"external at 10 half refused", FetruBus, 4, 0x1, false, Refused, 0, 0, 0, 0, 0, 0, 0x20},
        {"no mPHY on fetru", FetruBus, 5, 0, false, Refused, 0, 0, 0, 0, 0, 0, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, [&](sim::SimNicFaults& Faults) { Faults.CableUnplugged = c.Unplugged; });
        KEL_LINK_STATE state{};
        KEL_LINK_SETTINGS used{};
        EXPECT_EQ(ResetLink(c.Mode, c.Forced, &state, &used), c.Status);
        EXPECT_EQ(state.LoopbackMode, c.Reported);
        EXPECT_EQ(used.LoopbackMode, c.Mode);
        if (c.Reported != 0) {
            EXPECT_EQ(state.LinkSpeedDuplex, c.SpeedDuplex);
        }
        EXPECT_EQ(State().LoopbackMode, c.Reported);
        EXPECT_EQ((DeviceRegister(c.Bus, 0, RegRctl) >> 6) & 0x3, c.Rctl);
        EXPECT_EQ(Phy(0) & c.PhyMask, c.PhyControl);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegCtrl) & c.CtrlMask, c.Ctrl);

        // Mode 0 takes the port out of the loopback (the chipset's interconnect too), and the
        // link set-up negotiates again.
        EXPECT_EQ(ResetLink(0, 0, &state), c.Unplugged ? NoLink : KEL_SUCCESS);
        EXPECT_EQ(State().LoopbackMode, 0u);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegRctl) & 0xC0, 0u);
        EXPECT_EQ(Phy(0) & 0x4000, 0);
        Restart();
    }
}

// A mode outside 0-5 is refused, recorded as none and written back into the settings as 0.
TEST_F(GemrixLoopbackTest, InvalidModeIsRefusedAndCleared)
{
    Open(FetruBus);
    KEL_LINK_STATE state{};
    KEL_LINK_SETTINGS used{};
    ASSERT_EQ(ResetLink(1, 0, &state), KEL_SUCCESS);
    EXPECT_EQ(ResetLink(6, 0, &state, &used), Refused);
    EXPECT_EQ(used.LoopbackMode, 0u);
    EXPECT_EQ(_KelGemrixGetInterface(Handle)->LoopbackMode, 0u);
}

// The chipset LAN's MAC loopback is made in the interconnect (its in-band register shows
// it; receive control keeps no loopback bits), and the adapter reset forgets the recorded
// mode of an external loopback.
TEST_F(GemrixLoopbackTest, InterconnectLoopbackAndAdapterResetForgetsTheMode)
{
    Open(ChipsetBus);
    KEL_LINK_STATE state{};
    ASSERT_EQ(ResetLink(1, 0, &state), KEL_SUCCESS);
    EXPECT_EQ(Interconnect(ChipsetBus, 3), 0x1000);
    EXPECT_EQ(Interconnect(ChipsetBus, 2), 0x05CC);
    EXPECT_EQ(Interconnect(ChipsetBus, 31), 0x2590);
    Restart();
    Open(FetruBus);
    ASSERT_EQ(ResetLink(4, 0x20, &state), KEL_SUCCESS);
    EXPECT_EQ(State().LoopbackMode, 4u);
    ASSERT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(State().LoopbackMode, 0u);
}

// Line loopback needs a PHY that has it: none of these copper ports' PHYs does.
TEST_F(GemrixLoopbackTest, LineLoopbackWherePhysLackIt)
{
    for (uint8_t bus : {FespoBus, FetruBus, JarkoBus, JeskoBus}) {
        SCOPED_TRACE(bus);
        Open(bus);
        EXPECT_EQ(KelSetLineLoopback(Handle, true), 0xC86A0003u);
        EXPECT_EQ(KelSetLineLoopback(Handle, false), 0xC86A0003u);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_loopback_test
