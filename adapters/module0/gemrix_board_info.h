// Module 0's identification LED (on, off and blinking), part-number, thermal, firmware and
// manufacturing slots.
#pragma once

#include <cstdint>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelslotrecords.h"

KEL_STATUS _KelGemrixSetAdapterLed(KEL_ADAPTER_HANDLE Handle, uint8_t On);
// The part number as text; "N/A" on the parts without a flash to hold it.
KEL_STATUS _KelGemrixReadPartNumberString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Size);
KEL_STATUS _KelGemrixCheckOverheating(KEL_ADAPTER_HANDLE Handle, uint8_t* Overheated);
// Jesko's blinking through its LED operations for Seconds; the LED register comes back.
KEL_STATUS _KelGemrixBlinkAdapterLedJesko(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t IntervalMilliseconds);
// All four LEDs counted through sixteen patterns per period (at least 1.6 s, 100 ms a
// pattern) for Seconds, at least four periods; the LED register comes back.
KEL_STATUS _KelGemrixBlinkAdapterLedEx(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t PeriodMilliseconds);
// The LED blinking for Seconds, by the family's blink mode or on and off every
// IntervalMilliseconds; 1 (after the LED register is back) when either is 0.
KEL_STATUS _KelGemrixBlinkAdapterLed(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t IntervalMilliseconds);
// 0 none, 1 and 2 the sensor's states, 3 an armed threshold's alarm, 4 not a copper port.
KEL_STATUS _KelGemrixGetThermalSensorState(KEL_ADAPTER_HANDLE Handle, uint32_t* State);
// The manufacturing fields of MAC codes 63 and above; 0xC86A0003 when they are absent or
// not valid.
KEL_STATUS _KelGemrixGetManufacturingInfo(KEL_ADAPTER_HANDLE Handle, KEL_MANUFACTURING_INFO* Info);
// "DATE:d-m-b REV:x.y" from kavro's NVM, "REV:x.y" from jarko's flash (30 bytes at most).
KEL_STATUS _KelGemrixGetFirmwareVersion(KEL_ADAPTER_HANDLE Handle, char* Version);
KEL_STATUS _KelGemrixGetFirmwareVersionJarko(KEL_ADAPTER_HANDLE Handle, char* Version);
// A new firmware image through the host interface: 1 for an image of a bad size,
// 0xC86A0005 without a host interface to take it, 0xC86A201C when the firmware fails.
KEL_STATUS _KelGemrixLoadFirmwareImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size);
