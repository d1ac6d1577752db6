// Feature tests' frames on nodes of simulated adapters brought up for transmit/receive over
// the diagnostic driver: IPsec frames over MAC loopback on the two families that carry
// IPsec, with the test's association table in each family's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "tests/unit/sim_adapter_fixture.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembpacket.h"
#include "kel/src/kelrecords.h"

namespace vemb_feature_sim_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t TransmitReceive = 0x80000000;

struct Port {
    const char* Name;
    uint8_t Bus;
};

class VembFeatureSimTest : public simtest::SimAdapterTest {
protected:
    void TearDown() override
    {
        for (auto& node : Nodes) {
            VembReleaseAdapter(node.get());
            KEL_FREE(node->PacketBuilder);
            node->PacketBuilder = nullptr;
        }
        Nodes.clear();
        SimAdapterTest::TearDown();
    }
    VEMB_ADAPTER_NODE* Open(const Port& At)
    {
        KEL_DEVICE_LOCATION location{};
        EXPECT_TRUE(qorvtest::ScanForFunction(At.Bus, 0, &location));
        auto node = std::make_unique<VEMB_ADAPTER_NODE>();
        const KEL_STATUS status = VembInitializeAdapterNode(location, nullptr, 1, TransmitReceive, node.get());
        EXPECT_EQ(status, KEL_SUCCESS) << At.Name;
        if (status != KEL_SUCCESS) {
            return nullptr;
        }
        Nodes.push_back(std::move(node));
        return Nodes.back().get();
    }
    std::vector<std::unique_ptr<VEMB_ADAPTER_NODE>> Nodes;
};

// ESP frames of the test's table come back recognised, decrypted where the association
// encrypts, and equal to what was sent but for the adapter's check value at their end.
TEST_F(VembFeatureSimTest, IpsecFramesComeBackThroughTheAdaptersAssociations)
{
    StartHost(DiagnosticOsFlags);
    for (const Port port : {Port{"module 0 fespo", 0x14}, Port{"module 3 pavil", 0x12}}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port);
        ASSERT_NE(node, nullptr);
        KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
        KEL_LINK_SETTINGS loopback{};
        loopback.Size = sizeof(loopback);
        loopback.ForcedSpeedDuplex = 0x80000000;
        loopback.LoopbackMode = 1;
        VEMB_TXRX_PARAMETERS p{};
        p.PacketFormat = 0xFF210000;
        p.PacketSize = 300;
        p.DontResetAdapter = 1;
        p.TxPacketPacingDisabled = 1;
        uint32_t status = 0;
        ASSERT_EQ(_VembStartAdapterForTest(node, &p, &loopback, 1), 0u);
        KelSetTxDescriptorType(handle, 1);
        KelSetRxDescriptorType(handle, 1);
        const uint32_t entries = KelGetIpSecSaTableSize(handle);
        ASSERT_NE(entries, 0u);
        // Three associations, the table ending at the first empty entry, keep the run short.
        std::vector<KEL_IPSEC_SA> table(entries);
        _VembFillIpsecTestTable(handle, table.data(), 3, false);
        KEL_IPSEC_CONFIGURATION configuration{};
        configuration.Associations = table.data();
        configuration.Count = 3;
        configuration.Flags[0] = 1;
        configuration.Flags[1] = 1;
        ASSERT_EQ(KelSetIpSecConfiguration(handle, &configuration), KEL_SUCCESS);
        // The associations are programmed when the mode switches IPsec on.
        ASSERT_EQ(KelSetOffloadMode(handle, 0x8000), KEL_SUCCESS);
        p.EnableOffloads = 0x8000;
        VEMB_FRAME_DESCRIPTION sent{};
        VEMB_FRAME_DESCRIPTION received{};
        for (uint32_t index : {1u, 2u}) {
            SCOPED_TRACE(index);
            _VembSetIpSec(node, &p, index);
            const uint32_t length = _VembBuildPacket(node, &p, node->MacAddress, 0, nullptr, &sent);
            ASSERT_GT(length, 16u);
            ASSERT_EQ(_VembSendOnePacket(node, &p, 0, sent.Bytes, length, nullptr), KEL_SUCCESS);
            uint32_t size = sizeof(received.Bytes);
            uint32_t word = 0;
            ASSERT_EQ(_VembPollForAndReceivePacket(node, &p, 0, received.Bytes, &size, &status, &word), KEL_SUCCESS);
            EXPECT_NE(word & VEMB_RX_IPSEC, 0u) << "recognised by its association";
            EXPECT_EQ(size, length);
            // The last 16 bytes are the adapter's check value.
            EXPECT_EQ(std::memcmp(received.Bytes, sent.Bytes, length - 16), 0);
        }
        KelSetOffloadMode(handle, 0);
    }
}

// The transmit checksum test over MAC loopback on module 3: the adapter inserts the IPv4,
// TCP and UDP sums behind the plain Ethernet header and behind a layer-2 tag header, whose
// length the context descriptor's MAC header length carries.
TEST_F(VembFeatureSimTest, TransmitChecksumsAreInsertedBehindTheLayer2TagHeader)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Port{"module 3 pavil", 0x12});
    ASSERT_NE(node, nullptr);
    for (const uint32_t selector : {0u, 0x10000000u}) {
        SCOPED_TRACE(selector);
        KEL_LINK_SETTINGS loopback{};
        loopback.Size = sizeof(loopback);
        loopback.ForcedSpeedDuplex = 0x80000000;
        loopback.LoopbackMode = 1;
        VEMB_TXRX_PARAMETERS p{};
        p.PacketsToSend = 3;
        p.PacketSize = 300;
        p.EnableOffloads = selector;
        p.IgnoreLinkStatus = 1;
        p.TxPacketPacingDisabled = 1;
        uint32_t status = 0;
        EXPECT_EQ(_VembGenericTestTxChecksumOffload(node, &p, &loopback, &status), KEL_SUCCESS);
    }
}

}  // namespace
}  // namespace vemb_feature_sim_test
