// The newest module-3 model's flash layout: module table, banks in the flash and in an
// image, a module of a combined image, flash-size discovery and the mapping step.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

bool _KelPesvoIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
KEL_STATUS _KelPesvoGetFlashModulePointerOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Word);
KEL_STATUS _KelPesvoGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Bytes);
KEL_STATUS _KelPesvoGetFlashModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Offset);
KEL_STATUS _KelPesvoGetShadowRamValidBankOffsetFromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image,
                                                         uint32_t ImageBytes, uint32_t* Offset);
KEL_STATUS _KelPesvoGetFlashModuleSizeFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                                 uint32_t ImageBytes, uint32_t* Bytes);
KEL_STATUS _KelPesvoGetFlashModuleOffsetFromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageBytes,
                                                  uint32_t Module, uint32_t* Offset);
KEL_STATUS _KelPesvoGetModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, uint32_t Module, void* Image,
                                            uint32_t ImageBytes, void** Address, uint32_t* Size);
KEL_STATUS _KelPesvoDiscoverFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Bytes);
// The newest model's branch of the mapping step: its flash is found through the firmware,
// or, failing that, through the window BAR 0 exposes.
KEL_STATUS _KelPesvoMapAndIdFlash(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelPesvoAssignFlashFunctions(KEL_ADAPTER_STRUCTURE* Adapter);
