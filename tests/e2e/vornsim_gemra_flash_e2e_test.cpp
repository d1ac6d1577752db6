// End-to-end tests of vornsim's module-0 flash and manageability keys: --help lists them,
// set arms them on a function and show prints them, and a bad mode changes nothing.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_gemra_flash_e2e_test {
namespace {

using e2e::Result;

class VornsimGemraFlashTest : public e2e::HostTest {};

TEST_F(VornsimGemraFlashTest, KeysAreListedArmedAndShown)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    for (const char* key :
         {"gemra.ADDR.flash_write_protected=0|1", "gemra.ADDR.flash_erase_stuck=0|1", "gemra.ADDR.mng_mode=0-7"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "gemra.0000:14:00.0.flash_write_protected=1",
                       "gemra.0000:14:00.0.flash_erase_stuck=1", "gemra.0000:15:00.0.mng_mode=3"})
                  .ExitCode,
              0);
    const Result armed = Vornsim({"show", Host.string()});
    EXPECT_NE(armed.Out.find("station address 02:4b:52:14:10:00\n      faults: flash_write_protected flash_erase_stuck\n"),
              std::string::npos)
        << armed.Out;
    EXPECT_NE(armed.Out.find("station address 02:4b:52:15:10:00\n      faults: mng_mode=3\n"), std::string::npos);
}

TEST_F(VornsimGemraFlashTest, BadModeChangesNothing)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    const std::string before = e2e::ReadAll(Host / "host.json");
    ExpectVornsimError(Vornsim({"set", Host.string(), "gemra.0000:14:00.0.mng_mode=9"}),
                       "bad value \"9\" for gemra.0000:14:00.0.mng_mode (expected 0 to 7)");
    ExpectVornsimError(Vornsim({"set", Host.string(), "tolva.0000:12:00.0.flash_erase_stuck=1"}),
                       "unknown key \"tolva.0000:12:00.0.flash_erase_stuck\" (see vornsim --help)");
    EXPECT_EQ(e2e::ReadAll(Host / "host.json"), before);
}

}  // namespace
}  // namespace vornsim_gemra_flash_e2e_test
