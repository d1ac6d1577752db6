// Module 3's flash access for the generations before the newest: the bit-banged SPI lines
// on FLA with their grant, the flash write enable in EEC, the MAC's own erases through
// FLA and FLOP, flash ownership, the usable flash size, and the mapping and
// identification of the flash with the flash size, ID, information and address slots.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

constexpr KEL_STATUS KEL_STATUS_TOLVA_FLASH_WRITE_FAILED = 0xC86A2051;

// ---- the bit-bang interface and its grant ----
void _KelTolvaInitBitBangFlashInterface(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelTolvaAcquireFlashGrant(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelTolvaReleaseFlashGrant(KEL_ADAPTER_STRUCTURE* Adapter);

// ---- write enable, opcodes, the MAC's erases ----
KEL_STATUS _KelTolvaEnableFlashWrites(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaDisableFlashWrites(KEL_ADAPTER_HANDLE Handle);
void _KelTolvaSetFlashOpcodes(KEL_ADAPTER_STRUCTURE* Adapter);
// Sector is the 4 KB sector's index, or KEL_TOLVA_ERASE_DEVICE for the whole part.
constexpr uint32_t KEL_TOLVA_ERASE_DEVICE = 0xFFFFFFFF;
KEL_STATUS _KelTolvaEraseFlashByFla(KEL_ADAPTER_HANDLE Handle, uint32_t Sector);
KEL_STATUS _KelPemraEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length);
KEL_STATUS _KelPemraEraseFlashImage(KEL_ADAPTER_HANDLE Handle);

// ---- ownership ----
KEL_STATUS _KelPavilAcquireFlashOwnership(KEL_ADAPTER_HANDLE Handle, bool Write);
KEL_STATUS _KelPavilReleaseFlashOwnership(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaAcquireFlashOwnership(KEL_ADAPTER_HANDLE Handle, bool Write);
KEL_STATUS _KelTolvaReleaseFlashOwnership(KEL_ADAPTER_HANDLE Handle);

// ---- sizes, identification and the information slots ----
uint32_t _KelTolvaGetEepromFlashSize(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaMapAndIdFlash(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelTolvaGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
KEL_STATUS _KelTolvaGetFlashId(KEL_ADAPTER_HANDLE Handle, uint16_t* FlashId);
KEL_STATUS _KelTolvaGetFlashInformation(KEL_ADAPTER_HANDLE Handle, KEL_FLASH_INFO* Info);
KEL_STATUS _KelTolvaGetFlashAddress(KEL_ADAPTER_HANDLE Handle, void** Mapped, uint64_t* Physical);
