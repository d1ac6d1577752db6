// Loads a packet-pipeline package on every PF of the bench16 host (sixteen four-port
// adapters) in turn, in one process, as a library caller does after the Tx/Rx bring-up:
// per PF the download time and the resident bytes of its pipeline tables, then the
// process's peak memory, against the targets of 320 KB per PF and 32 MB for the run.
//
// Usage: uvo_pipeline_bench
// Exits non-zero when the host cannot be made or a load fails; the targets are reported,
// not enforced, since a loaded machine can miss them without anything being wrong.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/pci_i.h"
#include "sim/sim_host.h"
#include "sim/sim_platform.h"
#include "sim/sim_presets.h"
#include "sim/sim_session.h"
#include "sim/uvo/uvo_package_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t JxOsFlags = 0x01000000;
constexpr uint32_t PlainFlags = 0x00000800;
constexpr long PerPfTargetBytes = 320 * 1024;
constexpr long RunTargetKilobytes = 32 * 1024;

// The resident bytes of the pages from the first block's first table to the last block's
// last one: the tables are one allocation of fresh pages.
long ResidentTableBytes(const uvo_hw& Hw)
{
    const UVO_FLEX_BLOCK& last = Hw.pipe.blk[UVO_BLK_COUNT - 1];
    const auto* begin = reinterpret_cast<const uint8_t*>(Hw.pipe.blk[0].ptg_tbl);
    const auto* end = last.fv_written + last.fv_count;
    const long page = sysconf(_SC_PAGESIZE);
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) / page * page;
    const size_t length = static_cast<size_t>(reinterpret_cast<uintptr_t>(end) - first);
    std::vector<unsigned char> map((length + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), length, map.data()) != 0) {
        return -1;
    }
    long resident = 0;
    for (unsigned char in : map) {
        resident += (in & 1) != 0 ? page : 0;
    }
    return resident;
}

}  // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "uvo-pipeline-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path host = fs::path(pattern) / "bench16";
    std::string error;
    const sim::SimPreset* preset = sim::FindPreset("bench16");
    if (preset == nullptr || !sim::SaveHost(host, preset->Build(), &error)) {
        std::fprintf(stderr, "cannot make the bench16 host: %s\n", error.c_str());
        return 1;
    }
    setenv("VORN_SIM_HOST", host.c_str(), 1);
    sim::ReloadHostForTesting();
    if (KelInitializeOsEx(JxOsFlags) != KEL_SUCCESS) {
        std::fprintf(stderr, "the OS layer did not start\n");
        return 1;
    }
    std::vector<KEL_DEVICE_LOCATION> locations(128);
    uint32_t count = static_cast<uint32_t>(locations.size());
    if (KelScanPciBus(locations.data(), &count) != KEL_SUCCESS) {
        std::fprintf(stderr, "the bus scan failed\n");
        KelExitOs();
        return 1;
    }
    locations.resize(count);
    std::vector<uint8_t> package = sim::SimBuildZpk({});

    using Clock = std::chrono::steady_clock;
    bool good = true;
    size_t pfs = 0;
    long worst = 0;
    std::printf("Pipeline: a %zu-byte package on every PF of bench16 in turn, in one process\n", package.size());
    for (const KEL_DEVICE_LOCATION& location : locations) {
        KEL_ADAPTER_HANDLE handle = nullptr;
        if (KelInitializeAdapter(location, nullptr, &handle, PlainFlags) != KEL_SUCCESS || handle == nullptr) {
            good = false;
            continue;
        }
        uvo_hw& hw = _KelUvoGetContext(handle)->hw;
        uvo_deinit_hw(&hw);
        hw.full_init = 1;
        const bool up = uvo_init_hw(&hw) == UVO_SUCCESS;
        const auto start = Clock::now();
        const KEL_STATUS loaded = KelWriteZpkPackage(handle, package.data(), static_cast<uint32_t>(package.size()));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const long resident = up ? ResidentTableBytes(hw) : -1;
        const bool ok = up && (loaded == KEL_SUCCESS || loaded == 0x086A1021);
        std::printf("  %04x:%02x:%02x.%u  load 0x%08X %7.2f ms  tables resident %6ld KB%s\n", location.Segment,
                    location.Bus, KelLocationDevice(location), KelLocationFunction(location), loaded, ms,
                    resident / 1024, resident < PerPfTargetBytes ? "" : "  -- over 320 KB");
        worst = std::max(worst, resident);
        good = good && ok;
        KelReleaseAdapter(handle);
        pfs++;
    }
    KelExitOs();
    sim::FlushSession();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  %zu PFs, most tables resident %ld KB (target below 320 KB), peak memory %ld KB (target below %ld "
                "KB)%s%s\n",
                pfs, worst / 1024, usage.ru_maxrss, RunTargetKilobytes,
                usage.ru_maxrss < RunTargetKilobytes ? "" : "  -- over", good ? "" : "  -- A LOAD FAILED");
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    return good && pfs != 0 ? 0 : 1;
}
