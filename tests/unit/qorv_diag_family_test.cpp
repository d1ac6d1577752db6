// Module 5's diagnostic family on the diag host: every port opens as a node in
// diagnostic-driver mode and gets the family's slots, supported-test list and hooks.
#include <gtest/gtest.h>

#include "adapters/module5/qorv_d.h"
#include "tests/unit/qorv_diag_fixture.h"

namespace {

using namespace qorvdiagtest;

// Every port of the host opens; module 5 claims its own and module 7 its adapter.
TEST_F(QorvDiagTest, EveryPortOfTheDiagHostOpensWithItsFamily)
{
    StartDiag();
    for (uint8_t bus : {Bus1589, Bus158A, Bus1572, Bus37D1, Bus0DD2}) {
        for (uint8_t function : {0, 1}) {
            SCOPED_TRACE(testing::Message() << std::hex << unsigned{bus} << "." << unsigned{function});
            VEMB_ADAPTER_NODE* node = Open(bus, function);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->FamilyFunctions.VembFuncInitializeFamily, &_VembQorvInitializeFamily);
            EXPECT_NE(node->HardwareStatsBuffer, nullptr);
        }
        CloseAll();
    }
    VEMB_ADAPTER_NODE* uvo = Open(UvoBus);
    ASSERT_NE(uvo, nullptr);
    EXPECT_NE(uvo->FamilyFunctions.VembFuncInitializeFamily, nullptr);
    EXPECT_NE(uvo->FamilyFunctions.VembFuncInitializeFamily, &_VembQorvInitializeFamily);
}

}  // namespace
