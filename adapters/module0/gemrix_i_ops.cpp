// The operations-table filler of module 0, as data: groups of slot rows in the order they
// are applied, each under its condition on the MAC code, the register-access method,
// flash and native-driver bits of the flags the filler is given, the flash window, the
// driver mode and the device ID; a later row replaces an earlier one, and a run only
// writes slots. A slot no row writes stays empty and its dispatcher answers 0xC86A0003.
#include <span>

#include "adapters/module0/gemrix_addr.h"
#include "adapters/module0/gemrix_chipset_flash.h"
#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_fifo.h"
#include "adapters/module0/gemrix_flash_modules.h"
#include "adapters/module0/gemrix_i.h"
#include "adapters/module0/gemrix_invm.h"
#include "adapters/module0/gemrix_link.h"
#include "adapters/module0/gemrix_packet_buffer.h"
#include "adapters/module0/gemrix_offload.h"
#include "adapters/module0/gemrix_offload_mode.h"
#include "adapters/module0/gemrix_board_info.h"
#include "adapters/module0/gemrix_connection.h"
#include "adapters/module0/gemrix_eee.h"
#include "adapters/module0/gemrix_phy.h"
#include "adapters/module0/gemrix_statistics.h"
#include "adapters/module0/gemrix_timesync.h"
#include "adapters/module0/gemrix_txrx.h"
#include "adapters/module0/gemrix_phy_services.h"
#include "adapters/module0/gemrix_virt.h"
#include "adapters/module3/tolva_diag_services.h"
#include "kel/src/device_priv_i.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelslotinstall.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t NVM_MODE_NO_FLASH = 2;

// What the groups' conditions read.
struct FILL_INPUTS {
    uint64_t MacCode;
    uint32_t Method;  // bits 1-2 of the flags the filler is given
    bool FlashByRegisters;
    bool FlashWindow;
    bool NativeDriver;
    bool DriverlessBitBang;    // native-driver mode without the native-driver-only flag
    bool LegacyDescriptor;     // and a legacy driver descriptor open
    bool NvmFlag;              // init flag 0x20000000
    uint16_t DeviceId;
    KEL_ADAPTER_STRUCTURE* Adapter;
};

bool CodeIn(const FILL_INPUTS& In, uint64_t First, uint64_t Last) { return In.MacCode >= First && In.MacCode <= Last; }
bool ChipsetLan(const FILL_INPUTS& In) { return CodeIn(In, KEL_GEMRIX_MAC_VELDA, KEL_GEMRIX_MAC_TRUB_G9); }
bool CsrWindowCode(const FILL_INPUTS& In)
{
    return In.MacCode == KEL_GEMRIX_MAC_TRUBO || In.MacCode == KEL_GEMRIX_MAC_TRUB_SKEL ||
           CodeIn(In, KEL_GEMRIX_MAC_TRUB_DREL, KEL_GEMRIX_MAC_TRUB_G9) || In.MacCode >= KEL_GEMRIX_MAC_FETRU;
}

void PutCsrCheck(KEL_ADAPTER_STRUCTURE& Adapter)
{
    KelDebugPrint(MASK_INIT, "Access to the CSR via PCI I/O Configuration Space - enabled\n");
    Adapter.Operations.KelCheckPciConfigCsrAccess = _KelGemrixCheckPciConfigCsrAccess;
}

// ---- the rows, group by group ----

constexpr KEL_SLOT_ROW ALL_CODES[] = {
    KEL_SLOT_ROW_OF(KelFillAdapterOperations, _KelGemrixFillAdapterOperations),
    KEL_SLOT_ROW_OF(KelInitializeAdapter, _KelGemrixInitializeAdapter),
    KEL_SLOT_ROW_OF(KelReleaseAdapter, _KelGemrixReleaseAdapter),
    KEL_SLOT_ROW_OF(KelStartAdapter, _KelGemrixStartAdapter),
    KEL_SLOT_ROW_OF(KelStopAdapter, _KelGemrixStopAdapter),
    KEL_SLOT_ROW_OF(KelResetAdapter, _KelGemrixResetAdapter),
    KEL_SLOT_ROW_OF(KelSelectRegisterAccessMethod, _KelGemrixSelectRegisterAccessMethod),
    KEL_SLOT_ROW_OF(KelGetMacRegisterBase, _KelGemrixGetMacRegisterBase),
    KEL_SLOT_ROW_OF(KelReadMacRegister32, _KelGemrixReadRegister),
    KEL_SLOT_ROW_OF(KelWriteMacRegister32, _KelGemrixWriteRegister),
    KEL_SLOT_ROW_OF(KelGetIoPortBase, _KelGemrixGetIoPortBase),
    KEL_SLOT_ROW_OF(KelReadAuxRegister32, _KelGenericReadAuxRegister32),
    KEL_SLOT_ROW_OF(KelWriteAuxRegister32, _KelGenericWriteAuxRegister32),
    KEL_SLOT_ROW_OF(KelGetAuxRegisterWindowSize, _KelGemrixGetAuxRegisterWindowSize),
    KEL_SLOT_ROW_OF(KelGetTransmitResourceCountOnQueue, _KelGenericGetTransmitResourceCountOnQueue),
    KEL_SLOT_ROW_OF(KelGetTxQueueCount, _KelGemrixGetTxQueueCount),
    KEL_SLOT_ROW_OF(KelGetRxQueueCount, _KelGemrixGetRxQueueCount),
    KEL_SLOT_ROW_OF(KelGetMediaType, _KelGemrixGetMediaType),
    KEL_SLOT_ROW_OF(KelUnprotectSerialFlash, _KelSerialFlashWriteStatusRegister),
    KEL_SLOT_ROW_OF(KelGetModuleId, _KelGemrixGetModuleId),
    KEL_SLOT_ROW_OF(KelReadDeviceSerialNumber, _KelGenericGetPcieSerialNumber),
    KEL_SLOT_ROW_OF(KelGetEepromSize, _KelGemrixGetEepromSize),
    KEL_SLOT_ROW_OF(KelIsEepromPresent, _KelGemrixIsEepromSizeWordLocked),
    KEL_SLOT_ROW_OF(KelReadEeprom16, _KelGemrixReadEeprom16),
    KEL_SLOT_ROW_OF(KelReadEepromBuffer16, _KelGemrixReadEepromBuffer16),
    KEL_SLOT_ROW_OF(KelWriteEeprom16, _KelGemrixWriteEeprom16),
    KEL_SLOT_ROW_OF(KelUpdateEepromChecksum, _KelGemrixUpdateEepromChecksum),
    KEL_SLOT_ROW_OF(KelVerifyEepromChecksum, _KelGemrixVerifyEepromChecksum),
    KEL_SLOT_ROW_OF(KelCalculateEepromChecksum, _KelGemrixCalculateEepromChecksum),
    KEL_SLOT_ROW_OF(KelManuallyDetectEeprom, _KelGemrixManuallyDetectEeprom),
    KEL_SLOT_ROW_OF(KelWriteEepromImageKeepConfig, _KelGemrixWriteEepromImageKeepConfig),
    KEL_SLOT_ROW_OF(KelGetManageabilityCrcType, _KelGemrixGetManageabilityCrcType),
    KEL_SLOT_ROW_OF(KelUpdateManageabilityCrcs, _KelGemrixUpdateManageabilityCrcs),
    KEL_SLOT_ROW_OF(KelGetPortNumber, _KelGemrixGetPortNumber),
    KEL_SLOT_ROW_OF(KelGetNvmVersionString, _KelGemrixGetNvmVersionString),
    KEL_SLOT_ROW_OF(KelMapAndIdFlash, _KelgemrixForceAccessToFlashByRegisters),
    KEL_SLOT_ROW_OF(KelGetClockCapability, _KelGemrixGetManufacturingInfo),
};

// Image writes and MAC addresses: the older parts' (one address, the second port's
// derived from it), and the kavro generation's (every port's address in its own place).
constexpr KEL_SLOT_ROW OLDER_NVM_SERVICES[] = {
    KEL_SLOT_ROW_OF(KelWriteEepromImage, _KelGemrixWriteEepromImage),
    KEL_SLOT_ROW_OF(KelWriteEepromImageToBuffer, _KelGenericWriteShadowRamImageToBuffer),
    KEL_SLOT_ROW_OF(KelReadMacAddressFromEeprom, _KelGemrixReadMacAddressFromEeprom),
    KEL_SLOT_ROW_OF(KelWriteMacAddressToEeprom, _KelGemrixWriteMacAddressToEeprom),
};
constexpr KEL_SLOT_ROW KAVRO_NVM_SERVICES[] = {
    KEL_SLOT_ROW_OF(KelWriteEepromImage, _KelKavroWriteEepromImage),
    KEL_SLOT_ROW_OF(KelWriteEepromImageToBuffer, _KelKavroWriteEepromImageToBuffer),
    KEL_SLOT_ROW_OF(KelReadMacAddressFromEeprom, _KelKavroReadMacAddressFromEeprom),
    KEL_SLOT_ROW_OF(KelWriteMacAddressToEeprom, _KelKavroWriteMacAddressToEeprom),
};
// The PHY: its identity, register access (plain and paged), reset and address.
constexpr KEL_SLOT_ROW PHY_SERVICES[] = {
    KEL_SLOT_ROW_OF(KelResetPhy, _KelGemrixResetPhy),
    KEL_SLOT_ROW_OF(KelGetPhyAddress, _KelGemrixGetPhyAddress),
    KEL_SLOT_ROW_OF(KelGetPhyId, _KelGemrixGetPhyId),
    KEL_SLOT_ROW_OF(KelReadPhyRegister, _KelGemrixReadPhyRegister),
    KEL_SLOT_ROW_OF(KelReadPhyRegister16Ex, _KelGemrixReadPagedPhyRegister),
    KEL_SLOT_ROW_OF(KelWritePhyRegister, _KelGemrixWritePhyRegister),
    KEL_SLOT_ROW_OF(KelWritePhyRegister16Ex, _KelGemrixWritePagedPhyRegister),
    KEL_SLOT_ROW_OF(KelIsPhyPageSelectRegister, _KelGemrixIsPhyPageSelectRegister),
    KEL_SLOT_ROW_OF(KelSetPhyAddress, _KelGemrixSetPhyAddress),
};
// The link: state, reset, settings, pause time, capabilities, change cause, SFP type and
// bytes, line loopback, connection types; the LED and the part number.
constexpr KEL_SLOT_ROW LINK_SERVICES[] = {
    KEL_SLOT_ROW_OF(KelResetLink, _KelGemrixResetLink),
    KEL_SLOT_ROW_OF(KelGetLinkState, _KelGemrixGetLinkState),
    KEL_SLOT_ROW_OF(KelGetLinkSettings, _KelGemrixGetLinkSettings),
    KEL_SLOT_ROW_OF(KelGetLinkOption, _KelGemrixGetFlowControlPauseTime),
    KEL_SLOT_ROW_OF(KelSetLinkOption, _KelGemrixSetFlowControlPauseTime),
    KEL_SLOT_ROW_OF(KelGetLinkCapabilities, _KelGemrixGetLinkCapabilities),
    KEL_SLOT_ROW_OF(KelHasLinkChanged, _KelGemrixHasLinkChanged),
    KEL_SLOT_ROW_OF(KelGetSfpType, _KelGemrixGetSfpType),
    KEL_SLOT_ROW_OF(KelReadI2CEeprom8, _KelGemrixReadI2CEeprom8),
    KEL_SLOT_ROW_OF(KelSetLineLoopback, _KelGemrixSetLineLoopback),
    KEL_SLOT_ROW_OF(KelWriteI2CEeprom8, _KelGemrixWriteI2CEeprom8),
    KEL_SLOT_ROW_OF(KelGetConnectionType, _KelGemrixGetConnectionType),
    KEL_SLOT_ROW_OF(KelSetConnectionType, _KelGemrixSetConnectionType),
    KEL_SLOT_ROW_OF(KelGetSupportedConnectionTypes, _KelGemrixGetSupportedConnectionTypes),
    KEL_SLOT_ROW_OF(KelSetAdapterLed, _KelGemrixSetAdapterLed),
    KEL_SLOT_ROW_OF(KelReadPartNumberString, _KelGemrixReadPartNumberString),
};
constexpr KEL_SLOT_ROW EEE_PARAMETERS[] = {
    KEL_SLOT_ROW_OF(KelSetEeeParameter, _KelGemrixSetEeeParameter),
    KEL_SLOT_ROW_OF(KelGetEeeParameter, _KelGemrixGetEeeParameter),
    KEL_SLOT_ROW_OF(KelSetEeeDefaults, _KelGemrixSetEeeDefaults),
};
constexpr KEL_SLOT_ROW ENABLE_EEE[] = {KEL_SLOT_ROW_OF(KelEnableEee, _KelGemrixEnableEee)};
constexpr KEL_SLOT_ROW EEE_ADVERTISED[] = {KEL_SLOT_ROW_OF(KelIsEeeAdvertised, _KelGemrixIsEeeAdvertised)};
// Kavro's thermal sensor and firmware version words; jarko's firmware in its flash.
constexpr KEL_SLOT_ROW KAVRO_THERMAL_AND_FIRMWARE[] = {
    KEL_SLOT_ROW_OF(KelCheckOverheating, _KelGemrixCheckOverheating),
    KEL_SLOT_ROW_OF(KelGetPhyInitStatus, _KelGemrixGetThermalSensorState),
    KEL_SLOT_ROW_OF(KelGetFirmwareVersion, _KelGemrixGetFirmwareVersion),
};
constexpr KEL_SLOT_ROW JARKO_FIRMWARE[] = {
    KEL_SLOT_ROW_OF(KelLoadFirmware, _KelGemrixLoadFirmwareImage),
    KEL_SLOT_ROW_OF(KelGetFirmwareVersion, _KelGemrixGetFirmwareVersionJarko),
};
constexpr KEL_SLOT_ROW MPHY[] = {
    KEL_SLOT_ROW_OF(KelReadMphyRegister, _KelGemrixReadMphyRegister),
    KEL_SLOT_ROW_OF(KelWriteMphyRegister, _KelGemrixWriteMphyRegister),
    KEL_SLOT_ROW_OF(KelApplyMphyNvmSettings, _KelGemrixApplyMphyNvmSettings),
    KEL_SLOT_ROW_OF(KelSetMphyGbeMode, _KelGemrixSetMphyGbeMode),
    KEL_SLOT_ROW_OF(KelSetMphyGbeModeEx, _KelGemrixSetMphyGbeModeEx),
};
// The MAC and receive addresses, the physical function's mailbox and the part's own
// answers, every MAC code.
constexpr KEL_SLOT_ROW ADDRESSES[] = {
    KEL_SLOT_ROW_OF(KelReadAdapterMacAddress, _KelGemrixReadAdapterMacAddress),
    KEL_SLOT_ROW_OF(KelSetMacAddress, _KelGemrixSetMacAddress),
    KEL_SLOT_ROW_OF(KelIsReceiveAddressPresent, _KelGemrixIsReceiveAddressPresent),
    KEL_SLOT_ROW_OF(KelGetReceiveAddressCount, _KelGemrixGetReceiveAddressCount),
    KEL_SLOT_ROW_OF(KelSetReceiveAddress, _KelGemrixSetReceiveAddress),
    KEL_SLOT_ROW_OF(KelGetReceiveAddress, _KelGemrixGetReceiveAddress),
    KEL_SLOT_ROW_OF(KelSendMailboxMessage, _KelGemrixSendMailboxMessage),
    KEL_SLOT_ROW_OF(KelReceiveMailboxMessage, _KelGemrixReceiveMailboxMessage),
    KEL_SLOT_ROW_OF(KelIsFpgaPlatform, _KelGemrixIsFpgaDevice),
    KEL_SLOT_ROW_OF(KelGetPortIndex, _KelGemrixGetPortIndex),
};
constexpr KEL_SLOT_ROW MULTIPLE_RX_QUEUES[] = {
    KEL_SLOT_ROW_OF(KelEnableMultipleReceiveQueues, _KelGemrixEnableMultipleReceiveQueues)};
constexpr KEL_SLOT_ROW DESCRIPTOR_CACHE[] = {
    KEL_SLOT_ROW_OF(KelGetDescriptorCacheSize, _KelGemrixGetDescriptorCacheSize),
    KEL_SLOT_ROW_OF(KelGetDescriptorCacheRange, _KelGemrixGetDescriptorCacheRange),
    KEL_SLOT_ROW_OF(KelReadDescriptorCache32, _KelGemrixReadDescriptorCache32),
};
// The diagnostic transmit/receive engine's rings, queues and paths, every MAC code; a
// virtual function runs them too.
constexpr KEL_SLOT_ROW RING_ENGINE[] = {
    KEL_SLOT_ROW_OF(KelAllocateTransmitResources, _KelGemrixAllocateAllTransmitResources),
    KEL_SLOT_ROW_OF(KelAllocateReceiveResources, _KelGemrixAllocateDefaultReceiveQueue),
    KEL_SLOT_ROW_OF(KelFreeTransmitResources, _KelGemrixFreeAllTransmitResources),
    KEL_SLOT_ROW_OF(KelFreeReceiveResources, _KelGemrixFreeAllReceiveResources),
    KEL_SLOT_ROW_OF(KelTransmitDataOnQueue, _KelGemrixTransmitDataOnQueue),
    KEL_SLOT_ROW_OF(KelTransmitDataAndConfirmOnQueue, _KelGemrixTransmitDataAndConfirmOnQueue),
    KEL_SLOT_ROW_OF(KelTransmitDataAndDescriptorAndConfirmOnQueue, _KelGemrixTransmitDataAndDescriptorAndConfirmOnQueue),
    KEL_SLOT_ROW_OF(KelTransmitDescriptorOnQueue, _KelGemrixTransmitDescriptor),
    KEL_SLOT_ROW_OF(KelReceiveData, _KelGemrixReceiveData),
    KEL_SLOT_ROW_OF(KelReceiveDataAndDescriptor, KelGemrixReceiveDataAndDescriptor),
    KEL_SLOT_ROW_OF(KelGetReceiveResourceCount, _KelGemrixGetReceiveResourceCount),
    KEL_SLOT_ROW_OF(KelTransmitDataAndDescriptorOnQueue, _KelGemrixTransmitDataAndDescriptorOnQueue),
    KEL_SLOT_ROW_OF(KelGetRxDescriptorType, _KelGemrixGetRxDescriptorType),
    KEL_SLOT_ROW_OF(KelGetTxDescriptorType, _KelGemrixGetTxDescriptorType),
    KEL_SLOT_ROW_OF(KelSetResourceCalculationMethod, _KelGemrixSetResourceCalculationMethod),
    KEL_SLOT_ROW_OF(KelGetSupportedResourceCalculationMethods, _KelGemrixGetSupportedResourceCalculationMethods),
    KEL_SLOT_ROW_OF(KelGetRxQueueConfig, _KelGemrixGetRxQueueConfig),
    KEL_SLOT_ROW_OF(KelGetRxQueueConfigOnQueue, _KelGemrixGetRxQueueConfigOnQueue),
    KEL_SLOT_ROW_OF(KelGetTxQueueConfig, _KelGemrixGetTxQueueConfig),
    KEL_SLOT_ROW_OF(KelGetTxQueueConfigOnQueue, _KelGemrixGetTxQueueConfigOnQueue),
    KEL_SLOT_ROW_OF(KelGetQueueDescriptorIndex, _KelGemrixGetNextTxBuffer),
    KEL_SLOT_ROW_OF(KelGetQueueDescriptorValue, _KelGemrixGetNextRxBuffer),
    KEL_SLOT_ROW_OF(KelProcessQueueDescriptor, _KelGemrixReturnRxDescriptorOnQueue),
    KEL_SLOT_ROW_OF(KelSetCurrentTxQueue, _KelGemrixSetCurrentTxQueue),
    KEL_SLOT_ROW_OF(KelSetCurrentRxQueue, _KelGemrixSetCurrentRxQueue),
    KEL_SLOT_ROW_OF(KelGetCurrentTxQueue, _KelGemrixGetCurrentTxQueue),
    KEL_SLOT_ROW_OF(KelGetCurrentRxQueue, _KelGemrixGetCurrentRxQueue),
    KEL_SLOT_ROW_OF(KelGetTxResourceAllocationAmount, _KelGemrixGetTxResourceAllocationAmount),
    KEL_SLOT_ROW_OF(KelGetRxResourceAllocationAmount, _KelGemrixGetRxResourceAllocationAmount),
    KEL_SLOT_ROW_OF(KelLoadPackets, _KelGemrixLoadPackets),
    KEL_SLOT_ROW_OF(KelTransmitPackets, _KelGemrixTransmitPackets),
    KEL_SLOT_ROW_OF(KelGetTransmitDescriptorCountOnQueue, _KelGemrixGetFreeTransmitDescriptors),
    KEL_SLOT_ROW_OF(KelSetOffloadMode, _KelGemrixSetOffloadMode),
};
// The rest of the engine: units, interrupts, filters and statistics of a physical function.
constexpr KEL_SLOT_ROW DATA_PATH[] = {
    KEL_SLOT_ROW_OF(KelClearStatistics, _KelGemrixClearStatistics),
    KEL_SLOT_ROW_OF(KelFreeReceiveResourcesPerQueue, _KelGemrixFreeReceiveQueue),
    KEL_SLOT_ROW_OF(KelDisableRxQueue, _KelGemrixDisableRxQueue),
    KEL_SLOT_ROW_OF(KelSetTransmitUnit, _KelGemrixSetTransmitUnit),
    KEL_SLOT_ROW_OF(KelSetReceiveUnit, _KelGemrixSetReceiveUnit),
    KEL_SLOT_ROW_OF(KelEnableInterrupts, _KelGemrixEnableInterrupts),
    KEL_SLOT_ROW_OF(KelGetInterruptCauseMask, _KelGemrixGetExtendedInterruptMask),
    KEL_SLOT_ROW_OF(KelSetRxDescriptorType, _KelGemrixSetRxDescriptorType),
    KEL_SLOT_ROW_OF(KelSetTxDescriptorType, _KelGemrixSetTxDescriptorType),
    KEL_SLOT_ROW_OF(KelUpdatePacketCounters, _KelGemrixUpdatePacketCounters),
    KEL_SLOT_ROW_OF(KelUpdateStatistics, _KelGemrixUpdateStatistics),
    KEL_SLOT_ROW_OF(KelIsQueueEnabled, _KelGemrixIsQueueEnabled),
    KEL_SLOT_ROW_OF(KelGetMaxPacketSize, _KelGemrixGetMaxPacketSize),
    KEL_SLOT_ROW_OF(KelSetStoreBadPackets, _KelGemrixSetStoreBadPackets),
    KEL_SLOT_ROW_OF(KelSetPromiscuousMode, _KelGemrixSetPromiscuousMode),
    KEL_SLOT_ROW_OF(KelIsVlanFilterEnabled, _KelGemrixIsVlanFilterEnabled),
    KEL_SLOT_ROW_OF(KelSetupVlanFiltering, _KelGemrixSetupVlanFiltering),
    KEL_SLOT_ROW_OF(KelGetQueuePoolLayout, _KelGemrixGetQueuePoolLayout),
    KEL_SLOT_ROW_OF(KelSetDcbMode, _KelGemrixSetDcbMode),
    KEL_SLOT_ROW_OF(KelGetStatistics, _KelGemrixGetStatistics),
};
// The offload features: capabilities, IPsec table, congestion filter and packet context
// for every code; the filter counts from the SR-IOV parent on; RSS and wake-up filters
// from MAC code 66.
constexpr KEL_SLOT_ROW OFFLOADS[] = {
    KEL_SLOT_ROW_OF(KelInitOffloadCapabilities, _KelGemrixInitOffloadCapabilities),
    KEL_SLOT_ROW_OF(KelGetIpSecSaTableSize, _KelGemrixGetIpSecSaTableSize),
    KEL_SLOT_ROW_OF(KelGetIpSecSaCount, _KelGemrixGetIpSecSaCount),
    KEL_SLOT_ROW_OF(KelSetupBcnFilter, _KelGemrixSetupBcnFilter),
    KEL_SLOT_ROW_OF(KelUpdatePacketContextInfo, _KelGemrixUpdatePacketContextInfo),
};
constexpr KEL_SLOT_ROW FILTER_COUNT[] = {KEL_SLOT_ROW_OF(KelGetFilterCount, _KelGemrixGetFilterCount)};
constexpr KEL_SLOT_ROW RSS_AND_WAKE_UP[] = {
    KEL_SLOT_ROW_OF(KelGetRssHwSpecs, _KelGemrixGetRssHwSpecs),
    KEL_SLOT_ROW_OF(KelGetRssRedirectionEntry, _KelGemrixGetRssRedirectionEntry),
    KEL_SLOT_ROW_OF(KelSetWakeUpFilterControl, _KelGemrixSetWakeUpFilterControl),
    KEL_SLOT_ROW_OF(KelClearWakeUpStatus, _KelGemrixClearWakeUpStatus),
    KEL_SLOT_ROW_OF(KelGetWakeUpStatus, _KelGemrixGetWakeUpStatus),
};
constexpr KEL_SLOT_ROW BLINK_EX[] = {KEL_SLOT_ROW_OF(KelBlinkAdapterLedEx, _KelGemrixBlinkAdapterLedEx)};
constexpr KEL_SLOT_ROW BLINK[] = {KEL_SLOT_ROW_OF(KelBlinkAdapterLed, _KelGemrixBlinkAdapterLed)};
constexpr KEL_SLOT_ROW BLINK_JESKO[] = {KEL_SLOT_ROW_OF(KelBlinkAdapterLed, _KelGemrixBlinkAdapterLedJesko)};
constexpr KEL_SLOT_ROW K1_MODE[] = {KEL_SLOT_ROW_OF(KelSetK1Mode, _KelGemrixSetK1Mode)};
constexpr KEL_SLOT_ROW JUMBO_WORKAROUND[] = {
    KEL_SLOT_ROW_OF(KelSetJumboFrameWorkaround, _KelGemrixSetJumboFrameWorkaround)};
// The packet buffer by generation.
constexpr KEL_SLOT_ROW FIFO_EARLY[] = {
    KEL_SLOT_ROW_OF(KelGetFifoSize, _KelGemrixGetFifoSizeEarly),
    KEL_SLOT_ROW_OF(KelReadFifo32, _KelGemrixReadFifo32Early),
    KEL_SLOT_ROW_OF(KelWriteFifo32, _KelGemrixWriteFifo32Early),
    KEL_SLOT_ROW_OF(KelGetFifoRange, _KelGemrixGetFifoPartitionEarly),
};
constexpr KEL_SLOT_ROW FIFO_FESPO[] = {
    KEL_SLOT_ROW_OF(KelGetFifoSize, _KelGemrixGetFifoSizeFespo),
    KEL_SLOT_ROW_OF(KelReadFifo32, _KelGemrixReadFifo32Fespo),
    KEL_SLOT_ROW_OF(KelWriteFifo32, _KelGemrixWriteFifo32Fespo),
    KEL_SLOT_ROW_OF(KelGetFifoRange, _KelGemrixGetFifoPartitionFespo),
};
constexpr KEL_SLOT_ROW FIFO_FETRU[] = {
    KEL_SLOT_ROW_OF(KelGetFifoSize, _KelGemrixGetFifoSizeFetru),
    KEL_SLOT_ROW_OF(KelReadFifo32, _KelGemrixReadFifo32Fetru),
    KEL_SLOT_ROW_OF(KelWriteFifo32, _KelGemrixWriteFifo32Fetru),
    KEL_SLOT_ROW_OF(KelGetFifoRange, _KelGemrixGetFifoPartitionFetru),
    KEL_SLOT_ROW_OF(KelReadFifoWindow32, _KelGemrixReadFifo32ExFetru),
};
constexpr KEL_SLOT_ROW FIFO_JARKO[] = {
    KEL_SLOT_ROW_OF(KelGetFifoSize, _KelGemrixGetFifoSize),
    KEL_SLOT_ROW_OF(KelReadFifo32, _KelGemrixReadFifo32),
    KEL_SLOT_ROW_OF(KelWriteFifo32, _KelGemrixWriteFifo32),
    KEL_SLOT_ROW_OF(KelGetFifoRange, _KelGemrixGetFifoPartition),
    KEL_SLOT_ROW_OF(KelReadFifoWindow32, _KelGemrixReadFifo32ExJarko),
};
// The time-stamping unit of MAC codes 31, 52 and 64 up, its adjustments by generation.
constexpr KEL_SLOT_ROW TIMESYNC[] = {
    KEL_SLOT_ROW_OF(KelGetSystemTime, _KelGemrixGetSystemTime),
    KEL_SLOT_ROW_OF(KelGetTxTimestamp, _KelGemrixGetTxTimestamp),
    KEL_SLOT_ROW_OF(KelGetRxTimestamp, _KelGemrixGetRxTimestamp),
    KEL_SLOT_ROW_OF(KelClearTxTimestamp, _KelGemrixClearTxTimestamp),
    KEL_SLOT_ROW_OF(KelClearRxTimestamp, _KelGemrixClearRxTimestamp),
    KEL_SLOT_ROW_OF(KelAdjustSystemTime, _KelGemrixAdjustSystemTime),
    KEL_SLOT_ROW_OF(KelAdjustTimeIncrement, _KelGemrixAdjustTimeIncrement),
    KEL_SLOT_ROW_OF(KelAdjustSdpPeriod, _KelGemrixSetTimesyncClock),
    KEL_SLOT_ROW_OF(KelCheckTimestamps, _KelGemrixCheckTimestamps),
    KEL_SLOT_ROW_OF(KelPrintTimesyncState, _KelGemrixPrintTimesyncState),
};
constexpr KEL_SLOT_ROW TIMESYNC_SEQUENCE_ID[] = {
    KEL_SLOT_ROW_OF(KelGetRxTimestampSequenceId, _KelGemrixGetRxTimestampSequenceId)};
constexpr KEL_SLOT_ROW TIMESYNC_FETRU[] = {
    KEL_SLOT_ROW_OF(KelAdjustTimeIncrement, _KelGemrixAdjustTimeIncrementFetru),
    KEL_SLOT_ROW_OF(KelAdjustSdpPeriod, _KelGemrixSetTimesyncClockFetru),
};
constexpr KEL_SLOT_ROW TIMESYNC_JARKO[] = {
    KEL_SLOT_ROW_OF(KelAdjustSystemTime, _KelGemrixAdjustSystemTimeJarko),
};
constexpr KEL_SLOT_ROW FIFO_ACCESS_MODE[] = {KEL_SLOT_ROW_OF(KelSetFifoAccessMode, _KelGemrixSetFifoAccessMode)};
constexpr KEL_SLOT_ROW PHY_RESET_BLOCKED[] = {KEL_SLOT_ROW_OF(KelIsPhyResetBlocked, _KelGemrixIsPhyResetBlocked)};
constexpr KEL_SLOT_ROW INVM_VERSION[] = {KEL_SLOT_ROW_OF(KelGetImageVersionString, _KelJarkoGetInvmVersionString)};
constexpr KEL_SLOT_ROW KAVRO_THERMAL[] = {KEL_SLOT_ROW_OF(KelReadThermalData, _KelKavroReadThermalData)};
constexpr KEL_SLOT_ROW ETRACK[] = {
    KEL_SLOT_ROW_OF(KelReadETrackId, _KelGemrixReadETrackId),
    KEL_SLOT_ROW_OF(KelWriteETrackId, _KelGemrixWriteETrackId),
};

// The EEPROM size word: the parts that keep one, and the empty answers of the others.
constexpr KEL_SLOT_ROW SIZE_WORD[] = {
    KEL_SLOT_ROW_OF(KelCalculateEepromSizeWord, _KelGemrixCalculateEepromSizeWord),
    KEL_SLOT_ROW_OF(KelUpdateEepromSizeWord, _KelGemrixUpdateEepromSizeWord),
    KEL_SLOT_ROW_OF(KelVerifyEepromSizeWord, _KelGemrixVerifyEepromSizeWord),
    KEL_SLOT_ROW_OF(KelEraseEeprom, _KelGemrixEraseEeprom),
};
constexpr KEL_SLOT_ROW NO_SIZE_WORD_CHECKS[] = {
    KEL_SLOT_ROW_OF(KelCalculateEepromSizeWord, _KelGemrixCalculateEepromSizeWordNone),
    KEL_SLOT_ROW_OF(KelVerifyEepromSizeWord, _KelGemrixVerifyEepromSizeWordNone),
};
constexpr KEL_SLOT_ROW NO_SIZE_WORD_UPDATE[] = {
    KEL_SLOT_ROW_OF(KelUpdateEepromSizeWord, _KelGemrixUpdateEepromSizeWordNone),
};
constexpr KEL_SLOT_ROW SIZE_WORD_UPDATE[] = {
    KEL_SLOT_ROW_OF(KelUpdateEepromSizeWord, _KelGemrixUpdateEepromSizeWord),
};

// The flash description and its identification, the write-enable field, the whole-flash
// erase of the later parts, and the NVM mode, firmware status and flash block checksum of
// the FLSW parts.
constexpr KEL_SLOT_ROW FLASH_DESCRIPTION[] = {
    KEL_SLOT_ROW_OF(KelGetFlashSize, _KelGemrixGetFlashSize),
    KEL_SLOT_ROW_OF(KelGetFlashId, _KelGemrixGetFlashId),
    KEL_SLOT_ROW_OF(KelGetFlashInfoStructure, _KelGemrixGetFlashInfoStructure),
    KEL_SLOT_ROW_OF(KelGetEepromFlashSize, _KelGemrixGetEepromFlashSize),
};
constexpr KEL_SLOT_ROW FLASH_ALL_CODES[] = {
    KEL_SLOT_ROW_OF(KelGetFlashVerifyStartOffset, _KelGemrixGetFlashVerifyStartOffset),
    KEL_SLOT_ROW_OF(KelGetFlashAddress, _KelGemrixGetFlashMapping),
    KEL_SLOT_ROW_OF(KelEnableFlashWrites, _KelGemrixEnableFlashWrites),
    KEL_SLOT_ROW_OF(KelDisableFlashWrites, _KelGemrixDisableFlashWrites),
};
constexpr KEL_SLOT_ROW WHOLE_FLASH_ERASE[] = {KEL_SLOT_ROW_OF(KelEraseFlashImage, _KelGemrixEraseFlashImage)};
constexpr KEL_SLOT_ROW DASOL_FLASH_IMAGE[] = {
    KEL_SLOT_ROW_OF(KelEraseFlashImage, _KelDasolEraseFlashImage),
    KEL_SLOT_ROW_OF(KelWriteFlashImage, _KelDasolWriteFlashImage),
};
constexpr KEL_SLOT_ROW KAVRO_FLASH_IMAGE_READ[] = {
    KEL_SLOT_ROW_OF(KelReadFlashImage, _KelKavroReadFlashImageMemoryMappedIo),
};
constexpr KEL_SLOT_ROW NVM_MODE[] = {
    KEL_SLOT_ROW_OF(KelGetNvmMode, _KelJarkoGetNvmMode),
    KEL_SLOT_ROW_OF(KelGetFirmwareStatus, _KelJarkoGetFirmwareStatus),
    KEL_SLOT_ROW_OF(KelUpdateFlashBlockChecksum, _KelGemrixCalculateBufferChecksum),
};

// Modules out of a combo image: jarko's layout (and jarli's), jesko's.
constexpr KEL_SLOT_ROW JARKO_COMBO_IMAGE[] = {KEL_SLOT_ROW_OF(KelGetModuleFromComboImage, _KelJarkoGetModuleFromComboImage)};
constexpr KEL_SLOT_ROW JESKO_COMBO_IMAGE[] = {KEL_SLOT_ROW_OF(KelGetModuleFromComboImage, _KelJeskoGetModuleFromComboImage)};

constexpr KEL_SLOT_ROW VERIFY_FLASH[] = {KEL_SLOT_ROW_OF(KelVerifyFlash, _KelGenericVerifyFlash)};
constexpr KEL_SLOT_ROW WRITE_FLASH_IMAGE[] = {KEL_SLOT_ROW_OF(KelWriteFlashImage, _KelGenericWriteFlashImage)};
constexpr KEL_SLOT_ROW PARALLEL_ERASE[] = {
    KEL_SLOT_ROW_OF(KelEraseFlashImage, _KelGenericEraseParallelFlash),
    KEL_SLOT_ROW_OF(KelEraseFlashRegion, _KelEraseFlashRegionUnsupported),
};
constexpr KEL_SLOT_ROW SERIAL_ERASE_IMAGE[] = {KEL_SLOT_ROW_OF(KelEraseFlashImage, _KelSerialFlashEraseChip)};
constexpr KEL_SLOT_ROW SERIAL_ERASE_REGION[] = {KEL_SLOT_ROW_OF(KelEraseFlashRegion, _KelGenericEraseFlashRegion)};
constexpr KEL_SLOT_ROW MSIX[] = {KEL_SLOT_ROW_OF(KelGetMsixCapability, _KelGenericGetMsixCapability)};
constexpr KEL_SLOT_ROW MSI[] = {KEL_SLOT_ROW_OF(KelGetMsiCapability, _KelGenericGetMsiCapability)};

// The six flash byte, word and dword slots, by road.
constexpr KEL_SLOT_ROW WINDOW_FLASH_READS[] = {
    KEL_SLOT_ROW_OF(KelReadFlash32, _KelMemReadFlash32),
    KEL_SLOT_ROW_OF(KelReadFlash16, _KelMemReadFlash16),
    KEL_SLOT_ROW_OF(KelReadFlash8, _KelMemReadFlash8),
};
constexpr KEL_SLOT_ROW WINDOW_FLASH_WRITES[] = {
    KEL_SLOT_ROW_OF(KelWriteFlash32, _KelMemWriteFlash32),
    KEL_SLOT_ROW_OF(KelWriteFlash16, _KelMemWriteFlash16),
    KEL_SLOT_ROW_OF(KelWriteFlash8, _KelMemWriteFlash8),
};
constexpr KEL_SLOT_ROW BIT_BANG_FLASH_READS[] = {
    KEL_SLOT_ROW_OF(KelReadFlash32, _KelBitBangReadFlash32),
    KEL_SLOT_ROW_OF(KelReadFlash16, _KelBitBangReadFlash16),
    KEL_SLOT_ROW_OF(KelReadFlash8, _KelBitBangReadFlash8),
};
constexpr KEL_SLOT_ROW BIT_BANG_FLASH_WRITES[] = {
    KEL_SLOT_ROW_OF(KelWriteFlash32, _KelBitBangWriteFlash32),
    KEL_SLOT_ROW_OF(KelWriteFlash16, _KelBitBangWriteFlash16),
    KEL_SLOT_ROW_OF(KelWriteFlash8, _KelBitBangWriteFlash8),
};
// The flash through the I/O register window, when the flags ask for flash by registers.
constexpr KEL_SLOT_ROW IO_FLASH_READS[] = {
    KEL_SLOT_ROW_OF(KelReadFlash32, _KelGemrixReadFlash32Io),
    KEL_SLOT_ROW_OF(KelReadFlash16, _KelGemrixReadFlash16Io),
    KEL_SLOT_ROW_OF(KelReadFlash8, _KelGemrixReadFlash8Io),
};
constexpr KEL_SLOT_ROW IO_FLASH_WRITES[] = {
    KEL_SLOT_ROW_OF(KelWriteFlash32, _KelGemrixWriteFlash32Io),
    KEL_SLOT_ROW_OF(KelWriteFlash16, _KelGemrixWriteFlash16Io),
    KEL_SLOT_ROW_OF(KelWriteFlash8, _KelGemrixWriteFlash8Io),
};
// The jarko generation without a mapped flash window has no byte, word or dword access.
constexpr KEL_SLOT_ROW NO_FLASH_READS[] = {
    KEL_EMPTY_SLOT_ROW(KelReadFlash32),
    KEL_EMPTY_SLOT_ROW(KelReadFlash16),
    KEL_EMPTY_SLOT_ROW(KelReadFlash8),
};
constexpr KEL_SLOT_ROW NO_FLASH_WRITES[] = {
    KEL_EMPTY_SLOT_ROW(KelWriteFlash32),
    KEL_EMPTY_SLOT_ROW(KelWriteFlash16),
    KEL_EMPTY_SLOT_ROW(KelWriteFlash8),
};

// Register-access methods: the configuration-space window and the I/O ports.
constexpr KEL_SLOT_ROW CSR_WINDOW[] = {
    KEL_SLOT_ROW_OF(KelReadMacRegister32, _KelCsrReadViaPciIo),
    KEL_SLOT_ROW_OF(KelWriteMacRegister32, _KelCsrWriteViaPciIo),
    KEL_SLOT_ROW{&PutCsrCheck, "KelCheckPciConfigCsrAccess"},
};
constexpr KEL_SLOT_ROW IO_PORTS[] = {
    KEL_SLOT_ROW_OF(KelReadMacRegister32, _KelGemrixReadRegisterIo),
    KEL_SLOT_ROW_OF(KelWriteMacRegister32, _KelGemrixWriteRegisterIo),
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
    KEL_SLOT_ROW_OF(KelGetBaseDriverFlashOffset, _KelGemrixGetBaseDriverFlashOffset),
};
constexpr KEL_SLOT_ROW NO_FLASH_MODE[] = {
    KEL_EMPTY_SLOT_ROW(KelReadFlash8),          KEL_EMPTY_SLOT_ROW(KelReadFlash16),
    KEL_EMPTY_SLOT_ROW(KelReadFlash32),         KEL_EMPTY_SLOT_ROW(KelWriteFlash8),
    KEL_EMPTY_SLOT_ROW(KelWriteFlash16),        KEL_EMPTY_SLOT_ROW(KelWriteFlash32),
    KEL_EMPTY_SLOT_ROW(KelEraseFlashImage),     KEL_EMPTY_SLOT_ROW(KelEraseFlashRegion),
    KEL_EMPTY_SLOT_ROW(KelWriteFlashImage),     KEL_EMPTY_SLOT_ROW(KelWriteFlashRegion),
    KEL_EMPTY_SLOT_ROW(KelEnableFlashWrites),   KEL_EMPTY_SLOT_ROW(KelDisableFlashWrites),
    KEL_EMPTY_SLOT_ROW(KelIsFlashModuleSupported), KEL_EMPTY_SLOT_ROW(KelIsFlashModuleSigned),
    KEL_EMPTY_SLOT_ROW(KelGetFlashModuleSize),  KEL_EMPTY_SLOT_ROW(KelReadFlashModule),
    KEL_EMPTY_SLOT_ROW(KelUpdateFlashModule),   KEL_EMPTY_SLOT_ROW(KelWriteSharedFlashImageEx),
    KEL_EMPTY_SLOT_ROW(KelVerifyFlash),
};
constexpr KEL_SLOT_ROW CHIPSET_FLASH[] = {
    KEL_SLOT_ROW_OF(KelReadFlash32, _KelVeldaReadFlash32),   KEL_SLOT_ROW_OF(KelReadFlash16, _KelVeldaReadFlash16),
    KEL_SLOT_ROW_OF(KelReadFlash8, _KelVeldaReadFlash8),     KEL_SLOT_ROW_OF(KelWriteFlash32, _KelVeldaWriteFlash32),
    KEL_SLOT_ROW_OF(KelWriteFlash16, _KelVeldaWriteFlash16), KEL_SLOT_ROW_OF(KelWriteFlash8, _KelVeldaWriteFlash8),
};
constexpr KEL_SLOT_ROW CHIPSET_FLASH_ERASE[] = {
    KEL_SLOT_ROW_OF(KelEraseFlashImage, _KelVeldaEraseFlashImage),
    KEL_SLOT_ROW_OF(KelEraseFlashRegion, _KelVeldaEraseFlashRegion),
};
constexpr KEL_SLOT_ROW NO_FLASH_VERSION[] = {KEL_EMPTY_SLOT_ROW(KelGetNvmVersionString)};
// Without a flash the second stage of an OTP write copies the image into the Shadow RAM.
constexpr KEL_SLOT_ROW NO_FLASH_OTP_COMMIT[] = {KEL_SLOT_ROW_OF(KelWriteOtpSecond, _KelJarkoWriteOtpImageToShadowRam)};
// The OTP of MAC codes 70-72 (its rows are the OTP code's).
constexpr KEL_SLOT_ROW OTP[] = {KEL_SLOT_ROW{&_KelJarkoPutOtpOperations, "KelDetectOtp"}};
constexpr KEL_SLOT_ROW VF_RESET[] = {KEL_SLOT_ROW_OF(KelResetAdapter, _KelGemrixResetAdapterNoOp)};
// The SR-IOV parent turns its virtual functions on and lists them.
constexpr KEL_SLOT_ROW SRIOV_PARENT[] = {
    KEL_SLOT_ROW_OF(KelEnableVirtualDevices, _KelGemrixEnableVirtualDevices),
    KEL_SLOT_ROW_OF(KelGetVirtualFunctionList, _KelGemrixGetVirtualFunctionList),
    KEL_SLOT_ROW_OF(KelGetVirtualFunctionConfig, _KelGemrixReadSriovNumVfsDword),
    KEL_SLOT_ROW_OF(KelGetNumOfSupportedVfs, _KelGemrixGetNumOfSupportedVfs),
};

struct SLOT_GROUP {
    bool (*Applies)(const FILL_INPUTS& In);
    std::span<const KEL_SLOT_ROW> Rows;
};

// The flash road of step 3 (MAC codes outside 50-62, and before the driver-mode steps).
bool BitBangRoad(const FILL_INPUTS& In)
{
    return In.Method != 0 || (!In.FlashByRegisters && !In.FlashWindow && In.MacCode <= KEL_GEMRIX_MAC_KAVSI);
}
bool RegisterRoad(const FILL_INPUTS& In) { return In.Method == 0 && In.FlashByRegisters; }
bool WindowRoad(const FILL_INPUTS& In) { return In.Method == 0 && !In.FlashByRegisters && In.FlashWindow; }
bool NoFlashRoad(const FILL_INPUTS& In)
{
    return In.Method == 0 && !In.FlashByRegisters && !In.FlashWindow && In.MacCode >= KEL_GEMRIX_MAC_JARKO;
}

bool NvmModeWithoutFlash(const FILL_INPUTS& In) { return KelGetNvmMode(In.Adapter) == NVM_MODE_NO_FLASH; }

// In the order of application: the table by MAC code, the register-access method, the
// flash road, the driver mode, the native driver (which beats them), the NVM mode, the OTP
// and the virtual-function reset.
constexpr SLOT_GROUP GROUPS[] = {
    {[](const FILL_INPUTS&) { return true; }, ALL_CODES},
    {[](const FILL_INPUTS&) { return true; }, FLASH_ALL_CODES},
    {[](const FILL_INPUTS&) { return true; }, PHY_SERVICES},
    {[](const FILL_INPUTS&) { return true; }, LINK_SERVICES},
    {[](const FILL_INPUTS&) { return true; }, RING_ENGINE},
    {[](const FILL_INPUTS&) { return true; }, DATA_PATH},
    {[](const FILL_INPUTS&) { return true; }, ADDRESSES},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_GEMRIX_MAC_VELDA_C || In.MacCode >= KEL_GEMRIX_MAC_FEMAR; },
     MULTIPLE_RX_QUEUES},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_FEMAR; }, DESCRIPTOR_CACHE},
    {[](const FILL_INPUTS&) { return true; }, OFFLOADS},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_FESPO; }, FILTER_COUNT},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_FETRU; }, RSS_AND_WAKE_UP},
    {[](const FILL_INPUTS& In) { return In.MacCode <= KEL_GEMRIX_MAC_FEMAR; }, FIFO_EARLY},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_GEMRIX_MAC_FESPO; }, FIFO_FESPO},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_GEMRIX_MAC_FETRU, KEL_GEMRIX_MAC_KAVSI); }, FIFO_FETRU},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_JARKO; }, FIFO_JARKO},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_TRUB_SKEL; }, FIFO_ACCESS_MODE},
    {[](const FILL_INPUTS& In) {
         return In.MacCode == KEL_GEMRIX_MAC_DASOL || In.MacCode == KEL_GEMRIX_MAC_VELDA_C ||
                In.MacCode >= KEL_GEMRIX_MAC_FESPO;
     },
     TIMESYNC},
    {[](const FILL_INPUTS& In) {
         return In.MacCode == KEL_GEMRIX_MAC_DASOL || In.MacCode == KEL_GEMRIX_MAC_VELDA_C ||
                CodeIn(In, KEL_GEMRIX_MAC_FESPO, KEL_GEMRIX_MAC_KAVSI);
     },
     TIMESYNC_SEQUENCE_ID},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_FETRU; }, TIMESYNC_FETRU},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_JARKO; }, TIMESYNC_JARKO},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_GEMRIX_MAC_DASOL || In.MacCode >= KEL_GEMRIX_MAC_FEMAR; },
     PHY_RESET_BLOCKED},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_TRUBO; }, K1_MODE},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_GEMRIX_MAC_KAVRO || In.MacCode >= KEL_GEMRIX_MAC_JARKO; },
     EEE_PARAMETERS},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_KAVRO; }, ENABLE_EEE},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_GEMRIX_MAC_KAVSI; }, EEE_ADVERTISED},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_GEMRIX_MAC_KAVSI; }, MPHY},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_GEMRIX_MAC_KAVRO, KEL_GEMRIX_MAC_JARLI); }, BLINK_EX},
    {[](const FILL_INPUTS& In) { return In.MacCode != KEL_GEMRIX_MAC_JESKO; }, BLINK},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_GEMRIX_MAC_JESKO; }, BLINK_JESKO},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_GEMRIX_MAC_KAVRO, KEL_GEMRIX_MAC_KAVSI); },
     KAVRO_THERMAL_AND_FIRMWARE},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_JARKO; }, JARKO_FIRMWARE},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_GEMRIX_MAC_TRUBO, KEL_GEMRIX_MAC_TRUB_G9); }, JUMBO_WORKAROUND},
    {[](const FILL_INPUTS& In) { return In.MacCode != KEL_GEMRIX_MAC_JARLI; }, FLASH_DESCRIPTION},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_JARKO; }, NVM_MODE},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_FEMAR; }, WHOLE_FLASH_ERASE},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_GEMRIX_MAC_JARKO, KEL_GEMRIX_MAC_JARLI); }, JARKO_COMBO_IMAGE},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_GEMRIX_MAC_JESKO; }, JESKO_COMBO_IMAGE},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_GEMRIX_MAC_KAVRO; }, KAVRO_FLASH_IMAGE_READ},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_GEMRIX_MAC_DASOL; }, DASOL_FLASH_IMAGE},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_GEMRIX_MAC_BOMOV, KEL_GEMRIX_MAC_DAPRO); }, SIZE_WORD},
    {[](const FILL_INPUTS& In) { return In.MacCode <= KEL_GEMRIX_MAC_FESPO; }, OLDER_NVM_SERVICES},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_FETRU; }, KAVRO_NVM_SERVICES},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_FEMAR; }, ETRACK},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_GEMRIX_MAC_KAVRO, KEL_GEMRIX_MAC_KAVSI); }, KAVRO_THERMAL},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_GEMRIX_MAC_JARKO, KEL_GEMRIX_MAC_JESKO); }, INVM_VERSION},
    {[](const FILL_INPUTS& In) { return In.MacCode <= KEL_GEMRIX_MAC_BOFEL || In.MacCode >= KEL_GEMRIX_MAC_DARVI; },
     NO_SIZE_WORD_CHECKS},
    {[](const FILL_INPUTS& In) {
         return In.MacCode <= KEL_GEMRIX_MAC_BOFEL || CodeIn(In, KEL_GEMRIX_MAC_DARVI, KEL_GEMRIX_MAC_TRUB_G9);
     },
     NO_SIZE_WORD_UPDATE},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_FEMAR; }, SIZE_WORD_UPDATE},
    {[](const FILL_INPUTS& In) { return In.MacCode <= KEL_GEMRIX_MAC_KAVSI || In.MacCode == KEL_GEMRIX_MAC_JESKO; },
     VERIFY_FLASH},
    {[](const FILL_INPUTS& In) { return In.MacCode <= KEL_GEMRIX_MAC_DARVI || In.MacCode >= KEL_GEMRIX_MAC_HEMDOZESMER; },
     WRITE_FLASH_IMAGE},
    {[](const FILL_INPUTS& In) { return In.MacCode <= KEL_GEMRIX_MAC_BOJIL || In.MacCode == KEL_GEMRIX_MAC_BOKEM; },
     PARALLEL_ERASE},
    {[](const FILL_INPUTS& In) {
         return In.MacCode == KEL_GEMRIX_MAC_BODRA || CodeIn(In, KEL_GEMRIX_MAC_BOFEL, KEL_GEMRIX_MAC_DARVI) ||
                In.MacCode == KEL_GEMRIX_MAC_HEMDOZESMER;
     },
     SERIAL_ERASE_IMAGE},
    {[](const FILL_INPUTS& In) {
         return In.MacCode == KEL_GEMRIX_MAC_BODRA || CodeIn(In, KEL_GEMRIX_MAC_BOFEL, KEL_GEMRIX_MAC_HEMDOZESMER) ||
                In.MacCode >= KEL_GEMRIX_MAC_FEMAR;
     },
     SERIAL_ERASE_REGION},
    {[](const FILL_INPUTS& In) { return ChipsetLan(In); }, CHIPSET_FLASH_ERASE},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_GEMRIX_MAC_DASOL || In.MacCode >= KEL_GEMRIX_MAC_FEMAR; },
     MSIX},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_DAPRO; }, MSI},
    {[](const FILL_INPUTS& In) { return In.MacCode == KEL_GEMRIX_MAC_FESPO; }, SRIOV_PARENT},
    // Register-access method.
    {[](const FILL_INPUTS& In) { return In.Method == GEMRIX_INIT_ACCESS_CSR && CsrWindowCode(In); }, CSR_WINDOW},
    {[](const FILL_INPUTS& In) { return In.Method == GEMRIX_INIT_ACCESS_PORTS; }, IO_PORTS},
    // The flash road: the chipset-LAN parts always reach theirs through the controller.
    {[](const FILL_INPUTS& In) { return ChipsetLan(In); }, CHIPSET_FLASH},
    {[](const FILL_INPUTS& In) { return !ChipsetLan(In) && BitBangRoad(In); }, BIT_BANG_FLASH_READS},
    {[](const FILL_INPUTS& In) { return !ChipsetLan(In) && BitBangRoad(In); }, BIT_BANG_FLASH_WRITES},
    {[](const FILL_INPUTS& In) { return !ChipsetLan(In) && RegisterRoad(In); }, IO_FLASH_READS},
    {[](const FILL_INPUTS& In) {
         return !ChipsetLan(In) && RegisterRoad(In) && In.MacCode != KEL_GEMRIX_MAC_HEMDOZESMER;
     },
     IO_FLASH_WRITES},
    {[](const FILL_INPUTS& In) { return !ChipsetLan(In) && NoFlashRoad(In); }, NO_FLASH_READS},
    {[](const FILL_INPUTS& In) { return !ChipsetLan(In) && NoFlashRoad(In); }, NO_FLASH_WRITES},
    {[](const FILL_INPUTS& In) { return !ChipsetLan(In) && WindowRoad(In); }, WINDOW_FLASH_READS},
    {[](const FILL_INPUTS& In) {
         return !ChipsetLan(In) && WindowRoad(In) && In.MacCode != KEL_GEMRIX_MAC_HEMDOZESMER;
     },
     WINDOW_FLASH_WRITES},
    {[](const FILL_INPUTS& In) {
         return !ChipsetLan(In) && (RegisterRoad(In) || WindowRoad(In)) && In.MacCode == KEL_GEMRIX_MAC_HEMDOZESMER;
     },
     BIT_BANG_FLASH_WRITES},
    // Native-driver mode of the OS layer.
    {[](const FILL_INPUTS& In) { return In.DriverlessBitBang && !In.LegacyDescriptor; }, BIT_BANG_FLASH_READS},
    {[](const FILL_INPUTS& In) { return In.DriverlessBitBang && !In.LegacyDescriptor; }, BIT_BANG_FLASH_WRITES},
    {[](const FILL_INPUTS& In) { return In.DriverlessBitBang && In.LegacyDescriptor; }, WINDOW_FLASH_READS},
    {[](const FILL_INPUTS& In) { return In.DriverlessBitBang && In.LegacyDescriptor; }, WINDOW_FLASH_WRITES},
    {[](const FILL_INPUTS& In) { return In.NativeDriver; }, NATIVE_DRIVER},
    // Without a flash (NVM mode 2) the parts of MAC codes 69-72 offer no flash operation.
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_KAVSI && NvmModeWithoutFlash(In); }, NO_FLASH_MODE},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_JARKO && NvmModeWithoutFlash(In); },
     NO_FLASH_VERSION},
    {[](const FILL_INPUTS& In) { return In.MacCode >= KEL_GEMRIX_MAC_KAVSI && NvmModeWithoutFlash(In); },
     NO_FLASH_OTP_COMMIT},
    {[](const FILL_INPUTS& In) { return CodeIn(In, KEL_GEMRIX_MAC_JARKO, KEL_GEMRIX_MAC_JESKO) && In.NvmFlag; }, OTP},
    {[](const FILL_INPUTS& In) { return _KelGemrixIsVirtualFunctionDeviceId(In.DeviceId); }, VF_RESET},
};

FILL_INPUTS ReadInputs(KEL_ADAPTER_STRUCTURE& Adapter, uint32_t InitFlags)
{
    FILL_INPUTS in{};
    in.MacCode = Adapter.MacType;
    in.Method = InitFlags & GEMRIX_INIT_ACCESS_METHOD_MASK;
    // MAC code 6 in PCI-X mode reaches its flash by registers without being asked.
    in.FlashByRegisters = (InitFlags & GEMRIX_INIT_FLASH_BY_REGISTERS) != 0 ||
                          (Adapter.MacType == KEL_GEMRIX_MAC_BOJIL && _KelGemrixIsPciXMode(&Adapter));
    in.FlashWindow = Adapter.FlashInfo.MappedAddress != nullptr;
    in.NativeDriver = (InitFlags & GEMRIX_INIT_BASE_DRIVER) != 0 ||
                      ((InitFlags & GEMRIX_INIT_BASE_DRIVER_IF_NATIVE) != 0 && Adapter.ExclusiveResources != 0);
    in.DriverlessBitBang =
        KelIsDriverlessMode() && Adapter.MacType <= KEL_GEMRIX_MAC_KAVSI && Adapter.ExclusiveResources == 0;
    in.LegacyDescriptor = Adapter.BaseDriverDescriptor >= 0;
    in.NvmFlag = (InitFlags & GEMRIX_INIT_NVM) != 0;
    in.DeviceId = Adapter.DeviceID;
    in.Adapter = &Adapter;
    return in;
}

}  // namespace

std::span<const KEL_SLOT_ROW> _KelGemrixRingEngineRows() { return RING_ENGINE; }

void _KelGemrixFillAdapterOperations(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags)
{
    if (Adapter == nullptr) {
        return;
    }
    const FILL_INPUTS in = ReadInputs(*Adapter, InitFlags);
    for (const SLOT_GROUP& group : GROUPS) {
        if (group.Applies(in)) {
            for (const KEL_SLOT_ROW& row : group.Rows) {
                row.Put(*Adapter);
            }
        }
    }
    if (Adapter->PrivateOperations != nullptr) {
        Adapter->PrivateOperations->Slots[KelPrivateSlot::KelGetFeatureConfigValue] =
            reinterpret_cast<KEL_GENERIC_OPERATION>(&_KelGemrixQueryPrivateValue);
    }
}
