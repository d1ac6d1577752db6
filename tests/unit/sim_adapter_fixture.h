// The fixture of the tests that open one simulated adapter as a caller does: a host from a
// preset on the virtual clock, the OS layer started in the mode a test asks, the adapter
// initialised through KelInitializeAdapter on a scanned location and released at the end,
// and the simulator's view of the host and its counters.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "tests/unit/qorv_channel_log.h"
#include "tests/unit/sim_test_host.h"

namespace simtest {

class SimAdapterTest : public SimHostTest {
protected:
    void StartHost(uint32_t OsFlags, const std::function<void(sim::SimHost&)>& Change = {},
                   const char* Preset = "mixed")
    {
        UseHost(Preset, [&](sim::SimHost& Host) {
            Host.VirtualClock = true;
            if (Change) {
                Change(Host);
            }
        });
        ASSERT_EQ(KelInitializeOsEx(OsFlags), KEL_SUCCESS);
        OsStarted = true;
    }
    // What the adapter's current receive queue holds next; empty, with the status, when
    // nothing came.
    static std::vector<uint8_t> Receive(KEL_ADAPTER_HANDLE On, KEL_STATUS* Status, uint32_t* Flags = nullptr)
    {
        std::vector<uint8_t> buffer(16384);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        uint32_t flags = 0;
        *Status = KelReceiveData(On, buffer.data(), &size, &flags);
        if (Flags != nullptr) {
            *Flags = flags;
        }
        buffer.resize(*Status == KEL_SUCCESS ? size : 0);
        return buffer;
    }
    // Releases the adapter and stops the OS layer, so a test may start another host.
    void StopHost()
    {
        Release();
        if (OsStarted) {
            KelExitOs();
            _KelResetOsState();
            OsStarted = false;
        }
    }
    void TearDown() override
    {
        StopHost();
        SimHostTest::TearDown();
    }
    KEL_STATUS Initialize(uint8_t Bus, uint8_t Function, uint32_t Flags)
    {
        Release();
        KEL_DEVICE_LOCATION location{};
        EXPECT_TRUE(qorvtest::ScanForFunction(Bus, Function, &location));
        return KelInitializeAdapter(location, nullptr, &Handle, Flags);
    }
    void Release()
    {
        if (Handle != nullptr) {
            KelReleaseAdapter(Handle);
            Handle = nullptr;
        }
    }
    sim::SimSession& Session() { return *sim::CurrentSession(); }
    const sim::SimFunction& Device(uint8_t Bus, uint8_t Function = 0)
    {
        return *Session().Host.FindFunction(0, Bus, 0, Function);
    }
    uint64_t Counter(const std::string& Name) { return Session().Counters[Name]; }

    KEL_ADAPTER_HANDLE Handle = nullptr;
    bool OsStarted = false;
};

}  // namespace simtest
