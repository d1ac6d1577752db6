// End-to-end test of vornsim's key that leaves a module-0 jarko's or jesko's flash to the
// software's SPI lines: --help lists it, set arms it, show prints it.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_gemra_nvm_mode_e2e_test {
namespace {

using e2e::Result;

class VornsimGemraNvmModeTest : public e2e::HostTest {};

TEST_F(VornsimGemraNvmModeTest, FlashByLinesIsListedArmedAndShown)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("\n  gemra.ADDR.flash_by_lines=0|1 "), std::string::npos);
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "gemra.0000:1c:00.0.flash_by_lines=1"}).ExitCode, 0);
    const Result armed = Vornsim({"show", Host.string()});
    EXPECT_NE(armed.Out.find("module-0 jesko, MAC code 72, station address 02:4b:52:1c:10:00\n"
                             "      faults: flash_by_lines\n"),
              std::string::npos)
        << armed.Out;
    ExpectVornsimError(Vornsim({"set", Host.string(), "gemra.0000:1c:00.0.flash_by_lines=2"}),
                       "bad value \"2\" for gemra.0000:1c:00.0.flash_by_lines (expected 0 or 1)");
}

}  // namespace
}  // namespace vornsim_gemra_nvm_mode_e2e_test
