// Module 5's diagnostic family on the diag host: every port opens as a node in
// diagnostic-driver mode and gets the family's slots, supported-test list and hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vemb/src/qorv_d.h"
#include "vemb/src/vembtests.h"
#include "tests/unit/qorv_diag_host_fixture.h"

namespace qorv_diag_family_test {
namespace {

using namespace qorvdiagtest;

// Every port of the host opens; module 5 claims its own and module 7 its adapter.
TEST_F(QorvDiagHostTest, EveryPortOfTheDiagHostOpensWithItsFamily)
{
    StartDiag();
    for (uint8_t bus : {Bus1589, Bus158A, Bus1572, Bus37D1, Bus0DD2}) {
        for (uint8_t function : {0, 1}) {
            SCOPED_TRACE(testing::Message() << std::hex << unsigned{bus} << "." << unsigned{function});
            VEMB_ADAPTER_NODE* node = Open(bus, function);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->FamilyFunctions.VembFuncInitializeFamily, &_VembQorvInitializeFamily);
            EXPECT_NE(node->HardwareStatsBuffer, nullptr);
            EXPECT_EQ(node->FamilyFunctions.VembFuncIovMailbox, nullptr) << "module 5 runs an IOV test of its own";
        }
        CloseNodes();
    }
    VEMB_ADAPTER_NODE* uvo = Open(UvoBus);
    ASSERT_NE(uvo, nullptr);
    EXPECT_NE(uvo->FamilyFunctions.VembFuncInitializeFamily, nullptr);
    EXPECT_NE(uvo->FamilyFunctions.VembFuncInitializeFamily, &_VembQorvInitializeFamily);
}

}  // namespace

namespace {

std::vector<uint32_t> Supported(VEMB_ADAPTER_NODE* Node, KEL_STATUS* Status = nullptr, uint32_t Capacity = 64)
{
    std::vector<uint32_t> ids(Capacity + 1);
    uint32_t count = Capacity;
    const KEL_STATUS status = VembGetSupportedTests(Node, &count, ids.data(), 0, 0);
    if (Status != nullptr) {
        *Status = status;
    }
    ids.resize(std::min<uint32_t>(count, Capacity + 1));
    return ids;
}

using Ids = std::vector<uint32_t>;

// The lists of a first-type port, of the same port in Flex10 mode, of a second-type port
// with transmit/receive alone, and of a port opened without init flags; the wrapper adds
// the generic loopback (17) wherever a loopback is listed.
TEST_F(QorvDiagHostTest, SupportedTestsFollowTheMacTypeFlagsAndPartitioning)
{
    struct Case {
        const char* Name;
        bool Flex10;
        uint8_t Bus;
        uint32_t Flags;
        Ids Expected;
        bool Flex10DeviceOnly = false;  // Flex10 in the device capabilities, not the function's
    };
    const Ids all1572 = {1, 3, 55, 49, 63, 11, 4, 56, 5, 18, 8, 12, 31, 19, 20, 21, 41, 46, 57, 58, 59, 60, 66, 23, 22, 17};
    const Case cases[] = {
        {"0x1572 all flags", false, Bus1572, 0xE0000000, all1572},
        {"0x1572 Flex10", true, Bus1572, 0xE0000000, {1, 3, 55, 49, 63, 11, 4}},
        // The port's own partitioning decides, not the device's.
        {"0x1572 Flex10 on the device alone", false, Bus1572, 0xE0000000, all1572, true},
        {"0x37D1 transmit/receive", false, Bus37D1, 0x80000000,
         {3, 11, 4, 56, 8, 12, 19, 20, 21, 41, 57, 58, 59, 60, 66, 23, 22, 62, 17}},
        {"0x1572 no flags", false, Bus1572, 0, {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartDiag([&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Qorv.Flex10 = c.Flex10;
                function.Qorv.Flex10DeviceOnly = c.Flex10DeviceOnly;
                function.Qorv.FlashExposed = true;
            }
        });
        VEMB_ADAPTER_NODE* node = Open(c.Bus, 0, c.Flags);
        ASSERT_NE(node, nullptr);
        KEL_STATUS status = 1;
        EXPECT_EQ(Supported(node, &status), c.Expected);
        EXPECT_EQ(status, KEL_SUCCESS);
        EXPECT_EQ(node->PreferredLoopbackMode, c.Flex10 || c.Bus == Bus37D1 ? 6u : 1u);
        CloseNodes();
        StopHost();
    }
}

// Too small an array keeps the ids that fit, reports the full count and says so.
TEST_F(QorvDiagHostTest, SupportedTestsReportTheFullCountWhenTheArrayIsShort)
{
    StartDiag([](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            function.Qorv.FlashExposed = true;
        }
    });
    VEMB_ADAPTER_NODE* node = Open(Bus1572);
    ASSERT_NE(node, nullptr);
    uint32_t ids[4] = {};
    uint32_t count = 3;
    EXPECT_EQ(VembGetSupportedTests(node, &count, ids, 0, 0), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 25u);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + 3), (Ids{1, 3, 55}));
}

// A partitioned port lists none of the tests that need the whole port and prefers the
// switch loopback; the 158A boards list their PHY, FIFO and alarm tests, 0x1589 its PHY
// loopback without the wake-up test.
TEST_F(QorvDiagHostTest, SupportedTestsOfPartitionedPortsAndExternalPhyBoards)
{
    StartDiag([](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            function.Qorv.Npar = function.Bus == Bus1572;
            function.Qorv.FlashExposed = true;
        }
    });
    VEMB_ADAPTER_NODE* npar = Open(Bus1572);
    ASSERT_NE(npar, nullptr);
    EXPECT_EQ(Supported(npar), (Ids{1, 3, 55, 49, 63, 4, 56, 31, 19, 20, 21, 41, 57, 58, 59, 60, 66, 23, 22, 17}));
    EXPECT_EQ(npar->PreferredLoopbackMode, 6u);

    VEMB_ADAPTER_NODE* phy25 = Open(Bus158A);
    ASSERT_NE(phy25, nullptr);
    const Ids list158A = Supported(phy25);
    for (uint32_t id : {2u, 6u, 65u, 47u, 46u}) {
        EXPECT_NE(std::find(list158A.begin(), list158A.end(), id), list158A.end()) << id;
    }
    VEMB_ADAPTER_NODE* phy10 = Open(Bus1589);
    ASSERT_NE(phy10, nullptr);
    const Ids list1589 = Supported(phy10);
    EXPECT_NE(std::find(list1589.begin(), list1589.end(), 6u), list1589.end());
    EXPECT_EQ(std::find(list1589.begin(), list1589.end(), 46u), list1589.end());
    EXPECT_EQ(std::find(list1589.begin(), list1589.end(), 2u), list1589.end());
}

}  // namespace
}  // namespace qorv_diag_family_test
