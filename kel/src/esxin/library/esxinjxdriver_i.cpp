// The diagnostic-driver (Jx) channel of the ESXi OS layer: loading, checking and
// connecting the kernel module through host commands and its management interface,
// the request wrappers the rest of the layer calls, and process-level memory mapping.
#include "kel/src/esxin/library/esxinjxdriver_i.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/strings.h"
#include "platform/platform.h"

static_assert(sizeof(vmk_MgmtUserHandle) == sizeof(KelOsState.JxHandle));

namespace {

constexpr const char* LOADED_COMMAND = "vmkload_mod -l | grep ojxesxin64e";
constexpr const char* ESXCLI_LOADED_COMMAND = "esxcli software vib list | grep ojxesxin64e";
constexpr const char* LOAD_COMMAND = "vmkload_mod /var/log/vmware/ojxesxin64e.ko";
constexpr const char* UNLOAD_COMMAND = "vmkload_mod -u ojxesxin64e";
constexpr const char* FOLLOW_LOG_COMMAND = "tail -f /var/log/vmkernel.log | grep Kel";
constexpr const char* CHECK_ESXCLI_VARIABLE = "JX_CHECK_ESXCLI";
constexpr const char* CONNECTION = "KelInitializeJxDriverConnection";

// Four callbacks, each with the one request record passed in and out.
constexpr vmk_MgmtCallbackInfo MakeCallback(uint32_t CallbackId)
{
    return vmk_MgmtCallbackInfo{VMK_MGMT_CALLBACK_LOCATION_KERNEL,
                                CallbackId,
                                1,
                                {KEL_JX_REQUEST_SIZE, 0},
                                {VMK_MGMT_PARAM_DIRECTION_INOUT, 0}};
}

constexpr std::array<vmk_MgmtCallbackInfo, 4> JxCallbacks = {
    MakeCallback(KEL_JX_CALLBACK_OS),
    MakeCallback(KEL_JX_CALLBACK_PCI),
    MakeCallback(KEL_JX_CALLBACK_KERNEL_DEVICE),
    MakeCallback(KEL_JX_CALLBACK_DEVICE),
};

vmk_MgmtApiSignature MakeSignature()
{
    vmk_MgmtApiSignature signature{};
    signature.version = KEL_JX_SIGNATURE_VERSION;
    std::strncpy(signature.name, KEL_JX_SIGNATURE_NAME, sizeof(signature.name) - 1);
    std::strncpy(signature.vendor, KEL_JX_VENDOR, sizeof(signature.vendor) - 1);
    signature.numCallbacks = JxCallbacks.size();
    signature.callbacks = JxCallbacks.data();
    return signature;
}

const vmk_MgmtApiSignature JxSignature = MakeSignature();

const char* StatusText(KEL_STATUS Status)
{
    const char* text = KelGetStatusDescription(Status);
    return text != nullptr ? text : "";
}

// A request for one function of the table, in a record that is zero in every byte the
// request does not fill: the whole record goes to the kernel. Clearing 4 KB for each request
// would cost more than the request itself on the busy paths (a descriptor copy is a request
// of 24 payload bytes, made several times for every frame), so each thread keeps one record,
// zero from the start, and a request clears its header and its function's payload (all a
// caller fills and a driver answers into) when it ends. A request made while that record is
// in use (by a timer callback that interrupted one) takes a record of its own, cleared whole.
class PreparedRequest {
public:
    explicit PreparedRequest(const KEL_JX_FUNCTION& Function)
        : Used(offsetof(KEL_JX_DRIVER_REQUEST, Payload) + std::min<size_t>(Function.PayloadSize, KEL_JX_PAYLOAD_SIZE))
    {
        if (SharedInUse) {
            std::memset(&Own, 0, sizeof(Own));
            Record = &Own;
        } else {
            SharedInUse = true;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            Record = &Shared;
        }
        Record->FunctionCode = Function.Code;
        Record->PayloadSize = Function.PayloadSize;
    }
    ~PreparedRequest()
    {
        if (Record == &Shared) {
            std::memset(&Shared, 0, Used);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            SharedInUse = false;
        }
    }
    PreparedRequest(const PreparedRequest&) = delete;
    PreparedRequest& operator=(const PreparedRequest&) = delete;

    KEL_JX_DRIVER_REQUEST& Request() { return *Record; }

private:
    // The record is packed; its fields are read as the naturally aligned values they are.
    alignas(8) static thread_local KEL_JX_DRIVER_REQUEST Shared;
    static thread_local bool SharedInUse;
    const size_t Used;
    KEL_JX_DRIVER_REQUEST* Record = nullptr;
    alignas(8) KEL_JX_DRIVER_REQUEST Own;  // left as it is unless the shared record is in use
};

alignas(8) thread_local KEL_JX_DRIVER_REQUEST PreparedRequest::Shared{};
thread_local bool PreparedRequest::SharedInUse = false;

// Sends a prepared request on the process-wide connection.
KEL_STATUS Send(const KEL_JX_FUNCTION& Function, KEL_JX_DRIVER_REQUEST& Request)
{
    return _KelOsSpecInvokeMgmtJxDriverMethod(&KelOsState.JxHandle, Function.CallbackId, &Request);
}

// A short-lived second connection for the version and reference-counter queries; it
// is closed when the object goes.
class TemporaryConnection {
public:
    TemporaryConnection() { Status = _KelOsSpecConnectToJxDriver(&Handle, 0); }
    ~TemporaryConnection()
    {
        if (Handle != 0) {
            _KelOsSpecDisconnectFromJxDriver(&Handle);
        }
    }
    TemporaryConnection(const TemporaryConnection&) = delete;
    TemporaryConnection& operator=(const TemporaryConnection&) = delete;

    KEL_STATUS Status = KEL_SUCCESS;
    uint64_t Handle = 0;
};

}  // namespace

// ======================================================================== driver control

bool KelIsJxDriverLoaded()
{
    if (_KelSilentCommand(LOADED_COMMAND, KEL_STATUS_JX_DRIVER_NOT_LOADED) == KEL_SUCCESS) {
        return true;
    }
    const char* check = KelGetEnvironmentVariable(CHECK_ESXCLI_VARIABLE, nullptr, 0);
    if (check == nullptr || std::strcmp(check, "TRUE") != 0) {
        return false;
    }
    KelDebugPrint(KEL_DEBUG_OS, "KelIsJxDriverLoaded: vmkload_mod command failed!\n");
    if (_KelSilentCommand(ESXCLI_LOADED_COMMAND, KEL_STATUS_JX_DRIVER_NOT_LOADED) == KEL_SUCCESS) {
        return true;
    }
    KelDebugPrint(KEL_DEBUG_OS, "KelIsJxDriverLoaded: esxcli command failed!\n");
    return false;
}

namespace {

// Each directory from "/" down to the module's own: a real directory of root's that
// nobody else may write, or another user could put a module of their own in its place.
bool _KelIsJxModuleFolderSafe()
{
    const std::string_view path(KEL_JX_MODULE_PATH);
    for (size_t end = 0; end != std::string_view::npos; end = path.find('/', end + 1)) {
        const std::string folder(end == 0 ? std::string_view("/") : path.substr(0, end));
        struct stat status {};
        if (VornGetPlatform()->LstatHostPath(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            KelDebugPrint(KEL_DEBUG_OS,
                          "_KelIsJxDriverInstalled: %s is not a directory owned by root and writable only by it"
                          " - the module is not loaded\n",
                          folder.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

bool _KelIsJxDriverInstalled()
{
    struct stat status {};
    if (VornGetPlatform()->LstatHostPath(KEL_JX_MODULE_PATH, &status) != 0) {
        return false;
    }
    if (!_KelIsJxModuleFolderSafe()) {
        return false;
    }
    // The module runs in the kernel: anyone who could replace it (a link, another owner,
    // a file group or others may write) could run code there.
    if (!S_ISREG(status.st_mode) || status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelIsJxDriverInstalled: %s is not a regular file owned by root and writable only by it"
                      " - it is not loaded\n",
                      KEL_JX_MODULE_PATH);
        return false;
    }
    return true;
}

KEL_STATUS _KelLoadJxDriver()
{
    if (KelIsJxDriverLoaded()) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelLoadJxDriver: JX driver already loaded, but I will try to load it again\n");
    }
    if (!_KelIsJxDriverInstalled()) {
        return KEL_STATUS_JX_DRIVER_NOT_INSTALLED;
    }
    return _KelSilentCommand(LOAD_COMMAND, KEL_STATUS_JX_DRIVER_CANNOT_LOAD);
}

KEL_STATUS _KelUnloadJxDriver()
{
    if (!KelIsJxDriverLoaded()) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelUnloadJxDriver: Driver is already unloaded, but I will try to unload it again\n");
    }
    const KEL_STATUS status = _KelDisconnectFromJxDriver();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelUnloadJxDriver: Error while disconnecting from JX driver: 0x%X\n", status);
    }
    const int32_t counter = _KelGetJxDriverReferenceCounter();
    if (counter > 0) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelUnloadJxDriver: Driver in use - reference counter = %d\n", counter);
        return KEL_STATUS_DRIVER_IN_USE;
    }
    // An unreadable counter says nothing about other users: the module stays loaded.
    if (counter < 0) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelUnloadJxDriver: Cannot read reference counter - driver is not unloaded\n");
        return KEL_STATUS_JX_DRIVER_CANNOT_UNLOAD;
    }
    return _KelSilentCommand(UNLOAD_COMMAND, KEL_STATUS_JX_DRIVER_CANNOT_UNLOAD);
}

KEL_STATUS _KelReloadJxDriver()
{
    const KEL_STATUS status = _KelUnloadJxDriver();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelReloadJxDriver: Cannot unload JX driver - 0x%X\n", status);
    }
    return _KelLoadJxDriver();
}

KEL_STATUS _KelOsSpecConnectToJxDriver(uint64_t* Handle, uint64_t Cookie)
{
    if (Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    vmk_MgmtUserHandle handle = 0;
    const int result = VornGetPlatform()->MgmtUserInit(&JxSignature, Cookie, &handle);
    if (result != 0) {
        *Handle = 0;
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecConnectToJxDriver: Cannot connect to JX driver. Status = 0x%x\n",
                      static_cast<unsigned>(result));
        return KEL_STATUS_CONNECTION_FAILED;
    }
    *Handle = handle;
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecDisconnectFromJxDriver(uint64_t* Handle)
{
    if (Handle == nullptr || *Handle == 0) {
        return KEL_STATUS_INVALID_DRIVER_HANDLE;
    }
    const int result = VornGetPlatform()->MgmtUserDestroy(*Handle);
    *Handle = 0;
    if (result != 0) {
        KelDebugPrint(KEL_DEBUG_OS, "Warning! %s: Cannot disconnect from JX driver. Status = 0x%x\n",
                      "_KelOsSpecDisconnectFromJxDriver", static_cast<unsigned>(result));
        return KEL_STATUS_CONNECTION_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelConnectToJxDriver()
{
    if (_KelIsJxHandleSet()) {
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    if (!KelIsJxDriverLoaded()) {
        return KEL_STATUS_JX_DRIVER_NOT_LOADED;
    }
    KEL_STATUS status = _KelOsSpecConnectToJxDriver(&KelOsState.JxHandle, KelOsState.JxCookie);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelConnectToJxDriver: Cannot connect to JX driver - %s\n", StatusText(status));
        return KEL_STATUS_CONNECTION_FAILED;
    }
    if (!KelIsJxDriverLoaded()) {
        // The module went while connecting: the handle is of no use, close it.
        _KelOsSpecDisconnectFromJxDriver(&KelOsState.JxHandle);
        return KEL_STATUS_JX_DRIVER_NOT_LOADED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelDisconnectFromJxDriver()
{
    if (!_KelIsJxHandleSet()) {
        return KEL_SUCCESS;
    }
    if (!KelIsJxDriverLoaded()) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelDisconnectFromJxDriver: Cannot decrement reference counter, %s\n",
                      StatusText(KEL_STATUS_JX_DRIVER_NOT_LOADED));
        return KEL_STATUS_JX_DRIVER_NOT_LOADED;
    }
    return _KelOsSpecDisconnectFromJxDriver(&KelOsState.JxHandle);
}

bool KelIsJxDriverConnected() { return _KelIsJxHandleSet(); }

KEL_STATUS KelInitializeJxDriverConnection(uint8_t SkipVersionCheck)
{
    KEL_STATUS status = KEL_SUCCESS;
    if (!KelIsJxDriverLoaded()) {
        status = _KelLoadJxDriver();
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_OS, "%s: Cannot load JX driver\n", CONNECTION);
            return status;
        }
        if (SkipVersionCheck == 0 && !_KelIsJxDriverVersionCorrect()) {
            KelDebugPrint(KEL_DEBUG_OS, "%s: JX driver version is not correct\n", CONNECTION);
            return KEL_STATUS_JX_DRIVER_VERSION_INCORRECT;
        }
    } else if (SkipVersionCheck == 0 && !_KelIsJxDriverVersionCorrect()) {
        // An old module is loaded: replace it and check the new one.
        status = _KelUnloadJxDriver();
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_OS, "%s: Cannot unload old JX driver - %s\n", CONNECTION, StatusText(status));
            return KEL_STATUS_JX_DRIVER_VERSION_INCORRECT;
        }
        status = _KelLoadJxDriver();
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_OS, "%s: Cannot load JX driver\n", CONNECTION);
            return status;
        }
        if (!_KelIsJxDriverVersionCorrect()) {
            KelDebugPrint(KEL_DEBUG_OS, "%s: JX driver version is not correct\n", CONNECTION);
            return KEL_STATUS_JX_DRIVER_VERSION_INCORRECT;
        }
    }

    status = _KelConnectToJxDriver();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "%s: Connection to JX driver failed: %s\n", CONNECTION, StatusText(status));
        status = _KelReloadJxDriver();
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_OS, "%s: Reload JX driver failed\n", CONNECTION);
            return status;
        }
        status = _KelConnectToJxDriver();
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    KelDebugPrint(KEL_DEBUG_OS, "%s: Connection to JX driver success\n", CONNECTION);
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecInvokeMgmtJxDriverMethod(const uint64_t* Handle, uint32_t CallbackId,
                                              KEL_JX_DRIVER_REQUEST* Request)
{
    if (CallbackId < KEL_JX_CALLBACK_OS || CallbackId > KEL_JX_CALLBACK_DEVICE) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecInvokeMgmtJxDriverMethod: CallbackId is not recognized: %d\n",
                      static_cast<int>(CallbackId));
        return KEL_INVALID_PARAMETER;
    }
    if (Request == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecInvokeMgmtJxDriverMethod: InputData is NULL (CallbackId = %d)\n",
                      static_cast<int>(CallbackId));
        return KEL_INVALID_PARAMETER;
    }
    const int functionCode = static_cast<int>(Request->FunctionCode);
    if (Handle == nullptr || *Handle == 0) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "_KelOsSpecInvokeMgmtJxDriverMethod: Jx driver not connected, cannot invoke method %d:%d\n",
                      static_cast<int>(CallbackId), functionCode);
        return KEL_STATUS_JX_DRIVER_NOT_CONNECTED;
    }
    const int result = VornGetPlatform()->MgmtUserCallbackInvoke(*Handle, 0, CallbackId, Request, nullptr);
    if (result != 0) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecInvokeMgmtJxDriverMethod: invoke method (%d:%d) failed, Result = %d\n",
                      static_cast<int>(CallbackId), functionCode, result);
        return KEL_STATUS_IOCTL_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelGetDriverVersion(char* Version, size_t VersionSize)
{
    if (Version == nullptr || VersionSize == 0) {
        return KEL_INVALID_PARAMETER;
    }
    if (!KelIsJxDriverLoaded()) {
        return KEL_STATUS_JX_DRIVER_NOT_LOADED;
    }
    PreparedRequest prepared(KEL_JX_DRIVER_VERSION);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    KEL_STATUS status = KEL_SUCCESS;
    {
        TemporaryConnection connection;
        status = connection.Status;
        if (status == KEL_SUCCESS) {
            status = _KelOsSpecInvokeMgmtJxDriverMethod(&connection.Handle, KEL_JX_DRIVER_VERSION.CallbackId, &request);
        }
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "KelGetDriverVersion: Ioctl command failed: KelStatus = %s , errno = 0x%x\n",
                      StatusText(status), static_cast<unsigned>(errno));
        return status;
    }
    // The driver's text may fill the field without a terminator.
    const char* text = request.Payload.Version.Version;
    const size_t length = strnlen(text, KEL_JX_VERSION_SIZE - 1);
    if (length == 0) {
        KelDebugPrint(KEL_DEBUG_OS, "KelGetDriverVersion: Version returned by the JX driver is empty\n");
        return KEL_STATUS_CONNECTION_FAILED;
    }
    const size_t copied = length < VersionSize - 1 ? length : VersionSize - 1;
    std::memcpy(Version, text, copied);
    Version[copied] = '\0';
    return KEL_SUCCESS;
}

bool _KelIsJxDriverVersionCorrect()
{
    if (!KelIsJxDriverLoaded()) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelIsJxDriverVersionCorrect: Driver not loaded or not connected\n");
        return false;
    }
    char version[KEL_JX_VERSION_SIZE] = {};
    const KEL_STATUS status = KelGetDriverVersion(version, sizeof(version));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelIsJxDriverVersionCorrect: Cannot read driver version: %s\n",
                      StatusText(status));
        return false;
    }
    char required[16] = {};
    snprintf(required, sizeof(required), "%d.%d", static_cast<int>(KEL_JX_REQUIRED_MAJOR),
             static_cast<int>(KEL_JX_REQUIRED_MINOR));
    if (std::strncmp(version, required, strlen(required)) != 0) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelIsJxDriverVersionCorrect: Version not correct - Required %s, Found %s\n",
                      required, version);
        return false;
    }
    return true;
}

int32_t _KelGetJxDriverReferenceCounter()
{
    if (!KelIsJxDriverLoaded()) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelGetJxDriverReferenceCounter: Driver is not loaded\n");
        return -1;
    }
    TemporaryConnection connection;
    if (connection.Status != KEL_SUCCESS) {
        return -1;
    }
    PreparedRequest prepared(KEL_JX_REFERENCE_COUNTER);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    if (_KelOsSpecInvokeMgmtJxDriverMethod(&connection.Handle, KEL_JX_REFERENCE_COUNTER.CallbackId, &request) !=
        KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelGetJxDriverReferenceCounter: IOCTL command failed\n");
        return -1;
    }
    return request.Payload.ReferenceCounter.Counter;
}

KEL_STATUS _KelSetJxDriverLogs(uint8_t On)
{
    PreparedRequest prepared(KEL_JX_DRIVER_LOGS);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.DriverLogs.On = On != 0 ? 1 : 0;
    return Send(KEL_JX_DRIVER_LOGS, request);
}

KEL_STATUS _KelEnableJxDriverLogs()
{
    if (!_KelIsJxHandleSet()) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelEnableJxDriverLogs: JX driver not connected!\n");
        return KEL_STATUS_JX_DRIVER_NOT_CONNECTED;
    }
    return _KelSetJxDriverLogs(1);
}

KEL_STATUS _KelDisableJxDriverLogs()
{
    if (!_KelIsJxHandleSet()) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelDisableJxDriverLogs: JX driver not connected!\n");
        return KEL_STATUS_JX_DRIVER_NOT_CONNECTED;
    }
    return _KelSetJxDriverLogs(0);
}

KEL_STATUS KelIsVirtualMachine(uint8_t* IsVirtual)
{
    if (IsVirtual == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (_KelIsJxHandleSet()) {
        *IsVirtual = 0;
        return KEL_SUCCESS;
    }
    KelDebugPrint(KEL_DEBUG_OS, "KelIsVirtualMachine: JX driver not connected\n");
    return KEL_STATUS_JX_DRIVER_NOT_CONNECTED;
}

void _KelFollowKernelLog()
{
    int exitStatus = 0;
    VornGetPlatform()->RunCommand(FOLLOW_LOG_COMMAND, nullptr, 0, &exitStatus);
}

// ======================================================================== OS services

KEL_STATUS _KelJxMapMemory(uint64_t PhysicalAddress, uint32_t* Length, uint64_t* MappedAddress)
{
    if (Length == nullptr || MappedAddress == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    PreparedRequest prepared(KEL_JX_MAP_MEMORY);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.Map.Status = KEL_JX_MAP_STATUS_PRESET;
    request.Payload.Map.PhysicalAddress = PhysicalAddress;
    request.Payload.Map.Length = *Length;
    const KEL_STATUS status = Send(KEL_JX_MAP_MEMORY, request);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelDebugPrint(KEL_DEBUG_MEMORY, "Mapped VirtualAddress = %p, PhysAddr = %08X, Req Len: %u, Actual Len: %u\n",
                  reinterpret_cast<void*>(request.Payload.Map.MappedAddress), static_cast<unsigned>(PhysicalAddress),
                  *Length, request.Payload.Map.Length);
    if (request.Payload.Map.Status != KEL_SUCCESS) {
        return request.Payload.Map.Status;
    }
    *MappedAddress = request.Payload.Map.MappedAddress;
    // The driver may shorten the window, never widen it.
    if (request.Payload.Map.Length < *Length) {
        *Length = request.Payload.Map.Length;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelJxUnmapMemory(uint64_t MappedAddress, uint64_t PhysicalAddress, uint32_t Length)
{
    PreparedRequest prepared(KEL_JX_UNMAP_MEMORY);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.Map.Status = KEL_JX_MAP_STATUS_PRESET;
    request.Payload.Map.MappedAddress = MappedAddress;
    request.Payload.Map.PhysicalAddress = PhysicalAddress;
    request.Payload.Map.Length = Length;
    const KEL_STATUS status = Send(KEL_JX_UNMAP_MEMORY, request);
    return status != KEL_SUCCESS ? status : request.Payload.Map.Status;
}

KEL_STATUS _KelJxDelayMicroseconds(uint32_t Microseconds)
{
    PreparedRequest prepared(KEL_JX_DELAY);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.Delay.Microseconds = Microseconds;
    return Send(KEL_JX_DELAY, request);
}

uint64_t _KelJxGetPhysicalAddress(uint64_t KernelAddress)
{
    PreparedRequest prepared(KEL_JX_PHYSICAL_ADDRESS);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.PhysicalAddress.KernelAddress = KernelAddress;
    if (Send(KEL_JX_PHYSICAL_ADDRESS, request) != KEL_SUCCESS) {
        return 0;
    }
    return request.Payload.PhysicalAddress.PhysicalAddress;
}

uint64_t _KelJxAllocateNonPaged(uint32_t Size, uint32_t Alignment, uint64_t* PhysicalAddress)
{
    PreparedRequest prepared(KEL_JX_ALLOCATE_NON_PAGED);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.NonPaged.Size = Size;
    request.Payload.NonPaged.Alignment = Alignment;
    if (Send(KEL_JX_ALLOCATE_NON_PAGED, request) != KEL_SUCCESS || request.Payload.NonPaged.KernelAddress == 0) {
        return 0;
    }
    if (PhysicalAddress != nullptr) {
        *PhysicalAddress = request.Payload.NonPaged.PhysicalAddress;
    }
    return request.Payload.NonPaged.KernelAddress;
}

void _KelJxFreeNonPaged(uint64_t KernelAddress)
{
    PreparedRequest prepared(KEL_JX_FREE_NON_PAGED);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.NonPaged.KernelAddress = KernelAddress;
    Send(KEL_JX_FREE_NON_PAGED, request);
}

uint64_t _KelJxKernelFill(uint64_t KernelAddress, uint32_t Value, uint64_t Length)
{
    PreparedRequest prepared(KEL_JX_KERNEL_FILL);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.Fill.Value = Value;
    request.Payload.Fill.KernelAddress = KernelAddress;
    request.Payload.Fill.Length = Length;
    // The address field goes out filled in: a failed call must not hand it back as done.
    if (Send(KEL_JX_KERNEL_FILL, request) != KEL_SUCCESS) {
        return 0;
    }
    return request.Payload.Fill.KernelAddress;
}

uint64_t _KelJxKernelCopy(const KEL_JX_FUNCTION& Function, uint64_t Destination, uint64_t Source, uint64_t Length)
{
    PreparedRequest prepared(Function);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.Copy.Source = Source;
    request.Payload.Copy.Destination = Destination;
    request.Payload.Copy.Length = Length;
    if (Send(Function, request) != KEL_SUCCESS) {
        return 0;
    }
    return request.Payload.Copy.Destination;
}

// ======================================================================== PCI

uint16_t _KelJxGetDeviceCount()
{
    PreparedRequest prepared(KEL_JX_DEVICE_COUNT);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    if (Send(KEL_JX_DEVICE_COUNT, request) != KEL_SUCCESS) {
        return 0;
    }
    return request.Payload.DeviceCount.Count;
}

KEL_STATUS _KelJxReadDeviceLocations(KEL_DEVICE_LOCATION* Locations, uint16_t* Count)
{
    if (Locations == nullptr || Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint16_t capacity = *Count < KEL_JX_MAX_LOCATIONS ? *Count : KEL_JX_MAX_LOCATIONS;
    *Count = 0;
    PreparedRequest prepared(KEL_JX_DEVICE_LOCATIONS);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.DeviceLocations.Count = capacity;
    KEL_STATUS status = Send(KEL_JX_DEVICE_LOCATIONS, request);
    if (status == KEL_SUCCESS) {
        status = request.Payload.DeviceLocations.Status;
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The answer is cut to what was asked for.
    const uint16_t answered = request.Payload.DeviceLocations.Count;
    const uint16_t number = answered < capacity ? answered : capacity;
    std::memcpy(Locations, request.Payload.DeviceLocations.Locations, number * sizeof(KEL_DEVICE_LOCATION));
    *Count = number;
    return KEL_SUCCESS;
}

KEL_STATUS _KelJxReadPciDevice(const KEL_DEVICE_LOCATION& Location, uint32_t* Dwords, uint32_t DwordCount)
{
    if (Dwords == nullptr || DwordCount == 0 || DwordCount > KEL_JX_CONFIG_DWORDS) {
        return KEL_INVALID_PARAMETER;
    }
    PreparedRequest prepared(KEL_JX_READ_PCI_DEVICE);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.PciDevice.Location = Location;
    request.Payload.PciDevice.DwordCount = DwordCount;
    KEL_STATUS status = Send(KEL_JX_READ_PCI_DEVICE, request);
    if (status == KEL_SUCCESS) {
        status = request.Payload.PciDevice.Status;
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    // A driver that delivered another number of dwords than asked for gave no image.
    if (request.Payload.PciDevice.DwordCount != DwordCount) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelJxReadPciDevice: driver answered %u configuration dwords, %u asked for\n",
                      request.Payload.PciDevice.DwordCount, DwordCount);
        return KEL_STATUS_IOCTL_FAILED;
    }
    std::memcpy(Dwords, request.Payload.PciDevice.Dwords, DwordCount * sizeof(uint32_t));
    return KEL_SUCCESS;
}

KEL_STATUS _KelJxReadPciConfig32(const KEL_DEVICE_LOCATION& Location, uint32_t Index, uint32_t* Value)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Value = 0xFFFFFFFF;
    PreparedRequest prepared(KEL_JX_READ_CONFIG32);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.Config32.Location = Location;
    request.Payload.Config32.Index = Index;
    KEL_STATUS status = Send(KEL_JX_READ_CONFIG32, request);
    if (status == KEL_SUCCESS) {
        status = request.Payload.Config32.Status;
    }
    if (status == KEL_SUCCESS) {
        *Value = request.Payload.Config32.Value;
    }
    return status;
}

KEL_STATUS _KelJxWritePciConfig32(const KEL_DEVICE_LOCATION& Location, uint32_t Index, uint32_t Value)
{
    PreparedRequest prepared(KEL_JX_WRITE_CONFIG32);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.Config32.Location = Location;
    request.Payload.Config32.Index = Index;
    request.Payload.Config32.Value = Value;
    const KEL_STATUS status = Send(KEL_JX_WRITE_CONFIG32, request);
    return status != KEL_SUCCESS ? status : request.Payload.Config32.Status;
}

KEL_STATUS _KelJxWritePciConfig32Masked(const KEL_DEVICE_LOCATION& Location, uint32_t Index,
                                        uint8_t ByteEnableMask, uint32_t Value)
{
    PreparedRequest prepared(KEL_JX_WRITE_CONFIG32_MASKED);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.Config32Masked.Location = Location;
    request.Payload.Config32Masked.Index = Index;
    request.Payload.Config32Masked.ByteEnableMask = ByteEnableMask;
    request.Payload.Config32Masked.Value = Value;
    const KEL_STATUS status = Send(KEL_JX_WRITE_CONFIG32_MASKED, request);
    return status != KEL_SUCCESS ? status : request.Payload.Config32Masked.Status;
}

// ======================================================================== kernel device

namespace {

uint32_t SendInterrupts(const KEL_JX_FUNCTION& Function, uint64_t KernelModeContext)
{
    PreparedRequest prepared(Function);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.Interrupts.Result = KEL_JX_INTERRUPT_RESULT_PRESET;
    request.Payload.Interrupts.KernelModeContext = KernelModeContext;
    Send(Function, request);
    return request.Payload.Interrupts.Result;
}

}  // namespace

uint32_t _KelJxInitializeInterrupts(uint64_t KernelModeContext)
{
    return SendInterrupts(KEL_JX_INITIALIZE_INTERRUPTS, KernelModeContext);
}

uint32_t _KelJxReleaseInterrupts(uint64_t KernelModeContext)
{
    return SendInterrupts(KEL_JX_RELEASE_INTERRUPTS, KernelModeContext);
}

// ======================================================================== device

KEL_STATUS _KelJxIsDeviceInUse(const KEL_DEVICE_LOCATION& Location, uint8_t* InUse)
{
    if (InUse == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    PreparedRequest prepared(KEL_JX_IS_DEVICE_IN_USE);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.DeviceInUse.Location = Location;
    const KEL_STATUS status = Send(KEL_JX_IS_DEVICE_IN_USE, request);
    if (status == KEL_SUCCESS) {
        *InUse = request.Payload.DeviceInUse.Answer;
    }
    return status;
}

KEL_STATUS _KelJxMarkDeviceInUse(const KEL_DEVICE_LOCATION& Location, uint8_t InUse, uint8_t* Granted)
{
    if (Granted == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Granted = 0;
    PreparedRequest prepared(KEL_JX_MARK_DEVICE_IN_USE);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.DeviceInUse.Location = Location;
    request.Payload.DeviceInUse.Flag = InUse != 0 ? 1 : 0;
    const KEL_STATUS status = Send(KEL_JX_MARK_DEVICE_IN_USE, request);
    if (status == KEL_SUCCESS) {
        *Granted = request.Payload.DeviceInUse.Answer;
    }
    return status;
}

KEL_STATUS _KelJxRequestDeviceResources(const KEL_DEVICE_LOCATION& Location,
                                        KEL_JX_RESOURCE (&Resources)[KEL_JX_RESOURCE_COUNT], uint64_t* KernelDevice)
{
    if (KernelDevice == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *KernelDevice = 0;
    PreparedRequest prepared(KEL_JX_REQUEST_RESOURCES);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.Resources.Status = KEL_JX_RESOURCE_STATUS_PRESET;
    request.Payload.Resources.Location = Location;
    const KEL_STATUS status = Send(KEL_JX_REQUEST_RESOURCES, request);
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::memcpy(Resources, request.Payload.Resources.Resources, sizeof(Resources));
    *KernelDevice = request.Payload.Resources.KernelDevice;
    return request.Payload.Resources.Status;
}

KEL_STATUS _KelJxReleaseDeviceResources(const KEL_DEVICE_LOCATION& Location, uint64_t KernelDevice)
{
    PreparedRequest prepared(KEL_JX_RELEASE_RESOURCES);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.Resources.Status = KEL_JX_RELEASE_STATUS_PRESET;
    request.Payload.Resources.Location = Location;
    request.Payload.Resources.KernelDevice = KernelDevice;
    const KEL_STATUS status = Send(KEL_JX_RELEASE_RESOURCES, request);
    return status != KEL_SUCCESS ? status : request.Payload.Resources.Status;
}

uint64_t _KelJxAllocateDeviceDma(uint64_t KernelDevice, uint32_t Length, uint32_t Alignment,
                                 uint64_t* PhysicalAddress)
{
    PreparedRequest prepared(KEL_JX_ALLOCATE_DEVICE_DMA);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.DeviceDma.KernelDevice = KernelDevice;
    request.Payload.DeviceDma.Length = Length;
    request.Payload.DeviceDma.Alignment = Alignment;
    if (Send(KEL_JX_ALLOCATE_DEVICE_DMA, request) != KEL_SUCCESS || request.Payload.DeviceDma.KernelAddress == 0) {
        return 0;
    }
    if (PhysicalAddress != nullptr) {
        *PhysicalAddress = request.Payload.DeviceDma.PhysicalAddress;
    }
    return request.Payload.DeviceDma.KernelAddress;
}

void _KelJxFreeDeviceDma(uint64_t KernelDevice, uint64_t KernelAddress, uint64_t PhysicalAddress, uint32_t Length)
{
    PreparedRequest prepared(KEL_JX_FREE_DEVICE_DMA);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.DeviceDmaFree.KernelDevice = KernelDevice;
    request.Payload.DeviceDmaFree.KernelAddress = KernelAddress;
    request.Payload.DeviceDmaFree.PhysicalAddress = PhysicalAddress;
    request.Payload.DeviceDmaFree.Length = Length;
    Send(KEL_JX_FREE_DEVICE_DMA, request);
}

namespace {

uint32_t ReadRegister(const KEL_JX_FUNCTION& Function, uint64_t KernelDevice, uint64_t Address)
{
    PreparedRequest prepared(Function);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.RegisterRead.Address = Address;
    request.Payload.RegisterRead.KernelDevice = KernelDevice;
    if (Send(Function, request) != KEL_SUCCESS) {
        return 0;
    }
    return request.Payload.RegisterRead.Value;
}

uint8_t WriteRegister(const KEL_JX_FUNCTION& Function, uint64_t KernelDevice, uint64_t Address, uint32_t Value)
{
    PreparedRequest prepared(Function);
    KEL_JX_DRIVER_REQUEST& request = prepared.Request();
    request.Payload.RegisterWrite.Address = Address;
    request.Payload.RegisterWrite.Value = Value;
    request.Payload.RegisterWrite.KernelDevice = KernelDevice;
    if (Send(Function, request) != KEL_SUCCESS) {
        return 0;
    }
    return request.Payload.RegisterWrite.Result;
}

}  // namespace

uint8_t KelReadRegister8IoctlEx(uint64_t KernelDevice, uint64_t Address)
{
    return static_cast<uint8_t>(ReadRegister(KEL_JX_READ_REGISTER8, KernelDevice, Address));
}

uint16_t KelReadRegister16IoctlEx(uint64_t KernelDevice, uint64_t Address)
{
    return static_cast<uint16_t>(ReadRegister(KEL_JX_READ_REGISTER16, KernelDevice, Address));
}

uint32_t KelReadRegister32IoctlEx(uint64_t KernelDevice, uint64_t Address)
{
    return ReadRegister(KEL_JX_READ_REGISTER32, KernelDevice, Address);
}

uint8_t KelWriteRegister8IoctlEx(uint64_t KernelDevice, uint64_t Address, uint8_t Value)
{
    return WriteRegister(KEL_JX_WRITE_REGISTER8, KernelDevice, Address, Value);
}

uint8_t KelWriteRegister16IoctlEx(uint64_t KernelDevice, uint64_t Address, uint16_t Value)
{
    return WriteRegister(KEL_JX_WRITE_REGISTER16, KernelDevice, Address, Value);
}

uint8_t KelWriteRegister32IoctlEx(uint64_t KernelDevice, uint64_t Address, uint32_t Value)
{
    return WriteRegister(KEL_JX_WRITE_REGISTER32, KernelDevice, Address, Value);
}

// ======================================================================== mapping

KEL_STATUS KelMmapAddress(void** MappedAddress, uint64_t PhysicalAddress, uint32_t* Length)
{
    if (MappedAddress == nullptr || PhysicalAddress == 0 || Length == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "KelMmapAddress: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    if (_KelIsJxHandleSet()) {
        KelDebugPrint(KEL_DEBUG_OS, "KelMmapAddress: JX driver call\n");
        uint64_t mapped = 0;
        const KEL_STATUS status = _KelJxMapMemory(PhysicalAddress, Length, &mapped);
        if (status == KEL_SUCCESS) {
            *MappedAddress = reinterpret_cast<void*>(mapped);
        }
        return status;
    }
    if (KelOsState.OsReady != 0) {
        // Without the driver the window is not dereferenceable; callers then use the
        // register functions with this address.
        KelDebugPrint(KEL_DEBUG_OS, "KelMmapAddress: casting pointer\n");
        *MappedAddress = reinterpret_cast<void*>(PhysicalAddress);
        return KEL_SUCCESS;
    }
    KelDebugPrint(KEL_DEBUG_OS, "KelMmapAddress: ERROR, not connected\n");
    return KEL_STATUS_JX_DRIVER_NOT_CONNECTED;
}

KEL_STATUS KelUnmapAddress(void* MappedAddress, uint64_t PhysicalAddress, uint32_t Length)
{
    if (_KelIsJxHandleSet()) {
        return _KelJxUnmapMemory(reinterpret_cast<uint64_t>(MappedAddress), PhysicalAddress, Length);
    }
    if (KelOsState.OsReady != 0) {
        return KEL_SUCCESS;
    }
    return KEL_STATUS_JX_DRIVER_NOT_LOADED;
}
