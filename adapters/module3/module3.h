// Module 3's ten entry points, through which the module registry asks about and starts
// the devices of the `tolva` family, and the module functions behind them.
#pragma once

#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

bool KelModule3IsSupportedDevice(const KEL_DEVICE_LOCATION* Location);
bool KelModule3IsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo);
// *MacType is 0 first; the status is that of the configuration read.
KEL_STATUS KelModule3GetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location, uint64_t* MacType);
KEL_STATUS KelModule3InitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                      uint32_t InitFlags);
KEL_STATUS KelModule3GetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length);
KEL_STATUS KelModule3GetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                          uint32_t* Length);
bool KelModule3IsActive();
uint32_t KelModule3GetValidityCode();
KEL_STATUS KelModule3GetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device);
bool KelModule3IsDeviceInSecondaryList(const KEL_DEVICE_LOCATION* Location);

// The module's device test and MAC type code for a configuration header.
bool _KelTolvaIsSupportedDevice(const KEL_PCI_DEVICE* PciDevice);
uint64_t _KelTolvaGetMacTypeFromPci(const KEL_PCI_DEVICE* PciDevice);
// True for a location of the virtual-function form whose byte 14 is set.
bool _KelTolvaIsVirtualFunction(const KEL_DEVICE_LOCATION* Location);
