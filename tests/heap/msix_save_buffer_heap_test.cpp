// Module 0's MSI-X test without memory for its save buffer: the test fails with the
// interrupt test's status instead of throwing out of the library, switches nothing, and
// the next run on the same node passes.
#include "kel/src/kelapi.h"
#include "kel/src/pci_i.h"
#include "tests/heap/heap_count.h"
#include "tests/unit/diag_node_fixture.h"
#include "vemb/src/vembstatus.h"
#include "vemb/src/vembtests.h"

namespace {

class MsixSaveBufferTest : public simtest::DiagNodeTest {};

TEST_F(MsixSaveBufferTest, NoSaveBufferFailsTheTestAndTheNextRunPasses)
{
    constexpr uint32_t TransmitReceive = 0x80000000;
    constexpr uint32_t MsixTest = 44;
    constexpr uint32_t InterruptTest = 4;
    constexpr uint64_t SaveBufferBytes = 2048;
    constexpr uint32_t MsixCapability = 0x70;  // where the mixed host's module-0 boards keep it
    struct Board {
        const char* Name;
        uint8_t Bus;
    };
    StartHost(0);
    for (const Board& board : {Board{"dasol", 0x21}, Board{"fespo", 0x14}, Board{"kavro", 0x1A}}) {
        SCOPED_TRACE(board.Name);
        VEMB_ADAPTER_NODE* node = OpenNode(board.Bus, 0, TransmitReceive);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(VembIsTestSupported(node, MsixTest));
        uint32_t before = 0;
        ASSERT_EQ(KelReadPciConfig32(node->Location, MsixCapability / 4, &before), KEL_SUCCESS);
        ASSERT_EQ(before & 0xFF, 0x11u) << "the MSI-X capability";
        uint32_t result = 0;
        {
            heaptest::RefusedCallocScope refuse(SaveBufferBytes);
            EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, MsixTest, &result, nullptr, nullptr),
                      VEMB_STATUS_INTERRUPT_TEST_FAILED);
            EXPECT_EQ(refuse.Refused(), 1u);
        }
        uint32_t after = 0;
        ASSERT_EQ(KelReadPciConfig32(node->Location, MsixCapability / 4, &after), KEL_SUCCESS);
        EXPECT_EQ(after, before) << "the MSI-X enable was not touched";
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, MsixTest, &result, nullptr, nullptr), KEL_SUCCESS);
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, InterruptTest, &result, nullptr, nullptr), KEL_SUCCESS);
    }
}

}  // namespace
