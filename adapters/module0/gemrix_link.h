// Module 0's link slots: link state and the loopback mode in force, link reset, stored
// settings, flow-control pause time, link capabilities, the link-change cause, SFP type and module bytes.
#pragma once

#include <cstdint>

#include "adapters/module0/gemrix_i.h"

KEL_STATUS _KelGemrixGetLinkState(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* State);
// The loopback mode the port is in (MediaHint: the caller's media type); answers 0.
KEL_STATUS _KelGemrixGetLoopbackMode(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t* Mode, uint32_t MediaHint);
KEL_STATUS _KelGemrixResetLink(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* Settings, void* LinkState);
KEL_STATUS _KelGemrixGetLinkSettings(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* Settings);
// The flow-control pause time: the register's, and the one the next link set-up writes.
KEL_STATUS _KelGemrixGetFlowControlPauseTime(KEL_ADAPTER_HANDLE Handle, uint32_t* PauseTime);
KEL_STATUS _KelGemrixSetFlowControlPauseTime(KEL_ADAPTER_HANDLE Handle, uint32_t PauseTime);
KEL_STATUS _KelGemrixGetLinkCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* SpeedDuplex);
bool _KelGemrixHasLinkChanged(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelGemrixGetSfpType(KEL_ADAPTER_HANDLE Handle);
bool _KelGemrixIsSfpModulePlugged(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixReadI2CEeprom8(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value);
