// Module 0's EEPROM services: what NVM the adapter carries (detected by trial), its words,
// size word, checksum and erase, as the operations-table filler installs them.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"
#include "kel/src/device_i.h"

// The module's view of the adapter's EEPROM description (its type-specific bytes).
enum KEL_GEMRIX_EEPROM_TYPE : uint32_t {
    KEL_GEMRIX_EEPROM_MICROWIRE = 0,
    KEL_GEMRIX_EEPROM_SPI = 1,
    KEL_GEMRIX_EEPROM_EMULATED = 2,
    KEL_GEMRIX_EEPROM_NONE = 3,
};
struct KEL_GEMRIX_EEPROM_DETAILS {
    uint16_t AddressBits;
    uint8_t Present;
    uint8_t Detected;
    uint16_t PageSize;
    uint8_t TypeDetermined;
    uint8_t Reserved;
};
static_assert(sizeof(KEL_GEMRIX_EEPROM_DETAILS) == sizeof(KEL_EEPROM_INFO::TypeData));
KEL_GEMRIX_EEPROM_DETAILS _KelGemrixGetEepromDetails(KEL_ADAPTER_HANDLE Handle);

constexpr KEL_STATUS KEL_STATUS_GEMRIX_SIZE_WORD_WRITE_FAILED = 0xC86A201D;
constexpr KEL_STATUS KEL_STATUS_EEPROM_MERGE_FAILED = 0xC86A2037;
constexpr uint32_t KEL_GEMRIX_SIZE_WORD_PATCH_WORDS = 68;
extern const uint16_t _KelGemrixSizeWordPatch[KEL_GEMRIX_SIZE_WORD_PATCH_WORDS];

// Set-up and detection.
void _KelGemrixInitializeNvmParameters(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixDetectAndIdEeprom(KEL_ADAPTER_STRUCTURE* Adapter, bool Force);
bool _KelGemrixAreStoredSettingsWorkable(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixDetermineEepromType(KEL_ADAPTER_STRUCTURE* Adapter);
bool _KelGemrixDoesEepromAccessWork(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixSetEepromType(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Kind, uint16_t Bits);
void _KelGemrixUpdateEecdForEepromType(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixDetectSpiEepromSize(KEL_ADAPTER_STRUCTURE* Adapter);
bool _KelGemrixIsEepromChecksumValid(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelGemrixBuildEepromSizeWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Word, const uint16_t* Image,
                                         uint32_t WordCount);
KEL_STATUS _KelGemrixWriteSizeWordThroughFirmware(KEL_ADAPTER_HANDLE Handle, uint16_t Value, uint32_t Size);
KEL_STATUS _KelGemrixReloadEeprom(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixUpdateEepromSizeWordEx(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount,
                                            bool* Changed);

// Slot implementations.
KEL_STATUS _KelGemrixGetEepromSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
KEL_STATUS _KelGemrixManuallyDetectEeprom(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixReadEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value);
KEL_STATUS _KelGemrixReadEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, uint16_t* Buffer);
KEL_STATUS _KelGemrixWriteEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value);
KEL_STATUS _KelGemrixReadEeprom16ByRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value);
KEL_STATUS _KelGemrixCalculateEepromChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum);
KEL_STATUS _KelGemrixVerifyEepromChecksum(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixUpdateEepromChecksum(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixCalculateEepromSizeWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Word);
KEL_STATUS _KelGemrixVerifyEepromSizeWord(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixUpdateEepromSizeWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount);
bool _KelGemrixIsEepromSizeWordLocked(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixEraseEeprom(KEL_ADAPTER_HANDLE Handle);
// The three size-word slots of the MAC codes without a size word.
KEL_STATUS _KelGemrixCalculateEepromSizeWordNone(KEL_ADAPTER_HANDLE Handle, uint16_t* Word);
KEL_STATUS _KelGemrixVerifyEepromSizeWordNone(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixUpdateEepromSizeWordNone(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount);

// Image writes.
void _KelGemrixKeepAdapterWordsInImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount);
KEL_STATUS _KelGemrixWriteEepromImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount,
                                      uint8_t TakeAsIs, uint16_t* Current);
KEL_STATUS _KelKavroWriteEepromImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount, uint8_t TakeAsIs,
                                     uint16_t* Current);
// Keeps of Blocks (Count of them) those the new image holds with the same size; another
// size gives 0xC86A2037.
KEL_STATUS _KelGemrixMergeProtectedBlocks(KEL_ADAPTER_HANDLE Handle, gemra_nvm_protected_block* Blocks,
                                          uint16_t* Count, uint16_t* NewImage, uint32_t WordCount);
// Blocks (library memory, released here) of gemra_nvm_protected_block records, or null.
KEL_STATUS _KelGemrixWriteEepromImageKeepConfig(KEL_ADAPTER_HANDLE Handle, uint16_t* NewImage, uint32_t WordCount,
                                                uint8_t Write, uint16_t* Current, uint32_t KindMask, void* Blocks,
                                                uint16_t BlockCount);
KEL_STATUS _KelKavroWriteEepromImageToBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Source, uint32_t SourceCount,
                                             bool KeepAddress, uint16_t* Destination, uint32_t DestinationCount);

// The kind of manageability CRC an EEPROM keeps by MAC code: 1, 2, or 0 for none.
uint32_t _KelGemrixGetManageabilityCrcType(KEL_ADAPTER_HANDLE Handle);
// The manageability areas of the MAC code checked (Update 0) or updated, on Image or, when
// it is null, on the device (gemrix_manageability_crc.cpp).
KEL_STATUS _KelGemrixUpdateManageabilityCrcs(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, uint8_t Update);
// The areas of each family, with the same arguments: bofel and bomov (MAC codes 11, 13),
// dapro (20), darvi (30), hemdozesmer (40), femar and fespo (63-65), fetru (66), kavro,
// kavsi and jarko (67, 69, 70), jesko (72).
KEL_STATUS _KelBofelEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update);
KEL_STATUS _KelDaproEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update);
KEL_STATUS _KelDarviEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update);
KEL_STATUS _KelHemdozesmerEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update);
KEL_STATUS _KelFemarEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update);
KEL_STATUS _KelFetruEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update);
KEL_STATUS _KelKavroEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update);
KEL_STATUS _KelJeskoEvaluateEepromAsfCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size, bool Update);

// The alternate MAC area set to all ones in an image (both banks) or in the device, for
// MAC codes 67 and above; and the private-table value, always 0 (gemrix_alternate_mac.cpp).
void _KelGemrixClearAlternateMacInImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words);
KEL_STATUS _KelGemrixClearAlternateMac(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixQueryPrivateValue(uint32_t* Value);

// MAC addresses, port number, versions.
uint32_t _KelGemrixGetPortNumber(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixReadMacAddressFromEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Mac);
KEL_STATUS _KelGemrixWriteMacAddressToEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Mac);
KEL_STATUS _KelKavroReadMacAddressFromEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Mac);
KEL_STATUS _KelKavroWriteMacAddressToEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Mac);
// Text holds 64 characters.
KEL_STATUS _KelGemrixGetNvmVersionString(KEL_ADAPTER_HANDLE Handle, char* Text);
KEL_STATUS _KelGemrixReadETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t* ETrackId);
KEL_STATUS _KelGemrixWriteETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t ETrackId);
