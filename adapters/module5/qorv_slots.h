// Module 5's slot implementations, each declared with exactly the type of the slot it
// fills so that the two cannot drift apart, grouped by the file that holds them.
#pragma once

#include <type_traits>

#include "kel/src/device_i.h"
#include "kel/src/device_priv_i.h"

// The function type of a slot of KEL_ADAPTER_OPERATIONS.
#define QORV_SLOT_TYPE(Slot) std::remove_pointer_t<decltype(KEL_ADAPTER_OPERATIONS::Slot)>

// ---- initialisation and release (qorv_i) ----
QORV_SLOT_TYPE(KelReleaseAdapter) _KelQorvReleaseAdapter;
QORV_SLOT_TYPE(KelCheckFwApiSupport) _KelQorvCheckFwApiSupport;
QORV_SLOT_TYPE(KelInitOffloadCapabilities) _KelQorvInitOffloadCapabilities;

// ---- fixed answers (qorv_i_ops) ----
QORV_SLOT_TYPE(KelGetModuleId) _KelQorvGetModuleId;
QORV_SLOT_TYPE(KelGetAuxRegisterWindowSize) _KelQorvGetAuxRegisterWindowSize;
QORV_SLOT_TYPE(KelGetFilterCount) _KelQorvGetFilterCount;
QORV_SLOT_TYPE(KelSetupBcnFilter) _KelQorvSetupBcnFilter;
QORV_SLOT_TYPE(KelSetDcbMode) _KelQorvSetDcbMode;
QORV_SLOT_TYPE(KelGetInterruptCauseMask) _KelQorvReturnAllOnes;
QORV_SLOT_TYPE(KelAcquirePhyFlashOwnership) _KelQorvDefaultAcquirePhyFlashOwnership;
QORV_SLOT_TYPE(KelReleasePhyFlashOwnership) _KelQorvDefaultReleasePhyFlashOwnership;
QORV_SLOT_TYPE(KelIsFpgaPlatform) _KelQorvIsFpgaDevice;
// The slot after KelGetIpSecSaTableSize has no fixed signature yet.
KEL_STATUS _KelQorvReturnSuccess(KEL_ADAPTER_HANDLE Handle);

// ---- admin and control queues (qorv_i_toolsq) ----
QORV_SLOT_TYPE(KelInitializeAdminQ) _KelQorvInitializeAdminQ;
QORV_SLOT_TYPE(KelShutdownAdminQ) _KelQorvShutdownAdminQ;
QORV_SLOT_TYPE(KelSendAdminQCmd) _KelQorvSendAdminQCmd;
QORV_SLOT_TYPE(KelResetAdminQ) _KelQorvResetAdminQ;
QORV_SLOT_TYPE(KelReceiveAdminQEvent) _KelQorvReceiveAdminQEvent;
QORV_SLOT_TYPE(KelInitializeControlQ) _KelQorvInitializeControlQ;
QORV_SLOT_TYPE(KelShutdownControlQ) _KelQorvShutdownControlQ;
QORV_SLOT_TYPE(KelSendControlQCmd) _KelQorvSendControlQCmd;
QORV_SLOT_TYPE(KelResetControlQ) _KelQorvResetControlQ;
QORV_SLOT_TYPE(KelReceiveControlQEvent) _KelQorvReceiveControlQEvent;
QORV_SLOT_TYPE(KelIsControlQSupported) _KelQorvIsControlQSupported;

// ---- registers, port number, LEDs, wake-up (qorv_i_regs) ----
QORV_SLOT_TYPE(KelReadMacRegister32) _KelQorvReadMacRegister32;
QORV_SLOT_TYPE(KelWriteMacRegister32) _KelQorvWriteMacRegister32;
QORV_SLOT_TYPE(KelReadMacRegister32) _KelQorvNoRegisterRead32;
QORV_SLOT_TYPE(KelWriteMacRegister32) _KelQorvNoRegisterWrite32;
QORV_SLOT_TYPE(KelGetMacRegisterBase) _KelQorvGetMacRegisterBase;
QORV_SLOT_TYPE(KelCheckPciConfigCsrAccess) _KelQorvCheckPciConfigCsrAccess;
QORV_SLOT_TYPE(KelGetPortNumber) _KelQorvGetPortNumber;
QORV_SLOT_TYPE(KelSetAdapterLed) _KelQorvSetAdapterLed;
QORV_SLOT_TYPE(KelBlinkAdapterLed) _KelQorvBlinkAdapterLed;
QORV_SLOT_TYPE(KelSetWakeUpFilterControl) _KelQorvSetWakeUpFilterControl;
QORV_SLOT_TYPE(KelClearWakeUpStatus) _KelQorvClearWakeUpStatus;
QORV_SLOT_TYPE(KelGetWakeUpStatus) _KelQorvGetWakeUpStatus;
static_assert(std::is_same_v<QORV_SLOT_TYPE(KelBlinkAdapterLed), QORV_SLOT_TYPE(KelBlinkAdapterLedEx)>,
              "one blink serves both slots");

// ---- start, stop and resets (qorv_i_reset) ----
QORV_SLOT_TYPE(KelStartAdapter) _KelQorvStartAdapter;
QORV_SLOT_TYPE(KelStopAdapter) _KelQorvStopAdapter;
QORV_SLOT_TYPE(KelResetAdapter) _KelQorvResetAdapter;
QORV_SLOT_TYPE(KelResetAdapterEx) _KelQorvResetAdapterEx;

// ---- NVM feature configuration (qorv_i_nvmcfg); the immediate variant fills the Ex slots ----
QORV_SLOT_TYPE(KelWriteNvmFeatureConfig) _KelQorvWriteNvmFeatureConfig;
QORV_SLOT_TYPE(KelWriteNvmFeatureConfigEx) _KelQorvWriteNvmImmediateConfig;
QORV_SLOT_TYPE(KelReadNvmFeatureConfig) _KelQorvReadNvmFeatureConfig;
QORV_SLOT_TYPE(KelReadNvmFeatureConfigEx) _KelQorvReadNvmImmediateConfig;
QORV_SLOT_TYPE(KelWriteNvmFeatureConfig) _KelQorvBaseDriverWriteNvmFeatureConfig;
QORV_SLOT_TYPE(KelWriteNvmFeatureConfigEx) _KelQorvBaseDriverWriteNvmImmediateConfig;
QORV_SLOT_TYPE(KelReadNvmFeatureConfig) _KelQorvBaseDriverReadNvmFeatureConfig;
QORV_SLOT_TYPE(KelReadNvmFeatureConfigEx) _KelQorvBaseDriverReadNvmImmediateConfig;
QORV_SLOT_TYPE(KelIsNvmFeatureConfigSupported) _KelQorvIsNvmFeatureConfigSupported;

// ---- firmware services (qorv_i_fw) ----
QORV_SLOT_TYPE(KelGetFirmwareVersion) _KelQorvGetFirmwareVersionString;
QORV_SLOT_TYPE(KelGetFirmwareStatus) _KelQorvGetFirmwareStatus;
QORV_SLOT_TYPE(KelGetFirmwareRecoveryMode) _KelQorvGetFirmwareRecoveryMode;
QORV_SLOT_TYPE(KelGetFwLockdownSupport) _KelQorvGetFwLockdownSupport;
QORV_SLOT_TYPE(KelGetFwLockdownStatus) _KelQorvGetFwLockdownStatus;
QORV_SLOT_TYPE(KelPrepareUpdate) _KelQorvPrepareUpdate;
QORV_SLOT_TYPE(KelCompleteUpdate) _KelQorvCompleteUpdate;
QORV_SLOT_TYPE(KelIsFwDebugDumpClusterAvailable) _KelQorvIsFwDebugDumpClusterAvailable;
QORV_SLOT_TYPE(KelInitializeFwDebugDump) _KelQorvInitializeFwDebugDump;
QORV_SLOT_TYPE(KelAcquireFwDebugDump) _KelQorvAcquireFwDebugDump;
QORV_SLOT_TYPE(KelReadAltRam32) _KelQorvReadAltRam32;
QORV_SLOT_TYPE(KelWriteAltRam32) _KelQorvWriteAltRam32;
QORV_SLOT_TYPE(KelReadAltRam) _KelQorvReadAltRam;
QORV_SLOT_TYPE(KelWriteAltRam) _KelQorvWriteAltRam;
QORV_SLOT_TYPE(KelGetAltRamSize) _KelQorvGetAltRamSize;
QORV_SLOT_TYPE(KelReadPartNumberString) _KelQorvReadPartNumberString;
QORV_SLOT_TYPE(KelCheckOverheating) _KelQorvCheckOverheating;

// ---- Shadow RAM services (qorv_eeprom) ----
QORV_SLOT_TYPE(KelGetEepromSize) _KelQorvGetShadowRamSize;
QORV_SLOT_TYPE(KelReadEeprom16) _KelQorvReadShadowRam16;
QORV_SLOT_TYPE(KelReadEepromBuffer16) _KelQorvReadShadowRamBuffer16;
QORV_SLOT_TYPE(KelWriteEeprom16) _KelQorvWriteShadowRam16;
QORV_SLOT_TYPE(KelWriteEepromBuffer16) _KelQorvWriteShadowRamBuffer16;
QORV_SLOT_TYPE(KelWriteEepromBuffer16) _KelQorvSrRegWriteShadowRamBuffer16;
QORV_SLOT_TYPE(KelUpdateEepromChecksum) _KelQorvUpdateShadowRamSwChecksum;
QORV_SLOT_TYPE(KelCalculateEepromChecksum) _KelQorvCalculateShadowRamSwChecksum;
QORV_SLOT_TYPE(KelVerifyEepromChecksum) _KelQorvVerifyShadowRamSwChecksum;
QORV_SLOT_TYPE(KelReadETrackId) _KelQorvReadETrackId;
QORV_SLOT_TYPE(KelWriteETrackId) _KelQorvWriteETrackId;
QORV_SLOT_TYPE(KelGetNvmVersionString) _KelQorvGetNvmVersionString;
QORV_SLOT_TYPE(KelFormatNvmVersion) _KelQorvGetNvmVersionStringFromImage;
QORV_SLOT_TYPE(KelIsListedShadowRamWord) _KelQorvIsShadowRamPointerWord;
QORV_SLOT_TYPE(KelGetPortIndex) _KelQorvGetPortIndex;
QORV_SLOT_TYPE(KelReadEeprom16) _KelQorvBaseDriverReadEeprom16;
QORV_SLOT_TYPE(KelReadEepromBuffer16) _KelQorvBaseDriverReadEepromBuffer16;
QORV_SLOT_TYPE(KelWriteEeprom16) _KelQorvBaseDriverWriteEeprom16;
QORV_SLOT_TYPE(KelWriteEepromBuffer16) _KelQorvBaseDriverWriteShadowRamBuffer16;
QORV_SLOT_TYPE(KelUpdateEepromChecksum) _KelQorvBaseDriverUpdateEepromChecksum;
QORV_SLOT_TYPE(KelVerifyEepromChecksum) _KelQorvBaseDriverVerifyShadowRamSwChecksum;
// Private slot 26.
KEL_STATUS _KelQorvGetFixedValue(KEL_ADAPTER_HANDLE Handle, uint32_t* Value);

// ---- flash ownership, NVM mode and flash access (qorv_flash) ----
QORV_SLOT_TYPE(KelAcquireFlashOwnership) _KelQorvAcquireFlashOwnership;
QORV_SLOT_TYPE(KelReleaseFlashOwnership) _KelQorvReleaseFlashOwnership;
QORV_SLOT_TYPE(KelAcquireFlashOwnership) _KelQorvBaseDriverAcquireFlashOwnership;
QORV_SLOT_TYPE(KelReleaseFlashOwnership) _KelQorvBaseDriverReleaseFlashOwnership;
QORV_SLOT_TYPE(KelGetNvmMode) _KelQorvGetNvmMode;
QORV_SLOT_TYPE(KelGetFlashInfoStructure) _KelQorvGetFlashInfoStructure;
QORV_SLOT_TYPE(KelGetFlashId) _KelQorvGetFlashId;
QORV_SLOT_TYPE(KelGetFlashSize) _KelQorvGetFlashSize;
QORV_SLOT_TYPE(KelReadFlash32) _KelQorvAqReadFlash32;
QORV_SLOT_TYPE(KelReadFlash16) _KelQorvAqReadFlash16;
QORV_SLOT_TYPE(KelReadFlash8) _KelQorvAqReadFlash8;
QORV_SLOT_TYPE(KelReadFlash32) _KelQorvMemReadFlash32;
QORV_SLOT_TYPE(KelReadFlash16) _KelQorvMemReadFlash16;
QORV_SLOT_TYPE(KelReadFlash8) _KelQorvMemReadFlash8;
QORV_SLOT_TYPE(KelReadFlash32) _KelQorvBitBangReadFlash32;
QORV_SLOT_TYPE(KelReadFlash16) _KelQorvBitBangReadFlash16;
QORV_SLOT_TYPE(KelReadFlash8) _KelQorvBitBangReadFlash8;
QORV_SLOT_TYPE(KelReadFlashImage) _KelQorvReadFlashImage;

// ---- the flash module map (qorv_flash_map) ----
QORV_SLOT_TYPE(KelIsFlashModuleSupported) _KelQorvIsFlashModuleSupported;
QORV_SLOT_TYPE(KelGetFlashModuleSize) _KelQorvGetFlashModuleSize;
QORV_SLOT_TYPE(KelGetFlashModulePointerOffset) _KelQorvGetFlashModulePointerOffset;
QORV_SLOT_TYPE(KelIsFlashModuleSigned) _KelQorvIsFlashModuleSigned;
QORV_SLOT_TYPE(KelGetFlashModuleOffset) _KelQorvGetFlashModuleOffset;
QORV_SLOT_TYPE(KelGetFlashModuleSizeFromBuffer) _KelQorvGetFlashModuleSizeFromBuffer;
QORV_SLOT_TYPE(KelGetModuleFromComboImage) _KelQorvGetModuleFromComboImage;

// ---- register-level flash programming (qorv_flash_regs) ----
QORV_SLOT_TYPE(KelWriteFlash8) _KelQorvEmpWriteFlash8;
QORV_SLOT_TYPE(KelWriteFlash16) _KelQorvEmpWriteFlash16;
QORV_SLOT_TYPE(KelWriteFlash32) _KelQorvEmpWriteFlash32;
QORV_SLOT_TYPE(KelWriteFlash8) _KelQorvMemWriteFlash8;
QORV_SLOT_TYPE(KelWriteFlash16) _KelQorvMemWriteFlash16;
QORV_SLOT_TYPE(KelWriteFlash32) _KelQorvMemWriteFlash32;
QORV_SLOT_TYPE(KelEraseFlashImage) _KelQorvEraseFlashImage;
QORV_SLOT_TYPE(KelWriteFlashImage) _KelQorvWriteFlashImage;
QORV_SLOT_TYPE(KelWriteFlashImageEx) _KelQorvWriteFlashImageEx;
QORV_SLOT_TYPE(KelEraseFlashRegion) _KelQorvEraseFlashRegion;
QORV_SLOT_TYPE(KelWriteFlashRegion) _KelQorvWriteFlashRegion;
QORV_SLOT_TYPE(KelWriteSharedFlashImage) _KelQorvWriteSharedFlashImage;
QORV_SLOT_TYPE(KelUpdateEepromChecksum) _KelQorvBlankFlashUpdateChecksum;
QORV_SLOT_TYPE(KelWriteMacAddressByIndex) _KelQorvBlankFlashWriteMacAddressByIndex;
KEL_STATUS _KelQorvWriteFlashRegionEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, uint32_t Offset,
                                      uint32_t Flags, KEL_PROGRESS_CALLBACK Progress);
static_assert(std::is_same_v<QORV_SLOT_TYPE(KelWriteFlashImageEx), QORV_SLOT_TYPE(KelWriteSharedFlashImageEx)>,
              "one image write serves both slots");

// ---- the SPI flash controller of MAC code 0x50003 (qorv_flash_spi) ----
QORV_SLOT_TYPE(KelGetFlashSize) _KelQnwGetFlashSize;
QORV_SLOT_TYPE(KelGetFlashSize) _KelQnwBaseDriverGetFlashSize;
QORV_SLOT_TYPE(KelEraseFlashImage) _KelQnwEraseFlashImage;
QORV_SLOT_TYPE(KelWriteFlashImage) _KelQnwWriteFlashImage;
QORV_SLOT_TYPE(KelWriteFlashImageEx) _KelQnwWriteFlashImageEx;

// ---- MAC address records (qorv_nvm_mac) ----
QORV_SLOT_TYPE(KelReadMacAddressByIndex) _KelQorvReadMacAddressByIndex;
QORV_SLOT_TYPE(KelWriteMacAddressByIndex) _KelQorvWriteMacAddressByIndex;
QORV_SLOT_TYPE(KelReadMacAddressFromEeprom) _KelQorvReadMacAddressFromEeprom;
QORV_SLOT_TYPE(KelWriteMacAddressToEeprom) _KelQorvWriteMacAddressToEeprom;

// ---- native-driver flash and module paths (qorv_i_basedriver) ----
QORV_SLOT_TYPE(KelReadFlash32) _KelQorvBaseDriverReadFlash32;
QORV_SLOT_TYPE(KelReadFlash16) _KelQorvBaseDriverReadFlash16;
QORV_SLOT_TYPE(KelReadFlash8) _KelQorvBaseDriverReadFlash8;
QORV_SLOT_TYPE(KelReadFlashImage) _KelQorvBaseDriverReadFlashImage;
QORV_SLOT_TYPE(KelGetFlashSize) _KelQorvBaseDriverGetFlashSize;
QORV_SLOT_TYPE(KelReadFlashModule) _KelQorvBaseDriverReadFlashModule;
// ---- Shadow RAM image writes (qorv_eeprom_image) ----
QORV_SLOT_TYPE(KelWriteSharedEepromImage) _KelQorvWriteSharedShadowRamImage;
QORV_SLOT_TYPE(KelWriteEepromImage) _KelQorvWriteShadowRamImage;
QORV_SLOT_TYPE(KelWriteEepromImageToBuffer) _KelQorvWriteShadowRamImageToBuffer;
QORV_SLOT_TYPE(KelWriteEepromImageKeepConfig) _KelQorvWriteShadowRamImageKeepConfig;
QORV_SLOT_TYPE(KelWriteSharedEepromImage) _KelQorvBaseDriverWriteSharedEepromImage;
// Private entry 27: the device's feature configuration into an image of ImageWords words.
KEL_STATUS _KelQorvPreserveFeatureConfig(KEL_ADAPTER_HANDLE Handle, void* Image, uint32_t ImageWords);
static_assert(std::is_same_v<decltype(&_KelQorvPreserveFeatureConfig), KEL_PRIVATE_OPERATION_TYPE<27>::Type>);

// ---- update flows (qorv_flash_flow) ----
QORV_SLOT_TYPE(KelWriteSharedFlashImageEx) _KelQorvWriteSharedFlashImageEx;
QORV_SLOT_TYPE(KelEndNvmUpdateStep) _KelQorvEndNvmUpdateStep;

// ---- flash modules through the firmware (qorv_flash_module) ----
QORV_SLOT_TYPE(KelReadFlashModule) _KelQorvReadFlashModule;
QORV_SLOT_TYPE(KelUpdateFlashModule) _KelQorvUpdateFlashModule;
QORV_SLOT_TYPE(KelValidateImageForUpdate) _KelQorvValidateImageForUpdate;
QORV_SLOT_TYPE(KelValidateModuleForUpdate) _KelQorvValidateModuleForUpdate;
QORV_SLOT_TYPE(KelIsOptInSupported) _KelQorvIsOptInSupported;
QORV_SLOT_TYPE(KelUpdateMinimalSecurityRevision) _KelQorvUpdateMinimalSecurityRevision;
QORV_SLOT_TYPE(KelGetRequiredResetLevel) _KelQorvGetRequiredResetLevel;
QORV_SLOT_TYPE(KelIsFlashSecurityCheckDisabled) _KelQorvIsSecurityCheckDisabled;
QORV_SLOT_TYPE(KelVerifyNvm) _KelQorvVerifyNvm;
QORV_SLOT_TYPE(KelUpdateFlashModule) _KelQorvBaseDriverUpdateFlashModule;
QORV_SLOT_TYPE(KelGetDriverFeatures) _KelQorvBaseDriverGetDriverFeatures;

// ---- link (qorv_i_link), loopback (qorv_i_loopback), PHY registers and external PHY (qorv_i_phy) ----
QORV_SLOT_TYPE(KelGetLinkSettings) _KelQorvGetLinkSettings;
QORV_SLOT_TYPE(KelResetLink) _KelQorvResetLink;
QORV_SLOT_TYPE(KelGetLinkState) _KelQorvGetLinkState;
QORV_SLOT_TYPE(KelHasLinkChanged) _KelQorvHasLinkChanged;
QORV_SLOT_TYPE(KelGetLinkCapabilities) _KelQorvGetLinkCapabilities;
QORV_SLOT_TYPE(KelGetMediaType) _KelQorvGetMediaType;
QORV_SLOT_TYPE(KelGetConnectionType) _KelQorvGetConnectionType;
QORV_SLOT_TYPE(KelSetConnectionType) _KelQorvSetConnectionType;
QORV_SLOT_TYPE(KelGetSupportedConnectionTypes) _KelQorvGetSupportedConnectionTypes;
QORV_SLOT_TYPE(KelGetSupportedPhyTypes) _KelQorvGetSupportedPhyTypes;
QORV_SLOT_TYPE(KelGetFecCapabilities) _KelQorvGetFecCapabilities;
QORV_SLOT_TYPE(KelGetFecMode) _KelQorvGetFecMode;
QORV_SLOT_TYPE(KelSetFecMode) _KelQorvSetFecMode;
QORV_SLOT_TYPE(KelSetLineLoopback) _KelQorvSetLineLoopback;
QORV_SLOT_TYPE(KelReadPhyRegister16Ex) _KelQorvReadPhyRegister16Ex;
QORV_SLOT_TYPE(KelReadPhyRegister) _KelQorvReadPhyRegister;
QORV_SLOT_TYPE(KelWritePhyRegister16Ex) _KelQorvWritePhyRegister16Ex;
QORV_SLOT_TYPE(KelWritePhyRegister) _KelQorvWritePhyRegister;
QORV_SLOT_TYPE(KelReadPhyRegister16Ex) _KelQorvCortinaReadPhyRegister16Ex;
QORV_SLOT_TYPE(KelReadPhyRegister) _KelQorvCortinaReadPhyRegister;
QORV_SLOT_TYPE(KelWritePhyRegister16Ex) _KelQorvCortinaWritePhyRegister16Ex;
QORV_SLOT_TYPE(KelWritePhyRegister) _KelQorvCortinaWritePhyRegister;
QORV_SLOT_TYPE(KelGetPhyId) _KelQorvGetPhyId;
QORV_SLOT_TYPE(KelGetPhyAddress) _KelQorvGetPhyAddress;
QORV_SLOT_TYPE(KelSetPhyAddress) _KelQorvSetPhyAddress;
QORV_SLOT_TYPE(KelAcquirePhyInterface) _KelQorvAcquirePhyInterface;
QORV_SLOT_TYPE(KelReleasePhyInterface) _KelQorvReleasePhyInterface;
QORV_SLOT_TYPE(KelAcquirePhyFlashOwnership) _KelQorvAcquirePhyFlashOwnership;
QORV_SLOT_TYPE(KelReleasePhyFlashOwnership) _KelQorvReleasePhyFlashOwnership;
QORV_SLOT_TYPE(KelAcquirePhyFlashOwnership) _KelQorvAqantiaAcquirePhyFlashOwnership;
QORV_SLOT_TYPE(KelReleasePhyFlashOwnership) _KelQorvAqantiaReleasePhyFlashOwnership;
QORV_SLOT_TYPE(KelGetSfpType) _KelQorvGetSfpType;
QORV_SLOT_TYPE(KelReadSbCyvraRegister) _KelQorvReadSbCyvraRegister;
QORV_SLOT_TYPE(KelWriteSbCyvraRegister) _KelQorvWriteSbCyvraRegister;

// ---- I2C and the PHY ID NVM (qorv_i_i2c) ----
QORV_SLOT_TYPE(KelReadI2CByte) _KelQorvReadI2CByte;
QORV_SLOT_TYPE(KelReadI2CEeprom8) _KelQorvReadI2CEeprom8;
QORV_SLOT_TYPE(KelWriteI2CByte) _KelQorvWriteI2CByte;
QORV_SLOT_TYPE(KelWriteI2CEeprom8) _KelQorvWriteI2CEeprom8;
QORV_SLOT_TYPE(KelReadI2CByteByMdioPort) _KelQorvReadI2CByteByMdioPort;
QORV_SLOT_TYPE(KelIsPhyIdNvmSupported) _KelQorvIsPhyIdNvmSupported;
QORV_SLOT_TYPE(KelWritePhyIdNvmByte) _KelQorvWritePhyIdNvmByte;
QORV_SLOT_TYPE(KelReadPhyIdNvmByte) _KelQorvReadPhyIdNvmByte;
QORV_SLOT_TYPE(KelWritePhyIdNvmImage) _KelQorvWritePhyIdNvmImage;
QORV_SLOT_TYPE(KelReadPhyIdNvmImage) _KelQorvReadPhyIdNvmImage;
