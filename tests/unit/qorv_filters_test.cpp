// Module 5's main-VSI shaping on the simulated adapter with its frames looped back at the
// MAC: the VLAN filter set in range and port-VLAN mode, the promiscuous modes, the station
// address, the storing of bad packets and the default link settings, each seen in the
// commands the firmware took and in the frames the VSI lets through.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <vector>

#include "adapters/module5/qorv_filters.h"
#include "adapters/module5/qorv_i.h"
#include "tests/unit/qorv_txrx_fixture.h"

namespace qorv_filters_test {
namespace {

using qorvtest::Frame;
using qorvtest::Polls;

constexpr uint16_t AddMacVlan = 0x0250;
constexpr uint16_t RemoveMacVlan = 0x0251;
constexpr uint16_t SetPromiscuous = 0x0254;
constexpr uint32_t InsertTag = 0x4 | 0x1;  // transmit option: insert the tag in bits 16-31

class QorvFiltersTest : public qorvtest::QorvTxRxTest {
protected:
    std::array<uint8_t, 6> Station()
    {
        std::array<uint8_t, 6> mac{};
        EXPECT_EQ(KelReadAdapterMacAddress(Handle, mac.data()), KEL_SUCCESS);
        return mac;
    }
    // A frame to Destination, tagged with Vlan unless 0, through the loopback; true when
    // the VSI let it into the receive queue (what arrived goes to Arrived).
    bool RoundTrip(std::span<const uint8_t, 6> Destination, uint16_t Vlan, uint32_t* Flags = nullptr,
                   std::vector<uint8_t>* Received = nullptr)
    {
        const std::vector<uint8_t> frame = Frame(0x0800, 64, 0x33, Destination);
        const uint32_t options = uint32_t{Vlan} << 16 | InsertTag;
        EXPECT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 64, Polls, Vlan != 0 ? &options : nullptr),
                  KEL_SUCCESS);
        KEL_STATUS status = 0;
        uint32_t flags = 0;
        std::vector<uint8_t> received = Receive(2048, &status, &flags);
        if (Received != nullptr) {
            *Received = received;
        }
        if (Flags != nullptr) {
            *Flags = flags;
        }
        return status == KEL_SUCCESS;
    }
    // The main VSI's properties as the firmware keeps them.
    qorv_vsi_context FirmwareVsi()
    {
        qorv_vsi_context vsi{};
        vsi.seid = Context().module.main_vsi_seid;
        EXPECT_EQ(qorv_aq_get_vsi_params(&Context().hw, &vsi, nullptr), QORV_STATUS_SUCCESS);
        return vsi;
    }
    static uint16_t U16(const uint8_t* Info, size_t At) { return static_cast<uint16_t>(Info[At] | Info[At + 1] << 8); }
    qorvtest::CommandLog Log;
};

TEST_F(QorvFiltersTest, RangeModeFiltersVlansOneTo127)
{
    Bring();
    const std::array<uint8_t, 6> station = Station();
    EXPECT_FALSE(RoundTrip(station, 100)) << "a tagged frame without its filter";
    ASSERT_EQ(KelSetupVlanFiltering(Handle, true), KEL_SUCCESS);
    const auto added = Log.Sent(AddMacVlan);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].U16(16), 127u);
    ASSERT_EQ(added[0].Data.size(), 127u * 16);
    EXPECT_EQ(U16(added[0].Data.data(), 6), 1u) << "from VLAN 1";
    EXPECT_EQ(U16(added[0].Data.data() + 126 * 16, 6), 127u);
    EXPECT_EQ(U16(added[0].Data.data(), 8), 1u) << "perfect match";
    const qorv_vsi_context vsi = FirmwareVsi();
    EXPECT_EQ(vsi.info[6], 0x06);
    EXPECT_EQ(vsi.info[12], 0x03);
    EXPECT_TRUE(KelIsVlanFilterEnabled(Handle, 5));
    EXPECT_FALSE(KelIsVlanFilterEnabled(Handle, 200));
    EXPECT_EQ(KelGetRxDescriptorType(Handle), 1u) << "32-byte descriptors";

    uint32_t flags = 0;
    EXPECT_TRUE(RoundTrip(station, 100, &flags));
    EXPECT_EQ(flags >> 16, 100u) << "the tag reported";
    EXPECT_FALSE(RoundTrip(station, 200));
    EXPECT_TRUE(RoundTrip(qorvtest::Broadcast, 0));
    EXPECT_EQ(Counter("qorv.lan.rx_filtered"), 2u);

    ASSERT_EQ(KelSetupVlanFiltering(Handle, false), KEL_SUCCESS);
    EXPECT_EQ(Log.Sent(RemoveMacVlan).back().U16(16), 127u);
    EXPECT_FALSE(KelIsVlanFilterEnabled(Handle, 5));
    EXPECT_FALSE(RoundTrip(station, 100));
}

TEST_F(QorvFiltersTest, PortVlanIsInsertedAndTurnsOffKeepingItsId)
{
    Bring();
    ASSERT_EQ(_KelQorvSetupVlanFilteringEx(Handle, true, true, 10), KEL_SUCCESS);
    qorv_vsi_context vsi = FirmwareVsi();
    EXPECT_EQ(U16(vsi.info, 8), 10u);
    EXPECT_EQ(vsi.info[12], 0x1F);
    EXPECT_EQ(vsi.info[6] & 0x06, 0);
    ASSERT_EQ(Log.Sent(AddMacVlan).size(), 1u);
    EXPECT_EQ(Log.Sent(AddMacVlan)[0].U16(16), 1u);
    EXPECT_EQ(U16(Log.Sent(AddMacVlan)[0].Data.data(), 6), 10u);

    // The port VLAN mode leaves the tag the VSI put on in the received frame.
    uint32_t flags = 0;
    std::vector<uint8_t> received;
    EXPECT_TRUE(RoundTrip(Station(), 0, &flags, &received)) << "sent untagged, VLAN 10 put on by the VSI";
    ASSERT_GE(received.size(), 16u);
    EXPECT_EQ(received[12] << 8 | received[13], 0x8100);
    EXPECT_EQ(received[14] << 8 | received[15], 10);
    EXPECT_EQ(flags >> 16, 0u) << "no tag taken into the write-back";

    ASSERT_EQ(_KelQorvSetupVlanFilteringEx(Handle, false, true, 10), KEL_SUCCESS);
    EXPECT_EQ(U16(Context().module.main_vsi.info, 0), 5u) << "valid sections";
    vsi = FirmwareVsi();
    EXPECT_EQ(vsi.info[12], 0x03);
    EXPECT_EQ(U16(vsi.info, 8), 10u) << "the PVID stays";
    EXPECT_FALSE(KelIsVlanFilterEnabled(Handle, 10));

    ASSERT_EQ(_KelQorvChangeVlanTag(Handle, 20), KEL_SUCCESS);
    EXPECT_EQ(U16(FirmwareVsi().info, 8), 20u);
}

TEST_F(QorvFiltersTest, PromiscuousModesSetAndClearEachKind)
{
    Bring();
    const std::array<uint8_t, 6> other = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const std::array<uint8_t, 6> group = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    EXPECT_FALSE(RoundTrip(other, 0));
    struct Case {
        uint32_t Mode;
        bool Broadcast, Other, Group;
    };
    for (const Case c : {Case{0x4, true, false, false}, Case{0x1, false, true, false}, Case{0x2, false, false, true},
                         Case{0x7, true, true, true}, Case{0x0, false, false, false}}) {
        Log.Commands.clear();
        ASSERT_EQ(KelSetPromiscuousMode(Handle, c.Mode), KEL_SUCCESS) << c.Mode;
        const auto sent = Log.Sent(SetPromiscuous);
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0].U16(18), 0x4u) << "broadcast first";
        EXPECT_EQ(sent[0].U16(16), c.Mode & 0x4);
        EXPECT_EQ(sent[1].U16(16), c.Mode & 0x1);
        EXPECT_EQ(sent[2].U16(16), c.Mode & 0x2);
        EXPECT_EQ(RoundTrip(qorvtest::Broadcast, 0), c.Broadcast) << c.Mode;
        EXPECT_EQ(RoundTrip(other, 0), c.Other) << c.Mode;
        EXPECT_EQ(RoundTrip(group, 0), c.Group) << c.Mode;
    }
}

TEST_F(QorvFiltersTest, StationAddressTakesFramesOnAnyVlan)
{
    Bring();
    std::array<uint8_t, 6> station = Station();
    unsigned b[6] = {};
    ASSERT_EQ(std::sscanf(Function().Mac.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]), 6);
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(station[i], b[i]) << i;
    }
    const std::array<uint8_t, 6> address = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    EXPECT_FALSE(RoundTrip(address, 0));
    ASSERT_EQ(KelSetMacAddress(Handle, 0, const_cast<uint8_t*>(address.data())), KEL_SUCCESS);
    EXPECT_EQ(Log.Sent(AddMacVlan).back().U16(16), 1u);
    EXPECT_EQ(U16(Log.Sent(AddMacVlan).back().Data.data(), 8), 5u) << "perfect match, any VLAN";
    EXPECT_TRUE(RoundTrip(address, 0));
    EXPECT_TRUE(RoundTrip(address, 300));
}

TEST_F(QorvFiltersTest, FailedCommandsGiveTheAdminQueueStatus)
{
    Bring();
    KelSetDebugMask(KelGetDebugMask() | 0x18);
    uint16_t failing = AddMacVlan;
    Log.BeforeCommand = [&](const qorvtest::CommandLog::Command& Command, sim::SimFaults& Faults) {
        if (Command.Opcode() == failing) {
            Faults.QorvFirmwareBusy = 1;
        }
    };
    EXPECT_EQ(KelSetupVlanFiltering(Handle, true), KEL_STATUS_QORV_AQ_FAILED);
    EXPECT_TRUE(Logged("Unable to enable VLAN tagging\n"));
    EXPECT_FALSE(KelIsVlanFilterEnabled(Handle, 1));
    const std::array<uint8_t, 6> address = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    EXPECT_EQ(KelSetMacAddress(Handle, 0, const_cast<uint8_t*>(address.data())), KEL_STATUS_QORV_AQ_FAILED);

    failing = SetPromiscuous;
    EXPECT_EQ(KelSetPromiscuousMode(Handle, 7), KEL_STATUS_QORV_AQ_FAILED);
    EXPECT_TRUE(Logged("_KelQorvSetPromiscueousMode: Failed to set/remove broadcast filters"));
    EXPECT_EQ(Log.Sent(SetPromiscuous).size(), 1u) << "the first failure ends it";

    // A removal that fails still lets the enable run; its result stays the failure.
    failing = 0;
    ASSERT_EQ(KelSetupVlanFiltering(Handle, true), KEL_SUCCESS);
    failing = RemoveMacVlan;
    EXPECT_EQ(KelSetupVlanFiltering(Handle, true), KEL_STATUS_QORV_AQ_FAILED);
    EXPECT_TRUE(Logged("Unable to disable VLAN tagging\n"));
    EXPECT_TRUE(KelIsVlanFilterEnabled(Handle, 1)) << "the filters were added again";
    Log.BeforeCommand = nullptr;  // the release after this body sends commands too
}

TEST_F(QorvFiltersTest, StartWithLinkResetLoopsTheVsiAndOpensItsModes)
{
    StartHost(qorvtest::DiagnosticOsFlags, [](sim::SimQorvDescription& Board) { Board.Loopback = 1; });
    ASSERT_EQ(Initialize(qorvtest::TxRxFlags | 0x01000000), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    const qorv_vsi_context vsi = FirmwareVsi();
    EXPECT_EQ(vsi.info[6] & 0x01, 0x01) << "VSI loopback allowed";
    EXPECT_EQ(U16(vsi.info, 2) & 0x4000, 0x4000);
    ASSERT_EQ(Log.Sent(0x0203).size(), 1u);
    EXPECT_EQ(Log.Sent(0x0203)[0].U16(18), Context().module.main_vsi_seid) << "the bad-frame VSI";
    ASSERT_EQ(Log.Sent(0x0603).size(), 1u);
    EXPECT_EQ(Log.Sent(0x0603)[0].U16(16), 9728u);
    ASSERT_EQ(Log.Sent(0x0613).size(), 1u);
    EXPECT_EQ(Log.Sent(0x0613)[0].U16(24), 0x80u) << "link events";
    const std::array<uint8_t, 6> other = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_TRUE(RoundTrip(other, 0)) << "unicast promiscuous";

    const uint32_t index = Context().module.pf_queue_index;
    const uint32_t queues = Context().module.rx_queue_count;
    EXPECT_EQ(DeviceRegister(0x3A000), 1u << 16 | index | 0x40001800);
    EXPECT_EQ(DeviceRegister(0x3A000 + 4 * (queues - 1)), index | 0x47FF1800);
    EXPECT_EQ(DeviceRegister(0x347FC + 4 * index), 0x1Bu);

    Log.Commands.clear();
    ASSERT_EQ(KelStopAdapter(Handle), KEL_SUCCESS);
    const auto sent = Log.Sent(SetPromiscuous);
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& command : sent) {
        EXPECT_EQ(command.U16(16), 0u) << "every mode off";
    }
}

TEST_F(QorvFiltersTest, StoreBadPacketsSetsAndClearsBit31)
{
    Bring();
    SetDeviceRegister(0x256BE0, 0x000001FF | 0x400);
    ASSERT_EQ(KelSetStoreBadPackets(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x256BE0), 0x80000400u);
    ASSERT_EQ(KelSetStoreBadPackets(Handle, false), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x256BE0), 0x400u);
}

TEST_F(QorvFiltersTest, DefaultLinkSettingsCarryTheDevicesFecMode)
{
    for (const auto& [device, fec] : {std::pair<uint16_t, uint32_t>{0x158B, 10}, std::pair<uint16_t, uint32_t>{0x1572, 1}}) {
        ShapeFunctions = [device](sim::SimFunction& F) { F.DeviceId = device; };
        Bring({}, false);
        const KEL_LINK_SETTINGS& settings = Handle->LinkSettings;
        EXPECT_EQ(settings.Size, 36u);
        EXPECT_EQ(settings.LinkOptionValue2, fec) << std::hex << device;
        EXPECT_EQ(settings.LinkOption, 1u);
        EXPECT_EQ(settings.AutoNegAdvertisedFlowControl, 0u);
        uint32_t capabilities = 0;
        ASSERT_EQ(KelGetLinkCapabilities(Handle, &capabilities), KEL_SUCCESS);
        EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, capabilities);
        EXPECT_EQ(settings.ForcedSpeedDuplex, capabilities);
        StopOs();
    }
}

}  // namespace
}  // namespace qorv_filters_test
