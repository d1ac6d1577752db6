// Module 3's flash module table for the generations before the newest: which modules a
// generation has, their pointer words, sizes, offsets and signatures, and the NVM mode
// of the generations whose flash sits behind the firmware.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

constexpr KEL_STATUS KEL_STATUS_TOLVA_POINTERS_CORRUPTED = 0xC86A2038;

// ---- Pemra ----
bool _KelPemraIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
KEL_STATUS _KelPemraGetFlashModulePointerOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* PointerWord);
KEL_STATUS _KelPemraGetFlashModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Offset);
KEL_STATUS _KelPemraGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size);
// The size of a module in a combined image: the option ROM is cut where it would run past
// the image's end (its pointer taken from the image's valid Shadow RAM bank).
KEL_STATUS _KelPemraGetFlashModuleSizeFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                                 uint32_t ImageSize, uint32_t* Size);

// ---- the Penko family ----
bool _KelTolvaIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
bool _KelPenkoEmIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
KEL_STATUS _KelTolvaGetFlashModulePointerOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* PointerWord);
KEL_STATUS _KelTolvaGetFlashModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Offset);
KEL_STATUS _KelTolvaGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size);

// ---- every generation before the newest ----
bool _KelTolvaIsFlashModuleSigned(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
uint32_t _KelPenkoGetNvmMode(KEL_ADAPTER_HANDLE Handle);
