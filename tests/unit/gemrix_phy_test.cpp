// Module 0's PHY on the simulated boards of the mixed host: identification of each
// family's PHY (at bring-up and on first use), plain and paged register access, the PHY
// reset and its blocking by manageability, the link the PHY resolves against the
// simulated partner, the copper link set-up with autonegotiation and forced speeds, and
// the PHY information the hardware layer gathers.
#include <gtest/gtest.h>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_phy_link.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_phy_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint32_t PhyResetAllowed = 0x10000000;
constexpr uint32_t LinkInit = FullInit | PhyResetAllowed;
constexpr uint32_t RegCtrl = 0x0000;
constexpr uint32_t RegManc = 0x5820;
constexpr uint32_t MancBlockPhyReset = 1u << 18;
constexpr uint32_t PhyControl = 0;
constexpr uint32_t PhyStatus = 1;
constexpr uint32_t PhyAdvertisement = 4;
constexpr uint32_t Phy1000TControl = 9;
constexpr uint16_t StatusLink = 0x0004;
constexpr uint16_t ControlPowerDown = 0x0800;

class GemrixPhyTest : public GemrixHostTest {
protected:
    void Open(uint8_t Bus, uint32_t Flags = LinkInit, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartBoard(Bus, Knobs);
        ASSERT_EQ(Initialize(Bus, 0, Flags), KEL_SUCCESS);
    }
    void Restart()
    {
        StopHost();
        TearDown();
        SetUp();
    }
    gemra_hw& Hardware() { return _KelGemrixGetInterface(Handle)->Hardware; }
    uint16_t Phy(uint32_t Register)
    {
        uint16_t value = 0xDEAD;
        EXPECT_EQ(KelReadPhyRegister(Handle, Register, &value), KEL_SUCCESS);
        return value;
    }
};

// Each family's PHY (jesko's at the address 0 its MAC leaves), identified at bring-up, its
// identifier in registers 2-3.
TEST_F(GemrixPhyTest, IdentifiesThePhyOfEachFamily)
{
    struct Case {
        uint8_t Bus;
        uint32_t Id;
        uint32_t Address;
    };
    constexpr Case cases[] = {{FespoBus, 0x01410C00, 1}, {FetruBus, 0x015403A0, 1}, {KavroBus, 0x015403A0, 1},
                              {JarkoBus, 0x01410C00, 1}, {JeskoBus, 0x67C9DC00, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bus);
        Open(c.Bus);
        uint32_t id = 0;
        EXPECT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, c.Id);
        EXPECT_EQ(KelGetPhyAddress(Handle), c.Address);
        EXPECT_EQ(Phy(2), c.Id >> 16);
        EXPECT_EQ(Phy(3) & 0xFFF0, c.Id & 0xFFF0);
        Restart();
    }
}

// Without the transmit-and-receive bring-up the PHY is unknown until a register is asked for.
TEST_F(GemrixPhyTest, IdentifiesThePhyOnFirstAccess)
{
    Open(FetruBus, 0);
    EXPECT_EQ(KelGetPhyAddress(Handle), 0xFFFFFFFFu);
    EXPECT_EQ(Phy(2), 0x0154);
    EXPECT_EQ(KelGetPhyAddress(Handle), 1u);
    uint32_t id = 0;
    EXPECT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 0x015403A0u);
}

TEST_F(GemrixPhyTest, RegisterAccessWithoutAPhyFails)
{
    Open(FetruBus, 0, [](sim::SimNicFaults& Faults) { Faults.PhyAbsent = true; });
    uint16_t value = 0;
    EXPECT_EQ(KelReadPhyRegister(Handle, PhyStatus, &value), 0xC86A2019u);
    EXPECT_EQ(KelWritePhyRegister(Handle, PhyAdvertisement, 0x0061), 0xC86A2019u);
}

// The status register's link bit: the partner, the cable and the PHY's own power-down.
TEST_F(GemrixPhyTest, LinkFollowsPartnerCableAndPowerDown)
{
    struct Case {
        const char* Name;
        bool PartnerAbsent;
        bool CableUnplugged;
        bool PowerDown;
        bool Link;
    };
    constexpr Case cases[] = {
        {"partner there", false, false, false, true},
        {"partner absent", true, false, false, false},
        {"cable unplugged", false, true, false, false},
        {"powered down", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(JarkoBus, LinkInit, [&](sim::SimNicFaults& Faults) {
            Faults.PartnerAbsent = c.PartnerAbsent;
            Faults.CableUnplugged = c.CableUnplugged;
        });
        if (c.PowerDown) {
            ASSERT_EQ(KelWritePhyRegister(Handle, PhyControl, Phy(PhyControl) | ControlPowerDown), KEL_SUCCESS);
        }
        EXPECT_EQ((Phy(PhyStatus) & StatusLink) != 0, c.Link);
        EXPECT_EQ((DeviceRegister(JarkoBus, 0, 0x0008) & 0x2) != 0, c.Link);
        Restart();
    }
}

// The copper set-up by the MAC settings: the advertisement (0 means the whole mask, the
// 1000 half-duplex request is refused), or speed and duplex forced in both the device
// control register and PHY register 0; the link resolves against a partner of 1000 or
// 100 Mb/s, as the MAC's status register and the hardware layer's speed show.
TEST_F(GemrixPhyTest, CopperLinkSetUpAdvertisesOrForces)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        bool Autoneg;
        uint16_t Advertised;
        uint8_t Forced;
        uint32_t PartnerSpeed;
        uint16_t Advertisement;  // PHY register 4 (with pause bits for full flow control)
        uint16_t Gigabit;        // register 9's 1000 abilities
        uint16_t ControlBits;    // register 0 under 0x3140
        uint32_t CtrlBits;       // device control under 0x1B21
        uint16_t Speed;
        uint16_t Duplex;
    };
    constexpr Case cases[] = {
        {"fetru all", FetruBus, true, 0x2F, 0, 0, 0x0DE1, 0x0200, 0x1140, 0x0000, 1000, 2},
        {"jarko all", JarkoBus, true, 0x2F, 0, 0, 0x0DE1, 0x0200, 0x1140, 0x0000, 1000, 2},
        {"none means the mask", FetruBus, true, 0x00, 0, 0, 0x0DE1, 0x0200, 0x1140, 0x0000, 1000, 2},
        {"1000 half refused", FetruBus, true, 0x30, 0, 0, 0x0C01, 0x0200, 0x1140, 0x0000, 1000, 2},
        {"partner at 100", JarkoBus, true, 0x2F, 0, 100, 0x0DE1, 0x0200, 0x1140, 0x0000, 100, 2},
        {"forced 10 half", FetruBus, false, 0x2F, 0x01, 0, 0x0DE1, 0x0200, 0x0000, 0x1800, 10, 1},
        {"forced 100 full", JarkoBus, false, 0x2F, 0x0A, 0, 0x0DE1, 0x0200, 0x2100, 0x1901, 100, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, LinkInit, [&](sim::SimNicFaults& Faults) { Faults.PartnerSpeed = c.PartnerSpeed; });
        gemra_hw& hw = Hardware();
        hw.mac.autoneg = c.Autoneg;
        hw.phy.autoneg_advertised = c.Advertised;
        hw.mac.forced_speed_duplex = c.Forced;
        hw.fc.requested_mode = gemra_fc_full;
        EXPECT_EQ(gemra_setup_link(&hw), GEMRA_SUCCESS);
        if (c.Autoneg) {
            EXPECT_EQ(Phy(PhyAdvertisement), c.Advertisement);
            EXPECT_EQ(Phy(Phy1000TControl) & 0x0300, c.Gigabit);
        }
        EXPECT_EQ(Phy(PhyControl) & 0x3140, c.ControlBits);
        // Speed bit 9 keeps its reset value unless a speed is forced.
    EXPECT_EQ(DeviceRegister(c.Bus, 0, RegCtrl) & 0x1921, c.CtrlBits);
        uint16_t speed = 0;
        uint16_t duplex = 0;
        EXPECT_EQ(gemra_get_speed_and_duplex(&hw, &speed, &duplex), GEMRA_SUCCESS);
        EXPECT_EQ(speed, c.Speed);
        EXPECT_EQ(duplex, c.Duplex);
        Restart();
    }
}

// The PHY information at 1000 Mb/s (cable length, MDI-X, receivers), below it (cable
// length and receivers undefined), and without link (refused).
TEST_F(GemrixPhyTest, PhyInformationNeedsLinkAndGigabitForTheCable)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint32_t PartnerSpeed;
        bool PartnerAbsent;
        int32_t Status;
        uint16_t CableLength;
        uint32_t LocalRx;
    };
    constexpr Case cases[] = {
        {"fetru 1000", FetruBus, 0, false, GEMRA_SUCCESS, 30, gemra_1000t_rx_status_ok},
        {"jarko 1000", JarkoBus, 0, false, GEMRA_SUCCESS, 30, gemra_1000t_rx_status_ok},
        {"fetru 100", FetruBus, 100, false, GEMRA_SUCCESS, 255, gemra_1000t_rx_status_undefined},
        {"jarko 100", JarkoBus, 100, false, GEMRA_SUCCESS, 255, gemra_1000t_rx_status_undefined},
        {"no link", FetruBus, 0, true, GEMRA_ERR_CONFIG, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, LinkInit, [&](sim::SimNicFaults& Faults) {
            Faults.PartnerSpeed = c.PartnerSpeed;
            Faults.PartnerAbsent = c.PartnerAbsent;
        });
        gemra_hw& hw = Hardware();
        hw.phy.cable_length = 0;
        hw.phy.local_rx = 0;
        EXPECT_EQ(gemra_get_phy_info(&hw), c.Status);
        EXPECT_EQ(hw.phy.cable_length, c.CableLength);
        EXPECT_EQ(hw.phy.local_rx, c.LocalRx);
        if (c.Status == GEMRA_SUCCESS) {
            EXPECT_TRUE(hw.phy.is_mdix);
            EXPECT_EQ(hw.phy.cable_polarity, gemra_rev_polarity_normal);
        }
        Restart();
    }
}

// A hardware PHY reset puts the PHY's registers back; manageability's block leaves them.
TEST_F(GemrixPhyTest, PhyResetUnlessManageabilityBlocksIt)
{
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        Open(FetruBus, LinkInit | 0x10);
        ASSERT_EQ(KelWritePhyRegister(Handle, PhyAdvertisement, 0x0061), KEL_SUCCESS);
        SetDeviceRegister(FetruBus, 0, RegManc, blocked ? MancBlockPhyReset : 0);
        EXPECT_EQ(KelIsPhyResetBlocked(Handle), blocked);
        EXPECT_EQ(KelResetPhy(Handle), KEL_SUCCESS);
        EXPECT_EQ(Phy(PhyAdvertisement), blocked ? 0x0061 : 0x01E1);
        Restart();
    }
    Open(FetruBus, LinkInit);  // without init flag 0x10 the block is not asked for
    SetDeviceRegister(FetruBus, 0, RegManc, MancBlockPhyReset);
    EXPECT_FALSE(KelIsPhyResetBlocked(Handle));
}

// Jarko's PHY pages its registers in the address's upper half: the cable length on page
// 7, a register of page 3 apart from the same register of page 0.
TEST_F(GemrixPhyTest, PagedAccessOnThePageInTheUpperBits)
{
    Open(JarkoBus);
    uint16_t value = 0;
    EXPECT_EQ(KelReadPhyRegister16Ex(Handle, 7, 17, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 30);
    const uint16_t pageZero = Phy(16);
    EXPECT_EQ(KelWritePhyRegister16Ex(Handle, 3, 16, 0x1234), KEL_SUCCESS);
    EXPECT_EQ(KelReadPhyRegister16Ex(Handle, 3, 16, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(KelReadPhyRegister16Ex(Handle, 0, 16, &value), KEL_SUCCESS);
    EXPECT_EQ(value, pageZero);
}

TEST_F(GemrixPhyTest, PhyAddressAndPageSelectRegisters)
{
    Open(FetruBus);
    EXPECT_EQ(KelSetPhyAddress(Handle, 32), 1u);
    EXPECT_EQ(KelGetPhyAddress(Handle), 1u);
    EXPECT_EQ(KelSetPhyAddress(Handle, 1), 1u);
    struct Case {
        uint8_t Bus;
        uint16_t Register;
        uint16_t Value;
        bool Page;
        uint16_t After;
    };
    // fetru's PHY pages by register 31 (the page in bits 5 and up); jarko's by register 22.
    constexpr Case cases[] = {{FetruBus, 31, 0x0060, true, 3},  {FetruBus, 22, 0x0060, false, 0x0060},
                              {JarkoBus, 22, 0x0107, true, 0x0107}, {JarkoBus, 31, 0x0060, false, 0x0060}};
    Restart();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Register);
        Open(c.Bus);
        uint16_t value = c.Value;
        EXPECT_EQ(KelIsPhyPageSelectRegister(Handle, c.Register, &value), c.Page);
        EXPECT_EQ(value, c.After);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_phy_test
