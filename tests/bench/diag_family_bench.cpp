// Times family tests as a library caller runs them on the diag host's simulated adapters on
// the virtual clock, in one process: module 5's loopback test in each of its five modes
// (MAC, PHY, transceiver, switch and the node's preferred mode, a pass of 5000 frames each)
// on the 0x37D1 port, and module 7's VLAN test (4096 tagged frames looped back, then the
// 128 ids sent with filtering off) on the QSFP port; wall time against the targets, and
// the virtual time each covers.
//
// Usage: diag_family_bench
// Exits non-zero when the host cannot be made or a node does not open. A test that fails is
// reported with its status, not counted as a bench failure: the simulated module-5 adapters
// carry no PHY loopback. The targets are reported, not enforced, since a loaded machine can
// miss them without anything being wrong.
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
#include "vemb/src/vembtests.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t TransmitReceive = 0x80000000;
constexpr uint8_t QorvBus = 0x72;  // the 0x37D1 adapter (MAC code 0x50003), port 0 with its echo station  // the 0x1572 adapter, its ports 0 and 1 cabled to each other
constexpr uint8_t UvoBus = 0x3b;   // the module-7 QSFP adapter
constexpr double LoopbackTarget = 3.0;  // wall seconds for the five passes
constexpr double VlanTarget = 5.0;      // wall seconds
constexpr uint32_t VlanTestId = 22;

double Seconds(Clock::duration Span) { return std::chrono::duration<double>(Span).count(); }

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

bool MakeHost(const fs::path& Directory)
{
    const sim::SimPreset* preset = sim::FindPreset("diag");
    if (preset == nullptr) {
        return false;
    }
    sim::SimHost host = preset->Build();
    host.VirtualClock = true;
    std::string error;
    if (!sim::SaveHost(Directory, host, &error)) {
        std::fprintf(stderr, "cannot make the diag host: %s\n", error.c_str());
        return false;
    }
    return true;
}

using LoopbackTest = KEL_STATUS (*)(VEMB_ADAPTER_NODE*, KEL_LINK_SETTINGS*, uint16_t, const uint8_t*, uint32_t*,
                                    VEMB_TXRX_PARAMETERS);
struct LoopbackMode {
    const char* Name;
    LoopbackTest Test;
};

void LoopbackRuns(VEMB_ADAPTER_NODE* Node)
{
    const LoopbackMode modes[] = {
        {"MAC", VembTestMacLoopback},        {"PHY", VembTestPhyLoopback},
        {"transceiver", VembTestTcvrLoopback}, {"switch", VembTestSwitchLoopback},
        {"preferred", VembTestLoopback},
    };
    double total = 0;
    for (const LoopbackMode& mode : modes) {
        VEMB_TXRX_PARAMETERS p{};
        p.PacketFormat = 0xFF020000;
        p.PacketSize = 1008;
        p.PacketsToSend = 5000;
        p.VerifyReceiveData = 1;
        p.PacketVerifyPercentage = 100;
        uint32_t stop = 0;
        const uint64_t startVirtual = KelGetTimeNanoseconds();
        const auto start = Clock::now();
        const KEL_STATUS result = mode.Test(Node, nullptr, 0, nullptr, &stop, p);
        const double seconds = Seconds(Clock::now() - start);
        const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
        total += seconds;
        char verdict[48] = "";
        if (result != KEL_SUCCESS) {
            std::snprintf(verdict, sizeof(verdict), " -- THE TEST FAILED 0x%X", result);
        }
        std::printf("  %-12s %.3f s (%.3f s of virtual time)%s\n", mode.Name, seconds, virtualSeconds, verdict);
    }
    std::printf("Module-5 loopback in five modes: %.3f s (target at most %.1f s)%s\n", total, LoopbackTarget,
                total <= LoopbackTarget ? "" : "  -- over");
}

void VlanRun(VEMB_ADAPTER_NODE* Node)
{
    uint32_t result = 0;
    const uint64_t startVirtual = KelGetTimeNanoseconds();
    const auto start = Clock::now();
    const KEL_STATUS status = VembPerformDiagnosticTest(Node, nullptr, 0, VlanTestId, &result, nullptr, nullptr);
    const double seconds = Seconds(Clock::now() - start);
    const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
    std::printf("Module-7 VLAN test: %.3f s, %.3f s of virtual time (target at most %.1f s)%s%s\n", seconds,
                virtualSeconds, VlanTarget, seconds <= VlanTarget ? "" : "  -- over",
                status == KEL_SUCCESS ? "" : " -- THE TEST FAILED");
}

}  // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "diag-family-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path host = fs::path(pattern) / "diag";
    bool good = MakeHost(host);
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
        Node qorv = Open(locations, QorvBus);
        good = qorv != nullptr && good;
        if (qorv != nullptr) {
            LoopbackRuns(qorv.get());
        }
        qorv.reset();
        Node uvo = Open(locations, UvoBus);
        good = uvo != nullptr && good;
        if (uvo != nullptr) {
            VlanRun(uvo.get());
        }
        uvo.reset();
        KelExitOs();
        sim::FlushSession();
    }
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return good ? 0 : 1;
}
