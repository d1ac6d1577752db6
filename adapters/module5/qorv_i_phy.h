// Module 5's external-PHY helpers shared by its loopback, PHY-register and external-PHY
// slots: the firmware's PHY debug mode, the PHY address of a port, the repeated-read
// PHY register access, and the loopback helpers the link reset calls.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

constexpr KEL_STATUS KEL_STATUS_QORV_PHY_ACCESS_FAILED = 0xC86A2007;
constexpr KEL_STATUS KEL_STATUS_QORV_SIDEBAND_FAILED = 0xC86A4012;

KEL_STATUS _KelQorvSetPhyDebugMode(KEL_ADAPTER_HANDLE Handle, bool Enable, bool Full);
// 1 when the port or index is above 3 or Address is null.
KEL_STATUS _KelQorvGetExternalPhyAddress(KEL_ADAPTER_HANDLE Handle, uint8_t Port, uint8_t Index, uint32_t* Address);
KEL_STATUS _KelQorvReadPhyRegisterSafe16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register,
                                           uint16_t* Value);
KEL_STATUS _KelQorvReadExternalPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register,
                                           uint16_t* Value);
KEL_STATUS _KelQorvWriteExternalPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register,
                                            uint16_t Value);

// The loopback file's register method, switch loopback and external-PHY loopback checks.
bool _KelQorvSetLoopbackModeMac(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelQorvSetLoopbackOnSwitch(KEL_ADAPTER_HANDLE Handle, uint32_t Mode, bool Enable);
bool _KelQorvSetFpgaLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode);
bool _KelQorvIsExternalLoopbackAmvkEnabled(KEL_ADAPTER_HANDLE Handle);
bool _KelQorvIsPhyLoopbackAmvkEnabled(KEL_ADAPTER_HANDLE Handle);
bool _KelQorvEnableExternalLoopbackAmvk(KEL_ADAPTER_HANDLE Handle);
bool _KelQorvEnablePhyLoopbackAmvk(KEL_ADAPTER_HANDLE Handle);
bool _KelQorvDisableExternalLoopbackAmvk(KEL_ADAPTER_HANDLE Handle);
bool _KelQorvDisablePhyLoopbackAmvk(KEL_ADAPTER_HANDLE Handle);

// Words and bytes behind an I2C port through its command register (the I2C file).
KEL_STATUS _KelQorvReadI2CWordByMdioPort(KEL_ADAPTER_HANDLE Handle, uint8_t Register, uint8_t Device, uint8_t Port,
                                         uint16_t* Word);
KEL_STATUS _KelQorvWriteI2CWordByMdioPort(KEL_ADAPTER_HANDLE Handle, uint8_t Register, uint8_t Device, uint8_t Port,
                                          uint16_t Word);
KEL_STATUS _KelQorvWriteI2CByteByMdioPort(KEL_ADAPTER_HANDLE Handle, uint8_t Register, uint8_t Device, uint8_t Port,
                                          uint8_t Byte);
