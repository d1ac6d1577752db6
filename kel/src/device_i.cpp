// The handle table of registered adapters, the adapter structure's allocation and
// validity tests, the accessors that read or write its fields directly, and the adapter's
// life cycle: initialisation, release, start, stop, resets and event callbacks.
#include "kel/src/device_i.h"

#include <array>
#include <cstring>

#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelrecords.h"
#include "kel/src/pci_i.h"

namespace {

// 0 is a free entry; entries are taken lowest index first.
std::array<KEL_ADAPTER_STRUCTURE*, KEL_ADAPTER_HANDLE_COUNT> KelAdapterHandleTable{};

// Every call that takes a handle tests it, so the entries are also chained by a hash of
// their address: a test looks at the few entries of one bucket, not the whole table, and
// compares addresses only (a released handle points at freed memory). Links hold 1 + the
// entry's index, 0 ends a chain.
constexpr unsigned HandleBucketBits = 8;
std::array<uint8_t, size_t{1} << HandleBucketBits> HandleBucketFirst{};
std::array<uint8_t, KEL_ADAPTER_HANDLE_COUNT> HandleBucketNext{};
static_assert(KEL_ADAPTER_HANDLE_COUNT < 256, "a link is an entry's index + 1 in one byte");

size_t HandleBucket(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    // Fibonacci hashing: the top bits of the product mix all bits of the address.
    const uint64_t address = reinterpret_cast<uintptr_t>(Adapter);
    return static_cast<size_t>((address * 0x9E3779B97F4A7C15ull) >> (64 - HandleBucketBits));
}

KEL_ADAPTER_STRUCTURE** FindEntry(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter == nullptr) {
        return nullptr;
    }
    for (uint8_t link = HandleBucketFirst[HandleBucket(Adapter)]; link != 0; link = HandleBucketNext[link - 1]) {
        if (KelAdapterHandleTable[link - 1] == Adapter) {
            return &KelAdapterHandleTable[link - 1];
        }
    }
    return nullptr;
}

void TakeEntry(KEL_ADAPTER_STRUCTURE** Entry, KEL_ADAPTER_STRUCTURE* Adapter)
{
    const auto index = static_cast<size_t>(Entry - KelAdapterHandleTable.data());
    uint8_t& first = HandleBucketFirst[HandleBucket(Adapter)];
    *Entry = Adapter;
    HandleBucketNext[index] = first;
    first = static_cast<uint8_t>(index + 1);
}

void ClearEntry(KEL_ADAPTER_STRUCTURE** Entry)
{
    const auto index = static_cast<size_t>(Entry - KelAdapterHandleTable.data());
    uint8_t* link = &HandleBucketFirst[HandleBucket(*Entry)];
    while (*link != index + 1) {
        link = &HandleBucketNext[*link - 1];
    }
    *link = HandleBucketNext[index];
    HandleBucketNext[index] = 0;
    *Entry = nullptr;
}

}  // namespace

void _KelResetAdapterHandleTable()
{
    KelAdapterHandleTable.fill(nullptr);
    HandleBucketFirst.fill(0);
    HandleBucketNext.fill(0);
}

KEL_STATUS _KelAllocateAdapterStructure(KEL_DEVICE_LOCATION Location, KEL_ADAPTER_STRUCTURE** Adapter)
{
    if (Adapter == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Adapter = nullptr;
    KEL_ADAPTER_STRUCTURE** entry = nullptr;
    for (KEL_ADAPTER_STRUCTURE*& candidate : KelAdapterHandleTable) {
        if (candidate == nullptr) {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr) {
        return KEL_STATUS_NO_SLOT_AVAILABLE;
    }

    auto* adapter = static_cast<KEL_ADAPTER_STRUCTURE*>(KEL_ALLOCATE(sizeof(KEL_ADAPTER_STRUCTURE)));
    if (adapter == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    memset(static_cast<void*>(adapter), 0, sizeof(*adapter));
    KelInitializeMutex(&adapter->PciIoWindow.Mutex);

    auto* privateOperations =
        static_cast<KEL_PRIVATE_OPERATIONS*>(KEL_ALLOCATE(sizeof(KEL_PRIVATE_OPERATIONS)));
    if (privateOperations == nullptr) {
        KEL_FREE(adapter);
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    memset(static_cast<void*>(privateOperations), 0, sizeof(*privateOperations));
    adapter->PrivateOperations = privateOperations;
    adapter->Location = Location;
    adapter->TcpSegmentSize = KEL_DEFAULT_TCP_SEGMENT_SIZE;
    TakeEntry(entry, adapter);
    *Adapter = adapter;
    return KEL_SUCCESS;
}

void _KelFreeAdapterStructure(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_ADAPTER_STRUCTURE** entry = FindEntry(Adapter);
    if (entry == nullptr) {
        return;
    }
    ClearEntry(entry);
    KelDestroyMutex(&Adapter->PciIoWindow.Mutex);
    KEL_FREE(Adapter->PrivateOperations);
    KEL_FREE(Adapter);
}

void _KelClearAdapterOperations(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter != nullptr) {
        Adapter->Operations = KEL_ADAPTER_OPERATIONS{};
    }
}

uint64_t _KelGetAdapterMagic(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter == nullptr) {
        return 0;
    }
    return reinterpret_cast<uintptr_t>(Adapter) | KEL_ADAPTER_MAGIC_BITS;
}

bool KelIsAdapterHandleValid(KEL_ADAPTER_HANDLE Handle) { return FindEntry(Handle) != nullptr; }

int32_t _KelGetAdapterHandleIndex(KEL_ADAPTER_HANDLE Handle)
{
    KEL_ADAPTER_STRUCTURE** entry = FindEntry(Handle);
    return entry == nullptr ? -1 : static_cast<int32_t>(entry - KelAdapterHandleTable.data());
}

bool _KelIsAdapterMagicValid(KEL_ADAPTER_HANDLE Handle, const char* SourceFile, int Line)
{
    if (Handle == nullptr) {
        return false;
    }
    // Table membership first: a released handle points at freed memory.
    if (KelIsAdapterHandleValid(Handle) && Handle->Magic == _KelGetAdapterMagic(Handle)) {
        return true;
    }
    KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "%s:%d ERROR - Adapter handle is not valid\n",
                  SourceFile != nullptr ? SourceFile : "", Line);
    return false;
}

uint64_t KelGetMacType(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) ? Handle->MacType : 0;
}

bool KelIsAdapterHardwareInitialized(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) && Handle->HardwareInitialized != 0;
}

KEL_STATUS KelGetVendorInformation(KEL_ADAPTER_HANDLE Handle, KEL_VENDOR_INFORMATION* Information)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Information == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Information->VendorID = Handle->VendorID;
    Information->DeviceID = Handle->DeviceID;
    Information->SubsystemVendorID = Handle->SubsystemVendorID;
    Information->SubsystemID = Handle->SubsystemID;
    Information->RevisionID = Handle->RevisionID;
    return KEL_SUCCESS;
}

KEL_STATUS KelGetDeviceLocation(KEL_ADAPTER_HANDLE Handle, KEL_DEVICE_LOCATION* Location)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Location == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Location = Handle->Location;
    return KEL_SUCCESS;
}

KEL_STATUS KelGetInitFlags(KEL_ADAPTER_HANDLE Handle, uint32_t* InitFlags)
{
    if (InitFlags == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    *InitFlags = Handle->InitFlags;
    return KEL_SUCCESS;
}

void* KelGetModuleContext(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) ? Handle->ModuleContext : nullptr;
}

KEL_EEPROM_INFO* KelGetEepromInfo(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return nullptr;
    }
    // The module fills the description when asked for the size.
    if (Handle->EepromInfo.Size == 0 && Handle->Operations.KelGetEepromSize != nullptr) {
        uint32_t size = 0;
        Handle->Operations.KelGetEepromSize(Handle, &size);
    }
    return &Handle->EepromInfo;
}

KEL_STATUS KelSetResetDelay(KEL_ADAPTER_HANDLE Handle, uint32_t Milliseconds)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    Handle->ResetDelay = Milliseconds;
    return KEL_SUCCESS;
}

KEL_STATUS KelGetMaxPacketSize(KEL_ADAPTER_HANDLE Handle, uint32_t* MaxPacketSize)
{
    if (MaxPacketSize == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->Operations.KelGetMaxPacketSize != nullptr) {
        // The module refreshes the stored value; a failed refresh is not a size.
        const KEL_STATUS status = Handle->Operations.KelGetMaxPacketSize(Handle, MaxPacketSize);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    *MaxPacketSize = Handle->MaxPacketSize;
    return KEL_SUCCESS;
}

uint32_t KelGetResourceCalculationMethod(KEL_ADAPTER_HANDLE Handle, bool Supported)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return 0;
    }
    return Supported ? Handle->SupportedResourceMethods : Handle->CurrentResourceMethod;
}

void KelSetVembAdapter(KEL_ADAPTER_HANDLE Handle, void* Node)
{
    if (KelIsAdapterHandleValid(Handle)) {
        Handle->VembAdapter = Node;
    }
}

void* KelGetVembAdapter(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) ? Handle->VembAdapter : nullptr;
}

KEL_STATUS KelGetRegisterAccessKind(KEL_ADAPTER_HANDLE Handle, uint32_t* Kind)
{
    if (!_KelIsAdapterMagicValid(Handle, __FILE__, __LINE__)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Kind == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Kind = Handle->RegisterAccessKind;
    return KEL_SUCCESS;
}

KEL_STATUS KelSetRegisterAccessKind(KEL_ADAPTER_HANDLE Handle, uint32_t Kind)
{
    if (!_KelIsAdapterMagicValid(Handle, __FILE__, __LINE__)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Kind != KEL_REGISTER_ACCESS_DIAGNOSTIC_DRIVER && Kind != KEL_REGISTER_ACCESS_BASE_DRIVER &&
        Kind != KEL_REGISTER_ACCESS_NONE) {
        return KEL_INVALID_PARAMETER;
    }
    Handle->RegisterAccessKind = Kind;
    return KEL_SUCCESS;
}

void KelSetResetOption(KEL_ADAPTER_HANDLE Handle, uint32_t Value)
{
    // Registered handles only: an unregistered one may point at freed memory.
    if (KelIsAdapterHandleValid(Handle)) {
        Handle->ResetOption = static_cast<uint8_t>(Value);
    }
}

// ======================================================================== life cycle

namespace {

constexpr KEL_DEBUG_MASK MaskInitialize = 0x200;
constexpr KEL_DEBUG_MASK MaskInitializeEnter = 0x10200;
constexpr KEL_DEBUG_MASK MaskRelease = 0x400;
constexpr KEL_DEBUG_MASK MaskReset = 0x10800;
constexpr KEL_DEBUG_MASK MaskResetLink = 0x11000;
constexpr KEL_DEBUG_MASK MaskResetDelay = 0x1000;
constexpr KEL_STATUS KEL_STATUS_DRIVERLESS_TRANSMIT_RECEIVE = KEL_STATUS_CONNECTION_FAILED;
constexpr KEL_STATUS KEL_STATUS_NO_ADAPTER_ENTRY = 0xFFFFFFFF;

KEL_MODULE_INITIALIZE_HOOK KelModuleInitializeHook = nullptr;

bool IsVirtualLocation(const KEL_DEVICE_LOCATION& Location)
{
    return Location.Marker == KEL_VIRTUAL_LOCATION_MARKER;
}

// The record a caller passed (null, a KEL_DEVICE or a KEL_PCI_DEVICE) as a KEL_DEVICE.
KEL_STATUS GetDeviceRecord(const KEL_DEVICE_LOCATION& Location, const void* DeviceInfo, KEL_DEVICE* Device)
{
    if (DeviceInfo == nullptr) {
        KelDebugPrint(MaskInitialize, "DeviceInfo was NULL - read device from location.\n");
        return KelGetDeviceInformation(Location, Device);
    }
    if (KelIsKelDevice(DeviceInfo)) {
        KelDebugPrint(MaskInitialize, "KEL_DEVICE detected\n");
        memcpy(static_cast<void*>(Device), DeviceInfo, sizeof(*Device));
        return KEL_SUCCESS;
    }
    // A configuration header: the record is built from the location, as for none.
    KelDebugPrint(MaskInitialize, "PCI_DEVICE detected\n");
    return KelGetDeviceInformation(Location, Device);
}

// Undoes a failed initialisation after the structure was registered: nothing of it stays,
// the caller's handle is cleared and the driver mode is the one found on entry.
void AbandonAdapter(KEL_ADAPTER_STRUCTURE* Adapter, KEL_ADAPTER_HANDLE* Handle, bool OsPartMade,
                    bool SwitchedToDriverless)
{
    if (OsPartMade) {
        _KelReleaseAdapterOs(Adapter);
    }
    KelDestroyMutex(&Adapter->TransmitPool.Mutex);
    _KelFreeAdapterRecords(Adapter);
    if (SwitchedToDriverless) {
        KelSetJxDriverMode(true);
    }
    _KelFreeAdapterStructure(Adapter);
    *Handle = nullptr;
}

// Waits the adapter's reset delay; the caller has checked the handle.
void WaitResetDelay(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter->ResetDelay != 0) {
        KelDelayMilliseconds(Adapter->ResetDelay);
    }
}

// Calls the event's callback, if one is registered, after a successful slot.
void CallEventCallback(const KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Event, const char* Text)
{
    const KEL_EVENT_CALLBACK_ENTRY& entry = Adapter->EventCallbacks[Event];
    if (entry.Callback != nullptr) {
        KelDebugPrint(MaskReset, "%s", Text);
        entry.Callback(entry.Context);
    }
}

constexpr const char* StartCallbackText = "Calling user-registered start event callback.\n";
constexpr const char* ResetCallbackText = "Calling user-registered reset event callback.\n";

// Start and the two unit switches share one shape: slot, then the event's callback.
template <typename Operation, typename... Arguments>
KEL_STATUS RunWithCallback(KEL_ADAPTER_HANDLE Handle, Operation KEL_ADAPTER_OPERATIONS::*Slot, uint32_t Event,
                           Arguments... Values)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    Operation operation = Handle->Operations.*Slot;
    if (operation == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const KEL_STATUS status = operation(Handle, Values...);
    if (status != KEL_SUCCESS) {
        return status;
    }
    CallEventCallback(Handle, Event, StartCallbackText);
    return KEL_SUCCESS;
}

// KelResetAdapter and KelResetAdapterEx: the delay follows every attempt on a registered
// handle, whether the slot ran, failed or is empty.
template <typename Operation, typename... Arguments>
KEL_STATUS RunReset(const char* Name, KEL_ADAPTER_HANDLE Handle, Operation KEL_ADAPTER_OPERATIONS::*Slot,
                    Arguments... Values)
{
    KelDebugPrint(MaskReset, "Entering %s\n", Name);
    KEL_STATUS status = KEL_STATUS_ADAPTER_HANDLE_INVALID;
    if (KelIsAdapterHandleValid(Handle)) {
        Operation operation = Handle->Operations.*Slot;
        if (operation == nullptr) {
            status = KEL_STATUS_NOT_IMPLEMENTED;
        } else {
            status = operation(Handle, Values...);
            if (status == KEL_SUCCESS) {
                CallEventCallback(Handle, KEL_EVENT_RESET, ResetCallbackText);
            }
        }
        WaitResetDelay(Handle);
    }
    KelDebugPrint(MaskReset, "%s completed\n", Name);
    return status;
}

}  // namespace

void _KelSetModuleInitializeHook(KEL_MODULE_INITIALIZE_HOOK Hook) { KelModuleInitializeHook = Hook; }

uint32_t KelGetDeviceModuleId(const KEL_DEVICE_LOCATION* Location)
{
    uint32_t moduleId = 0xFFFFFFFF;
    if (Location == nullptr || !KelFindModuleForDevice(Location, &moduleId)) {
        return 0xFFFFFFFF;
    }
    return moduleId;
}

bool KelIsDeviceSupported(const KEL_DEVICE_LOCATION* Location)
{
    return Location != nullptr && KelFindModuleForDevice(Location, nullptr);
}

KEL_STATUS KelInitializeAdapter(KEL_DEVICE_LOCATION Location, void* DeviceInfo, KEL_ADAPTER_HANDLE* Handle,
                                uint32_t InitFlags)
{
    KelDebugPrint(MaskInitializeEnter, "Entering KelInitializeAdapter\n");
    if (Handle == nullptr) {
        KelDebugPrint(MaskInitialize, "Returning early, parameter invalid\n");
        return KEL_INVALID_PARAMETER;
    }
    *Handle = nullptr;
    if ((InitFlags & KEL_INIT_FLAG_TRANSMIT_RECEIVE) != 0 && KelIsDriverlessMode()) {
        KelDebugPrint(MaskInitialize,
                      "Adapter cannot be initialized in Driverless Mode and with TX/RX enabled.\n");
        return KEL_STATUS_DRIVERLESS_TRANSMIT_RECEIVE;
    }

    // The bus scan's record of the function supplies its native-driver index and flags; a
    // location the scan never saw cannot be brought up.
    KEL_DEVICE_LOCATION location = Location;
    if (!IsVirtualLocation(Location)) {
        const KEL_STATUS status = _KelResolveDeviceLocation(Location, &location);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskInitialize, "KelInitializeAdapter returning %x\n", status);
            return status;
        }
    }

    KEL_DEVICE device{};
    KEL_STATUS status = GetDeviceRecord(location, DeviceInfo, &device);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskInitialize, "KelInitializeAdapter returning %x\n", status);
        return status;
    }

    if (!KelIsDeviceSupported(&location)) {
        KelDebugPrint(MaskInitialize,
                      "Returning Early. Device is not supported; returns KEL_WRONG_MODULE_FOR_DEVICE\n");
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }

    KEL_ADAPTER_STRUCTURE* adapter = nullptr;
    if (_KelAllocateAdapterStructure(location, &adapter) != KEL_SUCCESS) {
        KelDebugPrint(MaskInitialize,
                      "Internal memory structures full, returning early code KEL_NO_SLOT_AVAILABLE\n");
        return KEL_STATUS_NO_ADAPTER_ENTRY;
    }
    *Handle = adapter;
    adapter->InitFlags = InitFlags;
    adapter->ResetDelay = 0;
    KelDebugPrint(MaskInitialize, "InitFlags: 0x%08x\n", InitFlags);

    adapter->MacType = 0;
    adapter->RegisterWindow = nullptr;
    adapter->RegisterWindowPhysical = 0;
    adapter->IoPortBase = 0;
    adapter->RevisionReserved = 0;
    adapter->SkipEepromReload = 0;
    adapter->OsContext = nullptr;
    adapter->Magic = _KelGetAdapterMagic(adapter);
    adapter->FlashInfo = KEL_FLASH_INFO{};

    adapter->VendorID = device.VendorID;
    adapter->DeviceID = device.DeviceID;
    adapter->SubsystemVendorID = device.SubsystemVendorID;
    adapter->SubsystemID = device.SubsystemID;
    adapter->RevisionID = device.RevisionID;

    adapter->LinkSettings = KEL_LINK_SETTINGS{};
    adapter->LinkSettings.Size = sizeof(KEL_LINK_SETTINGS);
    adapter->LinkSettings.AutoNegEnabled = 0;
    adapter->LinkSettings.AutoNegAdvertisedSpeedDuplex = 0xFFFFFFFF;
    adapter->LinkSettings.AutoNegAdvertisedFlowControl = 0;
    adapter->LinkSettings.ForcedSpeedDuplex = 0xFFFFFFFF;
    adapter->LinkSettings.LoopbackMode = 0x0000FFFF;

    _KelClearAdapterOperations(adapter);

    // A virtual function cannot hold its device alone; the stored flags keep the request.
    uint32_t workingFlags = InitFlags;
    if (location.IsVirtual != 0) {
        workingFlags &= ~KEL_INIT_FLAG_EXCLUSIVE_STOP_BASE_DRIVER;
    }

    bool switchedToDriverless = false;
    if ((InitFlags & KEL_INIT_FLAG_FORCE_BASE_DRIVER) != 0) {
        KelDebugPrint(MaskInitialize, "Forced base driver mode\n");
        switchedToDriverless = !KelIsDriverlessMode();
        KelSetJxDriverMode(false);
    }

    adapter->TransmitPool.Buffers = nullptr;
    adapter->TransmitPool.BufferCount = 0;
    adapter->TransmitPool.NextIndex = 0;
    adapter->TransmitPool.BufferSize = 0;
    adapter->TransmitPool.PacketTemplate = nullptr;
    KelInitializeMutex(&adapter->TransmitPool.Mutex);

    status = _KelInitializeAdapterOs(location, &device, adapter, workingFlags);
    if (status != KEL_SUCCESS) {
        AbandonAdapter(adapter, Handle, false, switchedToDriverless);
        KelDebugPrint(MaskInitialize, "KelInitializeAdapter returning %x\n", status);
        return status;
    }

    // This OS layer never reports exclusive resources, so the answer only informs.
    uint8_t exclusive = 0;
    if (KelOsSpecCheckExclusiveResources(&device, &exclusive) == KEL_SUCCESS) {
        adapter->ExclusiveResources = exclusive;
    }

    KelDebugPrint(MaskInitialize, "Driver mode: %s\n", KelIsDriverlessMode() ? "JX driverless" : "JX driver");
    uint32_t moduleId = 0;
    if (!KelFindModuleForDevice(&location, &moduleId)) {
        status = KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
        AbandonAdapter(adapter, Handle, true, switchedToDriverless);
    } else {
        status = KelModuleInitializeHook != nullptr
                     ? KelModuleInitializeHook(location, &device, Handle, workingFlags, moduleId)
                     : KelModuleInitializeAdapter(location, &device, Handle, workingFlags, moduleId);
        if (status != KEL_SUCCESS) {
            // The module frees what it made before it fails.
            AbandonAdapter(adapter, Handle, true, switchedToDriverless);
        } else {
            status = _KelOsSpecSetKernelModeContext(adapter);
            if (status != KEL_SUCCESS) {
                // The module is up: its release runs with the rest.
                KelReleaseAdapter(adapter);
                *Handle = nullptr;
            }
        }
    }
    KelDebugPrint(MaskInitialize, "KelInitializeAdapter returning %x\n", status);
    return status;
}

KEL_STATUS KelReleaseAdapter(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // The module's own failure to stop does not keep the adapter alive.
    if (Handle->Operations.KelReleaseAdapter != nullptr) {
        Handle->Operations.KelReleaseAdapter(Handle);
    }
    if ((Handle->InitFlags & KEL_INIT_FLAG_FORCE_BASE_DRIVER) != 0) {
        KelRestoreStartupAccessMode();
    }
    KelDebugPrint(MaskRelease, "Starting _KelReleaseAdapterOs\n");
    _KelReleaseAdapterOs(Handle);
    KelDestroyMutex(&Handle->TransmitPool.Mutex);
    // The IPsec and filter arrays the adapter made go with it.
    _KelFreeAdapterRecords(Handle);
    _KelFreeAdapterStructure(Handle);
    return KEL_SUCCESS;
}

KEL_STATUS KelMarkAdapterFree(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MaskInitialize, "Invalid Adapter Handle - Couldnt mark adapter\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return _KelOsSpecMarkAdapterFree(Handle);
}

KEL_STATUS KelStartAdapter(KEL_ADAPTER_HANDLE Handle)
{
    return RunWithCallback(Handle, &KEL_ADAPTER_OPERATIONS::KelStartAdapter, KEL_EVENT_START);
}

KEL_STATUS KelStopAdapter(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->Operations.KelStopAdapter == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    return Handle->Operations.KelStopAdapter(Handle);
}

KEL_STATUS KelSetTransmitUnit(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    return RunWithCallback(Handle, &KEL_ADAPTER_OPERATIONS::KelSetTransmitUnit, KEL_EVENT_TRANSMIT_UNIT, Enable);
}

KEL_STATUS KelSetReceiveUnit(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    return RunWithCallback(Handle, &KEL_ADAPTER_OPERATIONS::KelSetReceiveUnit, KEL_EVENT_RECEIVE_UNIT, Enable);
}

KEL_STATUS KelResetAdapter(KEL_ADAPTER_HANDLE Handle)
{
    return RunReset("KelResetAdapter", Handle, &KEL_ADAPTER_OPERATIONS::KelResetAdapter);
}

KEL_STATUS KelResetAdapterEx(KEL_ADAPTER_HANDLE Handle, uint32_t ResetKind)
{
    return RunReset("KelResetAdapterEx", Handle, &KEL_ADAPTER_OPERATIONS::KelResetAdapterEx, ResetKind);
}

KEL_STATUS KelResetPhy(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MaskReset, "Entering KelResetPhy\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->Operations.KelResetPhy == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const KEL_STATUS status = Handle->Operations.KelResetPhy(Handle);
    if (status == KEL_SUCCESS) {
        WaitResetDelay(Handle);
        KelDebugPrint(MaskReset, "KelResetPhy completed\n");
    }
    return status;
}

KEL_STATUS KelResetLink(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* LinkSettings, void* LinkState)
{
    KelDebugPrint(MaskResetLink, "Entering KelResetLink\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = Handle->Operations.KelResetLink != nullptr
                                  ? Handle->Operations.KelResetLink(Handle, LinkSettings, LinkState)
                                  : KEL_STATUS_NOT_IMPLEMENTED;
    if (Handle->ResetDelay != 0) {
        KelDebugPrint(MaskResetDelay, "Delaying %u milliseconds requested by KelSetResetDelay\n",
                      Handle->ResetDelay);
        KelDelayMilliseconds(Handle->ResetDelay);
    }
    return status;
}

KEL_STATUS KelRegisterEventCallback(KEL_ADAPTER_HANDLE Handle, KEL_EVENT_CALLBACK Callback, uint32_t Event,
                                    void* Context)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Event >= KEL_EVENT_CALLBACK_COUNT || Callback == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Handle->EventCallbacks[Event] = {Callback, Context};
    return KEL_SUCCESS;
}

KEL_STATUS KelUnregisterEventCallback(KEL_ADAPTER_HANDLE Handle, uint32_t Event)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Event >= KEL_EVENT_CALLBACK_COUNT) {
        return KEL_INVALID_PARAMETER;
    }
    Handle->EventCallbacks[Event] = {};
    return KEL_SUCCESS;
}

// ======================================================================== device-level functions

bool KelIsPciDeviceSupported(const KEL_PCI_DEVICE* PciDevice)
{
    if (PciDevice == nullptr) {
        return false;
    }
    auto* location = static_cast<KEL_DEVICE_LOCATION*>(KEL_ALLOCATE(sizeof(KEL_DEVICE_LOCATION)));
    if (location == nullptr) {
        return false;
    }
    *location = KEL_DEVICE_LOCATION{};
    const bool supported =
        KelGetDeviceLocationFromPciDevice(PciDevice, location) == KEL_SUCCESS && KelIsDeviceSupported(location);
    KEL_FREE(location);
    return supported;
}

bool KelIsListedDeviceId(const KEL_PCI_DEVICE* PciDevice)
{
    if (PciDevice == nullptr) {
        return false;
    }
    constexpr std::array<uint16_t, 5> listed = {0x1014, 0x1078, 0x1209, 0x2459, 0x245D};
    for (uint16_t id : listed) {
        if (PciDevice->DeviceID == id) {
            return true;
        }
    }
    return false;
}

KEL_STATUS KelApplyVendorInformationOverride(KEL_PCI_DEVICE* PciDevice, const KEL_VENDOR_INFORMATION* Override)
{
    if (PciDevice == nullptr || Override == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    auto apply = [](uint16_t& Field, uint16_t Value) {
        if (Value != 0xFFFF) {
            Field = Value;
        }
    };
    apply(PciDevice->VendorID, Override->VendorID);
    apply(PciDevice->DeviceID, Override->DeviceID);
    apply(PciDevice->SubsystemVendorID, Override->SubsystemVendorID);
    apply(PciDevice->SubsystemID, Override->SubsystemID);
    if (Override->RevisionID != 0xFF) {
        PciDevice->RevisionID = Override->RevisionID;
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelGetVendorInformationFromKelDevice(const KEL_DEVICE* Device, KEL_VENDOR_INFORMATION* Information)
{
    if (Device == nullptr || Information == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Information->VendorID = Device->VendorID;
    Information->DeviceID = Device->DeviceID;
    Information->SubsystemVendorID = Device->SubsystemVendorID;
    Information->SubsystemID = Device->SubsystemID;
    Information->RevisionID = Device->RevisionID;
    return KEL_SUCCESS;
}

uint16_t KelGetDevicePortIoAddress(const KEL_DEVICE* Device)
{
    if (Device == nullptr) {
        return 0;
    }
    return static_cast<uint16_t>(KelGetDeviceBarAddress(Device, 0, KEL_BAR_TYPE_IO));
}

KEL_STATUS KelEnablePciCommandRegister(const KEL_DEVICE_LOCATION* Location, bool EnableIo)
{
    if (Location == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    constexpr uint32_t CommandDword = 1;
    constexpr uint32_t IoSpace = 0x1;
    constexpr uint32_t MemorySpace = 0x2;
    constexpr uint32_t BusMaster = 0x4;
    uint32_t value = 0;
    // A command register that cannot be read is not rewritten from a guess.
    if (KelReadPciConfig32(*Location, CommandDword, &value) != KEL_SUCCESS) {
        return KEL_SUCCESS;
    }
    const uint32_t updated = value | MemorySpace | BusMaster | (EnableIo ? IoSpace : 0);
    if (updated != value) {
        KelDebugPrint(0x400200, "Updating PCI command register to %04X.\n", updated & 0xFFFF);
        KelWritePciConfig32(*Location, CommandDword, updated);
    }
    return KEL_SUCCESS;
}
