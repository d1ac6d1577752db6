// Module 3's PHY-level services: PHY address, identity, registers, reset and interface
// ownership, the module's I2C bytes, the identification LED and interrupt masking.
#pragma once

#include "kel/src/keltypes.h"

uint32_t _KelTolvaGetPhyAddress(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaSetPhyAddress(KEL_ADAPTER_HANDLE Handle, uint32_t PhyAddress);
KEL_STATUS _KelTolvaGetPhyId(KEL_ADAPTER_HANDLE Handle, uint32_t* PhyId);
KEL_STATUS _KelTolvaReadPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelTolvaReadPhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelTolvaWritePhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelTolvaWritePhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelTolvaResetPhy(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaAcquirePhyInterfaceOwnership(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaReleasePhyInterfaceOwnership(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaGetExternalPhyFirmwareVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Version);
KEL_STATUS _KelTolvaReadI2CByte(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t DeviceAddress, uint8_t* Value);
KEL_STATUS _KelTolvaWriteI2CByte(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t DeviceAddress, uint8_t Value);
KEL_STATUS _KelTolvaReadI2CEeprom8(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value);
KEL_STATUS _KelTolvaWriteI2CEeprom8(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value);
KEL_STATUS _KelTolvaSetAdapterLed(KEL_ADAPTER_HANDLE Handle, uint8_t On);
KEL_STATUS _KelTolvaEnableInterrupts(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaReadI2CCombined(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value,
                                    uint8_t DeviceAddress);
KEL_STATUS _KelTolvaWriteI2CCombined(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t Value,
                                     uint8_t DeviceAddress);
// One analog register of the page selected now (1 for a bad handle or no out-pointer).
KEL_STATUS _KelTolvaReadAnalogRegister8(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint8_t* Value);
KEL_STATUS _KelTolvaWriteAnalogRegister8(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint8_t Value);
// Analog registers of a page (pages 0-14; pavek has one and ignores the page).
KEL_STATUS _KelTolvaReadPagedRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register, uint8_t* Value);
KEL_STATUS _KelTolvaWritePagedRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register, uint8_t Value);
bool _KelTolvaIsPhyResetBlocked(KEL_ADAPTER_HANDLE Handle);
// Toggles the identification LED every interval for the seconds given, then turns it off
// and gives the LED registers back.
KEL_STATUS _KelTolvaBlinkAdapterLed(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t IntervalMilliseconds);
KEL_STATUS _KelTolvaSetInterruptThrottleRate(KEL_ADAPTER_HANDLE Handle, uint32_t Vector, uint32_t Interval);
// The station address of receive address 0; the layer's status as it is.
KEL_STATUS _KelTolvaReadAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* Address);
