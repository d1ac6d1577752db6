// The chipset-LAN boards' PHY bring-up and power sequences through module 0: the PHY
// brought out of SMBus mode at initialisation (forced SMBus, the LANPHYPC toggle), the
// LAN-init-done wait of a reset, the hardware init a start runs, and the suspend, resume
// and power-down sequences the hardware layer offers, as the simulated device records them.
#include <gtest/gtest.h>

#include "adapters/module0/gemra_veldalan_phy.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_chipset_phy_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t DrelBus = 0x19;  // MAC type 25
constexpr uint8_t SkelBus = 0x22;  // MAC type 24
constexpr uint32_t ChipsetPhyId = 0x01540090;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr uint32_t StartInit = FullInit;  // a start that resets and inits the hardware
constexpr uint32_t RegCtrl = 0x0000;
constexpr uint32_t RegStatus = 0x0008;
constexpr uint32_t RegCtrlExt = 0x0018;
constexpr uint32_t RegPhyCtrl = 0x0F10;
constexpr uint32_t RegFextnvm = 0x0028;
constexpr uint32_t FextnvmSoftwareConfig = 1u << 27;
constexpr uint32_t PhyCtrlGigabitOff = 1u << 6;
constexpr uint32_t CtrlExtForceSmbus = 1u << 11;
constexpr uint32_t StatusLanInitDone = 1u << 9;
constexpr const char* Toggles = "gemra.interconnect.lanphypc_toggles";
constexpr const char* Refused = "gemra.phy.refused";

class GemrixChipsetPhyTest : public GemrixHostTest {
protected:
    KEL_STATUS Open(uint8_t Bus, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartBoard(Bus, Knobs);
        return Initialize(Bus, 0, LinkInit);
    }
    gemra_hw& Hardware() { return _KelGemrixGetInterface(Handle)->Hardware; }
};

// Initialisation finds the PHY: at once when it answers on MDIO; a PHY left in SMBus mode
// stays deaf with the MAC forcing SMBus, and after the toggle until SMBus is unforced.
// Either way SMBus ends unforced and the PHY answers.
TEST_F(GemrixChipsetPhyTest, InitBringsThePhyOutOfSmbusMode)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        bool InSmbus;
        uint64_t Toggles;
        uint64_t Refused;  // two identifier tries for each access check that failed
    };
    constexpr Case cases[] = {
        {"drel answering", DrelBus, false, 0, 0},
        {"drel in SMBus mode", DrelBus, true, 1, 6},
        {"skel in SMBus mode", SkelBus, true, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Open(c.Bus, [&](sim::SimNicFaults& Faults) { Faults.PhyInSmbus = c.InSmbus; }), KEL_SUCCESS);
        EXPECT_EQ(Counter(Toggles), c.Toggles);
        EXPECT_EQ(Counter(Refused), c.Refused);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegCtrlExt) & CtrlExtForceSmbus, 0u);
        uint32_t id = 0;
        ASSERT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, ChipsetPhyId);
        uint16_t value = 0;
        EXPECT_EQ(KelReadPhyRegister(Handle, 2, &value), KEL_SUCCESS);
        EXPECT_EQ(value, ChipsetPhyId >> 16);
        Restart();
    }
}

// A PHY that never answers is tried as it came, with SMBus forced, after the toggle and
// with SMBus unforced again: four failed checks, one toggle, SMBus left unforced.
TEST_F(GemrixChipsetPhyTest, ADeafPhyIsTriedFourWaysThenGivenUp)
{
    const KEL_STATUS status = Open(DrelBus, [](sim::SimNicFaults& Faults) { Faults.PhyAbsent = true; });
    (void)status;
    EXPECT_EQ(Counter(Toggles), 1u);
    EXPECT_GE(Counter(Refused), 8u);
    EXPECT_EQ(DeviceRegister(DrelBus, 0, RegCtrlExt) & CtrlExtForceSmbus, 0u);
}

// The PHY reset of an adapter reset waits for the LAN's own initialisation and clears its
// done bit; one that never comes costs the 150 ms bound and the reset goes on.
TEST_F(GemrixChipsetPhyTest, ResetWaitsForLanInitDone)
{
    uint64_t waited[2] = {};
    for (const bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "never done" : "done");
        ASSERT_EQ(Open(DrelBus, [&](sim::SimNicFaults& Faults) { Faults.LanInitStuck = stuck; }), KEL_SUCCESS);
        const uint64_t before = KelGetTimeNanoseconds();
        ASSERT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
        waited[stuck] = KelGetTimeNanoseconds() - before;
        EXPECT_EQ(DeviceRegister(DrelBus, 0, RegStatus) & StatusLanInitDone, 0u);
        Restart();
    }
    EXPECT_GE(waited[1] - waited[0], 150000000u);
    EXPECT_LT(waited[1] - waited[0], 160000000u);
}

// The power sequences the hardware layer offers (nothing in the module calls them): the
// suspend writes gigabit off, the low-power OEM bits and the SMBus address; a resume
// finds the PHY the MAC left forcing SMBus and brings it back with one toggle. The type-19
// and gipru-only workarounds leave this board alone.
TEST_F(GemrixChipsetPhyTest, SuspendAndResumeSequences)
{
    ASSERT_EQ(Open(DrelBus), KEL_SUCCESS);
    gemra_hw& hw = Hardware();
    SetDeviceRegister(DrelBus, 0, RegFextnvm, FextnvmSoftwareConfig);
    const uint32_t control = DeviceRegister(DrelBus, 0, RegPhyCtrl);

    EXPECT_FALSE(gemra_get_trvk_lock_loss_workaround_veldalan(&hw));
    gemra_set_trvk_lock_loss_workaround_veldalan(&hw, true);
    EXPECT_FALSE(gemra_get_trvk_lock_loss_workaround_veldalan(&hw));
    EXPECT_EQ(gemra_wz_phy_powerdown_workaround_veldalan(&hw), GEMRA_SUCCESS);
    gemra_wosk3_phy_powerdown_workaround_veldalan(&hw);
    EXPECT_EQ(DeviceRegister(DrelBus, 0, RegPhyCtrl), control);
    EXPECT_EQ(PhyPage(DrelBus, 0, 25), 0);

    gemra_suspend_workarounds_veldalan(&hw);
    EXPECT_EQ(DeviceRegister(DrelBus, 0, RegPhyCtrl), control | PhyCtrlGigabitOff);
    // In the port page (page 0's upper registers): gigabit off and autonegotiation
    // restarted; the strap's SMBus address 0, valid, with PEC.
    EXPECT_EQ(PhyPage(DrelBus, 0, 25) & 0x0444, 0x0440);
    EXPECT_EQ(PhyPage(DrelBus, 0, 26) & 0x03FF, 0x0280);

    SetDeviceRegister(DrelBus, 0, RegCtrlExt, DeviceRegister(DrelBus, 0, RegCtrlExt) | CtrlExtForceSmbus);
    const uint64_t toggles = Counter(Toggles);
    EXPECT_EQ(gemra_resume_workarounds_trublan(&hw), GEMRA_SUCCESS);
    EXPECT_EQ(Counter(Toggles) - toggles, 1u);
    EXPECT_EQ(DeviceRegister(DrelBus, 0, RegCtrlExt) & CtrlExtForceSmbus, 0u);
    uint16_t value = 0;
    EXPECT_EQ(KelReadPhyRegister(Handle, 2, &value), KEL_SUCCESS);
    EXPECT_EQ(value, ChipsetPhyId >> 16);
}

// A start resets the MAC and runs the hardware init: the family's hardware bits, the
// receive addresses past the first and the multicast table cleared, both transmit
// descriptor controls and extended control as the init leaves them.
TEST_F(GemrixChipsetPhyTest, StartRunsTheHardwareInit)
{
    struct Bits {
        uint32_t Offset;
        uint32_t Mask;
        uint32_t Value;
    };
    constexpr Bits bits[] = {
        {RegCtrlExt, 1u << 22 | 1u << 20 | 1u << 17, 1u << 22 | 1u << 20 | 1u << 17},
        {0x3840, 0x0D800000, 0x0D800000},  // transmit arbitration 0
        {0x3940, 0x45000000, 0x45000000},  // transmit arbitration 1
        {0x5008, 0xC0, 0xC0},              // receive filter control
        {0x100C, 1u << 16, 1u << 16},      // packet-buffer ECC
        {RegCtrl, 1u << 19, 1u << 19},     // memory-error handling
        {0x3004, 1u << 16 | 1u << 18, 1u << 16 | 1u << 18},
        {0x3828, 0x013F003F, 0x0101001F},  // transmit descriptor controls
        {0x3928, 0x013F003F, 0x0101001F},
        {0x5F04, 1u << 12, 0},             // only types 27 and 28
        {0x5200 + 4 * 5, 0xFFFFFFFF, 0},   // a multicast register
        {0x5400 + 8 * 3, 0xFFFFFFFF, 0},   // receive address 3, low
    };
    for (const uint8_t bus : {DrelBus, SkelBus}) {
        SCOPED_TRACE(bus == DrelBus ? "drel" : "skel");
        StartBoard(bus);
        ASSERT_EQ(Initialize(bus, 0, StartInit), KEL_SUCCESS);
        SetDeviceRegister(bus, 0, 0x5200 + 4 * 5, 0x12345678);
        SetDeviceRegister(bus, 0, 0x5400 + 8 * 3, 0x9ABCDEF0);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        for (const Bits& b : bits) {
            EXPECT_EQ(DeviceRegister(bus, 0, b.Offset) & b.Mask, b.Value) << "register 0x" << std::hex << b.Offset;
        }
        const bool multipleRequests = (DeviceRegister(bus, 0, 0x0400) & (1u << 28)) != 0;
        EXPECT_EQ((DeviceRegister(bus, 0, 0x3940) & (1u << 28)) != 0, !multipleRequests);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_chipset_phy_test
