// Module 3's flash through the firmware's host interface (the generations whose firmware
// owns the flash): the flash identity, reads and writes in 1 KB commands with the flash
// ownership they need, small reads and writes, region erase and region write, the whole
// flash read (the top the host interface cannot reach by bit-bang), the slots these
// generations take by NVM mode, and the firmware services beside them (PHY
// re-initialisation, firmware version and recovery mode, Pemra's verify start).
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

constexpr KEL_STATUS KEL_STATUS_TOLVA_HOST_INTERFACE = 0xC86A1010;

KEL_STATUS _KelTolvaGetSecuredFlashId(KEL_ADAPTER_STRUCTURE* Adapter);
// Length a multiple of 4, inside the flash; Scale 1..100 shares the progress.
KEL_STATUS _KelTolvaHostIfReadFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length, uint8_t* Buffer,
                                        KEL_PROGRESS_CALLBACK Progress, uint32_t Scale);
KEL_STATUS _KelTolvaHostIfWriteFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length,
                                         const uint8_t* Data, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelTolvaHostIfReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelTolvaHostIfReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelTolvaHostIfReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelTolvaHostIfWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
KEL_STATUS _KelTolvaHostIfWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelTolvaHostIfWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
KEL_STATUS _KelTolvaHostIfEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Size);
KEL_STATUS _KelTolvaHostIfWriteFlashRegion(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length,
                                           uint32_t Offset, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelPenkoReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                   KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelTolvaHostIfReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                         KEL_PROGRESS_CALLBACK Progress);
// The bytes of the flash the host interface reaches: 64 KB shifted by the size code, less
// the top 256 KB unless the whole part is reachable; never below 0.
uint32_t _KelPenkoHostReachableSize(KEL_ADAPTER_HANDLE Handle);
void _KelTolvaAssignFlashFunctions(KEL_ADAPTER_STRUCTURE* Adapter);

KEL_STATUS _KelTolvaReinitializePhy(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPenkoGetFirmwareVersion(KEL_ADAPTER_HANDLE Handle, char* Version);
KEL_STATUS _KelPenkoGetFirmwareRecoveryMode(KEL_ADAPTER_HANDLE Handle, uint32_t* RecoveryMode);
KEL_STATUS _KelPemraGetVerifyStartOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* StartOffset);
