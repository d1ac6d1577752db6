// End-to-end tests of vorn on simulated hosts: start-up checks, help, command-line
// errors and the debug log, checked as a user sees them (exact output and exit code).
#include "tests/e2e/e2e_harness.h"

namespace vorn_e2e_test {
namespace {

using e2e::ReadAll;
using e2e::Result;
namespace fs = std::filesystem;

// The tests build the whole expected output by joining these pieces, so the newline that opens
// Success is the blank line before the final status.
const std::string Banner = "Vorn\nVORN version: v1.42.08.00\n";
const std::string Success = "\nAll actions succeeded.\n";
const std::string BadCommandLine = "\nError: Incorrect command line parameter.\n";

// Adjacent literals join into one string: an output line ends only at \n, not where the source
// wraps. The texts are compared byte for byte, so a changed space in the tool's help must be
// changed here too.
const std::string OptionsHelp =
    "Options:\n"
    "    -? [get | set] | -h [get | set] | -help [get | set]\n"
    "      Displays command line help if no argument is specified, otherwise usage help is printed for "
    "specified command line parameter.\n"
    "    -devices [branding | siov | tx_balancing]\n"
    "      Displays supported devices present in the system. If optional parameter is specified displays "
    "alternative view: 'branding' for branding view, 'siov' for S-IOV view, 'tx_balancing' for transmit "
    "topology scheduler view.\n"
    "    -get [siov | tx_balancing | max_pwr]\n"
    "      Displays device settings for specified feature and device. If no parameter is specified port "
    "configuration is displayed.\n"
    "    -nic <device_index>\n"
    "      Selects device with specified index.\n"
    "    -cage <cage_index>\n"
    "      Selects cage with specified index.\n"
    "    -set ['<option>' | 'siov [enable | disable]' | 'tx_balancing [enable | disable]' | 'max_pwr <power>']\n"
    "      Configures device with specified settings for specified feature. If only <option> setting is "
    "specified sets provided port option.\n"
    "    -location <Segment:Bus>\n"
    "      Selects device with specified PCIe Address.\n";

const std::string GetUsage =
    "Usage:\n"
    " Get available port options for specified device:\n"
    "  vorn -nic <device_index> -get\n"
    "  vorn -location <Segment:Bus> -get\n"
    " Get S-IOV settings for specified device:\n"
    "  vorn -nic <device_index> -get siov\n"
    " Get tx_balancing settings for specified device:\n"
    "  vorn -nic <device_index> -get tx_balancing\n"
    " Get MAX Cage Power settings for specified device:\n"
    "  vorn -nic <device_index> -get max_pwr\n"
    "Where:\n"
    "  device_index - index returned by the tool invoked with -devices switch\n"
    "  Segment:Bus  - PCIe Address in one of following formats: X:X, X:XX, X:XXX, XX:X, XX:XX, XX:XXX\n";

const std::string SetUsage =
    "Usage:\n"
    " Set port option for specified device:\n"
    "  vorn -nic <device_index> -set <option>\n"
    "  vorn -location <Segment:Bus> -set <option>\n"
    " Enable or disable S-IOV for specified device:\n"
    "  vorn -nic <device_index> -set 'siov [enable | disable]'\n"
    " Enable or disable tx_balancing for specified device:\n"
    "  vorn -nic <device_index> -set 'tx_balancing [enable | disable]'\n"
    " Set specific MAX Cage Power for specified device and cage:\n"
    "  vorn -nic <device_index> -cage <cage_index> -set 'max_pwr <power>'\n"
    "Where:\n"
    "  device_index - index returned by the tool invoked with -devices switch\n"
    "  cage_index   - cage index returned by the tool invoked with '-get max_pwr' switch\n"
    "  option       - one of the options returned by the tool with -get switch\n"
    "  power        - value of max power in the range returned by the tool invoked with '-get max_pwr' switch\n"
    "  Segment:Bus  - PCIe Address in one of following formats: X:X, X:XX, X:XXX, XX:X, XX:XX, XX:XXX\n";

// Gives each test a fresh host made by a plain vornsim create. Tests that need another state
// change it with vornsim set, and nothing carries over, since the scratch folder is new each time.
class VornTest : public e2e::HostTest {
protected:
    void SetUp() override
    {
        // Must come first: it sets the Host path that the create call uses.
        e2e::HostTest::SetUp();
        ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    }
};

TEST_F(VornTest, HelpAndUsage)
{
    struct Case {
        std::vector<std::string> Arguments;
        std::string Out;
        int ExitCode;
    };
    // Help is a successful run with exit code 0, also when no argument is given at all. The topic
    // after -help is case-sensitive: "set" prints SetUsage, while "SET" is refused just like the
    // unknown "foo".
    const std::vector<Case> cases = {
        {{}, Banner + OptionsHelp + Success, 0},
        {{"-help"}, Banner + OptionsHelp + Success, 0},
        {{"/?"}, Banner + OptionsHelp + Success, 0},
        {{"-h", "get"}, Banner + GetUsage + Success, 0},
        {{"-help", "set"}, Banner + SetUsage + Success, 0},
        {{"-help", "SET"}, Banner + "Incorrect parameter for -help switch.\n" + BadCommandLine, 5},
        {{"-help", "foo"}, Banner + "Incorrect parameter for -help switch.\n" + BadCommandLine, 5},
    };
    for (const Case& test : cases) {
        const Result run = Vorn(test.Arguments);
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the printed
        // arguments tell which case it was.
        EXPECT_EQ(run.ExitCode, test.ExitCode) << ::testing::PrintToString(test.Arguments);
        EXPECT_EQ(run.Out, test.Out) << ::testing::PrintToString(test.Arguments);
        EXPECT_EQ(run.Err, "");
    }
}

TEST_F(VornTest, CommandLineErrorsEndWithExitCodeFive)
{
    struct Case {
        std::vector<std::string> Arguments;
        std::string Message;  // the tool's own line before the final status, or none
    };
    // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1, a usable index, so the case proves
    // that the number is refused and not wrapped. For conflicts the message names the later
    // parameter: -devices with -nic blames nic, -get with -set blames set. An empty Message means
    // that only the final status line follows the banner, as for "siov maybe" and for the location
    // 1234:5, whose four-digit segment fits none of the formats listed in the usage text.
    const std::vector<Case> cases = {
        {{"--nic", "1"}, "Error: Bad command line parameter \"--nic\".\n"},
        {{"-nic==2", "-get"}, "Error: Bad command line parameter \"-nic\".\n"},
        {{"-frob"}, "Error: Bad command line parameter \"-frob\".\n"},
        {{"-nic", "4294967297", "-get"}, "Error: Bad command line parameter \"4294967297\".\n"},
        {{"-nic", "1", "-nic", "2", "-get"},
         "Error: Parameter \"nic\" was found on the command line more than once.\n"},
        {{"-devices", "-nic", "1"}, "Error: Two conflicting parameters were detected.\nError in parameter \"nic\".\n"},
        {{"-nic", "1", "-get", "-set", "4x25"},
         "Error: Two conflicting parameters were detected.\nError in parameter \"set\".\n"},
        {{"-nic"}, "Error: Additional parameters were expected for \"nic\".\n"},
        {{"-devices", "max_pwr"}, "Error: Invalid argument for parameter 'devices'.\n"},
        {{"-get"}, "Error: Parameter 'get' requires 'nic' or 'location' parameter.\n"},
        {{"-nic", "1"}, "Error: Parameter 'nic' requires 'get' or 'set' parameter.\n"},
        {{"-nic", "1", "-set", "max_pwr 12"}, "Error: Parameter 'max_pwr' requires 'cage' parameter.\n"},
        {{"-nic", "1", "-set", "siov maybe"}, ""},
        {{"-location", "1234:5", "-get"}, ""},
    };
    for (const Case& test : cases) {
        const Result run = Vorn(test.Arguments);
        // Every case shares this exit code, so the table holds only the message.
        EXPECT_EQ(run.ExitCode, 5) << ::testing::PrintToString(test.Arguments);
        EXPECT_EQ(run.Out, Banner + test.Message + BadCommandLine) << ::testing::PrintToString(test.Arguments);
    }
}

TEST_F(VornTest, WrongSystemOrUserStopsBeforeTheOsLayer)
{
    // The name differs from the right one by a single trailing character, so a comparison of the
    // prefix alone would let it through.
    ASSERT_EQ(Vornsim({"set", Host.string(), "os.name=VMkernel2"}).ExitCode, 0);
    Result run = Vorn({"-devices"});
    EXPECT_EQ(run.ExitCode, 2);
    // No Banner is expected here: this check ends the run before the banner is printed, unlike the
    // command-line errors, which come after it.
    EXPECT_EQ(run.Out, "\nError: Attempt to run the binary on a wrong operating system.\n");

    // The right system name is put back in the same call, so the user id is the only thing left
    // that can stop the run.
    ASSERT_EQ(Vornsim({"set", Host.string(), "os.name=VMkernel", "os.uid=1000"}).ExitCode, 0);
    run = Vorn({"-devices"});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "\nError: Administrator privileges are required to run the tool.\n");
    // Nothing reached the drivers: the OS layer never started.
    EXPECT_EQ(Vornsim({"counters", Host.string()}).Out.find("mgmt."), std::string::npos);
}

TEST_F(VornTest, DebugLogAppendsBannersAndEchoes)
{
    const std::vector<std::pair<std::string, std::string>> log = {{"VORN_DEBUG_LOG", "1"}};
    // Two runs write to the same file, so the doubled pair of banners expected below proves that
    // the second run appends and does not truncate. Nothing stands between the banners, as help
    // runs leave no trace lines.
    ASSERT_EQ(Vorn({}, log).ExitCode, 0);
    ASSERT_EQ(Vorn({"-help", "get"}, log).ExitCode, 0);
    const std::string opening = "---------- Opening debug log file ----------\n";
    const std::string closing = "---------- Closing debug log file ----------\n\n";
    EXPECT_EQ(ReadAll(Scratch / "vorn.log"), opening + closing + opening + closing);

    // A trace line of a failed run goes to the file, and with bit 30 to standard output too.
    fs::remove(Scratch / "vorn.log");
    // The value is read as hexadecimal: 40000001 is bit 30 (0x40000000) together with bit 0. Read
    // as decimal it would be below 2^30 and bit 30 would not be set.
    const Result run = Vorn({"-devices"}, {{"VORN_DEBUG_LOG", "40000001"}});
    const std::string logged = ReadAll(Scratch / "vorn.log");
    // Proves that at least one character was traced between the banners, and guards the unsigned
    // subtraction below, which would wrap if the log were shorter than both banners.
    ASSERT_GT(logged.size(), opening.size() + closing.size());
    // The tool's own output lines fall between the echoed ones: each logged line is
    // echoed, in order.
    std::istringstream traces(logged.substr(opening.size(), logged.size() - opening.size() - closing.size()));
    // The search position only moves forward, past each match. Lines echoed out of order therefore
    // fail, and a line logged twice needs two echoes.
    size_t at = 0;
    for (std::string line; std::getline(traces, line);) {
        at = run.Out.find(line + "\n", at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << run.Out;
        at += line.size() + 1;
    }
}

TEST_F(VornTest, DebugLogNeverFollowsALink)
{
    const fs::path target = Scratch / "elsewhere";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool runs.
    std::ofstream(target) << "keep\n";
    // The link takes the name the tool opens for its log, in the folder Execute makes current.
    fs::create_symlink(target, Scratch / "vorn.log");
    const Result run = Vorn({}, {{"VORN_DEBUG_LOG", "1"}});
    // A log that cannot be opened does not fail the run: the one line on standard error is the
    // only sign, and the exit code stays 0.
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err, "Can't open debuglog file vorn.log.\n");
    // Neither truncated nor appended to, so the link was not opened for writing.
    EXPECT_EQ(ReadAll(target), "keep\n");
}

TEST_F(VornTest, Module5PortsComeUpThroughTheirNativeDriver)
{
    // Each module-5 port is brought up with the tool's flags through the native driver.
    const Result run = Vorn({"-devices"}, {{"VORN_DEBUG_LOG", "1"}});
    EXPECT_EQ(run.ExitCode, 0);
    // One failed port would leave this text in the output, whichever adapter it belongs to.
    EXPECT_EQ(run.Out.find("Cannot initialize port"), std::string::npos) << run.Out;
    // Without this check a short output would make the start of substr wrap round, and substr
    // would throw instead of giving a readable failure.
    ASSERT_GE(run.Out.size(), Success.size());
    EXPECT_EQ(run.Out.substr(run.Out.size() - Success.size()), Success) << run.Out;
    const std::string logged = ReadAll(Scratch / "vorn.log");
    // The two ports are functions 0 and 1 of the adapter on bus 094.
    for (const char* port : {"00:094:00:00", "00:094:00:01"}) {
        // The three lines are searched as one block because only the first names the port; being
        // adjacent is what ties the other two to it. A retry in between, or other flags on either
        // attempt, breaks the match.
        const std::string flow = "Initialization for [" + std::string(port) +
                                 "].\n"
                                 "First initialization attempt. InitFlags: 0x70001800\n"
                                 "Initialization flow passed successfully. InitFlags: 0x70001800\n";
        EXPECT_NE(logged.find(flow), std::string::npos) << port << "\n" << logged;
    }
}

TEST_F(VornTest, DevicesAndPortOptionsOfTheDemoHost)
{
    // Every adapter comes up; the module-5 one shows its link mode among the module-7 rows.
    const std::string warning =
        "\nWarning: Any changes to the port option configuration will require a reboot before the device will "
        "function correctly.\n";
    const Result run = Vorn({"-devices"});
    EXPECT_EQ(run.ExitCode, 0);
    // Only the start and the end of the output are compared, so rows or messages between them do
    // not matter here. One row covers a whole adapter: 00-01 is its range of functions, matching
    // the 2 under Ports. The module-5 row has a dash for quads and lanes.
    const std::string opening = Banner +
                                "NIC Seg:Bus:Fun   Ven-Dev   Connector Ports Speed    Quads  Lanes per PF\n"
                                "=== ============= ========= ========= ===== ======== ====== ============\n"
                                " 1) 000:059:00-01 8086-1592 QSFP      2     100 Gbps Dual   4\n"
                                " 2) 000:094:00-01 8086-1583 QSFP      2     40  Gbps -      -\n";
    EXPECT_EQ(run.Out.substr(0, opening.size()), opening) << run.Out;
    const std::string ending = warning + Success;
    ASSERT_GE(run.Out.size(), ending.size());
    EXPECT_EQ(run.Out.substr(run.Out.size() - ending.size()), ending) << run.Out;

    // The module-7 adapter by its location: its options, the active one marked.
    const Result located = Vorn({"-location", "0:59", "-get"});
    EXPECT_EQ(located.ExitCode, 0) << located.Out;
    // The active option 2x1x100 shows up as two entries of 100, on L0 and L4, which is one lane in
    // each quad. Trailing spaces in the header lines are part of the expected text.
    const std::string table = Banner +
                              "Available Port Options:\n"
                              "==========================================================================\n"
                              "        Port                             Quad 0           Quad 1          \n"
                              "Option  Option (Gbps)                    L0  L1  L2  L3   L4  L5  L6  L7  \n"
                              "======= =============================    ================ ================\n"
                              "Active  2x1x100                       -> 100   -   -   -  100   -   -   -\n";
    EXPECT_EQ(located.Out.substr(0, table.size()), table) << located.Out;
    EXPECT_EQ(located.Out.substr(located.Out.size() - warning.size() - Success.size()), warning + Success);
    // Selecting one adapter must keep the ports of the other, on bus 094, out of the output.
    EXPECT_EQ(located.Out.find("[00:094"), std::string::npos) << located.Out;
    // 0:60 is well formed but matches no adapter, so the answer is a failed selection and not the
    // command-line error that 1234:5 gets.
    EXPECT_EQ(Vorn({"-location", "0:60", "-get"}).Out, Banner + "\nError: Invalid adapter selected.\n");
}

}  // namespace
}  // namespace vorn_e2e_test
