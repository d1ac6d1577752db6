// Heap allocations of the product's register path: every allocation made in this binary
// is counted (the global operator new is replaced here, malloc, calloc and realloc are
// wrapped at link time), except those the simulated host makes inside its platform call.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pci_i.h"
#include "platform/platform.h"
#include "sim/sim_platform_override.h"
#include "tests/unit/sim_test_host.h"

extern "C" {
void* __real_malloc(size_t Size);
void* __real_calloc(size_t Items, size_t Size);
void* __real_realloc(void* Pointer, size_t Size);
}

namespace {

bool Counting = false;
int InPlatform = 0;  // the simulated host's own allocations are not the product's
uint64_t Allocations = 0;

void Count()
{
    if (Counting && InPlatform == 0) {
        Allocations++;
    }
}

void* New(size_t Size)
{
    Count();
    return __real_malloc(Size != 0 ? Size : 1);
}

}  // namespace

extern "C" {
void* __wrap_malloc(size_t Size)
{
    Count();
    return __real_malloc(Size);
}
void* __wrap_calloc(size_t Items, size_t Size)
{
    Count();
    return __real_calloc(Items, Size);
}
void* __wrap_realloc(void* Pointer, size_t Size)
{
    Count();
    return __real_realloc(Pointer, Size);
}
}

void* operator new(size_t Size)
{
    void* pointer = New(Size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}
void* operator new[](size_t Size) { return operator new(Size); }
void* operator new(size_t Size, const std::nothrow_t&) noexcept { return New(Size); }
void* operator new[](size_t Size, const std::nothrow_t&) noexcept { return New(Size); }
// The replaced operator new takes its blocks from malloc, so free is their release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* Pointer) noexcept { free(Pointer); }
void operator delete[](void* Pointer) noexcept { free(Pointer); }
void operator delete(void* Pointer, size_t) noexcept { free(Pointer); }
void operator delete[](void* Pointer, size_t) noexcept { free(Pointer); }
#pragma GCC diagnostic pop

namespace {

constexpr uint32_t NativeOsFlags = 0x01000001;
constexpr uint32_t ToolFlags = 0x60002800;  // the tool's flags: Tools queue, native registers
constexpr uint8_t Bus = 0x3b;               // the demo host's module-7 adapter
constexpr uint32_t DataWindow = 0x81000;    // a mailbox register the driver passes either way

int InvokeOutsideTheCount(vmk_MgmtUserHandle Handle, uint64_t Instance, uint32_t CallbackId, void* Parameter1,
                          void* Parameter2)
{
    InPlatform++;
    const int result =
        SimGetBuiltInPlatform()->MgmtUserCallbackInvoke(Handle, Instance, CallbackId, Parameter1, Parameter2);
    InPlatform--;
    return result;
}

class RegisterPathHeapTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        Table = *SimGetBuiltInPlatform();
        Table.MgmtUserCallbackInvoke = InvokeOutsideTheCount;
        VornSetPlatformForTesting(&Table);
    }

    void TearDown() override
    {
        Counting = false;
        if (Handle != nullptr) {
            KelReleaseAdapter(Handle);
        }
        KelExitOs();
        _KelResetOsState();
        VornSetPlatformForTesting(nullptr);
        SimHostTest::TearDown();
    }

    // Allocations the product makes while Body runs.
    template <typename Body>
    uint64_t CountedIn(Body Run)
    {
        Allocations = 0;
        Counting = true;
        Run();
        Counting = false;
        return Allocations;
    }

    VORN_PLATFORM Table{};
    KEL_ADAPTER_HANDLE Handle = nullptr;
};

TEST_F(RegisterPathHeapTest, CountSeesTheProductsAllocations)
{
    EXPECT_EQ(CountedIn([] { ::operator delete(::operator new(16)); }), 1u);
    EXPECT_EQ(CountedIn([] { KEL_FREE(KEL_ALLOCATE(16)); }), 1u) << "the library's memory services";
}

TEST_F(RegisterPathHeapTest, RegisterAccessesThroughTheNativeDriverAllocateNothing)
{
    UseHost("demo", [](sim::SimHost& Host) { Host.VirtualClock = true; });
    ASSERT_EQ(KelInitializeOsEx(NativeOsFlags), KEL_SUCCESS);
    std::array<KEL_DEVICE_LOCATION, 32> scanned{};
    uint32_t count = static_cast<uint32_t>(scanned.size());
    ASSERT_EQ(KelScanPciBus(scanned.data(), &count), KEL_SUCCESS);
    for (uint32_t index = 0; index < count && Handle == nullptr; index++) {
        if (scanned[index].Bus == Bus && KelLocationFunction(scanned[index]) == 0) {
            ASSERT_EQ(KelInitializeAdapter(scanned[index], nullptr, &Handle, ToolFlags), KEL_SUCCESS);
        }
    }
    ASSERT_NE(Handle, nullptr);

    const uint64_t allocations = CountedIn([&] {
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
