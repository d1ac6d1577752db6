// The indirect register window of the simulated chipset LAN (bus 0x19, MAC code 57): a
// register read and written through it is the register itself.
#include <gtest/gtest.h>

#include "adapters/module0/gemrix_packet_buffer.h"
#include "tests/unit/gemrix_chipset_fixture.h"

namespace gemrix_indirect_window_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t RegIndirectOffset = 0x5B64;
constexpr uint32_t RegIndirectWriteData = 0x5B6C;

class GemrixIndirectWindowTest : public GemrixChipsetTest {};

TEST_F(GemrixIndirectWindowTest, ChipsetLanGoesThroughTheWindow)
{
    EXPECT_EQ(_KelGemrixWriteRegisterIndirect(Handle, 0x5404, 0x00001234), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, RegIndirectOffset), 0x5404u);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, RegIndirectWriteData), 0x1234u);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, 0x5404), 0x1234u);
    uint32_t value = 0;
    EXPECT_EQ(_KelGemrixReadRegisterIndirect(Handle, 0x5404, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(_KelGemrixReadRegisterIndirect(Handle, 0x0018, &value), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, RegIndirectOffset), 0x0018u);
    EXPECT_EQ(value, DeviceRegister(ChipsetBus, 0, 0x0018));
}

}  // namespace
}  // namespace gemrix_indirect_window_test
