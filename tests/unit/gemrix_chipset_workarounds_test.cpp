// The chipset-LAN PHY workarounds on the older board retyped to each generation: what a
// PHY reset leaves in the trub and trubo PHYs (MDIO slow mode, tuning and extended
// registers), the oldest generation's interconnect lock-loss recovery, and the jarnu PHY's
// suspend and resume sequences, as the simulated PHY records them.
#include <gtest/gtest.h>

#include "adapters/module0/gemra_veldalan_phy.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_link_fixture.h"

namespace gemrix_chipset_workarounds_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t Bus = 0x22;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr uint32_t RegFextnvm6 = 0x0010;
constexpr uint32_t RegPhyCtrl = 0x0F10;
constexpr uint32_t FextnvmPllClock = 1u << 8;
constexpr uint32_t PhyCtrlD0Lplu = 1u << 1;
constexpr uint32_t PhyCtrlD3Lplu = 1u << 2;
constexpr uint32_t PhyCtrlD3GigabitOff = 1u << 3;
constexpr uint32_t PhyCtrlGigabitOff = 1u << 6;
constexpr const char* PhyResets = "gemra.phy.resets";

class GemrixChipsetWorkaroundsTest : public GemrixLinkHostTest {
protected:
    KEL_STATUS Open(uint16_t DeviceId, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartBoardAs(Bus, DeviceId, Knobs);
        return Initialize(Bus, 0, LinkInit);
    }
    gemra_hw& Hw() { return _KelGemrixGetInterface(Handle)->Hardware; }
    void WriteEmi(uint16_t Address, uint16_t Value)
    {
        ASSERT_EQ(KelWritePhyRegister(Handle, 16, Address), KEL_SUCCESS);
        ASSERT_EQ(KelWritePhyRegister(Handle, 17, Value), KEL_SUCCESS);
    }
    void WritePaged(uint32_t Page, uint32_t Register, uint16_t Value)
    {
        ASSERT_EQ(KelWritePhyRegister16Ex(Handle, Page, Register, Value), KEL_SUCCESS);
    }
};

// An adapter reset resets the PHY and runs the generation's workarounds: the gipru PHY of
// trub goes to slow MDIO and gets its early-revision tuning, both trub PHYs the K1 and
// extended-register writes, trubo's givon slow MDIO and its three extended registers.
TEST_F(GemrixChipsetWorkaroundsTest, PhyResetWorkaroundsOfTrubAndTrubo)
{
    struct Emi {
        uint16_t Address;
        uint16_t Value;
    };
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        gemra_phy_type Type;
        bool SlowMdio;
        uint16_t PortControl25;  // 769.25 (0: left alone)
        uint16_t FifoControl;    // 770.16 (0: left alone)
        uint16_t Diagnostics;    // 770.19, the K1 write with link (0: none)
        Emi Extended[3];
    };
    constexpr Case cases[] = {
        {"trub giske", 0x10EA, gemra_phy_giske, false, 0, 0, 0x0100, {{0x0887, 0x0034}}},
        {"trub gipru", 0x10EB, gemra_phy_gipru, true, 0x4431, 0xA204, 0x0100, {{0x0887, 0x0034}}},
        {"trubo givon", 0x1502, gemra_phy_givon, true, 0, 0, 0,
         {{0x084F, 0x0034}, {0x2411, 0x0005}, {0x4805, 0x1387}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Open(c.DeviceId), KEL_SUCCESS);
        ASSERT_EQ(Hw().phy.type, c.Type);
        for (const Emi& emi : c.Extended) {
            if (emi.Address != 0) {
                WriteEmi(emi.Address, 0);
            }
        }
        const uint64_t resets = Counter(PhyResets);
        ASSERT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
        EXPECT_EQ(Counter(PhyResets) - resets, 1u);
        EXPECT_EQ((PhyPage(Bus, 769, 16) & (1u << 10)) != 0, c.SlowMdio);
        EXPECT_EQ(PhyPage(Bus, 769, 25), c.PortControl25);
        EXPECT_EQ(PhyPage(Bus, 770, 16), c.FifoControl);
        EXPECT_EQ(PhyPage(Bus, 770, 19), c.Diagnostics);
        for (const Emi& emi : c.Extended) {
            if (emi.Address != 0) {
                EXPECT_EQ(PhyEmi(Bus, emi.Address), emi.Value) << "0x" << std::hex << emi.Address;
            }
        }
        Restart();
    }
}

// Bringing trub's PHY up toggles its power-control line unless the firmware is valid (it
// keeps the PHY on MDIO then), even for a PHY that answers.
TEST_F(GemrixChipsetWorkaroundsTest, TrubTogglesThePhyOnlyWithoutValidFirmware)
{
    for (const bool firmware : {false, true}) {
        SCOPED_TRACE(firmware ? "valid firmware" : "no firmware");
        ASSERT_EQ(Open(0x10EA, [&](sim::SimNicFaults& Faults) { Faults.ManageabilityMode = firmware ? 2 : 0; }),
                  KEL_SUCCESS);
        EXPECT_EQ(Counter("gemra.interconnect.lanphypc_toggles"), firmware ? 0u : 1u);
        uint32_t id = 0;
        EXPECT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, 0x004DD040u);
        Restart();
    }
}

// The oldest generation's link at 1000 Mb/s checks the interconnect's lock: kept, it
// costs nothing; lost, the PHY is reset until the lock comes back, at most ten times, and
// then gigabit is given up in PHY control.
TEST_F(GemrixChipsetWorkaroundsTest, InterconnectLockLossRecovery)
{
    struct Case {
        const char* Name;
        uint8_t Losses;
        uint64_t Resets;
        uint32_t GigabitOff;
    };
    constexpr Case cases[] = {
        {"lock kept", 0, 0, 0},
        {"regained after three resets", 3, 3, 0},
        {"never regained", 255, 10, PhyCtrlD3GigabitOff | PhyCtrlGigabitOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Open(0x10C5), KEL_SUCCESS);
        ASSERT_TRUE(gemra_get_trvk_lock_loss_workaround_veldalan(&Hw()));
        BoardKnobs(Bus).LockLosses = c.Losses;
        const uint64_t resets = Counter(PhyResets);
        EXPECT_EQ(State().LinkEstablished, 1);
        EXPECT_EQ(Counter(PhyResets) - resets, c.Resets);
        EXPECT_EQ(DeviceRegister(Bus, 0, RegPhyCtrl) & (PhyCtrlD3GigabitOff | PhyCtrlGigabitOff), c.GigabitOff);
        // The downshift pulse leaves the interconnect's diagnostics bit clear.
        EXPECT_EQ(Interconnect(Bus, 3) & (1u << 12), 0);
        Restart();
    }
    // Switched off, a lost lock is left alone.
    ASSERT_EQ(Open(0x10C5, [](sim::SimNicFaults& Faults) { Faults.LockLosses = 255; }), KEL_SUCCESS);
    gemra_set_trvk_lock_loss_workaround_veldalan(&Hw(), false);
    const uint64_t resets = Counter(PhyResets);
    EXPECT_EQ(State().LinkEstablished, 1);
    EXPECT_EQ(Counter(PhyResets) - resets, 0u);
}

// The jarnu PHY's suspend keeps gigabit EEE up (automatic LPI, no low-power link-up) when
// both ends offer it, stops the PLL clock request of the low-power parts, and without valid
// firmware hands the PHY to proxying; resume brings the PHY back and undoes what suspend
// did, the firmware's part left to the firmware.
TEST_F(GemrixChipsetWorkaroundsTest, JarnuSuspendAndResume)
{
    constexpr uint16_t proxyControl = 70;  // in the wake-up page
    for (const bool firmware : {false, true}) {
        SCOPED_TRACE(firmware ? "valid firmware" : "no firmware");
        ASSERT_EQ(Open(0x15A2, [&](sim::SimNicFaults& Faults) { Faults.ManageabilityMode = firmware ? 2 : 0; }),
                  KEL_SUCCESS);
        gemra_hw& hw = Hw();
        ASSERT_EQ(hw.phy.type, gemra_phy_jarnu);
        SetDeviceRegister(Bus, 0, RegFextnvm6, DeviceRegister(Bus, 0, RegFextnvm6) | FextnvmPllClock);
        SetDeviceRegister(Bus, 0, RegPhyCtrl, PhyCtrlD0Lplu | PhyCtrlD3Lplu);
        WriteEmi(0x8001, 0x0002);  // 100 Mb/s EEE advertised
        hw.dev_spec.veldalan.eee_lp_ability = 0x0002;
        hw.phy.autoneg_advertised = 0x2F;
        WritePaged(772, 26, 0x0010);

        gemra_suspend_workarounds_veldalan(&hw);
        EXPECT_EQ(DeviceRegister(Bus, 0, RegFextnvm6) & FextnvmPllClock, 0u);
        EXPECT_EQ(DeviceRegister(Bus, 0, RegPhyCtrl) & (PhyCtrlD0Lplu | PhyCtrlD3Lplu | PhyCtrlGigabitOff),
                  PhyCtrlGigabitOff);
        EXPECT_EQ(PhyPage(Bus, 772, 18) & (1u << 11), 1u << 11);
        EXPECT_EQ(PhyPage(Bus, 772, 29) & (1u << 1), 1u << 1);
        EXPECT_EQ(PhyWakeup(Bus, proxyControl) & (1u << 7), firmware ? 0 : 1u << 7);
        EXPECT_EQ(PhyPage(Bus, 769, 28) & (1u << 12), firmware ? 0 : 1u << 12);
        EXPECT_EQ(PhyPage(Bus, 772, 26) & (1u << 4), firmware ? 1u << 4 : 0);

        EXPECT_EQ(gemra_resume_workarounds_trublan(&hw), GEMRA_SUCCESS);
        EXPECT_EQ(PhyPage(Bus, 772, 18) & (1u << 11), 0);
        EXPECT_EQ(PhyPage(Bus, 772, 29) & (1u << 1), 0);
        EXPECT_EQ(PhyWakeup(Bus, proxyControl), 0);
        EXPECT_EQ(PhyPage(Bus, 772, 26) & (1u << 4), firmware ? 0 : 1u << 4);
        uint32_t id = 0;
        EXPECT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, 0x015400A0u);
        Restart();
    }
}

}  // namespace

namespace {

// The jumbo-frame workaround of trubo hands every receive address to the PHY's wake-up
// registers 800.(16 + 4i) to 800.(19 + 4i), those above register 31 too, with the valid
// bit in bit 15 of the last.
TEST_F(GemrixChipsetWorkaroundsTest, JumboWorkaroundCopiesEveryReceiveAddress)
{
    ASSERT_EQ(Open(0x1502), KEL_SUCCESS);
    ASSERT_GT(Hw().mac.rar_entry_count, 4u);
    for (const uint32_t entry : {1u, 4u}) {
        SetDeviceRegister(Bus, 0, 0x5400 + 8 * entry, 0x12345678 + entry);
        SetDeviceRegister(Bus, 0, 0x5404 + 8 * entry, 0x9ABC);
    }
    ASSERT_EQ(KelSetJumboFrameWorkaround(Handle, true), KEL_SUCCESS);
    for (const uint32_t entry : {1u, 4u}) {
        SCOPED_TRACE(entry);
        const uint16_t first = static_cast<uint16_t>(16 + 4 * entry);
        EXPECT_EQ(PhyWakeup(Bus, first), 0x5678 + entry);
        EXPECT_EQ(PhyWakeup(Bus, first + 1), 0x1234);
        EXPECT_EQ(PhyWakeup(Bus, first + 2), 0x9ABC);
        EXPECT_EQ(PhyWakeup(Bus, first + 3), 0x8000);
    }
}

}  // namespace
}  // namespace gemrix_chipset_workarounds_test
