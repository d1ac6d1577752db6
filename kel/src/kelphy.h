// PHY, firmware and sideband front end: traced PHY, mPHY and sideband register access,
// external-PHY flash and EEPROM with range checks against the sizes the module reports,
// PHY ownership bookkeeping, the PHY-ID NVM, firmware queries, alternate RAM, UDP
// tunnels and the identification LED with its generic blink.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

// Debug masks of the traces.
constexpr uint32_t KEL_DEBUG_PHY_REGISTER_READ = 0x80;
constexpr uint32_t KEL_DEBUG_PHY_REGISTER_WRITE = 0x100;
constexpr uint32_t KEL_DEBUG_ALT_RAM_READ = 0x2;
constexpr uint32_t KEL_DEBUG_ALT_RAM_WRITE = 0x4;
constexpr uint32_t KEL_DEBUG_PHY_NVM = 0x80180;

// The external PHY's flash description; detection fills the adapter's copy from the
// part's JEDEC identification.
struct KEL_PHY_FLASH_INFO {
    uint32_t Manufacturer;  // first JEDEC byte
    uint32_t Size;          // bytes
    uint32_t DeviceWord;    // second JEDEC byte in bits 8-15, third in bits 0-7
    uint32_t Reserved;
};
static_assert(sizeof(KEL_PHY_FLASH_INFO) == sizeof(KEL_EXTERNAL_PHY_AREA::FlashDescription));
static_assert(offsetof(KEL_PHY_FLASH_INFO, Size) == 4);

// The external PHY's EEPROM description.
struct KEL_PHY_EEPROM_INFO {
    uint32_t Size;  // bytes
    uint32_t Type;
};
static_assert(sizeof(KEL_PHY_EEPROM_INFO) == sizeof(KEL_EXTERNAL_PHY_AREA::EepromDescription));

// An external PHY's firmware version in five parts; bit 31 of each says the part is present.
struct KEL_PHY_FIRMWARE_VERSION_EX {
    uint32_t Parts[5];
};
static_assert(sizeof(KEL_PHY_FIRMWARE_VERSION_EX) == 20);
constexpr uint32_t KEL_PHY_VERSION_PART_PRESENT = 0x80000000;

// ---- traced register access (0xC86A2001 bad handle, 1 null output, 0xC86A0003 empty) ----

KEL_STATUS KelReadPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS KelReadPhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t* Value);
// PHY register Offset (0-31) of a page, as the register number page << 5 | offset.
KEL_STATUS KelReadPhyRegisterPaged(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t* Value);
KEL_STATUS KelWritePhyRegisterPaged(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t Value);
KEL_STATUS KelWritePhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS KelWritePhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t Value);
KEL_STATUS KelReadMphyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS KelWriteMphyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value, uint8_t Flag);
KEL_STATUS KelReadSbCyvraRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Port, uint32_t* Value);
KEL_STATUS KelWriteSbCyvraRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Port, uint32_t Value);
// Bad handle 1.
KEL_STATUS KelApplyMphyNvmSettings(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelSetMphyGbeMode(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelSetMphyGbeModeEx(KEL_ADAPTER_HANDLE Handle);
// The upper half of the PHY identifier; a failing identifier read is passed on.
KEL_STATUS KelGetPhyIdHighWord(KEL_ADAPTER_HANDLE Handle, uint16_t* HighWord);

// ---- external-PHY flash and EEPROM (bad handle 1) ----

// Asks the module only until a detection succeeded; the stored description is copied out.
KEL_STATUS KelDetectPhyFlash(KEL_ADAPTER_HANDLE Handle, KEL_PHY_FLASH_INFO* Info);
KEL_STATUS KelGetPhyFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
KEL_STATUS KelDetectPhyEeprom(KEL_ADAPTER_HANDLE Handle, KEL_PHY_EEPROM_INFO* Info);
KEL_STATUS KelGetPhyEepromSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
// Byte offsets must lie inside the device (below its size); 1 otherwise.
KEL_STATUS KelReadPhyFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS KelWritePhyFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
KEL_STATUS KelReadPhyEeprom8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS KelWritePhyEeprom8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
// An image must fit the device; a read buffer must hold the whole device.
KEL_STATUS KelWritePhyFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint8_t Flag,
                                 KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS KelReadPhyFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t BufferSize,
                                KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS KelWritePhyEepromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint8_t Flag,
                                  KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS KelReadPhyEepromImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t BufferSize,
                                 KEL_PROGRESS_CALLBACK Progress);
// Ownership flags in the adapter: acquiring while held and releasing while not held
// succeed without the module.
KEL_STATUS KelAcquirePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelReleasePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelAcquirePhyInterface(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelReleasePhyInterface(KEL_ADAPTER_HANDLE Handle);

// ---- PHY-ID NVM ----

// False for a bad handle, an unreadable recovery mode, a device in recovery or an empty slot.
bool KelIsPhyIdNvmSupported(KEL_ADAPTER_HANDLE Handle);
// 0xC86A0007 when the PHY-ID NVM is not supported.
KEL_STATUS KelWritePhyIdNvmByte(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
KEL_STATUS KelReadPhyIdNvmByte(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS KelWritePhyIdNvmImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Count,
                                 KEL_PROGRESS_CALLBACK Progress);
KEL_STATUS KelReadPhyIdNvmImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Count,
                                KEL_PROGRESS_CALLBACK Progress);

// ---- firmware ----

// Version holds the module's text (64 characters at most).
KEL_STATUS KelGetFirmwareVersion(KEL_ADAPTER_HANDLE Handle, char* Version);
KEL_STATUS KelGetFirmwareStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* FirmwareStatus);
// 0: not in recovery.
KEL_STATUS KelGetFirmwareRecoveryMode(KEL_ADAPTER_HANDLE Handle, uint32_t* RecoveryMode);
KEL_STATUS KelGetFwLockdownSupport(KEL_ADAPTER_HANDLE Handle, bool* Supported);
KEL_STATUS KelGetFwLockdownStatus(KEL_ADAPTER_HANDLE Handle, bool* Locked);
KEL_STATUS KelLoadFirmware(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size);
// Length is in bytes and must be a non-zero multiple of 4.
KEL_STATUS KelSendHostInterfaceCmd(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Length);
KEL_STATUS KelReadThermalData(KEL_ADAPTER_HANDLE Handle, void* ThermalData);

// ---- alternate RAM (dword addresses below KelGetAltRamSize; bad handle 1) ----

KEL_STATUS KelReadAltRam32(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t* Value);
KEL_STATUS KelWriteAltRam32(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Value);
// BufferSize is in bytes; every dword it covers must lie below the size.
KEL_STATUS KelReadAltRam(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t BufferSize, uint32_t* Buffer);
KEL_STATUS KelWriteAltRam(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t BufferSize, const uint32_t* Buffer);

// ---- others ----

KEL_STATUS KelAddUdpTunnel(KEL_ADAPTER_HANDLE Handle, uint16_t Port, uint8_t TunnelType, uint8_t* Index);
KEL_STATUS KelDelUdpTunnel(KEL_ADAPTER_HANDLE Handle, uint8_t Index);
// The module's blink, else LED off and on every interval for the given seconds, then off.
KEL_STATUS KelBlinkAdapterLed(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t IntervalMilliseconds);
