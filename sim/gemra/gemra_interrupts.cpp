// The module-0 device's interrupts: a cause set by the device or by the cause-set register
// latches beside the cause register and reads in it until a read of the register clears
// the latch; what software writes into the cause register stays as written (the link
// code's tests plant causes that way). The mask registers open and close causes. A cause
// that comes up while open, or that the mask opens while it is latched, raises the
// function's interrupt (sim/core/msi: its message, held while masked, or its line).
#include "sim/gemra/gemra_interrupts.h"

#include "sim/core/device_store.h"
#include "sim/core/msi.h"
#include "sim/gemra/gemra_hardware_interrupts.h"

namespace sim {

namespace {

constexpr std::string_view RaisedCounter = "gemra.interrupts.raised";
constexpr uint32_t LatchedKey = 0x81900010;  // the latched causes, beside the registers

uint32_t Causes(const SimDeviceVisit& V) { return V.Get(GEMRA_ICR) | V.Get(LatchedKey); }

void Raise(SimDeviceVisit& V, uint32_t Opened)
{
    if (Opened == 0) {
        return;
    }
    V.Session.Count(RaisedCounter);
    SimRaiseInterrupt(V.Session, V.Function, GEMRA_INTERRUPT_VECTOR);
}

}  // namespace

bool GemraInterruptsRead(SimDeviceVisit&, uint32_t Offset, uint32_t* Value)
{
    switch (Offset) {
    case GEMRA_ICS:
    case GEMRA_IMC:
        *Value = 0;  // write-only
        return true;
    default:
        return false;
    }
}

bool GemraInterruptsWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    switch (Offset) {
    case GEMRA_ICS:
        GemraRaiseCauses(V, Value);
        return true;
    case GEMRA_IMS: {
        const uint32_t opened = Value & ~V.Get(GEMRA_IMS);
        V.Set(GEMRA_IMS, V.Get(GEMRA_IMS) | Value);
        Raise(V, opened & Causes(V));
        return true;
    }
    case GEMRA_IMC:
        V.Set(GEMRA_IMS, V.Get(GEMRA_IMS) & ~Value);
        return true;
    default:
        return false;
    }
}

uint32_t GemraTakeCauses(SimDeviceVisit& V)
{
    const uint32_t causes = Causes(V);
    V.Set(LatchedKey, 0);
    return causes;
}

void GemraRaiseCauses(SimDeviceVisit& V, uint32_t Raised)
{
    V.Set(LatchedKey, V.Get(LatchedKey) | Raised);
    Raise(V, Raised & V.Get(GEMRA_IMS));
}

}  // namespace sim
