// Times the tool's own runs on the bench16pp host of per-port switching adapters, whose
// switch information is the largest, against the tool's 16 MB memory target (first, while
// this process is small: a child's peak counts what it was forked with); then the module-7
// Tx/Rx bring-up as a library caller runs it: every PF of the bench16 host (sixteen
// four-port adapters) in turn opened through the library in diagnostic-driver mode, its
// hardware layer brought up with the scheduler enabled and released, in one process, with
// the admin commands per PF against the bring-up's steps and the peak memory; then the
// data path: 10,000 frames of 1008 bytes looped through one Tx/Rx PF in MAC loopback, with
// the frames per second and the register transactions per frame.
//
// Usage: uvo_txrx_bench [BIN_DIR]   (default: the directory this program lives in)
// Exits non-zero when a host cannot be made or a run fails; the targets are reported, not
// enforced, since a loaded machine can miss them without anything being wrong.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_i.h"
#include "kel/src/kelqueues.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/pci_i.h"
#include "sim/sim_host.h"
#include "sim/sim_platform.h"
#include "sim/sim_presets.h"
#include "sim/sim_session.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t JxOsFlags = 0x01000000;
constexpr uint32_t PlainFlags = 0x00000800;  // the PF admin queue on DMA rings
constexpr long MemoryTargetKilobytes = 16 * 1024;

// The commands of the bring-up's switch and scheduler steps, per PF of a four-port
// adapter: the switch configuration (the port, then the default VSI, one per answer), the
// scheduler resources, the default topology, the queries of its eight nodes below the root,
// the deletes of its leaf and of the six generic and entry-point nodes, the MAC configuration.
struct Step {
    unsigned Opcode;
    const char* Name;
    unsigned PerPf;
};
constexpr Step Steps[] = {
    {0x0200, "switch configuration", 2},   {0x0412, "scheduler resources", 1}, {0x0400, "default topology", 1},
    {0x0404, "element queries", 8},        {0x040F, "element deletes", 7},     {0x0603, "MAC configuration", 1},
};

std::map<unsigned, unsigned long long> AdminCommands()
{
    std::map<unsigned, unsigned long long> commands;
    for (const auto& [name, value] : sim::CurrentSession()->Counters) {
        if (name.rfind("uvo.aq.0x", 0) == 0) {
            commands[static_cast<unsigned>(std::strtoul(name.c_str() + 7, nullptr, 16))] = value;
        }
    }
    return commands;
}

unsigned long long Delta(const std::map<unsigned, unsigned long long>& After,
                         const std::map<unsigned, unsigned long long>& Before, unsigned Opcode)
{
    const auto after = After.find(Opcode);
    const auto before = Before.find(Opcode);
    return (after != After.end() ? after->second : 0) - (before != Before.end() ? before->second : 0);
}

unsigned long long Total(const std::map<unsigned, unsigned long long>& Commands)
{
    unsigned long long total = 0;
    for (const auto& entry : Commands) {
        total += entry.second;
    }
    return total;
}

bool MakeHost(const fs::path& Directory, const char* Preset)
{
    std::string error;
    const sim::SimPreset* preset = sim::FindPreset(Preset);
    if (preset == nullptr || !sim::SaveHost(Directory, preset->Build(), &error)) {
        std::fprintf(stderr, "cannot make the %s host: %s\n", Preset, error.c_str());
        return false;
    }
    return true;
}

// The library run; false when a PF does not come up.
bool LibraryRun(const fs::path& Host)
{
    setenv("VORN_SIM_HOST", Host.c_str(), 1);
    sim::ReloadHostForTesting();
    if (KelInitializeOsEx(JxOsFlags) != KEL_SUCCESS) {
        std::fprintf(stderr, "the OS layer did not start\n");
        return false;
    }
    std::vector<KEL_DEVICE_LOCATION> locations(128);
    uint32_t count = static_cast<uint32_t>(locations.size());
    if (KelScanPciBus(locations.data(), &count) != KEL_SUCCESS) {
        std::fprintf(stderr, "the bus scan failed\n");
        KelExitOs();
        return false;
    }
    locations.resize(count);

    // One PF after the other: the diagnostic driver's pool holds the rings of so many at a time.
    using Clock = std::chrono::steady_clock;
    Clock::duration open{};
    Clock::duration bringUp{};
    Clock::duration release{};
    std::map<unsigned, unsigned long long> opening;
    std::map<unsigned, unsigned long long> txrx;
    size_t pfs = 0;
    bool good = true;
    const auto start = Clock::now();
    for (const KEL_DEVICE_LOCATION& location : locations) {
        auto at = Clock::now();
        const auto before = AdminCommands();
        KEL_ADAPTER_HANDLE handle = nullptr;
        if (KelInitializeAdapter(location, nullptr, &handle, PlainFlags) != KEL_SUCCESS || handle == nullptr) {
            good = false;
            continue;
        }
        const auto opened = AdminCommands();
        open += Clock::now() - at;
        at = Clock::now();
        uvo_hw& hw = _KelUvoGetContext(handle)->hw;
        uvo_deinit_hw(&hw);
        hw.full_init = 1;
        good = uvo_init_hw(&hw) == UVO_SUCCESS && good;
        const auto broughtUp = AdminCommands();
        bringUp += Clock::now() - at;
        at = Clock::now();
        KelReleaseAdapter(handle);
        release += Clock::now() - at;
        for (const auto& entry : broughtUp) {
            opening[entry.first] += Delta(opened, before, entry.first);
            txrx[entry.first] += Delta(broughtUp, opened, entry.first);
        }
        pfs++;
    }
    const auto end = Clock::now();
    KelExitOs();
    sim::FlushSession();

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](Clock::duration Span) { return std::chrono::duration<double>(Span).count(); };
    std::printf("Library: Tx/Rx bring-up of %zu PFs in turn in one process (diagnostic driver)%s\n", pfs,
                good ? "" : " -- A PF FAILED");
    std::printf("  wall time %.3f s: open %.3f s, Tx/Rx bring-up %.3f s, release %.3f s\n", seconds(end - start),
                seconds(open), seconds(bringUp), seconds(release));
    std::printf("  peak memory %ld KB\n", usage.ru_maxrss);
    if (pfs == 0) {
        return false;
    }
    std::printf("  admin commands per PF: open %.1f, Tx/Rx bring-up %.1f\n",
                static_cast<double>(Total(opening)) / static_cast<double>(pfs),
                static_cast<double>(Total(txrx)) / static_cast<double>(pfs));
    std::printf("  the bring-up's switch and scheduler steps, per PF (sent / the steps'):\n");
    for (const Step& step : Steps) {
        const auto found = txrx.find(step.Opcode);
        const double sent =
            static_cast<double>(found != txrx.end() ? found->second : 0) / static_cast<double>(pfs);
        std::printf("    0x%04X %-22s %5.1f / %u%s\n", step.Opcode, step.Name, sent, step.PerPf,
                    sent == step.PerPf ? "" : "  -- differs");
        good = good && sent == step.PerPf;
    }
    return good;
}

// Register transactions of the session so far.
unsigned long long RegisterTransactions()
{
    sim::SimSession& session = *sim::CurrentSession();
    return session.Counters["uvo.registers.read"] + session.Counters["uvo.registers.write"];
}

// The data path: frames sent, confirmed and received back one by one on PF 0 of the host;
// false when a frame does not come back as it went.
bool DataPathRun(const fs::path& Host)
{
    constexpr uint32_t TxRxFlags = 0x80000000 | PlainFlags;
    constexpr uint32_t Frames = 10000;
    constexpr uint32_t FrameSize = 1008;
    constexpr double TargetSeconds = 5.0;
    setenv("VORN_SIM_HOST", Host.c_str(), 1);
    sim::ReloadHostForTesting();
    if (KelInitializeOsEx(JxOsFlags) != KEL_SUCCESS) {
        std::fprintf(stderr, "the OS layer did not start\n");
        return false;
    }
    std::vector<KEL_DEVICE_LOCATION> locations(128);
    uint32_t count = static_cast<uint32_t>(locations.size());
    KEL_ADAPTER_HANDLE handle = nullptr;
    bool good = KelScanPciBus(locations.data(), &count) == KEL_SUCCESS && count > 0 &&
                KelInitializeAdapter(locations[0], nullptr, &handle, TxRxFlags) == KEL_SUCCESS;
    KEL_LINK_SETTINGS settings{};
    if (good) {
        KelGetLinkSettings(handle, &settings);
        settings.LoopbackMode = 1;  // MAC loopback
        good = KelResetLink(handle, &settings, nullptr) == KEL_SUCCESS;
    }
    std::vector<uint8_t> frame(FrameSize);
    std::vector<uint8_t> back(FrameSize);
    using Clock = std::chrono::steady_clock;
    const unsigned long long before = RegisterTransactions();
    const auto start = Clock::now();
    uint32_t carried = 0;
    for (; good && carried < Frames; carried++) {
        for (uint32_t n = 0; n < FrameSize; n++) {
            frame[n] = static_cast<uint8_t>(carried + n);
        }
        uint32_t size = FrameSize;
        uint32_t info = 0;
        good = KelTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), FrameSize, 0, nullptr) == KEL_SUCCESS &&
               KelReceiveDataOnQueue(handle, 0, back.data(), &size, &info) == KEL_SUCCESS && size == FrameSize &&
               back == frame;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const unsigned long long transactions = RegisterTransactions() - before;
    if (handle != nullptr) {
        KelReleaseAdapter(handle);
    }
    KelExitOs();
    sim::FlushSession();
    std::printf("Data path: %u frames of %u bytes looped on one PF%s\n", carried, FrameSize,
                good ? "" : " -- A FRAME FAILED");
    std::printf("  %.3f s (target below %.0f s)%s, %.0f frames per second, %.2f register transactions per frame\n",
                seconds, TargetSeconds, seconds < TargetSeconds ? "" : "  -- over",
                seconds > 0 ? carried / seconds : 0.0, carried > 0 ? static_cast<double>(transactions) / carried : 0.0);
    return good;
}

// One run of the tool; its exit code, with the child's own peak memory and wall time.
int ToolRun(const fs::path& BinDir, const fs::path& Host, const std::vector<std::string>& Arguments, long* Peak,
            double* Seconds)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("VORN_SIM_HOST", Host.c_str(), 1);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(126);
        }
        const std::string binary = (BinDir / "vorn").string();
        std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
        for (const std::string& argument : Arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        return -1;
    }
    *Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *Peak = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv)
{
    const fs::path binDir = argc > 1 ? fs::path(argv[1]) : fs::path(argv[0]).parent_path();
    std::string pattern = (fs::temp_directory_path() / "uvo-txrx-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = pattern;
    int result = 0;
    if (MakeHost(scratch / "bench16pp", "bench16pp")) {
        std::printf("Tool on bench16pp (sixteen four-port adapters with per-port switching):\n");
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"-devices"}, std::vector<std::string>{"-nic", "1", "-get"}}) {
            long peak = 0;
            double seconds = 0;
            const int code = ToolRun(binDir, scratch / "bench16pp", arguments, &peak, &seconds);
            std::string text;
            for (const std::string& argument : arguments) {
                text += " " + argument;
            }
            std::printf("  vorn%-10s exit %d, %.3f s, peak %ld KB (target below %ld KB)%s\n", text.c_str(), code,
                        seconds, peak, MemoryTargetKilobytes, peak < MemoryTargetKilobytes ? "" : "  -- over");
            result = code == 0 ? result : 1;
        }
    } else {
        result = 1;
    }
    if (!MakeHost(scratch / "bench16", "bench16") || !LibraryRun(scratch / "bench16")) {
        result = 1;
    }
    if (!MakeHost(scratch / "bench1", "bench1") || !DataPathRun(scratch / "bench1")) {
        result = 1;
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return result;
}
