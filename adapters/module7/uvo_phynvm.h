// Module 7's search for the flash of its part-0x32 external PHY, inside the Tools queue
// and the PHY flash ownership.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

struct KEL_PHY_FLASH_INFO;

// Looks for the PHY's flash and, when found, fills the adapter's PHY flash description and
// sets its detected flag; 0xC86A200D when there is none.
using UVO_PHY_FLASH_DETECT = KEL_STATUS (*)(KEL_ADAPTER_HANDLE Handle);

KEL_STATUS _KelUvoDiscoverPhyNvmHandleWith(KEL_ADAPTER_HANDLE Handle, UVO_PHY_FLASH_DETECT Detect);
// The flash-detection slot's form; the record is not used (the front end copies the description).
KEL_STATUS _KelUvoDiscoverPhyNvmHandle(KEL_ADAPTER_HANDLE Handle, KEL_PHY_FLASH_INFO* Info);
