// Heap allocations of the product's register path, except those the simulated host makes
// inside its platform call.
#include <gtest/gtest.h>

#include <array>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pci_i.h"
#include "platform/platform.h"
#include "sim/sim_platform_override.h"
#include "tests/heap/heap_count.h"
#include "tests/unit/sim_test_host.h"

namespace {

constexpr uint32_t NativeOsFlags = 0x01000001;
constexpr uint32_t ToolFlags = 0x60002800;  // the tool's flags: Tools queue, native registers
constexpr uint8_t Bus = 0x3b;               // the demo host's module-7 adapter
constexpr uint32_t DataWindow = 0x81000;    // a mailbox register the driver passes either way

// Takes the place of the platform's callback entry. The exclusion lasts just as long as the
// forwarded call, so what the library allocates before and after it is still counted.
int InvokeOutsideTheCount(vmk_MgmtUserHandle Handle, uint64_t Instance, uint32_t CallbackId, void* Parameter1,
                          void* Parameter2)
{
    const heaptest::ExcludedScope simulatedHost;
    return SimGetBuiltInPlatform()->MgmtUserCallbackInvoke(Handle, Instance, CallbackId, Parameter1, Parameter2);
}

class RegisterPathHeapTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        // A copy of the built-in table with one entry changed; the built-in one stays as it is for
        // the forwarding call. The platform keeps a pointer to Table, so TearDown takes it back
        // before the fixture goes.
        Table = *SimGetBuiltInPlatform();
        Table.MgmtUserCallbackInvoke = InvokeOutsideTheCount;
        VornSetPlatformForTesting(&Table);
    }

    void TearDown() override
    {
        // The adapter is released while the OS layer and the replaced platform are still in place;
        // only then are those two undone.
        if (Handle != nullptr) {
            KelReleaseAdapter(Handle);
        }
        KelExitOs();
        _KelResetOsState();
        VornSetPlatformForTesting(nullptr);
        SimHostTest::TearDown();
    }

    VORN_PLATFORM Table{};
    KEL_ADAPTER_HANDLE Handle = nullptr;
};

TEST_F(RegisterPathHeapTest, CountSeesTheProductsAllocations)
{
    // The control for the zero expected below: one operator new and one library allocation must
    // each count as exactly 1, and their release as nothing.
    EXPECT_EQ(heaptest::CountIn([] { ::operator delete(::operator new(16)); }), 1u);
    EXPECT_EQ(heaptest::CountIn([] { KEL_FREE(KEL_ALLOCATE(16)); }), 1u) << "the library's memory services";
}

TEST_F(RegisterPathHeapTest, RegisterAccessesThroughTheNativeDriverAllocateNothing)
{
    UseHost("demo", [](sim::SimHost& Host) { Host.VirtualClock = true; });
    ASSERT_EQ(KelInitializeOsEx(NativeOsFlags), KEL_SUCCESS);
    std::array<KEL_DEVICE_LOCATION, 32> scanned{};
    uint32_t count = static_cast<uint32_t>(scanned.size());
    ASSERT_EQ(KelScanPciBus(scanned.data(), &count), KEL_SUCCESS);
    // The loop ends at the first handle, so one adapter at most is opened and TearDown has one to
    // release.
    for (uint32_t index = 0; index < count && Handle == nullptr; index++) {
        if (scanned[index].Bus == Bus && KelLocationFunction(scanned[index]) == 0) {
            ASSERT_EQ(KelInitializeAdapter(scanned[index], nullptr, &Handle, ToolFlags), KEL_SUCCESS);
        }
    }
    ASSERT_NE(Handle, nullptr);

    // 100 rounds make 200 accesses, and one allocation in any of them breaks the zero. Writing the
    // round number shows that each read gives the value just written, not an earlier one. The
    // assertions run inside the count too, so they must not allocate while they pass.
    const uint64_t allocations = heaptest::CountIn([&] {
        for (uint32_t round = 0; round < 100; round++) {
            ASSERT_EQ(KelWriteMacRegister32(Handle, DataWindow, round), KEL_SUCCESS);
            uint32_t value = 0;
            ASSERT_EQ(KelReadMacRegister32(Handle, DataWindow, &value), KEL_SUCCESS);
            ASSERT_EQ(value, round);
        }
    });
    EXPECT_EQ(allocations, 0u);
}

}  // namespace
