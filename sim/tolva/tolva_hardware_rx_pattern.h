// The module-3 device's three receive pattern filters as the simulated device knows them:
// a parameter and a control register each. Control: bit 31 enable, bits 0-15 the ether
// type to match (0 matches any), bits 19-22 the receive queue of a match. Parameter:
// bits 18-23 the least frame length in 16-byte units, bit 16 a group destination
// required, bit 17 a VLAN tag required, bit 0 the ether type taken after a VLAN tag.
#pragma once

#include <array>
#include <cstddef>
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
// The first pair is also the layer-2 command tag's description: the first register's bits
// 18-22 count the tag's 16-bit command words, the second's bits 0-15 hold its EtherType
// (the inner EtherType follows the words).
constexpr uint32_t TOLVA_CTS_L2_FIRST = 0x05B80;
constexpr uint32_t TOLVA_CTS_L2_SECOND = 0x05B84;
constexpr uint32_t TOLVA_CTS_L2_WORDS_SHIFT = 18;
constexpr uint32_t TOLVA_CTS_L2_WORDS_MASK = 0x1F;
constexpr uint32_t TOLVA_CTS_L2_ETHERTYPE_MASK = 0xFFFF;
// The third pair is also the SIA tag's description, which the receive side uses to find
// the headers behind the tag for its checksum checks: the first register's bits 0-15 hold
// 0x8848 when the tag encapsulates (an IP header and the 4 bytes 00 00 88 48 follow its
// EtherType), bit 17 says no inner EtherType follows the skip words, bits 18-22 count
// those 16-bit skip words; the second register's bits 0-15 hold the tag's EtherType
// (0x8847 without encapsulation).
constexpr uint32_t TOLVA_SIA_FIRST = 0x05B00;
constexpr uint32_t TOLVA_SIA_SECOND = 0x05B04;
constexpr uint32_t TOLVA_SIA_MARKER_MASK = 0xFFFF;
constexpr uint16_t TOLVA_SIA_MARKER = 0x8848;
constexpr uint16_t TOLVA_SIA_PLAIN_ETHERTYPE = 0x8847;
constexpr uint32_t TOLVA_SIA_NO_INNER_TYPE = 1u << 17;
constexpr uint32_t TOLVA_SIA_SKIP_SHIFT = 18;
constexpr uint32_t TOLVA_SIA_SKIP_MASK = 0x1F;
constexpr uint32_t TOLVA_SIA_ETHERTYPE_MASK = 0xFFFF;
// The second pair describes the layer-3 command tag that a frame carries as IP protocol
// 50 between its IPv4 header and its L4 header: 16 bytes (the tag word, the constant
// 0x02DA5487 at bytes 4 and 12) and then as many 4-byte command words as bits 19-22 of
// the second register count. A transmit context marked ESP finds the L4 header behind it.
constexpr uint32_t TOLVA_CTS_L3_SECOND = 0x05B8C;
constexpr uint32_t TOLVA_CTS_L3_CONSTANT = 0x02DA5487;
constexpr size_t TOLVA_CTS_L3_FIXED = 16;
constexpr uint32_t TOLVA_CTS_L3_WORDS_SHIFT = 19;
constexpr uint32_t TOLVA_CTS_L3_WORDS_MASK = 0xF;
// The filter index a match reports: after the eight tuple-filter indices' first ones.
constexpr uint32_t TOLVA_PATTERN_FIRST_ID = 5;

}  // namespace sim
