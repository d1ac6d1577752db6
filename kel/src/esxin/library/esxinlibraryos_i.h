// Small services of the ESXi OS layer: clock and delays, interval timers, mutexes,
// shell commands, bounded strings, files, environment, stubs this OS does not offer,
// and the library's masked debug print.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <pthread.h>

#include "kel/src/keltypes.h"

// ---- time ----
uint64_t KelGetTimeNanoseconds();
void KelDelayMicroseconds(uint32_t Microseconds);
void KelDelayMilliseconds(uint32_t Milliseconds);
uint64_t KelGetClockTicksPerMillisecond();
uint64_t KelGetClockTicksPerMicrosecond();
uint64_t KelGetTimeSeconds();

// ---- interval timers (two slots share the process's real-time timer) ----
typedef void (*KEL_TIMER_CALLBACK)(void* Context);

struct KEL_TIMER_SLOT {
    KEL_TIMER_CALLBACK Callback;
    uint32_t InUse;
    int64_t IntervalSeconds;
    int64_t IntervalMicroseconds;
    int64_t FirstSeconds;
    int64_t FirstMicroseconds;
    void* Context;
};

KEL_STATUS KelRegisterTimerCallback(KEL_TIMER_CALLBACK Callback, const uint32_t* PeriodMilliseconds,
                                    void* Context, uint32_t* TimerId);
KEL_STATUS KelUnregisterTimerCallback(uint32_t TimerId);

// ---- mutexes ----
typedef pthread_mutex_t KEL_MUTEX;
KEL_STATUS KelInitializeMutex(KEL_MUTEX* Mutex);
KEL_STATUS KelLockMutex(KEL_MUTEX* Mutex);
KEL_STATUS KelUnlockMutex(KEL_MUTEX* Mutex);
KEL_STATUS KelDestroyMutex(KEL_MUTEX* Mutex);

// ---- shell ----
const char* _KelGetCurrentShell();
KEL_STATUS _KelSilentCommand(const char* Command, KEL_STATUS FailureStatus);
KEL_STATUS _KelScanResponseOfCommand(const char* Command, KEL_STATUS FailureStatus,
                                     const char* Format, ...) KEL_SCANF_FORMAT(3, 4);
void KelClearScreen();
void KelRebootSystem();

// ---- strings, files, environment ----
char* KelStringCopySafe(char* Destination, size_t DestinationSize, const char* Source, size_t Count);
int KelPrintStringFormattedSafe(char* Buffer, size_t Size, const char* Format, ...)
    KEL_PRINTF_FORMAT(3, 4);
int KelScanFormattedString(const char* Text, const char* Format, ...) KEL_SCANF_FORMAT(2, 3);
char* KelStringConcatenateSafe(char* Destination, size_t DestinationSize, const char* Source,
                               size_t Count);
char* KelStringTokenize(char* Text, const char* Delimiters);
bool KelStringEndsWith(const char* Text, const char* Tail);
FILE* KelOpenFile(const char* Path, const char* Mode);
// A file written as root that others must not steer (logs, the tool's run lock): opened
// through the platform with Flags plus O_NOFOLLOW, O_CLOEXEC and O_NONBLOCK (a FIFO under
// the name cannot block), mode 0600 when created, then checked to be a regular file with
// one link owned by the effective user; group and other write bits are taken off. The
// descriptor blocks again for writes. Answers the descriptor, or a negative errno: -ELOOP
// for a symbolic link, -EINVAL for anything but a regular file, -EMLINK for a second link,
// -EPERM for another owner, or what the open itself failed with.
int KelOpenPrivateFile(const char* Path, int Flags);
// The same file as a stream appended to; null when it cannot be had.
FILE* KelOpenPrivateLogStream(const char* Path);
int KelScanFormattedFile(FILE* Stream, const char* Format, ...) KEL_SCANF_FORMAT(2, 3);
int KelCloseFile(FILE* Stream);
const char* KelGetEnvironmentVariable(const char* Name, char* Buffer, size_t BufferSize);

// ---- other ----
uint32_t KelGetProcessorCount();

typedef KEL_STATUS (*KEL_THREAD_ROUTINE)(void* Context, void* Argument1, void* Argument2,
                                         void* Argument3, void* Argument4, void* Argument5);
struct KEL_THREAD {
    uint64_t Reserved;
    void* Argument;
    KEL_THREAD_ROUTINE Routine;
    uint8_t Running;
};
KEL_STATUS KelCreateThread(KEL_THREAD_ROUTINE Routine, void* Argument, KEL_THREAD* Thread);
uint8_t KelIsThreadRunning(const KEL_THREAD* Thread);
void KelClearThreadFlag(KEL_THREAD* Thread);
KEL_STATUS _KelRunThreadRoutine(KEL_THREAD* Thread, void* Argument1, void* Argument2,
                                void* Argument3, void* Argument4, void* Argument5);

uint64_t KelOsSpecGetRsdpAddress();
uint8_t KelReadPort8(uint16_t Port);
uint16_t KelReadPort16(uint16_t Port);
uint32_t KelReadPort32(uint16_t Port);
void KelWritePort8(uint16_t Port, uint8_t Value);
void KelWritePort16(uint16_t Port, uint16_t Value);
void KelWritePort32(uint16_t Port, uint32_t Value);
uint8_t KelIsPortIoSupported();
KEL_STATUS KelRequestPortIoRange();
uint32_t KelReverseBits(uint32_t Value, uint32_t BitCount);
const char* KelGetBuildYear();
void KelSeedRandomNumber();
uint32_t KelGetRandomNumber();

// ---- debug print ----
typedef uint32_t KEL_DEBUG_MASK;

struct KEL_DEBUG_MASK_NAME {
    const char* Name;
    KEL_DEBUG_MASK Mask;
};
extern const KEL_DEBUG_MASK_NAME KelDebugMaskNames[26];

// The debug mask and the SDK mask together, kept by every function that changes either.
extern KEL_DEBUG_MASK KelActiveDebugMask;
// Whether a line of this mask would print: the test to make before formatting anything.
inline bool KelIsDebugPrintEnabled(KEL_DEBUG_MASK Mask) { return (Mask & KelActiveDebugMask) != 0; }

KEL_STATUS KelDebugPrint(KEL_DEBUG_MASK Mask, const char* Format, ...) KEL_PRINTF_FORMAT(2, 3);
KEL_STATUS KelDebugPrintV(KEL_DEBUG_MASK Mask, const char* Format, va_list Arguments);
KEL_STATUS KelDebugPrintWithLocation(KEL_DEBUG_MASK Mask, const char* SourceFile, int Line,
                                     const char* Format, ...) KEL_PRINTF_FORMAT(4, 5);
KEL_STATUS KelApplicationPrint(const char* Format, ...) KEL_PRINTF_FORMAT(1, 2);
void KelSetDebugMask(KEL_DEBUG_MASK Mask);
KEL_DEBUG_MASK KelGetDebugMask();
KEL_STATUS _KelPushDebugMask(KEL_DEBUG_MASK Mask);
KEL_DEBUG_MASK _KelPopDebugMask();
KEL_STATUS KelPushDebugMaskIfEnabled(KEL_DEBUG_MASK TestMask, KEL_DEBUG_MASK NewMask,
                                     uint32_t* Level, uint8_t Combine);
KEL_DEBUG_MASK KelPopDebugMaskIfEnabled(KEL_DEBUG_MASK TestMask, uint32_t Level);
void KelSetDebugPrintToSyslog(uint8_t Flag);
void _KelSetSdkDebugMask(KEL_DEBUG_MASK Mask);
KEL_STATUS _KelOpenSdkLogFile();
void _KelCloseSdkLogFile();
bool _KelIsSdkLogFileOpen();
KEL_STATUS KelOpenDebugLogFile(const char* Path);
void KelCloseDebugLogFile();
bool KelIsDebugLogFileOpen();
bool _KelReadDebugMaskVariable(KEL_DEBUG_MASK* Mask);
bool _KelIsDebugSyslogRequested();
void _KelOsSpecDebugPrint(const char* Text);
// Closes the OS log file if a print opened it (at OS shutdown).
void _KelCloseOsLogFile();
void _KelPrintEnvironmentInfo();

// The system-log writer takes the text as it goes to the log (its last newline dropped).
// Tests stand their own writer in to see that text; null restores the system log.
typedef void (*KEL_SYSLOG_WRITER)(const char* Text);
void _KelSetSyslogWriterForTesting(KEL_SYSLOG_WRITER Writer);
