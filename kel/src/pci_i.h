// PCI configuration access of the ESXi OS layer: the host's list of PCI functions and
// reads and writes of their standard configuration space (the first 256 bytes), carried
// by the diagnostic driver, by the native driver that lists a function, or by the
// host's "/proc/bus/pci" tree.
#pragma once

#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

constexpr uint32_t KEL_PCI_CONFIG_DWORDS = 64;   // standard space: dword indices 0..63
constexpr uint32_t KEL_PCI_CONFIG_BYTES = 256;
constexpr uint32_t KEL_PCI_HEADER_DWORDS = 16;   // the header the library digests

constexpr uint8_t KEL_PCI_CAPABILITY_PCIX = 7;
constexpr uint8_t KEL_PCI_CAPABILITY_PCI_EXPRESS = 16;

// A standard capability list is walked at most this many hops, so that a list whose
// next pointers form a cycle still ends.
constexpr uint32_t KEL_PCI_CAPABILITY_MAX_HOPS = 48;

// Locations. Count is the capacity on entry (ignored without an array) and the number of
// functions on return; functions beyond the capacity are only counted. A function that
// both "/proc/bus/pci" and a native driver list is listed once, as the native driver's.
KEL_STATUS _KelOsSpecReadDeviceLocations(KEL_DEVICE_LOCATION* Locations, uint16_t* Count);
uint16_t _KelOsSpecGetDeviceLocationsCount();
// The "/proc/bus/pci" part of the list alone (segment 0, no native driver).
KEL_STATUS _KelOsSpecReadDeviceLocationsFromSysFs(KEL_DEVICE_LOCATION* Locations, uint16_t* Count);
// The bus scan: up to five attempts while no function is found. Without an array only
// the count is stored, and the answer is KEL_STATUS_NOT_ENOUGH_SPACE.
KEL_STATUS KelScanPciBus(KEL_DEVICE_LOCATION* Locations, uint32_t* Count);

// The first DwordCount dwords of a function's configuration file under "/proc/bus/pci".
KEL_STATUS _KelOsSpecReadPciDeviceFromSysFs(KEL_DEVICE_LOCATION Location, uint32_t* Dwords, uint32_t DwordCount);

// Standard configuration space.
KEL_STATUS KelReadPciDevice(KEL_DEVICE_LOCATION Location, uint32_t* Dwords, uint32_t DwordCount);
KEL_STATUS KelReadPciConfig32(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t* Value);
// ByteEnableMask: bit 0 keeps byte 0 … bit 3 keeps byte 3; the other bytes read as 0.
KEL_STATUS KelReadPciConfig32Masked(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint8_t ByteEnableMask,
                                    uint32_t* Value);
KEL_STATUS KelWritePciConfig32(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t Value);
KEL_STATUS KelWritePciConfig32Masked(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint8_t ByteEnableMask,
                                     uint32_t Value);
// 16-bit accesses at an even byte offset below 256.
KEL_STATUS KelReadPciConfig16(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint16_t* Value);
KEL_STATUS KelWritePciConfig16(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint16_t Value);

// Capability searches of the standard list.
bool KelFindPciCapability(KEL_DEVICE_LOCATION Location, uint8_t CapabilityId, uint32_t* Offset);
// The capability inside the image (null when absent or the image has no list).
const uint8_t* _KelFindCapabilityInImage(const KEL_PCI_DEVICE* Image, uint8_t CapabilityId, uint32_t* Offset);
KEL_STATUS KelFindPciExpressCapability(KEL_DEVICE_LOCATION Location);
bool KelIsPciXDevice(KEL_DEVICE_LOCATION Location);

// The standard capability walk over any byte reader, shared by the image, location and
// extended-space searches; a failed read ends the walk with the reader's status.
typedef KEL_STATUS (*KEL_PCI_BYTE_READER)(void* Context, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelWalkPciCapabilityList(KEL_PCI_BYTE_READER ReadByte, void* Context, uint8_t CapabilityId,
                                     uint32_t* Offset);
