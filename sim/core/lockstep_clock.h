// The virtual clock that the processes attached to one host share in lockstep, for hosts
// made with it (clock mode "lockstep"): one attached process runs at a time, and shared
// time moves only when the running one waits, to the earliest wake time of those waiting.
// So a process holding a semaphore finishes its work before a waiter's bounded wait runs
// out exactly when it would on one clock, whatever the OS's scheduling.
//
// <host>/clock is mapped shared by every attached process. It carries a process-shared
// robust mutex and condition, the shared time, the process that runs (the baton), and one
// slot per attached process with its wake time and its place in the queue. A wait hands
// the baton to the waiter with the earliest wake time (the one that waited first among
// equals) and blocks until the baton comes back. A process that dies is found by its
// process ID and its slot freed; a file no living process uses is made again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace sim {

constexpr const char* LockstepClockFileName = "clock";
constexpr uint32_t LockstepProcessMax = 16;

struct SimLockstepBlock;

// This process's place on a host's shared clock. A forked child does not inherit it: in
// the child it acts as if never attached, so that the parent's slot is left alone.
class SimLockstepClock {
public:
    SimLockstepClock() = default;
    ~SimLockstepClock();
    SimLockstepClock(const SimLockstepClock&) = delete;
    SimLockstepClock& operator=(const SimLockstepClock&) = delete;

    // Joins the clock of the host in HostDirectory and returns once this process runs,
    // with *Now the shared time (never earlier than *Now was: a host's saved time).
    bool Attach(const std::filesystem::path& HostDirectory, uint64_t* Now, std::string* Error);
    bool Attached() const;
    // Lets the others run until *Now + Nanoseconds, and sets *Now to the shared time this
    // process runs again at.
    void Wait(uint64_t Nanoseconds, uint64_t* Now);
    // Leaves the clock at Now, handing the baton on.
    void Detach(uint64_t Now);

private:
    SimLockstepBlock* Block_ = nullptr;
    uint32_t Slot_ = 0;
    pid_t Owner_ = 0;
};

// Holds the next Count processes that attach to the host's clock until all of them have
// joined, so that processes started together begin at one virtual time (a switch for
// tests of several processes). Joiners wait for the others a few real seconds at most, so
// that a process that never comes cannot hold the rest for ever.
bool ExpectLockstepProcesses(const std::filesystem::path& HostDirectory, uint32_t Count, std::string* Error);

}  // namespace sim
