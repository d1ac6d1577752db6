// The simulated module-0 packet buffer's line access: the line register (the byte address
// of a 16-byte line, the region, the read and write bits) and its four data registers.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t GEMRA_PB_LINE = 0x03100;
constexpr uint32_t GEMRA_PB_LINE_DATA = 0x03110;
constexpr uint32_t GEMRA_PB_LINE_DWORDS = 4;
constexpr uint32_t GEMRA_PB_LINE_ADDRESS_MASK = 0x3FFF0;
constexpr uint32_t GEMRA_PB_REGION_SHIFT = 19;
constexpr uint32_t GEMRA_PB_REGION_MASK = 3;
constexpr uint32_t GEMRA_PB_READ = 1u << 30;
constexpr uint32_t GEMRA_PB_WRITE = 1u << 31;

}  // namespace sim
