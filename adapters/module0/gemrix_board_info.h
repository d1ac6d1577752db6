// Module 0's identification LED (on, off and blinking), part-number and overheating slots.
#pragma once

#include <cstdint>

#include "adapters/module0/gemrix_i.h"

KEL_STATUS _KelGemrixSetAdapterLed(KEL_ADAPTER_HANDLE Handle, uint8_t On);
// The part number as text; "N/A" on the parts without a flash to hold it.
KEL_STATUS _KelGemrixReadPartNumberString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Size);
KEL_STATUS _KelGemrixCheckOverheating(KEL_ADAPTER_HANDLE Handle, uint8_t* Overheated);
// Jesko's blinking through its LED operations for Seconds; the LED register comes back.
KEL_STATUS _KelGemrixBlinkAdapterLedJesko(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t IntervalMilliseconds);
// All four LEDs counted through sixteen patterns per period (at least 1.6 s, 100 ms a
// pattern) for Seconds, at least four periods; the LED register comes back.
KEL_STATUS _KelGemrixBlinkAdapterLedEx(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t PeriodMilliseconds);
