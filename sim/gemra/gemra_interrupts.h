// The simulated module-0 device's interrupt causes and masks, and the message or line
// interrupt an unmasked cause raises.
#pragma once

#include <cstdint>

namespace sim {

struct SimDeviceVisit;

// A read or write of an interrupt register: true when it took it.
bool GemraInterruptsRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
bool GemraInterruptsWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// The cause register's read: what software wrote there and the raised causes, which the
// read clears.
uint32_t GemraTakeCauses(SimDeviceVisit& V);
// The device's own causes (Raised: cause-register bits) come up as a cause-set write does.
void GemraRaiseCauses(SimDeviceVisit& V, uint32_t Raised);

}  // namespace sim
