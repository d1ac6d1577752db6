// End-to-end tests of vornsim's chipset-LAN keys on the mixed host: --help lists them, set
// arms them and show prints them, a bad count changes nothing, and reboot brings the board
// up again.
#include "tests/e2e/e2e_harness.h"

namespace {

using e2e::Result;

class VornsimGemraChipsetTest : public e2e::HostTest {};

TEST_F(VornsimGemraChipsetTest, KeysAreListedArmedShownAndRebooted)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    for (const char* key : {"gemra.ADDR.bank_signature_broken=0|1", "gemra.ADDR.power_loss_after=N|off"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    const Result shown = Vornsim({"show", Host.string()});
    EXPECT_NE(shown.Out.find("module-0 drel, MAC code 57, station address 02:4b:52:19:10:00\n"), std::string::npos)
        << shown.Out;
    ASSERT_EQ(Vornsim({"set", Host.string(), "gemra.0000:19:00.0.bank_signature_broken=1",
                       "gemra.0000:19:00.0.power_loss_after=12"})
                  .ExitCode,
              0);
    const Result armed = Vornsim({"show", Host.string()});
    EXPECT_NE(armed.Out.find("station address 02:4b:52:19:10:00\n      faults: bank_signature_broken power_loss_after=12\n"),
              std::string::npos)
        << armed.Out;
    EXPECT_EQ(Vornsim({"reboot", Host.string()}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "gemra.0000:19:00.0.power_loss_after=off"}).ExitCode, 0);
    EXPECT_NE(Vornsim({"show", Host.string()}).Out.find("station address 02:4b:52:19:10:00\n      faults: bank_signature_broken\n"),
              std::string::npos);
}

TEST_F(VornsimGemraChipsetTest, BadCountChangesNothing)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    const std::string before = e2e::ReadAll(Host / "host.json");
    ExpectVornsimError(Vornsim({"set", Host.string(), "gemra.0000:19:00.0.power_loss_after=soon"}),
                       "bad value \"soon\" for gemra.0000:19:00.0.power_loss_after (expected a count or off)");
    EXPECT_EQ(e2e::ReadAll(Host / "host.json"), before);
}

}  // namespace
