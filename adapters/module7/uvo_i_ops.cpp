// The operations-table filler of module 7: which implementation each slot gets, by init
// flags, register path, NVM mode, flash window, driver mode and external PHY. A run only
// writes slots, never clears one, so a later run keeps what an earlier run chose.
#include <type_traits>

#include "adapters/module7/module7.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_i_device.h"
#include "adapters/module7/uvo_link_slots.h"
#include "adapters/module7/uvo_timing.h"
#include "adapters/module7/uvo_phynvm.h"
#include "adapters/module7/uvo_qlen.h"
#include "adapters/module7/uvo_slots.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphyflash.h"
#include "kel/src/kelqlen.h"
#include "kel/src/keltxpool.h"

namespace {

// Writes Function into Slot. A slot whose signature is still open (a generic pointer)
// holds the function as such; any other mismatch is a build error.
template <typename Slot, typename Function>
void Install(Slot& Target, Function* Implementation)
{
    if constexpr (std::is_same_v<Slot, Function*>) {
        Target = Implementation;
    } else {
        static_assert(std::is_same_v<Slot, void (*)()>, "the implementation does not match the slot's signature");
        Target = reinterpret_cast<void (*)()>(Implementation);
    }
}

constexpr uint8_t PHY_PART_CALVUNO = 0x31;
constexpr uint8_t PHY_PART_UMROSEL = 0x32;
constexpr uint8_t EXTERNAL_PHY_FLASH_UMROSEL = 2;

void FillAlways(KEL_ADAPTER_OPERATIONS& ops)
{
    Install(ops.KelReleaseAdapter, _KelUvoReleaseAdapter);
    Install(ops.KelStartAdapter, _KelUvoStartAdapter);
    Install(ops.KelStopAdapter, _KelUvoStopAdapter);
    Install(ops.KelResetAdapter, _KelUvoResetAdapter);
    Install(ops.KelResetAdapterEx, _KelUvoResetAdapterEx);
    Install(ops.KelGetFirmwareStatus, _KelUvoGetFirmwareStatus);
    Install(ops.KelGetFirmwareRecoveryMode, _KelUvoGetFirmwareRecoveryMode);
    Install(ops.KelGetFwLockdownSupport, _KelUvoGetFwLockdownSupport);
    Install(ops.KelGetFwLockdownStatus, _KelUvoGetFwLockdownStatus);
    Install(ops.KelGetDeviceCapability, _KelUvoGetDeviceCapability);
    Install(ops.KelIsTxTopoSchedEnabled, _KelUvoIsTxTopoSchedEnabled);
    Install(ops.KelCheckDpllFwUpgrade, _KelUvoCheckDpllFwUpgrade);
    Install(ops.KelGetFirmwareVersion, _KelUvoGetFirmwareVersionString);
    Install(ops.KelReadAuxRegister32, _KelGenericReadAuxRegister32);
    Install(ops.KelWriteAuxRegister32, _KelGenericWriteAuxRegister32);
    Install(ops.KelGetMsiCapability, _KelGenericGetMsiCapability);
    Install(ops.KelGetModuleId, _KelUvoGetModuleId);
    Install(ops.KelGetMacRegisterBase, _KelUvoGetMacRegisterBase);
    Install(ops.KelReadMacRegister32, _KelUvoReadMacRegister32);
    Install(ops.KelWriteMacRegister32, _KelUvoWriteMacRegister32);
#if UVO_HAVE_MEDIA_SLOTS
    Install(ops.KelIsBackplaneDevice, _KelUvoIsBackplaneDevice);
#endif
    Install(ops.KelEnableInterrupts, _KelUvoEnableInterrupts);
    Install(ops.KelBlinkAdapterLed, _KelUvoBlinkAdapterLed);
    Install(ops.KelBlinkAdapterLedEx, _KelUvoBlinkAdapterLed);
    Install(ops.KelSetWakeUpFilterControl, _KelUvoSetWakeUpFilterControl);
    Install(ops.KelClearWakeUpStatus, _KelUvoClearWakeUpStatus);
    Install(ops.KelGetWakeUpStatus, _KelUvoGetWakeUpStatus);
    Install(ops.KelReadDeviceSerialNumber, _KelUvoReadDeviceSerialNumber);
    Install(ops.KelIsFpgaPlatform, _KelUvoIsFpgaPlatform);
    Install(ops.KelIsCguConfigSupported, _KelUvoIsCguConfigSupported);
    Install(ops.KelGetCguInputName, _KelUvoGetCguInputName);
#if UVO_HAVE_FW_LOG_SERVICES
    Install(ops.KelIsFwDebugDumpClusterAvailable, _KelUvoIsFwDebugDumpClusterAvailable);
    Install(ops.KelInitializeFwDebugDump, _KelUvoInitializeFwDebugDump);
    Install(ops.KelAcquireFwDebugDump, _KelUvoAcquireFwDebugDump);
    Install(ops.KelGetFwDebugDumpClusterId, _KelUvoGetFwDebugDumpClusterId);
    Install(ops.KelSetFwLogConfiguration, _KelUvoSetFwLogConfiguration);
    Install(ops.KelGetFwLogConfiguration, _KelUvoGetFwLogConfiguration);
    Install(ops.KelStartFwLogAcquisition, _KelUvoStartFwLogAcquisition);
    Install(ops.KelAcquireFwLogs, _KelUvoAcquireFwLogs);
    Install(ops.KelStopFwLogAcquisition, _KelUvoStopFwLogAcquisition);
    Install(ops.KelResetFwLog, _KelUvoResetFwLog);
    Install(ops.KelAcquireFullFwDebugDump, _KelUvoAcquireFullFwDebugDump);
#endif
#if UVO_HAVE_ZPK_SERVICES
    Install(ops.KelWriteZpkPackage, _KelUvoWriteZpkPackage);
    Install(ops.KelReadZpkPackageSelected, _KelUvoReadZpkPackageSelected);
    Install(ops.KelGetZpkPackageInfo, _KelUvoGetZpkPackageInfo);
    Install(ops.KelGetZpkPackageInfoFromBuffer, _KelUvoGetZpkPackageInfoFromBuffer);
    Install(ops.KelTestZpkPackage, _KelUvoTestZpkPackage);
#endif
#if UVO_HAVE_FLASH_SERVICES
    Install(ops.KelIsEomDone, _KelUvoIsEomDone);
    Install(ops.KelPrepareUpdate, _KelUvoPrepareUpdate);
    Install(ops.KelGetSpdmUrl, _KelUvoGetSpdmUrl);
    Install(ops.KelProgramSpdmCert, _KelUvoProgramSpdmCert);
#endif
    // Shadow RAM buffer routines.
#if UVO_HAVE_EEPROM_SERVICES
    Install(ops.KelGetTlvOffsetInBuffer, _KelUvoGetTlvOffset);
    Install(ops.KelGetTlvLengthInBuffer, _KelUvoGetTlvLength);
    Install(ops.KelWriteActivate, _KelUvoWriteActivate);
    Install(ops.KelFindPfaSubmoduleOffsetInBuffer, _KelUvoFindPfaSubmoduleOffsetInBuffer);
    Install(ops.KelListPfaTlvs, _KelUvoListPfaTlvs);
    Install(ops.KelFindPfaSubmoduleInBuffer, _KelUvoFindPfaSubmoduleInBuffer);
    Install(ops.KelReadPfa, _KelUvoReadPfa);
#endif
    // Flash services.
#if UVO_HAVE_FLASH_SERVICES
    Install(ops.KelGetNvmMode, _KelUvoGetNvmMode);
    Install(ops.KelGetFlashImageType, _KelUvoGetFlashImageType);
    Install(ops.KelGetRequiredResetLevel, _KelUvoGetRequiredResetLevel);
    Install(ops.KelIsResetRestrictionSupported, _KelUvoIsResetRestrictionSupported);
    Install(ops.KelIsNvmUnifiedUpdateSupported, _KelUvoIsNvmUnifiedUpdateSupported);
    Install(ops.KelIsOptInSupported, _KelUvoIsOptInSupported);
    Install(ops.KelUpdateMinimalSecurityRevision, _KelUvoUpdateMinimalSecurityRevision);
    Install(ops.KelIsPendingUpdate, _KelUvoIsPendingUpdate);
    Install(ops.KelActivateNewFirmware, _KelUvoActivateNewFirmware);
#endif
#if UVO_HAVE_TOPOLOGY_SERVICES
    Install(ops.KelGetTopologyHandle, _KelUvoGetTopologyHandle);
#endif
#if UVO_HAVE_TOPOLOGY_NVM_SERVICES
    Install(ops.KelGetGpioNode, _KelUvoGetGpioNode);
    Install(ops.KelGetGpioPinValue, _KelUvoGetGpioPinValue);
    Install(ops.KelSetGpioPinValue, _KelUvoSetGpioPinValue);
#endif
#if UVO_HAVE_FLASH_SERVICES
    Install(ops.KelValidateImageForUpdate, _KelUvoValidateImageForUpdate);
    Install(ops.KelValidateModuleForUpdate, _KelUvoValidateModuleForUpdate);
    Install(ops.KelIsFlashSecurityCheckDisabled, _KelUvoIsSecurityCheckDisabled);
#endif
    // Clock and GNSS services.
    Install(ops.KelGetSmaConfiguration, _KelUvoGetSmaConfiguration);
    Install(ops.KelSetSmaConfiguration, _KelUvoSetSmaConfiguration);
    Install(ops.KelGetPhyRecoveredClockOutput, _KelUvoGetPhyRecoveredClockOutput);
    Install(ops.KelSetPhyRecoveredClockOutput, _KelUvoSetPhyRecoveredClockOutput);
    Install(ops.KelGetCguAbilities, _KelUvoGetCguAbilities);
    Install(ops.KelGetCguInfo, _KelUvoGetCguInfo);
    Install(ops.KelGetCguInputConfig, _KelUvoGetCguInputConfig);
    Install(ops.KelSetCguInputConfig, _KelUvoSetCguInputConfig);
    Install(ops.KelGetCguOutputConfig, _KelUvoGetCguOutputConfig);
    Install(ops.KelSetCguOutputConfig, _KelUvoSetCguOutputConfig);
    Install(ops.KelSetCguOutputConfigEx, _KelUvoSetCguOutputConfigEx);
    Install(ops.KelGetCguReferencePriority, _KelUvoGetCguReferencePriority);
    Install(ops.KelSetCguReferencePriority, _KelUvoSetCguReferencePriority);
    Install(ops.KelGetCguDpllStatus, _KelUvoGetCguDpllStatus);
    Install(ops.KelIsGpsPresent, _KelUvoIsGpsPresent);
    Install(ops.KelGpsGetInfo, _KelUvoGpsGetInfo);
    Install(ops.KelGpsReadData, _KelUvoGpsReadData);
    Install(ops.KelGpsGetRfBlockState, _KelUvoGpsGetRfBlockState);
    Install(ops.KelGpsSendConfig, _KelUvoGpsSendConfig);
}

void FillQueues(KEL_ADAPTER_OPERATIONS& ops)
{
    Install(ops.KelInitializeAdminQ, _KelUvoInitializeAdminQ);
    Install(ops.KelShutdownAdminQ, _KelUvoShutdownAdminQ);
    Install(ops.KelSendAdminQCmd, _KelUvoSendAdminQCmd);
    Install(ops.KelResetAdminQ, _KelUvoResetAdminQ);
    Install(ops.KelReceiveAdminQEvent, _KelUvoReceiveAdminQEvent);
    Install(ops.KelInitializeControlQ, _KelUvoInitializeControlQ);
    Install(ops.KelShutdownControlQ, _KelUvoShutdownControlQ);
    Install(ops.KelSendControlQCmd, _KelUvoSendControlQCmd);
    Install(ops.KelResetControlQ, _KelUvoResetControlQ);
    Install(ops.KelReceiveControlQEvent, _KelUvoReceiveControlQEvent);
    Install(ops.KelIsControlQSupported, _KelUvoIsControlQSupported);
    Install(ops.KelCheckFwApiSupport, _KelUvoCheckFwApiSupport);
    Install(ops.KelWriteNvmFeatureConfig, _KelUvoWriteNvmFeatureConfig);
    Install(ops.KelReadNvmFeatureConfig, _KelUvoReadNvmFeatureConfig);
    Install(ops.KelReadNvmFeatureConfigEx, _KelUvoReadNvmFeatureConfigEx);
    Install(ops.KelWriteNvmFeatureConfigEx, _KelUvoWriteNvmFeatureConfigEx);
#if UVO_HAVE_EEPROM_SERVICES
    Install(ops.KelSaveFactorySettings, _KelUvoSaveFactorySettings);
#endif
}

void FillEeprom(KEL_ADAPTER_OPERATIONS& ops, uint32_t Nvm)
{
#if UVO_HAVE_EEPROM_SERVICES
    Install(ops.KelGetEepromSize, _KelUvoGetShadowRamSize);
    Install(ops.KelReadEeprom16, _KelUvoReadShadowRam16);
    Install(ops.KelReadEepromBuffer16, _KelUvoReadShadowRamBuffer16);
    Install(ops.KelWriteEeprom16, _KelUvoWriteShadowRam16);
    Install(ops.KelVerifyEepromChecksum, _KelUvoVerifyShadowRamSwChecksum);
    Install(ops.KelCalculateEepromChecksum, _KelUvoCalculateShadowRamSwChecksum);
    Install(ops.KelWriteEepromImage, _KelUvoWriteEepromImage);
    Install(ops.KelReadETrackId, _KelUvoReadETrackId);
    Install(ops.KelWriteETrackId, _KelUvoWriteETrackId);
    Install(ops.KelReadPartNumberString, _KelUvoReadPartNumberString);
    Install(ops.KelGetNetlistVersion, _KelUvoGetNetlistVersionString);
    Install(ops.KelGetPortIndex, _KelUvoGetPortIndex);
    Install(ops.KelGetNvmVersionString, _KelUvoGetNvmVersionString);
    Install(ops.KelFormatNvmVersion, _KelUvoFormatNvmVersion);
    Install(ops.KelIsListedShadowRamWord, _KelUvoIsListedShadowRamWord);
    if (Nvm != 4) {
        Install(ops.KelUpdateEepromChecksum, _KelUvoUpdateShadowRamSwChecksum);
    }
#endif
#if UVO_HAVE_MAC_SERVICES
    Install(ops.KelWriteSharedEepromImage, _KelUvoWriteSharedShadowRamImage);
    Install(ops.KelReadMacAddressFromEeprom, _KelUvoReadMacAddressFromEeprom);
    Install(ops.KelReadMacAddressByIndex, _KelUvoReadMacAddressByIndex);
    Install(ops.KelWriteMacAddressToEeprom, _KelUvoWriteMacAddressToEeprom);
    Install(ops.KelSetMacAddress, _KelUvoSetAdapterMacAddress);
    Install(ops.KelReadAdapterMacAddress, _KelUvoReadAdapterMacAddress);
    if (Nvm != 4) {
        Install(ops.KelWriteMacAddressByIndex, _KelUvoWriteMacAddressByIndex);
    }
#endif
#if UVO_HAVE_SPI_FLASH_SERVICES
    if (Nvm == 4) {
        Install(ops.KelWriteMacAddressByIndex, _KelUvoSpiWriteMacAddressByIndex);
        Install(ops.KelUpdateEepromChecksum, _KelUvoSpiUpdateChecksum);
        Install(ops.KelWriteSharedFlashImageEx, _KelUvoSpiWriteFlashImageEx);
    }
#endif
    (void)ops;
    (void)Nvm;
}

// The port's MAC address by admin command needs only the admin queue, so every queue
// user has it (a diagnostic node reads its address through it); a blank flash reached by
// SPI registers keeps the Shadow RAM routines.
void FillPortMacAddress(KEL_ADAPTER_OPERATIONS& ops, uint32_t Nvm)
{
#if UVO_HAVE_MAC_SERVICES
    if (Nvm != 4) {
        Install(ops.KelSetMacAddress, _KelUvoSetAdapterMacAddressAq);
        Install(ops.KelReadAdapterMacAddress, _KelUvoReadAdapterMacAddressAq);
    }
#endif
    (void)ops;
    (void)Nvm;
}

void FillFlash(KEL_ADAPTER_OPERATIONS& ops, uint32_t Nvm, bool Mapped)
{
#if UVO_HAVE_FLASH_SERVICES
    Install(ops.KelAcquireFlashOwnership, _KelUvoAcquireFlashOwnership);
    Install(ops.KelReleaseFlashOwnership, _KelUvoReleaseFlashOwnership);
    Install(ops.KelGetModuleFromComboImage, _KelUvoGetModuleFromComboImage);
    Install(ops.KelIsFlashModuleSupported, _KelUvoIsFlashModuleSupported);
    Install(ops.KelReadFlashImage, _KelUvoReadFlashImageByPages);
    Install(ops.KelVerifyFlash, _KelGenericVerifyFlash);
    Install(ops.KelGetFlashModuleSizeFromBuffer, _KelUvoGetFlashModuleSizeFromBuffer);
    Install(ops.KelIsFlashModuleSigned, _KelUvoIsFlashModuleSigned);
    if (Nvm == 0 || Nvm == 1) {
        Install(ops.KelGetFlashModuleSize, _KelUvoGetFlashModuleSize);
        Install(ops.KelGetFlashModulePointerOffset, _KelUvoGetFlashModulePointerOffset);
        Install(ops.KelGetFlashModuleOffset, _KelUvoGetFlashModuleOffset);
        Install(ops.KelReadFlashModule, _KelUvoReadFlashModule);
        Install(ops.KelReadFlashBuffer, _KelUvoReadFlashBuffer);
        Install(ops.KelVerifyNvm, _KelUvoVerifyNvm);
        Install(ops.KelVerifyNvmModule, _KelGenericVerifyNvmModule);
        Install(ops.KelUpdateFlashModule, _KelUvoUpdateFlashModule);
        Install(ops.KelUpdateFlashModuleEx, _KelUvoUpdateFlashModuleEx);
        Install(ops.KelWriteSharedFlashImageEx, _KelUvoWriteSharedFlashImageEx);
        Install(ops.KelSanitizeOperate, _KelUvoSanitizeOperate);
    }
    const bool memoryReads = Mapped && KelIsJxDriverConnected();
    const bool registerLevel = Nvm == 1 || Nvm == 4;
    if (memoryReads) {
        Install(ops.KelReadFlash8, _KelMemReadFlash8);
        Install(ops.KelReadFlash16, _KelMemReadFlash16);
        Install(ops.KelReadFlash32, _KelMemReadFlash32);
    } else if (!registerLevel || Mapped) {
        Install(ops.KelReadFlash8, _KelUvoReadFlash8);
        Install(ops.KelReadFlash16, _KelUvoReadFlash16);
        Install(ops.KelReadFlash32, _KelUvoReadFlash32);
    }
#endif
#if UVO_HAVE_SPI_FLASH_SERVICES
    if (registerLevel && !Mapped) {
        Install(ops.KelReadFlash8, _KelUvoSpiReadFlash8);
        Install(ops.KelReadFlash16, _KelUvoSpiReadFlash16);
        Install(ops.KelReadFlash32, _KelUvoSpiReadFlash32);
    }
    if (registerLevel) {
        Install(ops.KelGetFlashSize, _KelUvoSpiGetFlashSize);
        Install(ops.KelEraseFlashImage, _KelUvoSpiEraseFlashImage);
        Install(ops.KelWriteFlashImageEx, _KelUvoSpiWriteFlashImageEx);
        Install(ops.KelWriteFlashImage, _KelUvoSpiWriteFlashImage);
    }
#endif
#if UVO_HAVE_BIT_BANG_SERVICES
    if (Nvm == 5) {
        Install(ops.KelReadFlashImage, _KelUvoBitBangReadFlashImage);
        Install(ops.KelVerifyFlash, _KelUvoBitBangVerifyFlash);
        Install(ops.KelEraseFlashImage, _KelUvoBitBangEraseFlashImage);
        Install(ops.KelWriteFlashImage, _KelUvoBitBangWriteFlashImage);
        Install(ops.KelWriteSharedFlashImageEx, _KelUvoBitBangWriteSharedFlashImageEx);
    }
#endif
    (void)ops;
    (void)Nvm;
    (void)Mapped;
}

// The diagnostic transmit/receive engine and its statistics.
void FillTxRx(KEL_ADAPTER_OPERATIONS& ops)
{
    Install(ops.KelGetMaxPacketSize, _KelUvoGetMaxPacketSize);
    Install(ops.KelAllocateTransmitResources, _KelUvoAllocateTransmitResources);
    Install(ops.KelAllocateReceiveResources, _KelUvoAllocateReceiveResources);
    Install(ops.KelFreeTransmitResources, _KelUvoFreeTransmitResources);
    Install(ops.KelFreeReceiveResources, _KelUvoFreeReceiveResources);
    Install(ops.KelFreeReceiveResourcesPerQueue, _KelUvoFreeReceiveResourcesPerQueue);
    Install(ops.KelGetTxResourceAllocationAmount, _KelUvoGetTxResourceAllocationAmount);
    Install(ops.KelGetRxResourceAllocationAmount, _KelUvoGetRxResourceAllocationAmount);
    Install(ops.KelGetTxQueueConfig, _KelUvoGetTxQueueConfig);
    Install(ops.KelGetRxQueueConfig, _KelUvoGetRxQueueConfig);
    Install(ops.KelGetTxQueueConfigOnQueue, _KelUvoGetTxQueueConfigOnQueue);
    Install(ops.KelGetRxQueueConfigOnQueue, _KelUvoGetRxQueueConfigOnQueue);
    Install(ops.KelSetRxDescriptorType, _KelUvoSetRxDescriptorType);
    Install(ops.KelGetRxDescriptorType, _KelUvoGetRxDescriptorType);
    Install(ops.KelGetTxQueueCount, _KelUvoGetTxQueueCount);
    Install(ops.KelGetRxQueueCount, _KelUvoGetRxQueueCount);
    Install(ops.KelGetCurrentTxQueue, _KelUvoGetCurrentTxQueue);
    Install(ops.KelGetCurrentRxQueue, _KelUvoGetCurrentRxQueue);
    Install(ops.KelSetCurrentTxQueue, _KelUvoSetCurrentTxQueue);
    Install(ops.KelSetCurrentRxQueue, _KelUvoSetCurrentRxQueue);
    Install(ops.KelDisableRxQueue, _KelUvoDisableRxQueue);
    Install(ops.KelIsQueueEnabled, _KelUvoIsQueueEnabled);
    Install(ops.KelGetSupportedResourceCalculationMethods, _KelUvoGetSupportedResourceCalculationMethods);
    Install(ops.KelSetResourceCalculationMethod, _KelUvoSetResourceCalculationMethod);
    Install(ops.KelGetReceiveResourceCount, _KelUvoGetReceiveResourceCountOnQueue);
    Install(ops.KelGetTransmitDescriptorCountOnQueue, _KelUvoGetTransmitDescriptorCountOnQueue);
    Install(ops.KelSetTransmitUnit, _KelUvoSetTransmitUnit);
    Install(ops.KelSetReceiveUnit, _KelUvoSetReceiveUnit);
    Install(ops.KelTransmitPackets, _KelUvoTransmitPackets);
    Install(ops.KelLoadPackets, _KelUvoLoadPackets);
    Install(ops.KelTransmitDataOnQueue, _KelUvoTransmitDataOnQueue);
    Install(ops.KelTransmitDescriptorOnQueue, _KelUvoTransmitDescriptorOnQueue);
    Install(ops.KelTransmitDataAndConfirmOnQueue, _KelUvoTransmitDataAndConfirmOnQueue);
    Install(ops.KelTransmitDataAndDescriptorOnQueue, _KelUvoTransmitDataAndDescriptorOnQueue);
    Install(ops.KelTransmitDataAndDescriptorAndConfirmOnQueue, _KelUvoTransmitDataAndDescriptorAndConfirmOnQueue);
    Install(ops.KelReceiveData, _KelUvoReceiveDataOnQueue);
    Install(ops.KelReceiveDataAndDescriptor, _KelUvoReceiveDataAndDescriptorOnQueue);
    Install(ops.KelSetPromiscuousMode, _KelUvoSetPromiscuousMode);
    Install(ops.KelGetStatistics, _KelUvoGetStatistics);
    Install(ops.KelUpdatePacketCounters, _KelUvoUpdatePacketCounters);
    Install(ops.KelClearStatistics, _KelUvoClearStatistics);
    Install(ops.KelGetTransmitResourceCountOnQueue, _KelGenericGetTransmitResourceCountOnQueue);
}

void FillNativeRegisterPath(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_ADAPTER_OPERATIONS& ops = Adapter->Operations;
    Adapter->NativeRegisterAccess = 1;
    UVO_REGISTER_READ read = _KelUvoNativeRegisterRead();
    UVO_REGISTER_WRITE write = _KelUvoNativeRegisterWrite();
    Install(ops.KelReadMacRegister32, read != nullptr ? read : _KelBaseDriverReadRegister32);
    Install(ops.KelWriteMacRegister32, write != nullptr ? write : _KelBaseDriverWriteRegister32);
#if UVO_HAVE_FLASH_SERVICES
    if ((Adapter->InitFlags & UVO_INIT_FLASH) != 0) {
        Install(ops.KelReadFlash8, _KelUvoReadFlash8);
        Install(ops.KelReadFlash16, _KelUvoReadFlash16);
        Install(ops.KelReadFlash32, _KelUvoReadFlash32);
    }
#endif
}

void FillByPhy(KEL_ADAPTER_OPERATIONS& ops, uvo_module_state& Module)
{
    if (Module.phy_node_part_number == PHY_PART_UMROSEL) {
        // Its flash sits behind the PHY's own NVR registers, reached over MDIO.
        Module.external_phy_flash_type = EXTERNAL_PHY_FLASH_UMROSEL;
        Install(ops.KelDetectPhyFlash, _KelUvoDiscoverPhyNvmHandle);
        Install(ops.KelWritePhyFlashImage, _KelAquantiaWritePhyFlashImage);
        Install(ops.KelReadPhyFlashImage, _KelAquantiaReadPhyFlashImage);
        Install(ops.KelErasePhyFlash, _KelAquantiaErasePhyFlash);
        Install(ops.KelWritePhyFlash8, _KelAquantiaWritePhyFlash8);
        Install(ops.KelWritePhyFlash16, _KelWritePhyFlash16);
        Install(ops.KelWritePhyFlash32, _KelWritePhyFlash32);
        Install(ops.KelReadPhyFlash8, _KelAquantiaReadPhyFlash8);
        Install(ops.KelReadPhyFlash16, _KelReadPhyFlash16);
        Install(ops.KelReadPhyFlash32, _KelReadPhyFlash32);
        Install(ops.KelGetExternalPhyFirmwareVersion, _KelAquantiaGetExternalPhyFirmwareVersion);
    } else if (Module.phy_node_part_number == PHY_PART_CALVUNO) {
#if UVO_HAVE_TOPOLOGY_SERVICES
        Install(ops.KelResetPhy, _KelUvoQlenResetPhy);
        Install(ops.KelAcquirePhyFlashOwnership, _KelUvoQlenPrepareEepromAccess);
        Install(ops.KelReleasePhyFlashOwnership, _KelUvoQlenReleaseEepromAccess);
#endif
        Install(ops.KelGetPhyFirmwareVersionEx, _KelUvoQlenGetFirmwareVersionEx);
        Install(ops.KelGetPhyFirmwareVersionExString, _KelUvoQlenGetFirmwareVersionExString);
        Install(ops.KelReadPhyEeprom8, _KelQlenReadPhyEeprom8);
        Install(ops.KelWritePhyEeprom8, _KelQlenWritePhyEeprom8);
        Install(ops.KelErasePhyEeprom, _KelQlenErasePhyEeprom);
        Install(ops.KelDetectPhyEeprom, _KelQlenDetectPhyEeprom);
        Install(ops.KelReadPhyEepromImage, _KelQlenReadPhyEepromImage);
        Install(ops.KelWritePhyEepromImage, _KelQlenWritePhyEepromImage);
    }
}

}  // namespace

KEL_STATUS _KelUvoFillAdapterOperations(KEL_ADAPTER_HANDLE Handle, uint32_t InitFlags)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_ADAPTER_STRUCTURE* adapter = Handle;
    KEL_ADAPTER_OPERATIONS& ops = adapter->Operations;
    const uint32_t flags = adapter->InitFlags;

    Install(ops.KelFillAdapterOperations, _KelUvoFillAdapterOperations);
    Install(ops.KelInitializeAdapter, _KelUvoInitializeAdapter);
    FillAlways(ops);

    // The mode the NVM-mode slot answers (blank flash by SPI or bit-bang, else the mode bit).
    const uint32_t nvm = _KelUvoNvmModeOf(context->module);

    if ((flags & UVO_INIT_ANY_QUEUE_USE) != 0) {
        FillQueues(ops);
        if ((flags & UVO_INIT_EEPROM) != 0) {
            FillEeprom(ops, nvm);
        }
        FillPortMacAddress(ops, nvm);
        if ((flags & UVO_INIT_FLASH) != 0) {
            FillFlash(ops, nvm, adapter->FlashInfo.MappedAddress != nullptr);
        }
    }
    if (flags != 0 && (!KelIsDriverlessMode() || context->hw.tools_q_in_csr != 0)) {
        Install(ops.KelReadAltRam32, _KelUvoReadAltRam32);
        Install(ops.KelWriteAltRam32, _KelUvoWriteAltRam32);
        Install(ops.KelGetAltRamSize, _KelUvoGetAltRamSize);
    }
    if ((InitFlags & UVO_INIT_BASE_DRIVER) != 0 ||
        ((InitFlags & UVO_INIT_EXCLUSIVE_NATIVE) != 0 && adapter->ExclusiveResources != 0 && KelIsDriverlessMode())) {
        FillNativeRegisterPath(adapter);
    }
    if ((flags & UVO_INIT_TX_RX) != 0) {
        FillTxRx(ops);
        Install(ops.KelGetConnectionType, _KelUvoGetConnectionType);
        Install(ops.KelGetMediaType, _KelUvoGetMediaType);
        Install(ops.KelGetSfpType, _KelUvoGetSfpType);
        Install(ops.KelGetLinkCapabilities, _KelUvoGetLinkCapabilities);
        Install(ops.KelHasLinkChanged, _KelUvoHasLinkChanged);
    }
    // Link and FEC, PHY access.
    Install(ops.KelResetLink, _KelUvoResetLink);
    Install(ops.KelGetLinkState, _KelUvoGetLinkState);
    Install(ops.KelGetLinkSettings, _KelUvoGetLinkSettings);
    Install(ops.KelGetFecMode, _KelUvoGetFecMode);
    Install(ops.KelGetFecCapabilities, _KelUvoGetFecCapabilities);
    Install(ops.KelSetFecMode, _KelUvoSetFecMode);
#if UVO_HAVE_PHY_SERVICES
    Install(ops.KelReadPhyRegister, _KelUvoReadPhyRegister);
    Install(ops.KelWritePhyRegister, _KelUvoWritePhyRegister);
    Install(ops.KelReadPhyRegister16Ex, _KelUvoReadPhyRegister16Ex);
    Install(ops.KelWritePhyRegister16Ex, _KelUvoWritePhyRegister16Ex);
    Install(ops.KelReadI2CByte, _KelUvoReadI2CByte);
    Install(ops.KelWriteI2CByte, _KelUvoWriteI2CByte);
    Install(ops.KelReadI2CEeprom8, _KelUvoReadI2CEeprom8);
    Install(ops.KelWriteI2CEeprom8, _KelUvoWriteI2CEeprom8);
    Install(ops.KelGetPhyProgrammingMode, _KelUvoGetPhyProgrammingMode);
    Install(ops.KelIsPhyProgrammable, _KelUvoIsPhyProgrammable);
    Install(ops.KelCanUpdatePhyFirmware, _KelUvoCanUpdatePhyFirmware);
    Install(ops.KelAcquirePhyInterface, _KelUvoAcquirePhyInterface);
    Install(ops.KelReleasePhyInterface, _KelUvoReleasePhyInterface);
    Install(ops.KelAcquirePhyFlashOwnership, _KelUvoAcquirePhyFlashOwnership);
    Install(ops.KelReleasePhyFlashOwnership, _KelUvoReleasePhyFlashOwnership);
    Install(ops.KelIsPhyIdNvmSupported, _KelUvoIsPhyIdNvmSupported);
    Install(ops.KelWritePhyIdNvmImage, _KelUvoWritePhyIdNvmImage);
    Install(ops.KelReadPhyIdNvmImage, _KelUvoReadPhyIdNvmImage);
    Install(ops.KelWritePhyIdNvmByte, _KelUvoWritePhyIdNvmByte);
    Install(ops.KelReadPhyIdNvmByte, _KelUvoReadPhyIdNvmByte);
#endif
#if UVO_HAVE_TOPOLOGY_SERVICES
    Install(ops.KelGetPhyId, _KelUvoGetPhyId);
#endif
    FillByPhy(ops, context->module);
    Install(ops.KelInitOffloadCapabilities, _KelUvoInitOffloadCapabilities);
#if UVO_HAVE_TOPOLOGY_NVM_SERVICES
    Install(ops.KelProgramTopologyDeviceNvm, _KelUvoProgramTopologyDeviceNvm);
    Install(ops.KelReadTopologyDeviceNvm, _KelUvoReadTopologyDeviceNvm);
    Install(ops.KelReadDataFromTopologyDevice, _KelUvoReadDataFromTopologyDevice);
    Install(ops.KelGetPhyFwVersion, _KelUvoGetPhyFwVersion);
    Install(ops.KelGetPhyFwVersionFromNvmBank, _KelUvoGetPhyFwVersionFromNvmBank);
    Install(ops.KelGetPhyFwVersioning, _KelUvoGetPhyFwVersioning);
#endif
    Install(ops.KelSetOffloadMode, _KelUvoSetOffloadMode);
    Install(ops.KelUpdatePacketContextInfo, _KelUvoUpdatePacketContextInfo);
    Install(ops.KelReadSbCyvraRegister, _KelUvoReadSbCyvraRegister);
    Install(ops.KelWriteSbCyvraRegister, _KelUvoWriteSbCyvraRegister);
    // The VLAN-filter slots in every case: a caller may ask before Tx/Rx work starts.
    Install(ops.KelSetupVlanFiltering, _KelUvoSetupVlanFiltering);
    Install(ops.KelIsVlanFilterEnabled, _KelUvoIsVlanFilterEnabled);
    return KEL_SUCCESS;
}
