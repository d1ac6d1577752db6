// Module 0's Energy Efficient Ethernet slots: the numbered parameters in the EEE control
// and set-up registers, their defaults, EEE on or off through the family's set-up, and
// the PHY's EEE advertisement.
#pragma once

#include <cstdint>

#include "adapters/module0/gemrix_i.h"

KEL_STATUS _KelGemrixSetEeeParameter(KEL_ADAPTER_HANDLE Handle, uint32_t Number, uint32_t Value);
KEL_STATUS _KelGemrixGetEeeParameter(KEL_ADAPTER_HANDLE Handle, uint32_t Number, uint32_t* Value);
KEL_STATUS _KelGemrixSetEeeDefaults(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixEnableEee(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelGemrixIsEeeAdvertised(KEL_ADAPTER_HANDLE Handle, bool* Advertised);
