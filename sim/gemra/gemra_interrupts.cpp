// The module-0 device's interrupts: a cause set by the device or by the cause-set register
// latches beside the cause register and reads in it until a read of the register clears
// the latch; what software writes into the cause register stays as written (the link
// code's tests plant causes that way). The mask registers open and close causes. A cause
// that comes up while open, or that the mask opens while it is latched, raises the
// function's interrupt (sim/core/msi: its message, held while masked, or its line). Under
// MSI-X dasol routes its causes through IVAR, and the generations from femar on raise
// their extended causes, one vector each, whose sent messages clear what EIAC names.
#include "sim/gemra/gemra_interrupts.h"

#include "sim/core/device_store.h"
#include "sim/core/msi.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware_interrupts.h"
#include "sim/gemra/gemra_knobs.h"

namespace sim {

namespace {

constexpr std::string_view RaisedCounter = "gemra.interrupts.raised";
constexpr std::string_view AutoClearedCounter = "gemra.interrupts.auto_cleared";
constexpr uint32_t LatchedKey = 0x81900010;  // the latched causes, beside the registers
constexpr uint32_t DasolCode = 31;
constexpr uint32_t FemarCode = 63;

uint32_t MacCodeOf(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    return row != nullptr ? row->MacCode : 0;
}

bool Extended(const SimFunction& Function) { return MacCodeOf(Function) >= FemarCode; }

// One vector per extended cause: femar always, the later generations in GPIE's multiple
// MSI-X mode; otherwise every cause shares vector 0.
bool MultipleVectors(const SimDeviceVisit& V)
{
    return MacCodeOf(V.Function) == FemarCode || (V.Get(GEMRA_GPIE) & GEMRA_GPIE_MULTIPLE_MSIX) != 0;
}

uint32_t Causes(const SimDeviceVisit& V) { return V.Get(GEMRA_ICR) | V.Get(LatchedKey); }

// The extended causes vector Vector's message stands for.
uint32_t VectorCauses(const SimDeviceVisit& V, uint32_t Vector)
{
    if (MacCodeOf(V.Function) == FemarCode) {
        return Vector < GEMRA_EXTENDED_VECTORS ? V.Get(GEMRA_MSIXBM + 4 * Vector) : 0;
    }
    if (!MultipleVectors(V)) {
        return Vector == GEMRA_INTERRUPT_VECTOR ? 0xFFFFFFFF : 0;
    }
    return Vector < 32 ? 1u << Vector : 0;
}

// The vector an extended cause bit raises: femar's map names it, the later ones take the
// bit's own number.
uint32_t VectorOfCause(const SimDeviceVisit& V, uint32_t Bit)
{
    if (MacCodeOf(V.Function) == FemarCode) {
        for (uint32_t vector = 0; vector < GEMRA_EXTENDED_VECTORS; vector++) {
            if ((V.Get(GEMRA_MSIXBM + 4 * vector) & (1u << Bit)) != 0) {
                return vector;
            }
        }
        return 0;
    }
    return MultipleVectors(V) ? Bit : GEMRA_INTERRUPT_VECTOR;
}

void AutoClear(SimDeviceVisit& V, uint32_t Vector)
{
    const uint32_t cleared = VectorCauses(V, Vector) & V.Get(GEMRA_EIAC) & V.Get(GEMRA_EICR);
    if (cleared != 0) {
        V.Session.Count(AutoClearedCounter);
        V.Set(GEMRA_EICR, V.Get(GEMRA_EICR) & ~cleared);
    }
}

void RaiseExtended(SimDeviceVisit& V, uint32_t Opened)
{
    for (uint32_t bit = 0; bit < 32; bit++) {
        if ((Opened >> bit & 1u) == 0) {
            continue;
        }
        V.Session.Count(RaisedCounter);
        const uint32_t vector = VectorOfCause(V, bit);
        if (SimRaiseInterrupt(V.Session, V.Function, vector) == SimInterruptOutcome::Delivered) {
            AutoClear(V, vector);
        }
    }
}

void RaiseExtendedCauses(SimDeviceVisit& V, uint32_t Causes)
{
    V.Set(GEMRA_EICR, V.Get(GEMRA_EICR) | Causes);
    RaiseExtended(V, Causes & V.Get(GEMRA_EIMS));
}

// Dasol's vector for a cause bit, by its IVAR field; vector 0 while the field is not valid.
uint32_t DasolVector(const SimDeviceVisit& V, uint32_t Bit)
{
    const uint32_t field = Bit >= GEMRA_IVAR_FIRST_CAUSE && Bit < GEMRA_IVAR_FIRST_CAUSE + GEMRA_IVAR_FIELDS - 1
                               ? Bit - GEMRA_IVAR_FIRST_CAUSE
                               : GEMRA_IVAR_FIELDS - 1;
    const uint32_t entry = V.Get(GEMRA_IVAR) >> (4 * field) & 0xF;
    return (entry & GEMRA_IVAR_VALID) != 0 ? entry & 0x7 : GEMRA_INTERRUPT_VECTOR;
}

void Raise(SimDeviceVisit& V, uint32_t Opened)
{
    if (Opened == 0) {
        return;
    }
    const SimInterruptMode mode = SimInterruptModeOf(V.Session, V.Function);
    if (mode == SimInterruptMode::Msix && Extended(V.Function) && MultipleVectors(V)) {
        RaiseExtendedCauses(V, GEMRA_EICR_OTHER);
        return;
    }
    V.Session.Count(RaisedCounter);
    if (mode == SimInterruptMode::Msix && MacCodeOf(V.Function) == DasolCode) {
        for (uint32_t bit = 0; bit < 32; bit++) {
            if ((Opened >> bit & 1u) != 0) {
                SimRaiseInterrupt(V.Session, V.Function, DasolVector(V, bit));
            }
        }
        return;
    }
    SimRaiseInterrupt(V.Session, V.Function, GEMRA_INTERRUPT_VECTOR);
}

void MessageSent(SimSession& Session, const SimFunction& Function, uint32_t Vector)
{
    if (!Extended(Function)) {
        return;
    }
    GemraVisitDevice(Session, Function, nullptr, [&](SimDeviceVisit& V) { AutoClear(V, Vector); });
}

[[maybe_unused]] const bool Joined = SimMsiJoin({IsGemraFunction, MessageSent});

bool ExtendedRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    switch (Offset) {
    case GEMRA_EICS:
    case GEMRA_EIMC:
        *Value = 0;  // write-only
        return true;
    case GEMRA_EICR:
        *Value = V.Get(GEMRA_EICR);
        V.Set(GEMRA_EICR, 0);
        return true;
    case GEMRA_PBACL:
        *Value = SimMsixPendingDword(V.Session, V.Function, 0);
        return true;
    default:
        return false;
    }
}

bool ExtendedWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    switch (Offset) {
    case GEMRA_EICR:
        V.Set(GEMRA_EICR, V.Get(GEMRA_EICR) & ~Value);
        return true;
    case GEMRA_EICS:
        RaiseExtendedCauses(V, Value);
        return true;
    case GEMRA_EIMS: {
        const uint32_t opened = Value & ~V.Get(GEMRA_EIMS);
        V.Set(GEMRA_EIMS, V.Get(GEMRA_EIMS) | Value);
        RaiseExtended(V, opened & V.Get(GEMRA_EICR));
        return true;
    }
    case GEMRA_EIMC:
        V.Set(GEMRA_EIMS, V.Get(GEMRA_EIMS) & ~Value);
        return true;
    case GEMRA_PBACL:
        return true;  // read-only
    default:
        return false;
    }
}

}  // namespace

bool GemraInterruptsRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (Extended(V.Function) && ExtendedRead(V, Offset, Value)) {
        return true;
    }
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
    if (Extended(V.Function) && ExtendedWritten(V, Offset, Value)) {
        return true;
    }
    switch (Offset) {
    case GEMRA_ICS:
        GemraRaiseCauses(V, Value & ~GemraKnobsOf(V.Function).LostCauses);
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
