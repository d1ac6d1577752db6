// End-to-end tests of vornsim on the newest module-3 model of the mixed host: its keys in
// --help, set arming its firmware and flash state and its counted faults, show printing
// them, and bad values changing nothing.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_pesvo_e2e_test {
namespace {

using e2e::Result;

// Checks the help entries first, then walks one mixed host through three states: as created, armed
// by a set that must succeed, and after two refused sets. The text of show proves the per-function
// keys, while host.json proves the fault count and that the refusals wrote nothing. The steps
// build on each other, so their order matters.
class VornsimPesvoTest : public e2e::HostTest {};

TEST_F(VornsimPesvoTest, SetArmsTheFirmwareStateAndShowPrintsIt)
{
    const Result help = Vornsim({"--help"});
    for (const char* key : {"tolva.ADDR.recovery_mode=0|1", "tolva.ADDR.blank_flash=0|1",
                            "tolva.ADDR.global_blank_flash=0|1", "tolva.ADDR.flash_not_exposed=0|1",
                            "tolva.ADDR.api_version=MAJOR.MINOR", "tolva.ADDR.phy_overtemp=0|1", "tolva.ADDR.fwlog_modules=N", "tolva.ADDR.dump_stuck=0|1", "fault.pesvo_busy=N", "fault.pesvo_deferred=N",
                            "fault.pesvo_owner_fresh=N", "fault.pesvo_owner_stale=N", "fault.pesvo_events=N",
                            "fault.pesvo_caps_overcount=N"}) {
        // The newline and two spaces before the key and the space after it pin a whole help entry,
        // so a longer key that merely contains this one does not count.
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    const Result plain = Vornsim({"show", Host.string()});
    EXPECT_NE(plain.Out.find("      module-3 Pesvo, MAC code 0x30007, station address 02:4b:52:18:10:01\n"),
              std::string::npos)
        << plain.Out;
    ASSERT_EQ(Vornsim({"set", Host.string(), "tolva.0000:18:00.0.recovery_mode=1", "tolva.0000:18:00.0.blank_flash=1",
                       "tolva.0000:18:00.0.api_version=2.0", "fault.pesvo_busy=3"})
                  .ExitCode,
              0);
    const Result armed = Vornsim({"show", Host.string()});
    // The address ends in 00, so this is function 0, the one that was armed. Flags set to 1 appear
    // as bare names, while api_version keeps its value.
    EXPECT_NE(armed.Out.find("station address 02:4b:52:18:10:00\n      faults: recovery_mode blank_flash "
                             "api_version=2.0\n"),
              std::string::npos)
        << armed.Out;
    EXPECT_NE(e2e::ReadAll(Host / "host.json").find("\"pesvo_busy\": 3"), std::string::npos);

    // Taken after the successful set, so the armed values are part of what the refused sets must
    // leave alone.
    const std::string before = e2e::ReadAll(Host / "host.json");
    ExpectVornsimError(Vornsim({"set", Host.string(), "tolva.0000:18:00.0.api_version=two"}),
                       "bad value \"two\" for tolva.0000:18:00.0.api_version (expected MAJOR.MINOR)");
    ExpectVornsimError(Vornsim({"set", Host.string(), "tolva.0000:18:00.0.blank_flash=2"}),
                       "bad value \"2\" for tolva.0000:18:00.0.blank_flash (expected 0 or 1)");
    // Comparing the whole text catches any change to the file, not just one to the two refused
    // keys.
    EXPECT_EQ(e2e::ReadAll(Host / "host.json"), before);
}

}  // namespace
}  // namespace vornsim_pesvo_e2e_test
