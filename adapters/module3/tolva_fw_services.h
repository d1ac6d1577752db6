// Firmware services of module 3's older generations: Pemra's firmware version from the
// flash, the Penko generation's opt-in query and minimal security revision update over the
// host interface, the part number and PBA number, and the over-temperature checks.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

// "DATE:%d-%d-%d REV:%d.%d" from the firmware module's version block (64-byte text).
KEL_STATUS _KelPemraGetFirmwareVersion(KEL_ADAPTER_HANDLE Handle, char* Version);
bool _KelPenkoIsOptInSupported(KEL_ADAPTER_HANDLE Handle);
// Only the three signed modules 7, 9 and 21 together (mask 0x200280) are accepted.
KEL_STATUS _KelPenkoUpdateMinimalSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Modules);
KEL_STATUS _KelTolvaReadPartNumberString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Size);
KEL_STATUS _KelTolvaReadPbaNumber(KEL_ADAPTER_HANDLE Handle, uint32_t* Number);
KEL_STATUS _KelTolvaCheckOverheating(KEL_ADAPTER_HANDLE Handle, uint8_t* Overheated);
// The external 10GBASE-T PHY's alarm: MMD 30 register 0xCC00 bit 14.
KEL_STATUS _KelPenkoEmTCheckOverheating(KEL_ADAPTER_HANDLE Handle, uint8_t* Overheated);
