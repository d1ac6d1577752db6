// The fixture of the module-0 tests: the mixed host with its simulated fespo (bus 0x14,
// two functions) and fetru (bus 0x15) on the virtual clock, the OS layer started in the
// mode a test asks, one adapter initialised through KelInitializeAdapter, and the device's
// registers and counters as the simulator sees them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "sim/gemra/gemra_device.h"
#include "tests/unit/qorv_channel_log.h"
#include "tests/unit/sim_test_host.h"

namespace gemrixtest {

constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint8_t FespoBus = 0x14;
constexpr uint8_t FetruBus = 0x15;
constexpr uint32_t FullInit = 0x80000000;
constexpr uint32_t CtrlExtDriverLoaded = 0x10000000;

class GemrixHostTest : public simtest::SimHostTest {
protected:
    void StartHost(uint32_t OsFlags, const std::function<void(sim::SimHost&)>& Change = {})
    {
        UseHost("mixed", [&](sim::SimHost& Host) {
            Host.VirtualClock = true;
            if (Change) {
                Change(Host);
            }
        });
        ASSERT_EQ(KelInitializeOsEx(OsFlags), KEL_SUCCESS);
        OsStarted = true;
    }
    void TearDown() override
    {
        Release();
        if (OsStarted) {
            KelExitOs();
            _KelResetOsState();
            OsStarted = false;
        }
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
    uint32_t DeviceRegister(uint8_t Bus, uint8_t Function, uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::GemraAccessRegister(Session(), Device(Bus, Function), false, Offset, &value));
        return value;
    }
    void SetDeviceRegister(uint8_t Bus, uint8_t Function, uint32_t Offset, uint32_t Value)
    {
        EXPECT_TRUE(sim::GemraAccessRegister(Session(), Device(Bus, Function), true, Offset, &Value));
    }

    KEL_ADAPTER_HANDLE Handle = nullptr;
    bool OsStarted = false;
};

}  // namespace gemrixtest
