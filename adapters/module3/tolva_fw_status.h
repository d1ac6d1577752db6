// Module 3's firmware-level state from Pemra on: whether the firmware is valid, the
// thermal sensors' record, raw host-interface commands, and where the native driver's
// flash access starts.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

constexpr KEL_STATUS KEL_STATUS_TOLVA_HOST_INTERFACE_FAILED = 0xC86A1010;

// 0 valid, 1 corrupted.
KEL_STATUS _KelTolvaGetFirmwareStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* FirmwareStatus);
// The hardware layer's 12-byte thermal-sensor record.
KEL_STATUS _KelTolvaReadThermalData(KEL_ADAPTER_HANDLE Handle, void* ThermalData);
KEL_STATUS _KelTolvaSendHostInterfaceCmd(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Length);
KEL_STATUS _KelTolvaGetBaseDriverFlashOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset);
