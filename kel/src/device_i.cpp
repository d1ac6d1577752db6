// The handle table of registered adapters, the adapter structure's allocation and
// validity tests, and the accessors that read or write its fields directly.
#include "kel/src/device_i.h"

#include <array>
#include <cstring>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"

namespace {

// 0 is a free entry; entries are taken lowest index first.
std::array<KEL_ADAPTER_STRUCTURE*, KEL_ADAPTER_HANDLE_COUNT> KelAdapterHandleTable{};

KEL_ADAPTER_STRUCTURE** FindEntry(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter == nullptr) {
        return nullptr;
    }
    for (KEL_ADAPTER_STRUCTURE*& entry : KelAdapterHandleTable) {
        if (entry == Adapter) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

void _KelResetAdapterHandleTable() { KelAdapterHandleTable.fill(nullptr); }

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
    *entry = adapter;
    memset(static_cast<void*>(adapter), 0, sizeof(*adapter));

    auto* privateOperations =
        static_cast<KEL_PRIVATE_OPERATIONS*>(KEL_ALLOCATE(sizeof(KEL_PRIVATE_OPERATIONS)));
    if (privateOperations == nullptr) {
        KEL_FREE(adapter);
        *entry = nullptr;
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    memset(static_cast<void*>(privateOperations), 0, sizeof(*privateOperations));
    adapter->PrivateOperations = privateOperations;
    adapter->Location = Location;
    *Adapter = adapter;
    return KEL_SUCCESS;
}

void _KelFreeAdapterStructure(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_ADAPTER_STRUCTURE** entry = FindEntry(Adapter);
    if (entry == nullptr) {
        return;
    }
    KEL_FREE(Adapter->PrivateOperations);
    KEL_FREE(Adapter);
    *entry = nullptr;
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
