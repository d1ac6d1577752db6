// Module 0's generic transmit-checksum and receive-filter tests on every board of the mixed
// host that lists them, the loopback a failed filter test leaves behind, and the two
// module services those tests stand on: the confirming transmit's default wait and the
// legacy descriptor type of the generations that have no other.
#include "tests/unit/gemrix_diag_fixture.h"

#include <algorithm>
#include <array>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/kelqueues.h"

namespace gemrix_diag_listed_test {
namespace {

using namespace gemrixdiagtest;

constexpr uint32_t TxChecksum = 20;
constexpr uint32_t RxFilters = 31;
constexpr uint32_t MacLoopback = 5;
constexpr uint32_t PhyLoopback = 6;
constexpr uint32_t WakeUpFilters = 46;
constexpr KEL_STATUS NotReceived = 0xC86B7014;
constexpr KEL_STATUS Unavailable = 0xC86A2026;

// The module-0 ports of the mixed host by generation: the chipset LANs (drel, skel, velda
// and their copper kinds), hemdozesmer, dapro, dasol, the SerDes and SFP ports and the
// MAC-64 and later boards; the oldest boards (bohak, bokem, bofel) list the filter test only.
const std::vector<uint8_t> ChecksumBuses = {0x14, 0x15, 0x19, 0x1A, 0x1B, 0x1C, 0x21, 0x22,
                                            0x23, 0x24, 0x25, 0x26, 0x27, 0x2F, 0x30};
const std::vector<uint8_t> OldestFilterBuses = {0x2C, 0x2D, 0x2E};
constexpr uint8_t BohakBus = 0x2C;

class GemrixDiagListedFeatureTest : public GemrixDiagTest {
protected:
    void RunOnEach(const std::vector<uint8_t>& Buses, uint32_t TestId)
    {
        for (const uint8_t bus : Buses) {
            VEMB_ADAPTER_NODE* node = Open(bus);
            ASSERT_NE(node, nullptr) << "bus " << int(bus);
            ASSERT_TRUE(VembIsTestSupported(node, TestId)) << "bus " << int(bus);
            EXPECT_EQ(Run(node, TestId), KEL_SUCCESS) << std::hex << "bus " << int(bus) << " test " << std::dec
                                                      << TestId;
        }
    }
};

// Each generation's inserted IPv4, TCP and UDP sums: the extended context of the chipset
// LANs, dapro and hemdozesmer (an IPv4-only frame's context names no transport) and the
// advanced one of the later boards.
TEST_F(GemrixDiagListedFeatureTest, TransmitChecksumPassesOnEveryListingBoard)
{
    Start(0x19);
    RunOnEach(ChecksumBuses, TxChecksum);
}

// Six receive addresses take their frames and drop the seventh, unicast and then group
// addresses, and promiscuous mode takes the seventh as well: exactly seven each phase.
TEST_F(GemrixDiagListedFeatureTest, RxFiltersPassOnEveryListingBoard)
{
    Start(0x19);
    RunOnEach(ChecksumBuses, RxFilters);
    RunOnEach(OldestFilterBuses, RxFilters);
}

// A filter test that fails (its frames lost in the loop) leaves the port as it found it:
// the loopback test after it, on the same node, gets the mode it asks for and passes. The
// chipset LANs loop in their interconnect, which the next test's reset does not undo.
TEST_F(GemrixDiagListedFeatureTest, AFailedFilterTestLeavesNoLoopbackBehind)
{
    struct Case {
        uint8_t Bus;
        uint32_t After;
    };
    const Case cases[] = {{0x19, PhyLoopback}, {0x19, MacLoopback}, {0x22, PhyLoopback},
                          {0x25, PhyLoopback}, {0x14, PhyLoopback}, {0x30, MacLoopback}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "bus " << int(c.Bus) << std::dec << " then test " << c.After);
        Start(c.Bus);
        VEMB_ADAPTER_NODE* node = Open(c.Bus);
        ASSERT_NE(node, nullptr);
        LiveKnobs(c.Bus).GemraLoopbackLost = true;
        EXPECT_EQ(Run(node, RxFilters), NotReceived);
        LiveKnobs(c.Bus).GemraLoopbackLost = false;
        EXPECT_EQ(Run(node, c.After), KEL_SUCCESS);
        EXPECT_EQ(Run(node, RxFilters), KEL_SUCCESS);
        EXPECT_EQ(Run(node, c.After), KEL_SUCCESS);
        CloseNodes();
    }
}

// The filter test's last phase puts a group address into receive address 0; the adapter
// gets its own back, so the tests after it read the port's address from there and the
// wake-up test's frame to that address is the directed magic packet it expects.
TEST_F(GemrixDiagListedFeatureTest, TheFilterTestGivesTheAdapterItsAddressBack)
{
    for (const uint8_t bus : {JarkoBus, JeskoBus, uint8_t{0x19}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "bus " << int(bus));
        Start(bus);
        VEMB_ADAPTER_NODE* node = Open(bus);
        ASSERT_NE(node, nullptr);
        std::array<uint8_t, 6> own{};
        std::copy_n(node->MacAddress, 6, own.begin());
        EXPECT_EQ(Run(node, RxFilters), KEL_SUCCESS);
        EXPECT_EQ(Run(node, PhyLoopback), KEL_SUCCESS);
        EXPECT_TRUE(std::equal(own.begin(), own.end(), node->MacAddress));
        if (VembIsTestSupported(node, WakeUpFilters)) {
            EXPECT_EQ(Run(node, WakeUpFilters), KEL_SUCCESS);
        }
        CloseNodes();
    }
}

// Bohak's PHY loopback after its copper link was set up: the set-up leaves the early M88
// PHY's downshift count in register 20 beside the bits the loopback prepares, and the
// loopback is still made and reported, the second time and after as the first.
TEST_F(GemrixDiagListedFeatureTest, BohakPhyLoopbackAfterTheLinkWasSetUp)
{
    Start(BohakBus);
    VEMB_ADAPTER_NODE* node = Open(BohakBus);
    ASSERT_NE(node, nullptr);
    KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
    ASSERT_EQ(KelResetAdapter(handle), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(handle), KEL_SUCCESS);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        KEL_LINK_SETTINGS settings{};
        settings.Size = sizeof(settings);
        settings.ForcedSpeedDuplex = 0x80000000;
        settings.LoopbackMode = 2;
        KEL_LINK_STATE state{};
        EXPECT_EQ(KelResetLink(handle, &settings, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LoopbackMode, 2u);
        settings.LoopbackMode = 0;
        EXPECT_EQ(KelResetLink(handle, &settings, nullptr), KEL_SUCCESS);
    }
    KelStopAdapter(handle);
    EXPECT_EQ(Run(node, PhyLoopback), KEL_SUCCESS);
    EXPECT_EQ(Run(node, RxFilters), KEL_SUCCESS);
}

// A confirming transmit with a time-out of 0 waits the default time and confirms the
// frame; the generations with legacy descriptors alone take the legacy type and refuse
// only the advanced one.
TEST_F(GemrixDiagListedFeatureTest, ConfirmDefaultWaitAndLegacyOnlyDescriptorTypes)
{
    struct Case {
        uint8_t Bus;
        KEL_STATUS Advanced;
    };
    const Case cases[] = {{0x2D, Unavailable}, {0x2E, Unavailable}, {0x19, KEL_SUCCESS}, {0x15, KEL_SUCCESS}};
    Start(0x19);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "bus " << int(c.Bus));
        VEMB_ADAPTER_NODE* node = Open(c.Bus);
        ASSERT_NE(node, nullptr);
        KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
        EXPECT_EQ(KelSetTxDescriptorType(handle, 1), c.Advanced);
        EXPECT_EQ(KelSetRxDescriptorType(handle, 1), c.Advanced);
        EXPECT_EQ(KelSetTxDescriptorType(handle, 0), KEL_SUCCESS);
        EXPECT_EQ(KelSetRxDescriptorType(handle, 0), KEL_SUCCESS);
        ASSERT_EQ(KelResetAdapter(handle), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetTransmitUnit(handle, true), KEL_SUCCESS);
        std::vector<uint8_t> frame(64, 0x5A);
        EXPECT_EQ(KelTransmitDataAndConfirm(handle, frame.data(), uint32_t(frame.size()), 0, nullptr), KEL_SUCCESS);
        EXPECT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), uint32_t(frame.size()), 0, nullptr),
                  KEL_SUCCESS);
        KelSetTransmitUnit(handle, false);
        KelStopAdapter(handle);
    }
}

}  // namespace
}  // namespace gemrix_diag_listed_test
