// The native-driver management channel of the ESXi OS layer: opening the six drivers'
// management interfaces, their device lists, and PCI and driver-information requests.
#include "kel/src/esxin/library/esxinbasedriver_i.h"

#include <array>
#include <cerrno>
#include <cstring>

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

void _KelResetBaseDriverInterfaces() { BaseDriverInterfaces = {}; }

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
