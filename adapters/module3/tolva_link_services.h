// Module 3's link services of the generations before the newest: link state and settings,
// link change, media type and module class, PHY types, link capabilities and the
// connection types of the link-mode registers.
#pragma once

#include "kel/src/device_i.h"

KEL_STATUS KelTolvaGetLinkState(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* LinkState);
KEL_STATUS _KelTolvaGetLinkSettings(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* LinkSettings);
bool _KelTolvaHasLinkChanged(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelTolvaGetMediaType(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelTolvaGetSfpType(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaGetSupportedPhyTypes(KEL_ADAPTER_HANDLE Handle, uint64_t* PhyTypes);
KEL_STATUS _KelTolvaGetLinkCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* SpeedDuplex);
KEL_STATUS _KelTolvaGetSupportedConnectionTypes(KEL_ADAPTER_HANDLE Handle, uint32_t* Types, uint32_t* Count);
uint32_t _KelTolvaGetConnectionType(KEL_ADAPTER_HANDLE Handle);
// Writes the link-mode registers (and their stored copies) for a connection type and
// restarts autonegotiation; the list arguments of the slot are the dispatcher's.
KEL_STATUS _KelTolvaSetConnectionType(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint32_t* Entry,
                                      const uint32_t* ListEnd, KEL_ADAPTER_STRUCTURE* Adapter);
// The message of a link found at a speed bit, or null for another value.
const char* _KelTolvaLinkSpeedMessage(uint32_t Speed);
