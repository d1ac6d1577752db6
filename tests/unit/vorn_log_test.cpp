// The tool's debug log: what VORN_DEBUG_LOG and JX_DEBUG_LOG switch on, the banners, and
// the refusal of anything but a regular file under the name "vorn.log".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "tests/unit/vorn_test_support.h"
#include "vorn/vorn_log.h"

namespace vorn_log_test {
namespace {

constexpr const char* kOpening = "---------- Opening debug log file ----------\n";
constexpr const char* kClosing = "---------- Closing debug log file ----------\n\n";

class VornDebugLog : public ::testing::Test {
protected:
    VornScratchDirectory m_Directory;
    VornScopedEnv m_JxLog{"JX_DEBUG_LOG", nullptr};
    VornScopedEnv m_JxSyslog{"JX_DEBUG_SYSLOG", nullptr};
};

// One run: open, two lines (only the first selected by mask 1), close.
VORN_STATUS LogRun()
{
    const VORN_STATUS status = VornOpenDebugLog();
    VornLogMessage(1, "line %d\n", 1);
    VornLogMessage(2, "not selected\n");
    VornCloseDebugLog();
    return status;
}

TEST_F(VornDebugLog, MaskOneWritesTheFileAndTwoRunsAppend)
{
    VornScopedEnv mask("VORN_DEBUG_LOG", "1");
    VornStdoutCapture capture;
    EXPECT_EQ(LogRun(), 0);
    EXPECT_EQ(LogRun(), 0);
    EXPECT_EQ(capture.Finish(), "");
    const std::string run = std::string(kOpening) + "line 1\n" + kClosing;
    EXPECT_EQ(VornReadFile("vorn.log"), run + run);
    struct stat status {};
    ASSERT_EQ(stat("vorn.log", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(VornGetLogMask(), 0u);   // closing switches the trace off
}

TEST_F(VornDebugLog, BitThirtyEchoesToStdout)
{
    VornScopedEnv mask("VORN_DEBUG_LOG", "40000001");
    VornStdoutCapture capture;
    EXPECT_EQ(LogRun(), 0);
    EXPECT_EQ(capture.Finish(), "line 1\n");
    EXPECT_EQ(VornReadFile("vorn.log"), std::string(kOpening) + "line 1\n" + kClosing);
}

TEST_F(VornDebugLog, TraceLinesNameFileFunctionLineAndStatus)
{
    VornScopedEnv mask("VORN_DEBUG_LOG", "1");
    ASSERT_EQ(VornOpenDebugLog(), 0);
    const int line = __LINE__ + 1;
    VORN_TRACE_STATUS("VornGetDevicesData status", 26);
    VORN_TRACE("Device cannot be accessed.");
    VornCloseDebugLog();
    const std::string where = "vorn_log_test:TestBody:" + std::to_string(line);
    EXPECT_EQ(VornReadFile("vorn.log"), std::string(kOpening) + where + ": VornGetDevicesData status [0x1A,26]\n" +
                                            "vorn_log_test:TestBody:" + std::to_string(line + 1) +
                                            ": Device cannot be accessed.\n" + kClosing);
}

TEST_F(VornDebugLog, NothingWithoutOrWithAnOverlongVariable)
{
    for (const char* value : {static_cast<const char*>(nullptr), "", "0000000000000001"}) {
        VornScopedEnv mask("VORN_DEBUG_LOG", value);
        EXPECT_EQ(LogRun(), 0);
        EXPECT_FALSE(std::filesystem::exists("vorn.log")) << (value != nullptr ? value : "unset");
    }
}

TEST_F(VornDebugLog, RefusesLinksAndSpecialFiles)
{
    VornScopedEnv mask("VORN_DEBUG_LOG", "1");
    {
        std::filesystem::create_symlink("target", "vorn.log");   // dangling: would be created
        EXPECT_EQ(LogRun(), 20);
        EXPECT_FALSE(std::filesystem::exists("target"));
        std::filesystem::remove("vorn.log");
    }
    {
        { std::ofstream("existing") << "keep\n"; }
        std::filesystem::create_symlink("existing", "vorn.log");
        EXPECT_EQ(LogRun(), 20);
        EXPECT_EQ(VornReadFile("existing"), "keep\n");
        std::filesystem::remove("vorn.log");
    }
    {
        ASSERT_EQ(mkfifo("vorn.log", 0600), 0);   // must not block the run either
        EXPECT_EQ(LogRun(), 20);
        std::filesystem::remove("vorn.log");
    }
}

TEST_F(VornDebugLog, LibraryMaskGetsTheUserBitOnlyWithToolLogging)
{
    const KEL_DEBUG_MASK saved = KelGetDebugMask();
    {
        VornScopedEnv jx("JX_DEBUG_LOG", "8000");
        VornScopedEnv tool("VORN_DEBUG_LOG", nullptr);
        EXPECT_EQ(VornOpenDebugLog(), 0);
        EXPECT_EQ(KelGetDebugMask(), 0x8000u);
        VornLogMessage(1, "not written\n");
        VornCloseDebugLog();
        EXPECT_FALSE(std::filesystem::exists("vorn.log"));
    }
    {
        VornScopedEnv jx("JX_DEBUG_LOG", "8000");
        VornScopedEnv tool("VORN_DEBUG_LOG", "1");
        EXPECT_EQ(VornOpenDebugLog(), 0);
        EXPECT_EQ(KelGetDebugMask(), 0x80008000u);
        VornCloseDebugLog();
    }
    KelSetDebugMask(saved);
}

}  // namespace
}  // namespace vorn_log_test
