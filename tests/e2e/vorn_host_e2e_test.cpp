// End-to-end runs of what a run shares with the host around it: the run lock it waits for
// asleep, the host description it writes back beside a vornsim set made meanwhile, and the
// folders the diagnostic driver's module is loaded from.
#include <sys/file.h>
#include <sys/stat.h>

#include <map>

#include "tests/e2e/e2e_harness.h"

namespace vorn_host_e2e_test {
namespace {

using e2e::Result;
namespace fs = std::filesystem;

const std::string Banner = "Vorn\nVORN version: v1.42.08.00\n";
// The run writes this line to standard error as soon as it finds the lock taken, which lets a test
// use it as the signal that the run is waiting.
const std::string LockWait = "Another vorn run holds /var/log/vorn.lock; waiting for it (at most 60 s).\n";

class VornHostTest : public e2e::HostTest {
protected:
    void SetUp() override
    {
        e2e::HostTest::SetUp();
        ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "qorv"}).ExitCode, 0);
    }
    void Set(const std::vector<std::string>& Settings)
    {
        std::vector<std::string> arguments = {"set", Host.string()};
        arguments.insert(arguments.end(), Settings.begin(), Settings.end());
        const Result run = Vornsim(arguments);
        // ASSERT macros work only in functions that return void, which is why HoldRunLock,
        // returning the descriptor, uses EXPECT instead.
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
    }
    std::map<std::string, uint64_t> Counters()
    {
        std::map<std::string, uint64_t> counters;
        // --reset clears the counters as they are read, so each call returns what was counted
        // since the one before. Calling it just before a run and dropping the result isolates that
        // run.
        std::istringstream lines(Vornsim({"counters", Host.string(), "--reset"}).Out);
        std::string name;
        uint64_t value = 0;
        while (lines >> name >> value) {
            counters[name] = value;
        }
        return counters;
    }
    // The run lock, held by this process as another run would hold it.
    int HoldRunLock()
    {
        const int lock = open((Host / "var/log/vorn.lock").c_str(), O_RDWR | O_CREAT, 0600);
        EXPECT_GE(lock, 0);
        // The zeroed fields make it a lock on the whole file: start 0 and length 0 reach to the
        // end, however far it grows.
        struct flock whole {};
        whole.l_type = F_WRLCK;
        EXPECT_EQ(fcntl(lock, F_SETLK, &whole), 0);
        return lock;
    }
};

TEST_F(VornHostTest, TheRunLockIsWaitedForAsleep)
{
    // On the virtual clock the 60 seconds pass without the test really waiting for them.
    Set({"clock=virtual"});
    const int lock = HoldRunLock();
    Counters();
    const Result run = Vorn({"-nic", "1", "-get"});
    close(lock);
    EXPECT_EQ(run.ExitCode, 10);
    EXPECT_EQ(run.Out, Banner + "\nError: Adapter in use.\n");
    EXPECT_EQ(run.Err, LockWait + "Another vorn run still holds /var/log/vorn.lock after 60 s; giving up.\n");
    std::map<std::string, uint64_t> counters = Counters();
    // 600 sleeps of 100 ms make up the full 60 s.
    EXPECT_EQ(counters["clock.sleeps"], 600u) << "one sleep per try, 100 ms apart";
    EXPECT_EQ(counters["clock.busy_waits"], 0u);
}

TEST_F(VornHostTest, ASetMadeWhileARunGoesOnIsKept)
{
    // The run waits for the lock on the real clock; the set lands meanwhile; then the run
    // goes on, uses up a fault and writes back.
    Set({"fault.qorv_driver_busy=1"});
    const int lock = HoldRunLock();
    int pipeFds[2] = {-1, -1};
    // Execute returns only after the child has ended, so this test forks by itself and reads
    // standard error through a pipe while the run is still going.
    ASSERT_EQ(pipe(pipeFds), 0);
    const std::string binary = std::string(VORN_BIN_DIR) + "/vorn";
    const fs::path out = Scratch / "run-out";
    const pid_t child = fork();
    if (child == 0) {
        setenv("VORN_SIM_HOST", Host.c_str(), 1);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (chdir(Scratch.c_str()) != 0) {
            _exit(126);
        }
        execl(binary.c_str(), binary.c_str(), "-nic", "1", "-get", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the write end must go, or the reads below would never see the end of
    // the stream.
    close(pipeFds[1]);
    std::string err;
    char chunk[256];
    ssize_t got = 0;
    // Stops at the first newline: from then on the run is known to be waiting, and the set below
    // falls inside the wait.
    while (err.find('\n') == std::string::npos && (got = read(pipeFds[0], chunk, sizeof(chunk))) > 0) {
        err.append(chunk, static_cast<size_t>(got));
    }
    EXPECT_EQ(err, LockWait);
    Set({"fault.wire_drop_frames=5"});
    // Closing the descriptor frees the lock. The child inherited a copy of the descriptor, but
    // fcntl locks do not pass through fork, so that copy does not keep it held.
    close(lock);
    // Reads on to the end so that the child cannot block on a full pipe before waitpid collects
    // it.
    while (read(pipeFds[0], chunk, sizeof(chunk)) > 0) {
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << e2e::ReadAll(out);
    const std::string host = e2e::ReadAll(Host / "host.json");
    EXPECT_NE(host.find("\"wire_drop_frames\": 5"), std::string::npos) << "the set is kept";
    EXPECT_NE(host.find("\"qorv_driver_busy\": 0"), std::string::npos) << "the run's own change is written";
}

TEST_F(VornHostTest, TheDiagnosticModuleIsLoadedOnlyFromFoldersNobodyElseMayWrite)
{
    const std::string refused = Banner +
                                "\nError: Cannot use JX driver.\n\nError: JX driver is not available for this adapter. "
                                "Please ensure the driver is correctly attached to the device.\n";
    // Walks from the module's folder up to the host's root, which the empty string stands for,
    // loosening one folder at a time.
    for (const char* folder : {"var/log/vmware", "var/log", "var", ""}) {
        const fs::path path = Host / folder;
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0) << folder;
        // 0775 lets the group write, which is already enough for a refusal.
        ASSERT_EQ(chmod(path.c_str(), 0775), 0);
        Counters();
        const Result run = Vorn({"-devices", "-debug_jx_driver"});
        EXPECT_EQ(run.Out, refused) << "/" << folder;
        EXPECT_EQ(run.ExitCode, 3) << "/" << folder;
        EXPECT_EQ(Counters()["jx.load"], 0u) << "/" << folder;
        // Puts the old mode back so that the next round tests its own folder alone; the mask drops
        // the file-type bits of st_mode.
        ASSERT_EQ(chmod(path.c_str(), before.st_mode & 07777), 0);
    }
    // The counter-check: with all modes restored the refusal is gone, so the modes were its cause.
    EXPECT_EQ(Vorn({"-devices", "-debug_jx_driver"}).Out.find("Cannot use JX driver"), std::string::npos);
}

}  // namespace
}  // namespace vorn_host_e2e_test
