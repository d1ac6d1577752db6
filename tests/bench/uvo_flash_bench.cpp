// Times the module-7 flash paths an update tool runs, in one process on the demo host's
// module-7 adapter: a register-level write of the whole simulated flash (2 MiB, blank
// flash, diagnostic driver) and a bit-banged write in global blank mode (4 KB, the size
// such a flash reports), each with its register transactions per byte, and an update of
// the NVM module through the firmware (native driver) with its admin commands per 4 KB page.
//
// Usage: uvo_flash_bench
// Exits non-zero when a host cannot be made or a run fails; the targets are reported, not
// enforced, since a loaded machine can miss them without anything being wrong.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/pci_i.h"
#include "sim/sim_host.h"
#include "sim/sim_platform.h"
#include "sim/sim_presets.h"
#include "sim/sim_session.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_firmware.h"
#include "sim/uvo/uvo_flash.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t NativeOsFlags = 0x01000001;
constexpr uint32_t JxOsFlags = 0x01000000;
constexpr uint32_t ToolFlags = 0x60002800;
constexpr uint32_t DiagnosticFlags = 0x60000800;
constexpr uint8_t Bus = 0x3b;
constexpr uint32_t ModuleNvm = 14;
constexpr double RegisterWriteTargetSeconds = 20;
constexpr double BitBangWriteTargetSeconds = 10;

uint64_t Counter(const char* Name) { return sim::CurrentSession()->Counters[Name]; }

// The demo host changed by Change, made in Directory and opened: PF0 of its module-7 adapter.
KEL_ADAPTER_HANDLE Open(const fs::path& Directory, uint32_t OsFlags, uint32_t InitFlags,
                        const std::function<void(sim::SimFunction&)>& Change)
{
    sim::SimHost host = sim::FindPreset("demo")->Build();
    host.VirtualClock = true;
    for (sim::SimFunction& function : host.Functions) {
        if (function.Bus == Bus) {
            if (!function.Uvo.Present) {
                function.Uvo = sim::UvoDefaultDescription(function.DeviceId);
            }
            Change(function);
        }
    }
    std::string error;
    if (!sim::SaveHost(Directory, host, &error)) {
        std::fprintf(stderr, "cannot make the host: %s\n", error.c_str());
        return nullptr;
    }
    setenv("VORN_SIM_HOST", Directory.c_str(), 1);
    sim::ReloadHostForTesting();
    if (KelInitializeOsEx(OsFlags) != KEL_SUCCESS) {
        std::fprintf(stderr, "the OS layer did not start\n");
        return nullptr;
    }
    std::vector<KEL_DEVICE_LOCATION> locations(64);
    uint32_t count = static_cast<uint32_t>(locations.size());
    KelScanPciBus(locations.data(), &count);
    for (uint32_t index = 0; index < count; index++) {
        KEL_ADAPTER_HANDLE handle = nullptr;
        if (locations[index].Bus == Bus && KelLocationFunction(locations[index]) == 0 &&
            KelInitializeAdapter(locations[index], nullptr, &handle, InitFlags) == KEL_SUCCESS) {
            return handle;
        }
    }
    std::fprintf(stderr, "the module-7 adapter did not come up\n");
    KelExitOs();
    return nullptr;
}

void Close(KEL_ADAPTER_HANDLE Handle)
{
    KelReleaseAdapter(Handle);
    KelExitOs();
}

double Seconds(Clock::duration Span) { return std::chrono::duration<double>(Span).count(); }

// The whole flash written through the image slot on a blank flash of the given mode.
bool WholeFlashWrite(const fs::path& Directory, sim::SimUvoFlashMode Mode, const char* What, double Target)
{
    KEL_ADAPTER_HANDLE handle = Open(Directory, JxOsFlags, DiagnosticFlags, [&](sim::SimFunction& Function) {
        Function.Uvo.Nvm.Flash = Mode;
    });
    if (handle == nullptr) {
        return false;
    }
    uint32_t size = 0;
    KelGetFlashSize(handle, &size);
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<uint8_t>(i * 13 + 1);  // no page left out as erased
    }
    const uint64_t before = Counter("uvo.registers.read") + Counter("uvo.registers.write");
    const Clock::time_point start = Clock::now();
    const KEL_STATUS status = KelWriteFlashImage(handle, image.data(), size, nullptr);
    const double seconds = Seconds(Clock::now() - start);
    const uint64_t transactions = Counter("uvo.registers.read") + Counter("uvo.registers.write") - before;
    std::printf("%s (%u bytes, diagnostic driver): status 0x%X\n", What, size, status);
    std::printf("  wall time %.3f s (target below %.0f s)%s, %.2f register transactions per byte\n", seconds, Target,
                seconds < Target ? "" : "  MISSED", static_cast<double>(transactions) / size);
    Close(handle);
    return status == KEL_SUCCESS;
}

bool ModuleUpdate(const fs::path& Directory)
{
    KEL_ADAPTER_HANDLE handle = Open(Directory, NativeOsFlags, ToolFlags, [](sim::SimFunction&) {});
    if (handle == nullptr) {
        return false;
    }
    uint32_t size = 0;
    KelGetFlashModuleSize(handle, ModuleNvm, &size);
    std::vector<uint8_t> module(size, 0x5A);
    const uint64_t before = Counter("uvo.mailbox.commands");
    const uint64_t pagesBefore = Counter("uvo.aq.0x0703");
    const Clock::time_point start = Clock::now();
    const KEL_STATUS status = KelUpdateFlashModule(handle, ModuleNvm, module.data(), size);
    const double seconds = Seconds(Clock::now() - start);
    const uint64_t commands = Counter("uvo.mailbox.commands") - before;
    const uint64_t pages = Counter("uvo.aq.0x0703") - pagesBefore;
    std::printf("NVM module update through the firmware (%u bytes, native driver): status 0x%X\n", size, status);
    std::printf("  wall time %.3f s, %llu pages, %.2f admin commands per page\n", seconds,
                static_cast<unsigned long long>(pages),
                pages == 0 ? 0.0 : static_cast<double>(commands) / static_cast<double>(pages));
    Close(handle);
    return status == KEL_SUCCESS;
}

}  // namespace

int main()
{
    std::string pattern = (fs::temp_directory_path() / "uvo-flash-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path directory = pattern;
    const bool written = WholeFlashWrite(directory / "register", sim::SimUvoFlashMode::Blank,
                                         "Register-level write of the whole flash, blank flash",
                                         RegisterWriteTargetSeconds) &&
                         WholeFlashWrite(directory / "bit-bang", sim::SimUvoFlashMode::GlobalBlank,
                                         "Bit-banged write of the whole flash, global blank flash",
                                         BitBangWriteTargetSeconds);
    const bool updated = ModuleUpdate(directory / "update");
    sim::ReloadHostForTesting();
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    return written && updated ? 0 : 1;
}
