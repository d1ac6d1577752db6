// The simulated firmware of the newest module-3 model: versions, the driver's version and
// PF context, capability lists, receive disable and events, each a short handler in one
// table by opcode; an opcode it does not know is answered "bad opcode". The busy fault
// answers retval 12 without running the command.
#include "sim/tolva/tolva_pesvo_fw.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "sim/core/le_fields.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_pesvo.h"
#include "sim/tolva/tolva_hardware_pesvo_nvm.h"
#include "sim/tolva/tolva_pesvo_cgu_fw.h"
#include "sim/tolva/tolva_pesvo_gnss_fw.h"
#include "sim/tolva/tolva_pesvo_log_fw.h"
#include "sim/tolva/tolva_pesvo_phy_fw.h"
#include "sim/tolva/tolva_pesvo_security.h"
#include "sim/tolva/tolva_pesvo_nvm_fw.h"
#include "sim/tolva/tolva_pesvo_services_fw.h"

namespace sim {

namespace {

// PesvoRunCommand is the way in: it works out the room for the reply, presets the OK retval, tries
// the busy faults, then looks for the opcode in this file's table, the topic files' and the NVM's.
// Descriptor and buffer are changed in place, so they hold the request before a handler runs and
// the reply afterwards. Handlers report failure through the retval, which decides at the end
// whether the data length is rewritten.
constexpr std::string_view BusyFaultCounter = "tolva.pesvo.faults.busy";
constexpr std::string_view OvercountFaultCounter = "tolva.pesvo.faults.caps_overcount";
constexpr std::string_view EventsCounter = "tolva.pesvo.events.delivered";
constexpr std::string_view BadOpcodeCounter = "tolva.pesvo.aci.bad_opcode";
// Reported as the record count under the overcount fault; the buffer still holds only the real
// records.
constexpr uint32_t OvercountRecords = 0xFFFF;
constexpr uint32_t LinkEventBytes = 16;

struct Command {
    SimDeviceVisit& V;
    SimDescriptor& Descriptor;
    std::vector<uint8_t>& Buffer;
    uint32_t Capacity;  // bytes the request offered for the reply

    uint8_t Byte(size_t At) const { return Descriptor[At]; }
    void Put32(size_t At, uint32_t Value) { le::Put32(Descriptor, At, Value); }
    void Answer(uint16_t Retval) { le::Put16(Descriptor, SimDescRetval, Retval); }
};

const SimPesvoKnobs& KnobsOf(const SimDeviceVisit& V)
{
    return AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.Pesvo;
}

// The functions of the adapter, a bit each.
uint32_t ValidFunctions(const SimDeviceVisit& V)
{
    uint32_t bitmap = 0;
    for (const SimFunction& function : V.Session.Host.Functions) {
        // The limit of 32 keeps the shift within the bitmap's width. Functions 0 and 1 on the same
        // device give 0x3.
        if (function.Segment == V.Function.Segment && function.Bus == V.Function.Bus &&
            function.Device == V.Function.Device && IsTolvaFunction(function) && function.Function < 32) {
            bitmap |= 1u << function.Function;
        }
    }
    return bitmap;
}

void GetVersion(Command& C)
{
    const SimPesvoKnobs& knobs = KnobsOf(C.V);
    C.Put32(20, PESVO_FW_BUILD);
    C.Put32(24, uint32_t{PESVO_FW_MINOR} << 16 | uint32_t{PESVO_FW_MAJOR} << 8);
    // Stored little-endian: byte 28 is 0, 29 the API major, 30 the minor and 31 the patch. Knobs
    // of 1.5 put 1 in byte 29 and 5 in byte 30.
    C.Put32(28, uint32_t{PESVO_API_PATCH} << 24 | uint32_t{knobs.ApiMinor} << 16 | uint32_t{knobs.ApiMajor} << 8);
}

void DriverVersion(Command& C)
{
    C.V.Set(PesvoDriverVersion, le::Get32(C.Descriptor, 16));
    // The buffer carried the request; emptied, it makes the reply's data length 0.
    C.Buffer.clear();
}

// Bytes 17-31 are reserved and must be 0.
void SetPfContext(Command& C)
{
    // All reserved bytes are checked before anything is stored, so a refused command leaves the
    // earlier context in place.
    for (size_t at = 17; at < PESVO_DESCRIPTOR_BYTES; at++) {
        if (C.Byte(at) != 0) {
            C.Answer(PESVO_RC_INVALID);
            return;
        }
    }
    C.V.Set(PesvoPfContext, C.Byte(16));
}

// The fields not set here, such as bytes 2 and 3, stay 0 from the initializer.
void PutRecord(std::vector<uint8_t>& Out, const PesvoCapability& Cap)
{
    uint8_t record[PESVO_CAPS_RECORD] = {};
    le::Put16(record, 0, Cap.Id);
    le::Put32(record, 4, Cap.Number);
    le::Put32(record, 8, Cap.LogicalId);
    le::Put32(record, 12, Cap.PhysicalId);
    Out.insert(Out.end(), record, record + PESVO_CAPS_RECORD);
}

// The records go in a fixed order: valid functions, common, update, then the device's or the
// function's own. The full list is built before its size is compared with the room, since the
// count is needed even when it does not fit.
void ListCaps(Command& C, bool Device)
{
    std::vector<uint8_t>& out = C.Buffer;
    out.clear();
    PutRecord(out, {PESVO_CAP_VALID_FUNCTIONS, ValidFunctions(C.V), 0, 0});
    for (const PesvoCapability& cap : PesvoCommonCaps) {
        PutRecord(out, {cap.Id, PesvoCapabilityNumber(C.V, cap.Id, cap.Number), cap.LogicalId, cap.PhysicalId});
    }
    std::vector<uint16_t> updates;
    PesvoUpdateCapabilities(C.V, updates);
    for (uint16_t id : updates) {
        PutRecord(out, {id, 1, 0, 0});
    }
    // The two arrays are wrapped in spans to give both branches one type.
    for (const PesvoCapability& cap : Device ? std::span<const PesvoCapability>(PesvoDeviceCaps)
                                             : std::span<const PesvoCapability>(PesvoFunctionCaps)) {
        PutRecord(out, cap);
    }
    const uint32_t records = static_cast<uint32_t>(out.size() / PESVO_CAPS_RECORD);
    // With room for 39 of 40 records the host gets none of them, a count of 40 and the range
    // error, and can ask again with a larger buffer.
    if (out.size() > C.Capacity) {
        // Too small a buffer: the firmware names the size it needs.
        C.Put32(20, records);
        out.clear();
        C.Answer(PESVO_RC_RANGE);
        return;
    }
    // Taken only once the list fits, so a first query with too small a buffer does not use up the
    // fault.
    const bool overcount = C.V.Session.TakeFault(C.V.Session.Host.Faults.PesvoCapsOvercount, OvercountFaultCounter);
    C.Put32(20, overcount ? OvercountRecords : records);
}

void DisableRxEnable(Command& C)
{
    // Only bit 0 is cleared; the rest of the register keeps its value.
    C.V.Set(PESVO_RXCTRL, C.V.Get(PESVO_RXCTRL) & ~1u);
}

// One held link-status event per command; without one the answer keeps opcode 0x0014.
void GetEvent(Command& C)
{
    C.Buffer.clear();
    // Log events go ahead of link events, so a held link event waits until no log event is taken.
    if (PesvoTakeLogEvent(C.V, C.Descriptor, C.Buffer, C.Capacity)) {
        return;
    }
    if (!C.V.Session.TakeFault(C.V.Session.Host.Faults.PesvoEvents, EventsCounter)) {
        // Set here because PesvoRunCommand rewrites the length only for commands flagged as having
        // a buffer.
        le::Put16(C.Descriptor, SimDescDatalen, 0);
        return;
    }
    le::Put16(C.Descriptor, SimDescOpcode, PESVO_OPC_LINK_STATUS_EVENT);
    // The room may be under 16 bytes, which shortens the event, or 0, which leaves the buffer
    // empty; hence the test before byte 0 is written.
    C.Buffer.assign(std::min(LinkEventBytes, C.Capacity), 0);
    if (!C.Buffer.empty()) {
        C.Buffer[0] = C.V.Function.Function;  // the port the event speaks of
    }
}

struct Handler {
    uint16_t Opcode;
    void (*Run)(Command& C);
};
// Opcodes must be unique: the search runs through the whole table, so the last match would win. A
// row here also hides the same opcode in the topic files.
constexpr Handler Handlers[] = {
    {PESVO_OPC_GET_VERSION, GetVersion},
    {PESVO_OPC_DRIVER_VERSION, DriverVersion},
    {PESVO_OPC_SET_PF_CONTEXT, SetPfContext},
    {PESVO_OPC_LIST_FUNCTION_CAPS, [](Command& C) { ListCaps(C, false); }},
    {PESVO_OPC_LIST_DEVICE_CAPS, [](Command& C) { ListCaps(C, true); }},
    {PESVO_OPC_DISABLE_RXEN, DisableRxEnable},
    {PESVO_OPC_GET_EVENT, GetEvent},
};

void CountOpcode(SimDeviceVisit& V, uint16_t Opcode)
{
    // The name takes 22 characters and the terminator, so 32 bytes are enough.
    char name[32];
    std::snprintf(name, sizeof(name), "tolva.pesvo.aci.0x%04X", Opcode);
    V.Session.Count(name);
}

}  // namespace

void PesvoRunCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer)
{
    // Opcode, flags and length are read before any handler runs, because handlers write to the
    // same descriptor; GetEvent even replaces the opcode.
    const uint16_t opcode = le::Get16(Descriptor, SimDescOpcode);
    const uint16_t flags = le::Get16(Descriptor, SimDescFlags);
    const uint32_t capacity =
        (flags & PESVO_FLAG_BUF) != 0 ? std::min<uint32_t>(le::Get16(Descriptor, SimDescDatalen), PESVO_BUFFER_BYTES) : 0;
    // Counted before the busy faults and the search, so commands turned away are included.
    CountOpcode(V, opcode);
    Command command{V, Descriptor, Buffer, capacity};
    command.Answer(PESVO_RC_OK);
    // The read-only fault is tried just for NVM reads, and a read that takes it leaves the general
    // busy fault for a later command.
    if ((opcode == PESVO_OPC_NVM_READ && V.Session.TakeFault(V.Session.Host.Faults.PesvoNvmReadBusy, BusyFaultCounter)) ||
        V.Session.TakeFault(V.Session.Host.Faults.PesvoBusy, BusyFaultCounter)) {
        // A busy answer names how long the firmware stays busy, in its parameter bytes.
        command.Answer(PESVO_RC_BUSY);
        command.Put32(24, PESVO_BUSY_TIME_LEFT_MS);
        Buffer.clear();
        return;
    }
    const Handler* handler = nullptr;
    for (const Handler& row : Handlers) {
        if (row.Opcode == opcode) {
            handler = &row;
        }
    }
    uint16_t retval = PESVO_RC_OK;
    // The chain stops at the first topic that knows the opcode. These write their own retval into
    // the descriptor, while the NVM commands hand theirs back through retval.
    if (handler == nullptr && (PesvoRunGnssCommand(V, Descriptor, Buffer, capacity) ||
                               PesvoRunPhyCommand(V, Descriptor, Buffer, capacity) ||
                               PesvoRunLogCommand(V, Descriptor, Buffer, capacity) ||
                               PesvoRunServiceCommand(V, Descriptor, Buffer, capacity) ||
                               PesvoRunCguCommand(V, Descriptor, Buffer, capacity))) {
        // answered by the PHY, board-bus, log and service commands
    } else if (handler == nullptr && PesvoRunNvmCommand(V, Descriptor, Buffer, capacity, &retval)) {
        command.Answer(retval);
    } else if (handler == nullptr) {
        V.Session.Count(BadOpcodeCounter);
        command.Answer(PESVO_RC_BAD_OPCODE);
        Buffer.clear();
        return;
    } else {
        handler->Run(command);
    }
    // Cut before the length is written so that the two agree; the room came from a 16-bit length,
    // so the cast below loses nothing.
    if (Buffer.size() > capacity) {
        Buffer.resize(capacity);
    }
    // The retval is read back because a handler may have replaced the preset OK. A failed command
    // keeps the data length it already had.
    if ((flags & PESVO_FLAG_BUF) != 0 && le::Get16(Descriptor, SimDescRetval) == PESVO_RC_OK) {
        le::Put16(Descriptor, SimDescDatalen, static_cast<uint16_t>(Buffer.size()));
    }
}

}  // namespace sim
