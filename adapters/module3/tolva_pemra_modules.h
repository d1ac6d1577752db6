// Pemra's flash modules: a module found in a combined image, module reads through the
// flash window, a module written into its area (the option ROM and the PHY firmware in
// their own, every other module in the free provisioning area, made current by swapping
// the two pointer words in the Shadow RAM), updates at an offset, and the combined image
// written module by module with its Shadow RAM part.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

KEL_STATUS _KelPemraGetModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, uint32_t Module, void* Image, uint32_t ImageSize,
                                            void** ModuleData, uint32_t* ModuleSize);
KEL_STATUS _KelPemraReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                                    uint32_t Length);
KEL_STATUS _KelPemraWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data, uint32_t Length);
KEL_STATUS _KelPemraUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, const uint8_t* Data,
                                      uint32_t Length);
// Flags bit 2 leaves the option ROM out.
KEL_STATUS _KelPemraWriteProtectedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
// Flags bit 1 replaces the adapter's own EEPROM words, bit 2 leaves the option ROM out.
KEL_STATUS _KelPemraWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                            uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
