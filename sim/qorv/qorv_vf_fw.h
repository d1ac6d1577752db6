// The simulated module-5 firmware's side of the virtual functions' admin rings: a tail
// write on a VF's send ring runs its descriptors, a VF's message to its PF arrives as an
// event on the PF's admin receive ring, and a PF's message to a VF on the VF's.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"
#include "sim/qorv/qorv_hardware_vf.h"

namespace sim {

// Whether a write lands on some VF's send tail (a cheap range test).
inline bool SimQorvIsVfSendTail(uint32_t Offset)
{
    return Offset >= QorvVfSendRing.Tail && Offset < QorvVfSendRing.Tail + QorvVfStep * QorvVfCount &&
           Offset % QorvVfStep == 0;
}
// The VF's send ring from its head to the tail just written.
void SimQorvVfDoorbell(SimDeviceVisit& V, uint32_t Offset);

struct SimQorvCommand;
// A PF's message to one of its VFs (0x0802), posted on the VF's receive ring once the
// command is written back (a row of the firmware's VSI and VEB command table).
void SimQorvMessageToVf(SimQorvCommand& C);

}  // namespace sim
