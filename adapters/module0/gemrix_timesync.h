// Module 0's time synchronisation (MAC codes 31, 52, 64 and 66 and above): the system time,
// the transmit and receive stamp latches, time and increment adjustment, the clock set-up
// and the enable routine the offload switch runs.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

constexpr KEL_STATUS KEL_STATUS_GEMRIX_NO_TIMESTAMP = 0xC86A2030;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_TIMESTAMP_MISSING = 0xC86A202F;

KEL_STATUS _KelGemrixGetSystemTime(KEL_ADAPTER_HANDLE Handle, uint64_t* Time);
KEL_STATUS _KelGemrixGetTxTimestamp(KEL_ADAPTER_HANDLE Handle, uint64_t* Timestamp);
KEL_STATUS _KelGemrixGetRxTimestamp(KEL_ADAPTER_HANDLE Handle, uint64_t* Timestamp);
KEL_STATUS _KelGemrixClearTxTimestamp(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixClearRxTimestamp(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixGetRxTimestampSequenceId(KEL_ADAPTER_HANDLE Handle, uint16_t* SequenceId);
// Whether the last PTP frame was stamped both ways: 0, or 0xC86A202F.
KEL_STATUS _KelGemrixCheckTimestamps(KEL_ADAPTER_HANDLE Handle);
// Keeps target time 0 on the next period boundary that fits the SDP 0 level, so the pin
// toggles as a square wave; 1 when no clock period is stored.
KEL_STATUS _KelGemrixPrintTimesyncState(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixAdjustSystemTime(KEL_ADAPTER_HANDLE Handle, int64_t Nanoseconds);
KEL_STATUS _KelGemrixAdjustSystemTimeJarko(KEL_ADAPTER_HANDLE Handle, int64_t Nanoseconds);
// The increment grows by Delta / Period (Delta is signed).
KEL_STATUS _KelGemrixAdjustTimeIncrement(KEL_ADAPTER_HANDLE Handle, uint64_t Period, uint64_t Delta);
KEL_STATUS _KelGemrixAdjustTimeIncrementFetru(KEL_ADAPTER_HANDLE Handle, uint64_t Period, uint64_t Delta);
KEL_STATUS _KelGemrixSetTimesyncClock(KEL_ADAPTER_HANDLE Handle, uint64_t Value, int32_t Exponent);
KEL_STATUS _KelGemrixSetTimesyncClockFetru(KEL_ADAPTER_HANDLE Handle, uint64_t Value, int32_t Exponent);
void _KelGemrixInitSdpDefaults(KEL_ADAPTER_HANDLE Handle);
// 0xC86A2026 for MAC codes without the unit.
KEL_STATUS _KelGemrixSetupTimesync(KEL_ADAPTER_HANDLE Handle, bool ResetDefaults, bool Enable);
