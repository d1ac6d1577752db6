// The real ESXi host: thin wrappers over POSIX and the platform's management library.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// The management library's entry points, as it exports them.
extern "C" {
extern char** environ;
int vmk_MgmtUserInit(const vmk_MgmtApiSignature* signature, uint64_t cookie,
                     vmk_MgmtUserHandle* handle);
int vmk_MgmtUserCallbackInvokeInt(vmk_MgmtUserHandle handle, uint64_t instanceId,
                                  uint32_t callbackId, ...);
int vmk_MgmtUserDestroy(vmk_MgmtUserHandle handle);
}

namespace {

int EsxiGetSystemName(char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) {
        return -EINVAL;
    }
    struct utsname name {};
    if (uname(&name) != 0) {
        buffer[0] = '\0';
        return -errno;
    }
    std::snprintf(buffer, size, "%s", name.sysname);
    return 0;
}

uint32_t EsxiGetRealUserId()
{
    return static_cast<uint32_t>(getuid());
}

int EsxiMgmtUserInit(const vmk_MgmtApiSignature* signature, uint64_t cookie,
                     vmk_MgmtUserHandle* handle)
{
    return vmk_MgmtUserInit(signature, cookie, handle);
}

int EsxiMgmtUserCallbackInvoke(vmk_MgmtUserHandle handle, uint64_t instanceId,
                               uint32_t callbackId, void* parameter1, void* parameter2)
{
    if (parameter2 == nullptr) {
        return vmk_MgmtUserCallbackInvokeInt(handle, instanceId, callbackId, parameter1);
    }
    return vmk_MgmtUserCallbackInvokeInt(handle, instanceId, callbackId, parameter1, parameter2);
}

int EsxiMgmtUserDestroy(vmk_MgmtUserHandle handle)
{
    return vmk_MgmtUserDestroy(handle);
}

// The environment of a host command: the caller's, with PATH replaced by the fixed one, so
// that a PATH of the caller's cannot choose which program runs as root.
std::vector<std::string> CommandEnvironment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; entry++) {
        if (std::strncmp(*entry, "PATH=", 5) != 0) {
            entries.emplace_back(*entry);
        }
    }
    entries.push_back(std::string("PATH=") + VORN_HOST_COMMAND_PATH);
    return entries;
}

int EsxiRunCommand(const char* command, char* output, size_t outputSize, int* exitStatus)
{
    if (command == nullptr) {
        return -EINVAL;
    }
    int pipeEnds[2] = {-1, -1};
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return -errno;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const std::vector<std::string> environment = CommandEnvironment();
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    char shell[] = "sh";
    char flag[] = "-c";
    char* argv[] = {shell, flag, const_cast<char*>(command), nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return -spawned;
    }
    size_t length = 0;
    char chunk[512];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], chunk, sizeof(chunk))) != 0) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (output != nullptr && outputSize > 1 && length < outputSize - 1) {
            const size_t room = outputSize - 1 - length;
            const size_t take = static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room;
            std::memcpy(output + length, chunk, take);
            length += take;
        }
    }
    close(pipeEnds[0]);
    if (output != nullptr && outputSize > 0) {
        output[length] = '\0';
    }
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (exitStatus != nullptr) {
        *exitStatus = (waited == child && WIFEXITED(status)) ? WEXITSTATUS(status) : 127;
    }
    return 0;
}

// The open flags of an fopen mode, or false for a mode it does not know.
bool ModeFlags(const char* mode, int* flags)
{
    const bool both = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        *flags = both ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        *flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        *flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        return false;
    }
    return std::strspn(mode + 1, "+b") == std::strlen(mode + 1);
}

FILE* EsxiOpenHostFile(const char* path, const char* mode)
{
    int flags = 0;
    if (path == nullptr || mode == nullptr || !ModeFlags(mode, &flags)) {
        errno = EINVAL;
        return nullptr;
    }
    // Not blocking while it opens (a FIFO would wait for a writer), and not through a link.
    const int descriptor = open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status {};
    int refusal = 0;
    if (fstat(descriptor, &status) != 0) {
        refusal = errno;
    } else if (!S_ISREG(status.st_mode)) {
        refusal = EISDIR;
    } else if ((flags & O_ACCMODE) == O_RDONLY && static_cast<uint64_t>(status.st_size) > VORN_HOST_FILE_READ_MAX) {
        refusal = EFBIG;
    } else if (fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        refusal = errno;
    }
    FILE* file = refusal == 0 ? fdopen(descriptor, mode) : nullptr;
    if (file == nullptr) {
        refusal = refusal != 0 ? refusal : errno;
        close(descriptor);
        errno = refusal;
    }
    return file;
}

int EsxiLstatHostPath(const char* path, struct stat* status)
{
    return lstat(path, status) == 0 ? 0 : -errno;
}

int EsxiOpenCharDevice(const char* path, int flags)
{
    return open(path, flags);
}

int EsxiIoctlCharDevice(int descriptor, unsigned long request, void* argument)
{
    return ioctl(descriptor, request, argument);
}

int EsxiCloseCharDevice(int descriptor)
{
    return close(descriptor);
}

bool ReadClock(clockid_t clock, uint64_t* nanoseconds)
{
    struct timespec now {};
    if (clock_gettime(clock, &now) != 0) {
        *nanoseconds = 0;
        return false;
    }
    *nanoseconds = static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
                   static_cast<uint64_t>(now.tv_nsec);
    return true;
}

bool EsxiGetMonotonicNanoseconds(uint64_t* nanoseconds)
{
    return ReadClock(CLOCK_MONOTONIC, nanoseconds);
}

bool EsxiGetRealTimeNanoseconds(uint64_t* nanoseconds)
{
    return ReadClock(CLOCK_REALTIME, nanoseconds);
}

void EsxiBusyWait(uint64_t nanoseconds)
{
    uint64_t start = 0;
    uint64_t now = 0;
    if (!ReadClock(CLOCK_MONOTONIC, &start)) {
        return;
    }
    while (ReadClock(CLOCK_MONOTONIC, &now) && now - start <= nanoseconds) {
    }
}

void EsxiSleep(uint64_t nanoseconds)
{
    struct timespec wait {};
    wait.tv_sec = static_cast<time_t>(nanoseconds / 1000000000ull);
    wait.tv_nsec = static_cast<long>(nanoseconds % 1000000000ull);
    nanosleep(&wait, nullptr);  // a signal ends it early: the caller asks its stop flag
}

int EsxiListHostDirectory(const char* path, int (*visit)(const char* name, void* context), void* context)
{
    if (path == nullptr || visit == nullptr) {
        return -EINVAL;
    }
    DIR* directory = opendir(path);
    if (directory == nullptr) {
        return -errno;
    }
    while (const struct dirent* entry = readdir(directory)) {
        if (visit(entry->d_name, context) != 0) {
            break;
        }
    }
    closedir(directory);
    return 0;
}

int EsxiOpenHostFileDescriptor(const char* path, int flags, mode_t mode)
{
    if (path == nullptr) {
        return -EINVAL;
    }
    const int descriptor = open(path, flags, mode);
    return descriptor >= 0 ? descriptor : -errno;
}

const VORN_PLATFORM EsxiPlatform = {
    "esxi",
    EsxiGetSystemName,
    EsxiGetRealUserId,
    EsxiMgmtUserInit,
    EsxiMgmtUserCallbackInvoke,
    EsxiMgmtUserDestroy,
    EsxiRunCommand,
    EsxiOpenHostFile,
    EsxiLstatHostPath,
    EsxiOpenCharDevice,
    EsxiIoctlCharDevice,
    EsxiCloseCharDevice,
    EsxiGetMonotonicNanoseconds,
    EsxiGetRealTimeNanoseconds,
    EsxiBusyWait,
    EsxiListHostDirectory,
    EsxiOpenHostFileDescriptor,
    EsxiSleep,
};

}  // namespace

const VORN_PLATFORM* VornGetPlatform()
{
    return &EsxiPlatform;
}
