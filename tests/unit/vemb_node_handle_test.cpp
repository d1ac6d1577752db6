// The diagnostic entry points on a node whose adapter handle is not its own: a caller that
// hands a node the handle of another port, or of an adapter of another family, gets the
// handle refused before any slot or reset reaches that adapter.
#include <gtest/gtest.h>

#include "kel/src/kelqueues.h"
#include "tests/unit/uvo_diag_fixture.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

namespace vemb_node_handle_test {
namespace {

using namespace uvodiag;

constexpr uint8_t QorvBus = 0x5e;  // the mixed host's module-5 adapter

TEST_F(UvoDiagTest, TestsRunOnlyOnTheNodesOwnHandle)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceiveWithNvm);
    VEMB_ADAPTER_NODE* sibling = Open(QsfpBus, 1, TransmitReceive);
    VEMB_ADAPTER_NODE* other = Open(QorvBus, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(sibling, nullptr);
    ASSERT_NE(other, nullptr);
    KEL_ADAPTER_HANDLE own = node->AdapterHandle;
    // The module-5 adapter has more receive queues than the module-7 node has counters for.
    ASSERT_GT(KelGetRxQueueCount(other->AdapterHandle), node->QueueCounterCount);
    struct Foreign {
        const char* Name;
        KEL_ADAPTER_HANDLE Handle;
    };
    for (const Foreign& foreign : {Foreign{"another port", sibling->AdapterHandle},
                                   Foreign{"another family", other->AdapterHandle}}) {
        SCOPED_TRACE(foreign.Name);
        node->AdapterHandle = foreign.Handle;
        for (const uint32_t id : {1u, 3u, 4u, 12u, 46u}) {
            uint32_t result = 7;
            EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, id, &result, nullptr, nullptr),
                      KEL_STATUS_ADAPTER_HANDLE_INVALID)
                << id;
            EXPECT_EQ(result, 0u);
        }
        // The entry points themselves refuse it too, before their reset.
        EXPECT_EQ(VembTestEeprom(node), VEMB_STATUS_ADAPTER_NOT_READY);
        EXPECT_EQ(node->TestState, 0u);
        // Clearing the statistics touches the node's own counters only.
        EXPECT_EQ(VembClearStatistics(node), KEL_SUCCESS);
        node->AdapterHandle = own;
    }
    // Its own handle back, the node's tests run as before.
    for (const uint32_t id : {1u, 3u}) {
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, id, &result, nullptr, nullptr), KEL_SUCCESS) << id;
    }
}

}  // namespace
}  // namespace vemb_node_handle_test
