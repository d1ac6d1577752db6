// Module 0's ten entry points, through which the module registry asks about and starts
// the devices of the `gemrix` family, and the module functions behind them.
#pragma once

#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

bool KelModule0IsSupportedDevice(const KEL_DEVICE_LOCATION* Location);
bool KelModule0IsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo);
// *MacType is 0 first; the status is that of the configuration read.
KEL_STATUS KelModule0GetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location, uint64_t* MacType);
KEL_STATUS KelModule0InitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                      uint32_t InitFlags);
KEL_STATUS KelModule0GetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length);
KEL_STATUS KelModule0GetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                          uint32_t* Length);
bool KelModule0IsActive();
uint32_t KelModule0GetValidityCode();
KEL_STATUS KelModule0GetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device);
bool KelModule0IsDeviceInSecondaryList(const KEL_DEVICE_LOCATION* Location);

// The module's device test and MAC type code for a configuration header.
bool _KelGemrixIsSupportedDevice(const KEL_PCI_DEVICE* PciDevice);
uint64_t _KelGemrixGetMacIdFromPci(const KEL_PCI_DEVICE* PciDevice);
// A virtual-function location built by module 0: marked, with byte 14 set.
bool _KelGemrixIsVirtualFunctionLocation(const KEL_DEVICE_LOCATION* Location);
