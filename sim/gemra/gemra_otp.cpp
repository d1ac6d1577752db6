// The simulated OTP of jarko and jesko: programming ORs the written bits into a word (or a
// lock bit) while the control register holds the enable value and the word's pair is not
// locked; anything else is refused and counted. The words and lock bits live in the
// function's register file where the registers are.
#include "sim/gemra/gemra_otp.h"

#include "sim/gemra/gemra_hardware_shadow_ram.h"
#include "sim/gemra/gemra_shadow_ram.h"

namespace sim {

namespace {

constexpr std::string_view ProgramCounter = "gemra.otp.programmed";
constexpr std::string_view RefusedCounter = "gemra.otp.refused";

bool IsData(uint32_t Offset) { return Offset >= GEMRA_INVM_DATA && Offset < GEMRA_INVM_DATA + 4 * GEMRA_INVM_DWORDS; }
bool IsLock(uint32_t Offset) { return Offset >= GEMRA_OTP_LOCK && Offset < GEMRA_OTP_LOCK + 4 * GEMRA_OTP_LOCKS; }
bool Enabled(const SimDeviceVisit& V) { return V.Get(GEMRA_OTP_CONTROL) == GEMRA_OTP_PROGRAM_ENABLE; }

bool Locked(const SimDeviceVisit& V, uint32_t LockOffset)
{
    return V.Function.Gemra.OtpLocked || (V.Get(LockOffset) & 1) != 0;
}

}  // namespace

bool GemraOtpRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (!GemraHasShadowRam(V.Function)) {
        return false;
    }
    if (Offset == GEMRA_OTP_CONTROL) {
        *Value = Enabled(V) ? GEMRA_OTP_READY : 0;
        return true;
    }
    if (IsLock(Offset)) {
        *Value = Locked(V, Offset) ? 1 : 0;
        return true;
    }
    if (Offset == GEMRA_FLASH_SECURITY) {
        *Value = V.Get(Offset) | (V.Function.Gemra.OtpLocked ? GEMRA_OTP_PROTECTED : 0);
        return true;
    }
    return false;
}

bool GemraOtpWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (!GemraHasShadowRam(V.Function) || !(IsData(Offset) || IsLock(Offset))) {
        return false;
    }
    const uint32_t lock = IsLock(Offset) ? Offset : GEMRA_OTP_LOCK + (Offset - GEMRA_INVM_DATA) / 8 * 4;
    if (!Enabled(V) || Locked(V, lock)) {
        V.Session.Count(RefusedCounter);
        return true;
    }
    V.Session.Count(ProgramCounter);
    V.Set(Offset, V.Get(Offset) | (IsLock(Offset) ? Value & 1 : Value));
    return true;
}

void GemraOtpCreate(SimDeviceVisit& V)
{
    if (!GemraHasShadowRam(V.Function) || !V.Function.Gemra.OtpFull) {
        return;
    }
    // Every word holds something: the records a flash-less board carries stay as they are.
    for (uint32_t dword = 0; dword < GEMRA_INVM_DWORDS; dword++) {
        if (V.Get(GEMRA_INVM_DATA + 4 * dword) == 0) {
            V.Set(GEMRA_INVM_DATA + 4 * dword, GEMRA_OTP_FILLER);
        }
    }
}

}  // namespace sim
