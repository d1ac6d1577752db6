// The signature bits each module-0 generation's NVM carries in its configuration words.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_host.h"

namespace sim {

// Into a function's EEPROM image, before its checksum is made.
void GemraAddSignatureWords(const SimFunction& Function, std::vector<uint16_t>& Image);

}  // namespace sim
