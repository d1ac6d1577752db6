// The simulated module-3 adapters of the mixed host, opened as a caller opens them
// (KelInitializeAdapter on a scanned location), with the device's registers and counters
// at hand: the fixture of the module-3 tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "adapters/module3/tolva_i.h"
#include "sim/tolva/tolva_device.h"
#include "tests/unit/qorv_channel_log.h"
#include "tests/unit/sim_test_host.h"

namespace tolvatest {

constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint8_t PavilBus = 0x12;
constexpr uint8_t PemraBus = 0x13;
constexpr uint32_t FullInit = 0x80000000;

class TolvaSimTest : public simtest::SimHostTest {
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
    uint32_t DeviceRegister(uint8_t Bus, uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::TolvaAccessRegister(Session(), Device(Bus), false, Offset, &value));
        return value;
    }
    void SetDeviceRegister(uint8_t Bus, uint32_t Offset, uint32_t Value)
    {
        EXPECT_TRUE(sim::TolvaAccessRegister(Session(), Device(Bus), true, Offset, &Value));
    }
    sim::SimNicFaults& Knobs(uint8_t Bus, uint8_t Function = 0)
    {
        return const_cast<sim::SimFunction&>(Device(Bus, Function)).Tolva;
    }
    // The hardware layer of the opened adapter.
    tolva_hw* Hw() { return &_KelTolvaGetInterface(Handle)->Hardware; }

    KEL_ADAPTER_HANDLE Handle = nullptr;
    bool OsStarted = false;
};

}  // namespace tolvatest
