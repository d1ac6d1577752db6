// The first generation (pavek) on a simulated adapter: its set-up, the NL PHY in front of
// the cage with the module read through the PHY's own I2C master, the link through the
// link-mode register and the NL PHY, the physical layer by device, the reset that keeps
// the first reset's link mode, the older VLAN and pool registers, packet buffers and
// flow control.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_fc.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_pavek.h"
#include "adapters/module3/tolva_phy.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pavek_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromInit = 0x20000000;
constexpr uint32_t Autoc = 0x042A0;
constexpr uint32_t SwFwSync = 0x10160;

class TolvaPavekTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        Open(0x10C6);
    }
    // The one-port adapter of the mixed host made a pavek of a device ID.
    void Open(uint16_t DeviceId)
    {
        StopHost();
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PemraBus) {
                    function.DeviceId = DeviceId;
                }
            }
        });
        ASSERT_EQ(Initialize(PemraBus, 0, EepromInit), KEL_SUCCESS);
    }
    sim::SimFunction& Port() { return const_cast<sim::SimFunction&>(Device(PemraBus)); }
};

TEST_F(TolvaPavekTest, SetUpAndTheModuleBehindTheNlPhy)
{
    EXPECT_EQ(Hw()->mac.type, tolva_mac_pavek);
    EXPECT_EQ(Hw()->mac.ops.reset_hw, tolva_reset_hw_pavek);
    EXPECT_EQ(Hw()->mac.ops.check_link, tolva_check_mac_link_pavek);
    EXPECT_EQ(Hw()->mac.ops.set_vlvf, nullptr);
    EXPECT_EQ(Hw()->mac.num_rar_entries, 16u);
    EXPECT_EQ(Hw()->mac.max_tx_queues, 32u);
    EXPECT_EQ(Hw()->mac.max_rx_queues, 64u);
    // The bring-up's PHY set-up found the NL PHY and, through it, the module.
    EXPECT_EQ(Hw()->phy.type, tolva_phy_nl);
    EXPECT_EQ(Hw()->phy.addr, 1u);
    EXPECT_EQ(Hw()->phy.ops.reset, tolva_reset_phy_nl);
    EXPECT_EQ(Hw()->phy.sfp_type, tolva_sfp_type_sr);
    EXPECT_EQ(tolva_get_media_type(Hw()), tolva_media_type_fiber);
    EXPECT_EQ(tolva_get_supported_physical_layer(Hw()), 0x40u);
    uint8_t byte = 0;
    EXPECT_EQ(tolva_read_i2c_eeprom(Hw(), 38, &byte), TOLVA_SUCCESS);
    EXPECT_EQ(byte, 0x1B);
    EXPECT_EQ(DeviceRegister(PemraBus, SwFwSync), 0u);

    // An empty cage: the PHY's I2C master reports the failure.
    Port().Tolva.Module = "absent";
    EXPECT_EQ(tolva_read_i2c_eeprom(Hw(), 0, &byte), TOLVA_ERR_SFP_NOT_PRESENT);
    EXPECT_EQ(tolva_identify_sfp_module_generic(Hw()), TOLVA_ERR_SFP_NOT_PRESENT);
    EXPECT_EQ(Hw()->phy.sfp_type, tolva_sfp_type_not_present);
    EXPECT_EQ(Hw()->phy.type, tolva_phy_nl);  // the NL PHY stays known
    EXPECT_EQ(DeviceRegister(PemraBus, SwFwSync), 0u);
    // A module of another maker is taken without a vendor check; a cable as such.
    for (const char* kind : {"unsupported", "da_passive"}) {
        SCOPED_TRACE(kind);
        Port().Tolva.Module = kind;
        EXPECT_EQ(tolva_identify_sfp_module_generic(Hw()), TOLVA_SUCCESS);
    }
    EXPECT_EQ(Hw()->phy.sfp_type, tolva_sfp_type_da_cu);
}

TEST_F(TolvaPavekTest, LinkThroughTheNlPhy)
{
    struct Case {
        const char* Name;
        bool Up;
        uint32_t Mbps;
        bool LinkUp;
        uint32_t Speed;
    };
    const Case cases[] = {
        {"10 Gb/s", true, 0, true, TOLVA_LINK_SPEED_10GB_FULL},
        {"1 Gb/s", true, 1000, true, TOLVA_LINK_SPEED_1GB_FULL},
        {"down: the speed untouched", false, 0, false, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Port().LinkUp = c.Up;
        Port().Tolva.LinkSpeed = c.Mbps;
        for (bool wait : {false, true}) {
            uint32_t speed = 0x1234;
            bool up = !c.LinkUp;
            EXPECT_EQ(tolva_check_link(Hw(), &speed, &up, wait), TOLVA_SUCCESS);
            EXPECT_EQ(up, c.LinkUp);
            EXPECT_EQ(speed, c.Speed);
        }
    }
}

TEST_F(TolvaPavekTest, LinkModes)
{
    struct Case {
        uint32_t LinkMode;
        int32_t Status;
        uint32_t Speed;
        bool Autoneg;
        uint64_t Layer;  // on the CX4 device
    };
    const Case cases[] = {
        {0x0000, TOLVA_SUCCESS, 0x20, false, 0x400},     {0x0200, TOLVA_SUCCESS, 0x20, false, 0x200},
        {0x2000, TOLVA_SUCCESS, 0x80, false, 0},         {0x2100, TOLVA_SUCCESS, 0x80, false, 0x100},
        {0x4000, TOLVA_SUCCESS, 0x20, true, 0x400},      {0x8000, TOLVA_SUCCESS, 0, true, 0},
        {0xC000C000, TOLVA_SUCCESS, 0xA0, true, 0x280},  {0x6000, TOLVA_ERR_LINK_SETUP, 0, false, 0},
    };
    Open(0x10DD);
    EXPECT_EQ(tolva_get_media_type(Hw()), tolva_media_type_cx4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.LinkMode);
        SetDeviceRegister(PemraBus, Autoc, c.LinkMode);
        Hw()->mac.orig_link_settings_stored = 0;
        uint32_t speed = 0;
        bool autoneg = false;
        EXPECT_EQ(tolva_get_link_capabilities(Hw(), &speed, &autoneg), c.Status);
        if (c.Status == TOLVA_SUCCESS) {
            EXPECT_EQ(speed, c.Speed);
            EXPECT_EQ(autoneg, c.Autoneg);
        }
        EXPECT_EQ(tolva_get_supported_physical_layer(Hw()), c.Layer);
    }
    // KX4/KX: the offered speeds rebuilt from the request, and the autonegotiation restarted.
    SetDeviceRegister(PemraBus, Autoc, 0xC000C000);
    EXPECT_EQ(tolva_setup_link(Hw(), TOLVA_LINK_SPEED_1GB_FULL, true), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceRegister(PemraBus, Autoc), 0x4000D000u);
    SetDeviceRegister(PemraBus, Autoc, 0x2000);
    EXPECT_EQ(tolva_setup_link(Hw(), TOLVA_LINK_SPEED_1GB_FULL, false), TOLVA_ERR_LINK_SETUP);
    EXPECT_EQ(DeviceRegister(PemraBus, Autoc), 0x2000u);
}

TEST_F(TolvaPavekTest, ResetKeepsTheFirstLinkMode)
{
    const uint64_t resets = Counter("tolva.resets.device");
    EXPECT_EQ(tolva_reset_hw(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Counter("tolva.resets.device"), resets + 1);
    EXPECT_EQ(Hw()->mac.orig_link_settings_stored, 1);
    EXPECT_EQ(Hw()->mac.orig_autoc, 0x2000u);
    Hw()->mac.orig_autoc = 0x4000;
    EXPECT_EQ(tolva_reset_hw(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Counter("tolva.resets.device"), resets + 2);
    EXPECT_EQ(DeviceRegister(PemraBus, Autoc), 0x4000u);
    EXPECT_EQ(DeviceRegister(PemraBus, SwFwSync), 0u);
}

TEST_F(TolvaPavekTest, VlanPoolsAndPacketBuffers)
{
    EXPECT_EQ(tolva_set_vfta(Hw(), 4095, 3, true, false), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x0A9FC) >> 28, 3u);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x0A1FC) >> 31, 1u);
    EXPECT_EQ(tolva_set_vfta(Hw(), 4095, 3, false, false), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x0A1FC) >> 31, 0u);
    EXPECT_EQ(tolva_set_vfta(Hw(), 4096, 3, true, false), TOLVA_ERR_PARAM);
    EXPECT_EQ(tolva_clear_vfta(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x0A9FC), 0u);

    EXPECT_EQ(tolva_set_covlu(Hw(), 3, 0x15), TOLVA_SUCCESS);
    EXPECT_EQ((DeviceRegister(PemraBus, 0x05404 + 24) >> 18) & 0xF, 5u);
    EXPECT_EQ(tolva_clear_covlu(Hw(), 3, 0), TOLVA_SUCCESS);
    EXPECT_EQ((DeviceRegister(PemraBus, 0x05404 + 24) >> 18) & 0xF, 0u);
    EXPECT_EQ(tolva_set_covlu(Hw(), 16, 1), TOLVA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(tolva_clear_covlu(Hw(), 16, 1), TOLVA_ERR_INVALID_ARGUMENT);

    SetDeviceRegister(PemraBus, 0x03C00, 0x400);
    tolva_set_rxpba_pavek(Hw(), 0, 0, 1);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x03C00), 0x400u);
    tolva_set_rxpba_pavek(Hw(), 8, 0, 1);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x03C00), 0x14000u);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x03C1C), 0xC000u);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x0CC1C), 0xA000u);
    tolva_set_rxpba_pavek(Hw(), 8, 0, 0);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x03C00), 0x10000u);
}

// At 1 Gb/s the MAC drops received pause: full becomes transmit only.
TEST_F(TolvaPavekTest, FlowControlAtOneGigabit)
{
    Port().Tolva.LinkSpeed = 1000;
    tolva_fc_info& fc = Hw()->fc;
    fc.disable_fc_autoneg = 1;
    fc.pause_time = 0x100;
    fc.requested_mode = tolva_fc_full;
    fc.current_mode = tolva_fc_full;
    fc.high_water[1] = 40;
    fc.low_water[1] = 30;
    EXPECT_EQ(tolva_fc_enable(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(fc.current_mode, tolva_fc_tx_pause);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x05080) & 0xE000, 0x2000u);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x03D00) & 0x18, 0x8u);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x03228), 30u << 10 | 0x80000000);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x03268), 40u << 10 | 0x80000000);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x03220), 0u);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x032A0), 0x80u);
    fc.pause_time = 0;
    EXPECT_EQ(tolva_fc_enable(Hw()), TOLVA_ERR_INVALID_LINK_SETTINGS);
}

// The mixed host's own pavek: two ports of one adapter behind SFP cages, reached as a
// caller reaches them; both share the adapter's EEPROM, and each port's link follows its
// own state and speed.
class TolvaMixedPavekTest : public TolvaSimTest {
protected:
    static constexpr uint8_t PavekBus = 0x20;
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
    }
};

TEST_F(TolvaMixedPavekTest, BothPortsComeUpWithTheirOwnLink)
{
    struct Case {
        uint8_t Function;
        bool Up;
        uint32_t Mbps;
        uint8_t Established;
        uint32_t Speed;
    };
    const Case cases[] = {{0, true, 0, 1, 0x80}, {1, true, 1000, 1, 0x20}, {1, false, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Function) + (c.Up ? " up " : " down ") + std::to_string(c.Mbps));
        ASSERT_EQ(Initialize(PavekBus, c.Function, EepromInit), KEL_SUCCESS);
        EXPECT_EQ(Handle->MacType, KEL_TOLVA_MAC_PAVEK);
        EXPECT_EQ(KelGetMediaType(Handle), 1u);
        EXPECT_EQ(KelGetSfpType(Handle), 1u);
        auto& port = const_cast<sim::SimFunction&>(Device(PavekBus, c.Function));
        port.LinkUp = c.Up;
        port.Tolva.LinkSpeed = c.Mbps;
        KEL_LINK_STATE state{};
        EXPECT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LinkEstablished, c.Established);
        EXPECT_EQ(state.LinkSpeedDuplex, c.Speed);
    }
    // A word written through one port is read through the other.
    OpenWithEeprom(PavekBus, 0, EepromInit);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x200, 0x5A5A), KEL_SUCCESS);
    OpenWithEeprom(PavekBus, 1, EepromInit);
    uint16_t word = 0;
    ASSERT_EQ(KelReadEeprom16(Handle, 0x200, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x5A5A);
    EXPECT_EQ(DeviceRegister(PavekBus, SwFwSync), 0u);
}

}  // namespace
}  // namespace tolva_pavek_test
