// Firmware versions of module 7's part-0x31 external PHY: its SerDes and SBus controller
// firmware over SBus interrupts, and the PHY firmware register, as a version record and text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqlen.h"

constexpr uint32_t UVO_QLEN_VERSION_SBUS = 1;
constexpr uint32_t UVO_QLEN_VERSION_SERDES = 2;
constexpr uint32_t UVO_QLEN_VERSION_PHY = 3;

// Module 7 has no path to the PHY's SBus yet: its access answers 0xC86A0003.
extern const KEL_SBUS_ACCESS UVO_QLEN_SBUS_ACCESS;

KEL_STATUS _KelUvoQlenGetSerDesVersion(const KEL_SBUS_ACCESS& Access, KEL_ADAPTER_HANDLE Handle,
                                       uint16_t* Firmware, uint16_t* Build);
KEL_STATUS _KelUvoQlenGetSbusVersion(const KEL_SBUS_ACCESS& Access, KEL_ADAPTER_HANDLE Handle, uint16_t* Firmware,
                                     uint16_t* Build);
// Kind 1 SBus, 2 SerDes, 3 the PHY firmware register; 1 for another kind or no record.
KEL_STATUS _KelUvoQlenGetFirmwareVersionEx(const KEL_SBUS_ACCESS& Access, KEL_ADAPTER_HANDLE Handle, uint32_t Kind,
                                           KEL_PHY_FIRMWARE_VERSION_EX* Version);
// "FFFF.BBBB" with a build, else "FFFF"; 0xC86A0002 when the text does not fit.
KEL_STATUS _KelUvoQlenGetFirmwareVersionExString(const KEL_SBUS_ACCESS& Access, KEL_ADAPTER_HANDLE Handle,
                                                 uint32_t Kind, char* Buffer, size_t Size);
