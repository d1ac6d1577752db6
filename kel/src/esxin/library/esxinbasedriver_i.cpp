// The native-driver management channel of the ESXi OS layer: opening the six drivers'
// management interfaces, their device lists, PCI and driver-information requests, and
// each adapter's connection and register access (native interface or legacy device).
#include "kel/src/esxin/library/esxinbasedriver_i.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxindevice_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// Every driver declares the same four callbacks: the device handle goes in, the
// request record goes in and comes back.
constexpr vmk_MgmtCallbackInfo MakeCallback(uint32_t CallbackId, uint32_t RequestSize)
{
    return vmk_MgmtCallbackInfo{VMK_MGMT_CALLBACK_LOCATION_KERNEL,
                                CallbackId,
                                VMK_MGMT_MAX_CALLBACK_PARAMS,
                                {sizeof(uint64_t), RequestSize},
                                {VMK_MGMT_PARAM_DIRECTION_IN, VMK_MGMT_PARAM_DIRECTION_INOUT}};
}

constexpr std::array<vmk_MgmtCallbackInfo, 4> BaseDriverCallbacks = {
    MakeCallback(KEL_BASE_DRIVER_CALLBACK_REGISTER, KEL_BASE_DRIVER_REGISTER_REQUEST_SIZE),
    MakeCallback(KEL_BASE_DRIVER_CALLBACK_INFO, KEL_BASE_DRIVER_INFO_REQUEST_SIZE),
    MakeCallback(KEL_BASE_DRIVER_CALLBACK_DEVICES, KEL_BASE_DRIVER_DEVICE_LIST_REQUEST_SIZE),
    MakeCallback(KEL_BASE_DRIVER_CALLBACK_NVM, KEL_BASE_DRIVER_NVM_REQUEST_SIZE),
};

std::array<vmk_MgmtApiSignature, KEL_BASE_DRIVER_COUNT> MakeSignatures()
{
    std::array<vmk_MgmtApiSignature, KEL_BASE_DRIVER_COUNT> signatures{};
    for (uint32_t index = 0; index < KEL_BASE_DRIVER_COUNT; index++) {
        vmk_MgmtApiSignature& signature = signatures[index];
        signature.version = KEL_BASE_DRIVER_SIGNATURE_VERSION;
        std::strncpy(signature.name, KelBaseDriverNames[index].SignatureName, sizeof(signature.name) - 1);
        std::strncpy(signature.vendor, KEL_BASE_DRIVER_VENDOR, sizeof(signature.vendor) - 1);
        signature.numCallbacks = BaseDriverCallbacks.size();
        signature.callbacks = BaseDriverCallbacks.data();
    }
    return signatures;
}

const std::array<vmk_MgmtApiSignature, KEL_BASE_DRIVER_COUNT> BaseDriverSignatures = MakeSignatures();

std::array<KEL_BASE_DRIVER_INTERFACE, KEL_BASE_DRIVER_COUNT> BaseDriverInterfaces{};

bool IsOpen(const KEL_BASE_DRIVER_INTERFACE& Interface) { return Interface.Handle != 0; }

// One callback of an open interface. The request's status is preset so that a driver
// which leaves it untouched does not count as success; both the library's result and
// the driver's status must be 0.
template <typename Request>
bool InvokeCallback(const KEL_BASE_DRIVER_INTERFACE& Interface, uint32_t CallbackId, uint64_t DeviceHandle,
                    Request& Record, int* Result)
{
    Record.Status = KEL_BASE_DRIVER_STATUS_PRESET;
    *Result = VornGetPlatform()->MgmtUserCallbackInvoke(Interface.Handle, 0, CallbackId, &DeviceHandle, &Record);
    return *Result == 0 && Record.Status == 0;
}

bool SameFunction(const KEL_BASE_DRIVER_DEVICE& Device, const KEL_DEVICE_LOCATION& Location)
{
    return Device.Bus == Location.Bus && Device.DeviceFunction == Location.DeviceFunction;
}

// Device handle and open interface of a location, for the PCI requests.
KEL_STATUS FindDeviceForRequest(const KEL_DEVICE_LOCATION& Location, KEL_BASE_DRIVER_INTERFACE** Interface,
                                uint64_t* DeviceHandle)
{
    *Interface = nullptr;
    KEL_STATUS status = _KelOsSpecFindNativeBaseDriverDeviceHandle(Location, Interface, DeviceHandle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "Base driver handle not found\n");
        return status;
    }
    if (*Interface == nullptr || !IsOpen(**Interface)) {
        return KEL_STATUS_INVALID_PCI_SLOT;
    }
    return KEL_SUCCESS;
}

// The configuration image answered by callback 17 type 1.
KEL_STATUS ReadPciImage(const KEL_DEVICE_LOCATION& Location, const char* Caller, KEL_BASE_DRIVER_INFO_REQUEST* Request)
{
    KEL_BASE_DRIVER_INTERFACE* interface = nullptr;
    uint64_t deviceHandle = 0;
    KEL_STATUS status = FindDeviceForRequest(Location, &interface, &deviceHandle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Request = KEL_BASE_DRIVER_INFO_REQUEST{};
    Request->Type = KEL_BASE_DRIVER_INFO_PCI_CONFIG;
    int result = 0;
    if (!InvokeCallback(*interface, KEL_BASE_DRIVER_CALLBACK_INFO, deviceHandle, *Request, &result)) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Invoke command failed, Result = %d, status = %d\n", Caller, result,
                      Request->Status);
        return KEL_STATUS_IOCTL_FAILED;
    }
    return KEL_SUCCESS;
}

}  // namespace

namespace {
KEL_STATUS BaseDriverLastError = KEL_SUCCESS;  // last register-access failure
}  // namespace

void _KelResetBaseDriverInterfaces()
{
    BaseDriverInterfaces = {};
    BaseDriverLastError = KEL_SUCCESS;
}

KEL_BASE_DRIVER_INTERFACE* _KelGetBaseDriverInterface(uint32_t Index)
{
    return Index < KEL_BASE_DRIVER_COUNT ? &BaseDriverInterfaces[Index] : nullptr;
}

KEL_BASE_DRIVER_INTERFACE* _KelFindBaseDriverInterfaceByName(const char* Name)
{
    if (Name == nullptr || Name[0] == '\0') {
        return nullptr;
    }
    for (KEL_BASE_DRIVER_INTERFACE& interface : BaseDriverInterfaces) {
        if (std::strncmp(interface.Name, Name, sizeof(interface.Name)) == 0) {
            return &interface;
        }
    }
    return nullptr;
}

KEL_STATUS _KelOsSpecOpenBaseDriverInterfaces()
{
    bool anyOpened = false;
    for (uint32_t index = 0; index < KEL_BASE_DRIVER_COUNT; index++) {
        KEL_BASE_DRIVER_INTERFACE& interface = BaseDriverInterfaces[index];
        if (interface.Name[0] != '\0') {
            continue;
        }
        const char* driverName = KelBaseDriverNames[index].DriverName;
        interface.Cookie = 0;
        int result = VornGetPlatform()->MgmtUserInit(&BaseDriverSignatures[index], interface.Cookie,
                                                     &interface.Handle);
        if (result != 0) {
            interface.Handle = 0;
            KelDebugPrint(KEL_DEBUG_OS,
                          "_KelOsSpecOpenBaseDriverInterfaces: Interface '%s' initialization failure "
                          "(Result = %d/ errno = %d)\n",
                          driverName, result, errno);
            continue;
        }
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecOpenBaseDriverInterfaces: Interface '%s' correctly initialized\n",
                      driverName);
        interface.Signature = &BaseDriverSignatures[index];
        std::strncpy(interface.Name, driverName, sizeof(interface.Name) - 1);
        anyOpened = true;
    }
    return anyOpened ? KEL_SUCCESS : KEL_STATUS_BASE_DRIVER_NOT_FOUND;
}

KEL_STATUS _KelOsSpecCloseBaseDriverInterfaces()
{
    KEL_STATUS status = KEL_SUCCESS;
    for (KEL_BASE_DRIVER_INTERFACE& interface : BaseDriverInterfaces) {
        if (!IsOpen(interface)) {
            continue;
        }
        int result = VornGetPlatform()->MgmtUserDestroy(interface.Handle);
        if (result != 0) {
            KelDebugPrint(KEL_DEBUG_OS,
                          "_KelOsSpecCloseBaseDriverInterfaces: Error during closing base driver interface "
                          "named %s (Result = %d, errno = %d)\n",
                          interface.Name, result, errno);
            status = KEL_STATUS_BASE_DRIVER_CANNOT_UNLOAD;
            continue;
        }
        // A destroyed handle must never be used again.
        interface = KEL_BASE_DRIVER_INTERFACE{};
    }
    return status;
}

KEL_STATUS _KelOsSpecReadDeviceLocationsFromBaseDrivers(KEL_DEVICE_LOCATION* Locations, uint16_t* Count)
{
    if (Count == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecReadDeviceLocationsFromBaseDrivers: Count is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t capacity = Locations != nullptr ? *Count : 0;
    uint32_t total = 0;
    bool anyAnswered = false;

    for (uint32_t index = 0; index < KEL_BASE_DRIVER_COUNT; index++) {
        KEL_BASE_DRIVER_INTERFACE& interface = BaseDriverInterfaces[index];
        if (!IsOpen(interface)) {
            KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecReadDeviceLocationsFromBaseDrivers: Base driver %d (%s) is not opened\n",
                          static_cast<int>(index), KelBaseDriverNames[index].DriverName);
            continue;
        }
        KEL_BASE_DRIVER_DEVICE_LIST_REQUEST request{};
        int result = 0;
        if (!InvokeCallback(interface, KEL_BASE_DRIVER_CALLBACK_DEVICES, 0, request, &result)) {
            KelDebugPrint(KEL_DEBUG_OS,
                          "_KelOsSpecReadDeviceLocationsFromBaseDrivers: invoke method failed, Result = %d, status = %d\n",
                          result, request.Status);
            continue;
        }
        anyAnswered = true;
        total += request.Count;
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecReadDeviceLocationsFromBaseDrivers: Found %d devices \n", request.Count);
        for (uint32_t record = 0; record < request.Count; record++) {
            const KEL_BASE_DRIVER_DEVICE& device = request.Devices[record];
            KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecReadDeviceLocationsFromBaseDrivers: Found device %d/%d/%d\n",
                          device.Bus, device.DeviceFunction & 0x1F, device.DeviceFunction >> 5);
            const uint32_t slot = total - request.Count + record;
            if (slot < capacity) {
                KEL_DEVICE_LOCATION location{};
                location.Bus = device.Bus;
                location.DeviceFunction = device.DeviceFunction;
                location.BaseDriverID = index;
                location.IsNative = 1;
                Locations[slot] = location;
            }
        }
        interface.DeviceCount = request.Count;
        std::memcpy(interface.Devices, request.Devices, sizeof(interface.Devices));
    }

    *Count = static_cast<uint16_t>(total);
    if (Locations != nullptr && total > capacity) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecReadDeviceLocationsFromBaseDrivers: Array is too small %d > %d\n",
                      static_cast<int>(total), static_cast<int>(capacity));
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    return anyAnswered ? KEL_SUCCESS : KEL_STATUS_CANNOT_READ_DEVICE_LIST;
}

KEL_STATUS _KelOsSpecFindNativeBaseDriverDeviceHandle(KEL_DEVICE_LOCATION Location,
                                                       KEL_BASE_DRIVER_INTERFACE** Interface,
                                                       uint64_t* DeviceHandle)
{
    if (DeviceHandle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_BASE_DRIVER_INTERFACE* found = nullptr;
    uint64_t foundHandle = 0;
    for (uint32_t index = 0; index < KEL_BASE_DRIVER_COUNT; index++) {
        KEL_BASE_DRIVER_INTERFACE& interface = BaseDriverInterfaces[index];
        if (!IsOpen(interface)) {
            KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "%s: Base driver %d (%s) is not opened - skipping\n", __func__,
                          static_cast<int>(index), KelBaseDriverNames[index].DriverName);
            continue;
        }
        for (uint32_t record = 0; record < interface.DeviceCount; record++) {
            if (SameFunction(interface.Devices[record], Location)) {
                found = &interface;
                foundHandle = interface.Devices[record].DeviceHandle;
            }
        }
    }
    if (found == nullptr) {
        KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "%s: Base driver (ID: %d) handle not found, status: 0x%X\n", __func__,
                      static_cast<int>(Location.BaseDriverID), KEL_STATUS_BASE_DRIVER_NOT_FOUND);
        return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
    }
    *DeviceHandle = foundHandle;
    if (Interface != nullptr) {
        *Interface = found;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecReadPciDeviceFromBaseDriver(KEL_DEVICE_LOCATION Location, uint32_t* Dwords, uint32_t DwordCount)
{
    if (Dwords == nullptr || DwordCount > KEL_BASE_DRIVER_PCI_CONFIG_DWORDS) {
        KelDebugPrint(KEL_DEBUG_OS, "Incorrect params in _KelOsSpecReadPciDeviceFromBaseDriver function\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_BASE_DRIVER_INFO_REQUEST request{};
    KEL_STATUS status = ReadPciImage(Location, "_KelOsSpecReadPciDeviceFromBaseDriver", &request);
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::memcpy(Dwords, request.PciConfig, DwordCount * sizeof(uint32_t));
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecReadPciConfigFromNativeBaseDriver(KEL_DEVICE_LOCATION Location, uint32_t Offset,
                                                       uint32_t DwordCount, uint32_t* Dwords)
{
    if (Dwords == nullptr || Offset % 4 != 0 || Offset >= KEL_BASE_DRIVER_PCI_CONFIG_DWORDS * 4 ||
        DwordCount > KEL_BASE_DRIVER_PCI_CONFIG_DWORDS - Offset / 4) {
        KelDebugPrint(KEL_DEBUG_OS, "Incorrect params in _KelOsSpecReadPciConfigFromNativeBaseDriver function\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_BASE_DRIVER_INFO_REQUEST request{};
    KEL_STATUS status = ReadPciImage(Location, "_KelOsSpecReadPciConfigFromNativeBaseDriver", &request);
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::memcpy(Dwords, &request.PciConfig[Offset / 4], DwordCount * sizeof(uint32_t));
    KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecReadPciConfigFromNativeBaseDriver: status = Success\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecReadPciDataFromNativeBaseDriver(KEL_DEVICE_LOCATION Location, uint16_t Offset,
                                                     uint32_t DwordCount, uint32_t* Dwords)
{
    if (Dwords == nullptr || DwordCount > KEL_BASE_DRIVER_PCI_DATA_MAX_DWORDS) {
        KelDebugPrint(KEL_DEBUG_OS, "Incorrect params in _KelOsSpecReadPciDataFromNativeBaseDriver function\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_BASE_DRIVER_INTERFACE* interface = nullptr;
    uint64_t deviceHandle = 0;
    KEL_STATUS status = FindDeviceForRequest(Location, &interface, &deviceHandle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_BASE_DRIVER_REGISTER_REQUEST request{};
    request.Type = KEL_BASE_DRIVER_REQUEST_PCI_DATA;
    request.PciData.Offset = Offset;
    request.PciData.DwordCount = static_cast<uint8_t>(DwordCount);
    int result = 0;
    if (!InvokeCallback(*interface, KEL_BASE_DRIVER_CALLBACK_REGISTER, deviceHandle, request, &result)) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelOsSpecReadPciDataFromNativeBaseDriver: Invoke command failed, Result = %d, status = %d\n",
                      result, request.Status);
        return KEL_STATUS_IOCTL_FAILED;
    }
    // The dwords are packed from an odd offset: copy bytes, not dwords.
    std::memcpy(Dwords, request.PciData.Data, DwordCount * sizeof(uint32_t));
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecInvokeBaseDriverInfoMethod(KEL_BASE_DRIVER_INTERFACE* Interface, char* Text, uint32_t Capacity)
{
    if (Interface == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Base driver interface is NULL!\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    if (Text == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Version is NULL!\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    if (Capacity == 0) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: VersionLength is 0!\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    if (!IsOpen(*Interface)) {
        return KEL_STATUS_BASE_DRIVER_NOT_CONNECTED;
    }
    KEL_BASE_DRIVER_INFO_REQUEST request{};
    request.Type = KEL_BASE_DRIVER_INFO_DRIVER;
    int result = 0;
    if (!InvokeCallback(*Interface, KEL_BASE_DRIVER_CALLBACK_INFO, 0, request, &result)) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: DRV_INFO function invoke failed! Result = 0x%X\n", __func__,
                      static_cast<unsigned>(result));
        return KEL_STATUS_IOCTL_FAILED;
    }
    // The driver's text need not be terminated: it ends at the record's status field.
    const size_t length = strnlen(request.Driver.Version, sizeof(request.Driver.Version));
    if (length == 0) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Version length received from BD is 0!\n", __func__);
        return KEL_STATUS_IOCTL_FAILED;
    }
    if (length >= Capacity) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Version length from base driver is too big! (%d > %d)\n", __func__,
                      static_cast<int>(length), static_cast<int>(Capacity));
        std::memcpy(Text, request.Driver.Version, Capacity - 1);
        Text[Capacity - 1] = '\0';
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    std::memcpy(Text, request.Driver.Version, length);
    Text[length] = '\0';
    return KEL_SUCCESS;
}

// ---- per-adapter connection ----

namespace {

bool IsAdapterValid(KEL_ADAPTER_STRUCTURE* Adapter, int Line)
{
    return _KelIsAdapterMagicValid(Adapter, __FILE__, Line);
}

// "bus/device/function" of the adapter, as every line of this channel prints it.
struct PrintedLocation {
    int Bus;
    int Device;
    int Function;
};
PrintedLocation LocationOf(const KEL_ADAPTER_STRUCTURE& Adapter)
{
    return {Adapter.Location.Bus, KelLocationDevice(Adapter.Location), KelLocationFunction(Adapter.Location)};
}

}  // namespace

KEL_STATUS _KelOsSpecConnectToNativeBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (!IsAdapterValid(Adapter, __LINE__) || Adapter->OsContext == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    auto* context = static_cast<KEL_OS_CONTEXT*>(Adapter->OsContext);
    if (context->BaseDriverInterface != nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelConnectToBaseDriver: Base driver already connected!\n");
        return KEL_SUCCESS;
    }
    char driverName[KEL_BASE_DRIVER_NAME_SIZE] = {};
    KEL_STATUS status = _KelOsSpecFindBaseDriverName(Adapter->Location, driverName, sizeof(driverName));
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_BASE_DRIVER_INTERFACE* interface = _KelFindBaseDriverInterfaceByName(driverName);
    if (interface == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelConnectToBaseDriver: Cannot find base driver interface for base driver named %s\n",
                      driverName);
        return KEL_STATUS_BASE_DRIVER_NOT_FOUND;
    }
    if (!IsOpen(*interface)) {
        return KEL_STATUS_BASE_DRIVER_NOT_CONNECTED;
    }
    uint64_t deviceHandle = 0;
    status = _KelOsSpecFindNativeBaseDriverDeviceHandle(Adapter->Location, nullptr, &deviceHandle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "Base driver handle not found\n");
        return status;
    }
    // Stored together, so a failed look-up leaves the adapter as unconnected as it was.
    context->BaseDriverInterface = interface;
    context->DeviceHandle = deviceHandle;
    Adapter->BaseDriverDescriptor = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecConnectToLegacyBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (!IsAdapterValid(Adapter, __LINE__)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Adapter->BaseDriverDescriptor > 0) {
        return KEL_SUCCESS;  // already open: a second open would lose the first descriptor
    }
    char interfaceName[KEL_INTERFACE_NAME_SIZE] = {};
    KEL_STATUS status = _KelOsSpecFindInterfaceName(Adapter->Location, interfaceName, sizeof(interfaceName));
    if (status != KEL_SUCCESS) {
        return status;
    }
    // Only "vmnic" and digits may become part of the device path.
    if (!_KelIsValidInterfaceName(interfaceName)) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Refusing interface name that is not vmnic<number>\n", __func__);
        return KEL_STATUS_INTERFACE_NAME_NOT_FOUND;
    }
    char path[64];
    std::snprintf(path, sizeof(path), "%s/%s", KEL_LEGACY_DRIVER_DIRECTORY, interfaceName);
    const int descriptor = VornGetPlatform()->OpenCharDevice(path, O_RDWR);
    if (descriptor <= 0) {
        if (descriptor == 0) {
            VornGetPlatform()->CloseCharDevice(descriptor);  // 0 is "not connected": cannot be kept
        }
        KelDebugPrint(KEL_DEBUG_OS, "Cannot open driver at the path: '%s'\n", path);
        return KEL_STATUS_BASE_DRIVER_NOT_CONNECTED;
    }
    Adapter->BaseDriverDescriptor = descriptor;
    return KEL_SUCCESS;
}

KEL_STATUS _KelConnectToBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (!IsAdapterValid(Adapter, __LINE__)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return Adapter->Location.IsNative != 0 ? _KelOsSpecConnectToNativeBaseDriver(Adapter)
                                           : _KelOsSpecConnectToLegacyBaseDriver(Adapter);
}

KEL_STATUS _KelOsSpecDisconnectFromNativeBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (!IsAdapterValid(Adapter, __LINE__)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (auto* context = static_cast<KEL_OS_CONTEXT*>(Adapter->OsContext); context != nullptr) {
        context->BaseDriverInterface = nullptr;
        context->DeviceHandle = 0;
    }
    Adapter->BaseDriverDescriptor = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecDisconnectFromLegacyBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (!IsAdapterValid(Adapter, __LINE__)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Adapter->BaseDriverDescriptor <= 0) {
        KelDebugPrint(KEL_DEBUG_OS, "Base driver not connected - skipping disconnecting...\n");
        return KEL_SUCCESS;
    }
    const int result = VornGetPlatform()->CloseCharDevice(Adapter->BaseDriverDescriptor);
    if (result != 0) {
        return KEL_STATUS_BASE_DRIVER_NOT_CONNECTED;
    }
    Adapter->BaseDriverDescriptor = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelDisconnectFromBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (!IsAdapterValid(Adapter, __LINE__)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return Adapter->Location.IsNative != 0 ? _KelOsSpecDisconnectFromNativeBaseDriver(Adapter)
                                           : _KelOsSpecDisconnectFromLegacyBaseDriver(Adapter);
}

// ---- register access ----

namespace {

constexpr uint32_t RegisterBytes = sizeof(uint32_t);

uint64_t ByteMask(uint32_t Bytes) { return Bytes >= RegisterBytes ? 0xFFFFFFFFull : (1ull << (8 * Bytes)) - 1; }

// Where one access goes. An access whose dword would run past the end of the mapped
// flash window is moved onto the window's last dword; Shift is then the byte position
// of the address in that dword and Bytes the bytes meant that still lie in the window.
struct RegisterAccessPlan {
    uint64_t Address;
    uint32_t Shift;
    uint32_t Bytes;
    bool Partial;
};

RegisterAccessPlan PlanRegisterAccess(const KEL_ADAPTER_STRUCTURE& Adapter, uint64_t Address, uint32_t Width)
{
    RegisterAccessPlan plan{Address, 0, Width, false};
    const uint64_t start = reinterpret_cast<uintptr_t>(Adapter.FlashInfo.MappedAddress);
    const uint64_t size = Adapter.FlashInfo.FlashSize;
    // Only an address inside the window is moved; one past its end is no flash address.
    if (start == 0 || size < RegisterBytes || Address < start || Address - start >= size) {
        return plan;
    }
    const uint64_t end = start + size;
    if (end - Address >= RegisterBytes) {
        return plan;
    }
    plan.Address = end - RegisterBytes;
    plan.Shift = static_cast<uint32_t>(Address - plan.Address);
    plan.Bytes = std::min<uint32_t>(Width, static_cast<uint32_t>(end - Address));
    plan.Partial = true;
    return plan;
}

// The BAR-0 offset the driver is sent. Every address, flash-window addresses included,
// is counted from the register window, so one whose dword lies outside it is refused.
bool Bar0Offset(const KEL_ADAPTER_STRUCTURE& Adapter, uint64_t Address, uint32_t* Offset)
{
    const uint64_t base = reinterpret_cast<uintptr_t>(Adapter.RegisterWindow);
    const uint64_t size = Adapter.RegisterWindowSize;
    if (base == 0 || Address < base || Address - base >= size || size - (Address - base) < RegisterBytes) {
        return false;
    }
    *Offset = static_cast<uint32_t>(Address - base);
    return true;
}

void PrintOutsideBar0(const char* Caller, const KEL_ADAPTER_STRUCTURE& Adapter, uint64_t Address)
{
    const PrintedLocation location = LocationOf(Adapter);
    KelDebugPrint(KEL_DEBUG_OS, "%s: Address %p lies outside BAR 0 of the adapter %d/%d/%d\n", Caller,
                  reinterpret_cast<void*>(Address), location.Bus, location.Device, location.Function);
}

bool IsWidthValid(uint32_t Width) { return Width == 1 || Width == 2 || Width == 4; }

// The value to write into the dword Current so that only the bytes meant change.
uint32_t MergeIntoDword(uint32_t Current, uint32_t Value, const RegisterAccessPlan& Plan)
{
    const uint64_t mask = ByteMask(Plan.Bytes) << (8 * Plan.Shift);
    const uint64_t shifted = static_cast<uint64_t>(Value) << (8 * Plan.Shift);
    return static_cast<uint32_t>((Current & ~mask) | (shifted & mask));
}

uint32_t ExtractFromDword(uint32_t Dword, const RegisterAccessPlan& Plan)
{
    return static_cast<uint32_t>((static_cast<uint64_t>(Dword) >> (8 * Plan.Shift)) & ByteMask(Plan.Bytes));
}

// A native adapter that can be sent requests: valid, with an OS context and an interface.
KEL_OS_CONTEXT* NativeContextOf(KEL_ADAPTER_STRUCTURE* Adapter, void* Address, const char* Caller)
{
    if (!IsAdapterValid(Adapter, __LINE__)) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: KelAdapter structure is not valid!\n", Caller);
        return nullptr;
    }
    if (Address == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Physical address is NULL!\n", Caller);
        return nullptr;
    }
    auto* context = static_cast<KEL_OS_CONTEXT*>(Adapter->OsContext);
    if (context == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: KelAdapter OsContext is NULL!\n", Caller);
        return nullptr;
    }
    if (context->BaseDriverInterface == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: base driver interface not set!\n", Caller);
        return nullptr;
    }
    return context;
}

// One callback-16 register request.
bool InvokeNativeRegister(const KEL_OS_CONTEXT& Context, uint32_t Operation, uint32_t Offset, uint32_t* Value,
                          int* Result, int32_t* Status)
{
    KEL_BASE_DRIVER_REGISTER_REQUEST request{};
    request.Type = KEL_BASE_DRIVER_REQUEST_REGISTER;
    request.Register.Operation = Operation;
    request.Register.Offset = Offset;
    request.Register.Value = *Value;
    const bool done = InvokeCallback(*Context.BaseDriverInterface, KEL_BASE_DRIVER_CALLBACK_REGISTER,
                                     Context.DeviceHandle, request, Result);
    *Status = request.Status;
    if (done && Operation == KEL_BASE_DRIVER_OPERATION_READ) {
        *Value = request.Register.Value;
    }
    return done;
}

bool ReadNativeDword(KEL_ADAPTER_STRUCTURE& Adapter, const KEL_OS_CONTEXT& Context, uint64_t Address,
                     const char* Caller, uint32_t* Value)
{
    uint32_t offset = 0;
    if (!Bar0Offset(Adapter, Address, &offset)) {
        PrintOutsideBar0(Caller, Adapter, Address);
        BaseDriverLastError = KEL_STATUS_CANNOT_ACCESS_REGISTERS;
        return false;
    }
    int result = 0;
    int32_t status = 0;
    *Value = 0;
    if (!InvokeNativeRegister(Context, KEL_BASE_DRIVER_OPERATION_READ, offset, Value, &result, &status)) {
        const PrintedLocation location = LocationOf(Adapter);
        BaseDriverLastError = KEL_STATUS_CANNOT_ACCESS_REGISTERS;
        KelDebugPrint(KEL_DEBUG_OS,
                      "%s: Cannot read from %p address from the adapter %d/%d/%d. VMK Result = %d, Req Status = %d\n",
                      Caller, reinterpret_cast<void*>(Address), location.Bus, location.Device, location.Function,
                      result, status);
        *Value = 0;
        return false;
    }
    return true;
}

// The legacy request on the adapter's descriptor; a failed ioctl leaves the value alone.
bool LegacyIoctl(const KEL_ADAPTER_STRUCTURE& Adapter, uint32_t Operation, uint32_t Offset, uint32_t* Value)
{
    KEL_LEGACY_REGISTER_REQUEST request{Operation, Offset, *Value};
    KEL_LEGACY_INTERFACE_REQUEST record{};
    record.Data = &request;
    if (VornGetPlatform()->IoctlCharDevice(Adapter.BaseDriverDescriptor, KEL_LEGACY_REGISTER_IOCTL, &record) < 0) {
        KelDebugPrint(KEL_DEBUG_OS, "Ioctl failed, errno = %d\n", errno);
        return false;
    }
    *Value = request.Value;
    return true;
}

}  // namespace

KEL_STATUS _KelGetBaseDriverLastError() { return BaseDriverLastError; }

uint32_t _KelOsSpecReadRegisterViaNativeBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, void* Address)
{
    KEL_OS_CONTEXT* context = NativeContextOf(Adapter, Address, __func__);
    if (context == nullptr) {
        return 0;
    }
    const RegisterAccessPlan plan =
        PlanRegisterAccess(*Adapter, reinterpret_cast<uintptr_t>(Address), RegisterBytes);
    uint32_t dword = 0;
    if (!ReadNativeDword(*Adapter, *context, plan.Address, __func__, &dword)) {
        return 0;
    }
    return plan.Partial ? ExtractFromDword(dword, plan) : dword;
}

bool _KelOsSpecWriteRegisterViaNativeBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, void* Address, uint32_t Value,
                                                uint32_t Width)
{
    constexpr const char* caller = "_KelOsSpecWriteRegisterViaBaseDriver";
    KEL_OS_CONTEXT* context = NativeContextOf(Adapter, Address, caller);
    if (context == nullptr) {
        return false;
    }
    if (!IsWidthValid(Width)) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Width %u is not 1, 2 or 4 bytes\n", caller, Width);
        return false;
    }
    const RegisterAccessPlan plan = PlanRegisterAccess(*Adapter, reinterpret_cast<uintptr_t>(Address), Width);
    const PrintedLocation location = LocationOf(*Adapter);
    uint32_t offset = 0;
    if (!Bar0Offset(*Adapter, plan.Address, &offset)) {
        PrintOutsideBar0(caller, *Adapter, plan.Address);
        return false;
    }
    uint32_t dword = Value;
    if (plan.Partial) {
        uint32_t current = 0;
        if (!ReadNativeDword(*Adapter, *context, plan.Address, caller, &current)) {
            return false;
        }
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelOsSpecWriteRegisterViaBaseDriver: Reading last DWORD (Value = 0x%X) to write not aligned "
                      "bytes to the adapter %d/%d/%d\n",
                      current, location.Bus, location.Device, location.Function);
        dword = MergeIntoDword(current, Value, plan);
    }
    int result = 0;
    int32_t status = 0;
    if (!InvokeNativeRegister(*context, KEL_BASE_DRIVER_OPERATION_WRITE, offset, &dword, &result, &status)) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelOsSpecWriteRegisterViaBaseDriver: Cannot write %p address with value 0x%X to the adapter "
                      "%d/%d/%d. VMK Result = %d Req status = %d\n",
                      Address, Value, location.Bus, location.Device, location.Function, result, status);
        return false;
    }
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION,
                  "_KelOsSpecWriteRegisterViaBaseDriver: Write %p address with value 0x%X to the adapter %d/%d/%d "
                  "success\n",
                  Address, Value, location.Bus, location.Device, location.Function);
    return true;
}

bool _KelOsSpecAccessRegisterViaLegacyBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, void* Address, uint32_t Operation,
                                                 uint32_t* Value, uint32_t Width)
{
    if (!IsAdapterValid(Adapter, __LINE__) || Address == nullptr || Value == nullptr ||
        (Operation != KEL_BASE_DRIVER_OPERATION_READ && Operation != KEL_BASE_DRIVER_OPERATION_WRITE) ||
        !IsWidthValid(Width)) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Invalid parameter\n", __func__);
        return false;
    }
    const PrintedLocation location = LocationOf(*Adapter);
    if (Adapter->Location.IsNative != 0) {
        KelDebugPrint(KEL_DEBUG_OS, "The given adapter (%d/%d/%d) is connected to the native base driver!\n",
                      location.Bus, location.Device, location.Function);
        return false;
    }
    if (Adapter->BaseDriverDescriptor <= 0) {
        KelDebugPrint(KEL_DEBUG_OS, "The given adapter (%d/%d/%d) is not connected to the base driver\n",
                      location.Bus, location.Device, location.Function);
        return false;
    }
    const RegisterAccessPlan plan = PlanRegisterAccess(*Adapter, reinterpret_cast<uintptr_t>(Address), Width);
    uint32_t offset = 0;
    if (!Bar0Offset(*Adapter, plan.Address, &offset)) {
        PrintOutsideBar0(__func__, *Adapter, plan.Address);
        return false;
    }
    if (Operation == KEL_BASE_DRIVER_OPERATION_READ) {
        uint32_t dword = 0;
        if (!LegacyIoctl(*Adapter, KEL_BASE_DRIVER_OPERATION_READ, offset, &dword)) {
            return false;
        }
        *Value = plan.Partial ? ExtractFromDword(dword, plan) : dword;
        return true;
    }
    uint32_t dword = *Value;
    if (plan.Partial) {
        uint32_t current = 0;
        if (!LegacyIoctl(*Adapter, KEL_BASE_DRIVER_OPERATION_READ, offset, &current)) {
            return false;
        }
        dword = MergeIntoDword(current, *Value, plan);
    }
    return LegacyIoctl(*Adapter, KEL_BASE_DRIVER_OPERATION_WRITE, offset, &dword);
}

uint32_t _KelOsSpecReadRegisterViaLegacyBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, void* Address, uint32_t Width)
{
    uint32_t value = 0;
    return _KelOsSpecAccessRegisterViaLegacyBaseDriver(Adapter, Address, KEL_BASE_DRIVER_OPERATION_READ, &value, Width)
               ? value
               : 0;
}

uint8_t _KelOsSpecWriteRegisterViaLegacyBaseDriver(KEL_ADAPTER_STRUCTURE* Adapter, void* Address, uint32_t Value,
                                                   uint32_t Width)
{
    return _KelOsSpecAccessRegisterViaLegacyBaseDriver(Adapter, Address, KEL_BASE_DRIVER_OPERATION_WRITE, &Value,
                                                       Width)
               ? 1
               : 0;
}
