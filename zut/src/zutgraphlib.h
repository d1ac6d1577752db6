// The adapter chooser: scans the bus through the adapter list, shows the adapters in a
// numbered list (a selection screen, or printed lines in line mode) and gives the location
// of the one the user picks; and the chooser of an adapter's virtual functions.
#pragma once

#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

KEL_STATUS ZutSelectAdapterEx(uint32_t ScanFlags, const KEL_DEVICE_LOCATION* InUseLocation,
                              KEL_DEVICE_LOCATION* Location);
KEL_STATUS ZutSelectAdapter(uint32_t ScanFlags, KEL_DEVICE_LOCATION* Location);
KEL_STATUS ZutSelectVirtualFunction(KEL_ADAPTER_HANDLE Adapter, KEL_DEVICE_LOCATION* Location);
uint32_t ZutGetAdapterCount(uint32_t ScanFlags);
void ZutSetAlwaysChooseAdapter(uint8_t Flag);
void ZutSetImpersonationEnabled(uint8_t Flag);
// The name of a PCI base class; nothing happens without a buffer of at least 80 bytes.
void ZutGetPciClassName(uint32_t BaseClass, char* Buffer, uint32_t* Length);
