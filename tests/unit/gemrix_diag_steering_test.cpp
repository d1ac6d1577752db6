// The queue-steering feature tests on module-0 ports, run as a caller runs them: the queue
// pools (Covlu), the BCN receive filters and RSS through VembPerformDiagnosticTest on every
// generation from the SR-IOV parent on, passing where the port lists them.
#include "tests/unit/gemrix_diag_fixture.h"
#include "tests/unit/gemrix_log_capture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace gemrix_diag_steering_test {
namespace {

using namespace gemrixdiagtest;

constexpr uint8_t FetruBus = 0x15;
constexpr uint8_t KavroSfpBus = 0x23;  // its SerDes loops back for the transceiver loopback
constexpr uint8_t KavsiBus = 0x24;

constexpr uint32_t CovluTest = 23;
constexpr uint32_t BcnRxFilterTest = 36;  // all eight filters, each on every receive queue
constexpr uint32_t RssTest = 41;

constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr KEL_STATUS NotSupported = 0xC86B8014;

class GemrixDiagSteeringTest : public GemrixDiagTest {
protected:
    static std::vector<uint32_t> Listed(VEMB_ADAPTER_NODE* Node)
    {
        std::vector<uint32_t> ids(80);
        uint32_t count = static_cast<uint32_t>(ids.size());
        EXPECT_EQ(Node->FamilyFunctions.VembGetSupportedTests(Node, &count, ids.data(), 0, 0), KEL_SUCCESS);
        ids.resize(count);
        return ids;
    }
};

// Each test's result by generation; a listed test passes, an unlisted one says why it cannot run.
TEST_F(GemrixDiagSteeringTest, ListedSteeringTestsPass)
{
    Start(FespoBus);
    struct Case {
        uint8_t Bus;
        KEL_STATUS Covlu;
        KEL_STATUS BcnRx;
        KEL_STATUS Rss;
    };
    const Case cases[] = {
        {FespoBus, KEL_SUCCESS, KEL_SUCCESS, NotSupported},  // pools of two queues; the only BCN filters
        {FetruBus, KEL_SUCCESS, NotImplemented, KEL_SUCCESS},  // 24 receive addresses
        {KavroBus, KEL_SUCCESS, NotImplemented, KEL_SUCCESS},  // 32 receive addresses
        {KavroSfpBus, KEL_SUCCESS, NotImplemented, KEL_SUCCESS},
        {KavsiBus, KEL_SUCCESS, NotImplemented, KEL_SUCCESS},
        {JarkoBus, NotImplemented, NotImplemented, KEL_SUCCESS},  // four RSS queues, no pools test
        {JeskoBus, NotImplemented, NotImplemented, KEL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Bus));
        VEMB_ADAPTER_NODE* node = Open(c.Bus);
        ASSERT_NE(node, nullptr);
        const std::vector<uint32_t> listed = Listed(node);
        for (const auto& [id, expected] : {std::pair{CovluTest, c.Covlu}, std::pair{BcnRxFilterTest, c.BcnRx},
                                          std::pair{RssTest, c.Rss}}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(std::find(listed.begin(), listed.end(), id) != listed.end(), expected == KEL_SUCCESS);
            uint32_t result = 0;
            EXPECT_EQ(Run(node, id, nullptr, &result), expected);
        }
    }
}

// The SR-IOV parent's BCN run steers the tagged frame by each of its eight filters to
// every receive queue in turn, and the write-back names the filter that took it.
TEST_F(GemrixDiagSteeringTest, BcnFiltersNameThemselvesOnEveryQueue)
{
    Start(FespoBus);
    VEMB_ADAPTER_NODE* node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x100000);
    ASSERT_EQ(Run(node, BcnRxFilterTest), KEL_SUCCESS);
    const auto count = [&](const std::string& Text) {
        return std::count_if(log.Lines.begin(), log.Lines.end(),
                             [&](const std::string& Line) { return Line.find(Text) != std::string::npos; });
    };
    const uint32_t queues = KelGetRxQueueCount(node->AdapterHandle);
    ASSERT_GT(queues, 1u);
    EXPECT_EQ(count("BCN Rx test passed: Packets filtered correctly."), 8);
    EXPECT_EQ(count("was received on expected queue."), 8 * int(queues));
    EXPECT_TRUE(log.Logged("Queue 15 and filter 7 for BCN"));
}

}  // namespace

// The five-tuple test stores its table with the request for generated test ports; that
// request is not the module's RSS-unavailable flag, so RSS after it still has its queues
// and passes, and a second five-tuple run on the same node passes too.
TEST_F(GemrixDiagSteeringTest, RssAfterTheFiveTupleTest)
{
    constexpr uint32_t FiveTupleTest = 32;
    Start(KavroBus);
    for (const uint8_t bus : {KavroBus, FetruBus, KavroSfpBus, KavsiBus}) {
        SCOPED_TRACE(int(bus));
        VEMB_ADAPTER_NODE* node = Open(bus);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(VembIsTestSupported(node, FiveTupleTest));
        uint32_t queues = 0;
        ASSERT_EQ(KelGetRssHwSpecs(node->AdapterHandle, &queues, nullptr), KEL_SUCCESS);
        EXPECT_EQ(Run(node, FiveTupleTest), KEL_SUCCESS);
        uint32_t after = 0;
        ASSERT_EQ(KelGetRssHwSpecs(node->AdapterHandle, &after, nullptr), KEL_SUCCESS);
        EXPECT_EQ(after, queues);
        EXPECT_EQ(Run(node, RssTest), KEL_SUCCESS);
        EXPECT_EQ(Run(node, FiveTupleTest), KEL_SUCCESS);
        EXPECT_EQ(Run(node, RssTest), KEL_SUCCESS);
    }
}

}  // namespace gemrix_diag_steering_test
