// Module 5's ten entry points, through which the module registry asks about and starts
// the devices of the `qorv` family, and the module functions behind them.
#pragma once

#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

bool KelModule5IsSupportedDevice(const KEL_DEVICE_LOCATION* Location);
bool KelModule5IsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo);
// *MacType is 0 first; the status is that of the configuration read.
KEL_STATUS KelModule5GetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location, uint64_t* MacType);
KEL_STATUS KelModule5InitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                      uint32_t InitFlags);
KEL_STATUS KelModule5GetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length);
KEL_STATUS KelModule5GetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                          uint32_t* Length);
bool KelModule5IsActive();
uint32_t KelModule5GetValidityCode();
KEL_STATUS KelModule5GetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device);
bool KelModule5IsDeviceInSecondaryList(const KEL_DEVICE_LOCATION* Location);

// The module's device test and MAC type code for a configuration header, and its
// initialisation (the InitializeAdapter slot).
bool _KelQorvIsSupportedDevice(const KEL_PCI_DEVICE* PciDevice);
uint64_t _KelQorvGetMacTypeFromPci(const KEL_PCI_DEVICE* PciDevice);
KEL_STATUS _KelQorvInitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                   uint32_t InitFlags);
