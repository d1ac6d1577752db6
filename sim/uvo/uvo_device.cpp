// The simulated module-7 device: every register access of a module-7 function lands
// here, under the device's lock, on a register file that lives in the host directory.
// Writes to a few registers act (the mailbox control register, the DMA queue doorbells,
// the reset triggers); everything else is plain storage with reset values. The firmware
// (uvo_firmware) answers the commands the two transports carry.
#include "sim/uvo/uvo_device.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_nvm_access.h"
#include "sim/sim_drivers.h"

#if __has_include("sim/uvo/uvo_firmware.h")
#include "sim/uvo/uvo_firmware.h"
#define SIM_UVO_HAVE_FIRMWARE 1
#endif

namespace sim {

namespace {

constexpr uint32_t StateMagic = 0x444F5655;  // "UVOD"
constexpr uint32_t StateVersion = 2;
// The mailbox machine is kept in registers above every BAR, so that the journal carries it too.
constexpr uint32_t MachineRegisters = 0xFFFFFF00;
constexpr uint32_t JournalMoved = 0xFFFFFFFF;  // old journal file record: a newer snapshot replaced it
constexpr size_t StateHeaderSize = 8 * 4 + UVO_DESCRIPTOR_SIZE + 4;
constexpr size_t StateHeaderSizeFor(uint64_t Registers) { return StateHeaderSize + Registers * 8; }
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

// ---- the shared control file ----------------------------------------------------------

namespace {

constexpr uint32_t ControlMagic = 0x4C435655;  // "UVCL"
constexpr uint32_t ControlVersion = 2;
// A lock not given back in this long is taken as lost (a control file copied while
// locked, say): the access fails rather than waiting for ever.
constexpr int LockPatienceSeconds = 30;
// Records of plain writes between snapshots: a few full mailbox replies' worth, small
// enough that a host of many devices stays light when every journal has filled once.
constexpr uint32_t JournalCapacity = 6144;

// Why the next taker of the lock must rebuild from the files.
enum : uint32_t { ControlConsistent = 0, ControlOwnerDied = 1, ControlFresh = 2 };

}  // namespace

struct JournalRecord {
    uint32_t Offset;
    uint32_t Value;
};

// The control file as every process maps it. Fields other than Magic are read and
// written only under Mutex; Magic is set last, under an flock, when the file is made.
struct ControlBlock {
    uint32_t Magic;
    uint32_t Version;
    uint32_t Size;            // of this record, so that a file of another layout is made again
    uint32_t NeedsRebuild;    // ControlOwnerDied / ControlFresh: the next taker reads the files
    uint64_t Changes;         // bumped by every committed change
    uint64_t SnapshotGeneration;  // of registers.bin; the journal continues that snapshot
    uint32_t JournalRecords;  // committed records; the commit point of a journal append
    uint32_t Reserved;
    char BootId[40];          // of the system boot that made Mutex: no holder survives a reboot
    pthread_mutex_t Mutex;
    alignas(64) JournalRecord Journal[JournalCapacity];
};
static_assert(sizeof(JournalRecord) == 8);
static_assert(offsetof(ControlBlock, Changes) == 16 && offsetof(ControlBlock, JournalRecords) == 32 &&
              offsetof(ControlBlock, BootId) == 40);

// What this process keeps of an adapter's shared NVM and firmware: the lock of its own
// control file (every command of any of its functions runs its firmware part under it),
// and the firmware's memory, good while no other process or session ran the firmware
// since this one's last visit (the control block's change counter tells).
struct SimUvoAdapterState {
    std::filesystem::path Directory;
    ControlBlock* Control = nullptr;  // mapped shared; only its mutex and change counter are used
    uint64_t SeenChanges = 0;
    uint64_t Epoch = 0;                    // see SimUvoDevice::Epoch
    std::shared_ptr<void> FirmwareMemory;  // the firmware's, for this epoch

    void NewEpoch()
    {
        static uint64_t epochs = 0;  // unique in the process, so no other adapter state reuses one
        Epoch = ++epochs;
        FirmwareMemory.reset();
    }

    ~SimUvoAdapterState()
    {
        if (Control != nullptr) {
            ::munmap(Control, sizeof(ControlBlock));
        }
    }
};

// The device's state on disk is the snapshot (registers and mailbox machine) and the
// journal in the control file; this process's copy is current while its Seen* values
// match the control block's.
struct SimUvoDeviceState {
    std::filesystem::path Directory;
    std::map<uint32_t, uint32_t>* Registers = nullptr;  // the session's register file of the function
    ControlBlock* Control = nullptr;                    // mapped shared
    const SimSession* Session = nullptr;
    uint16_t Segment = 0;
    uint8_t Bus = 0, Device = 0, Function = 0;
    bool Loaded = false;  // the copy holds the snapshot of Generation and JournalConsumed records
    bool Opened = false;  // the opening faults were applied
    uint64_t Generation = 0;
    uint64_t SeenChanges = 0;
    uint32_t JournalConsumed = 0;
    MailboxMachine Mailbox;
    std::shared_ptr<SimUvoAdapterState> Adapter;  // the NVM and firmware this function shares

    ~SimUvoDeviceState()
    {
        if (Control != nullptr) {
            ::munmap(Control, sizeof(ControlBlock));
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

// Counter names of the paths every access takes, made once rather than per access.
const std::string RegisterReadCounter = "uvo.registers.read";
const std::string RegisterWriteCounter = "uvo.registers.write";
const std::string DriverReadCounter = "registers.read";
const std::string DriverWriteCounter = "registers.write";

// ---- the snapshot: header, mailbox machine, then (offset, value) pairs ----------------

std::string Serialise(const SimUvoDeviceState& State, uint64_t Generation)
{
    std::string bytes;
    bytes.reserve(StateHeaderSizeFor(State.Registers->size()));
    auto put32 = [&](uint32_t Value) {
        uint8_t field[4];
        Put32(field, Value);
        bytes.append(reinterpret_cast<const char*>(field), 4);
    };
    put32(StateMagic);
    put32(StateVersion);
    put32(static_cast<uint32_t>(Generation));
    put32(static_cast<uint32_t>(Generation >> 32));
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
    if (Bytes.size() != StateHeaderSizeFor(count)) {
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

// The next generation's snapshot of everything, which also empties the journal. The
// rename commits it; a crash before the control block follows is settled by the rebuild.
bool Save(SimUvoDeviceState& State, std::string* Error)
{
    ControlBlock& control = *State.Control;
    const uint64_t generation = control.SnapshotGeneration + 1;
    if (!WriteFileAtomically(State.Directory / UvoStateFileName, Serialise(State, generation), Error)) {
        return false;
    }
    control.SnapshotGeneration = generation;
    std::atomic_ref<uint32_t>(control.JournalRecords).store(0, std::memory_order_release);
    control.Changes++;
    State.Generation = generation;
    State.JournalConsumed = 0;
    State.SeenChanges = control.Changes;
    State.Loaded = true;
    return true;
}

// Plain register writes of one visit: the records first, then the count that commits
// them all at once. A journal without room for them makes a snapshot instead.
bool AppendJournal(SimUvoDeviceState& State, const std::vector<std::pair<uint32_t, uint32_t>>& Changes,
                   std::string* Error)
{
    ControlBlock& control = *State.Control;
    const uint32_t used = control.JournalRecords;
    if (Changes.size() > JournalCapacity - used) {
        return Save(State, Error);
    }
    for (size_t index = 0; index < Changes.size(); index++) {
        control.Journal[used + index] = JournalRecord{Changes[index].first, Changes[index].second};
    }
    const uint32_t committed = used + static_cast<uint32_t>(Changes.size());
    std::atomic_ref<uint32_t>(control.JournalRecords).store(committed, std::memory_order_release);
    control.Changes++;
    State.JournalConsumed = committed;
    State.SeenChanges = control.Changes;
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

// ---- the control file and the lock ----------------------------------------------------

// This boot of the system, as the kernel names it (empty when it cannot be read).
const std::string& BootId()
{
    static const std::string id = [] {
        std::ifstream stream("/proc/sys/kernel/random/boot_id");
        std::string text;
        std::getline(stream, text);
        return text.substr(0, sizeof(ControlBlock::BootId) - 1);
    }();
    return id;
}

bool InitialiseMutex(ControlBlock& Control)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);  // a nested visit fails, not hangs
    const int made = pthread_mutex_init(&Control.Mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    return made == 0;
}

// Maps the control file, making it first when it is missing or of another layout. The
// making runs under an flock of the file, so that two processes opening a new device do
// not both initialise its mutex; once made, only the mutex is used. A file from an
// earlier boot keeps its journal but gets a new mutex: whoever held the old one is gone,
// and the kernel never marked it dead.
ControlBlock* MapControl(const std::filesystem::path& Path, std::string* Error)
{
    const int descriptor = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) {
        Fail(Error, "cannot open " + Path.string() + ": " + std::strerror(errno));
        return nullptr;
    }
    int locked = 0;
    do {
        locked = ::flock(descriptor, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    struct stat status {};
    void* mapping = MAP_FAILED;
    if (locked == 0 && ::fstat(descriptor, &status) == 0 &&
        (status.st_size == sizeof(ControlBlock) || ::ftruncate(descriptor, sizeof(ControlBlock)) == 0)) {
        mapping = ::mmap(nullptr, sizeof(ControlBlock), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    }
    const std::string reason = std::strerror(errno);
    ControlBlock* control = mapping != MAP_FAILED ? static_cast<ControlBlock*>(mapping) : nullptr;
    const bool layout = control != nullptr && status.st_size == sizeof(ControlBlock) &&
                        control->Magic == ControlMagic && control->Version == ControlVersion &&
                        control->Size == sizeof(ControlBlock);
    if (control != nullptr && (!layout || BootId() != std::string_view(control->BootId))) {
        if (!layout) {
            std::memset(static_cast<void*>(control), 0, offsetof(ControlBlock, Journal));
        }
        if (!InitialiseMutex(*control)) {
            ::munmap(control, sizeof(ControlBlock));
            control = nullptr;
        } else {
            control->Version = ControlVersion;
            control->Size = sizeof(ControlBlock);
            control->NeedsRebuild = ControlFresh;
            std::memset(control->BootId, 0, sizeof(control->BootId));
            std::memcpy(control->BootId, BootId().data(), BootId().size());
            std::atomic_ref<uint32_t>(control->Magic).store(ControlMagic, std::memory_order_release);
        }
    }
    // The mapping keeps the open file, so the flock is let go explicitly.
    ::flock(descriptor, LOCK_UN);
    ::close(descriptor);
    if (control == nullptr) {
        Fail(Error, "cannot map " + Path.string() + ": " + reason);
    }
    return control;
}

// Holds the device's mutex. A dead owner's lock is taken over and the device marked for
// a rebuild from its files before anything else looks at it.
class DeviceLock {
public:
    explicit DeviceLock(ControlBlock& Control) : Mutex(Control.Mutex)
    {
        struct timespec deadline {};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += LockPatienceSeconds;
        const int result = pthread_mutex_timedlock(&Mutex, &deadline);
        TimedOut = result == ETIMEDOUT;
        if (result == EOWNERDEAD) {
            Control.NeedsRebuild = ControlOwnerDied;
            pthread_mutex_consistent(&Mutex);
        }
        Held = result == 0 || result == EOWNERDEAD;
    }
    ~DeviceLock()
    {
        if (Held) {
            pthread_mutex_unlock(&Mutex);
        }
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    bool Held = false;
    bool TimedOut = false;

private:
    pthread_mutex_t& Mutex;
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
        SimUvoDevice device{Session, Function, State.Adapter->Directory, Registers(), HostNow(Session)};
        device.Epoch = State.Adapter->Epoch;
        device.FirmwareMemory = &State.Adapter->FirmwareMemory;
        return device;
    }
};

// Runs Do with the adapter's firmware and NVM to itself (the function's lock is held
// already, and is always taken first). False when the lock could not be had.
template <typename Work>
bool WithAdapter(Visit& V, Work&& Do)
{
    SimUvoAdapterState& adapter = *V.State.Adapter;
    ControlBlock& control = *adapter.Control;
    DeviceLock lock(control);
    if (!lock.Held) {
        V.Session.Count(lock.TimedOut ? "uvo.lock_timeouts" : "uvo.adapter_lock_refused");
        return false;
    }
    if (control.NeedsRebuild != ControlConsistent) {
        // A holder died mid-command, or the mutex is new: the files are whole (the firmware
        // saves by slots), but what any process keeps of them may not be.
        control.Changes++;
        control.NeedsRebuild = ControlConsistent;
    }
    if (control.Changes != adapter.SeenChanges || adapter.Epoch == 0) {
        adapter.NewEpoch();
    }
    Do();
    control.Changes++;
    adapter.SeenChanges = control.Changes;
    return true;
}

bool SameLocation(const SimUvoDeviceState& State, const SimFunction& Function)
{
    return State.Segment == Function.Segment && State.Bus == Function.Bus && State.Device == Function.Device &&
           State.Function == Function.Function;
}

// The device as this session knows it, mapped on first use. The last one used is kept
// aside, so that the run of accesses to one device does not look it up by name each time.
SimUvoDeviceState* Attach(SimSession& Session, const SimFunction& Function, std::string* Error)
{
    static std::weak_ptr<SimUvoDeviceState> last;
    if (std::shared_ptr<SimUvoDeviceState> recent = last.lock();
        recent != nullptr && recent->Session == &Session && SameLocation(*recent, Function)) {
        return recent.get();
    }
    std::shared_ptr<SimUvoDeviceState>& slot = Session.Kernel.UvoDevices[Function.Address()];
    if (slot == nullptr) {
        auto state = std::make_shared<SimUvoDeviceState>();
        state->Directory = UvoDeviceDirectory(Session.Directory, Function);
        std::error_code code;
        std::filesystem::create_directories(state->Directory, code);
        state->Control = MapControl(state->Directory / UvoControlFileName, Error);
        if (state->Control == nullptr) {
            Session.Kernel.UvoDevices.erase(Function.Address());
            return nullptr;
        }
        state->Registers = &Session.Kernel.Registers[Function.Address()];
        state->Session = &Session;
        state->Segment = Function.Segment;
        state->Bus = Function.Bus;
        state->Device = Function.Device;
        state->Function = Function.Function;
        for (const auto& [address, other] : Session.Kernel.UvoDevices) {
            if (other != nullptr && other->Adapter != nullptr && other->Segment == Function.Segment &&
                other->Bus == Function.Bus && other->Device == Function.Device) {
                state->Adapter = other->Adapter;
                break;
            }
        }
        if (state->Adapter == nullptr) {
            auto adapter = std::make_shared<SimUvoAdapterState>();
            adapter->Directory = UvoAdapterDirectory(Session.Directory, Function);
            std::filesystem::create_directories(adapter->Directory, code);
            adapter->Control = MapControl(adapter->Directory / UvoControlFileName, Error);
            if (adapter->Control == nullptr) {
                Session.Kernel.UvoDevices.erase(Function.Address());
                return nullptr;
            }
            state->Adapter = std::move(adapter);
        }
        slot = std::move(state);
    }
    last = slot;
    return slot.get();
}

// Reads the snapshot into this process's copy; Exists tells whether there is one.
bool LoadSnapshot(Visit& V, bool* Exists, std::string* Error)
{
    SimUvoDeviceState& state = V.State;
    const std::filesystem::path path = state.Directory / UvoStateFileName;
    state.Loaded = false;
    std::ifstream stream(path, std::ios::binary);
    *Exists = stream.is_open();
    if (!*Exists) {
        return errno == ENOENT || Fail(Error, "cannot read " + path.string() + ": " + std::strerror(errno));
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    if (!Parse(bytes, &state)) {
        V.Session.Count("uvo.state_broken");
        return Fail(Error, path.string() + " does not hold a device state");
    }
    state.JournalConsumed = 0;
    V.Session.Count("uvo.state.loads");
    return true;
}

// A host directory from before the control file keeps the writes after its last
// snapshot in journal.<generation>: they are taken into a new snapshot once.
bool AdoptOldJournal(Visit& V, std::string* Error)
{
    const std::filesystem::path path = V.State.Directory / ("journal." + std::to_string(V.State.Generation));
    std::ifstream stream(path, std::ios::binary);
    if (!stream.is_open()) {
        return true;
    }
    const std::vector<uint8_t> records{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    for (size_t at = 0; at + 8 <= records.size() && Get32(records.data() + at) != JournalMoved; at += 8) {
        (*V.State.Registers)[Get32(records.data() + at)] = Get32(records.data() + at + 4);
    }
    LoadMachine(V.State);
    if (!Save(V.State, Error)) {
        return false;
    }
    ::unlink(path.c_str());
    return true;
}

// A device seen for the first time: reset values, under whatever a test put in before
// first use, and the firmware's files.
bool CreateDevice(Visit& V, std::string* Error)
{
    std::map<uint32_t, uint32_t> registers = UvoResetRegisters(V.Function);
    for (const auto& [offset, value] : V.Registers()) {
        registers[offset] = value;
    }
    V.Registers() = std::move(registers);
    V.State.Mailbox = {};
    SimUvoDevice device = V.Device();
    bool created = false;
    const bool locked = WithAdapter(V, [&] {
        device.Epoch = V.State.Adapter->Epoch;
        created = Firmware().Create(device, Error);
    });
    if (!locked) {
        return Fail(Error, "cannot lock " + (V.State.Adapter->Directory / UvoControlFileName).string());
    }
    if (!created) {
        return false;
    }
    V.Session.Count("uvo.devices.created");
    return Save(V.State, Error);
}

// Brings this process's copy up to date under the lock. Nothing to do when the change
// counter has not moved; else the committed journal records it has not applied, or the
// snapshot and all of them when another snapshot came, or when the device is rebuilt.
bool Synchronise(Visit& V, std::string* Error)
{
    SimUvoDeviceState& state = V.State;
    ControlBlock& control = *state.Control;
    const uint32_t rebuild = control.NeedsRebuild;
    if (rebuild == ControlConsistent && state.Loaded && state.SeenChanges == control.Changes) {
        return true;
    }
    if (rebuild != ControlConsistent || !state.Loaded || state.Generation != control.SnapshotGeneration) {
        bool exists = false;
        if (!LoadSnapshot(V, &exists, Error)) {
            return false;
        }
        if (!exists) {
            if (!CreateDevice(V, Error)) {
                return false;
            }
            control.NeedsRebuild = ControlConsistent;
            return true;
        }
        if (state.Generation != control.SnapshotGeneration) {
            // Only a saver that died between its rename and the control block leaves a
            // newer snapshot: it holds everything, the journal continued the older one.
            control.SnapshotGeneration = state.Generation;
            std::atomic_ref<uint32_t>(control.JournalRecords).store(0, std::memory_order_release);
        }
    }
    const uint32_t committed = std::min(control.JournalRecords, JournalCapacity);
    if (committed > state.JournalConsumed) {
        for (uint32_t index = state.JournalConsumed; index < committed; index++) {
            (*state.Registers)[control.Journal[index].Offset] = control.Journal[index].Value;
        }
        V.Session.Count("uvo.state.replays");
    }
    state.JournalConsumed = committed;
    LoadMachine(state);
    state.Loaded = true;
    if (rebuild != ControlConsistent) {
        if (rebuild == ControlOwnerDied) {
            V.Session.Count("uvo.state.recovered");
        }
        control.Changes++;  // every other process drops what it holds of the dead one's visit
        control.NeedsRebuild = ControlConsistent;
        if (!AdoptOldJournal(V, Error)) {
            return false;
        }
    }
    state.SeenChanges = control.Changes;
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

// Runs Work on the device under its lock and commits what it changed. When the visit
// fails after changing this process's copy, the copy is read again on the next visit.
template <typename Work>
bool Locked(SimSession& Session, const SimFunction& Function, std::string* Error, Work&& Do)
{
    SimUvoDeviceState* state = Attach(Session, Function, Error);
    if (state == nullptr) {
        return false;
    }
    DeviceLock lock(*state->Control);
    if (!lock.Held) {
        if (lock.TimedOut) {
            Session.Count("uvo.lock_timeouts");
        }
        return Fail(Error, "cannot lock " + (state->Directory / UvoControlFileName).string() +
                               (lock.TimedOut ? ": held too long by another process" : ""));
    }
    Visit visit{Session, Function, *state};
    if (!Synchronise(visit, Error)) {
        state->Loaded = false;
        return false;
    }
    ApplyOpeningFaults(visit);
    Do(visit);
    bool committed = true;
    if (visit.Dirty) {
        committed = Save(*state, Error);
    } else if (!visit.Changes.empty()) {
        committed = AppendJournal(*state, visit.Changes, Error);
    }
    if (!committed) {
        state->Loaded = false;
    }
    return committed;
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
        const bool ran = WithAdapter(V, [&] {
            device.Epoch = V.State.Adapter->Epoch;
            Firmware().RunAdminCommand(device, Command, Buffer);
        });
        if (!ran) {
            Put16(Command, RetvalAt, UVO_RETVAL_BUSY);  // the shared firmware did not come free
            Buffer.clear();
        }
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
            if (!buffer.empty() && !data.empty()) {  // a reply without data leaves the buffer as it was
                std::memcpy(data.data(), buffer.data(), std::min(buffer.size(), data.size()));
            }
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
    WithAdapter(V, [&] {
        device.Epoch = V.State.Adapter->Epoch;
        Firmware().Reset(device, Level);
    });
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
    V.Session.Count(RegisterReadCounter);
    if (Offset == UVO_REG_HICR) {
        PollControl(V);
    }
    return V.Get(Offset);
}

void WriteRegister(Visit& V, uint32_t Offset, uint32_t Value)
{
    V.Session.Count(RegisterWriteCounter);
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

std::filesystem::path UvoAdapterDirectory(const std::filesystem::path& HostDirectory, const SimFunction& Function)
{
    char name[32];
    std::snprintf(name, sizeof(name), "%04x-%02x-%02x", Function.Segment, Function.Bus, Function.Device);
    return HostDirectory / UvoDirectoryName / name;
}

const SimFunction& UvoAdapterLead(const SimHost& Host, const SimFunction& Function)
{
    const SimFunction* lead = nullptr;
    for (const SimFunction& other : Host.Functions) {
        if (other.Segment == Function.Segment && other.Bus == Function.Bus && other.Device == Function.Device &&
            IsUvoFunction(other) && (lead == nullptr || other.Function < lead->Function)) {
            lead = &other;
        }
    }
    return lead != nullptr ? *lead : Function;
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
        side.Session.Count(DriverReadCounter);
        side.Failed = !UvoAccessRegister(side.Session, side.Function, false, Offset, &value);
        return value;
    };
    registers.write = [](void* Context, uint32_t Offset, uint32_t Value) {
        Side& side = *static_cast<Side*>(Context);
        side.Session.Count(DriverWriteCounter);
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
    bool locked = true;
    const bool done = Locked(Session, Function, Error, [&](Visit& V) {
        SimUvoDevice device = V.Device();
        locked = WithAdapter(V, [&] {
            V.State.Adapter->NewEpoch();  // the work may go round the firmware to its files
            device.Epoch = V.State.Adapter->Epoch;
            Work(device);
            V.State.Adapter->NewEpoch();
        });
        V.Dirty = true;
        PostEvents(V, nullptr, device.Events);
    });
    return done && (locked || Fail(Error, "cannot lock the adapter of " + Function.Address()));
}

void SetUvoFirmwareForTesting(const SimUvoFirmwareOps* Ops) { TestFirmware = Ops; }

bool UvoDeviceLockIsHeld(const std::filesystem::path& Directory)
{
    ControlBlock* control = MapControl(Directory / UvoControlFileName, nullptr);
    if (control == nullptr) {
        return false;
    }
    int result = pthread_mutex_trylock(&control->Mutex);
    if (result == EOWNERDEAD) {
        control->NeedsRebuild = ControlOwnerDied;
        pthread_mutex_consistent(&control->Mutex);
        result = 0;
    }
    if (result == 0) {
        pthread_mutex_unlock(&control->Mutex);
    }
    ::munmap(control, sizeof(ControlBlock));
    return result != 0;  // busy, or held by this very thread
}

}  // namespace sim
