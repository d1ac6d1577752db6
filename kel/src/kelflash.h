// Flash services shared by the adapter modules: the flash-part table with its external
// complement, part identification, bit-banged serial-flash access, the mapped flash window
// and generic image programming, the FLSW flash command interface, NVM verification and
// shared images, and the EEPROM size probe and manageability checksums.
#pragma once

#include <array>
#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelops.h"
#include "kel/src/keltypes.h"

// Statuses of these services besides those the front end names.
constexpr KEL_STATUS KEL_STATUS_TIMEOUT = 0xC86A0004;
constexpr KEL_STATUS KEL_STATUS_FLASH_TABLE_FILE_INCORRECT = 0xC86A1011;
constexpr KEL_STATUS KEL_STATUS_FLASH_TABLE_FILE_MISSING = 0xC86A1012;
constexpr KEL_STATUS KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE = 0xC86A200A;
constexpr KEL_STATUS KEL_STATUS_EEPROM_WRITE_FAILURE = 0xC86A200C;
constexpr KEL_STATUS KEL_STATUS_EEPROM_READ_FAILED = 0xC86A2029;
constexpr KEL_STATUS KEL_STATUS_MANAGEABILITY_CALCULATION_FAILED = 0xC86A202A;
constexpr KEL_STATUS KEL_STATUS_ASF1_CRC_INVALID = 0xC86A202B;
constexpr KEL_STATUS KEL_STATUS_ASF2_CHECKSUM_INVALID = 0xC86A202C;
constexpr KEL_STATUS KEL_STATUS_MANAGEABILITY_CRC_INVALID = 0xC86A202D;
constexpr KEL_STATUS KEL_STATUS_FIRMWARE_CRC_INVALID = 0xC86A2042;

// Write strategies of a part.
constexpr uint32_t KEL_FLASH_WRITE_PAGES = 0;
constexpr uint32_t KEL_FLASH_WRITE_AUTO_INCREMENT = 1;
constexpr uint32_t KEL_FLASH_WRITE_WINDOW_ONLY = 2;

// Debug masks of these services.
constexpr uint32_t KEL_DEBUG_FLASH_PART = 0x10200;
constexpr uint32_t KEL_DEBUG_FLASH_FAILURE = 0x880000;  // the part table file, lost ownership, failed regions

// ======================================================================== part table

constexpr uint32_t KEL_FLASH_PART_COUNT = 67;
constexpr uint16_t KEL_FLASH_ID_PROTECTED = 0xFAFA;      // protected flash modules 0 and 3 do not probe
constexpr uint16_t KEL_FLASH_ID_PROTECTED_40G = 0xFEFE;  // the same for module 5
extern const std::array<KEL_FLASH_PART, KEL_FLASH_PART_COUNT> KelFlashPartTable;

// The built-in table first, then the external one; an unknown ID is replaced by 0xFDFD and
// answered with row 0 ("Generic JEDEC Flash") and false. An external hit is copied into
// one process-wide record, valid until the next external hit or until the table goes.
bool _KelFindFlashPart(uint16_t* FlashId, const KEL_FLASH_PART** Part);
// Copies the part into the flash description (sizes from Size), marks the serial flash
// set up and clears its block protection when the part asks for it; 1 for a missing
// adapter or part.
KEL_STATUS _KelSetupSerialFlash(KEL_ADAPTER_STRUCTURE* Adapter, const KEL_FLASH_PART* Part, uint32_t Size);
// The module's unprotect slot with 1 and a 10 ms wait, when the part asks for it.
void _KelUnprotectSerialFlash(KEL_ADAPTER_STRUCTURE* Adapter);
// The JEDEC probe, then the legacy ones; 0xC86A200D (both flash IDs 0xFDFD) when neither
// finds a known part.
KEL_STATUS _KelIdentifySerialFlash(KEL_ADAPTER_STRUCTURE* Adapter);
bool _KelReadSerialFlashJedecId(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t* Size, uint16_t* FlashId,
                                const KEL_FLASH_PART** Part);
bool _KelReadSerialFlashLegacyId(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t* Size, uint16_t* FlashId,
                                 const KEL_FLASH_PART** Part);
// Two bytes, high first, of which only the very first bit comes without a clock.
void _KelBitBangReadIdWord(KEL_ADAPTER_STRUCTURE* Adapter, uint16_t* Word);
// The parallel-flash ID command through the flash slots; 1 when an out pointer is missing.
KEL_STATUS _KelGetFlashIdAndSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size, uint16_t* FlashId);
// 0 for an ID the rule does not know.
uint32_t _KelGetFlashSizeFromId(uint16_t FlashId);

// The external table from fparts.txt in the current directory; a second load releases the
// first table.
KEL_STATUS KelEnableExternalFlashTable();
void KelDisableExternalFlashTable();
// One pass over the file: with no array the good lines are counted, else Records (*Count
// long) is filled; *Count ends as the good lines read before the pass stopped.
KEL_STATUS _KelLoadExternalFlashTable(KEL_EXTERNAL_FLASH_PART* Records, uint32_t* Count);
// The loaded table's records (null when none is loaded) and their count.
const KEL_EXTERNAL_FLASH_PART* _KelGetExternalFlashTable(uint32_t* Count);

// ======================================================================== bit-banged SPI

// The lines (read-modify-write of the MAC registers the flash description names). Chip
// select is active low: 0 selects, 1 releases; other levels write the register back as is.
void _KelBitBangRaiseClock(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelBitBangLowerClock(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelBitBangSetChipSelect(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Level);
void _KelBitBangSetDataOut(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Level);
uint32_t _KelBitBangGetDataIn(KEL_ADAPTER_STRUCTURE* Adapter);
uint32_t _KelBitBangClockIn(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelBitBangClockOut(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Bit);
void _KelBitBangShiftOutByte(KEL_ADAPTER_STRUCTURE* Adapter, uint8_t Byte);
KEL_STATUS _KelBitBangSendByte(KEL_ADAPTER_STRUCTURE* Adapter, uint8_t Byte);

uint8_t _KelBitBangReadStatusRegister(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelBitBangWriteEnable(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelBitBangWriteDisable(KEL_ADAPTER_STRUCTURE* Adapter);

// Reads: 0xC86A2001 for a bad handle, 1 for a missing out pointer; the part is not checked.
KEL_STATUS _KelBitBangReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelBitBangReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelBitBangReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
// One continuous read; the callback hears StartPercent plus the share done every 50 bytes.
KEL_STATUS _KelBitBangReadFlashBlock(KEL_ADAPTER_HANDLE Handle, uint32_t ByteCount, uint8_t* Buffer,
                                     uint32_t Offset, KEL_PROGRESS_CALLBACK Progress, uint32_t StartPercent);
KEL_STATUS _KelBitBangReadFlashBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t ByteCount, uint8_t* Buffer);
// Byte programs without write enable or wait: the caller enables writes and paces them.
KEL_STATUS _KelBitBangWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
KEL_STATUS _KelBitBangWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelBitBangWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
// Opcode 0x02, the address and one data byte; chip select is the caller's.
KEL_STATUS _KelBitBangSendProgramCommand(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
KEL_STATUS _KelSstSendFirstWord(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Word);
KEL_STATUS _KelSstSendNextWord(KEL_ADAPTER_HANDLE Handle, uint16_t Word);
// The image writers: 256 bytes per program command; 0xC86A2051 when a page stays busy.
KEL_STATUS _KelAtmelSerialFlashWriteImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                          uint32_t FlashOffset, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelSstSerialFlashWriteImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                        uint32_t FlashOffset, KEL_PROGRESS_CALLBACK Progress);
// Sector by sector; 0xC86A0004 for a bad handle, a zero length or sector size, or a sector
// that stays busy.
KEL_STATUS _KelSerialFlashEraseSectors(KEL_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length);
KEL_STATUS _KelGenericEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length);
KEL_STATUS _KelSerialFlashEraseRange(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Length, uint8_t Opcode,
                                     uint32_t SectorSize);
KEL_STATUS _KelSerialFlashEraseImage(KEL_ADAPTER_HANDLE Handle, uint32_t Length);
// 0xC86A0004 when the part is still busy after a minute.
KEL_STATUS _KelSerialFlashEraseChip(KEL_ADAPTER_HANDLE Handle);
// Status byte 0x02 (unprotected) or 0xBE (protected).
KEL_STATUS _KelSerialFlashWriteStatusRegister(KEL_ADAPTER_HANDLE Handle, uint8_t Unprotect);

// ======================================================================== flash window

// Window accesses; every offset check is done in 64 bits.
KEL_STATUS _KelMemReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelMemReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelMemReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelMemWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
KEL_STATUS _KelMemWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelMemWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
// The same under flash ownership, taken only when not already held.
KEL_STATUS _KelMemReadFlash32WithOwnership(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelMemReadFlash16WithOwnership(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelMemReadFlash8WithOwnership(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelMemWriteFlash32WithOwnership(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
KEL_STATUS _KelMemWriteFlash16WithOwnership(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelMemWriteFlash8WithOwnership(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
KEL_STATUS _KelGenericEnableFlashWrites(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGenericDisableFlashWrites(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelEraseFlashRegionUnsupported(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length);

// The window part under read ownership (given back for 5 ms every 4096 bytes), the rest
// bit-banged.
KEL_STATUS KelMemReadFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Count, uint8_t* Buffer,
                               KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS KelMemReadFlashImageWithSemaphore(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                             KEL_PROGRESS_CALLBACK Progress);

bool _KelFlashHasData(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGenericEraseParallelFlash(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelEraseParallelFlashByBlocks(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelEraseParallelFlashByCommand(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelParallelFlashPollToggle(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelWriteParallelFlashProgramVerify(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelWriteParallelFlashBytes(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                       KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelWriteParallelFlashPages(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                       KEL_PROGRESS_CALLBACK Progress);

// Image write flags.
constexpr uint32_t KEL_FLASH_WRITE_NO_ERASE = 0x1;
constexpr uint32_t KEL_FLASH_WRITE_MAC_NOT_PRESERVED = 0x2;

KEL_STATUS _KelGenericWriteFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                        uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelGenericWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                      KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelGenericWriteFlashRegionEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                         uint32_t FlashOffset, uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelGenericWriteFlashRegion(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                       uint32_t FlashOffset, KEL_PROGRESS_CALLBACK Progress);
// Through the window (or the flash slots) and bit-banged beyond it; 0x086A200E when the
// serial flash is not set up or the part has no bit-banged writer.
KEL_STATUS _KelSerialFlashWriteImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                     uint32_t FlashOffset, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelSerialFlashUsingBarsWriteImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                              uint32_t FlashOffset, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelSerialFlashUsingSlotsWriteImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                               uint32_t FlashOffset, KEL_PROGRESS_CALLBACK Progress);

// ======================================================================== FLSW

// FLSW opcodes as written to the control register.
constexpr uint32_t KEL_FLSW_READ = 0x00000000;
constexpr uint32_t KEL_FLSW_WRITE = 0x01000000;
constexpr uint32_t KEL_FLSW_ERASE = 0x02000000;

// Up to 10,000,000 control reads 1 us apart; *DoneWithoutError (when given) gets the last
// read's done-without-error bit; 0xC86A0004 on a time-out.
KEL_STATUS _KelFlswWaitForReady(KEL_ADAPTER_HANDLE Handle, bool* DoneWithoutError);
KEL_STATUS _KelFlswIssueCommand(KEL_ADAPTER_HANDLE Handle, uint32_t Opcode, uint32_t Address);
KEL_STATUS _KelFlswSetBurstCount(KEL_ADAPTER_HANDLE Handle, uint32_t Bytes);
KEL_STATUS _KelFlswWriteFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Size, uint32_t Value);
KEL_STATUS _KelFlswWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
KEL_STATUS _KelFlswWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelFlswWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
KEL_STATUS _KelFlswReadFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Size, uint32_t* Value);
KEL_STATUS _KelFlswReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelFlswReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelFlswReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS KelFlswEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Size);
// Length in bytes, a multiple of 4 for reads.
KEL_STATUS _KelFlswReadFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length, uint32_t* Buffer,
                                 KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelFlswReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint32_t* Buffer, uint32_t* Size,
                                  KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelFlswWriteFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length, const uint32_t* Data,
                                  KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelFlswWriteFlashRegion(KEL_ADAPTER_HANDLE Handle, const uint32_t* Image, uint32_t Length,
                                    uint32_t Offset, KEL_PROGRESS_CALLBACK Progress);

// ======================================================================== NVM verify and shared images

// Every supported module of 1 to 27 but 22; empty modules are passed with a warning.
KEL_STATUS KelGenericVerifyNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize,
                               uint32_t* FailedModule, uint32_t* FailedOffset, KEL_PROGRESS_CALLBACK Progress);
// Shared image flags.
constexpr uint32_t KEL_SHARED_IMAGE_REPLACE_EEPROM = 0x2;
constexpr uint32_t KEL_SHARED_IMAGE_SKIP_MODULE_7 = 0x4;
// Updates the image's manageability CRCs in place, then writes the EEPROM module and every
// other supported module of it.
KEL_STATUS KelGenericWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t ImageSize,
                                             uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS KelGenericWriteSharedFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t ImageSize,
                                           KEL_PROGRESS_CALLBACK Progress);
// Module 3's flash through the native driver: dword reads under read ownership, given
// back for 5 ms every 4096 dwords or bytes.
KEL_STATUS _KelTolvaBaseDriverReadFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Count,
                                            uint32_t* Buffer, KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelTolvaBaseDriverReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint32_t* Buffer, uint32_t* Size,
                                             KEL_PROGRESS_CALLBACK Progress);
// The same into a byte buffer, as the flash-image slot hands one over (the dwords go
// through an aligned buffer of the library's own).
KEL_STATUS _KelTolvaBaseDriverReadFlashBytes(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                             KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS _KelTolvaBaseDriverVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Unused, const uint8_t* Image,
                                          uint32_t ImageSize, uint32_t* FailingOffset,
                                          KEL_PROGRESS_CALLBACK Progress);

// ======================================================================== EEPROM checksums

// Finds the size of an EEPROM whose addresses alias above it; the size goes to the EEPROM
// description and to *Size (in words).
void _KelGenericDetectEepromSize(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t* Size);
// The CRC-8 of polynomial 0x07, initial 0, no final XOR, over one more byte.
uint8_t _KelCrc8(uint8_t Crc, uint8_t Byte);
// A word of the image, or of the device's EEPROM when there is no image (and 0 words).
KEL_STATUS _KelReadEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, const uint16_t* Image,
                                  uint32_t ImageWords, uint16_t* Value);
KEL_STATUS _KelWriteEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Image, uint32_t ImageWords,
                                   uint16_t Value);
KEL_STATUS _KelCalculateEepromAsf1Crc(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                                      uint32_t ByteOffset, uint8_t* Crc);
KEL_STATUS _KelCalculateEepromAsf2Checksum(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                                           uint16_t StartWord, uint16_t* Checksum);
KEL_STATUS _KelCalculateEepromPointerCrc(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                                         uint32_t PointerWord, uint8_t* Crc, uint16_t* SectionPointer);
KEL_STATUS _KelCalculateEepromSidebandCrc(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                                          uint16_t PointerWord, uint8_t* Crc, uint16_t* SectionPointer);
KEL_STATUS _KelCalculateEepromFwCrc(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                                    uint16_t SectionWord, uint8_t* Crc, uint16_t* CrcWord);
// Check (Update false) or write (Update true) the stored value.
KEL_STATUS _KelCheckEepromAsf1Crc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, uint16_t CrcWord,
                                  uint32_t ByteOffset, bool Update);
KEL_STATUS _KelCheckEepromAsf2Checksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, bool Update);
KEL_STATUS _KelCheckEepromPointerCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                     uint32_t PointerWord, bool Update);
KEL_STATUS _KelCheckEepromSidebandCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                      uint16_t PointerWord, bool Update);
KEL_STATUS _KelCheckEepromFwCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                uint16_t SectionWord, bool Update);
