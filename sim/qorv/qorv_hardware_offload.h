// The module-5 device's receive-side scaling, VEBs and UDP tunnels as the simulated device
// knows them: the hash-enable, key and lookup-table registers, the firmware opcodes of the
// VSI, VEB, element, RSS key and table and tunnel commands, and what the write-back carries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// Hash enable (a 64-bit mask over two registers), the PF's key (13 dwords) and its table
// (four one-byte entries per register); the table's size by bit 16 of the control register.
constexpr uint32_t QORV_REG_HASH_ENABLE_LOW = 0x245900;
constexpr uint32_t QORV_REG_HASH_ENABLE_HIGH = 0x245980;
constexpr uint32_t QORV_REG_RSS_KEY = 0x244800;
constexpr uint32_t QORV_REG_RSS_LUT = 0x240000;
constexpr uint32_t QORV_RSS_REGISTER_STEP = 0x80;
constexpr uint32_t QORV_RSS_KEY_DWORDS = 13;
constexpr size_t QORV_RSS_KEY_BYTES = 4 * QORV_RSS_KEY_DWORDS;
constexpr uint32_t QORV_REG_RSS_CONTROL = 0x1C0AC0;
constexpr uint32_t QORV_RSS_LARGE_TABLE = 1u << 16;
constexpr uint32_t QORV_RSS_TABLE_LARGE = 512;
constexpr uint32_t QORV_RSS_TABLE_SMALL = 128;
// The bits of the hash enable that hash each packet class (TCP over IPv4 or IPv6 by its
// addresses and ports; the others by their addresses).
constexpr uint32_t QORV_HASH_IPV4_TCP = 31;
constexpr uint32_t QORV_HASH_IPV4_UDP = 33;
constexpr uint32_t QORV_HASH_IPV4_SCTP = 34;
constexpr uint32_t QORV_HASH_IPV4_OTHER = 35;
constexpr uint32_t QORV_HASH_IPV4_FRAGMENT = 36;
constexpr uint32_t QORV_HASH_IPV6_TCP = 41;
constexpr uint32_t QORV_HASH_IPV6_UDP = 43;
constexpr uint32_t QORV_HASH_IPV6_SCTP = 44;
constexpr uint32_t QORV_HASH_IPV6_OTHER = 45;
constexpr uint32_t QORV_HASH_IPV6_FRAGMENT = 46;

// The VSI properties' queue-mapping section and traffic class 0's word: offset in bits 0-8,
// log2 of the queue count in bits 9-11.
constexpr uint16_t QorvVsiSectionQueueMapping = 0x0040;
constexpr size_t QorvVsiQueueMapping = 62;
constexpr size_t QorvVsiQueueMappingBytes = 16;  // a word per traffic class
constexpr uint16_t QorvQueueOffsetMask = 0x1FF;
constexpr uint32_t QorvQueueCountShift = 9;
constexpr uint16_t QorvQueueCountMask = 0x7;

// Receive write-back: the hash in bytes 4-7, filter status 3 in bits 12-13 of word 1.
constexpr uint32_t QORV_RX_HASH_SHIFT = 32;
constexpr uint64_t QORV_RX_FILTER_RSS = uint64_t{3} << 12;

// Firmware commands.
constexpr uint16_t QorvOpAddVsi = 0x0210;          // +16 uplink, +18 connection, +20 VF; +16 SEID, +18 number, +20 used, +22 free
constexpr uint16_t QorvOpAddVeb = 0x0230;          // +16 uplink, +18 downlink, +20 flags; +24 the VEB's SEID
constexpr uint16_t QorvOpGetVebParameters = 0x0232;  // +16 SEID; +18 switch, +20 floating, +24 used, +26 free
constexpr uint16_t QorvOpDeleteElement = 0x0243;   // +16 SEID
constexpr uint16_t QorvOpAddUdpTunnel = 0x0B00;    // +16 port, +21 type; +18 the filter index
constexpr uint16_t QorvOpDelUdpTunnel = 0x0B01;    // +18 the filter index
constexpr uint16_t QorvOpSetRssKey = 0x0B02;       // +16 VSI number | valid; 52 bytes in
constexpr uint16_t QorvOpSetRssLut = 0x0B03;       // +16 VSI number | valid, +18 bit 0 the PF's table
constexpr uint16_t QorvOpGetRssKey = 0x0B04;
constexpr uint16_t QorvOpGetRssLut = 0x0B05;
constexpr uint16_t QorvRssVsiMask = 0x3FF;
constexpr uint16_t QorvRssPfTable = 0x1;

// VEBs: a few per PF, their SEIDs after the PFs'; VSIs a PF adds (for its VFs) after the
// main VSIs, each with a few filters that steer to a queue; UDP tunnel filters per PF.
constexpr uint16_t QorvVebSeidBase = 288;
constexpr uint32_t QorvVebsPerPf = 4;
constexpr uint32_t QorvUdpTunnels = 16;
constexpr uint8_t QorvUdpTunnelVxlan = 0;  // the protocol type of a VXLAN port
constexpr uint16_t QorvAddedVsiSeidBase = 576;
constexpr uint16_t QorvAddedVsiNumberBase = 8;
constexpr uint32_t QorvAddedVsisPerPf = 64;
constexpr uint32_t QorvAddedVsiFilters = 4;
constexpr size_t QorvMacVlanQueue = 10;  // a filter element's queue

}  // namespace sim
