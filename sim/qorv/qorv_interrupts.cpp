// The simulated module-5 device's interrupt registers and its per-PF debug-area copies.
#include "sim/qorv/qorv_interrupts.h"

#include <algorithm>
#include <cstdio>

#include "sim/core/device_store.h"
#include "sim/core/msi.h"
#include "sim/core/register_file.h"
#include "sim/core/stations.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_port.h"
#include "sim/sim_host.h"

namespace sim {

namespace {

constexpr std::string_view RaisedCounter = "qorv.interrupts.raised";
constexpr std::string_view VectorWriteCounter = "qorv.interrupts.vector_control_writes";

uint32_t PfOf(const SimDeviceVisit& V) { return V.Function.Function & 7; }

bool IsPfCopy(uint32_t Offset)
{
    return std::find(std::begin(QORV_REG_PF_COPIES), std::end(QORV_REG_PF_COPIES), Offset) !=
           std::end(QORV_REG_PF_COPIES);
}

bool IsVectorControl(uint32_t Offset)
{
    return Offset >= QORV_REG_PFINT_VECTOR_CONTROL &&
           Offset < QORV_REG_PFINT_VECTOR_CONTROL + 4 * QORV_PFINT_VECTORS && Offset % 4 == 0;
}

void Raise(SimDeviceVisit& V, uint32_t Vector)
{
    V.Session.Count(RaisedCounter);
    SimRaiseInterrupt(V.Session, V.Function, Vector);
}

void MessageSent(SimSession&, const SimFunction&, uint32_t) {}

[[maybe_unused]] const bool Joined = SimMsiJoin({IsQorvFunction, MessageSent});

}  // namespace

bool SimQorvIsInterruptRegister(uint32_t Offset)
{
    return Offset == QORV_REG_PFINT_ICR0 || Offset == QORV_REG_PFINT_DYN_CTL0 || IsPfCopy(Offset) ||
           IsVectorControl(Offset);
}

std::optional<uint32_t> SimQorvInterruptRead(SimDeviceVisit& V, uint32_t Offset)
{
    if (Offset == QORV_REG_PFINT_ICR0) {
        const uint32_t causes = V.Get(Offset);
        V.Set(Offset, 0);
        return causes;
    }
    if (IsPfCopy(Offset)) {
        return V.Get(Offset + 4 * PfOf(V));
    }
    return std::nullopt;
}

bool SimQorvInterruptWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset == QORV_REG_PFINT_DYN_CTL0) {
        if ((Value & QORV_DYN_CTL_TRIGGER) != 0) {
            V.Set(QORV_REG_PFINT_ICR0, V.Get(QORV_REG_PFINT_ICR0) | QORV_ICR0_VECTOR | QORV_ICR0_SOFTWARE);
            V.Set(Offset, 0);
            Raise(V, 0);
            return true;
        }
        V.Set(Offset, Value);
        return true;
    }
    if (IsPfCopy(Offset)) {
        V.Set(Offset + 4 * PfOf(V), Value);
        return true;
    }
    if (IsVectorControl(Offset)) {
        // Re-arming a vector under MSI-X sends the vector's message.
        V.Session.Count(VectorWriteCounter);
        V.Set(Offset, Value);
        if (Value == 0 && SimInterruptModeOf(V.Session, V.Function) == SimInterruptMode::Msix) {
            Raise(V, (Offset - QORV_REG_PFINT_VECTOR_CONTROL) / 4);
        }
        return true;
    }
    return false;
}

std::string SimQorvPortStateText(SimSession& Session, const SimFunction& Function, const SimRegisterFile& Registers)
{
    static constexpr const char* Modes[] = {"line", "msi", "msix"};
    static constexpr const char* Loopbacks[] = {"none", "mac", "phy", "switch"};
    const auto mode = static_cast<size_t>(SimInterruptModeOf(Session, Function));
    const auto loopback = static_cast<size_t>(QorvPortLoopbackOf(Registers, Session.Host, Function));
    const SimWireKnobs& wire = Function.Wire;
    std::string cage;
    if (wire.Unplugged) {
        cage = "unplugged";
    } else if (wire.Station.Kind == SimStationKind::Plug) {
        cage = "loopback plug";
    } else if (wire.Station.Kind != SimStationKind::None) {
        cage = std::string(SimStationKindName(wire.Station.Kind)) + " station";
    } else if (!wire.Cable.empty()) {
        cage = "cable to " + wire.Cable;
    } else {
        cage = "empty";  // nothing turns a frame round
    }
    char causes[16];
    std::snprintf(causes, sizeof(causes), "0x%08x", Registers.Get(QORV_REG_PFINT_ICR0));
    return "    port: interrupt " + std::string(Modes[mode < std::size(Modes) ? mode : 0]) + " causes " + causes +
           ", test mode " + Loopbacks[loopback < std::size(Loopbacks) ? loopback : 0] + ", cage " + cage + "\n";
}

}  // namespace sim
