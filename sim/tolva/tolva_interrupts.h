// The simulated module-3 device's interrupt causes, masks and auto-clear, and the message
// or line interrupt an unmasked cause raises.
#pragma once

#include <cstdint>

namespace sim {

struct SimDeviceVisit;

// A read or write of an interrupt register: true when it took it.
bool TolvaInterruptsRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
bool TolvaInterruptsWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// The device's own causes (Causes: cause-register bits) come up as a cause-set write does.
void TolvaRaiseCauses(SimDeviceVisit& V, uint32_t Causes);

}  // namespace sim
