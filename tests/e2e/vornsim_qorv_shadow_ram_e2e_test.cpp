// The tool's link-mode change on a module-5 adapter whose power is lost during the Shadow RAM
// commit: after vornsim reboot the adapter runs the old mode when the loss came before the new
// bank was marked, the new one when it came after, and a change without a loss completes.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_qorv_shadow_ram_e2e_test {
namespace {

using e2e::Result;

class VornsimQorvShadowRamTest : public e2e::HostTest {
protected:
    std::string Shown()
    {
        const Result shown = Vornsim({"show", Host.string()});
        EXPECT_EQ(shown.ExitCode, 0) << shown.Err;
        return shown.Out;
    }
    void Set(const std::string& Setting) { ASSERT_EQ(Vornsim({"set", Host.string(), Setting}).ExitCode, 0) << Setting; }
    bool Runs(const std::string& Mode) { return Shown().find("      link mode: " + Mode) != std::string::npos; }
};

TEST_F(VornsimQorvShadowRamTest, APowerLossDuringTheCommitLeavesTheOldModeOrTheNewOneAfterReboot)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "demo"}).ExitCode, 0);
    Set("clock=virtual");
    ASSERT_EQ(Vorn({"-nic", "2", "-get"}).ExitCode, 0);
    ASSERT_TRUE(Runs("0x0204")) << Shown();
    // The commit writes the second bank (16 program operations and its mark), then the first.
    struct Case {
        const char* Writes;
        const char* Mode;
        const char* Runs;
        const char* Bank;
    };
    const Case cases[] = {{"5", "4x10G", "0x0204", "Shadow RAM bank 0 valid"},
                          {"25", "4x10G", "0x0501", "Shadow RAM bank 1 valid"},
                          {"off", "1x40G", "0x0103", "Shadow RAM bank 0 valid"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Writes);
        Set(std::string("qorv.0000:5e:00.0.power_loss_after=") + c.Writes);
        const Result run = Vorn({"-nic", "2", "-set", c.Mode});
        EXPECT_EQ(run.ExitCode == 0, std::string(c.Writes) == "off") << run.Out;
        ASSERT_EQ(Vornsim({"reboot", Host.string()}).ExitCode, 0);
        const std::string shown = Shown();
        EXPECT_TRUE(Runs(c.Runs)) << shown;
        EXPECT_NE(shown.find(c.Bank), std::string::npos) << shown;
        EXPECT_NE(shown.find("checksum good"), std::string::npos) << shown;
    }
}

}  // namespace
}  // namespace vornsim_qorv_shadow_ram_e2e_test
