// The simulated module-7 firmware's sideband targets (a register space per destination
// behind the 0x2300F0 gate), alternate RAM (2048 dwords) and timing board (devices
// 0x1592 and 0x1593): netlist nodes of the
// pin controller, the clock unit and the GNSS receiver, the controller's GPIO pins and I2C
// registers, a GNSS receiver at I2C address 0x42 answering UBX frames, and the clock
// unit's DPLL states and information.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/uvo/uvo_device.h"

namespace sim {

// A netlist node (0x06E0) or pin (0x06E1) request the timing board answers: true when
// it took it, with the reply in the descriptor or a return code.
bool SimUvoTimingTopology(SimUvoDevice& Device, std::array<uint8_t, 32>& D, uint16_t* Retval);
// The sideband messages, alternate RAM, GPIO, I2C and clock-unit commands: true when the
// opcode is one of them.
bool SimUvoTimingCommand(SimUvoDevice& Device, std::array<uint8_t, 32>& D, std::vector<uint8_t>& Buffer,
                         uint16_t* Retval);

}  // namespace sim
