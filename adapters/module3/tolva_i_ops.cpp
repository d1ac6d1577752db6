// The operations-table filler of module 3, as data: groups of slot rows in the order they
// are applied, each under its condition on the MAC code, the register-access method and
// native-driver bits of the flags the filler is given, the driver mode and the device ID;
// a later row replaces an earlier one, and a run only writes slots. A slot no row names
// stays empty and its dispatcher answers 0xC86A0003.
#include <span>

#include "adapters/module3/tolva_aci_caps.h"
#include "adapters/module3/tolva_aci_cgu.h"
#include "adapters/module3/tolva_aci_fwlog.h"
#include "adapters/module3/tolva_aci_gnss.h"
#include "adapters/module3/tolva_aci_link_services.h"
#include "adapters/module3/tolva_aci_services.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_eeprom.h"
#include "adapters/module3/tolva_fifo_slots.h"
#include "adapters/module3/tolva_filter_slots.h"
#include "adapters/module3/tolva_flash.h"
#include "adapters/module3/tolva_flash_modules.h"
#include "adapters/module3/tolva_fw_services.h"
#include "adapters/module3/tolva_fw_status.h"
#include "adapters/module3/tolva_hostif_flash.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_link_services.h"
#include "adapters/module3/tolva_loopback.h"
#include "adapters/module3/tolva_nvm_config.h"
#include "adapters/module3/tolva_phy_flash.h"
#include "adapters/module3/tolva_phy_services.h"
#include "adapters/module3/tolva_pemra_modules.h"
#include "adapters/module3/tolva_pesvo.h"
#include "adapters/module3/tolva_pesvo_blank.h"
#include "adapters/module3/tolva_reset.h"
#include "adapters/module3/tolva_rx_pool_slots.h"
#include "adapters/module3/tolva_txrx.h"
#include "adapters/module3/tolva_sideband_services.h"
#include "adapters/module3/tolva_small_slots.h"
#include "adapters/module3/tolva_sriov.h"
#include "adapters/module3/tolva_virt.h"
#include "adapters/module3/tolva_pesvo_device_info.h"
#include "adapters/module3/tolva_pesvo_flash.h"
#include "adapters/module3/tolva_pesvo_nvm.h"
#include "adapters/module3/tolva_pesvo_update.h"
#include "adapters/module3/tolva_vlan.h"
#include "adapters/module3/tolva_pesvo_validate.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelmailboxphy.h"
#include "kel/src/kelumrosel.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphyflash.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelslotinstall.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t PHY_KIND_CORTINA = 1;
constexpr uint32_t PHY_KIND_OWN_FLASH = 2;
constexpr uint32_t PRIVATE_ZERO_ANSWER = 26;
constexpr uint32_t PRIVATE_PRESERVE_FEATURE_CONFIG = 27;
constexpr uint32_t PRIVATE_PHY_FLASH_PAGE_WRITE = 28;

// What the groups' conditions read.
struct FILL_INPUTS {
    uint64_t MacCode;
    uint32_t Method;  // bits 1-2 of the flags the filler is given
    bool NativeDriver;
    bool BitBangWithoutDriver;
    uint16_t DeviceId;
    const KEL_ADAPTER_STRUCTURE* Adapter;
};

bool CodeIn(const FILL_INPUTS& In, uint64_t First, uint64_t Last) { return In.MacCode >= First && In.MacCode <= Last; }
bool IdIn(const FILL_INPUTS& In, uint16_t A, uint16_t B) { return In.DeviceId == A || In.DeviceId == B; }

// The alternate RAM is reached through a driver, or without one over the Tools ACI.
bool PesvoAltRamReachable(const KEL_ADAPTER_STRUCTURE& Adapter)
{
    const auto* context = static_cast<const KEL_TOLVA_INTERFACE*>(Adapter.ModuleContext);
    return Adapter.InitFlags != 0 &&
           (!KelIsDriverlessMode() || (context != nullptr && context->Hardware.aci.use_tools_aci != 0));
}

void PutCsrCheck(KEL_ADAPTER_STRUCTURE& Adapter)
{
    KelDebugPrint(MASK_INIT, "Access to the CSR via PCI I/O Configuration Space - enabled\n");
    Adapter.Operations.KelCheckPciConfigCsrAccess = _KelTolvaCheckPciConfigCsrAccess;
}

// The ACI send path asks the module for the reset level an NVM update needs.
void PutResetLevelCheck(KEL_ADAPTER_STRUCTURE& Adapter)
{
    if (auto* context = static_cast<KEL_TOLVA_INTERFACE*>(Adapter.ModuleContext)) {
        context->Hardware.aci.check_reset_level = _KelPesvoCheckResetLevel;
    }
}
void PutPrivateZeroAnswer(KEL_ADAPTER_STRUCTURE& Adapter)
{
    KelInstallPrivateSlot<PRIVATE_ZERO_ANSWER>(Adapter, &_KelTolvaPrivateZeroAnswer);
}
void PutPhyFlashPageWrite(KEL_ADAPTER_STRUCTURE& Adapter)
{
    KelInstallPrivateSlot<PRIVATE_PHY_FLASH_PAGE_WRITE>(Adapter, &_KelTolvaWriteAquantiaPhyFlashPage);
}
void PutPreserveFeatureConfig(KEL_ADAPTER_STRUCTURE& Adapter)
{
    KelInstallPrivateSlot<PRIVATE_PRESERVE_FEATURE_CONFIG>(Adapter, &_KelTolvaPreserveFeatureConfig);
}

// ---- the rows, group by group ----

constexpr KEL_SLOT_ROW ALL_CODES[] = {
    KEL_SLOT_ROW_OF(KelFillAdapterOperations, _KelTolvaFillAdapterOperations),
    KEL_SLOT_ROW_OF(KelInitializeAdapter, _KelTolvaInitializeAdapter),
    KEL_SLOT_ROW_OF(KelReleaseAdapter, _KelTolvaReleaseAdapter),
    KEL_SLOT_ROW_OF(KelStartAdapter, KelTolvaStartAdapter),
    KEL_SLOT_ROW_OF(KelStopAdapter, _KelTolvaStopAdapter),
    KEL_SLOT_ROW_OF(KelSelectRegisterAccessMethod, _KelTolvaSelectRegisterAccessMethod),
    KEL_SLOT_ROW_OF(KelGetMacRegisterBase, _KelTolvaGetMacRegisterBase),
    KEL_SLOT_ROW_OF(KelReadMacRegister32, _KelTolvaReadMacRegister32),
    KEL_SLOT_ROW_OF(KelWriteMacRegister32, _KelTolvaWriteMacRegister32),
    KEL_SLOT_ROW_OF(KelGetIoPortBase, _KelTolvaGetIoPortBase),
    KEL_SLOT_ROW_OF(KelReadAuxRegister32, _KelGenericReadAuxRegister32),
    KEL_SLOT_ROW_OF(KelWriteAuxRegister32, _KelGenericWriteAuxRegister32),
    KEL_SLOT_ROW_OF(KelGetAuxRegisterWindowSize, _KelTolvaGetAuxRegisterWindowSize),
    KEL_SLOT_ROW_OF(KelGetTransmitResourceCountOnQueue, _KelGenericGetTransmitResourceCountOnQueue),
    KEL_SLOT_ROW_OF(KelGetTxQueueCount, _KelTolvaGetTxQueueCount),
    KEL_SLOT_ROW_OF(KelGetRxQueueCount, _KelTolvaGetRxQueueCount),
    KEL_EMPTY_SLOT_ROW(KelGetFlashName),  // the operation after the flash-ID one
    KEL_SLOT_ROW_OF(KelWriteFlashImage, _KelGenericWriteFlashImage),
    KEL_SLOT_ROW_OF(KelWriteFlashImageEx, _KelGenericWriteFlashImageEx),
    KEL_SLOT_ROW_OF(KelWriteFlashRegion, _KelGenericWriteFlashRegion),
    KEL_EMPTY_SLOT_ROW(Reserved167),  // the operation after the shared-image write
    KEL_SLOT_ROW_OF(KelVerifyFlash, _KelGenericVerifyFlash),
    KEL_SLOT_ROW_OF(KelVerifyNvmModule, _KelGenericVerifyNvmModule),
    KEL_SLOT_ROW_OF(KelUnprotectSerialFlash, _KelSerialFlashWriteStatusRegister),
    KEL_SLOT_ROW_OF(KelMapAndIdFlash, _KelTolvaForceAccessToFlashByRegisters),
    KEL_SLOT_ROW_OF(KelGetFifoSize, _KelTolvaGetFifoSize),
    KEL_SLOT_ROW_OF(KelGetMaxPacketSize, _KelTolvaGetMaxPacketSize),
    KEL_SLOT_ROW_OF(KelGetMsixCapability, _KelGenericGetMsixCapability),
    KEL_SLOT_ROW_OF(KelGetMsiCapability, _KelGenericGetMsiCapability),
    KEL_SLOT_ROW_OF(KelInitOffloadCapabilities, _KelTolvaInitOffloadCapabilities),
    KEL_SLOT_ROW_OF(KelGetModuleId, _KelTolvaGetModuleId),
    KEL_SLOT_ROW_OF(KelGetDescriptorCacheSize, _KelTolvaGetDescriptorCacheSize),
    KEL_SLOT_ROW{&PutPrivateZeroAnswer, "private 26"},
    KEL_SLOT_ROW_OF(KelResetPhy, _KelTolvaResetPhy),
    KEL_SLOT_ROW_OF(KelSetAdapterLed, _KelTolvaSetAdapterLed),
    KEL_SLOT_ROW_OF(KelIsFpgaPlatform, _KelTolvaIsFpgaDevice),
    KEL_SLOT_ROW_OF(KelGetOffloadModeBit, _KelTolvaIsOffloadCapability17Set),  // offload capability bit 17
    KEL_SLOT_ROW_OF(KelGetPhyAddress, _KelTolvaGetPhyAddress),
    KEL_SLOT_ROW_OF(KelSetPhyAddress, _KelTolvaSetPhyAddress),
    KEL_SLOT_ROW_OF(KelGetPhyId, _KelTolvaGetPhyId),
    KEL_SLOT_ROW_OF(KelGetExternalPhyFirmwareVersion, _KelTolvaGetExternalPhyFirmwareVersion),
    KEL_SLOT_ROW_OF(KelReadI2CEeprom8, _KelTolvaReadI2CEeprom8),
    KEL_SLOT_ROW_OF(KelWriteI2CEeprom8, _KelTolvaWriteI2CEeprom8),
    KEL_SLOT_ROW_OF(KelReadI2CByte, _KelTolvaReadI2CByte),
    KEL_SLOT_ROW_OF(KelWriteI2CByte, _KelTolvaWriteI2CByte),
    KEL_SLOT_ROW_OF(KelEnableInterrupts, _KelTolvaEnableInterrupts),
    KEL_SLOT_ROW_OF(KelReadI2CCombined, _KelTolvaReadI2CCombined),
    KEL_SLOT_ROW_OF(KelWriteI2CCombined, _KelTolvaWriteI2CCombined),
    KEL_SLOT_ROW_OF(KelBlinkAdapterLed, _KelTolvaBlinkAdapterLed),
    KEL_SLOT_ROW_OF(KelReadAdapterMacAddress, _KelTolvaReadAdapterMacAddress),
    KEL_SLOT_ROW_OF(KelReadPagedRegister, _KelTolvaReadPagedRegister),
    KEL_SLOT_ROW_OF(KelWritePagedRegister, _KelTolvaWritePagedRegister),
    KEL_SLOT_ROW_OF(KelSetInterruptThrottleRate, _KelTolvaSetInterruptThrottleRate),
};
// From the second generation on: the firmware's PHY-reset veto and double VLAN.
constexpr KEL_SLOT_ROW FROM_PAVIL[] = {
    KEL_SLOT_ROW_OF(KelIsPhyResetBlocked, _KelTolvaIsPhyResetBlocked),
    KEL_SLOT_ROW_OF(KelSetDoubleVlan, _KelTolvaSetDoubleVlan),
};

// The PHY's registers and interface, and the link, through the `tolva` layer (the newest
// model has its own).
constexpr KEL_SLOT_ROW PHY_BEFORE_NEWEST[] = {
    KEL_SLOT_ROW_OF(KelReadPhyRegister, _KelTolvaReadPhyRegister),
    KEL_SLOT_ROW_OF(KelReadPhyRegister16Ex, _KelTolvaReadPhyRegister16Ex),
    KEL_SLOT_ROW_OF(KelWritePhyRegister, _KelTolvaWritePhyRegister),
    KEL_SLOT_ROW_OF(KelWritePhyRegister16Ex, _KelTolvaWritePhyRegister16Ex),
    KEL_SLOT_ROW_OF(KelAcquirePhyInterface, _KelTolvaAcquirePhyInterfaceOwnership),
    KEL_SLOT_ROW_OF(KelReleasePhyInterface, _KelTolvaReleasePhyInterfaceOwnership),
    KEL_SLOT_ROW_OF(KelGetLinkState, KelTolvaGetLinkState),
    KEL_SLOT_ROW_OF(KelGetLinkSettings, _KelTolvaGetLinkSettings),
    KEL_SLOT_ROW_OF(KelHasLinkChanged, _KelTolvaHasLinkChanged),
    KEL_SLOT_ROW_OF(KelGetMediaType, _KelTolvaGetMediaType),
    KEL_SLOT_ROW_OF(KelGetSfpType, _KelTolvaGetSfpType),
    KEL_SLOT_ROW_OF(KelGetSupportedPhyTypes, _KelTolvaGetSupportedPhyTypes),
    KEL_SLOT_ROW_OF(KelGetLinkCapabilities, _KelTolvaGetLinkCapabilities),
    KEL_SLOT_ROW_OF(KelGetSupportedConnectionTypes, _KelTolvaGetSupportedConnectionTypes),
};
// The connection types of the link-mode registers and the line loopback (the first two generations).
constexpr KEL_SLOT_ROW LINK_MODE_CONNECTION[] = {
    KEL_SLOT_ROW_OF(KelGetConnectionType, _KelTolvaGetConnectionType),
    KEL_SLOT_ROW_OF(KelSetConnectionType, _KelTolvaSetConnectionType),
    KEL_SLOT_ROW_OF(KelSetLineLoopback, _KelTolvaSetLineLoopback),
};

// The flash window without ownership (the first two generations) and with it (later).
constexpr KEL_SLOT_ROW WINDOW_FLASH[] = {
    KEL_SLOT_ROW_OF(KelReadFlash32, _KelMemReadFlash32),   KEL_SLOT_ROW_OF(KelReadFlash16, _KelMemReadFlash16),
    KEL_SLOT_ROW_OF(KelReadFlash8, _KelMemReadFlash8),     KEL_SLOT_ROW_OF(KelWriteFlash32, _KelMemWriteFlash32),
    KEL_SLOT_ROW_OF(KelWriteFlash16, _KelMemWriteFlash16), KEL_SLOT_ROW_OF(KelWriteFlash8, _KelMemWriteFlash8),
};
constexpr KEL_SLOT_ROW OWNED_WINDOW_FLASH[] = {
    KEL_SLOT_ROW_OF(KelReadFlash32, _KelMemReadFlash32WithOwnership),
    KEL_SLOT_ROW_OF(KelReadFlash16, _KelMemReadFlash16WithOwnership),
    KEL_SLOT_ROW_OF(KelReadFlash8, _KelMemReadFlash8WithOwnership),
    KEL_SLOT_ROW_OF(KelWriteFlash32, _KelMemWriteFlash32WithOwnership),
    KEL_SLOT_ROW_OF(KelWriteFlash16, _KelMemWriteFlash16WithOwnership),
    KEL_SLOT_ROW_OF(KelWriteFlash8, _KelMemWriteFlash8WithOwnership),
};
constexpr KEL_SLOT_ROW FLASH_IMAGE_READ[] = {
    KEL_SLOT_ROW_OF(KelReadFlashImage, KelMemReadFlashImageWithSemaphore),
};
constexpr KEL_SLOT_ROW SERIAL_ERASE[] = {
    KEL_SLOT_ROW_OF(KelEraseFlashImage, _KelSerialFlashEraseChip),
    KEL_SLOT_ROW_OF(KelEraseFlashRegion, _KelGenericEraseFlashRegion),
};
constexpr KEL_SLOT_ROW SHARED_IMAGE[] = {
    KEL_SLOT_ROW_OF(KelWriteSharedFlashImageEx, _KelGenericWriteFlashImageEx),
};
constexpr KEL_SLOT_ROW BEFORE_NEWEST[] = {
    KEL_SLOT_ROW_OF(KelVerifyNvm, KelGenericVerifyNvm),
    KEL_SLOT_ROW_OF(KelReadDeviceSerialNumber, _KelGenericGetPcieSerialNumber),
};

// Register-access methods: the CSR window (not before Pemra) and the I/O ports.
constexpr KEL_SLOT_ROW CSR_WINDOW[] = {
    KEL_SLOT_ROW_OF(KelReadMacRegister32, _KelCsrReadViaPciIo),
    KEL_SLOT_ROW_OF(KelWriteMacRegister32, _KelCsrWriteViaPciIo),
    KEL_SLOT_ROW{&PutCsrCheck, "KelCheckPciConfigCsrAccess"},
};
constexpr KEL_SLOT_ROW IO_PORTS[] = {
    KEL_SLOT_ROW_OF(KelReadMacRegister32, _KelTolvaReadMacRegister32Io),
    KEL_SLOT_ROW_OF(KelWriteMacRegister32, _KelTolvaWriteMacRegister32Io),
};
// The flash through the bit-banged SPI lines when the window is not reachable.
constexpr KEL_SLOT_ROW BIT_BANG_FLASH[] = {
    KEL_SLOT_ROW_OF(KelReadFlash32, _KelBitBangReadFlash32),   KEL_SLOT_ROW_OF(KelReadFlash16, _KelBitBangReadFlash16),
    KEL_SLOT_ROW_OF(KelReadFlash8, _KelBitBangReadFlash8),     KEL_SLOT_ROW_OF(KelWriteFlash32, _KelBitBangWriteFlash32),
    KEL_SLOT_ROW_OF(KelWriteFlash16, _KelBitBangWriteFlash16), KEL_SLOT_ROW_OF(KelWriteFlash8, _KelBitBangWriteFlash8),
};
// Registers and flash through the native driver.
constexpr KEL_SLOT_ROW NATIVE_DRIVER[] = {
    KEL_SLOT_ROW_OF(KelReadMacRegister32, _KelBaseDriverReadRegister32),
    KEL_SLOT_ROW_OF(KelWriteMacRegister32, _KelBaseDriverWriteRegister32),
    KEL_SLOT_ROW_OF(KelReadFlash8, _KelBaseDriverReadFlash8),
    KEL_SLOT_ROW_OF(KelReadFlash16, _KelBaseDriverReadFlash16),
    KEL_SLOT_ROW_OF(KelReadFlash32, _KelBaseDriverReadFlash32),
    KEL_SLOT_ROW_OF(KelWriteFlash8, _KelBaseDriverWriteFlash8),
    KEL_SLOT_ROW_OF(KelWriteFlash16, _KelBaseDriverWriteFlash16),
    KEL_SLOT_ROW_OF(KelWriteFlash32, _KelBaseDriverWriteFlash32),
    KEL_SLOT_ROW_OF(KelReadFlashImage, _KelTolvaBaseDriverReadFlashBytes),
    KEL_SLOT_ROW_OF(KelVerifyFlash, _KelTolvaBaseDriverVerifyFlash),
    KEL_SLOT_ROW_OF(KelGetBaseDriverFlashOffset, _KelTolvaGetBaseDriverFlashOffset),
};
// The external 10GBASE-T PHY with a flash of its own.
constexpr KEL_SLOT_ROW OWN_FLASH_PHY[] = {
    KEL_SLOT_ROW_OF(KelAcquirePhyFlashOwnership, _KelAquantiaPreparePhyFlash),
    KEL_SLOT_ROW_OF(KelReleasePhyFlashOwnership, _KelAquantiaReleasePhyFlash),
    KEL_SLOT_ROW_OF(KelWritePhyFlash8, _KelAquantiaWritePhyFlash8),
    KEL_SLOT_ROW_OF(KelWritePhyFlash16, _KelWritePhyFlash16),
    KEL_SLOT_ROW_OF(KelWritePhyFlash32, _KelWritePhyFlash32),
    KEL_SLOT_ROW_OF(KelWritePhyFlashImage, _KelAquantiaWritePhyFlashImage),
    KEL_SLOT_ROW_OF(KelReadPhyFlash8, _KelAquantiaReadPhyFlash8),
    KEL_SLOT_ROW_OF(KelReadPhyFlash16, _KelReadPhyFlash16),
    KEL_SLOT_ROW_OF(KelReadPhyFlash32, _KelReadPhyFlash32),
    KEL_SLOT_ROW_OF(KelErasePhyFlash, _KelAquantiaErasePhyFlash),
    KEL_SLOT_ROW_OF(KelGetExternalPhyFirmwareVersion, _KelAquantiaGetExternalPhyFirmwareVersion),
    KEL_SLOT_ROW_OF(KelGetPhyFirmwareVersionEx, _KelUmroselGetPhyFirmwareVersionEx),
    KEL_SLOT_ROW_OF(KelGetPhyFirmwareVersionExString, _KelUmroselGetPhyFirmwareVersionExString),
    KEL_SLOT_ROW_OF(KelReadPhyFlashImage, _KelTolvaReadAquantiaPhyFlashImage),
    KEL_SLOT_ROW_OF(KelDetectPhyFlash, _KelTolvaDetectPhyFlash),
    KEL_SLOT_ROW{&PutPhyFlashPageWrite, "private 28"},
};
// The external PHY with an EEPROM behind its mailbox registers, found over combined I2C
// on the SFP board of the first embedded variant and over MDIO on the second's.
constexpr KEL_SLOT_ROW MAILBOX_PHY[] = {
    KEL_SLOT_ROW_OF(KelWritePhyEeprom8, _KelCortinaWritePhyEeprom8),
    KEL_SLOT_ROW_OF(KelWritePhyEepromImage, _KelCortinaWritePhyEepromImage),
    KEL_SLOT_ROW_OF(KelReadPhyEeprom8, _KelCortinaReadPhyEeprom8),
    KEL_SLOT_ROW_OF(KelReadPhyEepromImage, _KelCortinaReadPhyEepromImage),
    KEL_SLOT_ROW_OF(KelErasePhyEeprom, _KelCortinaErasePhyEeprom),
    KEL_SLOT_ROW_OF(KelGetExternalPhyFirmwareVersion, _KelCortinaGetPhyFirmwareVersion),
    KEL_SLOT_ROW_OF(KelGetPhyFirmwareVersionEx, _KelCortinaGetPhyFirmwareVersionEx),
    KEL_SLOT_ROW_OF(KelGetPhyFirmwareVersionExString, _KelCortinaGetPhyFirmwareVersionExString),
    KEL_SLOT_ROW_OF(KelAcquirePhyFlashOwnership, _KelTolvaAcquirePhyFlashOwnership),
    KEL_SLOT_ROW_OF(KelReleasePhyFlashOwnership, _KelTolvaReleasePhyFlashOwnership),
};
constexpr KEL_SLOT_ROW MAILBOX_PHY_I2C[] = {
    KEL_SLOT_ROW_OF(KelReadPhyRegister, _KelCortinaReadPhyRegisterI2C),
    KEL_SLOT_ROW_OF(KelWritePhyRegister, _KelCortinaWritePhyRegisterI2C),
    KEL_SLOT_ROW_OF(KelReadPhyRegister16Ex, _KelCortinaReadPhyRegister16Ex),
    KEL_SLOT_ROW_OF(KelWritePhyRegister16Ex, _KelCortinaWritePhyRegister16Ex),
    KEL_SLOT_ROW_OF(KelGetPhyAddress, _KelGetExternalPhyAddress),
    KEL_SLOT_ROW_OF(KelDetectPhyEeprom, _KelTolvaDetectI2CPhyEeprom),
    KEL_SLOT_ROW_OF(KelResetPhy, _KelCortinaReloadPhyEeprom),
};
constexpr KEL_SLOT_ROW MAILBOX_PHY_MDIO[] = {
    KEL_SLOT_ROW_OF(KelReadPhyRegister, _KelCortinaReadPhyRegisterMdio),
    KEL_SLOT_ROW_OF(KelWritePhyRegister, _KelCortinaWritePhyRegisterMdio),
    KEL_SLOT_ROW_OF(KelDetectPhyEeprom, _KelTolvaDetectMdioPhyEeprom),
};
// The six slots after the thermal-data one: the bypass circuit.
constexpr KEL_SLOT_ROW BYPASS[] = {
    KEL_SLOT_ROW_OF(KelBypassOperation346, _KelTolvaSetBypassMode),
    KEL_SLOT_ROW_OF(KelBypassOperation347, _KelTolvaSetBypassWatchdogTimeout),
    KEL_SLOT_ROW_OF(KelBypassOperation348, _KelTolvaEnableBypassWatchdog),
    KEL_SLOT_ROW_OF(KelBypassOperation349, _KelTolvaGetBypassMode),
    KEL_SLOT_ROW_OF(KelBypassOperation350, _KelTolvaGetBypassWatchdog),
    KEL_SLOT_ROW_OF(KelBypassOperation351, _KelTolvaClearBypassLog),
};
// The EEPROM services every module-3 code shares, and those of the generations before
// the newest; the size-word checks of the SPI-EEPROM generations.
constexpr KEL_SLOT_ROW EEPROM_ALL_CODES[] = {
    KEL_SLOT_ROW_OF(KelGetEepromSize, _KelTolvaGetEepromSize),
    KEL_SLOT_ROW_OF(KelWriteEepromBuffer16, _KelTolvaWriteEepromBuffer16),
    KEL_SLOT_ROW_OF(KelCalculateEepromSizeWord, _KelTolvaCalculateEepromSizeWord),
    KEL_SLOT_ROW_OF(KelManuallyDetectEeprom, _KelTolvaManuallyDetectEeprom),
    KEL_SLOT_ROW_OF(KelWriteETrackId, _KelTolvaWriteETrackId),
    KEL_SLOT_ROW_OF(KelGetPortNumber, _KelTolvaGetPortNumber),
    KEL_SLOT_ROW_OF(KelWriteEepromImage, _KelTolvaWriteEepromImage),
    KEL_SLOT_ROW_OF(KelWriteSharedEepromImage, _KelTolvaWriteSharedEepromImage),
    KEL_SLOT_ROW_OF(KelWriteEepromImageToBuffer, _KelTolvaWriteEepromImageToBuffer),
    KEL_SLOT_ROW_OF(KelWriteEepromImageKeepConfig, KelTolvaWriteEepromImageKeepConfig),
    KEL_SLOT_ROW_OF(KelGetManageabilityCrcType, _KelTolvaGetManageabilityCrcType),
};
constexpr KEL_SLOT_ROW EEPROM_BEFORE_NEWEST[] = {
    KEL_SLOT_ROW_OF(KelReadEeprom16, _KelTolvaReadEeprom16),
    KEL_SLOT_ROW_OF(KelReadEepromBuffer16, _KelTolvaReadEepromBuffer16),
    KEL_SLOT_ROW_OF(KelWriteEeprom16, _KelTolvaWriteEeprom16),
    KEL_SLOT_ROW_OF(KelUpdateEepromChecksum, _KelTolvaUpdateEepromChecksum),
    KEL_SLOT_ROW_OF(KelCalculateEepromChecksum, _KelTolvaCalculateEepromChecksum),
    KEL_SLOT_ROW_OF(KelVerifyEepromChecksum, _KelTolvaVerifyEepromChecksum),
    KEL_SLOT_ROW_OF(KelReadETrackId, _KelTolvaReadETrackId),
    KEL_SLOT_ROW_OF(KelGetNvmVersionString, _KelTolvaGetEepromVersionString),
    KEL_SLOT_ROW_OF(KelReadMacAddressFromEeprom, _KelTolvaReadMacAddressFromEeprom),
    KEL_SLOT_ROW_OF(KelWriteMacAddressToEeprom, _KelTolvaWriteMacAddressToEeprom),
    KEL_SLOT_ROW_OF(KelReadMacAddressByIndex, _KelTolvaReadMacAddressByIndex),
    KEL_SLOT_ROW_OF(KelUpdateManageabilityCrcs, _KelTolvaUpdateManageabilityCrcs),
};
constexpr KEL_SLOT_ROW EEPROM_SIZE_WORD[] = {
    KEL_SLOT_ROW_OF(KelUpdateEepromSizeWord, _KelTolvaUpdateEepromSizeWord),
    KEL_SLOT_ROW_OF(KelVerifyEepromSizeWord, _KelTolvaVerifyEepromSizeWord),
};
// The newest model's ACI services.
constexpr KEL_SLOT_ROW PESVO_ACI[] = {
    KEL_SLOT_ROW_OF(KelSendAdminQCmd, _KelPesvoSendAdminQCmd),
    KEL_SLOT_ROW_OF(KelReceiveAdminQEvent, _KelPesvoReceiveAdminQEvent),
    KEL_SLOT_ROW_OF(KelGetFirmwareVersion, _KelPesvoGetFwVersionString),
    KEL_SLOT_ROW_OF(KelGetFirmwareRecoveryMode, _KelPesvoGetFwRecoveryMode),
    KEL_SLOT_ROW_OF(KelGetDeviceCapability, _KelPesvoGetDeviceCapability),
    KEL_SLOT_ROW_OF(KelGetNvmMode, _KelPesvoGetFlashMode),
};
// The adapter reset of every generation; the link reset of those before the newest (the
// newest takes it with its firmware's link services).
constexpr KEL_SLOT_ROW RESETS_BEFORE_NEWEST[] = {
    KEL_SLOT_ROW_OF(KelResetAdapter, _KelTolvaResetAdapter),
    KEL_SLOT_ROW_OF(KelResetLink, KelTolvaResetLink),
};
// The newest model's link and PHY through its firmware.
constexpr KEL_SLOT_ROW PESVO_LINK[] = {
    KEL_SLOT_ROW_OF(KelGetLinkState, _KelPesvoGetLinkState),
    KEL_SLOT_ROW_OF(KelResetLink, KelTolvaResetLink),
    KEL_SLOT_ROW_OF(KelGetLinkSettings, _KelTolvaGetLinkSettings),
    KEL_SLOT_ROW_OF(KelHasLinkChanged, _KelPesvoHasLinkChanged),
    KEL_SLOT_ROW_OF(KelGetMediaType, _KelPesvoGetMediaType),
    KEL_SLOT_ROW_OF(KelGetSfpType, _KelTolvaGetSfpType),
    KEL_SLOT_ROW_OF(KelGetSupportedPhyTypes, _KelPesvoGetSupportedPhyTypes),
    KEL_SLOT_ROW_OF(KelGetLinkCapabilities, _KelPesvoGetLinkCapabilities),
    KEL_SLOT_ROW_OF(KelGetSupportedConnectionTypes, _KelPesvoGetSupportedConnectionTypes),
    KEL_SLOT_ROW_OF(KelGetConnectionType, _KelPesvoGetLinkMode),
    KEL_SLOT_ROW_OF(KelSetConnectionType, _KelPesvoSetConnectionType),
    KEL_SLOT_ROW_OF(KelCheckOverheating, _KelPesvoCheckOverheating),
    KEL_SLOT_ROW_OF(KelReadPhyRegister, _KelPesvoReadPhyRegister),
    KEL_SLOT_ROW_OF(KelReadPhyRegister16Ex, _KelPesvoReadPhyRegister16Ex),
    KEL_SLOT_ROW_OF(KelWritePhyRegister, _KelPesvoWritePhyRegister),
    KEL_SLOT_ROW_OF(KelWritePhyRegister16Ex, _KelPesvoWritePhyRegister16Ex),
    KEL_SLOT_ROW_OF(KelAcquirePhyInterface, _KelPesvoAcquirePhyInterface),
    KEL_SLOT_ROW_OF(KelReleasePhyInterface, _KelPesvoReleasePhyInterface),
};
// The newest model's firmware log and debug dump.
constexpr KEL_SLOT_ROW PESVO_FW_LOG[] = {
    KEL_SLOT_ROW_OF(KelSetFwLogConfiguration, _KelTolvaSetFwLogConfiguration),
    KEL_SLOT_ROW_OF(KelGetFwLogConfiguration, _KelTolvaGetFwLogConfiguration),
    KEL_SLOT_ROW_OF(KelStartFwLogAcquisition, _KelTolvaStartFwLogAcquisition),
    KEL_SLOT_ROW_OF(KelAcquireFwLogs, _KelTolvaAcquireFwLogs),
    KEL_SLOT_ROW_OF(KelStopFwLogAcquisition, _KelTolvaStopFwLogAcquisition),
    KEL_SLOT_ROW_OF(KelResetFwLog, _KelTolvaResetFwLog),
    KEL_SLOT_ROW_OF(KelIsFwDebugDumpClusterAvailable, _KelPesvoIsFwDebugDumpClusterAvailable),
    KEL_SLOT_ROW_OF(KelInitializeFwDebugDump, _KelPesvoInitializeFwDebugDump),
    KEL_SLOT_ROW_OF(KelAcquireFwDebugDump, _KelPesvoAcquireFwDebugDump),
    KEL_SLOT_ROW_OF(KelGetFwDebugDumpClusterId, _KelPesvoGetFwDebugDumpClusterId),
    KEL_SLOT_ROW_OF(KelAcquireFullFwDebugDump, _KelPesvoAcquireFullFwDebugDump),
};
// The newest model's Shadow RAM, PFA and MAC addresses, its flash ownership and
// activation, and its flash reads through the firmware.
constexpr KEL_SLOT_ROW PESVO_NVM[] = {
    KEL_SLOT_ROW_OF(KelReadEeprom16, _KelPesvoReadShadowRam16),
    KEL_SLOT_ROW_OF(KelReadEepromBuffer16, _KelPesvoReadShadowRamBuffer16),
    KEL_SLOT_ROW_OF(KelWriteEeprom16, _KelPesvoWriteShadowRam16),
    KEL_SLOT_ROW_OF(KelUpdateEepromChecksum, _KelPesvoUpdateShadowRamSwChecksum),
    KEL_SLOT_ROW_OF(KelVerifyEepromChecksum, _KelPesvoVerifyShadowRamSwChecksum),
    KEL_SLOT_ROW_OF(KelCalculateEepromChecksum, _KelPesvoCalculateShadowRamSwChecksum),
    KEL_SLOT_ROW_OF(KelReadPartNumberString, _KelPesvoReadPartNumberString),
    KEL_SLOT_ROW_OF(KelReadETrackId, _KelPesvoReadETrackId),
    KEL_SLOT_ROW_OF(KelFindPfaSubmoduleOffsetInBuffer, _KelPesvoFindPfaSubmoduleOffsetInBuffer),
    KEL_SLOT_ROW_OF(KelFindPfaSubmoduleInBuffer, _KelPesvoFindPfaSubmoduleInBuffer),
    KEL_SLOT_ROW_OF(KelGetTlvOffsetInBuffer, _KelPesvoGetTlvOffsetInBuffer),
    KEL_SLOT_ROW_OF(KelGetTlvLengthInBuffer, _KelPesvoGetTlvLengthInBuffer),
    KEL_SLOT_ROW_OF(KelListPfaTlvs, _KelPesvoListPfaTlvTypes),
    KEL_SLOT_ROW_OF(KelReadPfa, _KelPesvoReadPfa),
    KEL_SLOT_ROW_OF(KelReadMacAddressFromEeprom, _KelPesvoReadMacAddressFromEeprom),
    KEL_SLOT_ROW_OF(KelWriteMacAddressToEeprom, _KelPesvoWriteMacAddressToEeprom),
    KEL_SLOT_ROW_OF(KelReadMacAddressByIndex, _KelPesvoReadMacAddressByIndex),
    KEL_SLOT_ROW_OF(KelWriteMacAddressByIndex, _KelPesvoWriteMacAddressByIndex),
    KEL_SLOT_ROW_OF(KelGetNvmVersionString, _KelPesvoGetNvmVersionString),
    KEL_SLOT_ROW_OF(KelAcquireFlashOwnership, _KelPesvoAcquireFlashOwnership),
    KEL_SLOT_ROW_OF(KelReleaseFlashOwnership, _KelPesvoReleaseFlashOwnership),
    KEL_SLOT_ROW_OF(KelWriteActivate, _KelPesvoWriteActivate),
    KEL_SLOT_ROW_OF(KelReadFlash8, _KelPesvoReadFlash8),
    KEL_SLOT_ROW_OF(KelReadFlash16, _KelPesvoReadFlash16),
    KEL_SLOT_ROW_OF(KelReadFlash32, _KelPesvoReadFlash32),
    KEL_SLOT_ROW_OF(KelIsFlashModuleSupported, _KelPesvoIsFlashModuleSupported),
    KEL_SLOT_ROW_OF(KelGetFlashModuleSizeFromBuffer, _KelPesvoGetFlashModuleSizeFromBuffer),
    KEL_SLOT_ROW_OF(KelGetModuleFromComboImage, _KelPesvoGetModuleFromComboImage),
    KEL_SLOT_ROW_OF(KelWriteSharedFlashImageEx, _KelPesvoWriteSharedFlashImageEx),
    KEL_SLOT_ROW_OF(KelActivateNewFirmware, _KelPesvoActivateNewFirmware),
    KEL_SLOT_ROW_OF(KelResetAdapterEx, _KelPesvoResetAdapterEx),
    KEL_SLOT_ROW_OF(KelGetRequiredResetLevel, _KelPesvoGetRequiredResetLevel),
    KEL_SLOT_ROW_OF(KelIsResetRestrictionSupported, _KelPesvoIsResetRestrictionSupported),
    KEL_SLOT_ROW_OF(KelIsNvmUnifiedUpdateSupported, _KelPesvoIsNvmUnifiedUpdateSupported),
    KEL_SLOT_ROW_OF(KelIsPendingUpdate, _KelPesvoIsPendingUpdate),
    KEL_SLOT_ROW_OF(KelWriteNvmFeatureConfig, _KelPesvoWriteNvmConfig),
    KEL_SLOT_ROW_OF(KelReadNvmFeatureConfig, _KelPesvoReadNvmConfig),
    KEL_SLOT_ROW_OF(KelWriteNvmFeatureConfigEx, _KelPesvoWriteNvmConfigEx),
    KEL_SLOT_ROW_OF(KelReadNvmFeatureConfigEx, _KelPesvoReadNvmConfigEx),
    KEL_SLOT_ROW_OF(KelSanitizeOperate, _KelPesvoSanitizeOperate),
    KEL_SLOT_ROW{&PutResetLevelCheck, "the reset-level check after 0x0703 and 0x0707"},
};
// The newest model's checks before an update, its security revisions and the preparation.
constexpr KEL_SLOT_ROW PESVO_CHECKS[] = {
    KEL_SLOT_ROW_OF(KelGetFlashImageType, _KelPesvoGetFlashImageType),
    KEL_SLOT_ROW_OF(KelIsFlashModuleSigned, _KelPesvoIsFlashModuleSigned),
    KEL_SLOT_ROW_OF(KelValidateModuleForUpdate, _KelPesvoValidateModuleForUpdate),
    KEL_SLOT_ROW_OF(KelValidateImageForUpdate, _KelPesvoValidateImageForUpdate),
    KEL_SLOT_ROW_OF(KelVerifyNvm, _KelPesvoVerifyNvm),
    KEL_SLOT_ROW_OF(KelIsOptInSupported, _KelPesvoIsOptInSupported),
    KEL_SLOT_ROW_OF(KelUpdateMinimalSecurityRevision, _KelPesvoUpdateMinimalSecurityRevision),
    KEL_SLOT_ROW_OF(KelGetNetlistVersion, _KelPesvoGetNetlistVersion),
    KEL_SLOT_ROW_OF(KelPrepareUpdate, _KelPesvoPrepareUpdate),
};
// The newest model's blank flash reached through its flash controller (NVM mode 4).
constexpr KEL_SLOT_ROW PESVO_BLANK_CONTROLLER[] = {
    KEL_SLOT_ROW_OF(KelUpdateEepromChecksum, _KelPesvoSpiUpdateChecksum),
    KEL_SLOT_ROW_OF(KelWriteMacAddressByIndex, _KelPesvoSpiWriteMacAddressByIndex),
    KEL_SLOT_ROW_OF(KelSetMacAddress, _KelPesvoSetAdapterMacAddress),
    KEL_SLOT_ROW_OF(KelReadAdapterMacAddress, _KelPesvoReadAdapterMacAddress),
};
// The flash operations by NVM mode, as the flash identification installs them too.
void PutPesvoFlashFunctions(KEL_ADAPTER_STRUCTURE& Adapter) { _KelPesvoAssignFlashFunctions(&Adapter); }
constexpr KEL_SLOT_ROW PESVO_FLASH_BY_MODE[] = {
    KEL_SLOT_ROW{&PutPesvoFlashFunctions, "the flash operations of the NVM mode"},
};
bool PesvoInNvmMode(const FILL_INPUTS& In, uint32_t Mode)
{
    return In.MacCode == KEL_TOLVA_MAC_PESVO &&
           _KelPesvoGetFlashMode(const_cast<KEL_ADAPTER_STRUCTURE*>(In.Adapter)) == Mode;
}
// The factory settings are saved by the firmware: only where it runs the NVM (modes 0 and
// 1); the slot is emptied in the others, as an earlier fill may have set it.
bool PesvoFirmwareOwnsNvm(const FILL_INPUTS& In) { return PesvoInNvmMode(In, 0) || PesvoInNvmMode(In, 1); }
constexpr KEL_SLOT_ROW PESVO_FACTORY_SETTINGS[] = {
    KEL_SLOT_ROW_OF(KelSaveFactorySettings, _KelPesvoSaveFactorySettings),
};
constexpr KEL_SLOT_ROW PESVO_NO_FACTORY_SETTINGS[] = {
    KEL_EMPTY_SLOT_ROW(KelSaveFactorySettings),
};
// The newest model's SPDM certificate and lockdown services, and its alternate RAM.
constexpr KEL_SLOT_ROW PESVO_SERVICES[] = {
    KEL_SLOT_ROW_OF(KelGetSpdmUrl, _KelPesvoGetSpdmUrl),
    KEL_SLOT_ROW_OF(KelProgramSpdmCert, _KelPesvoProgramSpdmCert),
    KEL_SLOT_ROW_OF(KelGetFwLockdownSupport, _KelPesvoGetFwLockdownSupport),
    KEL_SLOT_ROW_OF(KelGetFwLockdownStatus, _KelPesvoGetFwLockdownStatus),
};
// The newest model's clock generation unit, recovered clocks, GNSS receiver and serial
// number.
constexpr KEL_SLOT_ROW PESVO_CLOCK[] = {
    KEL_SLOT_ROW_OF(KelIsCguConfigSupported, _KelPesvoIsCguConfigSupported),
    KEL_SLOT_ROW_OF(KelGetPhyRecoveredClockOutput, _KelPesvoGetPhyRecoveredClockOutput),
    KEL_SLOT_ROW_OF(KelSetPhyRecoveredClockOutput, _KelPesvoSetPhyRecoveredClockOutput),
    KEL_SLOT_ROW_OF(KelGetCguAbilities, _KelPesvoGetCguAbilities),
    KEL_SLOT_ROW_OF(KelGetCguInfo, _KelPesvoGetCguInfo),
    KEL_SLOT_ROW_OF(KelGetCguInputConfig, _KelPesvoGetCguInputConfig),
    KEL_SLOT_ROW_OF(KelSetCguInputConfig, _KelPesvoSetCguInputConfig),
    KEL_SLOT_ROW_OF(KelGetCguOutputConfig, _KelPesvoGetCguOutputConfig),
    KEL_SLOT_ROW_OF(KelSetCguOutputConfig, _KelPesvoSetCguOutputConfig),
    KEL_SLOT_ROW_OF(KelSetCguOutputConfigEx, _KelPesvoSetCguOutputConfigEx),
    KEL_SLOT_ROW_OF(KelGetCguReferencePriority, _KelPesvoGetCguReferencePriority),
    KEL_SLOT_ROW_OF(KelSetCguReferencePriority, _KelPesvoSetCguReferencePriority),
    KEL_SLOT_ROW_OF(KelGetCguInputName, _KelPesvoGetCguInputName),
    KEL_SLOT_ROW_OF(KelGetCguDpllStatus, _KelPesvoGetCguDpllStatus),
    KEL_SLOT_ROW_OF(KelIsGpsPresent, _KelPesvoIsGpsPresent),
    KEL_SLOT_ROW_OF(KelGpsGetInfo, _KelPesvoGpsGetInfo),
    KEL_SLOT_ROW_OF(KelGpsReadData, _KelPesvoGpsReadData),
    KEL_SLOT_ROW_OF(KelGpsGetRfBlockState, _KelPesvoGpsGetRfBlockState),
    KEL_SLOT_ROW_OF(KelGpsSendConfig, _KelPesvoGpsSendConfig),
    KEL_SLOT_ROW_OF(KelReadDeviceSerialNumber, _KelPesvoReadDeviceSerialNumber),
    KEL_SLOT_ROW_OF(KelIsEomDone, _KelPesvoIsEomDone),
    KEL_SLOT_ROW_OF(KelReadFuseBits, _KelPesvoReadFuseBits),
    KEL_SLOT_ROW_OF(KelProgramFuseBits, _KelPesvoProgramFuseBits),
    KEL_SLOT_ROW_OF(KelGetFuseEomStatus, _KelPesvoGetFuseEomStatus),
    KEL_SLOT_ROW_OF(KelPerformFuseEom, _KelPesvoPerformFuseEom),
};
// Firmware-level state: the firmware's validity from Pemra on, the thermal sensors from
// pavil on, raw host-interface commands from Penko on.
constexpr KEL_SLOT_ROW FIRMWARE_STATUS[] = {
    KEL_SLOT_ROW_OF(KelGetFirmwareStatus, _KelTolvaGetFirmwareStatus),
};
constexpr KEL_SLOT_ROW THERMAL_DATA[] = {
    KEL_SLOT_ROW_OF(KelReadThermalData, _KelTolvaReadThermalData),
};
constexpr KEL_SLOT_ROW HOST_INTERFACE_COMMAND[] = {
    KEL_SLOT_ROW_OF(KelSendHostInterfaceCmd, _KelTolvaSendHostInterfaceCmd),
};
constexpr KEL_SLOT_ROW PESVO_ALT_RAM[] = {
    KEL_SLOT_ROW_OF(KelReadAltRam32, _KelPesvoReadAltRam32),
    KEL_SLOT_ROW_OF(KelWriteAltRam32, _KelPesvoWriteAltRam32),
    KEL_SLOT_ROW_OF(KelGetAltRamSize, _KelPesvoGetAltRamSize),
};
constexpr KEL_SLOT_ROW VF_RESET[] = {
    KEL_SLOT_ROW_OF(KelResetAdapter, _KelTolvaResetVfAdapter),
};
// SR-IOV of the physical functions from pavil on.
constexpr KEL_SLOT_ROW SRIOV[] = {
    KEL_SLOT_ROW_OF(KelEnableVirtualDevices, _KelTolvaEnableVirtualDevices),
    KEL_SLOT_ROW_OF(KelGetVirtualFunctionList, _KelTolvaGetVirtualFunctionList),
    KEL_SLOT_ROW_OF(KelSendMailboxMessage, _KelTolvaSendMailboxMessage),
    KEL_SLOT_ROW_OF(KelReceiveMailboxMessage, _KelTolvaReceiveMailboxMessage),
};

// The flash description and write enable of the generations before the newest, their
// ownership (none on the first two), and Pemra's erases through FLA.
constexpr KEL_SLOT_ROW FLASH_DESCRIPTION[] = {
    KEL_SLOT_ROW_OF(KelGetFlashSize, _KelTolvaGetFlashSize),
    KEL_SLOT_ROW_OF(KelGetFlashId, _KelTolvaGetFlashId),
    KEL_SLOT_ROW_OF(KelGetFlashInfoStructure, _KelTolvaGetFlashInformation),
    KEL_SLOT_ROW_OF(KelGetFlashAddress, _KelTolvaGetFlashAddress),
};
constexpr KEL_SLOT_ROW FLASH_BEFORE_NEWEST[] = {
    KEL_SLOT_ROW_OF(KelGetEepromFlashSize, _KelTolvaGetEepromFlashSize),
    KEL_SLOT_ROW_OF(KelEnableFlashWrites, _KelTolvaEnableFlashWrites),
    KEL_SLOT_ROW_OF(KelDisableFlashWrites, _KelTolvaDisableFlashWrites),
};
constexpr KEL_SLOT_ROW PAVIL_OWNERSHIP[] = {
    KEL_SLOT_ROW_OF(KelAcquireFlashOwnership, _KelPavilAcquireFlashOwnership),
    KEL_SLOT_ROW_OF(KelReleaseFlashOwnership, _KelPavilReleaseFlashOwnership),
};
constexpr KEL_SLOT_ROW SEMAPHORE_OWNERSHIP[] = {
    KEL_SLOT_ROW_OF(KelAcquireFlashOwnership, _KelTolvaAcquireFlashOwnership),
    KEL_SLOT_ROW_OF(KelReleaseFlashOwnership, _KelTolvaReleaseFlashOwnership),
};
constexpr KEL_SLOT_ROW PEMRA_ERASE[] = {
    KEL_SLOT_ROW_OF(KelEraseFlashRegion, _KelPemraEraseFlashRegion),
    KEL_SLOT_ROW_OF(KelEraseFlashImage, _KelPemraEraseFlashImage),
};
constexpr KEL_SLOT_ROW PEMRA_MODULE_TABLE[] = {
    KEL_SLOT_ROW_OF(KelIsFlashModuleSupported, _KelPemraIsFlashModuleSupported),
    KEL_SLOT_ROW_OF(KelIsFlashModuleSigned, _KelTolvaIsFlashModuleSigned),
    KEL_SLOT_ROW_OF(KelGetFlashModuleSize, _KelPemraGetFlashModuleSize),
    KEL_SLOT_ROW_OF(KelGetFlashModulePointerOffset, _KelPemraGetFlashModulePointerOffset),
    KEL_SLOT_ROW_OF(KelGetFlashModuleOffset, _KelPemraGetFlashModuleOffset),
    KEL_SLOT_ROW_OF(KelGetFlashModuleSizeFromBuffer, _KelPemraGetFlashModuleSizeFromBuffer),
    KEL_SLOT_ROW_OF(KelGetModuleFromComboImage, _KelPemraGetModuleFromComboImage),
    KEL_SLOT_ROW_OF(KelReadFlashModule, _KelPemraReadFlashModule),
    KEL_SLOT_ROW_OF(KelUpdateFlashModule, _KelPemraUpdateFlashModule),
    KEL_SLOT_ROW_OF(KelWriteSharedFlashImageEx, _KelPemraWriteSharedFlashImageEx),
};
constexpr KEL_SLOT_ROW PENKO_NVM_MODE[] = {
    KEL_SLOT_ROW_OF(KelGetNvmMode, _KelPenkoGetNvmMode),
    KEL_SLOT_ROW_OF(KelGetFirmwareVersion, _KelPenkoGetFirmwareVersion),
    KEL_SLOT_ROW_OF(KelGetFirmwareRecoveryMode, _KelPenkoGetFirmwareRecoveryMode),
};
constexpr KEL_SLOT_ROW PHY_REINITIALISATION[] = {
    KEL_SLOT_ROW_OF(KelReinitializePhy, _KelTolvaReinitializePhy),
};
// The feature configuration written through the firmware, and carried into new images.
constexpr KEL_SLOT_ROW PENKOEM_A_FEATURE_CONFIG[] = {
    KEL_SLOT_ROW_OF(KelWriteNvmFeatureConfig, _KelPenkoWriteNvmFeatureConfig),
    KEL_SLOT_ROW_OF(KelWriteNvmFeatureConfigEx, _KelPenkoWriteNvmFeatureConfigEx),
    KEL_SLOT_ROW{&PutPreserveFeatureConfig, "private 27"},
};
constexpr KEL_SLOT_ROW PENKOEM_SIDEBAND[] = {
    KEL_SLOT_ROW_OF(KelReadSbCyvraRegister, _KelPenkoReadSbCyvraRegister),
    KEL_SLOT_ROW_OF(KelWriteSbCyvraRegister, _KelPenkoWriteSbCyvraRegister),
};
// The older generations' firmware services.
constexpr KEL_SLOT_ROW PART_NUMBER_BEFORE_NEWEST[] = {
    KEL_SLOT_ROW_OF(KelReadPartNumberString, _KelTolvaReadPartNumberString),
    KEL_SLOT_ROW_OF(KelReadPartNumber, _KelTolvaReadPbaNumber),
};
constexpr KEL_SLOT_ROW PEMRA_FIRMWARE_VERSION[] = {
    KEL_SLOT_ROW_OF(KelGetFirmwareVersion, _KelPemraGetFirmwareVersion),
};
constexpr KEL_SLOT_ROW PENKO_SECURITY_REVISION[] = {
    KEL_SLOT_ROW_OF(KelIsOptInSupported, _KelPenkoIsOptInSupported),
    KEL_SLOT_ROW_OF(KelUpdateMinimalSecurityRevision, _KelPenkoUpdateMinimalSecurityRevision),
};
constexpr KEL_SLOT_ROW MAC_OVERHEATING[] = {
    KEL_SLOT_ROW_OF(KelCheckOverheating, _KelTolvaCheckOverheating),
};
constexpr KEL_SLOT_ROW PHY_OVERHEATING[] = {
    KEL_SLOT_ROW_OF(KelCheckOverheating, _KelPenkoEmTCheckOverheating),
};
constexpr KEL_SLOT_ROW PEMRA_VERIFY_START[] = {
    KEL_SLOT_ROW_OF(KelGetFlashVerifyStartOffset, _KelPemraGetVerifyStartOffset),
};

// The diagnostic transmit/receive engine, every MAC code.
constexpr KEL_SLOT_ROW DATA_PATH[] = {
    KEL_SLOT_ROW_OF(KelAllocateTransmitResources, _KelTolvaAllocateTransmitResources),
    KEL_SLOT_ROW_OF(KelAllocateTxBlastResources, _KelTolvaAllocateTxBlastResources),
    KEL_SLOT_ROW_OF(KelAllocateReceiveResources, _KelTolvaAllocateReceiveResources),
    KEL_SLOT_ROW_OF(KelFreeTransmitResources, _KelTolvaFreeTransmitResources),
    KEL_SLOT_ROW_OF(KelFreeReceiveResources, _KelTolvaFreeReceiveResources),
    KEL_SLOT_ROW_OF(KelFreeReceiveResourcesPerQueue, _KelTolvaFreeReceiveResourcesPerQueue),
    KEL_SLOT_ROW_OF(KelAllocateReceiveResourcesPerQueue, _KelTolvaAllocateReceiveResourcesPerQueue),
    KEL_SLOT_ROW_OF(KelDisableRxQueue, _KelTolvaDisableRxQueue),
    KEL_SLOT_ROW_OF(KelSetTransmitUnit, _KelTolvaSetTransmitUnit),
    KEL_SLOT_ROW_OF(KelSetReceiveUnit, _KelTolvaSetReceiveUnit),
    KEL_SLOT_ROW_OF(KelTransmitDataOnQueue, _KelTolvaTransmitDataOnQueue),
    KEL_SLOT_ROW_OF(KelTransmitDataAndConfirmOnQueue, _KelTolvaTransmitDataAndConfirmOnQueue),
    KEL_SLOT_ROW_OF(KelTransmitDataAndDescriptorAndConfirmOnQueue, _KelTolvaTransmitDataAndDescriptorAndConfirmOnQueue),
    KEL_SLOT_ROW_OF(KelTransmitDescriptorOnQueue, _KelTolvaTransmitDescriptorOnQueue),
    KEL_SLOT_ROW_OF(KelReceiveData, _KelTolvaReceiveDataOnQueue),
    KEL_SLOT_ROW_OF(KelReceiveDataAndDescriptor, KelTolvaReceiveDataAndDescriptor),
    KEL_SLOT_ROW_OF(KelGetReceiveResourceCount, _KelTolvaGetReceiveResourceCountOnQueue),
    KEL_SLOT_ROW_OF(KelTransmitDataAndDescriptorOnQueue, _KelTolvaTransmitDataAndDescriptorOnQueue),
    KEL_SLOT_ROW_OF(KelSetRxDescriptorType, _KelTolvaSetRxDescriptorType),
    KEL_SLOT_ROW_OF(KelSetTxDescriptorType, _KelTolvaSetTxDescriptorType),
    KEL_SLOT_ROW_OF(KelGetRxDescriptorType, _KelTolvaGetRxDescriptorType),
    KEL_SLOT_ROW_OF(KelGetTxDescriptorType, _KelTolvaGetTxDescriptorType),
    KEL_SLOT_ROW_OF(KelSetResourceCalculationMethod, _KelTolvaSetResourceCalculationMethod),
    KEL_SLOT_ROW_OF(KelGetSupportedResourceCalculationMethods, _KelTolvaGetSupportedResourceCalculationMethods),
    KEL_SLOT_ROW_OF(KelUpdatePacketCounters, _KelTolvaUpdatePacketCounters),
    KEL_SLOT_ROW_OF(KelUpdateStatistics, _KelTolvaUpdateStatistics),
    KEL_SLOT_ROW_OF(KelGetRxQueueConfig, _KelTolvaGetRxQueueConfig),
    KEL_SLOT_ROW_OF(KelGetRxQueueConfigOnQueue, _KelTolvaGetRxQueueConfigOnQueue),
    KEL_SLOT_ROW_OF(KelGetTxQueueConfig, _KelTolvaGetTxQueueConfig),
    KEL_SLOT_ROW_OF(KelGetTxQueueConfigOnQueue, _KelTolvaGetTxQueueConfigOnQueue),
    KEL_SLOT_ROW_OF(KelSetCurrentTxQueue, _KelTolvaSetCurrentTxQueue),
    KEL_SLOT_ROW_OF(KelSetCurrentRxQueue, _KelTolvaSetCurrentRxQueue),
    KEL_SLOT_ROW_OF(KelResetTransmitArbiter, _KelTolvaResetTransmitArbiter),
    KEL_SLOT_ROW_OF(KelGetCurrentTxQueue, _KelTolvaGetCurrentTxQueue),
    KEL_SLOT_ROW_OF(KelGetCurrentRxQueue, _KelTolvaGetCurrentRxQueue),
    KEL_SLOT_ROW_OF(KelIsQueueEnabled, _KelTolvaIsQueueEnabled),
    KEL_SLOT_ROW_OF(KelGetTxResourceAllocationAmount, _KelTolvaGetTxResourceAllocationAmount),
    KEL_SLOT_ROW_OF(KelGetRxResourceAllocationAmount, _KelTolvaGetRxResourceAllocationAmount),
    KEL_SLOT_ROW_OF(KelLoadPackets, _KelTolvaLoadPackets),
    KEL_SLOT_ROW_OF(KelLoadBlastPackets, _KelTolvaLoadBlastPackets),
    KEL_SLOT_ROW_OF(KelTransmitPackets, _KelTolvaTransmitPackets),
    KEL_SLOT_ROW_OF(KelGetTxHeadWriteBack, _KelTolvaGetTxHeadWriteBack),
    KEL_SLOT_ROW_OF(KelGetTransmitDescriptorCountOnQueue, _KelTolvaGetTransmitDescriptorCountOnQueue),
    KEL_SLOT_ROW_OF(KelSetStoreBadPackets, _KelTolvaSetStoreBadPackets),
    KEL_SLOT_ROW_OF(KelSetPromiscuousMode, _KelTolvaSetPromiscuousMode),
};

// The first generation at revision 0 exchanges descriptors complemented.
constexpr KEL_SLOT_ROW PAVEK_REV0_DATA_PATH[] = {
    KEL_SLOT_ROW_OF(KelReceiveDataAndDescriptor, _KelTolvaPavekRev0ReceiveDataAndDescriptor),
    KEL_SLOT_ROW_OF(KelGetReceiveResourceCount, _KelTolvaPavekRev0GetReceiveResourceCountOnQueue),
    KEL_SLOT_ROW_OF(KelLoadPackets, _KelTolvaPavekRev0LoadPackets),
    KEL_SLOT_ROW_OF(KelTransmitPackets, _KelTolvaPavekRev0TransmitPackets),
    KEL_SLOT_ROW_OF(KelTransmitDataAndConfirmOnQueue, _KelTolvaPavekRev0TransmitDataAndConfirmOnQueue),
    KEL_SLOT_ROW_OF(KelTransmitDataAndDescriptorOnQueue, _KelTolvaPavekRev0TransmitDataAndDescriptorOnQueue),
    KEL_SLOT_ROW_OF(KelGetTransmitDescriptorCountOnQueue, _KelTolvaPavekRev0TransmitDescriptorCountOnQueue),
};

struct SLOT_GROUP {
    bool (*Applies)(const FILL_INPUTS& In);
    std::span<const KEL_SLOT_ROW> Rows;
    uint32_t PhyKind;  // the external-PHY kind the group marks, 0 for none
};

// In the order of application: the table by MAC code, then the register-access method,
// the bit-banged flash, the native driver (which beats both) and the device-ID overrides.
constexpr SLOT_GROUP GROUPS[] = {
    {[](const FILL_INPUTS&) { return true; }, ALL_CODES, 0},
    {[](const FILL_INPUTS&) { return true; }, DATA_PATH, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PAVEK && In.Adapter->RevisionID == 0; },
     PAVEK_REV0_DATA_PATH, 0},
    {[](const FILL_INPUTS&) { return true; }, TOLVA_RX_POOLS_ALL_CODES, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode != KEL_TOLVA_MAC_PAVEK || In.Adapter->RevisionID != 0; },
     TOLVA_RX_POOLS_MULTIPLE_QUEUES, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PAVEK && In.Adapter->RevisionID == 0; },
     TOLVA_RX_POOLS_PAVEK_REV0_MULTIPLE_QUEUES, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVEK, KEL_TOLVA_MAC_PAVIL); }, WINDOW_FLASH, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PEMRA, KEL_TOLVA_MAC_PESVO); }, OWNED_WINDOW_FLASH, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVIL, KEL_TOLVA_MAC_PESVO); }, FLASH_IMAGE_READ, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVEK, KEL_TOLVA_MAC_PESVO) && In.MacCode != KEL_TOLVA_MAC_PEMRA; },
     SERIAL_ERASE, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PENKO, KEL_TOLVA_MAC_PESVO); }, SHARED_IMAGE, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVEK, KEL_TOLVA_MAC_PENKOEM_A); }, BEFORE_NEWEST, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVEK, KEL_TOLVA_MAC_PENKOEM_A); }, PHY_BEFORE_NEWEST, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVEK, KEL_TOLVA_MAC_PAVIL); }, LINK_MODE_CONNECTION, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVEK, KEL_TOLVA_MAC_PESVO); }, RESETS_BEFORE_NEWEST, 0},
    {[](const FILL_INPUTS&) { return true; }, EEPROM_ALL_CODES, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVEK, KEL_TOLVA_MAC_PENKOEM_A); }, EEPROM_BEFORE_NEWEST, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVEK, KEL_TOLVA_MAC_PAVIL); }, EEPROM_SIZE_WORD, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PESVO; }, PESVO_ACI, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PESVO; }, PESVO_LINK, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PESVO; }, PESVO_FW_LOG, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PESVO; }, PESVO_NVM, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVEK, KEL_TOLVA_MAC_PESVO); }, FLASH_DESCRIPTION, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PESVO; }, PESVO_SERVICES, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PESVO; }, PESVO_CLOCK, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PESVO; }, PESVO_CHECKS, 0},
    {[](const FILL_INPUTS& In) { return PesvoInNvmMode(In, PESVO_NVM_MODE_BLANK_CONTROLLER); }, PESVO_BLANK_CONTROLLER, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PESVO; }, PESVO_FLASH_BY_MODE, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PEMRA, KEL_TOLVA_MAC_PESVO); }, FIRMWARE_STATUS, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVIL, KEL_TOLVA_MAC_PESVO); }, THERMAL_DATA, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PENKO, KEL_TOLVA_MAC_PESVO); }, HOST_INTERFACE_COMMAND, 0},
    {[](const FILL_INPUTS& In) { return PesvoFirmwareOwnsNvm(In); }, PESVO_FACTORY_SETTINGS, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PESVO && !PesvoFirmwareOwnsNvm(In); },
     PESVO_NO_FACTORY_SETTINGS, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PESVO && PesvoAltRamReachable(*In.Adapter); },
     PESVO_ALT_RAM, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVEK, KEL_TOLVA_MAC_PENKOEM_A); }, FLASH_BEFORE_NEWEST, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PAVIL; }, PAVIL_OWNERSHIP, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PEMRA, KEL_TOLVA_MAC_PENKOEM_A); }, SEMAPHORE_OWNERSHIP, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PEMRA; }, PEMRA_ERASE, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PEMRA; }, PEMRA_MODULE_TABLE, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PENKO, KEL_TOLVA_MAC_PENKOEM_A); }, PENKO_NVM_MODE, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PEMRA, KEL_TOLVA_MAC_PENKO); }, PHY_REINITIALISATION, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PEMRA; }, PEMRA_VERIFY_START, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVEK, KEL_TOLVA_MAC_PENKOEM_A); }, PART_NUMBER_BEFORE_NEWEST, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PEMRA; }, PEMRA_FIRMWARE_VERSION, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PENKO, KEL_TOLVA_MAC_PENKOEM_A); }, PENKO_SECURITY_REVISION, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PEMRA, KEL_TOLVA_MAC_PENKO); }, MAC_OVERHEATING, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVIL, KEL_TOLVA_MAC_PESVO); }, FROM_PAVIL, 0},
    {[](const FILL_INPUTS&) { return true; }, TOLVA_FILTER_ALL_CODES, 0},
    {[](const FILL_INPUTS& In) { return !PesvoInNvmMode(In, PESVO_NVM_MODE_BLANK_CONTROLLER); },
     TOLVA_FILTER_SET_MAC_ADDRESS, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PAVEK && In.Adapter->RevisionID != 0; },
     TOLVA_FILTER_PAVEK_STATISTICS, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PAVEK; }, TOLVA_FILTER_PAVEK, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVIL, KEL_TOLVA_MAC_PESVO); }, TOLVA_FILTER_FROM_PAVIL, 0},
    {[](const FILL_INPUTS&) { return true; }, TOLVA_FIFO_ALL_CODES, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PAVEK; }, TOLVA_FIFO_PAVEK, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVIL, KEL_TOLVA_MAC_PESVO); }, TOLVA_FIFO_FROM_PAVIL, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PENKO, KEL_TOLVA_MAC_PESVO); }, TOLVA_FIFO_FROM_PENKO, 0},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_TOLVA_MAC_PENKOEM_A; }, PENKOEM_A_FEATURE_CONFIG, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PENKOEM_X, KEL_TOLVA_MAC_PENKOEM_A); }, PENKOEM_SIDEBAND, 0},
    {[](const FILL_INPUTS& In) { return In.Method == TOLVA_INIT_ACCESS_CSR && In.MacCode > KEL_TOLVA_MAC_PAVIL; },
     CSR_WINDOW, 0},
    {[](const FILL_INPUTS& In) { return In.Method == TOLVA_INIT_ACCESS_PORTS; }, IO_PORTS, 0},
    {[](const FILL_INPUTS& In) {
         return ((In.MacCode == KEL_TOLVA_MAC_PAVIL || In.MacCode == KEL_TOLVA_MAC_PEMRA) && In.Method != 0) ||
                In.BitBangWithoutDriver;
     },
     BIT_BANG_FLASH, 0},
    {[](const FILL_INPUTS& In) { return In.NativeDriver; }, NATIVE_DRIVER, 0},
    {[](const FILL_INPUTS& In) { return IdIn(In, 0x15AD, 0x15C8); }, OWN_FLASH_PHY, PHY_KIND_OWN_FLASH},
    {[](const FILL_INPUTS& In) { return IdIn(In, 0x15AC, 0x15CE); }, MAILBOX_PHY, PHY_KIND_CORTINA},
    {[](const FILL_INPUTS& In) { return In.DeviceId == 0x15AC; }, MAILBOX_PHY_I2C, 0},
    {[](const FILL_INPUTS& In) { return In.DeviceId == 0x15CE; }, MAILBOX_PHY_MDIO, 0},
    {[](const FILL_INPUTS& In) { return IdIn(In, 0x15AD, 0x15C8); }, PHY_OVERHEATING, 0},
    {[](const FILL_INPUTS& In) { return IdIn(In, 0x15E4, 0x15E5); }, MAC_OVERHEATING, 0},
    {[](const FILL_INPUTS& In) { return _KelTolvaIsBypassFunction(In.Adapter); }, BYPASS, 0},
    {[](const FILL_INPUTS& In) { return _KelTolvaIsVirtualFunctionDevice(In.DeviceId); }, VF_RESET, 0},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_TOLVA_MAC_PAVIL, KEL_TOLVA_MAC_PESVO); }, SRIOV, 0},
};

FILL_INPUTS ReadInputs(const KEL_ADAPTER_STRUCTURE& Adapter, uint32_t InitFlags)
{
    FILL_INPUTS in{};
    in.MacCode = Adapter.MacType;
    in.Method = InitFlags & TOLVA_INIT_ACCESS_METHOD_MASK;
    in.NativeDriver = (InitFlags & TOLVA_INIT_BASE_DRIVER) != 0 ||
                      ((InitFlags & TOLVA_INIT_BASE_DRIVER_IF_NATIVE) != 0 && Adapter.ExclusiveResources != 0);
    // Without the diagnostic driver the window cannot be read directly: the generations
    // before Penko read their flash bit by bit unless a legacy driver carries the window.
    in.BitBangWithoutDriver = KelIsDriverlessMode() && KelIsKernelMemoryDirectlyAccessible() == 0 &&
                              Adapter.MacType <= KEL_TOLVA_MAC_PEMRA && Adapter.BaseDriverDescriptor < 0;
    in.DeviceId = Adapter.DeviceID;
    in.Adapter = &Adapter;
    return in;
}

}  // namespace

void _KelTolvaFillAdapterOperations(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags)
{
    if (Adapter == nullptr) {
        return;
    }
    const FILL_INPUTS in = ReadInputs(*Adapter, InitFlags);
    auto* context = static_cast<KEL_TOLVA_INTERFACE*>(Adapter->ModuleContext);
    for (const SLOT_GROUP& group : GROUPS) {
        if (!group.Applies(in)) {
            continue;
        }
        for (const KEL_SLOT_ROW& row : group.Rows) {
            row.Put(*Adapter);
        }
        if (group.PhyKind != 0 && context != nullptr) {
            context->ExternalPhyKind = group.PhyKind;
        }
    }
}
