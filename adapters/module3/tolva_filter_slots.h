// The filler rows of module 3's receive filters and their services: offload modes, RSS,
// filter counts, receive addresses, statistics, the BCN filter, the port index and the
// small services for every generation; the time-sync clock and stamps, wake-up, FCoE
// filter and IPsec table from the second generation on.
#pragma once

#include "adapters/module3/tolva_diag_services.h"
#include "adapters/module3/tolva_offload.h"
#include "adapters/module3/tolva_rss_services.h"
#include "adapters/module3/tolva_small_slots.h"
#include "adapters/module3/tolva_statistics.h"
#include "kel/src/kelslotinstall.h"

inline constexpr KEL_SLOT_ROW TOLVA_FILTER_ALL_CODES[] = {
    KEL_SLOT_ROW_OF(KelSetOffloadMode, _KelTolvaSetOffloadMode),
    KEL_SLOT_ROW_OF(KelGetRssHwSpecs, _KelTolvaGetRssHwSpecs),
    KEL_SLOT_ROW_OF(KelSetupRss, _KelTolvaSetupRss),
    KEL_SLOT_ROW_OF(KelGetRssRedirectionEntry, _KelTolvaGetRssRedirectionEntry),
    KEL_SLOT_ROW_OF(KelGetFilterCount, _KelTolvaGetFilterCount),
    KEL_SLOT_ROW_OF(KelGetReceiveAddressCount, _KelTolvaGetReceiveAddressCount),
    KEL_SLOT_ROW_OF(KelGetStatistics, _KelTolvaGetStatistics),
    KEL_SLOT_ROW_OF(KelClearStatistics, _KelTolvaClearStatistics),
    KEL_SLOT_ROW_OF(KelSetupBcnFilter, _KelTolvaSetupBcnFilter),
    KEL_SLOT_ROW_OF(KelGetPortIndex, _KelTolvaGetPortIndex),
    KEL_SLOT_ROW_OF(KelGetLinkOption, _KelTolvaGetFlowControlTimerValue),
    KEL_SLOT_ROW_OF(KelSetLinkOption, _KelTolvaSetFlowControlTimerValue),
    KEL_SLOT_ROW_OF(KelGetClockCapability, _KelTolvaGetChipFuseInfo),
    KEL_SLOT_ROW_OF(KelGetInterruptCauseMask, _KelTolvaGetMsixVectorMask),
    KEL_SLOT_ROW_OF(KelUpdatePacketContextInfo, _KelTolvaUpdatePacketContextInfo),
    KEL_SLOT_ROW_OF(KelIsListedShadowRamWord, _KelTolvaIsSpecialEepromWord),
    KEL_SLOT_ROW_OF(KelSetDcbMode, _KelTolvaSetDcbMode),
};
// The station address by index, except on the newest model's blank flash (its own).
inline constexpr KEL_SLOT_ROW TOLVA_FILTER_SET_MAC_ADDRESS[] = {
    KEL_SLOT_ROW_OF(KelSetMacAddress, _KelTolvaSetMacAddress),
};
// The first model above revision 0 keeps its statistics in its own layout.
inline constexpr KEL_SLOT_ROW TOLVA_FILTER_PAVEK_STATISTICS[] = {
    KEL_SLOT_ROW_OF(KelGetStatistics, _KelPavekGetStatistics),
};
// The first generation keeps its fuse word elsewhere, in the older layout, and has its
// own DCB set-up.
inline constexpr KEL_SLOT_ROW TOLVA_FILTER_PAVEK[] = {
    KEL_SLOT_ROW_OF(KelGetClockCapability, _KelPavekGetChipFuseInfo),
    KEL_SLOT_ROW_OF(KelSetDcbMode, _KelPavekSetDcbMode),
};
inline constexpr KEL_SLOT_ROW TOLVA_FILTER_FROM_PAVIL[] = {
    KEL_SLOT_ROW_OF(KelGetSystemTime, _KelTolvaGetSystemTime),
    KEL_SLOT_ROW_OF(KelAdjustSystemTime, _KelTolvaAdjustSystemTime),
    KEL_SLOT_ROW_OF(KelGetTxTimestamp, _KelTolvaGetTxTimestamp),
    KEL_SLOT_ROW_OF(KelGetRxTimestamp, _KelTolvaGetRxTimestamp),
    KEL_SLOT_ROW_OF(KelClearTxTimestamp, _KelTolvaClearTxTimestamp),
    KEL_SLOT_ROW_OF(KelClearRxTimestamp, _KelTolvaClearRxTimestamp),
    KEL_SLOT_ROW_OF(KelAdjustTimeIncrement, _KelTolvaAdjustTimeIncrement),
    KEL_SLOT_ROW_OF(KelSetWakeUpFilterControl, _KelTolvaSetWakeUpFilterControl),
    KEL_SLOT_ROW_OF(KelClearWakeUpStatus, _KelTolvaClearWakeUpStatus),
    KEL_SLOT_ROW_OF(KelGetWakeUpStatus, _KelTolvaGetWakeUpStatus),
    KEL_SLOT_ROW_OF(KelEnableRxFcoeFiltering, KelTolvaEnableRxFcoeFiltering),
    KEL_SLOT_ROW_OF(KelGetIpSecSaTableSize, _KelTolvaGetIpSecSaTableSize),
    KEL_SLOT_ROW_OF(KelGetIpSecSaCount, _KelTolvaGetIpSecSaCount),
};
