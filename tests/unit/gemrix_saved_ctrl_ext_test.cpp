// Hemdozesmer's saved extended control: MAC loopback on its SerDes port rewrites the
// link-mode bits, and leaving loopback gives the register back as initialisation found it.
#include <gtest/gtest.h>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_saved_ctrl_ext_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t HemdozesmerBus = 0x2F;
constexpr uint16_t HemdozesmerSerdes = 0x1098;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr uint32_t RegCtrlExt = 0x0018;
constexpr uint32_t CtrlExtLinkMode = 0x3u << 22;

class GemrixSavedExtendedControlTest : public GemrixHostTest {
protected:
    KEL_STATUS ResetLink(uint32_t Mode)
    {
        KEL_LINK_SETTINGS settings{};
        EXPECT_EQ(KelGetLinkSettings(Handle, &settings), KEL_SUCCESS);
        settings.LoopbackMode = Mode;
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        return KelResetLink(Handle, &settings, &state);
    }
};

// MAC loopback on the SerDes port clears the link-mode bits; leaving it writes back the
// extended control initialisation saved, whatever the register held meanwhile.
TEST_F(GemrixSavedExtendedControlTest, LeavingLoopbackRestoresTheSavedExtendedControl)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == HemdozesmerBus) {
                function.DeviceId = HemdozesmerSerdes;
                function.Gemra.Present = true;
            }
        }
    });
    ASSERT_EQ(Initialize(HemdozesmerBus, 0, LinkInit), KEL_SUCCESS);
    const uint32_t saved = DeviceRegister(HemdozesmerBus, 0, RegCtrlExt);
    ASSERT_EQ(ResetLink(1), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(HemdozesmerBus, 0, RegCtrlExt) & CtrlExtLinkMode, 0u);
    SetDeviceRegister(HemdozesmerBus, 0, RegCtrlExt, saved ^ CtrlExtLinkMode);
    ResetLink(0);
    EXPECT_EQ(DeviceRegister(HemdozesmerBus, 0, RegCtrlExt), saved);
}

}  // namespace
}  // namespace gemrix_saved_ctrl_ext_test
