// Module 0's adapter context (the `gemra` record followed by the module's own fields), the
// init flags and statuses the module uses, and the module-layer operations of
// initialisation, release, start and stop, register access, resets and the filler.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"
#include "adapters/module0/gemrix_queue.h"
#include "adapters/module0/module0.h"
#include "kel/src/device_i.h"

// Init flags as module 0 reads them.
constexpr uint32_t GEMRIX_INIT_ACCESS_CSR = 0x2;
constexpr uint32_t GEMRIX_INIT_ACCESS_PORTS = 0x4;
constexpr uint32_t GEMRIX_INIT_ACCESS_METHOD_MASK = GEMRIX_INIT_ACCESS_CSR | GEMRIX_INIT_ACCESS_PORTS;
constexpr uint32_t GEMRIX_INIT_FLASH_BY_REGISTERS = 0x200;
constexpr uint32_t GEMRIX_INIT_BASE_DRIVER = 0x2000;
constexpr uint32_t GEMRIX_INIT_BASE_DRIVER_IF_NATIVE = 0x4000;
constexpr uint32_t GEMRIX_INIT_PCI_COMMAND = 0x08000000;
constexpr uint32_t GEMRIX_INIT_PHY_RESET_ALLOWED = 0x10000000;
constexpr uint32_t GEMRIX_INIT_NVM = 0x20000000;
constexpr uint32_t GEMRIX_INIT_FLASH = 0x40000000;
constexpr uint32_t GEMRIX_INIT_TX_RX = 0x80000000;
constexpr uint32_t GEMRIX_INIT_VF_KEPT_FLAGS = 0xFF;

// Statuses of the module layer.
constexpr KEL_STATUS KEL_STATUS_GEMRIX_INIT_FAILED = 0xC86A2002;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_INVALID_REGISTER = 0xC86A2006;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_NO_FLASH = 0xC86A200D;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_NOT_SUPPORTED = 0xC86A2014;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_CANNOT_ACCESS_REGISTERS = 0xC86A2054;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_RESOURCE_UNAVAILABLE = 0xC86A4011;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_PHY_MODE = 0xC86A100D;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_NO_PORT_IO = 0xC86A8002;

// Register windows.
constexpr uint32_t GEMRIX_REGISTER_WINDOW_SIZE = 0x20000;
constexpr uint32_t GEMRIX_AUX_WINDOW_SIZE = 0x4000;
constexpr uint32_t GEMRIX_CHIPSET_FLASH_WINDOW_SIZE = 160;


constexpr uint32_t KEL_GEMRIX_STATISTICS_COUNT = 86;

enum KEL_GEMRIX_LOOPBACK : uint32_t {
    KEL_GEMRIX_LOOPBACK_NONE = 0,
    KEL_GEMRIX_LOOPBACK_MAC,
    KEL_GEMRIX_LOOPBACK_PHY,
    KEL_GEMRIX_LOOPBACK_TRANSCEIVER,
    KEL_GEMRIX_LOOPBACK_EXTERNAL,
    KEL_GEMRIX_LOOPBACK_MPHY,
};

// What a virtual function keeps beside the common context: whether it is one, its number
// on its parent, and the wrap counts of its four extended statistics counters.
constexpr uint32_t KEL_GEMRIX_VF_WRAP_COUNTERS = 4;
struct KEL_GEMRIX_VF_STATE {
    bool IsVirtualFunction;
    uint32_t VfNumber;
    uint32_t Wraps[KEL_GEMRIX_VF_WRAP_COUNTERS];
};

struct KEL_GEMRIX_INTERFACE {
    gemra_hw Hardware;
    uint32_t TxQueueCount;
    uint32_t RxQueueCount;
    uint32_t CurrentTxQueue;
    uint32_t CurrentRxQueue;
    KEL_GEMRIX_QUEUE* TxQueues;
    KEL_GEMRIX_QUEUE* RxQueues;
    uint32_t LoopbackMode;  // KEL_GEMRIX_LOOPBACK
    bool FlashIdentified;   // the flash size query identified the flash once
    // Hemdozesmer's extended control as initialisation found it, for leaving loopback.
    bool ExtendedControlSaved;
    uint32_t SavedExtendedControl;
    uint64_t Statistics[KEL_GEMRIX_STATISTICS_COUNT];
    KEL_GEMRIX_ENGINE Engine;
    KEL_GEMRIX_VF_STATE Vf;
};
static_assert(sizeof(KEL_GEMRIX_INTERFACE::Statistics) == 688);

// The adapter's module context, or null for a handle that is not valid.
KEL_GEMRIX_INTERFACE* _KelGemrixGetInterface(KEL_ADAPTER_HANDLE Handle);
// The MAC code from the adapter's PCI identity into the adapter's MAC type field (the
// context's record takes the identity and the hardware MAC type); false when unsupported.
bool _KelGemrixIdentifyMacType(KEL_ADAPTER_STRUCTURE* Adapter);

// Life cycle.
KEL_STATUS _KelGemrixReleaseAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixStartAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixStopAdapter(KEL_ADAPTER_HANDLE Handle);
bool _KelGemrixInitHardware(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelGemrixSetupSharedCode(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags);
void _KelGemrixSetQueueCounts(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixGetBusInfo(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixApplyPhyInitScript(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixGetDefaultLinkSettings(KEL_ADAPTER_STRUCTURE* Adapter, KEL_LINK_SETTINGS* Settings);
// The settings into the shared code: advertised 0x42F and 0x40F take their short forms.
void _KelGemrixApplyLinkSettings(const KEL_LINK_SETTINGS& Settings, gemra_hw& Hw);
// The reverse: the shared code's link fields into Settings (the short forms back to 0x42F
// and 0x40F); the record's size and loopback mode are left as they are.
void _KelGemrixReadLinkSettings(const gemra_hw& Hw, KEL_LINK_SETTINGS* Settings);
// The forced speed/duplex alone: into the shared code (its low byte) and back out.
void _KelGemrixSetForcedSpeedDuplex(const KEL_LINK_SETTINGS& Settings, gemra_hw& Hw);
void _KelGemrixGetForcedSpeedDuplex(const gemra_hw& Hw, KEL_LINK_SETTINGS* Settings);
KEL_STATUS _KelGemrixGetFlashAddress(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device);
// Gives the flash window back (the chipset controller's registers on MAC codes 50-62).
void _KelGemrixUnmapFlashWindow(KEL_ADAPTER_STRUCTURE* Adapter);
// The slot behind KelMapAndIdFlash: the register window mapped where it is missing, the
// flash mapped and identified afresh, the table filled again without the access-method
// bits of InitFlags (and the FLSW parts' overrides); the identification's status.
KEL_STATUS _KelgemrixForceAccessToFlashByRegisters(KEL_ADAPTER_HANDLE Handle, uint32_t InitFlags);
uint32_t _KelGemrixGetTxQueueCount(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelGemrixGetRxQueueCount(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelGemrixGetMediaType(KEL_ADAPTER_HANDLE Handle);
// The adapter's PCI-X mode: its function carries the PCI-X capability.
bool _KelGemrixIsPciXMode(const KEL_ADAPTER_STRUCTURE* Adapter);

// Register access (the mapped window, the I/O ports, the configuration-space window).
KEL_STATUS _KelGemrixReadRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelGemrixWriteRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
uint32_t _KelGemrixTranslateLegacyRegister(uint32_t Offset);
KEL_STATUS _KelGemrixReadRegisterIo(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelGemrixWriteRegisterIo(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
KEL_STATUS _KelGemrixTestRegisterAccess(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelGemrixTestRegisterPortIoAccess(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixMapRegisterWindow(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device, void** Mapped,
                                 uint64_t* Physical);
void* _KelGemrixMapAuxRegisterWindow(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device);
KEL_STATUS _KelGemrixSetupPciConfigCsrAccess(KEL_ADAPTER_HANDLE Handle);
bool _KelGemrixCheckPciConfigCsrAccess(KEL_ADAPTER_HANDLE Handle);
void* _KelGemrixGetMacRegisterBase(KEL_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress);
uint16_t _KelGemrixGetIoPortBase(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelGemrixGetAuxRegisterWindowSize(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixGetBaseDriverFlashOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset);
KEL_STATUS _KelGemrixSelectRegisterAccessMethod(KEL_ADAPTER_HANDLE Handle, uint32_t RegisterMethod,
                                                uint32_t FlashMethod);
uint32_t _KelGemrixGetModuleId(KEL_ADAPTER_HANDLE Handle);

// Resets.
KEL_STATUS _KelGemrixResetAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixResetAdapterNoOp(KEL_ADAPTER_HANDLE Handle);
// The transmit descriptor and arbitration controls of MAC codes 20-62; nothing calls it.
void _KelGemrixSetupTransmitControl(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelGemrixPerformHardwareReset(KEL_ADAPTER_STRUCTURE* Adapter, bool ForceEepromReload);
void _KelGemrixSetDriverLoadBit(KEL_ADAPTER_STRUCTURE* Adapter, bool On);

// The operations-table filler.
void _KelGemrixFillAdapterOperations(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags);

// The kavro generation's thermal sensor data: the hardware layer's three 12-byte records.
KEL_STATUS _KelKavroReadThermalData(KEL_ADAPTER_HANDLE Handle, void* ThermalData);
