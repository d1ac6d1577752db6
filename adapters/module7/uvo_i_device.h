// Module 7's small device slots (sideband registers, alternate RAM, wake-up, interrupts,
// LED, serial number, FPGA query, clock-unit support and input names) and the PF and port
// numbers the statistics address registers by.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_slots.h"

UVO_SLOT_TYPE(KelReadSbCyvraRegister) _KelUvoReadSbCyvraRegister;
UVO_SLOT_TYPE(KelWriteSbCyvraRegister) _KelUvoWriteSbCyvraRegister;
UVO_SLOT_TYPE(KelGetAltRamSize) _KelUvoGetAltRamSize;
UVO_SLOT_TYPE(KelReadAltRam32) _KelUvoReadAltRam32;
UVO_SLOT_TYPE(KelWriteAltRam32) _KelUvoWriteAltRam32;
UVO_SLOT_TYPE(KelSetWakeUpFilterControl) _KelUvoSetWakeUpFilterControl;
UVO_SLOT_TYPE(KelClearWakeUpStatus) _KelUvoClearWakeUpStatus;
UVO_SLOT_TYPE(KelGetWakeUpStatus) _KelUvoGetWakeUpStatus;
UVO_SLOT_TYPE(KelEnableInterrupts) _KelUvoEnableInterrupts;
UVO_SLOT_TYPE(KelBlinkAdapterLed) _KelUvoBlinkAdapterLed;
UVO_SLOT_TYPE(KelReadDeviceSerialNumber) _KelUvoReadDeviceSerialNumber;
UVO_SLOT_TYPE(KelIsFpgaPlatform) _KelUvoIsFpgaPlatform;
UVO_SLOT_TYPE(KelIsCguConfigSupported) _KelUvoIsCguConfigSupported;
UVO_SLOT_TYPE(KelGetCguInputName) _KelUvoGetCguInputName;
// The alternate MAC address of this PF (6 bytes); 0x886A205C when none is valid.
KEL_STATUS _KelUvoReadAltRamMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* Address);
uint32_t _KelUvoGetPfNumber(KEL_ADAPTER_HANDLE Handle);
// Bits 0-2 of the PF's port register.
uint32_t _KelUvoGetPfPortNumber(KEL_ADAPTER_HANDLE Handle);
