// The real ESXi host: thin wrappers over POSIX and the platform's management library.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

// The management library's entry points, as it exports them.
extern "C" {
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

int EsxiRunCommand(const char* command, char* output, size_t outputSize, int* exitStatus)
{
    if (command == nullptr) {
        return -EINVAL;
    }
    FILE* pipe = popen(command, "r");
    if (pipe == nullptr) {
        return -errno;
    }
    size_t length = 0;
    char chunk[512];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        if (output != nullptr && outputSize > 1 && length < outputSize - 1) {
            size_t room = outputSize - 1 - length;
            size_t take = got < room ? got : room;
            std::memcpy(output + length, chunk, take);
            length += take;
        }
    }
    if (output != nullptr && outputSize > 0) {
        output[length] = '\0';
    }
    int status = pclose(pipe);
    if (exitStatus != nullptr) {
        *exitStatus = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : 127;
    }
    return 0;
}

FILE* EsxiOpenHostFile(const char* path, const char* mode)
{
    return std::fopen(path, mode);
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
};

}  // namespace

const VORN_PLATFORM* VornGetPlatform()
{
    return &EsxiPlatform;
}
