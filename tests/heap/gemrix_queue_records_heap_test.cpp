// A module-0 initialisation whose queue records cannot be allocated fails with the
// allocation status and leaves nothing behind (no handle, no mapped window), instead of
// leaving a count without its records.
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "tests/heap/heap_count.h"
#include "tests/unit/qorv_channel_log.h"
#include "tests/unit/sim_test_host.h"

namespace {

constexpr uint8_t FespoBus = 0x14;
constexpr uint64_t QueueRecordBytes = 16 * 96;  // 16 queues of 96-byte records

class GemrixQueueRecordsTest : public simtest::SimHostTest {};

TEST_F(GemrixQueueRecordsTest, RefusedQueueRecordsFailTheInitialisation)
{
    UseHost("mixed", [](sim::SimHost& Host) { Host.VirtualClock = true; });
    ASSERT_EQ(KelInitializeOsEx(0), KEL_SUCCESS);
    KEL_DEVICE_LOCATION location{};
    ASSERT_TRUE(qorvtest::ScanForFunction(FespoBus, 0, &location));
    const size_t windows = sim::CurrentSession()->Kernel.Windows.size();
    KEL_ADAPTER_HANDLE handle = nullptr;
    {
        heaptest::RefusedCallocScope refuse(QueueRecordBytes);
        EXPECT_EQ(KelInitializeAdapter(location, nullptr, &handle, 0), 0xC86A2013);
        EXPECT_GE(refuse.Refused(), 1u);
    }
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(sim::CurrentSession()->Kernel.Windows.size(), windows);
    ASSERT_EQ(KelInitializeAdapter(location, nullptr, &handle, 0), KEL_SUCCESS);
    EXPECT_EQ(KelReleaseAdapter(handle), KEL_SUCCESS);
    KelExitOs();
    _KelResetOsState();
}

}  // namespace
