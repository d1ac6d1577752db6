// The ESXi OS layer's side of one adapter: its OS context, its set-up and release in
// either access mode, the register functions that pick the diagnostic driver or the
// base driver, the interrupt hooks and the OS hooks with a fixed answer on this OS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

struct KEL_BASE_DRIVER_INTERFACE;

// Init flags that ask for the device alone: the first also stops its network interface
// for the adapter's lifetime.
constexpr uint32_t KEL_INIT_FLAG_EXCLUSIVE_STOP_BASE_DRIVER = 0x10000000;
constexpr uint32_t KEL_INIT_FLAG_EXCLUSIVE = 0x80000000;

constexpr uint32_t KEL_OS_DRIVER_NAME_SIZE = 20;
constexpr uint32_t KEL_OS_DRIVER_VERSION_SIZE = 50;

// One per adapter, zeroed, held in the adapter's OsContext field.
struct KEL_OS_CONTEXT {
    uint8_t InUse;                                   // last in-use value sent to the diagnostic driver
    KEL_BASE_DRIVER_INTERFACE* BaseDriverInterface;  // native-driver mode
    uint64_t DeviceHandle;                           // the native driver's handle of the device
    uint64_t KernelModeContext;                      // kernel address (diagnostic-driver mode)
    uint64_t KernelDevice;                           // handed out by the diagnostic driver
};

constexpr uint32_t KEL_KERNEL_MODE_CONTEXT_SIZE = 24;

#pragma pack(push, 1)
// The record the diagnostic driver reads from the kernel-mode context.
struct KEL_KERNEL_MODE_CONTEXT {
    uint32_t Zero;
    uint8_t InterruptReceived;
    uint8_t Pad[3];
    uint64_t Bar0Address;  // mapped
    uint32_t InterruptLine;
    uint32_t MacType;
};
#pragma pack(pop)
static_assert(sizeof(KEL_KERNEL_MODE_CONTEXT) == KEL_KERNEL_MODE_CONTEXT_SIZE);
static_assert(offsetof(KEL_KERNEL_MODE_CONTEXT, InterruptReceived) == 4);
static_assert(offsetof(KEL_KERNEL_MODE_CONTEXT, Bar0Address) == 8);
static_assert(offsetof(KEL_KERNEL_MODE_CONTEXT, InterruptLine) == 16);
static_assert(offsetof(KEL_KERNEL_MODE_CONTEXT, MacType) == 20);

// ---- set-up and release ----
KEL_STATUS _KelInitializeAdapterOs(KEL_DEVICE_LOCATION Location, KEL_DEVICE* DeviceInfo, KEL_ADAPTER_STRUCTURE* Adapter,
                                   uint32_t InitFlags);
KEL_STATUS _KelReleaseAdapterOs(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelOsSpecInitializeAdapterInDriverlessMode(KEL_DEVICE_LOCATION Location, KEL_DEVICE* DeviceInfo,
                                                       KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelOsSpecInitializeAdapterWithJxDriver(KEL_DEVICE_LOCATION Location, KEL_DEVICE* DeviceInfo,
                                                   KEL_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags);
// Asks the diagnostic driver for the device's memory regions: its BARs replace those of
// the device record (count included) and its kernel device pointer goes into the OS
// context; 0xC86A4003 when the driver names no kernel device.
KEL_STATUS _KelDeviceResourceIoctl(const KEL_DEVICE_LOCATION& Location, KEL_DEVICE* Device, KEL_OS_CONTEXT* Context);
KEL_STATUS _KelOsSpecReleaseAdapterInDriverlessMode(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelOsSpecReleaseAdapterInJxMode(KEL_ADAPTER_STRUCTURE* Adapter);
// Clears the adapter's in-use mark and tells the diagnostic driver this process has let
// the device go: 0 when it agrees, KEL_STATUS_ADAPTER_IN_USE when it does not.
KEL_STATUS _KelOsSpecMarkAdapterFree(KEL_ADAPTER_STRUCTURE* Adapter);
// After the module initialised: hands the diagnostic driver the adapter's record.
KEL_STATUS _KelOsSpecSetKernelModeContext(KEL_ADAPTER_STRUCTURE* Adapter);
// The adapter's OS context, or null (with the caller's position printed).
KEL_OS_CONTEXT* _KelOsSpecGetAdapterOsContext(KEL_ADAPTER_STRUCTURE* Adapter, const char* Caller, int Line);

// Bring the network interface of the adapter's location up or down.
KEL_STATUS _KelStartBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelStopBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter);
// True when the adapter's interface reports a link state other than "Up".
bool _KelIsBaseDriverStopped(KEL_ADAPTER_STRUCTURE* Adapter);
// The version of the driver that owns the adapter.
KEL_STATUS KelGetBaseDriverVersion(KEL_ADAPTER_HANDLE Handle, char* Version, uint32_t Size);

// ---- interrupts (diagnostic-driver mode) ----
uint32_t _KelOsSpecInitializeInterrupts(KEL_ADAPTER_STRUCTURE* Adapter);
uint32_t _KelOsSpecReleaseInterrupts(KEL_ADAPTER_STRUCTURE* Adapter);
bool _KelOsSpecIsInterruptReceived(KEL_ADAPTER_STRUCTURE* Adapter);

// ---- register access by the adapter's register-access kind ----
uint8_t KelReadRegister8Ex(KEL_ADAPTER_HANDLE Adapter, void* Address);
uint16_t KelReadRegister16Ex(KEL_ADAPTER_HANDLE Adapter, void* Address);
uint32_t KelReadRegister32Ex(KEL_ADAPTER_HANDLE Adapter, void* Address);
uint8_t KelWriteRegister8Ex(KEL_ADAPTER_HANDLE Adapter, void* Address, uint8_t Value);
uint8_t KelWriteRegister16Ex(KEL_ADAPTER_HANDLE Adapter, void* Address, uint16_t Value);
uint8_t KelWriteRegister32Ex(KEL_ADAPTER_HANDLE Adapter, void* Address, uint32_t Value);

// Kept only so that callers link: they print that they must not be used and answer 0.
uint8_t KelReadRegister8(void* Address);
uint16_t KelReadRegister16(void* Address);
uint32_t KelReadRegister32(void* Address);
uint8_t KelWriteRegister8(void* Address, uint8_t Value);
uint8_t KelWriteRegister16(void* Address, uint16_t Value);
uint8_t KelWriteRegister32(void* Address, uint32_t Value);

// ---- hooks with a fixed answer on this OS ----
KEL_STATUS KelOsSpecCheckExclusiveResources(const KEL_DEVICE* Device, uint8_t* Exclusive);
KEL_STATUS KelSetRuntimeD3(KEL_ADAPTER_HANDLE Adapter, uint8_t Enable);
void KelOsSpecPrepareAdapterMapping();

// ---- bus services under the OS layer's names ----
KEL_STATUS _KelOsSpecScanPciBus(KEL_DEVICE_LOCATION* Locations, uint32_t* Count);
KEL_STATUS _KelOsSpecGetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device);
KEL_STATUS _KelOsSpecReadPciDeviceOfKelDevice(const KEL_DEVICE* Device, uint32_t* Dwords);
