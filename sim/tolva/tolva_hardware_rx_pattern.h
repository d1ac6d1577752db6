// The module-3 device's three receive pattern filters as the simulated device knows them:
// a parameter and a control register each. Control: bit 31 enable, bits 0-15 the ether
// type to match (0 matches any), bits 19-22 the receive queue of a match. Parameter:
// bits 18-23 the least frame length in 16-byte units, bit 16 a group destination
// required, bit 17 a VLAN tag required, bit 0 the ether type taken after a VLAN tag.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

struct TolvaPatternFilterRegisters {
    uint32_t Parameter;
    uint32_t Control;
};
constexpr std::array<TolvaPatternFilterRegisters, 3> TOLVA_PATTERN_FILTERS = {
    {{0x05B80, 0x05B84}, {0x05B88, 0x05B8C}, {0x05B00, 0x05B04}}};
constexpr uint32_t TOLVA_PATTERN_ENABLE = 1u << 31;
constexpr uint32_t TOLVA_PATTERN_ETHERTYPE_MASK = 0xFFFF;
constexpr uint32_t TOLVA_PATTERN_QUEUE_SHIFT = 19;
constexpr uint32_t TOLVA_PATTERN_QUEUE_MASK = 0xF;
constexpr uint32_t TOLVA_PATTERN_LENGTH_SHIFT = 18;
constexpr uint32_t TOLVA_PATTERN_LENGTH_MASK = 0x3F;
constexpr uint32_t TOLVA_PATTERN_LENGTH_UNIT = 16;
constexpr uint32_t TOLVA_PATTERN_GROUP = 1u << 16;
constexpr uint32_t TOLVA_PATTERN_TAGGED = 1u << 17;
constexpr uint32_t TOLVA_PATTERN_INNER_TYPE = 1u << 0;
// The filter index a match reports: after the eight tuple-filter indices' first ones.
constexpr uint32_t TOLVA_PATTERN_FIRST_ID = 5;

}  // namespace sim
