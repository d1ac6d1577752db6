// The embedded Penko variants' own services on the simulated boards: the second
// variant's PHY token around every PHY access, its firmware-managed PHY (identity, reset,
// link set-up, temperature, EEE) and flow control; the first variant's external
// 10GBASE-T PHY (alarm masks armed by its reset, link changes and temperature from its
// alarms, the low-power link-up) and its I2C multiplexer; the side-band registers of both.
#include <gtest/gtest.h>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_penkoem.h"
#include "adapters/module3/tolva_phy.h"
#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "sim/tolva/tolva_fw_phy.h"
#include "tests/unit/tolva_penkoem_fixture.h"

namespace tolva_penkoem_variant_test {
namespace {

using namespace tolvatest;

constexpr uint16_t FwPhyBoard = 0x15E4;     // the firmware's 1 Gb/s PHY
constexpr uint16_t CopperX = 0x15AD;        // the first variant's external 10GBASE-T PHY
constexpr uint32_t MngVeto = 0x042D0;       // bit 0: manageability blocks PHY resets
constexpr uint32_t Vendor = TOLVA_MDIO_MMD_VENDOR;
constexpr uint32_t Autoneg = TOLVA_MDIO_MMD_AN;
constexpr uint16_t LowPower = 0x0800;       // MMD 30 register 0
constexpr uint32_t EepromServices = 0x20000000;

class TolvaPenkoEmVariantTest : public TolvaPenkoEmTest {
protected:
    // A word the firmware keeps beside the port's registers.
    uint32_t FwWord(uint32_t Key)
    {
        uint32_t value = 0;
        Visit([&](sim::SimDeviceVisit& V) { value = V.Get(sim::TolvaFwPhyDeviceWords + Key); });
        return value;
    }
    void SetFwWord(uint32_t Key, uint32_t Value)
    {
        Visit([&](sim::SimDeviceVisit& V) { V.Set(sim::TolvaFwPhyDeviceWords + Key, Value); });
    }
    uint16_t Phy(uint32_t Mmd, uint32_t Register)
    {
        uint16_t value = 0;
        EXPECT_EQ(KelReadPhyRegister16Ex(Handle, Mmd, Register, &value), KEL_SUCCESS) << std::hex << Register;
        return value;
    }
    // Nothing is held: neither a resource of the synchronisation register nor the token.
    void ExpectNothingHeld()
    {
        ExpectSyncFree();
        if (Board_ == SecondVariantBoard) {
            EXPECT_EQ(FwWord(sim::SimFwPhyTokenHeld), 0u);
        }
    }
};

// The firmware's PHY comes up with its identity, speeds and EEE, on the port's resource.
TEST_F(TolvaPenkoEmVariantTest, FirmwarePhyIdentity)
{
    for (uint8_t port : {0, 1}) {
        SCOPED_TRACE(int{port});
        OpenBoard(SecondVariantBoard, port, FwPhyBoard);
        uint32_t id = 0;
        EXPECT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, 0x0141DD20u);
        EXPECT_EQ(Hw()->phy.type, tolva_phy_fw);
        EXPECT_EQ(Hw()->phy.revision, 1u);
        EXPECT_EQ(Hw()->phy.speeds_supported, 0x2Au);
        EXPECT_EQ(Hw()->phy.phy_semaphore_mask, port == 0 ? 0x2u : 0x4u);
        EXPECT_EQ(Hw()->phy.eee_speeds_advertised, 0x28u);
        ExpectNothingHeld();
    }
}

// KelResetPhy on the firmware's PHY: a software reset, initialisation and the link set-up
// with the requested pause, the advertised speeds and EEE; nothing when manageability
// vetoes resets; a PHY down for its temperature fails the reset.
TEST_F(TolvaPenkoEmVariantTest, FirmwarePhyReset)
{
    struct Case {
        const char* Name;
        bool Veto;
        bool Hot;
        KEL_STATUS Status;
        uint32_t Resets;
        uint32_t SetupWord;  // the firmware's last link set-up word
    };
    const Case cases[] = {
        {"plain", false, false, KEL_SUCCESS, 1, 0x005B0007},
        {"vetoed", true, false, KEL_SUCCESS, 0, 0x005B0007},
        {"too hot", false, true, 0xC86A2005, 1, 0x005B0007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenBoard(SecondVariantBoard, 0, FwPhyBoard, [&](sim::SimFunction& F) { F.Tolva.OverTemperature = c.Hot; });
        Hw()->fc.requested_mode = tolva_fc_full;
        SetFwWord(sim::SimFwPhyLinkSetup, 0x005B0007);
        SetReg(MngVeto, c.Veto ? 1 : 0);
        EXPECT_EQ(KelResetPhy(Handle), c.Status);
        EXPECT_EQ(FwWord(sim::SimFwPhyResets), c.Resets);
        EXPECT_EQ(FwWord(sim::SimFwPhyLinkSetup), c.SetupWord);
        ExpectNothingHeld();
    }
}

// The link set-up word from the flow control, the advertised speeds and EEE; strict IEEE
// refuses receive-only pause before anything is sent.
TEST_F(TolvaPenkoEmVariantTest, FirmwareLinkSetupWord)
{
    OpenBoard(SecondVariantBoard, 0, FwPhyBoard);
    struct Case {
        uint32_t Mode;
        uint32_t Advertised;
        uint32_t Eee;
        bool Strict;
        int32_t Status;
        uint32_t Word;
    };
    const Case cases[] = {
        {tolva_fc_full, 0xA0, 0x28, false, TOLVA_SUCCESS, 0x005B0024},
        {tolva_fc_tx_pause, 0x08, 0, false, TOLVA_SUCCESS, 0x00490002},
        {tolva_fc_rx_pause, 0x2A, 0, false, TOLVA_SUCCESS, 0x004A0007},
        {tolva_fc_none, 0x400, 0x28, false, TOLVA_SUCCESS, 0x00580008},
        {tolva_fc_rx_pause, 0x20, 0, true, TOLVA_ERR_INVALID_LINK_SETTINGS, 0x11111111},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Word);
        SetFwWord(sim::SimFwPhyLinkSetup, 0x11111111);
        Hw()->fc.requested_mode = c.Mode;
        Hw()->fc.strict_ieee = c.Strict;
        Hw()->phy.autoneg_advertised = c.Advertised;
        Hw()->phy.eee_speeds_advertised = c.Eee;
        EXPECT_EQ(tolva_setup_fw_link(Hw()), c.Status);
        EXPECT_EQ(FwWord(sim::SimFwPhyLinkSetup), c.Word);
    }
    // EEE on and off sets the link up again only when it changes.
    Hw()->fc.strict_ieee = 0;
    Hw()->fc.requested_mode = tolva_fc_none;
    Hw()->phy.autoneg_advertised = 0x20;
    Hw()->phy.eee_speeds_advertised = 0;
    SetFwWord(sim::SimFwPhyLinkSetup, 0);
    EXPECT_EQ(tolva_setup_eee(Hw(), false), TOLVA_SUCCESS);
    EXPECT_EQ(FwWord(sim::SimFwPhyLinkSetup), 0u);
    EXPECT_EQ(tolva_setup_eee(Hw(), true), TOLVA_SUCCESS);
    EXPECT_EQ(FwWord(sim::SimFwPhyLinkSetup), 0x00580004u);
    EXPECT_EQ(Hw()->phy.eee_speeds_advertised, 0x28u);
}

// Over temperature: the check forces the link down and reports it.
TEST_F(TolvaPenkoEmVariantTest, FirmwarePhyOverTemperature)
{
    for (bool hot : {false, true}) {
        SCOPED_TRACE(hot);
        OpenBoard(SecondVariantBoard, 0, FwPhyBoard, [&](sim::SimFunction& F) { F.Tolva.OverTemperature = hot; });
        EXPECT_EQ(Hw()->phy.ops.check_overtemp(Hw()), hot ? TOLVA_ERR_OVERTEMP : TOLVA_SUCCESS);
        EXPECT_EQ(FwWord(sim::SimFwPhyForcedDown), hot ? 1u : 0u);
        ExpectNothingHeld();
    }
}

// Every PHY access of the second variant takes the port's PHY resource and the token: a
// busy token is asked for again, 999 busy answers fail the access, and a firmware that
// does not answer gives the resource back at once.
TEST_F(TolvaPenkoEmVariantTest, PhyTokenAroundAccesses)
{
    struct Case {
        const char* Name;
        uint32_t Busy;
        bool Stuck;
        KEL_STATUS Status;
        uint32_t BusyLeft;
    };
    const Case cases[] = {
        {"free", 0, false, KEL_SUCCESS, 0},
        {"busy a while", 5, false, KEL_SUCCESS, 0},
        {"busy throughout", 1000, false, 0xC86A2019, 1},
        {"firmware silent", 0, true, 0xC86A2019, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenBoard(SecondVariantBoard, 0);
        Session().Host.Faults.PenkoEmTokenBusy = c.Busy;
        PortKnobs().HostInterfaceStuck = c.Stuck;
        uint16_t value = 0;
        EXPECT_EQ(KelReadPhyRegister16Ex(Handle, 1, 2, &value), c.Status);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(value, 0x0154);
        }
        EXPECT_EQ(Session().Host.Faults.PenkoEmTokenBusy, c.BusyLeft);
        PortKnobs().HostInterfaceStuck = false;
        ExpectNothingHeld();
    }
    // The token alone takes no resource of the register; with a resource the resource too.
    EXPECT_EQ(tolva_acquire_swfw_sync_Penkoa(Hw(), TOLVA_GSSR_TOKEN), TOLVA_SUCCESS);
    EXPECT_EQ(Reg(SecondVariantSwFwSync) & 0x7u, 0u);
    EXPECT_EQ(FwWord(sim::SimFwPhyTokenHeld), 1u);
    tolva_release_swfw_sync_Penkoa(Hw(), TOLVA_GSSR_TOKEN);
    EXPECT_EQ(tolva_acquire_swfw_sync_Penkoa(Hw(), TOLVA_GSSR_TOKEN | 0x2), TOLVA_SUCCESS);
    EXPECT_EQ(Reg(SecondVariantSwFwSync) & 0x7u, 0x2u);
    tolva_release_swfw_sync_Penkoa(Hw(), TOLVA_GSSR_TOKEN | 0x2);
    ExpectNothingHeld();
}

// Clause-22 registers of the second variant's 1 Gb/s boards through the MDI command
// register, under the token.
TEST_F(TolvaPenkoEmVariantTest, Clause22PhyRegisters)
{
    OpenBoard(SecondVariantBoard, 0, FwPhyBoard, [](sim::SimFunction& F) {
        F.Tolva.Phy = "ext_1g_t";
        F.Tolva.PhyAddress = 0;
    });
    uint16_t value = 0;
    EXPECT_EQ(KelReadPhyRegister(Handle, 2, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x0141);
    EXPECT_EQ(KelReadPhyRegister(Handle, 3, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x0DD1);
    EXPECT_EQ(KelWritePhyRegister(Handle, 0x10, 0x1234), KEL_SUCCESS);
    EXPECT_EQ(KelReadPhyRegister(Handle, 0x10, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    ExpectNothingHeld();
    // The command the read sends.
    Hw()->phy.addr = 1;
    tolva_read_phy_reg_mdi_22(Hw(), 2, 0, &value);
    EXPECT_EQ(Reg(0x0425C) | 0x40000000u, 0x58220000u);
}

// A reset of the external 10GBASE-T PHY clears its alarm masks; the reset then arms them
// (the autonegotiation alarm's only on the first variant).
TEST_F(TolvaPenkoEmVariantTest, ExternalPhyResetArmsAlarms)
{
    struct Case {
        uint8_t Board;
        uint16_t DeviceId;
        uint16_t AutonegMask;
    };
    const Case cases[] = {{FirstVariantBoard, CopperX, 0x1}, {SecondVariantBoard, 0x15C8, 0x0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DeviceId);
        OpenBoard(c.Board, 0, c.DeviceId);
        ASSERT_EQ(KelWritePhyRegister16Ex(Handle, Vendor, 0xD400, 0x0002), KEL_SUCCESS);
        ASSERT_EQ(KelWritePhyRegister16Ex(Handle, Autoneg, 0xD401, 0x8000), KEL_SUCCESS);
        EXPECT_EQ(KelResetPhy(Handle), KEL_SUCCESS);
        EXPECT_EQ(Phy(Autoneg, 0xD401), c.AutonegMask);
        EXPECT_EQ(Phy(Vendor, 0xD400), 0x4010);
        EXPECT_EQ(Phy(Vendor, 0xFF01), 0x1004);
        EXPECT_EQ(Phy(Vendor, 0xFF00), 0x0001);
        ExpectNothingHeld();
    }
}

// The first variant's copper port learns link changes from the PHY's alarms; a
// high-temperature alarm powers the PHY down (and so takes its link).
TEST_F(TolvaPenkoEmVariantTest, LinkChangesFromAlarms)
{
    OpenBoard(FirstVariantBoard, 0, CopperX);
    // What the bring-up left pending is read first.
    KelHasLinkChanged(Handle);
    struct Step {
        const char* Name;
        bool Up;
        bool Hot;
        uint16_t Fault;
        bool Changed;
        bool PoweredDown;
    };
    const Step steps[] = {
        {"quiet", true, false, 0, false, false},
        {"link lost", false, false, 0, true, false},
        {"still down", false, false, 0, false, false},
        {"link back", true, false, 0, true, false},
        {"device fault, not heat", true, false, 0x1234, false, false},
        {"too hot", true, true, 0, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        const_cast<sim::SimFunction&>(Port()).LinkUp = step.Up;
        PortKnobs().OverTemperature = step.Hot;
        PortKnobs().PhyFaultMessage = step.Fault;
        EXPECT_EQ(KelHasLinkChanged(Handle), step.Changed);
        EXPECT_EQ((Phy(Vendor, 0) & LowPower) != 0, step.PoweredDown);
    }
    // The high-temperature fault message is the same alarm.
    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, Vendor, 0, 0), KEL_SUCCESS);
    KelHasLinkChanged(Handle);
    PortKnobs().OverTemperature = false;
    PortKnobs().PhyFaultMessage = 0x8007;
    bool changed = true;
    EXPECT_EQ(tolva_get_ext_t_alarm_Penkoem(Hw(), &changed), TOLVA_ERR_OVERTEMP);
    EXPECT_FALSE(changed);
    EXPECT_NE(Phy(Vendor, 0) & LowPower, 0);
}

// The link state of the first variant's copper port: a link found down first hears the
// PHY's alarms out (the change is taken), then waits for the link.
TEST_F(TolvaPenkoEmVariantTest, LinkStateReadsTheAlarms)
{
    for (bool up : {true, false}) {
        SCOPED_TRACE(up);
        OpenBoard(FirstVariantBoard, 0, CopperX, [&](sim::SimFunction& F) { F.LinkUp = up; });
        KelHasLinkChanged(Handle);
        const_cast<sim::SimFunction&>(Port()).LinkUp = !up;
        KEL_LINK_STATE state{};
        EXPECT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LinkEstablished, up ? 0u : 1u);
        // Only a link found down reads the alarms, and so takes the change.
        EXPECT_EQ(KelHasLinkChanged(Handle), !up);
        ExpectNothingHeld();
    }
}

// The low-power link-up of the first variant's copper port: down to the lowest speed both
// ends offer when wake-up needs the link, the PHY powered down when nothing does.
TEST_F(TolvaPenkoEmVariantTest, LowPowerLinkUp)
{
    struct Case {
        const char* Name;
        bool Up;
        uint16_t Word3;  // EEPROM word 0x38
        bool Wol;
        bool Partner1G;
        uint32_t Mbps;
        uint32_t Fuses;
        bool PoweredDown;
        uint32_t ForcedSpeed;  // of the internal PHY's link control after it (0x700 untouched)
    };
    const Case cases[] = {
        {"link down", false, 0x8, true, true, 10000, 0, true, 0x700},
        {"not enabled", true, 0x0, true, true, 10000, 0, true, 0x700},
        {"nothing needs the link", true, 0x8, false, true, 10000, 0, true, 0x700},
        {"partner offers 1 Gb/s", true, 0x8, true, true, 10000, 0, false, 0x200},
        {"already at 1 Gb/s", true, 0x8, true, true, 1000, 0, false, 0x700},
        {"10 Gb/s only", true, 0x8, true, false, 1000, 0, false, 0x400},
        {"no speed in common", true, 0x48, true, false, 10000, 0, true, 0x700},
        {"later silicon", true, 0x8, false, true, 10000, 0xC0, false, 0x700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenBoard(FirstVariantBoard, 0, CopperX, [&](sim::SimFunction& F) {
            F.LinkUp = c.Up;
            F.Tolva.PartnerWithout1G = !c.Partner1G;
            F.Tolva.LinkSpeed = c.Mbps;
        }, EepromServices);
        uint32_t words = 0;
        ASSERT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x38, c.Word3), KEL_SUCCESS);
        SetReg(TOLVA_FUSES0_GROUP0, c.Fuses);
        Hw()->wol_enabled = c.Wol;
        SetInternalPhy(0, 0x420C, 0x700);
        const uint32_t advertised = Hw()->phy.autoneg_advertised;
        EXPECT_EQ(tolva_enter_low_power_link(Hw()), TOLVA_SUCCESS);
        EXPECT_EQ((Phy(Vendor, 0) & LowPower) != 0, c.PoweredDown);
        EXPECT_EQ(InternalPhy(0, 0x420C) & 0x700, c.ForcedSpeed);
        EXPECT_EQ(Hw()->phy.autoneg_advertised, advertised);
        ExpectNothingHeld();
    }
}

// The lowest speed both ends offer: 1 Gb/s with a partner that offers it, else 10 Gb/s
// unless the EEPROM forbids it for the port.
TEST_F(TolvaPenkoEmVariantTest, LowestCommonSpeed)
{
    struct Case {
        uint8_t Port;
        uint16_t Word3;
        bool Partner1G;
        uint32_t Speed;
    };
    const Case cases[] = {
        {0, 0x0000, true, TOLVA_LINK_SPEED_1GB_FULL}, {0, 0x0040, true, TOLVA_LINK_SPEED_1GB_FULL},
        {0, 0x0000, false, TOLVA_LINK_SPEED_10GB_FULL}, {0, 0x0100, false, TOLVA_LINK_SPEED_10GB_FULL},
        {0, 0x0040, false, 0}, {1, 0x0100, false, 0}, {1, 0x0040, false, 0}, {1, 0x0000, false, TOLVA_LINK_SPEED_10GB_FULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.Port} << " " << std::hex << c.Word3 << " " << c.Partner1G);
        OpenBoard(FirstVariantBoard, c.Port, CopperX, [&](sim::SimFunction& F) { F.Tolva.PartnerWithout1G = !c.Partner1G; });
        Hw()->eeprom.ctrl_word_3 = c.Word3;
        uint32_t speed = 0xFFFF;
        EXPECT_EQ(tolva_get_lcd_t_Penkoem(Hw(), &speed), TOLVA_SUCCESS);
        EXPECT_EQ(speed, c.Speed);
    }
}

// The first variant switches the I2C multiplexer to port 1's cage while port 1 holds an
// I2C resource; port 0 leaves it alone.
TEST_F(TolvaPenkoEmVariantTest, MultiplexerFollowsI2cResource)
{
    for (uint8_t port : {0, 1}) {
        SCOPED_TRACE(int{port});
        OpenBoard(FirstVariantBoard, port);
        const uint32_t before = Reg(PenkoEmEsdp) & 0x2;
        ASSERT_EQ(tolva_acquire_swfw_sync_Penkoem(Hw(), 0x800), TOLVA_SUCCESS);
        EXPECT_EQ(Reg(PenkoEmEsdp) & 0x2, port == 1 ? 0x2u : before);
        tolva_release_swfw_sync_Penkoem(Hw(), 0x800);
        EXPECT_EQ(Reg(PenkoEmEsdp) & 0x2, port == 1 ? 0u : before);
        // A resource without I2C does not move it.
        ASSERT_EQ(tolva_acquire_swfw_sync_Penkoem(Hw(), 0x2), TOLVA_SUCCESS);
        EXPECT_EQ(Reg(PenkoEmEsdp) & 0x2, port == 1 ? 0u : before);
        tolva_release_swfw_sync_Penkoem(Hw(), 0x2);
        ExpectNothingHeld();
    }
}

// The side-band registers through the dispatchers on both variants: the internal PHY's
// register as the simulator holds it, arguments out of range refused, the fabric's
// failures as the adapter's side-band failure.
TEST_F(TolvaPenkoEmVariantTest, SidebandRegisters)
{
    for (uint8_t board : {FirstVariantBoard, SecondVariantBoard}) {
        SCOPED_TRACE(int{board});
        OpenBoard(board, 1);
        EXPECT_EQ(KelWriteSbCyvraRegister(Handle, 0x822C, 0, 0x30000001), KEL_SUCCESS);
        EXPECT_EQ(InternalPhy(0, 0x822C), 0x30000001u);
        SetInternalPhy(0, 0x4634, 0x18040);
        uint32_t value = 0;
        EXPECT_EQ(KelReadSbCyvraRegister(Handle, 0x4634, 0, &value), KEL_SUCCESS);
        EXPECT_EQ(value, 0x18040u);
        EXPECT_EQ(KelReadSbCyvraRegister(Handle, 0x10000, 0, &value), 1u);
        EXPECT_EQ(KelReadSbCyvraRegister(Handle, 0x4634, 8, &value), 1u);
        EXPECT_EQ(KelWriteSbCyvraRegister(Handle, 0x10000, 0, 0), 1u);
        EXPECT_EQ(KelWriteSbCyvraRegister(Handle, 0x4634, 8, 0), 1u);
        PortKnobs().SidebandErrorCode = 0x05;
        value = 0x5A5A;
        EXPECT_EQ(KelReadSbCyvraRegister(Handle, 0x4634, 0, &value), 0xC86A4012u);
        EXPECT_EQ(value, 0x5A5Au);
        EXPECT_EQ(KelWriteSbCyvraRegister(Handle, 0x4634, 0, 0), 0xC86A4012u);
        PortKnobs().SidebandErrorCode = 0;
        PortKnobs().SidebandBusyStuck = true;
        EXPECT_EQ(KelWriteSbCyvraRegister(Handle, 0x4634, 0, 0), 0xC86A4012u);
        PortKnobs().SidebandBusyStuck = false;
        ExpectNothingHeld();
    }
}

// Flow control set up on the KR boards' autonegotiation page; the XFI board only turns
// its negotiation off; other devices leave it.
TEST_F(TolvaPenkoEmVariantTest, FlowControlSetup)
{
    struct Case {
        uint8_t Board;
        uint16_t DeviceId;
        uint32_t Mode;
        int32_t Status;
        uint32_t Page;  // bits 28-29 of the page after it (the page starts with both)
        uint8_t DisabledAutoneg;
        uint32_t Requested;
    };
    const Case cases[] = {
        {SecondVariantBoard, 0x15C2, tolva_fc_default, TOLVA_SUCCESS, 0x30000000, 1, tolva_fc_full},
        {SecondVariantBoard, 0x15C2, tolva_fc_none, TOLVA_SUCCESS, 0, 1, tolva_fc_none},
        {SecondVariantBoard, 0x15C3, tolva_fc_tx_pause, TOLVA_SUCCESS, 0x20000000, 1, tolva_fc_tx_pause},
        {FirstVariantBoard, 0x15AB, tolva_fc_rx_pause, TOLVA_SUCCESS, 0x30000000, 1, tolva_fc_rx_pause},
        {FirstVariantBoard, 0x15AB, 4, TOLVA_ERR_CONFIG, 0x30000000, 0, 4},
        {FirstVariantBoard, 0x15B0, tolva_fc_none, TOLVA_SUCCESS, 0x30000000, 1, tolva_fc_none},
        {FirstVariantBoard, 0x15A7, tolva_fc_none, TOLVA_SUCCESS, 0x30000000, 0, tolva_fc_none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.DeviceId << " " << c.Mode);
        OpenBoard(c.Board, 0, c.DeviceId);
        SetInternalPhy(0, 0x422C, 0x30000000);
        Hw()->fc.requested_mode = c.Mode;
        Hw()->fc.disable_fc_autoneg = 0;
        EXPECT_EQ(tolva_setup_fc_Penkoem(Hw()), c.Status);
        EXPECT_EQ(InternalPhy(0, 0x422C), c.Page);
        EXPECT_EQ(Hw()->fc.disable_fc_autoneg, c.DisabledAutoneg);
        EXPECT_EQ(Hw()->fc.requested_mode, c.Requested);
        ExpectNothingHeld();
    }
}

// The second variant's backplane: the page set by the requested mode, its negotiation
// with the partner's page once autonegotiation completed, the requested mode otherwise.
TEST_F(TolvaPenkoEmVariantTest, BackplaneFlowControl)
{
    OpenBoard(SecondVariantBoard, 0, 0x15C2);
    EXPECT_EQ(Hw()->mac.ops.setup_fc, tolva_setup_fc_backplane_penkoem_a);
    struct Setup {
        uint32_t Mode;
        int32_t Status;
        uint32_t Page;
    };
    const Setup setups[] = {{tolva_fc_none, TOLVA_SUCCESS, 0}, {tolva_fc_rx_pause, TOLVA_SUCCESS, 0x30000000},
                            {tolva_fc_tx_pause, TOLVA_SUCCESS, 0x20000000}, {tolva_fc_default, TOLVA_SUCCESS, 0x30000000},
                            {5, TOLVA_ERR_CONFIG, 0x10000000}};
    for (const Setup& s : setups) {
        SCOPED_TRACE(s.Mode);
        SetInternalPhy(0, 0x422C, 0x10000000);
        Hw()->fc.requested_mode = s.Mode;
        EXPECT_EQ(tolva_setup_fc(Hw()), s.Status);
        EXPECT_EQ(InternalPhy(0, 0x422C), s.Page);
    }
    struct Negotiation {
        const char* Name;
        bool Up;
        uint32_t Partner;
        uint8_t Disabled;
        uint32_t Current;
        uint8_t Negotiated;
    };
    const Negotiation negotiations[] = {
        {"both symmetric", true, 0x400, 0, tolva_fc_full, 1},
        {"partner asymmetric only", true, 0x800, 0, tolva_fc_rx_pause, 1},
        {"partner none", true, 0, 0, tolva_fc_full, 0},
        {"link down", false, 0x400, 0, tolva_fc_full, 0},
        {"negotiation off", true, 0x400, 1, tolva_fc_full, 0},
    };
    for (const Negotiation& n : negotiations) {
        SCOPED_TRACE(n.Name);
        const_cast<sim::SimFunction&>(Port()).LinkUp = n.Up;
        SetInternalPhy(0, 0x422C, 0x30000000);
        SetInternalPhy(0, 0x436C, n.Partner);
        Hw()->fc.requested_mode = tolva_fc_full;
        Hw()->fc.current_mode = tolva_fc_none;
        Hw()->fc.disable_fc_autoneg = n.Disabled;
        Hw()->fc.fc_was_autonegged = 0xFF;
        Hw()->mac.ops.fc_autoneg(Hw());
        EXPECT_EQ(Hw()->fc.current_mode, n.Current);
        EXPECT_EQ(Hw()->fc.fc_was_autonegged, n.Negotiated);
    }
    ExpectNothingHeld();
}

// The firmware PHY boards negotiate from the firmware's link information; fiber boards
// never negotiate.
TEST_F(TolvaPenkoEmVariantTest, FirmwareAndFiberFlowControl)
{
    struct Case {
        uint16_t DeviceId;
        bool Up;
        uint32_t Requested;
        uint32_t Current;
        uint8_t Negotiated;
    };
    const Case cases[] = {
        {FwPhyBoard, true, tolva_fc_full, tolva_fc_full, 1},
        {FwPhyBoard, true, tolva_fc_tx_pause, tolva_fc_tx_pause, 1},
        {FwPhyBoard, false, tolva_fc_tx_pause, tolva_fc_tx_pause, 0},
        {0x15C4, true, tolva_fc_full, tolva_fc_full, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.DeviceId << " " << c.Up << " " << c.Requested);
        OpenBoard(SecondVariantBoard, 0, c.DeviceId, [&](sim::SimFunction& F) { F.LinkUp = c.Up; });
        Hw()->fc.requested_mode = c.Requested;
        if (c.DeviceId == FwPhyBoard) {
            ASSERT_EQ(tolva_setup_fc(Hw()), TOLVA_SUCCESS);
        } else {
            EXPECT_EQ(Hw()->mac.ops.setup_fc, nullptr);
        }
        Hw()->fc.current_mode = tolva_fc_none;
        Hw()->fc.disable_fc_autoneg = 0;
        Hw()->mac.ops.fc_autoneg(Hw());
        EXPECT_EQ(Hw()->fc.current_mode, c.Current);
        EXPECT_EQ(Hw()->fc.fc_was_autonegged, c.Negotiated);
        ExpectNothingHeld();
    }
}

}  // namespace
}  // namespace tolva_penkoem_variant_test
