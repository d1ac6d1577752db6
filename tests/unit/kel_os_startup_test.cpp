// Start-up and shutdown of the OS layer: the OS and root checks, the two access modes,
// the debug-print variables at start-up, and the driver-mode selectors.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "tests/unit/kel_test_host.h"

namespace kel_os_startup_test {
namespace {

using keltest::ReadFile;

std::vector<std::string> SyslogEntries;
void RecordSyslog(const char* text) { SyslogEntries.emplace_back(text); }

// A simulated host without native drivers, a scratch directory for the log files and
// the OS-layer trace (mask 0x4000) in "trace.log".
class KelOsStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KelSetDebugMask(KEL_DEBUG_OS);
        ASSERT_EQ(KelOpenDebugLogFile("trace.log"), KEL_SUCCESS);
        TraceStart = ReadFile("trace.log").size();
    }
    void TearDown() override
    {
        KelExitOs();
        KelCloseDebugLogFile();
    }

    std::string Trace() { return ReadFile("trace.log").substr(TraceStart); }

    // Start-up with the given flags; standard output is returned through Output.
    KEL_STATUS Start(uint32_t flags, std::string* output)
    {
        ::testing::internal::CaptureStdout();
        const KEL_STATUS status = KelInitializeOsEx(flags);
        *output = ::testing::internal::GetCapturedStdout();
        return status;
    }

    keltest::TestHost Host;
    keltest::ScratchDirectory Scratch;
    keltest::ScopedDebugPrint Restore;
    keltest::ScopedEnvironment NoDebugLog {"JX_DEBUG_LOG", nullptr};
    keltest::ScopedEnvironment NoDebugSyslog {"JX_DEBUG_SYSLOG", nullptr};
    size_t TraceStart = 0;
};

constexpr const char* LEGACY_ONLY =
    "00004000:[0-9]{5}: KelInitializeDriverlessMode: None of base drivers can be opened - using only Legacy Mode\n";

TEST_F(KelOsStartupTest, QuietNativeDriverModeStartsWithoutNativeDrivers)
{
    std::string output;
    ASSERT_EQ(Start(0x01000001, &output), KEL_SUCCESS);
    EXPECT_EQ(output, "");
    EXPECT_TRUE(std::regex_search(Trace(), std::regex(LEGACY_ONLY))) << Trace();
    EXPECT_EQ(KelIsQuiet(), 1);
    EXPECT_EQ(KelOsState.OsReady, 1);
    EXPECT_EQ(KelOsState.StartupMode, KEL_ACCESS_NATIVE_DRIVERS);
    EXPECT_TRUE(KelIsDriverlessMode());
    EXPECT_EQ(KelExitOs(), KEL_SUCCESS);
}

TEST_F(KelOsStartupTest, WrongSystemNameIsAnIncorrectOs)
{
    for (const char* name : {"VMkernel2", "VMkerne", "Linux", ""}) {
        Host.SystemName = name;
        std::string output;
        EXPECT_EQ(Start(0x00000001, &output), KEL_STATUS_INCORRECT_OS) << name;
        EXPECT_EQ(output, "Attempt to Load on Incorrect OS\n");
        EXPECT_EQ(Start(0x01000001, &output), KEL_STATUS_INCORRECT_OS) << name;
        EXPECT_EQ(output, "") << "quiet";
    }
    EXPECT_NE(Trace().find(": Attempt to Load on Incorrect OS\n"), std::string::npos);
    uint32_t osType = 0;
    EXPECT_FALSE(KelIsCorrectOs(&osType));
    EXPECT_EQ(osType, 18u);
}

TEST_F(KelOsStartupTest, NonRootIsAccessDenied)
{
    Host.UserId = 1000;
    std::string output;
    EXPECT_EQ(Start(0x00000001, &output), KEL_STATUS_ACCESS_DENIED);
    EXPECT_EQ(output, "Insufficient privileges. Please run this program from the root account\n");
    EXPECT_EQ(Start(0x01000001, &output), KEL_STATUS_ACCESS_DENIED);
    EXPECT_EQ(output, "");
    EXPECT_NE(Trace().find(": Insufficient privileges. Please run this program from the root account\n"),
              std::string::npos);
    EXPECT_EQ(KelCheckRootPrivileges(), KEL_STATUS_ACCESS_DENIED);
}

TEST_F(KelOsStartupTest, DiagnosticDriverModeWithoutTheDriver)
{
    std::string output;
    // Without fall-back: the load status; the reinstall line ignores the quiet flag.
    EXPECT_EQ(Start(0x01000000, &output), 0xC86A8020u);
    EXPECT_EQ(output, "Error: Connection to JX driver failed - please reinstall it!\n");
    EXPECT_NE(Trace().find("KelInitializeOsEx: Failed to connect with JX driver, status: 0xc86a8020\n"),
              std::string::npos);
    EXPECT_EQ(KelOsState.OsReady, 0);

    // With fall-back: native-driver mode's status.
    EXPECT_EQ(Start(0x00000100, &output), KEL_SUCCESS);
    EXPECT_EQ(output, "Error: Connection to JX driver failed - please reinstall it!\n");
    EXPECT_EQ(KelOsState.OsReady, 1);
    EXPECT_TRUE(KelIsDriverlessMode());
}

TEST_F(KelOsStartupTest, DriverModeSelectorsAndRestore)
{
    std::string output;
    ASSERT_EQ(Start(0x01000001, &output), KEL_SUCCESS);
    KelSetJxDriverMode(true);
    EXPECT_FALSE(KelIsDriverlessMode());
    EXPECT_EQ(KelIsDriverlessModeActive(), 0);
    KelRestoreStartupAccessMode();
    EXPECT_TRUE(KelIsDriverlessMode());
    KelSelectJxDriverAccess();
    KelSetJxDriverMode(false);
    EXPECT_EQ(KelIsDriverlessModeActive(), 1);
    EXPECT_EQ(KelIsDriverlessModeDefault(), 1);

    // A second start-up resets the state again.
    KelSelectJxDriverAccess();
    ASSERT_EQ(Start(0x01000001, &output), KEL_SUCCESS);
    EXPECT_TRUE(KelIsDriverlessMode());
}

TEST_F(KelOsStartupTest, DebugLogVariableOpensRazedLog)
{
    KelCloseDebugLogFile();  // RAZED.LOG is the SDK log, separate from a user log
    keltest::ScopedEnvironment mask("JX_DEBUG_LOG", "0x00004000");
    std::string output;
    ASSERT_EQ(Start(0x01000001, &output), KEL_SUCCESS);
    EXPECT_TRUE(_KelIsSdkLogFileOpen());
    EXPECT_EQ(KelExitOs(), KEL_SUCCESS);
    EXPECT_FALSE(_KelIsSdkLogFileOpen());

    const std::string text = ReadFile("RAZED.LOG");
    EXPECT_EQ(text.rfind("-------------Opening debuglog file-------------\n", 0), 0u);
    EXPECT_NE(text.find("     SDK mask            : 0x00004000                  \n"), std::string::npos);
    EXPECT_NE(text.find("     Legacy drivers not available\n"), std::string::npos);
    EXPECT_NE(text.find(": Debug print enabled by system variable\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, std::regex(LEGACY_ONLY)));
    EXPECT_TRUE(text.ends_with("-------------Closing debuglog file-------------\n"));
}

TEST_F(KelOsStartupTest, DebugSyslogVariableUsesTheSystemLog)
{
    KelCloseDebugLogFile();
    KelSetDebugMask(0);
    _KelSetSyslogWriterForTesting(RecordSyslog);
    SyslogEntries.clear();
    keltest::ScopedEnvironment mask("JX_DEBUG_LOG", "0x00004000");
    keltest::ScopedEnvironment syslog("JX_DEBUG_SYSLOG", "true");
    std::string output;
    ASSERT_EQ(Start(0x01000001, &output), KEL_SUCCESS);
    EXPECT_FALSE(_KelIsSdkLogFileOpen());
    EXPECT_FALSE(std::filesystem::exists("RAZED.LOG"));
    ASSERT_FALSE(SyslogEntries.empty());
    EXPECT_TRUE(std::regex_match(SyslogEntries.front(),
                                 std::regex("00004000:[0-9]{5}: Debug print enabled by system variable")))
        << SyslogEntries.front();
}

TEST_F(KelOsStartupTest, IncorrectDebugLogVariableEnablesNothing)
{
    KelCloseDebugLogFile();
    keltest::ScopedEnvironment mask("JX_DEBUG_LOG", "0x4000");
    std::string output;
    ASSERT_EQ(Start(0x01000001, &output), KEL_SUCCESS);
    EXPECT_FALSE(_KelIsSdkLogFileOpen());
    EXPECT_FALSE(std::filesystem::exists("RAZED.LOG"));
}

TEST(KelOsTypes, NamesArePaddedAndUnknownNumbersAreUnknown)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {1, "DOS            "},  {15, "FREEBSD64e     "}, {18, "ESXI64E        "},
        {24, "COUNT          "}, {28, "SOLARIS_SPARC64"}, {0, "Unknown"},
        {23, "Unknown"},         {29, "Unknown"},         {0xFFFFFFFF, "Unknown"},
    };
    for (const auto& [type, name] : cases) {
        EXPECT_STREQ(KelGetOsTypeName(type), name) << type;
    }
    for (uint32_t type = 1; type <= 28; ++type) {
        if (type != 23) {
            EXPECT_EQ(strlen(KelGetOsTypeName(type)), 15u) << type;
        }
    }
    uint32_t capabilities = 0;
    EXPECT_EQ(KelGetDebugOutputCapabilities(&capabilities), KEL_SUCCESS);
    EXPECT_EQ(capabilities, 27u);
    EXPECT_EQ(KelGetDebugOutputCapabilities(nullptr), KEL_SUCCESS);
}

TEST(KelExit, WithoutAStartDoesNothing) { EXPECT_EQ(KelExitOs(), KEL_SUCCESS); }

}  // namespace
}  // namespace kel_os_startup_test
