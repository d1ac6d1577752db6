// Times the DSP-captured cable check as a library caller runs it on the mixed host's
// simulated wosk-PHY port on the virtual clock: the four pairs, each with its discarded and
// eight analysed 256 KB captures, on a cable with an open pair; the wall time against the
// target, the captures the sim delivered and the virtual time the check spent.
//
// Usage: vemb_cable_bench
// Exits non-zero when the host cannot be made, the port cannot be opened or the check does
// not find the open; the target is reported, not enforced.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adapters/module0/gemrix_cable.h"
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
constexpr double CheckTarget = 3.0;  // wall seconds for the whole check
constexpr uint8_t DspBus = 0x30;     // the dapro port's wosk PHY
constexpr uint32_t OpenMetres = 40;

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

bool Check(VEMB_ADAPTER_NODE* Node)
{
    int32_t quality = 9;
    VEMB_CABLE_QUALITY record{};
    const uint64_t startVirtual = KelGetTimeNanoseconds();
    const auto start = Clock::now();
    const KEL_STATUS status = VembGetCableQuality(Node, &quality, &record);
    const double seconds = Seconds(Clock::now() - start);
    const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
    std::printf("DSP cable check, 4 pairs of 9 captures of 256 KB: %.2f s (target under %.0f s)%s; fault %u at %u m, "
                "status 0x%X; %.1f s of virtual time\n",
                seconds, CheckTarget, seconds > CheckTarget ? "  -- over" : "", record.FaultType, record.FaultDistance,
                status, virtualSeconds);
    return status == KEL_SUCCESS && record.FaultType == 2 && record.FaultDistance == OpenMetres;
}

}  // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "vemb-cable-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path host = fs::path(pattern) / "mixed";
    bool good = false;
    if (const sim::SimPreset* preset = sim::FindPreset("mixed")) {
        sim::SimHost made = preset->Build();
        made.VirtualClock = true;
        for (sim::SimFunction& function : made.Functions) {
            if (function.Bus == DspBus && function.Function == 0) {
                function.Cable.Pairs[1] = {sim::SimPairFault::Open, OpenMetres};
            }
        }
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
        Node node = Open(locations, DspBus);
        if (node == nullptr) {
            std::fprintf(stderr, "cannot open the DSP port\n");
            good = false;
        } else {
            good = Check(node.get());
        }
        node.reset();
        KelExitOs();
        sim::FlushSession();
    }
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return good ? 0 : 1;
}
