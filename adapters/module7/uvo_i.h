// Module 7's adapter module: the module context that begins with the `uvo_hw`, and the
// module routines for initialisation and release, the operation slots of the admin and
// control queues, Tools-queue ownership, start/stop/resets, recovery state, NVM feature
// configuration, capability queries and the flash set-up that initialisation runs.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_txrx.h"
#include "adapters/module7/uvo_type.h"
#include "kel/src/device_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

// ---- statuses the module returns ----
constexpr KEL_STATUS KEL_STATUS_UVO_NOT_READY = 0xC86A0005;
constexpr KEL_STATUS KEL_STATUS_UVO_NO_QUEUES = 0xC86A0006;
constexpr KEL_STATUS KEL_STATUS_UVO_NOT_FOUND = 0xC86A0008;
constexpr KEL_STATUS KEL_STATUS_UVO_AQ_INIT_FAILED = 0xC86A0A00;
constexpr KEL_STATUS KEL_STATUS_UVO_AQ_RUNNING = 0xC86A0A01;
constexpr KEL_STATUS KEL_STATUS_UVO_AQ_FAILED = 0xC86A0A02;
constexpr KEL_STATUS KEL_STATUS_UVO_AQ_HW_ERROR = 0xC86A0A03;
constexpr KEL_STATUS KEL_STATUS_UVO_AQ_TIMEOUT = 0xC86A0A04;
constexpr KEL_STATUS KEL_STATUS_UVO_AQ_API_VERSION = 0xC86A0A05;
constexpr KEL_STATUS KEL_STATUS_UVO_CQ_NOT_RUNNING = 0xC86A0AB0;
constexpr KEL_STATUS KEL_STATUS_UVO_AQ_BUSY = 0xC86A0AD0;
constexpr KEL_STATUS KEL_STATUS_UVO_NEWER_NVM = 0x886A1027;
constexpr KEL_STATUS KEL_STATUS_UVO_DPLL_UPGRADE_FAILED = 0xC86A1034;
constexpr KEL_STATUS KEL_STATUS_UVO_NOT_SUPPORTED = 0xC86A2002;
constexpr KEL_STATUS KEL_STATUS_UVO_RESET_FAILED = 0xC86A2005;
constexpr KEL_STATUS KEL_STATUS_UVO_REGISTER_OUT_OF_RANGE = 0xC86A2006;
constexpr KEL_STATUS KEL_STATUS_UVO_FLASH_NOT_PRESENT = 0xC86A200D;
constexpr KEL_STATUS KEL_STATUS_UVO_NO_EVENT = 0xC86A2023;
constexpr KEL_STATUS KEL_STATUS_UVO_FLASH_ERASE_FAILED = 0xC86A2025;
constexpr KEL_STATUS KEL_STATUS_UVO_RECOVERY_MODE = 0xC86A2059;
constexpr KEL_STATUS KEL_STATUS_UVO_RECOVERY_PF_CONTEXT = 0xC86A205D;
constexpr KEL_STATUS KEL_STATUS_UVO_ALT_RAM_READ = 0xC86A2040;
constexpr KEL_STATUS KEL_STATUS_UVO_ALT_RAM_WRITE = 0xC86A2041;
constexpr KEL_STATUS KEL_STATUS_UVO_SIDEBAND_FAILED = 0xC86A4012;

// ---- init flags as the module reads them ----
constexpr uint32_t UVO_INIT_SKIP_A = 0x00000002;
constexpr uint32_t UVO_INIT_SKIP_B = 0x00000004;
constexpr uint32_t UVO_INIT_BASE_DRIVER = 0x00002000;
constexpr uint32_t UVO_INIT_EXCLUSIVE_NATIVE = 0x00004000;
constexpr uint32_t UVO_INIT_MINIMAL = 0x00100000;
constexpr uint32_t UVO_INIT_PCI_COMMAND = 0x08000000;
constexpr uint32_t UVO_INIT_KEEP_PF_AQ = 0x10000000;
constexpr uint32_t UVO_INIT_EEPROM = 0x20000000;
constexpr uint32_t UVO_INIT_FLASH = 0x40000000;
constexpr uint32_t UVO_INIT_TX_RX = 0x80000000;
constexpr uint32_t UVO_INIT_ANY_QUEUE_USE = 0xF0000000;

// Library control-queue types of the queue slots.
constexpr uint32_t UVO_LIB_CQ_ADMIN = 1;
constexpr uint32_t UVO_LIB_CQ_SIDEBAND = 4;
constexpr uint32_t UVO_LIB_CQ_COUNT = 8;
constexpr uint32_t UVO_CQ_COUNT = 7;  // the queue infos held in `uvo_hw`

// Recovery states of `_KelUvoGetFirmwareRecoveryMode`.
constexpr uint32_t UVO_RECOVERY_NONE = 0;
constexpr uint32_t UVO_RECOVERY_STATE_5 = 5;  // not a recovery

// The reset levels an NVM update may require.
constexpr uint32_t UVO_RESET_LEVEL_NONE = 0;
constexpr uint32_t UVO_RESET_LEVEL_POR = 1;
constexpr uint32_t UVO_RESET_LEVEL_PERST = 2;
constexpr uint32_t UVO_RESET_LEVEL_EMPR = 4;

// The external PHY and ID EEPROM as netlist discovery found them.
struct uvo_ext_phy_state {
    uint16_t id_eeprom_handle;
    uint16_t phy_node_handle;
    uint8_t phy_node_index;
    uint8_t phy_node_port;
    uint8_t id_eeprom_supported;
    uint8_t id_eeprom_second_kind;  // node type 8 instead of 7
    uint8_t id_eeprom_found;
    uint8_t phy_flash_owned;
    uint8_t eeprom_access_prepared;
    uint16_t eeprom_arbitration;  // the arbitration register as it was before access was prepared
    uint32_t id_eeprom_size;
    uint32_t phy_id;  // 0 or 0xDEADBEAF: not read yet
};

// The module's part of the adapter's module context.
struct uvo_module_state {
    // Control queues: running flags in the order of the `uvo_hw` queue infos (admin,
    // sideband, mailbox, QTD, QSK firmware, QSK sideband, IPsec sideband).
    uint8_t cq_running[UVO_CQ_COUNT];
    uint8_t aq_initialized_once;
    uint8_t minimal_init;
    uint8_t txrx_requested;
    uint8_t regs_mapped_directly;
    uint8_t nvm_mode_bit;  // register 0x75750 bit 0
    uint8_t pf_context;    // 3 bits
    uint8_t started;
    uint8_t old_fw_i2c;  // I2C through the netlist commands
    uint8_t hw_up;       // the hardware layer was brought up and must be undone
    uint8_t phy_node_part_number;
    uint8_t external_phy_flash_type;

    // Tools-queue ownership.
    int32_t tools_q_holds;
    uint32_t tools_q_stamp;  // seconds, as written to the owner-stamp register

    // Flash, as `_KelUvoReadDebugFlashInfo` found it.
    uint8_t nvm_present;
    uint8_t bank1_valid;
    uint8_t alt_enabled;
    uint8_t sr_ready;
    uint32_t sr_size;  // bytes
    uint8_t blank_flash;
    uint8_t global_blank_flash;
    uint8_t stored_nvm_mode;
    uint8_t flash_size_updated;
    uint8_t nvm_owned;  // the firmware's NVM resource is held through flash ownership
    uint8_t empr_available;
    uint8_t empr_activation;

    // NVM update bookkeeping.
    uint32_t required_reset_level;
    uint8_t empr_requested;
    uint8_t empr_enabled;

    uint32_t dpll_upgrade_complete;

    // Firmware log as last configured (transport 0 events, 1 polling; the data set; the
    // mode), and the debug dump's position in the cluster being read.
    uint32_t fwlog_transport;
    uint32_t fwlog_data_set;
    uint32_t fwlog_mode;
    uint8_t dump_enabled;
    uint8_t dump_cluster;
    uint16_t dump_table;
    uint32_t dump_index;

    // The diagnostic packet engine.
    uvo_txrx_state txrx;

    uvo_ext_phy_state ext_phy;
};

// The adapter's module context: the hardware context first, so the two addresses agree.
struct uvo_module_context {
    uvo_hw hw;
    uvo_module_state module;
};

// The context of a registered adapter, or null.
uvo_module_context* _KelUvoGetContext(KEL_ADAPTER_HANDLE Handle);
// The context that holds a hardware context reached from its adapter, or null.
uvo_module_context* _KelUvoContextOf(uvo_hw* Hw);
// 5 global blank flash, 4 blank flash, else the NVM-mode bit.
uint32_t _KelUvoNvmModeOf(const uvo_module_state& Module);
// One register through the adapter's register slots.
KEL_STATUS _KelUvoReadRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelUvoWriteRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);

// ---- initialisation and release ----
KEL_STATUS _KelUvoReleaseAdapter(KEL_ADAPTER_HANDLE Handle);
bool _KelUvoSetMacTypeCode(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelUvoGetMemoryAddress(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device, void** Window,
                             uint64_t* Physical);
KEL_STATUS _KelUvoInitOffloadCapabilities(KEL_ADAPTER_HANDLE Handle);
bool _KelUvoIsToolsQInCsrs(KEL_ADAPTER_HANDLE Handle);
constexpr uint32_t UVO_FW_VERSION_TEXT_SIZE = 64;
// Text holds at least UVO_FW_VERSION_TEXT_SIZE bytes.
KEL_STATUS _KelUvoGetFirmwareVersionString(KEL_ADAPTER_HANDLE Handle, char* Text);
KEL_STATUS _KelUvoCheckFwApiSupport(KEL_ADAPTER_HANDLE Handle);
void _KelUvoSetInternalFlags(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoInitializeAdapterTxRx(KEL_ADAPTER_HANDLE Handle);

// ---- direct register slots on the mapped BAR, module identifier ----
KEL_STATUS _KelUvoReadMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelUvoWriteMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
void* _KelUvoGetMacRegisterBase(KEL_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress);
uint32_t _KelUvoGetModuleId(KEL_ADAPTER_HANDLE Handle);

// ---- operations table ----
KEL_STATUS _KelUvoFillAdapterOperations(KEL_ADAPTER_HANDLE Handle, uint32_t InitFlags);

// Register path for tests: while set, the native-driver register path of the filler
// installs these in place of the base-driver transactions. Null restores them.
typedef KEL_STATUS (*UVO_REGISTER_READ)(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
typedef KEL_STATUS (*UVO_REGISTER_WRITE)(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
void _KelUvoSetRegisterPathForTesting(UVO_REGISTER_READ Read, UVO_REGISTER_WRITE Write);
// The test path, or null when none is set.
UVO_REGISTER_READ _KelUvoNativeRegisterRead();
UVO_REGISTER_WRITE _KelUvoNativeRegisterWrite();

// ---- Tools queue, admin send and status texts ----
KEL_STATUS _KelUvoAcquireToolsAq(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoReleaseToolsAq(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoRefreshCsrTimestamp(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoSendAdminQCmd(KEL_ADAPTER_HANDLE Handle, void* Descriptor, uint32_t DescriptorSize, void* Buffer,
                                uint32_t BufferSize, uint8_t Flags);
const char* _KelUvoStatusToString(int Status);
const char* _KelUvoAqErrorToString(uint32_t ReturnValue);
const char* _KelUvoLastAqErrorText(KEL_ADAPTER_HANDLE Handle);
// 0 → 0, −101 → 0xC86A0A04, −100 → 0xC86A0A02, any other → 0xC86A0A03.
KEL_STATUS _KelUvoMapSendStatus(int Status);
// The services the hardware layer calls back (Tools queue around mailbox commands, the
// reset level of NVM update answers).
extern const uvo_module_ops UVO_MODULE_OPS;

// ---- admin and control queues ----
KEL_STATUS _KelUvoInitializeAdminQ(KEL_ADAPTER_HANDLE Handle, uint32_t EntryCount);
KEL_STATUS _KelUvoShutdownAdminQ(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoResetAdminQ(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoReceiveAdminQEvent(KEL_ADAPTER_HANDLE Handle, void* Descriptor, uint32_t DescriptorSize,
                                     void* Buffer, uint32_t BufferSize, uint16_t* Pending);
KEL_STATUS _KelUvoInitializeControlQ(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t EntryCount);
KEL_STATUS _KelUvoShutdownControlQ(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
KEL_STATUS _KelUvoSendControlQCmd(KEL_ADAPTER_HANDLE Handle, uint32_t Type, void* Descriptor,
                                  uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize);
KEL_STATUS _KelUvoResetControlQ(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
KEL_STATUS _KelUvoReceiveControlQEvent(KEL_ADAPTER_HANDLE Handle, uint32_t Type, void* Descriptor,
                                       uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize,
                                       uint16_t* Pending);
bool _KelUvoIsControlQSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
bool _KelUvoIsControlQRunning(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
uvo_ctl_q_info* _KelUvoGetControlQInfo(KEL_ADAPTER_HANDLE Handle, uint32_t Type);

// ---- start, stop, resets, recovery ----
KEL_STATUS _KelUvoStartAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoStopAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoResetAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoResetAdapterEx(KEL_ADAPTER_HANDLE Handle, uint32_t Index);
KEL_STATUS _KelUvoGetFirmwareStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Status);
KEL_STATUS _KelUvoGetFirmwareRecoveryMode(KEL_ADAPTER_HANDLE Handle, uint32_t* State);
bool _KelUvoIsInRecoveryMode(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoCheckDpllFwUpgrade(KEL_ADAPTER_HANDLE Handle, bool* InProgress, bool* Complete);
KEL_STATUS _KelUvoGlobalReset(KEL_ADAPTER_HANDLE Handle);

// ---- NVM feature configuration and capability queries ----
KEL_STATUS _KelUvoWriteNvmFeatureConfig(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t BufferSize,
                                        uint16_t ElementCount);
KEL_STATUS _KelUvoWriteNvmFeatureConfigEx(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t BufferSize,
                                          uint16_t ElementCount);
KEL_STATUS _KelUvoWriteNvmConfigCommon(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t BufferSize,
                                       uint16_t ElementCount, bool Variant);
// Count receives the number of elements read (16 bits).
KEL_STATUS _KelUvoReadNvmFeatureConfig(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements,
                                       uint16_t BufferSize, void* Count);
KEL_STATUS _KelUvoReadNvmFeatureConfigEx(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements,
                                         uint16_t BufferSize, void* Count);
KEL_STATUS _KelUvoReadNvmConfigCommon(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements,
                                      uint16_t BufferSize, void* Count, bool Variant);
KEL_STATUS _KelUvoGetDeviceCapability(KEL_ADAPTER_HANDLE Handle, uint32_t CapabilityId, void* Record,
                                      uint32_t RecordSize);
KEL_STATUS _KelUvoIsTxTopoSchedEnabled(KEL_ADAPTER_HANDLE Handle, bool* Enabled);
KEL_STATUS _KelUvoGetFwLockdownSupport(KEL_ADAPTER_HANDLE Handle, bool* Supported);
KEL_STATUS _KelUvoGetFwLockdownStatus(KEL_ADAPTER_HANDLE Handle, bool* Locked);
KEL_STATUS _KelUvoRefreshCapabilities(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelIsMode4ReportingModeSupported(KEL_ADAPTER_HANDLE Handle, bool* Supported);

// ---- flash set-up of initialisation and the NVM update helpers ----
KEL_STATUS _KelUvoReadDebugFlashInfo(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoStoreFlashAddress(KEL_ADAPTER_HANDLE Handle);
// The flash window's mapping and physical address (Physical may be null); 0xC86A200D when not mapped.
KEL_STATUS _KelUvoGetFlashAddress(KEL_ADAPTER_HANDLE Handle, void** Virtual, uint64_t* Physical);
KEL_STATUS _KelUvoMapAndIdFlash(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoDiscoverFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
// Register-level read of Count bytes (a multiple of 4, at most 64, inside one 64-byte page).
KEL_STATUS _KelUvoSpiReadFlashDwords(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Buffer, uint32_t Count);
// Polls the flash controller until it is not busy: 1 after the time-out (0s: 500 ms, 10 ms steps).
KEL_STATUS _KelUvoSpiWaitNotBusy(KEL_ADAPTER_HANDLE Handle, uint32_t TimeoutUs, uint32_t StepUs);
KEL_STATUS _KelUvoWaitForNvmUpdateCompletion(KEL_ADAPTER_HANDLE Handle, uint8_t ModuleId, uint32_t Offset,
                                             uint16_t Length, bool Last);
KEL_STATUS _KelUvoCheckResetLevel(KEL_ADAPTER_HANDLE Handle, const uvo_aq_desc* Descriptor);
