// PCI Express extended configuration space (4096 bytes per function): through the
// diagnostic driver by mapping the function's page of the MCFG window, through the
// native driver's PCI data request for dword reads, and the extended capability walks.
#pragma once

#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

constexpr uint32_t KEL_PCIEX_CONFIG_DWORDS = 1024;  // dword indices 0..1023
constexpr uint32_t KEL_PCIEX_CONFIG_BYTES = 4096;
constexpr uint32_t KEL_PCIEX_EXTENDED_LIST_START = 256;

// Dword reads and writes, dispatched by the access mode.
KEL_STATUS KelReadPciExConfigDword(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t* Value);
KEL_STATUS KelReadPciExConfigDwordMasked(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint8_t ByteEnableMask,
                                         uint32_t* Value);
KEL_STATUS KelWritePciExConfig32(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t Value);
KEL_STATUS KelWritePciExConfig32Masked(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint8_t ByteEnableMask,
                                       uint32_t Value);

// Byte ranges; writes are cut at the end of the space, reads past it are refused.
KEL_STATUS KelReadPciExConfigBytes(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint32_t Length, void* Buffer);
KEL_STATUS KelWritePciExConfigBytes(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint32_t Length,
                                    const void* Data);
KEL_STATUS KelWritePciExConfig8(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint8_t Value);
KEL_STATUS KelWritePciExConfig16(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint16_t Value);

// Dwords 0..DwordCount-1 (1..1024) into a zeroed buffer, with the device-ID override applied.
KEL_STATUS KelReadPciExDeviceInfo(KEL_DEVICE_LOCATION Location, uint32_t* Dwords, uint32_t DwordCount);
bool KelIsMultiFunctionDevice(KEL_DEVICE_LOCATION Location);

// The standard capability list walked through extended-space dword reads.
KEL_STATUS _KelFindPciExCapability(KEL_DEVICE_LOCATION Location, uint8_t CapabilityId, uint32_t* Offset);
// The extended capability list (from offset 256) of a 1024-dword image.
KEL_STATUS _KelFindPciExExtendedCapability(const uint32_t* Image, uint16_t ExtendedCapabilityId, uint32_t* Offset);

// The memory-mapped carriers of the diagnostic driver.
KEL_STATUS KelReadPciExConfig32(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t* Value);
KEL_STATUS KelReadPciExConfigspace(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint32_t Length, void* Buffer);
KEL_STATUS KelWritePCiExConfigSpace(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint32_t Length,
                                    const void* Data);
KEL_STATUS KelWritePciExConfigDword(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t Value);

// The MCFG base when it lies below 4 GB.
KEL_STATUS KelGetPciExpressBaseAddress32(uint32_t* Address);
