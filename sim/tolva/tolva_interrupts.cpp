// The module-3 device's interrupts: a cause set by the device or by the cause-set register
// latches in the cause register, which a read clears; the mask registers open and close
// causes. A cause that comes up while open, or that the mask opens while latched, raises
// its vector (sim/core/msi): under MSI-X cause k's, else the function's one message or
// line. An MSI-X message that goes out clears the causes of its vector that the
// auto-clear register names, also when it went out late, on its vector's unmask.
#include "sim/tolva/tolva_interrupts.h"

#include "sim/core/device_store.h"
#include "sim/core/msi.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware.h"
#include "sim/tolva/tolva_hardware_interrupts.h"

namespace sim {

namespace {

constexpr std::string_view RaisedCounter = "tolva.interrupts.raised";
constexpr std::string_view AutoClearedCounter = "tolva.interrupts.auto_cleared";

void AutoClear(SimDeviceVisit& V, uint32_t Vector)
{
    const uint32_t bit = Vector < TOLVA_CAUSE_BITS ? 1u << Vector : 0;
    if ((V.Get(TOLVA_EIAC) & bit) != 0 && (V.Get(TOLVA_EICR) & bit) != 0) {
        V.Session.Count(AutoClearedCounter);
        V.Set(TOLVA_EICR, V.Get(TOLVA_EICR) & ~bit);
    }
}

// Each opened cause raises its vector under MSI-X; the other modes send one interrupt.
void Raise(SimDeviceVisit& V, uint32_t Opened)
{
    if (Opened == 0) {
        return;
    }
    V.Session.Count(RaisedCounter);
    if (SimInterruptModeOf(V.Session, V.Function) != SimInterruptMode::Msix) {
        SimRaiseInterrupt(V.Session, V.Function, 0);
        return;
    }
    for (uint32_t bit = 0; bit < TOLVA_CAUSE_BITS; bit++) {
        if ((Opened >> bit & 1u) != 0 &&
            SimRaiseInterrupt(V.Session, V.Function, bit) == SimInterruptOutcome::Delivered) {
            AutoClear(V, bit);
        }
    }
}

void MessageSent(SimSession& Session, const SimFunction& Function, uint32_t Vector)
{
    VisitTolvaDevice(Session, Function, [&](SimDeviceVisit& V) { AutoClear(V, Vector); }, nullptr);
}

[[maybe_unused]] const bool Joined = SimMsiJoin({IsTolvaFunction, MessageSent});

}  // namespace

bool TolvaInterruptsRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    switch (Offset) {
    case TOLVA_EICS:
    case TOLVA_EIMC:
        *Value = 0;  // write-only
        return true;
    case TOLVA_PBACL:
        *Value = SimMsixPendingDword(V.Session, V.Function, 0);
        return true;
    default:
        return false;
    }
}

bool TolvaInterruptsWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    switch (Offset) {
    case TOLVA_EICR:
        V.Set(TOLVA_EICR, V.Get(TOLVA_EICR) & ~Value);
        return true;
    case TOLVA_EICS:
        TolvaRaiseCauses(V, Value);
        return true;
    case TOLVA_EIMS: {
        const uint32_t opened = Value & ~V.Get(TOLVA_EIMS);
        V.Set(TOLVA_EIMS, V.Get(TOLVA_EIMS) | Value);
        Raise(V, opened & V.Get(TOLVA_EICR));
        return true;
    }
    case TOLVA_EIMC:
        V.Set(TOLVA_EIMS, V.Get(TOLVA_EIMS) & ~Value);
        return true;
    case TOLVA_PBACL:
        return true;  // read-only
    default:
        return false;
    }
}

void TolvaRaiseCauses(SimDeviceVisit& V, uint32_t Causes)
{
    V.Set(TOLVA_EICR, V.Get(TOLVA_EICR) | Causes);
    Raise(V, Causes & V.Get(TOLVA_EIMS));
}

}  // namespace sim
