// The time-sync engines end with the allocation status, before any frame is sent, when the
// receive buffer they need cannot be had, instead of answering success.
#include "kel/src/keltypes.h"
#include "tests/heap/heap_count.h"
#include "tests/unit/diag_node_fixture.h"
#include "vemb/src/vembtiming.h"
#include "vemb/src/vembtxrx.h"

namespace {

class TimesyncBufferTest : public simtest::DiagNodeTest {};

TEST_F(TimesyncBufferTest, AMissingReceiveBufferEndsEitherModeBeforeAFrame)
{
    constexpr uint8_t FespoBus = 0x14;
    constexpr uint32_t TransmitReceive = 0x80000000;
    StartHost(0);
    VEMB_ADAPTER_NODE* node = OpenNode(FespoBus, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    uint64_t& sent = sim::CurrentSession()->Counter("gemra.lan.tx_frames");
    const uint64_t before = sent;
    VEMB_TXRX_PARAMETERS p{};
    VEMB_TIMESYNC_SETTINGS t{};
    t.SdpBasePeriod = {1, 0, 0};
    t.SampleCount = 4;
    uint32_t stop = 0;
    {
        heaptest::RefusedCallocScope refuse(sizeof(VEMB_FRAME_DESCRIPTION));
        EXPECT_EQ(_VembGenericTestTimesyncPrimaryMode(node, &p, &t, &stop), KEL_STATUS_NOT_ENOUGH_SPACE);
        EXPECT_EQ(_VembGenericTestTimesyncSecondaryMode(node, &p, &t, &stop), KEL_STATUS_NOT_ENOUGH_SPACE);
        EXPECT_EQ(refuse.Refused(), 2u);
    }
    EXPECT_EQ(sent, before) << "no frame went out";
    KEL_FREE(t.Samples);
}

}  // namespace
