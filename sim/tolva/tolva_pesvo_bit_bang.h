// The newest module-3 model's SPI bit-bang register on the simulated device: its lines
// drive sim/flash's serial part over the adapter's flash.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

constexpr uint32_t PESVO_BIT_BANG = 0x83110;  // bit 0 enable, 1 chip enable released, 3 clock, 5 out, 7 in

// The register written: the lines move, and the part's answer shows on the data-in bit.
void PesvoBitBangWritten(SimDeviceVisit& V, uint32_t Value);

}  // namespace sim
