// Module 3's small services for the diagnostic tests: the IEEE 1588 time stamps and the
// clock increment's trim, the wake-up registers, the FCoE and BCN receive filters, the
// IPsec table's size and use, and the port index.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

KEL_STATUS _KelTolvaGetTxTimestamp(KEL_ADAPTER_HANDLE Handle, uint64_t* Timestamp);
KEL_STATUS _KelTolvaGetRxTimestamp(KEL_ADAPTER_HANDLE Handle, uint64_t* Timestamp);
KEL_STATUS _KelTolvaClearTxTimestamp(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaClearRxTimestamp(KEL_ADAPTER_HANDLE Handle);
// Period 0 counts as 1; Adjustment is signed (an increment that shrinks below 1 stays 1).
KEL_STATUS _KelTolvaAdjustTimeIncrement(KEL_ADAPTER_HANDLE Handle, uint64_t Period, uint64_t Adjustment);
KEL_STATUS _KelTolvaSetWakeUpFilterControl(KEL_ADAPTER_HANDLE Handle, uint32_t Value);
KEL_STATUS _KelTolvaClearWakeUpStatus(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaGetWakeUpStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Status);
KEL_STATUS KelTolvaEnableRxFcoeFiltering(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaSetupBcnFilter(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Filter, uint32_t EtherType,
                                   uint8_t Enable);
uint32_t _KelTolvaGetIpSecSaTableSize(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelTolvaGetIpSecSaCount(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaGetPortIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* PortIndex);
