// The simulated firmware of the newest module-3 model, its log and debug dump. The log
// keeps a level per module (ids below 32, levels up to 4), its options and resolution
// among the firmware's registers; each stream holds two pieces of text until read or
// cleared. The dump has two clusters of tables of a few lines; the dump_stuck knob makes
// it answer the position it was asked for, and fwlog_modules the module count reported.
#include "sim/tolva/tolva_pesvo_log_fw.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "sim/core/le_fields.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_pesvo.h"
#include "sim/tolva/tolva_pesvo_command.h"

namespace sim {

namespace {

constexpr uint16_t OpGetInternalData = 0xFF08;
constexpr uint16_t OpSetFf20 = 0xFF20;
constexpr uint16_t OpLogConfig = 0xFF30;
constexpr uint16_t OpLogRegister = 0xFF31;
constexpr uint16_t OpLogQuery = 0xFF32;
constexpr uint16_t OpLogEvent = 0xFF33;
constexpr uint16_t OpLogData = 0xFF34;
constexpr uint16_t OpLogClear = 0xFF35;

// The log's state among the firmware's registers.
constexpr uint32_t LogState = 0xFFFFE400;
constexpr uint32_t LogFlags = LogState + 0x00;       // byte 16 of the last set
constexpr uint32_t LogResolution = LogState + 0x04;  // 0: never set (10)
constexpr uint32_t LogRegistered = LogState + 0x08;
constexpr uint32_t LogTaken = LogState + 0x0C;       // + stream * 4: pieces read or cleared
constexpr uint32_t LogLevels = LogState + 0x80;      // + module * 4
constexpr uint32_t LogPieces = 2;
constexpr uint16_t DefaultResolution = 10;
constexpr uint8_t MaxModule = 31;
constexpr uint8_t MaxLevel = 4;
constexpr uint8_t FlagEvents = 0x02;

// Tables of lines per cluster.
constexpr uint32_t ClusterTables[][3] = {{2, 2, 2}, {1, 1, 0}};
constexpr uint32_t DumpLineBytes = 64;
constexpr uint16_t LastTable = 0xFFFF;
constexpr uint32_t LastIndex = 0xFFFFFFFF;

using Request = PesvoRequest;

const SimPesvoKnobs& KnobsOf(const SimDeviceVisit& V)
{
    return AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.Pesvo;
}

void LogConfig(Request& R)
{
    const uint16_t count = le::Get16(R.D, 22);
    const uint16_t resolution = le::Get16(R.D, 20);
    if (count == 0 || R.Buffer.size() < count * 4u || resolution == 0 || resolution > 128) {
        R.Answer(PESVO_RC_INVALID);
        return;
    }
    for (uint16_t i = 0; i < count; i++) {
        if (le::Get16(R.Buffer, i * 4u) > MaxModule || R.Buffer[i * 4u + 2] > MaxLevel) {
            R.Answer(PESVO_RC_INVALID);
            return;
        }
    }
    for (uint16_t i = 0; i < count; i++) {
        R.V.Set(LogLevels + le::Get16(R.Buffer, i * 4u) * 4u, R.Buffer[i * 4u + 2]);
    }
    R.V.Set(LogFlags, R.D[16]);
    R.V.Set(LogResolution, resolution);
}

void LogRegister(Request& R) { R.V.Set(LogRegistered, R.D[16] & 1u); }

void LogQuery(Request& R)
{
    const uint32_t modules = KnobsOf(R.V).FwLogModules;
    R.Buffer.assign(std::min(R.Capacity, modules * 4), 0);
    for (uint32_t i = 0; i * 4 + 4 <= R.Buffer.size(); i++) {
        le::Put16(R.Buffer, i * 4, static_cast<uint16_t>(i));
        R.Buffer[i * 4 + 2] = static_cast<uint8_t>(i <= MaxModule ? R.V.Get(LogLevels + i * 4) : 0);
    }
    const uint32_t flags = R.V.Get(LogFlags);
    R.D[16] = static_cast<uint8_t>((flags & 0x3u) | (R.V.Get(LogRegistered) != 0 ? 0x4u : 0));
    const uint32_t resolution = R.V.Get(LogResolution);
    le::Put16(R.D, 20, static_cast<uint16_t>(resolution != 0 ? resolution : DefaultResolution));
    le::Put16(R.D, 22, static_cast<uint16_t>(modules));
}

// The next piece of a stream's text, when one is left.
bool NextPiece(SimDeviceVisit& V, uint32_t Stream, std::vector<uint8_t>& Buffer, uint32_t Capacity)
{
    const uint32_t taken = V.Get(LogTaken + Stream * 4);
    if (taken >= LogPieces) {
        Buffer.clear();
        return false;
    }
    char text[48];
    const int length = std::snprintf(text, sizeof(text), "firmware log, stream %u, piece %u\n", Stream, taken + 1);
    Buffer.assign(text, text + std::min<uint32_t>(static_cast<uint32_t>(length), Capacity));
    V.Set(LogTaken + Stream * 4, taken + 1);
    return true;
}

void LogData(Request& R)
{
    const uint32_t stream = R.D[16] & 1u;
    NextPiece(R.V, stream, R.Buffer, R.Capacity);
    R.D[17] = R.V.Get(LogTaken + stream * 4) < LogPieces ? 0x2 : 0;
}

void LogClear(Request& R) { R.V.Set(LogTaken + (R.D[16] & 1u) * 4, LogPieces); }

// The line after (cluster, table, index): the next line, the next table's start, the next
// cluster's, or the end.
void GetInternalData(Request& R)
{
    const uint16_t cluster = le::Get16(R.D, 16);
    const uint16_t table = le::Get16(R.D, 18);
    const uint32_t index = le::Get32(R.D, 20);
    constexpr uint32_t clusters = std::size(ClusterTables);
    if (cluster >= clusters || table >= 3 || index >= ClusterTables[cluster][table]) {
        R.Buffer.clear();
        R.Answer(PESVO_RC_INVALID);
        return;
    }
    R.Buffer.assign(std::min(R.Capacity, DumpLineBytes), static_cast<uint8_t>(cluster << 6 | table << 4 | index));
    if (KnobsOf(R.V).DumpStuck) {
        return;  // the position asked for, again
    }
    uint16_t nextCluster = cluster;
    uint16_t nextTable = table;
    uint32_t nextIndex = index + 1;
    if (nextIndex >= ClusterTables[cluster][table]) {
        nextIndex = LastIndex;
        const bool lastTable = table + 1u >= 3 || ClusterTables[cluster][table + 1] == 0;
        nextTable = lastTable ? LastTable : static_cast<uint16_t>(table + 1);
        if (lastTable) {
            nextCluster = cluster + 1u < clusters ? static_cast<uint16_t>(cluster + 1) : LastTable;
        }
    }
    le::Put16(R.D, 16, nextCluster);
    le::Put16(R.D, 18, nextTable);
    le::Put32(R.D, 20, nextIndex);
}

constexpr PesvoHandler Handlers[] = {
    {OpGetInternalData, GetInternalData, true},
    {OpSetFf20, [](Request&) {}, false},
    {OpLogConfig, LogConfig, false},
    {OpLogRegister, LogRegister, false},
    {OpLogQuery, LogQuery, true},
    {OpLogData, LogData, true},
    {OpLogClear, LogClear, false},
};

}  // namespace

bool PesvoRunLogCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer, uint32_t Capacity)
{
    return PesvoRunFromTable(Handlers, V, Descriptor, Buffer, Capacity);
}

bool PesvoLogEventPending(const SimDeviceVisit& V)
{
    return V.Get(LogRegistered) != 0 && (V.Get(LogFlags) & FlagEvents) != 0 && V.Get(LogTaken) < LogPieces;
}

bool PesvoTakeLogEvent(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer, uint32_t Capacity)
{
    if (!PesvoLogEventPending(V) || !NextPiece(V, 0, Buffer, Capacity)) {
        return false;
    }
    le::Put16(Descriptor, SimDescOpcode, OpLogEvent);
    Descriptor[16] = 0;  // stream 0
    return true;
}

}  // namespace sim
