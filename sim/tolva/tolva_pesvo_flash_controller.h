// The newest module-3 model's flash controller on the simulated device: SPI read, program
// and sector-erase cycles over the adapter's flash (the one its firmware keeps), as a
// host reaches it while no firmware runs.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

// The command register written: a cycle starts when its go bit is set.
void PesvoFlashCommandWritten(SimDeviceVisit& V, uint32_t Value);
// The read-data register read: the next dword of the last read cycle.
uint32_t PesvoFlashDataRead(SimDeviceVisit& V);
// The program-data register written: the next dword of the coming program cycle.
void PesvoFlashProgramDataWritten(SimDeviceVisit& V, uint32_t Value);

}  // namespace sim
