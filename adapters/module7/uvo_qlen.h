// Firmware versions of module 7's part-0x31 external PHY: its SerDes and SBus controller
// firmware over SBus interrupts, and the PHY firmware register, as a version record and text.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqlen.h"

constexpr uint32_t UVO_QLEN_VERSION_SBUS = 1;
constexpr uint32_t UVO_QLEN_VERSION_SERDES = 2;
constexpr uint32_t UVO_QLEN_VERSION_PHY = 3;

KEL_STATUS _KelUvoQlenGetSerDesVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Firmware, uint16_t* Build);
KEL_STATUS _KelUvoQlenGetSbusVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Firmware, uint16_t* Build);
// Kind 1 SBus, 2 SerDes, 3 the PHY firmware register; 1 for another kind or no record.
KEL_STATUS _KelUvoQlenGetFirmwareVersionEx(KEL_ADAPTER_HANDLE Handle, uint32_t Kind,
                                           KEL_PHY_FIRMWARE_VERSION_EX* Version);
// "FFFF.BBBB" with a build, else "FFFF"; 0xC86A0002 when the text does not fit.
KEL_STATUS _KelUvoQlenGetFirmwareVersionExString(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer,
                                                 uint32_t Size);
