// A module-5 port's partitioning as its capability lists report it (NPAR, Flex10), and the
// loopback the diagnostics prefer on it: switch loopback on a partitioned or Flex10 port,
// MAC loopback otherwise, through the adapter list's initialisation on the simulated adapter.
#include <gtest/gtest.h>

#include "kel/src/hwbus_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/qorv_module_fixture.h"
#include "vemb/src/vembapi.h"

namespace qorv_partition_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;

class QorvPartitionTest : public qorvtest::QorvModuleTest {};

TEST_F(QorvPartitionTest, PartitionedAndFlex10PortsPreferSwitchLoopback)
{
    struct Case {
        bool Npar, Flex10;
        uint32_t Preferred;
    };
    for (const Case c : {Case{false, false, VEMB_LOOPBACK_MAC}, Case{true, false, VEMB_LOOPBACK_SWITCH},
                         Case{false, true, VEMB_LOOPBACK_SWITCH}}) {
        SCOPED_TRACE(testing::Message() << "npar " << c.Npar << " flex10 " << c.Flex10);
        StartHost(DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) {
            Board.Npar = c.Npar;
            Board.Flex10 = c.Flex10;
        });
        VEMB_ADAPTER_NODE* list = nullptr;
        ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_ALL, 0, &list), KEL_SUCCESS);
        VEMB_ADAPTER_NODE* node = list;
        while (node != nullptr && !(node->Location.Bus == Bus && KelLocationFunction(node->Location) == 0)) {
            node = node->Next;
        }
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(VembInitializeAdapter(DiagnosticFlags, node), KEL_SUCCESS);
        EXPECT_EQ(node->PreferredLoopbackMode, c.Preferred);
        VembFreeAdapterList(&list);
        StopOs();
    }
}

}  // namespace
}  // namespace qorv_partition_test
