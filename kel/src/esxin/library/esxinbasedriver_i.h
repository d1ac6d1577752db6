// The native-driver management channel of the ESXi OS layer: the six drivers'
// interfaces, their device lists, PCI configuration and driver information.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"
#include "platform/platform.h"

constexpr uint32_t KEL_BASE_DRIVER_INTERFACE_NAME_SIZE = 256;

// One native driver's management interface and the device list of the last scan.
struct KEL_BASE_DRIVER_INTERFACE {
    char Name[KEL_BASE_DRIVER_INTERFACE_NAME_SIZE];  // driver name, empty until opened
    vmk_MgmtUserHandle Handle;                       // 0 = not open
    uint64_t Cookie;
    const vmk_MgmtApiSignature* Signature;
    uint8_t DeviceCount;
    KEL_BASE_DRIVER_DEVICE Devices[KEL_BASE_DRIVER_MAX_DEVICES];
};

KEL_STATUS _KelOsSpecOpenBaseDriverInterfaces();
KEL_STATUS _KelOsSpecCloseBaseDriverInterfaces();
// Part of the OS state reset at every start-up: forget every interface and device list.
void _KelResetBaseDriverInterfaces();

// The interface entry of an index 0-5 (null otherwise), and the entry whose name field
// holds Name (null when no open entry has it).
KEL_BASE_DRIVER_INTERFACE* _KelGetBaseDriverInterface(uint32_t Index);
KEL_BASE_DRIVER_INTERFACE* _KelFindBaseDriverInterfaceByName(const char* Name);

// Asks every open driver for its devices. Locations may be null (count only); Count is
// the capacity on entry and the number found on return.
KEL_STATUS _KelOsSpecReadDeviceLocationsFromBaseDrivers(KEL_DEVICE_LOCATION* Locations, uint16_t* Count);

// The driver device handle of a location from the last scan's lists; the last interface
// in table order that lists the location wins. Interface may be null.
KEL_STATUS _KelOsSpecFindNativeBaseDriverDeviceHandle(KEL_DEVICE_LOCATION Location,
                                                       KEL_BASE_DRIVER_INTERFACE** Interface,
                                                       uint64_t* DeviceHandle);

// The first DwordCount (at most 64) dwords of the function's configuration space.
KEL_STATUS _KelOsSpecReadPciDeviceFromBaseDriver(KEL_DEVICE_LOCATION Location, uint32_t* Dwords,
                                                 uint32_t DwordCount);
// DwordCount (at most 24) dwords read by the driver at a byte offset of the configuration space.
KEL_STATUS _KelOsSpecReadPciDataFromNativeBaseDriver(KEL_DEVICE_LOCATION Location, uint16_t Offset,
                                                     uint32_t DwordCount, uint32_t* Dwords);
// DwordCount dwords of the 64-dword configuration image from a byte offset (a multiple of 4).
KEL_STATUS _KelOsSpecReadPciConfigFromNativeBaseDriver(KEL_DEVICE_LOCATION Location, uint32_t Offset,
                                                       uint32_t DwordCount, uint32_t* Dwords);
// The driver's version text, terminated, in a buffer of Capacity bytes.
KEL_STATUS _KelOsSpecInvokeBaseDriverInfoMethod(KEL_BASE_DRIVER_INTERFACE* Interface, char* Text,
                                                uint32_t Capacity);

// ---- per-adapter connection and register access ----
// The location's native flag chooses the form: a native driver's management interface,
// or an older (legacy) driver's character device under "/dev/char/vmkdriver".

constexpr const char* KEL_LEGACY_DRIVER_DIRECTORY = "/dev/char/vmkdriver";
constexpr unsigned long KEL_LEGACY_REGISTER_IOCTL = 0x89F8;
constexpr uint32_t KEL_LEGACY_INTERFACE_NAME_SIZE = 16;

#pragma pack(push, 1)
// The register request a legacy driver takes through its ioctl.
struct KEL_LEGACY_REGISTER_REQUEST {
    uint32_t Operation;  // 9 read, 10 write
    uint32_t Offset;     // offset in BAR 0
    uint32_t Value;
};
#pragma pack(pop)
static_assert(sizeof(KEL_LEGACY_REGISTER_REQUEST) == 12);

// The interface-request record the ioctl carries: a name field (left zero), then the
// pointer to the request, in the system's interface-request layout.
struct KEL_LEGACY_INTERFACE_REQUEST {
    char Name[KEL_LEGACY_INTERFACE_NAME_SIZE];
    union {
        void* Data;
        uint8_t Size[24];
    };
};
static_assert(sizeof(KEL_LEGACY_INTERFACE_REQUEST) == 40);
static_assert(offsetof(KEL_LEGACY_INTERFACE_REQUEST, Data) == 16);

KEL_STATUS _KelOsSpecConnectToNativeBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelOsSpecConnectToLegacyBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelConnectToBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelOsSpecDisconnectFromNativeBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelOsSpecDisconnectFromLegacyBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelDisconnectFromBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter);

// Register access through callback 16. Address lies in the adapter's register window
// (or its mapped flash window); the driver is sent its offset from the window start,
// and an address whose dword lies outside the window is refused before any call.
// A failed read answers 0 and leaves KEL_STATUS_CANNOT_ACCESS_REGISTERS as the last error.
uint32_t _KelOsSpecReadRegisterViaNativeBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, void* Address);
// Width is the number of bytes meant (1, 2 or 4); it matters only at the flash window's end.
bool _KelOsSpecWriteRegisterViaNativeBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, void* Address, uint32_t Value,
                                                uint32_t Width);

// Register access through a legacy driver's ioctl; Operation 9 reads into *Value, 10
// writes it. Same window rules as above.
bool _KelOsSpecAccessRegisterViaLegacyBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, void* Address, uint32_t Operation,
                                                 uint32_t* Value, uint32_t Width);
// 0 on failure.
uint32_t _KelOsSpecReadRegisterViaLegacyBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, void* Address, uint32_t Width);
// 1 on success, 0 on failure.
uint8_t _KelOsSpecWriteRegisterViaLegacyBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, void* Address, uint32_t Value,
                                                   uint32_t Width);

// The last register-access failure of this channel (0 when none since start-up).
KEL_STATUS _KelGetBaseDriverLastError();
