// Module 0's IPsec and segmentation paths through the diagnostic dispatcher: the IPsec
// tests with and without segmentation on the SR-IOV parent, and the segmentation pass of
// the preconfigured extended loopback on every generation that has one.
#include "tests/unit/gemrix_diag_fixture.h"

#include <string>

#include "sim/gemra/gemra_knobs.h"
#include "tests/unit/gemrix_log_capture.h"

namespace gemrix_diag_ipsec_test {
namespace {

using namespace gemrixdiagtest;

constexpr uint8_t FetruBus = 0x15;
constexpr uint32_t IpSecTest = 28;
constexpr uint32_t IpSecTsoTest = 29;
constexpr uint32_t ExtendedLoopbackTest = 18;

class GemrixDiagIpsecTest : public GemrixDiagTest {
protected:
    uint64_t Counter(const std::string& Name) { return Session().Counters[Name]; }
};

// Both tests seal every frame (segment) with an authentication header or ESP, the port
// checks each on receipt, and the library compares what came back: the AH check value
// lies in front of the transport, ESP's at the frame's end.
TEST_F(GemrixDiagIpsecTest, IpSecTestsPassOnTheSrIovParent)
{
    struct Case {
        uint32_t Test;
        bool Segmented;
    };
    for (const Case& c : {Case{IpSecTest, false}, Case{IpSecTsoTest, true}}) {
        SCOPED_TRACE(c.Test);
        Start(FespoBus);
        VEMB_ADAPTER_NODE* node = Open(FespoBus);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Run(node, c.Test), KEL_SUCCESS);
        EXPECT_GT(Counter("gemra.ipsec.tx_sealed"), 0u);
        EXPECT_GT(Counter("gemra.security.checked"), 0u);
        EXPECT_EQ(Counter("gemra.ipsec.tx_too_short"), 0u);
        EXPECT_EQ(Counter("gemra.lan.tx_segmented") > 0, c.Segmented);
        CloseNodes();  // before the next host
    }
}

// A frame whose check value was spoiled on the way is reported, not passed.
TEST_F(GemrixDiagIpsecTest, IpSecTestsFailWhenTheCheckValueDoesNotMatch)
{
    for (uint32_t test : {IpSecTest, IpSecTsoTest}) {
        SCOPED_TRACE(test);
        Start(FespoBus);
        VEMB_ADAPTER_NODE* node = Open(FespoBus);
        ASSERT_NE(node, nullptr);
        for (const sim::SimFunction& function : Session().Host.Functions) {
            if (function.Bus == FespoBus && function.Function == 0) {
                sim::SetGemraKnobs(function.Address(), {.IpSecCheckFails = true});
            }
        }
        EXPECT_EQ(Run(node, test), 0x486B701Au);
        EXPECT_GT(Counter("gemra.security.checked"), 0u);
        sim::ClearGemraKnobs();
        CloseNodes();  // before the next host
    }
}

// The segmentation pass of the extended loopback cuts its frames at the adapter's
// configured segment size on each generation (one case a generation, so that the long
// runs spread over the shards).
class GemrixDiagTsoLoopbackTest : public GemrixDiagIpsecTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(GemrixDiagTsoLoopbackTest, ExtendedLoopbackSegmentationPass)
{
    const uint8_t bus = GetParam();
    Start(bus);
    VEMB_ADAPTER_NODE* node = Open(bus);
    ASSERT_NE(node, nullptr);
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x00100000);
    EXPECT_EQ(Run(node, ExtendedLoopbackTest), KEL_SUCCESS);
    EXPECT_TRUE(log.Logged("Running Loopback with TSO enabled"));
    EXPECT_GT(Counter("gemra.lan.tx_segmented"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Generations, GemrixDiagTsoLoopbackTest,
                         ::testing::Values(FespoBus, FetruBus, KavroBus, JarkoBus, JeskoBus));

}  // namespace
}  // namespace gemrix_diag_ipsec_test
