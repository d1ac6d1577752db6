// End-to-end tests of vornsim's keys of the module-0 Shadow RAM boards: --help lists them,
// set arms them on the mixed host's jarko and jesko, and show prints the boards with them.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_gemra_shadow_ram_e2e_test {
namespace {

using e2e::Result;

class VornsimGemraShadowRamTest : public e2e::HostTest {};

TEST_F(VornsimGemraShadowRamTest, KeysAreListedArmedAndShown)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    for (const char* key : {"gemra.ADDR.flashless=0|1", "gemra.ADDR.shadow_ram_write_stuck=0|1",
                            "gemra.ADDR.otp_full=0|1", "gemra.ADDR.otp_locked=0|1"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "gemra.0000:1b:00.0.flashless=1", "gemra.0000:1b:00.0.otp_full=1",
                       "gemra.0000:1c:00.0.shadow_ram_write_stuck=1", "gemra.0000:1c:00.0.otp_locked=1"})
                  .ExitCode,
              0);
    const Result armed = Vornsim({"show", Host.string()});
    EXPECT_NE(armed.Out.find("module-0 jarko, MAC code 70, station address 02:4b:52:1b:10:00\n"
                             "      faults: flashless otp_full\n"),
              std::string::npos)
        << armed.Out;
    EXPECT_NE(armed.Out.find("module-0 jesko, MAC code 72, station address 02:4b:52:1c:10:00\n"
                             "      faults: shadow_ram_write_stuck otp_locked\n"),
              std::string::npos);
    EXPECT_NE(armed.Out.find("module-0 kavro, MAC code 67, station address 02:4b:52:1a:10:00\n"), std::string::npos);
}

}  // namespace
}  // namespace vornsim_gemra_shadow_ram_e2e_test
