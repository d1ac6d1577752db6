// The tool's run without devices: banner, help and usage texts, the final line and exit
// code; the change notices; and the status of the -devices action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/vorn_test_support.h"
#include "vorn/vorn.h"
#include "vorn/vorn_cmdline.h"

namespace vorn_main_test {
namespace {

const std::string kBanner = "Vorn\nVORN version: v1.42.08.00\n";

const std::string kOptionsHelp =
    R"(Options:
    -? [get | set] | -h [get | set] | -help [get | set]
      Displays command line help if no argument is specified, otherwise usage help is printed for specified command line parameter.
    -devices [branding | siov | tx_balancing]
      Displays supported devices present in the system. If optional parameter is specified displays alternative view: 'branding' for branding view, 'siov' for S-IOV view, 'tx_balancing' for transmit topology scheduler view.
    -get [siov | tx_balancing | max_pwr]
      Displays device settings for specified feature and device. If no parameter is specified port configuration is displayed.
    -nic <device_index>
      Selects device with specified index.
    -cage <cage_index>
      Selects cage with specified index.
    -set ['<option>' | 'siov [enable | disable]' | 'tx_balancing [enable | disable]' | 'max_pwr <power>']
      Configures device with specified settings for specified feature. If only <option> setting is specified sets provided port option.
    -location <Segment:Bus>
      Selects device with specified PCIe Address.
)";

const std::string kGetUsage =
    R"(Usage:
 Get available port options for specified device:
  vorn -nic <device_index> -get
  vorn -location <Segment:Bus> -get
 Get S-IOV settings for specified device:
  vorn -nic <device_index> -get siov
 Get tx_balancing settings for specified device:
  vorn -nic <device_index> -get tx_balancing
 Get MAX Cage Power settings for specified device:
  vorn -nic <device_index> -get max_pwr
Where:
  device_index - index returned by the tool invoked with -devices switch
  Segment:Bus  - PCIe Address in one of following formats: X:X, X:XX, X:XXX, XX:X, XX:XX, XX:XXX
)";

const std::string kSetUsage =
    R"(Usage:
 Set port option for specified device:
  vorn -nic <device_index> -set <option>
  vorn -location <Segment:Bus> -set <option>
 Enable or disable S-IOV for specified device:
  vorn -nic <device_index> -set 'siov [enable | disable]'
 Enable or disable tx_balancing for specified device:
  vorn -nic <device_index> -set 'tx_balancing [enable | disable]'
 Set specific MAX Cage Power for specified device and cage:
  vorn -nic <device_index> -cage <cage_index> -set 'max_pwr <power>'
Where:
  device_index - index returned by the tool invoked with -devices switch
  cage_index   - cage index returned by the tool invoked with '-get max_pwr' switch
  option       - one of the options returned by the tool with -get switch
  power        - value of max power in the range returned by the tool invoked with '-get max_pwr' switch
  Segment:Bus  - PCIe Address in one of following formats: X:X, X:XX, X:XXX, XX:X, XX:XX, XX:XXX
)";

struct RunResult {
    int ExitCode;
    std::string Output;
};

RunResult RunVorn(std::vector<const char*> Arguments)
{
    VornScopedEnv toolLog("VORN_DEBUG_LOG", nullptr);
    VornScopedEnv libraryLog("JX_DEBUG_LOG", nullptr);
    Arguments.insert(Arguments.begin(), "vorn");
    VornStdoutCapture capture;
    const int code = VornMain(static_cast<int>(Arguments.size()), Arguments.data());
    return {code, capture.Finish()};
}

TEST(VornMain, HelpRuns)
{
    const std::string success = "\nAll actions succeeded.\n";
    const std::string incorrect = "\nError: Incorrect command line parameter.\n";
    struct Case {
        std::vector<const char*> Arguments;
        int ExitCode;
        std::string Output;
    };
    const std::vector<Case> cases = {
        {{}, 0, kBanner + kOptionsHelp + success},
        {{"-help"}, 0, kBanner + kOptionsHelp + success},
        {{"-?"}, 0, kBanner + kOptionsHelp + success},
        {{"-h", "get"}, 0, kBanner + kGetUsage + success},
        {{"-help", "set"}, 0, kBanner + kSetUsage + success},
        {{"/HELP", "set"}, 0, kBanner + kSetUsage + success},
        {{"-help", "SET"}, 5, kBanner + "Incorrect parameter for -help switch.\n" + incorrect},
        {{"-help", "foo"}, 5, kBanner + "Incorrect parameter for -help switch.\n" + incorrect},
        {{"-get"}, 5, kBanner + "Error: Parameter 'get' requires 'nic' or 'location' parameter.\n" + incorrect},
        {{"-nic", "1", "-get", "-help"}, 0, kBanner + kOptionsHelp + success},
    };
    for (const Case& entry : cases) {
        std::string line;
        for (const char* argument : entry.Arguments) {
            line += std::string(argument) + " ";
        }
        SCOPED_TRACE(line);
        const RunResult result = RunVorn(entry.Arguments);
        EXPECT_EQ(result.ExitCode, entry.ExitCode);
        EXPECT_EQ(result.Output, entry.Output);
    }
    EXPECT_EQ(VornGetInitializationFlags(), VORN_INIT_FLAGS_DEFAULT);
}

TEST(VornMain, ChangeNotices)
{
    const std::string warning =
        "\nWarning: Any changes to the port option configuration will require a reboot before the device "
        "will function correctly.\n";
    struct Case {
        const char* Action;
        const char* Value;
        std::string Output;
    };
    const std::vector<Case> cases = {
        {"devices", "", warning},
        {"devices", "branding", warning},
        {"devices", "siov", ""},
        {"get", "", warning},
        {"get", "max_pwr", ""},
        {"set", "tx_balancing",
         "\nThe tx_balancing setting has been changed on this device. Please ensure that you have the right "
         "drivers that support this feature. You must reboot the system for the change to take effect.\n"},
        {"set", "siov",
         "\nThe S-IOV setting has been changed on this device. Please reboot the system for the change to take "
         "effect.\n"},
        {"set", "max_pwr",
         "\nThe max power setting has been changed on this device. Please reboot the system for the change to "
         "take effect.\n"},
        {"set", "4x25",
         "\nThe port options have changed for this device. You must reboot for the device to function "
         "correctly.\n"},
    };
    for (const Case& entry : cases) {
        VornStdoutCapture capture;
        VornPrintChangeNotice(entry.Action, entry.Value);
        EXPECT_EQ(capture.Finish(), entry.Output) << entry.Action << " " << entry.Value;
    }
}

TEST(VornMain, DevicesActionKeepsTheInitializationStatus)
{
    // A feature that no device offers is no failure of its own ...
    EXPECT_EQ(VornGetDevicesActionStatus(26, 0), 0);
    // ... but must not turn a failed initialisation into success.
    EXPECT_EQ(VornGetDevicesActionStatus(26, 9), 9);
    EXPECT_EQ(VornGetDevicesActionStatus(0, 9), 9);
    EXPECT_EQ(VornGetDevicesActionStatus(3, 9), 3);
    EXPECT_EQ(VornGetDevicesActionStatus(3, 0), 3);
}

}  // namespace
}  // namespace vorn_main_test
