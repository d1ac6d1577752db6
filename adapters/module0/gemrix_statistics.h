// Module 0's statistics block: the device's clear-on-read counters accumulated into the
// context, copied out whole, and cleared with the device's counters.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

// 0 after copying the 688-byte block; 1 without a destination (the accumulators are
// still updated); 0xC86A0002 for a buffer smaller than the block.
KEL_STATUS _KelGemrixGetStatistics(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size);
KEL_STATUS _KelGemrixClearStatistics(KEL_ADAPTER_HANDLE Handle);
