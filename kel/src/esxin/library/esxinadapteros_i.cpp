// The ESXi OS layer's side of one adapter: its OS context, set-up and release through
// the base driver or the diagnostic driver, the register functions that choose between
// the two, the interrupt hooks and the hooks with a fixed answer on this OS.
#include "kel/src/esxin/library/esxinadapteros_i.h"

#include <cstring>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/esxin/library/esxindevice_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/pci_i.h"
#include "kel/src/strings.h"

namespace {

constexpr KEL_DEBUG_MASK MaskEnterExit = KEL_DEBUG_OS | KEL_DEBUG_SDK_FUNCTION;  // 0x14000
constexpr KEL_DEBUG_MASK MaskOsAndUser = KEL_DEBUG_OS | 0x200;                   // 0x4200
constexpr KEL_DEBUG_MASK MaskJxResources = 0x200;
constexpr KEL_DEBUG_MASK MaskJxResourceErrors = KEL_DEBUG_DIAG_FAILURES | 0x200;  // 0x800200
constexpr uint32_t KernelModeContextAlignment = 8;
constexpr uint32_t InterruptLineDword = 15;


bool IsExclusive(uint32_t InitFlags)
{
    return (InitFlags & (KEL_INIT_FLAG_EXCLUSIVE_STOP_BASE_DRIVER | KEL_INIT_FLAG_EXCLUSIVE)) != 0;
}

KEL_OS_CONTEXT* ContextOf(KEL_ADAPTER_STRUCTURE* Adapter) { return static_cast<KEL_OS_CONTEXT*>(Adapter->OsContext); }

// KernelDevice is the device the context was allocated for (release clears it from the
// context before the context goes).
void FreeKernelModeContext(KEL_OS_CONTEXT& Context, uint64_t KernelDevice)
{
    if (Context.KernelModeContext != 0) {
        _KelFreeMemoryNonPagedPci(reinterpret_cast<void*>(KernelDevice),
                                  reinterpret_cast<void*>(Context.KernelModeContext));
        Context.KernelModeContext = 0;
    }
}

// Releases the device's memory regions when this adapter holds them (a physical function).
KEL_STATUS ReleaseDeviceResources(const KEL_ADAPTER_STRUCTURE& Adapter, KEL_OS_CONTEXT& Context)
{
    if (Adapter.Location.IsVirtual != 0 || Context.KernelDevice == 0) {
        return KEL_SUCCESS;
    }
    const KEL_STATUS status = _KelJxReleaseDeviceResources(Adapter.Location, Context.KernelDevice);
    if (status == KEL_SUCCESS) {
        Context.KernelDevice = 0;
    }
    return status;
}

// Diagnostic-driver access without the device held alone.
KEL_STATUS UseJxRegisterAccess(KEL_ADAPTER_STRUCTURE* Adapter)
{
    Adapter->RegisterAccessKind = KEL_REGISTER_ACCESS_DIAGNOSTIC_DRIVER;
    Adapter->BaseDriverDescriptor = -1;
    return KEL_SUCCESS;
}

// Marks the device in use for an exclusive adapter; the yes or no the driver gives decides.
KEL_STATUS MarkExclusiveInUse(KEL_ADAPTER_STRUCTURE* Adapter, KEL_OS_CONTEXT& Context)
{
    uint8_t granted = 0;
    const KEL_STATUS status = _KelJxMarkDeviceInUse(Adapter->Location, 1, &granted);
    if (status != KEL_SUCCESS || granted == 0) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecInitializeAdapterWithJxDriver: Adapter Can be used: %s\n", "NO");
        return KEL_STATUS_ADAPTER_IN_USE;
    }
    Context.InUse = 1;
    KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecInitializeAdapterWithJxDriver: Adapter Can be used: %s\n", "YES");
    return UseJxRegisterAccess(Adapter);
}

// The diagnostic-driver set-up; Stopped tells whether it took the network interface down.
KEL_STATUS InitializeWithJxDriver(KEL_DEVICE_LOCATION Location, KEL_DEVICE* DeviceInfo, KEL_ADAPTER_STRUCTURE* Adapter,
                                  uint32_t InitFlags, bool Exclusive, bool VirtualFunction, bool* Stopped);

// The driver's regions in its order, empty records left out; their count replaces the
// record's, which the configuration header may have counted otherwise.
void TakeDriverBars(const KEL_JX_RESOURCE (&Resources)[KEL_JX_RESOURCE_COUNT], KEL_DEVICE& Device)
{
    uint32_t count = 0;
    for (const KEL_JX_RESOURCE& resource : Resources) {
        if (resource.Address != 0) {
            Device.Bars[count++] = KEL_DEVICE_BAR{resource.Type, resource.Address};
        }
    }
    for (uint32_t index = count; index < KEL_PCI_BAR_COUNT; index++) {
        Device.Bars[index] = KEL_DEVICE_BAR{};
    }
    if (count != Device.BarCount) {
        KelDebugPrint(KEL_DEBUG_DIAG_FAILURES,
                      "The PCi BAR resource count and the system resource count do not match\n");
        Device.BarCount = count;
    }
}

}  // namespace

// ---- set-up and release ----

KEL_STATUS _KelInitializeAdapterOs(KEL_DEVICE_LOCATION Location, KEL_DEVICE* DeviceInfo, KEL_ADAPTER_STRUCTURE* Adapter,
                                   uint32_t InitFlags)
{
    KelDebugPrint(MaskEnterExit,
                  "ENTER _KelInitializeAdapterOs: DeviceLocation: %d/%d/%d, DeviceInfo: %p, KelAdapter: %p, "
                  "InitFlags: %#x\n",
                  Location.Bus, KelLocationDevice(Location), KelLocationFunction(Location),
                  static_cast<void*>(DeviceInfo), static_cast<void*>(Adapter), InitFlags);
    if (DeviceInfo == nullptr || !_KelIsAdapterMagicValid(Adapter, __FILE__, __LINE__)) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelInitializeAdapterOs: DeviceInfo = %p , KelAdapter = %p\n",
                      static_cast<void*>(DeviceInfo), static_cast<void*>(Adapter));
        return KEL_INVALID_PARAMETER;
    }
    auto* context = static_cast<KEL_OS_CONTEXT*>(KEL_ALLOCATE(sizeof(KEL_OS_CONTEXT)));
    if (context == nullptr) {
        KelDebugPrint(MaskOsAndUser, "ERROR: Memory allocation for DeviceContext failed.\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    *context = KEL_OS_CONTEXT{};
    Adapter->OsContext = context;

    const KEL_STATUS status = KelOsState.AccessMode == KEL_ACCESS_JX_DRIVER
                                  ? _KelOsSpecInitializeAdapterWithJxDriver(Location, DeviceInfo, Adapter, InitFlags)
                                  : _KelOsSpecInitializeAdapterInDriverlessMode(Location, DeviceInfo, Adapter);
    if (status != KEL_SUCCESS) {
        KEL_FREE(context);
        Adapter->OsContext = nullptr;
    }
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "EXIT _KelInitializeAdapterOs with status %#x\n", status);
    return status;
}

KEL_STATUS _KelOsSpecInitializeAdapterInDriverlessMode(KEL_DEVICE_LOCATION Location, KEL_DEVICE* DeviceInfo,
                                                       KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_STATUS status = _KelConnectToBaseDriver(Adapter);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Cannot connect to base driver\n", __func__);
        return status;
    }
    Adapter->DriverlessInitialized = 1;
    status = _KelOsSpecGetDeviceInformation(Location, DeviceInfo);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Cannot fill device structure\n", __func__);
        // The connection made above goes with the context that is about to be freed.
        _KelDisconnectFromBaseDriver(Adapter);
        return status;
    }
    Adapter->RegisterAccessKind = KEL_REGISTER_ACCESS_BASE_DRIVER;

    // Name and version are for the log only: a failed look-up leaves them empty.
    char name[KEL_OS_DRIVER_NAME_SIZE] = {};
    char version[KEL_OS_DRIVER_VERSION_SIZE] = {};
    if (_KelOsSpecFindBaseDriverName(Location, name, sizeof(name)) != KEL_SUCCESS) {
        name[0] = '\0';
    }
    if (KelGetBaseDriverVersionByLocation(&Location, version, sizeof(version)) != KEL_SUCCESS) {
        version[0] = '\0';
    }
    KelDebugPrint(MaskOsAndUser, "%d/%d/%d initialized with base driver '%s' in version '%s'\n", Location.Bus,
                  KelLocationDevice(Location), KelLocationFunction(Location), name, version);
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecInitializeAdapterWithJxDriver(KEL_DEVICE_LOCATION Location, KEL_DEVICE* DeviceInfo,
                                                   KEL_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags)
{
    const bool exclusive = IsExclusive(InitFlags);
    const bool virtualFunction = Location.IsVirtual != 0;
    bool stopped = false;
    const KEL_STATUS status =
        InitializeWithJxDriver(Location, DeviceInfo, Adapter, InitFlags, exclusive, virtualFunction, &stopped);
    // A device that stays unused must not lose its network interface.
    if (status != KEL_SUCCESS && stopped) {
        _KelStartBaseDriver(Adapter);
    }
    return status;
}

namespace {

KEL_STATUS InitializeWithJxDriver(KEL_DEVICE_LOCATION Location, KEL_DEVICE* DeviceInfo, KEL_ADAPTER_STRUCTURE* Adapter,
                                  uint32_t InitFlags, bool Exclusive, bool VirtualFunction, bool* Stopped)
{
    KEL_OS_CONTEXT& context = *ContextOf(Adapter);
    if (Exclusive) {
        uint8_t inUse = 0;
        if (_KelJxIsDeviceInUse(Location, &inUse) == KEL_SUCCESS && inUse != 0) {
            KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecInitializeAdapterWithJxDriver: Adapter is already in use\n");
            return KEL_STATUS_ADAPTER_IN_USE;
        }
        if ((InitFlags & KEL_INIT_FLAG_EXCLUSIVE_STOP_BASE_DRIVER) != 0) {
            if (_KelIsBaseDriverAvailable(&Location)) {
                const KEL_STATUS status = _KelStopBaseDriver(Adapter);
                if (status != KEL_SUCCESS) {
                    return status;
                }
                *Stopped = true;
            } else {
                KelDebugPrint(KEL_DEBUG_OS,
                              "_KelOsSpecInitializeAdapterWithJxDriver: Base driver not found, skipping stopping\n");
            }
        }
        if (VirtualFunction) {
            return MarkExclusiveInUse(Adapter, context);
        }
    } else if (VirtualFunction) {
        return UseJxRegisterAccess(Adapter);
    }

    KelDebugPrint(MaskJxResources, "Request pci memory regions.\n");
    KEL_STATUS status = _KelDeviceResourceIoctl(Location, DeviceInfo, &context);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskJxResources, "Failed for request resource.\n");
        return status;
    }

    uint64_t physical = 0;
    void* kernelModeContext = _KelAllocateMemoryNonPagedPci(reinterpret_cast<void*>(context.KernelDevice),
                                                            KEL_KERNEL_MODE_CONTEXT_SIZE, KernelModeContextAlignment,
                                                            &physical, __FILE__, __LINE__);
    if (kernelModeContext == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelOsSpecInitializeAdapterWithJxDriver: ERROR: Memory allocation for KernelModeContext "
                      "failed.\n");
        // The regions requested above would otherwise stay held by an adapter that never came up.
        ReleaseDeviceResources(*Adapter, context);
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    context.KernelModeContext = reinterpret_cast<uintptr_t>(kernelModeContext);
    if (!Exclusive) {
        return UseJxRegisterAccess(Adapter);
    }
    status = MarkExclusiveInUse(Adapter, context);
    if (status != KEL_SUCCESS) {
        FreeKernelModeContext(context, context.KernelDevice);
        ReleaseDeviceResources(*Adapter, context);
    }
    return status;
}

}  // namespace

KEL_STATUS _KelDeviceResourceIoctl(const KEL_DEVICE_LOCATION& Location, KEL_DEVICE* Device, KEL_OS_CONTEXT* Context)
{
    if (Device == nullptr) {
        KelDebugPrint(MaskJxResourceErrors, "ERROR: Device is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Context == nullptr) {
        KelDebugPrint(MaskJxResourceErrors, "ERROR: DeviceContext is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_JX_RESOURCE resources[KEL_JX_RESOURCE_COUNT] = {};
    uint64_t kernelDevice = 0;
    const KEL_STATUS status = _KelJxRequestDeviceResources(Location, resources, &kernelDevice);
    for (const KEL_JX_RESOURCE& resource : resources) {
        const uint64_t address = resource.Address;
        KelDebugPrint(MaskOsAndUser, "The Ioresource returned %08x'%08x, of type %d\n",
                      static_cast<uint32_t>(address >> 32), static_cast<uint32_t>(address),
                      static_cast<int>(resource.Type));
    }
    KelDebugPrint(MaskOsAndUser, "The Status from the ioctl returned  %d\n", static_cast<int>(status));
    if (status != KEL_SUCCESS) {
        return status;
    }
    TakeDriverBars(resources, *Device);
    if (kernelDevice == 0) {
        KelDebugPrint(MaskJxResourceErrors, "Did not received pDev pointer to device in kernel.\n");
        return KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE;
    }
    Context->KernelDevice = kernelDevice;
    KelDebugPrint(MaskOsAndUser, "_KelDeviceResourceIoctl: PDev = %p\n", reinterpret_cast<void*>(kernelDevice));
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecSetKernelModeContext(KEL_ADAPTER_STRUCTURE* Adapter)
{
    // A virtual function requests no resources of its own, so it has no such context.
    if (KelOsState.AccessMode != KEL_ACCESS_JX_DRIVER || Adapter->Location.IsVirtual != 0) {
        return KEL_SUCCESS;
    }
    KEL_OS_CONTEXT* context = _KelOsSpecGetAdapterOsContext(Adapter, __func__, __LINE__);
    if (context == nullptr || context->KernelModeContext == 0) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t dword = 0;
    KEL_STATUS status = KelReadPciConfig32(Adapter->Location, InterruptLineDword, &dword);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_KERNEL_MODE_CONTEXT record{};
    record.Bar0Address = reinterpret_cast<uintptr_t>(Adapter->RegisterWindow);
    record.InterruptLine = dword & 0xFF;
    record.MacType = static_cast<uint32_t>(Adapter->MacType);
    if (KelUtoKMemcpy(reinterpret_cast<void*>(context->KernelModeContext), &record, sizeof(record)) == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelReleaseAdapterOs(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelReleaseAdapterOs: ERROR - KelAdapter is NULL\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!KelIsAdapterHandleValid(Adapter)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;  // its memory may be gone: nothing is read
    }
    if (Adapter->OsContext == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelReleaseAdapterOs: ERROR - DeviceContext is NULL\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = Adapter->RegisterAccessKind != KEL_REGISTER_ACCESS_DIAGNOSTIC_DRIVER
                                  ? _KelOsSpecReleaseAdapterInDriverlessMode(Adapter)
                                  : _KelOsSpecReleaseAdapterInJxMode(Adapter);
    KEL_FREE(Adapter->OsContext);
    Adapter->OsContext = nullptr;
    return status;
}

KEL_STATUS _KelOsSpecReleaseAdapterInDriverlessMode(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter->BaseDriverDescriptor <= 0) {
        return KEL_SUCCESS;
    }
    const KEL_STATUS status = _KelDisconnectFromBaseDriver(Adapter);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelOsSpecReleaseAdapterInDriverlessMode: Cannot disconnect from base driver\n");
    }
    return status;
}

KEL_STATUS _KelOsSpecReleaseAdapterInJxMode(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_OS_CONTEXT& context = *ContextOf(Adapter);
    const uint64_t kernelDevice = context.KernelDevice;
    KEL_STATUS result = KEL_SUCCESS;
    KEL_STATUS status = ReleaseDeviceResources(*Adapter, context);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecReleaseAdapterInJxMode: Cannot release memory regions, Status = %#x\n",
                      status);
        result = status;
    }
    if (context.InUse != 0) {
        uint8_t granted = 0;
        if (_KelJxMarkDeviceInUse(Adapter->Location, 0, &granted) != KEL_SUCCESS || granted == 0) {
            KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecReleaseAdapterInJxMode: Cannot mark device as not used\n");
        } else {
            context.InUse = 0;
        }
    }
    if ((Adapter->InitFlags & KEL_INIT_FLAG_EXCLUSIVE_STOP_BASE_DRIVER) != 0) {
        status = _KelStartBaseDriver(Adapter);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecReleaseAdapterInJxMode: Starting base driver failed! Status = %#x\n",
                          status);
            result = status;
        }
    }
    FreeKernelModeContext(context, kernelDevice);
    return result;
}

KEL_STATUS _KelOsSpecMarkAdapterFree(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_OS_CONTEXT* context = ContextOf(Adapter);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    context->InUse = 0;
    uint8_t granted = 0;
    const KEL_STATUS status = _KelJxMarkDeviceInUse(Adapter->Location, 0, &granted);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return granted != 0 ? KEL_SUCCESS : KEL_STATUS_ADAPTER_IN_USE;
}

KEL_OS_CONTEXT* _KelOsSpecGetAdapterOsContext(KEL_ADAPTER_STRUCTURE* Adapter, const char* Caller, int Line)
{
    const char* caller = Caller != nullptr ? Caller : "";
    if (!_KelIsAdapterMagicValid(Adapter, __FILE__, __LINE__)) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecGetAdapterOsContext: KelAdapter is not correct! Assertion failed in: %s:%d\n",
                      caller, Line);
        return nullptr;
    }
    if (Adapter->OsContext == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelOsSpecGetAdapterOsContext: DeviceContext is NULL! Assertion failed in: %s:%d\n", caller,
                      Line);
        return nullptr;
    }
    return ContextOf(Adapter);
}

namespace {

KEL_STATUS BringBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, bool Up)
{
    if (!_KelIsAdapterMagicValid(Adapter, __FILE__, __LINE__)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    char interfaceName[KEL_INTERFACE_NAME_SIZE] = {};
    const KEL_STATUS status = _KelOsSpecFindInterfaceName(Adapter->Location, interfaceName, sizeof(interfaceName));
    if (status != KEL_SUCCESS) {
        if (Up) {
            KelDebugPrint(KEL_DEBUG_OS, "_KelStartBaseDriver: Cannot find interface name!\n");
        }
        return status;
    }
    return Up ? _KelOsSpecUpBaseDriver(interfaceName) : _KelOsSpecDownBaseDriver(interfaceName);
}

}  // namespace

KEL_STATUS _KelStartBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter) { return BringBaseDriver(Adapter, true); }
KEL_STATUS _KelStopBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter) { return BringBaseDriver(Adapter, false); }

bool _KelIsBaseDriverStopped(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (!KelIsAdapterHandleValid(Adapter)) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelIsBaseDriverStopped: ERROR - adapter handle is not correct\n");
        return false;
    }
    char interfaceName[KEL_INTERFACE_NAME_SIZE] = {};
    KEL_STATUS status = _KelOsSpecFindInterfaceName(Adapter->Location, interfaceName, sizeof(interfaceName));
    if (status != KEL_SUCCESS) {
        const char* text = KelGetStatusDescription(status);
        KelDebugPrint(KEL_DEBUG_OS, "_KelIsBaseDriverStopped: Cannot find interface name, status = %s!\n",
                      text != nullptr ? text : "");
        return false;
    }
    char state[16] = {};
    status = _KelOsSpecGetInterfaceLinkState(interfaceName, state, sizeof(state));
    if (status != KEL_SUCCESS) {
        const char* text = KelGetStatusDescription(status);
        KelDebugPrint(KEL_DEBUG_OS, "_KelIsBaseDriverStopped: Cannot perform command, KelStatus = %s\n",
                      text != nullptr ? text : "");
        return false;
    }
    return strcmp(state, "Up") != 0;
}

KEL_STATUS KelGetBaseDriverVersion(KEL_ADAPTER_HANDLE Handle, char* Version, uint32_t Size)
{
    if (Version == nullptr || Size == 0) {
        return KEL_INVALID_PARAMETER;
    }
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(KEL_DEBUG_OS, "KelGetBaseDriverVersion: Adapter Handle is not valid\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->OsContext == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "KelGetBaseDriverVersion: OS context is NULL\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return KelGetBaseDriverVersionByLocation(&Handle->Location, Version, Size);
}

// ---- interrupts ----

namespace {

// The kernel-mode context of an adapter in diagnostic-driver mode, or 0.
uint64_t KernelModeContextOf(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (KelOsState.AccessMode != KEL_ACCESS_JX_DRIVER || !KelIsAdapterHandleValid(Adapter) ||
        Adapter->OsContext == nullptr) {
        return 0;
    }
    return ContextOf(Adapter)->KernelModeContext;
}

}  // namespace

uint32_t _KelOsSpecInitializeInterrupts(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint64_t kernelModeContext = KernelModeContextOf(Adapter);
    return kernelModeContext != 0 ? _KelJxInitializeInterrupts(kernelModeContext) : KEL_STATUS_NOT_SUPPORTED_IN_MODE;
}

uint32_t _KelOsSpecReleaseInterrupts(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint64_t kernelModeContext = KernelModeContextOf(Adapter);
    return kernelModeContext != 0 ? _KelJxReleaseInterrupts(kernelModeContext) : KEL_STATUS_NOT_SUPPORTED_IN_MODE;
}

bool _KelOsSpecIsInterruptReceived(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint64_t kernelModeContext = KernelModeContextOf(Adapter);
    if (kernelModeContext == 0) {
        return false;
    }
    KEL_KERNEL_MODE_CONTEXT record{};
    if (KelKtoUMemcpy(&record, reinterpret_cast<void*>(kernelModeContext), sizeof(record)) == nullptr) {
        return false;
    }
    return record.InterruptReceived != 0;
}

// ---- register access ----

namespace {

enum class RegisterCarrier { JxDriver, JxNotConnected, NativeDriver, LegacyDriver, BaseNotConnected, None };

RegisterCarrier CarrierOf(const KEL_ADAPTER_STRUCTURE& Adapter)
{
    switch (Adapter.RegisterAccessKind) {
    case KEL_REGISTER_ACCESS_DIAGNOSTIC_DRIVER:
        return _KelIsJxHandleSet() ? RegisterCarrier::JxDriver : RegisterCarrier::JxNotConnected;
    case KEL_REGISTER_ACCESS_BASE_DRIVER:
        if (Adapter.BaseDriverDescriptor <= 0) {
            return RegisterCarrier::BaseNotConnected;
        }
        return Adapter.Location.IsNative != 0 ? RegisterCarrier::NativeDriver : RegisterCarrier::LegacyDriver;
    default:
        return RegisterCarrier::None;
    }
}

// The carrier of a usable adapter, with the line for one that has none.
RegisterCarrier UsableCarrier(KEL_ADAPTER_HANDLE Adapter, const char* Caller)
{
    if (!_KelIsAdapterMagicValid(Adapter, __FILE__, __LINE__)) {
        return RegisterCarrier::None;
    }
    const RegisterCarrier carrier = CarrierOf(*Adapter);
    switch (carrier) {
    case RegisterCarrier::JxNotConnected:
        KelDebugPrint(KEL_DEBUG_OS, "%s: JX Driver is not connected!\n", Caller);
        break;
    case RegisterCarrier::BaseNotConnected:
        KelDebugPrint(KEL_DEBUG_OS, "%s: Base Driver is not connected!\n", Caller);
        break;
    case RegisterCarrier::None:
        KelDebugPrint(KEL_DEBUG_OS, "%s: Read/Write register is not possible without drivers in the system!\n",
                      Caller);
        break;
    default:
        break;
    }
    return carrier;
}

uint64_t KernelDeviceOf(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint64_t own = Adapter->OsContext != nullptr ? ContextOf(Adapter)->KernelDevice : 0;
    // A virtual function claims no device of its own: its windows are reached through the
    // parent that holds the device.
    if (own == 0 && Adapter->Location.IsVirtual != 0 && Adapter->ParentFunction != nullptr) {
        return KernelDeviceOf(Adapter->ParentFunction);
    }
    return own;
}

// The whole dword at Address through the base driver (the width only matters at the
// flash window's end).
uint32_t ReadThroughBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, RegisterCarrier Carrier, void* Address, uint32_t Width)
{
    return Carrier == RegisterCarrier::NativeDriver ? _KelOsSpecReadRegisterViaNativeBaseDriver(Adapter, Address)
                                                    : _KelOsSpecReadRegisterViaLegacyBaseDriver(Adapter, Address, Width);
}

uint8_t WriteThroughBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, RegisterCarrier Carrier, void* Address, uint32_t Value,
                               uint32_t Width)
{
    return Carrier == RegisterCarrier::NativeDriver
               ? static_cast<uint8_t>(_KelOsSpecWriteRegisterViaNativeBaseDriver(Adapter, Address, Value, Width))
               : _KelOsSpecWriteRegisterViaLegacyBaseDriver(Adapter, Address, Value, Width);
}

// A narrow write through the base driver: the register's other bytes are read first
// and written back as they were.
uint8_t WriteNarrowThroughBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, RegisterCarrier Carrier, void* Address,
                                     uint32_t Value, uint32_t Width)
{
    const uint32_t mask = Width == 1 ? 0xFFu : 0xFFFFu;
    const uint32_t current = ReadThroughBaseDriver(Adapter, Carrier, Address, Width);
    return WriteThroughBaseDriver(Adapter, Carrier, Address, (current & ~mask) | (Value & mask), Width);
}

}  // namespace

uint8_t KelReadRegister8Ex(KEL_ADAPTER_HANDLE Adapter, void* Address)
{
    const RegisterCarrier carrier = UsableCarrier(Adapter, __func__);
    if (carrier == RegisterCarrier::JxDriver) {
        return KelReadRegister8IoctlEx(KernelDeviceOf(Adapter), reinterpret_cast<uintptr_t>(Address));
    }
    if (carrier == RegisterCarrier::NativeDriver || carrier == RegisterCarrier::LegacyDriver) {
        return static_cast<uint8_t>(ReadThroughBaseDriver(Adapter, carrier, Address, 1));
    }
    return 0;
}

uint16_t KelReadRegister16Ex(KEL_ADAPTER_HANDLE Adapter, void* Address)
{
    const RegisterCarrier carrier = UsableCarrier(Adapter, __func__);
    if (carrier == RegisterCarrier::JxDriver) {
        return KelReadRegister16IoctlEx(KernelDeviceOf(Adapter), reinterpret_cast<uintptr_t>(Address));
    }
    if (carrier == RegisterCarrier::NativeDriver || carrier == RegisterCarrier::LegacyDriver) {
        return static_cast<uint16_t>(ReadThroughBaseDriver(Adapter, carrier, Address, 2));
    }
    return 0;
}

uint32_t KelReadRegister32Ex(KEL_ADAPTER_HANDLE Adapter, void* Address)
{
    const RegisterCarrier carrier = UsableCarrier(Adapter, __func__);
    if (carrier == RegisterCarrier::JxDriver) {
        return KelReadRegister32IoctlEx(KernelDeviceOf(Adapter), reinterpret_cast<uintptr_t>(Address));
    }
    if (carrier == RegisterCarrier::NativeDriver || carrier == RegisterCarrier::LegacyDriver) {
        return ReadThroughBaseDriver(Adapter, carrier, Address, 4);
    }
    return 0;
}

uint8_t KelWriteRegister8Ex(KEL_ADAPTER_HANDLE Adapter, void* Address, uint8_t Value)
{
    const RegisterCarrier carrier = UsableCarrier(Adapter, __func__);
    if (carrier == RegisterCarrier::JxDriver) {
        return KelWriteRegister8IoctlEx(KernelDeviceOf(Adapter), reinterpret_cast<uintptr_t>(Address), Value);
    }
    if (carrier == RegisterCarrier::NativeDriver || carrier == RegisterCarrier::LegacyDriver) {
        return WriteNarrowThroughBaseDriver(Adapter, carrier, Address, Value, 1);
    }
    return 0;
}

uint8_t KelWriteRegister16Ex(KEL_ADAPTER_HANDLE Adapter, void* Address, uint16_t Value)
{
    const RegisterCarrier carrier = UsableCarrier(Adapter, __func__);
    if (carrier == RegisterCarrier::JxDriver) {
        return KelWriteRegister16IoctlEx(KernelDeviceOf(Adapter), reinterpret_cast<uintptr_t>(Address), Value);
    }
    if (carrier == RegisterCarrier::NativeDriver || carrier == RegisterCarrier::LegacyDriver) {
        return WriteNarrowThroughBaseDriver(Adapter, carrier, Address, Value, 2);
    }
    return 0;
}

uint8_t KelWriteRegister32Ex(KEL_ADAPTER_HANDLE Adapter, void* Address, uint32_t Value)
{
    const RegisterCarrier carrier = UsableCarrier(Adapter, __func__);
    if (carrier == RegisterCarrier::JxDriver) {
        return KelWriteRegister32IoctlEx(KernelDeviceOf(Adapter), reinterpret_cast<uintptr_t>(Address), Value);
    }
    if (carrier == RegisterCarrier::NativeDriver || carrier == RegisterCarrier::LegacyDriver) {
        return WriteThroughBaseDriver(Adapter, carrier, Address, Value, 4);
    }
    return 0;
}

namespace {

constexpr const char* LinkOnlyLine = "%s: Function should not be used - it exist only to resolve linking errors!\n";

}  // namespace

uint8_t KelReadRegister8(void*)
{
    KelDebugPrint(KEL_DEBUG_OS, LinkOnlyLine, __func__);
    return 0;
}

uint16_t KelReadRegister16(void*)
{
    KelDebugPrint(KEL_DEBUG_OS, LinkOnlyLine, __func__);
    return 0;
}

uint32_t KelReadRegister32(void*)
{
    KelDebugPrint(KEL_DEBUG_OS, LinkOnlyLine, __func__);
    return 0;
}

uint8_t KelWriteRegister8(void*, uint8_t)
{
    KelDebugPrint(KEL_DEBUG_OS, LinkOnlyLine, __func__);
    return 0;
}

uint8_t KelWriteRegister16(void*, uint16_t)
{
    KelDebugPrint(KEL_DEBUG_OS, LinkOnlyLine, __func__);
    return 0;
}

uint8_t KelWriteRegister32(void*, uint32_t)
{
    KelDebugPrint(KEL_DEBUG_OS, LinkOnlyLine, __func__);
    return 0;
}

// ---- hooks with a fixed answer ----

// This OS never hands a device's PCI resources to one process alone.
KEL_STATUS KelOsSpecCheckExclusiveResources(const KEL_DEVICE*, uint8_t*) { return KEL_STATUS_NOT_SUPPORTED_IN_MODE; }

KEL_STATUS KelSetRuntimeD3(KEL_ADAPTER_HANDLE, uint8_t) { return KEL_STATUS_NOT_SUPPORTED_IN_MODE; }

void KelOsSpecPrepareAdapterMapping() {}

// ---- bus services ----

KEL_STATUS _KelOsSpecScanPciBus(KEL_DEVICE_LOCATION* Locations, uint32_t* Count)
{
    return KelScanPciBus(Locations, Count);
}

KEL_STATUS _KelOsSpecGetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device)
{
    return KelGetDeviceInformation(Location, Device);
}

KEL_STATUS _KelOsSpecReadPciDeviceOfKelDevice(const KEL_DEVICE* Device, uint32_t* Dwords)
{
    if (Device == nullptr || Dwords == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return KelReadPciDevice(Device->Location, Dwords, 16);
}
