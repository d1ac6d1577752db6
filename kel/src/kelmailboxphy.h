// The EEPROM-mailbox external PHY: its EEPROM reached one byte at a time through a mailbox
// of PHY registers, the reload that makes the PHY load it, finding the PHY over MDIO or
// I2C, its registers over combined I2C, and its firmware version as a word, a record and
// a text.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/kelops.h"
#include "kel/src/kelphy.h"
#include "kel/src/keltypes.h"

constexpr KEL_STATUS KEL_STATUS_MAILBOX_READ_FAILED = 0xC86A2029;
constexpr KEL_STATUS KEL_STATUS_MAILBOX_WRITE_FAILED = 0xC86A200C;
constexpr KEL_STATUS KEL_STATUS_MAILBOX_TIMEOUT = 0xC86A0004;
constexpr KEL_STATUS KEL_STATUS_MAILBOX_NOT_FOUND = 0xC86A2019;
constexpr uint8_t KEL_MAILBOX_PHY_I2C_ADDRESS = 0xBE;
constexpr uint32_t KEL_MAILBOX_PHY_EEPROM_SIZE = 0xFFFF;

// Registers over combined I2C at the PHY's address (0xBE until one was found).
KEL_STATUS _KelCortinaReadPhyRegisterI2C(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t* Value);
KEL_STATUS _KelCortinaWritePhyRegisterI2C(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t Value);

// Registers over MDIO at the PHY's address (selected first), device 0.
KEL_STATUS _KelCortinaReadPhyRegisterMdio(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t* Value);
KEL_STATUS _KelCortinaWritePhyRegisterMdio(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t Value);
// The register slots' forms of the combined-I2C accessors: the page is not used.
KEL_STATUS _KelCortinaReadPhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register,
                                          uint16_t* Value);
KEL_STATUS _KelCortinaWritePhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register,
                                           uint16_t Value);

// One mailbox command; the caller holds PHY flash ownership.
KEL_STATUS _KelCortinaReadPhyEeprom8Unlocked(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Value);
KEL_STATUS _KelCortinaWritePhyEeprom8Unlocked(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t Value);
// The same under PHY flash ownership taken and given back here.
KEL_STATUS _KelCortinaReadPhyEeprom8(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Value);
KEL_STATUS _KelCortinaWritePhyEeprom8(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t Value);
// Marks the stored image absent (byte 0 = 0).
KEL_STATUS _KelCortinaErasePhyEeprom(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelCortinaReloadPhyEeprom(KEL_ADAPTER_HANDLE Handle);
// Ownership is given back for 5 ms after every 512 bytes. A count above 0xFFFF answers 1:
// the PHY's EEPROM addresses are 16-bit.
KEL_STATUS _KelCortinaReadPhyEepromImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Count,
                                         KEL_PROGRESS_CALLBACK Progress);
// Byte 0 is written 0 first and its real value last, so that a cut write leaves no image.
KEL_STATUS _KelCortinaWritePhyEepromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                          uint8_t Flag, KEL_PROGRESS_CALLBACK Progress);
// The image loops, for callers that hold PHY flash ownership: bytes 0 to Count - 1 read, or
// byte 0 written as 0 and then bytes 1 to Length - 1 (byte 0's own value is the caller's to
// write last); progress every 256 bytes; Breathing gives ownership back for 5 ms after every
// 512 bytes. The first failure.
KEL_STATUS _KelCortinaReadImageBytes(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Count,
                                     KEL_PROGRESS_CALLBACK Progress, bool Breathing);
KEL_STATUS _KelCortinaWriteImageBytes(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                      KEL_PROGRESS_CALLBACK Progress, bool Breathing);
// Finds the PHY at 0xBE or the first even I2C address that answers with its identity.
KEL_STATUS _KelCortinaDetectI2CPhyEeprom(KEL_ADAPTER_HANDLE Handle);
// Finds the PHY at the current MDIO address or the first of 0-31 that answers with its
// identity; none keeps an earlier detection (the first read's status) or answers 0xC86A2019.
KEL_STATUS _KelCortinaDetectMdioPhyEeprom(KEL_ADAPTER_HANDLE Handle);
// The address the PHY answered at, after the adapter's detection (run unless the EEPROM was
// detected already); 0 when it was not found.
uint32_t _KelGetExternalPhyAddress(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelCortinaGetPhyFirmwareVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Version);
KEL_STATUS _KelCortinaGetPhyFirmwareVersionEx(KEL_ADAPTER_HANDLE Handle, uint32_t Kind,
                                              KEL_PHY_FIRMWARE_VERSION_EX* Version);
KEL_STATUS _KelCortinaGetPhyFirmwareVersionExString(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer,
                                                    uint32_t Size);

// The text form of a PHY firmware version record, with the checks and messages every PHY's
// text slot shares: Get fills the record, Print writes its five parts (present bits
// removed by _KelPhyVersionPart) into the buffer.
using KEL_PHY_VERSION_GETTER = KEL_STATUS (*)(KEL_ADAPTER_HANDLE Handle, uint32_t Kind,
                                              KEL_PHY_FIRMWARE_VERSION_EX* Version);
using KEL_PHY_VERSION_PRINTER = void (*)(char* Buffer, uint32_t Size, const KEL_PHY_FIRMWARE_VERSION_EX& Version);
inline uint32_t _KelPhyVersionPart(const KEL_PHY_FIRMWARE_VERSION_EX& Version, uint32_t Part)
{
    return Version.Parts[Part] & ~KEL_PHY_VERSION_PART_PRESENT;
}
KEL_STATUS _KelPhyFirmwareVersionText(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer, uint32_t Size,
                                      KEL_PHY_VERSION_GETTER Get, KEL_PHY_VERSION_PRINTER Print);
