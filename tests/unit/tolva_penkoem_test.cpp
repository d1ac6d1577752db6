// The embedded Penko variants' shared set-up on the simulated boards: media, PHY kind,
// physical layers and link capabilities by device ID through the dispatchers, the
// manageability interface selection, SFP module checks with the unusable cage, and the
// MAC reset's kind, its second round and what it leaves behind.
#include <gtest/gtest.h>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_penkoem.h"
#include "adapters/module3/tolva_phy.h"
#include "kel/src/kelapi.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/tolva_penkoem_fixture.h"

namespace tolva_penkoem_test {
namespace {

using namespace tolvatest;

constexpr uint32_t Media1G = TOLVA_LINK_SPEED_1GB_FULL;
constexpr uint32_t Media10G1G = TOLVA_LINK_SPEED_10GB_FULL | TOLVA_LINK_SPEED_1GB_FULL;

TEST_F(TolvaPenkoEmTest, MediaPhyLayersAndCapabilitiesByDevice)
{
    struct Case {
        uint16_t DeviceId;
        uint32_t MngIfSel;  // 0xFFFFFFFF: the board's own
        uint32_t Media;
        uint32_t PhyType;
        uint64_t PhyTypes;  // as the library numbers the physical layers
        uint32_t Capabilities;
    };
    constexpr uint32_t Own = 0xFFFFFFFF;
    const Case cases[] = {
        {0x15A7, Own, tolva_media_type_backplane, tolva_phy_PenkoEM_kr, 0xA00, Media10G1G},
        {0x15AA, Own, tolva_media_type_backplane, tolva_phy_PenkoEM_kx4, 0x280, Media10G1G | TOLVA_LINK_SPEED_2_5GB_FULL},
        {0x15B0, Own, tolva_media_type_backplane, tolva_phy_PenkoEM_xfi, 0xA00, Media10G1G},
        {0x15AD, Own, tolva_media_type_copper, tolva_phy_PenkoEM_ext_t, 0x3, Media10G1G},
        {0x15AE, Own, tolva_media_type_copper, tolva_phy_ext_1g_t, 0x2, Media1G},
        {0x15C2, Own, tolva_media_type_backplane, tolva_phy_PenkoEM_kr, 0xA00, Media10G1G},
        {0x15C3, Own, tolva_media_type_backplane, tolva_phy_PenkoEM_kr, 0x200, Media1G},
        {0x15C3, 0x00100500, tolva_media_type_backplane, tolva_phy_PenkoEM_kr, 1ull << 30, TOLVA_LINK_SPEED_2_5GB_FULL},
        {0x15C6, Own, tolva_media_type_backplane, tolva_phy_sgmii, 0x200, Media1G},
        {0x15C8, Own, tolva_media_type_copper, tolva_phy_PenkoEM_ext_t, 0x3, Media10G1G},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.DeviceId << " " << c.MngIfSel);
        const uint8_t board = (c.DeviceId & 0xFFF0) == 0x15A0 || c.DeviceId == 0x15B0 ? FirstVariantBoard
                                                                                      : SecondVariantBoard;
        OpenBoard(board, 0, c.DeviceId);
        if (c.MngIfSel != Own) {
            SetReg(TOLVA_NW_MNG_IF_SEL, c.MngIfSel);
            Hw()->phy.type = tolva_phy_unknown;
            ASSERT_EQ(tolva_init_phy_ops_Penkoem(Hw()), TOLVA_SUCCESS);
        }
        EXPECT_EQ(tolva_get_media_type(Hw()), c.Media);
        EXPECT_EQ(Hw()->phy.type, c.PhyType);
        uint64_t types = 0;
        EXPECT_EQ(KelGetSupportedPhyTypes(Handle, &types), KEL_SUCCESS);
        EXPECT_EQ(types, c.PhyTypes);
        uint32_t capabilities = 0;
        EXPECT_EQ(KelGetLinkCapabilities(Handle, &capabilities), KEL_SUCCESS);
        EXPECT_EQ(capabilities, c.Capabilities);
        bool autoneg = false;
        uint32_t speed = 0;
        EXPECT_EQ(tolva_get_link_capabilities(Hw(), &speed, &autoneg), TOLVA_SUCCESS);
        EXPECT_EQ(autoneg, c.PhyType != tolva_phy_PenkoEM_xfi);
        ExpectSyncFree();
        StopHost();
    }
}

// A fiber port's capabilities come from its module: a 1 Gb/s module gives 1 Gb/s even on
// a dual-speed cage; else 10 Gb/s, and 1 Gb/s too with dual speed; never autonegotiated.
TEST_F(TolvaPenkoEmTest, FiberCapabilitiesByModule)
{
    OpenBoard(FirstVariantBoard, 0);
    struct Case {
        uint32_t SfpType;
        uint8_t Multispeed;
        uint32_t Speed;
    };
    const Case cases[] = {
        {tolva_sfp_type_1g_sx_core1, 1, Media1G},
        {tolva_sfp_type_1g_lx_core0, 0, Media1G},
        {tolva_sfp_type_srlr_core0, 0, TOLVA_LINK_SPEED_10GB_FULL},
        {tolva_sfp_type_srlr_core0, 1, Media10G1G},
    };
    Hw()->phy.media_type = tolva_media_type_fiber;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.SfpType);
        Hw()->phy.sfp_type = c.SfpType;
        Hw()->phy.multispeed_fiber = c.Multispeed;
        uint32_t speed = 0;
        bool autoneg = true;
        EXPECT_EQ(tolva_get_link_capabilities_Penkoem(Hw(), &speed, &autoneg), TOLVA_SUCCESS);
        EXPECT_EQ(speed, c.Speed);
        EXPECT_FALSE(autoneg);
    }
}

// The second variant takes the PHY's MDIO address from the selection register, the first
// does not; a board's unexpected selection value is only reported.
TEST_F(TolvaPenkoEmTest, ManageabilitySelectionAndMdioAddress)
{
    struct Case {
        uint8_t Board;
        uint16_t DeviceId;
        uint32_t Value;
        uint32_t Address;
        const char* Message;
    };
    const Case cases[] = {
        // MDIO not active: the address stays.
        {SecondVariantBoard, 0x15C4, 0x20000001, 0x3F, "NW_MNG_IF_SEL value: 0x20000001 for device: 0x15C4"},
        {SecondVariantBoard, 0x15C4, 0x000000FA, 0x1F, "Invalid NW_MNG_IF_SEL: 0x000000FA for device: 0x15C4"},
        {SecondVariantBoard, 0x15C8, 0x0000000A, 0x01, "NW_MNG_IF_SEL value: 0x0000000A for device: 0x15C8"},
        {FirstVariantBoard, 0x15AC, 0x000000FA, 0x3F, "NW_MNG_IF_SEL value: 0x000000FA for device: 0x15AC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.DeviceId << " " << c.Value);
        OpenBoard(c.Board, 0, c.DeviceId);
        SetReg(TOLVA_NW_MNG_IF_SEL, c.Value);
        Hw()->phy.addr = 0x3F;
        keltest::DebugLines lines(KEL_DEBUG_SHARED_CODE);
        EXPECT_EQ(tolva_read_mng_if_sel_penkoem(Hw()), TOLVA_SUCCESS);
        EXPECT_TRUE(lines.Has(std::string("tolva_read_mng_if_sel_penkoem: ") + c.Message));
        EXPECT_EQ(lines.Lines.size(), 1u);
        EXPECT_EQ(Hw()->phy.nw_mng_if_sel, c.Value);
        EXPECT_EQ(Hw()->phy.addr, c.Address);
        StopHost();
    }
}

// The module check tells an empty cage from an unsupported module; the second variant's
// SFP board marks its cage unusable when identification fails.
TEST_F(TolvaPenkoEmTest, SfpModulesAndTheUnusableCage)
{
    struct Kind {
        uint32_t SfpType;
        int32_t Status;
        bool Linear;
    };
    const Kind kinds[] = {
        {tolva_sfp_type_da_cu_core0, TOLVA_SUCCESS, true},    {tolva_sfp_type_da_cu_core1, TOLVA_SUCCESS, true},
        {tolva_sfp_type_srlr_core1, TOLVA_SUCCESS, false},    {tolva_sfp_type_da_act_lmt_core0, TOLVA_SUCCESS, false},
        {tolva_sfp_type_1g_lx_core1, TOLVA_SUCCESS, false},   {tolva_sfp_type_not_present, TOLVA_ERR_SFP_NOT_PRESENT, false},
        {tolva_sfp_type_1g_cu_core0, TOLVA_ERR_SFP_NOT_SUPPORTED, false},
        {tolva_sfp_type_da_cu, TOLVA_ERR_SFP_NOT_SUPPORTED, false},
        {tolva_sfp_type_unknown, TOLVA_ERR_SFP_NOT_SUPPORTED, false},
    };
    OpenBoard(FirstVariantBoard, 0);
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.SfpType);
        Hw()->phy.sfp_type = k.SfpType;
        bool linear = !k.Linear;
        EXPECT_EQ(tolva_supported_sfp_modules_Penkoem(Hw(), &linear), k.Status);
        if (k.Status == TOLVA_SUCCESS) {
            EXPECT_EQ(linear, k.Linear);
        }
    }
    StopHost();

    struct Cage {
        const char* Module;
        int32_t Status;
        bool Unusable;
    };
    const Cage cages[] = {
        {"sr_sx", TOLVA_SUCCESS, false},
        {"da_passive", TOLVA_SUCCESS, false},
        {"absent", TOLVA_ERR_SFP_NOT_PRESENT, true},
        {"unsupported", TOLVA_ERR_SFP_NOT_SUPPORTED, true},
    };
    for (const Cage& c : cages) {
        SCOPED_TRACE(c.Module);
        OpenBoard(SecondVariantBoard, 1, 0x15CE, [&](sim::SimFunction& F) { F.Tolva.Module = c.Module; });
        Hw()->phy.type = tolva_phy_unknown;
        Hw()->phy.sfp_type = tolva_sfp_type_unknown;
        Hw()->allow_unsupported_sfp = 0;
        EXPECT_EQ(tolva_identify_phy_Penkoem(Hw()), c.Status);
        EXPECT_EQ(Hw()->phy.type == tolva_phy_sfp_cage_unusable, c.Unusable);
        EXPECT_EQ(Hw()->phy.phy_semaphore_mask, 0x1806u | 0x4u);
        ExpectSyncFree();
        StopHost();
    }
}

// The reset: a full reset while the link is up (unless one is forced anyway), a link
// reset otherwise; a second round when the stop asks for one; afterwards the receive
// addresses are back and the first variant's SFP board has its multiplexer set up.
TEST_F(TolvaPenkoEmTest, ResetKindAndRounds)
{
    struct Case {
        bool LinkUp;
        uint8_t ForceFull;
        bool Double;
        uint64_t Device, Link;  // resets of each kind
    };
    const Case cases[] = {
        {true, 0, false, 1, 0}, {false, 0, false, 0, 1}, {true, 1, false, 0, 1},
        {false, 1, true, 0, 2}, {true, 0, true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.LinkUp << int{c.ForceFull} << c.Double);
        OpenBoard(FirstVariantBoard, 1, 0, [&](sim::SimFunction& F) { F.LinkUp = c.LinkUp; });
        Hw()->force_full_reset = c.ForceFull;
        SetReg(PenkoEmEsdp, 0x00030303);
        const uint64_t device = Counter("tolva.resets.device");
        const uint64_t link = Counter("tolva.resets.link");
        // The stop's primary-disable handshake times out: the reset runs twice.
        if (c.Double) {
            Hw()->mac.ops.stop_adapter = [](tolva_hw* hw) {
                hw->mac.flags |= TOLVA_FLAGS_DOUBLE_RESET_REQUIRED;
                return TOLVA_SUCCESS;
            };
        }
        EXPECT_EQ(tolva_reset_hw(Hw()), TOLVA_SUCCESS);
        EXPECT_EQ(Counter("tolva.resets.device"), device + c.Device);
        EXPECT_EQ(Counter("tolva.resets.link"), link + c.Link);
        EXPECT_EQ(Hw()->mac.flags & TOLVA_FLAGS_DOUBLE_RESET_REQUIRED, 0);
        EXPECT_EQ(Hw()->mac.num_rar_entries, 128u);
        // Port 1's multiplexer: SDP1 an output driven low, SDP0 an input (it reads the
        // cage's module-present pin) and the native modes off.
        EXPECT_EQ(Reg(PenkoEmEsdp) & 0x00030303u, 0x0201u) << "the board's module is in its cage";
        ExpectSyncFree();
        StopHost();
    }
}

}  // namespace
}  // namespace tolva_penkoem_test
