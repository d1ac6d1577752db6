// The simulated module-7 device: every register access of a module-7 function lands
// here, under the device's lock, on a register file that lives in the host directory.
// Writes to a few registers act (the mailbox control register, the DMA queue doorbells,
// the reset triggers); everything else is plain storage with reset values. The firmware
// (sim_uvo_firmware) answers the commands the two transports carry.
#include "sim/sim_uvo_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <span>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_nvm_access.h"
#include "sim/sim_drivers.h"

#if __has_include("sim/sim_uvo_firmware.h")
#include "sim/sim_uvo_firmware.h"
#define SIM_UVO_HAVE_FIRMWARE 1
#endif

namespace sim {

namespace {

constexpr uint32_t StateMagic = 0x444F5655;  // "UVOD"
constexpr uint32_t StateVersion = 2;
constexpr off_t JournalLimit = 1 << 20;  // bytes of journal before the next change makes a snapshot
// The mailbox machine is kept in registers above every BAR, so that the journal carries it too.
constexpr uint32_t MachineRegisters = 0xFFFFFF00;
constexpr uint32_t JournalMoved = 0xFFFFFFFF;  // journal record: a newer snapshot replaced this journal
constexpr uint32_t ForeignOwnerMarker = 0x5EED0001;
constexpr uint32_t StaleStampAge = 300;  // seconds: well past the 205 s after which a stamp is stale
// A command that never completes is dropped once every poll of the host has given up
// (100 s for the reply, 150 s more for a second-phase reply).
constexpr uint64_t StuckCommandNanoseconds = 260ull * 1000000000ull;
constexpr uint32_t QueueEnable = 0x80000000;
constexpr uint32_t QueueCountMask = 0x3FF;

// ---- the firmware ------------------------------------------------------------------

#ifndef SIM_UVO_HAVE_FIRMWARE
// Until a firmware stands behind the device, every command is answered "bad opcode".
void NoFirmwareCommand(SimUvoDevice&, std::array<uint8_t, 32>& Descriptor, std::vector<uint8_t>& Buffer)
{
    Descriptor[6] = 3;
    Descriptor[7] = 0;
    Buffer.clear();
}
void NoFirmwareReset(SimUvoDevice&, uint32_t) {}
bool NoFirmwareCreate(SimUvoDevice&, std::string*) { return true; }
constexpr SimUvoFirmwareOps DefaultFirmware = {NoFirmwareCommand, NoFirmwareReset, NoFirmwareCreate};
#else
constexpr SimUvoFirmwareOps DefaultFirmware = {SimUvoRunAdminCommand, SimUvoFirmwareReset, SimUvoFirmwareCreate};
#endif

const SimUvoFirmwareOps* TestFirmware = nullptr;

const SimUvoFirmwareOps& Firmware() { return TestFirmware != nullptr ? *TestFirmware : DefaultFirmware; }

// ---- little-endian fields of a descriptor -------------------------------------------

using Descriptor = std::array<uint8_t, UVO_DESCRIPTOR_SIZE>;

uint16_t Get16(const Descriptor& D, size_t At) { return static_cast<uint16_t>(D[At] | D[At + 1] << 8); }
uint32_t Get32(const uint8_t* Bytes) { return Bytes[0] | Bytes[1] << 8 | Bytes[2] << 16 | uint32_t{Bytes[3]} << 24; }
uint32_t Get32(const Descriptor& D, size_t At) { return Get32(D.data() + At); }
void Put16(Descriptor& D, size_t At, uint16_t Value)
{
    D[At] = static_cast<uint8_t>(Value);
    D[At + 1] = static_cast<uint8_t>(Value >> 8);
}
void Put32(uint8_t* Bytes, uint32_t Value)
{
    for (int i = 0; i < 4; i++) {
        Bytes[i] = static_cast<uint8_t>(Value >> (8 * i));
    }
}

constexpr size_t FlagsAt = 0;
constexpr size_t OpcodeAt = 2;
constexpr size_t DatalenAt = 4;
constexpr size_t RetvalAt = 6;
constexpr size_t AddressHighAt = 24;
constexpr size_t AddressLowAt = 28;
constexpr size_t StampDword = 3;

// ---- the DMA control queues ---------------------------------------------------------

struct QueueSet {
    SimUvoTransport Transport;
    uint32_t SendHead, SendTail, SendLength, SendBaseHigh, SendBaseLow;
    uint32_t ReceiveHead, ReceiveTail, ReceiveLength, ReceiveBaseHigh, ReceiveBaseLow;
};
constexpr QueueSet QueueSets[] = {
    {SimUvoTransport::AdminQueue, 0x80300, 0x80400, 0x80200, 0x80100, 0x80000, 0x80380, 0x80480, 0x80280, 0x80180,
     0x80080},
    {SimUvoTransport::ToolsQueue, 0x80340, 0x80440, 0x80240, 0x80140, 0x80040, 0x803C0, 0x804C0, 0x802C0, 0x801C0,
     0x800C0},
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

}  // namespace

// ---- what this process keeps of a device ---------------------------------------------

enum class MailboxPending : uint32_t { None = 0, Stuck = 1, TwoPhase = 2 };

// The mailbox's progress between accesses, saved with the registers.
struct MailboxMachine {
    MailboxPending Pending = MailboxPending::None;
    uint32_t Reads = 0;  // control-register reads since a two-phase command started
    uint64_t Since = 0;  // host clock when a stuck command started
    Descriptor Final{};  // the second-phase reply
};

struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    int64_t Modified = 0;
    int64_t Changed = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The device's state on disk is a snapshot (registers and mailbox machine, replaced
// whole through a rename) and the journal of the snapshot's generation: plain register
// writes appended as (offset, value) records, one write each, replayed over the snapshot.
// Commands, resets and other acting writes make a new snapshot.
struct SimUvoDeviceState {
    std::filesystem::path Directory;
    std::map<uint32_t, uint32_t>* Registers = nullptr;  // the session's register file of the function
    int LockDescriptor = -1;
    int JournalDescriptor = -1;
    bool Loaded = false;
    bool Opened = false;  // the opening faults were applied
    FileIdentity Seen;    // of the snapshot last loaded or written
    uint64_t Generation = 0;
    off_t JournalConsumed = 0;
    MailboxMachine Mailbox;

    void CloseJournal()
    {
        if (JournalDescriptor >= 0) {
            ::close(JournalDescriptor);
        }
        JournalDescriptor = -1;
        JournalConsumed = 0;
    }
    ~SimUvoDeviceState()
    {
        CloseJournal();
        if (LockDescriptor >= 0) {
            ::close(LockDescriptor);
        }
    }
};

namespace {

bool Fail(std::string* Error, const std::string& Text)
{
    if (Error != nullptr) {
        *Error = Text;
    }
    return false;
}

uint64_t HostNow(const SimSession& Session)
{
    if (Session.Host.VirtualClock) {
        return Session.Host.VirtualNanoseconds;
    }
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

bool TakeFault(SimSession& Session, uint32_t& Remaining, const char* Counter)
{
    if (Remaining == 0) {
        return false;
    }
    Remaining--;
    Session.HostChanged = true;
    Session.Count(Counter);
    return true;
}

// ---- the state file: header, mailbox machine, then (offset, value) pairs -------------

std::string Serialise(const SimUvoDeviceState& State)
{
    std::string bytes;
    auto put32 = [&](uint32_t Value) {
        uint8_t field[4];
        Put32(field, Value);
        bytes.append(reinterpret_cast<const char*>(field), 4);
    };
    put32(StateMagic);
    put32(StateVersion);
    put32(static_cast<uint32_t>(State.Generation));
    put32(static_cast<uint32_t>(State.Generation >> 32));
    put32(static_cast<uint32_t>(State.Mailbox.Pending));
    put32(State.Mailbox.Reads);
    put32(static_cast<uint32_t>(State.Mailbox.Since));
    put32(static_cast<uint32_t>(State.Mailbox.Since >> 32));
    bytes.append(reinterpret_cast<const char*>(State.Mailbox.Final.data()), State.Mailbox.Final.size());
    put32(static_cast<uint32_t>(State.Registers->size()));
    for (const auto& [offset, value] : *State.Registers) {
        put32(offset);
        put32(value);
    }
    return bytes;
}

constexpr size_t StateHeaderSize = 8 * 4 + UVO_DESCRIPTOR_SIZE + 4;

bool Parse(const std::vector<uint8_t>& Bytes, SimUvoDeviceState* State)
{
    const uint8_t* at = Bytes.data();
    if (Bytes.size() < StateHeaderSize || Get32(at) != StateMagic || Get32(at + 4) != StateVersion) {
        return false;
    }
    const uint32_t pending = Get32(at + 16);
    if (pending > static_cast<uint32_t>(MailboxPending::TwoPhase)) {
        return false;
    }
    const uint32_t count = Get32(at + 32 + UVO_DESCRIPTOR_SIZE);
    if (Bytes.size() != StateHeaderSize + uint64_t{count} * 8) {
        return false;
    }
    State->Generation = Get32(at + 8) | uint64_t{Get32(at + 12)} << 32;
    MailboxMachine& mailbox = State->Mailbox;
    mailbox.Pending = static_cast<MailboxPending>(pending);
    mailbox.Reads = Get32(at + 20);
    mailbox.Since = Get32(at + 24) | uint64_t{Get32(at + 28)} << 32;
    std::memcpy(mailbox.Final.data(), at + 32, UVO_DESCRIPTOR_SIZE);
    State->Registers->clear();
    for (size_t pair = StateHeaderSize; pair < Bytes.size(); pair += 8) {
        State->Registers->emplace_hint(State->Registers->end(), Get32(at + pair), Get32(at + pair + 4));
    }
    return true;
}

std::filesystem::path JournalPath(const SimUvoDeviceState& State)
{
    return State.Directory / ("journal." + std::to_string(State.Generation));
}

bool Identify(const std::filesystem::path& Path, FileIdentity* Identity)
{
    struct stat status {};
    if (::stat(Path.c_str(), &status) != 0) {
        return false;
    }
    *Identity = FileIdentity{status.st_dev,
                             status.st_ino,
                             status.st_size,
                             int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec,
                             int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec};
    return true;
}

bool OpenJournal(SimUvoDeviceState& State, std::string* Error);

// A new snapshot of everything, with the next generation's (empty) journal. The old
// journal ends with a record that sends whoever still reads it to the new snapshot.
bool Save(SimUvoDeviceState& State, std::string* Error)
{
    const std::filesystem::path path = State.Directory / UvoStateFileName;
    const std::filesystem::path oldJournal = JournalPath(State);
    State.Generation++;
    if (!WriteFileAtomically(path, Serialise(State), Error)) {
        State.Generation--;
        return false;
    }
    const int old = ::open(oldJournal.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (old >= 0) {
        uint8_t moved[8];
        Put32(moved, JournalMoved);
        Put32(moved + 4, static_cast<uint32_t>(State.Generation));
        const bool marked = ::write(old, moved, sizeof(moved)) == static_cast<ssize_t>(sizeof(moved));
        ::close(old);
        if (!marked) {
            return Fail(Error, "cannot close the device journal " + oldJournal.string());
        }
        ::unlink(oldJournal.c_str());
    }
    State.CloseJournal();
    State.Loaded = Identify(path, &State.Seen);
    return OpenJournal(State, Error);
}

bool OpenJournal(SimUvoDeviceState& State, std::string* Error)
{
    if (State.JournalDescriptor >= 0) {
        return true;
    }
    const std::filesystem::path path = JournalPath(State);
    State.JournalDescriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    State.JournalConsumed = 0;
    return State.JournalDescriptor >= 0 || Fail(Error, "cannot open " + path.string() + ": " + std::strerror(errno));
}

// Applies the records other processes appended since this one last looked. A record
// cut short (nothing a process crash leaves) is not applied.
bool ReplayJournal(SimSession& Session, SimUvoDeviceState& State, bool* Replayed, bool* Moved, std::string* Error)
{
    if (!OpenJournal(State, Error)) {
        return false;
    }
    struct stat status {};
    if (::fstat(State.JournalDescriptor, &status) != 0) {
        return Fail(Error, std::string("cannot read the device journal: ") + std::strerror(errno));
    }
    const off_t end = status.st_size - status.st_size % 8;
    if (end <= State.JournalConsumed) {
        return true;
    }
    std::vector<uint8_t> records(static_cast<size_t>(end - State.JournalConsumed));
    if (::pread(State.JournalDescriptor, records.data(), records.size(), State.JournalConsumed) !=
        static_cast<ssize_t>(records.size())) {
        return Fail(Error, "cannot read the device journal");
    }
    for (size_t at = 0; at < records.size(); at += 8) {
        const uint32_t offset = Get32(records.data() + at);
        if (offset == JournalMoved) {
            *Moved = true;
            return true;
        }
        (*State.Registers)[offset] = Get32(records.data() + at + 4);
    }
    State.JournalConsumed = end;
    *Replayed = true;
    Session.Count("uvo.state.replays");
    return true;
}

// Plain register writes of one visit, in one append.
bool AppendJournal(SimUvoDeviceState& State, const std::vector<std::pair<uint32_t, uint32_t>>& Changes,
                   std::string* Error)
{
    if (State.JournalConsumed >= JournalLimit) {
        return Save(State, Error);
    }
    std::vector<uint8_t> records(Changes.size() * 8);
    for (size_t index = 0; index < Changes.size(); index++) {
        Put32(records.data() + index * 8, Changes[index].first);
        Put32(records.data() + index * 8 + 4, Changes[index].second);
    }
    if (!OpenJournal(State, Error) ||
        ::write(State.JournalDescriptor, records.data(), records.size()) != static_cast<ssize_t>(records.size())) {
        return Fail(Error, "cannot append to the device journal");
    }
    State.JournalConsumed += static_cast<off_t>(records.size());
    return true;
}

// The mailbox machine as its registers hold it.
void LoadMachine(SimUvoDeviceState& State)
{
    auto get = [&](uint32_t Offset) {
        auto found = State.Registers->find(Offset);
        return found != State.Registers->end() ? found->second : 0;
    };
    MailboxMachine& machine = State.Mailbox;
    const uint32_t pending = get(MachineRegisters);
    machine.Pending = pending <= static_cast<uint32_t>(MailboxPending::TwoPhase) ? static_cast<MailboxPending>(pending)
                                                                                 : MailboxPending::None;
    machine.Reads = get(MachineRegisters + 4);
    machine.Since = get(MachineRegisters + 8) | uint64_t{get(MachineRegisters + 12)} << 32;
    for (uint32_t dword = 0; dword < UVO_DESCRIPTOR_SIZE / 4; dword++) {
        Put32(machine.Final.data() + dword * 4, get(MachineRegisters + 16 + dword * 4));
    }
}

// ---- the lock ---------------------------------------------------------------------

class DeviceLock {
public:
    explicit DeviceLock(int Descriptor) : Descriptor(Descriptor)
    {
        int result = 0;
        do {
            result = ::flock(Descriptor, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        Held = result == 0;
    }
    ~DeviceLock()
    {
        if (Held) {
            ::flock(Descriptor, LOCK_UN);
        }
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    bool Held = false;

private:
    int Descriptor;
};

// ---- one locked visit to a device -------------------------------------------------

struct Visit {
    SimSession& Session;
    const SimFunction& Function;
    SimUvoDeviceState& State;
    bool Dirty = false;  // a new snapshot is due: a command ran, a reset, the mailbox machine moved
    std::vector<std::pair<uint32_t, uint32_t>> Changes{};  // plain writes, for the journal

    std::map<uint32_t, uint32_t>& Registers() { return *State.Registers; }
    uint32_t Get(uint32_t Offset)
    {
        auto found = Registers().find(Offset);
        return found != Registers().end() ? found->second : 0;
    }
    void Set(uint32_t Offset, uint32_t Value)
    {
        auto [entry, added] = Registers().try_emplace(Offset, Value);
        if (added || entry->second != Value) {
            entry->second = Value;
            Changes.emplace_back(Offset, Value);
        }
    }
    SimUvoDevice Device()
    {
        return SimUvoDevice{Session, Function, State.Directory, Registers(), HostNow(Session)};
    }
};

SimUvoDeviceState* Attach(SimSession& Session, const SimFunction& Function, std::string* Error)
{
    std::shared_ptr<SimUvoDeviceState>& slot = Session.Kernel.UvoDevices[Function.Address()];
    if (slot != nullptr) {
        return slot.get();
    }
    auto state = std::make_shared<SimUvoDeviceState>();
    state->Directory = UvoDeviceDirectory(Session.Directory, Function);
    std::error_code code;
    std::filesystem::create_directories(state->Directory, code);
    const std::filesystem::path lock = state->Directory / UvoLockFileName;
    state->LockDescriptor = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (state->LockDescriptor < 0) {
        Session.Kernel.UvoDevices.erase(Function.Address());
        Fail(Error, "cannot open " + lock.string() + ": " + std::strerror(errno));
        return nullptr;
    }
    state->Registers = &Session.Kernel.Registers[Function.Address()];
    slot = state;
    return slot.get();
}

// Brings this process's copy up to date under the lock: made on first use, read whole
// when another process wrote a new snapshot, else only the journal records appended
// since this process last looked.
bool LoadSnapshot(Visit& V, std::string* Error)
{
    SimUvoDeviceState& state = V.State;
    const std::filesystem::path path = state.Directory / UvoStateFileName;
    std::ifstream stream(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    state.CloseJournal();
    state.Loaded = false;
    if (!Parse(bytes, &state)) {
        V.Session.Count("uvo.state_broken");
        return Fail(Error, path.string() + " does not hold a device state");
    }
    state.Loaded = Identify(path, &state.Seen);
    V.Session.Count("uvo.state.loads");
    return OpenJournal(state, Error);
}

bool Synchronise(Visit& V, std::string* Error)
{
    SimUvoDeviceState& state = V.State;
    bool fresh = false;
    if (!state.Loaded) {
        const std::filesystem::path path = state.Directory / UvoStateFileName;
        FileIdentity identity;
        if (!Identify(path, &identity)) {
            if (errno != ENOENT) {
                return Fail(Error, "cannot read " + path.string() + ": " + std::strerror(errno));
            }
            // A new device: reset values, under whatever a test put in before first use.
            std::map<uint32_t, uint32_t> registers = UvoResetRegisters(V.Function);
            for (const auto& [offset, value] : V.Registers()) {
                registers[offset] = value;
            }
            V.Registers() = std::move(registers);
            state.Mailbox = {};
            SimUvoDevice device = V.Device();
            if (!Firmware().Create(device, Error)) {
                return false;
            }
            V.Session.Count("uvo.devices.created");
            return Save(state, Error);
        }
        if (!LoadSnapshot(V, Error)) {
            return false;
        }
        fresh = true;
    }
    bool replayed = false;
    bool moved = false;
    if (!ReplayJournal(V.Session, state, &replayed, &moved, Error)) {
        return false;
    }
    if (moved) {
        if (!LoadSnapshot(V, Error) || !ReplayJournal(V.Session, state, &replayed, &moved, Error)) {
            return false;
        }
        fresh = true;
    }
    if (fresh || replayed) {
        LoadMachine(state);
    }
    return true;
}

// The mailbox owner the opening faults leave behind, as another agent would.
void ApplyOpeningFaults(Visit& V)
{
    if (V.State.Opened) {
        return;
    }
    V.State.Opened = true;
    SimFaults& faults = V.Session.Host.Faults;
    const uint32_t now = static_cast<uint32_t>(::time(nullptr));
    if (TakeFault(V.Session, faults.UvoOwnerFresh, "faults.uvo_owner_fresh")) {
        V.Set(UVO_REG_MAILBOX_DESCRIPTOR, ForeignOwnerMarker);
        V.Set(UVO_REG_MAILBOX_STAMP, now);
    } else if (TakeFault(V.Session, faults.UvoOwnerStale, "faults.uvo_owner_stale")) {
        V.Set(UVO_REG_MAILBOX_DESCRIPTOR, ForeignOwnerMarker);
        V.Set(UVO_REG_MAILBOX_STAMP, now - StaleStampAge);
    }
}

// Runs Work on the device under its lock and saves what it changed.
template <typename Work>
bool Locked(SimSession& Session, const SimFunction& Function, std::string* Error, Work&& Do)
{
    SimUvoDeviceState* state = Attach(Session, Function, Error);
    if (state == nullptr) {
        return false;
    }
    DeviceLock lock(state->LockDescriptor);
    if (!lock.Held) {
        return Fail(Error, "cannot lock " + (state->Directory / UvoLockFileName).string());
    }
    Visit visit{Session, Function, *state};
    if (!Synchronise(visit, Error)) {
        return false;
    }
    ApplyOpeningFaults(visit);
    Do(visit);
    if (visit.Dirty) {
        return Save(*state, Error);
    }
    return visit.Changes.empty() || AppendJournal(*state, visit.Changes, Error);
}

// ---- the mailbox machine in its registers, and the firmware's own register changes ----

void StoreMachine(Visit& V)
{
    const MailboxMachine& machine = V.State.Mailbox;
    V.Set(MachineRegisters, static_cast<uint32_t>(machine.Pending));
    V.Set(MachineRegisters + 4, machine.Reads);
    V.Set(MachineRegisters + 8, static_cast<uint32_t>(machine.Since));
    V.Set(MachineRegisters + 12, static_cast<uint32_t>(machine.Since >> 32));
    for (uint32_t dword = 0; dword < UVO_DESCRIPTOR_SIZE / 4; dword++) {
        V.Set(MachineRegisters + 16 + dword * 4, Get32(machine.Final, dword * 4));
    }
}

// What the firmware changed in the register file goes to the journal; a register it
// took away needs a snapshot.
void NoteFirmwareChanges(Visit& V, const std::vector<std::pair<uint32_t, uint32_t>>& Before)
{
    auto before = Before.begin();
    for (const auto& [offset, value] : V.Registers()) {
        for (; before != Before.end() && before->first < offset; ++before) {
            V.Dirty = true;  // taken away
        }
        if (before == Before.end() || before->first != offset || before->second != value) {
            V.Changes.emplace_back(offset, value);
        }
        if (before != Before.end() && before->first == offset) {
            ++before;
        }
    }
    if (before != Before.end()) {
        V.Dirty = true;
    }
}

// ---- commands ---------------------------------------------------------------------

void PostEvents(Visit& V, const QueueSet* Queue, std::vector<SimUvoEvent>& Events);

// One admin command from either transport: the busy fault or the firmware, then the
// rules every reply keeps: the opcode echoed, the buffer flag as sent, a data length
// within what the request offered, the done flags, and the error flag with a retval.
void Execute(Visit& V, SimUvoTransport Transport, Descriptor& Command, std::vector<uint8_t>& Buffer)
{
    const Descriptor request = Command;
    const uint16_t opcode = Get16(request, OpcodeAt);
    const uint16_t flags = Get16(request, FlagsAt);
    char name[32];
    std::snprintf(name, sizeof(name), "uvo.aq.0x%04X", opcode);
    V.Session.Count(name);
    const size_t capacity = (flags & UVO_FLAG_BUF) != 0 ? std::min<size_t>(Get16(request, DatalenAt), UVO_MAILBOX_DATA_SIZE) : 0;
    SimUvoDevice device = V.Device();
    device.Transport = Transport;
    if (TakeFault(V.Session, V.Session.Host.Faults.UvoBusy, "faults.uvo_busy")) {
        Put16(Command, RetvalAt, UVO_RETVAL_BUSY);
        Buffer.clear();
    } else {
        const std::vector<std::pair<uint32_t, uint32_t>> before(V.Registers().begin(), V.Registers().end());
        Firmware().RunAdminCommand(device, Command, Buffer);
        NoteFirmwareChanges(V, before);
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

void WriteDescriptor(Visit& V, uint32_t Base, const Descriptor& Reply, bool KeepStamp)
{
    for (size_t dword = 0; dword < UVO_DESCRIPTOR_SIZE / 4; dword++) {
        if (!(KeepStamp && dword == StampDword)) {
            V.Set(Base + static_cast<uint32_t>(dword * 4), Get32(Reply, dword * 4));
        }
    }
}

// The window is cleared before the reply data goes in.
void WriteWindow(Visit& V, const std::vector<uint8_t>& Data)
{
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(Data.size(), UVO_MAILBOX_DATA_SIZE));
    for (uint32_t at = 0; at < length; at += 4) {
        uint8_t word[4] = {};
        for (uint32_t i = 0; i < 4 && at + i < length; i++) {
            word[i] = Data[at + i];
        }
        V.Set(UVO_REG_MAILBOX_DATA + at, Get32(word));
    }
    auto& registers = V.Registers();
    const uint32_t dataEnd = UVO_REG_MAILBOX_DATA + (length + 3) / 4 * 4;
    for (auto entry = registers.lower_bound(dataEnd);
         entry != registers.end() && entry->first < UVO_REG_MAILBOX_DATA + UVO_MAILBOX_DATA_SIZE; ++entry) {
        if (entry->second != 0) {
            entry->second = 0;
            V.Changes.emplace_back(entry->first, 0);
        }
    }
}

void RunMailboxCommand(Visit& V)
{
    V.Session.Count("uvo.mailbox.commands");
    Descriptor command{};
    for (uint32_t dword = 0; dword < UVO_DESCRIPTOR_SIZE / 4; dword++) {
        Put32(command.data() + dword * 4, V.Get(UVO_REG_MAILBOX_DESCRIPTOR + dword * 4));
    }
    std::vector<uint8_t> buffer;
    if ((Get16(command, FlagsAt) & UVO_FLAG_READ) != 0) {
        const uint32_t length = std::min<uint32_t>(Get16(command, DatalenAt), UVO_MAILBOX_DATA_SIZE);
        for (uint32_t at = 0; at < length; at += 4) {
            uint8_t word[4];
            Put32(word, V.Get(UVO_REG_MAILBOX_DATA + at));
            buffer.insert(buffer.end(), word, word + std::min<uint32_t>(4, length - at));
        }
    }
    MailboxMachine& mailbox = V.State.Mailbox;
    if (TakeFault(V.Session, V.Session.Host.Faults.UvoTimeout, "faults.uvo_timeout")) {
        mailbox.Pending = MailboxPending::Stuck;
        mailbox.Since = HostNow(V.Session);
        StoreMachine(V);
        return;
    }
    const Descriptor request = command;
    Execute(V, SimUvoTransport::Mailbox, command, buffer);
    WriteWindow(V, (Get16(command, FlagsAt) & UVO_FLAG_BUF) != 0 ? buffer : std::vector<uint8_t>{});
    if (TakeFault(V.Session, V.Session.Host.Faults.UvoTwoPhase, "faults.uvo_two_phase")) {
        // First phase: the command acknowledged at 0x82000 while it still runs.
        Descriptor interim = request;
        Put16(interim, RetvalAt, 0);
        WriteDescriptor(V, UVO_REG_MAILBOX_DESCRIPTOR, interim, true);
        mailbox.Pending = MailboxPending::TwoPhase;
        mailbox.Reads = 0;
        mailbox.Final = command;
        V.Set(UVO_REG_HICR, UVO_HICR_PENDING | UVO_HICR_REPLY);
        StoreMachine(V);
        return;
    }
    WriteDescriptor(V, UVO_REG_MAILBOX_DESCRIPTOR, command, true);
    V.Set(UVO_REG_HICR, (V.Get(UVO_REG_HICR) & ~UVO_HICR_PENDING) | UVO_HICR_REPLY);
}

void WriteControl(Visit& V, uint32_t Value)
{
    if (V.State.Mailbox.Pending != MailboxPending::None) {
        V.Session.Count("uvo.mailbox.write_while_pending");
        return;  // the running command owns the register
    }
    const bool start = (Value & UVO_HICR_PENDING) != 0 && (V.Get(UVO_REG_HICR) & UVO_HICR_PENDING) == 0;
    V.Set(UVO_REG_HICR, Value);
    if (!start) {
        return;
    }
    if ((V.Get(UVO_REG_MAILBOX_ENABLED) & 1) == 0) {
        V.Session.Count("uvo.mailbox.disabled");
        return;  // nobody looks at the window: the command stays pending
    }
    RunMailboxCommand(V);
}

// The host's polls move a pending command on.
void PollControl(Visit& V)
{
    MailboxMachine& mailbox = V.State.Mailbox;
    if (mailbox.Pending == MailboxPending::Stuck) {
        const uint64_t now = HostNow(V.Session);
        if (now < mailbox.Since || now - mailbox.Since >= StuckCommandNanoseconds) {
            V.Set(UVO_REG_HICR, V.Get(UVO_REG_HICR) & ~UVO_HICR_PENDING);
            mailbox = {};
            StoreMachine(V);
            V.Session.Count("uvo.mailbox.abandoned");
        }
    } else if (mailbox.Pending == MailboxPending::TwoPhase) {
        if (++mailbox.Reads >= 2) {
            WriteDescriptor(V, UVO_REG_MAILBOX_REPLY2, mailbox.Final, false);
            V.Set(UVO_REG_HICR, (V.Get(UVO_REG_HICR) & ~UVO_HICR_PENDING) | UVO_HICR_REPLY2);
            mailbox = {};
        }
        StoreMachine(V);
    }
}

// ---- the DMA queues ---------------------------------------------------------------

uint64_t BaseOf(Visit& V, uint32_t High, uint32_t Low) { return uint64_t{V.Get(High)} << 32 | V.Get(Low); }

void PostEvents(Visit& V, const QueueSet* Queue, std::vector<SimUvoEvent>& Events)
{
    SimDmaPool& pool = V.Session.Kernel.Pool;
    for (SimUvoEvent& event : Events) {
        const uint32_t length = Queue != nullptr ? V.Get(Queue->ReceiveLength) : 0;
        const uint32_t count = length & QueueCountMask;
        const uint32_t head = Queue != nullptr ? V.Get(Queue->ReceiveHead) : 0;
        const uint32_t tail = Queue != nullptr ? V.Get(Queue->ReceiveTail) : 0;
        std::span<uint8_t> slot;
        if ((length & QueueEnable) != 0 && count != 0 && head < count && head != tail) {
            slot = pool.AtPhysical(BaseOf(V, Queue->ReceiveBaseHigh, Queue->ReceiveBaseLow) + uint64_t{head} * 32, 32);
        }
        if (slot.empty()) {
            V.Session.Count("uvo.events.dropped");
            continue;
        }
        Descriptor posted;
        std::memcpy(posted.data(), slot.data(), posted.size());
        Descriptor reply = event.Descriptor;
        const size_t capacity = (Get16(posted, FlagsAt) & UVO_FLAG_BUF) != 0 ? Get16(posted, DatalenAt) : 0;
        const uint64_t address = uint64_t{Get32(posted, AddressHighAt)} << 32 | Get32(posted, AddressLowAt);
        std::span<uint8_t> buffer = capacity != 0 ? pool.AtPhysical(address, capacity) : std::span<uint8_t>{};
        const size_t copied = std::min(event.Data.size(), buffer.size());
        std::memcpy(buffer.data(), event.Data.data(), copied);
        uint16_t flags = static_cast<uint16_t>(Get16(reply, FlagsAt) | UVO_FLAG_DD | UVO_FLAG_CMP |
                                               (Get16(posted, FlagsAt) & (UVO_FLAG_BUF | UVO_FLAG_LARGE)));
        if (Get16(reply, RetvalAt) != 0) {
            flags |= UVO_FLAG_ERR;
        }
        Put16(reply, FlagsAt, flags);
        Put16(reply, DatalenAt, static_cast<uint16_t>(copied));
        std::memcpy(reply.data() + AddressHighAt, posted.data() + AddressHighAt, 8);
        std::memcpy(slot.data(), reply.data(), reply.size());
        V.Set(Queue->ReceiveHead, (head + 1) % count);
        V.Session.Count("uvo.events.posted");
    }
}

// The doorbell: the ring base latched now, descriptors taken from head to tail, each
// written back in place with its reply, the head following.
void RingDoorbell(Visit& V, const QueueSet& Queue)
{
    const uint32_t length = V.Get(Queue.SendLength);
    const uint32_t count = length & QueueCountMask;
    if ((length & QueueEnable) == 0 || count == 0) {
        V.Session.Count("uvo.dma.disabled");
        return;
    }
    const uint64_t base = BaseOf(V, Queue.SendBaseHigh, Queue.SendBaseLow);
    const uint32_t tail = V.Get(Queue.SendTail);
    uint32_t head = V.Get(Queue.SendHead);
    if (tail >= count || head >= count) {
        V.Session.Count("uvo.dma.bad_index");
        return;
    }
    SimDmaPool& pool = V.Session.Kernel.Pool;
    for (uint32_t done = 0; head != tail && done < count; done++) {
        const std::span<uint8_t> slot = pool.AtPhysical(base + uint64_t{head} * 32, 32);
        if (slot.empty()) {
            V.Session.Count("uvo.dma.fault");
            return;
        }
        Descriptor command;
        std::memcpy(command.data(), slot.data(), command.size());
        const uint16_t flags = Get16(command, FlagsAt);
        std::span<uint8_t> data;
        if ((flags & UVO_FLAG_BUF) != 0 && Get16(command, DatalenAt) != 0) {
            const uint64_t address = uint64_t{Get32(command, AddressHighAt)} << 32 | Get32(command, AddressLowAt);
            data = pool.AtPhysical(address, std::min<size_t>(Get16(command, DatalenAt), UVO_MAILBOX_DATA_SIZE));
            if (data.empty()) {
                V.Session.Count("uvo.dma.fault");
                return;
            }
        }
        V.Session.Count("uvo.dma.commands");
        std::vector<uint8_t> buffer;
        if ((flags & UVO_FLAG_READ) != 0) {
            buffer.assign(data.begin(), data.end());
        }
        Descriptor reply = command;
        Execute(V, Queue.Transport, reply, buffer);
        if ((flags & UVO_FLAG_BUF) != 0) {
            std::memcpy(reply.data() + AddressHighAt, command.data() + AddressHighAt, 8);
            std::memcpy(data.data(), buffer.data(), std::min(buffer.size(), data.size()));
        }
        std::memcpy(slot.data(), reply.data(), reply.size());
        head = (head + 1) % count;
        V.Set(Queue.SendHead, head);
    }
}

// ---- resets -----------------------------------------------------------------------

void ResetFirmware(Visit& V, uint32_t Level)
{
    SimUvoDevice device = V.Device();
    Firmware().Reset(device, Level);
    V.Dirty = true;
}

// CoreR, GlobalR and EMP reset return the whole register file to its reset values and
// complete at once: the status the layer polls shows no reset and every unit loaded.
void WriteResetTrigger(Visit& V, uint32_t Value)
{
    struct Level {
        uint32_t Bit;
        uint32_t Kind;
        const char* Counter;
    };
    static constexpr Level Levels[] = {
        {0x4, UVO_RESET_EMP, "uvo.resets.emp"},
        {0x2, UVO_RESET_GLOBAL, "uvo.resets.global"},
        {0x1, UVO_RESET_CORE, "uvo.resets.core"},
    };
    for (const Level& level : Levels) {
        if ((Value & level.Bit) != 0) {
            V.Session.Count(level.Counter);
            V.Registers() = UvoResetRegisters(V.Function);
            V.State.Mailbox = {};
            ResetFirmware(V, level.Kind);
            return;
        }
    }
    V.Set(UVO_REG_RESET_TRIGGER, Value);
}

// A PF reset takes down the function's control queues and mailbox command; the bit
// clears when it is done, which is at once.
void WritePfReset(Visit& V, uint32_t Value)
{
    if ((Value & 1) == 0) {
        V.Set(UVO_REG_PF_RESET, Value);
        return;
    }
    V.Session.Count("uvo.resets.pf");
    for (const QueueSet& queue : QueueSets) {
        for (uint32_t offset : {queue.SendHead, queue.SendTail, queue.SendLength, queue.SendBaseHigh, queue.SendBaseLow,
                                queue.ReceiveHead, queue.ReceiveTail, queue.ReceiveLength, queue.ReceiveBaseHigh,
                                queue.ReceiveBaseLow}) {
            V.Set(offset, 0);
        }
    }
    V.Set(UVO_REG_HICR, 0);
    V.State.Mailbox = {};
    StoreMachine(V);
    ResetFirmware(V, UVO_RESET_PF);
    V.Set(UVO_REG_PF_RESET, Value & ~1u);
}

// ---- register semantics -------------------------------------------------------------

void IgnoreWrite(Visit& V, uint32_t) { V.Session.Count("uvo.registers.read_only"); }

struct ActingRegister {
    uint32_t Offset;
    void (*Write)(Visit&, uint32_t);
};
constexpr ActingRegister ActingRegisters[] = {
    {UVO_REG_HICR, WriteControl},
    {UVO_REG_MAILBOX_ENABLED, IgnoreWrite},
    {UVO_REG_RESET_STATUS, IgnoreWrite},
    {UVO_REG_RESET_TRIGGER, WriteResetTrigger},
    {UVO_REG_PF_RESET, WritePfReset},
};

uint32_t ReadRegister(Visit& V, uint32_t Offset)
{
    V.Session.Count("uvo.registers.read");
    if (Offset == UVO_REG_HICR) {
        PollControl(V);
    }
    return V.Get(Offset);
}

void WriteRegister(Visit& V, uint32_t Offset, uint32_t Value)
{
    V.Session.Count("uvo.registers.write");
    for (const ActingRegister& acting : ActingRegisters) {
        if (acting.Offset == Offset) {
            acting.Write(V, Value);
            return;
        }
    }
    V.Set(Offset, Value);
    for (const QueueSet& queue : QueueSets) {
        if (queue.SendTail == Offset) {
            RingDoorbell(V, queue);
        }
    }
}

}  // namespace

bool IsUvoFunction(const SimFunction& Function)
{
    if (Function.Driver == "uvon" || Function.Driver == "net-uvo") {
        return true;
    }
    if (Function.VendorId != UVO_VENDOR_ID) {
        return false;
    }
    return std::any_of(std::begin(uvo_device_table), std::end(uvo_device_table), [&](const uvo_device_range& Row) {
        return Function.DeviceId >= Row.first && Function.DeviceId <= Row.last;
    });
}

std::filesystem::path UvoDeviceDirectory(const std::filesystem::path& HostDirectory, const SimFunction& Function)
{
    char name[32];
    std::snprintf(name, sizeof(name), "%04x-%02x-%02x.%x", Function.Segment, Function.Bus, Function.Device,
                  Function.Function);
    return HostDirectory / UvoDirectoryName / name;
}

std::map<uint32_t, uint32_t> UvoResetRegisters(const SimFunction& Function)
{
    // Shadow RAM size in the NVM status: 1024 << n bytes in bits 5-7.
    uint32_t sizeCode = 0;
    while (sizeCode < 7 && (1024u << (sizeCode + 1)) <= Function.ShadowRamSize) {
        sizeCode++;
    }
    constexpr uint32_t nvmPresent = 1u << 0;
    constexpr uint32_t bank1Valid = 1u << 8;
    constexpr uint32_t shadowRamReady = 1u << 25;
    constexpr uint32_t notBlank = 1u << 6;
    constexpr uint32_t notGloballyBlank = 1u << 7;
    constexpr uint32_t silicon = 1;
    std::map<uint32_t, uint32_t> registers = {
        {UVO_REG_MAILBOX_ENABLED, 1},
        {UVO_REG_PF_NUMBER, Function.Function & 7u},
        {UVO_REG_PLATFORM, silicon},
        {UVO_REG_REVISION, Function.Revision},
        {UVO_REG_UNITS_LOADED, UVO_UNITS_ALL},
        {UVO_REG_NVM_STATUS, nvmPresent | sizeCode << 5 | bank1Valid | shadowRamReady},
        {UVO_REG_FLASH_ACCESS, notBlank | notGloballyBlank},
        {UVO_REG_DEVICE_ID, Function.DeviceId},
    };
    for (uint32_t pf = 0; pf < 8; pf++) {
        registers[UVO_REG_PF_PORT + 4 * pf] = pf;  // one port per PF
    }
    return registers;
}

bool UvoAccessRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                       uint32_t* Value)
{
    std::string error;
    const bool done = Locked(Session, Function, &error, [&](Visit& V) {
        if (Write) {
            WriteRegister(V, Offset, *Value);
        } else {
            *Value = ReadRegister(V, Offset);
        }
    });
    if (!done) {
        Session.Count("uvo.device_failures");
        if (!Write) {
            *Value = 0xFFFFFFFF;  // what a read of a dead device gives
        }
    }
    return done;
}

bool UvoAccessBar0(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                   uint64_t Length, bool Write)
{
    std::string error;
    const bool done = Locked(Session, Function, &error, [&](Visit& V) {
        for (uint64_t dword = Offset & ~3ull; dword < Offset + Length; dword += 4) {
            const uint64_t first = std::max(dword, Offset);
            const uint64_t end = std::min(dword + 4, Offset + Length);
            uint8_t word[4] = {};
            if (!Write || first != dword || end != dword + 4) {
                Put32(word, ReadRegister(V, static_cast<uint32_t>(dword)));
            }
            for (uint64_t at = first; at < end; at++) {
                if (Write) {
                    word[at - dword] = Bytes[at - Offset];
                } else {
                    Bytes[at - Offset] = word[at - dword];
                }
            }
            if (Write) {
                WriteRegister(V, static_cast<uint32_t>(dword), Get32(word));
            }
        }
    });
    if (!done) {
        Session.Count("uvo.device_failures");
        if (!Write) {
            std::memset(Bytes, 0xFF, Length);
        }
    }
    return done;
}

int32_t UvoPassThroughRegister(SimSession& Session, const SimFunction& Function, uint32_t Command, uint32_t Config,
                               uint32_t Offset, uint32_t Length, uint8_t* Data)
{
    struct Side {
        SimSession& Session;
        const SimFunction& Function;
        bool Failed = false;
    } side{Session, Function};
    uvo_nvm_access_regs registers{};
    registers.context = &side;
    registers.read = [](void* Context, uint32_t Offset) {
        Side& side = *static_cast<Side*>(Context);
        uint32_t value = 0;
        side.Session.Count("registers.read");
        side.Failed = !UvoAccessRegister(side.Session, side.Function, false, Offset, &value);
        return value;
    };
    registers.write = [](void* Context, uint32_t Offset, uint32_t Value) {
        Side& side = *static_cast<Side*>(Context);
        side.Session.Count("registers.write");
        side.Failed = !UvoAccessRegister(side.Session, side.Function, true, Offset, &Value);
    };
    const uvo_nvm_access_cmd command{Command, Config, Offset, Length};
    switch (uvo_nvm_access_process(Function.DeviceId, registers, &command, Data)) {
    case UVO_NVM_ACCESS_OK:
        return side.Failed ? DRIVER_STATUS_IO : DRIVER_STATUS_OK;
    case UVO_NVM_ACCESS_ERR_OUT_OF_RANGE:
        Session.Count("registers.refused");
        return DRIVER_STATUS_ACCESS;
    default:
        Session.Count("registers.refused");
        return DRIVER_STATUS_INVALID;
    }
}

bool WithUvoDevice(SimSession& Session, const SimFunction& Function, const std::function<void(SimUvoDevice&)>& Work,
                   std::string* Error)
{
    return Locked(Session, Function, Error, [&](Visit& V) {
        SimUvoDevice device = V.Device();
        Work(device);
        V.Dirty = true;
        PostEvents(V, nullptr, device.Events);
    });
}

void SetUvoFirmwareForTesting(const SimUvoFirmwareOps* Ops) { TestFirmware = Ops; }

}  // namespace sim
