// Module 5's slots for the external PHYs its boards carry: the PHY-flash slots and the
// reset and LED blink of boards whose PHY has its own flash, and the combined-I2C access.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "adapters/module5/qorv_slots.h"

// ---- PHY with its own flash (qorv_i_phyflash) ----
QORV_SLOT_TYPE(KelWritePhyFlash8) _KelQorvWritePhyFlash8;
QORV_SLOT_TYPE(KelReadPhyFlash8) _KelQorvReadPhyFlash8;
QORV_SLOT_TYPE(KelWritePhyFlashImage) _KelQorvWritePhyFlashImage;
QORV_SLOT_TYPE(KelReadPhyFlashImage) _KelQorvReadPhyFlashImage;
QORV_SLOT_TYPE(KelErasePhyFlash) _KelQorvErasePhyFlash;
QORV_SLOT_TYPE(KelDetectPhyFlash) _KelQorvDetectPhyFlash;
QORV_SLOT_TYPE(KelResetPhy) _KelQorvAqantiaResetPhy;
QORV_SLOT_TYPE(KelBlinkAdapterLed) _KelQorvBlinkPhyLed;

// ---- combined I2C (qorv_i_i2c_combined) ----
QORV_SLOT_TYPE(KelReadI2CCombined) _KelQorvReadI2CCombined;
QORV_SLOT_TYPE(KelWriteI2CCombined) _KelQorvWriteI2CCombined;
// The frames themselves; the caller holds the PHY interface.
KEL_STATUS _KelQorvReadI2CCombinedUnlocked(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value,
                                           uint8_t DeviceAddress);
KEL_STATUS _KelQorvWriteI2CCombinedUnlocked(KEL_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t Value,
                                            uint8_t DeviceAddress);
// The ones'-complement sum of the bytes, the carry folded back after each.
uint8_t _KelQorvI2CChecksum(std::initializer_list<uint8_t> Bytes);

// ---- the part-0x31 PHY of devices 0x158A and 0x158B (qorv_i_qlen) ----
QORV_SLOT_TYPE(KelResetPhy) _KelQorvQlenResetPhy;
QORV_SLOT_TYPE(KelUploadFirmwareModule) _KelQorvQlenUploadFirmwareModule;
QORV_SLOT_TYPE(KelGetPhyFirmwareVersionEx) _KelQorvQlenGetFirmwareVersionEx;
QORV_SLOT_TYPE(KelGetPhyFirmwareVersionExString) _KelQorvQlenGetFirmwareVersionExString;
QORV_SLOT_TYPE(KelReadThermalData) _KelQorvQlenReadThermalData;
QORV_SLOT_TYPE(KelSetLineLoopback) _KelQorvQlenSetLineLoopback;
QORV_SLOT_TYPE(KelGetPhyFecMode) _KelQorvQlenGetFecMode;
QORV_SLOT_TYPE(KelSetPhyFecMode) _KelQorvQlenSetFecMode;
QORV_SLOT_TYPE(KelAcquirePhyFlashOwnership) _KelQorvQlenPrepareEepromAccess;
QORV_SLOT_TYPE(KelReleasePhyFlashOwnership) _KelQorvQlenReleaseEepromAccess;
// Flags: 1 SBus master, 2 SerDes, 4 Qzon processor held in reset (0xF404); 8 alone checks the chip.
KEL_STATUS _KelQorvQlenResetPhyEx(KEL_ADAPTER_HANDLE Handle, uint32_t Flags);
// 0xC86A2010 for more words than the Qzon RAM holds, before any access.
KEL_STATUS _KelQorvQlenUploadQzonFirmware(KEL_ADAPTER_HANDLE Handle, const uint16_t* Words, uint32_t Count,
                                          bool Reset, KEL_PROGRESS_CALLBACK Progress);
// The whole Qzon RAM; 1 when *Count says the buffer holds less.
KEL_STATUS _KelQorvQlenDownloadQzonFirmware(KEL_ADAPTER_HANDLE Handle, uint16_t* Words, uint32_t* Count);
// Length in 16-bit words; the microcode goes out as 32-bit words.
KEL_STATUS _KelQorvQlenUploadFirmwareIndirect(KEL_ADAPTER_HANDLE Handle, uint32_t ModuleType, const uint32_t* Microcode,
                                              uint32_t Length, KEL_PROGRESS_CALLBACK Progress);
// A module of a combined image; 1 for another type or a pointer, header or length past the image.
KEL_STATUS _KelQorvQlenGetUcodeModuleFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t ModuleType, const uint16_t* Image,
                                                uint32_t ImageWords, const uint16_t** Microcode, uint32_t* Length);
KEL_STATUS _KelQorvQlenGetPhyTemperature(KEL_ADAPTER_HANDLE Handle, int8_t* Temperature);
// 1 for a threshold outside -75...180 degrees, nothing written.
KEL_STATUS _KelQorvQlenSetPhyTemperatureThreshold(KEL_ADAPTER_HANDLE Handle, int32_t Threshold);
KEL_STATUS _KelQorvQlenGetPhyTemperatureThreshold(KEL_ADAPTER_HANDLE Handle, int8_t* Threshold);
// Diagnostics (qorv_i_qlen_diag). A counter block of MMD 3 reset; 0xC86A0004 while it stays in reset.
KEL_STATUS _KelQorvQlenResetStatiscs(KEL_ADAPTER_HANDLE Handle, uint16_t Register);
KEL_STATUS _KelQorvQlenClearStatiscs(KEL_ADAPTER_HANDLE Handle);
// Adds the host (MMD 4) and line (MMD 3) blocks' counters to the adapter's QlenStatistics.
KEL_STATUS _KelQorvQlenGetTxRxStatistics(KEL_ADAPTER_HANDLE Handle, uint8_t HostBlock, uint8_t LineBlock);
// Two bits per fault register (bit 2i + 1 its bit 10, bit 2i its bit 11); 0 on a failed read.
KEL_STATUS _KelQorvQlenGetFaultStatus(KEL_ADAPTER_HANDLE Handle, uint64_t* Mask);
// Truth values, not statuses; the PMA loopback waits for the MAC's link.
bool _KelQorvQlenSetPcsLoopback(KEL_ADAPTER_HANDLE Handle, bool Enable);
bool _KelQorvQlenSetPmaLoopback(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelQorvQlenSetEepromAccessParameters(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint32_t Offset,
                                                 uint32_t Device);
// Words 1-38 of Record filled from lane Lane's SerDes receiver; always 0.
constexpr uint32_t QORV_QLEN_KR_LOG_WORDS = 39;
KEL_STATUS _KelQorvQlenGetKrTrainingLogs(KEL_ADAPTER_HANDLE Handle, uint32_t Lane, uint16_t* Record);

// ---- the PHY firmware version in three vendor registers (qorv_i_umrosel) ----
QORV_SLOT_TYPE(KelGetPhyFirmwareVersionEx) _KelQorvUmroselGetPhyFirmwareVersionEx;
QORV_SLOT_TYPE(KelGetPhyFirmwareVersionExString) _KelQorvUmroselGetPhyFirmwareVersionExString;

// ---- the EEPROM-mailbox PHY of device 0x37D3 (qorv_i_mailbox) ----
QORV_SLOT_TYPE(KelDetectPhyEeprom) _KelQorvCortinaDetectI2CPhyEeprom;
QORV_SLOT_TYPE(KelResetPhy) _KelQorvCortinaResetPhy;
// Under one hold of PHY flash ownership (qorv_i_mailbox_image); an image above 0xFFFF bytes answers 1.
QORV_SLOT_TYPE(KelWritePhyEepromImage) _KelQorvCortinaWritePhyEepromImage;
QORV_SLOT_TYPE(KelReadPhyEepromImage) _KelQorvCortinaReadPhyEepromImage;

// ---- the processor-memory PHY of devices 0x15FF, 0x101F and 0x0DD2 (qorv_i_procmem) ----
QORV_SLOT_TYPE(KelUploadFirmwareModule) _KelQorvBcmUploadFirmwareModule;
QORV_SLOT_TYPE(KelResetPhy) _KelQorvBcmResetPhy;
// 0xC86A2010 for a length that is not whole 32-bit words, before any access.
KEL_STATUS _KelQorvBcmUploadFirmware(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                     KEL_PROGRESS_CALLBACK Progress);
