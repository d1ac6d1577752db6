// What a module-3 port's receive queues keep beyond their rings: whether a queue takes
// the VLAN tag off the frames it gets, and the second address of the first queues' split
// receive control, which a virtual function reaches inside the queue's block.
#pragma once

#include <cstdint>

namespace sim {

struct SimDeviceVisit;

// The first model strips by its VLAN mode for the whole port, the later ones by each
// queue's control.
bool TolvaRxStripsTag(const SimDeviceVisit& V, uint32_t Queue);
// A write to the split control of queues 0-15 in their queue block lands on the register
// the receive side reads: true when it took the write.
bool TolvaRxQueueRegisterWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);

}  // namespace sim
