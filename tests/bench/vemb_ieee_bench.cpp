// Times the IEEE test modes as a library caller runs them on the mixed host's simulated
// adapters on the virtual clock: every test type 0-73 on one module-0, one module-3 and one
// module-5 port, each run set up, fed one transmit round (its stop flag is up from the
// start) and stopped; the wall time of each type against the target, the slowest type and
// the virtual time the sweep spent.
//
// Usage: vemb_ieee_bench
// Exits non-zero when the host cannot be made or a port cannot be opened; the target is
// reported, not enforced, since a loaded machine can miss it without anything being wrong.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/pci_i.h"
#include "sim/sim_host.h"
#include "sim/sim_platform.h"
#include "sim/sim_presets.h"
#include "sim/sim_session.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembsupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t TransmitReceive = 0x80000000;
constexpr uint32_t LastType = 73;
constexpr double TypeTarget = 0.050;  // wall seconds per type

struct Port {
    const char* Name;
    uint8_t Bus;
};
const Port Ports[] = {{"module-0 port (M88 PHY)", 0x14}, {"module-3 port (10GBASE-T PHY)", 0x13},
                      {"module-5 port", 0x5E}};

struct NodeDeleter {
    void operator()(VEMB_ADAPTER_NODE* Node) const
    {
        VembReleaseAdapter(Node);
        delete Node;
    }
};
using Node = std::unique_ptr<VEMB_ADAPTER_NODE, NodeDeleter>;

Node Open(const std::vector<KEL_DEVICE_LOCATION>& Locations, uint8_t Bus)
{
    for (const KEL_DEVICE_LOCATION& location : Locations) {
        if (location.Bus == Bus && KelLocationFunction(location) == 0) {
            Node node(new VEMB_ADAPTER_NODE{});
            if (VembInitializeAdapterNode(location, nullptr, 1, TransmitReceive, node.get()) == KEL_SUCCESS) {
                return node;
            }
            return nullptr;
        }
    }
    return nullptr;
}

double Seconds(Clock::duration Span) { return std::chrono::duration<double>(Span).count(); }

void Sweep(VEMB_ADAPTER_NODE* Node, const Port& At)
{
    double total = 0;
    double slowest = 0;
    uint32_t slowestType = 0;
    uint32_t over = 0;
    const uint64_t startVirtual = KelGetTimeNanoseconds();
    for (uint32_t type = 0; type <= LastType; type++) {
        uint32_t stop = 1;
        const auto start = Clock::now();
        VembRunIeeeTest(Node, type, 0, 0, 0, &stop);
        const double seconds = Seconds(Clock::now() - start);
        total += seconds;
        over += seconds > TypeTarget ? 1 : 0;
        if (seconds > slowest) {
            slowest = seconds;
            slowestType = type;
        }
    }
    const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
    std::printf("IEEE test modes, %s: %u types, %.2f ms per type, slowest type %u in %.2f ms (target under %.0f ms "
                "per type)%s; %.1f s of virtual time\n",
                At.Name, LastType + 1, total * 1000 / (LastType + 1), slowestType, slowest * 1000, TypeTarget * 1000,
                over == 0 ? "" : ("  -- " + std::to_string(over) + " over").c_str(), virtualSeconds);
}

}  // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "vemb-ieee-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path host = fs::path(pattern) / "mixed";
    bool good = false;
    if (const sim::SimPreset* preset = sim::FindPreset("mixed")) {
        sim::SimHost made = preset->Build();
        made.VirtualClock = true;
        std::string error;
        good = sim::SaveHost(host, made, &error);
        if (!good) {
            std::fprintf(stderr, "cannot make the mixed host: %s\n", error.c_str());
        }
    }
    if (good) {
        setenv("VORN_SIM_HOST", host.c_str(), 1);
        sim::ReloadHostForTesting();
        good = KelInitializeOsEx(DiagnosticOsFlags) == KEL_SUCCESS;
    }
    if (good) {
        std::vector<KEL_DEVICE_LOCATION> locations(128);
        uint32_t count = static_cast<uint32_t>(locations.size());
        good = KelScanPciBus(locations.data(), &count) == KEL_SUCCESS;
        locations.resize(good ? count : 0);
        for (const Port& port : Ports) {
            Node node = Open(locations, port.Bus);
            if (node == nullptr) {
                std::fprintf(stderr, "cannot open the %s\n", port.Name);
                good = false;
                continue;
            }
            Sweep(node.get(), port);
        }
        KelExitOs();
        sim::FlushSession();
    }
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return good ? 0 : 1;
}
