// Module 0's dapro family on its simulated two-port board of the mixed host (bus 0x30, also
// standing in for the family's other device IDs: dapro and dapro_b copper, fibre and
// SerDes ports, darvi, dasol and datek) and on the dasol board whose NVM is the flash
// behind the hardware (bus 0x21): bring-up and reset through the dispatchers, PHY
// identification, copper link set-up, the SerDes link state machine, the SWSM semaphore and
// its SMBI clean-up, MDIO ownership, LPLU, the locally administered address, the VLAN
// table, LEDs, and the NVM: its kind and size, the bits every write forces, the EEWR path,
// the LED default word, and the flash checksum fix with its commit.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_families.h"
#include "adapters/module0/gemra_phy_link.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemra_dapro_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t DaproBus = 0x30;
constexpr uint8_t FlashBus = 0x21;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr uint32_t RegCtrl = 0x0000;
constexpr uint32_t RegEecd = 0x0010;
constexpr uint32_t RegLedctl = 0x0E00;
constexpr uint32_t RegExtcnf = 0x0F00;
constexpr uint32_t RegPhyPower = 0x0F10;
constexpr uint32_t RegFlop = 0x103C;
constexpr uint32_t RegTxcw = 0x0178;
constexpr uint32_t RegRal = 0x5400;
constexpr uint32_t RegVfta = 0x5600;
constexpr uint32_t RegSwsm = 0x5B50;
constexpr uint32_t RegSwsm2 = 0x5B58;
constexpr uint32_t CtrlSlu = 1u << 6;
constexpr uint32_t CtrlFd = 1u << 0;
constexpr uint32_t TxcwAne = 1u << 31;

class GemraDaproTest : public GemrixHostTest {
protected:
    // The board on Bus, answering as DeviceId, brought up with Flags.
    void Open(uint8_t Bus, uint16_t DeviceId, uint32_t Flags = LinkInit,
              const std::function<void(sim::SimNicFaults&)>& Knobs = {}, uint8_t Function = 0)
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus) {
                    function.DeviceId = DeviceId;
                    function.Gemra.Present = true;
                    if (Knobs) {
                        Knobs(function.Gemra);
                    }
                }
            }
        });
        ASSERT_EQ(Initialize(Bus, Function, Flags), KEL_SUCCESS);
    }
    gemra_hw& Hw() { return _KelGemrixGetInterface(Handle)->Hardware; }
    uint32_t Reg(uint32_t Offset, uint8_t Bus = DaproBus) { return DeviceRegister(Bus, 0, Offset); }
    uint16_t Word(uint16_t Offset)
    {
        uint16_t value = 0;
        EXPECT_EQ(gemra_read_nvm(&Hw(), Offset, 1, &value), GEMRA_SUCCESS);
        return value;
    }
    // A register as the device holds it, without the side effects of a read (SWSM's read
    // takes SMBI).
    uint32_t Peek(uint32_t Offset, uint8_t Bus = DaproBus)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::GemraVisitDevice(Session(), Device(Bus, 0), nullptr,
                                          [&](sim::SimDeviceVisit& V) { value = V.Get(Offset); }));
        return value;
    }
    // Every semaphore of the family given back: SWSM's two bits and MDIO ownership.
    void ExpectNothingHeld(uint8_t Bus = DaproBus)
    {
        EXPECT_EQ(Peek(RegSwsm, Bus) & 0x3, 0u);
        EXPECT_EQ(Peek(RegExtcnf, Bus) & 0x20, 0u);
    }
};

// Each model comes up with its MAC code, medium, PHY and NVM, starts and resets through the
// dispatchers, and gives every semaphore back; 0x10A4 is copper and 0x10A5 fibre.
TEST_F(GemraDaproTest, BringUpAndReset)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        uint64_t MacCode;
        uint32_t Media;
        uint32_t PhyType;
        uint32_t PhyId;
        uint32_t NvmType;
        uint16_t NvmWords;
    };
    constexpr Case cases[] = {
        {"dapro copper", DaproBus, 0x105E, 20, gemra_media_type_copper, gemra_phy_wosk_2, 0x02A80380,
         gemra_nvm_eeprom_spi, 2048},
        {"dapro quad copper", DaproBus, 0x10A4, 20, gemra_media_type_copper, gemra_phy_wosk_2, 0x02A80380,
         gemra_nvm_eeprom_spi, 2048},
        {"dapro quad fibre", DaproBus, 0x10A5, 20, gemra_media_type_fiber, gemra_phy_none, 0, gemra_nvm_eeprom_spi,
         2048},
        {"dapro SerDes", DaproBus, 0x1060, 20, gemra_media_type_internal_serdes, gemra_phy_none, 0,
         gemra_nvm_eeprom_spi, 2048},
        {"dapro_b copper", DaproBus, 0x107D, 20, gemra_media_type_copper, gemra_phy_wosk_2, 0x02A80380,
         gemra_nvm_eeprom_spi, 2048},
        {"dapro_b fibre", DaproBus, 0x107E, 20, gemra_media_type_fiber, gemra_phy_none, 0, gemra_nvm_eeprom_spi,
         2048},
        {"darvi", DaproBus, 0x108B, 30, gemra_media_type_copper, gemra_phy_m88, 0x01410CC0, gemra_nvm_eeprom_spi,
         2048},
        {"dasol", DaproBus, 0x10D3, 31, gemra_media_type_copper, gemra_phy_jv, 0x01410CB1, gemra_nvm_eeprom_spi,
         2048},
        {"datek", DaproBus, 0x150C, 31, gemra_media_type_copper, gemra_phy_jv, 0x01410CD0, gemra_nvm_eeprom_spi,
         2048},
        {"dasol, NVM in flash", FlashBus, 0x10F6, 31, gemra_media_type_copper, gemra_phy_jv, 0x01410CB1,
         gemra_nvm_flash_hw, 2048},
        {"darvi, NVM in flash", FlashBus, 0x108C, 30, gemra_media_type_copper, gemra_phy_m88, 0x01410CC0,
         gemra_nvm_flash_hw, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, c.DeviceId, FullInit);
        EXPECT_EQ(KelGetMacType(Handle), c.MacCode);
        const uint64_t resets = Counter("gemra.resets.device");
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        EXPECT_EQ(Hw().phy.media_type, c.Media);
        EXPECT_EQ(Hw().phy.type, c.PhyType);
        EXPECT_EQ(Hw().phy.id, c.PhyId);
        EXPECT_EQ(Hw().nvm.type, c.NvmType);
        EXPECT_EQ(Hw().nvm.word_size, c.NvmWords);
        const uint8_t station[6] = {0x02, 0x4B, 0x52, c.Bus, 0x10, 0x00};
        EXPECT_EQ(std::memcmp(Hw().mac.perm_addr, station, sizeof(station)), 0);
        if (c.PhyId != 0) {
            uint16_t high = 0;
            uint16_t low = 0;
            EXPECT_EQ(KelReadPhyRegister(Handle, 2, &high), KEL_SUCCESS);
            EXPECT_EQ(KelReadPhyRegister(Handle, 3, &low), KEL_SUCCESS);
            EXPECT_EQ(uint32_t{high} << 16 | (c.PhyType == gemra_phy_jv ? low : low & 0xFFF0u), c.PhyId);
        }
        EXPECT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
        EXPECT_GE(Counter("gemra.resets.device") - resets, 2u);
        if (c.NvmType == gemra_nvm_flash_hw) {
            EXPECT_EQ(Reg(RegEecd, c.Bus) & (1u << 20), 0u);  // no autonomous flash update
        }
        ExpectNothingHeld(c.Bus);
        Restart();
    }
}

// The PHY identifier each model expects: a record of one model on another's board refuses
// the PHY with -2; dapro takes its identifier without reading it.
TEST_F(GemraDaproTest, ForeignPhyIdentifierFailsInitialisation)
{
    struct Case {
        const char* Name;
        uint16_t Board;
        uint32_t Type;
        int32_t Status;
    };
    constexpr Case cases[] = {
        {"darvi record, dasol's PHY", 0x10D3, gemra_mac_darvi, GEMRA_ERR_PHY},
        {"dasol record, darvi's PHY", 0x108B, gemra_mac_dasol, GEMRA_ERR_PHY},
        {"datek record, dasol's PHY", 0x10D3, gemra_mac_datek, GEMRA_SUCCESS},
        {"dapro record, darvi's PHY", 0x108B, gemra_mac_dapro, GEMRA_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(DaproBus, c.Board);
        Hw().mac.type = c.Type;
        gemra_init_function_pointers_dapro(&Hw());
        ASSERT_EQ(gemra_init_mac_params(&Hw()), GEMRA_SUCCESS);
        EXPECT_EQ(gemra_init_phy_params(&Hw()), c.Status);
        Restart();
    }
    Open(DaproBus, 0x105E);
    Hw().mac.type = gemra_mac_hemdozesmer;
    EXPECT_EQ(gemra_get_phy_id_dapro(&Hw()), GEMRA_ERR_PHY);
}

// Copper link set-up through the dispatchers: each PHY kind's set-up, against a partner at
// 1000 and at 100 Mb/s; the client models take full flow control for the default.
TEST_F(GemraDaproTest, CopperLinkThroughResetLink)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        uint32_t PartnerSpeed;
        uint32_t SpeedDuplex;
    };
    constexpr Case cases[] = {
        {"dapro at 1000", 0x105E, 0, 0x20},   {"dapro_b at 100", 0x107D, 100, 0x8},
        {"darvi at 1000", 0x108B, 0, 0x20},   {"dasol at 100", 0x10D3, 100, 0x8},
        {"datek at 1000", 0x150C, 0, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(DaproBus, c.DeviceId, LinkInit, [&](sim::SimNicFaults& Faults) { Faults.PartnerSpeed = c.PartnerSpeed; });
        KEL_LINK_SETTINGS settings{};
        ASSERT_EQ(KelGetLinkSettings(Handle, &settings), KEL_SUCCESS);
        settings.AutoNegEnabled = 1;
        settings.AutoNegAdvertisedSpeedDuplex = 0x2F;
        settings.AutoNegAdvertisedFlowControl = 3;
        settings.LoopbackMode = 0;
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        EXPECT_EQ(KelResetLink(Handle, &settings, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LinkEstablished, 1u);
        EXPECT_EQ(state.LinkSpeedDuplex, c.SpeedDuplex);
        ExpectNothingHeld();
        Restart();
    }
    Open(DaproBus, 0x10D3);
    for (const uint32_t type : {gemra_mac_dapro, gemra_mac_dasol}) {
        Hw().mac.type = type;
        Hw().fc.requested_mode = gemra_fc_default;
        gemra_setup_link_dapro(&Hw());
        // dapro leaves the default to the generic set-up, which takes the NVM's.
        EXPECT_EQ(Hw().fc.requested_mode == gemra_fc_full, type == gemra_mac_dasol);
    }
}

// The SerDes link state machine, from each state against the partner the knobs describe:
// the state it moves to, the link it reports, and what it leaves in TXCW and device
// control. A reset starts the machine at down.
TEST_F(GemraDaproTest, SerdesLinkStateMachine)
{
    struct Case {
        const char* Name;
        uint32_t From;
        bool Forced;   // the partner does not autonegotiate
        bool Invalid;  // invalid symbols
        bool Unplugged;
        uint32_t To;
        bool Link;
        bool TxcwAne;  // TXCW bit 31 afterwards
        bool Slu;      // device control's set-link-up afterwards
    };
    constexpr uint32_t Down = gemra_serdes_link_down;
    constexpr uint32_t Prog = gemra_serdes_link_autoneg_progress;
    constexpr uint32_t Up = gemra_serdes_link_autoneg_complete;
    constexpr uint32_t Forced = gemra_serdes_link_forced_up;
    constexpr Case cases[] = {
        {"down, partner heard", Down, false, false, false, Prog, false, true, false},
        {"in progress, partner answers", Prog, false, false, false, Up, true, true, true},
        {"in progress, partner forced", Prog, true, false, false, Forced, true, false, true},
        {"autoneg up stays", Up, false, false, false, Up, true, true, true},
        {"forced up stays", Forced, true, false, false, Forced, true, true, true},
        {"forced up, partner autonegotiates", Forced, false, false, false, Prog, false, true, false},
        {"unplugged", Up, false, false, true, Down, false, true, true},
        {"invalid symbols, sets still heard", Up, false, true, false, Prog, false, true, true},
        {"invalid symbols, sets lost", Up, true, true, false, Down, false, true, true},
    };
    for (const uint16_t id : {uint16_t{0x1060}, uint16_t{0x107F}}) {
        Open(DaproBus, id, FullInit);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << id << " " << c.Name);
            sim::SimNicFaults& knobs = BoardKnobs(DaproBus);
            knobs.SerdesPartnerForced = c.Forced;
            knobs.SerdesInvalidSymbols = c.Invalid;
            knobs.CableUnplugged = c.Unplugged;
            Hw().mac.serdes_link_state = Up;
            EXPECT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
            EXPECT_EQ(Hw().mac.serdes_link_state, Down);
            // The state to start from, with autonegotiation on and the link set up.
            Hw().mac.txcw = TxcwAne | 0x1A0;
            SetDeviceRegister(DaproBus, 0, RegTxcw, Hw().mac.txcw);
            SetDeviceRegister(DaproBus, 0, RegCtrl, Reg(RegCtrl) | CtrlSlu);
            Hw().mac.serdes_link_state = c.From;
            Hw().mac.serdes_has_link = !c.Link;
            EXPECT_EQ(gemra_check_for_link(&Hw()), GEMRA_SUCCESS);
            EXPECT_EQ(Hw().mac.serdes_link_state, c.To);
            EXPECT_EQ(Hw().mac.serdes_has_link, c.Link);
            EXPECT_EQ((Reg(RegTxcw) & TxcwAne) != 0, c.TxcwAne);
            EXPECT_EQ((Reg(RegCtrl) & CtrlSlu) != 0, c.Slu);
            if (c.To == Forced && c.From == Prog) {
                EXPECT_NE(Reg(RegCtrl) & CtrlFd, 0u);  // full duplex forced with the link
            }
        }
        Restart();
    }
}

// The SWSM semaphore: from three SMBI time-outs on, a stuck SMBI costs one read, is counted
// and passed, and SWESMBI is still taken; the release clears both bits.
TEST_F(GemraDaproTest, SwsmSemaphoreAfterThreeSmbiTimeouts)
{
    Open(DaproBus, 0x105E);
    SetDeviceRegister(DaproBus, 0, RegSwsm, 0x1);  // a stale SMBI nobody gives back
    Hw().dev_spec.dapro.smb_counter = 3;
    const uint64_t reads = Counter("gemra.registers.read");
    EXPECT_EQ(gemra_get_hw_semaphore_dapro(&Hw()), GEMRA_SUCCESS);
    EXPECT_EQ(Counter("gemra.registers.read") - reads, 3u);  // one SMBI read, SWESMBI set and read back
    EXPECT_EQ(Hw().dev_spec.dapro.smb_counter, 4u);
    EXPECT_EQ(Peek(RegSwsm) & 0x3, 0x3u);
    gemra_put_hw_semaphore_dapro(&Hw());
    EXPECT_EQ(Peek(RegSwsm) & 0x3, 0u);
    // With SMBI free the counter stays.
    EXPECT_EQ(gemra_get_hw_semaphore_dapro(&Hw()), GEMRA_SUCCESS);
    EXPECT_EQ(Hw().dev_spec.dapro.smb_counter, 4u);
    gemra_put_hw_semaphore_dapro(&Hw());
}

// The SMBI clean-up of MAC initialisation: dapro's ports clean up only while SWSM2 bit 1 is
// clear (and set it), the client models always; each clears the time-out count.
TEST_F(GemraDaproTest, SmbiCleanUpByTheFirstPortOnly)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        bool Swsm2Set;
        bool Cleared;
    };
    constexpr Case cases[] = {
        {"dapro, first port", 0x105E, false, true},
        {"dapro, a later port", 0x105E, true, false},
        {"dapro_b, a later port", 0x107D, true, false},
        {"darvi", 0x108B, true, true},
        {"dasol", 0x10D3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(DaproBus, c.DeviceId);
        SetDeviceRegister(DaproBus, 0, RegSwsm2, c.Swsm2Set ? 0x2 : 0);
        SetDeviceRegister(DaproBus, 0, RegSwsm, 0x1);
        Hw().dev_spec.dapro.smb_counter = 5;
        EXPECT_EQ(gemra_init_mac_params(&Hw()), GEMRA_SUCCESS);
        EXPECT_EQ(Peek(RegSwsm) & 0x1, c.Cleared ? 0u : 1u);
        EXPECT_EQ(Hw().dev_spec.dapro.smb_counter, 0u);
        if (Hw().mac.type <= gemra_mac_dapro_b) {
            EXPECT_EQ(DeviceRegister(DaproBus, 1, RegSwsm2) & 0x2, 0x2u);  // one bit for both ports
        }
        Restart();
    }
}

// MDIO ownership (darvi, dasol): taken and given back around each PHY access; held by the
// firmware it fails with -2 after ten tries and leaves the bit clear.
TEST_F(GemraDaproTest, MdioOwnership)
{
    for (const uint16_t id : {uint16_t{0x108B}, uint16_t{0x10D3}}) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        Open(DaproBus, id);
        uint16_t value = 0;
        EXPECT_EQ(KelReadPhyRegister(Handle, 2, &value), KEL_SUCCESS);
        EXPECT_EQ(value, 0x0141);
        ExpectNothingHeld();
        EXPECT_EQ(gemra_get_hw_semaphore_darvi(&Hw()), GEMRA_SUCCESS);
        EXPECT_NE(Reg(RegExtcnf) & 0x20, 0u);
        gemra_put_hw_semaphore_darvi(&Hw());
        EXPECT_EQ(Reg(RegExtcnf) & 0x20, 0u);
        Restart();
    }
}

// D0 LPLU: dapro in the wosk PHY (register 25 bit 1, the speed fall-back in register 16 bit
// 7 as asked), dasol in the MAC's PHY power register; D3 LPLU on dasol only for the
// advertisements LPLU may slow.
TEST_F(GemraDaproTest, LowPowerLinkUp)
{
    Open(DaproBus, 0x105E);
    uint16_t value = 0;
    const auto phy = [&](uint32_t Register) {
        EXPECT_EQ(gemra_read_phy_reg(&Hw(), Register, &value), GEMRA_SUCCESS);
        return value;
    };
    ASSERT_EQ(gemra_write_phy_reg(&Hw(), 16, 0x0080), GEMRA_SUCCESS);
    EXPECT_EQ(gemra_set_d0_lplu_state(&Hw(), true), GEMRA_SUCCESS);
    EXPECT_EQ(phy(25) & 0x2, 0x2);
    EXPECT_EQ(phy(16) & 0x80, 0);
    struct Case {
        uint32_t SmartSpeed;
        uint16_t Fallback;
    };
    for (const Case& c : {Case{gemra_smart_speed_on, 0x80}, Case{gemra_smart_speed_default, 0x80},
                          Case{gemra_smart_speed_off, 0}}) {
        Hw().phy.smart_speed = c.SmartSpeed;
        EXPECT_EQ(gemra_set_d0_lplu_state(&Hw(), false), GEMRA_SUCCESS);
        EXPECT_EQ(phy(25) & 0x2, 0);
        EXPECT_EQ(phy(16) & 0x80, c.Fallback);
    }
    ExpectNothingHeld();
    Restart();

    Open(DaproBus, 0x10D3);
    EXPECT_EQ(gemra_set_d0_lplu_state(&Hw(), true), GEMRA_SUCCESS);
    EXPECT_EQ(Reg(RegPhyPower) & 0x2, 0x2u);
    EXPECT_EQ(gemra_set_d0_lplu_state(&Hw(), false), GEMRA_SUCCESS);
    EXPECT_EQ(Reg(RegPhyPower) & 0x2, 0u);
    for (const uint16_t advertised : {uint16_t{0x20}, uint16_t{0x2F}, uint16_t{0x03}}) {
        SCOPED_TRACE(advertised);
        Hw().phy.autoneg_advertised = advertised;
        EXPECT_EQ(gemra_set_d3_lplu_state(&Hw(), true), GEMRA_SUCCESS);
        EXPECT_EQ(Reg(RegPhyPower) & 0x4, advertised == 0x20 ? 0u : 0x4u);
        EXPECT_EQ(gemra_set_d3_lplu_state(&Hw(), false), GEMRA_SUCCESS);
        EXPECT_EQ(Reg(RegPhyPower) & 0x4, 0u);
    }
}

// The locally administered address: every reset of a dapro port sets it and writes the
// station address into the last receive-address entry (15 - 1), which the address
// initialisation then leaves alone; dapro_b has none, and setting it changes nothing.
TEST_F(GemraDaproTest, LocallyAdministeredAddress)
{
    const auto lastEntry = [&](uint8_t Bus) {
        return std::array<uint32_t, 2>{Reg(RegRal + 8 * 14, Bus), Reg(RegRal + 8 * 14 + 4, Bus)};
    };
    Open(DaproBus, 0x105E, FullInit);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    EXPECT_TRUE(gemra_get_laa_state_dapro(&Hw()));
    const std::array<uint32_t, 2> station = {Reg(RegRal), Reg(RegRal + 4)};
    EXPECT_EQ(lastEntry(DaproBus), station);
    EXPECT_EQ(station[0], 0x30524B02u);
    Restart();

    Open(DaproBus, 0x107D, FullInit);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    EXPECT_FALSE(gemra_get_laa_state_dapro(&Hw()));
    gemra_set_laa_state_dapro(&Hw(), true);
    EXPECT_FALSE(Hw().dev_spec.dapro.laa_is_present);
    EXPECT_FALSE(gemra_get_laa_state_dapro(&Hw()));
    EXPECT_EQ(lastEntry(DaproBus), (std::array<uint32_t, 2>{0, 0}));
}

// The VLAN table: the client models keep the manageability cookie's VLAN; dapro clears all.
TEST_F(GemraDaproTest, VlanTableKeepsTheManageabilityVlan)
{
    for (const uint16_t id : {uint16_t{0x108B}, uint16_t{0x105E}}) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        Open(DaproBus, id);
        for (const uint32_t index : {0u, 3u, 127u}) {
            SetDeviceRegister(DaproBus, 0, RegVfta + 4 * index, 0xFFFFFFFF);
        }
        Hw().mng_cookie.vlan_id = 0x0065;  // entry 3, bit 5
        gemra_clear_vfta(&Hw());
        EXPECT_EQ(Reg(RegVfta), 0u);
        EXPECT_EQ(Reg(RegVfta + 4 * 3), id == 0x108B ? 1u << 5 : 0u);
        EXPECT_EQ(Reg(RegVfta + 4 * 127), 0u);
        Restart();
    }
}

// dasol's LED on: the mode-2 value, with the invert bit of each "link up" byte (mode 0x0E)
// while there is no link.
TEST_F(GemraDaproTest, DasolLedOnInvertsLinkLedsWithoutLink)
{
    for (const bool unplugged : {false, true}) {
        SCOPED_TRACE(unplugged);
        Open(DaproBus, 0x10D3, FullInit, [&](sim::SimNicFaults& Faults) { Faults.CableUnplugged = unplugged; });
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        Hw().mac.ledctl_mode2 = 0x0E070E0F;
        EXPECT_EQ(gemra_led_on(&Hw()), GEMRA_SUCCESS);
        EXPECT_EQ(Reg(RegLedctl), unplugged ? 0x4E074E0Fu : 0x0E070E0Fu);
        Restart();
    }
}

// Every NVM write forces bit 12 of word 0x19 on and the pins of word 0x1B off (bit 6 on
// dasol, bits 6-9 on the others), in the caller's buffer too; word 0x4A loses bit 5 on a
// client model whose NVM is the flash. dapro writes over SPI, the client models through
// EEWR.
TEST_F(GemraDaproTest, NvmBitsForcedOnEveryWrite)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        std::array<uint16_t, 3> Stored;  // words 0x19-0x1B from 0xFFFF
        uint16_t Word4A;                 // from 0xFFFF
        bool Eewr;
    };
    constexpr Case cases[] = {
        {"dasol", DaproBus, 0x10D3, {0xFFFF, 0xFFFF, 0xFFBF}, 0xFFFF, true},
        {"dapro", DaproBus, 0x105E, {0xFFFF, 0xFFFF, 0xFC3F}, 0xFFFF, false},
        {"darvi", DaproBus, 0x108B, {0xFFFF, 0xFFFF, 0xFC3F}, 0xFFFF, true},
        {"dasol, NVM in flash", FlashBus, 0x10F6, {0xFFFF, 0xFFFF, 0xFFBF}, 0xFFDF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, c.DeviceId);
        const uint64_t lines = Counter("gemra.eeprom.line_writes");
        std::array<uint16_t, 3> words = {0xFFFF, 0xFFFF, 0xFFFF};
        ASSERT_EQ(gemra_write_nvm(&Hw(), 0x19, 3, words.data()), GEMRA_SUCCESS);
        EXPECT_EQ(words, c.Stored);
        std::array<uint16_t, 3> stored{};
        ASSERT_EQ(gemra_read_nvm(&Hw(), 0x19, 3, stored.data()), GEMRA_SUCCESS);
        EXPECT_EQ(stored, c.Stored);
        EXPECT_EQ(Counter("gemra.eeprom.line_writes") == lines, c.Eewr);
        uint16_t word = 0xFFFF;
        ASSERT_EQ(gemra_write_nvm(&Hw(), 0x4A, 1, &word), GEMRA_SUCCESS);
        EXPECT_EQ(Word(0x4A), c.Word4A);
        ExpectNothingHeld(c.Bus);
        Restart();
    }
}

// The EEWR write refuses a first word at or past the end, more words than remain, and no
// words at all, with -1 and nothing written.
TEST_F(GemraDaproTest, EewrWriteBounds)
{
    Open(DaproBus, 0x10D3);
    const uint16_t size = Hw().nvm.word_size;
    std::array<uint16_t, 4> words{};
    struct Case {
        uint16_t Offset;
        uint16_t Words;
        int32_t Status;
    };
    for (const Case& c : {Case{size, 1, GEMRA_ERR_NVM}, Case{uint16_t(size - 2), 3, GEMRA_ERR_NVM},
                          Case{0x30, 0, GEMRA_ERR_NVM}, Case{uint16_t(size - 2), 2, GEMRA_SUCCESS}}) {
        SCOPED_TRACE(testing::Message() << c.Offset << "+" << c.Words);
        const uint64_t written = Counter("gemra.eeprom.write");
        EXPECT_EQ(gemra_write_nvm_eewr_dapro(&Hw(), c.Offset, c.Words, words.data()), c.Status);
        EXPECT_EQ(Counter("gemra.eeprom.write") - written, c.Status == GEMRA_SUCCESS ? uint64_t{c.Words} : 0u);
    }
}

// The LED default word (NVM word 4) by model, and a failed read: 0 in every case.
TEST_F(GemraDaproTest, LedDefaultWord)
{
    struct Case {
        uint16_t DeviceId;
        uint16_t Stored;
        bool ReadFails;
        uint16_t Expected;
    };
    constexpr Case cases[] = {
        {0x105E, 0x0000, false, 0x8911}, {0x105E, 0xFFFF, false, 0x8911}, {0x107D, 0x1234, false, 0x1234},
        {0x108B, 0xF746, false, 0x1811}, {0x10D3, 0xFFFF, false, 0xFFFF}, {0x10D3, 0xF746, false, 0x1811},
        {0x105E, 0x1234, true, 0x8911},  {0x10D3, 0x1234, true, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.DeviceId << " " << c.Stored << " " << c.ReadFails);
        Open(DaproBus, c.DeviceId);
        uint16_t word = c.Stored;
        ASSERT_EQ(gemra_write_nvm(&Hw(), 4, 1, &word), GEMRA_SUCCESS);
        if (c.ReadFails) {
            Hw().nvm.ops.read = [](gemra_hw*, uint16_t, uint16_t, uint16_t*) { return GEMRA_ERR_NVM; };
        }
        uint16_t led = 0;
        EXPECT_EQ(Hw().nvm.ops.valid_led_default(&Hw(), &led), GEMRA_SUCCESS);
        EXPECT_EQ(led, c.Expected);
        Restart();
    }
}

// The flash behind the hardware: validating the checksum first fixes word 0x23 (bit 15)
// unless word 0x10 bit 4 says not to, then commits the words to the flash; the update
// waits for the commit and rings HICR when the flash's erase opcode is 0xDB.
TEST_F(GemraDaproTest, FlashChecksumFixAndCommit)
{
    struct Case {
        const char* Name;
        uint16_t Word10;
        uint16_t Word23;
        uint16_t Word23After;
        uint64_t Commits;
    };
    constexpr Case cases[] = {
        {"fixed", 0x0000, 0x0001, 0x8001, 1},
        {"already fixed", 0x0000, 0x8001, 0x8001, 0},
        {"fix not wanted", 0x0010, 0x0001, 0x0001, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(FlashBus, 0x10F6);
        for (const auto& [offset, value] : {std::pair{uint16_t{0x10}, c.Word10}, std::pair{uint16_t{0x23}, c.Word23}}) {
            uint16_t word = value;
            ASSERT_EQ(gemra_write_nvm(&Hw(), offset, 1, &word), GEMRA_SUCCESS);
        }
        const uint64_t commits = Counter("gemra.nvm.flash_updates");
        gemra_validate_nvm_checksum(&Hw());
        EXPECT_EQ(Word(0x23), c.Word23After);
        EXPECT_EQ(Counter("gemra.nvm.flash_updates") - commits, c.Commits);
        Restart();
    }
    Open(FlashBus, 0x10F6);
    SetDeviceRegister(FlashBus, 0, RegFlop, 0xDB00);
    const uint64_t commits = Counter("gemra.nvm.flash_updates");
    EXPECT_EQ(gemra_update_nvm_checksum(&Hw()), GEMRA_SUCCESS);
    EXPECT_EQ(Counter("gemra.nvm.flash_updates") - commits, 1u);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    ExpectNothingHeld(FlashBus);
}

// dasol's other checks: manageability by NVM word 0x0F bits 13-14, the PHY hang (receive
// errors 0xFFFF and register 10's low byte 0xFF), and the configuration-done bit of dapro.
TEST_F(GemraDaproTest, DasolChecks)
{
    Open(DaproBus, 0x10D3);
    for (const uint16_t mode : {uint16_t{0x0000}, uint16_t{0x2000}, uint16_t{0x6000}}) {
        uint16_t word = mode;
        ASSERT_EQ(gemra_write_nvm(&Hw(), 0x0F, 1, &word), GEMRA_SUCCESS);
        EXPECT_EQ(gemra_check_mng_mode_dasol(&Hw()), mode != 0);
    }
    EXPECT_FALSE(gemra_check_phy_dasol(&Hw()));
    Restart();
    Open(DaproBus, 0x105E);
    EXPECT_EQ(gemra_get_cfg_done_dapro(&Hw()), GEMRA_SUCCESS);
}

// The PHY hang check on the hung side: both counters at their limits say hung, on the
// jv PHYs of dasol and datek and on the dasol whose NVM is its flash; a PHY that stops
// answering afterwards reads as not hung, and every check gives MDIO ownership back.
TEST_F(GemraDaproTest, DasolPhyHangCheck)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        bool Hung;
        bool GoneAfterwards;
        bool Expected;
    };
    constexpr Case cases[] = {
        {"dasol hung", DaproBus, 0x10D3, true, false, true},
        {"datek hung", DaproBus, 0x150C, true, false, true},
        {"flash dasol hung", FlashBus, 0x10F6, true, false, true},
        {"hung, then no PHY answers", DaproBus, 0x10D3, true, true, false},
        {"healthy, then no PHY answers", DaproBus, 0x10D3, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, c.DeviceId, LinkInit, [&](sim::SimNicFaults& Knobs) { Knobs.PhyHung = c.Hung; });
        if (c.Hung) {
            uint16_t errors = 0;
            EXPECT_EQ(KelReadPhyRegister(Handle, 21, &errors), KEL_SUCCESS);
            EXPECT_EQ(errors, 0xFFFF);
        }
        if (c.GoneAfterwards) {
            BoardKnobs(c.Bus).PhyAbsent = true;
        }
        EXPECT_EQ(gemra_check_phy_dasol(&Hw()), c.Expected);
        ExpectNothingHeld(c.Bus);
        Restart();
    }
}

}  // namespace
}  // namespace gemra_dapro_test
