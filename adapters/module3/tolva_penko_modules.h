// The Penko family's flash modules: their sizes in a combined image, a module found in an
// image by the valid Shadow RAM bank, module reads through the host interface, a module
// written into the free provisioning area and applied by the firmware (the firmware
// switch after a new firmware), module updates at an offset, and the protected image
// write module by module.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

KEL_STATUS _KelPenkoGetFlashModuleSizeFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                                 uint32_t ImageSize, uint32_t* Size);
KEL_STATUS _KelPenkoGetModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, uint32_t Module, void* Image, uint32_t ImageSize,
                                            void** ModuleData, uint32_t* ModuleSize);
KEL_STATUS _KelPenkoReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                                    uint32_t Length);
// The firmware's code for a module in an apply command (0 for none).
uint8_t _KelTolvaGetHostIfModuleCode(uint32_t Module);
KEL_STATUS _KelTolvaHostIfFlashModuleUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
KEL_STATUS _KelPenkoWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data, uint32_t Length);
KEL_STATUS _KelPenkoUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, const uint8_t* Data,
                                      uint32_t Length);
KEL_STATUS _KelPenkoWriteProtectedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelPenkoWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                    KEL_PROGRESS_CALLBACK Progress);

// ---- whole images ----
// The firmware's update behaviour (1 when it cannot be read; 3 lets a lower security
// revision in).
uint32_t _KelPenkoReadUpdateBehavior(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPenkoValidateImageForUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Flags, const uint8_t* Image,
                                           uint32_t Length);
KEL_STATUS _KelPenkoWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                            uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
// Serial-flash modes: the image's Shadow RAM bank with the adapter's own words and its
// checksum, then the generic whole-image write or verification (of a copy: the caller's
// image stays as given).
KEL_STATUS _KelPenkoWriteSerialFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                          KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelPenkoVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Skip, const uint8_t* Image, uint32_t Size,
                                uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress);
