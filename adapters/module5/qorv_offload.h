// Module 5's offloads, receive-side scaling, FCoE filtering, UDP tunnels and the
// time-synchronisation registers: the slot implementations and the steps the offload-mode
// slot switches.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_slots.h"
#include "kel/src/keltypes.h"

// The offload mode's MAC-configuration failure.
constexpr KEL_STATUS KEL_STATUS_QORV_MAC_CONFIG_FAILED = 0xC86A2026;
constexpr KEL_STATUS KEL_STATUS_QORV_NO_TIMESTAMP = 0xC86A2030;

// RSS on (key, table, hash enables, receive queue 0 spread over eight queues) or off.
KEL_STATUS _KelQorvSetupRss(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelQorvSetupRssRegisters(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvSetupRssAq(KEL_ADAPTER_HANDLE Handle);
// Time-sync offload on or off (off clears both timestamps), the default clock record
// first when asked; 0.
KEL_STATUS _KelQorvSetupTimesyncOffload(KEL_ADAPTER_HANDLE Handle, bool DefaultSdp, bool Enable);
// The adapter's clock record with the default base period {1600, 1}: the nominal increment.
KEL_STATUS _KelQorvSetDefaultSdpConfiguration(KEL_ADAPTER_HANDLE Handle);
// The default test setting and clock record for the offload capabilities that have them.
KEL_STATUS _KelQorvInitializeOffloadDefaults(KEL_ADAPTER_HANDLE Handle);

QORV_SLOT_TYPE(KelSetOffloadMode) _KelQorvSetOffloadMode;
QORV_SLOT_TYPE(KelGetRssHwSpecs) _KelQorvGetRssHwSpecs;
QORV_SLOT_TYPE(KelSetupRss) _KelQorvSetupRssSlot;
QORV_SLOT_TYPE(KelGetRssRedirectionEntry) _KelQorvGetRssRedirectionEntry;
QORV_SLOT_TYPE(KelEnableRxFcoeFiltering) _KelQorvEnableRxFcoeFiltering;
QORV_SLOT_TYPE(KelUpdatePacketContextInfo) _KelQorvUpdatePacketContextInfo;
QORV_SLOT_TYPE(KelAddUdpTunnel) _KelQorvAddUdpTunnel;
QORV_SLOT_TYPE(KelDelUdpTunnel) _KelQorvDelUdpTunnel;

QORV_SLOT_TYPE(KelGetSystemTime) _KelQorvGetSystemTime;
QORV_SLOT_TYPE(KelGetTxTimestamp) _KelQorvGetTxTimestamp;
QORV_SLOT_TYPE(KelGetRxTimestamp) _KelQorvGetRxTimestamp;
QORV_SLOT_TYPE(KelClearTxTimestamp) _KelQorvClearTxTimestamp;
QORV_SLOT_TYPE(KelClearRxTimestamp) _KelQorvClearRxTimestamp;
QORV_SLOT_TYPE(KelAdjustSystemTime) _KelQorvAdjustSystemTime;
QORV_SLOT_TYPE(KelAdjustTimeIncrement) _KelQorvAdjustTimeIncrement;
QORV_SLOT_TYPE(KelAdjustSdpPeriod) _KelQorvSetTimeIncrementFromFrequency;
