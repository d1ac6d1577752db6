// The kernel side of the simulated host's drivers: the six native drivers' management
// interfaces, the Jx diagnostic driver's interface, and the legacy drivers' character
// devices. Each answers as a driver would, with its status codes, and counts what it got.
#pragma once

#include <cstdint>
#include <string>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "platform/platform.h"
#include "sim/sim_session.h"

namespace sim {

// Statuses the simulated drivers write into a request record (negative errno values,
// and the one code the NVM channel defines for itself).
enum : int32_t {
    DRIVER_STATUS_OK = 0,
    DRIVER_STATUS_NOT_IMPLEMENTED = -3,
    DRIVER_STATUS_IO = -5,
    DRIVER_STATUS_ACCESS = -13,  // a register the driver does not pass through
    DRIVER_STATUS_AGAIN = -11,
    DRIVER_STATUS_BUSY = -16,
    DRIVER_STATUS_NO_DEVICE = -19,
    DRIVER_STATUS_INVALID = -22,
    DRIVER_STATUS_RECONFIGURING = 4096,
};

constexpr uint32_t JX_SIGNATURE_VERSION = 0x01000001;
constexpr const char* JX_SIGNATURE_NAME = "kel";
constexpr const char* JX_SIGNATURE_VENDOR = "Korva Corporation ";
constexpr uint32_t JX_REQUEST_SIZE = 4104;

constexpr unsigned long LEGACY_IOCTL_REGISTER = 0x89F8;
constexpr unsigned long LEGACY_IOCTL_ETHTOOL = 0x8946;
constexpr const char* CharDeviceDirectory = "/dev/char/vmkdriver/";

// Callback 19 and the SIOCETHTOOL ioctl take the NVM records of the wire header. The
// drivers keep each function's NVM image in memory once used and write it back with
// the session; modules 0 (Shadow RAM) and 14 (the whole NVM) are kept.
constexpr uint32_t NVM_MODULE_SHADOW_RAM = 0;
constexpr uint32_t NVM_MODULE_WHOLE = 14;

int KernelMgmtInit(SimSession& Session, const vmk_MgmtApiSignature* Signature, uint64_t Cookie,
                   vmk_MgmtUserHandle* Handle);
int KernelMgmtInvoke(SimSession& Session, vmk_MgmtUserHandle Handle, uint64_t InstanceId, uint32_t CallbackId,
                     void* Parameter1, void* Parameter2);
int KernelMgmtDestroy(SimSession& Session, vmk_MgmtUserHandle Handle);

// Character devices: a descriptor or -1 with errno set, as the system calls answer.
int KernelOpenCharDevice(SimSession& Session, const char* Path, int Flags);
int KernelIoctl(SimSession& Session, int Descriptor, unsigned long Request, void* Argument);
int KernelCloseCharDevice(SimSession& Session, int Descriptor);

// Writes every NVM image changed in this session to its file, whole and atomically.
bool SaveNvmImages(SimSession& Session, std::string* Error);

// The device handle a native driver lists for a function.
uint64_t DeviceHandleOf(const SimFunction& Function);

}  // namespace sim
