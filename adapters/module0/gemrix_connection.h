// Module 0's MAC-to-PHY connection types (the femar family and later parts): the link
// mode of the extended control register as a registered connection type, switching it,
// and the list a part offers; and the SFP module byte write.
#pragma once

#include <cstdint>

#include "adapters/module0/gemrix_i.h"

uint32_t _KelGemrixGetConnectionType(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixSetConnectionType(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint32_t* Entry,
                                       const uint32_t* ListEnd, KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelGemrixGetSupportedConnectionTypes(KEL_ADAPTER_HANDLE Handle, uint32_t* Types, uint32_t* Count);
KEL_STATUS _KelGemrixWriteI2CEeprom8(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value);
