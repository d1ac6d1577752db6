// Several real processes on the test's host, attached to its lockstep clock: forked
// children that start together at one virtual time, each sending back a text.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/core/lockstep_clock.h"
#include "sim/sim_platform.h"

namespace simtest {

struct ChildProcess {
    pid_t Pid = -1;
    int Output = -1;  // the read end of the child's pipe
    int Status = -1;  // as waitpid gives it
    std::string Text;
};

// A child that hangs is ended by this alarm rather than the test's time-out.
constexpr unsigned ChildPatienceSeconds = 30;

// Runs Work(i) in Count children on the host in HostDirectory, which the process gives
// back first (it holds no place on the clock while they run) and loads again afterwards
// on its next use. A child leaves the host as a process ends (written back, the clock
// handed on) and exits with 0; what Work returned is the child's Text.
inline std::vector<ChildProcess> RunLockstepProcesses(const std::filesystem::path& HostDirectory, uint32_t Count,
                                                      const std::function<std::string(uint32_t)>& Work)
{
    sim::ReloadHostForTesting();
    std::string error;
    EXPECT_TRUE(sim::ExpectLockstepProcesses(HostDirectory, Count, &error)) << error;
    std::vector<ChildProcess> children(Count);
    for (uint32_t index = 0; index < Count; index++) {
        int pipe[2];
        if (::pipe(pipe) != 0) {
            ADD_FAILURE() << "no pipe";
            break;
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe[0]);
            ::alarm(ChildPatienceSeconds);
            const std::string text = Work(index);
            const bool sent = ::write(pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            sim::ReloadHostForTesting();
            ::_exit(sent ? 0 : 1);
        }
        ::close(pipe[1]);
        children[index].Pid = pid;
        children[index].Output = pipe[0];
    }
    for (ChildProcess& child : children) {
        char buffer[4096];
        for (ssize_t got; child.Output >= 0 && (got = ::read(child.Output, buffer, sizeof(buffer))) > 0;) {
            child.Text.append(buffer, static_cast<size_t>(got));
        }
        if (child.Output >= 0) {
            ::close(child.Output);
        }
    }
    // Any child first: one that died without leaving the clock is freed when reaped.
    for (uint32_t left = Count; left > 0; left--) {
        int status = 0;
        const pid_t done = ::waitpid(-1, &status, 0);
        for (ChildProcess& child : children) {
            if (child.Pid == done) {
                child.Status = status;
            }
        }
    }
    return children;
}

inline bool ExitedCleanly(const ChildProcess& Child) { return WIFEXITED(Child.Status) && WEXITSTATUS(Child.Status) == 0; }

}  // namespace simtest
