// What the diagnostic benches share: a simulated host made from a preset on the virtual
// clock in a temporary directory, the library started over it, the functions its scan
// finds, and adapter-list nodes opened on them.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

namespace diagbench {

using Clock = std::chrono::steady_clock;
constexpr uint32_t TransmitReceive = 0x80000000;  // init flags of the nodes the benches open

inline double Seconds(Clock::duration Span) { return std::chrono::duration<double>(Span).count(); }

struct NodeDeleter {
    void operator()(VEMB_ADAPTER_NODE* Node) const
    {
        VembReleaseAdapter(Node);
        delete Node;
    }
};
using Node = std::unique_ptr<VEMB_ADAPTER_NODE, NodeDeleter>;

// The node of function 0 on Bus, or null when there is none or it does not initialise.
inline Node Open(const std::vector<KEL_DEVICE_LOCATION>& Locations, uint8_t Bus)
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

// Makes Preset's host (changed by Edit when given), starts the library over it and runs
// Body with the scanned functions; the host directory is removed afterwards. False when
// the host cannot be made or started, else Body's verdict.
inline bool RunOnHost(const char* Preset, const std::function<void(sim::SimHost&)>& Edit,
                      const std::function<bool(const std::vector<KEL_DEVICE_LOCATION>&)>& Body)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "vorn-diag-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return false;
    }
    const fs::path host = fs::path(pattern) / Preset;
    bool good = false;
    if (const sim::SimPreset* preset = sim::FindPreset(Preset)) {
        sim::SimHost made = preset->Build();
        made.VirtualClock = true;
        if (Edit) {
            Edit(made);
        }
        std::string error;
        good = sim::SaveHost(host, made, &error);
        if (!good) {
            std::fprintf(stderr, "cannot make the %s host: %s\n", Preset, error.c_str());
        }
    }
    if (good) {
        setenv("VORN_SIM_HOST", host.c_str(), 1);
        sim::ReloadHostForTesting();
        good = KelInitializeOsEx(0) == KEL_SUCCESS;
    }
    if (good) {
        std::vector<KEL_DEVICE_LOCATION> locations(128);
        uint32_t count = static_cast<uint32_t>(locations.size());
        good = KelScanPciBus(locations.data(), &count) == KEL_SUCCESS;
        locations.resize(good ? count : 0);
        good = Body(locations) && good;
        KelExitOs();
        sim::FlushSession();
    }
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return good;
}

}  // namespace diagbench
