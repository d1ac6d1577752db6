// Module 3's answers about its receive side and its system time: the RSS queue count and
// table size, one redirection entry, the filter counts by kind, the receive addresses
// (their count and one set by index) and the time-sync clock.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

KEL_STATUS _KelTolvaGetRssHwSpecs(KEL_ADAPTER_HANDLE Handle, uint32_t* QueueCount, uint32_t* TableSize);
uint8_t _KelTolvaGetRssRedirectionEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index);
uint32_t _KelTolvaGetFilterCount(KEL_ADAPTER_HANDLE Handle, uint32_t Kind);
uint32_t _KelTolvaGetReceiveAddressCount(KEL_ADAPTER_HANDLE Handle);
// 1 for an index at or beyond the count.
KEL_STATUS _KelTolvaSetMacAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address);
KEL_STATUS _KelTolvaGetSystemTime(KEL_ADAPTER_HANDLE Handle, uint64_t* Time);
