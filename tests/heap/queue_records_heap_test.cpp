// A module-3 or module-0 initialisation whose queue records cannot be allocated fails with
// the allocation status and leaves nothing behind (no handle, no mapped window), instead
// of leaving a count without its records.
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "tests/heap/heap_count.h"
#include "tests/unit/qorv_channel_log.h"
#include "tests/unit/sim_test_host.h"

namespace {

class QueueRecordsTest : public simtest::SimHostTest {};

TEST_F(QueueRecordsTest, RefusedQueueRecordsFailTheInitialisation)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint64_t RecordBytes;
    };
    const Case cases[] = {
        {"pavil: 128 queues of 72-byte records", 0x12, 128 * 72},
        {"fespo: 16 queues of 96-byte records", 0x14, 16 * 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        UseHost("mixed", [](sim::SimHost& Host) { Host.VirtualClock = true; });
        ASSERT_EQ(KelInitializeOsEx(0), KEL_SUCCESS);
        KEL_DEVICE_LOCATION location{};
        ASSERT_TRUE(qorvtest::ScanForFunction(c.Bus, 0, &location));
        const size_t windows = sim::CurrentSession()->Kernel.Windows.size();
        KEL_ADAPTER_HANDLE handle = nullptr;
        {
            heaptest::RefusedCallocScope refuse(c.RecordBytes);
            EXPECT_EQ(KelInitializeAdapter(location, nullptr, &handle, 0), 0xC86A2013);
            EXPECT_GE(refuse.Refused(), 1u);
        }
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(sim::CurrentSession()->Kernel.Windows.size(), windows);
        // The same function opens once memory is there again.
        ASSERT_EQ(KelInitializeAdapter(location, nullptr, &handle, 0), KEL_SUCCESS);
        EXPECT_EQ(KelReleaseAdapter(handle), KEL_SUCCESS);
        KelExitOs();
        _KelResetOsState();
        TearDown();
        SetUp();
    }
}

}  // namespace
