// A simulated host made in a temp directory for one test: VORN_SIM_HOST points at it
// and the backend reloads it; the variable and the backend are put back afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "platform/platform.h"
#include "sim/sim_host.h"
#include "sim/sim_platform.h"
#include "sim/sim_presets.h"

namespace simtest {

class SimHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv(sim::HostVariable);
        HadHost = old != nullptr;
        OldHost = HadHost ? old : "";
        std::string pattern = (std::filesystem::temp_directory_path() / "sim-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Directory = pattern;
    }

    void TearDown() override
    {
        sim::ReloadHostForTesting();
        if (HadHost) {
            setenv(sim::HostVariable, OldHost.c_str(), 1);
        } else {
            unsetenv(sim::HostVariable);
        }
        sim::ReloadHostForTesting();
        std::error_code ignored;
        std::filesystem::remove_all(Directory, ignored);
    }

    // Writes the host (a preset changed by Change) and makes the backend use it.
    void UseHost(const char* Preset = "demo", const std::function<void(sim::SimHost&)>& Change = {})
    {
        // Whatever the backend still holds of an earlier host is written back first, so it
        // cannot land over the host saved here.
        sim::ReloadHostForTesting();
        sim::SimHost host = sim::FindPreset(Preset)->Build();
        if (std::string(Preset) == "demo") {
            // The unit tests count the demo's first two adapters (buses 3b and 5e); the
            // module-7 adapters it gained later stay out of them.
            std::erase_if(host.Functions,
                          [](const sim::SimFunction& Function) { return Function.Bus != 0x3b && Function.Bus != 0x5e; });
        }
        if (Change) {
            Change(host);
        }
        std::string error;
        ASSERT_TRUE(sim::SaveHost(Directory, host, &error)) << error;
        Select(Directory);
    }

    void Select(const std::filesystem::path& Path)
    {
        sim::ReloadHostForTesting();
        setenv(sim::HostVariable, Path.c_str(), 1);
        sim::ReloadHostForTesting();
    }

    // The host as it is on disk after the backend wrote back what it changed.
    sim::SimHost SavedHost()
    {
        EXPECT_TRUE(sim::FlushSession());
        sim::SimHost host;
        std::string error;
        EXPECT_TRUE(sim::LoadHost(Directory, &host, &error)) << error;
        return host;
    }

    sim::SimCounters SavedCounters()
    {
        EXPECT_TRUE(sim::FlushSession());
        sim::SimCounters counters;
        std::string error;
        EXPECT_TRUE(sim::LoadCounters(Directory, &counters, &error)) << error;
        return counters;
    }

    const VORN_PLATFORM& Platform() { return *VornGetPlatform(); }

    std::filesystem::path Directory;

private:
    bool HadHost = false;
    std::string OldHost;
};

// A native driver's signature as the OS layer builds it, with its own copy of the
// callbacks so a test can spoil one field.
struct NativeSignature {
    explicit NativeSignature(const char* Name)
    {
        const uint32_t sizes[] = {KEL_BASE_DRIVER_REGISTER_REQUEST_SIZE, KEL_BASE_DRIVER_INFO_REQUEST_SIZE,
                                  KEL_BASE_DRIVER_DEVICE_LIST_REQUEST_SIZE, KEL_BASE_DRIVER_NVM_REQUEST_SIZE};
        for (uint32_t slot = 0; slot < 4; slot++) {
            Callbacks.push_back(vmk_MgmtCallbackInfo{VMK_MGMT_CALLBACK_LOCATION_KERNEL,
                                                     KEL_BASE_DRIVER_CALLBACK_REGISTER + slot,
                                                     2,
                                                     {sizeof(uint64_t), sizes[slot]},
                                                     {VMK_MGMT_PARAM_DIRECTION_IN, VMK_MGMT_PARAM_DIRECTION_INOUT}});
        }
        Record.version = KEL_BASE_DRIVER_SIGNATURE_VERSION;
        std::strncpy(Record.name, Name, sizeof(Record.name) - 1);
        std::strncpy(Record.vendor, KEL_BASE_DRIVER_VENDOR, sizeof(Record.vendor) - 1);
        Record.numCallbacks = 4;
        Record.callbacks = Callbacks.data();
    }
    std::vector<vmk_MgmtCallbackInfo> Callbacks;
    vmk_MgmtApiSignature Record{};
};

inline std::string ReadText(const std::filesystem::path& Path)
{
    std::ifstream stream(Path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

}  // namespace simtest
