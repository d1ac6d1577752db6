// Small services of the ESXi OS layer (clock, delays, timers, mutexes, shell, strings,
// files, environment, stubs) and the library's masked debug print with its sinks.
#include "kel/src/esxin/library/esxinlibraryos_i.h"

#include "kel/src/devicegen_i.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "kel/src/esxin/library/esxindevice_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/strings.h"
#include "platform/platform.h"

// ======================================================================== time

uint64_t KelGetTimeNanoseconds()
{
    const VORN_PLATFORM* platform = VornGetPlatform();
    uint64_t nanoseconds = 0;
    if (platform->GetMonotonicNanoseconds(&nanoseconds)) {
        return nanoseconds;
    }
    if (platform->GetRealTimeNanoseconds(&nanoseconds)) {
        return nanoseconds;
    }
    return 0;
}

void KelDelayMicroseconds(uint32_t Microseconds)
{
    // In diagnostic-driver access the driver performs the delay once the channel is
    // connected; without a connection, or when the driver does not answer, the
    // busy-wait below serves, so that a delay is never skipped.
    if (KelOsState.AccessMode == KEL_ACCESS_JX_DRIVER && _KelIsJxHandleSet() &&
        _KelJxDelayMicroseconds(Microseconds) == KEL_SUCCESS) {
        return;
    }
    // The product is taken in 64 bits: in 32 bits it wraps above 4,294,967 us.
    const uint64_t nanoseconds = static_cast<uint64_t>(Microseconds) * 1000u;
    VornGetPlatform()->BusyWait(nanoseconds);
}

void KelDelayMilliseconds(uint32_t Milliseconds)
{
    for (uint32_t count = 0; count < Milliseconds; ++count) {
        KelDelayMicroseconds(1000);
    }
}

uint64_t KelGetClockTicksPerMillisecond()
{
    if (KelOsState.NanosecondsPerMillisecond == 0) {
        const uint64_t start = KelGetTimeNanoseconds();
        KelDelayMicroseconds(10000);
        KelOsState.NanosecondsPerMillisecond = (KelGetTimeNanoseconds() - start) / 10;
    }
    return KelOsState.NanosecondsPerMillisecond;
}

uint64_t KelGetClockTicksPerMicrosecond()
{
    if (KelOsState.NanosecondsPerMicrosecond == 0) {
        const uint64_t start = KelGetTimeNanoseconds();
        KelDelayMilliseconds(100);
        KelOsState.NanosecondsPerMicrosecond = (KelGetTimeNanoseconds() - start) / 100000;
    }
    return KelOsState.NanosecondsPerMicrosecond;
}

// Wall-clock seconds through the platform, so that a host with a virtual clock stamps
// with it; 0 when the clock cannot be read.
uint64_t KelGetTimeSeconds()
{
    uint64_t nanoseconds = 0;
    if (!VornGetPlatform()->GetRealTimeNanoseconds(&nanoseconds)) {
        return 0;
    }
    return nanoseconds / 1000000000u;
}

// ======================================================================== timers

namespace {

// Both slots share the process's one real-time timer; the handler serves slot 0.
void TimerSignalHandler(int)
{
    const KEL_TIMER_SLOT& slot = KelOsState.TimerSlots[0];
    if (slot.Callback != nullptr) {
        slot.Callback(slot.Context);
    }
}

void EmptySignalHandler(int) {}

void InstallAlarmHandler(void (*Handler)(int))
{
    struct sigaction action {};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, nullptr);
}

int ArmIntervalTimer(const KEL_TIMER_SLOT& Slot)
{
    struct itimerval times {};
    times.it_interval.tv_sec = static_cast<time_t>(Slot.IntervalSeconds);
    times.it_interval.tv_usec = static_cast<suseconds_t>(Slot.IntervalMicroseconds);
    times.it_value.tv_sec = static_cast<time_t>(Slot.FirstSeconds);
    times.it_value.tv_usec = static_cast<suseconds_t>(Slot.FirstMicroseconds);
    return setitimer(ITIMER_REAL, &times, nullptr);
}

}  // namespace

KEL_STATUS KelRegisterTimerCallback(KEL_TIMER_CALLBACK Callback, const uint32_t* PeriodMilliseconds,
                                    void* Context, uint32_t* TimerId)
{
    if (Callback == nullptr || PeriodMilliseconds == nullptr || Context == nullptr || TimerId == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_TIMER_SLOT* slot = nullptr;
    for (KEL_TIMER_SLOT& candidate : KelOsState.TimerSlots) {
        if (candidate.InUse == 0) {
            slot = &candidate;
            break;
        }
    }
    if (slot == nullptr) {
        return KEL_STATUS_TIMER_CALLBACK_FAILED;
    }

    const uint32_t period = *PeriodMilliseconds;
    slot->Callback = Callback;
    slot->Context = Context;
    slot->IntervalSeconds = period / 1000;
    slot->IntervalMicroseconds = static_cast<int64_t>(period % 1000) * 1000;
    slot->FirstSeconds = slot->IntervalSeconds;
    slot->FirstMicroseconds = slot->IntervalMicroseconds;
    slot->InUse = 1;

    // The handler goes in before the timer is armed: an expiry without it would end the process.
    InstallAlarmHandler(TimerSignalHandler);
    if (ArmIntervalTimer(*slot) != 0) {
        const int error = errno;
        *slot = {};
        KelDebugPrint(KEL_DEBUG_OS, "KelRegisterTimerCallback: settimer failed, errno = %d\n", error);
        return KEL_INVALID_PARAMETER;
    }
    *TimerId = slot->InUse;
    return KEL_SUCCESS;
}

KEL_STATUS KelUnregisterTimerCallback(uint32_t TimerId)
{
    // ID 0 is the in-use value of a free slot, never a registration.
    if (TimerId == 0) {
        return KEL_STATUS_TIMER_CALLBACK_FAILED;
    }
    KEL_TIMER_SLOT* slot = nullptr;
    for (KEL_TIMER_SLOT& candidate : KelOsState.TimerSlots) {
        if (candidate.InUse == TimerId) {
            slot = &candidate;
            break;
        }
    }
    if (slot == nullptr) {
        return KEL_STATUS_TIMER_CALLBACK_FAILED;
    }
    const int64_t intervalMicroseconds = slot->IntervalMicroseconds;
    *slot = {};
    ArmIntervalTimer(*slot);  // all-zero times stop the timer
    // Let an expiry already on its way pass before the handler goes.
    KelDelayMilliseconds(static_cast<uint32_t>(intervalMicroseconds / 1000 + 11));
    InstallAlarmHandler(EmptySignalHandler);
    return KEL_SUCCESS;
}

// ======================================================================== mutexes

KEL_STATUS KelInitializeMutex(KEL_MUTEX* Mutex)
{
    if (Mutex == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const int result = pthread_mutex_init(Mutex, nullptr);
    if (result != 0) {
        KelDebugPrint(KEL_DEBUG_KERNEL, "Error while initialize mutex: %s", strerror(result));
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelLockMutex(KEL_MUTEX* Mutex)
{
    if (Mutex == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return pthread_mutex_lock(Mutex) == 0 ? KEL_SUCCESS : KEL_STATUS_SPINLOCK_FAILURE;
}

KEL_STATUS KelUnlockMutex(KEL_MUTEX* Mutex)
{
    if (Mutex == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const int result = pthread_mutex_unlock(Mutex);
    if (result != 0) {
        KelDebugPrint(KEL_DEBUG_KERNEL, "Error while release mutex: %s", strerror(result));
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelDestroyMutex(KEL_MUTEX* Mutex)
{
    if (Mutex == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const int result = pthread_mutex_destroy(Mutex);
    if (result != 0) {
        KelDebugPrint(KEL_DEBUG_KERNEL, "Error while destroying mutex: %s", strerror(result));
    }
    return KEL_SUCCESS;
}

// ======================================================================== shell

namespace {

constexpr const char* SHELL_SH = "/bin/sh";
constexpr const char* SHELL_TCSH = "/bin/tcsh";
constexpr size_t COMMAND_OUTPUT_SIZE = 8192;

}  // namespace

const char* _KelGetCurrentShell()
{
    char output[256] = {};
    int exitStatus = 0;
    const int result = VornGetPlatform()->RunCommand("echo $0", output, sizeof(output), &exitStatus);
    if (result != 0) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelGetCurrentShell: Cannot open file pointer by popen, errno: %#x\n",
                      static_cast<unsigned>(-result));
    } else {
        char word[64] = {};
        if (exitStatus != 0 || sscanf(output, "%63s", word) != 1) {
            KelDebugPrint(KEL_DEBUG_OS, "_KelGetCurrentShell: ERROR - could not get shell response\n");
        } else if (strcmp(word, "-tcsh") == 0) {
            return SHELL_TCSH;
        } else if (strcmp(word, "sh") == 0) {
            return SHELL_SH;
        } else {
            KelDebugPrint(KEL_DEBUG_OS, "_KelGetCurrentShell: ERROR - unknown shell: %s\n", word);
        }
    }
    KelDebugPrint(KEL_DEBUG_OS,
                  "_KelGetCurrentShell: ERROR, cannot determine current shell - returning default - %s\n",
                  SHELL_SH);
    return SHELL_SH;
}

KEL_STATUS _KelSilentCommand(const char* Command, KEL_STATUS FailureStatus)
{
    if (Command == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelSilentCommand: ERROR Command is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    const bool tcsh = strcmp(_KelGetCurrentShell(), SHELL_TCSH) == 0;
    const char* redirect = tcsh ? " > & /dev/null" : " > /dev/null 2>&1";
    const size_t size = strlen(Command) + strlen(redirect) + 1;
    char* line = static_cast<char*>(KEL_ALLOCATE(static_cast<uint32_t>(size)));
    if (line == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelSilentCommand: ERROR Command is NULL\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    snprintf(line, size, "%s%s", Command, redirect);

    int exitStatus = 0;
    const int result = VornGetPlatform()->RunCommand(line, nullptr, 0, &exitStatus);
    KEL_STATUS status = KEL_SUCCESS;
    if (result != 0) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelSilentCommand: Cannot execute command %s - errno %d\n", line, -result);
        status = FailureStatus;
    } else if (exitStatus != 0) {
        // The command's exit status tells what went wrong (127: no such command); errno does not.
        KelDebugPrint(KEL_DEBUG_OS, "_KelSilentCommand: Cannot execute command %s - exit status %d\n", line,
                      exitStatus);
        status = FailureStatus;
    }
    KEL_FREE(line);
    return status;
}

KEL_STATUS _KelScanResponseOfCommand(const char* Command, KEL_STATUS FailureStatus, const char* Format, ...)
{
    if (Command == nullptr || Format == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelScanResponseOfCommand: Command or Format is NULL!\n");
        return KEL_INVALID_PARAMETER;
    }
    char* output = static_cast<char*>(KEL_ALLOCATE(COMMAND_OUTPUT_SIZE));
    if (output == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    int exitStatus = 0;
    const int result = VornGetPlatform()->RunCommand(Command, output, COMMAND_OUTPUT_SIZE, &exitStatus);
    KEL_STATUS status = KEL_SUCCESS;
    if (result != 0) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelScanResponseOfCommand: Command '%s' execution failed! Errno: %d\n",
                      Command, -result);
        status = FailureStatus;
    } else if (exitStatus != 0) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelScanResponseOfCommand: Command '%s' execution failed! Exit status: %d\n", Command,
                      exitStatus);
        status = FailureStatus;
    } else {
        va_list arguments;
        va_start(arguments, Format);
        const int items = vsscanf(output, Format, arguments);
        va_end(arguments);
        // A scan that converts nothing found nothing: that is a failure too.
        if (items <= 0) {
            KelDebugPrint(KEL_DEBUG_OS, "_KelScanResponseOfCommand: Scanning for command '%s' failed! Errno: %d\n",
                          Command, errno);
            status = FailureStatus;
        }
    }
    KEL_FREE(output);
    return status;
}

void KelClearScreen()
{
    char output[256] = {};
    int exitStatus = 0;
    if (VornGetPlatform()->RunCommand("clear", output, sizeof(output), &exitStatus) == 0) {
        fputs(output, stdout);
        fflush(stdout);
    }
}

void KelRebootSystem()
{
    int exitStatus = 0;
    VornGetPlatform()->RunCommand("reboot", nullptr, 0, &exitStatus);
}

// ======================================================================== strings, files, environment

char* KelStringCopySafe(char* Destination, size_t DestinationSize, const char* Source, size_t Count)
{
    if (Destination == nullptr || Source == nullptr || Count == 0 || DestinationSize == 0) {
        return nullptr;
    }
    const size_t length = Count < DestinationSize - 1 ? Count : DestinationSize - 1;
    strncpy(Destination, Source, length);
    // Always terminated within the size, also when the source was cut.
    Destination[length] = '\0';
    return Destination;
}

int KelPrintStringFormattedSafe(char* Buffer, size_t Size, const char* Format, ...)
{
    if (Buffer == nullptr || Format == nullptr || Size == 0) {
        return -1;
    }
    va_list arguments;
    va_start(arguments, Format);
    const int result = vsnprintf(Buffer, Size, Format, arguments);
    va_end(arguments);
    return result;
}

int KelScanFormattedString(const char* Text, const char* Format, ...)
{
    if (Text == nullptr || Format == nullptr) {
        return -1;
    }
    va_list arguments;
    va_start(arguments, Format);
    const int result = vsscanf(Text, Format, arguments);
    va_end(arguments);
    return result;
}

char* KelStringConcatenateSafe(char* Destination, size_t DestinationSize, const char* Source, size_t Count)
{
    if (Destination == nullptr || Source == nullptr || DestinationSize == 0 || Count == 0) {
        return nullptr;
    }
    const size_t used = strnlen(Destination, DestinationSize);
    if (used == DestinationSize) {
        return nullptr;  // not a terminated text within its size
    }
    size_t room = DestinationSize - 1 - used;
    if (Count < room) {
        room = Count;
    }
    const size_t length = strnlen(Source, room);
    memcpy(Destination + used, Source, length);
    Destination[used + length] = '\0';
    return Destination;
}

char* KelStringTokenize(char* Text, const char* Delimiters) { return strtok(Text, Delimiters); }

bool KelStringEndsWith(const char* Text, const char* Tail)
{
    if (Text == nullptr || Tail == nullptr) {
        return false;
    }
    const std::string_view text(Text);
    const std::string_view tail(Tail);
    return !text.empty() && !tail.empty() && text.ends_with(tail);
}

FILE* KelOpenFile(const char* Path, const char* Mode)
{
    if (Path == nullptr || Mode == nullptr) {
        return nullptr;
    }
    // Absolute paths name host files (the host's own tree); others are the process's own.
    const bool hostFile = Path[0] == '/';
    const VORN_PLATFORM* platform = VornGetPlatform();
    struct stat status {};
    int result = 0;
    if (hostFile) {
        result = platform->LstatHostPath(Path, &status);
    } else {
        result = lstat(Path, &status) == 0 ? 0 : -errno;
    }
    if (result == 0) {
        if (S_ISDIR(status.st_mode)) {
            return nullptr;
        }
    } else if (result != -ENOENT) {
        return nullptr;
    }
    return hostFile ? platform->OpenHostFile(Path, Mode) : fopen(Path, Mode);
}

namespace {

// The checks of a private file once it is open; 0 or a negative errno.
int CheckPrivateFile(int Descriptor)
{
    struct stat status {};
    if (fstat(Descriptor, &status) != 0) {
        return -errno;
    }
    if (!S_ISREG(status.st_mode)) {
        return -EINVAL;
    }
    // A second name could be anyone's file linked here for root to write into.
    if (status.st_nlink != 1) {
        return -EMLINK;
    }
    if (status.st_uid != geteuid()) {
        return -EPERM;
    }
    // An own file that others may write is made private rather than refused, so that a
    // log or lock an older run made with a loose mode keeps working.
    constexpr mode_t othersWrite = S_IWGRP | S_IWOTH;
    if ((status.st_mode & othersWrite) != 0 && fchmod(Descriptor, status.st_mode & 07777 & ~othersWrite) != 0) {
        return -errno;
    }
    const int flags = fcntl(Descriptor, F_GETFL);
    if (flags < 0 || fcntl(Descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return -errno;
    }
    return 0;
}

}  // namespace

int KelOpenPrivateFile(const char* Path, int Flags)
{
    const VORN_PLATFORM* platform = VornGetPlatform();
    if (Path == nullptr) {
        return -EINVAL;
    }
    if (platform->OpenHostFileDescriptor == nullptr) {
        return -ENOSYS;
    }
    int descriptor = 0;
    do {
        descriptor = platform->OpenHostFileDescriptor(Path, Flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                                                      S_IRUSR | S_IWUSR);
    } while (descriptor == -EINTR);
    if (descriptor < 0) {
        return descriptor;
    }
    const int refusal = CheckPrivateFile(descriptor);
    if (refusal != 0) {
        close(descriptor);
        return refusal;
    }
    return descriptor;
}

FILE* KelOpenPrivateLogStream(const char* Path)
{
    const int descriptor = KelOpenPrivateFile(Path, O_WRONLY | O_APPEND | O_CREAT);
    if (descriptor < 0) {
        return nullptr;
    }
    FILE* stream = fdopen(descriptor, "a");
    if (stream == nullptr) {
        close(descriptor);
    }
    return stream;
}

int KelScanFormattedFile(FILE* Stream, const char* Format, ...)
{
    if (Stream == nullptr || Format == nullptr) {
        return 0;
    }
    va_list arguments;
    va_start(arguments, Format);
    const int result = vfscanf(Stream, Format, arguments);
    va_end(arguments);
    return result;
}

int KelCloseFile(FILE* Stream)
{
    if (Stream == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "There was an attempt to close NULL Stream\n");
        return 0;
    }
    return fclose(Stream);
}

const char* KelGetEnvironmentVariable(const char* Name, char* Buffer, size_t BufferSize)
{
    if (Name == nullptr) {
        return nullptr;
    }
    const char* value = getenv(Name);
    if (Buffer != nullptr && BufferSize > 0) {
        // A value that does not fit reads as empty, never as a stale or cut text.
        Buffer[0] = '\0';
        if (value != nullptr) {
            const size_t length = strlen(value);
            if (length < BufferSize) {
                memcpy(Buffer, value, length + 1);
            }
        }
    }
    return value;
}

// ======================================================================== other services

uint32_t KelGetProcessorCount()
{
    static uint32_t count = 0;
    if (count == 0) {
        const long configured = sysconf(_SC_NPROCESSORS_CONF);
        count = configured > 0 ? static_cast<uint32_t>(configured) : 1;
    }
    return count;
}

KEL_STATUS KelCreateThread(KEL_THREAD_ROUTINE Routine, void* Argument, KEL_THREAD* Thread)
{
    if (Routine == nullptr || Thread == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Thread->Routine = Routine;
    Thread->Argument = Argument;
    Thread->Running = 0;
    // The process is single-threaded: the routine runs to its end here.
    _KelRunThreadRoutine(Thread, nullptr, nullptr, nullptr, nullptr, nullptr);
    return KEL_SUCCESS;
}

uint8_t KelIsThreadRunning(const KEL_THREAD* Thread) { return Thread == nullptr ? 0 : Thread->Running; }

void KelClearThreadFlag(KEL_THREAD* Thread)
{
    if (Thread != nullptr) {
        Thread->Running = 0;
    }
}

KEL_STATUS _KelRunThreadRoutine(KEL_THREAD* Thread, void* Argument1, void* Argument2, void* Argument3,
                                void* Argument4, void* Argument5)
{
    if (Thread == nullptr || Thread->Routine == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Thread->Running = 1;
    const KEL_STATUS status = Thread->Routine(Thread->Argument, Argument1, Argument2, Argument3, Argument4, Argument5);
    Thread->Running = 0;
    return status;
}

uint64_t KelOsSpecGetRsdpAddress() { return 0; }

uint8_t KelReadPort8(uint16_t)
{
    KelDebugPrint(KEL_DEBUG_OS, "%s: Function is not supported in the OS\n", "KelReadPort8");
    return 0;
}

uint16_t KelReadPort16(uint16_t)
{
    KelDebugPrint(KEL_DEBUG_OS, "%s: Function is not supported in the OS\n", "KelReadPort16");
    return 0;
}

uint32_t KelReadPort32(uint16_t)
{
    KelDebugPrint(KEL_DEBUG_OS, "%s: Function is not supported in the OS\n", "KelReadPort32");
    return 0;
}

void KelWritePort8(uint16_t, uint8_t)
{
    KelDebugPrint(KEL_DEBUG_OS, "%s: Function is not supported in the OS\n", "KelWritePort8");
}

void KelWritePort16(uint16_t, uint16_t)
{
    KelDebugPrint(KEL_DEBUG_OS, "%s: Function is not supported in the OS\n", "KelWritePort16");
}

void KelWritePort32(uint16_t, uint32_t)
{
    KelDebugPrint(KEL_DEBUG_OS, "%s: Function is not supported in the OS\n", "KelWritePort32");
}

uint8_t KelIsPortIoSupported() { return 0; }

KEL_STATUS KelRequestPortIoRange() { return KEL_SUCCESS; }

uint32_t KelReverseBits(uint32_t Value, uint32_t BitCount)
{
    uint32_t result = 0;
    for (uint32_t bit = 0; bit < BitCount && bit < 32; ++bit) {
        result = (result << 1) | ((Value >> bit) & 1u);
    }
    return result;
}

const char* KelGetBuildYear() { return "2024"; }

namespace {
bool RandomSeeded = false;
}

// Both draw from the library's one 48-bit generator, seeded once per process from the time.
void KelSeedRandomNumber()
{
    if (!RandomSeeded) {
        _KelGenerateRandomNumber(1);
        RandomSeeded = true;
    }
}

uint32_t KelGetRandomNumber()
{
    KelSeedRandomNumber();
    return _KelGenerateRandomNumber(0);
}

// ======================================================================== debug print

const KEL_DEBUG_MASK_NAME KelDebugMaskNames[26] = {
    {"Application Prints", 0x1},
    {"MAC Register Reads", 0x2},
    {"MAC Register Writes", 0x4},
    {"Transmit Setup Flow", 0x8},
    {"Receive Setup Flow", 0x10},
    {"TX/RX Looping Flow", 0x20},
    {"Shared Code", 0x40},
    {"PHY Register Reads", 0x80},
    {"PHY Register Writes", 0x100},
    {"Initialization Flow", 0x200},
    {"Adapter Release Flow", 0x400},
    {"Adapter Reset Flow", 0x800},
    {"Link Reset Flow", 0x1000},
    {"Get Link Flow", 0x2000},
    {"OS Specific Trace", 0x4000},
    {"App Function Trace", 0x8000},
    {"SDK Function Trace", 0x10000},
    {"Kernel Level Debug", 0x20000},
    {"EEPROM Access Flow", 0x40000},
    {"Flash Access Flow", 0x80000},
    {"Diagnostic Test Debug", 0x100000},
    {"Memory Allocation Debug", 0x200000},
    {"Bus Scan Flow", 0x400000},
    {"Diagnostic Failures", 0x800000},
    {"Timesync SV Test Logs", 0x1000000},
    {"Reserved For User", 0x80000000},
};

KEL_DEBUG_MASK KelActiveDebugMask = 0;

namespace {

constexpr size_t DEBUG_LINE_SIZE = 550;
constexpr size_t DEBUG_MESSAGE_SIZE = 500;
constexpr uint32_t DEBUG_STACK_DEPTH = 256;
constexpr const char* OS_LOG_PATH = "/var/log/ojxesxin.log";
constexpr const char* SDK_LOG_NAME = "RAZED.LOG";
constexpr const char* OPENING_BANNER = "-------------Opening debuglog file-------------\n";
constexpr const char* CLOSING_BANNER = "-------------Closing debuglog file-------------\n";
constexpr const char* DEBUG_MASK_VARIABLE = "JX_DEBUG_LOG";
constexpr const char* DEBUG_SYSLOG_VARIABLE = "JX_DEBUG_SYSLOG";
constexpr KEL_DEBUG_MASK ENVIRONMENT_MASK = 0xFFFFFFFF;

struct DebugPrintState {
    std::array<KEL_DEBUG_MASK, DEBUG_STACK_DEPTH> Stack;  // the debug mask is Stack[Top]
    uint32_t Top;
    KEL_DEBUG_MASK SdkMask;
    bool SdkLog;
    FILE* SdkStream;
    bool UserLog;
    FILE* UserStream;
    bool Syslog;
    FILE* OsLogStream;
    uint64_t FirstPrintTime;
};

DebugPrintState Print {};
// Initialised once, statically: re-initialising a mutex that may be in use is undefined.
pthread_mutex_t PrintMutex = PTHREAD_MUTEX_INITIALIZER;
char OsLogBuffer[1024];

void WriteSystemLog(const char* Text)
{
    openlog("<JX>", LOG_CONS, LOG_USER);
    syslog(LOG_ERR, "%s", Text);
    closelog();
}

KEL_SYSLOG_WRITER SyslogWriter = WriteSystemLog;

KEL_DEBUG_MASK CurrentMask() { return Print.Stack[Print.Top]; }

// Called after every change of the mask stack or the SDK mask.
void RefreshActiveMask() { KelActiveDebugMask = CurrentMask() | Print.SdkMask; }

// Log files are created by root in the working directory: never follow a link there, and
// write only into a private file (the OS log on the host is opened the same way).
FILE* OpenLogFile(const char* Path) { return KelOpenPrivateLogStream(Path); }

void WriteBanner(FILE* Stream, const char* Banner)
{
    if (Stream != nullptr) {
        fputs(Banner, Stream);
        fflush(Stream);
    }
}

// "0x" or "0X" and eight hexadecimal digits after leading white space, and nothing else
// up to the next white space; zero is not a mask.
bool ParseDebugMask(const char* Value, KEL_DEBUG_MASK* Mask)
{
    constexpr std::string_view blanks = " \t\r\n";
    std::string_view text(Value);
    const size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) {
        return false;
    }
    text.remove_prefix(start);
    text = text.substr(0, text.find_first_of(blanks));
    if (text.size() != 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return false;
    }
    KEL_DEBUG_MASK mask = 0;
    for (char digit : text.substr(2)) {
        uint32_t value = 0;
        if (digit >= '0' && digit <= '9') {
            value = static_cast<uint32_t>(digit - '0');
        } else if (digit >= 'a' && digit <= 'f') {
            value = static_cast<uint32_t>(digit - 'a' + 10);
        } else if (digit >= 'A' && digit <= 'F') {
            value = static_cast<uint32_t>(digit - 'A' + 10);
        } else {
            return false;
        }
        mask = (mask << 4) | value;
    }
    if (mask == 0) {
        return false;
    }
    *Mask = mask;
    return true;
}

// The variable's value, copied into a bounded buffer; false when it is not set.
bool ReadDebugMaskText(char* Buffer, size_t Size)
{
    return KelGetEnvironmentVariable(DEBUG_MASK_VARIABLE, Buffer, Size) != nullptr;
}

// Appends to the OS log file, opened as a private file on first use and kept open until
// shutdown; when it cannot be had the text is dropped.
void WriteOsLogFile(const char* Text)
{
    if (Print.OsLogStream == nullptr) {
        Print.OsLogStream = OpenLogFile(OS_LOG_PATH);
        if (Print.OsLogStream == nullptr) {
            return;
        }
        setvbuf(Print.OsLogStream, OsLogBuffer, _IOLBF, sizeof(OsLogBuffer));
    }
    fputs(Text, Print.OsLogStream);
}

// With the "Kernel Level Debug" category on, mark the start in the OS log file. Written as
// every OS log line is: a shell's ">>" would follow a link planted under the name.
void MarkKernelDebugStart(KEL_DEBUG_MASK Mask)
{
    if ((Mask & KEL_DEBUG_KERNEL) != 0 && !Print.UserLog && !Print.Syslog) {
        WriteOsLogFile("--- Enabled Debug Print ---\n");
    }
}

// A line to the user log when one is in use, else to the OS sink.
void WriteToPrimarySink(const char* Line)
{
    if (Print.UserLog) {
        if (Print.UserStream != nullptr) {
            fputs(Line, Print.UserStream);
            fflush(Print.UserStream);
        }
    } else {
        _KelOsSpecDebugPrint(Line);
    }
}

// A driver's version as the environment block shows it: the version, or the status
// text of the failed query.
class DriverVersionText {
public:
    explicit DriverVersionText(uint32_t DriverId)
        : Status(KelGetBaseDriverVersionById(DriverId, Version, sizeof(Version)))
    {
    }
    bool Found() const { return Status == KEL_SUCCESS; }
    const char* Text() const
    {
        if (Found()) {
            return Version;
        }
        const char* text = KelGetStatusDescription(Status);
        return text != nullptr ? text : "";
    }

private:
    char Version[64] = {};
    KEL_STATUS Status;
};

}  // namespace

void _KelSetSyslogWriterForTesting(KEL_SYSLOG_WRITER Writer)
{
    SyslogWriter = Writer != nullptr ? Writer : WriteSystemLog;
}

void _KelOsSpecDebugPrint(const char* Text)
{
    if (Text == nullptr) {
        return;
    }
    if (Print.Syslog) {
        // The system log ends each entry itself: drop one trailing newline, no more.
        char entry[DEBUG_LINE_SIZE];
        snprintf(entry, sizeof(entry), "%s", Text);
        const size_t length = strlen(entry);
        if (length > 0 && entry[length - 1] == '\n') {
            entry[length - 1] = '\0';
        }
        SyslogWriter(entry);
        return;
    }
    WriteOsLogFile(Text);
}

void _KelCloseOsLogFile()
{
    if (Print.OsLogStream != nullptr) {
        fclose(Print.OsLogStream);
        Print.OsLogStream = nullptr;
    }
}

KEL_STATUS KelDebugPrintV(KEL_DEBUG_MASK Mask, const char* Format, va_list Arguments)
{
    if (!KelIsDebugPrintEnabled(Mask) || Format == nullptr) {
        return KEL_SUCCESS;
    }
    const uint64_t nanosecondsPerMillisecond = KelGetClockTicksPerMillisecond();
    const KEL_STATUS lockStatus = KelLockMutex(&PrintMutex);
    if (lockStatus != KEL_SUCCESS) {
        return lockStatus;
    }

    char line[DEBUG_LINE_SIZE];
    int prefixLength = 0;
    if (nanosecondsPerMillisecond != 0) {
        const uint64_t now = KelGetTimeNanoseconds();
        uint16_t elapsed = 0;
        if (Print.FirstPrintTime == 0) {
            Print.FirstPrintTime = now;
        } else if (now > Print.FirstPrintTime) {
            elapsed = static_cast<uint16_t>((now - Print.FirstPrintTime) / nanosecondsPerMillisecond);
        }
        prefixLength = snprintf(line, sizeof(line), "%08x:%05d: ", Mask, elapsed);
    } else {
        prefixLength = snprintf(line, sizeof(line), "%08x: ", Mask);
    }
    vsnprintf(line + prefixLength, sizeof(line) - static_cast<size_t>(prefixLength), Format, Arguments);

    WriteToPrimarySink(line);
    if (Print.SdkLog && Print.SdkStream != nullptr) {
        fputs(line, Print.SdkStream);
        fflush(Print.SdkStream);
    }
    KelUnlockMutex(&PrintMutex);
    return KEL_SUCCESS;
}

KEL_STATUS KelDebugPrint(KEL_DEBUG_MASK Mask, const char* Format, ...)
{
    if (!KelIsDebugPrintEnabled(Mask)) {
        return KEL_SUCCESS;
    }
    va_list arguments;
    va_start(arguments, Format);
    const KEL_STATUS status = KelDebugPrintV(Mask, Format, arguments);
    va_end(arguments);
    return status;
}

KEL_STATUS KelDebugPrintWithLocation(KEL_DEBUG_MASK Mask, const char* SourceFile, int Line, const char* Format, ...)
{
    if (!KelIsDebugPrintEnabled(Mask) || Format == nullptr) {
        return KEL_SUCCESS;
    }
    char message[DEBUG_MESSAGE_SIZE];
    va_list arguments;
    va_start(arguments, Format);
    vsnprintf(message, sizeof(message), Format, arguments);
    va_end(arguments);
    return KelDebugPrint(Mask, "%s:%d: %s", SourceFile != nullptr ? SourceFile : "", Line, message);
}

KEL_STATUS KelApplicationPrint(const char* Format, ...)
{
    if (Format == nullptr || (CurrentMask() & KEL_DEBUG_APPLICATION) == 0) {
        return KEL_SUCCESS;
    }
    const KEL_STATUS lockStatus = KelLockMutex(&PrintMutex);
    if (lockStatus != KEL_SUCCESS) {
        return lockStatus;
    }
    char message[DEBUG_MESSAGE_SIZE];
    va_list arguments;
    va_start(arguments, Format);
    vsnprintf(message, sizeof(message), Format, arguments);
    va_end(arguments);
    WriteToPrimarySink(message);
    KelUnlockMutex(&PrintMutex);
    return KEL_SUCCESS;
}

void KelSetDebugMask(KEL_DEBUG_MASK Mask)
{
    Print.Stack = {};
    Print.Top = 0;
    Print.Stack[0] = Mask;
    RefreshActiveMask();
    MarkKernelDebugStart(Mask);
}

KEL_DEBUG_MASK KelGetDebugMask() { return CurrentMask(); }

KEL_STATUS _KelPushDebugMask(KEL_DEBUG_MASK Mask)
{
    if (Print.Top >= DEBUG_STACK_DEPTH - 1) {
        return KEL_STATUS_DEBUG_STACK_FULL;
    }
    ++Print.Top;
    Print.Stack[Print.Top] = Mask;
    RefreshActiveMask();
    return KEL_SUCCESS;
}

KEL_DEBUG_MASK _KelPopDebugMask()
{
    const KEL_DEBUG_MASK current = CurrentMask();
    if (Print.Top > 0) {
        --Print.Top;
        RefreshActiveMask();
    }
    return current;
}

KEL_STATUS KelPushDebugMaskIfEnabled(KEL_DEBUG_MASK TestMask, KEL_DEBUG_MASK NewMask, uint32_t* Level,
                                     uint8_t Combine)
{
    if (Level == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if ((CurrentMask() & TestMask) != TestMask) {
        return KEL_SUCCESS;
    }
    const KEL_STATUS status = _KelPushDebugMask(Combine != 0 ? (NewMask | CurrentMask()) : NewMask);
    *Level = Print.Top;
    return status;
}

KEL_DEBUG_MASK KelPopDebugMaskIfEnabled(KEL_DEBUG_MASK TestMask, uint32_t Level)
{
    if (Level > Print.Top || (Print.Stack[Level] & TestMask) != TestMask) {
        return 0;
    }
    return _KelPopDebugMask();
}

void KelSetDebugPrintToSyslog(uint8_t Flag) { Print.Syslog = Flag != 0; }

void _KelSetSdkDebugMask(KEL_DEBUG_MASK Mask)
{
    Print.SdkMask = Mask;
    RefreshActiveMask();
    MarkKernelDebugStart(Mask);
}

KEL_STATUS _KelOpenSdkLogFile()
{
    Print.SdkLog = true;
    if (Print.SdkStream != nullptr) {
        return KEL_STATUS_DEBUG_LOG_FILE;
    }
    FILE* stream = OpenLogFile(SDK_LOG_NAME);
    if (stream == nullptr) {
        return KEL_STATUS_DEBUG_LOG_FILE;
    }
    Print.SdkStream = stream;
    WriteBanner(stream, OPENING_BANNER);
    _KelPrintEnvironmentInfo();
    return KEL_SUCCESS;
}

void _KelCloseSdkLogFile()
{
    if (Print.SdkStream != nullptr) {
        WriteBanner(Print.SdkStream, CLOSING_BANNER);
        fclose(Print.SdkStream);
        Print.SdkStream = nullptr;
    }
    Print.SdkLog = false;
}

bool _KelIsSdkLogFileOpen() { return Print.SdkStream != nullptr; }

KEL_STATUS KelOpenDebugLogFile(const char* Path)
{
    if (Path == nullptr || Print.UserLog) {
        return KEL_STATUS_DEBUG_LOG_FILE;
    }
    if (Print.SdkStream != nullptr) {
        _KelCloseSdkLogFile();
    }
    FILE* stream = OpenLogFile(Path);
    if (stream == nullptr) {
        return KEL_STATUS_DEBUG_LOG_FILE;
    }
    Print.UserStream = stream;
    Print.UserLog = true;
    WriteBanner(stream, OPENING_BANNER);
    _KelPrintEnvironmentInfo();
    return KEL_SUCCESS;
}

void KelCloseDebugLogFile()
{
    if (Print.UserStream != nullptr) {
        WriteBanner(Print.UserStream, CLOSING_BANNER);
        fclose(Print.UserStream);
        Print.UserStream = nullptr;
    }
    Print.UserLog = false;
}

bool KelIsDebugLogFileOpen() { return Print.UserLog; }

bool _KelReadDebugMaskVariable(KEL_DEBUG_MASK* Mask)
{
    if (Mask == nullptr) {
        return false;
    }
    char value[64];
    if (!ReadDebugMaskText(value, sizeof(value))) {
        return false;  // unset: silent
    }
    if (!ParseDebugMask(value, Mask)) {
        _KelOsSpecDebugPrint("Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be used!\n");
        return false;
    }
    return true;
}

bool _KelIsDebugSyslogRequested()
{
    char value[8];
    if (KelGetEnvironmentVariable(DEBUG_SYSLOG_VARIABLE, value, sizeof(value)) == nullptr) {
        return false;
    }
    return strcmp(value, "TRUE") == 0 || strcmp(value, "true") == 0;
}

void _KelPrintEnvironmentInfo()
{
    constexpr KEL_DEBUG_MASK mask = ENVIRONMENT_MASK;
    KelDebugPrint(mask, "=========== ENVIRONMENTAL INFO ===========\n");
    KelDebugPrint(mask, "     SDK mask            : 0x%08X                  \n", Print.SdkMask);
    KelDebugPrint(mask, "     DBG mask            : 0x%08X                  \n", CurrentMask());

    uint32_t osType = 0;
    const bool correctOs = KelIsCorrectOs(&osType);
    KelDebugPrint(mask, "     OS Type             : %s (%s)                 \n", KelGetOsTypeName(osType),
                  correctOs ? "CORRECT" : "INCORRECT");

    const bool jxLoaded = KelIsJxDriverLoaded();
    KelDebugPrint(mask, "     JX Driver           : %s, %s, %s              \n",
                  _KelIsJxDriverInstalled() ? "INSTALLED" : "NOT INSTALLED", jxLoaded ? "LOADED" : "NOT LOADED",
                  _KelIsJxHandleSet() ? "CONNECTED" : "NOT CONNECTED");
    KelDebugPrint(mask, "     Expected JX driver version  : %d.%d.x.x       \n", KEL_JX_REQUIRED_MAJOR,
                  KEL_JX_REQUIRED_MINOR);
    if (jxLoaded) {
        char version[KEL_JX_VERSION_SIZE] = {};
        const KEL_STATUS status = KelGetDriverVersion(version, sizeof(version));
        const char* failure = KelGetStatusDescription(status);
        KelDebugPrint(mask, "     JX driver version : %s (%s)                   \n",
                      status == KEL_SUCCESS ? version : (failure != nullptr ? failure : ""),
                      _KelIsJxDriverVersionCorrect() ? "CORRECT" : "INCORRECT");
    }

    // Native driver versions (driver IDs of the version queries), each as the version or
    // the status text of the failed query.
    DriverVersionText qorv(3), qorvEns(4), tolva(1), tolvaEns(2), pask(0), uvo(5);
    KelDebugPrint(mask, "     QORV      Version   : %s                      \n", qorv.Text());
    if (osType == 17 || osType == 18) {
        KelDebugPrint(mask, "     QORV-ENS  Version   : %s                      \n", qorvEns.Text());
    }
    KelDebugPrint(mask, "     TOLVA     Version   : %s                      \n", tolva.Text());
    if (osType == 17 || osType == 18) {
        KelDebugPrint(mask, "     TOLVA-ENS Version   : %s                      \n", tolvaEns.Text());
    }
    KelDebugPrint(mask, "     PASK       Version   : %s                      \n", pask.Text());
    KelDebugPrint(mask, "     UVO       Version   : %s                      \n", uvo.Text());

    char value[64];
    KEL_DEBUG_MASK environmentMask = 0;
    if (ReadDebugMaskText(value, sizeof(value)) && ParseDebugMask(value, &environmentMask)) {
        DriverVersionText legacyQorv(9), legacyTolva(8), legacyPask(7), legacyUvo(10);
        if (legacyQorv.Found() || legacyTolva.Found() || legacyPask.Found() || legacyUvo.Found()) {
            KelDebugPrint(mask, "     QORV  Legacy Version: %s                      \n", legacyQorv.Text());
            KelDebugPrint(mask, "     TOLVA Legacy Version: %s                      \n", legacyTolva.Text());
            KelDebugPrint(mask, "     PASK   Legacy Version: %s                      \n", legacyPask.Text());
            KelDebugPrint(mask, "     UVO   Legacy Version: %s                      \n", legacyUvo.Text());
        } else {
            KelDebugPrint(mask, "     Legacy drivers not available\n");
        }
    }
    KelDebugPrint(mask, "==========================================\n");
}
