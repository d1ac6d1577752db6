// Module 3's virtual-function adapter. A VF has no register window of its own: it opens its
// parent PF (init flags 0) and reaches every VF register through the parent's registers,
// mapped with its VF number; offsets the map does not list are refused. Its link, address
// and statistics come from the parent's registers for it, and its reset and messages go
// over the mailbox.
#include "adapters/module3/tolva_virt.h"

#include <cstring>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_link_services.h"
#include "adapters/module3/tolva_loopback.h"
#include "adapters/module3/tolva_mbx.h"
#include "adapters/module3/tolva_vf.h"
#include "adapters/module3/tolva_virt_rings.h"
#include "adapters/module3/tolva_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelslotinstall.h"
#include "kel/src/kelvfadapter.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t MASK_INIT_ENTRY = 0x10200;
constexpr uint32_t MASK_RELEASE = 0x10400;
constexpr uint32_t MASK_QUEUES = 0x8;
constexpr uint32_t MASK_MAILBOX = 0x100000;
constexpr uint32_t MODULE_ID = 3;
constexpr uint32_t VF_OFFLOAD_CAPABILITIES = 0x2055;
constexpr uint32_t MAX_PACKET = 0x4000;
constexpr uint32_t FUNCTION_ID_BASE = 8;
constexpr uint32_t VF_NUMBER_BASE = 16;
constexpr uint32_t HARDWARE_INIT_FLAGS = 0x7F000000;
constexpr KEL_STATUS KEL_STATUS_ADAPTER_RESET_FAILED = 0xC86A2005;

// VF registers.
constexpr uint32_t VF_CTRL = 0x0000;
constexpr uint32_t VF_CTRL_RST = 0x04000000;
constexpr uint32_t VF_STATUS = 0x0008;
constexpr uint32_t VF_LINKS = 0x0010;
constexpr uint32_t VF_LINKS_UP = 1u << 30;
constexpr uint32_t VF_LINKS_HIGH_SPEED = 1u << 29;
constexpr uint32_t VF_LINKS_LINK = 1u << 31;
constexpr uint32_t VF_MAILBOX = 0x02FC;
constexpr uint32_t VF_MAILBOX_RESET_BITS = 0xC0;
constexpr uint32_t VF_MAILBOX_EVENT_BITS = 0x30;
constexpr uint32_t VF_RXDCTL(uint32_t Queue) { return 0x1028 + 0x40 * Queue; }
constexpr uint32_t VF_TXDCTL(uint32_t Queue) { return 0x2028 + 0x40 * Queue; }
constexpr uint32_t QUEUE_ENABLE = 1u << 25;
constexpr uint32_t VF_GPRC = 0x101C;
constexpr uint32_t VF_GPTC = 0x201C;
constexpr uint32_t VF_GORC = 0x1020;
constexpr uint32_t VF_GOTC = 0x2020;
constexpr uint32_t VF_MPRC = 0x1034;

// Parent registers written directly.
constexpr uint32_t PF_VF_RX_ENABLE[] = {0x51E0, 0x51E4};
constexpr uint32_t PF_VF_TX_ENABLE[] = {0x8110, 0x8114};
constexpr uint32_t PF_RXCTRL = 0x3000;
constexpr uint32_t PF_DMATXCTL = 0x4A80;
constexpr uint32_t PF_RDRXCTL = 0x2F00;
constexpr uint32_t QUEUE_POLLS = 500;

// Counters of the statistics record the VF fills.
constexpr uint32_t STAT_GOOD_PACKETS_RX = 58;
constexpr uint32_t STAT_MULTICAST_RX = 60;
constexpr uint32_t STAT_GOOD_PACKETS_TX = 61;
constexpr uint32_t STAT_GOOD_OCTETS_RX = 62;
constexpr uint32_t STAT_GOOD_OCTETS_TX = 63;
enum WrapCounter : uint32_t { WRAP_GPRC, WRAP_GPTC, WRAP_GORC, WRAP_GOTC };

// Mailbox message waits.
constexpr uint32_t ACK_POLLS = 1000;
constexpr uint32_t ACK_POLL_MS = 5;
constexpr uint32_t MESSAGE_POLLS = 5001;
constexpr uint32_t PF_MESSAGE_POLLS = 1000;
constexpr uint32_t PF_MESSAGE_POLL_MS = 5;

// The last link bit any VF adapter of the module saw.
bool LastVfLink = false;

tolva_hw* Hw(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    return vf != nullptr ? &vf->Base.Hardware : nullptr;
}

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }
void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Handle, Offset, Value); }
void SetBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits) { Write(Handle, Offset, Read(Handle, Offset) | Bits); }

void OpenAllVfs(KEL_ADAPTER_HANDLE Parent)
{
    for (uint32_t offset : PF_VF_RX_ENABLE) {
        Write(Parent, offset, 0xFFFFFFFF);
    }
    for (uint32_t offset : PF_VF_TX_ENABLE) {
        Write(Parent, offset, 0xFFFFFFFF);
    }
}

// A 32-bit counter of the VF's as a 64-bit value: a reading below the last one wrapped.
uint64_t Widen(KEL_TOLVA_VF_INTERFACE& Vf, WrapCounter Counter, uint32_t Reading)
{
    if (Reading < Vf.Readings[Counter]) {
        Vf.Wraps[Counter]++;
    }
    Vf.Readings[Counter] = Reading;
    return uint64_t{Vf.Wraps[Counter]} << 32 | Reading;
}

// A reset indication of the VF mailbox register, or one seen before; the message and
// acknowledgement bits read with it stay for the mailbox layer.
bool _KelTolvaVirtCheckForReset(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_VF_INTERFACE& Vf)
{
    const uint32_t value = Read(Handle, VF_MAILBOX);
    Vf.Base.Hardware.mbx.vf_mailbox |= value & VF_MAILBOX_EVENT_BITS;
    Vf.ResetBits |= static_cast<uint8_t>(value & VF_MAILBOX_RESET_BITS);
    if ((Vf.ResetBits & VF_MAILBOX_RESET_BITS) == 0) {
        return false;
    }
    Vf.ResetBits = 0;
    Vf.Base.Hardware.mbx.stats.rsts++;
    return true;
}

KEL_STATUS _KelTolvaVirtResetHardware(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_VF_INTERFACE& Vf)
{
    tolva_hw* hw = &Vf.Base.Hardware;
    tolva_stop_adapter(hw);
    SetBits(Handle, VF_CTRL, VF_CTRL_RST);
    Read(Handle, VF_STATUS);
    KelDelayMicroseconds(1);
    bool reset = _KelTolvaVirtCheckForReset(Handle, Vf);
    for (uint32_t poll = 0; !reset && poll < 200; poll++) {
        KelDelayMicroseconds(5);
        reset = _KelTolvaVirtCheckForReset(Handle, Vf);
    }
    if (!reset) {
        return KEL_STATUS_ADAPTER_RESET_FAILED;
    }
    hw->mbx.timeout = TOLVA_VF_INIT_TIMEOUT;
    uint32_t message[TOLVA_VFMAILBOX_SIZE] = {TOLVA_VF_RESET};
    tolva_write_mbx(hw, message, 1, 0);
    KelDelayMilliseconds(10);
    if (tolva_poll_mbx(hw, message, 4, 0) != TOLVA_SUCCESS || message[0] != (TOLVA_VF_RESET | TOLVA_VT_MSGTYPE_ACK)) {
        return KEL_STATUS_TOLVA_INVALID_REGISTER;
    }
    std::memcpy(hw->mac.perm_addr, &message[1], sizeof(hw->mac.perm_addr));
    hw->mac.mc_filter_type = message[3];
    return KEL_SUCCESS;
}

bool _KelTolvaVirtInitHardware(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_VF_INTERFACE& Vf)
{
    KelDebugPrint(MASK_INIT, "Entering _KelTolvaVirtInitHardware\n");
    if (Vf.HardwareInitialized != 0) {
        KelDebugPrint(MASK_INIT, "Initialization skipped because NIC is already initialized.\n");
        return true;
    }
    KelDebugPrint(MASK_INIT, "Reading MAC Address from shared code\n");
    _KelTolvaVirtReadAdapterMacAddress(Handle, Vf.Base.Hardware.mac.perm_addr);
    const KEL_STATUS reset = _KelTolvaVirtResetHardware(Handle, Vf);
    if (reset != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "VF reset returned 0x%x\n", reset);
    }
    KelDelayMilliseconds(5);
    tolva_init_hw(&Vf.Base.Hardware);
    Vf.HardwareInitialized = 1;
    return true;
}

void FreeVf(KEL_ADAPTER_HANDLE Handle)
{
    auto* vf = static_cast<KEL_TOLVA_VF_INTERFACE*>(Handle->ModuleContext);
    if (vf == nullptr) {
        return;
    }
    KEL_FREE(vf->Base.TxQueues);
    KEL_FREE(vf->Base.RxQueues);
    if (Handle->ParentFunction != nullptr) {
        KelReleaseAdapter(Handle->ParentFunction);
        Handle->ParentFunction = nullptr;
    }
    KEL_FREE(vf);
    Handle->ModuleContext = nullptr;
}

KEL_STATUS AllocateQueues(KEL_TOLVA_INTERFACE& Context)
{
    Context.TxQueues = static_cast<KEL_TOLVA_TX_QUEUE*>(KEL_ALLOCATE(sizeof(KEL_TOLVA_TX_QUEUE) * Context.TxQueueCount));
    Context.RxQueues = static_cast<KEL_TOLVA_RX_QUEUE*>(KEL_ALLOCATE(sizeof(KEL_TOLVA_RX_QUEUE) * Context.RxQueueCount));
    if (Context.TxQueues == nullptr || Context.RxQueues == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(Context.TxQueues, 0, sizeof(KEL_TOLVA_TX_QUEUE) * Context.TxQueueCount);
    std::memset(Context.RxQueues, 0, sizeof(KEL_TOLVA_RX_QUEUE) * Context.RxQueueCount);
    return KEL_SUCCESS;
}

KEL_STATUS InitializeSteps(KEL_DEVICE_LOCATION Location, KEL_ADAPTER_STRUCTURE* Adapter, KEL_TOLVA_VF_INTERFACE& Vf)
{
    // A routing value below the first VF's names no VF: its number would reach registers of
    // the parent that belong to no VF.
    const uint32_t routing = (Location.DeviceFunction >> 1) & 0x3F;
    if (routing < FUNCTION_ID_BASE + VF_NUMBER_BASE) {
        return KEL_STATUS_INVALID_PCI_SLOT;
    }
    Vf.FunctionId = routing - FUNCTION_ID_BASE;
    Vf.VfNumber = Vf.FunctionId - VF_NUMBER_BASE;
    KEL_DEVICE_LOCATION parentLocation{};
    KEL_STATUS status = KelGetDeviceLocationFromPciExpressSlot(Location.BaseDriverID, &parentLocation);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_ADAPTER_HANDLE parent = nullptr;
    status = KelInitializeAdapter(parentLocation, nullptr, &parent, 0);
    if (status != KEL_SUCCESS) {
        return status;
    }
    Adapter->ParentFunction = parent;
    if (!_KelTolvaSetAdapterMacType(Adapter)) {
        return KEL_STATUS_TOLVA_INIT_FAILED;
    }
    uint64_t physical = 0;
    void* window = KelGetMacRegisterBase(parent, &physical);
    if (window == nullptr) {
        KelDebugPrint(MASK_INIT, "Register set address for parent is NULL. Cannot continue init\n");
        return KEL_STATUS_TOLVA_INIT_FAILED;
    }
    Adapter->RegisterWindow = window;
    Adapter->RegisterWindowPhysical = physical;
    Adapter->Stopped = 1;

    _KelTolvaVirtFillAdapterOperations(Adapter, Adapter->InitFlags);
    tolva_hw& hw = Vf.Base.Hardware;
    hw.hw_addr = static_cast<uint8_t*>(window);
    hw.back = Adapter;
    hw.adapter_stopped = 1;
    hw.vendor_id = Adapter->VendorID;
    hw.device_id = Adapter->DeviceID;
    hw.subsystem_vendor_id = Adapter->SubsystemVendorID;
    hw.subsystem_device_id = Adapter->SubsystemID;
    hw.revision_id = Adapter->RevisionID;
    tolva_init_shared_code(&hw);  // its status is not examined: the slots tell what works
    if (hw.mbx.ops[0].init_params != nullptr) {
        hw.mbx.ops[0].init_params(&hw);
    }
    Adapter->FlashInfo = KEL_FLASH_INFO{};

    Vf.Base.TxQueueCount = tolva_get_num_of_tx_queues(&hw);
    Vf.Base.RxQueueCount = tolva_get_num_of_rx_queues(&hw);
    KelDebugPrint(MASK_INIT, "Queue Counts: Tx = %d, Rx = %d\n", Vf.Base.TxQueueCount, Vf.Base.RxQueueCount);
    status = AllocateQueues(Vf.Base);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t dma = KelGetMaxDmaAllocationSize();
    Adapter->MaxPacketSize = dma < MAX_PACKET ? dma : MAX_PACKET;
    return KEL_SUCCESS;
}

// ---- the VF's operation slots ----

constexpr KEL_SLOT_ROW VF_SLOTS[] = {
    KEL_SLOT_ROW_OF(KelFillAdapterOperations, _KelTolvaVirtFillAdapterOperations),
    KEL_SLOT_ROW_OF(KelInitializeAdapter, _KelTolvaVirtInitializeAdapter),
    KEL_SLOT_ROW_OF(KelReleaseAdapter, _KelTolvaVirtReleaseAdapter),
    KEL_SLOT_ROW_OF(KelStartAdapter, _KelTolvaVirtStartAdapter),
    KEL_SLOT_ROW_OF(KelStopAdapter, _KelTolvaVirtStopAdapter),
    KEL_SLOT_ROW_OF(KelResetAdapter, _KelTolvaVirtResetAdapter),
    KEL_SLOT_ROW_OF(KelGetMacRegisterBase, _KelTolvaGetMacRegisterBase),
    KEL_SLOT_ROW_OF(KelReadMacRegister32, _KelTolvaVirtReadRegister32),
    KEL_SLOT_ROW_OF(KelWriteMacRegister32, _KelTolvaVirtWriteRegister32),
    KEL_SLOT_ROW_OF(KelEnableInterrupts, _KelTolvaVirtEnableInterrupts),
    KEL_SLOT_ROW_OF(KelSetTransmitUnit, _KelTolvaVirtSetTransmitUnit),
    KEL_SLOT_ROW_OF(KelSetReceiveUnit, _KelTolvaVirtSetReceiveUnit),
    KEL_SLOT_ROW_OF(KelIsQueueEnabled, _KelTolvaVirtIsQueueEnabled),
    KEL_SLOT_ROW_OF(KelResetLink, _KelTolvaVirtResetLink),
    KEL_SLOT_ROW_OF(KelGetLinkState, _KelTolvaVirtGetLinkState),
    KEL_SLOT_ROW_OF(KelGetLinkSettings, _KelTolvaGetLinkSettings),
    KEL_SLOT_ROW_OF(KelGetLinkCapabilities, _KelTolvaVirtGetLinkCapabilities),
    KEL_SLOT_ROW_OF(KelHasLinkChanged, _KelTolvaVirtHasLinkChanged),
    KEL_SLOT_ROW_OF(KelReadAdapterMacAddress, _KelTolvaVirtReadAdapterMacAddress),
    KEL_SLOT_ROW_OF(KelGetMediaType, _KelTolvaVirtGetMediaType),
    KEL_SLOT_ROW_OF(KelGetStatistics, _KelTolvaVirtGetStatistics),
    KEL_SLOT_ROW_OF(KelUpdatePacketCounters, _KelTolvaVirtUpdatePacketCounters),
    KEL_SLOT_ROW_OF(KelSendMailboxMessage, _KelTolvaVirtSendMailboxMessage),
    KEL_SLOT_ROW_OF(KelReceiveMailboxMessage, _KelTolvaVirtReceiveMailboxMessage),
    KEL_SLOT_ROW_OF(KelGetModuleId, _KelTolvaVirtGetModuleId),
    KEL_SLOT_ROW_OF(KelInitOffloadCapabilities, _KelTolvaVirtInitOffloadCapabilities),
    KEL_SLOT_ROW_OF(KelGetMaxPacketSize, _KelTolvaGetMaxPacketSize),
    KEL_EMPTY_SLOT_ROW(KelClearStatistics),
    KEL_EMPTY_SLOT_ROW(KelUpdateStatistics),
    KEL_EMPTY_SLOT_ROW(KelGetFifoSize),
    KEL_EMPTY_SLOT_ROW(KelSetOffloadMode),
};

}  // namespace

KEL_TOLVA_VF_INTERFACE* _KelTolvaGetVfInterface(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle) || Handle->MacType != KEL_TOLVA_MAC_VF) {
        return nullptr;
    }
    return static_cast<KEL_TOLVA_VF_INTERFACE*>(Handle->ModuleContext);
}

void _KelTolvaVirtFillAdapterOperations(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t)
{
    if (Adapter == nullptr) {
        return;
    }
    for (const KEL_SLOT_ROW& row : VF_SLOTS) {
        row.Put(*Adapter);
    }
    _KelTolvaVirtFillRingOperations(Adapter);
}

bool _KelTolvaVirtEnableQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Control)
{
    SetBits(Handle, Control, QUEUE_ENABLE);
    for (uint32_t poll = 0; poll < QUEUE_POLLS; poll++) {
        if ((Read(Handle, Control) & QUEUE_ENABLE) != 0) {
            return true;
        }
        KelDelayMilliseconds(1);
    }
    return false;
}

KEL_STATUS _KelTolvaVirtInitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                          uint32_t)
{
    KelDebugPrint(MASK_INIT_ENTRY, "Entering _KelTolvaInitializeAdapter\n");
    if (Device == nullptr || Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_STRUCTURE* adapter = *Handle;
    if (!KelIsAdapterHandleValid(adapter)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    auto* vf = static_cast<KEL_TOLVA_VF_INTERFACE*>(KEL_ALLOCATE(sizeof(KEL_TOLVA_VF_INTERFACE)));
    if (vf == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(static_cast<void*>(vf), 0, sizeof(*vf));
    adapter->ModuleContext = vf;
    const KEL_STATUS status = InitializeSteps(Location, adapter, *vf);
    if (status != KEL_SUCCESS) {
        // The core frees the adapter without its release: what was made goes now, the
        // parent with it.
        FreeVf(adapter);
    }
    return status;
}

KEL_STATUS _KelTolvaVirtReleaseAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_RELEASE, "_KelTolvaVirtReleaseAdapter: Begin ");
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    if (vf == nullptr) {
        return KEL_SUCCESS;
    }
    if ((Handle->InitFlags & TOLVA_INIT_TX_RX) != 0) {
        KelDebugPrint(MASK_RELEASE, "Stopping the adapter\n");
        KelStopAdapter(Handle);
        KelDelayMilliseconds(10);
        vf->HardwareInitialized = 0;
    }
    KelDebugPrint(MASK_RELEASE, "Freeing tx/rx resources\n");
    _KelTolvaFreeTransmitResources(Handle);
    _KelTolvaFreeReceiveResources(Handle);
    KelDebugPrint(MASK_RELEASE, "Unmapping registerset and flash\n");
    FreeVf(Handle);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaVirtStartAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "_KelTolvaVirtStartAdapter: Begin ");
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    if (vf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->Stopped == 0) {
        KelDebugPrint(MASK_ENTRY, "Adapter is already started, exiting _KelTolvaVirtStartAdapter\n");
        return KEL_SUCCESS;
    }
    KelStopAdapter(Handle);
    const bool initializingNow = (Handle->InitFlags & HARDWARE_INIT_FLAGS) != 0 && vf->HardwareInitialized == 0;
    if ((Handle->InitFlags & HARDWARE_INIT_FLAGS) != 0) {
        _KelTolvaVirtInitHardware(Handle, *vf);
    }
    OpenAllVfs(Handle->ParentFunction);
    if ((Handle->InitFlags & TOLVA_INIT_TX_RX) != 0) {
        const KEL_STATUS status = _KelTolvaVirtStartRings(Handle, initializingNow);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    Handle->Stopped = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaVirtStopAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "_KelTolvaVirtStopAdapter: Begin ");
    if (_KelTolvaGetVfInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return KelStopVirtualFunctionUnits(Handle, MASK_ENTRY);
}

KEL_STATUS _KelTolvaVirtResetAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    if (vf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelStopAdapter(Handle);
    vf->HardwareInitialized = 0;
    return KelStartAdapter(Handle);
}

KEL_STATUS _KelTolvaVirtReadRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    if (vf == nullptr || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t mapped = tolva_map_vf_reg_to_pf(Offset, vf->VfNumber);
    if (mapped == TOLVA_VF_REG_UNMAPPED) {
        *Value = 0;
        return KEL_STATUS_TOLVA_INVALID_REGISTER;
    }
    return KelReadMacRegister32(Handle->ParentFunction, mapped, Value);
}

KEL_STATUS _KelTolvaVirtWriteRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    if (vf == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t mapped = tolva_map_vf_reg_to_pf(Offset, vf->VfNumber);
    if (mapped == TOLVA_VF_REG_UNMAPPED) {
        return KEL_STATUS_TOLVA_INVALID_REGISTER;
    }
    return KelWriteMacRegister32(Handle->ParentFunction, mapped, Value);
}

KEL_STATUS _KelTolvaVirtEnableInterrupts(KEL_ADAPTER_HANDLE, bool) { return KEL_SUCCESS; }

KEL_STATUS _KelTolvaVirtSetTransmitUnit(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    if (vf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Enable) {
        SetBits(Handle->ParentFunction, PF_DMATXCTL, 1);
        if (!_KelTolvaVirtEnableQueue(Handle, VF_TXDCTL(0))) {
            KelDebugPrint(MASK_QUEUES, "Unable to Set Transmit Path\n");
        }
        return KEL_SUCCESS;
    }
    for (uint32_t queue = 0; queue < vf->Base.TxQueueCount; queue++) {
        const uint32_t control = Read(Handle, VF_TXDCTL(queue));
        if ((control & QUEUE_ENABLE) != 0) {
            Write(Handle, VF_TXDCTL(queue), control & ~QUEUE_ENABLE);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaVirtSetReceiveUnit(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    if (vf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!Enable) {
        for (uint32_t queue = 0; queue < vf->Base.RxQueueCount; queue++) {
            Write(Handle, VF_RXDCTL(queue), Read(Handle, VF_RXDCTL(queue)) & ~QUEUE_ENABLE);
        }
        return KEL_SUCCESS;
    }
    KEL_ADAPTER_HANDLE parent = Handle->ParentFunction;
    OpenAllVfs(parent);
    _KelTolvaVirtEnableQueue(Handle, VF_RXDCTL(vf->Base.CurrentRxQueue));
    _KelTolvaVirtArmRxTail(Handle, vf->Base.CurrentRxQueue);
    if ((Read(parent, PF_RXCTRL) & 1) == 0) {
        SetBits(parent, PF_RXCTRL, 1);
    }
    const uint32_t rdrxctl = Read(parent, PF_RDRXCTL);
    if ((rdrxctl & (1u << 16)) == 0) {
        Write(parent, PF_RDRXCTL, rdrxctl | 1u << 12);
    }
    return KEL_SUCCESS;
}

bool _KelTolvaVirtIsQueueEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, bool Transmit)
{
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    if (vf == nullptr || Queue >= (Transmit ? vf->Base.TxQueueCount : vf->Base.RxQueueCount)) {
        return false;
    }
    return (Read(Handle, Transmit ? VF_TXDCTL(Queue) : VF_RXDCTL(Queue)) & QUEUE_ENABLE) != 0;
}

KEL_STATUS _KelTolvaVirtResetLink(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS*, void* LinkState)
{
    if (_KelTolvaGetVfInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    KEL_LINK_STATE* into = LinkState != nullptr ? static_cast<KEL_LINK_STATE*>(LinkState) : &state;
    return KelGetLinkState(Handle->ParentFunction, into);
}

KEL_STATUS _KelTolvaVirtGetLinkState(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* LinkState)
{
    if (_KelTolvaGetVfInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t links = Read(Handle, VF_LINKS);
    const bool up = (links & VF_LINKS_UP) != 0;
    LinkState->LinkEstablished = up ? 1 : 0;
    LinkState->LinkSpeedDuplex = (links & VF_LINKS_HIGH_SPEED) != 0 ? 128 : 32;
    LinkState->LinkStatus = up ? 1 : 0;
    LinkState->MediaType = 5;
    // The VF has no loopback of its own: its frames loop where the parent's port loops them,
    // so it reports the parent's mode (and none, not the caller's leftover, when that fails).
    KEL_LINK_STATE parent{};
    parent.Size = sizeof(parent);
    LinkState->LoopbackMode =
        KelGetLinkState(Handle->ParentFunction, &parent) == KEL_SUCCESS ? parent.LoopbackMode : KEL_TOLVA_LOOPBACK_NONE;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaVirtGetLinkCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* SpeedDuplex)
{
    if (_KelTolvaGetVfInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return KelGetLinkCapabilities(Handle->ParentFunction, SpeedDuplex);
}

bool _KelTolvaVirtHasLinkChanged(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelTolvaGetVfInterface(Handle) == nullptr) {
        return false;
    }
    const bool link = (Read(Handle, VF_LINKS) & VF_LINKS_LINK) != 0;
    const bool changed = link != LastVfLink;
    LastVfLink = link;
    return changed;
}

// The parent's receive-address entry VF + 1, which the PF's SR-IOV set-up filled.
KEL_STATUS _KelTolvaVirtReadAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* MacAddress)
{
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    if (vf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (_KelTolvaGetInterface(Handle->ParentFunction) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // The entry read answers the same whatever it found: the address is what counts.
    KelGetReceiveAddress(Handle->ParentFunction, vf->VfNumber + 1, MacAddress, nullptr, nullptr);
    return KEL_SUCCESS;
}

uint32_t _KelTolvaVirtGetMediaType(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelTolvaGetVfInterface(Handle) == nullptr) {
        return 0xFFFF;
    }
    return KelGetMediaType(Handle->ParentFunction);
}

KEL_STATUS _KelTolvaVirtUpdatePacketCounters(KEL_ADAPTER_HANDLE Handle, bool Transmit, bool Receive)
{
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    if (vf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint64_t* statistics = vf->Base.Statistics;
    if (Transmit) {
        statistics[STAT_GOOD_PACKETS_TX] = Widen(*vf, WRAP_GPTC, Read(Handle, VF_GPTC));
    }
    if (Receive) {
        statistics[STAT_GOOD_PACKETS_RX] = Widen(*vf, WRAP_GPRC, Read(Handle, VF_GPRC));
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaVirtGetStatistics(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size)
{
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    if (vf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    _KelTolvaVirtUpdatePacketCounters(Handle, true, true);
    uint64_t* statistics = vf->Base.Statistics;
    statistics[STAT_GOOD_OCTETS_RX] = Widen(*vf, WRAP_GORC, Read(Handle, VF_GORC));
    statistics[STAT_GOOD_OCTETS_TX] = Widen(*vf, WRAP_GOTC, Read(Handle, VF_GOTC));
    statistics[STAT_MULTICAST_RX] = Read(Handle, VF_MPRC);
    if (Buffer == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Size < sizeof(vf->Base.Statistics)) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    std::memcpy(Buffer, statistics, sizeof(vf->Base.Statistics));
    return KEL_SUCCESS;
}

uint32_t _KelTolvaVirtGetModuleId(KEL_ADAPTER_HANDLE) { return MODULE_ID; }

KEL_STATUS _KelTolvaVirtInitOffloadCapabilities(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelTolvaGetVfInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    Handle->OffloadCapabilities = VF_OFFLOAD_CAPABILITIES;
    return KEL_SUCCESS;
}

// ---- mailbox messages ----

KEL_STATUS _KelTolvaVirtSendMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message)
{
    tolva_hw* hw = Hw(Handle);
    if (hw == nullptr || Message == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MASK_MAILBOX, "VF Sending Msg: Size = %d\t Data = %8.8x\n", Message->WordCount, Message->Words[0]);
    KEL_STATUS status = KEL_STATUS_TIMEOUT;
    if (tolva_write_mbx(hw, Message->Words, Message->WordCount, 0) == TOLVA_SUCCESS) {
        KelDebugPrint(MASK_MAILBOX, "Waiting for ACK\n");
        for (uint32_t poll = 0; poll < ACK_POLLS && status != KEL_SUCCESS; poll++) {
            if (tolva_check_for_ack(hw, 0) == TOLVA_SUCCESS) {
                status = KEL_SUCCESS;
            } else {
                KelDelayMilliseconds(ACK_POLL_MS);
            }
        }
    }
    KelDebugPrint(MASK_MAILBOX, "Status = %8.8x\n", status);
    return status;
}

KEL_STATUS _KelTolvaVirtReceiveMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message)
{
    tolva_hw* hw = Hw(Handle);
    if (hw == nullptr || Message == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MASK_MAILBOX, "VF Receiving Message\n");
    for (uint32_t poll = 0; poll < MESSAGE_POLLS; poll++) {
        if (tolva_check_for_msg(hw, 0) == TOLVA_SUCCESS) {
            return tolva_read_mbx(hw, Message->Words, Message->WordCount, 0) == TOLVA_SUCCESS ? KEL_SUCCESS
                                                                                            : KEL_STATUS_TIMEOUT;
        }
        KelDelayMilliseconds(1);
    }
    return KEL_STATUS_TIMEOUT;
}

KEL_STATUS _KelTolvaSendMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || Message == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return tolva_write_mbx(&context->Hardware, Message->Words, Message->WordCount, Message->VfIndex) == TOLVA_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_TIMEOUT;
}

// The VF's message bit in the PF's cause registers (16 VFs each) tells a message waits.
KEL_STATUS _KelTolvaReceiveMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || Message == nullptr || Message->VfIndex >= TOLVA_MAX_MAILBOXES) {
        return KEL_INVALID_PARAMETER;
    }
    tolva_hw* hw = &context->Hardware;
    for (uint32_t poll = 0; poll < PF_MESSAGE_POLLS; poll++) {
        if (tolva_check_for_msg(hw, Message->VfIndex) == TOLVA_SUCCESS) {
            return tolva_read_mbx(hw, Message->Words, Message->WordCount, Message->VfIndex) == TOLVA_SUCCESS
                       ? KEL_SUCCESS
                       : KEL_STATUS_TIMEOUT;
        }
        KelDelayMilliseconds(PF_MESSAGE_POLL_MS);
    }
    return KEL_STATUS_TIMEOUT;
}
