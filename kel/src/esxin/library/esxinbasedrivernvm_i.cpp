// The native drivers' NVM access channel: chunked callback-19 requests with their
// reconfiguration retries, the legacy ioctl form, the two transaction states, the
// wrappers the modules call and the register slots with their busy retries.
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/strings.h"
#include "platform/platform.h"

namespace {

// ---- errno to status ----

constexpr int32_t ErrnoCallerDefault = 14;  // EFAULT: the caller's own failure status

struct ErrnoStatus {
    int32_t Errno;
    KEL_STATUS Status;
};
constexpr ErrnoStatus ErrnoStatuses[] = {
    {1, KEL_STATUS_FLASH_REGION_PROTECTED},  {13, KEL_STATUS_FLASH_REGION_PROTECTED},
    {3, KEL_STATUS_NOT_IMPLEMENTED},         {9, KEL_STATUS_INVALID_DRIVER_HANDLE},
    {25, KEL_STATUS_INVALID_DRIVER_HANDLE},  {11, KEL_STATUS_FLASH_BUSY},
    {16, KEL_STATUS_FLASH_BUSY},             {12, KEL_STATUS_NOT_ENOUGH_SPACE},
    {22, KEL_INVALID_PARAMETER},
};

// ---- transaction states ----

enum class NextState : uint8_t { Set, Clear, Unchanged, Refused };

struct TransactionRule {
    uint32_t WhenClearBits;
    NextState WhenClear;
    uint32_t WhenSetBits;
    NextState WhenSet;
};

// By transaction type (0-9); any other type is refused.
constexpr std::array<TransactionRule, 10> TransactionRules = {{
    {KEL_NVM_TRANSACTION_FIRST, NextState::Set, KEL_NVM_TRANSACTION_CONTINUE, NextState::Set},
    {KEL_NVM_TRANSACTION_FIRST, NextState::Set, KEL_NVM_TRANSACTION_CONTINUE, NextState::Set},
    {KEL_NVM_TRANSACTION_SINGLE, NextState::Clear, KEL_NVM_TRANSACTION_LAST, NextState::Clear},
    {KEL_NVM_TRANSACTION_SINGLE, NextState::Clear, 0, NextState::Refused},
    {KEL_NVM_TRANSACTION_LAST_DUMP, NextState::Clear, KEL_NVM_TRANSACTION_LAST_DUMP, NextState::Clear},
    {KEL_NVM_TRANSACTION_ERASE, NextState::Clear, 0, NextState::Refused},
    {KEL_NVM_TRANSACTION_AQ_RESULT, NextState::Unchanged, KEL_NVM_TRANSACTION_AQ_RESULT, NextState::Unchanged},
    {KEL_NVM_TRANSACTION_AQ_COMMAND, NextState::Unchanged, KEL_NVM_TRANSACTION_AQ_COMMAND, NextState::Unchanged},
    {KEL_NVM_TRANSACTION_AQ_COMMAND, NextState::Unchanged, KEL_NVM_TRANSACTION_AQ_COMMAND, NextState::Unchanged},
    {KEL_NVM_TRANSACTION_FIRST, NextState::Unchanged, KEL_NVM_TRANSACTION_FIRST, NextState::Unchanged},
}};

// One byte each for the whole process: one NVM transaction is open at a time.
uint8_t ReadState = 0;
uint8_t WriteState = 0;

// The bits of a type in the given state, moving the state on; false when refused.
// Opened tells whether this request opened the transaction.
bool TranslateTransaction(uint32_t Type, uint8_t* State, uint32_t* Bits, bool* Opened)
{
    if (Type >= TransactionRules.size()) {
        return false;
    }
    const TransactionRule& rule = TransactionRules[Type];
    const bool open = *State != 0;
    const NextState next = open ? rule.WhenSet : rule.WhenClear;
    if (next == NextState::Refused) {
        return false;
    }
    *Bits = open ? rule.WhenSetBits : rule.WhenClearBits;
    *Opened = !open && next == NextState::Set;
    if (next != NextState::Unchanged) {
        *State = next == NextState::Set ? 1 : 0;
    }
    return true;
}

// ---- the record ----

// Header and data in one block, with the slack the drivers are used to. Register and word
// accesses fit the record's own bytes; only longer data goes to the heap.
class NvmRecord {
public:
    NvmRecord() = default;
    NvmRecord(const NvmRecord&) = delete;
    NvmRecord& operator=(const NvmRecord&) = delete;

    // A zeroed record for Length data bytes; false when memory is short.
    bool Allocate(uint32_t Length)
    {
        const size_t size = sizeof(KEL_NVM_ACCESS_COMMAND) + size_t{Length} + KEL_NVM_RECORD_SLACK;
        if (size <= Inline.size()) {
            Bytes = Inline.data();
        } else {
            Heap.reset(new (std::nothrow) uint8_t[size]);
            Bytes = Heap.get();
            if (Bytes == nullptr) {
                return false;
            }
        }
        std::memset(Bytes, 0, size);
        return true;
    }

    KEL_NVM_ACCESS_COMMAND* Header() { return reinterpret_cast<KEL_NVM_ACCESS_COMMAND*>(Bytes); }
    uint8_t* Data() { return Bytes + sizeof(KEL_NVM_ACCESS_COMMAND); }

    uint8_t* Bytes = nullptr;  // the whole record: header, data, slack

private:
    static constexpr size_t InlineData = 64;
    alignas(KEL_NVM_ACCESS_COMMAND) std::array<uint8_t, sizeof(KEL_NVM_ACCESS_COMMAND) + InlineData +
                                                            KEL_NVM_RECORD_SLACK> Inline;
    std::unique_ptr<uint8_t[]> Heap;
};

// ---- one chunk over callback 19 ----

void PrintInvokeError(int Result, const KEL_NVM_ACCESS_COMMAND& Record, uint32_t Done, uint32_t Chunk, int32_t Status,
                      KEL_STATUS KelStatus)
{
    KelDebugPrint(KEL_DEBUG_OS,
                  "_KelOsSpecInvokeNvmAccessBaseDriverMethod: Error while invoking NVM access method\n"
                  "Result = %d, CMD = 0x%X, CONFIG = 0x%X, OFFSET = 0x%X (0x%X + 0x%X)\n"
                  "LENGTH = %d (%d - %d), status = %d, KelStatus = %s\n",
                  Result, Record.Command, Record.Config, Record.Offset + Done, Record.Offset, Done,
                  static_cast<int>(Chunk), static_cast<int>(Record.DataLength), static_cast<int>(Done), Status,
                  KelGetStatusDescription(KelStatus));
}

enum class ChunkOutcome { Done, Reconfiguring, Failed };

// One try of one chunk. The driver's answered length must be the chunk's: more would
// overrun the record, less would leave data unread or unwritten.
ChunkOutcome InvokeChunk(const KEL_BASE_DRIVER_INTERFACE& Interface, uint64_t DeviceHandle,
                         KEL_NVM_ACCESS_COMMAND& Record, uint8_t* Data, uint32_t Done, uint32_t Chunk,
                         KEL_STATUS* Status)
{
    // The whole record goes to the kernel driver: nothing of an earlier chunk or of the
    // stack may travel past the chunk's bytes.
    KEL_BASE_DRIVER_NVM_REQUEST request{};
    request.Command = Record.Command;
    request.Config = Record.Config;
    request.Offset = Record.Offset + Done;
    request.Length = Chunk;
    std::memcpy(request.Data, Data + Done, Chunk);
    request.Status = KEL_BASE_DRIVER_STATUS_PRESET;  // a driver that does not answer has not succeeded
    uint64_t handle = DeviceHandle;
    const int result = VornGetPlatform()->MgmtUserCallbackInvoke(Interface.Handle, 0, KEL_BASE_DRIVER_CALLBACK_NVM,
                                                                 &handle, &request);
    const uint32_t answered = request.Length;
    const int32_t driverStatus = request.Status;
    if (result != 0 || answered == 0 || (driverStatus == 0 && answered != Chunk)) {
        *Status = KEL_STATUS_IOCTL_FAILED;
        PrintInvokeError(result, Record, Done, Chunk, driverStatus, *Status);
        return ChunkOutcome::Failed;
    }
    if (driverStatus == 0) {
        std::memcpy(Data + Done, request.Data, Chunk);
        return ChunkOutcome::Done;
    }
    if (driverStatus == KEL_BASE_DRIVER_NVM_STATUS_RECONFIGURING) {
        return ChunkOutcome::Reconfiguring;
    }
    // Drivers answer negative errno values; a positive one is mapped the same way.
    *Status = _KelMapBaseDriverErrno(-driverStatus, KEL_STATUS_IOCTL_FAILED);
    PrintInvokeError(result, Record, Done, Chunk, driverStatus, *Status);
    return ChunkOutcome::Failed;
}

// ---- the adapter's carrier ----

KEL_STATUS SendNative(KEL_ADAPTER_STRUCTURE& Adapter, NvmRecord& Record)
{
    auto* context = static_cast<KEL_OS_CONTEXT*>(Adapter.OsContext);
    KEL_BASE_DRIVER_INTERFACE* interface = context != nullptr ? context->BaseDriverInterface : nullptr;
    const uint64_t* handle = context != nullptr ? &context->DeviceHandle : nullptr;
    return _KelOsSpecInvokeNvmAccessBaseDriverMethod(interface, handle, Record.Header());
}

KEL_STATUS SendLegacy(KEL_ADAPTER_STRUCTURE& Adapter, NvmRecord& Record, KEL_STATUS Default)
{
    KEL_LEGACY_INTERFACE_REQUEST request{};
    request.Data = Record.Bytes;
    if (VornGetPlatform()->IoctlCharDevice(Adapter.BaseDriverDescriptor, KEL_LEGACY_NVM_IOCTL, &request) < 0) {
        const int error = errno;
        KelDebugPrint(KEL_DEBUG_OS, "Ioctl failed, errno = %d\n", error);
        errno = error;
        return _KelMapBaseDriverErrno(error, Default);
    }
    return KEL_SUCCESS;
}

// Steps shared by reads and writes: carrier check, record, transaction bits, sending,
// and the state repair after a failure.
KEL_STATUS AccessNvm(KEL_ADAPTER_STRUCTURE* Adapter, bool Write, uint32_t TransactionType, uint32_t Flags,
                     uint32_t Module, uint32_t Offset, const void* Data, void* Buffer, uint32_t Length)
{
    if (Adapter == nullptr || Length == 0 || (!Write && Buffer == nullptr)) {
        return KEL_INVALID_PARAMETER;
    }
    // A legacy adapter that holds no descriptor (0) has no device to send to either.
    if (Adapter->BaseDriverDescriptor < 0 ||
        (Adapter->Location.IsNative == 0 && Adapter->BaseDriverDescriptor == 0)) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Error: Invalid driver file descriptor.\n");
        return KEL_STATUS_INVALID_DRIVER_HANDLE;
    }
    NvmRecord record;
    if (!record.Allocate(Length)) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Error: Can not allocate memory for IOCTL call structure.\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    uint8_t& state = Write ? WriteState : ReadState;
    uint32_t bits = 0;
    bool opened = false;
    if (!TranslateTransaction(TransactionType, &state, &bits, &opened)) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Error: Wrong IOCTL transaction type for current state.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_NVM_ACCESS_COMMAND& header = *record.Header();
    header.Command = Write ? KEL_NVM_COMMAND_WRITE : KEL_NVM_COMMAND_READ;
    header.Config = static_cast<uint32_t>(Adapter->DeviceID) << KEL_NVM_CONFIG_DEVICE_SHIFT | bits |
                    (Module & KEL_NVM_CONFIG_MODULE_MASK);
    if (Write) {
        header.Config |= (Flags << KEL_NVM_CONFIG_FLAGS_SHIFT) & KEL_NVM_CONFIG_FLAGS_MASK;
        if (Data != nullptr && TransactionType != KEL_NVM_TYPE_ERASE) {
            std::memcpy(record.Data(), Data, Length);
        }
    }
    header.Offset = Offset;
    header.DataLength = Length;

    const KEL_STATUS failure = Write ? KEL_STATUS_FLASH_WRITE_FAILED : KEL_STATUS_FLASH_READ_FAILED;
    errno = 0;
    const KEL_STATUS status =
        Adapter->Location.IsNative != 0 ? SendNative(*Adapter, record) : SendLegacy(*Adapter, record, failure);
    if (status == KEL_SUCCESS) {
        if (!Write) {
            std::memcpy(Buffer, record.Data(), Length);
        }
        return KEL_SUCCESS;
    }
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS,
                  Write ? "Error %d: Cannot write NVM via Base Driver, module %d, offset 0x%X, data length %d.\n"
                        : "Error %d: Cannot read from NVM via Base Driver, module %d, offset 0x%X, data length %d.\n",
                  errno, static_cast<int>(Module), Offset, static_cast<int>(Length));
    // A transaction that failed to open is not open. (Register transactions carry the
    // same bits but leave an open transaction alone.)
    if (opened) {
        state = 0;
    }
    // The last block of a write may be sent again.
    if (Write && bits == KEL_NVM_TRANSACTION_LAST && status == KEL_STATUS_FLASH_BUSY) {
        state = 1;
    }
    return status;
}

// Repeats a register transaction while the driver answers busy.
template <typename Request>
KEL_STATUS RetryWhileBusy(Request Send)
{
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t attempt = 0; attempt < KEL_NVM_REGISTER_BUSY_TRIES; attempt++) {
        status = Send();
        if (status != KEL_STATUS_FLASH_BUSY) {
            break;
        }
        KelDelayMilliseconds(KEL_NVM_REGISTER_BUSY_WAIT_MS);
    }
    return status;
}

}  // namespace

KEL_STATUS _KelMapBaseDriverErrno(int32_t Errno, KEL_STATUS Default)
{
    if (Errno == ErrnoCallerDefault) {
        return Default;
    }
    for (const ErrnoStatus& entry : ErrnoStatuses) {
        if (entry.Errno == Errno) {
            return entry.Status;
        }
    }
    return KEL_STATUS_IO_DRIVER_CALL_FAILED;
}

bool _KelIsBaseDriverNvmReadOpen() { return ReadState != 0; }
bool _KelIsBaseDriverNvmWriteOpen() { return WriteState != 0; }

void _KelResetBaseDriverNvmState()
{
    ReadState = 0;
    WriteState = 0;
}

void _KelCloseBaseDriverNvmWrite() { WriteState = 0; }

KEL_STATUS _KelOsSpecInvokeNvmAccessBaseDriverMethod(KEL_BASE_DRIVER_INTERFACE* Interface, const uint64_t* DeviceHandle,
                                                     KEL_NVM_ACCESS_COMMAND* Record)
{
    if (Interface == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecInvokeNvmAccessBaseDriverMethod: Interface is NULL (probably it wasn't "
                                    "opened)\n");
        return KEL_STATUS_BASE_DRIVER_NOT_CONNECTED;
    }
    if (Interface->Handle == 0 || DeviceHandle == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecInvokeNvmAccessBaseDriverMethod: Interface->Handle is NULL (probably it "
                                    "wasn't opened)\n");
        return KEL_STATUS_BASE_DRIVER_NOT_CONNECTED;
    }
    if (Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint8_t* data = reinterpret_cast<uint8_t*>(Record) + sizeof(KEL_NVM_ACCESS_COMMAND);
    for (uint32_t done = 0; done < Record->DataLength;) {
        const uint32_t chunk = std::min(Record->DataLength - done, KEL_BASE_DRIVER_NVM_CHUNK_MAX);
        for (uint32_t attempt = 1;; attempt++) {
            KEL_STATUS status = KEL_SUCCESS;
            const ChunkOutcome outcome = InvokeChunk(*Interface, *DeviceHandle, *Record, data, done, chunk, &status);
            if (outcome == ChunkOutcome::Done) {
                break;
            }
            if (outcome == ChunkOutcome::Failed) {
                return status;
            }
            if (attempt == KEL_NVM_CHUNK_TRIES) {
                KelDebugPrint(KEL_DEBUG_OS, "OS driver has not completed post-reset reconfiguration process\n");
                return KEL_STATUS_BASE_DRIVER_RECONFIGURING;
            }
            KelDelayMilliseconds(KEL_NVM_RECONFIGURATION_WAIT_MS);
            KelDebugPrint(KEL_DEBUG_OS, "OS driver post-reset reconfiguration is in progress\n");
        }
        done += chunk;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelBaseDriverReadNvm(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t TransactionType, uint32_t Module,
                                 uint32_t Offset, void* Buffer, uint32_t Length)
{
    return AccessNvm(Adapter, false, TransactionType, 0, Module, Offset, nullptr, Buffer, Length);
}

KEL_STATUS _KelBaseDriverWriteNvm(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t TransactionType, uint32_t Flags,
                                  uint32_t Module, uint32_t Offset, const void* Data, uint32_t Length)
{
    return AccessNvm(Adapter, true, TransactionType, Flags, Module, Offset, Data, nullptr, Length);
}

KEL_STATUS _KelBaseDriverReadAqResult(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Command, void* Buffer, uint32_t Length)
{
    const uint32_t type = Command == 0 ? KEL_NVM_TYPE_AQ_COMMAND : KEL_NVM_TYPE_AQ_RESULT;
    return _KelBaseDriverReadNvm(Adapter, type, 0, Command, Buffer, Length);
}

KEL_STATUS _KelBaseDriverReadNvmModule(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Module, uint32_t Offset, void* Buffer,
                                       uint32_t Length)
{
    return _KelBaseDriverReadNvm(Adapter, KEL_NVM_TYPE_SINGLE, Module, Offset, Buffer, Length);
}

KEL_STATUS _KelBaseDriverReadEeprom16(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Word, uint16_t* Value)
{
    if (Value == nullptr || Word > UINT32_MAX / 2) {
        return KEL_INVALID_PARAMETER;
    }
    return _KelBaseDriverReadNvmModule(Adapter, 0, Word * 2, Value, sizeof(*Value));
}

KEL_STATUS _KelBaseDriverSendAqCommand(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, const void* Buffer,
                                       uint32_t Length)
{
    return _KelBaseDriverWriteNvm(Adapter, KEL_NVM_TYPE_AQ_COMMAND, 0, 0, Offset & 0xFFFF, Buffer, Length);
}

KEL_STATUS _KelBaseDriverWriteEeprom16(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t TransactionType, uint32_t Word,
                                       const uint16_t* Value)
{
    if (Word > UINT32_MAX / 2) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t length = Value != nullptr ? sizeof(*Value) : 1;
    return _KelBaseDriverWriteNvm(Adapter, TransactionType, 0, 0, Word * 2, Value, length);
}

KEL_STATUS _KelBaseDriverEraseNvmModule(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Module, uint32_t Length)
{
    return _KelBaseDriverWriteNvm(Adapter, KEL_NVM_TYPE_ERASE, 0, Module, 0, nullptr, Length);
}

KEL_STATUS _KelBaseDriverReadRegister32(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint32_t* Value)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return RetryWhileBusy([&] {
        return _KelBaseDriverReadNvm(Adapter, KEL_NVM_TYPE_REGISTER, 0, Offset, Value, sizeof(*Value));
    });
}

KEL_STATUS _KelBaseDriverWriteRegister32(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint32_t Value)
{
    return RetryWhileBusy([&] {
        return _KelBaseDriverWriteNvm(Adapter, KEL_NVM_TYPE_REGISTER, 0, 0, Offset, &Value, sizeof(Value));
    });
}

// ---- flash window through the base driver ----

namespace {

// Where a flash access of Width bytes at Offset goes on the driver's side, after the
// checks every flash slot makes.
KEL_STATUS FlashWindowOffset(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint32_t Width, uint32_t* Target)
{
    if (!KelIsAdapterHandleValid(Adapter)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t size = 0;
    const KEL_STATUS status = KelGetFlashSize(Adapter, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (size < Width || Offset > size - Width) {
        return KEL_INVALID_PARAMETER;
    }
    if ((Width == 2 && (Offset & 3) == 3) || (Width == 4 && Offset % 4 != 0)) {
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    // A module without a base-driver flash offset reaches the flash at offset 0.
    uint32_t base = 0;
    if (KelGetBaseDriverFlashOffset(Adapter, &base) != KEL_SUCCESS) {
        base = 0;
    }
    if (base > UINT32_MAX - Offset) {
        return KEL_INVALID_PARAMETER;
    }
    *Target = base + Offset;
    return KEL_SUCCESS;
}

template <typename Word>
KEL_STATUS ReadFlash(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, Word* Value)
{
    uint32_t target = 0;
    const KEL_STATUS status = FlashWindowOffset(Adapter, Offset, sizeof(Word), &target);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return _KelBaseDriverReadNvm(Adapter, KEL_NVM_TYPE_REGISTER, 0, target, Value, sizeof(Word));
}

template <typename Word>
KEL_STATUS WriteFlash(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, Word Value)
{
    uint32_t target = 0;
    const KEL_STATUS status = FlashWindowOffset(Adapter, Offset, sizeof(Word), &target);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return _KelBaseDriverWriteNvm(Adapter, KEL_NVM_TYPE_REGISTER, 0, 0, target, &Value, sizeof(Word));
}

}  // namespace

KEL_STATUS _KelBaseDriverReadFlash8(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint8_t* Value)
{
    return ReadFlash(Adapter, Offset, Value);
}

KEL_STATUS _KelBaseDriverReadFlash16(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint16_t* Value)
{
    return ReadFlash(Adapter, Offset, Value);
}

KEL_STATUS _KelBaseDriverReadFlash32(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint32_t* Value)
{
    return ReadFlash(Adapter, Offset, Value);
}

KEL_STATUS _KelBaseDriverWriteFlash8(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint8_t Value)
{
    return WriteFlash(Adapter, Offset, Value);
}

KEL_STATUS _KelBaseDriverWriteFlash16(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint16_t Value)
{
    return WriteFlash(Adapter, Offset, Value);
}

KEL_STATUS _KelBaseDriverWriteFlash32(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint32_t Value)
{
    return WriteFlash(Adapter, Offset, Value);
}
