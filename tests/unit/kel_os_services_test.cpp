// OS services of the ESXi layer: clock and delays, timers, shell commands, bounded
// strings, files, environment, mutexes, threads and the driver-only memory services.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <string>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "tests/unit/kel_test_host.h"

namespace kel_os_services_test {
namespace {

using keltest::CommandReply;
using keltest::TestHost;

// ---------------------------------------------------------------- time

TEST(KelDelay, LongDelaysDoNotWrapAt32Bits)
{
    TestHost host;
    host.StartVirtualClock();
    const uint64_t start = host.Clock;

    KelDelayMicroseconds(5'000'000);  // 5 s: 5e9 ns does not fit 32 bits
    EXPECT_EQ(host.Clock - start, 5'000'000'000ull);
    KelDelayMicroseconds(UINT32_MAX);
    EXPECT_EQ(host.Clock - start, 5'000'000'000ull + 4'294'967'295'000ull);
}

TEST(KelDelay, MillisecondsRepeatOneMillisecondWaits)
{
    TestHost host;
    host.StartVirtualClock();
    KelDelayMilliseconds(0);
    EXPECT_TRUE(host.BusyWaits.empty());
    KelDelayMilliseconds(3);
    EXPECT_EQ(host.BusyWaits, (std::vector<uint64_t> {1'000'000, 1'000'000, 1'000'000}));
}

TEST(KelTime, MonotonicClockFirstThenRealTimeThenZero)
{
    TestHost host;
    host.VirtualClock = true;
    host.Clock = 111;
    host.RealTime = 222;
    EXPECT_EQ(KelGetTimeNanoseconds(), 111u);
    host.MonotonicFails = true;
    EXPECT_EQ(KelGetTimeNanoseconds(), 222u);
    host.RealTimeFails = true;
    EXPECT_EQ(KelGetTimeNanoseconds(), 0u);
}

TEST(KelTime, WallClockSecondsComeFromThePlatform)
{
    TestHost host;
    host.VirtualClock = true;
    host.RealTime = 7'500'000'000;
    EXPECT_EQ(KelGetTimeSeconds(), 7u);
    host.RealTimeFails = true;
    EXPECT_EQ(KelGetTimeSeconds(), 0u);
}

TEST(KelTime, CalibrationIsMeasuredOnceAcrossTheDelays)
{
    const uint64_t savedMilli = KelOsState.NanosecondsPerMillisecond;
    const uint64_t savedMicro = KelOsState.NanosecondsPerMicrosecond;
    KelOsState.NanosecondsPerMillisecond = 0;
    KelOsState.NanosecondsPerMicrosecond = 0;
    {
        TestHost host;
        host.StartVirtualClock();
        EXPECT_EQ(KelGetClockTicksPerMillisecond(), 1'000'000u);
        EXPECT_EQ(KelGetClockTicksPerMicrosecond(), 1'000u);
        host.Clock += 1;  // a changed clock does not change the cached values
        const size_t waits = host.BusyWaits.size();
        EXPECT_EQ(KelGetClockTicksPerMillisecond(), 1'000'000u);
        EXPECT_EQ(host.BusyWaits.size(), waits);
    }
    KelOsState.NanosecondsPerMillisecond = savedMilli;
    KelOsState.NanosecondsPerMicrosecond = savedMicro;
}

// ---------------------------------------------------------------- timers

volatile sig_atomic_t TimerCalls = 0;
void CountTimerCall(void*) { TimerCalls = TimerCalls + 1; }

TEST(KelTimer, TwoSlotsThenFullAndUnknownIds)
{
    TestHost host;
    host.StartVirtualClock();  // the unregister waits are instant
    int context = 0;
    const uint32_t period = 60'000;  // far beyond the test: nothing fires
    uint32_t id = 0;

    EXPECT_EQ(KelRegisterTimerCallback(nullptr, &period, &context, &id), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelRegisterTimerCallback(CountTimerCall, nullptr, &context, &id), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelRegisterTimerCallback(CountTimerCall, &period, &context, nullptr), KEL_INVALID_PARAMETER);

    ASSERT_EQ(KelRegisterTimerCallback(CountTimerCall, &period, &context, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(KelOsState.TimerSlots[0].IntervalSeconds, 60);
    EXPECT_EQ(KelOsState.TimerSlots[0].FirstMicroseconds, 0);
    uint32_t second = 0;
    ASSERT_EQ(KelRegisterTimerCallback(CountTimerCall, &period, &context, &second), KEL_SUCCESS);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(KelOsState.TimerSlots[1].InUse, 1u);
    uint32_t third = 0;
    EXPECT_EQ(KelRegisterTimerCallback(CountTimerCall, &period, &context, &third), KEL_STATUS_TIMER_CALLBACK_FAILED);

    EXPECT_EQ(KelUnregisterTimerCallback(2), KEL_STATUS_TIMER_CALLBACK_FAILED);
    EXPECT_EQ(KelUnregisterTimerCallback(0), KEL_STATUS_TIMER_CALLBACK_FAILED);
    EXPECT_EQ(KelUnregisterTimerCallback(1), KEL_SUCCESS);
    EXPECT_EQ(KelOsState.TimerSlots[0].InUse, 0u);
    EXPECT_EQ(KelUnregisterTimerCallback(1), KEL_SUCCESS);
    EXPECT_EQ(KelUnregisterTimerCallback(1), KEL_STATUS_TIMER_CALLBACK_FAILED);
    // 11 ms of settling per unregistration, sub-second interval part 0.
    EXPECT_EQ(host.BusyWaits.size(), 22u);
}

TEST(KelTimer, CallbackRunsUntilUnregistered)
{
    int context = 0;
    const uint32_t period = 5;
    uint32_t id = 0;
    TimerCalls = 0;
    ASSERT_EQ(KelRegisterTimerCallback(CountTimerCall, &period, &context, &id), KEL_SUCCESS);
    EXPECT_EQ(KelOsState.TimerSlots[0].IntervalMicroseconds, 5000);
    for (int waited = 0; waited < 2000 && TimerCalls < 2; ++waited) {
        KelDelayMilliseconds(1);
    }
    EXPECT_GE(TimerCalls, 2);
    ASSERT_EQ(KelUnregisterTimerCallback(id), KEL_SUCCESS);
    const sig_atomic_t calls = TimerCalls;
    KelDelayMilliseconds(30);
    EXPECT_EQ(TimerCalls, calls);
}

// ---------------------------------------------------------------- shell

TEST(KelShell, SilentCommandAddsTheShellsRedirectAndUsesTheExitStatus)
{
    TestHost host;
    std::string shell = "sh\n";
    int exitStatus = 0;
    host.OnCommand = [&](const std::string& command) {
        if (command == "echo $0") {
            return CommandReply {0, 0, shell};
        }
        return CommandReply {0, exitStatus, ""};
    };

    EXPECT_EQ(_KelSilentCommand("vmkload_mod -l", 0xC86A8017), KEL_SUCCESS);
    EXPECT_EQ(host.Commands.back(), "vmkload_mod -l > /dev/null 2>&1");

    exitStatus = 1;  // the caller's failure status, not 1
    EXPECT_EQ(_KelSilentCommand("vmkload_mod -l", 0xC86A8017), 0xC86A8017u);
    exitStatus = 127;
    EXPECT_EQ(_KelSilentCommand("no-such-command", 0xC86A8016), 0xC86A8016u);

    shell = "-tcsh\n";
    exitStatus = 0;
    EXPECT_EQ(_KelSilentCommand("esxcli network nic down -n vmnic1", 0xC86A8014), KEL_SUCCESS);
    EXPECT_EQ(host.Commands.back(), "esxcli network nic down -n vmnic1 > & /dev/null");

    EXPECT_EQ(_KelSilentCommand(nullptr, 0xC86A8014), KEL_INVALID_PARAMETER);
}

TEST(KelShell, CurrentShellFallsBackToSh)
{
    TestHost host;
    struct Case {
        CommandReply Reply;
        const char* Shell;
    };
    const Case cases[] = {
        {{0, 0, "sh\n"}, "/bin/sh"},
        {{0, 0, "-tcsh\n"}, "/bin/tcsh"},
        {{0, 0, "bash\n"}, "/bin/sh"},
        {{0, 0, ""}, "/bin/sh"},
        {{0, 127, ""}, "/bin/sh"},
        {{-ENOMEM, 0, ""}, "/bin/sh"},
    };
    for (const Case& c : cases) {
        host.OnCommand = [&](const std::string&) { return c.Reply; };
        EXPECT_STREQ(_KelGetCurrentShell(), c.Shell) << c.Reply.Output;
    }
}

TEST(KelShell, ScanResponseNeedsSuccessAndAConversion)
{
    TestHost host;
    CommandReply reply;
    host.OnCommand = [&](const std::string&) { return reply; };
    char name[16] = {};
    const char* command = "esxcli network nic list | grep 0000:3b:00.1";

    reply = {0, 0, "vmnic3  0000:3b:00.1 uvon Up\n"};
    EXPECT_EQ(_KelScanResponseOfCommand(command, 0xC86A8023, "%15s", name), KEL_SUCCESS);
    EXPECT_STREQ(name, "vmnic3");
    EXPECT_EQ(host.Commands.back(), command);

    reply = {0, 1, "vmnic3\n"};  // grep found nothing, whatever was printed
    EXPECT_EQ(_KelScanResponseOfCommand(command, 0xC86A8023, "%15s", name), 0xC86A8023u);
    reply = {0, 0, "\n"};  // converts nothing
    EXPECT_EQ(_KelScanResponseOfCommand(command, 0xC86A8023, "%15s", name), 0xC86A8023u);
    reply = {0, 0, "x y\n"};
    int number = 0;
    EXPECT_EQ(_KelScanResponseOfCommand(command, 0xC86A8023, "%*s %d", &number), 0xC86A8023u);
    reply = {-EPIPE, 0, ""};
    EXPECT_EQ(_KelScanResponseOfCommand(command, 0xC86A8023, "%15s", name), 0xC86A8023u);

    EXPECT_EQ(_KelScanResponseOfCommand(nullptr, 0xC86A8023, "%15s", name), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelScanResponseOfCommand(command, 0xC86A8023, nullptr), KEL_INVALID_PARAMETER);
}

// ---------------------------------------------------------------- strings

TEST(KelStrings, CopySafeAlwaysTerminatesWithinTheSize)
{
    struct Case {
        size_t Size;
        const char* Source;
        size_t Count;
        const char* Expected;
    };
    const Case cases[] = {
        {4, "abcdef", 10, "abc"},  // cut by the size, still terminated
        {10, "abcdef", 3, "abc"},  // cut by the count, still terminated
        {10, "abc", 4, "abc"},
        {10, "abc", 100, "abc"},
        {1, "abc", 5, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        memset(buffer, 'X', sizeof(buffer));
        EXPECT_EQ(KelStringCopySafe(buffer, c.Size, c.Source, c.Count), buffer);
        EXPECT_STREQ(buffer, c.Expected) << c.Source << " " << c.Size << " " << c.Count;
        EXPECT_EQ(buffer[c.Size], 'X') << "wrote beyond the size";
    }
    char buffer[4] = "ab";
    EXPECT_EQ(KelStringCopySafe(buffer, sizeof(buffer), "x", 0), nullptr);
    EXPECT_EQ(KelStringCopySafe(buffer, 0, "x", 1), nullptr);
    EXPECT_EQ(KelStringCopySafe(nullptr, 4, "x", 1), nullptr);
    EXPECT_EQ(KelStringCopySafe(buffer, 4, nullptr, 1), nullptr);
    EXPECT_STREQ(buffer, "ab");
}

TEST(KelStrings, ConcatenateSafeKeepsRoomForTheTerminator)
{
    char buffer[12];
    memset(buffer, 'X', sizeof(buffer));
    strcpy(buffer, "hello");
    EXPECT_EQ(KelStringConcatenateSafe(buffer, 10, "123456789", 9), buffer);
    EXPECT_STREQ(buffer, "hello1234");
    EXPECT_EQ(buffer[10], 'X');

    strcpy(buffer, "ab");
    EXPECT_EQ(KelStringConcatenateSafe(buffer, 10, "123456789", 2), buffer);
    EXPECT_STREQ(buffer, "ab12");
    EXPECT_EQ(KelStringConcatenateSafe(buffer, 0, "1", 1), nullptr);
    EXPECT_EQ(KelStringConcatenateSafe(buffer, 10, "1", 0), nullptr);
    EXPECT_EQ(KelStringConcatenateSafe(nullptr, 10, "1", 1), nullptr);
}

TEST(KelStrings, FormattingScanningEndingsAndCopies)
{
    char buffer[8];
    EXPECT_EQ(KelPrintStringFormattedSafe(buffer, sizeof(buffer), "%s-%d", "abcdef", 42), 9);
    EXPECT_STREQ(buffer, "abcdef-");
    EXPECT_EQ(KelPrintStringFormattedSafe(buffer, 0, "x"), -1);
    EXPECT_EQ(KelPrintStringFormattedSafe(nullptr, 8, "x"), -1);

    unsigned value = 0;
    EXPECT_EQ(KelScanFormattedString("FW:1.2", "FW:%u", &value), 1);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(KelScanFormattedString(nullptr, "%u", &value), -1);

    EXPECT_TRUE(KelStringEndsWith("vmnic10", "10"));
    EXPECT_TRUE(KelStringEndsWith("abc", "abc"));
    EXPECT_FALSE(KelStringEndsWith("abc", "abcd"));
    EXPECT_FALSE(KelStringEndsWith("abc", "ab"));
    EXPECT_FALSE(KelStringEndsWith("", "a"));
    EXPECT_FALSE(KelStringEndsWith(nullptr, "a"));

    char target[4] = {'.', '.', '.', '.'};
    EXPECT_EQ(KelMemoryCopySafe(target, 2, "abcd", 4), target);
    EXPECT_EQ(std::string(target, 4), "ab..");
    EXPECT_EQ(KelMemoryCopySafe(nullptr, 2, "abcd", 4), nullptr);
}

TEST(KelStrings, ReverseBits)
{
    EXPECT_EQ(KelReverseBits(0b0011, 4), 0b1100u);
    EXPECT_EQ(KelReverseBits(0x1, 32), 0x80000000u);
    EXPECT_EQ(KelReverseBits(0xFF, 0), 0u);
}

// ---------------------------------------------------------------- files and environment

TEST(KelFiles, OpenFileRefusesDirectoriesAndCreatesMissingFiles)
{
    keltest::ScratchDirectory scratch;
    std::filesystem::create_directory("folder");
    EXPECT_EQ(KelOpenFile("folder", "r"), nullptr);
    EXPECT_EQ(KelOpenFile("missing.txt", "r"), nullptr);
    FILE* created = KelOpenFile("created.txt", "w");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(KelCloseFile(created), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file("created.txt"));
    EXPECT_EQ(KelCloseFile(nullptr), 0);
}

TEST(KelFiles, AbsolutePathsAreHostFiles)
{
    TestHost host;
    std::vector<std::string> opened;
    mode_t kind = S_IFDIR;
    host.OnLstat = [&](const char*, struct stat* status) {
        if (kind == 0) {
            return -ENOENT;
        }
        status->st_mode = kind;
        return 0;
    };
    host.OnOpenHostFile = [&](const char* path, const char* mode) -> FILE* {
        opened.push_back(std::string(path) + " " + mode);
        return nullptr;
    };
    EXPECT_EQ(KelOpenFile("/proc/bus/pci", "r"), nullptr);
    EXPECT_TRUE(opened.empty());
    kind = S_IFREG;
    KelOpenFile("/etc/vmware/esx.conf", "r");
    kind = 0;
    KelOpenFile("/var/log/new.log", "a");
    EXPECT_EQ(opened, (std::vector<std::string> {"/etc/vmware/esx.conf r", "/var/log/new.log a"}));
}

TEST(KelEnvironment, ValuesThatDoNotFitReadAsEmpty)
{
    keltest::ScopedEnvironment variable("KEL_TEST_VARIABLE", "abcdef");
    char buffer[16];
    memset(buffer, 'X', sizeof(buffer));
    EXPECT_STREQ(KelGetEnvironmentVariable("KEL_TEST_VARIABLE", buffer, sizeof(buffer)), "abcdef");
    EXPECT_STREQ(buffer, "abcdef");

    memset(buffer, 'X', sizeof(buffer));
    EXPECT_NE(KelGetEnvironmentVariable("KEL_TEST_VARIABLE", buffer, 6), nullptr);
    EXPECT_STREQ(buffer, "");  // 6 characters do not fit 6 bytes
    EXPECT_NE(KelGetEnvironmentVariable("KEL_TEST_VARIABLE", buffer, 7), nullptr);
    EXPECT_STREQ(buffer, "abcdef");

    keltest::ScopedEnvironment unset("KEL_TEST_UNSET", nullptr);
    EXPECT_EQ(KelGetEnvironmentVariable("KEL_TEST_UNSET", buffer, sizeof(buffer)), nullptr);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(KelGetEnvironmentVariable("KEL_TEST_UNSET", nullptr, 0), nullptr);
}

// ---------------------------------------------------------------- mutexes, threads, other

TEST(KelMutex, LockFailuresAndNullMutex)
{
    KEL_MUTEX mutex;
    EXPECT_EQ(KelInitializeMutex(&mutex), KEL_SUCCESS);
    EXPECT_EQ(KelLockMutex(&mutex), KEL_SUCCESS);
    EXPECT_EQ(KelUnlockMutex(&mutex), KEL_SUCCESS);
    EXPECT_EQ(KelDestroyMutex(&mutex), KEL_SUCCESS);
    EXPECT_EQ(KelLockMutex(nullptr), KEL_INVALID_PARAMETER);
}

KEL_STATUS RecordRunning(void* context, void*, void*, void*, void*, void*)
{
    auto* thread = static_cast<KEL_THREAD*>(context);
    return thread->Running == 1 ? 0xC86A0009 : 1;
}

TEST(KelThread, RoutineRunsInlineWithTheRunningFlag)
{
    KEL_THREAD thread {};
    EXPECT_EQ(KelCreateThread(nullptr, &thread, &thread), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelCreateThread(RecordRunning, &thread, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelCreateThread(RecordRunning, &thread, &thread), KEL_SUCCESS);
    EXPECT_EQ(KelIsThreadRunning(&thread), 0);
    EXPECT_EQ(_KelRunThreadRoutine(&thread, nullptr, nullptr, nullptr, nullptr, nullptr), 0xC86A0009u);
    EXPECT_EQ(KelIsThreadRunning(nullptr), 0);
}

TEST(KelOther, StubsOfThisOs)
{
    EXPECT_GE(KelGetProcessorCount(), 1u);
    EXPECT_EQ(KelIsPortIoSupported(), 0);
    EXPECT_EQ(KelReadPort32(0xCF8), 0u);
    EXPECT_EQ(KelOsSpecGetRsdpAddress(), 0u);
    EXPECT_STREQ(KelGetBuildYear(), "2024");
    EXPECT_EQ(KelGetMaxDmaAllocationSize(), 0x20000u);
    EXPECT_EQ(KelIsKernelMemoryDirectlyAccessible(), 0);
}

// ---------------------------------------------------------------- memory

TEST(KelMemory, HeapBlocksAreZeroed)
{
    auto* block = static_cast<uint8_t*>(KEL_ALLOCATE(64));
    ASSERT_NE(block, nullptr);
    for (int index = 0; index < 64; ++index) {
        EXPECT_EQ(block[index], 0);
    }
    KEL_FREE(block);
    KEL_FREE(nullptr);
}

TEST(KelMemory, DriverOnlyServicesFailWithoutTheDriver)
{
    ASSERT_EQ(KelOsState.JxHandle, 0u);
    uint64_t physical = 7;
    EXPECT_EQ(_KelAllocateMemoryNonPaged(0x100, 16, &physical, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(_KelAllocateMemoryNonPaged(0x20001, 16, &physical, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(_KelAllocateMemoryNonPagedPci(nullptr, 0x1000, 16, &physical, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(physical, 7u);
    _KelFreeMemoryNonPaged(nullptr, __FILE__, __LINE__);
    _KelFreeMemoryNonPagedPci(nullptr, &physical);

    char buffer[4] = {};
    EXPECT_EQ(KelKMemset(buffer, 1, sizeof(buffer)), nullptr);
    EXPECT_EQ(KelKtoUMemcpy(buffer, buffer, 1), nullptr);
    EXPECT_EQ(KelKtoKMemcpy(buffer, buffer, 1), nullptr);
    EXPECT_EQ(KelUtoKMemcpy(buffer, buffer, 1), nullptr);

    const uint8_t savedReady = KelOsState.OsReady;
    KelOsState.OsReady = 1;  // addresses serve unchanged while the layer runs
    EXPECT_EQ(KelGetPhysicalMemoryAddress(buffer), reinterpret_cast<uint64_t>(buffer));
    KelOsState.OsReady = 0;
    EXPECT_EQ(KelGetPhysicalMemoryAddress(buffer), 0u);
    KelOsState.OsReady = savedReady;
}

}  // namespace

// The library's random numbers come from its one 48-bit generator, so a test that sets the
// generator's state sees the same sequence through either entry.
TEST(KelRandomNumbers, DrawFromTheLibraryGenerator)
{
    KelSeedRandomNumber();
    const uint64_t saved = _KelGetRandomState();
    _KelSetRandomState(0x1234ABCD5678ULL);
    const uint32_t first = KelGetRandomNumber();
    const uint32_t second = KelGetRandomNumber();
    _KelSetRandomState(0x1234ABCD5678ULL);
    EXPECT_EQ(_KelGenerateRandomNumber(0), first);
    EXPECT_EQ(_KelGenerateRandomNumber(0), second);
    EXPECT_LE(first, 0x7FFFFFFFu);
    _KelSetRandomState(saved);
}

}  // namespace kel_os_services_test
