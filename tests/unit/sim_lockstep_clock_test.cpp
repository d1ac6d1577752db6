// The lockstep clock of a host through the platform's seam: processes started together
// begin at one time, run one at a time in the order of their wake times, and a process
// that dies on the clock does not hold the others; alone, a process waits as on the
// virtual clock; the mode survives host.json.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/lockstep_processes.h"
#include "tests/unit/sim_test_host.h"

namespace sim_lockstep_clock_test {
namespace {

class SimLockstepClockTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        UseHost("empty", [](sim::SimHost& Host) { ASSERT_TRUE(sim::SetClockMode("lockstep", &Host)); });
    }
    uint64_t Now()
    {
        uint64_t now = 0;
        EXPECT_TRUE(Platform().GetMonotonicNanoseconds(&now));
        return now;
    }
    // One line "TIME PROCESS" appended to the host's log: only the process that runs
    // writes, so the log's order is the order in which the processes ran.
    void Log(uint32_t Process)
    {
        const std::string line = std::to_string(Now()) + " " + std::to_string(Process) + "\n";
        const int file = ::open((Directory / "run.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(file, 0);
        EXPECT_EQ(::write(file, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(file);
    }
    std::vector<std::pair<uint64_t, uint32_t>> ReadLog()
    {
        std::vector<std::pair<uint64_t, uint32_t>> entries;
        std::FILE* file = std::fopen((Directory / "run.log").c_str(), "r");
        if (file == nullptr) {
            return entries;
        }
        uint64_t time = 0;
        uint32_t process = 0;
        while (std::fscanf(file, "%" SCNu64 " %" SCNu32, &time, &process) == 2) {
            entries.emplace_back(time, process);
        }
        std::fclose(file);
        return entries;
    }
};

constexpr uint64_t Ms = 1'000'000;

// Each process logs when it starts and after each of its waits. Every wait ends one
// nanosecond past its length, as on the virtual clock, so no two wake times tie.
TEST_F(SimLockstepClockTest, ProcessesRunOneAtATimeInTheOrderOfTheirWakeTimes)
{
    struct Case {
        const char* Name;
        std::vector<std::vector<uint64_t>> Waits;  // per process
    };
    const Case cases[] = {
        {"two, interleaved", {{10 * Ms, 10 * Ms, 10 * Ms}, {15 * Ms, 15 * Ms}}},
        {"one long wait against many short", {{1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms, 1 * Ms}, {3 * Ms + 500}}},
        {"three", {{7 * Ms, 7 * Ms}, {5 * Ms, 11 * Ms}, {20 * Ms}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(Directory / "run.log");
        const uint32_t count = static_cast<uint32_t>(c.Waits.size());
        const auto children = simtest::RunLockstepProcesses(Directory, count, [&](uint32_t Process) {
            Log(Process);
            for (uint64_t wait : c.Waits[Process]) {
                Platform().BusyWait(wait);
                Log(Process);
            }
            return std::string();
        });
        for (const auto& child : children) {
            EXPECT_TRUE(simtest::ExitedCleanly(child));
        }
        const auto log = ReadLog();
        ASSERT_FALSE(log.empty());
        // The processes start together, at the time the host kept.
        const uint64_t start = log.front().first;
        std::vector<std::pair<uint64_t, uint32_t>> expected;
        for (uint32_t process = 0; process < count; process++) {
            uint64_t at = start;
            expected.emplace_back(at, process);
            for (uint64_t wait : c.Waits[process]) {
                at += wait + 1;
                expected.emplace_back(at, process);
            }
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& A, const auto& B) { return A.first < B.first; });
        // Starts tie: the processes' first lines come in the order they joined.
        auto starts = [start](const auto& Entry) { return Entry.first == start; };
        std::vector<std::pair<uint64_t, uint32_t>> logStarts, expectedStarts;
        std::copy_if(log.begin(), log.end(), std::back_inserter(logStarts), starts);
        std::copy_if(expected.begin(), expected.end(), std::back_inserter(expectedStarts), starts);
        std::sort(logStarts.begin(), logStarts.end());
        EXPECT_EQ(logStarts, expectedStarts);
        std::vector<std::pair<uint64_t, uint32_t>> logRest(log.begin() + static_cast<long>(logStarts.size()), log.end());
        std::vector<std::pair<uint64_t, uint32_t>> expectedRest(expected.begin() + static_cast<long>(count),
                                                                expected.end());
        EXPECT_EQ(logRest, expectedRest) << "in the order of wake times";
        // The host kept the time the last process reached.
        EXPECT_EQ(SavedHost().VirtualNanoseconds, expected.back().first);
    }
}

// A process that ends without leaving the clock while it runs (it crashed, say) is found
// gone, and the other goes on.
TEST_F(SimLockstepClockTest, AProcessThatDiesOnTheClockDoesNotHoldTheOthers)
{
    const auto children = simtest::RunLockstepProcesses(Directory, 2, [&](uint32_t Process) {
        Log(Process);
        if (Process == 0) {
            ::_exit(0);
        }
        for (int i = 0; i < 3; i++) {
            Platform().BusyWait(Ms);
        }
        Log(Process);
        return std::string("done");
    });
    EXPECT_TRUE(simtest::ExitedCleanly(children[0]));
    EXPECT_TRUE(simtest::ExitedCleanly(children[1]));
    EXPECT_EQ(children[1].Text, "done");
    const auto log = ReadLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.back().first - log.front().first, 3 * (Ms + 1));
}

// Alone on the clock, a process waits as on the virtual clock; the mode is kept.
TEST_F(SimLockstepClockTest, AloneAProcessWaitsAsOnTheVirtualClock)
{
    const uint64_t before = Now();
    Platform().BusyWait(5 * Ms);
    EXPECT_EQ(Now() - before, 5 * Ms + 1);
    const sim::SimHost saved = SavedHost();
    EXPECT_TRUE(saved.VirtualClock && saved.LockstepClock);
    EXPECT_STREQ(sim::ClockModeName(saved), "lockstep");
    EXPECT_EQ(saved.VirtualNanoseconds, before + 5 * Ms + 1);
}

}  // namespace
}  // namespace sim_lockstep_clock_test
