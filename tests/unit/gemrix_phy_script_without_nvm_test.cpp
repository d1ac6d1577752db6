// A wosk_3 PHY on a part whose hardware found no NVM is configured by its script when the
// family's configuration-done operation runs: on the oldest chipset LAN and on the femar
// family (a fespo given that PHY). With an NVM, or another PHY, the script is left out.
#include <gtest/gtest.h>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "tests/unit/gemrix_link_fixture.h"
#include "tests/unit/gemrix_log_capture.h"

namespace gemrix_phy_script_without_nvm_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t WoskThreePhy = 0x02A80390;

class GemrixPhyScriptWithoutNvmTest : public GemrixLinkHostTest {};

TEST_F(GemrixPhyScriptWithoutNvmTest, WoskThreeScriptRunsOnlyWithoutNvm)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        uint32_t PhyId;  // 0: the board's own
        bool NvmMissing;
        bool Runs;
    };
    constexpr Case cases[] = {
        {"velda wosk_3 without NVM", 0x22, 0x10C5, 0, true, true},
        {"velda wosk_3 with NVM", 0x22, 0x10C5, 0, false, false},
        {"velda yalt without NVM", 0x22, 0x10C4, 0, true, false},
        {"fespo wosk_3 without NVM", 0x14, 0, WoskThreePhy, true, true},
        {"fespo wosk_3 with NVM", 0x14, 0, WoskThreePhy, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoardAs(c.Bus, c.DeviceId, [&](sim::SimNicFaults& Faults) {
            Faults.FlashNvmInvalid = c.NvmMissing;
            Faults.PhyId = c.PhyId;
        });
        ASSERT_EQ(Initialize(c.Bus, 0, FullInit), KEL_SUCCESS);
        LogCapture log;
        KelSetDebugMask(KEL_DEBUG_SHARED_CODE);
        gemra_hw& hw = _KelGemrixGetInterface(Handle)->Hardware;
        EXPECT_EQ(hw.phy.ops.get_cfg_done(&hw), GEMRA_SUCCESS);
        EXPECT_EQ(log.Logged("Running WOSK 3 PHY init script"), c.Runs);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_phy_script_without_nvm_test
