// The simulated module-7 device: every register access of a module-7 function lands
// here, under the device's lock, on a register file that lives in the host directory
// (the device store of sim/core). Writes to a few registers act (the mailbox control
// register, the DMA queue doorbells, the reset triggers); everything else is plain
// storage with reset values. The firmware (uvo_firmware) answers the commands the two
// transports carry.
#include "sim/uvo/uvo_device.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <utility>

#include "sim/core/admin_ring.h"
#include "sim/core/counter_name.h"
#include "sim/core/wire.h"
#include "sim/core/device_store.h"
#include "sim/core/le_fields.h"
#include "sim/core/register_mailbox.h"
#include "sim/uvo/uvo_bit_bang.h"
#include "sim/uvo/uvo_firmware.h"
#include "sim/uvo/uvo_interrupts.h"
#include "sim/uvo/uvo_wakeup.h"
#include "sim/uvo/uvo_lan_engine.h"
#include "sim/uvo/uvo_link_events.h"
#include "sim/uvo/uvo_nvm_fw.h"
#include "sim/uvo/uvo_ptp_fw.h"
#include "sim/uvo/uvo_pipeline.h"
#include "sim/uvo/uvo_spi.h"

namespace sim {

namespace {

// The command machine is kept in registers above every BAR, so that the journal carries it too.
constexpr uint32_t MachineRegisters = 0xFFFFFF00;
constexpr uint32_t ForeignOwnerMarker = 0x5EED0001;
constexpr uint32_t StaleStampAge = 300;  // seconds: well past the 205 s after which a stamp is stale
// A command that never completes is dropped once every poll of the host has given up
// (100 s for the reply, 150 s more for a second-phase reply).
constexpr uint64_t StuckCommandNanoseconds = 260ull * 1000000000ull;

// Counter names of the paths every access or command takes, made once rather than per access.
constexpr std::string_view RegisterReadCounter = "uvo.registers.read";
constexpr std::string_view RegisterWriteCounter = "uvo.registers.write";
constexpr std::string_view MailboxCommandsCounter = "uvo.mailbox.commands";
constexpr std::string_view BusyFaultCounter = "faults.uvo_busy";
constexpr std::string_view TimeoutFaultCounter = "faults.uvo_timeout";
constexpr std::string_view TwoPhaseFaultCounter = "faults.uvo_two_phase";
constexpr std::string_view OwnerFreshFaultCounter = "faults.uvo_owner_fresh";
constexpr std::string_view OwnerStaleFaultCounter = "faults.uvo_owner_stale";

// "uvo.aq.0x%04X" for an opcode, written into one buffer per thread: no string is made
// per command.
const std::string& OpcodeCounter(uint16_t Opcode)
{
    thread_local std::string name = "uvo.aq.0x0000";
    return SimHexCounterName(name, Opcode, 4);
}

// ---- the firmware ------------------------------------------------------------------

constexpr SimUvoFirmwareOps DefaultFirmware = {SimUvoRunAdminCommand, SimUvoFirmwareReset, SimUvoFirmwareCreate};
const SimUvoFirmwareOps* TestFirmware = nullptr;

const SimUvoFirmwareOps& Firmware() { return TestFirmware != nullptr ? *TestFirmware : DefaultFirmware; }

// ---- little-endian fields of a descriptor -------------------------------------------

using Descriptor = std::array<uint8_t, UVO_DESCRIPTOR_SIZE>;

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

constexpr size_t FlagsAt = UVO_DESC_FLAGS;
constexpr size_t OpcodeAt = UVO_DESC_OPCODE;
constexpr size_t DatalenAt = UVO_DESC_DATALEN;
constexpr size_t RetvalAt = UVO_DESC_RETVAL;
constexpr size_t AddressHighAt = UVO_DESC_ADDRESS_HIGH;
constexpr size_t AddressLowAt = UVO_DESC_ADDRESS_LOW;

// ---- the DMA control queues ---------------------------------------------------------

struct QueueSet {
    SimUvoTransport Transport;
    UvoQueueSet Registers;
};
constexpr QueueSet QueueSets[] = {
    {SimUvoTransport::AdminQueue, UVO_QUEUE_PF_ADMIN},
    {SimUvoTransport::ToolsQueue, UVO_QUEUE_TOOLS},
    {SimUvoTransport::SidebandQueue, UVO_QUEUE_SIDEBAND},
};

const QueueSet* QueueOf(SimUvoTransport Transport)
{
    for (const QueueSet& set : QueueSets) {
        if (set.Transport == Transport) {
            return &set;
        }
    }
    return nullptr;
}

// The lead of the function whose command runs: neither the host's functions nor where
// they stand change while a command runs, and the device and the firmware ask for it
// during one command more than once.
struct CommandLead {
    const SimHost* Host = nullptr;
    const SimFunction* Function = nullptr;
    const SimFunction* Lead = nullptr;
};
thread_local CommandLead RunningCommandLead;

class CommandLeadScope {
public:
    CommandLeadScope(const SimHost& Host, const SimFunction& Function, const SimFunction& Lead)
        : Saved_(RunningCommandLead)
    {
        RunningCommandLead = CommandLead{&Host, &Function, &Lead};
    }
    ~CommandLeadScope() { RunningCommandLead = Saved_; }
    CommandLeadScope(const CommandLeadScope&) = delete;
    CommandLeadScope& operator=(const CommandLeadScope&) = delete;

private:
    CommandLead Saved_;
};

enum class MailboxPending : uint32_t { None = 0, Stuck = 1, TwoPhase = 2, Waiting = 3 };

// What the device has in flight between accesses, kept in its machine registers: the
// mailbox's command, and the DMA doorbells whose commands the firmware has not answered yet.
struct CommandMachine {
    MailboxPending Pending = MailboxPending::None;
    uint64_t Since = 0;  // host clock when a stuck command started
    uint64_t Due = 0;    // host clock when a waiting mailbox command is answered
    std::array<uint64_t, std::size(QueueSets)> QueueDue{};  // per queue: when its doorbell is answered, 0 for none
};

}  // namespace

// What this process keeps of a module-7 function beside its registers: the counters every
// access counts, those of the opcodes it ran (found once each), and what the commands
// reuse: the buffer the mailbox commands are carried in and a copy of the adapter's directory.
struct SimUvoDeviceState final : SimFunctionStore {
    CommandMachine Machine;
    SimCounterRef Reads{std::string(RegisterReadCounter)};
    SimCounterRef Writes{std::string(RegisterWriteCounter)};
    SimCounterRef MailboxCommands{std::string(MailboxCommandsCounter)};
    struct OpcodeCount {
        uint16_t Opcode = 0;
        uint64_t* Slot = nullptr;
    };
    std::array<OpcodeCount, 32> Opcodes{};
    std::filesystem::path DeviceDirectory;  // the adapter's directory, between the commands that borrow it
    SimUvoBitBangState BitBang;             // the serial-flash part on the bit-bang lines
    // The adapter's lead, found at the function's first command (a search of the host's
    // functions): they do not change while the process has the function open.
    CommandLead Lead;
};

namespace {

SimUvoDeviceState& StateOf(SimDeviceVisit& V) { return static_cast<SimUvoDeviceState&>(V.State); }
CommandMachine& MachineOf(SimDeviceVisit& V) { return StateOf(V).Machine; }

// The counter of an opcode the device ran ("uvo.aq.0x06EA").
uint64_t& OpcodeCounterOf(SimDeviceVisit& V, uint16_t Opcode)
{
    SimUvoDeviceState::OpcodeCount& count = StateOf(V).Opcodes[Opcode % StateOf(V).Opcodes.size()];
    if (count.Slot == nullptr || count.Opcode != Opcode) {
        count = {Opcode, &V.Session.Counter(OpcodeCounter(Opcode))};
    }
    return *count.Slot;
}

// The device as the firmware sees it during this visit.
// What the device's firmware keeps in this process, shared by the adapter's functions.
void ShareAdapter(SimUvoDevice& Device, SimAdapterStore& Adapter)
{
    Device.Epoch = Adapter.Epoch;
    Device.FirmwareMemory = &Adapter.FirmwareMemory;
}
SimUvoDevice DeviceOf(SimDeviceVisit& V)
{
    SimUvoDevice device{V.Session, V.Function, V.State.Adapter->Directory, V.Registers(), HostClockNanoseconds(V.Session)};
    ShareAdapter(device, *V.State.Adapter);
    return device;
}

// The device for one command: its directory lent by the device's state for the command
// and given back after it (swapped, never copied or moved: either costs more than most
// commands).
struct CommandDevice {
    explicit CommandDevice(SimDeviceVisit& V)
        : Directory(StateOf(V).DeviceDirectory),
          Device{V.Session, V.Function, {}, V.Registers(), HostClockNanoseconds(V.Session)}
    {
        if (Directory.empty()) {
            Directory = V.State.Adapter->Directory;
        }
        Device.Directory.swap(Directory);
        ShareAdapter(Device, *V.State.Adapter);
    }
    ~CommandDevice() { Directory.swap(Device.Directory); }
    CommandDevice(const CommandDevice&) = delete;
    CommandDevice& operator=(const CommandDevice&) = delete;

    std::filesystem::path& Directory;
    SimUvoDevice Device;
};

// Runs the firmware part of a command, reset or creation on Device with the adapter's
// NVM and firmware to itself; false when the adapter's lock could not be had.
template <typename Work>
bool WithFirmware(SimDeviceVisit& V, SimUvoDevice& Device, Work&& Do)
{
    return WithAdapterLocked(V, [&] {
        Device.Epoch = V.State.Adapter->Epoch;
        Do();
    });
}

// ---- the machine in its registers ---------------------------------------------------

// Where each field lies above MachineRegisters.
constexpr uint32_t MachinePending = 0;
constexpr uint32_t MachineSince = 8;
constexpr uint32_t MachineDue = 16;
constexpr uint32_t MachineQueueDue = MachineDue + 8;
// The register mailbox's own: the second-phase reply it owes.
constexpr uint32_t MachineMailbox = 0x80;
static_assert(MachineQueueDue + 8 * std::size(QueueSets) <= MachineMailbox);

void Set64(SimDeviceVisit& V, uint32_t At, uint64_t Value)
{
    V.Set(MachineRegisters + At, static_cast<uint32_t>(Value));
    V.Set(MachineRegisters + At + 4, static_cast<uint32_t>(Value >> 32));
}
uint64_t Get64(const SimDeviceVisit& V, uint32_t At)
{
    return V.Get(MachineRegisters + At) | uint64_t{V.Get(MachineRegisters + At + 4)} << 32;
}

void StoreMachine(SimDeviceVisit& V)
{
    const CommandMachine& machine = MachineOf(V);
    V.Set(MachineRegisters + MachinePending, static_cast<uint32_t>(machine.Pending));
    Set64(V, MachineSince, machine.Since);
    Set64(V, MachineDue, machine.Due);
    for (uint32_t queue = 0; queue < machine.QueueDue.size(); queue++) {
        Set64(V, MachineQueueDue + queue * 8, machine.QueueDue[queue]);
    }
}

void LoadMachine(SimDeviceVisit& V)
{
    CommandMachine& machine = MachineOf(V);
    const uint32_t pending = V.Get(MachineRegisters + MachinePending);
    machine.Pending = pending <= static_cast<uint32_t>(MailboxPending::Waiting) ? static_cast<MailboxPending>(pending)
                                                                                : MailboxPending::None;
    machine.Since = Get64(V, MachineSince);
    machine.Due = Get64(V, MachineDue);
    for (uint32_t queue = 0; queue < machine.QueueDue.size(); queue++) {
        machine.QueueDue[queue] = Get64(V, MachineQueueDue + queue * 8);
    }
}

// How long the adapter's firmware takes to answer a command (its lead function's
// description speaks for it); 0 answers at the doorbell.
uint64_t ReplyNanoseconds(const SimDeviceVisit& V)
{
    const SimFunction& lead = UvoAdapterLead(V.Session.Host, V.Function);
    return lead.Uvo.Present ? uint64_t{lead.Uvo.FirmwareReplyMicroseconds} * 1000 : 0;
}

// Whether an answer due at Due is due now. A clock that went back past the doorbell (a
// host made again) answers at once rather than after a wait longer than any reply time.
bool IsDue(uint64_t Now, uint64_t Due)
{
    return Now >= Due || Due - Now > uint64_t{UvoFirmwareReplyMicrosecondsMax} * 1000;
}

// ---- what the device store asks of the family ------------------------------------------

bool CreateUvoDevice(SimDeviceVisit& V, std::string* Error)
{
    MachineOf(V) = {};
    SimUvoDevice device = DeviceOf(V);
    return Firmware().Create(device, Error);
}

// The mailbox owner the opening faults leave behind, as another agent would.
void ApplyOpeningFaults(SimDeviceVisit& V)
{
    SimFaults& faults = V.Session.Host.Faults;
    // The host's wall clock, which the library stamps with too.
    const auto now = static_cast<uint32_t>(HostWallClockNanoseconds(V.Session) / 1000000000ull);
    if (V.Session.TakeFault(faults.UvoOwnerFresh, OwnerFreshFaultCounter)) {
        V.Set(UVO_REG_MAILBOX_DESCRIPTOR, ForeignOwnerMarker);
        V.Set(UVO_REG_MAILBOX_STAMP, now);
    } else if (V.Session.TakeFault(faults.UvoOwnerStale, OwnerStaleFaultCounter)) {
        V.Set(UVO_REG_MAILBOX_DESCRIPTOR, ForeignOwnerMarker);
        V.Set(UVO_REG_MAILBOX_STAMP, now - StaleStampAge);
    }
}

const SimDeviceFamily UvoFamily = {UvoDirectoryName,   UvoResetRegisters, CreateUvoDevice,
                                   LoadMachine,        ApplyOpeningFaults, SimDeviceCounters(UvoDirectoryName)};

// Runs Do on the function's device under its lock and commits what it changed.
template <typename Work>
bool Locked(SimSession& Session, const SimFunction& Function, std::string* Error, Work&& Do)
{
    SimUvoDeviceState* state = AttachDevice(Session.Kernel.UvoDevices, UvoFamily, Session, Function, Error);
    return state != nullptr && VisitDevice(*state, Session, Function, Error, Do);
}

// ---- commands ---------------------------------------------------------------------

void PostEvents(SimDeviceVisit& V, const QueueSet* Queue, std::vector<SimUvoEvent>& Events);

// One admin command from either transport: the busy fault or the firmware, then the
// rules every reply keeps: the opcode echoed, the buffer flag as sent, a data length
// within what the request offered, the done flags, and the error flag with a retval.
void Execute(SimDeviceVisit& V, SimUvoTransport Transport, Descriptor& Command, std::vector<uint8_t>& Buffer)
{
    const Descriptor request = Command;
    const uint16_t opcode = Get16(request, OpcodeAt);
    const uint16_t flags = Get16(request, FlagsAt);
    V.Session.Count(OpcodeCounterOf(V, opcode));
    const size_t capacity =
        (flags & UVO_FLAG_BUF) != 0 ? std::min<size_t>(Get16(request, DatalenAt), UVO_MAILBOX_DATA_SIZE) : 0;
    CommandDevice lent(V);
    SimUvoDevice& device = lent.Device;
    device.Transport = Transport;
    if (V.Session.TakeFault(V.Session.Host.Faults.UvoBusy, BusyFaultCounter)) {
        Put16(Command, RetvalAt, UVO_RETVAL_BUSY);
        Buffer.clear();
    } else if (!WithFirmware(V, device, [&] { Firmware().RunAdminCommand(device, Command, Buffer); })) {
        Put16(Command, RetvalAt, UVO_RETVAL_BUSY);  // the shared firmware did not come free
        Buffer.clear();
    }
    if (Buffer.size() > capacity) {
        V.Session.Count("uvo.aq.reply_truncated");
        Buffer.resize(capacity);
    }
    const uint16_t retval = Get16(Command, RetvalAt);
    uint16_t replyFlags = static_cast<uint16_t>((Get16(Command, FlagsAt) & ~UVO_FLAG_BUF) | (flags & UVO_FLAG_BUF) |
                                                UVO_FLAG_DD | UVO_FLAG_CMP);
    if (retval != 0) {
        replyFlags |= UVO_FLAG_ERR;
    }
    Put16(Command, FlagsAt, replyFlags);
    Put16(Command, OpcodeAt, opcode);
    const uint16_t datalen = (flags & UVO_FLAG_BUF) != 0
                                 ? static_cast<uint16_t>(Buffer.size())
                                 : std::min(Get16(Command, DatalenAt), Get16(request, DatalenAt));
    Put16(Command, DatalenAt, datalen);
    PostEvents(V, QueueOf(Transport), device.Events);
}

// ---- the register mailbox ---------------------------------------------------------

// The owner's stamp is never replied into; the window is rewritten whole, zeros past the
// reply's data.
constexpr SimMailboxLayout MailboxSet = {UVO_REG_HICR,
                                         UVO_REG_MAILBOX_ENABLED,
                                         UVO_REG_MAILBOX_DESCRIPTOR,
                                         UVO_REG_MAILBOX_REPLY2,
                                         UVO_REG_MAILBOX_DATA,
                                         UVO_MAILBOX_DATA_SIZE,
                                         1u << UVO_DESC_STAMP_DWORD,
                                         MachineRegisters + MachineMailbox,
                                         UVO_FLAG_BUF,
                                         UVO_FLAG_READ,
                                         {},
                                         {},
                                         "uvo.mailbox.disabled",
                                         {},
                                         0,
                                         true};
static_assert(UVO_HICR_PENDING == SimMailboxPending && UVO_HICR_REPLY == SimMailboxAnswer &&
              UVO_HICR_REPLY2 == SimMailboxLaterAnswer);

// The firmware answers the command that stands in the window: it reads it, runs it and
// replies, in one phase or (the fault) in two.
void AnswerMailboxCommand(SimDeviceVisit& V)
{
    const bool twoPhase = V.Session.TakeFault(V.Session.Host.Faults.UvoTwoPhase, TwoPhaseFaultCounter);
    SimMailboxRun(V, MailboxSet, twoPhase, [](SimDeviceVisit& Visit, SimDescriptor& Command,
                                                 std::vector<uint8_t>& Buffer) {
        Execute(Visit, SimUvoTransport::Mailbox, Command, Buffer);
    });
    if (twoPhase) {  // first phase: the command acknowledged at 0x82000 while it still runs
        MachineOf(V).Pending = MailboxPending::TwoPhase;
        StoreMachine(V);
    }
}

// The control bit started a command: it never completes (the time-out fault), waits for
// the firmware's reply time, or is answered at once.
void StartMailboxCommand(SimDeviceVisit& V)
{
    SimUvoDeviceState& state = StateOf(V);
    V.Session.Count(state.MailboxCommands);
    if (state.Lead.Host != &V.Session.Host || state.Lead.Function != &V.Function) {
        state.Lead = CommandLead{&V.Session.Host, &V.Function, &AdapterLead(V.Session.Host, V.Function, IsUvoFunction)};
    }
    const CommandLeadScope lead(V.Session.Host, V.Function, *state.Lead.Lead);
    CommandMachine& mailbox = MachineOf(V);
    if (V.Session.TakeFault(V.Session.Host.Faults.UvoTimeout, TimeoutFaultCounter)) {
        mailbox.Pending = MailboxPending::Stuck;
        mailbox.Since = HostClockNanoseconds(V.Session);
        StoreMachine(V);
    } else if (const uint64_t reply = ReplyNanoseconds(V); reply != 0) {
        mailbox.Pending = MailboxPending::Waiting;
        mailbox.Due = HostClockNanoseconds(V.Session) + reply;
        StoreMachine(V);
    } else {
        AnswerMailboxCommand(V);
    }
}

void WriteControl(SimDeviceVisit& V, uint32_t Value)
{
    if (MachineOf(V).Pending != MailboxPending::None) {
        V.Session.Count("uvo.mailbox.write_while_pending");
        return;  // the running command owns the register
    }
    if (SimMailboxStarts(V, MailboxSet, Value)) {
        StartMailboxCommand(V);
    }
}

// The host's polls move a pending command on.
void PollControl(SimDeviceVisit& V)
{
    CommandMachine& mailbox = MachineOf(V);
    if (mailbox.Pending == MailboxPending::Stuck) {
        const uint64_t now = HostClockNanoseconds(V.Session);
        if (now < mailbox.Since || now - mailbox.Since >= StuckCommandNanoseconds) {
            V.Set(UVO_REG_HICR, V.Get(UVO_REG_HICR) & ~UVO_HICR_PENDING);
            mailbox = {};
            StoreMachine(V);
            V.Session.Count("uvo.mailbox.abandoned");
        }
    } else if (mailbox.Pending == MailboxPending::TwoPhase) {
        if (SimMailboxControlPolled(V, MailboxSet)) {
            mailbox = {};
            StoreMachine(V);
        }
    }
}

// ---- the DMA queues ---------------------------------------------------------------

// The module-7 rings as the shared ring machinery runs them.
constexpr SimRingRules UvoRingRules = {UVO_QUEUE_LENGTH_ENABLE, UVO_QUEUE_LENGTH_MASK, UVO_FLAG_BUF,
                                       UVO_FLAG_READ, UVO_FLAG_LARGE, UVO_FLAG_DD | UVO_FLAG_CMP,
                                       UVO_FLAG_ERR, UVO_MAILBOX_DATA_SIZE};
const SimRingCounters UvoRingCounters(UvoDirectoryName);

SimRingRegisters RingOf(const UvoQueueRegisters& Ring)
{
    return {Ring.Head, Ring.Tail, Ring.Length, Ring.BaseHigh, Ring.BaseLow};
}

void PostEvents(SimDeviceVisit& V, const QueueSet* Queue, std::vector<SimUvoEvent>& Events)
{
    for (SimUvoEvent& event : Events) {
        if (Queue == nullptr) {
            V.Session.Count(UvoRingCounters.EventsDropped);
            continue;
        }
        SimPostEvent(V, RingOf(Queue->Registers.Receive), UvoRingRules, UvoRingCounters, event.Descriptor, event.Data);
    }
}

// The doorbell: the ring base latched now, descriptors taken from head to tail, each
// written back in place with its reply, the head following.
void RingDoorbell(SimDeviceVisit& V, const QueueSet& Queue)
{
    SimRunSendRing(V, RingOf(Queue.Registers.Send), UvoRingRules, UvoRingCounters,
                   [&](SimDescriptor& Reply, std::vector<uint8_t>& Buffer) {
                       Execute(V, Queue.Transport, Reply, Buffer);
                       return SimRingOutcome::Completed;
                   });
}

// A tail write: the firmware takes the ring at once, or after its reply time (a doorbell
// while an earlier one waits adds its commands to that answer).
void Doorbell(SimDeviceVisit& V, size_t Queue)
{
    const uint64_t reply = ReplyNanoseconds(V);
    uint64_t& due = MachineOf(V).QueueDue[Queue];
    if (reply == 0) {
        RingDoorbell(V, QueueSets[Queue]);
    } else if (due == 0) {
        due = HostClockNanoseconds(V.Session) + reply;
        StoreMachine(V);
    }
}

// Whether the firmware owes an answer: a waiting mailbox command or a rung doorbell.
bool AnswersOwed(const CommandMachine& Machine)
{
    uint64_t queues = 0;  // every access asks: the few queues are looked at in one go
    for (uint64_t due : Machine.QueueDue) {
        queues |= due;
    }
    return Machine.Pending == MailboxPending::Waiting || queues != 0;
}

// The answers owed whose reply time has passed (out of the access path).
[[gnu::noinline]] void AnswerOwed(SimDeviceVisit& V)
{
    CommandMachine& machine = MachineOf(V);
    const uint64_t now = HostClockNanoseconds(V.Session);
    if (machine.Pending == MailboxPending::Waiting && IsDue(now, machine.Due)) {
        machine.Pending = MailboxPending::None;
        machine.Due = 0;
        StoreMachine(V);
        AnswerMailboxCommand(V);
    }
    for (size_t queue = 0; queue < machine.QueueDue.size(); queue++) {
        if (machine.QueueDue[queue] != 0 && IsDue(now, machine.QueueDue[queue])) {
            machine.QueueDue[queue] = 0;
            StoreMachine(V);
            RingDoorbell(V, QueueSets[queue]);
        }
    }
}

// What the firmware answers once its reply time has passed, seen by whichever access
// comes next: the waiting mailbox command, and the doorbells of the DMA queues.
inline void AnswerDue(SimDeviceVisit& V)
{
    if (AnswersOwed(MachineOf(V))) {
        AnswerOwed(V);
    }
}

// ---- resets -----------------------------------------------------------------------

void ResetFirmware(SimDeviceVisit& V, uint32_t Level)
{
    SimUvoDevice device = DeviceOf(V);
    WithFirmware(V, device, [&] { Firmware().Reset(device, Level); });
    V.Dirty = true;
}

// CoreR, GlobalR and EMP reset return the whole register file to its reset values and
// complete at once: the status the layer polls shows no reset and every unit loaded.
void WriteResetTrigger(SimDeviceVisit& V, uint32_t Value)
{
    struct Level {
        uint32_t Bit;
        uint32_t Kind;
        const char* Counter;
    };
    static constexpr Level Levels[] = {
        {UVO_RESET_TRIGGER_EMP, UVO_RESET_EMP, "uvo.resets.emp"},
        {UVO_RESET_TRIGGER_GLOBAL, UVO_RESET_GLOBAL, "uvo.resets.global"},
        {UVO_RESET_TRIGGER_CORE, UVO_RESET_CORE, "uvo.resets.core"},
    };
    for (const Level& level : Levels) {
        if ((Value & level.Bit) != 0) {
            V.Session.Count(level.Counter);
            V.Registers().Replace(UvoResetRegisters(V.Function));
            MachineOf(V) = {};
            ResetFirmware(V, level.Kind);
            return;
        }
    }
    V.Set(UVO_REG_RESET_TRIGGER, Value);
}

// A PF reset takes down the function's control queues and mailbox command; the bit
// clears when it is done, which is at once.
void WritePfReset(SimDeviceVisit& V, uint32_t Value)
{
    if ((Value & 1) == 0) {
        V.Set(UVO_REG_PF_RESET, Value);
        return;
    }
    V.Session.Count("uvo.resets.pf");
    for (const QueueSet& queue : QueueSets) {
        SimClearRing(V, RingOf(queue.Registers.Send));
        SimClearRing(V, RingOf(queue.Registers.Receive));
    }
    V.Set(UVO_REG_HICR, 0);
    MachineOf(V) = {};
    StoreMachine(V);
    SimMailboxDrop(V, MailboxSet);
    ResetFirmware(V, UVO_RESET_PF);
    V.Set(UVO_REG_PF_RESET, Value & ~1u);
}

// ---- register semantics -------------------------------------------------------------

void IgnoreWrite(SimDeviceVisit& V, uint32_t) { V.Session.Count("uvo.registers.read_only"); }

struct ActingRegister {
    uint32_t Offset;
    void (*Write)(SimDeviceVisit&, uint32_t);
};
constexpr ActingRegister ActingRegisters[] = {
    {UVO_REG_HICR, WriteControl},
    {UVO_REG_MAILBOX_ENABLED, IgnoreWrite},
    {UVO_REG_RESET_STATUS, IgnoreWrite},
    {UVO_REG_RESET_TRIGGER, WriteResetTrigger},
    {UVO_REG_PF_RESET, WritePfReset},
};

// The host looks at the admin receive ring's head: link-status events due are posted first.
constexpr uint32_t AdminEventHead = UVO_QUEUE_PF_ADMIN.Receive.Head;
[[gnu::noinline]] void PostLinkEvents(SimDeviceVisit& V)
{
    std::vector<SimUvoEvent> events;
    UvoLinkEventsDue(V, events);
    PostEvents(V, QueueOf(SimUvoTransport::AdminQueue), events);
}

inline uint32_t ReadRegister(SimDeviceVisit& V, uint32_t Offset)
{
    V.Session.Count(StateOf(V).Reads);
    AnswerDue(V);
    if (Offset == UVO_REG_HICR && MachineOf(V).Pending != MailboxPending::None) {
        PollControl(V);  // only a pending command moves on by polls
    }
    if (SimUvoPtpTakesOnRead(Offset)) {
        return SimUvoPtpReadSemaphore(V, Offset);
    }
    if (Offset == UVO_REG_SPI_READ_DATA) {
        return SimUvoSpiRead(V.Registers(), Offset);
    }
    if (SimUvoIsLanReadRegister(Offset)) {
        return SimUvoLanRegisterRead(V, Offset);
    }
    if (Offset == UVO_REG_RESET_STATUS) {
        return SimUvoReadResetStatus(V.Registers(), V.Session);
    }
    if (uint32_t value = 0; UvoInterruptsRead(V, Offset, &value)) {
        return value;
    }
    if (Offset == AdminEventHead) {
        PostLinkEvents(V);
    }
    return V.Get(Offset);
}

// A write to a send queue's tail rings its doorbell (the queues are few: one expression).
template <size_t... Queue>
void RingWhereTail(SimDeviceVisit& V, uint32_t Offset, std::index_sequence<Queue...>)
{
    ((QueueSets[Queue].Registers.Send.Tail == Offset ? Doorbell(V, Queue) : void()), ...);
}
template <size_t... Queue>
constexpr bool IsSendTail(uint32_t Offset, std::index_sequence<Queue...>)
{
    return ((QueueSets[Queue].Registers.Send.Tail == Offset) || ...);
}

// The acting register at Offset, or null: every write asks, so the table's offsets are
// compared in one expression.
template <size_t... Index>
constexpr const ActingRegister* FindActing(uint32_t Offset, std::index_sequence<Index...>)
{
    const ActingRegister* found = nullptr;
    ((ActingRegisters[Index].Offset == Offset && (found = &ActingRegisters[Index]) != nullptr) || ...);
    return found;
}

// Whether a write to Offset may do more than store its value, as the offset tells: each
// case WriteRegister hands to another than the plain store (the bit-bang registers of
// either generation), and the queue tails.
constexpr bool WriteMayAct(uint32_t Offset)
{
    return FindActing(Offset, std::make_index_sequence<std::size(ActingRegisters)>()) != nullptr ||
           SimUvoIsLanRegister(Offset) || UvoInterruptsTakeWrite(Offset) || SimUvoPtpTakesWrite(Offset) ||
           Offset == UVO_REG_BIT_BANG || Offset == UVO_REG_RDA_COMMAND || SimUvoIsSpiRegister(Offset) ||
           IsSendTail(Offset, std::make_index_sequence<std::size(QueueSets)>());
}
// Whether a read of Offset may act or answer otherwise than the copy, as the offset tells
// (the control register only while a command is pending, the wrong-register knob aside).
constexpr bool ReadMayAct(uint32_t Offset)
{
    return Offset == UVO_REG_HICR || SimUvoPtpTakesOnRead(Offset) || SimUvoIsLanReadRegister(Offset) ||
           Offset == UVO_REG_SPI_READ_DATA || Offset == UVO_REG_RESET_STATUS || Offset == AdminEventHead ||
           Offset == UVO_REG_INT_CAUSE0;
}

// The mailbox's data window and descriptor, which most accesses are of: plain registers
// (checked here once for all), so that an access of one asks nothing more of its offset.
constexpr uint32_t PlainMailboxFirst = UVO_REG_MAILBOX_DATA;
constexpr uint32_t PlainMailboxEnd = UVO_REG_MAILBOX_DESCRIPTOR + 32;
constexpr bool InPlainMailbox(uint32_t Offset) { return Offset - PlainMailboxFirst < PlainMailboxEnd - PlainMailboxFirst; }
constexpr bool MailboxIsPlain()
{
    for (uint32_t offset = PlainMailboxFirst; offset < PlainMailboxEnd; offset += 4) {
        if (WriteMayAct(offset) || ReadMayAct(offset)) {
            return false;
        }
    }
    return true;
}
static_assert(MailboxIsPlain());

inline void WriteRegister(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    V.Session.Count(StateOf(V).Writes);
    AnswerDue(V);
    if (InPlainMailbox(Offset)) {
        V.Set(Offset, Value);
        return;
    }
    if (const ActingRegister* acting = FindActing(Offset, std::make_index_sequence<std::size(ActingRegisters)>())) {
        acting->Write(V, Value);
        return;
    }
    if (SimUvoIsLanRegister(Offset) && SimUvoLanRegisterWrite(V, Offset, Value)) {
        return;
    }
    if (UvoInterruptsWrite(V, Offset, Value) || SimUvoWakeUpWritten(V, Offset, Value)) {
        return;
    }
    if (SimUvoPtpTakesWrite(Offset)) {
        SimUvoPtpWrite(V, Offset, Value);
        return;
    }
    if (SimUvoTakesBitBangWrite(V.Function, Offset)) {
        CommandDevice lent(V);  // the part's cells are the adapter's flash
        WithFirmware(V, lent.Device, [&] { SimUvoBitBangWrite(lent.Device, StateOf(V).BitBang, Offset, Value); });
        return;
    }
    if (SimUvoIsSpiRegister(Offset)) {
        if (SimUvoSpiStarts(Offset, Value)) {
            CommandDevice lent(V);  // the operation reaches the adapter's flash part
            WithFirmware(V, lent.Device, [&] { SimUvoSpiStart(lent.Device); });
        } else {
            SimUvoSpiStore(V.Registers(), Offset, Value);
        }
        return;
    }
    V.Set(Offset, Value);
    RingWhereTail(V, Offset, std::make_index_sequence<std::size(QueueSets)>());
}


}  // namespace

bool IsUvoDeviceId(uint16_t VendorId, uint16_t DeviceId)
{
    return VendorId == UVO_VENDOR &&
           std::any_of(std::begin(UvoDeviceRanges), std::end(UvoDeviceRanges), [&](const UvoDeviceRange& Row) {
               return DeviceId >= Row.First && DeviceId <= Row.Last;
           });
}

std::filesystem::path UvoDeviceDirectory(const std::filesystem::path& HostDirectory, const SimFunction& Function)
{
    return DeviceFunctionDirectory(HostDirectory, UvoDirectoryName, Function);
}

std::filesystem::path UvoAdapterDirectory(const std::filesystem::path& HostDirectory, const SimFunction& Function)
{
    return DeviceAdapterDirectory(HostDirectory, UvoDirectoryName, Function);
}

const SimFunction& UvoAdapterLead(const SimHost& Host, const SimFunction& Function)
{
    if (RunningCommandLead.Host == &Host && RunningCommandLead.Function == &Function) {
        return *RunningCommandLead.Lead;
    }
    return AdapterLead(Host, Function, IsUvoFunction);
}

SimRegisterValues UvoResetRegisters(const SimFunction& Function)
{
    // Shadow RAM size in the NVM status: 512 << n words (1024 << n bytes) in bits 5-7.
    uint32_t sizeCode = 0;
    while (sizeCode < 7 && (1024u << (sizeCode + 1)) <= Function.ShadowRamSize) {
        sizeCode++;
    }
    // The status's other fields are only logged by the library: where they lie is this device's.
    constexpr uint32_t nvmPresent = 1u << 0;
    constexpr uint32_t bank1Valid = 1u << 8;
    constexpr uint32_t shadowRamReady = 1u << 25;
    SimRegisterValues registers = {
        {UVO_REG_MAILBOX_ENABLED, 1},
        {UVO_REG_PF_NUMBER, Function.Function & 7u},
        {UVO_REG_PLATFORM, UVO_PLATFORM_SILICON},
        {UVO_REG_REVISION, Function.Revision},
        {UVO_REG_UNITS_LOADED, UVO_UNITS_ALL},
        {UVO_REG_NVM_STATUS, nvmPresent | sizeCode << UVO_NVM_STATUS_SR_SIZE_SHIFT | bank1Valid | shadowRamReady},
        {UVO_REG_FLASH_ACCESS, UVO_FLASH_ACCESS_NOT_BLANK | UVO_FLASH_ACCESS_NOT_GLOBALLY_BLANK},
        {UVO_REG_DEVICE_ID, Function.DeviceId},
        {UVO_REG_PORT_STATUS, 1},
        {UVO_REG_PCI_STATUS1, 1},
        {UVO_REG_PCI_VENDOR_ID, Function.VendorId},
        {UVO_REG_HSEC_RX_ENABLE, 1},
    };
    for (uint32_t pf = 0; pf < 8; pf++) {
        registers[UVO_REG_PF_PORT + 4 * pf] = pf;  // one port per PF
    }
    SimUvoPipelineResetRegisters(Function, registers);
    SimUvoLanResetRegisters(Function, registers);
    return registers;
}

namespace {

// Most reads are polls of registers nobody changed: answered from this process's copy
// without the lock, unless the read would move a command on.
inline bool ReadsFromCopy(const SimUvoDeviceState& State, const SimFunction& Function, uint32_t Offset)
{
    return State.CurrentUnlocked() && !AnswersOwed(State.Machine) &&
           (InPlainMailbox(Offset) || !ReadMayAct(Offset) ||
            (Offset == UVO_REG_HICR && State.Machine.Pending == MailboxPending::None)) &&
           !UvoInterruptsBendRead(Function, Offset);
}

inline bool ReadFromCopy(SimSession& Session, SimUvoDeviceState& State, uint32_t Offset, uint32_t* Value)
{
    Session.Count(State.Reads);
    *Value = State.Registers.Get(Offset);
    return true;
}

// Nearly half the writes store the value a register holds already (a descriptor or window
// written again): one that nothing acts on changes nothing, and is answered as a read
// from the copy is, without the lock.
inline bool WriteChangesNothing(const SimUvoDeviceState& State, uint32_t Offset, uint32_t Value)
{
    return State.Registers.Get(Offset) == Value && State.CurrentUnlocked() && !AnswersOwed(State.Machine) &&
           (InPlainMailbox(Offset) || !WriteMayAct(Offset));
}

// Every access but the reads of the last device the copy answers (out of the read path,
// whose frame stays small).
// State: the function's store when the caller has it at hand.
[[gnu::noinline]] bool AccessRegisterVisiting(SimSession& Session, const SimFunction& Function, bool Write,
                                              uint32_t Offset, uint32_t* Value, std::string* Error,
                                              SimUvoDeviceState* State)
{
    if (State == nullptr) {
        State = AttachDevice(Session.Kernel.UvoDevices, UvoFamily, Session, Function, Error);
    }
    if (!Write && State != nullptr && ReadsFromCopy(*State, Function, Offset)) {
        return ReadFromCopy(Session, *State, Offset, Value);
    }
    const bool done = State != nullptr && VisitDevice(*State, Session, Function, Error, [&](SimDeviceVisit& V) {
        if (Write) {
            WriteRegister(V, Offset, *Value);
        } else {
            *Value = ReadRegister(V, Offset);
        }
    });
    if (Write) {
        SimWireDeliverPending(Session);  // frames the write sent down a cable, each in its peer's visit
    }
    if (!done) {
        Session.Count(UvoFamily.Counters.Failures);
        if (!Write) {
            *Value = 0xFFFFFFFF;  // what a read of a dead device gives
        }
    }
    return done;
}

}  // namespace

bool UvoAccessRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                       uint32_t* Value, std::string* Error)
{
    // Accesses come in runs to one device: the last one's store needs no look-up.
    SimFunctionStore* last = Session.Kernel.LastDevice;
    if (last == nullptr || last->Family != &UvoFamily || !last->Is(Function)) {
        return AccessRegisterVisiting(Session, Function, Write, Offset, Value, Error, nullptr);
    }
    SimUvoDeviceState& state = static_cast<SimUvoDeviceState&>(*last);
    if (!Write) {
        if (ReadsFromCopy(state, Function, Offset)) {
            return ReadFromCopy(Session, state, Offset, Value);
        }
    } else if (WriteChangesNothing(state, Offset, *Value)) {
        Session.Count(state.Writes);
        SimWireDeliverPending(Session);  // as after every write
        return true;
    }
    return AccessRegisterVisiting(Session, Function, Write, Offset, Value, Error, &state);
}

bool UvoAccessBar0(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                   uint64_t Length, bool Write)
{
    const bool done = Locked(Session, Function, nullptr, [&](SimDeviceVisit& V) {
        if (SimUvoIsFlashWindow(Offset)) {
            CommandDevice lent(V);
            WithFirmware(V, lent.Device, [&] { SimUvoAccessFlashWindow(lent.Device, Offset, Bytes, Length, Write); });
            return;
        }
        SimAccessByteRange(
            Offset, Bytes, Length, Write, [&](uint32_t Dword) { return ReadRegister(V, Dword); },
            [&](uint32_t Dword, uint32_t Value) { WriteRegister(V, Dword, Value); });
    });
    if (Write) {
        SimWireDeliverPending(Session);
    }
    if (!done) {
        Session.Count(UvoFamily.Counters.Failures);
        if (!Write) {
            std::memset(Bytes, 0xFF, Length);
        }
    }
    return done;
}

bool UvoVisitDevice(SimSession& Session, const SimFunction& Function, const std::function<void(SimDeviceVisit&)>& Work)
{
    return Locked(Session, Function, nullptr, [&](SimDeviceVisit& V) { Work(V); });
}

bool WithUvoDevice(SimSession& Session, const SimFunction& Function, const std::function<void(SimUvoDevice&)>& Work,
                   std::string* Error)
{
    bool locked = true;
    const bool done = Locked(Session, Function, Error, [&](SimDeviceVisit& V) {
        SimUvoDevice device = DeviceOf(V);
        locked = WithAdapterLocked(V, [&] {
            V.State.Adapter->NewEpoch();  // the work may go round the firmware to its files
            device.Epoch = V.State.Adapter->Epoch;
            Work(device);
            V.State.Adapter->NewEpoch();
        });
        LoadMachine(V);  // the work may have set any register, the machine's among them
        V.Dirty = true;
        PostEvents(V, nullptr, device.Events);
    });
    if (done && !locked && Error != nullptr) {
        *Error = "cannot lock the adapter of " + Function.Address();
    }
    return done && locked;
}

void SetUvoFirmwareForTesting(const SimUvoFirmwareOps* Ops) { TestFirmware = Ops; }

bool UvoDeviceLockIsHeld(const std::filesystem::path& Directory) { return DeviceLockIsHeld(Directory); }

}  // namespace sim
