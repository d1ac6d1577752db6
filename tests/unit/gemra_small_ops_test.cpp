// Small operations of the femar and jesko families on a registered adapter whose register
// slots are a plain register file and whose PHY slots are a register map that logs every
// access: the SerDes power-down that manageability can hold off, the D0/D3 low-power
// link-up of their PHYs, the virtual switch's pool switches, the packet-buffer size codes,
// the EMI registers behind PHY registers 16 and 17, jesko's EEE and LEDs, the PLL
// workaround of a flash-less jarko over the MDI control register, and the generic EEPROM
// handshakes that fail. Waits run on the virtual clock.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_femar_link.h"
#include "adapters/module0/gemra_femar_pools.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_phy_link.h"
#include "adapters/module0/gemra_shadow_ram.h"
#include "kel/src/device_i.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/sim_test_host.h"

namespace gemra_small_ops_test {
namespace {

constexpr uint32_t RegCtrlExt = 0x0018;
constexpr uint32_t CtrlExtCageOff = 1u << 7;
constexpr uint32_t RegPcsConfig = 0x4200;
constexpr uint32_t PcsEnable = 1u << 3;
constexpr uint32_t RegManc = 0x5820;
constexpr uint32_t MancReceiveTco = 1u << 17;
constexpr uint32_t RegFwsm = 0x5B54;
constexpr uint32_t FwsmPassThrough = 2u << 1;
constexpr uint32_t RegPhyPower = 0x0E14;

struct FakeDevice {
    std::map<uint32_t, uint32_t> Registers;
    std::map<uint32_t, uint16_t> Phy;
    std::vector<std::pair<uint32_t, int32_t>> PhyLog;  // register, value written or -1 for a read
    std::map<uint32_t, uint16_t> Nvm;
    bool NvmFails = false;
    // The MDI control register: each transaction is done at once and answers the PHY map,
    // register 14 on PHY page 0xFC with the next of PllAnswers while there are any.
    uint32_t Mdic = 0;
    std::vector<uint16_t> PllAnswers;
    std::vector<std::pair<uint32_t, uint32_t>> Writes;  // every register write but MDIC's
    // EECD: the grant follows the request when the EEPROM grants it; the data-out line
    // can be held high (a busy or silent part).
    bool Grants = true;
    bool DataOutHigh = false;
};
FakeDevice* Device = nullptr;

constexpr uint32_t RegMdic = 0x0020;
constexpr uint32_t RegEecd = 0x0010;
constexpr uint32_t EecdDataOut = 1u << 3;
constexpr uint32_t EecdRequest = 1u << 6;
constexpr uint32_t EecdGrant = 1u << 7;

KEL_STATUS Read32(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t* Value)
{
    *Value = Offset == RegMdic ? Device->Mdic : Device->Registers[Offset];
    if (Offset == RegEecd) {
        const bool granted = Device->Grants && (*Value & EecdRequest) != 0;
        *Value = (*Value & ~(EecdGrant | EecdDataOut)) | (granted ? EecdGrant : 0) |
                 (Device->DataOutHigh ? EecdDataOut : 0);
    }
    return KEL_SUCCESS;
}

KEL_STATUS Write32(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t Value)
{
    if (Offset != RegMdic) {
        Device->Registers[Offset] = Value;
        Device->Writes.emplace_back(Offset, Value);
        return KEL_SUCCESS;
    }
    const uint32_t reg = (Value >> 16) & 0x1F;
    uint16_t data = static_cast<uint16_t>(Value);
    if ((Value & 1u << 27) != 0) {
        const bool pll = reg == 14 && Device->Phy[22] == 0xFC && !Device->PllAnswers.empty();
        data = pll ? Device->PllAnswers.front() : Device->Phy[reg];
        if (pll) {
            Device->PllAnswers.erase(Device->PllAnswers.begin());
        }
    } else if ((Value & 1u << 26) != 0) {
        Device->Phy[reg] = data;
    }
    Device->Mdic = (Value & ~0xFFFFu) | 1u << 28 | data;
    return KEL_SUCCESS;
}

int32_t PhyRead(gemra_hw*, uint32_t Register, uint16_t* Data)
{
    Device->PhyLog.emplace_back(Register, -1);
    *Data = Device->Phy[Register];
    return GEMRA_SUCCESS;
}

int32_t PhyWrite(gemra_hw*, uint32_t Register, uint16_t Data)
{
    Device->PhyLog.emplace_back(Register, Data);
    Device->Phy[Register] = Data;
    return GEMRA_SUCCESS;
}

class GemraSmallOpsTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        UseHost("mixed", [](sim::SimHost& Host) { Host.VirtualClock = true; });
        Device = &Fake;
        Adapter.Structure->Operations.KelReadMacRegister32 = Read32;
        Adapter.Structure->Operations.KelWriteMacRegister32 = Write32;
        hw.back = Adapter.Structure;
        hw.mac.type = gemra_mac_fetru;
        hw.phy.ops.read_reg = PhyRead;
        hw.phy.ops.write_reg = PhyWrite;
    }
    void TearDown() override
    {
        Device = nullptr;
        SimHostTest::TearDown();
    }
    uint32_t& Reg(uint32_t Offset) { return Fake.Registers[Offset]; }

    keltest::RegisteredAdapter Adapter;
    FakeDevice Fake;
    gemra_hw hw{};
};

// The SerDes link goes down at release only on SerDes or SGMII ports and only while
// manageability passes no traffic through the port; powering it up undoes it.
TEST_F(GemraSmallOpsTest, SerdesShutdownUnlessManageabilityPassesTrafficThrough)
{
    struct Case {
        const char* Name;
        uint32_t Media;
        bool Sgmii;
        bool PassThrough;
        bool ShutDown;
    };
    constexpr Case cases[] = {
        {"internal SerDes", gemra_media_type_internal_serdes, false, false, true},
        {"SGMII", gemra_media_type_copper, true, false, true},
        {"plain copper", gemra_media_type_copper, false, false, false},
        {"SerDes, manageability passes through", gemra_media_type_internal_serdes, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        hw.phy.media_type = c.Media;
        hw.dev_spec.femar.sgmii_active = c.Sgmii ? 1 : 0;
        hw.mac.asf_firmware_present = true;
        hw.mac.has_fwsm = true;
        Reg(RegManc) = c.PassThrough ? MancReceiveTco : 0;
        Reg(RegFwsm) = FwsmPassThrough;
        Reg(RegPcsConfig) = PcsEnable | 0x1;
        Reg(RegCtrlExt) = 0x100;
        gemra_shutdown_serdes_link_femar(&hw);
        EXPECT_EQ(Reg(RegPcsConfig), c.ShutDown ? 0x1u : PcsEnable | 0x1);
        EXPECT_EQ(Reg(RegCtrlExt), c.ShutDown ? CtrlExtCageOff | 0x100 : 0x100u);
        gemra_power_up_serdes_link_femar(&hw);
        EXPECT_EQ(Reg(RegPcsConfig), PcsEnable | 0x1);
        EXPECT_EQ(Reg(RegCtrlExt) & CtrlExtCageOff, 0u);
    }
}

// D0 LPLU of the wosk_3 PHY: register 25 bit 1, then the speed fall-back (register 16 bit
// 7) off when LPLU goes on, and by the smart-speed setting when it goes off (untouched for
// the default setting). fetru's PHY power register: D0 LPLU bit 1 and D3 bit 2 with the
// smart-speed bit 0; D3 LPLU only goes on for the advertisements it may slow.
TEST_F(GemraSmallOpsTest, LowPowerLinkUpOfTheFamilysPhys)
{
    struct WoskCase {
        bool Active;
        uint32_t SmartSpeed;
        uint16_t Power;
        uint16_t Config;
        size_t Accesses;
    };
    constexpr WoskCase woskCases[] = {
        {true, gemra_smart_speed_on, 0x0002 | 0x4000, 0x0000 | 0x100, 4},
        {false, gemra_smart_speed_on, 0x4000, 0x0080 | 0x100, 4},
        {false, gemra_smart_speed_off, 0x4000, 0x0000 | 0x100, 4},
        {false, gemra_smart_speed_default, 0x4000, 0x0080 | 0x100, 2},
    };
    for (const WoskCase& c : woskCases) {
        SCOPED_TRACE(testing::Message() << "wosk active " << c.Active << " smart speed " << c.SmartSpeed);
        Fake.Phy = {{25, 0x4002}, {16, 0x0180}};
        Fake.PhyLog.clear();
        hw.phy.smart_speed = c.SmartSpeed;
        EXPECT_EQ(gemra_set_d0_lplu_state_femar(&hw, c.Active), GEMRA_SUCCESS);
        EXPECT_EQ(Fake.Phy[25], c.Power);
        EXPECT_EQ(Fake.Phy[16], c.Config);
        EXPECT_EQ(Fake.PhyLog.size(), c.Accesses);
    }
    hw.phy.ops.read_reg = nullptr;
    EXPECT_EQ(gemra_set_d0_lplu_state_femar(&hw, true), GEMRA_SUCCESS);

    struct PowerCase {
        const char* Name;
        int32_t (*Set)(gemra_hw*, bool);
        bool Active;
        uint32_t SmartSpeed;
        uint16_t Advertised;
        uint32_t Before;
        uint32_t After;
    };
    constexpr PowerCase powerCases[] = {
        {"D0 on", gemra_set_d0_lplu_state_fetru, true, gemra_smart_speed_on, 0x2F, 0x101, 0x102},
        {"D0 off, smart speed on", gemra_set_d0_lplu_state_fetru, false, gemra_smart_speed_on, 0x2F, 0x102, 0x101},
        {"D0 off, smart speed off", gemra_set_d0_lplu_state_fetru, false, gemra_smart_speed_off, 0x2F, 0x103, 0x100},
        {"D0 off, default", gemra_set_d0_lplu_state_fetru, false, gemra_smart_speed_default, 0x2F, 0x103, 0x101},
        {"D3 on, 0x2F", gemra_set_d3_lplu_state_fetru, true, gemra_smart_speed_on, 0x2F, 0x101, 0x104},
        {"D3 on, 0x03", gemra_set_d3_lplu_state_fetru, true, gemra_smart_speed_on, 0x03, 0x101, 0x104},
        {"D3 on, 0x2E kept", gemra_set_d3_lplu_state_fetru, true, gemra_smart_speed_on, 0x2E, 0x101, 0x101},
        {"D3 off, smart speed on", gemra_set_d3_lplu_state_fetru, false, gemra_smart_speed_on, 0x2F, 0x104, 0x101},
        {"D3 off, smart speed off", gemra_set_d3_lplu_state_fetru, false, gemra_smart_speed_off, 0x2F, 0x105, 0x100},
    };
    for (const PowerCase& c : powerCases) {
        SCOPED_TRACE(c.Name);
        hw.phy.smart_speed = c.SmartSpeed;
        hw.phy.autoneg_advertised = c.Advertised;
        Reg(RegPhyPower) = c.Before;
        EXPECT_EQ(c.Set(&hw, c.Active), GEMRA_SUCCESS);
        EXPECT_EQ(Reg(RegPhyPower), c.After);
    }
}

// Anti-spoofing checks every pool but the one named (its MAC bit and VLAN bit eight above
// stay clear) and leaves the rest of the register alone; loopback and replication are
// single bits; a type without the switch register is left untouched.
TEST_F(GemraSmallOpsTest, PoolSwitchesOfTheVirtualSwitch)
{
    struct Case {
        uint32_t Type;
        uint32_t Register;
    };
    for (const Case& c : {Case{gemra_mac_fespo, 0x3500}, Case{gemra_mac_kavro, 0x5ACC}, Case{gemra_mac_kavsi, 0x5ACC}}) {
        SCOPED_TRACE(c.Type);
        Fake.Registers.clear();
        hw.mac.type = c.Type;
        Reg(c.Register) = 0x00010000;
        gemra_set_pool_antispoof_femar(&hw, true, 2);
        EXPECT_EQ(Reg(c.Register), 0x0001FBFBu);
        gemra_set_pool_antispoof_femar(&hw, true, 9);  // no such pool: every pool checked
        EXPECT_EQ(Reg(c.Register), 0x0001FFFFu);
        gemra_set_pool_loopback_femar(&hw, true);
        EXPECT_EQ(Reg(c.Register), 0x8001FFFFu);
        gemra_set_pool_antispoof_femar(&hw, false, 2);
        EXPECT_EQ(Reg(c.Register), 0x80010000u);
        gemra_set_pool_loopback_femar(&hw, false);
        EXPECT_EQ(Reg(c.Register), 0x00010000u);
    }
    Fake.Registers.clear();
    hw.mac.type = gemra_mac_femar;
    gemra_set_pool_antispoof_femar(&hw, true, 0);
    gemra_set_pool_loopback_femar(&hw, true);
    EXPECT_EQ(Reg(0x3500), 0u);
    EXPECT_EQ(Reg(0x5ACC), 0u);
    Reg(0x581C) = 0x5;
    gemra_set_pool_replication_femar(&hw, true);
    EXPECT_EQ(Reg(0x581C), 0x40000005u);
    gemra_set_pool_replication_femar(&hw, false);
    EXPECT_EQ(Reg(0x581C), 0x5u);
}

TEST(GemraFemarPacketBuffer, SizeCodesInKilobytes)
{
    const uint16_t expected[] = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140, 0};
    for (uint32_t code = 0; code < std::size(expected); code++) {
        EXPECT_EQ(gemra_rxpbs_size_fetru(code), expected[code]) << "code " << code;
    }
    EXPECT_EQ(gemra_rxpbs_size_fetru(0xFFFFFFFF), 0);
}

// An EMI register: its address into PHY register 16, then its data through register 17.
TEST_F(GemraSmallOpsTest, EmiRegisterBehindRegisters16And17)
{
    Fake.Phy[17] = 0xBEEF;
    uint16_t value = 0;
    EXPECT_EQ(gemra_read_emi_reg(&hw, 0x4412, &value), GEMRA_SUCCESS);
    EXPECT_EQ(value, 0xBEEF);
    value = 0x1234;
    EXPECT_EQ(__gemra_access_emi_reg(&hw, 0x0887, &value, false), GEMRA_SUCCESS);
    const std::vector<std::pair<uint32_t, int32_t>> expected = {{16, 0x4412}, {17, -1}, {16, 0x0887}, {17, 0x1234}};
    EXPECT_EQ(Fake.PhyLog, expected);
}

int32_t NvmRead(gemra_hw*, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    for (uint16_t i = 0; i < Words; i++) {
        Data[i] = Device->Nvm[Offset + i];
    }
    return Device->NvmFails ? GEMRA_ERR_NVM : GEMRA_SUCCESS;
}

// jesko: the D0 and D3 LPLU bit groups of the PHY power register; EEE advertised by speed
// (all off while EEE is disabled, nothing on other media or types); the blink word built
// from the LED default; and the LED default word that replaces an unreadable or blank one.
TEST_F(GemraSmallOpsTest, JeskoPowerEeeAndLeds)
{
    hw.mac.type = gemra_mac_jesko;
    hw.phy.media_type = gemra_media_type_copper;
    Reg(RegPhyPower) = 0x1;
    EXPECT_EQ(gemra_set_d0_lplu_state_jesko(&hw, true), GEMRA_SUCCESS);
    EXPECT_EQ(Reg(RegPhyPower), 0x0841u);
    EXPECT_EQ(gemra_set_d3_lplu_state_jesko(&hw, true), GEMRA_SUCCESS);
    EXPECT_EQ(Reg(RegPhyPower), 0x1A49u);
    EXPECT_EQ(gemra_set_d0_lplu_state_jesko(&hw, false), GEMRA_SUCCESS);
    EXPECT_EQ(gemra_set_d3_lplu_state_jesko(&hw, false), GEMRA_SUCCESS);
    EXPECT_EQ(Reg(RegPhyPower), 0x1u);

    constexpr uint32_t RegEeeControl = 0x0E30;
    constexpr uint32_t RegEeeAdvertisement = 0x0E38;
    Reg(RegEeeAdvertisement) = 0x1 | 0x8;
    Reg(RegEeeControl) = 0x1;
    EXPECT_EQ(gemra_set_eee_jesko(&hw, true, false, true), GEMRA_SUCCESS);
    EXPECT_EQ(Reg(RegEeeAdvertisement), 0x15u);
    EXPECT_EQ(Reg(RegEeeControl), 0x70001u);
    hw.dev_spec.jesko.eee_disable = 1;
    EXPECT_EQ(gemra_set_eee_jesko(&hw, true, true, true), GEMRA_SUCCESS);
    EXPECT_EQ(Reg(RegEeeAdvertisement), 0x1u);
    EXPECT_EQ(Reg(RegEeeControl), 0x1u);
    hw.dev_spec.jesko.eee_disable = 0;
    for (const auto& [type, media] : {std::pair{gemra_mac_jesko, gemra_media_type_internal_serdes},
                                      std::pair{gemra_mac_kavro, gemra_media_type_copper}}) {
        hw.mac.type = type;
        hw.phy.media_type = media;
        EXPECT_EQ(gemra_set_eee_jesko(&hw, true, true, true), GEMRA_SUCCESS);
        EXPECT_EQ(Reg(RegEeeAdvertisement), 0x1u);
    }

    constexpr uint32_t RegLedControl = 0x0E00;
    Reg(RegLedControl) = 0x12345F2F;
    EXPECT_EQ(gemra_blink_led_jesko(&hw), GEMRA_SUCCESS);
    EXPECT_EQ(hw.mac.ledctl_default, 0x12345F2Fu);
    EXPECT_EQ(Reg(RegLedControl), 0x1230D00Fu);

    hw.nvm.ops.read = NvmRead;
    struct LedCase {
        const char* Name;
        uint32_t Media;
        bool ReadFails;
        uint16_t Stored;
        uint16_t Default;
    };
    constexpr LedCase ledCases[] = {
        {"stored word", gemra_media_type_copper, false, 0x1234, 0x1234},
        {"blank word, copper", gemra_media_type_copper, false, 0xFFFF, 0x0819},
        {"zero word, SerDes", gemra_media_type_internal_serdes, false, 0x0000, 0x0118},
        {"unreadable word", gemra_media_type_copper, true, 0x1234, 0x0819},
    };
    for (const LedCase& c : ledCases) {
        SCOPED_TRACE(c.Name);
        hw.phy.media_type = c.Media;
        Fake.Nvm = {{0x0004, c.Stored}};
        Fake.NvmFails = c.ReadFails;
        uint16_t led = 0;
        EXPECT_EQ(gemra_valid_led_default_jesko(&hw, &led), GEMRA_SUCCESS);
        EXPECT_EQ(led, c.Default);
    }
}

// A flash-less jarko's PLL: while the PHY answers 0xFF in the low byte of register 14 on
// page 0xFC, the PHY is reset and the PLL autoload word rewritten (the OTP's word 0x0A, or
// 0x202F without one, with bit 4 for the reset) through a D3-D0 cycle, five times at most;
// then hardware init ends with -2 before anything else. MDICNFG and the wake-up control
// come back as they were.
TEST_F(GemraSmallOpsTest, JarkoPllWorkaround)
{
    constexpr uint32_t RegWakeUp = 0x5800;
    constexpr uint32_t RegMdiConfig = 0x0E04;
    constexpr uint32_t RegPllAutoload = 0x12024;
    struct Case {
        const char* Name;
        std::vector<uint16_t> Answers;
        int32_t Status;
        size_t Resets;
    };
    const Case cases[] = {
        {"locked at once", {0x0012}, GEMRA_SUCCESS, 0},
        {"locked at the third try", {0x00FF, 0x12FF, 0x0000}, GEMRA_SUCCESS, 2},
        {"never locked", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, GEMRA_ERR_PHY, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake.Registers.clear();
        Fake.Writes.clear();
        Fake.Phy.clear();
        Fake.PllAnswers = c.Answers;
        hw.mac.type = gemra_mac_jarko;
        hw.phy.addr = 1;
        hw.phy.ops.acquire = gemra_null_ops_generic;
        hw.phy.ops.release = [](gemra_hw*) {};
        hw.phy.ops.get_cfg_done = nullptr;
        Reg(RegWakeUp) = 0x11;
        Reg(RegMdiConfig) = 0x80000000;
        EXPECT_EQ(gemra_pll_workaround_jarko(&hw), c.Status);
        std::vector<uint32_t> autoload;
        for (const auto& [offset, value] : Fake.Writes) {
            if (offset == RegPllAutoload) {
                autoload.push_back(value);
            }
        }
        std::vector<uint32_t> expected;
        for (size_t reset = 0; reset < c.Resets; reset++) {
            expected.insert(expected.end(), {0x203F00A0, 0x202F00A0});
        }
        EXPECT_EQ(autoload, expected);
        EXPECT_EQ(Reg(RegWakeUp), 0x11u);
        EXPECT_EQ(Reg(RegMdiConfig), 0x80000000u);
        EXPECT_EQ(Fake.Phy[22], 0u);
        if (c.Status != GEMRA_SUCCESS) {
            Fake.PllAnswers = c.Answers;
            EXPECT_EQ(gemra_init_hw_jarko(&hw), GEMRA_ERR_PHY);  // no flash detected in EECD
            EXPECT_EQ(hw.phy.ops.get_cfg_done, nullptr);
        }
    }
}

// The EEPROM handshakes that fail: a request never granted is taken back; a Microwire
// write whose ready line never rises ends after 200 polls 50 us apart and gives the EEPROM
// back; an SPI part that stays busy fails its ready check after 5000 status reads.
TEST_F(GemraSmallOpsTest, EepromHandshakesThatFail)
{
    hw.nvm.ops.acquire = gemra_acquire_nvm_generic;
    hw.nvm.ops.release = gemra_release_nvm_generic;
    hw.nvm.word_size = 64;
    hw.nvm.opcode_bits = 3;
    hw.nvm.address_bits = 6;
    hw.nvm.delay_usec = 1;
    hw.nvm.type = gemra_nvm_eeprom_microwire;
    Fake.Grants = false;
    EXPECT_EQ(gemra_acquire_nvm_generic(&hw), GEMRA_ERR_NVM);
    EXPECT_EQ(Reg(RegEecd) & EecdRequest, 0u);

    Fake.Grants = true;
    uint16_t word = 0x1234;
    const uint64_t before = sim::CurrentSession()->Host.VirtualNanoseconds;
    EXPECT_EQ(gemra_write_nvm_microwire(&hw, 5, 1, &word), GEMRA_ERR_NVM);
    EXPECT_GE(sim::CurrentSession()->Host.VirtualNanoseconds - before, 200u * 50 * 1000);
    EXPECT_EQ(Reg(RegEecd) & EecdRequest, 0u);

    hw.nvm.type = gemra_nvm_eeprom_spi;
    hw.nvm.opcode_bits = 8;
    hw.nvm.address_bits = 8;
    Fake.DataOutHigh = true;
    EXPECT_EQ(gemra_read_nvm_spi(&hw, 5, 1, &word), GEMRA_ERR_NVM);
    EXPECT_EQ(Reg(RegEecd) & EecdRequest, 0u);
}

}  // namespace
}  // namespace gemra_small_ops_test
