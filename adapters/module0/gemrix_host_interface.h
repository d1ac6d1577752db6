// Module 0's one-byte commands to the manageability firmware through the host interface.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

constexpr KEL_STATUS KEL_STATUS_GEMRIX_HOST_INTERFACE_FAILED = 0xC86A201C;
constexpr uint8_t GEMRIX_HOST_COMMAND_NULL = 0;
constexpr uint8_t GEMRIX_HOST_COMMAND_SELF_TEST = 66;
constexpr uint8_t GEMRIX_HOST_COMMAND_RESET = 47;

// 0, or 0xC86A201C without a host interface or when the firmware refuses the command.
KEL_STATUS _KelGemrixHostInterfaceCommand(KEL_ADAPTER_STRUCTURE* Adapter, uint8_t Command);
// The two's complement of the bytes' 8-bit sum; 0 for no bytes.
uint8_t _KelGemrixHostInterfaceChecksum(const uint8_t* Bytes, uint16_t Length);
KEL_STATUS _KelGemrixHostInterfaceReset(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixPulseHostInterfaceControl(KEL_ADAPTER_STRUCTURE* Adapter);
