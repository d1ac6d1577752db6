// Module 3's EEPROM services for the generations before the newest: words and buffers,
// the checksum, the EEPROM-size word, settling and manual detection of the addressing
// mode, the ETrack ID and the version text.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

// The EEPROM description's type-specific bytes as module 3 keeps them.
constexpr uint32_t KEL_TOLVA_EEPROM_ADDRESS_BITS = 0;  // bytes 0-1: 8 or 16
constexpr uint32_t KEL_TOLVA_EEPROM_PRESENT = 2;
constexpr uint32_t KEL_TOLVA_EEPROM_PRESENT_TOO = 3;
constexpr uint32_t KEL_TOLVA_EEPROM_SETTLED = 4;

// EEPROM words whose role the MAC-address and image services share.
namespace tolva_eeprom_words {
constexpr uint16_t WORD_LAN_POINTER[] = {9, 10};
constexpr uint16_t WORD_MAC_BLOCK_POINTER = 55;
constexpr uint16_t MAC_WORDS = 3;
// Pointer words of 0 and all ones point nowhere.
constexpr bool ValidPointer(uint16_t Value) { return Value != 0 && Value != 0xFFFF; }
}  // namespace tolva_eeprom_words

// The hardware layer's EEPROM parameters, checked to work, else detected by hand.
KEL_STATUS _KelTolvaInitEepromSettings(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaGetEepromSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
KEL_STATUS _KelTolvaReadEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value);
KEL_STATUS _KelTolvaReadEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, uint16_t* Buffer);
KEL_STATUS _KelTolvaWriteEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value);
KEL_STATUS _KelTolvaWriteEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, const uint16_t* Buffer);
KEL_STATUS _KelTolvaUpdateEepromChecksum(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaCalculateEepromChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum);
KEL_STATUS _KelTolvaVerifyEepromChecksum(KEL_ADAPTER_HANDLE Handle);
bool _KelTolvaIsEepromChecksumValid(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaCalculateEepromSizeWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Word);
KEL_STATUS _KelTolvaUpdateEepromSizeWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount);
KEL_STATUS _KelTolvaVerifyEepromSizeWord(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaManuallyDetectEeprom(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaReadETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t* ETrackId);
KEL_STATUS _KelTolvaWriteETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t ETrackId);
KEL_STATUS _KelTolvaGetEepromVersionString(KEL_ADAPTER_HANDLE Handle, char* Text);

// ---- MAC addresses by type and the port number ----
// The serial MAC address's first word, in the image (of Count words) or on the device;
// word 6 must hold a valid pointer whose address words lie inside (else 0xC86A2029).
KEL_STATUS _KelTolvaGetSerialMacAddressLocation(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t Count,
                                                uint16_t* Location);
KEL_STATUS _KelITolvaReadSerialMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* Address);
KEL_STATUS _KelTolvaWriteSerialMacAddress(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count,
                                          const uint8_t* Address);
KEL_STATUS _KelTolvaReadMacAddressFromEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Address);
KEL_STATUS _KelTolvaWriteMacAddressToEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Address);
uint32_t _KelTolvaGetPortNumber(KEL_ADAPTER_HANDLE Handle);

// ---- whole images ----
// The adapter's own words (its MAC addresses, the SAN block) from the device into Image.
KEL_STATUS _KelTolvaPreserveAdapterWords(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count);
KEL_STATUS _KelTolvaWriteSharedEepromImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count,
                                           uint8_t Replace, uint8_t SkipFlashWords, uint16_t* Previous);
KEL_STATUS _KelTolvaWriteEepromImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count, uint8_t Replace,
                                     uint16_t* Previous);
KEL_STATUS _KelTolvaWriteEepromImageToBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Source, uint32_t SourceCount,
                                             bool Replace, uint16_t* Destination, uint32_t DestinationCount);
// The new image with the device's protected blocks (those of KindMask read from Current,
// or the device when it is null, or the caller's list, which the call frees) merged in;
// written when Write is set.
KEL_STATUS KelTolvaWriteEepromImageKeepConfig(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount,
                                              uint8_t Write, uint16_t* CurrentImage, uint32_t KindMask, void* Blocks,
                                              uint16_t BlockCount);
KEL_STATUS _KelTolvaReadMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Address, uint32_t Index);

// ---- manageability CRCs: Update 0 verifies, 1 rewrites ----
KEL_STATUS _KelTolvaUpdateManageabilityCrcs(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count, uint8_t Update);
// The kind of manageability CRC the module's parts keep: 2 on every module-3 part.
uint32_t _KelTolvaGetManageabilityCrcType(KEL_ADAPTER_HANDLE Handle);
