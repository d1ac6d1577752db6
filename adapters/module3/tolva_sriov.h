// SR-IOV set-up of a module-3 physical function: enabling and disabling its virtual
// functions (the capability's fields and the registers that give each one an address and
// a pool) and the locations by which the core opens them.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

// The VFs a physical function can have at most, whatever its capability offers.
constexpr uint32_t TOLVA_MAX_VFS = 64;

KEL_STATUS _KelTolvaEnableVirtualDevices(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint8_t Enable);
// *Count: capacity in, the number of enabled VFs out; at most the capacity is filled.
KEL_STATUS _KelTolvaGetVirtualFunctionList(KEL_ADAPTER_HANDLE Handle, KEL_DEVICE_LOCATION* Locations,
                                           uint32_t* Count);
// The number of VFs the module enabled last, on whichever adapter.
uint32_t _KelTolvaEnabledVfCount();
