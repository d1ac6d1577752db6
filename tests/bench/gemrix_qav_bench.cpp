// Times module 0's four QAV tests as a library caller runs them on the mixed host's
// simulated jarko on the virtual clock: the bandwidth tests of one and two queues, the
// constant-fetch test and the priority test, each through the diagnostic dispatcher; the
// wall time of each, their sum against the target, and the virtual time each spent.
//
// Usage: gemrix_qav_bench
// Exits non-zero when the host cannot be made, the port cannot be opened or a test fails;
// the target is reported, not enforced, since a loaded machine can miss it without
// anything being wrong.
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
#include "vemb/src/vembtests.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t TransmitReceive = 0x80000000;
constexpr uint8_t JarkoBus = 0x1B;
constexpr double Target = 10.0;  // wall seconds for the four together

struct Test {
    uint32_t Id;
    const char* Name;
};
const Test Tests[] = {{51, "bandwidth, one queue"}, {52, "bandwidth, two queues"}, {54, "constant fetch time"},
                      {53, "priority"}};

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

// The four tests in turn; false when one fails.
bool RunAll(VEMB_ADAPTER_NODE* Node)
{
    bool passed = true;
    double total = 0;
    for (const Test& test : Tests) {
        const uint64_t startVirtual = KelGetTimeNanoseconds();
        const auto start = Clock::now();
        uint32_t result = 0;
        const KEL_STATUS status = VembPerformDiagnosticTest(Node, nullptr, 0, test.Id, &result, nullptr, nullptr);
        const double seconds = Seconds(Clock::now() - start);
        const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
        total += seconds;
        passed = passed && status == KEL_SUCCESS;
        std::printf("QAV test %u (%s) on jarko: %.2f s, %.1f s of virtual time%s\n", test.Id, test.Name, seconds,
                    virtualSeconds, status == KEL_SUCCESS ? "" : "  -- FAILED");
    }
    std::printf("QAV tests together: %.2f s (target under %.0f s)%s\n", total, Target,
                total < Target ? "" : "  -- over");
    return passed;
}

}  // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "gemrix-qav-bench-XXXXXX").string();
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
        if (Node node = Open(locations, JarkoBus)) {
            good = RunAll(node.get());
        } else {
            std::fprintf(stderr, "cannot open the jarko port\n");
            good = false;
        }
        KelExitOs();
        sim::FlushSession();
    }
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return good ? 0 : 1;
}
