// The state a simulated device shares with every process that opens the host, as one
// card is shared by the processes of a real host: written once here for every family's device.
//
// <host>/<family>/<segment-bus-device.function>/ holds one function's device: a control
// file and a register snapshot (registers.bin). <host>/<family>/<segment-bus-device>/
// holds what the adapter's functions share (its NVM and firmware files, which the family
// keeps there), with a control file of its own whose lock a function takes, always after
// its own, for the firmware part of a command, a reset or a creation.
//
// Why an access costs no system call: each control file is mapped shared by every process.
// It carries a process-shared robust mutex (the device's lock: one access, or one whole
// command, runs under it), a change counter, and the journal of plain register writes
// since the last snapshot (registers.bin, replaced whole through a rename). A process
// keeps its own copy of the register file and reads the files again only when the counter
// moved since its last visit: an access that finds nothing new takes the mutex, looks at
// the counter and the copy, and lets go, all in user space. A write appends its records
// to the mapped journal and publishes them by one store of the record count (the commit
// point); a visit that replaced registers, or that the family marks dirty, and a full
// journal make a new snapshot, whose rename is their commit point. A process that dies
// holding the lock leaves the mutex to its next taker as "owner dead": that one throws its
// copy away, rebuilds from the snapshot and the committed records only (a half-appended
// visit is never counted, a snapshot renamed before its journal was reset is taken as the
// newer state), and marks the mutex consistent again. The control file names the system
// boot that made its mutex: after a reboot the mutex is made again, since a holder from
// before cannot give it back, and a lock held far longer than any command fails the access
// instead of waiting for ever.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "sim/core/register_file.h"
#include "sim/sim_host.h"
#include "sim/sim_session.h"

namespace sim {

constexpr const char* DeviceControlFileName = "control";
constexpr const char* DeviceStateFileName = "registers.bin";

// The host clock devices run on: the host's virtual clock when it has one, else the
// monotonic clock (shared by every process, as the virtual one is through host.json).
uint64_t HostClockNanoseconds(const SimSession& Session);
// The host's wall clock: on a virtual clock it starts, the first time it is read in a
// session, at the real time to the second and runs with the virtual clock, so that its
// seconds turn at whole seconds of the virtual clock whatever the real time was; else the
// real time.
uint64_t HostWallClockNanoseconds(SimSession& Session);

// A function's device directory and its adapter's (same segment, bus and device).
std::filesystem::path DeviceFunctionDirectory(const std::filesystem::path& HostDirectory, std::string_view Family,
                                              const SimFunction& Function);
std::filesystem::path DeviceAdapterDirectory(const std::filesystem::path& HostDirectory, std::string_view Family,
                                             const SimFunction& Function);

// ---- the control file, as every process maps it ----

// Records of plain writes between snapshots. A snapshot writes every register, so the
// journal of a store holding many may grow as long as the snapshot it continues (replaying
// it then costs about what loading the snapshot does), up to the capacity; any store may
// keep a couple of full mailbox replies' worth. A process maps only the pages of the file
// it touches (readahead is off for the mapping, and the kernel maps a faulting page's
// cached neighbours only within 64 KiB): the header has those 64 KiB to itself, and a
// short journal costs a few pages, as a host of many devices keeps two files a function
// mapped.
constexpr uint32_t DeviceJournalShortest = 2032;
constexpr uint32_t DeviceJournalCapacity = 24576;

struct SimJournalRecord {
    uint32_t Offset;
    uint32_t Value;
};

// Why the next taker of the lock must rebuild from the files (NeedsRebuild).
enum : uint32_t { DeviceControlConsistent = 0, DeviceControlOwnerDied = 1, DeviceControlFresh = 2 };

// Fields other than Magic are read and written only under Mutex; Magic is set last, under
// an flock, when the file is made.
struct SimControlBlock {
    uint32_t Magic;
    uint32_t Version;
    uint32_t Size;                // of this record, so that a file of another layout is made again
    uint32_t NeedsRebuild;        // why the next taker of the lock must read the files
    uint64_t Changes;             // bumped by every committed change
    uint64_t SnapshotGeneration;  // of registers.bin; the journal continues that snapshot
    uint32_t JournalRecords;      // committed records; the commit point of a journal append
    uint32_t Reserved;
    char BootId[40];              // of the system boot that made Mutex: no holder survives a reboot
    pthread_mutex_t Mutex;
    uint8_t Padding[65536 - 120];  // never touched: no page but the header's is mapped for it
    SimJournalRecord Journal[DeviceJournalCapacity];
};
static_assert(sizeof(SimJournalRecord) == 8);
static_assert(sizeof(SimControlBlock) == 64 * 4096);
static_assert(offsetof(SimControlBlock, Changes) == 16 && offsetof(SimControlBlock, JournalRecords) == 32 &&
              offsetof(SimControlBlock, BootId) == 40 && offsetof(SimControlBlock, Mutex) == 80 &&
              offsetof(SimControlBlock, Journal) == 65536);

// One control file mapped into this process.
class SimControlFile {
public:
    SimControlFile() = default;
    ~SimControlFile();
    SimControlFile(const SimControlFile&) = delete;
    SimControlFile& operator=(const SimControlFile&) = delete;

    // Maps the file, making it first when it is missing or of another layout.
    bool Open(const std::filesystem::path& Path, std::string* Error);
    SimControlBlock* operator->() const { return Block_; }
    SimControlBlock& operator*() const { return *Block_; }
    explicit operator bool() const { return Block_ != nullptr; }

private:
    SimControlBlock* Block_ = nullptr;
};

// Holds a control block's mutex while it lives. A dead owner's lock is taken over and the
// block marked for a rebuild from its files before anything else looks at it.
// Taken once per access, so the free lock is taken here and only the others out of line.
class SimDeviceLock {
public:
    explicit SimDeviceLock(SimControlBlock& Control) : Mutex_(Control.Mutex)
    {
        const int result = pthread_mutex_trylock(&Mutex_);
        Held = result == 0;
        if (!Held) {
            NotFree(Control, result);
        }
    }
    ~SimDeviceLock()
    {
        if (Held) {
            pthread_mutex_unlock(&Mutex_);
        }
    }
    SimDeviceLock(const SimDeviceLock&) = delete;
    SimDeviceLock& operator=(const SimDeviceLock&) = delete;
    bool Held = false;
    bool TimedOut = false;

private:
    // Waits for a lock another holder has, or takes over a dead owner's.
    void NotFree(SimControlBlock& Control, int Result);

    pthread_mutex_t& Mutex_;
};

// Whether some process or thread holds the lock of the device in Directory right now
// (for tests; a lock its dead owner left is taken over and reported free).
bool DeviceLockIsHeld(const std::filesystem::path& Directory);

// ---- a family, and what a process keeps of its devices ----

struct SimDeviceVisit;

// The counters the machinery keeps for one family, named once ("<family>.state.loads", ...).
struct SimDeviceCounters {
    explicit SimDeviceCounters(std::string_view Family);
    std::string Loads, Replays, Recovered, Broken, LockTimeouts, AdapterLockRefused, Created, Failures;
};

// What a family gives the machinery.
struct SimDeviceFamily {
    const char* Name;  // its directory in the host: <host>/<Name>/
    // The register file a function starts with.
    SimRegisterValues (*ResetRegisters)(const SimFunction& Function);
    // A device seen for the first time, with its adapter's lock held: the firmware's files.
    bool (*Create)(SimDeviceVisit& Visit, std::string* Error);
    // The copy was read again from the files: refresh what the family keeps beside it.
    void (*Reloaded)(SimDeviceVisit& Visit);
    // The first visit of this process to the device.
    void (*Opened)(SimDeviceVisit& Visit);
    SimDeviceCounters Counters;
};

// What this process keeps of an adapter's shared state: the lock of its control file, and
// the firmware's memory, good while no other process ran the firmware since this one's
// last visit (the control block's change counter tells).
struct SimAdapterStore {
    std::filesystem::path Directory;
    SimControlFile Control;  // only its mutex and change counter are used
    uint64_t SeenChanges = 0;
    uint64_t Epoch = 0;                    // 0: keep nothing; unique in the process otherwise
    std::shared_ptr<void> FirmwareMemory;  // the firmware's, for this epoch

    void NewEpoch();
};

// The lowest-numbered function of Function's adapter in Host that Belongs to the family:
// the one whose description speaks for the adapter's NVM and firmware (Function itself
// when Host does not list it).
const SimFunction& AdapterLead(const SimHost& Host, const SimFunction& Function,
                               bool (*Belongs)(const SimFunction&));

// What a firmware keeps in its adapter's memory (SimAdapterStore::FirmwareMemory) for one
// epoch: Value is dropped whenever the epoch moved. Null when nothing may be kept.
template <typename T>
struct SimKeptForEpoch {
    uint64_t Epoch = 0;
    std::unique_ptr<T> Value;
};
template <typename T>
SimKeptForEpoch<T>* KeptForEpoch(uint64_t Epoch, std::shared_ptr<void>* Memory)
{
    if (Epoch == 0 || Memory == nullptr) {
        return nullptr;
    }
    if (*Memory == nullptr) {
        *Memory = std::make_shared<SimKeptForEpoch<T>>();
    }
    auto* kept = static_cast<SimKeptForEpoch<T>*>(Memory->get());
    if (kept->Epoch != Epoch) {
        kept->Value.reset();
        kept->Epoch = Epoch;
    }
    return kept;
}

// What this process keeps of one function's device; a family derives its own record from
// it for what it keeps beside the registers. The copy is current while the Seen values
// match the control block's.
struct SimFunctionStore {
    virtual ~SimFunctionStore() = default;

    const SimDeviceFamily* Family = nullptr;
    std::filesystem::path Directory;
    SimControlFile Control;
    SimRegisterFile Registers;
    const SimSession* Session = nullptr;
    uint16_t Segment = 0;
    uint8_t Bus = 0, Device = 0, Function = 0;
    bool Loaded = false;  // the copy holds the snapshot of Generation and JournalConsumed records
    bool Opened = false;  // the family saw its first visit
    uint64_t Generation = 0;
    uint64_t SeenChanges = 0;
    uint32_t JournalConsumed = 0;
    std::shared_ptr<SimAdapterStore> Adapter;  // what this function shares with its siblings

    bool Is(const SimFunction& Other) const { return SameAdapter(Other) && Function == Other.Function; }
    bool SameAdapter(const SimFunction& Other) const
    {
        return Segment == Other.Segment && Bus == Other.Bus && Device == Other.Device;
    }
    // Nothing changed the device since this process's last visit, and nobody died holding it.
    bool Current() const
    {
        return Loaded && Control->NeedsRebuild == DeviceControlConsistent && SeenChanges == Control->Changes;
    }
    // The same, asked without the lock: a read that changes nothing may be answered from
    // the copy then. A commit still in flight is not seen, and the read comes before it.
    bool CurrentUnlocked() const
    {
        return Opened && Loaded &&
               std::atomic_ref<uint32_t>(Control->NeedsRebuild).load(std::memory_order_acquire) ==
                   DeviceControlConsistent &&
               std::atomic_ref<uint64_t>(Control->Changes).load(std::memory_order_acquire) == SeenChanges;
    }
};

// One locked visit to a function's device.
struct SimDeviceVisit {
    SimSession& Session;
    const SimFunction& Function;
    SimFunctionStore& State;
    bool Dirty = false;  // the family wants a new snapshot

    SimRegisterFile& Registers() { return State.Registers; }
    uint32_t Get(uint32_t Offset) const { return State.Registers.Get(Offset); }
    void Set(uint32_t Offset, uint32_t Value) { State.Registers.Set(Offset, Value); }
};

// Maps a new function store (and its adapter's, unless a sibling's is given).
bool OpenFunctionStore(SimFunctionStore& Store, const SimDeviceFamily& Family, SimSession& Session,
                       const SimFunction& Function, std::shared_ptr<SimAdapterStore> Sibling, std::string* Error);

// The function's store in Devices by its address, made on first use.
template <typename Store>
Store* FindOrOpenDevice(std::map<std::string, std::shared_ptr<Store>>& Devices, const SimDeviceFamily& Family,
                        SimSession& Session, const SimFunction& Function, std::string* Error)
{
    SimFunctionStore*& last = Session.Kernel.LastDevice;
    const std::string address = Function.Address();
    if (auto found = Devices.find(address); found != Devices.end() && found->second != nullptr) {
        last = found->second.get();
        return found->second.get();
    }
    std::shared_ptr<SimAdapterStore> sibling;
    for (const auto& [other, store] : Devices) {
        if (store != nullptr && store->SameAdapter(Function)) {
            sibling = store->Adapter;
            break;
        }
    }
    auto store = std::make_shared<Store>();
    if (!OpenFunctionStore(*store, Family, Session, Function, std::move(sibling), Error)) {
        return nullptr;
    }
    Devices[address] = store;
    last = store.get();
    return store.get();
}

// The function's store in Devices (the session's, of one family), made on first use. The
// last one used is kept aside, so that a run of accesses to one device does not look it up.
template <typename Store>
Store* AttachDevice(std::map<std::string, std::shared_ptr<Store>>& Devices, const SimDeviceFamily& Family,
                    SimSession& Session, const SimFunction& Function, std::string* Error)
{
    SimFunctionStore* last = Session.Kernel.LastDevice;
    if (last != nullptr && last->Family == &Family && last->Is(Function)) {
        return static_cast<Store*>(last);
    }
    return FindOrOpenDevice(Devices, Family, Session, Function, Error);
}

// Drops what this process keeps of the function at Address (its device lost power); the
// last-used mark goes too, as it may point there.
template <typename Store>
void ForgetDevice(std::map<std::string, std::shared_ptr<Store>>& Devices, SimSession& Session,
                  const std::string& Address)
{
    Session.Kernel.LastDevice = nullptr;
    Devices.erase(Address);
}

// Steps of a visit, for the templates below. Most visits find the copy current and change
// nothing or a few registers: that is decided here, the rest out of line.
bool SynchroniseDeviceVisit(SimDeviceVisit& Visit, const SimDeviceLock& Lock, std::string* Error);
bool SaveDeviceVisit(SimDeviceVisit& Visit, std::string* Error);
inline bool BeginDeviceVisit(SimDeviceVisit& Visit, const SimDeviceLock& Lock, std::string* Error)
{
    SimFunctionStore& store = Visit.State;
    if (Lock.Held && store.Opened && store.Current()) {
        store.Registers.Committed();
        return true;
    }
    return SynchroniseDeviceVisit(Visit, Lock, Error);
}
inline bool CommitDeviceVisit(SimDeviceVisit& Visit, std::string* Error)
{
    const SimRegisterFile& registers = Visit.State.Registers;
    return (!Visit.Dirty && !registers.Replaced() && registers.Changes().empty()) || SaveDeviceVisit(Visit, Error);
}
bool EnterAdapter(SimDeviceVisit& Visit, const SimDeviceLock& Lock);
void LeaveAdapter(SimAdapterStore& Adapter);

// Runs Do (taking the visit) on the function's device under its lock, with the copy
// brought up to date first, and commits what it changed. When the visit fails after
// changing this process's copy, the copy is read again on the next visit.
template <typename Work>
bool VisitDevice(SimFunctionStore& Store, SimSession& Session, const SimFunction& Function, std::string* Error,
                 Work&& Do)
{
    SimDeviceLock lock(*Store.Control);
    SimDeviceVisit visit{Session, Function, Store};
    if (!BeginDeviceVisit(visit, lock, Error)) {
        return false;
    }
    Do(visit);
    return CommitDeviceVisit(visit, Error);
}

// Runs Do with the adapter's shared state to itself, inside a visit (the function's lock
// is held already, and is always taken first). False when the lock could not be had.
template <typename Work>
bool WithAdapterLocked(SimDeviceVisit& Visit, Work&& Do)
{
    SimAdapterStore& adapter = *Visit.State.Adapter;
    SimDeviceLock lock(*adapter.Control);
    if (!EnterAdapter(Visit, lock)) {
        return false;
    }
    Do();
    LeaveAdapter(adapter);
    return true;
}

// An access of Length bytes at Bytes to a family's device, run by Do under the device's
// lock. An access that cannot reach the device is counted as the family's failure, and a
// read then gives all ones, as the read of a dead device.
template <typename Store, typename Work>
bool SimAccessDevice(std::map<std::string, std::shared_ptr<Store>>& Devices, const SimDeviceFamily& Family,
                     SimSession& Session, const SimFunction& Function, void* Bytes, size_t Length, bool IsWrite,
                     std::string* Error, Work&& Do)
{
    Store* state = AttachDevice(Devices, Family, Session, Function, Error);
    const bool done = state != nullptr && VisitDevice(*state, Session, Function, Error, Do);
    if (!done) {
        Session.Count(Family.Counters.Failures);
        if (!IsWrite) {
            std::memset(Bytes, 0xFF, Length);
        }
    }
    return done;
}

// An access a family's device refuses (beyond its window, unaligned): counted, and a read
// gives all ones. False, for the caller to return.
inline bool SimRefuseAccess(SimSession& Session, std::string_view Counter, void* Bytes, size_t Length, bool IsWrite)
{
    Session.Count(Counter);
    if (!IsWrite) {
        std::memset(Bytes, 0xFF, Length);
    }
    return false;
}

// One aligned 32-bit register access through the family's read and write handlers.
template <typename Store, typename Read, typename Write>
bool SimAccessDeviceRegister(std::map<std::string, std::shared_ptr<Store>>& Devices, const SimDeviceFamily& Family,
                             SimSession& Session, const SimFunction& Function, bool IsWrite, uint32_t Offset,
                             uint32_t* Value, std::string* Error, Read&& ReadRegister, Write&& WriteRegister)
{
    return SimAccessDevice(Devices, Family, Session, Function, Value, sizeof(*Value), IsWrite, Error,
                           [&](SimDeviceVisit& V) {
                               if (IsWrite) {
                                   WriteRegister(V, Offset, *Value);
                               } else {
                                   *Value = ReadRegister(V, Offset);
                               }
                           });
}

}  // namespace sim
