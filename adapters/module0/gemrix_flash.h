// Module 0's flash: where it lies and which part it is, how much of it the NVM lets the
// module use, the bit-bang and FLSW register sets the shared flash code drives, and the
// flash slots of identification, whole-flash erase, write enable and NVM mode.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/kelmisc.h"

constexpr uint32_t GEMRIX_FLASH_NVM_MODE_FLASH = 0;
constexpr uint32_t GEMRIX_FLASH_NVM_MODE_NO_FLASH = 2;

// Identification and mapping.
void _KelGemrixSetupFlashRegisterSet(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixSetFlswRegisters(KEL_ADAPTER_STRUCTURE* Adapter);
// Returns at once when the flash is already mapped (or, on MAC codes 70 and 72, sized).
KEL_STATUS _KelGemrixMapAndIdFlash(KEL_ADAPTER_STRUCTURE* Adapter);
bool _KelGemrixIsCavrelFlash(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixSetFlashOpcodesInRegisterSet(KEL_ADAPTER_STRUCTURE* Adapter);
// The protected flash after the JEDEC identification (Identified tells its result): the
// opcodes when the EEPROM is not valid, else the ID and size from the NVM's settings, the
// opcode register or the trial commits (gemrix_cavrel_flash.cpp). True when identified.
bool _KelGemrixIdentifyCavrelFlash(KEL_ADAPTER_STRUCTURE* Adapter, bool Identified);
KEL_STATUS _KelGemrixGetConfiguredCavrelFlashIdAndSize(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelGemrixGetSharedCavrelFlashId(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelGemrixGetCavrelFlashIdAndSize(KEL_ADAPTER_STRUCTURE* Adapter);
bool _KelGemrixIsEepromValid(KEL_ADAPTER_STRUCTURE* Adapter);

// Slot implementations.
KEL_STATUS _KelGemrixGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
KEL_STATUS _KelGemrixGetFlashId(KEL_ADAPTER_HANDLE Handle, uint16_t* FlashId);
KEL_STATUS _KelGemrixGetFlashInfoStructure(KEL_ADAPTER_HANDLE Handle, KEL_FLASH_INFO* Info);
// The mapped flash window and its physical address (null Physical: not wanted); 1 for a
// null Mapped, 0xC86A200D without an identified, mapped flash.
KEL_STATUS _KelGemrixGetFlashMapping(KEL_ADAPTER_HANDLE Handle, void** Mapped, uint64_t* Physical);
// The flash size the NVM configures, in bytes.
uint32_t _KelGemrixGetEepromFlashSize(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixGetFlashVerifyStartOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* StartOffset);
KEL_STATUS _KelGemrixEnableFlashWrites(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixDisableFlashWrites(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixEraseFlashImage(KEL_ADAPTER_HANDLE Handle);
// 0 while FWSM says the device's firmware is valid, else 1; 1 for a null output.
KEL_STATUS _KelJarkoGetFirmwareStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* FirmwareStatus);
uint32_t _KelJarkoGetNvmMode(KEL_ADAPTER_HANDLE Handle);

// The checksum record of a buffer (the library's flash block record): 63 words, then the
// word that makes them sum to 0xBABA.
using KEL_GEMRIX_BUFFER_CHECKSUM = KEL_FLASH_BLOCK_CHECKSUM;
constexpr uint32_t GEMRIX_BUFFER_CHECKSUM_WORDS = 63;
static_assert(sizeof(KEL_GEMRIX_BUFFER_CHECKSUM) == 2 * (GEMRIX_BUFFER_CHECKSUM_WORDS + 1));
KEL_STATUS _KelGemrixCalculateBufferChecksum(KEL_GEMRIX_BUFFER_CHECKSUM* Record);

// Held ready without a caller: the protected flash's erase, and the type-0 address copied
// out when it is a real one and Save asks for it.
KEL_STATUS _KelGemrixEraseProtectedFlash(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixSaveMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* Destination, bool Save);

// The flash through the I/O register window: the flash address (offset + 0x80000) into
// the address port, then the data port at the byte lane the offset names. 0xC86A2001 for
// a bad handle, 1 for a missing output, 0xC86A8002 when the host has no port I/O or the
// adapter no I/O base.
KEL_STATUS _KelGemrixReadFlash8Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelGemrixReadFlash16Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelGemrixReadFlash32Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelGemrixWriteFlash8Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
KEL_STATUS _KelGemrixWriteFlash16Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelGemrixWriteFlash32Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);

// kavro's flash image read through the window, mapped here for the read when it is not
// mapped yet; the length is cut to the flash size (with result 1) when it is larger.
KEL_STATUS _KelKavroReadFlashImageMemoryMappedIo(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                                 KEL_PROGRESS_CALLBACK Progress);

// dasol keeps its first 8 KB: the erase starts behind them, and an image is written behind
// the flash's own first 8 KB.
KEL_STATUS _KelDasolEraseFlashImage(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelDasolWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                    KEL_PROGRESS_CALLBACK Progress);
