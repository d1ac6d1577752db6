// The `qorv` packet-type table: what the 8-bit packet type of a received descriptor says
// of the frame (outer IP, fragments, inner protocol, payload layer), indexed by the type,
// and its self check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

constexpr size_t QORV_PTYPE_COUNT = 256;

// Flags byte.
constexpr uint8_t QORV_PTYPE_KNOWN = 0x01;
constexpr uint8_t QORV_PTYPE_OUTER_IPV4 = 0x02;
constexpr uint8_t QORV_PTYPE_OUTER_IPV6 = 0x04;
constexpr uint8_t QORV_PTYPE_FRAGMENTED = 0x08;

// Inner protocol (bits 2-5 of the third byte) and payload layer (bits 6-7).
enum qorv_ptype_protocol : uint8_t {
    QORV_PTYPE_PROTOCOL_NONE = 0,
    QORV_PTYPE_PROTOCOL_UDP = 1,
    QORV_PTYPE_PROTOCOL_TCP = 2,
    QORV_PTYPE_PROTOCOL_SCTP = 3,
    QORV_PTYPE_PROTOCOL_ICMP = 4,
    QORV_PTYPE_PROTOCOL_TIMESYNC = 5,
};
enum qorv_ptype_payload : uint8_t {
    QORV_PTYPE_PAYLOAD_NONE = 0,
    QORV_PTYPE_PAYLOAD_L2 = 1,
    QORV_PTYPE_PAYLOAD_L3 = 2,
    QORV_PTYPE_PAYLOAD_L4 = 3,
};
constexpr uint32_t QORV_PTYPE_PROTOCOL_SHIFT = 2;
constexpr uint8_t QORV_PTYPE_PROTOCOL_MASK = 0x3C;
constexpr uint32_t QORV_PTYPE_PAYLOAD_SHIFT = 6;

// One row, four bytes: the type itself, the flags, the protocol byte, a byte kept 0.
struct qorv_ptype_entry {
    uint8_t ptype;
    uint8_t flags;
    uint8_t protocol;
    uint8_t reserved;
};
static_assert(sizeof(qorv_ptype_entry) == 4);

// The table, one row per packet type.
std::span<const qorv_ptype_entry, QORV_PTYPE_COUNT> qorv_ptype_table();

// Prints the size of the packet-type table and every row that does not hold its own index.
void qorv_internally_validate_ptype_table();
// The same check on any table of rows; the number of rows found out of place.
size_t qorv_validate_ptype_rows(std::span<const qorv_ptype_entry> Rows, const char* Caller);
