// The simulated ESXi host as the tool's platform backend.
#include "platform/platform.h"
#include "sim/sim_platform_override.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

int SimGetSystemName(char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0) {
        return -EINVAL;
    }
    std::snprintf(buffer, size, "%s", "VMkernel");
    return 0;
}

uint32_t SimGetRealUserId() { return 0; }

int SimMgmtUserInit(const vmk_MgmtApiSignature*, uint64_t, vmk_MgmtUserHandle*) { return -ENOENT; }
int SimMgmtUserCallbackInvoke(vmk_MgmtUserHandle, uint64_t, uint32_t, void*, void*) { return -ENOENT; }
int SimMgmtUserDestroy(vmk_MgmtUserHandle) { return -ENOENT; }

int SimRunCommand(const char*, char* output, size_t outputSize, int* exitStatus)
{
    if (output != nullptr && outputSize > 0) {
        output[0] = '\0';
    }
    if (exitStatus != nullptr) {
        *exitStatus = 127;
    }
    return 0;
}

FILE* SimOpenHostFile(const char*, const char*) { return nullptr; }
int SimLstatHostPath(const char*, struct stat*) { return -ENOENT; }
int SimOpenCharDevice(const char*, int) { return -1; }
int SimIoctlCharDevice(int, unsigned long, void*) { return -1; }
int SimCloseCharDevice(int) { return -1; }

bool ReadClock(clockid_t clock, uint64_t* nanoseconds)
{
    struct timespec now {};
    if (clock_gettime(clock, &now) != 0) {
        *nanoseconds = 0;
        return false;
    }
    *nanoseconds = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    return true;
}

bool SimGetMonotonicNanoseconds(uint64_t* nanoseconds) { return ReadClock(CLOCK_MONOTONIC, nanoseconds); }
bool SimGetRealTimeNanoseconds(uint64_t* nanoseconds) { return ReadClock(CLOCK_REALTIME, nanoseconds); }

void SimBusyWait(uint64_t nanoseconds)
{
    uint64_t start = 0;
    uint64_t now = 0;
    if (!ReadClock(CLOCK_MONOTONIC, &start)) {
        return;
    }
    while (ReadClock(CLOCK_MONOTONIC, &now) && now - start <= nanoseconds) {
    }
}

const VORN_PLATFORM SimPlatform = {
    "sim",
    SimGetSystemName,
    SimGetRealUserId,
    SimMgmtUserInit,
    SimMgmtUserCallbackInvoke,
    SimMgmtUserDestroy,
    SimRunCommand,
    SimOpenHostFile,
    SimLstatHostPath,
    SimOpenCharDevice,
    SimIoctlCharDevice,
    SimCloseCharDevice,
    SimGetMonotonicNanoseconds,
    SimGetRealTimeNanoseconds,
    SimBusyWait,
    // No host directories until the host description provides them.
    [](const char*, int (*)(const char*, void*), void*) { return -ENOENT; },
};

}  // namespace

const VORN_PLATFORM* SimGetBuiltInPlatform() { return &SimPlatform; }

const VORN_PLATFORM* VornGetPlatform()
{
    const VORN_PLATFORM* override = SimGetPlatformOverride();
    return override != nullptr ? override : &SimPlatform;
}
