// The link of an opened pavil on its simulated link: the link status with the module
// presence check, the LEDs, the link-mode capabilities and the SFI speed switch, the
// dual-speed fiber set-up with its fall-back, rate selects, the physical layer by link
// mode, the Crendal fall-back and the reset that restores the link-mode registers.
#include <gtest/gtest.h>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_phy.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_link_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromInit = 0x20000000;
constexpr uint32_t Autoc = 0x042A0;
constexpr uint32_t Autoc2 = 0x042A8;
constexpr uint32_t Sdp = 0x00020;
constexpr uint32_t LedControl = 0x00200;
constexpr uint32_t SwFwSync = 0x10160;

class TolvaLinkTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(PavilBus, 0, EepromInit), KEL_SUCCESS);
        Hw()->phy.phy_semaphore_mask = 0x2;
    }
    sim::SimFunction& Port() { return const_cast<sim::SimFunction&>(Device(PavilBus)); }
    void LinkMode(uint32_t Value, uint32_t Value2)
    {
        SetDeviceRegister(PavilBus, Autoc, Value);
        SetDeviceRegister(PavilBus, Autoc2, Value2);
        Hw()->mac.orig_link_settings_stored = 0;
    }
};

TEST_F(TolvaLinkTest, LinkStatusFollowsTheSimulatedLink)
{
    EXPECT_EQ(Hw()->mac.ops.check_link, tolva_check_mac_link_generic);
    struct Case {
        const char* Name;
        bool Up;
        uint32_t Mbps;
        const char* Module;
        uint32_t LinkMode;
        bool Presence;
        bool LinkUp;
        uint32_t Speed;
    };
    const Case cases[] = {
        {"10 Gb/s", true, 0, "", 0x6000, true, true, TOLVA_LINK_SPEED_10GB_FULL},
        {"a 1 Gb/s link mode", true, 0, "", 0x4000, true, true, TOLVA_LINK_SPEED_1GB_FULL},
        {"1 Gb/s partner", true, 1000, "", 0x6000, false, true, TOLVA_LINK_SPEED_1GB_FULL},
        {"100 Mb/s", true, 100, "", 0x6000, false, true, TOLVA_LINK_SPEED_100_FULL},
        {"down", false, 0, "", 0x6000, true, false, 0},
        {"no module, presence checked", true, 0, "absent", 0x6000, true, false, 0},
        {"no module, no presence pin: the link is down too", true, 0, "absent", 0x6000, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Port().LinkUp = c.Up;
        Port().Tolva.LinkSpeed = c.Mbps;
        Port().Tolva.Module = c.Module;
        SetDeviceRegister(PavilBus, Autoc, c.LinkMode);
        Hw()->sfp_presence_check = c.Presence ? 1 : 0;
        for (bool wait : {false, true}) {
            uint32_t speed = 0xFFFF;
            bool up = !c.LinkUp;
            EXPECT_EQ(tolva_check_link(Hw(), &speed, &up, wait), TOLVA_SUCCESS);
            EXPECT_EQ(up, c.LinkUp);
            EXPECT_EQ(speed, c.Speed);
        }
    }
}

TEST_F(TolvaLinkTest, Leds)
{
    EXPECT_EQ(tolva_led_on(Hw(), 1), TOLVA_SUCCESS);
    EXPECT_EQ((DeviceRegister(PavilBus, LedControl) >> 8) & 0xF, 0xEu);
    EXPECT_EQ(tolva_led_off(Hw(), 1), TOLVA_SUCCESS);
    EXPECT_EQ((DeviceRegister(PavilBus, LedControl) >> 8) & 0xF, 0xFu);
    const uint32_t before = DeviceRegister(PavilBus, Autoc);
    for (auto slot : {tolva_led_on, tolva_led_off, tolva_blink_led_start, tolva_blink_led_stop}) {
        EXPECT_EQ(slot(Hw(), 4), TOLVA_ERR_PARAM);
    }
    EXPECT_EQ(DeviceRegister(PavilBus, Autoc), before);

    // Blinking without a partner forces the link up; stopping gives it back.
    Port().LinkUp = false;
    EXPECT_EQ(tolva_blink_led_start(Hw(), 2), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, Autoc) & 0x1, 0x1u);
    EXPECT_EQ((DeviceRegister(PavilBus, LedControl) >> 16) & 0xFF, 0x80u);
    EXPECT_EQ(tolva_blink_led_stop(Hw(), 2), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, Autoc) & 0x1, 0u);
    EXPECT_EQ((DeviceRegister(PavilBus, LedControl) >> 16) & 0xFF, 0x04u);

    SetDeviceRegister(PavilBus, LedControl, 0x0F04000F);
    EXPECT_EQ(tolva_init_led_link_act_generic(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Hw()->mac.led_link_act, 2);
    SetDeviceRegister(PavilBus, LedControl, 0x0F0F040F);
    EXPECT_EQ(tolva_init_led_link_act_generic(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Hw()->mac.led_link_act, 1);
    SetDeviceRegister(PavilBus, LedControl, 0);
    EXPECT_EQ(tolva_init_led_link_act_generic(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Hw()->mac.led_link_act, 2);
}

TEST_F(TolvaLinkTest, CapabilitiesByLinkMode)
{
    struct Case {
        uint32_t LinkMode;
        uint32_t SfpType;
        bool Multispeed;
        uint32_t Speed;
        bool Autoneg;
    };
    const Case cases[] = {
        {0x0000, 0xFFFF, false, 0x20, false},       {0x2000, 0xFFFF, false, 0x80, false},
        {0x4000, 0xFFFF, false, 0x20, true},        {0x6000, 0xFFFF, false, 0x80, false},
        {0x0001C000, 0xFFFF, false, 0x80, true},    {0x4000C000, 0xFFFF, false, 0x20, true},
        {0xC000C000, 0xFFFF, false, 0xA0, true},    {0x4000E000, 0xFFFF, false, 0x28, true},
        {0xA000, 0xFFFF, false, 0x28, false},       {0x6000, 0xFFFF, true, 0xA0, true},
        {0x6000, 9, false, 0x20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.LinkMode);
        LinkMode(c.LinkMode, 0);
        Hw()->phy.sfp_type = c.SfpType;
        Hw()->phy.multispeed_fiber = c.Multispeed ? 1 : 0;
        Hw()->phy.media_type = tolva_media_type_fiber;
        uint32_t speed = 0;
        bool autoneg = !c.Autoneg;
        EXPECT_EQ(tolva_get_link_capabilities(Hw(), &speed, &autoneg), TOLVA_SUCCESS);
        EXPECT_EQ(speed, c.Speed);
        EXPECT_EQ(autoneg, c.Autoneg);
    }
}

// On an SFI port the link-mode select moves between 10 Gb/s serial and 1 Gb/s.
TEST_F(TolvaLinkTest, SfiSpeedSwitch)
{
    Hw()->phy.sfp_type = 0xFFFF;
    Hw()->phy.media_type = tolva_media_type_fiber;
    LinkMode(0x6000, 0x20000);
    Hw()->phy.multispeed_fiber = 0;
    EXPECT_EQ(tolva_setup_mac_link_pavil(Hw(), TOLVA_LINK_SPEED_1GB_FULL, false), TOLVA_ERR_LINK_SETUP);
    EXPECT_EQ(DeviceRegister(PavilBus, Autoc), 0x6000u);

    Hw()->phy.multispeed_fiber = 1;
    EXPECT_EQ(tolva_setup_mac_link_pavil(Hw(), TOLVA_LINK_SPEED_1GB_FULL, false), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, Autoc) & 0xE000, 0x4000u);
    uint32_t speed = 0;
    bool up = false;
    EXPECT_EQ(tolva_check_link(Hw(), &speed, &up, false), TOLVA_SUCCESS);
    EXPECT_EQ(speed, TOLVA_LINK_SPEED_1GB_FULL);
    EXPECT_EQ(tolva_setup_mac_link_pavil(Hw(), TOLVA_LINK_SPEED_10GB_FULL, false), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, Autoc) & 0xE000, 0x6000u);
    // The pipeline restarted with the restart bit left set.
    EXPECT_EQ(DeviceRegister(PavilBus, Autoc) & 0x1000, 0x1000u);
    EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);
}

TEST_F(TolvaLinkTest, MultispeedFiberTriesTenGigabitFirst)
{
    // The module (dual-rate SR/SX) makes the port multispeed and picks the link functions.
    ASSERT_EQ(tolva_init_phy_ops_pavil(Hw()), TOLVA_SUCCESS);
    ASSERT_EQ(Hw()->phy.multispeed_fiber, 1);
    EXPECT_EQ(Hw()->mac.ops.setup_link, tolva_setup_mac_link_multispeed_fiber);
    EXPECT_EQ(Hw()->mac.ops.set_rate_select_speed, tolva_set_hard_rate_select_speed);
    EXPECT_EQ(Hw()->phy.ops.reset, nullptr);
    Hw()->phy.media_type = tolva_media_type_fiber;
    for (bool partner : {true, false}) {
        SCOPED_TRACE(partner);
        Port().LinkUp = partner;
        LinkMode(0x4000, 0x20000);
        Hw()->mac.autotry_restart = 1;
        Hw()->phy.autoneg_advertised = 0;
        EXPECT_EQ(tolva_setup_link(Hw(), 0xA0, false), TOLVA_SUCCESS);
        EXPECT_EQ(Hw()->phy.autoneg_advertised, 0xA0u);
        // Either way the port ends at 10 Gb/s: up there, or tried again after 1 Gb/s.
        EXPECT_EQ(DeviceRegister(PavilBus, Autoc) & 0xE000, 0x6000u);
        EXPECT_EQ(DeviceRegister(PavilBus, Sdp) & 0x2028, 0x2020u);  // rate 10G, laser on
        EXPECT_EQ(Hw()->mac.autotry_restart, 0);
    }
    // Rate selects: the hard one on the pins, the soft one in the module's control bytes.
    tolva_set_rate_select_speed(Hw(), TOLVA_LINK_SPEED_1GB_FULL);
    EXPECT_EQ(DeviceRegister(PavilBus, Sdp) & 0x2020, 0x2000u);
    tolva_set_rate_select_speed(Hw(), TOLVA_LINK_SPEED_100_FULL);
    EXPECT_EQ(DeviceRegister(PavilBus, Sdp) & 0x2020, 0x2000u);
    tolva_set_soft_rate_select_speed(Hw(), TOLVA_LINK_SPEED_10GB_FULL);
    uint8_t rs0 = 0;
    uint8_t rs1 = 0;
    EXPECT_EQ(tolva_read_i2c_byte(Hw(), 110, 0xA2, &rs0), TOLVA_SUCCESS);
    EXPECT_EQ(tolva_read_i2c_byte(Hw(), 118, 0xA2, &rs1), TOLVA_SUCCESS);
    EXPECT_EQ(rs0 & rs1 & 0x8, 0x8);
    EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);
}

TEST_F(TolvaLinkTest, PhysicalLayerByLinkMode)
{
    struct Case {
        uint32_t LinkMode, LinkMode2;
        uint64_t Layer;
    };
    const Case cases[] = {
        {0x2100, 0, 0x100},      {0x2080, 0, 0x80},   {0x2000, 0, 0x1000},      {0x6000, 0, 0x800},
        {0x6000, 0x20000, 0x40}, {0xC001C000, 0, 0xA80}, {0xA000, 0, 0},       {0x0200, 0, 0x600},
        {0x4000, 0x20000, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.LinkMode);
        LinkMode(c.LinkMode, c.LinkMode2);
        EXPECT_EQ(tolva_get_supported_physical_layer(Hw()), c.Layer);
    }
    // A copper PHY answers from its extended abilities.
    Knobs(PavilBus).Phy = "tn";
    Hw()->phy.type = tolva_phy_unknown;
    Hw()->phy.id = 0;
    EXPECT_EQ(tolva_get_supported_physical_layer(Hw()), 0x7u);
    EXPECT_EQ(tolva_get_media_type(Hw()), tolva_media_type_copper);
}

TEST_F(TolvaLinkTest, CrendalRetriesWithoutKr)
{
    Hw()->device_id = 0x10F8;  // a backplane
    Hw()->phy.sfp_type = 0xFFFF;
    Hw()->phy.multispeed_fiber = 0;
    Hw()->phy.crendal = 0;
    tolva_init_mac_link_ops_pavil(Hw());
    ASSERT_EQ(Hw()->mac.ops.setup_link, tolva_setup_mac_link_crendal);
    constexpr uint32_t Backplane = 0xC001C000;  // KX4, KX and KR offered
    for (bool partner : {true, false}) {
        SCOPED_TRACE(partner);
        Port().LinkUp = partner;
        LinkMode(Backplane, 0);
        Hw()->mac.orig_autoc = Backplane;  // the first reset's
        Hw()->mac.orig_link_settings_stored = 1;
        EXPECT_EQ(tolva_setup_link(Hw(), 0xA0, false), TOLVA_SUCCESS);
        EXPECT_EQ(Hw()->phy.autoneg_advertised, 0xA0u);
        EXPECT_EQ(Hw()->phy.crendal_active, 0);
        EXPECT_EQ(DeviceRegister(PavilBus, Autoc) & 0xC0010000, 0xC0010000u);
    }
    Hw()->device_id = 0x10FB;
}

// The reset takes the link-mode registers of the first reset as the port's own, and gives
// them back after every later one; the reset kind follows the link.
TEST_F(TolvaLinkTest, ResetRestoresTheLinkMode)
{
    EXPECT_EQ(Hw()->mac.ops.reset_hw, tolva_reset_hw_pavil);
    Hw()->force_full_reset = 0;
    // The NVM left the link disabled: no link, so a link reset, and the link enabled after it.
    SetDeviceRegister(PavilBus, Autoc2, 0x20000 | 0x50000000);
    const uint64_t deviceResets = Counter("tolva.resets.device");
    const uint64_t linkResets = Counter("tolva.resets.link");
    EXPECT_EQ(tolva_reset_hw(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Counter("tolva.resets.link"), linkResets + 1);
    EXPECT_EQ(DeviceRegister(PavilBus, Autoc2), 0x20000u);
    EXPECT_EQ(Hw()->mac.orig_link_settings_stored, 1);
    EXPECT_EQ(Hw()->mac.orig_autoc, 0x6000u);
    EXPECT_EQ(Hw()->mac.orig_autoc2, 0x20000u);
    EXPECT_EQ(Hw()->phy.type, tolva_phy_sfp_korva);
    EXPECT_EQ(Hw()->phy.sfp_setup_needed, 0);

    // The port's chosen mode comes back after the device reset loads the NVM's.
    Hw()->mac.orig_autoc = 0x4000;
    Hw()->mac.orig_autoc2 = 0x20000;
    EXPECT_EQ(tolva_reset_hw(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Counter("tolva.resets.device"), deviceResets + 1);
    EXPECT_EQ(DeviceRegister(PavilBus, Autoc) & 0xEFFF, 0x4000u);
    // Without a link, a link reset again.
    Port().LinkUp = false;
    EXPECT_EQ(tolva_reset_hw(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Counter("tolva.resets.link"), linkResets + 2);
    EXPECT_EQ(Counter("tolva.resets.device"), deviceResets + 1);
    // A full reset asked for resets the link only, whatever the link.
    Port().LinkUp = true;
    Hw()->force_full_reset = 1;
    EXPECT_EQ(tolva_reset_hw(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Counter("tolva.resets.link"), linkResets + 3);
    EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);
}

}  // namespace
}  // namespace tolva_link_test
