// Adapters of a simulated host brought up through KelInitializeAdapter with a test module
// in place of the registry: the test's installer fills the operation slots it fakes, and
// every adapter opened is released afterwards.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/pci_i.h"
#include "tests/unit/sim_test_host.h"

namespace keltest {

using SlotInstaller = std::function<void(KEL_ADAPTER_STRUCTURE& Adapter)>;

// InstallTestModule has no parameter through which a test could hand it an installer, so the
// current one is kept in this function-local static. It is created empty on the first call and
// shared by everything that calls this function.
inline SlotInstaller& CurrentSlotInstaller()
{
    static SlotInstaller installer;
    return installer;
}

// KelInitializeAdapter calls this while OpenWithSlots has the hook set. MacType gets the module id
// above bit 16 and 1 below it, so module 7 gives 0x00070001. The result is success whatever the
// installer did.
inline KEL_STATUS InstallTestModule(KEL_DEVICE_LOCATION, KEL_DEVICE*, KEL_ADAPTER_HANDLE* Handle, uint32_t,
                                    uint32_t ModuleId)
{
    (*Handle)->MacType = static_cast<uint64_t>(ModuleId) << 16 | 1;
    // Calling an empty std::function throws, so bring-up without an installer leaves the slots as
    // they are.
    if (CurrentSlotInstaller()) {
        CurrentSlotInstaller()(**Handle);
    }
    return KEL_SUCCESS;
}

constexpr uint32_t NativeQuietOsFlags = 0x01000001;
constexpr uint32_t JxQuietOsFlags = 0x01000000;

class HookedAdapterTest : public simtest::SimHostTest {
protected:
    void TearDown() override
    {
        // Adapters go first, while their installed slots, the OS layer and the simulated host
        // still exist. Close has already erased the handles it released.
        for (KEL_ADAPTER_HANDLE handle : Handles) {
            KelReleaseAdapter(handle);
        }
        Handles.clear();
        _KelSetModuleInitializeHook(nullptr);
        // An installer may hold references to locals of the test body, which are gone by now.
        CurrentSlotInstaller() = nullptr;
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }

    // The preset on a virtual clock, changed by Change, with the OS layer started.
    void Start(const char* Preset = "demo", const std::function<void(sim::SimHost&)>& Change = {},
               uint32_t OsFlags = NativeQuietOsFlags)
    {
        UseHost(Preset, [&](sim::SimHost& Host) {
            Host.VirtualClock = true;
            if (Change) {
                Change(Host);
            }
        });
        // A failed ASSERT leaves only this helper, not the calling test. ScannedCount then keeps
        // its old value.
        ASSERT_EQ(KelInitializeOsEx(OsFlags), KEL_SUCCESS);
        // Passes the array's capacity, 64, in and takes the number of filled entries back.
        uint32_t count = static_cast<uint32_t>(Scanned.size());
        ASSERT_EQ(KelScanPciBus(Scanned.data(), &count), KEL_SUCCESS);
        ScannedCount = count;
    }

    KEL_DEVICE_LOCATION Find(uint8_t Bus, uint8_t Function)
    {
        for (uint32_t index = 0; index < ScannedCount; index++) {
            if (Scanned[index].Bus == Bus && KelLocationFunction(Scanned[index]) == Function) {
                return Scanned[index];
            }
        }
        // The failure is recorded but the test runs on, with an all-zero location.
        ADD_FAILURE() << "no function " << int(Bus) << "." << int(Function);
        return {};
    }

    // The function brought up with the test module; its installer fills the slots.
    KEL_ADAPTER_HANDLE OpenWithSlots(const SlotInstaller& Installer, uint8_t Bus = 0x3b, uint8_t Function = 0,
                                     uint32_t InitFlags = 0)
    {
        CurrentSlotInstaller() = Installer;
        _KelSetModuleInitializeHook(InstallTestModule);
        KEL_ADAPTER_HANDLE handle = nullptr;
        EXPECT_EQ(KelInitializeAdapter(Find(Bus, Function), nullptr, &handle, InitFlags), KEL_SUCCESS);
        // The hook is removed at once, so a later bring-up in the same test does not get the test
        // module.
        _KelSetModuleInitializeHook(nullptr);
        // Even a bring-up that reported an error is recorded when it left a handle, so TearDown
        // can release it.
        if (handle != nullptr) {
            Handles.push_back(handle);
        }
        return handle;
    }

    void Close(KEL_ADAPTER_HANDLE Handle)
    {
        EXPECT_EQ(KelReleaseAdapter(Handle), KEL_SUCCESS);
        // Without this TearDown would release the handle a second time. Only the pointer's value
        // is compared.
        std::erase(Handles, Handle);
    }

    sim::SimSession& Session() { return *sim::CurrentSession(); }

    std::array<KEL_DEVICE_LOCATION, 64> Scanned{};
    uint32_t ScannedCount = 0;
    std::vector<KEL_ADAPTER_HANDLE> Handles;
};

}  // namespace keltest
