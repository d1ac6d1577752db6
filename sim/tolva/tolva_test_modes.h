// The compliance test modes a module-3 port records: the serial transmit pattern of its
// test registers (0x42A0 bit 0, 0x42B8 bits 31:29, the pattern words 0x42C4 and 0x42C8),
// the 10GBASE-T test mode of PHY register 1.0x84 and the 1000BASE-T mode of 29.0xC501.
#pragma once

#include <string>

#include "sim/core/device_store.h"

namespace sim {

// The show lines of a port holding a pattern or a PHY test mode ("" for none).
std::string TolvaTestModeText(const SimDeviceVisit& V);

}  // namespace sim
