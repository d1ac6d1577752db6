// The simulated module-7 device's other-cause interrupt: software trigger, clear-on-read
// cause register and the message that goes to the host, and the knobs that bend them
// (a register read inverted, cause bits never latched, a cause that a read does not clear).
#include "sim/uvo/uvo_interrupts.h"

#include "sim/core/device_store.h"
#include "sim/core/msi.h"
#include "sim/sim_host.h"
#include "sim/sim_session.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_hardware.h"

namespace sim {

namespace {

constexpr uint32_t OtherCauseVector = 0;

[[maybe_unused]] const bool Joined = SimMsiJoin({IsUvoFunction, nullptr});

}  // namespace

bool UvoInterruptsRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    const bool wrong = V.Function.Uvo.WrongRegister != 0 && Offset == V.Function.Uvo.WrongRegister;
    if (Offset != UVO_REG_INT_CAUSE0 && !wrong) {
        return false;
    }
    *Value = V.Get(Offset);
    if (Offset == UVO_REG_INT_CAUSE0 && !V.Function.Uvo.CauseHeld) {
        V.Set(Offset, 0);
    }
    if (wrong) {
        V.Session.Count("uvo.registers.read_wrong");
        *Value = ~*Value;
    }
    return true;
}

bool UvoInterruptsWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (!UvoInterruptsTakeWrite(Offset)) {
        return false;
    }
    if (Offset == UVO_REG_PF_STATE) {
        V.Set(Offset, Value & UVO_PF_STATE_MASK);
        return true;
    }
    constexpr uint32_t trigger = UVO_INT_DYN_CTL_ENABLE | UVO_INT_DYN_CTL_SW_TRIGGER;
    if ((Value & trigger) != trigger) {
        V.Set(Offset, Value);
        return true;
    }
    V.Session.Count("uvo.interrupts.software");
    const uint32_t latched = (UVO_INT_CAUSE_FIRED | UVO_INT_CAUSE_SOFTWARE) & ~V.Function.Uvo.CauseBitsLost;
    V.Set(UVO_REG_INT_CAUSE0, V.Get(UVO_REG_INT_CAUSE0) | latched);
    V.Set(Offset, 0);
    SimRaiseInterrupt(V.Session, V.Function, OtherCauseVector);
    return true;
}

}  // namespace sim
