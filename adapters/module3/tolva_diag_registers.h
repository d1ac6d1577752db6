// Module 3's one-register answers for the diagnostic tests: the receive control word, the
// time stamps' check and sequence id, the VF count, the FCoE mode and the receive pattern
// filter registers.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

KEL_STATUS _KelTolvaSetRxControlWord(KEL_ADAPTER_HANDLE Handle, uint32_t Value);
KEL_STATUS _KelTolvaCheckTimestamps(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaGetRxTimestampSequenceId(KEL_ADAPTER_HANDLE Handle, uint16_t* SequenceId);
uint32_t _KelTolvaGetNumOfSupportedVfs(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaSetFcoeLegacyMode(KEL_ADAPTER_HANDLE Handle, uint8_t Legacy);
KEL_STATUS _KelTolvaGetRxFilterRegisters(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t* First, uint32_t* Second,
                                         uint32_t* Code, uint32_t* Extra, uint32_t* ExtraCode);
KEL_STATUS _KelTolvaSetRxFilterRegisters(KEL_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Second);
