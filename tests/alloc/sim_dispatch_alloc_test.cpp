// Heap allocations of the simulated drivers' request dispatch, counted by replacing the
// global operator new in this binary of its own: a request on a running session, after
// its first, allocates nothing.
#include <cstdlib>
#include <cstring>
#include <new>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "sim/sim_drivers.h"
#include "tests/unit/sim_test_host.h"

namespace {

size_t Allocations = 0;

}  // namespace

void* operator new(size_t Size)
{
    Allocations++;
    if (void* memory = std::malloc(Size == 0 ? 1 : Size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* Memory) noexcept { std::free(Memory); }
void operator delete(void* Memory, size_t) noexcept { std::free(Memory); }

namespace {

class SimDispatchAllocationTest : public simtest::SimHostTest {};

// Register transactions on the NVM callback, as the library sends one per register
// access, to a function whose registers the driver keeps itself.
TEST_F(SimDispatchAllocationTest, RegisterTransactionsAllocateNothing)
{
    UseHost();
    const sim::SimHost host = sim::FindPreset("demo")->Build();
    simtest::NativeSignature signature("qorvn_DrvMgmtToKernel");
    vmk_MgmtUserHandle handle = 0;
    ASSERT_EQ(Platform().MgmtUserInit(&signature.Record, 0, &handle), 0);

    const sim::SimFunction* function = host.FindFunction(0, 0x5e, 0, 0);
    ASSERT_NE(function, nullptr);
    uint64_t device = sim::DeviceHandleOf(*function);
    auto access = [&](uint32_t Command) {
        KEL_BASE_DRIVER_NVM_REQUEST request;
        request.Command = Command;
        request.Config = uint32_t{function->DeviceId} << 16 | KEL_NVM_TRANSACTION_FIRST;
        request.Offset = 0x3000;
        request.Length = 4;
        request.Status = KEL_BASE_DRIVER_STATUS_PRESET;
        const uint32_t value = 0x5A5A0001;
        std::memcpy(request.Data, &value, sizeof(value));
        EXPECT_EQ(Platform().MgmtUserCallbackInvoke(handle, 0, 19, &device, &request), 0);
        EXPECT_EQ(request.Status, 0);
    };
    const size_t start = Allocations;
    access(KEL_NVM_COMMAND_WRITE);  // the first ones make the register and the counters
    access(KEL_NVM_COMMAND_READ);
    ASSERT_GT(Allocations, start) << "allocations are counted";
    const size_t before = Allocations;
    for (int round = 0; round < 100; round++) {
        access(KEL_NVM_COMMAND_WRITE);
        access(KEL_NVM_COMMAND_READ);
    }
    EXPECT_EQ(Allocations - before, 0u);
}

}  // namespace
