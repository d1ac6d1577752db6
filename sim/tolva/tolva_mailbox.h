// The PF/VF mailbox of a simulated module-3 physical function: the control bits of both
// sides for each VF, the PF's cause bits, and the PF agent that answers a VF's reset.
#pragma once

#include <cstdint>

namespace sim {

struct SimDeviceVisit;

// A register access that lands on a mailbox control or cause register of the PF's file
// (the VF's control reaches it through its translated offset); false for any other.
bool TolvaMailboxRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
bool TolvaMailboxWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);

}  // namespace sim
