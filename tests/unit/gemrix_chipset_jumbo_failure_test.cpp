// The chipset LAN's jumbo-frame workaround turns the PHY's receive path off while it changes
// the settings: a setting that fails still leaves the receive path on again.
#include <gtest/gtest.h>

#include "adapters/module0/gemra_veldalan_phy.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "tests/unit/gemrix_link_fixture.h"

namespace gemrix_chipset_jumbo_failure_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t Bus = 0x22;
constexpr uint32_t RefusedRegister = gemra_phy_reg_offset(776, 23);
constexpr uint16_t ReceivePathOff = 1u << 14;  // 769.20

int32_t (*RealWrite)(gemra_hw*, uint32_t, uint16_t) = nullptr;

// The PHY refuses one of the workaround's settings.
int32_t RefusingWrite(gemra_hw* Hw, uint32_t Offset, uint16_t Value)
{
    return Offset == RefusedRegister ? -2 : RealWrite(Hw, Offset, Value);
}

class GemrixChipsetJumboFailureTest : public GemrixLinkHostTest {};

TEST_F(GemrixChipsetJumboFailureTest, FailedSettingLeavesTheReceivePathOn)
{
    StartBoardAs(Bus, 0x1502);
    ASSERT_EQ(Initialize(Bus, 0, FullInit | 0x10000000), KEL_SUCCESS);
    gemra_hw& hw = _KelGemrixGetInterface(Handle)->Hardware;
    RealWrite = hw.phy.ops.write_reg;
    hw.phy.ops.write_reg = RefusingWrite;
    for (const bool enable : {true, false}) {
        SCOPED_TRACE(enable);
        EXPECT_EQ(gemra_jq_jumbo_workaround_veldalan(&hw, enable), -2);
        EXPECT_EQ(PhyPage(Bus, 769, 20) & ReceivePathOff, 0);
    }
    hw.phy.ops.write_reg = RealWrite;
}

}  // namespace
}  // namespace gemrix_chipset_jumbo_failure_test
