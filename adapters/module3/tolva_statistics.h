// Module 3's statistics record: 200 64-bit counters kept in the module context, each
// accumulating its clear-on-read register when the record is read.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

constexpr uint32_t KEL_TOLVA_STATISTICS_BYTES = 1600;

// The common layout (every model but the first at a revision above 0), and that one's.
KEL_STATUS _KelTolvaGetStatistics(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size);
KEL_STATUS _KelPavekGetStatistics(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size);
KEL_STATUS _KelTolvaClearStatistics(KEL_ADAPTER_HANDLE Handle);
