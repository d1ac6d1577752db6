// Module 3's adapter context (the `tolva` record followed by the module's own fields), the
// init flags the module reads, and the module-layer operations of initialisation, release,
// start and stop, register access, the operations-table filler and the small slots.
#pragma once

#include <cstdint>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_pesvo_context.h"
#include "adapters/module3/tolva_txrx.h"
#include "adapters/module3/tolva_type.h"
#include "kel/src/device_i.h"

// Init flags as module 3 reads them.
constexpr uint32_t TOLVA_INIT_ACCESS_METHOD_MASK = 0x6;  // bits 1-2: 0 BAR, 1 (0x2) CSR window, 2 (0x4) ports
constexpr uint32_t TOLVA_INIT_ACCESS_CSR = 0x2;
constexpr uint32_t TOLVA_INIT_ACCESS_PORTS = 0x4;
constexpr uint32_t TOLVA_INIT_IGNORE_API_MISMATCH = 0x20;
constexpr uint32_t TOLVA_INIT_BASE_DRIVER = 0x2000;
constexpr uint32_t TOLVA_INIT_BASE_DRIVER_IF_NATIVE = 0x4000;
constexpr uint32_t TOLVA_INIT_PCI_COMMAND = 0x8000000;
constexpr uint32_t TOLVA_INIT_KEEP_DIRECT_ACI = 0x10000000;
constexpr uint32_t TOLVA_INIT_EEPROM = 0x20000000;
constexpr uint32_t TOLVA_INIT_FLASH = 0x40000000;
constexpr uint32_t TOLVA_INIT_TX_RX = 0x80000000;
constexpr uint32_t TOLVA_INIT_VF_KEPT_FLAGS = 0xFF;

// Statuses of the module layer.
constexpr KEL_STATUS KEL_STATUS_TOLVA_INIT_FAILED = 0xC86A2002;
constexpr KEL_STATUS KEL_STATUS_TOLVA_INVALID_REGISTER = 0xC86A2006;
constexpr KEL_STATUS KEL_STATUS_TOLVA_NO_FLASH = 0xC86A200D;
constexpr KEL_STATUS KEL_STATUS_TOLVA_NOT_SUPPORTED = 0xC86A2014;
constexpr KEL_STATUS KEL_STATUS_TOLVA_HARDWARE_READ_FAILED = 0xC86A0006;
constexpr KEL_STATUS KEL_STATUS_TOLVA_EEPROM_READ_FAILED = 0xC86A2029;
constexpr KEL_STATUS KEL_STATUS_TOLVA_NO_PORT_IO = 0xC86A8002;

// Register windows by MAC code.
constexpr uint32_t TOLVA_REGISTER_WINDOW_SMALL = 0x20000;  // up to Pemra
constexpr uint32_t TOLVA_REGISTER_WINDOW_LARGE = 0x40000;  // the Penko family
constexpr uint32_t TOLVA_REGISTER_WINDOW_PESVO = 0x100000;
constexpr uint32_t TOLVA_AUX_WINDOW_SIZE = 0x4000;

constexpr uint32_t KEL_TOLVA_STATISTICS_COUNT = 200;

struct KEL_TOLVA_INTERFACE {
    tolva_hw Hardware;
    uint32_t TxQueueCount;
    uint32_t RxQueueCount;
    uint32_t CurrentTxQueue;
    uint32_t CurrentRxQueue;
    uint32_t TxFifoMode;
    uint32_t RxFifoMode;
    uint32_t KEL_TOLVA_TX_PACKET_BUFFER_SIZE;  // bytes; the FIFO space puts it after the receive part
    uint32_t KEL_TOLVA_RX_PACKET_BUFFER_SIZE;  // bytes; the first part of the FIFO space
    uint32_t TxDescriptorCacheSize;
    uint32_t RxDescriptorCacheSize;
    KEL_TOLVA_TX_QUEUE* TxQueues;
    KEL_TOLVA_RX_QUEUE* RxQueues;
    uint32_t LoopbackMode;
    uint64_t Statistics[KEL_TOLVA_STATISTICS_COUNT];
    int32_t ToolsAciNesting;
    uint32_t ToolsAciOwnerStamp;
    KEL_PESVO_FLASH_INFO PesvoFlash;
    uint8_t BlankFlash;
    uint8_t BlankFlashBitBang;
    uint8_t FlashMode;
    uint8_t FlashSizeUpdated;
    uint8_t FlashOwned;
    uint8_t FlashInBarFallback;
    uint8_t EmprAllowed;    // the update asked for an EMP reset (update flag 0x80)
    uint8_t EmprAvailable;  // the firmware's 0x0707 answer allows one
    uint32_t RequiredResetLevel;
    // Pools that carry RSS: the flag and their queues per pool (2 or 4); unset, a pool has
    // the layout's queues without RSS.
    uint8_t PoolRss;
    uint32_t QueuesPerPool;
    uint8_t DebugDumpInitialized;
    uint8_t DebugDumpClusterId;
    uint8_t DebugDumpReserved;
    uint16_t DebugDumpState;
    uint32_t FwLogReceptionMode;
    uint32_t FwLogSelector;     // 1: the second log stream
    uint32_t DebugDumpIndex;    // the next line of the debug dump (DebugDumpState: its table)
    uint32_t ExternalPhyKind;  // 1 an EEPROM behind the PHY, 2 the PHY's own flash; 0 none
    uint8_t FlashIdentified;   // the flash was mapped and identified once
    uint32_t RxResourceMethod;  // the adapter keeps the transmit method
    KEL_TOLVA_BLAST_STATE* BlastState;
};
static_assert(offsetof(KEL_TOLVA_INTERFACE, Hardware) == 0);

// The context of a handle, or null.
KEL_TOLVA_INTERFACE* _KelTolvaGetInterface(KEL_ADAPTER_HANDLE Handle);
bool _KelTolvaIsVirtualFunctionDevice(uint16_t DeviceId);
bool _KelTolvaSetAdapterMacType(KEL_ADAPTER_STRUCTURE* Adapter);
uint32_t _KelTolvaRegisterWindowSize(uint64_t MacCode);

// ---- life cycle ----
KEL_STATUS _KelTolvaReleaseAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelTolvaStartAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaStopAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaForceAccessToFlashByRegisters(KEL_ADAPTER_HANDLE Handle, uint32_t InitFlags);
KEL_STATUS _KelTolvaInitializePhy(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelTolvaSetDriverLoaded(KEL_ADAPTER_STRUCTURE* Adapter, bool Loaded);
KEL_STATUS _KelTolvaStoreFlashAddress(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device);
void _KelTolvaGetDefaultLinkSettings(KEL_ADAPTER_STRUCTURE* Adapter, KEL_LINK_SETTINGS* Settings);
KEL_STATUS _KelTolvaInitOffloadCapabilities(KEL_ADAPTER_HANDLE Handle);

// ---- the operations-table filler ----
void _KelTolvaFillAdapterOperations(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags);

// ---- register access methods ----
KEL_STATUS _KelTolvaReadMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelTolvaWriteMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
KEL_STATUS _KelTolvaReadMacRegister32Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelTolvaWriteMacRegister32Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
void* _KelTolvaGetMacRegisterBase(KEL_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress);
uint16_t _KelTolvaGetIoPortBase(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelTolvaGetAuxRegisterWindowSize(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaSelectRegisterAccessMethod(KEL_ADAPTER_HANDLE Handle, uint32_t Method, uint32_t Argument);
KEL_STATUS _KelTolvaConfigureCsrWindow(KEL_ADAPTER_HANDLE Handle);
bool _KelTolvaCheckPciConfigCsrAccess(KEL_ADAPTER_HANDLE Handle);

// ---- small slots ----
uint32_t _KelTolvaGetFifoSize(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelTolvaGetDescriptorCacheSize(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaGetMaxPacketSize(KEL_ADAPTER_HANDLE Handle, uint32_t* MaxPacketSize);
uint32_t _KelTolvaGetTxQueueCount(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelTolvaGetRxQueueCount(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelTolvaGetModuleId(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaResetVfAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaPrivateZeroAnswer(KEL_ADAPTER_HANDLE Handle, uint32_t* Value);

// ---- bypass adapters (function 0 of the two bypass device IDs) ----
KEL_STATUS _KelTolvaSetBypassMode(KEL_ADAPTER_HANDLE Handle, uint32_t Event, uint32_t Mode);
KEL_STATUS _KelTolvaSetBypassWatchdogTimeout(KEL_ADAPTER_HANDLE Handle, uint32_t Code);
KEL_STATUS _KelTolvaEnableBypassWatchdog(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaGetBypassMode(KEL_ADAPTER_HANDLE Handle, uint32_t Event, uint32_t* Mode);
KEL_STATUS _KelTolvaGetBypassWatchdog(KEL_ADAPTER_HANDLE Handle, bool* Enabled, uint32_t* Code);
KEL_STATUS _KelTolvaClearBypassLog(KEL_ADAPTER_HANDLE Handle);
bool _KelTolvaIsBypassFunction(const KEL_ADAPTER_STRUCTURE* Adapter);
