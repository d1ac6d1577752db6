// The simulated firmware of the newest module-3 model, its log and debug dump: the log's
// configuration, registration, data of two streams (polled, or delivered as events to a
// registered function) and clearing, and the internal tables dumped line by line.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/device_store.h"

namespace sim {

// Runs the command when it is one of these (true); Capacity as for the PHY commands.
bool PesvoRunLogCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer, uint32_t Capacity);

// The get-event command: a log event for a function registered for them (true), its data
// in Buffer (at most Capacity bytes).
bool PesvoTakeLogEvent(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer, uint32_t Capacity);

// A log event waits for the function (the event-pending bit shows it).
bool PesvoLogEventPending(const SimDeviceVisit& V);

}  // namespace sim
