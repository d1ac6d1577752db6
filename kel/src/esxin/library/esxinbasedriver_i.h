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
