// The seam between the adapter access library's OS layer and the host it runs on.
//
// Everything host-specific goes through one table of functions, like a VFS: the
// ESXi backend (platform/esxi/) forwards to the real system and management library;
// the simulated host (sim/) answers from a host directory and can fail any entry.
// The OS layer never calls the host except through VornGetPlatform().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

extern "C" {

// Management-interface records as the OS layer fills them: the signature that names a
// kernel interface and declares its callbacks, and the opaque user handle.
enum : uint32_t {
    VMK_MGMT_MAX_CALLBACKS = 8,
    VMK_MGMT_MAX_CALLBACK_PARAMS = 2,
    VMK_MGMT_NAME_LENGTH = 32,
};

enum : uint32_t {
    VMK_MGMT_CALLBACK_LOCATION_KERNEL = 1,
    VMK_MGMT_PARAM_DIRECTION_IN = 0,
    VMK_MGMT_PARAM_DIRECTION_OUT = 1,
    VMK_MGMT_PARAM_DIRECTION_INOUT = 2,
};

struct vmk_MgmtCallbackInfo {
    uint32_t location;                                  // 1: runs in the kernel
    uint32_t callbackId;
    uint32_t numParms;
    uint32_t parmSizes[VMK_MGMT_MAX_CALLBACK_PARAMS];
    uint32_t parmTypes[VMK_MGMT_MAX_CALLBACK_PARAMS];   // direction of each parameter
};

struct vmk_MgmtApiSignature {
    uint32_t version;
    char name[VMK_MGMT_NAME_LENGTH];
    char vendor[VMK_MGMT_NAME_LENGTH];
    uint32_t numCallbacks;
    const vmk_MgmtCallbackInfo* callbacks;
};

typedef uint64_t vmk_MgmtUserHandle;

}  // extern "C"

// The longest host file the OS layer reads (proc/bus/pci, esx.conf, VIB descriptions).
constexpr size_t VORN_HOST_FILE_READ_MAX = 1u << 20;

// The search path of every host command, whatever the caller's environment says.
constexpr const char* VORN_HOST_COMMAND_PATH = "/bin:/sbin:/usr/bin:/usr/sbin";

// One host. Each entry takes sizes with its buffers and answers a status
// (0 or a negative errno-style value) unless its comment says otherwise.
struct VORN_PLATFORM {
    const char* Name;

    // uname's system name into a buffer of Size bytes, always terminated.
    int (*GetSystemName)(char* Buffer, size_t Size);
    // The process's real user ID.
    uint32_t (*GetRealUserId)();

    // The management library: open a kernel interface by its signature, invoke one of
    // its callbacks with up to two parameters (null for the unused one), close it.
    // Results are the library's: 0 for success.
    int (*MgmtUserInit)(const vmk_MgmtApiSignature* Signature, uint64_t Cookie,
                        vmk_MgmtUserHandle* Handle);
    int (*MgmtUserCallbackInvoke)(vmk_MgmtUserHandle Handle, uint64_t InstanceId,
                                  uint32_t CallbackId, void* Parameter1, void* Parameter2);
    int (*MgmtUserDestroy)(vmk_MgmtUserHandle Handle);

    // Run a host shell command with the PATH VORN_HOST_COMMAND_PATH: its standard output
    // (cut to OutputSize - 1 bytes and terminated) and its exit status (127 when the
    // command does not exist).
    // Output may be null when the caller only wants the status.
    int (*RunCommand)(const char* Command, char* Output, size_t OutputSize, int* ExitStatus);

    // Host files by their ESXi path ("/proc/bus/pci/...", "/etc/vmware/esx.conf"): regular
    // files only, and for reading no longer than VORN_HOST_FILE_READ_MAX bytes.
    FILE* (*OpenHostFile)(const char* Path, const char* Mode);
    int (*LstatHostPath)(const char* Path, struct stat* Status);

    // Legacy character devices ("/dev/char/vmkdriver/vmnicN").
    int (*OpenCharDevice)(const char* Path, int Flags);       // descriptor > 0, or -1
    int (*IoctlCharDevice)(int Descriptor, unsigned long Request, void* Argument);
    int (*CloseCharDevice)(int Descriptor);

    // Clocks in nanoseconds; 0 and false when the clock cannot be read.
    bool (*GetMonotonicNanoseconds)(uint64_t* Nanoseconds);
    bool (*GetRealTimeNanoseconds)(uint64_t* Nanoseconds);
    // Spin until the monotonic clock has passed Nanoseconds from now.
    void (*BusyWait)(uint64_t Nanoseconds);

    // The entries of a host directory by its ESXi path ("/proc/bus/pci"), "." and ".."
    // included, each handed to Visit with Context; a non-zero answer of Visit ends the
    // walk early (still a success). 0, or a negative errno-style value when the
    // directory cannot be opened.
    int (*ListHostDirectory)(const char* Path, int (*Visit)(const char* Name, void* Context), void* Context);

    // A file opened as open(2) opens it, with its Flags and, when it is created, Mode: a
    // descriptor, or a negative errno-style value. An absolute path names a host file by
    // its ESXi path; a relative one names a file of the working directory.
    int (*OpenHostFileDescriptor)(const char* Path, int Flags, mode_t Mode);

    // Sleep, off the processor, until Nanoseconds from now have passed on the monotonic
    // clock or a signal arrived, whichever comes first.
    void (*Sleep)(uint64_t Nanoseconds);
};

// The backend this binary was built with.
const VORN_PLATFORM* VornGetPlatform();

// Tests of the simulated build may stand a table of their own in front of the backend,
// to fail one entry or answer as another host would; null restores the backend.
void VornSetPlatformForTesting(const VORN_PLATFORM* Platform);
