// Module 5's adapter module: the module context that begins with the `qorv_hw`, the
// statuses and init flags it reads, and the module routines of initialisation and
// release, the three admin-command roads (direct rings, the shared Tools queue, the
// native driver's channel) with their status mapping, register access, start, stop and
// resets, and the helpers the module's slot implementations share.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_link_state.h"
#include "adapters/module5/qorv_type.h"
#include "kel/src/device_i.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"
#include "kel/src/keltypes.h"

// ---- statuses the module returns ----
constexpr KEL_STATUS KEL_STATUS_QORV_NOT_READY = 0xC86A0005;
constexpr KEL_STATUS KEL_STATUS_QORV_TUNNEL_FAILED = 0xC86A0006;
constexpr KEL_STATUS KEL_STATUS_QORV_AQ_INIT_FAILED = 0xC86A0A00;
constexpr KEL_STATUS KEL_STATUS_QORV_AQ_RUNNING = 0xC86A0A01;
constexpr KEL_STATUS KEL_STATUS_QORV_AQ_FAILED = 0xC86A0A02;
constexpr KEL_STATUS KEL_STATUS_QORV_AQ_HW_ERROR = 0xC86A0A03;
constexpr KEL_STATUS KEL_STATUS_QORV_AQ_TIMEOUT = 0xC86A0A04;
constexpr KEL_STATUS KEL_STATUS_QORV_AQ_API_VERSION = 0xC86A0A05;
constexpr KEL_STATUS KEL_STATUS_QORV_AQ_CRITICAL = 0xC86A0A06;
constexpr KEL_STATUS KEL_STATUS_QORV_TOOLS_AQ_IN_USE = 0xC86A0AD0;
constexpr KEL_STATUS KEL_STATUS_QORV_NOT_SUPPORTED = 0xC86A2002;
constexpr KEL_STATUS KEL_STATUS_QORV_RESET_FAILED = 0xC86A2005;
constexpr KEL_STATUS KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE = 0xC86A2006;
constexpr KEL_STATUS KEL_STATUS_QORV_SR_WRITE_FAILED = 0xC86A200C;
constexpr KEL_STATUS KEL_STATUS_QORV_NOT_OWNER = 0xC86A2014;  // the Tools queue is another's
constexpr KEL_STATUS KEL_STATUS_QORV_HMC_SHUTDOWN_FAILED = 0xC86A2019;
constexpr KEL_STATUS KEL_STATUS_QORV_NO_EVENT = 0xC86A2023;
constexpr KEL_STATUS KEL_STATUS_QORV_FPA_ERASE_FAILED = 0xC86A2025;
constexpr KEL_STATUS KEL_STATUS_QORV_SR_READ_FAILED = 0xC86A2029;
constexpr KEL_STATUS KEL_STATUS_QORV_CHECKSUM_BAD = 0xC86A202A;
constexpr KEL_STATUS KEL_STATUS_QORV_FLASH_NOT_MAPPED = 0xC86A2031;
constexpr KEL_STATUS KEL_STATUS_QORV_DRIVER_NVM_ERROR = 0xC86A2039;
constexpr KEL_STATUS KEL_STATUS_QORV_RO_WORD = 0xC86A203E;
constexpr KEL_STATUS KEL_STATUS_QORV_ALT_RAM_READ_FAILED = 0xC86A2040;
constexpr KEL_STATUS KEL_STATUS_QORV_ALT_RAM_WRITE_FAILED = 0xC86A2041;
constexpr KEL_STATUS KEL_STATUS_QORV_RECOVERY_MODE = 0xC86A2059;
constexpr KEL_STATUS KEL_STATUS_QORV_FW_LOCKDOWN = 0xC86A2E00;
constexpr KEL_STATUS KEL_STATUS_QORV_UPDATE_FLOW_NOT_STARTED = 0xC86A2E01;
constexpr KEL_STATUS KEL_STATUS_QORV_DRIVER_TIMEOUT = 0xC86A0004;
constexpr KEL_STATUS KEL_STATUS_QORV_FLASH_READING = 0x086A2046;  // the driver reads the NVM
constexpr KEL_STATUS KEL_STATUS_QORV_FLASH_WRITING = 0x086A2047;  // the driver writes the NVM
// Warnings of the firmware API check: shown, never stopping initialisation.
constexpr KEL_STATUS KEL_STATUS_QORV_NVM_NEWER = 0x886A1027;
constexpr KEL_STATUS KEL_STATUS_QORV_NVM_OLDER = 0x886A1028;
constexpr KEL_STATUS KEL_STATUS_QORV_NVM_NEWER_MINOR = 0x886A1029;
constexpr KEL_STATUS KEL_STATUS_QORV_NVM_OLDER_MINOR = 0x886A1030;

// ---- init flags as the module reads them ----
constexpr uint32_t QORV_INIT_CSR_VIA_PCI = 0x00000002;
constexpr uint32_t QORV_INIT_DO_NOTHING = 0x00000004;
constexpr uint32_t QORV_INIT_SKIP_API_CHECK = 0x00000020;
constexpr uint32_t QORV_INIT_BASE_DRIVER = 0x00002000;
constexpr uint32_t QORV_INIT_SECURE_BASE_DRIVER = 0x00004000;
constexpr uint32_t QORV_INIT_LINK_RESET = 0x01000000;
constexpr uint32_t QORV_INIT_PCI_COMMAND = 0x08000000;
constexpr uint32_t QORV_INIT_ADMIN_QUEUE = 0x10000000;
constexpr uint32_t QORV_INIT_EEPROM = 0x20000000;
constexpr uint32_t QORV_INIT_FLASH = 0x40000000;
constexpr uint32_t QORV_INIT_TX_RX = 0x80000000;
constexpr uint32_t QORV_INIT_ANY_QUEUE_USE = 0xF0000000;

// NVM modes of `KelGetNvmMode`.
constexpr uint32_t QORV_NVM_MODE_PRODUCTION = 0;
constexpr uint32_t QORV_NVM_MODE_DEBUG = 1;
constexpr uint32_t QORV_NVM_MODE_BLANK = 4;

constexpr uint32_t QORV_LAST_REGISTER_OFFSET = 0x3FFFFF;  // BAR 0 spans 4 MB
constexpr uint32_t QORV_REGISTER_WINDOW_SIZE = 0x400000;
constexpr uint32_t QORV_AUX_WINDOW_SIZE = 0x8000;
constexpr uint16_t QORV_AQ_ENTRIES = 32;
constexpr uint16_t QORV_AQ_BUFFER_SIZE = 4096;
constexpr uint32_t QORV_FW_VERSION_TEXT_SIZE = 64;

// ---- the records initialisation creates ----
// The RDMA layer's two records (mirka_type.h): only their creation, links and release
// order are the module's; the layer reaches the adapter through the hardware record.
struct mirka_hw;
struct mirka_sc_dev;

// The diagnostic queues' control records (qorv_txrx.h).
struct qorv_tx_queue_control;
struct qorv_rx_queue_control;

// The port and VSI statistics: 64-bit counters, then the last raw reading of each.
constexpr uint32_t QORV_STATISTICS_COUNT = 106;
struct qorv_statistics {
    uint64_t counters[QORV_STATISTICS_COUNT];  // the record KelGetStatistics copies
    uint64_t bases[QORV_STATISTICS_COUNT];
};
static_assert(sizeof(qorv_statistics::counters) == 848);

// The module's part of the adapter's module context.
struct KEL_QORV_PE_LEFTOVER;

struct qorv_module_state {
    mirka_sc_dev* rdma_device;
    void* pe_window;  // BAR 0's first 8 MB (the engine's doorbells) while the engine's device is set up
    KEL_QORV_PE_LEFTOVER* pe_leftovers;  // objects whose destroy the engine refused, kept for the release
    uint8_t adapter_stopped;
    uint8_t aq_running;
    uint8_t aq_initialized_once;  // never cleared: a reset restarts a queue that once ran
    uint8_t nvm_debug_mode;       // register 0x78E8C bit 0: debug firmware
    uint8_t pci_io_window;        // the configuration-space window (and its mutex) is set up
    uint8_t twenty_gigabit;
    uint8_t external_phy_kind;  // 1 Cortina PHY, 2 PHY with its own flash
    uint8_t external_phy_valid;
    uint8_t external_phy_port;
    uint32_t external_phy_type;
    uint32_t external_phy_marker;  // 0xDEADBEAF once the information is filled
    uint8_t nvm_transition;     // an NVM transition between flat and structured runs
    uint8_t flash_resized;      // debug mode: the flash size was rediscovered once
    int32_t tools_q_count;      // nesting depth of Tools-queue takes
    uint32_t update_flow_count;
    uint32_t required_reset_level;

    // Firmware debug dump.
    uint8_t dump_started;
    uint8_t dump_cluster;
    uint8_t dump_table;
    uint32_t dump_index;

    // Diagnostic transmit/receive structures.
    qorv_tx_queue_control* tx_queues;
    qorv_rx_queue_control* rx_queues;
    uint32_t queue_base;
    uint32_t tx_queue_count;
    uint32_t rx_queue_count;
    uint32_t pf_queue_index;
    uint32_t current_tx_queue;
    uint32_t current_rx_queue;
    uint32_t diag_vector;     // the interrupt vector of the diagnostic queues, 0 none
    uint8_t lan_hmc_ready;    // the host-memory cache is configured
    qorv_statistics statistics;

    // The switch configuration last read: header and elements, and the SEIDs found there.
    uint8_t* switch_config;
    uint32_t switch_config_size;
    uint16_t mac_seid;
    uint16_t pf_seid;
    uint16_t main_vsi_seid;
    uint16_t vsi_uplink_seid;
    uint16_t veb_seid;
    uint16_t veb_uplink_seid;
    uint8_t veb_present;
    qorv_vsi_context main_vsi;
    uint8_t vlan_filtering_on;  // the main VSI's VLAN filter set is installed
    uint8_t promiscuous_mode;   // as last set through the slot (QORV_PROMISCUOUS_*)

    qorv_link_state link;  // link, loopback and PHY-register slots
};

// The adapter's module context: the hardware context first, so the two addresses agree.
struct qorv_module_context {
    qorv_hw hw;
    qorv_module_state module;
};

// The context of a registered adapter, or null.
qorv_module_context* _KelQorvGetContext(KEL_ADAPTER_HANDLE Handle);
// The context that holds a hardware context, or null.
qorv_module_context* _KelQorvContextOf(qorv_hw* Hw);
// Native-driver mode with a connection to the adapter's base driver.
bool _KelQorvIsNativeConnected(KEL_ADAPTER_HANDLE Handle);
// Registers reached only through the native driver: init flag 0x2000, or 0x4000 with the
// adapter's secure-device flag.
bool _KelQorvIsForcedBaseDriver(KEL_ADAPTER_HANDLE Handle);
// The secure-device flag of the adapter structure (the OS layer's exclusive-resources answer).
bool _KelQorvIsSecureDevice(KEL_ADAPTER_HANDLE Handle);
// 4 blank NVM, else the NVM debug-mode byte.
uint32_t _KelQorvNvmModeOf(const qorv_module_context& Context);

// ---- initialisation and release (the slots are in qorv_slots.h) ----
bool _KelQorvSetMacTypeFromDevice(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelQorvGetMemoryAddress(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device, void** Window, uint64_t* Physical);
void _KelQorvMapMsixBar(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device);
// Device (true) or function (false) capabilities under the Tools queue.
KEL_STATUS _KelQorvDiscoverCapabilities(KEL_ADAPTER_HANDLE Handle, bool Device);
KEL_STATUS _KelQorvInitializeAqAndCapabilities(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvInitializeBaseDriverMode(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvInitializeTxRxStructures(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvCloseAltRamConfiguration(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvTestRegisterAccess(KEL_ADAPTER_HANDLE Handle);
// The external PHY's kind and the port number in the adapter's external-PHY area; 1 for
// a device without an external PHY.
KEL_STATUS _KelQorvFillExternalPhyInfo(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvGetExternalPhyType(KEL_ADAPTER_HANDLE Handle, uint32_t* Type);
// The switch configuration of the firmware: a copy, the SEIDs and the main VSI's parameters.
KEL_STATUS _KelQorvGetSwitchConfiguration(KEL_ADAPTER_HANDLE Handle);
void _KelQorvFreeSwitchConfiguration(qorv_module_state& Module);


// ---- the operations table ----
void _KelQorvFillAdapterOperations(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Flags);

// ---- Tools queue, admin-queue roads and statuses ----
KEL_STATUS _KelQorvAcquireToolsAq(KEL_ADAPTER_HANDLE Handle, bool SetPfContext);
KEL_STATUS _KelQorvReleaseToolsAq(KEL_ADAPTER_HANDLE Handle);
void _KelQorvSetToolsQueuePfNumber(KEL_ADAPTER_HANDLE Handle);
// Waits for a firmware event of the opcode (T = 0: drains for at most 10 ms); the event's
// descriptor goes to Descriptor (at most DescriptorSize bytes).
KEL_STATUS _KelQorvWaitForAqEvent(KEL_ADAPTER_HANDLE Handle, uint16_t Opcode, uint32_t TimeoutMs, void* Descriptor,
                                  uint32_t DescriptorSize);

// The roads whose shared-code results the module maps to library statuses.
enum class QORV_AQ_ROAD : uint8_t { Send, Initialize, ReceiveEvent, Discovery };
// One row of the mapping; Detail goes into the row's message.
KEL_STATUS _KelQorvMapAqStatus(QORV_AQ_ROAD Road, qorv_status Status, uint32_t Detail);

// The Tools queue for one scope: taken by Take (with PF context), given back when the
// scope ends, on every path.
class QorvToolsAqHold {
public:
    explicit QorvToolsAqHold(KEL_ADAPTER_HANDLE Handle) : Handle_(Handle) {}
    ~QorvToolsAqHold()
    {
        if (Taken_) {
            _KelQorvReleaseToolsAq(Handle_);
        }
    }
    QorvToolsAqHold(const QorvToolsAqHold&) = delete;
    QorvToolsAqHold& operator=(const QorvToolsAqHold&) = delete;
    KEL_STATUS Take(bool SetPfContext = true)
    {
        const KEL_STATUS status = _KelQorvAcquireToolsAq(Handle_, SetPfContext);
        Taken_ = status == KEL_SUCCESS;
        return status;
    }

private:
    KEL_ADAPTER_HANDLE Handle_;
    bool Taken_ = false;
};

// ---- the native driver's admin-command road ----
// What a write-back read asks for: the write-back of an ordinary command, or that of an
// NVM-write command (read by its opcode).
constexpr uint32_t QORV_BASE_DRIVER_WRITEBACK = 1;
constexpr uint32_t QORV_BASE_DRIVER_NVM_WRITEBACK = 2;

constexpr uint32_t QORV_BASE_DRIVER_BUSY_TRIES = 4000;
constexpr uint32_t QORV_BASE_DRIVER_BUSY_WAIT_MS = 5;
constexpr uint32_t QORV_READINESS_LIMIT_MS = 4000;
constexpr uint32_t QORV_READINESS_STEP_US = 20000;
constexpr uint32_t QORV_NVM_WRITE_READINESS_LIMIT_MS = 180000;
constexpr uint32_t QORV_NVM_WRITE_READINESS_STEP_US = 100000;
// Every base-driver NVM request of the flash paths repeats a busy answer this often.
constexpr uint32_t QORV_FLASH_BUSY_TRIES = 1800;
constexpr uint32_t QORV_FLASH_BUSY_WAIT_MS = 100;

// Driver NVM channel: the status byte and the feature block.
constexpr uint32_t QORV_DRIVER_STATUS_REQUEST = 7;
constexpr uint32_t QORV_DRIVER_STATUS_MODULE = 15;
constexpr uint32_t QORV_DRIVER_FEATURES_REQUEST = 8;
constexpr uint32_t QORV_DRIVER_FEATURES_MODULE = 14;
constexpr uint32_t QORV_DRIVER_FEATURES_SIZE = 16;

// Repeats a base-driver request while the driver answers busy; the last answer is the result.
template <typename Request>
KEL_STATUS _KelQorvRetryWhileBusy(uint32_t Tries, uint32_t WaitMs, Request Send)
{
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t attempt = 1;; attempt++) {
        status = Send();
        if (status != KEL_STATUS_FLASH_BUSY || attempt == Tries) {
            return status;
        }
        KelDelayMilliseconds(WaitMs);
    }
}

// Sends the descriptor and Length bytes of Data through the native driver, then reads the
// write-back into the descriptor and Data; Length gets the bytes that came back (or the
// room a longer write-back needs, with 0xC86A0002).
KEL_STATUS _KelQorvBaseDriverExecuteAqCommand(KEL_ADAPTER_HANDLE Handle, qorv_aq_desc* Descriptor, void* Data,
                                              uint16_t* Length, bool NvmWriteCommand);
// Reads a write-back (descriptor, then descriptor and data) into Buffer of *Size bytes;
// *Size gets the bytes read, or the room needed (with 0xC86A0002).
KEL_STATUS _KelQorvBaseDriverGetDescriptor(KEL_ADAPTER_HANDLE Handle, uint16_t Opcode, uint32_t Kind, void* Buffer,
                                           uint32_t* Size);
// The driver's NVM status as a library status: 0 idle, 0x086A2046 / 0x086A2047 reading or
// writing, 0xC86A2045 busy, 0xC86A2039 its error, 0xC86A2017 an unknown value.
KEL_STATUS _KelQorvBaseDriverGetDriverStatus(KEL_ADAPTER_HANDLE Handle);
// Waits in Step µs steps, for at most Limit ms, while the driver is busy; 0xC86A0004 when
// it stays busy.
KEL_STATUS _KelQorvBaseDriverWaitForDriverReadiness(KEL_ADAPTER_HANDLE Handle, uint32_t LimitMs, uint32_t StepUs);

// ---- registers ----
// One register through the firmware (0xFF03, the low 32 bits); 0xC86A0A02 when refused.
KEL_STATUS _KelQorvReadRegisterThroughFirmware(qorv_hw& Hw, uint32_t Offset, uint32_t* Value);
// Protected registers: directly while the NVM mode is not 0, else through the firmware.
KEL_STATUS _KelQorvReadRegisterViaAq(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelQorvWriteRegisterViaAq(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
uint8_t _KelQorvGetPfId(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelQorvGetAbsoluteQueueIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
// False when a register slot holds the no-op of forced base-driver mode.
bool _KelQorvAreRegistersAccessible(KEL_ADAPTER_HANDLE Handle);

// One backing page of the LAN host-memory cache as _KelQorvGetHmcPageDescriptor hands it
// out: the caller's buffer and its length in, the rest out.
struct QORV_HMC_PAGE_DESCRIPTOR {
    uint8_t* Buffer;
    uint32_t BufferLength;
    uint32_t SegmentIndex;
    uint32_t PageIndex;
    uint32_t SegmentCount;
    uint32_t Type;  // QORV_HMC_PAGE_DIRECT_SEGMENT or QORV_HMC_PAGE_PAGED
    uint32_t PageLength;
    uint32_t Attribute;  // the backing page's reference count
    uint8_t Valid;
};
constexpr uint32_t QORV_HMC_PAGE_DIRECT_SEGMENT = 1;
constexpr uint32_t QORV_HMC_PAGE_PAGED = 2;
// Copies page Page of segment Segment (a whole direct segment, or one page of a paged one)
// into the record's buffer. An invalid page or segment copies nothing and answers 0.
KEL_STATUS _KelQorvGetHmcPageDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Segment, uint32_t Page,
                                        QORV_HMC_PAGE_DESCRIPTOR* Record);

// ---- resets ----
KEL_STATUS _KelQorvPerformReset(KEL_ADAPTER_HANDLE Handle, uint32_t Kind);
KEL_STATUS _KelQorvWaitForEmpReset(KEL_ADAPTER_HANDLE Handle);

// ---- firmware ----
KEL_STATUS _KelQorvGetFwVersion(KEL_ADAPTER_HANDLE Handle, uint32_t* Version);
// The same version dword from the EMP module of an NVM image.
KEL_STATUS _KelQorvGetFwVersionFromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                         uint32_t* Version);
bool _KelQorvIsFirmwareInRecoveryMode(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvStartUpdateFlow(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQorvEndUpdateFlow(KEL_ADAPTER_HANDLE Handle);

// ---- messages ----
const char* _KelQorvGetSharedCodeStatusText(qorv_status Status);
