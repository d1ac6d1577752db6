// End-to-end tests of vornsim (and vorn on hosts it makes): the real binaries run on
// host directories in a temp folder; output and exit codes are checked exactly.
#include <sys/stat.h>

#include <functional>

#include "tests/e2e/e2e_harness.h"

namespace vornsim_e2e_test {
namespace {

using e2e::ReadAll;
using e2e::Result;
namespace fs = std::filesystem;

// Each test builds a host with create, changes it with set or by spoiling its files, and then
// reads the result from show, counters, the files themselves or a run of vorn. The calls are
// separate processes, so one step reaches the next only through the host directory, and the order
// of calls within a test matters. Refusals are checked by their message, and where it counts also
// by the host files staying as they were.
class VornsimTest : public e2e::HostTest {};

TEST_F(VornsimTest, CreateEmptyAndShow)
{
    // The empty preset has no adapters, which keeps its show output short enough to compare as a
    // whole.
    Result run = Vornsim({"create", Host.string(), "--preset", "empty"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "Created simulated host " + Host.string() + " from preset empty.\n");
    run = Vornsim({"show", Host.string()});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err, "");
    // This is an equality check on the full text, so a new line, a new driver or a changed column
    // width in show has to be carried over here.
    EXPECT_EQ(run.Out, "Host " + Host.string() + "\n"
                       "  System name: VMkernel\n"
                       "  User ID: 0\n"
                       "  Shell: sh\n"
                       "  Clock: real\n"
                       "  esxcli: present\n"
                       "  Jx diagnostic driver: installed, not loaded, version 1.0.2.1\n"
                       "Firmware:\n"
                       "  RSDP revision: 2 (RSDT and XSDT)\n"
                       "  MCFG: present, base 0xe0000000, segment 0, buses 0-255\n"
                       "  SMBIOS: present\n"
                       "  ASF: missing\n"
                       "  $PIR: missing\n"
                       "  iBFT: missing\n"
                       "Drivers:\n"
                       "  qorvn       native  2.6.5.0              loaded\n"
                       "  paskn       native  1.4.2.0              loaded\n"
                       "  tolvan      native  1.16.2.0             loaded\n"
                       "  uvon        native  1.14.2.0             loaded\n"
                       "  tolvan_ens  native  1.6.1.0              loaded\n"
                       "  qorvn_ens   native  2.2.1.0              loaded\n"
                       "  net-pask    legacy  2.4.0.1              not installed\n"
                       "  net-tolva   legacy  3.7.13.7             not installed\n"
                       "  net-qorv    legacy  2.1.4.0              not installed\n"
                       "  net-uvo     legacy  1.2.0.0              not installed\n"
                       "Devices: none\n"
                       "Faults: busy=0 busy_again=0 reconfiguring=0 invoke_failures=0 broken_checksum=none\n");
}

TEST_F(VornsimTest, DemoShowsDevicesWithLocationsAndIds)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    const Result run = Vornsim({"show", Host.string()});
    EXPECT_EQ(run.ExitCode, 0);
    // The match runs from the address to the nvm line without a gap, so the BARs and sizes are
    // tied to this function and an extra line between them would fail.
    EXPECT_NE(run.Out.find("  0000:3b:00.0  8086:1592  subsystem 8086:0002  revision 02  class 020000  driver uvon  "
                           "vmnic0  driver list\n"
                           "      BAR0 mem64 0xa0000000 size 0x2000000 prefetchable\n"
                           "      BAR3 mem64 0xa4000000 size 0x10000 prefetchable\n"
                           "      nvm 0x200000 shadow RAM 0x8000\n"),
              std::string::npos)
        << run.Out;
    // The block runs on into the start of the next device, which proves that the port line is the
    // last one printed for 0000:5e:00.1.
    EXPECT_NE(run.Out.find("  0000:5e:00.1  8086:1583  subsystem 8086:0001  revision 02  class 020000  driver qorvn  "
                           "vmnic3  driver list\n"
                           "      BAR0 mem64 0xb1000000 size 0x1000000 prefetchable\n"
                           "      BAR3 mem64 0xb2008000 size 0x8000 prefetchable\n"
                           "      nvm 0x200000 shadow RAM 0x8000\n"
                           "    port: interrupt line causes 0x00000000, test mode none, cage empty\n"
                           "  0000:86:00.0  8086:1593"),
              std::string::npos)
        << run.Out;
}

TEST_F(VornsimTest, SetChangesOnlyWhenEveryKeyIsGood)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    // The whole file is kept as text, so even a rewrite with the same settings in another layout
    // would count as a change.
    const std::string before = ReadAll(Host / "host.json");
    struct Case {
        std::vector<std::string> Settings;
        std::string Error;
    };
    // The first case is the one that proves all or nothing: os.name=Linux is good and comes first,
    // yet it must not be saved because bogus=1 after it is refused. The other cases each hold a
    // single bad setting.
    const std::vector<Case> cases = {
        {{"os.name=Linux", "bogus=1"}, "unknown key \"bogus\" (see vornsim --help)"},
        {{"os.uid=-1"}, "bad value \"-1\" for os.uid (expected a user ID)"},
        {{"driver.uvon.present=2"}, "bad value \"2\" for driver.uvon.present (expected 0 or 1)"},
        {{"driver.nosuch.version=1"}, "unknown driver \"nosuch\" in driver.nosuch.version"},
        {{"driver.uvon.version=1.0;reboot"},
         "bad value \"1.0;reboot\" for driver.uvon.version (expected 1 to 400 characters of [A-Za-z0-9._-])"},
        {{"clock=fast"}, "bad value \"fast\" for clock (expected real or virtual)"},
        {{"fault.busy=many"}, "bad value \"many\" for fault.busy (expected a count)"},
        {{"device.0000:99:00.0.link=up"}, "no device at \"0000:99:00.0\" in device.0000:99:00.0.link"},
        {{"os.name"}, "\"os.name\" is not KEY=VALUE"},
    };
    // The host is made once and shared by all cases. That works only because no case may change
    // it, which the comparison after each call confirms.
    for (const Case& test : cases) {
        std::vector<std::string> arguments = {"set", Host.string()};
        arguments.insert(arguments.end(), test.Settings.begin(), test.Settings.end());
        ExpectVornsimError(Vornsim(arguments), test.Error);
        EXPECT_EQ(ReadAll(Host / "host.json"), before) << test.Error;
    }

    // Here every key is good, so all five changes must take effect in one call, and set prints
    // nothing on success.
    const Result set = Vornsim({"set", Host.string(), "os.name=Linux", "driver.uvon.version=1.0.1", "fault.busy=3",
                                "clock=virtual", "esxcli.present=0"});
    EXPECT_EQ(set.ExitCode, 0) << set.Err;
    EXPECT_EQ(set.Out, "");
    const std::string shown = Vornsim({"show", Host.string()}).Out;
    // The driver row is matched with its padding, so the shorter version 1.0.1 must still fill the
    // same column.
    for (const char* line : {"  System name: Linux\n", "  Clock: virtual\n", "  esxcli: missing\n",
                             "  uvon        native  1.0.1                loaded\n",
                             "Faults: busy=3 busy_again=0 reconfiguring=0 invoke_failures=0 broken_checksum=none\n"}) {
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    }
    // The version must also reach the driver's VIB descriptor in the host directory, not just
    // host.json.
    EXPECT_NE(ReadAll(Host / "var/db/esximg/vibs/uvon.xml").find("<version>1.0.1</version>"), std::string::npos);
}

TEST_F(VornsimTest, SetFirmwareShowsInShow)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "empty"}).ExitCode, 0);
    // Revision 0 stands for an RSDP that points to the RSDT only, while the default revision 2 has
    // the XSDT as well. The bus range 0-63 replaces the default 0-255.
    const Result set = Vornsim({"set", Host.string(), "firmware.mcfg_base=0xc0000000", "firmware.mcfg_buses=0-63",
                                "firmware.rsdp_revision=0", "firmware.smbios=0", "fault.broken_checksum=mcfg"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const std::string shown = Vornsim({"show", Host.string()}).Out;
    // The lines are matched as one block from the Firmware heading down, so their order is checked
    // too.
    EXPECT_NE(shown.find("Firmware:\n"
                         "  RSDP revision: 0 (RSDT only)\n"
                         "  MCFG: present, base 0xc0000000, segment 0, buses 0-63\n"
                         "  SMBIOS: missing\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("invoke_failures=0 broken_checksum=mcfg\n"), std::string::npos) << shown;
}

TEST_F(VornsimTest, BadDirectoriesPresetsAndVerbs)
{
    // The steps of this test build on each other: the directory is first absent, then empty, then
    // holds a foreign file. This check has to come before the directory is made.
    ExpectVornsimError(Vornsim({"show", Host.string()}), Host.string() + " is not a directory");
    fs::create_directories(Host);
    ExpectVornsimError(Vornsim({"show", Host.string()}), Host.string() + " is not a simulated host (no host.json)");
    ExpectVornsimError(Vornsim({"create", Host.string(), "--preset", "huge"}), "unknown preset \"huge\" (see vornsim presets)");
    // The unknown preset must be refused before anything is written, so the directory is still
    // empty.
    EXPECT_TRUE(fs::is_empty(Host));
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before vornsim runs.
    std::ofstream(Host / "keep") << "mine";
    ExpectVornsimError(Vornsim({"create", Host.string()}), Host.string() + " exists and is not an empty directory");
    // The refused create must leave the user's file as it was.
    EXPECT_EQ(ReadAll(Host / "keep"), "mine");
    ExpectVornsimError(Vornsim({"frobnicate"}), "unknown verb \"frobnicate\" (see vornsim --help)");
    ExpectVornsimError(Vornsim({}), "no verb given (see vornsim --help)");
    ExpectVornsimError(Vornsim({"counters", Host.string(), "--zero"}), "usage: vornsim counters DIR [--reset]");
}

// A host that cannot be loaded is one line on standard error and exit code 2, for vornsim
// and for vorn, whose simulated host then fails to start before the tool prints anything.
TEST_F(VornsimTest, BrokenHostIsOneLineAndExitCodeTwo)
{
    const std::string file = (Host / "host.json").string();
    struct Case {
        const char* What;
        std::function<void()> Spoil;
        std::string Reason;      // after "HOST/host.json: " or as the whole reason
        std::string ShowReason;  // vornsim's, when it tells another
    };
    // The lambdas hold references and run only when the loop calls them, each on a newly made
    // host. A reason names the broken element by its path with indexes from zero, as in
    // functions[0].bars[0].index. In the case that is not JSON the text is seven bytes long, so
    // byte 8 is the point just past its end, where a value was still expected.
    const Case cases[] = {
        {"a BAR without index",
         [&] { std::ofstream(file) << R"({"functions": [{"location": "0000:3b:00.0", "bars": [{"type": "mem64"}]}]})"; },
         file + ": functions[0].bars[0].index is missing", ""},
        {"BARs that are not a list",
         [&] { std::ofstream(file) << R"({"functions": [{"location": "0000:3b:00.0", "bars": {"index": 9}}]})"; },
         file + ": functions[0].bars is not a list", ""},
        {"not JSON", [&] { std::ofstream(file) << "{\"os\":\n"; }, file + ": not valid JSON (at byte 8)", ""},
        {"a link",
         [&] {
             // The link leads to the good file that was just moved away, so the content cannot be
             // the cause of the refusal, only the link itself.
             fs::rename(file, Scratch / "elsewhere.json");
             fs::create_symlink(Scratch / "elsewhere.json", file);
         },
         "cannot read " + file + ": a symbolic link, which is not followed", ""},
        {"a FIFO",
         [&] {
             // The regular file has to go first, because mkfifo fails on a path that exists. A
             // plain open for reading would block on a FIFO with no writer, so a tool that did not
             // check the file type would hang here.
             fs::remove(file);
             // ASSERT_EQ leaves only this lambda when it fails; the loop goes on with its checks.
             ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
         },
         "cannot read " + file + ": not a regular file", Host.string() + " is not a simulated host (no host.json)"},
    };
    for (const Case& test : cases) {
        // The old host is removed because create refuses a directory that is not empty. For the
        // link case this deletes the link and not the file it leads to.
        fs::remove_all(Host);
        ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
        test.Spoil();
        const Result show = Vornsim({"show", Host.string()});
        EXPECT_EQ(show.ExitCode, 2) << test.What;
        EXPECT_EQ(show.Out, "") << test.What;
        // An empty ShowReason means that both tools give the same reason. Only the FIFO case
        // differs: show says there is no host.json, while vorn says that it is not a regular file.
        EXPECT_EQ(show.Err, "vornsim: " + (test.ShowReason.empty() ? test.Reason : test.ShowReason) + "\n") << test.What;
        const Result vorn = Vorn({"-devices"});
        EXPECT_EQ(vorn.ExitCode, 2) << test.What;
        EXPECT_EQ(vorn.Out, "") << test.What;
        // The line opens with vornsim even though vorn was started, since the simulated host
        // reports the failure.
        EXPECT_EQ(vorn.Err, "vornsim: simulated host unavailable: " + test.Reason + "\n") << test.What;
    }
}

TEST_F(VornsimTest, HelpListsVerbsAndKeys)
{
    const Result run = Vornsim({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    for (const char* text : {"  create DIR [--preset NAME]", "  counters DIR [--reset]", "  reboot DIR",
                             "  driver.NAME.present=0|1", "  fault.reconfiguring=N", "  esxcli.present=0|1",
                             "  jx.installed=0|1", "  clock=real|virtual"}) {
        EXPECT_NE(run.Out.find(text), std::string::npos) << text;
    }
    const Result presets = Vornsim({"presets"});
    EXPECT_EQ(presets.ExitCode, 0);
    // With a start position of 0, rfind can match only at the very beginning, so demo must be the
    // first preset listed.
    EXPECT_EQ(presets.Out.rfind("demo     ", 0), 0u);
    EXPECT_NE(presets.Out.find("\nempty    native drivers installed, no adapters\n"), std::string::npos);
}

TEST_F(VornsimTest, CountersShowWhatVornSentAndReset)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    // A new host starts with no counters, so the counts below can come only from the vorn run.
    EXPECT_EQ(Vornsim({"counters", Host.string()}).Out, "No counters.\n");
    const Result vorn = Vorn({});
    EXPECT_EQ(vorn.ExitCode, 0) << vorn.Out << vorn.Err;
    const Result counters = Vornsim({"counters", Host.string()});
    EXPECT_EQ(counters.ExitCode, 0);
    // The newline after the 1 keeps counts such as 10 or 12 from matching: one vorn run sends one
    // init to each driver.
    EXPECT_NE(counters.Out.find("mgmt.uvon.init 1\n"), std::string::npos) << counters.Out;
    EXPECT_NE(counters.Out.find("mgmt.qorvn_ens.init 1\n"), std::string::npos) << counters.Out;
    // The reset is judged by the next call, which must read the same as on a new host.
    EXPECT_EQ(Vornsim({"counters", Host.string(), "--reset"}).ExitCode, 0);
    EXPECT_EQ(Vornsim({"counters", Host.string()}).Out, "No counters.\n");
}

TEST_F(VornsimTest, VornSeesTheSystemNameAndUserTheHostGives)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "empty"}).ExitCode, 0);
    // Only one thing is wrong at a time. Here the name is Linux while the user ID is still 0; next
    // the name is right again and the user ID is 1000. The last run, with both put right, shows
    // that nothing else caused the refusals.
    ASSERT_EQ(Vornsim({"set", Host.string(), "os.name=Linux"}).ExitCode, 0);
    EXPECT_EQ(Vorn({}).ExitCode, 2);
    ASSERT_EQ(Vornsim({"set", Host.string(), "os.name=VMkernel", "os.uid=1000"}).ExitCode, 0);
    EXPECT_EQ(Vorn({}).ExitCode, 2);
    ASSERT_EQ(Vornsim({"set", Host.string(), "os.uid=0"}).ExitCode, 0);
    EXPECT_EQ(Vorn({}).ExitCode, 0);
}

TEST_F(VornsimTest, RebootUnloadsTheDiagnosticModule)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    // The module has to be loaded first, because a new host already shows it as not loaded and the
    // last check would then prove nothing about reboot.
    ASSERT_EQ(Vornsim({"set", Host.string(), "jx.loaded=1"}).ExitCode, 0);
    const Result run = Vornsim({"reboot", Host.string()});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "Host rebooted: no adapter had pending settings.\n");
    // The module stays installed; reboot clears only its loaded state.
    EXPECT_NE(Vornsim({"show", Host.string()}).Out.find("installed, not loaded"), std::string::npos);
}

}  // namespace
}  // namespace vornsim_e2e_test
