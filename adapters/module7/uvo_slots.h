// Module-7 slot implementations that live outside the module's core files (Shadow RAM and
// EEPROM services, flash ownership, modules and update, PHY access, netlist topology),
// declared with exactly the type of the slot they fill so the two cannot drift apart.
//
// Each group's switch says whether its file is in the build; the operations-table filler
// installs a group's functions only while its switch is 1, and leaves those slots empty
// (the dispatchers answer "not implemented") while it is 0.
#pragma once

#include <type_traits>

#include "kel/src/device_i.h"

// The function type of a slot of KEL_ADAPTER_OPERATIONS.
#define UVO_SLOT_TYPE(Slot) std::remove_pointer_t<decltype(KEL_ADAPTER_OPERATIONS::Slot)>

// ---- Shadow RAM and EEPROM services (uvo_eeprom) ----
#define UVO_HAVE_EEPROM_SERVICES 1
UVO_SLOT_TYPE(KelGetEepromSize) _KelUvoGetShadowRamSize;
UVO_SLOT_TYPE(KelReadEeprom16) _KelUvoReadShadowRam16;
UVO_SLOT_TYPE(KelReadEepromBuffer16) _KelUvoReadShadowRamBuffer16;
UVO_SLOT_TYPE(KelWriteEeprom16) _KelUvoWriteShadowRam16;
UVO_SLOT_TYPE(KelVerifyEepromChecksum) _KelUvoVerifyShadowRamSwChecksum;
UVO_SLOT_TYPE(KelCalculateEepromChecksum) _KelUvoCalculateShadowRamSwChecksum;
UVO_SLOT_TYPE(KelUpdateEepromChecksum) _KelUvoUpdateShadowRamSwChecksum;
UVO_SLOT_TYPE(KelWriteEepromImage) _KelUvoWriteEepromImage;
UVO_SLOT_TYPE(KelReadPartNumberString) _KelUvoReadPartNumberString;
UVO_SLOT_TYPE(KelReadETrackId) _KelUvoReadETrackId;
UVO_SLOT_TYPE(KelWriteETrackId) _KelUvoWriteETrackId;
UVO_SLOT_TYPE(KelGetNetlistVersion) _KelUvoGetNetlistVersionString;
UVO_SLOT_TYPE(KelGetPortIndex) _KelUvoGetPortIndex;
UVO_SLOT_TYPE(KelGetNvmVersionString) _KelUvoGetNvmVersionString;
UVO_SLOT_TYPE(KelFormatNvmVersion) _KelUvoFormatNvmVersion;
UVO_SLOT_TYPE(KelIsListedShadowRamWord) _KelUvoIsListedShadowRamWord;
UVO_SLOT_TYPE(KelSaveFactorySettings) _KelUvoSaveFactorySettings;
UVO_SLOT_TYPE(KelGetTlvOffsetInBuffer) _KelUvoGetTlvOffset;
UVO_SLOT_TYPE(KelGetTlvLengthInBuffer) _KelUvoGetTlvLength;
UVO_SLOT_TYPE(KelWriteActivate) _KelUvoWriteActivate;
UVO_SLOT_TYPE(KelFindPfaSubmoduleOffsetInBuffer) _KelUvoFindPfaSubmoduleOffsetInBuffer;
UVO_SLOT_TYPE(KelFindPfaSubmoduleInBuffer) _KelUvoFindPfaSubmoduleInBuffer;
UVO_SLOT_TYPE(KelReadPfa) _KelUvoReadPfa;
UVO_SLOT_TYPE(KelListPfaTlvs) _KelUvoListPfaTlvs;

// ---- MAC addresses and the Shadow RAM image write (uvo_eeprom_mac) ----
#define UVO_HAVE_MAC_SERVICES 1
UVO_SLOT_TYPE(KelWriteSharedEepromImage) _KelUvoWriteSharedShadowRamImage;
UVO_SLOT_TYPE(KelReadMacAddressFromEeprom) _KelUvoReadMacAddressFromEeprom;
UVO_SLOT_TYPE(KelReadMacAddressByIndex) _KelUvoReadMacAddressByIndex;
UVO_SLOT_TYPE(KelWriteMacAddressByIndex) _KelUvoWriteMacAddressByIndex;
UVO_SLOT_TYPE(KelWriteMacAddressToEeprom) _KelUvoWriteMacAddressToEeprom;
UVO_SLOT_TYPE(KelReadAdapterMacAddress) _KelUvoReadAdapterMacAddressAq;
UVO_SLOT_TYPE(KelSetMacAddress) _KelUvoSetAdapterMacAddressAq;
UVO_SLOT_TYPE(KelReadAdapterMacAddress) _KelUvoReadAdapterMacAddress;
UVO_SLOT_TYPE(KelSetMacAddress) _KelUvoSetAdapterMacAddress;

// ---- flash ownership, modules, reads and the update life cycle (uvo_flash) ----
#define UVO_HAVE_FLASH_SERVICES 1
UVO_SLOT_TYPE(KelAcquireFlashOwnership) _KelUvoAcquireFlashOwnership;
UVO_SLOT_TYPE(KelReleaseFlashOwnership) _KelUvoReleaseFlashOwnership;
UVO_SLOT_TYPE(KelGetNvmMode) _KelUvoGetNvmMode;
UVO_SLOT_TYPE(KelIsPendingUpdate) _KelUvoIsPendingUpdate;
UVO_SLOT_TYPE(KelActivateNewFirmware) _KelUvoActivateNewFirmware;
UVO_SLOT_TYPE(KelGetFlashModulePointerOffset) _KelUvoGetFlashModulePointerOffset;
UVO_SLOT_TYPE(KelReadFlash8) _KelUvoReadFlash8;
UVO_SLOT_TYPE(KelReadFlash16) _KelUvoReadFlash16;
UVO_SLOT_TYPE(KelReadFlash32) _KelUvoReadFlash32;
UVO_SLOT_TYPE(KelGetModuleFromComboImage) _KelUvoGetModuleFromComboImage;
UVO_SLOT_TYPE(KelIsFlashModuleSupported) _KelUvoIsFlashModuleSupported;
UVO_SLOT_TYPE(KelGetFlashModuleSize) _KelUvoGetFlashModuleSize;
UVO_SLOT_TYPE(KelReadFlashModule) _KelUvoReadFlashModule;
UVO_SLOT_TYPE(KelGetFlashModuleOffset) _KelUvoGetFlashModuleOffset;
UVO_SLOT_TYPE(KelGetFlashModuleSizeFromBuffer) _KelUvoGetFlashModuleSizeFromBuffer;
UVO_SLOT_TYPE(KelReadFlashBuffer) _KelUvoReadFlashBuffer;
UVO_SLOT_TYPE(KelGetFlashImageType) _KelUvoGetFlashImageType;
UVO_SLOT_TYPE(KelReadFlashImage) _KelUvoReadFlashImageByPages;
UVO_SLOT_TYPE(KelVerifyNvm) _KelUvoVerifyNvm;
UVO_SLOT_TYPE(KelVerifyFlash) _KelGenericVerifyFlash;
UVO_SLOT_TYPE(KelVerifyNvmModule) _KelGenericVerifyNvmModule;
UVO_SLOT_TYPE(KelUpdateFlashModule) _KelUvoUpdateFlashModule;
UVO_SLOT_TYPE(KelUpdateFlashModuleEx) _KelUvoUpdateFlashModuleEx;
UVO_SLOT_TYPE(KelWriteSharedFlashImageEx) _KelUvoWriteSharedFlashImageEx;
UVO_SLOT_TYPE(KelGetRequiredResetLevel) _KelUvoGetRequiredResetLevel;
UVO_SLOT_TYPE(KelIsResetRestrictionSupported) _KelUvoIsResetRestrictionSupported;
UVO_SLOT_TYPE(KelIsNvmUnifiedUpdateSupported) _KelUvoIsNvmUnifiedUpdateSupported;
UVO_SLOT_TYPE(KelIsFlashModuleSigned) _KelUvoIsFlashModuleSigned;
UVO_SLOT_TYPE(KelIsOptInSupported) _KelUvoIsOptInSupported;
UVO_SLOT_TYPE(KelUpdateMinimalSecurityRevision) _KelUvoUpdateMinimalSecurityRevision;
UVO_SLOT_TYPE(KelSanitizeOperate) _KelUvoSanitizeOperate;
UVO_SLOT_TYPE(KelValidateImageForUpdate) _KelUvoValidateImageForUpdate;
UVO_SLOT_TYPE(KelValidateModuleForUpdate) _KelUvoValidateModuleForUpdate;
UVO_SLOT_TYPE(KelIsFlashSecurityCheckDisabled) _KelUvoIsSecurityCheckDisabled;
UVO_SLOT_TYPE(KelIsEomDone) _KelUvoIsEomDone;
UVO_SLOT_TYPE(KelPrepareUpdate) _KelUvoPrepareUpdate;
UVO_SLOT_TYPE(KelGetSpdmUrl) _KelUvoGetSpdmUrl;
UVO_SLOT_TYPE(KelProgramSpdmCert) _KelUvoProgramSpdmCert;

// ---- register-level flash access and blank flash (uvo_flash_spi) ----
#define UVO_HAVE_SPI_FLASH_SERVICES 1
UVO_SLOT_TYPE(KelEraseFlashImage) _KelUvoSpiEraseFlashImage;
UVO_SLOT_TYPE(KelGetFlashSize) _KelUvoSpiGetFlashSize;
UVO_SLOT_TYPE(KelReadFlash8) _KelUvoSpiReadFlash8;
UVO_SLOT_TYPE(KelReadFlash16) _KelUvoSpiReadFlash16;
UVO_SLOT_TYPE(KelReadFlash32) _KelUvoSpiReadFlash32;
UVO_SLOT_TYPE(KelUpdateEepromChecksum) _KelUvoSpiUpdateChecksum;
UVO_SLOT_TYPE(KelWriteMacAddressByIndex) _KelUvoSpiWriteMacAddressByIndex;
UVO_SLOT_TYPE(KelWriteFlashImageEx) _KelUvoSpiWriteFlashImageEx;
UVO_SLOT_TYPE(KelWriteFlashImage) _KelUvoSpiWriteFlashImage;

// ---- bit-banged SPI flash of a globally blank device (uvo_bit_bang) ----
#define UVO_HAVE_BIT_BANG_SERVICES 1
UVO_SLOT_TYPE(KelReadFlashImage) _KelUvoBitBangReadFlashImage;
UVO_SLOT_TYPE(KelEraseFlashImage) _KelUvoBitBangEraseFlashImage;
UVO_SLOT_TYPE(KelWriteFlashImage) _KelUvoBitBangWriteFlashImage;
UVO_SLOT_TYPE(KelWriteSharedFlashImageEx) _KelUvoBitBangWriteSharedFlashImageEx;
UVO_SLOT_TYPE(KelVerifyFlash) _KelUvoBitBangVerifyFlash;

// ---- firmware log and debug dump (uvo_i_fwlog) ----
#define UVO_HAVE_FW_LOG_SERVICES 1
UVO_SLOT_TYPE(KelSetFwLogConfiguration) _KelUvoSetFwLogConfiguration;
UVO_SLOT_TYPE(KelGetFwLogConfiguration) _KelUvoGetFwLogConfiguration;
UVO_SLOT_TYPE(KelStartFwLogAcquisition) _KelUvoStartFwLogAcquisition;
UVO_SLOT_TYPE(KelStopFwLogAcquisition) _KelUvoStopFwLogAcquisition;
UVO_SLOT_TYPE(KelAcquireFwLogs) _KelUvoAcquireFwLogs;
UVO_SLOT_TYPE(KelResetFwLog) _KelUvoResetFwLog;
UVO_SLOT_TYPE(KelIsFwDebugDumpClusterAvailable) _KelUvoIsFwDebugDumpClusterAvailable;
UVO_SLOT_TYPE(KelInitializeFwDebugDump) _KelUvoInitializeFwDebugDump;
UVO_SLOT_TYPE(KelGetFwDebugDumpClusterId) _KelUvoGetFwDebugDumpClusterId;
UVO_SLOT_TYPE(KelAcquireFwDebugDump) _KelUvoAcquireFwDebugDump;
UVO_SLOT_TYPE(KelAcquireFullFwDebugDump) _KelUvoAcquireFullFwDebugDump;

// ---- the external PHY's NVM, firmware versions and GPIO pins (uvo_phynvm_topo) ----
#define UVO_HAVE_TOPOLOGY_NVM_SERVICES 1
UVO_SLOT_TYPE(KelReadTopologyDeviceNvm) _KelUvoReadTopologyDeviceNvm;
UVO_SLOT_TYPE(KelReadDataFromTopologyDevice) _KelUvoReadDataFromTopologyDevice;
UVO_SLOT_TYPE(KelProgramTopologyDeviceNvm) _KelUvoProgramTopologyDeviceNvm;
UVO_SLOT_TYPE(KelGetPhyFwVersion) _KelUvoGetPhyFwVersion;
UVO_SLOT_TYPE(KelGetPhyFwVersionFromNvmBank) _KelUvoGetPhyFwVersionFromNvmBank;
UVO_SLOT_TYPE(KelGetPhyFwVersioning) _KelUvoGetPhyFwVersioning;
UVO_SLOT_TYPE(KelGetGpioNode) _KelUvoGetGpioNode;
UVO_SLOT_TYPE(KelGetGpioPinValue) _KelUvoGetGpioPinValue;
UVO_SLOT_TYPE(KelSetGpioPinValue) _KelUvoSetGpioPinValue;

// ---- packet-pipeline packages (uvo_i_zpk) ----
#define UVO_HAVE_ZPK_SERVICES 1
UVO_SLOT_TYPE(KelWriteZpkPackage) _KelUvoWriteZpkPackage;
UVO_SLOT_TYPE(KelReadZpkPackageSelected) _KelUvoReadZpkPackageSelected;
UVO_SLOT_TYPE(KelTestZpkPackage) _KelUvoTestZpkPackage;
UVO_SLOT_TYPE(KelGetZpkPackageInfo) _KelUvoGetZpkPackageInfo;
UVO_SLOT_TYPE(KelGetZpkPackageInfoFromBuffer) _KelUvoGetZpkPackageInfoFromBuffer;

// ---- netlist topology (uvo_topology) ----
#define UVO_HAVE_TOPOLOGY_SERVICES 1
UVO_SLOT_TYPE(KelGetTopologyHandle) _KelUvoGetTopologyHandle;
UVO_SLOT_TYPE(KelGetPhyId) _KelUvoGetPhyId;
UVO_SLOT_TYPE(KelResetPhy) _KelUvoQlenResetPhy;
UVO_SLOT_TYPE(KelAcquirePhyFlashOwnership) _KelUvoQlenPrepareEepromAccess;
UVO_SLOT_TYPE(KelReleasePhyFlashOwnership) _KelUvoQlenReleaseEepromAccess;

// ---- PHY access over MDIO and I2C, the PHY-ID EEPROM, PHY flash ownership (uvo_phy) ----
#define UVO_HAVE_PHY_SERVICES 1
UVO_SLOT_TYPE(KelReadPhyRegister) _KelUvoReadPhyRegister;
UVO_SLOT_TYPE(KelWritePhyRegister) _KelUvoWritePhyRegister;
UVO_SLOT_TYPE(KelReadPhyRegister16Ex) _KelUvoReadPhyRegister16Ex;
UVO_SLOT_TYPE(KelWritePhyRegister16Ex) _KelUvoWritePhyRegister16Ex;
UVO_SLOT_TYPE(KelReadI2CByte) _KelUvoReadI2CByte;
UVO_SLOT_TYPE(KelWriteI2CByte) _KelUvoWriteI2CByte;
UVO_SLOT_TYPE(KelReadI2CEeprom8) _KelUvoReadI2CEeprom8;
UVO_SLOT_TYPE(KelWriteI2CEeprom8) _KelUvoWriteI2CEeprom8;
UVO_SLOT_TYPE(KelGetPhyProgrammingMode) _KelUvoGetPhyProgrammingMode;
UVO_SLOT_TYPE(KelIsPhyProgrammable) _KelUvoIsPhyProgrammable;
UVO_SLOT_TYPE(KelCanUpdatePhyFirmware) _KelUvoCanUpdatePhyFirmware;
UVO_SLOT_TYPE(KelAcquirePhyInterface) _KelUvoAcquirePhyInterface;
UVO_SLOT_TYPE(KelReleasePhyInterface) _KelUvoReleasePhyInterface;
UVO_SLOT_TYPE(KelAcquirePhyFlashOwnership) _KelUvoAcquirePhyFlashOwnership;
UVO_SLOT_TYPE(KelReleasePhyFlashOwnership) _KelUvoReleasePhyFlashOwnership;
UVO_SLOT_TYPE(KelIsPhyIdNvmSupported) _KelUvoIsPhyIdNvmSupported;
UVO_SLOT_TYPE(KelWritePhyIdNvmImage) _KelUvoWritePhyIdNvmImage;
UVO_SLOT_TYPE(KelReadPhyIdNvmImage) _KelUvoReadPhyIdNvmImage;
UVO_SLOT_TYPE(KelWritePhyIdNvmByte) _KelUvoWritePhyIdNvmByte;
UVO_SLOT_TYPE(KelReadPhyIdNvmByte) _KelUvoReadPhyIdNvmByte;

// ---- the backplane test of the media slots ----
#define UVO_HAVE_MEDIA_SLOTS 1
UVO_SLOT_TYPE(KelIsBackplaneDevice) _KelUvoIsBackplaneDevice;
