// End-to-end runs of vorn on a simulated module-7 device: a new setting is written and
// committed to the flash (so it outlives a reboot of the firmware), and a pending NVM
// update refuses the next change.
#include "tests/e2e/e2e_harness.h"

namespace vorn_uvo_nvm_e2e_test {
namespace {

using e2e::Result;

class VornUvoNvmTest : public e2e::HostTest {
protected:
    // The vornsim view of the demo host's first module-7 function.
    std::string Shown()
    {
        const std::string out = Vornsim({"show", Host.string()}).Out;
        const size_t start = out.find("  0000:3b:00.0");
        return start == std::string::npos ? out : out.substr(start, out.find("  0000:3b:00.1") - start);
    }
};

TEST_F(VornUvoNvmTest, SettingsAreCommittedToTheFlashAndAPendingUpdateRefusesTheNext)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    Result run = Vorn({"-nic", "1", "-set", "tx_balancing enable"});
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_NE(run.Out.find("All actions succeeded."), std::string::npos) << run.Out;
    run = Vorn({"-nic", "1", "-set", "4x25"});
    ASSERT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_NE(Shown().find("pending 6 (4x25)"), std::string::npos) << Shown();

    // The firmware starts again from its flash: the committed Shadow RAM is what it finds.
    ASSERT_EQ(Vornsim({"reboot", Host.string()}).ExitCode, 0);
    EXPECT_NE(Shown().find("tx_balancing: enabled"), std::string::npos) << Shown();

    ASSERT_EQ(Vornsim({"set", Host.string(), "uvo.0000:3b:00.0.update_pending_nvm=1"}).ExitCode, 0);
    run = Vorn({"-nic", "1", "-set", "2x50"});
    EXPECT_NE(run.ExitCode, 0);
    EXPECT_NE(run.Out.find("Cannot set new port option. Pending reboot detected."), std::string::npos) << run.Out;
    EXPECT_EQ(Shown().find("(2x50)"), std::string::npos) << Shown();
}

}  // namespace
}  // namespace vorn_uvo_nvm_e2e_test
