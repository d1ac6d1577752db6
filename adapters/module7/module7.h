// Module 7's ten entry points, through which the module registry asks about and starts
// the devices of the `uvo` family, and the module functions behind them.
#pragma once

#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

bool KelModule7IsSupportedDevice(const KEL_DEVICE_LOCATION* Location);
bool KelModule7IsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo);
// *MacType is 0 first; the status is that of the configuration read.
KEL_STATUS KelModule7GetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location, uint64_t* MacType);
KEL_STATUS KelModule7InitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                      uint32_t InitFlags);
KEL_STATUS KelModule7GetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length);
KEL_STATUS KelModule7GetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                          uint32_t* Length);
bool KelModule7IsActive();
uint32_t KelModule7GetValidityCode();
KEL_STATUS KelModule7GetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device);
bool KelModule7IsDeviceInSecondaryList(const KEL_DEVICE_LOCATION* Location);

// The module's device test and MAC type code for a configuration header.
bool _KelUvoIsSupportedDevice(const KEL_PCI_DEVICE* PciDevice);
uint64_t _KelUvoGetMacTypeFromPci(const KEL_PCI_DEVICE* PciDevice);
KEL_STATUS _KelUvoInitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                   uint32_t InitFlags);
