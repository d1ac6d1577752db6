// The chipset LAN's own steps in the link state: trub turns K1 off when its link changed
// (and its giske PHY gets the interconnect word), and the oldest generation keeps its
// interconnect lock-loss workaround as the caller left it across a loopback speed read.
// Also trub's LED, blinked through its PHY.
#include <gtest/gtest.h>

#include "adapters/module0/gemra_veldalan_phy.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_link_fixture.h"
#include "tests/unit/gemrix_log_capture.h"

namespace gemrix_chipset_link_state_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t Bus = 0x22;
constexpr uint32_t CheckLinkFlags = 0xFF000000;  // any of them: the link state checks a changed link
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr uint32_t TrubK1Page = 770;
constexpr uint8_t TrubK1Register = 19;
constexpr uint16_t TrubK1Off = 0x0100;
constexpr uint32_t PhyLedPage = 768;
constexpr uint8_t PhyLedRegister = 30;
constexpr KEL_DEBUG_MASK MaskLink = 0x2000;
constexpr uint32_t RegIcr = 0x00C0;
constexpr uint32_t IcrLinkChange = 1u << 2;

class GemrixChipsetLinkStateTest : public GemrixLinkHostTest {
protected:
    KEL_STATUS Open(uint16_t DeviceId, uint32_t Flags = LinkInit)
    {
        StartBoardAs(Bus, DeviceId);
        return Initialize(Bus, 0, Flags);
    }
    gemra_hw& Hw() { return _KelGemrixGetInterface(Handle)->Hardware; }
};

// With the link-change cause set, the link state sees a changed link: trub turns K1 off
// (its giske PHY also gets 0x0100 in its interconnect word), only when the caller asked for
// changed links to be checked.
TEST_F(GemrixChipsetLinkStateTest, TrubTurnsK1OffWhenItsLinkChanged)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        uint32_t Flags;
        bool K1Off;
    };
    constexpr Case cases[] = {
        {"trub giske", 0x10EA, LinkInit, true},
        {"trub giske without the link check", 0x10EA, FullInit & ~CheckLinkFlags, false},
        {"trub gipru", 0x10EB, LinkInit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Open(c.DeviceId, c.Flags), KEL_SUCCESS);
        KEL_LINK_STATE state{};
        EXPECT_EQ(ResetLink(0, 0, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LinkEstablished, 1);
        ASSERT_EQ(KelWritePhyRegister16Ex(Handle, TrubK1Page, TrubK1Register, 0), KEL_SUCCESS);
        SetDeviceRegister(Bus, 0, RegIcr, IcrLinkChange);
        {
            LogCapture log;
            KelSetDebugMask(MaskLink);
            EXPECT_EQ(State().LinkEstablished, 1);
            EXPECT_EQ(log.Logged("Trub disabling K1"), c.K1Off);
        }
        if (c.K1Off && c.DeviceId == 0x10EA) {
            EXPECT_EQ(PhyPage(Bus, TrubK1Page, TrubK1Register), TrubK1Off);
        }
        Restart();
    }
}

// In a loopback mode the workaround is on while the speed is read and then as it was, on or
// off; outside loopback it is not touched.
TEST_F(GemrixChipsetLinkStateTest, LoopbackSpeedReadKeepsTheLockLossWorkaround)
{
    ASSERT_EQ(Open(0x10C5), KEL_SUCCESS);
    KEL_LINK_STATE state{};
    ASSERT_EQ(ResetLink(2, 0x20, &state), KEL_SUCCESS);
    ASSERT_EQ(state.LoopbackMode, 2u);
    for (const bool on : {true, false, true}) {
        gemra_set_trvk_lock_loss_workaround_veldalan(&Hw(), on);
        EXPECT_EQ(State().LinkEstablished, 1);
        EXPECT_EQ(gemra_get_trvk_lock_loss_workaround_veldalan(&Hw()), on);
    }
}

// Trub's LED is its PHY's: it blinks by software, on and off through the PHY's LED
// settings, and the PHY gets its default LED settings back afterwards.
TEST_F(GemrixChipsetLinkStateTest, TrubBlinksThroughItsPhy)
{
    ASSERT_EQ(Open(0x10EA), KEL_SUCCESS);
    const uint64_t start = KelGetTimeNanoseconds();
    const uint64_t writes = Counter("gemra.phy.write");
    EXPECT_EQ(KelBlinkAdapterLed(Handle, 1, 250), KEL_SUCCESS);
    EXPECT_GE((KelGetTimeNanoseconds() - start) / 1000000, 1000u);
    // Four LED settings in the second (off, on, off, on), the set-up's and the default's.
    EXPECT_GE(Counter("gemra.phy.write") - writes, 6u);
    EXPECT_EQ(PhyPage(Bus, PhyLedPage, PhyLedRegister), static_cast<uint16_t>(Hw().mac.ledctl_default));
}

}  // namespace
}  // namespace gemrix_chipset_link_state_test
