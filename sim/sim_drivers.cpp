// Kernel side of the simulated drivers: signature checks as the kernel makes them, one
// dispatch table per interface, one short handler per request. The small records are
// copied in and out whole; the NVM record, sent once per register access, is read and
// answered where the caller keeps it, header and the bytes in use only. The Jx driver's
// requests are answered in sim_jx.
#include "sim/sim_drivers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "sim/sim_jx.h"
#include "sim/qorv/qorv_device.h"
#include "sim/gemra/gemra_device.h"
#include "sim/tolva/tolva_device.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_pass_through.h"

namespace sim {

namespace {

constexpr size_t NativeCallbackCount = SimCallbackCount;
constexpr uint32_t JxCallbackCount = 4;
constexpr int MgmtInvalid = -EINVAL;
constexpr int MgmtNotFound = -ENOENT;
constexpr int MgmtIoError = -EIO;
constexpr uint64_t DeviceHandleTag = 0x5D00000000000000ull;
constexpr size_t LegacyNameSize = 16;  // interface-request record: name, then the data pointer
constexpr uint32_t LegacyRequestSize = 12;
constexpr uint32_t LegacyRecordMax = 1u << 20;

uint32_t NativeRequestSize(uint32_t CallbackId)
{
    switch (CallbackId) {
    case KEL_BASE_DRIVER_CALLBACK_REGISTER:
        return KEL_BASE_DRIVER_REGISTER_REQUEST_SIZE;
    case KEL_BASE_DRIVER_CALLBACK_INFO:
        return KEL_BASE_DRIVER_INFO_REQUEST_SIZE;
    case KEL_BASE_DRIVER_CALLBACK_DEVICES:
        return KEL_BASE_DRIVER_DEVICE_LIST_REQUEST_SIZE;
    case KEL_BASE_DRIVER_CALLBACK_NVM:
        return KEL_BASE_DRIVER_NVM_REQUEST_SIZE;
    default:
        return 0;
    }
}

bool FieldIs(const char (&Field)[VMK_MGMT_NAME_LENGTH], std::string_view Expected)
{
    const size_t length = strnlen(Field, VMK_MGMT_NAME_LENGTH);
    return length < VMK_MGMT_NAME_LENGTH && std::string_view(Field, length) == Expected;
}

// The callback declarations a kernel accepts: IDs 16-19 once each, in the kernel, with
// the parameter count, sizes and directions the interface publishes.
bool CallbacksMatch(const vmk_MgmtApiSignature& Signature, bool Jx)
{
    const uint32_t expected = Jx ? JxCallbackCount : NativeCallbackCount;
    if (Signature.numCallbacks != expected || Signature.callbacks == nullptr) {
        return false;
    }
    bool seen[NativeCallbackCount] = {};
    for (uint32_t index = 0; index < Signature.numCallbacks; index++) {
        const vmk_MgmtCallbackInfo& callback = Signature.callbacks[index];
        const uint32_t slot = callback.callbackId - SimFirstCallbackId;
        if (callback.location != VMK_MGMT_CALLBACK_LOCATION_KERNEL || slot >= NativeCallbackCount || seen[slot]) {
            return false;
        }
        seen[slot] = true;
        if (Jx) {
            if (callback.numParms != 1 || callback.parmSizes[0] != JX_REQUEST_SIZE ||
                callback.parmTypes[0] != VMK_MGMT_PARAM_DIRECTION_INOUT) {
                return false;
            }
        } else if (callback.numParms != 2 || callback.parmSizes[0] != sizeof(uint64_t) ||
                   callback.parmSizes[1] != NativeRequestSize(callback.callbackId) ||
                   callback.parmTypes[0] != VMK_MGMT_PARAM_DIRECTION_IN ||
                   callback.parmTypes[1] != VMK_MGMT_PARAM_DIRECTION_INOUT) {
            return false;
        }
    }
    return true;
}

const DriverKind* FindNativeBySignature(const vmk_MgmtApiSignature& Signature)
{
    for (size_t index = 0; index < NativeDriverCount; index++) {
        if (FieldIs(Signature.name, DriverKinds[index].SignatureName)) {
            return &DriverKinds[index];
        }
    }
    return nullptr;
}

inline bool Fits(const SimHost& Host, const std::pair<uint64_t, size_t>& Entry)
{
    return Entry.second < Host.Functions.size() && DeviceHandleOf(Host.Functions[Entry.second]) == Entry.first;
}

// Whether two driver names are one, asked of every request. Names are short: one of four
// to eight bytes is compared as its first and last four, without a call.
bool SameName(std::string_view Name, std::string_view Other)
{
    const size_t size = Name.size();
    if (size != Other.size()) {
        return false;
    }
    if (size < 4 || size > 8) {
        return Name == Other;
    }
    uint32_t name[2];
    uint32_t other[2];
    std::memcpy(&name[0], Name.data(), 4);
    std::memcpy(&name[1], Name.data() + size - 4, 4);
    std::memcpy(&other[0], Other.data(), 4);
    std::memcpy(&other[1], Other.data() + size - 4, 4);
    return name[0] == other[0] && name[1] == other[1];
}

// Where a handle stands in the index, when the index still fits the host there.
std::optional<size_t> SearchDevice(const SimHost& Host, SimDeviceIndex& Index, uint64_t Handle)
{
    const auto found = std::lower_bound(Index.Entries.begin(), Index.Entries.end(), std::pair<uint64_t, size_t>{Handle, 0});
    if (found == Index.Entries.end() || found->first != Handle || !Fits(Host, *found)) {
        return std::nullopt;
    }
    Index.Last = *found;
    return found->second;
}

void BuildDeviceIndex(const SimHost& Host, SimDeviceIndex& Index)
{
    Index.Entries.clear();  // keeps its room: a rebuild of the same host allocates nothing
    for (size_t at = 0; at < Host.Functions.size(); at++) {
        Index.Entries.emplace_back(DeviceHandleOf(Host.Functions[at]), at);
    }
    std::sort(Index.Entries.begin(), Index.Entries.end());
}

// Whether the index places every function of the host where it stands now: a handle it
// does not hold then names no device, and need not be looked for in an index made again.
bool IndexFitsHost(const SimHost& Host, const SimDeviceIndex& Index)
{
    return Index.Entries.size() == Host.Functions.size() &&
           std::all_of(Index.Entries.begin(), Index.Entries.end(),
                       [&](const std::pair<uint64_t, size_t>& Entry) { return Fits(Host, Entry); });
}

// A handle the index does not place is looked up once more in an index made afresh when
// the host changed since the index was made (out of the register path, whose frame stays small).
[[gnu::noinline]] std::optional<size_t> SearchDeviceOrRebuild(SimSession& Session, uint64_t Handle)
{
    SimDeviceIndex& index = Session.Kernel.Devices;
    std::optional<size_t> at = SearchDevice(Session.Host, index, Handle);
    if (!at && !IndexFitsHost(Session.Host, index)) {
        BuildDeviceIndex(Session.Host, index);
        at = SearchDevice(Session.Host, index, Handle);
    }
    return at;
}

// The function a driver's device handle names, when that driver owns it.
const SimFunction* FindByHandle(SimSession& Session, std::string_view Driver, uint64_t Handle)
{
    SimDeviceIndex& index = Session.Kernel.Devices;
    std::optional<size_t> at;
    if (index.Last.first == Handle && Fits(Session.Host, index.Last)) {
        at = index.Last.second;  // requests come in runs to one device
    } else {
        at = SearchDeviceOrRebuild(Session, Handle);
    }
    if (!at) {
        return nullptr;
    }
    const SimFunction& function = Session.Host.Functions[*at];
    return SameName(function.Driver, Driver) ? &function : nullptr;
}

// A register of BAR 0: aligned and inside the BAR.
[[gnu::always_inline]] inline bool IsRegisterInBar0(const SimFunction& Function, uint32_t Offset)
{
    const std::optional<SimBar>& bar = Function.Bar0();
    return bar && Offset % 4 == 0 && static_cast<uint64_t>(Offset) + 4 <= bar->Size;
}

int32_t AccessRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                       uint32_t* Value)
{
    SimRegisterCounters& counters = Session.Kernel.RegisterCounters;
    if (!IsRegisterInBar0(Function, Offset)) {
        Session.Count(counters.Refused);
        return DRIVER_STATUS_INVALID;
    }
    Session.Count(Write ? counters.Writes : counters.Reads);
    if (IsUvoFunction(Function)) {
        return UvoAccessRegister(Session, Function, Write, Offset, Value) ? DRIVER_STATUS_OK : DRIVER_STATUS_IO;
    }
    if (IsQorvFunction(Function) && QorvInRegisterWindow(Offset, sizeof(*Value))) {
        return QorvDriverRegister(Session, Function, Write, Offset, Value);
    }
    if (IsTolvaFunction(Function) && TolvaInRegisterWindowOf(Function, Offset, sizeof(*Value))) {
        return TolvaDriverRegister(Session, Function, Write, Offset, Value);
    }
    if (IsGemraFunction(Function) && GemraInRegisterWindow(Offset, sizeof(*Value))) {
        return GemraDriverRegister(Session, Function, Write, Offset, Value);
    }
    std::map<uint32_t, uint32_t>& file = Session.Kernel.Registers[Function.Address()];
    if (Write) {
        file[Offset] = *Value;
    } else {
        auto found = file.find(Offset);
        *Value = found != file.end() ? found->second : 0;
    }
    return DRIVER_STATUS_OK;
}

// Context of one native request.
struct NativeCall {
    SimSession& Session;
    std::string_view Driver;
    uint64_t DeviceHandle;
    const SimFunction* Function;  // null when the handle names no listed device
    bool UvoDriver = false;       // a module-7 driver's: the function it names is the module-7 model's
};

// --- callback 16: register access and PCI data --------------------------------------

int32_t RegisterAccess(NativeCall& Call, KEL_BASE_DRIVER_REGISTER_REQUEST& Request)
{
    if (Call.Function == nullptr) {
        return DRIVER_STATUS_NO_DEVICE;
    }
    const uint32_t operation = Request.Register.Operation;
    if (operation != KEL_BASE_DRIVER_OPERATION_READ && operation != KEL_BASE_DRIVER_OPERATION_WRITE) {
        Call.Session.Count(Call.Session.Kernel.RegisterCounters.Refused);
        return DRIVER_STATUS_INVALID;
    }
    return AccessRegister(Call.Session, *Call.Function, operation == KEL_BASE_DRIVER_OPERATION_WRITE,
                          Request.Register.Offset, &Request.Register.Value);
}

int32_t PciDataRead(NativeCall& Call, KEL_BASE_DRIVER_REGISTER_REQUEST& Request)
{
    if (Call.Function == nullptr) {
        return DRIVER_STATUS_NO_DEVICE;
    }
    const uint32_t count = Request.PciData.DwordCount;
    const uint32_t offset = Request.PciData.Offset;
    if (count == 0 || count > KEL_BASE_DRIVER_PCI_DATA_MAX_DWORDS || offset % 4 != 0 ||
        offset + count * 4 > PciConfigSize) {
        return DRIVER_STATUS_INVALID;
    }
    const std::array<uint8_t, PciConfigSize> space = BuildConfigSpace(Call.Session.Host, *Call.Function);
    std::memcpy(Request.PciData.Data, space.data() + offset, count * 4);
    return DRIVER_STATUS_OK;
}

struct RegisterHandler {
    uint32_t Type;
    int32_t (*Handle)(NativeCall&, KEL_BASE_DRIVER_REGISTER_REQUEST&);
};
constexpr RegisterHandler RegisterHandlers[] = {
    {KEL_BASE_DRIVER_REQUEST_REGISTER, RegisterAccess},
    {KEL_BASE_DRIVER_REQUEST_PCI_DATA, PciDataRead},
};

void OnRegisterCallback(NativeCall& Call, uint8_t* Record)
{
    KEL_BASE_DRIVER_REGISTER_REQUEST request;
    std::memcpy(&request, Record, sizeof(request));
    request.Status = DRIVER_STATUS_INVALID;
    for (const RegisterHandler& handler : RegisterHandlers) {
        if (handler.Type == request.Type) {
            request.Status = handler.Handle(Call, request);
        }
    }
    std::memcpy(Record, &request, sizeof(request));
}

// --- callback 17: PCI configuration and driver information --------------------------

int32_t PciConfiguration(NativeCall& Call, KEL_BASE_DRIVER_INFO_REQUEST& Request)
{
    if (Call.Function == nullptr) {
        return DRIVER_STATUS_NO_DEVICE;
    }
    const std::array<uint8_t, PciConfigSize> space = BuildConfigSpace(Call.Session.Host, *Call.Function);
    std::memcpy(Request.PciConfig, space.data(), sizeof(Request.PciConfig));
    return DRIVER_STATUS_OK;
}

int32_t DriverInformation(NativeCall& Call, KEL_BASE_DRIVER_INFO_REQUEST& Request)
{
    const SimDriver* driver = Call.Session.Host.FindDriver(Call.Driver);
    if (driver == nullptr) {
        return DRIVER_STATUS_NO_DEVICE;
    }
    char* field = Request.Driver.Version;
    const size_t size = sizeof(Request.Driver.Version);
    std::memset(field, 0, size);
    if (driver->VersionOverlong) {
        // The whole field, no terminator: the reader must stop at the field's end.
        for (size_t at = 0; at < size; at++) {
            field[at] = driver->Version[at % driver->Version.size()];
        }
    } else {
        std::memcpy(field, driver->Version.data(), std::min(driver->Version.size(), size - 1));
    }
    return DRIVER_STATUS_OK;
}

struct InfoHandler {
    uint32_t Type;
    int32_t (*Handle)(NativeCall&, KEL_BASE_DRIVER_INFO_REQUEST&);
};
constexpr InfoHandler InfoHandlers[] = {
    {KEL_BASE_DRIVER_INFO_PCI_CONFIG, PciConfiguration},
    {KEL_BASE_DRIVER_INFO_DRIVER, DriverInformation},
};

void OnInfoCallback(NativeCall& Call, uint8_t* Record)
{
    KEL_BASE_DRIVER_INFO_REQUEST request;
    std::memcpy(&request, Record, sizeof(request));
    request.Status = DRIVER_STATUS_INVALID;
    for (const InfoHandler& handler : InfoHandlers) {
        if (handler.Type == request.Type) {
            request.Status = handler.Handle(Call, request);
        }
    }
    std::memcpy(Record, &request, sizeof(request));
}

// --- callback 18: device list -------------------------------------------------------

void OnDeviceListCallback(NativeCall& Call, uint8_t* Record)
{
    KEL_BASE_DRIVER_DEVICE_LIST_REQUEST request;
    std::memcpy(&request, Record, sizeof(request));
    request.Count = 0;
    std::memset(request.Devices, 0, sizeof(request.Devices));
    for (const SimFunction& function : Call.Session.Host.Functions) {
        if (!SameName(function.Driver, Call.Driver)) {
            continue;
        }
        if (request.Count == UINT8_MAX) {
            break;  // the count field holds no more
        }
        KEL_BASE_DRIVER_DEVICE& device = request.Devices[request.Count++];
        device.Bus = function.Bus;
        device.DeviceFunction = static_cast<uint8_t>(function.Device | function.Function << 5);
        device.DeviceHandle = DeviceHandleOf(function);
    }
    request.Status = DRIVER_STATUS_OK;
    std::memcpy(Record, &request, sizeof(request));
}

// --- callback 19: NVM access --------------------------------------------------------

// Busy and reconfiguration answers the knobs ask for, or 0.
[[gnu::noinline]] int32_t TakeNvmFault(SimSession& Session)
{
    SimFaults& faults = Session.Host.Faults;
    if (Session.TakeFault(faults.Reconfiguring, "faults.reconfiguring")) {
        return DRIVER_STATUS_RECONFIGURING;
    }
    if (Session.TakeFault(faults.Busy, "faults.busy")) {
        return DRIVER_STATUS_BUSY;
    }
    if (Session.TakeFault(faults.BusyAgain, "faults.busy_again")) {
        return DRIVER_STATUS_AGAIN;
    }
    return DRIVER_STATUS_OK;
}
inline int32_t InjectedNvmStatus(SimSession& Session)
{
    const SimFaults& faults = Session.Host.Faults;
    return (faults.Reconfiguring | faults.Busy | faults.BusyAgain) == 0 ? DRIVER_STATUS_OK : TakeNvmFault(Session);
}

// --- NVM images and transactions ---------------------------------------------------

// The function's image, loaded from its file on first use; null when the file does not
// hold an image of its size. An image nothing has written yet has no file: it is the blank
// image of the description's sizes, and a host's images (megabytes each) are written only
// once something changes them.
SimNvmImage* NvmImageOf(SimSession& Session, const SimFunction& Function)
{
    auto found = Session.Kernel.NvmImages.find(Function.Address());
    if (found != Session.Kernel.NvmImages.end()) {
        return &found->second;
    }
    SimNvmImage image;
    std::string bytes;
    const int result = ReadInHostDirectory(Session.Directory, NvmImageName(Function), Function.NvmSize, &bytes);
    if (result == 0 && bytes.size() == Function.NvmSize) {
        image.Bytes.assign(bytes.begin(), bytes.end());
    } else if (result == -ENOENT) {
        image.Bytes = BuildNvmImage(Function);
    } else {
        Session.Count("nvm.image_broken");  // of another size, or not a plain file
        return nullptr;
    }
    return &Session.Kernel.NvmImages.emplace(Function.Address(), std::move(image)).first->second;
}

// Bytes a module spans in the image; 0 for a module the drivers do not keep.
uint32_t ModuleSize(const SimFunction& Function, uint32_t Module)
{
    switch (Module) {
    case NVM_MODULE_SHADOW_RAM:
        return Function.ShadowRamSize;
    case NVM_MODULE_WHOLE:
        return Function.NvmSize;
    default:
        return 0;
    }
}

// Whether a request may go on in the transaction of its direction, and the state after
// it. The library sends a record longer than one chunk as chunks with one configuration
// word, so a chunk that follows its predecessor directly continues what that one did.
bool AdvanceTransaction(SimSession& Session, SimNvmTransaction& Transaction, uint32_t Bits, uint32_t Module,
                        uint32_t Config, uint32_t Offset, uint32_t Length)
{
    const bool continuation =
        Transaction.HasLast && Transaction.LastConfig == Config && Transaction.NextOffset == Offset;
    const bool inOpen = Transaction.Open && Transaction.Module == Module;
    bool open = Transaction.Open;
    switch (Bits) {
    case KEL_NVM_TRANSACTION_FIRST:
        open = true;  // a new first request starts over
        break;
    case KEL_NVM_TRANSACTION_CONTINUE:
        if (!inOpen && !continuation) {
            return false;
        }
        break;
    case KEL_NVM_TRANSACTION_LAST:
        if (!inOpen && !continuation) {
            return false;
        }
        open = false;
        break;
    case KEL_NVM_TRANSACTION_SINGLE:
    case KEL_NVM_TRANSACTION_ERASE:
        if (Transaction.Open && !continuation) {
            return false;
        }
        open = false;
        break;
    case KEL_NVM_TRANSACTION_LAST_DUMP:
        open = false;
        break;
    default:
        return false;
    }
    if (open && !Transaction.Open) {
        Session.Count("nvm.opened");
    }
    if (!open && Transaction.Open) {
        Session.Count("nvm.closed");
    }
    Transaction.Open = open;
    Transaction.Module = open ? Module : 0;
    Transaction.LastConfig = Config;
    Transaction.NextOffset = uint64_t{Offset} + Length;
    Transaction.HasLast = true;
    return true;
}

int32_t Refuse(SimSession& Session)
{
    Session.Count("nvm.refused");
    return DRIVER_STATUS_INVALID;
}

[[gnu::noinline]] int32_t ModuleAccess(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Bits,
                                       uint32_t Module, uint32_t Config, uint32_t Offset, uint32_t Length, uint8_t* Data);

// One NVM request of at most one chunk on a function: register transactions reach the
// register file, module reads, writes and erases its NVM image. Compiled into the NVM
// callback, which every register access takes. UvoDriver: a module-7 driver owns the
// function (which is then the module-7 model's, without asking its name).
[[gnu::always_inline]] inline int32_t NvmAccess(SimSession& Session, const SimFunction& Function, uint32_t Command,
                                                uint32_t Config, uint32_t Offset, uint32_t Length, uint8_t* Data,
                                                bool UvoDriver = false)
{
    const bool write = Command == KEL_NVM_COMMAND_WRITE;
    if ((Command != KEL_NVM_COMMAND_READ && !write) || Length == 0 || Length > KEL_BASE_DRIVER_NVM_CHUNK_MAX ||
        (Config >> KEL_NVM_CONFIG_DEVICE_SHIFT) != Function.DeviceId || (Config & KEL_NVM_CONFIG_RESERVED_MASK) != 0) {
        return Refuse(Session);
    }
    const uint32_t module = Config & KEL_NVM_CONFIG_MODULE_MASK;
    const uint32_t bits = Config & KEL_NVM_CONFIG_TRANSACTION_MASK;
    if (bits == KEL_NVM_TRANSACTION_FIRST && module == 0 && Length == sizeof(uint32_t)) {
        if ((UvoDriver || IsUvoFunction(Function)) && IsRegisterInBar0(Function, Offset)) {
            // A module-7 driver passes through only the registers of its protocol.
            return UvoPassThrough(Session, Function, Command, Config, Offset, Length, Data);
        }
        uint32_t value = 0;
        std::memcpy(&value, Data, sizeof(value));
        const int32_t status = AccessRegister(Session, Function, write, Offset, &value);
        std::memcpy(Data, &value, sizeof(value));
        return status;
    }
    return ModuleAccess(Session, Function, write, bits, module, Config, Offset, Length, Data);
}

// A request of the NVM channel that is no register transaction: a module read, write or
// erase of the image, or an admin queue request (out of the register path, whose frame
// stays small).
int32_t ModuleAccess(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Bits, uint32_t Module,
                     uint32_t Config, uint32_t Offset, uint32_t Length, uint8_t* Data)
{
    if ((Bits == KEL_NVM_TRANSACTION_AQ_RESULT || Bits == KEL_NVM_TRANSACTION_AQ_COMMAND) && IsQorvFunction(Function)) {
        const uint32_t command = Write ? KEL_NVM_COMMAND_WRITE : KEL_NVM_COMMAND_READ;
        return QorvPassThrough(Session, Function, command, Config, Offset, Length, Data);  // the module-5 driver's
    }
    if (Bits == KEL_NVM_TRANSACTION_AQ_RESULT || Bits == KEL_NVM_TRANSACTION_AQ_COMMAND) {
        Session.Count("nvm.admin_not_implemented");  // no admin queue behind the simulated devices yet
        return DRIVER_STATUS_NOT_IMPLEMENTED;
    }
    // A module-5 driver's module 0 is its device's flat flash; other functions keep an image.
    const bool qorv = IsQorvFunction(Function);
    const uint32_t size = qorv ? QorvModuleSize(Session.Host, Function, Module) : ModuleSize(Function, Module);
    if (size == 0) {
        Session.Count("nvm.not_implemented");
        return DRIVER_STATUS_NOT_IMPLEMENTED;
    }
    if ((Bits == KEL_NVM_TRANSACTION_ERASE && !Write) || Offset > size || Length > size - Offset) {
        return Refuse(Session);
    }
    SimNvmImage* image = qorv ? nullptr : NvmImageOf(Session, Function);
    if (!qorv && image == nullptr) {
        return DRIVER_STATUS_IO;
    }
    std::map<std::string, SimNvmTransaction>& transactions = Write ? Session.Kernel.NvmWrites : Session.Kernel.NvmReads;
    if (!AdvanceTransaction(Session, transactions[Function.Address()], Bits, Module, Config, Offset, Length)) {
        return Refuse(Session);
    }
    if (qorv) {
        const SimQorvFlashRequest request = !Write                                  ? SimQorvFlashRequest::Read
                                            : Bits == KEL_NVM_TRANSACTION_ERASE     ? SimQorvFlashRequest::Erase
                                            : Bits == KEL_NVM_TRANSACTION_LAST_DUMP ? SimQorvFlashRequest::Commit
                                                                                    : SimQorvFlashRequest::Write;
        const bool last = Bits == KEL_NVM_TRANSACTION_LAST || Bits == KEL_NVM_TRANSACTION_SINGLE;
        const int32_t status = QorvFlashRequest(Session, Function, request, Offset, Length, Data, Module, last,
                                                Bits == KEL_NVM_TRANSACTION_SINGLE);
        if (status != DRIVER_STATUS_OK && Bits == KEL_NVM_TRANSACTION_FIRST) {
            transactions[Function.Address()].Open = false;  // a failed first request opens nothing
        }
        return status;
    }
    uint8_t* at = image->Bytes.data() + Offset;  // every kept module starts at the image's start
    if (Bits == KEL_NVM_TRANSACTION_ERASE) {
        std::memset(at, 0xFF, Length);
        image->Dirty = true;
        Session.Count("nvm.erase");
    } else if (Write) {
        std::memcpy(at, Data, Length);
        image->Dirty = true;
        Session.Count("nvm.write");
    } else {
        std::memcpy(Data, at, Length);
        Session.Count("nvm.read");
    }
    return DRIVER_STATUS_OK;
}

template <typename T>
T LoadField(const uint8_t* Record, size_t Offset)
{
    T value;
    std::memcpy(&value, Record + Offset, sizeof(value));
    return value;
}

template <typename T>
void StoreField(uint8_t* Record, size_t Offset, T Value)
{
    std::memcpy(Record + Offset, &Value, sizeof(Value));
}

// The record is worked on where the caller keeps it: the header is read, the data the
// request names is read or written, the status is written, and no other byte is touched
// (a caller fills only what a request uses). Compiled into the dispatch, below.
[[gnu::always_inline]] inline void OnNvmCallback(NativeCall& Call, uint8_t* Record)
{
    using Request = KEL_BASE_DRIVER_NVM_REQUEST;
    int32_t status = DRIVER_STATUS_OK;
    if (Call.Function == nullptr) {
        status = DRIVER_STATUS_NO_DEVICE;
    } else if (int32_t injected = InjectedNvmStatus(Call.Session); injected != DRIVER_STATUS_OK) {
        status = injected;
    } else {
        status = NvmAccess(Call.Session, *Call.Function, LoadField<uint32_t>(Record, offsetof(Request, Command)),
                           LoadField<uint32_t>(Record, offsetof(Request, Config)),
                           LoadField<uint32_t>(Record, offsetof(Request, Offset)),
                           LoadField<uint32_t>(Record, offsetof(Request, Length)), Record + offsetof(Request, Data),
                           Call.UvoDriver);
    }
    StoreField(Record, offsetof(Request, Status), status);
}

struct NativeCallback {
    uint32_t Id;
    uint32_t RecordSize;
    void (*Handle)(NativeCall&, uint8_t*);
};
constexpr NativeCallback NativeCallbacks[] = {
    {KEL_BASE_DRIVER_CALLBACK_REGISTER, KEL_BASE_DRIVER_REGISTER_REQUEST_SIZE, OnRegisterCallback},
    {KEL_BASE_DRIVER_CALLBACK_INFO, KEL_BASE_DRIVER_INFO_REQUEST_SIZE, OnInfoCallback},
    {KEL_BASE_DRIVER_CALLBACK_DEVICES, KEL_BASE_DRIVER_DEVICE_LIST_REQUEST_SIZE, OnDeviceListCallback},
    {KEL_BASE_DRIVER_CALLBACK_NVM, KEL_BASE_DRIVER_NVM_REQUEST_SIZE, OnNvmCallback},
};

// The table lists the IDs in order from the first, so an ID's entry is found by its place.
constexpr bool CallbacksInOrder()
{
    for (size_t index = 0; index < std::size(NativeCallbacks); index++) {
        if (NativeCallbacks[index].Id != SimFirstCallbackId + index) {
            return false;
        }
    }
    return std::size(NativeCallbacks) == SimCallbackCount;
}
static_assert(CallbacksInOrder());
constexpr uint32_t NvmCallbackSlot = KEL_BASE_DRIVER_CALLBACK_NVM - SimFirstCallbackId;
static_assert(NativeCallbacks[NvmCallbackSlot].Handle == OnNvmCallback);

int InvokeNative(SimSession& Session, SimOpenInterface& Interface, uint32_t CallbackId, void* Parameter1,
                 void* Parameter2)
{
    const uint32_t slot = CallbackId - SimFirstCallbackId;
    const NativeCallback* callback = slot < std::size(NativeCallbacks) ? &NativeCallbacks[slot] : nullptr;
    if (callback == nullptr || Parameter1 == nullptr || Parameter2 == nullptr) {
        Session.Count(Interface.Refused);
        return MgmtInvalid;
    }
    Session.Count(Interface.Calls[CallbackId - SimFirstCallbackId]);
    if (!Interface.State->Installed || !Interface.State->Present) {
        return MgmtNotFound;  // the module went away
    }
    uint64_t deviceHandle = 0;
    std::memcpy(&deviceHandle, Parameter1, sizeof(deviceHandle));
    const SimFunction* function = FindByHandle(Session, Interface.Driver, deviceHandle);
    if (slot == NvmCallbackSlot) {
        NativeCall call{Session, Interface.Driver, deviceHandle, function, Interface.Uvo};
        OnNvmCallback(call, static_cast<uint8_t*>(Parameter2));  // every register access: called directly
    } else {
        NativeCall call{Session, Interface.Driver, deviceHandle, function};
        callback->Handle(call, static_cast<uint8_t*>(Parameter2));
    }
    return 0;
}

// --- legacy character devices -------------------------------------------------------

const SimFunction* FunctionOfDescriptor(SimSession& Session, int Descriptor)
{
    auto found = Session.Kernel.CharDevices.find(Descriptor);
    if (found == Session.Kernel.CharDevices.end()) {
        return nullptr;
    }
    for (const SimFunction& function : Session.Host.Functions) {
        if (function.Address() == found->second) {
            return &function;
        }
    }
    return nullptr;
}

int FailWith(int Errno)
{
    errno = Errno;
    return -1;
}

int LegacyRegister(SimSession& Session, const SimFunction& Function, uint8_t* Data)
{
    uint32_t request[3];
    std::memcpy(request, Data, LegacyRequestSize);
    const uint32_t operation = request[0];
    if (operation != KEL_BASE_DRIVER_OPERATION_READ && operation != KEL_BASE_DRIVER_OPERATION_WRITE) {
        Session.Count(Session.Kernel.RegisterCounters.Refused);
        return FailWith(EINVAL);
    }
    if (AccessRegister(Session, Function, operation == KEL_BASE_DRIVER_OPERATION_WRITE, request[1], &request[2]) !=
        DRIVER_STATUS_OK) {
        return FailWith(EINVAL);
    }
    std::memcpy(Data, request, LegacyRequestSize);
    return 0;
}

// A legacy driver takes the whole record and works through it a chunk at a time, as
// the native drivers get it.
int LegacyNvm(SimSession& Session, const SimFunction& Function, uint8_t* Data)
{
    KEL_NVM_ACCESS_COMMAND header;
    std::memcpy(&header, Data, sizeof(header));
    if (header.DataLength == 0 || header.DataLength > LegacyRecordMax ||
        header.Offset > UINT32_MAX - header.DataLength) {
        Session.Count("nvm.refused");
        return FailWith(EINVAL);
    }
    const int32_t injected = InjectedNvmStatus(Session);
    if (injected == DRIVER_STATUS_BUSY || injected == DRIVER_STATUS_AGAIN) {
        return FailWith(-injected);
    }
    if (injected == DRIVER_STATUS_RECONFIGURING) {
        return FailWith(EAGAIN);
    }
    std::vector<uint8_t> data(header.DataLength);
    std::memcpy(data.data(), Data + sizeof(header), data.size());
    for (uint32_t done = 0; done < header.DataLength;) {
        const uint32_t chunk = std::min(header.DataLength - done, KEL_BASE_DRIVER_NVM_CHUNK_MAX);
        const int32_t status = NvmAccess(Session, Function, header.Command, header.Config, header.Offset + done, chunk,
                                         data.data() + done);
        if (status != DRIVER_STATUS_OK) {
            return FailWith(-status);
        }
        done += chunk;
    }
    std::memcpy(Data + sizeof(header), data.data(), data.size());
    return 0;
}

}  // namespace

bool SaveNvmImages(SimSession& Session, std::string* Error)
{
    bool saved = true;
    for (const SimFunction& function : Session.Host.Functions) {
        auto found = Session.Kernel.NvmImages.find(function.Address());
        if (found == Session.Kernel.NvmImages.end() || !found->second.Dirty) {
            continue;
        }
        std::error_code code;
        std::filesystem::create_directories(Session.Directory / NvmDirectory, code);
        const std::vector<uint8_t>& bytes = found->second.Bytes;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const bool written = WriteFileAtomically(NvmImagePath(Session.Directory, function), text, Error);
        found->second.Dirty = !written;
        saved = saved && written;
    }
    return saved;
}

uint64_t DeviceHandleOf(const SimFunction& Function)
{
    return DeviceHandleTag | static_cast<uint64_t>(Function.Segment) << 24 | static_cast<uint64_t>(Function.Bus) << 16 |
           static_cast<uint64_t>(Function.Device) << 8 | Function.Function;
}

int KernelMgmtInit(SimSession& Session, const vmk_MgmtApiSignature* Signature, uint64_t Cookie,
                   vmk_MgmtUserHandle* Handle)
{
    if (Signature == nullptr || Handle == nullptr) {
        return MgmtInvalid;
    }
    const bool jx = FieldIs(Signature->name, JX_SIGNATURE_NAME);
    const DriverKind* native = jx ? nullptr : FindNativeBySignature(*Signature);
    if (!jx && native == nullptr) {
        Session.Count("mgmt.unknown_signature");
        return MgmtNotFound;
    }
    const std::string driver = jx ? JxModuleName : native->Name;
    const bool running = jx ? Session.Host.Jx.Loaded : Session.Host.DriverRunning(driver);
    if (!running) {
        return MgmtNotFound;
    }
    const uint32_t version = jx ? JX_SIGNATURE_VERSION : KEL_BASE_DRIVER_SIGNATURE_VERSION;
    const char* vendor = jx ? JX_SIGNATURE_VENDOR : KEL_BASE_DRIVER_VENDOR;
    if (Signature->version != version || !FieldIs(Signature->vendor, vendor) || !CallbacksMatch(*Signature, jx)) {
        Session.Count("mgmt." + driver + ".signature_refused");
        return MgmtInvalid;
    }
    const vmk_MgmtUserHandle handle = Session.Kernel.NextHandle++;
    SimOpenInterface& opened = Session.Kernel.Interfaces[handle];
    opened.Driver = driver;
    opened.Jx = jx;
    opened.Uvo = !jx && IsUvoDriver(driver);
    opened.Cookie = Cookie;
    opened.State = jx ? nullptr : Session.Host.FindDriver(driver);
    for (size_t slot = 0; slot < SimCallbackCount; slot++) {
        opened.Calls[slot].Name = "mgmt." + driver + ".cb" + std::to_string(SimFirstCallbackId + slot);
    }
    opened.Refused.Name = "mgmt." + driver + ".refused";
    Session.Count("mgmt." + driver + ".init");
    *Handle = handle;
    return 0;
}

int KernelMgmtInvoke(SimSession& Session, vmk_MgmtUserHandle Handle, uint64_t, uint32_t CallbackId,
                     void* Parameter1, void* Parameter2)
{
    SimKernelState& kernel = Session.Kernel;
    if (kernel.LastInterface == nullptr || kernel.LastHandle != Handle) {
        auto found = kernel.Interfaces.find(Handle);
        if (found == kernel.Interfaces.end()) {
            Session.Count("mgmt.bad_handle");
            return MgmtInvalid;
        }
        kernel.LastHandle = Handle;
        kernel.LastInterface = &found->second;
    }
    if (Session.TakeFault(Session.Host.Faults.InvokeFailures, "faults.invoke_failures")) {
        return MgmtIoError;
    }
    SimOpenInterface& interface = *kernel.LastInterface;
    if (interface.Jx) {
        return InvokeJxDriver(Session, CallbackId, Parameter1);
    }
    return InvokeNative(Session, interface, CallbackId, Parameter1, Parameter2);
}

int KernelMgmtDestroy(SimSession& Session, vmk_MgmtUserHandle Handle)
{
    if (Session.Kernel.LastHandle == Handle) {
        Session.Kernel.LastInterface = nullptr;
    }
    return Session.Kernel.Interfaces.erase(Handle) == 1 ? 0 : MgmtInvalid;
}

int KernelOpenCharDevice(SimSession& Session, const char* Path, int)
{
    if (Path == nullptr) {
        return FailWith(EFAULT);
    }
    const std::string_view path(Path);
    const std::string_view directory(CharDeviceDirectory);
    if (path.substr(0, directory.size()) != directory) {
        return FailWith(ENOENT);
    }
    const std::string_view name = path.substr(directory.size());
    for (const SimFunction& function : Session.Host.Functions) {
        if (IsValidVmnicName(name) && function.Vmnic == name && !function.Driver.empty() &&
            !IsNativeDriver(function.Driver) && Session.Host.DriverRunning(function.Driver)) {
            const int descriptor = Session.Kernel.NextDescriptor++;
            Session.Kernel.CharDevices[descriptor] = function.Address();
            Session.Count("chardev.open");
            return descriptor;
        }
    }
    return FailWith(ENOENT);
}

int KernelIoctl(SimSession& Session, int Descriptor, unsigned long Request, void* Argument)
{
    const SimFunction* function = FunctionOfDescriptor(Session, Descriptor);
    if (function == nullptr) {
        return FailWith(EBADF);
    }
    if (Argument == nullptr) {
        return FailWith(EFAULT);
    }
    void* data = nullptr;
    std::memcpy(&data, static_cast<uint8_t*>(Argument) + LegacyNameSize, sizeof(data));
    if (data == nullptr) {
        return FailWith(EFAULT);
    }
    if (Request == LEGACY_IOCTL_REGISTER) {
        Session.Count("chardev.ioctl_register");
        return LegacyRegister(Session, *function, static_cast<uint8_t*>(data));
    }
    if (Request == LEGACY_IOCTL_ETHTOOL) {
        Session.Count("chardev.ioctl_nvm");
        return LegacyNvm(Session, *function, static_cast<uint8_t*>(data));
    }
    Session.Count("chardev.refused");
    return FailWith(ENOTTY);
}

int KernelCloseCharDevice(SimSession& Session, int Descriptor)
{
    return Session.Kernel.CharDevices.erase(Descriptor) == 1 ? 0 : FailWith(EBADF);
}

}  // namespace sim
