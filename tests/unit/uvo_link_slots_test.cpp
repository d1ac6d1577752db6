// Module 7's link and media slots on the simulated adapter, through the public dispatchers:
// link state, link reset with MAC loopback, FEC, media, connection and backplane queries.
#include "adapters/module7/uvo_link_slots.h"
#include "adapters/module7/uvo_link.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace txrxtest {
namespace uvo_link_slots_test {
namespace {

class UvoLinkSlotTest : public UvoTxRxTest {
protected:
    KEL_ADAPTER_HANDLE Open(uint8_t Pf = 0) { return OpenEngine(Pf); }
    static const char* ConnectionName(uint32_t Id)
    {
        const KEL_CONNECTION_TYPE_ENTRY* registry = KelGetConnectionTypeRegistry();
        for (uint32_t n = 0; n < KEL_CONNECTION_TYPE_COUNT; n++) {
            if (registry[n].Used != 0 && static_cast<uint32_t>(registry[n].Type) == Id) {
                return registry[n].Name;
            }
        }
        return "";
    }
};

TEST_F(UvoLinkSlotTest, TheLinkStateTellsSpeedMediaAndPause)
{
    Start();
    KEL_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    KEL_LINK_STATE state{};
    ASSERT_EQ(KelGetLinkState(handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.Size, sizeof(KEL_LINK_STATE));
    EXPECT_EQ(state.LinkEstablished, 1);
    EXPECT_EQ(state.LinkSpeedDuplex, 0x2000u) << "the firmware's 50 Gb/s bit";
    EXPECT_EQ(state.FlowControl, 0u);
    EXPECT_EQ(state.LoopbackMode, 0u);
    const uint32_t id = KelGetConnectionType(handle);
    EXPECT_EQ(id, 43u);
    EXPECT_STREQ(ConnectionName(id), "CR2 50gb");
}

// The pause the link runs with follows the flow control the port configured.
TEST_F(UvoLinkSlotTest, TheLinkStateTellsThePauseOfTheFlowControlSet)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenPlain(0);
    ASSERT_NE(handle, nullptr);
    uvo_port_info* port = Hw(handle).port_info;
    for (const auto& [mode, pause] : {std::pair{UVO_FC_FULL, 3u}, std::pair{UVO_FC_TX_PAUSE, 2u},
                                      std::pair{UVO_FC_RX_PAUSE, 1u}, std::pair{UVO_FC_NONE, 0u}}) {
        SCOPED_TRACE(int(mode));
        port->fc_req_mode = mode;
        uint8_t failures = 0;
        ASSERT_EQ(uvo_set_fc(port, &failures, false), 0);
        KEL_LINK_STATE state{};
        ASSERT_EQ(KelGetLinkState(handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state.FlowControl, pause);
    }
}

TEST_F(UvoLinkSlotTest, ALinkResetIntoMacLoopbackCarriesFramesBack)
{
    Start();
    KEL_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    KEL_LINK_SETTINGS settings{};
    ASSERT_EQ(KelGetLinkSettings(handle, &settings), KEL_SUCCESS);
    settings.LoopbackMode = 1;
    KEL_LINK_STATE state{};
    ASSERT_EQ(KelResetLink(handle, &settings, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, 1u);
    EXPECT_EQ(state.LinkSpeedDuplex, 0x4000u);
    EXPECT_EQ(state.FlowControl, 3u);

    std::vector<uint8_t> frame(200, 0x11);
    ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), 200, 10, nullptr), KEL_SUCCESS);
    std::vector<uint8_t> back(16384);
    uint32_t size = static_cast<uint32_t>(back.size());
    uint32_t info = 0;
    ASSERT_EQ(KelReceiveDataOnQueue(handle, 0, back.data(), &size, &info), KEL_SUCCESS);
    back.resize(size);
    EXPECT_EQ(back, frame);

    settings.LoopbackMode = 0;
    ASSERT_EQ(KelResetLink(handle, &settings, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, 0u);
    ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), 200, 10, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Counter("uvo.lan.tx_wire"), 1u) << "out of loopback the frame leaves on the wire";
}

TEST_F(UvoLinkSlotTest, MediaFollowsWhatTheCagesHold)
{
    struct Case {
        sim::SimUvoMedia Media;
        uint32_t Type;
        uint32_t Sfp;
        uint32_t Connection;
    };
    for (const Case& row : {Case{sim::SimUvoMedia::DirectAttach, 6, 0, 43}, Case{sim::SimUvoMedia::Fiber, 1, 1, 46},
                            Case{sim::SimUvoMedia::Copper, 0, 0, 2}, Case{sim::SimUvoMedia::Backplane, 7, 1, 44}}) {
        SCOPED_TRACE(sim::SimUvoMediaName(row.Media));
        Start({}, 0, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Uvo.Media = row.Media;
            }
        });
        KEL_ADAPTER_HANDLE handle = Open();
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(KelGetMediaType(handle), row.Type);
        EXPECT_EQ(KelGetSfpType(handle), row.Sfp);
        EXPECT_EQ(KelGetConnectionType(handle), row.Connection);
        StopAll();
    }
}

TEST_F(UvoLinkSlotTest, AResetWithoutLinkReportsIt)
{
    Start({}, 0, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            function.LinkUp = false;
        }
    });
    KEL_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    KEL_LINK_STATE state{};
    EXPECT_EQ(KelResetLink(handle, nullptr, &state), 0xC86A2008u);
    EXPECT_EQ(state.LinkEstablished, 0);
}

TEST_F(UvoLinkSlotTest, FecFollowsThePhyAbilities)
{
    Start();
    KEL_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    uint32_t flags = 0;
    ASSERT_EQ(KelGetFecCapabilities(handle, &flags), KEL_SUCCESS);
    EXPECT_EQ(flags, 5u) << "FEC options 0x0F: none and the first kind";
    ASSERT_EQ(KelGetFecMode(handle, &flags), KEL_SUCCESS);
    EXPECT_EQ(flags, 4u);
    EXPECT_EQ(KelSetFecMode(handle, 0xC), KEL_SUCCESS);
    EXPECT_EQ(handle->LinkSettings.LinkOptionValue2, 0xCu);
}

// The 50 Gb/s port of the preset by report mode and media: without media every media's
// type of the speed, otherwise the media's own; FEC options and caps by media; the active
// configuration is the one last set.
TEST_F(UvoLinkSlotTest, PhyAbilitiesFollowTheReportModeAndTheMedia)
{
    struct Case {
        sim::SimUvoMedia Media;
        uint64_t MediaType;  // the low PHY-type bit the media reports
        uint8_t Fec;
        uint8_t Caps;
    };
    const uint64_t everyMedia = 1ull << 36 | 1ull << 45 | 1ull << 19 | 1ull << 39;
    for (const Case& row : {Case{sim::SimUvoMedia::DirectAttach, 1ull << 36, 0x0F, 0x08},
                            Case{sim::SimUvoMedia::Fiber, 1ull << 45, 0x43, 0x08},
                            Case{sim::SimUvoMedia::Copper, 1ull << 19, 0x00, 0x08},
                            Case{sim::SimUvoMedia::Backplane, 1ull << 39, 0xCF, 0x88}}) {
        SCOPED_TRACE(sim::SimUvoMediaName(row.Media));
        Start({}, 0, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Uvo.Media = row.Media;
            }
        });
        KEL_ADAPTER_HANDLE handle = OpenPlain(0);
        ASSERT_NE(handle, nullptr);
        uvo_port_info* port = Hw(handle).port_info;
        uvo_aqc_get_phy_caps_data caps{};
        for (const auto& [mode, types] : {std::pair{uint8_t{0}, everyMedia}, std::pair{uint8_t{2}, row.MediaType},
                                          std::pair{uint8_t{4}, row.MediaType}, std::pair{uint8_t{8}, row.MediaType}}) {
            ASSERT_EQ(uvo_aq_get_phy_caps(port, false, mode, &caps, nullptr), 0) << int(mode);
            EXPECT_EQ(caps.phy_type_low, types) << int(mode);
            EXPECT_EQ(caps.phy_type_high, 0u);
            EXPECT_EQ(caps.link_fec_options, row.Fec) << int(mode);
            EXPECT_EQ(caps.caps, row.Caps) << int(mode);
            EXPECT_EQ(caps.module_compliance_enforcement, 0) << "lenient by default";
        }
        uvo_aqc_set_phy_cfg_data config{};
        config.phy_type_low = 1ull << 36;
        config.caps = 0x03;
        config.link_fec_opt = 0x14;
        ASSERT_EQ(uvo_aq_set_phy_cfg(&Hw(handle), port, &config, nullptr), 0);
        ASSERT_EQ(uvo_aq_get_phy_caps(port, false, 4, &caps, nullptr), 0);
        EXPECT_EQ(caps.phy_type_low, 1ull << 36);
        EXPECT_EQ(caps.caps, 0x03);
        EXPECT_EQ(caps.link_fec_options, 0x14);
        ASSERT_EQ(uvo_aq_get_phy_caps(port, false, 2, &caps, nullptr), 0);
        EXPECT_EQ(caps.phy_type_low, row.MediaType) << "the media's abilities stay";
        StopAll();
    }
}

TEST_F(UvoLinkSlotTest, FecOfCopperIsNoneAndOfBackplaneAutomatic)
{
    for (const auto& [media, capabilities, mode] :
         {std::tuple{sim::SimUvoMedia::Copper, 1u, 1u}, std::tuple{sim::SimUvoMedia::Backplane, 13u, 2u}}) {
        SCOPED_TRACE(sim::SimUvoMediaName(media));
        Start({}, 0, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Uvo.Media = media;
            }
        });
        KEL_ADAPTER_HANDLE handle = Open();
        ASSERT_NE(handle, nullptr);
        uint32_t flags = 0;
        ASSERT_EQ(KelGetFecCapabilities(handle, &flags), KEL_SUCCESS);
        EXPECT_EQ(flags, capabilities);
        ASSERT_EQ(KelGetFecMode(handle, &flags), KEL_SUCCESS);
        EXPECT_EQ(flags, mode);
        StopAll();
    }
}

// Byte 35 bit 0 set makes the port strict: link capabilities come from the media's
// abilities (report mode 2) instead of every type the port could run (mode 0).
TEST_F(UvoLinkSlotTest, StrictModulesNarrowTheLinkCapabilitiesToTheMedia)
{
    for (const bool strict : {false, true}) {
        SCOPED_TRACE(strict);
        Start({}, 0, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Uvo.Media = sim::SimUvoMedia::Copper;
                function.Uvo.StrictModules = strict;
            }
        });
        KEL_ADAPTER_HANDLE handle = Open();
        ASSERT_NE(handle, nullptr);
        uvo_aqc_get_phy_caps_data caps{};
        ASSERT_EQ(uvo_aq_get_phy_caps(Hw(handle).port_info, false, 2, &caps, nullptr), 0);
        EXPECT_EQ(caps.module_compliance_enforcement, strict ? 1 : 0);
        // strict: the copper type alone; lenient: every type of the port's speed
        uint32_t expected =
            _KelUvoPhyTypesToSpeeds(strict ? 1ull << 19 : 1ull << 36 | 1ull << 45 | 1ull << 19 | 1ull << 39, 0);
        _KelUvoMaskMinSupportedSpeeds(handle, &expected);
        uint32_t speeds = 0;
        EXPECT_EQ(KelGetLinkCapabilities(handle, &speeds), KEL_SUCCESS);
        EXPECT_EQ(speeds, expected);
        StopAll();
    }
}

TEST_F(UvoLinkSlotTest, BackplaneDevicesAreTheListedOnes)
{
    struct Case {
        uint16_t Device;
        bool Backplane;
    };
    for (const Case& row : {Case{0x1591, true}, Case{0x1593, false}, Case{0x159B, false}}) {
        SCOPED_TRACE(row.Device);
        Start({}, row.Device);
        KEL_ADAPTER_HANDLE handle = OpenPlain(0);
        ASSERT_NE(handle, nullptr);
        bool backplane = !row.Backplane;
        EXPECT_EQ(KelIsBackplaneDevice(handle, &backplane), KEL_SUCCESS);
        EXPECT_EQ(backplane, row.Backplane);
        StopAll();
    }
}

// The speed table read both ways: each flag's PHY types give back that flag.
TEST(UvoSpeedTable, EachSpeedFlagAndItsPhyTypesGoBothWays)
{
    for (uint32_t flag : {0x20u, 0x400u, 0x800u, 0x80u, 0x1000u, 0x200u, 0x2000u, 0x4000u, 0x8000u}) {
        uint64_t low = 0;
        uint64_t high = 0;
        _KelUvoSpeedsToPhyTypes(flag, &low, &high);
        EXPECT_NE(low | high, 0u) << flag;
        EXPECT_EQ(_KelUvoPhyTypesToSpeeds(low, high), flag) << std::hex << flag;
    }
    uint64_t low = 0;
    uint64_t high = 0;
    _KelUvoSpeedsToPhyTypes(0x4, &low, &high);
    EXPECT_EQ(low, 0x3u) << "10 Mb/s asks for the 100 Mb/s types";
    EXPECT_EQ(_KelUvoPhyTypesToSpeeds(0x3, 0), 0x8u);
    EXPECT_EQ(_KelUvoPhyTypesToSpeeds(0x7F, 0), 0x28u);
    EXPECT_EQ(_KelUvoPhyTypesToSpeeds(0, 0x1), 0x4000u) << "high bits 0-4 are 25 Gb/s types";
}

TEST(UvoSpeedTable, SlowSpeedsAreMaskedByDevice)
{
    struct Case {
        uint16_t Device;
        uint32_t Speeds;
        uint32_t Expected;
    };
    for (const Case& row : {Case{0x1593, 0x4FA8, 0x4300}, Case{0x1593, 0x0FA8, 0x0FA0}, Case{0x124E, 0x4FA8, 0x4FA0},
                            Case{0x124F, 0x4FA8, 0x4FA8}}) {
        KEL_ADAPTER_STRUCTURE adapter{};
        adapter.DeviceID = row.Device;
        uint32_t speeds = row.Speeds;
        _KelUvoMaskMinSupportedSpeeds(&adapter, &speeds);
        EXPECT_EQ(speeds, row.Expected) << std::hex << row.Device << " " << row.Speeds;
    }
}

TEST(UvoConnectionTable, OneBitNamesTheConnectionAndMoreAreUnknown)
{
    struct Case {
        uint64_t Low;
        uint64_t High;
        uint32_t Id;
    };
    for (const Case& row : {Case{1ull << 0, 0, 2}, Case{1ull << 13, 0, 16}, Case{1ull << 22, 0, 38},
                            Case{1ull << 63, 0, 56}, Case{0x3, 0, 0}, Case{0, 1ull << 5, 69}, Case{0, 1ull << 14, 78},
                            Case{0, 1ull << 15, 0}, Case{0, 0, 0}}) {
        EXPECT_EQ(_KelUvoConnectionTypeOf(row.Low, row.High), row.Id) << std::hex << row.Low << " " << row.High;
    }
}

}  // namespace
}  // namespace uvo_link_slots_test
}  // namespace txrxtest
