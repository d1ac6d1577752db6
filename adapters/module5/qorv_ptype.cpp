// The `qorv` packet-type table as data: the packet types the device reports for frames it
// knows, each with its outer IP, fragment flag, inner protocol and payload layer; every
// other type is a row that only holds its own index. And the check that each row sits at
// its type.
#include "adapters/module5/qorv_ptype.h"

#include "adapters/module5/qorv_osdep.h"

namespace {

struct KNOWN_PTYPE {
    uint8_t Type;
    uint8_t Flags;
    qorv_ptype_protocol Protocol;
    qorv_ptype_payload Payload;
};

constexpr uint8_t IPV4 = QORV_PTYPE_KNOWN | QORV_PTYPE_OUTER_IPV4;
constexpr uint8_t IPV6 = QORV_PTYPE_KNOWN | QORV_PTYPE_OUTER_IPV6;

// The types the device reports: a plain L2 frame and an L2 time-sync frame, then the same seven rows for IPv4
// (from 22) and IPv6 (from 88): fragment, no transport header, UDP, a gap, TCP, SCTP, ICMP.
constexpr KNOWN_PTYPE KNOWN_PTYPES[] = {
    {1, QORV_PTYPE_KNOWN, QORV_PTYPE_PROTOCOL_NONE, QORV_PTYPE_PAYLOAD_L2},
    {2, QORV_PTYPE_KNOWN, QORV_PTYPE_PROTOCOL_TIMESYNC, QORV_PTYPE_PAYLOAD_L2},
    {22, IPV4 | QORV_PTYPE_FRAGMENTED, QORV_PTYPE_PROTOCOL_NONE, QORV_PTYPE_PAYLOAD_L3},
    {23, IPV4, QORV_PTYPE_PROTOCOL_NONE, QORV_PTYPE_PAYLOAD_L3},
    {24, IPV4, QORV_PTYPE_PROTOCOL_UDP, QORV_PTYPE_PAYLOAD_L4},
    {26, IPV4, QORV_PTYPE_PROTOCOL_TCP, QORV_PTYPE_PAYLOAD_L4},
    {27, IPV4, QORV_PTYPE_PROTOCOL_SCTP, QORV_PTYPE_PAYLOAD_L4},
    {28, IPV4, QORV_PTYPE_PROTOCOL_ICMP, QORV_PTYPE_PAYLOAD_L4},
    {88, IPV6 | QORV_PTYPE_FRAGMENTED, QORV_PTYPE_PROTOCOL_NONE, QORV_PTYPE_PAYLOAD_L3},
    {89, IPV6, QORV_PTYPE_PROTOCOL_NONE, QORV_PTYPE_PAYLOAD_L3},
    {90, IPV6, QORV_PTYPE_PROTOCOL_UDP, QORV_PTYPE_PAYLOAD_L4},
    {92, IPV6, QORV_PTYPE_PROTOCOL_TCP, QORV_PTYPE_PAYLOAD_L4},
    {93, IPV6, QORV_PTYPE_PROTOCOL_SCTP, QORV_PTYPE_PAYLOAD_L4},
    {94, IPV6, QORV_PTYPE_PROTOCOL_ICMP, QORV_PTYPE_PAYLOAD_L4},
};

constexpr std::array<qorv_ptype_entry, QORV_PTYPE_COUNT> BuildTable()
{
    std::array<qorv_ptype_entry, QORV_PTYPE_COUNT> table{};
    for (size_t type = 0; type < table.size(); type++) {
        table[type].ptype = static_cast<uint8_t>(type);
    }
    for (const KNOWN_PTYPE& known : KNOWN_PTYPES) {
        qorv_ptype_entry& row = table[known.Type];
        row.flags = known.Flags;
        row.protocol = static_cast<uint8_t>(known.Protocol << QORV_PTYPE_PROTOCOL_SHIFT |
                                            known.Payload << QORV_PTYPE_PAYLOAD_SHIFT);
    }
    return table;
}

constexpr std::array<qorv_ptype_entry, QORV_PTYPE_COUNT> PTYPE_TABLE = BuildTable();

}  // namespace

std::span<const qorv_ptype_entry, QORV_PTYPE_COUNT> qorv_ptype_table() { return PTYPE_TABLE; }

size_t qorv_validate_ptype_rows(std::span<const qorv_ptype_entry> Rows, const char* Caller)
{
    qorv_debug_print(nullptr, QORV_DEBUG_DIAG, "%s: internally_validate_ptype_table\n", Caller);
    qorv_debug_print(nullptr, QORV_DEBUG_DIAG, "%s: Table size:  0x%x\n", Caller, static_cast<unsigned>(Rows.size()));
    size_t misplaced = 0;
    for (size_t row = 0; row < Rows.size(); row++) {
        if (Rows[row].ptype != row) {
            qorv_debug_print(nullptr, QORV_DEBUG_DIAG, "%s: Row 0x%X contains ptype 0x%X\n", Caller,
                             static_cast<unsigned>(row), static_cast<unsigned>(Rows[row].ptype));
            misplaced++;
        }
    }
    return misplaced;
}

void qorv_internally_validate_ptype_table()
{
    qorv_trace_entry(__func__);
    qorv_validate_ptype_rows(PTYPE_TABLE, __func__);
}
