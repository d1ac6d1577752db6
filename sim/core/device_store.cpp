// The shared device state of every family: control files and their locks, the journal,
// snapshots, recovery after a dead lock holder, and the function and adapter stores.
#include "sim/core/device_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "sim/core/le_fields.h"
#include "sim/core/state_file.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr uint32_t ControlMagic = 0x4C435655;  // "UVCL"
constexpr uint32_t ControlVersion = 4;  // 4: the journal after the header's 64 KiB
// A lock not given back in this long is taken as lost (a control file copied while
// locked, say): the access fails rather than waiting for ever.
constexpr int LockPatienceSeconds = 30;

// The snapshot: magic, version, generation (two words), register count, then (offset,
// value) pairs. A function's registers lie in its 8 MiB BAR 0 and a few above it, so the
// count is bounded well below what a file of that size could claim.
constexpr uint32_t SnapshotMagic = 0x53564544;  // "DEVS"
constexpr uint32_t SnapshotVersion = 1;
constexpr size_t SnapshotHeaderSize = 5 * 4;
constexpr uint32_t SnapshotMaxRegisters = 1u << 22;
constexpr uint64_t SnapshotSizeFor(uint64_t Registers) { return SnapshotHeaderSize + Registers * 8; }

bool Fail(std::string* Error, const std::string& Text)
{
    if (Error != nullptr) {
        *Error = Text;
    }
    return false;
}

// Stores a little-endian word at At and steps past it.
void Put32(char*& At, uint32_t Value)
{
    for (int i = 0; i < 4; i++) {
        *At++ = static_cast<char>(Value >> (8 * i));
    }
}

std::string LocationName(const SimFunction& Function, bool WithFunction)
{
    char name[32];
    if (WithFunction) {
        std::snprintf(name, sizeof(name), "%04x-%02x-%02x.%x", Function.Segment, Function.Bus, Function.Device,
                      Function.Function);
    } else {
        std::snprintf(name, sizeof(name), "%04x-%02x-%02x", Function.Segment, Function.Bus, Function.Device);
    }
    return name;
}

// This boot of the system, as the kernel names it (empty when it cannot be read).
const std::string& BootId()
{
    static const std::string id = [] {
        char text[sizeof(SimControlBlock::BootId)] = {};
        const SimFileDescriptor file(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
        const ssize_t count = file.IsOpen() ? ::read(file.Get(), text, sizeof(text) - 1) : 0;
        const std::string_view read(text, count > 0 ? static_cast<size_t>(count) : 0);
        return std::string(read.substr(0, read.find('\n')));
    }();
    return id;
}

bool InitialiseMutex(SimControlBlock& Control)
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

const SimDeviceCounters& CountersOf(const SimDeviceVisit& Visit) { return Visit.State.Family->Counters; }

// ---- the snapshot and the journal ----

std::string Serialise(const SimRegisterValues& Registers, uint64_t Generation)
{
    // Sized once and filled in place: a busy device writes one every few thousand writes.
    std::string bytes(SnapshotSizeFor(Registers.size()), '\0');
    char* at = bytes.data();
    Put32(at, SnapshotMagic);
    Put32(at, SnapshotVersion);
    Put32(at, static_cast<uint32_t>(Generation));
    Put32(at, static_cast<uint32_t>(Generation >> 32));
    Put32(at, static_cast<uint32_t>(Registers.size()));
    for (const auto& [offset, value] : Registers) {
        Put32(at, offset);
        Put32(at, value);
    }
    return bytes;
}

bool Parse(const std::vector<uint8_t>& Bytes, SimFunctionStore& Store)
{
    using le::Get32;
    if (Bytes.size() < SnapshotHeaderSize || Get32(Bytes, 0) != SnapshotMagic || Get32(Bytes, 4) != SnapshotVersion) {
        return false;
    }
    const uint32_t count = Get32(Bytes, 16);
    if (count > SnapshotMaxRegisters || Bytes.size() != SnapshotSizeFor(count)) {
        return false;
    }
    Store.Generation = Get32(Bytes, 8) | uint64_t{Get32(Bytes, 12)} << 32;
    SimRegisterValues& registers = Store.Registers.Loaded();
    registers.clear();
    for (size_t pair = SnapshotHeaderSize; pair < Bytes.size(); pair += 8) {
        registers.emplace_hint(registers.end(), Get32(Bytes, pair), Get32(Bytes, pair + 4));
    }
    return true;
}

// The next generation's snapshot of everything, which also empties the journal. The
// rename commits it; a crash before the control block follows is settled by the rebuild.
bool Save(SimFunctionStore& Store, std::string* Error)
{
    SimControlBlock& control = *Store.Control;
    const uint64_t generation = control.SnapshotGeneration + 1;
    if (!WriteFileAtomically(Store.Directory / DeviceStateFileName, Serialise(Store.Registers.Values(), generation),
                             Error)) {
        return false;
    }
    control.SnapshotGeneration = generation;
    std::atomic_ref<uint32_t>(control.JournalRecords).store(0, std::memory_order_release);
    std::atomic_ref<uint64_t>(control.Changes).fetch_add(1, std::memory_order_release);
    Store.Generation = generation;
    Store.JournalConsumed = 0;
    Store.SeenChanges = control.Changes;
    Store.Loaded = true;
    return true;
}

// A visit's changes with each register once, at the value it was left at. The records of
// a visit are committed at once, so no reader sees the values between; a visit that sends
// a ring of frames changes the same counters and ring registers once per frame, which
// would otherwise fill the journal in a few visits and make a snapshot of every few rings.
// Short lists (an access or two) go as they are.
const std::vector<SimRegisterFile::Change>& LastValues(const std::vector<SimRegisterFile::Change>& Changes)
{
    constexpr size_t AsTheyAre = 16;
    if (Changes.size() <= AsTheyAre) {
        return Changes;
    }
    thread_local std::vector<SimRegisterFile::Change> last;
    last.assign(Changes.begin(), Changes.end());
    std::stable_sort(last.begin(), last.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    // The last of each run of one offset is its final value.
    size_t kept = 0;
    for (size_t index = 0; index < last.size(); index++) {
        if (index + 1 == last.size() || last[index + 1].first != last[index].first) {
            last[kept++] = last[index];
        }
    }
    last.resize(kept);
    return last;
}

// Plain register writes of one visit: the records first, then the count that commits
// them all at once. A journal without room for them makes a snapshot instead.
bool AppendJournal(SimFunctionStore& Store, std::string* Error)
{
    SimControlBlock& control = *Store.Control;
    const std::vector<SimRegisterFile::Change>& changes = LastValues(Store.Registers.Changes());
    const uint32_t used = control.JournalRecords;
    const uint32_t limit = static_cast<uint32_t>(
        std::clamp<size_t>(Store.Registers.Values().size(), DeviceJournalShortest, DeviceJournalCapacity));
    if (used > limit || changes.size() > limit - used) {
        return Save(Store, Error);  // full, or a count no journal could hold: a snapshot starts it again
    }
    for (size_t index = 0; index < changes.size(); index++) {
        control.Journal[used + index] = SimJournalRecord{changes[index].first, changes[index].second};
    }
    const uint32_t committed = used + static_cast<uint32_t>(changes.size());
    std::atomic_ref<uint32_t>(control.JournalRecords).store(committed, std::memory_order_release);
    std::atomic_ref<uint64_t>(control.Changes).fetch_add(1, std::memory_order_release);
    Store.JournalConsumed = committed;
    Store.SeenChanges = control.Changes;
    return true;
}

// Reads the snapshot into this process's copy; Exists tells whether there is one.
bool LoadSnapshot(SimDeviceVisit& Visit, bool* Exists, std::string* Error)
{
    SimFunctionStore& store = Visit.State;
    const std::filesystem::path path = store.Directory / DeviceStateFileName;
    store.Loaded = false;
    std::vector<uint8_t> bytes;
    bool missing = false;
    std::string reason;
    const bool read = SimReadStateFile(path, SnapshotSizeFor(SnapshotMaxRegisters), &bytes, &missing, &reason);
    *Exists = !missing;
    if (missing) {
        return true;
    }
    if (!read || !Parse(bytes, store)) {
        Visit.Session.Count(CountersOf(Visit).Broken);
        return Fail(Error, read ? path.string() + " does not hold a device state" : reason);
    }
    store.JournalConsumed = 0;
    Visit.Session.Count(CountersOf(Visit).Loads);
    return true;
}

// A device seen for the first time: reset values, under whatever a test put in before
// first use, and the family's firmware files.
bool CreateDevice(SimDeviceVisit& Visit, std::string* Error)
{
    const SimDeviceFamily& family = *Visit.State.Family;
    SimRegisterValues registers = family.ResetRegisters(Visit.Function);
    for (const auto& [offset, value] : Visit.Registers().Values()) {
        registers[offset] = value;
    }
    Visit.Registers().Replace(std::move(registers));
    bool created = false;
    const bool locked = WithAdapterLocked(Visit, [&] { created = family.Create(Visit, Error); });
    if (!locked) {
        return Fail(Error, "cannot lock " + (Visit.State.Adapter->Directory / DeviceControlFileName).string());
    }
    if (!created) {
        return false;
    }
    Visit.Session.Count(family.Counters.Created);
    Visit.Registers().Committed();
    return Save(Visit.State, Error);
}

// Brings this process's copy up to date under the lock. Nothing to do when the change
// counter has not moved; else the committed journal records it has not applied, or the
// snapshot and all of them when another snapshot came, or when the device is rebuilt.
bool Synchronise(SimDeviceVisit& Visit, std::string* Error)
{
    SimFunctionStore& store = Visit.State;
    SimControlBlock& control = *store.Control;
    const uint32_t rebuild = control.NeedsRebuild;
    if (rebuild == DeviceControlConsistent && store.Loaded && store.SeenChanges == control.Changes) {
        return true;
    }
    if (rebuild != DeviceControlConsistent || !store.Loaded || store.Generation != control.SnapshotGeneration) {
        bool exists = false;
        if (!LoadSnapshot(Visit, &exists, Error)) {
            return false;
        }
        if (!exists) {
            if (!CreateDevice(Visit, Error)) {
                return false;
            }
            std::atomic_ref<uint32_t>(control.NeedsRebuild).store(DeviceControlConsistent, std::memory_order_release);
            if (store.Family->Reloaded != nullptr) {
                store.Family->Reloaded(Visit);
            }
            return true;
        }
        if (store.Generation != control.SnapshotGeneration) {
            // Only a saver that died between its rename and the control block leaves a
            // newer snapshot: it holds everything, the journal continued the older one.
            control.SnapshotGeneration = store.Generation;
            std::atomic_ref<uint32_t>(control.JournalRecords).store(0, std::memory_order_release);
        }
    }
    const uint32_t committed = std::min(control.JournalRecords, DeviceJournalCapacity);
    if (committed > store.JournalConsumed) {
        SimRegisterValues& registers = store.Registers.Loaded();
        for (uint32_t index = store.JournalConsumed; index < committed; index++) {
            registers[control.Journal[index].Offset] = control.Journal[index].Value;
        }
        Visit.Session.Count(CountersOf(Visit).Replays);
    }
    store.JournalConsumed = committed;
    store.Loaded = true;
    if (store.Family->Reloaded != nullptr) {
        store.Family->Reloaded(Visit);
    }
    if (rebuild != DeviceControlConsistent) {
        if (rebuild == DeviceControlOwnerDied) {
            Visit.Session.Count(CountersOf(Visit).Recovered);
        }
        // Every other process drops what it holds of the dead one's visit.
        std::atomic_ref<uint64_t>(control.Changes).fetch_add(1, std::memory_order_release);
        std::atomic_ref<uint32_t>(control.NeedsRebuild).store(DeviceControlConsistent, std::memory_order_release);
    }
    store.SeenChanges = control.Changes;
    return true;
}

}  // namespace

uint64_t HostClockNanoseconds(const SimSession& Session)
{
    if (Session.Host.VirtualClock) {
        return Session.Host.VirtualNanoseconds;
    }
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t HostWallClockNanoseconds(SimSession& Session)
{
    constexpr uint64_t Second = 1000000000ull;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t real = static_cast<uint64_t>(now.tv_sec) * Second + static_cast<uint64_t>(now.tv_nsec);
    if (!Session.Host.VirtualClock) {
        return real;
    }
    const uint64_t virtualNow = Session.Host.VirtualNanoseconds;
    if (Session.WallClockAnchor == 0) {
        Session.WallClockAnchor = real / Second * Second + virtualNow % Second;
        Session.VirtualClockAnchor = virtualNow;
    }
    return Session.WallClockAnchor + (virtualNow - Session.VirtualClockAnchor);
}

std::filesystem::path DeviceFunctionDirectory(const std::filesystem::path& HostDirectory, std::string_view Family,
                                              const SimFunction& Function)
{
    return HostDirectory / Family / LocationName(Function, true);
}

std::filesystem::path DeviceAdapterDirectory(const std::filesystem::path& HostDirectory, std::string_view Family,
                                             const SimFunction& Function)
{
    return HostDirectory / Family / LocationName(Function, false);
}

// ---- control files and locks ----

SimControlFile::~SimControlFile()
{
    if (Block_ != nullptr) {
        ::munmap(Block_, sizeof(SimControlBlock));
    }
}

// The making runs under an flock of the file, so that two processes opening a new device
// do not both initialise its mutex; once made, only the mutex is used. A file from an
// earlier boot keeps its journal but gets a new mutex: whoever held the old one is gone,
// and the kernel never marked it dead.
bool SimControlFile::Open(const std::filesystem::path& Path, std::string* Error)
{
    uint64_t size = 0;
    const SimFileDescriptor file = SimOpenStateFile(Path, O_RDWR | O_CREAT, &size, Error);
    if (!file.IsOpen()) {
        return false;
    }
    int locked = 0;
    do {
        locked = ::flock(file.Get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    void* mapping = MAP_FAILED;
    if (locked == 0 && (size == sizeof(SimControlBlock) || ::ftruncate(file.Get(), sizeof(SimControlBlock)) == 0)) {
        mapping = ::mmap(nullptr, sizeof(SimControlBlock), PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
    }
    const std::string reason = std::strerror(errno);
    if (mapping != MAP_FAILED) {
        ::madvise(mapping, sizeof(SimControlBlock), MADV_RANDOM);  // no readahead into the journal
    }
    SimControlBlock* control = mapping != MAP_FAILED ? static_cast<SimControlBlock*>(mapping) : nullptr;
    const bool layout = control != nullptr && size == sizeof(SimControlBlock) && control->Magic == ControlMagic &&
                        control->Version == ControlVersion && control->Size == sizeof(SimControlBlock);
    const std::string_view boot =
        control != nullptr ? std::string_view(control->BootId, strnlen(control->BootId, sizeof(control->BootId))) : "";
    if (control != nullptr && (!layout || BootId() != boot)) {
        if (!layout) {
            std::memset(static_cast<void*>(control), 0, offsetof(SimControlBlock, Padding));
        }
        if (!InitialiseMutex(*control)) {
            ::munmap(control, sizeof(SimControlBlock));
            control = nullptr;
        } else {
            control->Version = ControlVersion;
            control->Size = sizeof(SimControlBlock);
            std::atomic_ref<uint32_t>(control->NeedsRebuild).store(DeviceControlFresh, std::memory_order_release);
            std::memset(control->BootId, 0, sizeof(control->BootId));
            std::memcpy(control->BootId, BootId().data(), BootId().size());
            std::atomic_ref<uint32_t>(control->Magic).store(ControlMagic, std::memory_order_release);
        }
    }
    // The mapping keeps the open file, so the flock is let go explicitly.
    ::flock(file.Get(), LOCK_UN);
    if (control == nullptr) {
        return Fail(Error, "cannot map " + Path.string() + ": " + reason);
    }
    Block_ = control;
    return true;
}

void SimDeviceLock::NotFree(SimControlBlock& Control, int Result)
{
    // Only a contended lock needs the deadline.
    if (Result == EBUSY) {
        struct timespec deadline {};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += LockPatienceSeconds;
        Result = pthread_mutex_timedlock(&Mutex_, &deadline);
    }
    TimedOut = Result == ETIMEDOUT;
    if (Result == EOWNERDEAD) {
        std::atomic_ref<uint32_t>(Control.NeedsRebuild).store(DeviceControlOwnerDied, std::memory_order_release);
        pthread_mutex_consistent(&Mutex_);
    }
    Held = Result == 0 || Result == EOWNERDEAD;
}

bool DeviceLockIsHeld(const std::filesystem::path& Directory)
{
    SimControlFile control;
    if (!control.Open(Directory / DeviceControlFileName, nullptr)) {
        return false;
    }
    int result = pthread_mutex_trylock(&control->Mutex);
    if (result == EOWNERDEAD) {
        std::atomic_ref<uint32_t>(control->NeedsRebuild).store(DeviceControlOwnerDied, std::memory_order_release);
        pthread_mutex_consistent(&control->Mutex);
        result = 0;
    }
    if (result == 0) {
        pthread_mutex_unlock(&control->Mutex);
    }
    return result != 0;  // busy, or held by this very thread
}

// ---- stores ----

SimDeviceCounters::SimDeviceCounters(std::string_view Family)
    : Loads(std::string(Family) + ".state.loads"), Replays(std::string(Family) + ".state.replays"),
      Recovered(std::string(Family) + ".state.recovered"), Broken(std::string(Family) + ".state_broken"),
      LockTimeouts(std::string(Family) + ".lock_timeouts"),
      AdapterLockRefused(std::string(Family) + ".adapter_lock_refused"),
      Created(std::string(Family) + ".devices.created"), Failures(std::string(Family) + ".device_failures")
{
}

void SimAdapterStore::NewEpoch()
{
    static uint64_t epochs = 0;  // unique in the process, so no other adapter store reuses one
    Epoch = ++epochs;
    FirmwareMemory.reset();
}

const SimFunction& AdapterLead(const SimHost& Host, const SimFunction& Function,
                               bool (*Belongs)(const SimFunction&))
{
    const SimFunction* lead = nullptr;
    for (const SimFunction& other : Host.Functions) {
        if (other.Segment == Function.Segment && other.Bus == Function.Bus && other.Device == Function.Device &&
            Belongs(other) && (lead == nullptr || other.Function < lead->Function)) {
            lead = &other;
        }
    }
    return lead != nullptr ? *lead : Function;
}

bool OpenFunctionStore(SimFunctionStore& Store, const SimDeviceFamily& Family, SimSession& Session,
                       const SimFunction& Function, std::shared_ptr<SimAdapterStore> Sibling, std::string* Error)
{
    Store.Family = &Family;
    Store.Session = &Session;
    Store.Segment = Function.Segment;
    Store.Bus = Function.Bus;
    Store.Device = Function.Device;
    Store.Function = Function.Function;
    Store.Directory = DeviceFunctionDirectory(Session.Directory, Family.Name, Function);
    Store.Registers.UseStorage(Session.Kernel.Registers[Function.Address()]);
    std::error_code code;
    std::filesystem::create_directories(Store.Directory, code);
    if (!Store.Control.Open(Store.Directory / DeviceControlFileName, Error)) {
        return false;
    }
    if (Sibling == nullptr) {
        Sibling = std::make_shared<SimAdapterStore>();
        Sibling->Directory = DeviceAdapterDirectory(Session.Directory, Family.Name, Function);
        std::filesystem::create_directories(Sibling->Directory, code);
        if (!Sibling->Control.Open(Sibling->Directory / DeviceControlFileName, Error)) {
            return false;
        }
    }
    Store.Adapter = std::move(Sibling);
    return true;
}

bool SynchroniseDeviceVisit(SimDeviceVisit& Visit, const SimDeviceLock& Lock, std::string* Error)
{
    SimFunctionStore& store = Visit.State;
    if (!Lock.Held) {
        if (Lock.TimedOut) {
            Visit.Session.Count(CountersOf(Visit).LockTimeouts);
        }
        return Fail(Error, "cannot lock " + (store.Directory / DeviceControlFileName).string() +
                               (Lock.TimedOut ? ": held too long by another process" : ""));
    }
    store.Registers.Committed();
    if (!Synchronise(Visit, Error)) {
        store.Registers.Committed();
        store.Loaded = false;
        return false;
    }
    if (!store.Opened) {
        store.Opened = true;
        if (store.Family->Opened != nullptr) {
            store.Family->Opened(Visit);
        }
    }
    return true;
}

bool SaveDeviceVisit(SimDeviceVisit& Visit, std::string* Error)
{
    SimFunctionStore& store = Visit.State;
    bool committed = true;
    if (Visit.Dirty || store.Registers.Replaced()) {
        committed = Save(store, Error);
    } else if (!store.Registers.Changes().empty()) {
        committed = AppendJournal(store, Error);
    }
    store.Registers.Committed();
    if (!committed) {
        store.Loaded = false;
    }
    return committed;
}

bool EnterAdapter(SimDeviceVisit& Visit, const SimDeviceLock& Lock)
{
    SimAdapterStore& adapter = *Visit.State.Adapter;
    if (!Lock.Held) {
        Visit.Session.Count(Lock.TimedOut ? CountersOf(Visit).LockTimeouts : CountersOf(Visit).AdapterLockRefused);
        return false;
    }
    SimControlBlock& control = *adapter.Control;
    if (control.NeedsRebuild != DeviceControlConsistent) {
        // A holder died mid-command, or the mutex is new: the files are whole (the firmware
        // saves by slots), but what any process keeps of them may not be.
        std::atomic_ref<uint64_t>(control.Changes).fetch_add(1, std::memory_order_release);
        std::atomic_ref<uint32_t>(control.NeedsRebuild).store(DeviceControlConsistent, std::memory_order_release);
    }
    if (control.Changes != adapter.SeenChanges || adapter.Epoch == 0) {
        adapter.NewEpoch();
    }
    return true;
}

void LeaveAdapter(SimAdapterStore& Adapter)
{
    Adapter.SeenChanges = std::atomic_ref<uint64_t>(Adapter.Control->Changes).fetch_add(1, std::memory_order_release) + 1;
}

}  // namespace sim
