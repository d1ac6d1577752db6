// OTP access: the guarded public functions and the generic implementations over the
// module's word and lock-bit slots.
#include "kel/src/kelotp.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MaskOtpFailure = 0x40000;

void Enter(const char* Name) { KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Enter %s function\n", Name); }

KEL_STATUS Traced(KEL_STATUS Status)
{
    if (Status != KEL_SUCCESS) {
        KelDebugPrint(MaskOtpFailure, "%08x - %s\n", Status, KelGetStatusDescription(Status));
    }
    return Status;
}

// Calls an OTP slot of a checked adapter; 0xC86A0003 when the module left it empty.
template <auto Member, typename... Arguments>
KEL_STATUS CallSlot(KEL_ADAPTER_HANDLE Handle, Arguments... Values)
{
    const auto slot = Handle->Operations.*Member;
    return slot != nullptr ? slot(Handle, Values...) : KEL_STATUS_NOT_IMPLEMENTED;
}

// 0 with *Available set, or the availability query's failure.
KEL_STATUS QueryAvailable(KEL_ADAPTER_HANDLE Handle, bool* Available)
{
    *Available = false;
    return KelIsOtpAvailable(Handle, Available);
}

// 0 when the module has OTP; the availability query's failure, or 0xC86A0005.
KEL_STATUS RequireAvailable(KEL_ADAPTER_HANDLE Handle)
{
    bool available = false;
    const KEL_STATUS status = QueryAvailable(Handle, &available);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return available ? KEL_SUCCESS : KEL_STATUS_FEATURE_NOT_ENABLED;
}

// 0 for a byte offset inside the OTP; the size query's failure, or 1.
KEL_STATUS RequireInside(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t size = 0;
    const KEL_STATUS status = KelGetOtpSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return Offset < size ? KEL_SUCCESS : KEL_INVALID_PARAMETER;
}

// Bytes of one lock group; 0 for a geometry without lock bits.
uint32_t LockGroupBytes(const KEL_OTP_GEOMETRY& Otp) { return uint32_t{Otp.BytesPerWord} * Otp.WordsPerLockBit; }

bool LockArgumentsMismatch(const void* LockBuffer, const uint32_t* LockCount)
{
    return (LockBuffer == nullptr) != (LockCount == nullptr);
}

struct KelDeleter {
    void operator()(uint8_t* Block) const { KEL_FREE(Block); }
};
using KelBytes = std::unique_ptr<uint8_t, KelDeleter>;

KelBytes AllocateBytes(uint32_t Count)
{
    KelBytes block(static_cast<uint8_t*>(KEL_ALLOCATE(std::max<uint32_t>(Count, 1))));
    if (block) {
        std::memset(block.get(), 0, std::max<uint32_t>(Count, 1));
    }
    return block;
}

// What a buffer service starts from: the caller's capacities (the outputs cleared until
// the end) and the OTP size.
struct BufferCall {
    uint32_t Capacity = 0;
    uint32_t LockCapacity = 0;
    uint32_t Size = 0;
    KEL_STATUS Status = KEL_SUCCESS;
};

BufferCall StartBufferCall(KEL_ADAPTER_HANDLE Handle, uint32_t* Length, const uint8_t* LockBuffer,
                           uint32_t* LockCount)
{
    BufferCall call;
    call.Capacity = *Length;
    call.LockCapacity = LockBuffer != nullptr && LockCount != nullptr ? *LockCount : 0;
    *Length = 0;
    if (LockCount != nullptr) {
        *LockCount = 0;
    }
    call.Status = KelGetOtpSize(Handle, &call.Size);
    return call;
}

KEL_STATUS FinishBufferCall(KEL_STATUS Status, uint32_t Bytes, uint32_t Locks, uint32_t* Length, uint32_t* LockCount)
{
    *Length = Bytes;
    if (LockCount != nullptr) {
        *LockCount = Locks;
    }
    return Traced(Status);
}

}  // namespace

uint32_t _KelGetOtpLockGroupCount(const KEL_OTP_GEOMETRY& Otp)
{
    // A geometry without words per lock bit has no lock groups, rather than a division by 0.
    return Otp.WordsPerLockBit != 0 ? Otp.WordCount / Otp.WordsPerLockBit : 0;
}

// ---- public functions ----

KEL_STATUS KelDetectOtp(KEL_ADAPTER_HANDLE Handle)
{
    Enter("KelDetectOtp");
    if (!KelIsAdapterHandleValid(Handle)) {
        return Traced(KEL_INVALID_PARAMETER);
    }
    return Traced(CallSlot<&KEL_ADAPTER_OPERATIONS::KelDetectOtp>(Handle));
}

KEL_STATUS KelIsOtpAvailable(KEL_ADAPTER_HANDLE Handle, bool* Available)
{
    Enter("KelIsOtpAvailable");
    if (Available == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return Traced(KEL_INVALID_PARAMETER);
    }
    return Traced(CallSlot<&KEL_ADAPTER_OPERATIONS::KelIsOtpAvailable>(Handle, Available));
}

KEL_STATUS KelGetOtpSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    Enter("KelGetOtpSize");
    if (Size == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return Traced(KEL_INVALID_PARAMETER);
    }
    return Traced(CallSlot<&KEL_ADAPTER_OPERATIONS::KelGetOtpSize>(Handle, Size));
}

KEL_STATUS KelGetOtpInfoStructure(KEL_ADAPTER_HANDLE Handle, KEL_OTP_INFO* Info)
{
    Enter("KelGetOtpInfoStructure");
    if (Info == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return Traced(KEL_INVALID_PARAMETER);
    }
    bool available = false;
    const KEL_STATUS status = QueryAvailable(Handle, &available);
    if (status == KEL_SUCCESS && available) {
        std::memcpy(Info, &Handle->Otp, sizeof(*Info));
    }
    return Traced(status);
}

KEL_STATUS KelReadOtp32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    Enter("KelReadOtp32");
    if (Value == nullptr || Offset % KEL_OTP_WORD_BYTES != 0 || !KelIsAdapterHandleValid(Handle)) {
        return Traced(KEL_INVALID_PARAMETER);
    }
    KEL_STATUS status = RequireAvailable(Handle);
    if (status == KEL_SUCCESS) {
        status = RequireInside(Handle, Offset);
    }
    if (status != KEL_SUCCESS) {
        return Traced(status);
    }
    return Traced(CallSlot<&KEL_ADAPTER_OPERATIONS::KelReadOtp32>(Handle, Offset, Value));
}

KEL_STATUS KelWriteOtp32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    Enter("KelWriteOtp32");
    if (Offset % KEL_OTP_WORD_BYTES != 0 || !KelIsAdapterHandleValid(Handle)) {
        return Traced(KEL_INVALID_PARAMETER);
    }
    KEL_STATUS status = RequireAvailable(Handle);
    if (status != KEL_SUCCESS) {
        return Traced(status);
    }
    uint32_t current = 0;
    status = KelReadOtp32(Handle, Offset, &current);
    if (status != KEL_SUCCESS) {
        return Traced(status);
    }
    if (current == Value) {
        return KEL_SUCCESS;
    }
    // Bits only go from 0 to 1.
    if ((current & ~Value) != 0) {
        return Traced(KEL_STATUS_OTP_CANNOT_UPDATE);
    }
    return Traced(CallSlot<&KEL_ADAPTER_OPERATIONS::KelWriteOtp32>(Handle, Offset, Value));
}

KEL_STATUS KelGetOtpLockBit(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, bool* Locked)
{
    Enter("KelGetOtpLockBit");
    if (Locked == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return Traced(KEL_INVALID_PARAMETER);
    }
    const KEL_STATUS status = RequireInside(Handle, Offset);
    if (status != KEL_SUCCESS) {
        return Traced(status);
    }
    return Traced(CallSlot<&KEL_ADAPTER_OPERATIONS::KelGetOtpLockBit>(Handle, Offset, Locked));
}

KEL_STATUS KelSetOtpLockBit(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, bool Lock)
{
    Enter("KelSetOtpLockBit");
    if (!KelIsAdapterHandleValid(Handle)) {
        return Traced(KEL_INVALID_PARAMETER);
    }
    bool locked = false;
    const KEL_STATUS status = KelGetOtpLockBit(Handle, Offset, &locked);
    if (status != KEL_SUCCESS) {
        return Traced(status);
    }
    if (locked == Lock) {
        return KEL_SUCCESS;
    }
    // A lock is for good.
    if (locked) {
        return Traced(KEL_STATUS_OTP_CANNOT_UPDATE);
    }
    return Traced(CallSlot<&KEL_ADAPTER_OPERATIONS::KelSetOtpLockBit>(Handle, Offset, true));
}

KEL_STATUS KelReadOtp(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length, uint8_t* LockBuffer,
                      uint32_t* LockCount)
{
    Enter("KelReadOtp");
    if (Buffer == nullptr || Length == nullptr || LockArgumentsMismatch(LockBuffer, LockCount) ||
        !KelIsAdapterHandleValid(Handle)) {
        return Traced(KEL_INVALID_PARAMETER);
    }
    uint32_t size = 0;
    const KEL_STATUS status = KelGetOtpSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        return Traced(status);
    }
    if (*Length < size || (LockCount != nullptr && *LockCount < _KelGetOtpLockGroupCount(Handle->Otp))) {
        return Traced(KEL_STATUS_NOT_ENOUGH_SPACE);
    }
    return Traced(CallSlot<&KEL_ADAPTER_OPERATIONS::KelReadOtp>(Handle, Buffer, Length, LockBuffer, LockCount));
}

KEL_STATUS KelWriteOtp(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t* Length, const uint8_t* LockBuffer,
                       uint32_t* LockCount)
{
    Enter("KelWriteOtp");
    if (Data == nullptr || Length == nullptr || LockArgumentsMismatch(LockBuffer, LockCount) ||
        !KelIsAdapterHandleValid(Handle)) {
        return Traced(KEL_INVALID_PARAMETER);
    }
    uint32_t size = 0;
    KEL_STATUS status = KelGetOtpSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        return Traced(status);
    }
    if (uint64_t{*Length} + KEL_OTP_RESERVED_TAIL > size ||
        (LockCount != nullptr && *LockCount < _KelGetOtpLockGroupCount(Handle->Otp))) {
        return Traced(KEL_STATUS_NOT_ENOUGH_SPACE);
    }
    status = CallSlot<&KEL_ADAPTER_OPERATIONS::KelWriteOtp>(Handle, Data, Length, LockBuffer, LockCount);
    if (status == KEL_SUCCESS && Handle->Operations.KelWriteOtpSecond != nullptr) {
        status = Handle->Operations.KelWriteOtpSecond(Handle, Data, *Length);
    }
    return Traced(status);
}

KEL_STATUS KelGetOtpProtectionStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Protection)
{
    Enter("KelGetOtpProtectionStatus");
    if (Protection == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return Traced(KEL_INVALID_PARAMETER);
    }
    const KEL_STATUS status = RequireAvailable(Handle);
    if (status != KEL_SUCCESS) {
        return Traced(status);
    }
    return Traced(CallSlot<&KEL_ADAPTER_OPERATIONS::KelGetOtpProtectionStatus>(Handle, Protection));
}

KEL_STATUS KelGetAvailableOtpSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    Enter("KelGetAvailableOtpSize");
    if (Size == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return Traced(KEL_INVALID_PARAMETER);
    }
    // Also a failed availability query counts as no OTP here.
    if (RequireAvailable(Handle) != KEL_SUCCESS) {
        return Traced(KEL_STATUS_FEATURE_NOT_ENABLED);
    }
    return Traced(CallSlot<&KEL_ADAPTER_OPERATIONS::KelGetAvailableOtpSize>(Handle, Size));
}

// ---- generic implementations ----

KEL_STATUS _KelGetOtpSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Enter _KelGetOtpSize funtion\n");
    if (Size == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = RequireAvailable(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Size = uint32_t{Handle->Otp.BytesPerWord} * Handle->Otp.WordCount;
    return KEL_SUCCESS;
}

// Neither buffer is written past the capacity its count gives on entry.
KEL_STATUS _KelReadOtp(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length, uint8_t* LockBuffer,
                       uint32_t* LockCount)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Enter _KelReadOtp funtion\n");
    if (Buffer == nullptr || Length == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    const BufferCall call = StartBufferCall(Handle, Length, LockBuffer, LockCount);
    if (call.Status != KEL_SUCCESS || call.Size == 0) {
        return call.Status;
    }
    const uint32_t lockCapacity = call.LockCapacity;
    KEL_STATUS status = KEL_SUCCESS;
    const uint32_t groupBytes = LockGroupBytes(Handle->Otp);
    uint32_t done = 0;
    uint32_t locks = 0;
    uint32_t word = 0;
    for (uint32_t offset = 0; offset < std::min(call.Size, call.Capacity); offset++) {
        if (offset % KEL_OTP_WORD_BYTES == 0) {
            if (Handle->Otp.BytesPerWord != KEL_OTP_WORD_BYTES) {
                status = KEL_STATUS_FEATURE_NOT_ENABLED;
                break;
            }
            status = KelReadOtp32(Handle, offset, &word);
            if (status != KEL_SUCCESS) {
                break;
            }
        }
        if (lockCapacity != 0 && groupBytes != 0 && offset % groupBytes == 0 && locks < lockCapacity) {
            bool locked = false;
            status = KelGetOtpLockBit(Handle, offset, &locked);
            if (status != KEL_SUCCESS) {
                break;
            }
            LockBuffer[locks++] = locked ? 1 : 0;
        }
        Buffer[offset] = static_cast<uint8_t>(word >> ((offset % KEL_OTP_WORD_BYTES) * 8));
        done++;
    }
    return FinishBufferCall(status, done, locks, Length, LockCount);
}

KEL_STATUS _KelWriteOtp(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t* Length, const uint8_t* LockBuffer,
                        uint32_t* LockCount)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Enter _KelWriteOtp funtion\n");
    if (Data == nullptr || Length == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    const BufferCall call = StartBufferCall(Handle, Length, LockBuffer, LockCount);
    if (call.Status != KEL_SUCCESS || call.Size == 0) {
        return call.Status;
    }
    const uint32_t lockCapacity = call.LockCapacity;
    KEL_STATUS status = KEL_SUCCESS;
    if (Handle->Otp.BytesPerWord != KEL_OTP_WORD_BYTES) {
        return Traced(KEL_STATUS_FEATURE_NOT_ENABLED);
    }
    const uint32_t groupBytes = LockGroupBytes(Handle->Otp);
    uint32_t written = 0;
    uint32_t locks = 0;
    uint32_t word = 0;
    for (uint32_t offset = 0; offset < std::min(call.Size, call.Capacity); offset++) {
        const uint32_t byte = offset % KEL_OTP_WORD_BYTES;
        word |= uint32_t{Data[offset]} << (byte * 8);
        if (byte == KEL_OTP_WORD_BYTES - 1) {
            status = KelWriteOtp32(Handle, offset - byte, word);
            if (status != KEL_SUCCESS) {
                break;
            }
            written = offset + 1;
            word = 0;
        }
        if (lockCapacity != 0 && groupBytes != 0 && (offset + 1) % groupBytes == 0 && locks < lockCapacity) {
            status = KelSetOtpLockBit(Handle, offset + 1 - groupBytes, LockBuffer[locks] != 0);
            if (status != KEL_SUCCESS) {
                break;
            }
            locks++;
        }
    }
    return FinishBufferCall(status, written, locks, Length, LockCount);
}

KEL_STATUS _KelGetAvailableOtpSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "_Enter KelGetAvailableOtpSize funtion\n");
    if (Size == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    *Size = 0;
    uint32_t size = 0;
    if (KelGetOtpSize(Handle, &size) != KEL_SUCCESS || size == 0) {
        return KEL_STATUS_FEATURE_NOT_ENABLED;
    }
    const KEL_OTP_GEOMETRY& otp = Handle->Otp;
    const uint32_t groupBytes = LockGroupBytes(otp);
    // One lock bit per group, the last, partial one included.
    const uint32_t groups = groupBytes != 0 ? (size + groupBytes - 1) / groupBytes : 0;
    KelBytes data = AllocateBytes(size);
    KelBytes locks = AllocateBytes(groups);
    if (!data || !locks) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    uint32_t length = size;
    uint32_t lockCount = groups;
    const KEL_STATUS status = groups != 0 ? KelReadOtp(Handle, data.get(), &length, locks.get(), &lockCount)
                                          : KelReadOtp(Handle, data.get(), &length, nullptr, nullptr);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t examined = std::min(length, size > KEL_OTP_UNEXAMINED_TAIL ? size - KEL_OTP_UNEXAMINED_TAIL : 0);
    const uint32_t words = examined / KEL_OTP_WORD_BYTES;
    const uint32_t wordsPerGroup = groupBytes / KEL_OTP_WORD_BYTES;
    const auto isLocked = [&](uint32_t Word) {
        const uint32_t group = groupBytes != 0 ? Word * KEL_OTP_WORD_BYTES / groupBytes : 0;
        return groupBytes != 0 && group < lockCount && locks.get()[group] != 0;
    };
    bool inRun = false;
    uint32_t runStart = 0;
    uint32_t word = 0;
    while (word < words) {
        if (isLocked(word)) {
            if (inRun) {
                break;
            }
            word = (word / wordsPerGroup + 1) * wordsPerGroup;
            continue;
        }
        const uint8_t* bytes = data.get() + word * KEL_OTP_WORD_BYTES;
        const bool used = std::any_of(bytes, bytes + KEL_OTP_WORD_BYTES, [](uint8_t Byte) { return Byte != 0; });
        if (used && inRun) {
            break;
        }
        if (!used && !inRun) {
            inRun = true;
            runStart = word;
        }
        word++;
    }
    if (inRun) {
        *Size = (std::min(word, words) - runStart) * KEL_OTP_WORD_BYTES;
    }
    return KEL_SUCCESS;
}
