// Module 0's services of the integrated one-time-programmable NVM (OTP) of the jarko,
// jarli and jesko parts (MAC codes 70-72): its description, word and lock-bit reads and
// programming, the protection status, the copy of a written image into the Shadow RAM,
// and the version text of its version records.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

constexpr KEL_STATUS KEL_STATUS_OTP_ACCESS_FAILED = 0xC86A1009;  // "OTP access failed."
// What the device takes in its programming control register before it programs a bit.
constexpr uint32_t GEMRIX_OTP_PROGRAM_ENABLE = 0x0B7A55E1;

// The filler's OTP step: the slots of the OTP services.
void _KelJarkoPutOtpOperations(KEL_ADAPTER_STRUCTURE& Adapter);
KEL_STATUS _KelJarkoInitializeOtp(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelJarkoIsOtpAvailable(KEL_ADAPTER_HANDLE Handle, bool* Available);
KEL_STATUS _KelJarkoReadOtp32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelJarkoWriteOtp32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
KEL_STATUS _KelJarkoGetOtpLockBit(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, bool* Locked);
KEL_STATUS _KelJarkoSetOtpLockBit(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, bool Lock);
KEL_STATUS _KelJarkoGetOtpProtectionStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Protection);
// The second stage of KelWriteOtp: the Shadow RAM cleared, then the image's words.
KEL_STATUS _KelJarkoWriteOtpImageToShadowRam(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length);
// Polls the programming control register until (value & Mask) == Expected.
KEL_STATUS _KelJarkoWaitOtpReady(KEL_ADAPTER_HANDLE Handle, uint32_t Mask, uint32_t Expected, uint32_t BudgetUs,
                                 uint32_t StepUs);

// "%d%d.%d-%d": the major version's two nibbles, the minor version and the image type.
KEL_STATUS _KelJarkoGetInvmVersionString(KEL_ADAPTER_HANDLE Handle, char* VersionText);
