// The kernel side of the simulated host's drivers: the six native drivers' management
// interfaces, the Jx diagnostic driver's interface, and the legacy drivers' character
// devices. Each answers as a driver would, with its status codes, and counts what it got.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "sim/sim_session.h"

namespace sim {

// Statuses the simulated drivers write into a request record (negative errno values,
// and the one code the NVM channel defines for itself).
enum : int32_t {
    DRIVER_STATUS_OK = 0,
    DRIVER_STATUS_NOT_IMPLEMENTED = -3,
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

// The NVM access record of callback 19, as the drivers read it.
constexpr uint32_t NVM_REQUEST_SIZE = 5008;
constexpr uint32_t NVM_CHUNK_MAX = 4096;
constexpr uint32_t NVM_COMMAND_READ = 0x0B;
constexpr uint32_t NVM_COMMAND_WRITE = 0x0C;
constexpr uint32_t NVM_TRANSACTION_REGISTER = 0x1;  // with module 0 and 4 bytes: one register
#pragma pack(push, 1)
struct SIM_NVM_REQUEST {
    uint32_t Zero;
    uint32_t Command;
    uint32_t Config;  // bits 0-7 module, 8-11 transaction, 12-13 preservation, 16-31 device ID
    uint32_t Offset;
    uint32_t Length;
    uint8_t Data[4984];
    int32_t Status;
};
// The record a legacy driver takes through SIOCETHTOOL: the same header, data inline.
struct SIM_NVM_ACCESS_COMMAND {
    uint32_t Command;
    uint32_t Config;
    uint32_t Offset;
    uint32_t Length;
};
#pragma pack(pop)
static_assert(sizeof(SIM_NVM_REQUEST) == NVM_REQUEST_SIZE);
static_assert(offsetof(SIM_NVM_REQUEST, Data) == 20);
static_assert(offsetof(SIM_NVM_REQUEST, Status) == 5004);

int KernelMgmtInit(SimSession& Session, const vmk_MgmtApiSignature* Signature, uint64_t Cookie,
                   vmk_MgmtUserHandle* Handle);
int KernelMgmtInvoke(SimSession& Session, vmk_MgmtUserHandle Handle, uint64_t InstanceId, uint32_t CallbackId,
                     void* Parameter1, void* Parameter2);
int KernelMgmtDestroy(SimSession& Session, vmk_MgmtUserHandle Handle);

// Character devices: a descriptor or -1 with errno set, as the system calls answer.
int KernelOpenCharDevice(SimSession& Session, const char* Path, int Flags);
int KernelIoctl(SimSession& Session, int Descriptor, unsigned long Request, void* Argument);
int KernelCloseCharDevice(SimSession& Session, int Descriptor);

// The device handle a native driver lists for a function.
uint64_t DeviceHandleOf(const SimFunction& Function);

}  // namespace sim
