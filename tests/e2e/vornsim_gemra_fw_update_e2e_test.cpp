// End-to-end tests of vornsim's keys of the module-0 firmware update on jarko and jesko:
// --help lists them, set arms them, show prints the boards with them, and reboot brings
// a board whose power was cut back up.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_gemra_fw_update_e2e_test {
namespace {

using e2e::Result;

class VornsimGemraFwUpdateTest : public e2e::HostTest {};

TEST_F(VornsimGemraFwUpdateTest, KeysAreListedArmedShownAndSurviveAReboot)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    for (const char* key : {"gemra.ADDR.fw_update_unfinished=0|1", "gemra.ADDR.nvm_dump_unfinished=0|1",
                            "gemra.ADDR.fw_auth_stuck=0|1", "gemra.ADDR.fw_auth_rejects=0|1",
                            "gemra.ADDR.power_loss_after=N|off"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "gemra.0000:1b:00.0.fw_update_unfinished=1",
                       "gemra.0000:1b:00.0.power_loss_after=0", "gemra.0000:1c:00.0.nvm_dump_unfinished=1",
                       "gemra.0000:1c:00.0.fw_auth_stuck=1", "gemra.0000:1c:00.0.fw_auth_rejects=1"})
                  .ExitCode,
              0);
    const Result armed = Vornsim({"show", Host.string()});
    EXPECT_NE(armed.Out.find("module-0 jarko, MAC code 70, station address 02:4b:52:1b:10:00\n"
                             "      faults: power_loss_after=0 fw_update_unfinished\n"),
              std::string::npos)
        << armed.Out;
    EXPECT_NE(armed.Out.find("module-0 jesko, MAC code 72, station address 02:4b:52:1c:10:00\n"
                             "      faults: nvm_dump_unfinished fw_auth_stuck fw_auth_rejects\n"),
              std::string::npos)
        << armed.Out;
    ExpectVornsimError(Vornsim({"set", Host.string(), "gemra.0000:1b:00.0.fw_auth_stuck=2"}),
                       "bad value \"2\" for gemra.0000:1b:00.0.fw_auth_stuck (expected 0 or 1)");
    EXPECT_EQ(Vornsim({"reboot", Host.string()}).ExitCode, 0);
    EXPECT_NE(Vornsim({"show", Host.string()}).Out.find("      faults: power_loss_after=0 fw_update_unfinished\n"),
              std::string::npos);
}

}  // namespace
}  // namespace vornsim_gemra_fw_update_e2e_test
