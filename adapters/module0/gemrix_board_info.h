// Module 0's identification LED, part-number and overheating slots.
#pragma once

#include <cstdint>

#include "adapters/module0/gemrix_i.h"

KEL_STATUS _KelGemrixSetAdapterLed(KEL_ADAPTER_HANDLE Handle, uint8_t On);
// The part number as text; "N/A" on the parts without a flash to hold it.
KEL_STATUS _KelGemrixReadPartNumberString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Size);
KEL_STATUS _KelGemrixCheckOverheating(KEL_ADAPTER_HANDLE Handle, uint8_t* Overheated);
