// Module 0's integrated-NVM (OTP) services of MAC codes 70-72: the OTP's description in
// the adapter, words and lock bits read through their registers and programmed under the
// programming control register (rounds of program and wait, the control always cleared
// before returning), the protection bit, the image copy into the Shadow RAM, and the
// version text the OTP's version records give.
#include "adapters/module0/gemrix_invm.h"

#include <cstdio>

#include "adapters/module0/gemra_shadow_ram.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelotp.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelslotinstall.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_OTP = 0x40000;
constexpr uint32_t REG_OTP_DATA = 0x12120;
constexpr uint32_t REG_OTP_LOCK = 0x12220;
constexpr uint32_t REG_OTP_CONTROL = 0x12324;
constexpr uint32_t REG_OTP_PROTECTION = 0x12114;
constexpr uint32_t REG_SRWR = 0x12018;
constexpr uint32_t OTP_READY_MASK = 0x5;
constexpr uint32_t OTP_READY = 0x1;
constexpr uint32_t OTP_STEP_US = 5;
constexpr uint32_t OTP_ROUNDS = 10;
constexpr uint8_t OTP_WORD_BYTES = 4;
constexpr uint16_t OTP_WORDS = 64;
constexpr uint8_t OTP_WORDS_PER_LOCK = 2;
constexpr uint32_t OTP_BIT_TIMEOUT_US = 10;
constexpr uint32_t SHADOW_RAM_WORDS = 2048;
constexpr uint32_t SHADOW_RAM_IMAGE_LIMIT = 4097;
constexpr uint32_t SRWR_POLLS = 100;

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }
void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Handle, Offset, Value); }
uint32_t DataRegister(uint32_t Offset) { return REG_OTP_DATA + (Offset & ~3u); }
uint32_t LockIndex(uint32_t Offset) { return Offset / (OTP_WORD_BYTES * OTP_WORDS_PER_LOCK); }

// Program-and-check rounds under the enable value: Holds reads the target back, Program
// writes it once; the control register is cleared on every way out.
template <typename HOLDS, typename PROGRAM>
KEL_STATUS ProgramRounds(KEL_ADAPTER_HANDLE Handle, uint32_t BudgetUs, HOLDS Holds, PROGRAM Program)
{
    Write(Handle, REG_OTP_CONTROL, GEMRIX_OTP_PROGRAM_ENABLE);
    KEL_STATUS status = KEL_STATUS_OTP_ACCESS_FAILED;
    for (uint32_t round = 0; round < OTP_ROUNDS; round++) {
        if (Holds()) {
            status = KEL_SUCCESS;
            break;
        }
        status = _KelJarkoWaitOtpReady(Handle, OTP_READY_MASK, OTP_READY, BudgetUs, OTP_STEP_US);
        if (status != KEL_SUCCESS) {
            break;
        }
        Program();
        _KelJarkoWaitOtpReady(Handle, OTP_READY_MASK, OTP_READY, BudgetUs, OTP_STEP_US);
        status = KEL_STATUS_OTP_ACCESS_FAILED;
    }
    Write(Handle, REG_OTP_CONTROL, 0);
    return status;
}

KEL_STATUS _KelJarkoWriteShadowRamWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value)
{
    Write(Handle, REG_SRWR, uint32_t{Value} << 16 | Word << 2 | 1);
    for (uint32_t poll = 0; poll < SRWR_POLLS; poll++) {
        if ((Read(Handle, REG_SRWR) & 0x2) != 0) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(5);
    }
    return KEL_STATUS_ADAPTER_HANDLE_INVALID;
}

}  // namespace

namespace {

// The part's word and lock-bit access under the generic buffer services.
constexpr KEL_SLOT_ROW OTP_ROWS[] = {
    KEL_SLOT_ROW_OF(KelDetectOtp, _KelJarkoInitializeOtp),
    KEL_SLOT_ROW_OF(KelIsOtpAvailable, _KelJarkoIsOtpAvailable),
    KEL_SLOT_ROW_OF(KelGetOtpSize, _KelGetOtpSize),
    KEL_SLOT_ROW_OF(KelReadOtp32, _KelJarkoReadOtp32),
    KEL_SLOT_ROW_OF(KelWriteOtp32, _KelJarkoWriteOtp32),
    KEL_SLOT_ROW_OF(KelReadOtp, _KelReadOtp),
    KEL_SLOT_ROW_OF(KelWriteOtp, _KelWriteOtp),
    KEL_SLOT_ROW_OF(KelGetOtpLockBit, _KelJarkoGetOtpLockBit),
    KEL_SLOT_ROW_OF(KelSetOtpLockBit, _KelJarkoSetOtpLockBit),
    KEL_SLOT_ROW_OF(KelGetOtpProtectionStatus, _KelJarkoGetOtpProtectionStatus),
    KEL_SLOT_ROW_OF(KelGetAvailableOtpSize, _KelGetAvailableOtpSize),
};

}  // namespace

void _KelJarkoPutOtpOperations(KEL_ADAPTER_STRUCTURE& Adapter)
{
    for (const KEL_SLOT_ROW& row : OTP_ROWS) {
        row.Put(Adapter);
    }
}

KEL_STATUS _KelJarkoInitializeOtp(KEL_ADAPTER_HANDLE Handle)
{
    KEL_OTP_GEOMETRY& otp = Handle->Otp;
    otp.BytesPerWord = OTP_WORD_BYTES;
    otp.WordCount = OTP_WORDS;
    otp.WordsPerLockBit = OTP_WORDS_PER_LOCK;
    otp.Geometry[0] = OTP_BIT_TIMEOUT_US;
    KelDebugPrint(MASK_OTP,
                  "_KelJarkoInitializeOtp:\n\tAccessUnitSizeInBytes\t\t= %08X\n\tAccessUnitsPerLockBit\t\t=%08X\n"
                  "\tSizeInAccessUnits\t\t= %08X\n\tOneBitWriteTimeoutUs\t\t=%08X\n\n",
                  otp.BytesPerWord, otp.WordsPerLockBit, otp.WordCount, otp.Geometry[0]);
    return KEL_SUCCESS;
}

KEL_STATUS _KelJarkoIsOtpAvailable(KEL_ADAPTER_HANDLE, bool* Available)
{
    *Available = true;
    return KEL_SUCCESS;
}

KEL_STATUS _KelJarkoReadOtp32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    *Value = Read(Handle, DataRegister(Offset));
    KelDebugPrint(MASK_OTP, "_KelJarkoReadOtp32:\n\tByteOffset\t\t= %08X\n\t*Buffer\t\t=%08X\n\n", Offset, *Value);
    return KEL_SUCCESS;
}

KEL_STATUS _KelJarkoWaitOtpReady(KEL_ADAPTER_HANDLE Handle, uint32_t Mask, uint32_t Expected, uint32_t BudgetUs,
                                 uint32_t StepUs)
{
    for (uint32_t waited = 0; waited < BudgetUs; waited += StepUs) {
        if ((Read(Handle, REG_OTP_CONTROL) & Mask) == Expected) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(StepUs);
    }
    return KEL_STATUS_OTP_ACCESS_FAILED;
}

KEL_STATUS _KelJarkoWriteOtp32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    const uint32_t budget = Handle->Otp.Geometry[0] * 384 / 10;
    uint32_t last = 0;
    const KEL_STATUS status = ProgramRounds(
        Handle, budget,
        [&] {
            KelReadOtp32(Handle, Offset & ~3u, &last);
            return last == Value;
        },
        [&] { Write(Handle, DataRegister(Offset), Value); });
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_OTP,
                      "_KelJarkoWriteOtp32:\t%s\n\tByteOffset\t\t= %08X\n\tBuffer\t\t=%08X\n\t\tReg32Value\t\t=%08X\n\n",
                      KelGetStatusDescription(status), Offset, Value, last);
    }
    return status;
}

KEL_STATUS _KelJarkoGetOtpLockBit(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, bool* Locked)
{
    const uint32_t index = LockIndex(Offset);
    *Locked = (Read(Handle, REG_OTP_LOCK + 4 * index) & 1) != 0;
    KelDebugPrint(MASK_OTP, "_KelJarkoGetOtpLockBit:\n\tLockBitIndex\t\t= %08X\n\t*LockBit\t\t=%08X\n", index,
                  *Locked ? 1u : 0u);
    return KEL_SUCCESS;
}

KEL_STATUS _KelJarkoSetOtpLockBit(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, bool Lock)
{
    const uint32_t budget = Handle->Otp.Geometry[0] * 12 / 10 * 32;
    const uint32_t index = LockIndex(Offset);
    const KEL_STATUS status = ProgramRounds(
        Handle, budget,
        [&] {
            bool locked = false;
            KelGetOtpLockBit(Handle, Offset, &locked);
            return locked == Lock;
        },
        [&] { Write(Handle, REG_OTP_LOCK + 4 * index, Lock ? 1u : 0u); });
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_OTP,
                      "_KelJarkoSetOtpLockBit:\t%s\n\tLockBitIndex\t\t= %08X\n\tLockBit\t\t=%08X\n\t\tReg32Value\t\t=%08X\n\n",
                      KelGetStatusDescription(status), index, Lock ? 1u : 0u, 0u);
    }
    return status;
}

KEL_STATUS _KelJarkoGetOtpProtectionStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Protection)
{
    *Protection = Read(Handle, REG_OTP_PROTECTION) & 1;
    KelDebugPrint(MASK_OTP, "_KelJarkoGetOtpProtectionStatus:\n\tProtectingEnabled\t\t= %08X\n", *Protection);
    return KEL_SUCCESS;
}

KEL_STATUS _KelJarkoWriteOtpImageToShadowRam(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length)
{
    if (Length > SHADOW_RAM_IMAGE_LIMIT) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t word = 0; word < SHADOW_RAM_WORDS; word++) {
        const KEL_STATUS status = _KelJarkoWriteShadowRamWord(Handle, word, 0);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    for (uint32_t word = 0; word < Length / 2; word++) {
        const uint16_t value = static_cast<uint16_t>(Data[2 * word] | Data[2 * word + 1] << 8);
        const KEL_STATUS status = _KelJarkoWriteShadowRamWord(Handle, word, value);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelJarkoGetInvmVersionString(KEL_ADAPTER_HANDLE Handle, char* VersionText)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (VersionText == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    gemra_fw_version version{};
    const int32_t status = gemra_read_invm_version(&context->Hardware, &version);
    if (status == GEMRA_SUCCESS) {
        std::snprintf(VersionText, KEL_IMAGE_VERSION_TEXT_SIZE, "%d%d.%d-%d", version.invm_major >> 4,
                      version.invm_major & 0xF, version.invm_minor, version.invm_img_type);
    }
    // The hardware layer's status as it is: the slot's callers test it for zero.
    return static_cast<KEL_STATUS>(status);
}
