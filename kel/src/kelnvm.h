// EEPROM and flash front end: the traced EEPROM word services, the flash services with
// their fallbacks for modules that leave a slot empty, flash ownership bookkeeping, the
// flash part names, and the generic verify, image-copy and serial-number implementations
// that modules put into their slots.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

// Debug mask of the EEPROM traces.
constexpr uint32_t KEL_DEBUG_EEPROM_ACCESS = 0x40000;

constexpr KEL_STATUS KEL_STATUS_EEPROM_IMAGE_BAD = 0xC86A200B;
constexpr KEL_STATUS KEL_STATUS_FLASH_DOES_NOT_EXIST = 0xC86A200D;
constexpr KEL_STATUS KEL_STATUS_FLASH_ID_UNKNOWN = 0x086A200E;
constexpr KEL_STATUS KEL_STATUS_FLASH_IMAGE_BAD = 0xC86A2010;
constexpr KEL_STATUS KEL_STATUS_EEPROM_SIZE_INCORRECT = 0xC86A201B;
constexpr KEL_STATUS KEL_STATUS_FEATURE_NOT_SUPPORTED = 0xC86A2026;
constexpr KEL_STATUS KEL_STATUS_FLASH_REGION_EMPTY = 0xC86A2036;
constexpr KEL_STATUS KEL_STATUS_FLASH_TOO_SMALL = 0xC86A203F;
constexpr KEL_STATUS KEL_STATUS_FLASH_CHIP_NOT_SUPPORTED = 0xC86A2053;

// NVM module identifiers 0..37 and 39 are valid.
bool _KelIsValidNvmModule(uint32_t Module);

// The two Shadow RAM banks of modules 5 and 7 lie 64 KB apart in the flash, and exactly one
// of them carries a valid control word (bits 6-7 binary 01). Pick gives the valid bank's
// offset from the two control words; both or neither valid answers 0xC86A200F. Get reads
// the two words from the device's flash first.
constexpr uint32_t KEL_SHADOW_RAM_BANK_BYTES = 0x10000;
KEL_STATUS _KelPickValidShadowRamBank(uint16_t First, uint16_t Second, uint32_t* Offset);
KEL_STATUS _KelGetValidShadowRamBank(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset);

// ---- EEPROM (0xC86A2001 for a bad handle, 0xC86A0003 for an empty slot) ----

KEL_STATUS KelReadEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value);
KEL_STATUS KelReadEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, uint16_t* Buffer);
KEL_STATUS KelWriteEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value);
KEL_STATUS KelWriteEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, const uint16_t* Buffer);
KEL_STATUS KelReadETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t* ETrackId);
KEL_STATUS KelWriteETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t ETrackId);
// Without an implementation, address type 0 is EEPROM words 0-2 (three little-endian
// words), read or written word by word up to the first failure, which is returned; the
// read's output is written only when all three words were read. Type 1 reads answer
// 0xC86A2026 then.
KEL_STATUS KelReadMacAddressFromEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* MacAddress);
KEL_STATUS KelWriteMacAddressToEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* MacAddress);
// Without an implementation, EEPROM word 8 (high half) and word 9 (low half).
KEL_STATUS KelReadPartNumber(KEL_ADAPTER_HANDLE Handle, uint32_t* PartNumber);
// Without an implementation, 0xFFFF goes to every word below the EEPROM size, stopping at
// the first failing write.
KEL_STATUS KelEraseEeprom(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelUpdateManageabilityCrcs(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size);
KEL_STATUS KelUpdateManageabilityCrcsEx(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size);
// The CRCs of the device (their status is not used), then the checksum's status.
KEL_STATUS KelUpdateManageabilityCrcsAndChecksum(KEL_ADAPTER_HANDLE Handle);

// ---- flash parts ----

constexpr uint16_t KEL_GENERIC_FLASH_ID = 0xFDFD;

// 0xC86A200D for the IDs that mean no flash (0, 0x9090, 0x9292, 0xE700, 0xFFFF); else the
// part's name goes to *Name (when given) and 0 is returned.
KEL_STATUS KelGetFlashPartName(uint16_t FlashId, const char** Name);
// The module's flash name when it has one; else the name of the part the flash
// description was set up with, the part table's name, "No FLASH" or "Unknown [ID]". Text (when given) receives at most *Length - 1 characters and a
// terminator; *Length receives the name's length.
KEL_STATUS KelGetFlashName(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Length);

// ---- flash ----

// The slot, else the stored value and the part-name status of the stored flash ID.
KEL_STATUS KelGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
KEL_STATUS KelGetFlashId(KEL_ADAPTER_HANDLE Handle, uint16_t* FlashId);
// The stored whole-flash size and the part-name status.
KEL_STATUS KelGetFlashImageSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
// The slot, else a copy of the stored description (0xC86A200D when no flash exists).
KEL_STATUS KelGetFlashInfoStructure(KEL_ADAPTER_HANDLE Handle, KEL_FLASH_INFO* Info);
bool KelIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module);
KEL_STATUS KelGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size);
KEL_STATUS KelReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                              uint32_t Size);
// When the slot answers 0xC86A200F the value is assembled from byte reads (little-endian).
KEL_STATUS KelReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS KelReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
// 1 for a bad handle, a null buffer or size pointer, or a size of 0.
KEL_STATUS KelReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                             KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS KelEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length);
KEL_STATUS KelUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image, uint32_t Size);
KEL_STATUS KelUpdateFlashModuleEx(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image, uint32_t Size,
                                  uint32_t Flags);
KEL_STATUS KelWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t Flags,
                                      KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS KelWriteSharedFlashImageNoFlags(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                           KEL_PROGRESS_CALLBACK Progress);
// Ownership flags live in the flash description; a request for the kind already held
// succeeds without the module, one for the other kind releases that first.
KEL_STATUS KelAcquireFlashOwnership(KEL_ADAPTER_HANDLE Handle, bool Write);
KEL_STATUS KelReleaseFlashOwnership(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Skip, const uint8_t* Image, uint32_t Size,
                          uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress);
// The slot, else the flash verification; a failed verification sets *FailedModule to 40.
KEL_STATUS KelVerifyNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t* FailedModule,
                        uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS KelVerifyNvmModule(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize, uint32_t Module,
                              uint32_t* FailingOffset, KEL_MODULE_PROGRESS_CALLBACK Progress);
// 0 for a bad handle or an empty slot.
uint32_t KelGetEepromFlashSize(KEL_ADAPTER_HANDLE Handle);

// ---- generic implementations for the modules' slots ----

// Byte by byte through the mapped window under read ownership, the rest through the
// bit-bang flash read; *FailingOffset (when given) receives the first offset that fails.
KEL_STATUS _KelGenericVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Skip, const uint8_t* Image, uint32_t Size,
                                  uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelGenericVerifyNvmModule(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize,
                                      uint32_t Module, uint32_t* FailingOffset,
                                      KEL_MODULE_PROGRESS_CALLBACK Progress);
// Copies min(SourceCount, DestinationCount) words after updating the source's size word;
// without KeepAddress destination words 0-2 (the MAC address) keep their values.
KEL_STATUS _KelGenericWriteShadowRamImageToBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Source, uint32_t SourceCount,
                                                  bool KeepAddress, uint16_t* Destination,
                                                  uint32_t DestinationCount);
// The device serial number capability at extended configuration byte 0x140.
KEL_STATUS _KelGenericGetPcieSerialNumber(KEL_ADAPTER_HANDLE Handle, uint64_t* SerialNumber);
// The serial number of the capability at CapabilityDword of the extended configuration
// space (capability ID 3, else 0xC86A4008); the two dwords after it, low first.
KEL_STATUS _KelReadPcieSerialNumberAt(KEL_ADAPTER_HANDLE Handle, uint32_t CapabilityDword, uint64_t* SerialNumber);
