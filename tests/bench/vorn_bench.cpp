// Times the tool's actions as whole processes on simulated hosts of 1, 16 and 32 module-7
// adapters, and of 1 and 16 module-5 adapters:
// the median wall time of repeated runs with its spread, peak memory, the heap allocations
// of a whole run (counted by a preloaded counter in one more run of each action), and the
// admin commands and register transactions the simulator counted per run; the time -devices
// takes per adapter as the host grows, in wall time and in instructions counted with
// callgrind (valgrind); the virtual time each action takes when the
// firmware needs 1 ms per reply (what it would cost on hardware with that latency); and
// notes that set the counts beside the steps that ask for them.
//
// Usage: vorn_bench [--runs N] [BIN_DIR]   (default: 7 runs, the directory of this program)
//        vorn_bench --sim-share [BIN_DIR]  the simulator's share of -devices' CPU on 16
//                                          adapters, measured with callgrind
// Exits non-zero when a host cannot be made or a run fails; the targets are reported,
// not enforced, since a loaded machine can miss them without anything being wrong.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

constexpr unsigned PortsPerAdapter = 4;
constexpr double TargetSimShare = 0.5;         // of -devices' CPU on 16 adapters
constexpr double LinearTolerance = 1.25;       // marginal wall time per adapter may grow this much
constexpr double InstructionTolerance = 1.05;  // marginal instructions per adapter may grow this much
constexpr unsigned FirmwareReplyMicroseconds = 1000;

// What the steps of -devices (and of -get, which initialises the same ports) ask of a
// module-7 adapter's firmware, per port. The tool's init flags carry bit 29 (the NVM
// services), so bring-up also reads the adapter's MAC address through them: one 0x0107
// more per port, with its PF context.
struct Step {
    unsigned Code;
    unsigned PerPort;
    const char* AskedBy;
};
constexpr Step UvoDevicesSteps[] = {
    {0x0001, 2, "initialisation: the control queue's first check, and the firmware version text"},
    {0xFF32, 1, "initialisation: the firmware log's modules"},
    {0x000A, 1, "initialisation: the function's capabilities"},
    {0x000B, 1, "initialisation: the device's capabilities"},
    {0x0107, 2, "initialisation: the ports' MAC addresses, and the adapter's through the NVM services (bit 29)"},
    {0x0600, 1, "initialisation: the PHY's abilities"},
    {0x0607, 1, "initialisation: the link status"},
    {0x06E0, 4, "initialisation: netlist nodes (the cage and PHY search)"},
    {0x0701, 65, "NVM set-up and reads"},
    {0x0008, 31, "NVM set-up and reads: the NVM ownership each run of reads takes"},
    {0x0009, 31, "NVM set-up and reads: and gives back"},
    {0x06EA, 2, "port options"},
    {0x0004, 141, "the outermost Tools-queue acquisition, before every command above but one"},
};
constexpr unsigned AdminCommandsPerPort = [] {
    unsigned sum = 0;
    for (const Step& step : UvoDevicesSteps) {
        sum += step.PerPort;
    }
    return sum;
}();
constexpr unsigned AdminCommandsOneAdapter = AdminCommandsPerPort * 4;  // four ports
static_assert(AdminCommandsOneAdapter == 1132);
const char* const ChangeNotice = "The port options have changed for this device.";

struct RunResult {
    int ExitCode = -1;
    double Seconds = 0;
    long PeakKilobytes = 0;
    long long Allocations = -1;  // -1: not counted
    std::string Output;
};

// The allocation counter (tests/bench/heap_counter), built beside this program.
#ifdef VORN_BENCH_HEAP_COUNTER
const char* const HeapCounter = VORN_BENCH_HEAP_COUNTER;
#else
const char* const HeapCounter = "";
#endif

// Runs Arguments (the first one found on PATH when it has no slash) with VORN_SIM_HOST=Host,
// standard output and error kept; the child's own peak memory comes from wait4 so that
// the measuring process does not count. With CountAllocations the heap counter is
// preloaded into the child, and its count read from the file it mapped.
RunResult Run(const std::vector<std::string>& Arguments, const fs::path& Host, bool CountAllocations = false)
{
    RunResult result;
    const fs::path outputFile = Host / "bench-output.txt";
    const fs::path heapFile = Host / "bench-heap.bin";
    CountAllocations = CountAllocations && HeapCounter[0] != '\0' && fs::exists(HeapCounter);
    if (CountAllocations) {
        std::ofstream(heapFile, std::ios::trunc).flush();  // empty: a run that maps nothing counts nothing
    }
    std::fflush(stdout);  // or the child would write out what this process still buffers
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("VORN_SIM_HOST", Host.c_str(), 1);
        if (CountAllocations) {
            setenv("LD_PRELOAD", HeapCounter, 1);
            setenv("VORN_BENCH_HEAP_FILE", heapFile.c_str(), 1);
        }
        if (std::freopen(outputFile.c_str(), "w", stdout) == nullptr) {
            _exit(126);
        }
        dup2(STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : Arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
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
    uint64_t allocations = 0;
    if (CountAllocations && std::ifstream(heapFile, std::ios::binary)
                                .read(reinterpret_cast<char*>(&allocations), sizeof(allocations))
                                .gcount() == sizeof(allocations)) {
        result.Allocations = static_cast<long long>(allocations);
    }
    std::ifstream in(outputFile);
    std::stringstream text;
    text << in.rdbuf();
    result.Output = text.str();
    return result;
}

struct Bench {
    fs::path BinDir;
    fs::path Root;
    unsigned Runs = 7;
    int Failures = 0;

    std::string Vorn() const { return (BinDir / "vorn").string(); }
    std::string Vornsim() const { return (BinDir / "vornsim").string(); }

    RunResult Sim(std::vector<std::string> Arguments, const fs::path& Host) const
    {
        Arguments.insert(Arguments.begin(), Vornsim());
        return Run(Arguments, Host);
    }
};

struct Totals {
    unsigned long long AdminCommands = 0;
    unsigned long long RegisterTransactions = 0;
    unsigned long long ChannelRequests = 0;  // calls into the native drivers' management callbacks
    std::map<unsigned, unsigned long long> ByOpcode;
    std::map<std::string, unsigned long long> ByName;  // every counter
};

// What vornsim counted since the last reset: one family's admin commands per opcode
// ("uvo.aq.0x...." or "qorv.aq.0x...."), register transactions as reads and writes of the
// devices' register files, and the drivers' channel requests ("mgmt.DRIVER.cbN").
Totals Counted(const Bench& Bench, const fs::path& Host, const std::string& Family = "uvo")
{
    Totals totals;
    std::istringstream lines(Bench.Sim({"counters", Host.string()}, Host).Output);
    std::string name;
    unsigned long long value = 0;
    const std::string opcodes = Family + ".aq.0x";
    while (lines >> name >> value) {
        totals.ByName[name] = value;
        if (name.rfind(opcodes, 0) == 0) {
            totals.AdminCommands += value;
            totals.ByOpcode[static_cast<unsigned>(std::strtoul(name.c_str() + opcodes.size(), nullptr, 16))] += value;
        } else if (name == Family + ".registers.read" || name == Family + ".registers.write") {
            totals.RegisterTransactions += value;
        } else if (name.rfind("mgmt.", 0) == 0 && name.find(".cb") != std::string::npos) {
            totals.ChannelRequests += value;
        }
    }
    return totals;
}

// The instructions one run of the tool executes, counted by callgrind (valgrind), which
// unlike wall time does not depend on the machine's load; 0 when callgrind cannot run.
unsigned long long CountInstructions(const Bench& Bench, const fs::path& Host, const std::vector<std::string>& Arguments)
{
    const fs::path profile = Host / "callgrind.out";
    std::vector<std::string> command = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile.string(),
                                        Bench.Vorn()};
    command.insert(command.end(), Arguments.begin(), Arguments.end());
    const RunResult run = Run(command, Host);
    std::ifstream in(profile);
    std::string line;
    unsigned long long instructions = 0;
    while (run.ExitCode == 0 && std::getline(in, line)) {
        for (const char* key : {"summary:", "totals:"}) {
            if (line.rfind(key, 0) == 0) {
                instructions = std::strtoull(line.c_str() + std::strlen(key), nullptr, 10);
            }
        }
    }
    std::error_code ignored;
    fs::remove(profile, ignored);
    return instructions;
}

// The virtual clock as the host keeps it between runs.
uint64_t VirtualNanoseconds(const fs::path& Host)
{
    std::ifstream stream(Host / "host.json");
    const nlohmann::json host = nlohmann::json::parse(stream, nullptr, false);
    const nlohmann::json* clock = host.is_object() && host.contains("clock") ? &host["clock"] : nullptr;
    return clock != nullptr && clock->contains("virtual_ns") && (*clock)["virtual_ns"].is_number_unsigned()
               ? (*clock)["virtual_ns"].get<uint64_t>()
               : 0;
}

// Port options of the -get view that are not the active one ("<option> -> <lanes>" rows).
std::vector<std::string> InactiveOptions(const std::string& GetOutput)
{
    std::vector<std::string> options;
    std::istringstream lines(GetOutput);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string option;
        if (line.find("->") != std::string::npos && line.rfind("Active", 0) != 0 && words >> option && option != "->") {
            options.push_back(option);
        }
    }
    return options;
}

// Function 0 of each adapter, from vornsim show's device lines ("  0000:18:00.0  8086:1592 ...").
std::vector<std::string> AdapterAddresses(const Bench& Bench, const fs::path& Host)
{
    std::vector<std::string> addresses;
    std::istringstream lines(Bench.Sim({"show", Host.string()}, Host).Output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() > 14 && line.compare(0, 2, "  ") == 0 && line[6] == ':' && line.compare(10, 4, "00.0") == 0) {
            addresses.push_back(line.substr(2, 12));
        }
    }
    return addresses;
}

struct HostKind {
    const char* Name;
    const char* Preset;
    unsigned Adapters;
    double TargetSeconds;     // for -devices
    double TargetMegabytes;   // peak memory of any action
};
constexpr HostKind Hosts[] = {
    {"1 adapter", "bench1", 1, 0.2, 16},
    {"16 adapters", "bench16", 16, 2.0, 16},
    {"32 adapters", "bench32", 32, 4.0, 32},
};

struct Action {
    const char* Name;
    std::vector<std::string> Arguments;  // after the binary; "{option}" stands for the -set option
    bool OneAdapter;                     // initialises only the adapter -nic names
};
const std::vector<Action>& Actions()
{
    static const std::vector<Action> actions = {
        {"-devices", {"-devices"}, false},
        {"-nic 1 -get", {"-nic", "1", "-get"}, true},
        {"-nic 1 -set", {"-nic", "1", "-set", "{option}"}, true},
    };
    return actions;
}
bool IsSet(const Action& Action) { return Action.Arguments.back() == "{option}"; }

// The command line of one run; -set takes the options in turn, so every run is a change.
std::vector<std::string> CommandLine(const Bench& Bench, const Action& Action, const std::vector<std::string>& Options,
                                     unsigned Run)
{
    std::vector<std::string> arguments = {Bench.Vorn()};
    for (const std::string& argument : Action.Arguments) {
        arguments.push_back(argument == "{option}" ? Options[Run % Options.size()] : argument);
    }
    return arguments;
}

// N runs of one action: times, the highest peak, what the last run sent; and the heap
// allocations of one more run, which is not timed (-1 when they could not be counted).
struct Series {
    std::vector<double> Seconds;
    long PeakKilobytes = 0;
    long long Allocations = -1;
    Totals Last;
    bool Failed = false;
    std::string FailedOutput;
};

Series Measure(const Bench& Bench, const fs::path& Host, const Action& Action, const std::vector<std::string>& Options,
               const std::string& Family = "uvo")
{
    Series series;
    for (unsigned run = 0; run <= Bench.Runs; run++) {
        const bool counted = run == Bench.Runs;  // the allocations' run: the counter costs time
        if (!counted) {
            Bench.Sim({"counters", Host.string(), "--reset"}, Host);
        }
        const RunResult result = Run(CommandLine(Bench, Action, Options, run), Host, counted);
        if (counted) {
            series.Allocations = result.Allocations;
        } else {
            series.Seconds.push_back(result.Seconds);
            series.PeakKilobytes = std::max(series.PeakKilobytes, result.PeakKilobytes);
            series.Last = Counted(Bench, Host, Family);
        }
        const bool changed = !IsSet(Action) || result.Output.find(ChangeNotice) != std::string::npos;
        if ((result.ExitCode != 0 || !changed) && !series.Failed) {
            series.Failed = true;
            series.FailedOutput = result.Output;
        }
    }
    std::sort(series.Seconds.begin(), series.Seconds.end());
    return series;
}

std::string AllocationsText(long long Allocations)
{
    return Allocations < 0 ? "-" : std::to_string(Allocations);
}

double Median(const std::vector<double>& Sorted)
{
    const size_t middle = Sorted.size() / 2;
    return Sorted.size() % 2 == 1 ? Sorted[middle] : (Sorted[middle - 1] + Sorted[middle]) / 2;
}

// Count per port, shown whole when it divides evenly.
std::string PerPort(unsigned long long Count, unsigned Ports)
{
    char text[32];
    if (Count % Ports == 0) {
        std::snprintf(text, sizeof(text), "%llu", Count / Ports);
    } else {
        std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(Count) / Ports);
    }
    return text;
}

// Which of the tool's steps ask for the commands, from what a run shows; the figures are
// that run's, per port the action initialised.
void PrintNotes(const std::string& Action, const Totals& Run, unsigned Ports)
{
    auto count = [&](unsigned Code) {
        auto found = Run.ByOpcode.find(Code);
        return found != Run.ByOpcode.end() ? found->second : 0ull;
    };
    auto each = [&](unsigned Code) { return PerPort(count(Code), Ports); };
    std::string all;
    for (const auto& [code, number] : Run.ByOpcode) {
        all += (all.empty() ? "" : ", ") + OpcodeName(code) + " x" + std::to_string(number);
    }
    std::printf("  %s: %llu admin commands (%s per port over %u ports), %llu register transactions (%s per port)\n",
                Action.c_str(), Run.AdminCommands, PerPort(Run.AdminCommands, Ports).c_str(), Ports,
                Run.RegisterTransactions, PerPort(Run.RegisterTransactions, Ports).c_str());
    std::printf("    sent: %s\n", all.empty() ? "nothing" : all.c_str());
    std::string change;
    for (unsigned code : {0x06EBu, 0x0702u, 0x0703u, 0x0705u, 0x0706u, 0x0707u}) {
        if (count(code) != 0) {
            change += (change.empty() ? "" : ", ") + OpcodeName(code) + " x" + std::to_string(count(code));
        }
    }
    if (change.empty()) {
        for (const Step& step : UvoDevicesSteps) {
            const unsigned long long expected = static_cast<unsigned long long>(step.PerPort) * Ports;
            std::printf("    %-26s x%-8s the steps: x%-4u %s%s\n", OpcodeName(step.Code).c_str(),
                        each(step.Code).c_str(), step.PerPort, step.AskedBy,
                        count(step.Code) == expected ? "" : "  (differs)");
        }
        return;
    }
    std::printf("    the change (in all): %s; checksum and activate are the Shadow RAM commit; the rest is the "
                "initialisation and reads of -get\n",
                change.c_str());
    std::printf("    set PF context x%llu for %llu other commands: the outermost Tools-queue acquisition sends it "
                "before nearly every command, though the context does not change between them\n",
                count(0x0004), Run.AdminCommands - count(0x0004));
}

struct Measured {
    const HostKind* Kind;
    std::map<std::string, Series> ByAction;
};

// The timed runs on one host: -devices once unmeasured first (it makes the devices' state),
// then each action N times.
std::optional<Measured> MeasureHost(Bench& Bench, const HostKind& Kind)
{
    const fs::path host = Bench.Root / Kind.Preset;
    const RunResult created = Bench.Sim({"create", host.string(), "--preset", Kind.Preset}, Bench.Root);
    if (created.ExitCode != 0) {
        std::printf("%-12s cannot create the host: %s", Kind.Name, created.Output.c_str());
        Bench.Failures++;
        return std::nullopt;
    }
    Run({Bench.Vorn(), "-devices"}, host);
    const std::vector<std::string> options = InactiveOptions(Run({Bench.Vorn(), "-nic", "1", "-get"}, host).Output);
    if (options.size() < 2) {
        std::printf("%-12s fewer than two inactive port options in the -get view\n", Kind.Name);
        Bench.Failures++;
        return std::nullopt;
    }
    Measured measured{&Kind, {}};
    for (const Action& action : Actions()) {
        Series series = Measure(Bench, host, action, {options[0], options[1]});
        const double median = Median(series.Seconds);
        std::string title = action.Name;
        title += IsSet(action) ? " " + options[0] + "|" + options[1] : "";
        char verdict[64] = "";
        if (!action.OneAdapter) {
            std::snprintf(verdict, sizeof(verdict), "time %s (%.1f s), ", median <= Kind.TargetSeconds ? "ok" : "OVER",
                          Kind.TargetSeconds);
        }
        std::string targets = verdict;
        std::snprintf(verdict, sizeof(verdict), " (%.0f MiB)", Kind.TargetMegabytes);
        targets += series.PeakKilobytes / 1024.0 <= Kind.TargetMegabytes ? "memory ok" : "memory OVER";
        targets += verdict;
        std::printf("%-12s %-30s %9.3f %6.3f-%-6.3f %8.1f %8s %8llu %10llu  %s\n", Kind.Name, title.c_str(), median,
                    series.Seconds.front(), series.Seconds.back(), series.PeakKilobytes / 1024.0,
                    AllocationsText(series.Allocations).c_str(), series.Last.AdminCommands,
                    series.Last.RegisterTransactions, targets.c_str());
        if (series.Failed) {
            std::printf("  a run failed or changed nothing:\n%s", series.FailedOutput.c_str());
            Bench.Failures++;
        }
        measured.ByAction[action.Name] = std::move(series);
    }
    return measured;
}

// -devices per adapter as the host grows; the cost of the adapters beyond the first
// sixteen against that of the first sixteen shows a term that grows faster than linear.
void PrintLinearity(const std::vector<Measured>& Hosts)
{
    std::map<unsigned, double> byCount;
    std::printf("\n-devices per adapter:");
    for (const Measured& host : Hosts) {
        const double median = Median(host.ByAction.at("-devices").Seconds);
        byCount[host.Kind->Adapters] = median;
        std::printf("  %u: %.4f s", host.Kind->Adapters, median / host.Kind->Adapters);
    }
    std::printf("\n");
    if (byCount.count(1) != 0 && byCount.count(16) != 0 && byCount.count(32) != 0) {
        const double first = (byCount[16] - byCount[1]) / 15;
        const double beyond = (byCount[32] - byCount[16]) / 16;
        std::printf("each adapter added: %.4f s from 1 to 16, %.4f s from 16 to 32: %s\n", first, beyond,
                    beyond <= first * LinearTolerance ? "linear" : "NOT LINEAR (grows with the adapter count)");
    }
}

// -devices' instructions per adapter as the host grows, counted with callgrind: the
// instructions each adapter beyond the first sixteen adds against what each of the
// first sixteen added; a cost that grows with the adapter count shows as a difference.
void PrintInstructionLinearity(Bench& Bench, const std::vector<Measured>& Hosts)
{
    std::map<unsigned, unsigned long long> byCount;
    std::printf("\n-devices instructions per adapter (callgrind):");
    for (const Measured& host : Hosts) {
        const unsigned long long instructions = CountInstructions(Bench, Bench.Root / host.Kind->Preset, {"-devices"});
        if (instructions == 0) {
            std::printf(" not counted: is valgrind installed?\n");
            Bench.Failures++;
            return;
        }
        byCount[host.Kind->Adapters] = instructions;
        std::printf("  %u: %.1f M", host.Kind->Adapters, instructions / 1e6 / host.Kind->Adapters);
    }
    std::printf("\n");
    if (byCount.count(1) != 0 && byCount.count(16) != 0 && byCount.count(32) != 0) {
        const double first = static_cast<double>(byCount[16] - byCount[1]) / 15;
        const double beyond = static_cast<double>(byCount[32] - byCount[16]) / 16;
        std::printf("each adapter added: %.1f M instructions from 1 to 16, %.1f M from 16 to 32 (%+.1f%%; target "
                    "within %.0f%%): %s\n",
                    first / 1e6, beyond / 1e6, 100 * (beyond / first - 1), 100 * (InstructionTolerance - 1),
                    beyond <= first * InstructionTolerance ? "linear" : "NOT LINEAR (grows with the adapter count)");
    }
}

// The same actions on a virtual clock with the firmware taking 1 ms for each reply: the
// virtual time an action takes is what it would take on hardware with that latency.
void PrintFirmwareLatency(Bench& Bench)
{
    std::printf("\nWith %u us per firmware reply, on the virtual clock (what the action costs on hardware with that "
                "latency):\n",
                FirmwareReplyMicroseconds);
    for (const HostKind& kind : Hosts) {
        const fs::path host = Bench.Root / (std::string(kind.Preset) + "-latency");
        if (Bench.Sim({"create", host.string(), "--preset", kind.Preset}, Bench.Root).ExitCode != 0) {
            std::printf("%-12s cannot create the host\n", kind.Name);
            Bench.Failures++;
            continue;
        }
        std::vector<std::string> settings = {"set", host.string(), "clock=virtual"};
        for (const std::string& address : AdapterAddresses(Bench, host)) {
            settings.push_back("uvo." + address + ".firmware_reply_us=" + std::to_string(FirmwareReplyMicroseconds));
        }
        const RunResult set = Bench.Sim(settings, host);
        if (set.ExitCode != 0) {
            std::printf("  skipped: key not available (%s)\n", set.Output.substr(0, set.Output.find('\n')).c_str());
            return;
        }
        Run({Bench.Vorn(), "-devices"}, host);  // the devices' state, as in the timed runs
        const std::vector<std::string> options = InactiveOptions(Run({Bench.Vorn(), "-nic", "1", "-get"}, host).Output);
        if (options.empty()) {
            std::printf("%-12s no inactive port option in the -get view\n", kind.Name);
            Bench.Failures++;
            continue;
        }
        for (const Action& action : Actions()) {
            const uint64_t before = VirtualNanoseconds(host);
            const RunResult run = Run(CommandLine(Bench, action, options, 0), host);
            const double seconds = static_cast<double>(VirtualNanoseconds(host) - before) / 1e9;
            const unsigned adapters = action.OneAdapter ? 1 : kind.Adapters;
            std::printf("%-12s %-30s %9.3f s virtual, %.3f s per adapter%s\n", kind.Name, action.Name, seconds,
                        seconds / adapters, run.ExitCode == 0 ? "" : " (the run failed)");
        }
    }
}

// Module-5 hosts: the same actions on two-port adapters whose link mode -set changes.
struct QorvHostKind {
    const char* Name;
    const char* Preset;
    unsigned Adapters;
    double DevicesTargetSeconds;
};
constexpr QorvHostKind QorvHosts[] = {
    {"1 adapter", "qorv_bench1", 1, 0.2},
    {"16 adapters", "qorv_bench16", 16, 2.0},
};
constexpr unsigned QorvPortsPerAdapter = 2;
constexpr double QorvSetTargetSeconds = 0.5;  // the back end's own 100 ms wait included
constexpr double QorvTargetMegabytes = 16;
constexpr unsigned long long QorvTargetAllocations = 20000;  // heap allocations of one whole run, below
// What the steps ask for: per port at bring-up get version, device and function
// capabilities, eight 0xFF03 and, for the NVM services the tool's bit 29 asks for, a read
// MAC (0x0107); one more get version per device for its version text: 25 for -devices on
// one two-port adapter. The change takes the NVM, writes one element and gives it back.
constexpr unsigned QorvBringUpPerPort = 12;
constexpr unsigned QorvVersionPerDevice = 1;
constexpr unsigned QorvChangeCommands = 3;
static_assert(QorvBringUpPerPort * QorvPortsPerAdapter + QorvVersionPerDevice == 25);
// NVM words the metadata and feature-configuration parse reads on the preset's image: the
// structure version, three pointers and the feature list's length; the metadata header
// (3 words), the super-feature count, the immediate fields' length and the link-mode entry
// (ID, option count, options offset); per mode its ID, name offset, name length and 7 name
// words (3 modes); the feature list's pointer and length again and two elements of 2 words.
constexpr unsigned QorvParseReads = 5 + 8 + 3 * 10 + 6;

void PrintQorvNotes(const std::string& Action, const Totals& Run, unsigned Devices)
{
    auto count = [&](const std::string& Name) {
        auto found = Run.ByName.find(Name);
        return found != Run.ByName.end() ? found->second : 0ull;
    };
    const unsigned ports = Devices * QorvPortsPerAdapter;
    std::string all;
    for (const auto& [code, number] : Run.ByOpcode) {
        all += (all.empty() ? "" : ", ") + OpcodeName(code) + " x" + std::to_string(number);
    }
    std::printf("  %s: %llu admin commands, %llu channel requests (%s per port over %u ports), %llu register "
                "transactions\n",
                Action.c_str(), Run.AdminCommands, Run.ChannelRequests, PerPort(Run.ChannelRequests, ports).c_str(),
                ports, Run.RegisterTransactions);
    std::printf("    sent: %s\n", all.empty() ? "nothing" : all.c_str());
    const bool change = Action.find("-set") != std::string::npos;
    const unsigned long long steps =
        QorvBringUpPerPort * ports + QorvVersionPerDevice * Devices + (change ? QorvChangeCommands : 0);
    std::printf("    against the steps' %llu admin commands (%u per port, %u per device%s): %+lld\n", steps,
                QorvBringUpPerPort, QorvVersionPerDevice,
                change ? ", 3 for the change" : "",
                static_cast<long long>(Run.AdminCommands) - static_cast<long long>(steps));
    std::printf("    admin pass-through requests (descriptor, status reads, reply) x%llu; flash reads x%llu, writes x%llu, "
                "commits x%llu\n",
                count("qorv.channel.0xF00") + count("qorv.channel.0xE00"), count("qorv.flash.read"),
                count("qorv.flash.write"), count("qorv.flash.commit"));
    if (Action != "-devices") {
        std::printf("    the parse reads %u NVM words a device on this image (flash reads above include the flash size "
                    "probe%s)\n",
                    QorvParseReads, change ? " and the checksum's verify" : "");
    }
}

std::string QorvAllocationsVerdict(long long Allocations)
{
    char text[64];
    std::snprintf(text, sizeof(text), "allocations %s (%llu)",
                  Allocations < 0                                                        ? "not counted"
                  : static_cast<unsigned long long>(Allocations) < QorvTargetAllocations ? "ok"
                                                                                         : "OVER",
                  QorvTargetAllocations);
    return text;
}

// A change whose checksum commit fails: the tool repairs it, reading the Shadow RAM twice more.
void PrintRepairedChange(Bench& Bench, const fs::path& Host)
{
    const std::vector<std::string> options = {"4x10G", "1x40G"};
    const Action& set = Actions().back();
    if (Bench.Sim({"set", Host.string(), "fault.qorv_commit_failures=1"}, Host).ExitCode != 0) {
        std::printf("  -nic 1 -set with a failing commit: the fault cannot be set\n");
        Bench.Failures++;
        return;
    }
    const RunResult run = Run(CommandLine(Bench, set, options, Bench.Runs + 1), Host, true);
    const bool changed = run.Output.find(ChangeNotice) != std::string::npos;
    std::printf("  -nic 1 -set whose commit fails and is repaired: %s allocations; %s\n",
                AllocationsText(run.Allocations).c_str(), QorvAllocationsVerdict(run.Allocations).c_str());
    if (run.ExitCode != 0 || !changed) {
        std::printf("  the run failed or changed nothing:\n%s", run.Output.c_str());
        Bench.Failures++;
    }
}

void MeasureQorvHosts(Bench& Bench)
{
    std::printf("\nModule 5: whole runs of vorn on two-port adapters, %u each after one unmeasured -devices; -set "
                "takes 4x10G and 1x40G in turn; allocations (beside the module-7 ones above) of one more run.\n\n",
                Bench.Runs);
    std::printf("%-12s %-30s %9s %13s %8s %8s %8s %8s  %s\n", "host", "action", "median[s]", "min-max[s]", "peak[MiB]",
                "allocs", "admin", "channel", "targets");
    for (const QorvHostKind& kind : QorvHosts) {
        const fs::path host = Bench.Root / kind.Preset;
        if (Bench.Sim({"create", host.string(), "--preset", kind.Preset}, Bench.Root).ExitCode != 0) {
            std::printf("%-12s cannot create the host\n", kind.Name);
            Bench.Failures++;
            continue;
        }
        Run({Bench.Vorn(), "-devices"}, host);
        for (const Action& action : Actions()) {
            const Series series = Measure(Bench, host, action, {"4x10G", "1x40G"}, "qorv");
            const double median = Median(series.Seconds);
            const double target = !action.OneAdapter ? kind.DevicesTargetSeconds
                                  : IsSet(action)    ? QorvSetTargetSeconds
                                                     : 0;
            char text[64] = "";
            if (target != 0) {
                std::snprintf(text, sizeof(text), "time %s (%.1f s), ", median <= target ? "ok" : "OVER", target);
            }
            std::string targets = text;
            std::snprintf(text, sizeof(text), "memory %s (%.0f MiB), ",
                          series.PeakKilobytes / 1024.0 <= QorvTargetMegabytes ? "ok" : "OVER", QorvTargetMegabytes);
            targets += text;
            targets += QorvAllocationsVerdict(series.Allocations);
            std::printf("%-12s %-30s %9.3f %6.3f-%-6.3f %8.1f %8s %8llu %8llu  %s\n", kind.Name,
                        (std::string(action.Name) + (IsSet(action) ? " 4x10G|1x40G" : "")).c_str(), median,
                        series.Seconds.front(), series.Seconds.back(), series.PeakKilobytes / 1024.0,
                        AllocationsText(series.Allocations).c_str(), series.Last.AdminCommands,
                        series.Last.ChannelRequests, targets.c_str());
            if (series.Failed) {
                std::printf("  a run failed or changed nothing:\n%s", series.FailedOutput.c_str());
                Bench.Failures++;
            }
            if (kind.Adapters == 1) {
                PrintQorvNotes(action.Name, series.Last, 1);
            }
        }
        if (kind.Adapters == 1) {
            PrintRepairedChange(Bench, host);
        }
    }
}

// Inclusive cost of the simulated platform's entries (and its write-back at exit) in a
// callgrind profile of -devices on 16 adapters, against the whole run.
int PrintSimShare(Bench& Bench)
{
    const std::string EntryPrefix = "sim_platform.cpp:sim::(anonymous namespace)::";
    const fs::path host = Bench.Root / "bench16";
    if (Bench.Sim({"create", host.string(), "--preset", "bench16"}, Bench.Root).ExitCode != 0) {
        std::printf("cannot create the host\n");
        return 1;
    }
    Run({Bench.Vorn(), "-devices"}, host);
    const fs::path profile = Bench.Root / "callgrind.out";
    const RunResult run =
        Run({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile.string(), Bench.Vorn(), "-devices"}, host);
    if (run.ExitCode != 0) {
        std::printf("callgrind did not run (exit %d): is valgrind installed?\n", run.ExitCode);
        return 1;
    }
    const RunResult annotated = Run({"callgrind_annotate", "--inclusive=yes", "--threshold=100", profile.string()}, host);
    double total = 0;
    std::map<std::string, double> entries;  // a function may be listed under two spellings of its file
    std::istringstream lines(annotated.Output);
    std::string line;
    auto cost = [](std::string Text) {
        Text.erase(std::remove(Text.begin(), Text.end(), ','), Text.end());
        return std::strtod(Text.c_str(), nullptr);
    };
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (line.find("PROGRAM TOTALS") != std::string::npos) {
            total = cost(first);
            continue;
        }
        const size_t file = line.find(EntryPrefix);
        if (file == std::string::npos || line.find("=>") != std::string::npos) {
            continue;
        }
        const std::string entry = line.substr(file + EntryPrefix.size(), line.find(" [", file) - file - EntryPrefix.size());
        if (entry.rfind("Sim", 0) == 0 || entry.rfind("FlushAtExit", 0) == 0) {
            entries[entry] = std::max(entries[entry], cost(first));
        }
    }
    double sim = 0;
    for (const auto& [entry, instructions] : entries) {
        sim += instructions;
    }
    if (total == 0) {
        std::printf("no profile totals from callgrind_annotate\n");
        return 1;
    }
    std::printf("simulator's share of -devices' instructions on 16 adapters: %.1f%% of %.0f (target below %.0f%%: %s)\n",
                100 * sim / total, total, 100 * TargetSimShare, sim / total < TargetSimShare ? "ok" : "OVER");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Bench bench;
    bool simShare = false;
    std::vector<std::string> positional;
    for (int index = 1; index < argc; index++) {
        const std::string argument = argv[index];
        if (argument == "--sim-share") {
            simShare = true;
        } else if (argument == "--runs" && index + 1 < argc) {
            bench.Runs = static_cast<unsigned>(std::max(1l, std::strtol(argv[++index], nullptr, 10)));
        } else {
            positional.push_back(argument);
        }
    }
    bench.BinDir = !positional.empty() ? fs::path(positional[0]) : fs::canonical("/proc/self/exe").parent_path();
    bench.Root = fs::temp_directory_path() / ("vorn-bench-" + std::to_string(getpid()));
    fs::create_directories(bench.Root);
    if (simShare) {
        const int result = PrintSimShare(bench);
        std::error_code ignored;
        fs::remove_all(bench.Root, ignored);
        return result;
    }

    std::printf("Whole runs of vorn, %u each after one unmeasured -devices that makes the devices' state; -set takes "
                "two inactive options in turn, so that every run is a change. Allocations: the heap allocations of "
                "one more run of the action, not timed.\n\n",
                bench.Runs);
    std::printf("%-12s %-30s %9s %13s %8s %8s %8s %10s  %s\n", "host", "action", "median[s]", "min-max[s]", "peak[MiB]",
                "allocs", "admin", "registers", "targets");
    std::vector<Measured> measured;
    for (const HostKind& kind : Hosts) {
        if (std::optional<Measured> host = MeasureHost(bench, kind)) {
            measured.push_back(std::move(*host));
        }
    }
    PrintLinearity(measured);
    PrintInstructionLinearity(bench, measured);
    PrintFirmwareLatency(bench);
    std::printf("\nThe simulator's share of -devices' CPU (target below %.0f%% on 16 adapters) is measured with "
                "callgrind: make bench-share.\n",
                100 * TargetSimShare);

    std::printf("\nNotes: admin commands and register transactions of the last run of each action, per port the "
                "action initialised (%u ports an adapter); -devices on one adapter: the steps ask for %u admin "
                "commands.\n",
                PortsPerAdapter, AdminCommandsOneAdapter);
    for (const Measured& host : measured) {
        if (host.Kind->Adapters != 1) {
            continue;
        }
        for (const Action& action : Actions()) {
            const Totals& totals = host.ByAction.at(action.Name).Last;
            PrintNotes(action.Name, totals, PortsPerAdapter);
            if (!action.OneAdapter) {
                const long long difference =
                    static_cast<long long>(totals.AdminCommands) - static_cast<long long>(AdminCommandsOneAdapter);
                std::printf("    against the steps' %u: %s%lld\n", AdminCommandsOneAdapter, difference > 0 ? "+" : "",
                            difference);
            }
        }
    }
    MeasureQorvHosts(bench);
    std::error_code ignored;
    fs::remove_all(bench.Root, ignored);
    return bench.Failures == 0 ? 0 : 1;
}
