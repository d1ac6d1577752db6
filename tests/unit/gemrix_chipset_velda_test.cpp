// The oldest chipset LAN (MAC type 19, its wosk_3 PHY), the older board of bus 0x22
// answering as one: the PHY found by its identifier, and the D0 and D3 low-power link-up
// states the hardware layer offers, with the gigabit downshift pulse and smart speed.
#include <gtest/gtest.h>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_phy_link.h"
#include "adapters/module0/gemra_veldalan_phy.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_link_fixture.h"

namespace gemrix_chipset_velda_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t OlderBus = 0x22;
constexpr uint16_t VeldaDeviceId = 0x10C5;
constexpr uint32_t RegPhyCtrl = 0x0F10;

class GemrixChipsetVeldaTest : public GemrixHostTest {
protected:
    void SetUp() override
    {
        GemrixHostTest::SetUp();
        StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == OlderBus) {
                    function.DeviceId = VeldaDeviceId;
                    function.Gemra.Present = true;
                }
            }
        });
        ASSERT_EQ(Initialize(OlderBus, 0, FullInit | 0x10000000), KEL_SUCCESS);
    }
    gemra_hw& Hw() { return _KelGemrixGetInterface(Handle)->Hardware; }
};

// The port comes up as MAC code 50 with the wosk_3 PHY found at its address and the
// interconnect lock-loss workaround on, which the caller can switch off.
TEST_F(GemrixChipsetVeldaTest, ComesUpWithItsPhy)
{
    EXPECT_EQ(Handle->MacType, 50u);
    EXPECT_EQ(Hw().mac.type, gemra_mac_velda);
    EXPECT_EQ(Hw().phy.type, gemra_phy_wosk_3);
    uint32_t id = 0;
    ASSERT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 0x02A80390u);
    EXPECT_TRUE(gemra_get_trvk_lock_loss_workaround_veldalan(&Hw()));
    gemra_set_trvk_lock_loss_workaround_veldalan(&Hw(), false);
    EXPECT_FALSE(gemra_get_trvk_lock_loss_workaround_veldalan(&Hw()));
}

// D0 and D3 low-power link-up: the PHY control bit of the state, and for the wosk_3 PHY
// its smart-speed bit (register 16 bit 7): cleared on entry, set or cleared on leaving as
// the smart-speed setting says, left alone by default. D3 enters only with the advertised
// speeds it knows.
TEST_F(GemrixChipsetVeldaTest, LowPowerLinkUpStates)
{
    struct Case {
        const char* Name;
        bool D3;
        bool Active;
        uint16_t Advertised;
        uint32_t SmartSpeed;
        uint32_t PhyCtrl;      // the state's bit afterwards (bit 1 D0, bit 2 D3)
        uint16_t SmartBit;     // register 16 bit 7 afterwards, from 1 before
    };
    constexpr uint32_t D0 = 1u << 1;
    constexpr uint32_t D3 = 1u << 2;
    constexpr Case cases[] = {
        {"D0 on", false, true, 0x2F, gemra_smart_speed_default, D0, 0},
        {"D0 off, smart speed on", false, false, 0x2F, gemra_smart_speed_on, 0, 0x80},
        {"D0 off, smart speed off", false, false, 0x2F, gemra_smart_speed_off, 0, 0},
        {"D0 off, smart speed default", false, false, 0x2F, gemra_smart_speed_default, 0, 0x80},
        {"D3 on, all speeds", true, true, 0x2F, gemra_smart_speed_default, D3, 0},
        {"D3 on, 10 and 100", true, true, 0x0F, gemra_smart_speed_default, D3, 0},
        {"D3 on, other speeds", true, true, 0x0C, gemra_smart_speed_default, 0, 0x80},
        {"D3 off, smart speed off", true, false, 0x2F, gemra_smart_speed_off, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const uint32_t other = c.D3 ? D0 : D3;
        SetDeviceRegister(OlderBus, 0, RegPhyCtrl, c.Active ? other : D0 | D3);
        uint16_t value = 0;
        ASSERT_EQ(KelReadPhyRegister(Handle, 16, &value), KEL_SUCCESS);
        ASSERT_EQ(KelWritePhyRegister(Handle, 16, static_cast<uint16_t>(value | 0x80)), KEL_SUCCESS);
        Hw().phy.autoneg_advertised = c.Advertised;
        Hw().phy.smart_speed = c.SmartSpeed;
        const int32_t status = c.D3 ? gemra_set_d3_lplu_state(&Hw(), c.Active) : gemra_set_d0_lplu_state(&Hw(), c.Active);
        EXPECT_EQ(status, GEMRA_SUCCESS);
        const uint32_t control = DeviceRegister(OlderBus, 0, RegPhyCtrl);
        EXPECT_EQ(control & (c.D3 ? D3 : D0), c.PhyCtrl);
        EXPECT_EQ(control & other, other);  // the other state's bit kept
        ASSERT_EQ(KelReadPhyRegister(Handle, 16, &value), KEL_SUCCESS);
        EXPECT_EQ(value & 0x80, c.SmartBit);
    }
}

}  // namespace

namespace {

using namespace gemrixtest;

// The oldest generations' other PHYs on the older board: velda with the 10/100 yalt PHY
// and velda_c with the jv PHY.
class GemrixChipsetVeldaPhysTest : public GemrixLinkHostTest {
protected:
    void Open(uint16_t DeviceId)
    {
        StartBoardAs(OlderBus, DeviceId);
        ASSERT_EQ(Initialize(OlderBus, 0, FullInit | 0x10000000), KEL_SUCCESS);
    }
    gemra_hw& Hw() { return _KelGemrixGetInterface(Handle)->Hardware; }
};

// D0 and D3 low-power link-up with the yalt and jv PHYs: the yalt PHY's D0 answers success
// and leaves PHY control alone; otherwise the state's bit follows, the other state's bit
// is kept, and register 16 (the wosk_3 PHY's smart speed) is not touched.
TEST_F(GemrixChipsetVeldaPhysTest, LowPowerLinkUpOfYaltAndJv)
{
    constexpr uint32_t D0 = 1u << 1;
    constexpr uint32_t D3 = 1u << 2;
    struct Case {
        const char* Name;
        bool D3;
        bool Active;
        uint32_t Before;  // PHY control before
        uint32_t After;   // its D0 and D3 bits afterwards
    };
    constexpr Case yalt[] = {
        {"D0 on", false, true, D3, D3},
        {"D0 off", false, false, D0 | D3, D0 | D3},
        {"D3 on", true, true, D0, D0 | D3},
        {"D3 off", true, false, D0 | D3, D0},
    };
    constexpr Case jv[] = {
        {"D0 on", false, true, D3, D0 | D3},
        {"D0 off", false, false, D0 | D3, D3},
        {"D3 on", true, true, D0, D0 | D3},
        {"D3 off", true, false, D0 | D3, D0},
    };
    struct Phy {
        const char* Name;
        uint16_t DeviceId;
        gemra_phy_type Type;
        const Case* Cases;
    };
    const Phy phys[] = {{"yalt", 0x10C4, gemra_phy_yalt, yalt}, {"jv", 0x10DE, gemra_phy_jv, jv}};
    for (const Phy& phy : phys) {
        SCOPED_TRACE(phy.Name);
        Open(phy.DeviceId);
        ASSERT_EQ(Hw().phy.type, phy.Type);
        for (size_t i = 0; i < 4; i++) {
            const Case& c = phy.Cases[i];
            SCOPED_TRACE(c.Name);
            SetDeviceRegister(OlderBus, 0, RegPhyCtrl, c.Before);
            uint16_t before = 0;
            ASSERT_EQ(KelReadPhyRegister(Handle, 16, &before), KEL_SUCCESS);
            Hw().phy.autoneg_advertised = 0x0F;
            const int32_t status = c.D3 ? gemra_set_d3_lplu_state(&Hw(), c.Active) : gemra_set_d0_lplu_state(&Hw(), c.Active);
            EXPECT_EQ(status, GEMRA_SUCCESS);
            EXPECT_EQ(DeviceRegister(OlderBus, 0, RegPhyCtrl) & (D0 | D3), c.After);
            uint16_t after = 0;
            ASSERT_EQ(KelReadPhyRegister(Handle, 16, &after), KEL_SUCCESS);
            EXPECT_EQ(after, before);
        }
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_chipset_velda_test
