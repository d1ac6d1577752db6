// Times the tool's actions as whole processes on simulated hosts: wall time, peak memory,
// and the admin commands and register transactions the simulator counted for each run,
// with notes on which of the tool's steps ask for those commands.
//
// Usage: vorn_bench [BIN_DIR]   (default: the directory this program lives in)
// Exits non-zero when a host cannot be made or a run fails; the targets are reported,
// not enforced, since a loaded machine can miss them without anything being wrong.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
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

// Admin command names by opcode, as the module-7 hardware layer names them.
struct Opcode {
    unsigned Code;
    const char* Name;
};
constexpr Opcode Opcodes[] = {
    {0x0001, "get version"},
    {0x0002, "driver version"},
    {0x0003, "queue shutdown"},
    {0x0004, "set PF context"},
    {0x0008, "request resource"},
    {0x0009, "release resource"},
    {0x000A, "list function capabilities"},
    {0x000B, "list device capabilities"},
    {0x0107, "read MAC"},
    {0x0600, "get PHY abilities"},
    {0x0607, "get link status"},
    {0x06E0, "get netlist node"},
    {0x06E1, "get netlist pin"},
    {0x06EA, "get port options"},
    {0x06EB, "set port option"},
    {0x0701, "NVM read"},
    {0x0702, "NVM erase"},
    {0x0703, "NVM write"},
    {0x0704, "NVM configuration read"},
    {0x0705, "NVM configuration write"},
    {0x0706, "NVM checksum"},
    {0x0707, "NVM write activate"},
    {0x0709, "NVM update by EMP reset"},
    {0xFF30, "firmware log configuration"},
    {0xFF32, "firmware log query"},
    {0xFF34, "firmware log read"},
};

std::string OpcodeName(unsigned Code)
{
    for (const Opcode& opcode : Opcodes) {
        if (opcode.Code == Code) {
            return opcode.Name;
        }
    }
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", Code);
    return text;
}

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
    std::fflush(stdout);  // or the child would write out what this process still buffers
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
    std::map<unsigned, unsigned long long> ByOpcode;
};

// Admin commands are counted per opcode ("uvo.aq.0x...."), register transactions as
// reads and writes of the devices' register files.
Totals Summarise(const std::map<std::string, unsigned long long>& Counters)
{
    Totals totals;
    for (const auto& [name, value] : Counters) {
        if (name.rfind("uvo.aq.0x", 0) == 0) {
            totals.AdminCommands += value;
            totals.ByOpcode[static_cast<unsigned>(std::strtoul(name.c_str() + 7, nullptr, 16))] += value;
        } else if (name == "uvo.registers.read" || name == "uvo.registers.write") {
            totals.RegisterTransactions += value;
        }
    }
    return totals;
}

// A port option of the -get view that is not the active one: the first row without
// "Active" in the table of options ("<tag> <option> -> <lanes>").
std::string InactiveOption(const std::string& GetOutput)
{
    std::istringstream lines(GetOutput);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("->") == std::string::npos || line.rfind("Active", 0) == 0) {
            continue;
        }
        std::istringstream words(line);
        std::string option;
        if (words >> option && option != "->") {
            return option;
        }
    }
    return {};
}

// Count per port, shown whole when it divides evenly.
std::string PerPort(unsigned long long Count, unsigned Ports)
{
    char text[32];
    const double share = static_cast<double>(Count) / Ports;
    if (Count % Ports == 0) {
        std::snprintf(text, sizeof(text), "%llu", Count / Ports);
    } else {
        std::snprintf(text, sizeof(text), "%.2f", share);
    }
    return text;
}

// Which of the tool's steps ask for the commands, from what the runs show; the figures
// are this run's, per port the action initialised.
void PrintNotes(const char* Action, const Totals& Run, unsigned Ports)
{
    auto count = [&](unsigned Code) {
        auto found = Run.ByOpcode.find(Code);
        return found != Run.ByOpcode.end() ? found->second : 0ull;
    };
    auto each = [&](unsigned Code) { return PerPort(count(Code), Ports); };
    std::printf("  notes on %s (%u ports initialised, per port):\n", Action, Ports);
    std::printf("    initialisation: get version x%s, firmware log query x%s, function and device capabilities x%s "
                "and x%s, read MAC x%s, PHY abilities x%s, link status x%s, netlist nodes x%s (cage and PHY search)\n",
                each(0x0001).c_str(), each(0xFF32).c_str(), each(0x000A).c_str(), each(0x000B).c_str(),
                each(0x0107).c_str(), each(0x0600).c_str(), each(0x0607).c_str(), each(0x06E0).c_str());
    std::printf("    NVM set-up and reads: NVM read x%s, each run of reads under an NVM ownership (request x%s, "
                "release x%s)\n",
                each(0x0701).c_str(), each(0x0008).c_str(), each(0x0009).c_str());
    std::printf("    port options: get port options x%s\n", each(0x06EA).c_str());
    std::string change;
    for (unsigned code : {0x06EBu, 0x0702u, 0x0703u, 0x0705u, 0x0706u, 0x0707u}) {
        if (count(code) != 0) {
            change += (change.empty() ? "" : ", ") + OpcodeName(code) + " x" + std::to_string(count(code));
        }
    }
    if (!change.empty()) {
        std::printf("    the change (in all): %s; checksum and activate are the Shadow RAM commit\n", change.c_str());
    }
    const unsigned long long others = Run.AdminCommands - count(0x0004);
    std::printf("    set PF context x%llu for %llu other commands: the outermost Tools-queue acquisition sends it "
                "before nearly every command, though the context does not change between them\n",
                count(0x0004), others);
}

struct Action {
    const char* Name;
    std::vector<std::string> Arguments;  // after the binary; "{option}" stands for the -set option
    bool OneAdapter;                     // initialises only the adapter -nic names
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
        unsigned Adapters;
        double TargetSeconds;
    };
    constexpr unsigned PortsPerAdapter = 4;
    constexpr double TargetMegabytes = 16;
    const HostKind hosts[] = {{"1 adapter", "bench1", 1, 0.2}, {"16 adapters", "bench16", 16, 2.0}};
    const std::vector<Action> actions = {
        {"-devices", {"-devices"}, false},
        {"-nic 1 -get", {"-nic", "1", "-get"}, true},
        {"-nic 1 -set", {"-nic", "1", "-set", "{option}"}, true},
    };

    std::printf("%-12s %-22s %5s %9s %9s %8s %10s  %s\n", "host", "action", "exit", "wall [s]", "peak [MB]", "admin",
                "registers", "targets");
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
        std::string option;  // taken from the -get view of the same host
        for (const Action& action : actions) {
            std::vector<std::string> arguments = {(binDir / "vorn").string()};
            std::string title = action.Name;
            for (const std::string& argument : action.Arguments) {
                arguments.push_back(argument == "{option}" ? option : argument);
            }
            if (std::string(action.Name).find("-set") != std::string::npos) {
                if (option.empty()) {
                    std::printf("%-12s %-22s no inactive port option in the -get view\n", kind.Name, action.Name);
                    failures++;
                    continue;
                }
                title += " " + option;
            }
            Run({(binDir / "vornsim").string(), "counters", host.string(), "--reset"}, host);
            const RunResult run = Run(arguments, host);
            const Totals totals = Summarise(Counters(binDir, host));
            const double megabytes = run.PeakKilobytes / 1024.0;
            std::string verdict = run.Seconds <= kind.TargetSeconds ? "time ok" : "time OVER";
            verdict += megabytes <= TargetMegabytes ? ", memory ok" : ", memory OVER";
            std::printf("%-12s %-22s %5d %9.3f %9.1f %8llu %10llu  %s (%.1f s, %.0f MB)\n", kind.Name, title.c_str(),
                        run.ExitCode, run.Seconds, megabytes, totals.AdminCommands, totals.RegisterTransactions,
                        verdict.c_str(), kind.TargetSeconds, TargetMegabytes);
            if (run.ExitCode != 0) {
                std::printf("%s", run.Output.c_str());
                failures++;
            }
            std::string opcodes;
            for (const auto& [code, count] : totals.ByOpcode) {
                opcodes += (opcodes.empty() ? "" : ", ") + OpcodeName(code) + " x" + std::to_string(count);
            }
            if (!opcodes.empty()) {
                std::printf("  admin commands: %s\n", opcodes.c_str());
            }
            if (action.Arguments.front() == "-nic" && action.Arguments.back() == "-get") {
                option = InactiveOption(run.Output);
            }
            PrintNotes(title.c_str(), totals, (action.OneAdapter ? 1 : kind.Adapters) * PortsPerAdapter);
        }
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return failures == 0 ? 0 : 1;
}
