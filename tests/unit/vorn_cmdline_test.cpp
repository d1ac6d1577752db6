// The tool's command line: parser errors and their messages, the tool's own rules, and
// reading option values back.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/unit/vorn_test_support.h"
#include "vorn/vorn_cmdline.h"

namespace vorn_cmdline_test {
namespace {

struct ParseResult {
    VORN_STATUS Status;
    std::string Output;
};

ParseResult Parse(std::vector<const char*> Arguments)
{
    Arguments.insert(Arguments.begin(), "vorn");
    VornStdoutCapture capture;
    const VORN_STATUS status = VornParseCommandLine(static_cast<int>(Arguments.size()), Arguments.data());
    return {status, capture.Finish()};
}

struct ParseCase {
    std::vector<const char*> Arguments;
    VORN_STATUS Status;
    const char* Output;
};

TEST(VornCommandLine, MessagesAndStatuses)
{
    const std::vector<ParseCase> cases = {
        {{"-nic=2", "-get"}, 0, ""},
        {{"-nic,2", "-get"}, 0, ""},
        {{"-nic,,2", "-get"}, 0, ""},
        {{"-nic==2", "-get"}, 11, "Error: Bad command line parameter \"-nic\".\n"},
        {{"-nic,=2", "-get"}, 11, "Error: Bad command line parameter \"-nic\".\n"},
        {{"/NIC", "1", "/GET"}, 0, ""},
        {{"--nic", "1"}, 11, "Error: Bad command line parameter \"--nic\".\n"},
        {{"-foo"}, 11, "Error: Bad command line parameter \"-foo\".\n"},
        {{"-nic", "4294967297", "-get"}, 11, "Error: Bad command line parameter \"4294967297\".\n"},
        {{"-nic"}, 11, "Error: Additional parameters were expected for \"nic\".\n"},
        {{"-nic", "1", "-set"}, 11, "Error: Additional parameters were expected for \"set\".\n"},
        {{"-nic", "1", "-nic", "2", "-get"}, 11,
         "Error: Parameter \"nic\" was found on the command line more than once.\n"},
        {{"-devices", "-nic", "1"}, 11,
         "Error: Two conflicting parameters were detected.\nError in parameter \"nic\".\n"},
        {{"-nic", "1", "-get", "-set", "4x25"}, 11,
         "Error: Two conflicting parameters were detected.\nError in parameter \"set\".\n"},
        {{"-devices", "max_pwr"}, 11, "Error: Invalid argument for parameter 'devices'.\n"},
        {{"-nic", "1", "-get", "branding"}, 11, "Error: Invalid argument for parameter 'get'.\n"},
        {{"-devices", "siov"}, 0, ""},
        {{"-get"}, 11, "Error: Parameter 'get' requires 'nic' or 'location' parameter.\n"},
        {{"-nic", "1"}, 11, "Error: Parameter 'nic' requires 'get' or 'set' parameter.\n"},
        {{"-cage", "1"}, 11, "Error: Parameter 'cage' requires 'nic' or 'set' parameter.\n"},
        {{"-debug_jx_driver"}, 11,
         "Error: Parameter 'debug_jx_driver' requires 'devices' or 'get' or 'set' parameter.\n"},
        {{"-nic", "1", "-set", "siov enable"}, 0, ""},
        {{"-nic", "1", "-set", "siov"}, 0, ""},
        {{"-nic", "1", "-set", "siov foo"}, 11, ""},
        {{"-nic", "1", "-set", "tx_balancing on"}, 11, ""},
        {{"-nic", "1", "-set", "max_pwr 10"}, 11, "Error: Parameter 'max_pwr' requires 'cage' parameter.\n"},
        {{"-nic", "1", "-cage", "2", "-set", "max_pwr 10.5"}, 0, ""},
        {{"-nic", "1", "-cage", "2", "-set", "max_pwr 1x"}, 11, ""},
        {{"-location", "12:", "-get"}, 0, ""},
        {{"-location", "0:134", "-set", "4x25"}, 0, ""},
        {{"-location", "1234:1", "-get"}, 11, ""},
        {{"-location", "12", "-get"}, 11, ""},
        {{"-help", "foo"}, 0, ""},   // the topic is checked when help is printed
    };
    for (const ParseCase& entry : cases) {
        std::string line;
        for (const char* argument : entry.Arguments) {
            line += std::string(argument) + " ";
        }
        SCOPED_TRACE(line);
        const ParseResult result = Parse(entry.Arguments);
        EXPECT_EQ(result.Status, entry.Status);
        EXPECT_EQ(result.Output, entry.Output);
    }
}

TEST(VornCommandLine, NumbersAreDecimalOrHexadecimal)
{
    const std::vector<std::pair<const char*, uint32_t>> cases = {{"12", 12}, {"1a", 26}, {"0x2", 2}};
    for (const auto& [text, expected] : cases) {
        ASSERT_EQ(Parse({"-nic", text, "-get"}).Status, 0) << text;
        uint32_t value = 0;
        EXPECT_EQ(VornGetNumberCmdLineArgument("nic", &value), 0);
        EXPECT_EQ(value, expected) << text;
    }
    uint32_t value = 0;
    EXPECT_EQ(VornGetNumberCmdLineArgument("get", &value), 1);   // not a number option
    EXPECT_EQ(VornGetNumberCmdLineArgument("bogus", &value), 1);
}

TEST(VornCommandLine, SetTextSplitsIntoFeatureAndValue)
{
    std::array<char, VORN_ARGUMENT_TEXT_SIZE> feature{};
    std::array<char, VORN_ARGUMENT_TEXT_SIZE> value{};
    uint8_t flag = 0;

    ASSERT_EQ(Parse({"-nic", "1", "-set", "siov enable"}).Status, 0);
    ASSERT_EQ(VornGetStringCmdLineArgument("set", feature.data(), feature.size(), value.data(), value.size()), 0);
    EXPECT_STREQ(feature.data(), "siov");
    EXPECT_STREQ(value.data(), "enable");
    EXPECT_EQ(VornIsSetFeatureRequested("siov", &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(VornIsSetFeatureRequested("tx_balancing", &flag), 0);
    EXPECT_EQ(flag, 0);

    // A port option is one word and is not split.
    ASSERT_EQ(Parse({"-nic", "1", "-set", "4x25 x"}).Status, 0);
    value = {};
    ASSERT_EQ(VornGetStringCmdLineArgument("set", feature.data(), feature.size(), value.data(), value.size()), 0);
    EXPECT_STREQ(feature.data(), "4x25 x");
    EXPECT_STREQ(value.data(), "");

    // Not given: nothing copied; given without a value: empty.
    ASSERT_EQ(Parse({"-devices"}).Status, 0);
    feature = {'k', 0};
    EXPECT_EQ(VornGetStringCmdLineArgument("get", feature.data(), feature.size(), nullptr, 0), 0);
    EXPECT_STREQ(feature.data(), "k");
    EXPECT_EQ(VornGetStringCmdLineArgument("devices", feature.data(), feature.size(), nullptr, 0), 0);
    EXPECT_STREQ(feature.data(), "");
    EXPECT_EQ(VornGetStringCmdLineArgument("nic", feature.data(), feature.size(), nullptr, 0), 1);
    EXPECT_EQ(VornGetStringCmdLineArgument("bogus", feature.data(), feature.size(), nullptr, 0), 1);

    // A copy holds at most what the buffer takes.
    ASSERT_EQ(Parse({"-nic", "1", "-set", "abcdefgh"}).Status, 0);
    std::array<char, 4> small{};
    EXPECT_EQ(VornGetStringCmdLineArgument("set", small.data(), small.size(), nullptr, 0), 0);
    EXPECT_STREQ(small.data(), "abc");
}

TEST(VornCommandLine, LocationAndPowerForms)
{
    for (const char* good : {"1:1", "12:", "123:123", "0:0"}) {
        EXPECT_TRUE(VornIsLocationFormatValid(good)) << good;
    }
    for (const char* bad : {"", "1:", ":12", "1234:1", "1:1234", "1:2:3", "a:1", "12", "1:-1"}) {
        EXPECT_FALSE(VornIsLocationFormatValid(bad)) << bad;
    }
    for (const char* good : {"", "10", "-5", "10.5", "1."}) {
        EXPECT_TRUE(VornIsPowerValueValid(good)) << good;
    }
    for (const char* bad : {"-", ".5", "1.2.3", "1-", "x", "1 2"}) {
        EXPECT_FALSE(VornIsPowerValueValid(bad)) << bad;
    }
}

}  // namespace
}  // namespace vorn_cmdline_test
