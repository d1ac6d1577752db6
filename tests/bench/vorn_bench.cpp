// Times the tool's actions as whole processes on simulated hosts: wall time, peak memory,
// and the admin commands and register transactions the simulator counted for each run.
//
// Usage: vorn_bench [BIN_DIR]   (default: the directory this program lives in)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int ExitCode = -1;
    double Seconds = 0;
    long PeakKilobytes = 0;
    std::string Output;
};

// Runs Arguments with VORN_SIM_HOST=Host, its output kept; the child's own peak memory
// comes from wait4 so that the measuring process does not count.
RunResult Run(const std::vector<std::string>& Arguments, const fs::path& Host)
{
    RunResult result;
    const fs::path outputFile = Host / "bench-output.txt";
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("VORN_SIM_HOST", Host.c_str(), 1);
        if (std::freopen(outputFile.c_str(), "w", stdout) == nullptr) {
            _exit(126);
        }
        dup2(STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : Arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        return result;
    }
    result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.PeakKilobytes = usage.ru_maxrss;
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(outputFile);
    std::stringstream text;
    text << in.rdbuf();
    result.Output = text.str();
    return result;
}

// "name value" lines of vornsim counters.
std::map<std::string, unsigned long long> Counters(const fs::path& BinDir, const fs::path& Host)
{
    std::map<std::string, unsigned long long> counters;
    const RunResult run = Run({(BinDir / "vornsim").string(), "counters", Host.string()}, Host);
    std::istringstream lines(run.Output);
    std::string name;
    unsigned long long value = 0;
    while (lines >> name >> value) {
        counters[name] = value;
    }
    return counters;
}

struct Totals {
    unsigned long long AdminCommands = 0;
    unsigned long long RegisterTransactions = 0;
    std::map<std::string, unsigned long long> ByOpcode;
};

// Admin commands are counted per opcode ("uvo.aq.0x...."), register transactions as
// reads and writes of the device's register file.
Totals Summarise(const std::map<std::string, unsigned long long>& Counters)
{
    Totals totals;
    for (const auto& [name, value] : Counters) {
        if (name.rfind("uvo.aq.", 0) == 0) {
            totals.AdminCommands += value;
            totals.ByOpcode[name.substr(7)] += value;
        } else if (name.find("registers.read") != std::string::npos ||
                   name.find("registers.write") != std::string::npos) {
            totals.RegisterTransactions += value;
        }
    }
    return totals;
}

struct Action {
    const char* Name;
    std::vector<std::string> Arguments;  // after the binary
};

}  // namespace

int main(int argc, char** argv)
{
    const fs::path binDir = argc > 1 ? fs::path(argv[1]) : fs::canonical("/proc/self/exe").parent_path();
    const fs::path root = fs::temp_directory_path() / ("vorn-bench-" + std::to_string(getpid()));
    fs::create_directories(root);

    struct HostKind {
        const char* Name;
        const char* Preset;
    };
    const HostKind hosts[] = {{"1 adapter", "bench1"}, {"16 adapters", "bench16"}};
    const std::vector<Action> actions = {
        {"-devices", {"-devices"}},
        {"-nic 1 -get", {"-nic", "1", "-get"}},
        {"-nic 1 -set 1x100", {"-nic", "1", "-set", "1x100"}},
    };

    std::printf("%-12s %-20s %6s %9s %9s %8s %10s\n", "host", "action", "exit", "wall [s]", "peak [MB]", "admin",
                "registers");
    int failures = 0;
    for (const HostKind& kind : hosts) {
        const fs::path host = root / kind.Preset;
        const RunResult created =
            Run({(binDir / "vornsim").string(), "create", host.string(), "--preset", kind.Preset}, root);
        if (created.ExitCode != 0) {
            std::printf("%-12s cannot create the host: %s", kind.Name, created.Output.c_str());
            failures++;
            continue;
        }
        for (const Action& action : actions) {
            Run({(binDir / "vornsim").string(), "counters", host.string(), "--reset"}, host);
            std::vector<std::string> arguments = {(binDir / "vorn").string()};
            arguments.insert(arguments.end(), action.Arguments.begin(), action.Arguments.end());
            const RunResult run = Run(arguments, host);
            const Totals totals = Summarise(Counters(binDir, host));
            std::printf("%-12s %-20s %6d %9.3f %9.1f %8llu %10llu\n", kind.Name, action.Name, run.ExitCode,
                        run.Seconds, run.PeakKilobytes / 1024.0, totals.AdminCommands, totals.RegisterTransactions);
            std::string opcodes;
            for (const auto& [opcode, count] : totals.ByOpcode) {
                opcodes += " " + opcode + "x" + std::to_string(count);
            }
            if (!opcodes.empty()) {
                std::printf("%-12s %-20s   admin commands:%s\n", "", "", opcodes.c_str());
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return failures == 0 ? 0 : 1;
}
