// The chipset LAN's own steps in the link state: trub turns K1 off when its link changed
// (and its giske PHY gets the interconnect word), and the oldest generation keeps its
// interconnect lock-loss workaround as the caller left it across a loopback speed read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adapters/module0/gemra_veldalan_phy.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_link_fixture.h"

namespace {

using namespace gemrixtest;

constexpr uint8_t Bus = 0x22;
constexpr uint32_t CheckLinkFlags = 0xFF000000;  // any of them: the link state checks a changed link
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr uint32_t TrubK1Page = 770;
constexpr uint8_t TrubK1Register = 19;
constexpr uint16_t TrubK1Off = 0x0100;
constexpr KEL_DEBUG_MASK MaskLink = 0x2000;
constexpr uint32_t RegIcr = 0x00C0;
constexpr uint32_t IcrLinkChange = 1u << 2;

std::vector<std::string>* CurrentLines = nullptr;

class GemrixChipsetLinkStateTest : public GemrixLinkHostTest {
protected:
    void SetUp() override
    {
        GemrixLinkHostTest::SetUp();
        SavedMask = KelGetDebugMask();
        CurrentLines = &Lines;
        _KelSetSyslogWriterForTesting([](const char* Text) { CurrentLines->emplace_back(Text); });
        KelSetDebugPrintToSyslog(1);
    }
    void TearDown() override
    {
        GemrixLinkHostTest::TearDown();
        KelSetDebugMask(SavedMask);
        KelSetDebugPrintToSyslog(0);
        _KelSetSyslogWriterForTesting(nullptr);
        CurrentLines = nullptr;
    }
    bool Logged(const std::string& Text) const
    {
        return std::any_of(Lines.begin(), Lines.end(),
                           [&](const std::string& line) { return line.find(Text) != std::string::npos; });
    }
    KEL_STATUS Open(uint16_t DeviceId, uint32_t Flags = LinkInit)
    {
        StartBoardAs(Bus, DeviceId);
        return Initialize(Bus, 0, Flags);
    }
    gemra_hw& Hw() { return _KelGemrixGetInterface(Handle)->Hardware; }

    std::vector<std::string> Lines;
    KEL_DEBUG_MASK SavedMask = 0;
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
        Lines.clear();
        KelSetDebugMask(MaskLink);
        EXPECT_EQ(State().LinkEstablished, 1);
        KelSetDebugMask(SavedMask);
        EXPECT_EQ(Logged("Trub disabling K1"), c.K1Off);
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

}  // namespace
