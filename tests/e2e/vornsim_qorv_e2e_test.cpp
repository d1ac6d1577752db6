// End-to-end tests of vornsim on the module-5 adapter: --help lists its keys, set arms
// the board's knobs and the fault knobs (all checked first), show prints the board.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_qorv_e2e_test {
namespace {

using e2e::Result;

// Exercises the module-5 keys from three sides: their entries in the help, a set that arms nearly
// all the board and fault knobs at once, and a table of settings that must be refused. Accepted
// values are read back through show, while fault counts and the device revision are looked up in
// host.json. Each test that needs a host creates its own with the default preset, so the expected
// texts describe that preset's board at 0000:5e:00.
class VornsimQorvTest : public e2e::HostTest {};

TEST_F(VornsimQorvTest, HelpListsTheModule5Keys)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    for (const char* key :
         {"qorv.ADDR.flash_size=2M|4M|8M", "qorv.ADDR.api_version=M.N", "qorv.ADDR.blank_nvm=0|1",
          "qorv.ADDR.debug_firmware=0|1", "qorv.ADDR.recovery_state=N", "qorv.ADDR.nvm_holder_ms=N",
          "qorv.ADDR.timer_frozen=0|1", "fault.qorv_fw_busy=N", "fault.qorv_driver_busy=N", "fault.qorv_critical=N",
          "fault.qorv_writeback_timeout=N", "fault.qorv_capability_overcount=N", "qorv.ADDR.fw_version=M.N",
          "qorv.ADDR.ports=1-4", "qorv.ADDR.flash_exposed=0|1", "qorv.ADDR.mdio_mode=N", "device.ADDR.revision=N",
          "fault.qorv_commit_failures=N", "fault.qorv_bad_checksum=N", "fault.qorv_driver_error=N",
          "fault.qorv_feature_write_failures=N", "fault.qorv_event_mismatch=N", "qorv.ADDR.link_mode=ID",
          "qorv.ADDR.link_modes=ID:NAME:PFS,...", "qorv.ADDR.structure_version=N", "qorv.ADDR.feature_pointer=N",
          "qorv.ADDR.no_link_mode_element=0|1", "qorv.ADDR.no_link_mode_super_feature=0|1"}) {
        // The value form is part of the searched text, so a key whose help shows another range or
        // unit fails too. The space after it keeps link_mode=ID from being satisfied by a longer
        // entry.
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
}

TEST_F(VornsimQorvTest, SetArmsTheBoardAndShowPrintsIt)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    const Result plain = Vornsim({"show", Host.string()});
    ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
    // One unbroken text is searched for, up to the heading of the second function. That fixes the
    // order of the lines and shows that the board is described under the first function, with no
    // extra line in between. The mode in effect, 0x0204 with 2 PFs, agrees with the 2 ports of the
    // firmware line, and the NVM is not made yet because only vornsim has run on this host.
    EXPECT_NE(plain.Out.find("      nvm 0x200000 shadow RAM 0x8000\n"
                             "      module-5 firmware 8.5 API 1.12, flash 8 MB, Shadow RAM 0x8000 words, 2 ports\n"
                             "      link modes: 0x0103 \"1x40G (QSFP+)\" 1 PF; 0x0204 \"2x40G (QSFP+)\" 2 PFs; "
                             "0x0501 \"4x10G (QSFP+)\" 4 PFs\n"
                             "      link mode: 0x0204 \"2x40G (QSFP+)\", 2 PFs in effect, NVM not made yet\n"
                             "    port: interrupt line causes 0x00000000, test mode none, cage empty\n"
                             "  0000:5e:00.1"),
              std::string::npos)
        << plain.Out;

    // The second function's keys land on the adapter's board.
    const Result set = Vornsim({"set", Host.string(), "qorv.0000:5e:00.1.flash_size=4M",
                                "qorv.0000:5e:00.0.api_version=1.9", "qorv.0000:5e:00.0.blank_nvm=1",
                                "qorv.0000:5e:00.0.debug_firmware=1", "qorv.0000:5e:00.0.recovery_state=11",
                                "qorv.0000:5e:00.0.nvm_holder_ms=5000", "qorv.0000:5e:00.0.timer_frozen=1",
                                "fault.qorv_fw_busy=1", "fault.qorv_driver_busy=2", "fault.qorv_critical=3",
                                "fault.qorv_writeback_timeout=4", "fault.qorv_capability_overcount=5",
                                "qorv.0000:5e:00.0.fw_version=7.2", "qorv.0000:5e:00.1.ports=4",
                                "qorv.0000:5e:00.0.flash_exposed=1", "qorv.0000:5e:00.0.mdio_mode=2",
                                "device.0000:5e:00.1.revision=0x03", "fault.qorv_commit_failures=6",
                                "fault.qorv_bad_checksum=7", "fault.qorv_driver_error=8",
                                "fault.qorv_feature_write_failures=9", "fault.qorv_event_mismatch=10"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    // A successful set prints nothing on standard output.
    EXPECT_EQ(set.Out, "");
    const Result shown = Vornsim({"show", Host.string()});
    // The 4 MB and the 4 ports were set through function 1 and the versions through function 0,
    // yet they meet on one line. Knobs are printed in a fixed order, not that of the arguments:
    // flash_exposed was given after timer_frozen but comes first. Flags appear as bare names,
    // numbers with their value.
    EXPECT_NE(shown.Out.find("      module-5 firmware 7.2 API 1.9, flash 4 MB, Shadow RAM 0x8000 words, 4 ports\n"
                             "      firmware: flash_exposed mdio_mode=2 blank_nvm debug_firmware recovery_state=11 "
                             "nvm_holder_ms=5000 timer_frozen\n"
                             "      link modes: "),
              std::string::npos)
        << shown.Out;
    const std::string host = e2e::ReadAll(Host / "host.json");
    // The ten counts run from 1 to 10 without a repeat, so a count stored under another fault's
    // name is noticed. The revision is kept as a hexadecimal string, unlike the counts, which are
    // plain numbers.
    for (const char* field : {"\"qorv_fw_busy\": 1", "\"qorv_driver_busy\": 2", "\"qorv_critical\": 3",
                              "\"qorv_writeback_timeout\": 4", "\"qorv_capability_overcount\": 5",
                              "\"qorv_commit_failures\": 6", "\"qorv_bad_checksum\": 7", "\"qorv_driver_error\": 8",
                              "\"qorv_feature_write_failures\": 9", "\"qorv_event_mismatch\": 10",
                              "\"revision\": \"0x03\""}) {
        EXPECT_NE(host.find(field), std::string::npos) << field;
    }
}

TEST_F(VornsimQorvTest, BadKeysAndValuesChangeNothing)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    // The reference copy is taken before the first refused set and holds the host just as create
    // wrote it.
    const std::string before = e2e::ReadAll(Host / "host.json");
    struct Case {
        const char* Setting;
        const char* Error;
    };
    // Most numbers sit right at the edge of their range: 256 and 0x100 are one past a byte,
    // 0x10000 is one past 16 bits, and ports is tried at 0 and 5 around its 1 to 4. In link_modes
    // one case asks for 5 PFs, and the other ends in a comma that leaves an empty entry. A wrong
    // device and an unknown key have messages of their own, without an expected range.
    const Case cases[] = {
        {"qorv.0000:3b:00.0.blank_nvm=1", "vornsim: no module-5 device at \"0000:3b:00.0\" in qorv.0000:3b:00.0.blank_nvm\n"},
        {"qorv.0000:5e:00.0.flash_size=16M",
         "vornsim: bad value \"16M\" for qorv.0000:5e:00.0.flash_size (expected 2M, 4M or 8M)\n"},
        {"qorv.0000:5e:00.0.api_version=1", "vornsim: bad value \"1\" for qorv.0000:5e:00.0.api_version (expected MAJOR.MINOR)\n"},
        {"qorv.0000:5e:00.0.recovery_state=256",
         "vornsim: bad value \"256\" for qorv.0000:5e:00.0.recovery_state (expected a state from 0 to 255)\n"},
        {"qorv.0000:5e:00.0.timer_frozen=yes",
         "vornsim: bad value \"yes\" for qorv.0000:5e:00.0.timer_frozen (expected 0 or 1)\n"},
        {"qorv.0000:5e:00.0.ports=5",
         "vornsim: bad value \"5\" for qorv.0000:5e:00.0.ports (expected a port count from 1 to 4)\n"},
        {"qorv.0000:5e:00.0.ports=0",
         "vornsim: bad value \"0\" for qorv.0000:5e:00.0.ports (expected a port count from 1 to 4)\n"},
        {"qorv.0000:5e:00.0.fw_version=8", "vornsim: bad value \"8\" for qorv.0000:5e:00.0.fw_version (expected MAJOR.MINOR)\n"},
        {"qorv.0000:5e:00.0.mdio_mode=256",
         "vornsim: bad value \"256\" for qorv.0000:5e:00.0.mdio_mode (expected a mode from 0 to 255)\n"},
        {"device.0000:5e:00.0.revision=0x100",
         "vornsim: bad value \"0x100\" for device.0000:5e:00.0.revision (expected a revision from 0 to 255)\n"},
        {"qorv.0000:5e:00.0.link_mode=0x10000",
         "vornsim: bad value \"0x10000\" for qorv.0000:5e:00.0.link_mode (expected a 16-bit number)\n"},
        {"qorv.0000:5e:00.0.link_modes=0x0103:1x40G:5",
         "vornsim: bad value \"0x0103:1x40G:5\" for qorv.0000:5e:00.0.link_modes (expected ID:NAME:PFS,... with 1 to "
         "16 modes of 1 to 4 PFs)\n"},
        {"qorv.0000:5e:00.0.link_modes=0x0103:1x40G:1,",
         "vornsim: bad value \"0x0103:1x40G:1,\" for qorv.0000:5e:00.0.link_modes (expected ID:NAME:PFS,... with 1 to "
         "16 modes of 1 to 4 PFs)\n"},
        {"qorv.0000:5e:00.0.no_link_mode_element=2",
         "vornsim: bad value \"2\" for qorv.0000:5e:00.0.no_link_mode_element (expected 0 or 1)\n"},
        {"qorv.0000:5e:00.0.speed=4", "vornsim: unknown key \"qorv.0000:5e:00.0.speed\" (see vornsim --help)\n"},
        {"fault.qorv_critical=x", "vornsim: bad value \"x\" for fault.qorv_critical (expected a count)\n"},
    };
    for (const Case& test : cases) {
        // The valid fault count before the bad setting is the bait: a set that stored it before
        // checking the rest would leave a 9 in host.json.
        const Result run = Vornsim({"set", Host.string(), "fault.qorv_fw_busy=9", test.Setting});
        EXPECT_EQ(run.ExitCode, 2) << test.Setting;
        // The whole error output is compared, with its prefix and newline, so a second message
        // would fail as well. Both checks are non-fatal, which lets the remaining cases run after
        // a mismatch.
        EXPECT_EQ(run.Err, test.Error);
    }
    // One comparison after the loop covers all the cases, since a write by any of them would
    // normally still be in the file. A failure here therefore does not tell which setting caused
    // it.
    EXPECT_EQ(e2e::ReadAll(Host / "host.json"), before);
}

}  // namespace
}  // namespace vornsim_qorv_e2e_test
