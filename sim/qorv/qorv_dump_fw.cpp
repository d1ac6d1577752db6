// The simulated module-5 firmware's debug dump: a step fills the buffer with the whole
// entries that fit from the start index of the asked table, and names where the next step
// starts (the same table further on, the next table from its start once this one is done,
// or the end of the cluster); a board whose dump is stuck names the step's own start.
#include "sim/qorv/qorv_dump.h"

#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_command_table.h"
#include "sim/qorv/qorv_device.h"

namespace sim {

namespace {

constexpr size_t ClusterAt = 16;
constexpr size_t TableAt = 17;
constexpr size_t IndexAt = 20;

}  // namespace

void SimQorvDebugDump(SimQorvCommand& C)
{
    const uint8_t cluster = C.D[ClusterAt];
    const uint8_t table = C.D[TableAt];
    const uint32_t index = le::Get32(C.D, IndexAt);
    if (cluster >= QorvDumpClusters || table >= SimQorvDumpTables(cluster) || index >= SimQorvDumpEntries(table)) {
        C.Retval = QorvRcInvalid;
        return;
    }
    const uint32_t fit = static_cast<uint32_t>(C.Capacity / QorvDumpEntryBytes);
    if (fit == 0) {
        C.Retval = QorvRcNoMemory;
        return;
    }
    const uint32_t entries = std::min(fit, SimQorvDumpEntries(table) - index);
    const std::span<uint8_t> reply = C.Reply(size_t{entries} * QorvDumpEntryBytes);
    for (size_t at = 0; at < reply.size(); at++) {
        reply[at] = SimQorvDumpByte(cluster, table, index + static_cast<uint32_t>(at / QorvDumpEntryBytes),
                                    at % QorvDumpEntryBytes);
    }
    C.Device.Session.Count("qorv.dump.steps");
    if (QorvBoard(C.Device.Session.Host, C.Device.Function).DumpStuck) {
        return;  // the start handed back as the next step's
    }
    if (index + entries < SimQorvDumpEntries(table)) {
        le::Put32(C.D, IndexAt, index + entries);
        return;
    }
    C.D[TableAt] = table + 1 < SimQorvDumpTables(cluster) ? static_cast<uint8_t>(table + 1) : QorvDumpLastTable;
    le::Put32(C.D, IndexAt, QorvDumpTableDone);
}

}  // namespace sim
