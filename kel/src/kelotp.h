// One-time-programmable memory: guarded public access (no write clears a programmed bit,
// no lock is undone) and the generic size, buffer and free-space services that a module
// with only word and lock-bit access puts into its OTP slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/keltypes.h"

constexpr KEL_STATUS KEL_STATUS_OTP_CANNOT_UPDATE = 0xC86A1008;  // "OTP can't be updated"
constexpr uint32_t KEL_OTP_WORD_BYTES = 4;
// KelWriteOtp leaves this many bytes at the end of the OTP unwritten, and the free-space
// count does not look at them.
constexpr uint32_t KEL_OTP_RESERVED_TAIL = 8;
constexpr uint32_t KEL_OTP_UNEXAMINED_TAIL = 16;

// The first 8 bytes of the module's OTP geometry and the member after them.
struct KEL_OTP_INFO {
    uint8_t BytesPerWord;
    uint16_t WordCount;
    uint8_t WordsPerLockBit;
    uint8_t Reserved[3];
    uint32_t Geometry;
};
static_assert(sizeof(KEL_OTP_INFO) == 12);
static_assert(offsetof(KEL_OTP_INFO, Geometry) == 8);

// Every function traces its entry and its failures; a bad handle gives 1.
KEL_STATUS KelDetectOtp(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelIsOtpAvailable(KEL_ADAPTER_HANDLE Handle, bool* Available);
KEL_STATUS KelGetOtpSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
KEL_STATUS KelGetOtpInfoStructure(KEL_ADAPTER_HANDLE Handle, KEL_OTP_INFO* Info);
// Offsets are in bytes and multiples of 4.
KEL_STATUS KelReadOtp32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS KelWriteOtp32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
// The lock bit of the group that holds the byte offset.
KEL_STATUS KelGetOtpLockBit(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, bool* Locked);
KEL_STATUS KelSetOtpLockBit(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, bool Lock);
// *Length (bytes) and *LockCount (lock bits) are capacities on entry and what was done
// on return; the lock buffer and its count are given together or not at all.
KEL_STATUS KelReadOtp(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length, uint8_t* LockBuffer,
                      uint32_t* LockCount);
KEL_STATUS KelWriteOtp(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t* Length, const uint8_t* LockBuffer,
                       uint32_t* LockCount);
KEL_STATUS KelGetOtpProtectionStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Protection);
KEL_STATUS KelGetAvailableOtpSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);

// Lock bits a caller's lock buffer needs: one per whole group (none without lock groups).
uint32_t _KelGetOtpLockGroupCount(const KEL_OTP_GEOMETRY& Otp);

// The generic implementations of slots 335, 336, 337 and 344.
KEL_STATUS _KelGetOtpSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
KEL_STATUS _KelReadOtp(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length, uint8_t* LockBuffer,
                       uint32_t* LockCount);
KEL_STATUS _KelWriteOtp(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t* Length, const uint8_t* LockBuffer,
                        uint32_t* LockCount);
// The length of the first run of free words (all bytes 0, group not locked).
KEL_STATUS _KelGetAvailableOtpSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
