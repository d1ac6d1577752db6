// Heap allocations of the simulated drivers' request dispatch: a request on a running
// session, after its first, allocates nothing.
#include <cstring>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "sim/sim_drivers.h"
#include "tests/heap/heap_count.h"
#include "tests/unit/sim_test_host.h"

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
    // The first ones make the register and the counters.
    EXPECT_GT(heaptest::CountIn([&] {
                  access(KEL_NVM_COMMAND_WRITE);
                  access(KEL_NVM_COMMAND_READ);
              }),
              0u)
        << "allocations are counted";
    EXPECT_EQ(heaptest::CountIn([&] {
                  for (int round = 0; round < 100; round++) {
                      access(KEL_NVM_COMMAND_WRITE);
                      access(KEL_NVM_COMMAND_READ);
                  }
              }),
              0u);
}

}  // namespace
