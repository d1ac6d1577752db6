// The simulated module-7 device's other-cause interrupt and its status registers: the
// control register's software trigger latches the cause register, which a read clears,
// and raises the function's message (sim/core/msi); the wrong-register knob makes one
// register read with every bit inverted.
#pragma once

#include <cstdint>

#include "sim/sim_host.h"
#include "sim/uvo/uvo_hardware.h"

namespace sim {

struct SimDeviceVisit;

// A read the interrupt registers or the knob answer: true with *Value set.
bool UvoInterruptsRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
// Whether the interrupt registers take a write to Offset (UvoInterruptsWrite does then).
constexpr bool UvoInterruptsTakeWrite(uint32_t Offset) { return Offset == UVO_REG_PF_STATE || Offset == UVO_REG_INT_DYN_CTL0; }
// A write the interrupt registers take: true when it was theirs.
bool UvoInterruptsWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// Whether a read of Offset changes or bends what it answers, so it must visit the device
// (asked of every read): the cause register, and the register the wrong-register knob names.
inline bool UvoInterruptsBendRead(const SimFunction& Function, uint32_t Offset)
{
    return Function.Uvo.WrongRegister != 0 && Offset == Function.Uvo.WrongRegister;
}
inline bool UvoInterruptsActOnRead(const SimFunction& Function, uint32_t Offset)
{
    return Offset == UVO_REG_INT_CAUSE0 || UvoInterruptsBendRead(Function, Offset);
}

}  // namespace sim
