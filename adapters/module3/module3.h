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

struct tolva_hw;

// Module MAC codes (upper half 3, the module); code compares them by numeric order.
constexpr uint64_t KEL_TOLVA_MAC_PAVEK = 0x30001;
constexpr uint64_t KEL_TOLVA_MAC_PAVIL = 0x30002;
constexpr uint64_t KEL_TOLVA_MAC_PEMRA = 0x30003;
constexpr uint64_t KEL_TOLVA_MAC_PENKO = 0x30004;
constexpr uint64_t KEL_TOLVA_MAC_PENKOEM_X = 0x30005;
constexpr uint64_t KEL_TOLVA_MAC_PENKOEM_A = 0x30006;
constexpr uint64_t KEL_TOLVA_MAC_PESVO = 0x30007;
constexpr uint64_t KEL_TOLVA_MAC_VF = 0x30064;  // every virtual function

// The module MAC code of the hardware layer's MAC type in the record (0: not the
// module's); runs the layer's MAC-type set-up on the record's PCI identity.
uint64_t _KelTolvaGetMacTypeFromSharedCode(tolva_hw* Hardware);
// The module's device test and MAC code for a configuration header.
bool _KelTolvaIsSupportedDevice(const KEL_PCI_DEVICE* PciDevice);
uint64_t _KelTolvaGetMacTypeFromPci(const KEL_PCI_DEVICE* PciDevice);
// The same for the five IDs of a header, telling a failed scratch allocation apart.
uint64_t _KelTolvaMacCodeFromIds(const KEL_PCI_DEVICE* PciDevice, bool* AllocationFailed);
// Byte 14 of a location of the virtual-function form, else 0.
uint8_t _KelTolvaIsVirtualFunction(const KEL_DEVICE_LOCATION* Location);

// Adapter initialisation of a physical and of a virtual function.
KEL_STATUS _KelTolvaInitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                      uint32_t InitFlags);
KEL_STATUS _KelTolvaVirtInitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device,
                                          KEL_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
// The device record of a virtual-function location.
KEL_STATUS _KelTolvaVirtGetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device);
