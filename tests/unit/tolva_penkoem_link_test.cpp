// The embedded Penko variants' link set-up on the simulated boards: KelResetLink over the
// media (KR and KX4 backplanes, SGMII, SFP cages behind the retimer or the internal PHY
// alone, external copper PHYs) with what lands in the internal PHY and the retimer; the
// internal PHY's modes and their refusals; the retimer's reset and the handshake of the
// ports over it; the external copper link.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_penkoem.h"
#include "adapters/module3/tolva_phy.h"
#include "kel/src/kelapi.h"
#include "tests/unit/tolva_penkoem_fixture.h"

namespace tolva_penkoem_link_test {
namespace {

using namespace tolvatest;

constexpr uint32_t Kr = 0;
constexpr uint32_t Kx4 = 2;
constexpr uint32_t LinkControl = 0x420C;
constexpr uint32_t SgmiiControl = 0x42A0;
constexpr uint32_t PmdFlexMask = 0x5054;
constexpr uint32_t Kx4Control = 0x004C;
constexpr uint32_t G10 = TOLVA_LINK_SPEED_10GB_FULL;
constexpr uint32_t G1 = TOLVA_LINK_SPEED_1GB_FULL;
constexpr uint32_t G2_5 = TOLVA_LINK_SPEED_2_5GB_FULL;

KEL_LINK_SETTINGS Autoneg(uint32_t Speeds)
{
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.AutoNegEnabled = 1;
    settings.AutoNegAdvertisedSpeedDuplex = Speeds;
    return settings;
}

KEL_LINK_SETTINGS Forced(uint32_t Speed)
{
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.ForcedSpeedDuplex = Speed;
    return settings;
}

// KelResetLink on each medium: the internal PHY registers it leaves (restart bits read
// clear once taken), the restarts it asked for, and the link speed that follows.
TEST_F(TolvaPenkoEmTest, ResetLinkOverTheMedia)
{
    struct Register {
        uint32_t Target, Offset, Value;
    };
    struct Case {
        const char* Name;
        uint8_t Board, Port;
        uint16_t DeviceId;
        KEL_LINK_SETTINGS Settings;
        KEL_STATUS Status;
        std::vector<Register> Expected;
        uint64_t Restarts;
        uint32_t Link;  // the link state's speed (0: not looked at)
    };
    const Case cases[] = {
        {"KR both speeds", FirstVariantBoard, 0, 0x15A7, Autoneg(G10 | G1), KEL_SUCCESS,
         {{Kr, LinkControl, 0x20050000}}, 1, G10},
        {"KR port 1 forced 1G", FirstVariantBoard, 1, 0x15A7, Forced(G1), KEL_SUCCESS,
         {{Kr, LinkControl + 0x4000, 0x20010000}, {Kr, LinkControl, 0}}, 1, G1},
        {"KR second variant", SecondVariantBoard, 0, 0x15C2, Autoneg(G10), KEL_SUCCESS,
         {{Kr, LinkControl, 0x20040000}, {Kr, PmdFlexMask, 0x48000000}}, 2, G10},
        {"KR unsupported speed", FirstVariantBoard, 0, 0x15A7, Autoneg(G2_5), KEL_INVALID_PARAMETER,
         {{Kr, LinkControl, 0}}, 0, 0},
        {"KX4 both speeds", FirstVariantBoard, 0, 0x15AA, Autoneg(G10 | G1), KEL_SUCCESS,
         {{Kx4, Kx4Control, 0x20030000}}, 1, G10},
        {"KX4 2.5G only", FirstVariantBoard, 0, 0x15AA, Autoneg(G2_5), KEL_SUCCESS, {{Kx4, Kx4Control, 0x40000700}},
         1, G2_5},
        {"SGMII", SecondVariantBoard, 0, 0x15C6, Forced(G1), KEL_SUCCESS,
         {{Kr, LinkControl, 0x3200}, {Kr, SgmiiControl, 0x81000}, {Kr, PmdFlexMask, 0x26000000}}, 2, G1},
        {"SFP first variant", FirstVariantBoard, 0, 0x15AC, Autoneg(G10), KEL_SUCCESS,
         {{Kr, LinkControl, 0x400}, {Kr, 0x4B00, 0x10}, {Kr, 0x5520, 0x8000000E}}, 1, G10},
        {"SFP second variant", SecondVariantBoard, 0, 0x15C4, Autoneg(G10), KEL_SUCCESS,
         {{Kr, PmdFlexMask, 0x30100000}}, 2, G10},
        {"copper first variant", FirstVariantBoard, 0, 0x15AD, Autoneg(G10 | G1), KEL_SUCCESS,
         {{Kr, LinkControl, 0x400}, {Kr, 0x4B00, 0x10}}, 1, 0},
        {"copper second variant", SecondVariantBoard, 0, 0x15C8, Autoneg(G10 | G1), KEL_SUCCESS,
         {{Kr, LinkControl, 0}}, 0, G10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenBoard(c.Board, c.Port, c.DeviceId);
        SetInternalPhy(Kr, 0x4634, 0x18041);
        for (const Register& r : c.Expected) {
            SetInternalPhy(r.Target, r.Offset, 0);  // whatever the bring-up set up
        }
        const uint64_t restarts = Counter("tolva.penkoem.an_restarts");
        KEL_LINK_SETTINGS settings = c.Settings;
        EXPECT_EQ(KelResetLink(Handle, &settings, nullptr), c.Status);
        for (const Register& r : c.Expected) {
            EXPECT_EQ(InternalPhy(r.Target, r.Offset), r.Value) << std::hex << r.Offset;
        }
        EXPECT_EQ(Counter("tolva.penkoem.an_restarts"), restarts + c.Restarts);
        if (c.Link != 0) {
            KEL_LINK_STATE state{};
            state.Size = sizeof(state);
            EXPECT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
            EXPECT_EQ(state.LinkSpeedDuplex, c.Link);
        }
        ExpectSyncFree();
        StopHost();
    }
}

// The first variant's SFP cage behind the retimer: line and host side set up for the
// module (direct attach or optics) and the speed; with the MAC's link in KR mode only the
// line side's mode.
TEST_F(TolvaPenkoEmTest, RetimerSetUpForTheModule)
{
    struct Case {
        const char* Module;
        uint8_t Port;
        uint32_t MngIfSel;
        uint32_t Speed;
        uint16_t LineSpeed, LineMode, HostSpeed, HostMode;
    };
    const Case cases[] = {
        {"sr_sx", 0, 0, G10, 0, 0x9, 0, 0x9},
        {"da_passive", 1, 0, G10, 0, 0x9, 0, 0x5},
        {"sr_sx", 0, 0, G1, 0, 0x9, 0x8000, 0x9},
        {"da_passive", 0, 0x01000000, G10, 0x7777, 0x5, 0x7777, 0x7777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Module << " port " << int{c.Port} << " " << c.Speed);
        OpenBoard(FirstVariantBoard, c.Port, 0, [&](sim::SimFunction& F) { F.Tolva.Module = c.Module; });
        const uint16_t slice = static_cast<uint16_t>(c.Port << 12);
        for (uint16_t reg : {0x12AD, 0x12B0, 0x1AAD, 0x1AB0}) {
            SetRetimer(static_cast<uint16_t>(reg + slice), 0x7777);
        }
        Hw()->phy.nw_mng_if_sel = c.MngIfSel;
        EXPECT_EQ(tolva_setup_mac_link(Hw(), c.Speed, false), TOLVA_SUCCESS);
        EXPECT_EQ(Retimer(0x12AD + slice), c.LineSpeed);
        EXPECT_EQ(Retimer(0x12B0 + slice), c.LineMode);
        EXPECT_EQ(Retimer(0x1AAD + slice), c.HostSpeed);
        EXPECT_EQ(Retimer(0x1AB0 + slice), c.HostMode);
        ExpectSyncFree();
        StopHost();
    }
}

// The internal PHY's modes and their refusals: speeds a mode cannot force are refused
// before anything is written, KR set-up leaves 2.5 Gb/s alone, iXFI is the first
// variant's, an empty cage sets nothing up.
TEST_F(TolvaPenkoEmTest, InternalPhyModesAndRefusals)
{
    OpenBoard(SecondVariantBoard, 0, 0x15C4);
    SetInternalPhy(Kr, PmdFlexMask, 0x12345678);
    uint32_t speed = TOLVA_LINK_SPEED_100_FULL;
    EXPECT_EQ(tolva_setup_sfi_penkoa(Hw(), &speed), TOLVA_ERR_LINK_SETUP);
    EXPECT_EQ(InternalPhy(Kr, PmdFlexMask), 0x12345678u);
    speed = G10;
    EXPECT_EQ(tolva_setup_ixfi_Penkoem(Hw(), &speed), TOLVA_ERR_LINK_SETUP);

    Hw()->phy.autoneg_advertised = G2_5 | G1;
    SetInternalPhy(Kr, LinkControl, 0);
    EXPECT_EQ(tolva_setup_kr_Penkoem(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(InternalPhy(Kr, LinkControl), 0u);

    Hw()->phy.sfp_type = tolva_sfp_type_not_present;
    EXPECT_EQ(tolva_setup_mac_link_sfp_penkoa(Hw(), G10, false), TOLVA_SUCCESS);
    EXPECT_EQ(InternalPhy(Kr, PmdFlexMask), 0x12345678u);
    Hw()->phy.sfp_type = tolva_sfp_type_1g_cu_core0;
    EXPECT_EQ(tolva_setup_mac_link_sfp_penkoa(Hw(), G10, false), TOLVA_ERR_SFP_NOT_SUPPORTED);
    StopHost();

    OpenBoard(FirstVariantBoard, 0, 0x15A7);
    speed = TOLVA_LINK_SPEED_2_5GB_FULL;
    SetInternalPhy(Kr, LinkControl, 0x20000000);
    EXPECT_EQ(tolva_setup_ixfi_Penkoem(Hw(), &speed), TOLVA_ERR_LINK_SETUP);
    EXPECT_EQ(InternalPhy(Kr, LinkControl), 0x20000000u);
    EXPECT_EQ(tolva_setup_phy_loopback_Penkoem(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(InternalPhy(Kr, LinkControl), 0x400u);
    EXPECT_EQ(InternalPhy(Kr, 0x4010), 0xA00u);
    EXPECT_EQ(InternalPhy(Kr, 0x4E00), 0x30000u);
    EXPECT_EQ(InternalPhy(Kr, 0x4B00), 0x4u);
    // A fabric that fails stops the set-up at its first access.
    PortKnobs().SidebandErrorCode = 0x11;
    EXPECT_EQ(tolva_setup_kr_speed_Penkoem(Hw(), G10), TOLVA_ERR_PHY);
    EXPECT_EQ(tolva_setup_phy_loopback_Penkoem(Hw()), TOLVA_ERR_PHY);
    ExpectSyncFree();
}

// The second variant's SFP board with the retimer on MDIO: the line mode goes to the
// port's slice (a quad part serves two instances); no MDIO address refuses the retimer
// after the KR abilities are written.
TEST_F(TolvaPenkoEmTest, SecondVariantRetimerOnMdio)
{
    struct Case {
        uint8_t Port;
        uint16_t Instance;
        uint16_t Sku;
        uint32_t Register;
    };
    const Case cases[] = {{0, 0, 0x00, 0x12B0}, {1, 0, 0x00, 0x22B0}, {1, 1, 0x10, 0x42B0}, {0, 1, 0x10, 0x32B0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Register);
        OpenBoard(SecondVariantBoard, c.Port, 0x15CE);
        ASSERT_EQ(Hw()->phy.addr, 31u);
        Hw()->bus.instance_id = c.Instance;
        ASSERT_EQ(tolva_write_phy_reg(Hw(), 0x019F, 0, c.Sku), TOLVA_SUCCESS);
        ASSERT_EQ(tolva_write_phy_reg(Hw(), c.Register, 0, 0xFFF2), TOLVA_SUCCESS);
        EXPECT_EQ(tolva_setup_mac_link(Hw(), G10, false), TOLVA_SUCCESS);
        uint16_t mode = 0;
        EXPECT_EQ(tolva_read_phy_reg(Hw(), c.Register, 0, &mode), TOLVA_SUCCESS);
        EXPECT_EQ(mode, (0xFFF2 & ~0xD) | 0x9);
        ExpectSyncFree();
        StopHost();
    }

    OpenBoard(SecondVariantBoard, 0, 0x15CE);
    Hw()->phy.addr = 0;
    SetInternalPhy(Kr, LinkControl, 0);
    EXPECT_EQ(tolva_setup_mac_link_sfp_penkoa(Hw(), G10, false), TOLVA_ERR_PHY_ADDR_INVALID);
    EXPECT_EQ(InternalPhy(Kr, LinkControl), 0x20040000u);
}

// The retimer's reset handshake: a retimer the other port finished is left alone, one
// never set up is reset through the port expander and marked done, one the other port
// seems to reset for ever is reset after the last look; the synchronisation is free after.
TEST_F(TolvaPenkoEmTest, RetimerResetHandshake)
{
    OpenBoard(FirstVariantBoard, 1);
    EXPECT_EQ(Retimer(0x0002), 0x5AA5);  // the bring-up reset it
    struct Case {
        uint16_t Scratch;
        uint64_t Resets;
    };
    const Case cases[] = {{0x5AA5, 0}, {0x0000, 1}, {0x1357, 1}, {0x0BAD, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Scratch);
        SetRetimer(0x0002, c.Scratch);
        SetRetimer(0x12B0, 0x0005);
        const uint64_t resets = Counter("tolva.penkoem.retimer_resets");
        tolva_check_cs4227(Hw());
        EXPECT_EQ(Counter("tolva.penkoem.retimer_resets"), resets + c.Resets);
        EXPECT_EQ(Retimer(0x0002), 0x5AA5);
        EXPECT_EQ(Retimer(0x12B0), c.Resets != 0 ? 0 : 0x0005);  // a reset forgets what was set up
        ExpectSyncFree();
    }
    uint8_t outputs = 0;
    EXPECT_EQ(tolva_read_pe(Hw(), 1, &outputs), TOLVA_SUCCESS);
    EXPECT_NE(outputs & 0x2, 0);  // the reset line released
}

// The external copper PHY's link on top of the MAC's: its status bit latches low, so the
// second read counts; the internal link follows the PHY's speed.
TEST_F(TolvaPenkoEmTest, ExternalCopperLink)
{
    struct Case {
        bool MacUp;
        uint16_t PhyStatus;
        bool Up;
    };
    const Case cases[] = {{true, 0x0004, true}, {true, 0x0000, false}, {false, 0x0004, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.MacUp << " " << c.PhyStatus);
        OpenBoard(FirstVariantBoard, 0, 0x15AD, [&](sim::SimFunction& F) { F.LinkUp = c.MacUp; });
        // The PHY's status follows its link: in low power it has none.
        if (c.PhyStatus == 0) {
            ASSERT_EQ(tolva_write_phy_reg(Hw(), 0x0000, TOLVA_MDIO_MMD_VENDOR, 0x0800), TOLVA_SUCCESS);
        }
        uint32_t speed = 0;
        bool up = !c.Up;
        EXPECT_EQ(tolva_check_link(Hw(), &speed, &up, false), TOLVA_SUCCESS);
        EXPECT_EQ(up, c.Up);
        // The link state asks the PHY's alarms before it reports the link down.
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        EXPECT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LinkEstablished, c.Up ? 1 : 0);
        // A link that came up leaves the PHY's link-change alarm pending until it is read.
        EXPECT_EQ(KelHasLinkChanged(Handle), c.Up);
        EXPECT_FALSE(KelHasLinkChanged(Handle));
        StopHost();
    }

    // The PHY's vendor status shows the link's speed: 0x7 at 10 Gb/s, 0x5 at 1 Gb/s, 0x3 at 100 Mb/s.
    struct Speed {
        uint32_t Mbps;
        int32_t Status;
        uint32_t LinkControl;
    };
    const Speed speeds[] = {{10000, TOLVA_SUCCESS, 0x400}, {1000, TOLVA_SUCCESS, 0x200},
                            {100, TOLVA_ERR_INVALID_LINK_SETTINGS, 0x20000000}};
    for (const Speed& s : speeds) {
        SCOPED_TRACE(s.Mbps);
        OpenBoard(FirstVariantBoard, 0, 0x15AD, [&](sim::SimFunction& F) { F.Tolva.LinkSpeed = s.Mbps; });
        SetInternalPhy(Kr, LinkControl, 0x20000000);
        EXPECT_EQ(tolva_setup_internal_link(Hw()), s.Status);
        EXPECT_EQ(InternalPhy(Kr, LinkControl), s.LinkControl);
        StopHost();
    }

    // The second variant's copper board runs its internal PHY in KR at both speeds.
    OpenBoard(SecondVariantBoard, 0, 0x15C8);
    EXPECT_EQ(tolva_setup_internal_phy_t_Penkoem(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(InternalPhy(Kr, LinkControl), 0x20050000u);
    StopHost();
    OpenBoard(FirstVariantBoard, 0, 0x15A7);
    EXPECT_EQ(tolva_setup_internal_phy_t_Penkoem(Hw()), TOLVA_ERR_CONFIG);
}

}  // namespace

namespace {

// The host's port keys (module absent or unsupported, link up or down, its speed) reach
// what the boards report through the dispatchers.
TEST_F(TolvaPenkoEmTest, PortKeysDriveTheLink)
{
    struct Case {
        const char* Name;
        uint8_t Board, Port;
        uint16_t DeviceId;
        const char* Module;
        bool LinkUp;
        uint32_t LinkSpeed;
        uint8_t Established;
        uint32_t Speed;
        uint32_t SfpClass;  // 1 optics, 2 no module, 3 no cage
    };
    const Case cases[] = {
        {"SFP up", FirstVariantBoard, 0, 0x15AC, "", true, 0, 1, G10, 1},
        {"SFP at 1 Gb/s", FirstVariantBoard, 1, 0x15AC, "", true, 1000, 1, G1, 1},
        {"SFP module absent", FirstVariantBoard, 0, 0x15AC, "absent", true, 0, 0, 0, 2},
        {"SFP link down", FirstVariantBoard, 1, 0x15AC, "", false, 0, 0, 0, 1},
        {"SFP unsupported module", SecondVariantBoard, 0, 0x15C4, "unsupported", false, 0, 0, 0, 1},
        {"KR at 1 Gb/s", SecondVariantBoard, 1, 0x15C2, "", true, 1000, 1, G1, 3},
        {"KR down", FirstVariantBoard, 0, 0x15A7, "", false, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenBoard(c.Board, c.Port, c.DeviceId, [&](sim::SimFunction& F) {
            F.Tolva.Module = c.Module;
            F.Tolva.LinkSpeed = c.LinkSpeed;
            F.LinkUp = c.LinkUp;
        });
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        EXPECT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LinkEstablished, c.Established);
        EXPECT_EQ(state.LinkSpeedDuplex, c.Speed);
        EXPECT_EQ(KelGetSfpType(Handle), c.SfpClass);
        ExpectSyncFree();
        StopHost();
    }
}

}  // namespace
}  // namespace tolva_penkoem_link_test
