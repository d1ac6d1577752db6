// The simulated module-7 device's other-cause interrupt and its status registers: the
// control register's software trigger latches the cause register, which a read clears,
// and raises the function's message (sim/core/msi); the wrong-register knob makes one
// register read with every bit inverted.
#pragma once

#include <cstdint>

namespace sim {

struct SimDeviceVisit;
struct SimFunction;

// A read the interrupt registers or the knob answer: true with *Value set.
bool UvoInterruptsRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
// A write the interrupt registers take: true when it was theirs.
bool UvoInterruptsWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// Whether a read of Offset changes or bends what it answers, so it must visit the device.
bool UvoInterruptsActOnRead(const SimFunction& Function, uint32_t Offset);

}  // namespace sim
