// The library's debug print: masks and the time prefix, the mask stack, the JX_DEBUG_LOG
// forms, and the sinks (user log, RAZED.LOG, system log) with their banners.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "tests/unit/kel_test_host.h"

namespace kel_debug_print_test {
namespace {

using keltest::ReadFile;
using keltest::TestHost;

constexpr const char* OPENING = "-------------Opening debuglog file-------------\n";
constexpr const char* CLOSING = "-------------Closing debuglog file-------------\n";
constexpr const char* INCORRECT_MASK =
    "Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be used!";

std::vector<std::string> SyslogEntries;
void RecordSyslog(const char* text) { SyslogEntries.emplace_back(text); }

// Every test writes in a scratch directory and leaves the print settings as it found them.
class KelDebugPrintTest : public ::testing::Test {
protected:
    void SetUp() override { SyslogEntries.clear(); }

    // Lines printed while the user log "user.log" is open, without the banners and the
    // environment block that opening it writes.
    template <typename Body>
    std::vector<std::string> PrintedLines(Body body)
    {
        EXPECT_EQ(KelOpenDebugLogFile("user.log"), KEL_SUCCESS);
        const size_t start = ReadFile("user.log").size();
        body();
        KelCloseDebugLogFile();
        std::string text = ReadFile("user.log").substr(start);
        text.resize(text.size() - strlen(CLOSING));
        return keltest::Lines(text);
    }

    keltest::ScratchDirectory Scratch;
    keltest::ScopedDebugPrint Restore;
};

TEST_F(KelDebugPrintTest, LineMustMeetTheDebugOrSdkMaskAndCarriesTheWholeMask)
{
    KelSetDebugMask(0x4000);
    const auto lines = PrintedLines([] {
        KelDebugPrint(0x10000, "not shown\n");
        KelDebugPrint(0x14000, "shown %d\n", 1);
        _KelSetSdkDebugMask(0x40);
        KelDebugPrint(0x40, "shown by the SDK mask\n");
        _KelSetSdkDebugMask(0);
        KelDebugPrint(0x40, "not shown either\n");
        KelDebugPrint(0x4000, nullptr);
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("00014000:[0-9]{5}: shown 1"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("00000040:[0-9]{5}: shown by the SDK mask"))) << lines[1];
}

TEST_F(KelDebugPrintTest, ElapsedMillisecondsWrapAt16Bits)
{
    TestHost host;
    host.StartVirtualClock();
    const uint64_t savedCalibration = KelOsState.NanosecondsPerMillisecond;
    KelOsState.NanosecondsPerMillisecond = 1'000'000;
    KelSetDebugMask(0x4000);
    const auto lines = PrintedLines([&] {
        KelDebugPrint(0x4000, "a\n");
        host.Clock += 65'536'000'000ull;  // 65536 ms
        KelDebugPrint(0x4000, "b\n");
        host.Clock += 1'234'000'000ull;
        KelDebugPrint(0x4000, "c\n");
    });
    KelOsState.NanosecondsPerMillisecond = savedCalibration;
    ASSERT_EQ(lines.size(), 3u);
    const int a = std::stoi(lines[0].substr(9, 5));
    EXPECT_EQ(lines[1].substr(9, 5), lines[0].substr(9, 5));
    EXPECT_EQ(std::stoi(lines[2].substr(9, 5)), (a + 1234) % 65536);
}

TEST_F(KelDebugPrintTest, NoCalibrationGivesTheShortPrefixAndLongMessagesAreCut)
{
    const uint64_t savedCalibration = KelOsState.NanosecondsPerMillisecond;
    std::vector<std::string> lines;
    {
        TestHost host;
        host.VirtualClock = true;
        host.MonotonicFails = true;
        host.RealTimeFails = true;
        KelOsState.NanosecondsPerMillisecond = 0;
        KelSetDebugMask(0x4000);
        lines = PrintedLines([] {
            KelDebugPrint(0x4000, "short\n");
            KelDebugPrint(0x4000, "%s\n", std::string(600, 'x').c_str());
        });
    }
    KelOsState.NanosecondsPerMillisecond = savedCalibration;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "00004000: short");
    EXPECT_EQ(lines[1], "00004000: " + std::string(539, 'x'));  // 550 bytes with the terminator
}

TEST_F(KelDebugPrintTest, LocationAndApplicationPrints)
{
    KelSetDebugMask(0x4001);
    const auto lines = PrintedLines([] {
        KelDebugPrintWithLocation(0x4000, "esxinfile.cpp", 42, "value %d\n", 5);
        KelApplicationPrint("plain %s\n", "text");
        KelSetDebugMask(0x4000);
        _KelSetSdkDebugMask(0x1);  // the SDK mask does not count for application prints
        KelApplicationPrint("hidden\n");
        _KelSetSdkDebugMask(0);
    });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("00004000:[0-9]{5}: esxinfile.cpp:42: value 5"))) << lines[0];
    EXPECT_EQ(lines[1], "plain text");
}

TEST_F(KelDebugPrintTest, MaskStackHolds255PushesAndRefusesThe256th)
{
    KelSetDebugMask(0x1);
    for (uint32_t push = 1; push <= 255; ++push) {
        ASSERT_EQ(_KelPushDebugMask(push << 1), KEL_SUCCESS) << push;
    }
    EXPECT_EQ(_KelPushDebugMask(0x4000), KEL_STATUS_DEBUG_STACK_FULL);
    EXPECT_EQ(KelGetDebugMask(), 255u << 1);
    EXPECT_EQ(_KelPopDebugMask(), 255u << 1);
    EXPECT_EQ(KelGetDebugMask(), 254u << 1);

    KelSetDebugMask(0x4000);  // back to level 0
    EXPECT_EQ(_KelPopDebugMask(), 0x4000u);
    EXPECT_EQ(KelGetDebugMask(), 0x4000u);
}

TEST_F(KelDebugPrintTest, ConditionalPushAndPop)
{
    KelSetDebugMask(0x4000);
    uint32_t level = 99;
    EXPECT_EQ(KelPushDebugMaskIfEnabled(0x4000, 0x1, nullptr, 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelPushDebugMaskIfEnabled(0x4200, 0x1, &level, 0), KEL_SUCCESS);
    EXPECT_EQ(level, 99u);  // not all test bits set: nothing pushed
    EXPECT_EQ(KelGetDebugMask(), 0x4000u);

    EXPECT_EQ(KelPushDebugMaskIfEnabled(0x4000, 0x200, &level, 1), KEL_SUCCESS);
    EXPECT_EQ(level, 1u);
    EXPECT_EQ(KelGetDebugMask(), 0x4200u);
    EXPECT_EQ(KelPopDebugMaskIfEnabled(0x4000, 2), 0u);  // above the top
    EXPECT_EQ(KelPopDebugMaskIfEnabled(0x1, 1), 0u);     // level lacks the bit
    EXPECT_EQ(KelPopDebugMaskIfEnabled(0x4000, level), 0x4200u);
    EXPECT_EQ(KelGetDebugMask(), 0x4000u);
}

TEST_F(KelDebugPrintTest, EnabledTestAgreesWithWhatPrintsAfterEveryMaskChange)
{
    struct Step {
        const char* Name;
        void (*Change)();
        KEL_DEBUG_MASK Enabled;  // of the three categories below, the ones that print
    };
    const Step steps[] = {
        {"debug mask set", [] { KelSetDebugMask(0x4000); }, 0x4000},
        {"pushed", [] { ASSERT_EQ(_KelPushDebugMask(0x40), KEL_SUCCESS); }, 0x40},
        {"pushed if enabled, combined",
         [] {
             uint32_t level = 0;
             ASSERT_EQ(KelPushDebugMaskIfEnabled(0x40, 0x10000, &level, 1), KEL_SUCCESS);
         },
         0x10040},
        {"popped", [] { _KelPopDebugMask(); }, 0x40},
        {"popped to level 0", [] { _KelPopDebugMask(); }, 0x4000},
        {"SDK mask added", [] { _KelSetSdkDebugMask(0x10000); }, 0x14000},
        {"debug mask cleared", [] { KelSetDebugMask(0); }, 0x10000},
        {"SDK mask cleared", [] { _KelSetSdkDebugMask(0); }, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Change();
        KEL_DEBUG_MASK printed = 0;
        EXPECT_EQ(KelOpenDebugLogFile("user.log"), KEL_SUCCESS);
        for (const KEL_DEBUG_MASK mask : {0x40u, 0x4000u, 0x10000u}) {
            const size_t before = ReadFile("user.log").size();
            KelDebugPrint(mask, "line\n");
            printed |= ReadFile("user.log").size() != before ? mask : 0;
            EXPECT_EQ(KelIsDebugPrintEnabled(mask), (step.Enabled & mask) != 0) << mask;
        }
        KelCloseDebugLogFile();
        EXPECT_EQ(printed, step.Enabled);
    }
}

TEST_F(KelDebugPrintTest, DebugMaskVariableForms)
{
    KelSetDebugPrintToSyslog(1);
    _KelSetSyslogWriterForTesting(RecordSyslog);
    struct Case {
        const char* Value;
        bool Valid;
        KEL_DEBUG_MASK Mask;
    };
    const Case cases[] = {
        {" 0x00004000", true, 0x4000},
        {"\t\r\n0X0000abCD\n", true, 0xABCD},
        {"0xFFFFFFFF more", true, 0xFFFFFFFF},
        {"0x4000", false, 0},
        {"0x0000400G", false, 0},
        {"0x00000000", false, 0},
        {"0x000040000", false, 0},
        {"1x00004000", false, 0},
        {"", false, 0},
        {"0x00004000000000000000000000000000000000000000000000000000000000000000000", false, 0},
    };
    for (const Case& c : cases) {
        keltest::ScopedEnvironment variable("JX_DEBUG_LOG", c.Value);
        SyslogEntries.clear();
        KEL_DEBUG_MASK mask = 0;
        EXPECT_EQ(_KelReadDebugMaskVariable(&mask), c.Valid) << c.Value;
        if (c.Valid) {
            EXPECT_EQ(mask, c.Mask) << c.Value;
            EXPECT_TRUE(SyslogEntries.empty()) << c.Value;
        } else {
            EXPECT_EQ(SyslogEntries, std::vector<std::string> {INCORRECT_MASK}) << c.Value;
        }
    }
    keltest::ScopedEnvironment unset("JX_DEBUG_LOG", nullptr);
    SyslogEntries.clear();
    KEL_DEBUG_MASK mask = 0;
    EXPECT_FALSE(_KelReadDebugMaskVariable(&mask));
    EXPECT_TRUE(SyslogEntries.empty());
}

TEST_F(KelDebugPrintTest, SyslogVariableTakesExactlyTrue)
{
    const std::pair<const char*, bool> cases[] = {
        {"TRUE", true}, {"true", true}, {"True", false}, {"TRUE ", false}, {"1", false}, {nullptr, false},
    };
    for (const auto& [value, requested] : cases) {
        keltest::ScopedEnvironment variable("JX_DEBUG_SYSLOG", value);
        EXPECT_EQ(_KelIsDebugSyslogRequested(), requested) << (value != nullptr ? value : "(unset)");
    }
}

TEST_F(KelDebugPrintTest, SystemLogDropsOneTrailingNewlineOnly)
{
    KelSetDebugPrintToSyslog(1);
    _KelSetSyslogWriterForTesting(RecordSyslog);
    _KelOsSpecDebugPrint("one\n");
    _KelOsSpecDebugPrint("two\n\n");
    _KelOsSpecDebugPrint("three");
    _KelOsSpecDebugPrint("");
    KelSetDebugMask(0x4000);
    KelDebugPrint(0x4000, "four\n");
    ASSERT_EQ(SyslogEntries.size(), 5u);
    EXPECT_EQ(SyslogEntries[0], "one");
    EXPECT_EQ(SyslogEntries[1], "two\n");
    EXPECT_EQ(SyslogEntries[2], "three");
    EXPECT_EQ(SyslogEntries[3], "");
    EXPECT_TRUE(std::regex_match(SyslogEntries[4], std::regex("00004000:[0-9]{5}: four"))) << SyslogEntries[4];
}

TEST_F(KelDebugPrintTest, UserLogFileBannersAndEnvironmentBlock)
{
    // One native driver with a VIB description; the others answer as drivers not connected.
    TestHost host;
    host.OnCommand = [](const std::string& command) {
        if (command == "ls /var/db/esximg/vibs/uvon*.xml 2>/dev/null") {
            return keltest::CommandReply {0, 0, "/var/db/esximg/vibs/uvon-1.xml\n"};
        }
        return keltest::CommandReply {0, 127, ""};
    };
    host.OnOpenHostFile = [](const char* path, const char*) -> FILE* {
        if (std::string(path) != "/var/db/esximg/vibs/uvon-1.xml") {
            return nullptr;
        }
        FILE* file = tmpfile();
        fputs("<vib><version>1.4.2.0</version></vib>", file);
        rewind(file);
        return file;
    };
    KelSetDebugMask(KEL_DEBUG_USER);  // the block's lines only, not the queries' own trace
    ASSERT_EQ(KelOpenDebugLogFile("user.log"), KEL_SUCCESS);
    EXPECT_TRUE(KelIsDebugLogFileOpen());
    EXPECT_EQ(KelOpenDebugLogFile("other.log"), KEL_STATUS_DEBUG_LOG_FILE);
    KelDebugPrint(KEL_DEBUG_USER, "traced\n");
    KelCloseDebugLogFile();
    EXPECT_FALSE(KelIsDebugLogFileOpen());

    const std::string text = ReadFile("user.log");
    ASSERT_EQ(text.rfind(OPENING, 0), 0u);
    EXPECT_EQ(text.substr(text.size() - strlen(CLOSING)), CLOSING);
    const auto lines = keltest::Lines(text.substr(strlen(OPENING)));
    const std::vector<std::string> block = {
        "=========== ENVIRONMENTAL INFO ===========",
        "     SDK mask            : 0x00000000                  ",
        "     DBG mask            : 0x80000000                  ",
        "     OS Type             : ESXI64E         (CORRECT)                 ",
        "     JX Driver           : NOT INSTALLED, NOT LOADED, NOT CONNECTED              ",
        "     Expected JX driver version  : 1.0.x.x       ",
        "     QORV      Version   : Base driver is not connected                      ",
        "     QORV-ENS  Version   : Base driver is not connected                      ",
        "     TOLVA     Version   : Base driver is not connected                      ",
        "     TOLVA-ENS Version   : Base driver is not connected                      ",
        "     PASK       Version   : Base driver is not connected                      ",
        "     UVO       Version   : 1.4.2.0                      ",
        "==========================================",
    };
    ASSERT_EQ(lines.size(), block.size() + 2);  // the block, the traced line, the closing banner
    for (size_t index = 0; index < block.size(); ++index) {
        EXPECT_TRUE(lines[index].starts_with("ffffffff:")) << lines[index];
        EXPECT_EQ(lines[index].substr(16), block[index]);
    }
    EXPECT_TRUE(lines[block.size()].ends_with(": traced"));
    EXPECT_EQ(std::filesystem::status("user.log").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    EXPECT_EQ(KelOpenDebugLogFile(nullptr), KEL_STATUS_DEBUG_LOG_FILE);
}

TEST_F(KelDebugPrintTest, SdkLogFileGetsEveryLineAndItsOwnBanners)
{
    KelSetDebugMask(0x4000);
    ASSERT_EQ(_KelOpenSdkLogFile(), KEL_SUCCESS);
    EXPECT_TRUE(_KelIsSdkLogFileOpen());
    EXPECT_EQ(_KelOpenSdkLogFile(), KEL_STATUS_DEBUG_LOG_FILE);
    KelDebugPrint(0x4000, "to both\n");
    KelApplicationPrint("never to the SDK log\n");

    // A user log takes over: the SDK log is closed first, with its closing banner.
    ASSERT_EQ(KelOpenDebugLogFile("user.log"), KEL_SUCCESS);
    EXPECT_FALSE(_KelIsSdkLogFileOpen());
    KelCloseDebugLogFile();

    const std::string text = ReadFile("RAZED.LOG");
    ASSERT_EQ(std::string(OPENING).size(), 48u);
    ASSERT_EQ(text.rfind(OPENING, 0), 0u);
    EXPECT_EQ(text.substr(text.size() - strlen(CLOSING)), CLOSING);
    EXPECT_NE(text.find("=========== ENVIRONMENTAL INFO ==========="), std::string::npos);
    EXPECT_NE(text.find(": to both\n"), std::string::npos);
    EXPECT_EQ(text.find("never"), std::string::npos);
}

TEST_F(KelDebugPrintTest, LogFilesAreNeverLinksOrDirectories)
{
    std::ofstream("target.txt") << "precious\n";
    std::filesystem::create_symlink("target.txt", "RAZED.LOG");
    EXPECT_EQ(_KelOpenSdkLogFile(), KEL_STATUS_DEBUG_LOG_FILE);
    std::filesystem::create_symlink("target.txt", "link.log");
    EXPECT_EQ(KelOpenDebugLogFile("link.log"), KEL_STATUS_DEBUG_LOG_FILE);
    EXPECT_EQ(ReadFile("target.txt"), "precious\n");
    EXPECT_FALSE(KelIsDebugLogFileOpen());

    std::filesystem::remove("RAZED.LOG");
    std::filesystem::create_directory("RAZED.LOG");
    EXPECT_EQ(_KelOpenSdkLogFile(), KEL_STATUS_DEBUG_LOG_FILE);
    std::filesystem::create_directory("folder.log");
    EXPECT_EQ(KelOpenDebugLogFile("folder.log"), KEL_STATUS_DEBUG_LOG_FILE);
    EXPECT_EQ(mkfifo("pipe.log", 0600), 0);
    EXPECT_EQ(KelOpenDebugLogFile("pipe.log"), KEL_STATUS_DEBUG_LOG_FILE);  // and does not block
}

// The OS log opens as "os.log" in the scratch directory; other files as they are named.
int OsLogHere(const char* Path, int Flags, mode_t Mode)
{
    const int descriptor = open(strcmp(Path, "/var/log/ojxesxin.log") == 0 ? "os.log" : Path, Flags, Mode);
    return descriptor >= 0 ? descriptor : -errno;
}

TEST_F(KelDebugPrintTest, OsLogIsPrivateAndClosedAtShutdown)
{
    TestHost host;
    host.Table.OpenHostFileDescriptor = OsLogHere;
    KelSetDebugMask(0x4000);
    KelDebugPrint(0x4000, "one\n");
    EXPECT_NE(ReadFile("os.log").find(": one\n"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(stat("os.log", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // Shutdown closes it: the next line opens the file under the name again.
    ASSERT_EQ(rename("os.log", "old.log"), 0);
    KelExitOs();
    KelDebugPrint(0x4000, "two\n");
    EXPECT_NE(ReadFile("os.log").find(": two\n"), std::string::npos);
    EXPECT_EQ(ReadFile("old.log").find("two"), std::string::npos);

    // A second link to another file under the name is never written through.
    KelExitOs();
    ASSERT_EQ(unlink("os.log"), 0);
    ASSERT_EQ(link("old.log", "os.log"), 0);
    KelDebugPrint(0x4000, "three\n");
    EXPECT_EQ(ReadFile("old.log").find("three"), std::string::npos);
}

TEST_F(KelDebugPrintTest, KernelDebugMaskMarksTheOsLog)
{
    // The mark is written into the OS log as its lines are (no shell redirect that would
    // follow a link).
    TestHost host;
    host.Table.OpenHostFileDescriptor = OsLogHere;
    const std::string mark = "--- Enabled Debug Print ---\n";
    KelSetDebugMask(0x20000);
    EXPECT_EQ(ReadFile("os.log"), mark);
    EXPECT_TRUE(host.Commands.empty());

    ASSERT_EQ(KelOpenDebugLogFile("user.log"), KEL_SUCCESS);
    KelSetDebugMask(0x20000);  // lines go to the user log: the OS log is not marked
    KelSetDebugMask(0x4000);
    EXPECT_EQ(ReadFile("os.log"), mark);
}

}  // namespace
}  // namespace kel_debug_print_test
