// The host-wide lockstep virtual clock: the shared block, joining and leaving, waits that
// hand the baton to the earliest waker, and the slots of processes that died.
#include "sim/core/lockstep_clock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "sim/core/state_file.h"

namespace sim {

namespace {

constexpr uint32_t LockstepMagic = 0x4B434C53;  // "SLCK"
constexpr uint32_t LockstepVersion = 1;
constexpr int32_t NobodyRuns = -1;
// How often a waiter looks for a baton holder that died, and how long joiners wait for
// the processes they expect, in real time.
constexpr long ReapIntervalNanoseconds = 50'000'000;
constexpr int BarrierPatienceSeconds = 20;

enum : uint32_t { SlotFree = 0, SlotWaiting = 1, SlotRunning = 2 };

struct SimLockstepSlot {
    int32_t Pid;
    uint32_t State;
    uint64_t WakeAt;  // shared time it may run again at
    uint64_t Ticket;  // its place among waiters of one wake time
};

}  // namespace

// Read and written under Mutex; only MapBlock, under the file's flock while no living
// process uses the block, makes it (or its mutex and condition) anew.
struct SimLockstepBlock {
    uint32_t Magic;
    uint32_t Version;
    uint32_t Size;
    int32_t Running;      // the slot that holds the baton, or NobodyRuns
    uint64_t Now;         // the shared time
    uint64_t NextTicket;
    uint32_t Expected;    // joiners the next start waits for (0: none)
    uint32_t Joined;      // joiners since Expected was set
    uint64_t BarrierDeadline;  // real seconds (CLOCK_MONOTONIC) the expected joiners have
    SimLockstepSlot Slots[LockstepProcessMax];
    pthread_mutex_t Mutex;
    pthread_cond_t Changed;
};
static_assert(sizeof(SimLockstepSlot) == 24);
static_assert(offsetof(SimLockstepBlock, Now) == 16 && offsetof(SimLockstepBlock, Slots) == 48);

namespace {

bool Fail(std::string* Error, const std::string& Text)
{
    if (Error != nullptr) {
        *Error = Text;
    }
    return false;
}

uint64_t MonotonicSeconds()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec);
}

// A process that exited but is not yet reaped (a zombie) runs no more: it counts as gone,
// so that a parent waiting for its children cannot hold their clock.
bool Alive(int32_t Pid)
{
    if (Pid <= 0 || (::kill(Pid, 0) != 0 && errno == ESRCH)) {
        return false;
    }
    char path[32];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(Pid));
    char text[256] = {};
    const SimFileDescriptor stat(::open(path, O_RDONLY | O_CLOEXEC));
    const ssize_t count = stat.IsOpen() ? ::read(stat.Get(), text, sizeof(text) - 1) : -1;
    const char* end = count > 0 ? std::strrchr(text, ')') : nullptr;  // the state follows the name
    return end == nullptr || (end[1] != ' ' || (end[2] != 'Z' && end[2] != 'X'));
}

bool InitialiseSynchronisation(SimLockstepBlock& Block)
{
    pthread_mutexattr_t mutexAttributes;
    pthread_mutexattr_init(&mutexAttributes);
    pthread_mutexattr_setpshared(&mutexAttributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&mutexAttributes, PTHREAD_MUTEX_ROBUST);
    const bool mutex = pthread_mutex_init(&Block.Mutex, &mutexAttributes) == 0;
    pthread_mutexattr_destroy(&mutexAttributes);
    pthread_condattr_t conditionAttributes;
    pthread_condattr_init(&conditionAttributes);
    pthread_condattr_setpshared(&conditionAttributes, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock(&conditionAttributes, CLOCK_MONOTONIC);
    const bool condition = pthread_cond_init(&Block.Changed, &conditionAttributes) == 0;
    pthread_condattr_destroy(&conditionAttributes);
    return mutex && condition;
}

// Frees the slots of processes that are gone; the baton of a dead holder is free again.
void Reap(SimLockstepBlock& Block)
{
    for (uint32_t slot = 0; slot < LockstepProcessMax; slot++) {
        SimLockstepSlot& entry = Block.Slots[slot];
        if (entry.State != SlotFree && !Alive(entry.Pid)) {
            entry = SimLockstepSlot{};
            if (Block.Running == static_cast<int32_t>(slot)) {
                Block.Running = NobodyRuns;
            }
        }
    }
}

// Hands a free baton to the waiter with the earliest wake time, the earliest ticket among
// equals, moving shared time on to it; nobody gets it while expected joiners are missing.
void Schedule(SimLockstepBlock& Block)
{
    if (Block.Running != NobodyRuns) {
        return;
    }
    if (Block.Expected != 0) {
        if (Block.Joined < Block.Expected && MonotonicSeconds() < Block.BarrierDeadline) {
            return;
        }
        Block.Expected = 0;
    }
    int32_t next = NobodyRuns;
    for (uint32_t slot = 0; slot < LockstepProcessMax; slot++) {
        const SimLockstepSlot& entry = Block.Slots[slot];
        if (entry.State != SlotWaiting) {
            continue;
        }
        if (next == NobodyRuns || entry.WakeAt < Block.Slots[next].WakeAt ||
            (entry.WakeAt == Block.Slots[next].WakeAt && entry.Ticket < Block.Slots[next].Ticket)) {
            next = static_cast<int32_t>(slot);
        }
    }
    if (next != NobodyRuns) {
        Block.Slots[next].State = SlotRunning;
        Block.Now = std::max(Block.Now, Block.Slots[next].WakeAt);
        Block.Running = next;
        pthread_cond_broadcast(&Block.Changed);
    }
}

// Holds the block's mutex while it lives; a dead holder's is taken over, its slot reaped.
class BlockLock {
public:
    explicit BlockLock(SimLockstepBlock& Block) : Block_(Block) { Settle(pthread_mutex_lock(&Block_.Mutex)); }
    ~BlockLock() { pthread_mutex_unlock(&Block_.Mutex); }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

    // Blocks until Slot holds the baton, looking for dead holders now and then.
    void WaitForBaton(uint32_t Slot)
    {
        while (Block_.Running != static_cast<int32_t>(Slot)) {
            struct timespec deadline {};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_nsec += ReapIntervalNanoseconds;
            if (deadline.tv_nsec >= 1'000'000'000) {
                deadline.tv_sec++;
                deadline.tv_nsec -= 1'000'000'000;
            }
            const int result = pthread_cond_timedwait(&Block_.Changed, &Block_.Mutex, &deadline);
            Settle(result);
            if (result == ETIMEDOUT) {
                Reap(Block_);
                Schedule(Block_);
            }
        }
    }

private:
    void Settle(int Result)
    {
        if (Result == EOWNERDEAD) {
            pthread_mutex_consistent(&Block_.Mutex);
            Reap(Block_);
            Schedule(Block_);
        }
    }

    SimLockstepBlock& Block_;
};

// Maps the host's clock file and runs Settle under an flock of it, told whether a living
// process uses the block. The block is made anew when the file is missing or of another
// layout, and its mutex and condition when no living process uses it (so no holder of
// them can be left, as after a reboot); the shared time and the expected joiners stay.
template <typename Work>
SimLockstepBlock* MapBlock(const std::filesystem::path& HostDirectory, std::string* Error, Work&& Settle)
{
    const std::filesystem::path path = HostDirectory / LockstepClockFileName;
    uint64_t size = 0;
    const SimFileDescriptor file = SimOpenStateFile(path, O_RDWR | O_CREAT, &size, Error);
    if (!file.IsOpen()) {
        return nullptr;
    }
    int locked = 0;
    do {
        locked = ::flock(file.Get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    void* mapping = MAP_FAILED;
    if (locked == 0 && (size == sizeof(SimLockstepBlock) || ::ftruncate(file.Get(), sizeof(SimLockstepBlock)) == 0)) {
        mapping = ::mmap(nullptr, sizeof(SimLockstepBlock), PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
    }
    const std::string reason = std::strerror(errno);
    auto* block = mapping != MAP_FAILED ? static_cast<SimLockstepBlock*>(mapping) : nullptr;
    if (block != nullptr) {
        const bool layout = size == sizeof(SimLockstepBlock) && block->Magic == LockstepMagic &&
                            block->Version == LockstepVersion && block->Size == sizeof(SimLockstepBlock);
        if (!layout) {
            std::memset(static_cast<void*>(block), 0, sizeof(SimLockstepBlock));
        }
        const bool used = std::any_of(std::begin(block->Slots), std::end(block->Slots), [](const SimLockstepSlot& Slot) {
            return Slot.State != SlotFree && Alive(Slot.Pid);
        });
        if (!used) {
            std::fill(std::begin(block->Slots), std::end(block->Slots), SimLockstepSlot{});
            block->Running = NobodyRuns;
            block->Version = LockstepVersion;
            block->Size = sizeof(SimLockstepBlock);
            block->Magic = LockstepMagic;
            if (!InitialiseSynchronisation(*block)) {
                ::munmap(block, sizeof(SimLockstepBlock));
                block = nullptr;
            }
        }
        if (block != nullptr) {
            Settle(*block, used);
        }
    }
    ::flock(file.Get(), LOCK_UN);
    if (block == nullptr) {
        Fail(Error, "cannot map " + path.string() + ": " + reason);
    }
    return block;
}

}  // namespace

SimLockstepClock::~SimLockstepClock()
{
    if (Attached()) {
        Detach(0);
    }
}

bool SimLockstepClock::Attached() const { return Block_ != nullptr && Owner_ == ::getpid(); }

bool SimLockstepClock::Attach(const std::filesystem::path& HostDirectory, uint64_t* Now, std::string* Error)
{
    Block_ = nullptr;  // a parent's place is not this process's
    SimLockstepBlock* block = MapBlock(HostDirectory, Error, [](SimLockstepBlock&, bool) {});
    if (block == nullptr) {
        return false;
    }
    BlockLock lock(*block);
    Reap(*block);
    const auto free = std::find_if(std::begin(block->Slots), std::end(block->Slots),
                                   [](const SimLockstepSlot& Slot) { return Slot.State == SlotFree; });
    if (free == std::end(block->Slots)) {
        ::munmap(block, sizeof(SimLockstepBlock));
        return Fail(Error, "the host's clock has no room for another process");
    }
    block->Now = std::max(block->Now, *Now);
    *free = SimLockstepSlot{static_cast<int32_t>(::getpid()), SlotWaiting, block->Now, block->NextTicket++};
    block->Joined++;
    Block_ = block;
    Slot_ = static_cast<uint32_t>(free - std::begin(block->Slots));
    Owner_ = ::getpid();
    Schedule(*block);
    lock.WaitForBaton(Slot_);
    *Now = block->Now;
    return true;
}

void SimLockstepClock::Wait(uint64_t Nanoseconds, uint64_t* Now)
{
    SimLockstepBlock& block = *Block_;
    BlockLock lock(block);
    block.Now = std::max(block.Now, *Now);
    SimLockstepSlot& slot = block.Slots[Slot_];
    slot.State = SlotWaiting;
    slot.WakeAt = block.Now + Nanoseconds;
    slot.Ticket = block.NextTicket++;
    if (block.Running == static_cast<int32_t>(Slot_)) {
        block.Running = NobodyRuns;
    }
    Schedule(block);
    lock.WaitForBaton(Slot_);
    *Now = block.Now;
}

void SimLockstepClock::Detach(uint64_t Now)
{
    if (!Attached()) {
        Block_ = nullptr;
        return;
    }
    {
        BlockLock lock(*Block_);
        Block_->Now = std::max(Block_->Now, Now);
        Block_->Slots[Slot_] = SimLockstepSlot{};
        if (Block_->Running == static_cast<int32_t>(Slot_)) {
            Block_->Running = NobodyRuns;
            Schedule(*Block_);
        }
    }
    ::munmap(Block_, sizeof(SimLockstepBlock));
    Block_ = nullptr;
}

bool ExpectLockstepProcesses(const std::filesystem::path& HostDirectory, uint32_t Count, std::string* Error)
{
    const auto expect = [Count](SimLockstepBlock& Block) {
        Block.Expected = Count;
        Block.Joined = 0;
        Block.BarrierDeadline = MonotonicSeconds() + BarrierPatienceSeconds;
    };
    // Under the flock, so that no joiner makes the block anew meanwhile.
    SimLockstepBlock* block = MapBlock(HostDirectory, Error, [&](SimLockstepBlock& Block, bool Used) {
        if (Used) {
            BlockLock lock(Block);
            expect(Block);
        } else {
            expect(Block);
        }
    });
    if (block == nullptr) {
        return false;
    }
    ::munmap(block, sizeof(SimLockstepBlock));
    return true;
}

}  // namespace sim
