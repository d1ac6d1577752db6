// Module 3's offload modes: the switch that sets up each feature whose mode bit changes,
// and the feature set-ups themselves (checksum and CRC insertion, receive coalescing,
// tuple and flow-steering filters, RSS, time stamping, tag insertion).
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_vask.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

KEL_STATUS _KelTolvaSetOffloadMode(KEL_ADAPTER_HANDLE Handle, uint32_t Modes, uint32_t Capabilities);

KEL_STATUS _KelTolvaEnableTxCrc(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaEnableTxCrcAndPad(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaEnableFcoeTxCrc(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaSetRscOffload(KEL_ADAPTER_HANDLE Handle, bool Enable);

KEL_STATUS _KelTolvaSetupTupleFilters(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaClearTupleFilter(KEL_ADAPTER_HANDLE Handle, uint32_t Index);
KEL_STATUS _KelTolvaInitializeTupleFilterDefaults(KEL_ADAPTER_HANDLE Handle);
// The flow-steering filters from the stored configuration, signature or perfect.
KEL_STATUS _KelTolvaSetupCorvantaFilters(KEL_ADAPTER_HANDLE Handle, bool Enable);
// Removes filter Index by the hash of its input (its bucket taken over no field).
KEL_STATUS _KelTolvaRemoveCorvantaFilter(KEL_ADAPTER_HANDLE Handle, tolva_vask_input* Input, uint32_t Index,
                                         bool Perfect);
KEL_STATUS _KelTolvaSetupRss(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaFillRssRedirectionTable(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaSetupTimeSync(KEL_ADAPTER_HANDLE Handle, bool LoadDefaults, bool Enable);
KEL_STATUS _KelTolvaInitializeTimeSyncDefaults(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaSetTimeIncrement(KEL_ADAPTER_HANDLE Handle, uint64_t Value, int32_t Exponent);
KEL_STATUS _KelTolvaSetSystemTime(KEL_ADAPTER_HANDLE Handle, uint64_t Time);
KEL_STATUS _KelTolvaAdjustSystemTime(KEL_ADAPTER_HANDLE Handle, int64_t Delta);
KEL_STATUS _KelTolvaSetupTagInsertion(KEL_ADAPTER_HANDLE Handle, bool Enable);

// At adapter initialisation: the defaults of link encryption, the IPsec associations, the
// tuple filters and the time-sync clock.
KEL_STATUS _KelTolvaInitializeOffloadDefaults(KEL_ADAPTER_HANDLE Handle);
