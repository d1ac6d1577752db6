// The simulated module-5 firmware's debug dump (0xFF08): clusters 0-10 of a few tables
// each, handed out entry by entry from a start index, with the next table and index the
// driver asks for next.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

struct SimQorvCommand;

constexpr uint16_t QorvOpDebugDump = 0xFF08;
constexpr uint8_t QorvDumpClusters = 11;         // clusters 0-10
constexpr size_t QorvDumpEntryBytes = 16;
constexpr uint8_t QorvDumpLastTable = 0xFF;      // the next table once the cluster is done
constexpr uint32_t QorvDumpTableDone = 0xFFFFFFFF;  // the next index once a table is done

// Tables of a cluster, and entries of one of its tables.
constexpr uint8_t SimQorvDumpTables(uint8_t Cluster) { return static_cast<uint8_t>(2 + Cluster % 2); }
constexpr uint32_t SimQorvDumpEntries(uint8_t Table) { return 40 + 24 * uint32_t{Table}; }
// Byte Offset of an entry as the dump gives it.
constexpr uint8_t SimQorvDumpByte(uint8_t Cluster, uint8_t Table, uint32_t Index, size_t Offset)
{
    return Offset == 0 ? Cluster : Offset == 1 ? Table : static_cast<uint8_t>(Index >> (8 * ((Offset - 2) % 4)));
}

// One dump step (a row of the alternate-RAM, LLDP and DCB command table).
void SimQorvDebugDump(SimQorvCommand& C);

}  // namespace sim
