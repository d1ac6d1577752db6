// Module 0's virtual-function adapter. A VF of a fespo parent maps its own register window
// (its VF BAR 0), runs the hardware layer's VF code and talks to its parent's driver over
// the mailbox; its link, media and MAC address come from the parent, which the VF opens as
// a second adapter (init flags 0) and releases with itself. Its rings are the physical
// function's ring engine on the VF's two queues a side, advanced descriptors only.
#include <algorithm>
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_mbx.h"
#include "adapters/module0/gemrix_link.h"
#include "adapters/module0/gemrix_statistics.h"
#include "adapters/module0/gemrix_txrx.h"
#include "adapters/module0/gemrix_virt.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelslotinstall.h"
#include "kel/src/kelvfadapter.h"
#include "kel/src/kelwindows.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t MASK_INIT_ENTRY = 0x10200;
constexpr uint32_t MASK_RELEASE = 0x10400;
constexpr uint32_t MASK_HARDWARE = 0x800;
constexpr uint32_t MASK_HARDWARE_ENTRY = 0x10800;
constexpr uint32_t VF_WINDOW_SIZE = 0x4000;
constexpr uint32_t VF_INTERRUPT_VECTORS = 7;  // the three vectors a VF has
constexpr uint32_t VF_QUEUES = 2;
constexpr uint32_t VF_MAX_PACKET = 9216;
constexpr uint32_t VF_DESCRIPTOR_TYPE = 1;  // advanced descriptors
constexpr uint32_t VF_OFFLOAD_CAPABILITIES = 0x2055;
constexpr uint32_t FIRST_VF_ROUTING_VALUE = 8;
constexpr uint32_t HARDWARE_INIT_FLAGS = 0x7F000000;
constexpr uint32_t RELEASE_SETTLE_MS = 10;
constexpr uint32_t RESET_SETTLE_MS = 5;

// VF registers.
constexpr uint32_t VF_STATUS = 0x0008;
constexpr uint32_t STATUS_LINK_UP = 1u << 1;
constexpr uint32_t QUEUE_ENABLE = 1u << 25;
constexpr uint32_t TXDCTL(uint32_t Queue) { return Queue <= 3 ? 0x3828 + 0x100 * Queue : 0xE028 + 0x40 * Queue; }
constexpr uint32_t RXDCTL(uint32_t Queue) { return Queue <= 3 ? 0x2828 + 0x100 * Queue : 0xC028 + 0x40 * Queue; }
constexpr uint32_t RDH0 = 0x2810;
constexpr uint32_t RDT0 = 0x2818;
// Parent registers the VF's units switch.
constexpr uint32_t PF_VFTE = 0x0C90;
constexpr uint32_t PF_VFRE = 0x0C8C;
constexpr uint32_t PF_TCTL = 0x0400;
constexpr uint32_t TCTL_EN = 1u << 1;
constexpr uint32_t PF_RCTL = 0x0100;
constexpr uint32_t RCTL_VF_BITS = 0x801A;
constexpr uint32_t PF_RAL(uint32_t Entry) { return 0x5400 + 8 * Entry; }

// Mailbox message waits.
constexpr uint32_t ACK_POLLS = 500;
constexpr uint32_t ACK_POLL_MS = 5;
constexpr uint32_t MESSAGE_POLLS = 501;
constexpr uint32_t MESSAGE_POLL_MS = 1;

// The last link bit any VF adapter of the process saw: one value for all of them.
bool LastVfLink = false;

KEL_GEMRIX_INTERFACE* VfContext(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context != nullptr && context->Vf.IsVirtualFunction ? context : nullptr;
}

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }
void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Handle, Offset, Value); }
void SetBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits) { Write(Handle, Offset, Read(Handle, Offset) | Bits); }
void ClearBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits)
{
    Write(Handle, Offset, Read(Handle, Offset) & ~Bits);
}

// Frees what initialisation made: the queue records, the windows, the parent and the
// context, whose field in the adapter is cleared.
void FreeVf(KEL_ADAPTER_STRUCTURE* Adapter)
{
    auto* context = static_cast<KEL_GEMRIX_INTERFACE*>(Adapter->ModuleContext);
    if (context != nullptr) {
        KEL_FREE(context->TxQueues);
        KEL_FREE(context->RxQueues);
    }
    KelUnmapAdapterWindow(&Adapter->RegisterWindow, &Adapter->RegisterWindowPhysical, VF_WINDOW_SIZE);
    Adapter->RegisterWindowSize = 0;
    KelUnmapAdapterWindow(&Adapter->SecondWindow, &Adapter->SecondWindowPhysical, VF_WINDOW_SIZE);
    if (Adapter->ParentFunction != nullptr) {
        KelReleaseAdapter(Adapter->ParentFunction);
        Adapter->ParentFunction = nullptr;
    }
    KEL_FREE(context);
    Adapter->ModuleContext = nullptr;
}

void MapWindow(const KEL_DEVICE* Device, uint32_t Index, void** Window, uint64_t* Physical)
{
    const uint64_t physical = KelGetDeviceBarAddress(Device, Index, KEL_BAR_TYPE_MEMORY);
    uint32_t length = VF_WINDOW_SIZE;
    void* mapped = nullptr;
    if (physical == 0 || KelMmapAddress(&mapped, physical, &length) != KEL_SUCCESS || mapped == nullptr) {
        return;
    }
    *Window = mapped;
    *Physical = physical;
}

KEL_STATUS AllocateQueueRecords(KEL_GEMRIX_INTERFACE& Context)
{
    Context.TxQueueCount = VF_QUEUES;
    Context.RxQueueCount = VF_QUEUES;
    Context.TxQueues = static_cast<KEL_GEMRIX_QUEUE*>(KEL_ALLOCATE(VF_QUEUES * sizeof(KEL_GEMRIX_QUEUE)));
    Context.RxQueues = static_cast<KEL_GEMRIX_QUEUE*>(KEL_ALLOCATE(VF_QUEUES * sizeof(KEL_GEMRIX_QUEUE)));
    if (Context.TxQueues == nullptr || Context.RxQueues == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(Context.TxQueues, 0, VF_QUEUES * sizeof(KEL_GEMRIX_QUEUE));
    std::memset(Context.RxQueues, 0, VF_QUEUES * sizeof(KEL_GEMRIX_QUEUE));
    return KEL_SUCCESS;
}

uint32_t MaxPacketSize() { return std::min(KelGetMaxDmaAllocationSize(), VF_MAX_PACKET); }

void SetDefaultLinkSettings(KEL_ADAPTER_STRUCTURE* Adapter, KEL_GEMRIX_INTERFACE& Context)
{
    _KelGemrixGetDefaultLinkSettings(Adapter, &Adapter->LinkSettings);
    _KelGemrixApplyLinkSettings(Adapter->LinkSettings, Context.Hardware);
}

KEL_STATUS InitializeSteps(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_STRUCTURE* Adapter,
                           KEL_GEMRIX_INTERFACE& Context)
{
    if (!_KelGemrixIdentifyMacType(Adapter)) {
        KelDebugPrint(MASK_INIT, "Device appears to not be a supported 1gb device\n");
        return KEL_STATUS_GEMRIX_INIT_FAILED;
    }
    const int32_t vf = _KelGemrixVirtNumberOf(Location);
    if (vf < 0) {
        return KEL_STATUS_INVALID_PCI_SLOT;
    }
    MapWindow(Device, 0, &Adapter->RegisterWindow, &Adapter->RegisterWindowPhysical);
    MapWindow(Device, 1, &Adapter->SecondWindow, &Adapter->SecondWindowPhysical);
    if (Adapter->RegisterWindow == nullptr) {
        KelDebugPrint(MASK_INIT, "Device could not get mapped memory address\n");
        return KEL_STATUS_GEMRIX_INIT_FAILED;
    }
    Adapter->RegisterWindowSize = VF_WINDOW_SIZE;

    _KelGemrixVirtFillAdapterOperations(Adapter, Adapter->InitFlags);
    gemra_hw& hw = Context.Hardware;
    hw.back = Adapter;
    hw.hw_addr = static_cast<uint8_t*>(Adapter->RegisterWindow);
    hw.mac.get_link_status = false;
    std::memset(hw.mac.addr, 0, sizeof(hw.mac.addr));
    Adapter->Stopped = 1;
    gemra_setup_init_funcs(&hw, true);
    _KelGemrixGetBusInfo(Adapter);
    SetDefaultLinkSettings(Adapter, Context);
    Adapter->FlashInfo = KEL_FLASH_INFO{};

    KEL_STATUS status = AllocateQueueRecords(Context);
    if (status != KEL_SUCCESS) {
        return status;
    }
    Adapter->MaxPacketSize = MaxPacketSize();
    Context.Vf.IsVirtualFunction = true;
    Context.Vf.VfNumber = static_cast<uint32_t>(vf);

    KEL_DEVICE_LOCATION parentLocation{};
    status = KelGetDeviceLocationFromPciExpressSlot(Location.BaseDriverID, &parentLocation);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_ADAPTER_HANDLE parent = nullptr;
    status = KelInitializeAdapter(parentLocation, nullptr, &parent, 0);
    Adapter->ParentFunction = status == KEL_SUCCESS ? parent : nullptr;
    return status;
}

// ---- slots with a fixed answer, or the parent's ----

KEL_STATUS EnableInterrupts(KEL_ADAPTER_HANDLE, bool) { return KEL_SUCCESS; }

KEL_STATUS GetMaxPacketSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    if (VfContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Size = MaxPacketSize();
    return KEL_SUCCESS;
}

uint32_t GetModuleId(KEL_ADAPTER_HANDLE) { return 0; }
uint32_t GetAuxRegisterWindowSize(KEL_ADAPTER_HANDLE) { return VF_WINDOW_SIZE; }
uint32_t GetExtendedInterruptMask(KEL_ADAPTER_HANDLE, uint64_t) { return VF_INTERRUPT_VECTORS; }

KEL_STATUS InitOffloadCapabilities(KEL_ADAPTER_HANDLE Handle)
{
    Handle->OffloadCapabilities = VF_OFFLOAD_CAPABILITIES;
    return KEL_SUCCESS;
}

// A VF never resets its link: the record is the link state as it is.
KEL_STATUS ResetLink(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS*, void* LinkState)
{
    if (LinkState != nullptr) {
        KelGetLinkState(Handle, static_cast<KEL_LINK_STATE*>(LinkState));
    }
    return KEL_SUCCESS;
}

KEL_STATUS GetLinkState(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* State)
{
    return KelGetLinkState(Handle->ParentFunction, State);
}

KEL_STATUS GetLinkCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* SpeedDuplex)
{
    return KelGetLinkCapabilities(Handle->ParentFunction, SpeedDuplex);
}

uint32_t GetMediaType(KEL_ADAPTER_HANDLE Handle) { return KelGetMediaType(Handle->ParentFunction); }

constexpr KEL_SLOT_ROW VF_SLOTS[] = {
    KEL_SLOT_ROW_OF(KelFillAdapterOperations, _KelGemrixVirtFillAdapterOperations),
    KEL_SLOT_ROW_OF(KelInitializeAdapter, _KelGemrixVirtInitializeAdapter),
    KEL_SLOT_ROW_OF(KelReleaseAdapter, _KelGemrixVirtReleaseAdapter),
    KEL_SLOT_ROW_OF(KelStartAdapter, _KelGemrixVirtStartAdapter),
    KEL_SLOT_ROW_OF(KelStopAdapter, _KelGemrixVirtStopAdapter),
    KEL_SLOT_ROW_OF(KelResetAdapter, _KelGemrixVirtResetAdapter),
    KEL_SLOT_ROW_OF(KelGetMaxPacketSize, GetMaxPacketSize),
    KEL_SLOT_ROW_OF(KelGetModuleId, GetModuleId),
    KEL_SLOT_ROW_OF(KelReadMacRegister32, _KelGemrixVirtReadRegister),
    KEL_SLOT_ROW_OF(KelWriteMacRegister32, _KelGemrixVirtWriteRegister),
    KEL_SLOT_ROW_OF(KelEnableInterrupts, EnableInterrupts),
    KEL_SLOT_ROW_OF(KelResetLink, ResetLink),
    KEL_SLOT_ROW_OF(KelGetLinkState, GetLinkState),
    KEL_SLOT_ROW_OF(KelGetLinkCapabilities, GetLinkCapabilities),
    KEL_SLOT_ROW_OF(KelGetMediaType, GetMediaType),
    KEL_SLOT_ROW_OF(KelReadAdapterMacAddress, _KelGemrixVirtReadMacAddress),
    KEL_SLOT_ROW_OF(KelHasLinkChanged, _KelGemrixVirtHasLinkChanged),
    KEL_SLOT_ROW_OF(KelGetStatistics, _KelGemrixVirtGetStatistics),
    KEL_SLOT_ROW_OF(KelUpdatePacketCounters, _KelGemrixVirtUpdatePacketCounters),
    KEL_SLOT_ROW_OF(KelSetTxDescriptorType, _KelGemrixVirtSetTxDescriptorType),
    KEL_SLOT_ROW_OF(KelSetRxDescriptorType, _KelGemrixVirtSetRxDescriptorType),
    KEL_SLOT_ROW_OF(KelInitOffloadCapabilities, InitOffloadCapabilities),
    KEL_SLOT_ROW_OF(KelSetTransmitUnit, _KelGemrixVirtSetTransmitUnit),
    KEL_SLOT_ROW_OF(KelSetReceiveUnit, _KelGemrixVirtSetReceiveUnit),
    KEL_SLOT_ROW_OF(KelIsQueueEnabled, _KelGemrixVirtIsQueueEnabled),
    KEL_SLOT_ROW_OF(KelGetAuxRegisterWindowSize, GetAuxRegisterWindowSize),
    KEL_SLOT_ROW_OF(KelSendMailboxMessage, _KelGemrixVirtSendMailboxMessage),
    KEL_SLOT_ROW_OF(KelReceiveMailboxMessage, _KelGemrixVirtReceiveMailboxMessage),
    KEL_SLOT_ROW_OF(KelReadAuxRegister32, _KelGenericReadAuxRegister32),
    KEL_SLOT_ROW_OF(KelWriteAuxRegister32, _KelGenericWriteAuxRegister32),
    KEL_SLOT_ROW_OF(KelGetTransmitResourceCountOnQueue, _KelGenericGetTransmitResourceCountOnQueue),
    KEL_SLOT_ROW_OF(KelGetLinkSettings, _KelGemrixGetLinkSettings),
    KEL_SLOT_ROW_OF(KelClearStatistics, _KelGemrixClearStatistics),
    KEL_SLOT_ROW_OF(KelGetMacRegisterBase, _KelGemrixGetMacRegisterBase),
    KEL_SLOT_ROW_OF(KelGetTxQueueCount, _KelGemrixGetTxQueueCount),
    KEL_SLOT_ROW_OF(KelGetRxQueueCount, _KelGemrixGetRxQueueCount),
    KEL_SLOT_ROW_OF(KelGetInterruptCauseMask, GetExtendedInterruptMask),
    KEL_SLOT_ROW_OF(KelGetQueueDescriptorIndex, _KelGemrixGetNextTxBuffer),
    KEL_SLOT_ROW_OF(KelGetQueueDescriptorValue, _KelGemrixGetNextRxBuffer),
    KEL_SLOT_ROW_OF(KelProcessQueueDescriptor, _KelGemrixReturnRxDescriptorOnQueue),
};

}  // namespace

int32_t _KelGemrixVirtNumberOf(const KEL_DEVICE_LOCATION& Location)
{
    return static_cast<int32_t>((Location.DeviceFunction >> 1) & 0x3F) - static_cast<int32_t>(FIRST_VF_ROUTING_VALUE);
}

void _KelGemrixVirtFillAdapterOperations(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t)
{
    if (Adapter == nullptr) {
        return;
    }
    // The ring engine as the physical function has it; the VF's own rows come after.
    for (const KEL_SLOT_ROW& row : _KelGemrixRingEngineRows()) {
        row.Put(*Adapter);
    }
    for (const KEL_SLOT_ROW& row : VF_SLOTS) {
        row.Put(*Adapter);
    }
}

KEL_STATUS _KelGemrixVirtInitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                           uint32_t InitFlags)
{
    KelDebugPrint(MASK_INIT_ENTRY, "Entering _KelGemrixVirtInitializeAdapter\n");
    if (Handle == nullptr || Device == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MASK_INIT, "  InitFlags       = 0x%08X\n", InitFlags);
    KEL_ADAPTER_STRUCTURE* adapter = *Handle;
    if (!KelIsAdapterHandleValid(adapter)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    auto* context = static_cast<KEL_GEMRIX_INTERFACE*>(KEL_ALLOCATE(sizeof(KEL_GEMRIX_INTERFACE)));
    if (context == nullptr) {
        KelDebugPrint(MASK_INIT, "Failed to allocate memory for adapter interface\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(context, 0, sizeof(*context));
    adapter->ModuleContext = context;
    const KEL_STATUS status = InitializeSteps(Location, Device, adapter, *context);
    if (status != KEL_SUCCESS) {
        // The core frees the adapter without its release: what was made goes now.
        FreeVf(adapter);
    }
    return status;
}

KEL_STATUS _KelGemrixVirtReleaseAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_RELEASE, "_KelGemrixVirtReleaseAdapter: Begin ");
    KEL_GEMRIX_INTERFACE* context = VfContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // The VF's own reset runs while its parent, which carries its register access, is open.
    if ((Handle->InitFlags & GEMRIX_INIT_TX_RX) != 0) {
        KelDebugPrint(MASK_RELEASE, "Stopping the adapter\n");
        KelStopAdapter(Handle);
        KelDelayMilliseconds(RELEASE_SETTLE_MS);
        KelDebugPrint(MASK_RELEASE, "Resetting the hardware\n");
        gemra_reset_hw(&context->Hardware);
        Handle->HardwareInitialized = 0;
    }
    KelDebugPrint(MASK_RELEASE, "Freeing tx/rx resources\n");
    KelFreeTransmitResources(Handle);
    KelFreeReceiveResources(Handle);
    KelDebugPrint(MASK_RELEASE, "Unmapping registerset and flash\n");
    FreeVf(Handle);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixVirtStartAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "_KelGemrixVirtStartAdapter: Begin ");
    KEL_GEMRIX_INTERFACE* context = VfContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->Stopped == 0) {
        KelDebugPrint(MASK_HARDWARE, "Adapter is already started, exiting _KelGemrixStartAdapter\n");
        return KEL_SUCCESS;
    }
    KelStopAdapter(Handle);
    const bool initHardware = (Handle->InitFlags & HARDWARE_INIT_FLAGS) != 0;
    if (initHardware) {
        _KelGemrixVirtInitHardware(Handle);
    }
    if ((Handle->InitFlags & GEMRIX_INIT_TX_RX) == 0) {
        Handle->Stopped = 0;
        return KEL_SUCCESS;
    }
    KEL_STATUS status = KelAllocateTransmitResources(Handle, 0, 0);
    if (status != KEL_SUCCESS && status != KEL_STATUS_PARTIAL_ALLOCATION) {
        KelDebugPrint(MASK_HARDWARE, "_KelGemrixVirtStartAdapter failed to allocate TX resources\n");
        return status;
    }
    status = KelAllocateReceiveResources(Handle, 0, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_HARDWARE, "_KelGemrixVirtStartAdapter failed to allocate RX resources\n");
        return status;
    }
    for (uint32_t queue = 0; queue < context->TxQueueCount; queue++) {
        context->TxQueues[queue].Tx.DescriptorType = VF_DESCRIPTOR_TYPE;
    }
    for (uint32_t queue = 0; queue < context->RxQueueCount; queue++) {
        context->RxQueues[queue].Rx.DescriptorType = VF_DESCRIPTOR_TYPE;
    }
    status = _KelGemrixSetupTransmitAndReceiveStructures(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_HARDWARE, "_KelGemrixStartAdapter setup TX and RX resources\n");
        return status;
    }
    if (initHardware) {
        KelDebugPrint(MASK_HARDWARE, "Setting up tx/rx defaults by writing to several tx and rx registers\n");
        _KelGemrixVirtSetupReceiveQueue(Handle, 0);
    }
    Handle->Stopped = 0;
    return KEL_SUCCESS;
}

bool _KelGemrixVirtInitHardware(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KelDebugPrint(MASK_HARDWARE_ENTRY, "Entering _KelGemrixVirtInitHardware\n");
    if (Adapter->HardwareInitialized != 0) {
        KelDebugPrint(MASK_HARDWARE, "Initialization skipped because NIC is already initialized.\n");
        return true;
    }
    KEL_GEMRIX_INTERFACE* context = VfContext(Adapter);
    gemra_hw& hw = context->Hardware;
    KelDebugPrint(MASK_HARDWARE, "Reading MAC Address from shared code\n");
    _KelGemrixVirtReadMacAddress(Adapter, hw.mac.perm_addr);
    gemra_reset_hw(&hw);
    KelDelayMilliseconds(RESET_SETTLE_MS);
    _KelGemrixResetTransmitBufferIndexes(Adapter);
    uint32_t level = 0;
    KelPushDebugMaskIfEnabled(MASK_HARDWARE, KEL_DEBUG_SHARED_CODE, &level, 1);
    gemra_init_hw(&hw);
    KelPopDebugMaskIfEnabled(MASK_HARDWARE, level);
    hw.dev_spec.vf.vf_number = context->Vf.VfNumber;
    Adapter->HardwareInitialized = 1;
    return true;
}

KEL_STATUS _KelGemrixVirtStopAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "_KelGemrixVirtStopAdapter: Begin ");
    if (VfContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return KelStopVirtualFunctionUnits(Handle, MASK_HARDWARE);
}

KEL_STATUS _KelGemrixVirtResetAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = VfContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelStopAdapter(Handle);
    SetDefaultLinkSettings(Handle, *context);
    Handle->HardwareInitialized = 0;
    return KelStartAdapter(Handle);
}

KEL_STATUS _KelGemrixVirtReadMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* MacAddress)
{
    KEL_GEMRIX_INTERFACE* context = VfContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (MacAddress == nullptr || Handle->ParentFunction == nullptr) {
        return KEL_SUCCESS;
    }
    // The VF's address is its parent's receive-address entry of the VF's number.
    const uint32_t entry = context->Vf.VfNumber;
    const uint32_t low = KelGetMacRegister32(Handle->ParentFunction, PF_RAL(entry));
    const uint32_t high = KelGetMacRegister32(Handle->ParentFunction, PF_RAL(entry) + 4);
    for (uint32_t byte = 0; byte < 4; byte++) {
        MacAddress[byte] = static_cast<uint8_t>(low >> (8 * byte));
    }
    MacAddress[4] = static_cast<uint8_t>(high);
    MacAddress[5] = static_cast<uint8_t>(high >> 8);
    return KEL_SUCCESS;
}

bool _KelGemrixVirtHasLinkChanged(KEL_ADAPTER_HANDLE Handle)
{
    if (VfContext(Handle) == nullptr) {
        return false;
    }
    const bool link = (Read(Handle, VF_STATUS) & STATUS_LINK_UP) != 0;
    const bool changed = link != LastVfLink;
    LastVfLink = link;
    return changed;
}

KEL_STATUS _KelGemrixVirtSetTxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    if (VfContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Type != VF_DESCRIPTOR_TYPE) {
        KelDebugPrint(MASK_HARDWARE, "_KelGemrixVirtSetTxDescriptorType forcing advanced descriptor type. %d was requested.\n",
                      Type);
    }
    return _KelGemrixSetTxDescriptorType(Handle, VF_DESCRIPTOR_TYPE);
}

KEL_STATUS _KelGemrixVirtSetRxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    if (VfContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Type != VF_DESCRIPTOR_TYPE) {
        KelDebugPrint(MASK_HARDWARE, "_KelGemrixVirtSetRxDescriptorType forcing advanced descriptor type. %d was requested.\n",
                      Type);
    }
    // Queues that change type are set up again, as on the physical function.
    return _KelGemrixSetRxDescriptorType(Handle, VF_DESCRIPTOR_TYPE);
}

KEL_STATUS _KelGemrixVirtSetTransmitUnit(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_GEMRIX_INTERFACE* context = VfContext(Handle);
    if (context == nullptr || Handle->ParentFunction == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!Enable) {
        for (uint32_t queue = 0; queue < context->TxQueueCount; queue++) {
            ClearBits(Handle, TXDCTL(queue), QUEUE_ENABLE);
        }
        return KEL_SUCCESS;
    }
    KEL_ADAPTER_HANDLE parent = Handle->ParentFunction;
    SetBits(parent, PF_VFTE, 1u << context->Vf.VfNumber);
    if ((Read(parent, PF_TCTL) & TCTL_EN) == 0) {
        SetBits(parent, PF_TCTL, TCTL_EN);
    }
    SetBits(Handle, TXDCTL(0), QUEUE_ENABLE);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixVirtSetReceiveUnit(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_GEMRIX_INTERFACE* context = VfContext(Handle);
    if (context == nullptr || Handle->ParentFunction == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!Enable) {
        for (uint32_t queue = 0; queue < context->RxQueueCount; queue++) {
            ClearBits(Handle, RXDCTL(queue), QUEUE_ENABLE);
        }
        return KEL_SUCCESS;
    }
    ClearBits(Handle, RXDCTL(0), QUEUE_ENABLE);
    SetBits(Handle, RXDCTL(0), QUEUE_ENABLE);
    Write(Handle, RDH0, 0);
    // The tail at the end of queue 0's ring: every descriptor but one is the device's.
    const KEL_GEMRIX_RX_QUEUE* queue = _KelGemrixRxQueue(context, 0);
    if (queue != nullptr && queue->DescriptorCount != 0) {
        Write(Handle, RDT0, queue->DescriptorCount - 1);
    }
    KEL_ADAPTER_HANDLE parent = Handle->ParentFunction;
    SetBits(parent, PF_VFRE, 1u << context->Vf.VfNumber);
    if ((Read(parent, PF_RCTL) & RCTL_VF_BITS) != RCTL_VF_BITS) {
        SetBits(parent, PF_RCTL, RCTL_VF_BITS);
    }
    return KEL_SUCCESS;
}

bool _KelGemrixVirtIsQueueEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, bool Transmit)
{
    KEL_GEMRIX_INTERFACE* context = VfContext(Handle);
    if (context == nullptr || Queue >= (Transmit ? context->TxQueueCount : context->RxQueueCount)) {
        return false;
    }
    return (Read(Handle, Transmit ? TXDCTL(Queue) : RXDCTL(Queue)) & QUEUE_ENABLE) != 0;
}

KEL_STATUS _KelGemrixVirtSendMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message)
{
    KEL_GEMRIX_INTERFACE* context = VfContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Message == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    gemra_hw* hw = &context->Hardware;
    if (gemra_write_mbx(hw, Message->Words, Message->WordCount, 0) != GEMRA_SUCCESS) {
        return KEL_STATUS_TIMEOUT;
    }
    for (uint32_t poll = 0; poll < ACK_POLLS; poll++) {
        if (gemra_check_for_ack(hw, 0) == GEMRA_SUCCESS) {
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(ACK_POLL_MS);
    }
    return KEL_STATUS_TIMEOUT;
}

KEL_STATUS _KelGemrixVirtReceiveMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message)
{
    KEL_GEMRIX_INTERFACE* context = VfContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Message == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    gemra_hw* hw = &context->Hardware;
    for (uint32_t poll = 0; poll < MESSAGE_POLLS; poll++) {
        if (gemra_check_for_msg(hw, 0) == GEMRA_SUCCESS) {
            const uint16_t words = std::min<uint16_t>(Message->WordCount, KEL_MAILBOX_WORDS);
            return gemra_read_mbx(hw, Message->Words, words, 0) == GEMRA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_TIMEOUT;
        }
        KelDelayMilliseconds(MESSAGE_POLL_MS);
    }
    return KEL_STATUS_TIMEOUT;
}
