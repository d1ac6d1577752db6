// The flash modules of jarko (MAC code 70) and jesko (72): where the Shadow RAM points to
// each module on the device and in an image, their reads, the raw image write, erase and
// verify, flash ownership, the module and image updates through the free area with the
// firmware's authentication, and the overrides that install these flash slots.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

constexpr KEL_STATUS KEL_STATUS_GEMRIX_POINTERS_CORRUPTED = 0xC86A2038;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_IMAGE_AUTHENTICATION_FAILED = 0xC86A2039;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_PREVIOUS_UPDATE_FAILED = 0xC86A203A;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_AUTHENTICATION_TIMEOUT = 0xC86A203B;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_MODULE_UPDATE_FAILED = 0xC86A2FFF;

// Module numbers of the public flash-module operations.
constexpr uint32_t GEMRIX_MODULE_SHADOW_RAM = 0;
constexpr uint32_t GEMRIX_MODULE_OPTION_ROM = 7;
constexpr uint32_t GEMRIX_MODULE_FIRMWARE = 21;
constexpr uint32_t GEMRIX_MODULE_FREE_AREA = 30;
constexpr uint32_t GEMRIX_MODULE_SECURED = 37;

// Shadow RAM words of the module layout.
constexpr uint16_t GEMRIX_WORD_FIRMWARE_POINTER = 0x10;
constexpr uint16_t GEMRIX_WORD_FREE_AREA_POINTER = 0x40;
constexpr uint16_t GEMRIX_WORD_FREE_AREA_SIZE = 0x41;
constexpr uint16_t GEMRIX_WORD_LAYOUT_MARKER = 0x4A;  // jesko: its secured-module pointer too
constexpr uint16_t GEMRIX_WORD_SECURED_POINTER = 0x7F0;

// A pointer word: bit 15 set counts 4 KB blocks in bits 14:0, clear it is the offset.
constexpr uint32_t _KelGemrixPointerToOffset(uint16_t Pointer)
{
    return (Pointer & 0x8000) != 0 ? uint32_t{Pointer & 0x7FFFu} * 0x1000 : Pointer;
}
constexpr uint16_t _KelGemrixOffsetToPointer(uint32_t Offset) { return static_cast<uint16_t>((Offset >> 12) | 0x8000); }
constexpr bool _KelGemrixIsEmptyPointer(uint16_t Word) { return Word == 0x0000 || Word == 0xFFFF; }

// ---- positions (both parts: the MAC code chooses the layout) ----
bool _KelJarkoIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
bool _KelJeskoIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
bool _KelJarkoIsFlashModuleSigned(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
KEL_STATUS _KelGemrixGetFlashModulePointerOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Word);
KEL_STATUS _KelJeskoGetFlashModulePointerLocation(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint16_t* Word);
KEL_STATUS _KelJarkoGetFlashModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Offset);
KEL_STATUS _KelJeskoGetFlashModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Offset);
KEL_STATUS _KelJarkoGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size);
KEL_STATUS _KelJeskoGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size);
KEL_STATUS _KelJarkoGetFlashModuleSizeFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                                 uint32_t ImageSize, uint32_t* Size);
KEL_STATUS _KelJeskoGetFlashModuleSizeFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                                 uint32_t ImageSize, uint32_t* Size);
KEL_STATUS _KelJarkoGetModuleOffsetFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                              uint32_t ImageSize, uint32_t* Offset);
KEL_STATUS _KelJeskoGetModuleOffsetFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                              uint32_t ImageSize, uint32_t* Offset);

// ---- flash access ----
// Count bytes from Offset through the flash dword and byte slots; 0xC86A2052 on a failed read.
KEL_STATUS _KelGemrixReadFlashBytes(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Buffer, uint32_t Count);
KEL_STATUS _KelJarkoReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                                    uint32_t Count);
KEL_STATUS _KelJeskoReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                                    uint32_t Count);
KEL_STATUS _KelJarkoEraseFlashmage(KEL_ADAPTER_HANDLE Handle);
// Flags bit 0: the flash is erased already; bit 1: the image's MAC address may be taken.
KEL_STATUS _KelJarkoWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length, uint32_t Flags,
                                    KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelJarkoAcquireFlashOwnership(KEL_ADAPTER_HANDLE Handle, bool Write);
KEL_STATUS _KelJarkoReleaseFlashOwnership(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelJarkoVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Reserved, const uint8_t* Image, uint32_t Length,
                                uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelJeskoVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Reserved, const uint8_t* Image, uint32_t Length,
                                uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress);

// ---- region writes that keep the first 8 KB and the firmware module ----
KEL_STATUS _KelJarkoWriteFlashRegion(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, uint32_t Offset,
                                     KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelJeskoWriteFlashRegion(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, uint32_t Offset,
                                     KEL_PROGRESS_CALLBACK Progress);

// ---- updates ----
KEL_STATUS _KelJarkoGetModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, uint32_t Module, void* Image,
                                            uint32_t ImageSize, void** ModuleData, uint32_t* ModuleSize);
KEL_STATUS _KelJeskoGetModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, uint32_t Module, void* Image,
                                            uint32_t ImageSize, void** ModuleData, uint32_t* ModuleSize);
// Length in/out: the bytes to write.
KEL_STATUS _KelJarkoWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t FlashOffset,
                                     const uint8_t* Data, uint32_t* Length);
KEL_STATUS _KelJarkoUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                      const uint8_t* Data, uint32_t Length);
KEL_STATUS _KelJeskoUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                      const uint8_t* Data, uint32_t Length);
// Flags bit 1: the image's MAC address words too; bit 2: leave the option ROM alone.
KEL_STATUS _KelJarkoWriteProtectedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelJeskoWriteProtectedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelJarkoWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                            uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelJeskoWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                            uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);

// The flash slots of MAC codes 70 and 72 after the flash is identified, by NVM mode and
// device ID; the dispatching one does nothing for any other MAC code.
void _KelJarkoOverrideFlashOperations(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelJeskoOverrideFlashOperations(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixOverrideFlashOperations(KEL_ADAPTER_STRUCTURE* Adapter);
