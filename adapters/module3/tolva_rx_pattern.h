// Module 3's receive pattern filters, set up by the offload modes 0x10000000, 0x20000000
// and 0x40000000 with values drawn afresh on every set-up.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

// Disables the three filters, then (enabling) programs the first whose mode bit is in Modes.
KEL_STATUS _KelTolvaSetupRxPatternFilter(KEL_ADAPTER_HANDLE Handle, uint32_t Modes, bool Enable);
