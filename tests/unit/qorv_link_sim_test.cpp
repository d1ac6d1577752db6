// Module 5's link, loopback and PHY-register services on the simulated module-5 adapter,
// brought up through KelInitializeAdapter over the diagnostic driver: the media class by
// PHY type, link status and PHY abilities with their busy answers, the link state on both
// roads, link resets with forced and advertised speeds, media types, the PHY-register
// roads by firmware version, the MDIO controller, PHY addresses, the loopback modes, and
// the external PHYs of the boards: the PHY with its own flash, the EEPROM-mailbox PHY over
// combined I2C and the part-0x31 PHY.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_extphy.h"
#include "adapters/module5/qorv_i_link.h"
#include "adapters/module5/qorv_i_phy.h"
#include "adapters/module5/qorv_link.h"
#include "adapters/module5/qorv_phy.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmailboxphy.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelrecords.h"
#include "sim/phy/phy_external.h"
#include "sim/qorv/qorv_hardware_link.h"
#include "sim/qorv/qorv_link.h"
#include "sim/sim_host.h"
#include "tests/unit/qorv_link_fixture.h"

namespace qorv_link_sim_test {
namespace {

using qorvtest::QorvLinkTest;
using qorvtest::AdminQueueFlags;
using qorvtest::NoAdminQueueFlags;
using qorvtest::Millisecond;

// ---- the media class by PHY type ----

TEST(QorvMediaType, ByPhyTypeAndTheSetForOpenTypes)
{
    struct Case {
        uint32_t PhyType;
        uint64_t Set;
        uint32_t Media;
    };
    const Case cases[] = {
        {1, 0, QORV_MEDIA_BACKPLANE},         {31, 0, QORV_MEDIA_BACKPLANE}, {23, 0, QORV_MEDIA_DA},
        {36, 0, QORV_MEDIA_DA},               {13, 0, QORV_MEDIA_FIBER},      {34, 0, QORV_MEDIA_FIBER},
        {18, 0, QORV_MEDIA_COPPER},           {49, 0, QORV_MEDIA_COPPER},
        {29, 1ull << 21, QORV_MEDIA_FIBER},   {29, (1ull << 21) | 0x2, QORV_MEDIA_UNKNOWN},
        {14, 1ull << 17, QORV_MEDIA_COPPER},  {0, 0x400, QORV_MEDIA_DA},      {0, 0x2, QORV_MEDIA_BACKPLANE},
        {50, 0, QORV_MEDIA_UNKNOWN},          {5, 1ull << 40, QORV_MEDIA_UNKNOWN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qorv_media_from_phy_type(c.PhyType, c.Set), c.Media) << c.PhyType << " set 0x" << std::hex << c.Set;
    }
}

// ---- link status and PHY abilities ----

TEST_F(QorvLinkTest, OlderFirmwareReportsOnePhyTypeUnderAnotherNumber)
{
    for (auto [minor, expected] : {std::pair{39, 22u}, std::pair{40, 14u}}) {
        Start([&](sim::SimQorvDescription& B) {
            B.FirmwareVersion = {4, static_cast<uint16_t>(minor)};
            B.Link.PhyType = 14;
        });
        Bring();
        ASSERT_EQ(qorv_aq_get_link_info(&Context().hw, true, nullptr, nullptr), QORV_STATUS_SUCCESS);
        EXPECT_EQ(Context().hw.link_status.phy_type, expected) << "firmware 4." << minor;
        StopOs();
    }
}

TEST_F(QorvLinkTest, LinkStatusAndAbilitiesRetryWhileBusy)
{
    Start();
    Bring();
    qorv_hw& hw = Context().hw;
    Session().Host.Faults.QorvLinkBusy = 49;
    uint64_t before = Now();
    EXPECT_EQ(qorv_aq_get_link_info(&hw, true, nullptr, nullptr), QORV_STATUS_SUCCESS) << "the fiftieth answer";
    EXPECT_EQ(Now() - before, 49 * 100 * Millisecond);
    Session().Host.Faults.QorvLinkBusy = 50;
    EXPECT_EQ(qorv_aq_get_link_info(&hw, true, nullptr, nullptr), QORV_STATUS_TIMEOUT);
    EXPECT_TRUE(Logged("The installed module is corrupted"));

    qorv_aq_phy_abilities abilities{};
    Session().Host.Faults.QorvPhyAbilitiesBusy = 500;
    before = Now();
    EXPECT_EQ(qorv_aq_get_phy_capabilities(&hw, false, false, &abilities, nullptr), QORV_STATUS_TIMEOUT);
    EXPECT_EQ(Now() - before, 499 * Millisecond);
    Session().Host.Faults.QorvPhyAbilitiesMissing = 1;
    EXPECT_EQ(qorv_aq_get_phy_capabilities(&hw, false, false, &abilities, nullptr), QORV_STATUS_UNKNOWN_PHY);
    EXPECT_EQ(qorv_aq_get_phy_capabilities(&hw, false, false, nullptr, nullptr), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(qorv_aq_set_mac_config(&hw, 0, true, 0, false, nullptr), QORV_STATUS_INVALID_PARAMETER);
}

TEST_F(QorvLinkTest, PreviousRecordHoldsTheValuesBeforeTheLatestRefresh)
{
    Start();
    Bring();
    qorv_hw& hw = Context().hw;
    ASSERT_EQ(qorv_aq_get_link_info(&hw, true, nullptr, nullptr), QORV_STATUS_SUCCESS);
    Board().Link.Down = true;
    ASSERT_EQ(qorv_aq_get_link_info(&hw, true, nullptr, nullptr), QORV_STATUS_SUCCESS);
    EXPECT_EQ(hw.link_status_prev.link_info & QORV_AQ_LINK_UP, QORV_AQ_LINK_UP);
    EXPECT_EQ(hw.link_status.link_info & QORV_AQ_LINK_UP, 0);
}

// ---- the link state ----

TEST_F(QorvLinkTest, LinkStateFromTheFirmwareWithFlowControlFromThePauseBits)
{
    struct Case {
        uint8_t Abilities;
        uint32_t FlowControl;
    };
    for (const Case c : {Case{0x13, 3}, Case{0x11, 2}, Case{0x12, 1}, Case{0x10, 0}}) {
        Start([&](sim::SimQorvDescription& B) { B.Link.Abilities = c.Abilities; });
        Bring();
        KEL_LINK_STATE state{};
        ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state.Size, 36u);
        EXPECT_EQ(state.LinkEstablished, 1);
        EXPECT_EQ(state.LinkStatus, 1u) << "media available";
        EXPECT_EQ(state.LinkSpeedDuplex, 0x80u) << "40 Gb/s";
        EXPECT_EQ(state.MediaType, 1u) << "fiber";
        EXPECT_EQ(state.FlowControl, c.FlowControl) << std::hex << int{c.Abilities};
        StopOs();
    }
}

TEST_F(QorvLinkTest, LinkStateFromTheRegisterWithoutTheAdminQueueFlag)
{
    Start([](sim::SimQorvDescription& B) { B.Link.Speeds = 0x04; });
    Bring(NoAdminQueueFlags);
    KEL_LINK_STATE state{};
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.Size, 0u) << "the register road leaves the record as zeroed";
    EXPECT_EQ(state.LinkEstablished, 1);
    EXPECT_EQ(state.LinkSpeedDuplex, 0x20u) << "speed code 1: 10 Gb/s";
    Board().Link.Down = true;
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, 0);
}

TEST_F(QorvLinkTest, ANewConfigurationPostsALinkEventWhileEventsAreOn)
{
    Start();
    Bring();
    KEL_LINK_STATE state{};
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);  // asks for link-status events
    EXPECT_FALSE(KelHasLinkChanged(Handle));
    KEL_LINK_SETTINGS settings{};
    settings.AutoNegEnabled = 1;
    settings.AutoNegAdvertisedSpeedDuplex = 0x20;
    ASSERT_EQ(KelResetLink(Handle, &settings, nullptr), KEL_SUCCESS);
    EXPECT_TRUE(KelHasLinkChanged(Handle));
    EXPECT_FALSE(KelHasLinkChanged(Handle)) << "taken once";
}

// ---- link resets ----

TEST_F(QorvLinkTest, ResetWithoutSettingsKeepsTheAdaptersOwn)
{
    Start();
    Bring();
    Handle->LinkSettings.AutoNegEnabled = 1;
    Handle->LinkSettings.AutoNegAdvertisedSpeedDuplex = 0xA0;
    const KEL_LINK_SETTINGS before = Handle->LinkSettings;
    EXPECT_EQ(KelResetLink(Handle, nullptr, nullptr), KEL_SUCCESS);
    EXPECT_EQ(std::memcmp(&before, &Handle->LinkSettings, sizeof(before)), 0);
    ASSERT_EQ(Sent(0x0601), 1u);
    EXPECT_EQ(Log.Sent(0x0601)[0].Descriptor[20], 0x0C) << "10 and 40 Gb/s advertised";
}

TEST_F(QorvLinkTest, ForcedSpeedsOnFirmwareThatManagesTheLink)
{
    Start([](sim::SimQorvDescription& B) { B.Link.Abilities = 0x03; });  // no auto-negotiation
    Bring();
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.ForcedSpeedDuplex = 0x80;
    settings.AutoNegAdvertisedFlowControl = 3;
    ASSERT_EQ(KelResetLink(Handle, &settings, nullptr), KEL_SUCCESS);
    ASSERT_EQ(Sent(0x0601), 1u);
    const auto sent = Log.Sent(0x0601)[0];
    EXPECT_EQ(sent.Descriptor[20], 0x08) << "40 Gb/s";
    EXPECT_EQ(sent.Descriptor[21] & 0x10, 0) << "auto-negotiation cleared";
    EXPECT_EQ(sent.Descriptor[21] & 0x2B, 0x2B) << "atomic, link enabled, both pauses";

    Log.Commands.clear();
    settings.ForcedSpeedDuplex = 0xA0;
    EXPECT_EQ(KelResetLink(Handle, &settings, nullptr), 0xC86A2005u);
    EXPECT_TRUE(Logged("ERROR: \n"));
    EXPECT_EQ(Sent(0x0601), 0u);
}

TEST_F(QorvLinkTest, AllSpeedsAskForTwentyGigabitsOnTwentyGigabitDevices)
{
    Start();
    Bring();
    Context().module.twenty_gigabit = 1;
    KEL_LINK_SETTINGS settings{};
    settings.AutoNegEnabled = 1;
    settings.AutoNegAdvertisedSpeedDuplex = 0x80000000;
    ASSERT_EQ(KelResetLink(Handle, &settings, nullptr), KEL_SUCCESS);
    ASSERT_EQ(Sent(0x0601), 1u);
    EXPECT_EQ(Log.Sent(0x0601)[0].Descriptor[20], 0x10);
}

TEST_F(QorvLinkTest, PartitionedPortsSkipAndPartitionModeRefuses)
{
    Start();
    Bring();
    KEL_LINK_SETTINGS settings{};
    settings.AutoNegEnabled = 1;
    Context().hw.device_caps.npar_enable = 1;
    EXPECT_EQ(KelResetLink(Handle, &settings, nullptr), KEL_SUCCESS);
    EXPECT_TRUE(Log.Commands.empty());
    Context().hw.device_caps.npar_enable = 0;
    Context().hw.device_caps.flex10_enable = 1;
    EXPECT_EQ(KelResetLink(Handle, &settings, nullptr), 0xC86A0007u);
    EXPECT_EQ(Sent(0x0601), 0u);
}

// ---- media types and FEC ----

TEST_F(QorvLinkTest, AnUndecidedMediaTypeIsAskedTenTimes)
{
    Start([](sim::SimQorvDescription& B) {
        B.Link.PhyType = 29;
        B.Link.PhyTypes = (1u << 21) | 0x2;  // fiber and backplane types: left open
    });
    Bring();
    const uint64_t before = Now();
    EXPECT_EQ(KelGetMediaType(Handle), 0xFFFFu);
    EXPECT_EQ(Sent(0x0607), 10u);
    EXPECT_GE(Now() - before, 1000 * Millisecond);
    EXPECT_TRUE(Logged("Media type unknown.\n"));
}

TEST_F(QorvLinkTest, CopperBoardsAnswerAtOnce)
{
    for (uint16_t id : {0x1586, 0x1589}) {
        Start([](sim::SimQorvDescription& B) {
            B.Link.PhyType = 29;
            B.Link.PhyTypes = (1u << 21) | 0x2;
        }, id);
        Bring();
        EXPECT_EQ(KelGetMediaType(Handle), 0u) << std::hex << id;
        EXPECT_EQ(Sent(0x0607), 1u);
        StopOs();
    }
}

TEST_F(QorvLinkTest, FecSlotsOnlyOnTheExternalPhyBoards)
{
    Start();
    Bring();
    uint32_t mode = 0;
    EXPECT_EQ(KelGetFecMode(Handle, &mode), 0xC86A0003u);
    StopOs();

    Start([](sim::SimQorvDescription& B) { B.Link.Fec = 0x1D; }, 0x158A);
    Bring();
    EXPECT_EQ(KelGetFecMode(Handle, &mode), KEL_SUCCESS);
    EXPECT_EQ(mode, 2u) << "automatic";
    uint32_t capabilities = 0;
    EXPECT_EQ(KelGetFecCapabilities(Handle, &capabilities), KEL_SUCCESS);
    EXPECT_EQ(capabilities, 5u);
    ASSERT_EQ(KelSetFecMode(Handle, 8), KEL_SUCCESS);
    ASSERT_EQ(Sent(0x0601), 1u);
    EXPECT_EQ(Log.Sent(0x0601)[0].Descriptor[30], 0x09) << "RS FEC, the other bits kept";
}

// ---- PHY registers ----

// ---- connection types ----

// The supported types a caller learns by count first and then gets, by the abilities'
// PHY-type bits, agree with the current type the link information's PHY type gives.
TEST_F(QorvLinkTest, SupportedConnectionTypesAreHandedOutAfterTheirCount)
{
    struct Case {
        uint32_t PhyTypes;
        uint8_t PhyTypesExt;
        uint8_t PhyType;  // the link information's
        std::vector<uint32_t> Supported;
        uint32_t Current;
    };
    const Case cases[] = {
        {0x02000000, 0, 25, {36}, 36},            // the presets' boards: SR4 40gb
        {0x02000008, 0, 3, {17, 36}, 17},         // KR 10gb and SR4 40gb, in the table's order
        {0, 0x05, 33, {37, 39}, 39},              // KR 25gb and SR 25gb from the extended byte
        {0x00C00800, 0x80, 22, {31, 2}, 31},      // CR1 10gb, and Copper from extended bit 0x80
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.PhyTypes << "/" << int{c.PhyTypesExt});
        Start([&](sim::SimQorvDescription& B) {
            B.Link.PhyTypes = c.PhyTypes;
            B.Link.PhyTypesExt = c.PhyTypesExt;
            B.Link.PhyType = c.PhyType;
        });
        Bring();
        uint32_t count = 0;
        EXPECT_EQ(KelGetSupportedConnectionTypes(Handle, nullptr, &count), KEL_STATUS_NOT_ENOUGH_SPACE);
        ASSERT_EQ(count, c.Supported.size());
        std::vector<uint32_t> types(count, 0xFFFF);
        ASSERT_EQ(KelGetSupportedConnectionTypes(Handle, types.data(), &count), KEL_SUCCESS);
        EXPECT_EQ(types, c.Supported);
        EXPECT_EQ(KelGetConnectionType(Handle), c.Current);
        StopOs();
    }
}

TEST_F(QorvLinkTest, PhyRegisterRoadByVersions)
{
    struct Case {
        uint16_t Api;
        uint16_t FirmwareMajor;
        uint16_t Device;
        bool Command;
        bool MdioNumber;
    };
    const Case cases[] = {
        {9, 6, 0x1583, true, true},   // API above 1.8
        {8, 6, 0x1583, true, false},  // firmware 6.x manages the PHY
        {7, 5, 0x1589, false, false}, // older firmware: the MDIO controller
        {8, 6, 0x1586, false, false},
    };
    for (const Case& c : cases) {
        Start([&](sim::SimQorvDescription& B) {
            B.ApiVersion = {1, c.Api};
            B.FirmwareVersion = {c.FirmwareMajor, 1};
        }, c.Device);
        Bring();
        ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 1, 0xC444, 0x0803), KEL_SUCCESS);
        uint16_t value = 0;
        ASSERT_EQ(KelReadPhyRegister16Ex(Handle, 1, 0xC444, &value), KEL_SUCCESS);
        EXPECT_EQ(value, 0x0803);
        EXPECT_EQ(Sent(0x0629), c.Command ? 1u : 0u) << "API 1." << c.Api << " device " << std::hex << c.Device;
        if (c.Command) {
            EXPECT_EQ((Log.Sent(0x0629)[0].Descriptor[18] & 0x2) != 0, c.MdioNumber);
        }
        StopOs();
    }
}

TEST_F(QorvLinkTest, AStuckMdioControllerFailsTheDirectRoad)
{
    Start([](sim::SimQorvDescription& B) {
        B.ApiVersion = {1, 7};
        B.FirmwareVersion = {5, 1};
        B.Link.MdioStuck = true;
    }, 0x1589);
    Bring();
    uint16_t value = 0;
    EXPECT_EQ(KelReadPhyRegister16Ex(Handle, 1, 2, &value), 0xC86A2007u);
    EXPECT_TRUE(Logged("PHY: Can't write command to external PHY.\n"));
}

TEST_F(QorvLinkTest, PhyIdAndTheCachedPhyAddresses)
{
    Start();
    Bring();
    uint32_t id = 0;
    ASSERT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 0x31C31C12u);
    const uint32_t address = KelGetPhyAddress(Handle);
    const uint8_t index = Context().module.link.phy_index;
    EXPECT_EQ(KelSetPhyAddress(Handle, 0x1F), 1u) << "not one of the cached addresses";
    EXPECT_EQ(Context().module.link.phy_index, index);
    EXPECT_EQ(KelGetPhyAddress(Handle), address);
}

TEST_F(QorvLinkTest, ClauseTwentyTwoDeviceIgnoresThePage)
{
    Start([](sim::SimQorvDescription& B) { B.ApiVersion = {1, 8}; }, 0x37D1);
    Bring();
    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 5, 0x12, 0x4321), KEL_SUCCESS);
    uint16_t value = 0;
    ASSERT_EQ(KelReadPhyRegister16Ex(Handle, 9, 0x12, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x4321);
    EXPECT_EQ(Sent(0x0629), 0u);
}

// ---- LEDs and LPI ----

TEST_F(QorvLinkTest, LedModeWithTheSdpBitLeavesThePinFunctionClear)
{
    Start({}, 0x15FF);
    Bring();
    const uint32_t pin = QORV_LED_FIRST_PIN;
    SetDeviceRegister(QORV_GPIO_CONTROL + 4 * pin, 0x80 | Context().hw.port);
    qorv_led_set(&Context().hw, 0x10, true);
    const uint32_t value = DeviceRegister(QORV_GPIO_CONTROL + 4 * pin);
    EXPECT_EQ(value & 0x80, 0u);
    EXPECT_EQ((value >> 12) & 0x1F, 0x10u);
    EXPECT_NE(value & 0x800, 0u);
}

// ---- loopback ----

TEST_F(QorvLinkTest, TheActiveModeAnswersWithoutTouchingTheDevice)
{
    Start();
    Bring();
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 1));
    ASSERT_EQ(Sent(0x0618), 1u);
    EXPECT_EQ(Log.Sent(0x0618)[0].Descriptor[16], 1) << "MAC loopback by the firmware";
    Log.Commands.clear();
    EXPECT_TRUE(_KelQorvSetLoopbackMode(Handle, 1));
    EXPECT_EQ(Sent(0x0618), 0u);
    KEL_LINK_STATE state{};
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, 1u);
}

TEST_F(QorvLinkTest, FromMacToSwitchLoopbackThroughNone)
{
    Start();
    Bring();
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 1));
    Log.Commands.clear();
    EXPECT_TRUE(_KelQorvSetLoopbackMode(Handle, 6));
    ASSERT_EQ(Sent(0x0618), 1u);
    EXPECT_EQ(Log.Sent(0x0618)[0].Descriptor[16], 0) << "MAC loopback off first";
    EXPECT_LT(Log.IndexOf(0x0618), Log.IndexOf(0x0230)) << "then the VEB";
    EXPECT_EQ(Context().module.link.vsi_loopback, 1);
}

TEST_F(QorvLinkTest, OldFirmwareOfTheCopperBoardRefusesExternalLoopback)
{
    Start([](sim::SimQorvDescription& B) { B.FirmwareVersion = {3, 0}; }, 0x37D2);
    Bring();
    EXPECT_FALSE(_KelQorvSetLoopbackMode(Handle, 4));
    EXPECT_EQ(Sent(0x0618), 0u);
}

TEST_F(QorvLinkTest, FpgaDevicesRunOnlyTheMacLoopbackInTheirRegister)
{
    Start({}, 0xF0A2);
    Bring();
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 1));
    EXPECT_EQ(DeviceRegister(0x1E2000) & 0x8000, 0x8000u);
    uint32_t mode = 0;
    ASSERT_EQ(_KelQorvGetLoopbackMode(Handle, &mode), KEL_SUCCESS);
    EXPECT_EQ(mode, 1u);
    EXPECT_FALSE(_KelQorvSetLoopbackMode(Handle, 2));
    EXPECT_TRUE(Logged("ERROR: Failed to set Loopback mode, only MAC loopback is supported on FPGA\n"));
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 0));
    EXPECT_EQ(DeviceRegister(0x1E2000) & 0x8000, 0u);
    EXPECT_EQ(Sent(0x0618), 0u) << "no firmware command";
}

TEST_F(QorvLinkTest, LineLoopbackSetsAndClearsBothRegisters)
{
    Start();
    Bring();
    ASSERT_EQ(KelSetLineLoopback(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E24E0) & 0x2, 0x2u);
    EXPECT_EQ(DeviceRegister(0x1E3550) & 0x1, 0x1u);
    ASSERT_EQ(KelSetLineLoopback(Handle, false), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E24E0) & 0x2, 0u);
    EXPECT_EQ(DeviceRegister(0x1E3550) & 0x1, 0u);
}

// ---- the external PHY's shared services ----

TEST_F(QorvLinkTest, ToolsQueueModeTakesThePhyInterfaceWithoutACommand)
{
    Start();
    Bring(NoAdminQueueFlags);
    ASSERT_NE(Context().hw.use_tools_aq, 0);
    EXPECT_EQ(KelAcquirePhyInterface(Handle), KEL_SUCCESS);
    EXPECT_EQ(KelReleasePhyInterface(Handle), KEL_SUCCESS);
    EXPECT_EQ(Sent(0x0622), 0u);
}

TEST_F(QorvLinkTest, AFailedPhyFlashPrepareGivesBackWhatWasTaken)
{
    // The PHY with its own flash, and the part-0x31 PHY whose EEPROM bracket fails at its
    // first PHY register.
    struct Case {
        uint16_t Device;
        uint8_t External;
        uint8_t Take;  // the PHY debug mode byte of the take
    };
    for (const Case c : {Case{0x1586, 0, 0x30}, Case{0x158A, sim::SimPhyPartSbus, 0x10}}) {
        SCOPED_TRACE(c.Device);
        Start([&](sim::SimQorvDescription& B) {
            B.ApiVersion = {1, 7};
            B.FirmwareVersion = {5, 1};
            B.Link.ExternalPhy = c.External;
            B.Link.MdioStuck = true;  // the PHY cannot be prepared over the MDIO controller
        }, c.Device);
        Bring();
        EXPECT_NE(KelAcquirePhyFlashOwnership(Handle), KEL_SUCCESS);
        EXPECT_FALSE(NvmHeld()) << "NVM write ownership given back";
        const auto debug = Log.Sent(0x0622);
        ASSERT_EQ(debug.size(), 2u);
        EXPECT_EQ(debug[0].Descriptor[16], c.Take);
        EXPECT_EQ(debug[1].Descriptor[16], 0x00) << "the firmware's link management back on";
        EXPECT_LT(Log.IndexOf(0x0008), Log.IndexOf(0x0622)) << "NVM first, the PHY interface second";
        EXPECT_EQ(Handle->ExternalPhy.FlashOwned, 0);
        StopOs();
    }
}

TEST_F(QorvLinkTest, ModuleKindFromThePhyType)
{
    struct Case {
        uint8_t PhyType;
        uint32_t Kind;
    };
    for (const Case c : {Case{0x31, 0}, Case{0x01, 1}, Case{0x17, 0}, Case{0x21, 1}}) {
        Start([&](sim::SimQorvDescription& B) { B.Link.PhyType = c.PhyType; });
        Bring();
        EXPECT_EQ(KelGetSfpType(Handle), c.Kind) << std::hex << int{c.PhyType};
        StopOs();
    }
}

// ---- I2C and the PHY ID NVM ----

TEST_F(QorvLinkTest, I2cWordsThroughTheCommandRegister)
{
    Start([](sim::SimQorvDescription& B) { B.FirmwareVersion = {5, 1}; });
    Bring();
    uint16_t word = 0xBEEF;
    EXPECT_EQ(_KelQorvReadI2CWordByMdioPort(Handle, 0, 0xA0, 4, &word), 1u) << "port 4";
    ASSERT_EQ(KelWriteI2CEeprom8(Handle, 0x11, 0x66), KEL_SUCCESS);
    ASSERT_EQ(KelWriteI2CEeprom8(Handle, 0x10, 0x55), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvReadI2CWordByMdioPort(Handle, 0x10, 0xA0, 0, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x6655) << "a byte write keeps the byte after it";
    uint8_t identifier = 0;
    ASSERT_EQ(KelReadI2CEeprom8(Handle, 0, &identifier), KEL_SUCCESS);
    EXPECT_EQ(identifier, 0x0D);

    Board().Link.I2cError = true;
    word = 0xBEEF;
    EXPECT_EQ(_KelQorvReadI2CWordByMdioPort(Handle, 0x10, 0xA0, 0, &word), 0xC86A8002u);
    EXPECT_EQ(word, 0xBEEF) << "left untouched";
    Board().Link.I2cError = false;
    Board().Link.I2cStuck = true;
    EXPECT_EQ(KelReadI2CEeprom8(Handle, 0, &identifier), 0xC86A0004u);
}

TEST_F(QorvLinkTest, ModuleUpperPageAddressByTheModulesIdentifier)
{
    for (auto [identifier, address] : {std::pair{0x0D, 0}, std::pair{0x11, 0}, std::pair{0x03, 0xA0}}) {
        Start([&](sim::SimQorvDescription& B) {
            B.FirmwareVersion = {6, 0};
            B.ApiVersion = {1, 15};
            B.Link.ModuleIdentifier = static_cast<uint8_t>(identifier);
        });
        Bring();
        uint8_t byte = 0;
        ASSERT_EQ(KelReadI2CByte(Handle, 0x80, 0xA0, &byte), KEL_SUCCESS);
        const auto reads = Log.Sent(0x0629);
        ASSERT_EQ(reads.size(), 2u) << "the identifier, then the byte";
        EXPECT_EQ(reads[0].Descriptor[16], 2) << "the plugged module";
        EXPECT_EQ(reads[1].Descriptor[17], address) << "identifier " << identifier;
        EXPECT_EQ(reads[1].U32(20), 0x80u);
        StopOs();
    }
}

TEST_F(QorvLinkTest, ModuleKindFromTheModulesIdentifier)
{
    Start([](sim::SimQorvDescription& B) {
        B.Link.PhyType = 0x0E;
        B.Link.ModuleIdentifier = 0x0D;
    });
    Bring();
    EXPECT_EQ(KelGetSfpType(Handle), 3u);
    Board().Link.ModuleIdentifier = 0x11;
    EXPECT_EQ(KelGetSfpType(Handle), 2u);
}

TEST_F(QorvLinkTest, PhyIdNvmOnlyOnThirdPortIsFoundOnTheSecondRead)
{
    Start([](sim::SimQorvDescription& B) { B.Link.PhyIdNvmPort = 3; }, 0x37D0);
    Bring();
    KelSetDebugMask(KelGetDebugMask() | 0x40000);
    EXPECT_TRUE(KelIsPhyIdNvmSupported(Handle));
    EXPECT_TRUE(Logged("INFO: PHY ID NVM detected on port 3.\n"));
}

TEST_F(QorvLinkTest, AnOddPhyIdNvmImageNeverReachesPastTheCallersBuffer)
{
    Start([](sim::SimQorvDescription& B) { B.Link.PhyIdNvmPort = 1; }, 0x37D0);
    Bring();
    ASSERT_TRUE(KelIsPhyIdNvmSupported(Handle));
    const uint8_t image[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(KelWritePhyIdNvmImage(Handle, image, 4, nullptr), KEL_SUCCESS);
    const uint8_t shorter[3] = {0xA1, 0xA2, 0xA3};
    ASSERT_EQ(KelWritePhyIdNvmImage(Handle, shorter, 3, nullptr), KEL_SUCCESS);
    uint8_t back[4] = {0, 0, 0, 0xEE};
    ASSERT_EQ(KelReadPhyIdNvmImage(Handle, back, 3, nullptr), KEL_SUCCESS);
    EXPECT_EQ(back[0], 0xA1);
    EXPECT_EQ(back[2], 0xA3);
    EXPECT_EQ(back[3], 0xEE) << "nothing stored past the three bytes asked for";
    uint8_t fourth = 0;
    ASSERT_EQ(KelReadPhyIdNvmByte(Handle, 3, &fourth), KEL_SUCCESS);
    EXPECT_EQ(fourth, 0x44) << "the byte after an odd image keeps its value";
}

// ---- the repeated PHY register read, the PHY's LED and the LPI counters ----

// The PHY register reads the repeated read sees, one after another.
std::vector<uint16_t> SafeReads;
KEL_STATUS NextSafeRead(KEL_ADAPTER_HANDLE, uint32_t, uint32_t, uint16_t* Value)
{
    if (SafeReads.empty()) {
        return 0xC86A2007;
    }
    *Value = SafeReads.front();
    SafeReads.erase(SafeReads.begin());
    return KEL_SUCCESS;
}

TEST_F(QorvLinkTest, TheRepeatedReadTakesAValueSeenTwice)
{
    struct Case {
        std::vector<uint16_t> Reads;
        KEL_STATUS Status;
        uint32_t Id;
        uint64_t Milliseconds;
    };
    const Case cases[] = {
        {{0x1234, 0x1235, 0x1234, 0x0001, 0x0001}, KEL_SUCCESS, 0x12340001, 2500},  // the third equals the first
        {{0x0001, 0x0002, 0x0003}, 0xC86A2007, 0, 1500},
    };
    for (const Case& c : cases) {
        Start([](sim::SimQorvDescription& B) { B.FirmwareVersion = {5, 1}; });
        Bring();
        Handle->Operations.KelReadPhyRegister16Ex = NextSafeRead;
        SafeReads = c.Reads;
        const uint64_t before = Now();
        uint32_t id = 0;
        EXPECT_EQ(KelGetPhyId(Handle, &id), c.Status);
        EXPECT_EQ(id, c.Id);
        EXPECT_EQ(Now() - before, c.Milliseconds * Millisecond);
        StopOs();
    }
}

// The PHY's link LED is taken from the hardware for the blinking and handed back with its
// link mode; without a link LED the spare one blinks and is restored as it was.
TEST_F(QorvLinkTest, PhyLedBlinksForTheAdapterLedAndIsRestored)
{
    struct Case {
        uint16_t DeviceId;
        uint16_t LinkLed;  // 0xC431's value before the blinking (0: the spare LED 0xC433 blinks)
    };
    for (const Case c : {Case{0x1586, 0x0040}, Case{0x1589, 0x01F0}, Case{0x1586, 0x0000}}) {
        SCOPED_TRACE(c.DeviceId);
        Start([](sim::SimQorvDescription& B) {
            B.ApiVersion = {1, 7};
            B.FirmwareVersion = {5, 1};
            B.Link.ExternalPhy = sim::SimPhyPartNvr;
        }, c.DeviceId);
        Bring();
        ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 0x1E, 0xC431, c.LinkLed), KEL_SUCCESS);
        ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 0x1E, 0xC433, 0x0100), KEL_SUCCESS);
        const uint64_t before = Now();
        EXPECT_EQ(KelBlinkAdapterLed(Handle, 1, 200), KEL_SUCCESS);
        EXPECT_EQ(Now() - before, 1000 * Millisecond) << "five toggles 200 ms apart";
        uint16_t value = 0xFFFF;
        ASSERT_EQ(KelReadPhyRegister16Ex(Handle, 0x1E, 0xC431, &value), KEL_SUCCESS);
        EXPECT_EQ(value, c.LinkLed) << "the link LED with its hardware link mode";
        ASSERT_EQ(KelReadPhyRegister16Ex(Handle, 0x1E, 0xC433, &value), KEL_SUCCESS);
        EXPECT_EQ(value, 0x0100) << "the spare LED as it was";
        StopOs();
    }
}

TEST_F(QorvLinkTest, AWrappedLpiCounterCountsModuloTwoToThe32)
{
    Start({}, 0x15FF);
    Bring();
    qorv_hw& hw = Context().hw;
    ASSERT_EQ(qorv_aq_get_link_info(&hw, true, nullptr, nullptr), QORV_STATUS_SUCCESS);
    SetDeviceRegister(0x1E43C0, 0x10);
    SetDeviceRegister(0x1E43A0, 0xFFFFFFF8);
    uint64_t txOffset = 0xFFFFFFF0;
    uint64_t rxOffset = 0xFFFFFFF0;
    uint64_t tx = 0;
    uint64_t rx = 0;
    ASSERT_EQ(qorv_lpi_stat_update(&hw, true, &txOffset, &tx, &rxOffset, &rx), QORV_STATUS_SUCCESS);
    EXPECT_EQ(tx, 0x20u);
    EXPECT_EQ(rx, 0x8u);
    EXPECT_EQ(Sent(0x0626), 1u) << "counted by the PHY, not cleared on read";
}

// ---- the PHY with its own flash ----

// A board whose external PHY keeps its firmware in a flash of its own, on the MDIO road.
void PhyFlashBoard(sim::SimQorvDescription& B)
{
    B.ApiVersion = {1, 7};
    B.FirmwareVersion = {5, 1};
    B.Ports = 4;
    B.Link.ExternalPhy = sim::SimPhyPartNvr;
}

TEST_F(QorvLinkTest, PhyFlashBytesAndImagesAtTheFlashsAddress)
{
    Start(PhyFlashBoard, 0x1589);
    Bring();
    KEL_PHY_FLASH_INFO info{};
    ASSERT_EQ(KelDetectPhyFlash(Handle, &info), KEL_SUCCESS);
    EXPECT_EQ(info.Size, 0x80000u);
    std::vector<uint8_t> image(300);
    for (size_t index = 0; index < image.size(); index++) {
        image[index] = static_cast<uint8_t>(index * 7 + 1);
    }
    ASSERT_EQ(KelWritePhyFlashImage(Handle, image.data(), static_cast<uint32_t>(image.size()), 1, nullptr), KEL_SUCCESS);
    std::vector<uint8_t> back(info.Size);
    ASSERT_EQ(KelReadPhyFlashImage(Handle, back.data(), info.Size, nullptr), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
    uint8_t byte = 0;
    ASSERT_EQ(KelReadPhyFlash8(Handle, 300, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, 0xFF) << "the page's rest programmed erased";
    ASSERT_EQ(KelWritePhyFlash8(Handle, 300, 0x5A), KEL_SUCCESS);
    ASSERT_EQ(KelReadPhyFlash8(Handle, 300, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_FALSE(NvmHeld()) << "every operation gave the NVM back";
    ASSERT_EQ(KelErasePhyFlash(Handle), KEL_SUCCESS);
    ASSERT_EQ(KelReadPhyFlash8(Handle, 0, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, 0xFF);
}

TEST_F(QorvLinkTest, PhyFlashSearchFromTheUpperPortsOnPortTwo)
{
    Start([](sim::SimQorvDescription& B) {
        PhyFlashBoard(B);
        B.Link.PhyPorts = 0x2;  // the flash hangs on the PHY of port 1 only
    }, 0x1589);
    Bring();
    KelSetDebugMask(KelGetDebugMask() | 0x180);
    Context().hw.port = 2;
    KEL_PHY_FLASH_INFO info{};
    ASSERT_EQ(KelDetectPhyFlash(Handle, &info), KEL_SUCCESS);
    EXPECT_TRUE(Logged("Can't detect PHY flash on current PHY port.\n"));
    EXPECT_TRUE(Logged("Can't detect PHY flash on PHY port 3.\n"));
    EXPECT_TRUE(Logged("Can't detect PHY flash on PHY port 2.\n"));
    EXPECT_TRUE(Logged("PHY flash found on port 1.\n"));
    EXPECT_FALSE(Logged("on PHY port 0.\n")) << "the search stops where the flash is";
    EXPECT_EQ(Context().module.link.phy_flash_address, 0x11u);
    EXPECT_EQ(KelGetPhyAddress(Handle), 0x10u) << "the current address selected again";
    ASSERT_EQ(KelWritePhyFlash8(Handle, 4, 0x42), KEL_SUCCESS);
    uint8_t byte = 0;
    ASSERT_EQ(KelReadPhyFlash8(Handle, 4, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, 0x42);
}

TEST_F(QorvLinkTest, PhyResetWalksThePhyPortsOfTheMask)
{
    Start(PhyFlashBoard, 0x1586);
    Bring();
    const uint64_t before = Now();
    EXPECT_EQ(KelResetPhy(Handle), KEL_SUCCESS);
    EXPECT_GE(Now() - before, 4 * 500 * Millisecond) << "four PHYs, each waited for, then the settle time";
    const auto debug = Log.Sent(0x0622);
    ASSERT_EQ(debug.size(), 2u) << "the PHY interface taken once and given back";
}

TEST_F(QorvLinkTest, ASidebandErrorLeavesTheOutputUntouched)
{
    Start({}, 0x37D0);
    Bring();
    ASSERT_EQ(KelWriteSbCyvraRegister(Handle, 0x1234, 5, 0xCAFE0001), KEL_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(KelReadSbCyvraRegister(Handle, 0x1234, 5, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xCAFE0001u);
    Board().Link.SidebandError = true;
    value = 0xBEEF;
    EXPECT_EQ(KelReadSbCyvraRegister(Handle, 0x1234, 5, &value), 0xC86A4012u);
    EXPECT_EQ(value, 0xBEEFu);
}

// ---- combined I2C to the EEPROM-mailbox PHY ----

TEST(QorvI2cChecksum, OnesComplementSumFoldsTheCarry)
{
    EXPECT_EQ(_KelQorvI2CChecksum({0xFF, 0x01}), 0x01);
    EXPECT_EQ(static_cast<uint8_t>(~_KelQorvI2CChecksum({0x01, 0x00})), 0xFE) << "the read of register 0";
    EXPECT_EQ(_KelQorvI2CChecksum({}), 0x00);
}

void MailboxBoard(sim::SimQorvDescription& B)
{
    B.ApiVersion = {1, 8};
    B.Link.ExternalPhy = sim::SimPhyPartMailbox;
}

TEST_F(QorvLinkTest, CombinedI2cFramesReachTheMailboxPhy)
{
    Start(MailboxBoard, 0x37D3);
    Bring();
    uint16_t value = 0;
    ASSERT_EQ(KelReadI2CCombined(Handle, 0, &value, 0xBE), KEL_SUCCESS);
    EXPECT_EQ(value, 0x03E5);
    ASSERT_EQ(KelWriteI2CCombined(Handle, 0x5007, 0x1234, 0xBE), KEL_SUCCESS);
    ASSERT_EQ(KelReadI2CCombined(Handle, 0x5007, &value, 0xBE), KEL_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(Sent(0x0622), 6u) << "each transaction takes the PHY interface and gives it back";
}

TEST_F(QorvLinkTest, CombinedI2cRefusalsAndRejectionsFailAfterThreeAttempts)
{
    Start([](sim::SimQorvDescription& B) {
        MailboxBoard(B);
        B.Link.I2cRefused = true;
        B.Link.I2cRejected = true;
    }, 0x37D3);
    Bring();
    KelSetDebugMask(KelGetDebugMask() | 0x180);
    uint16_t value = 0;
    EXPECT_EQ(KelReadI2CCombined(Handle, 0, &value, 0xBE), 0xC86A8002u);
    EXPECT_EQ(value, 0xBADA) << "the refusal is stored";
    EXPECT_TRUE(Logged("ERROR I2C read: invalid XSUM\n"));
    EXPECT_FALSE(Logged("I2C read: success"));
    EXPECT_EQ(KelWriteI2CCombined(Handle, 0x5007, 1, 0xBE), 0xC86A8002u);
    EXPECT_TRUE(Logged("ERROR I2C write: invalid XSUM\n"));
    EXPECT_FALSE(Logged("I2C write: success"));

    Lines.clear();
    EXPECT_EQ(KelReadI2CCombined(Handle, 0, &value, 0xA2), 0xC86A8002u) << "nobody at that address";
    EXPECT_TRUE(Logged("ERROR: I2C ACK was not received.\n"));
    EXPECT_TRUE(Logged("ERROR I2C read: clock out device address failed\n"));
}

// ---- the part-0x31 PHY of devices 0x158A and 0x158B ----

void SbusBoard(sim::SimQorvDescription& B) { B.Link.ExternalPhy = sim::SimPhyPartSbus; }

uint16_t PhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, uint32_t Register)
{
    uint16_t value = 0xFFFF;
    EXPECT_EQ(KelReadPhyRegister16Ex(Handle, Mmd, Register, &value), KEL_SUCCESS);
    return value;
}

std::vector<uint32_t> Progress;
void RecordProgress(uint32_t Percent) { Progress.push_back(Percent); }

TEST_F(QorvLinkTest, QlenResetAndTheQzonProgram)
{
    Start(SbusBoard, 0x158A);
    Bring();
    ASSERT_EQ(KelResetPhy(Handle), KEL_SUCCESS);
    EXPECT_EQ(PhyRegister(Handle, 31, 0xF404), 0xE000);

    Log.Commands.clear();
    std::vector<uint16_t> words(0x8001, 0x1234);
    EXPECT_EQ(_KelQorvQlenUploadQzonFirmware(Handle, words.data(), 0x8001, true, nullptr), 0xC86A2010u);
    EXPECT_TRUE(Log.Commands.empty()) << "refused before any access";
    Progress.clear();
    ASSERT_EQ(_KelQorvQlenUploadQzonFirmware(Handle, words.data(), 401, true, RecordProgress), KEL_SUCCESS);
    EXPECT_EQ(Progress, (std::vector<uint32_t>{0, 49, 99}));
    EXPECT_EQ(PhyRegister(Handle, 31, 0xF404), 0) << "the reset released";
    EXPECT_EQ(PhyRegister(Handle, 31, 0xF841), 0x1234);

    uint32_t count = 0x7FFF;
    EXPECT_EQ(_KelQorvQlenDownloadQzonFirmware(Handle, words.data(), &count), 1u) << "a buffer short of the RAM";
    EXPECT_EQ(count, 0x7FFFu);
}

TEST(QorvQlenImage, ModulesOfACombinedImageStayInsideIt)
{
    std::vector<uint16_t> image(40, 0);
    image[3] = 10;        // the Qzon program's pointer: header at word 13
    image[13] = 6;        // six words, the program from word 15
    const uint16_t* microcode = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(_KelQorvQlenGetUcodeModuleFromBuffer(nullptr, 3, image.data(), 40, &microcode, &length), KEL_SUCCESS);
    EXPECT_EQ(microcode, image.data() + 15);
    EXPECT_EQ(length, 4u);
    struct Case {
        uint16_t Pointer;
        uint16_t Length;
        uint32_t Words;
    };
    for (const Case c : {Case{10, 6, 3}, Case{40, 6, 40}, Case{10, 30, 40}, Case{10, 1, 40}}) {
        image[3] = c.Pointer;
        image[13] = c.Length;
        EXPECT_EQ(_KelQorvQlenGetUcodeModuleFromBuffer(nullptr, 3, image.data(), c.Words, &microcode, &length), 1u)
            << c.Pointer << " " << c.Length << " " << c.Words;
    }
    EXPECT_EQ(_KelQorvQlenGetUcodeModuleFromBuffer(nullptr, 4, image.data(), 40, &microcode, &length), 1u);
}

TEST_F(QorvLinkTest, QlenTemperatureAndItsThreshold)
{
    Start(SbusBoard, 0x158A);
    Bring();
    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 31, 0xF707, 0x0064), KEL_SUCCESS);
    uint8_t record[3] = {0x77, 0, 0};
    ASSERT_EQ(KelReadThermalData(Handle, record), KEL_SUCCESS);
    EXPECT_EQ(record[0], 0x77) << "untouched";
    EXPECT_EQ(static_cast<int8_t>(record[1]), 25);
    EXPECT_EQ(static_cast<int8_t>(record[2]), -75);
    ASSERT_EQ(_KelQorvQlenSetPhyTemperatureThreshold(Handle, 90), KEL_SUCCESS);
    EXPECT_EQ(PhyRegister(Handle, 31, 0xF707), 0xA564);
    for (int32_t threshold : {-76, 181}) {
        EXPECT_EQ(_KelQorvQlenSetPhyTemperatureThreshold(Handle, threshold), 1u) << threshold;
    }
    EXPECT_EQ(PhyRegister(Handle, 31, 0xF707), 0xA564) << "nothing written";
}

TEST_F(QorvLinkTest, QlenFecPerLaneAndSide)
{
    Start(SbusBoard, 0x158B);
    Bring();
    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 1, 0x50AA, 0x3), KEL_SUCCESS);  // both abilities
    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 1, 0xD500, 0x5), KEL_SUCCESS);
    ASSERT_EQ(KelSetPhyFecMode(Handle, 2, 1, 0x1B), KEL_SUCCESS);
    EXPECT_EQ(PhyRegister(Handle, 1, 0xD500), 0x4) << "bit 0 cleared";
    EXPECT_EQ(PhyRegister(Handle, 1, 0x50AB), 0x3);
    EXPECT_EQ(PhyRegister(Handle, 1, 0x50AA + 30), 0x6 | 0x2);
    struct Case {
        uint16_t Rs;
        uint32_t Flags;
    };
    for (const Case c : {Case{6, 1 | 0x18}, Case{5, 7 | 0x18}, Case{0, 0x18}}) {
        ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 1, 0x50AA + 30, c.Rs), KEL_SUCCESS);
        uint32_t flags = 0;
        ASSERT_EQ(KelGetPhyFecMode(Handle, 2, 1, &flags), KEL_SUCCESS);
        EXPECT_EQ(flags, c.Flags) << "RS control " << c.Rs;
    }
    EXPECT_EQ(KelSetPhyFecMode(Handle, 5, 0, 1), 1u);
}

TEST_F(QorvLinkTest, QlenEepromBracketAndASecondRelease)
{
    Start(SbusBoard, 0x158A);
    Bring();
    KelSetDebugMask(KelGetDebugMask() | 0x180);
    ASSERT_EQ(KelAcquirePhyFlashOwnership(Handle), KEL_SUCCESS);
    EXPECT_TRUE(NvmHeld());
    EXPECT_EQ(PhyRegister(Handle, 31, 0xF404), 0x2000);
    ASSERT_EQ(KelReleasePhyFlashOwnership(Handle), KEL_SUCCESS);
    EXPECT_FALSE(NvmHeld());
    EXPECT_EQ(_KelQorvQlenReleaseEepromAccess(Handle), KEL_SUCCESS);
    EXPECT_TRUE(Logged("Warning. Resources for Qlen EEPROM access are already released.\n"));
    char text[16] = {};
    ASSERT_EQ(KelGetPhyFirmwareVersionExString(Handle, 3, text, sizeof(text)), KEL_SUCCESS);
    EXPECT_STREQ(text, "0A17");
}

TEST_F(QorvLinkTest, PhyFirmwareVersionInFiveParts)
{
    Start([](sim::SimQorvDescription& B) {
        B.Link.ExternalPhy = sim::SimPhyPartNvr;
        B.Link.PhyFirmwareVersion = 0x0203;
    }, 0x37D2);
    Bring();
    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 30, 0xC885, 0x0045), KEL_SUCCESS);
    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 30, 0xC88F, 0x0007), KEL_SUCCESS);
    char text[32] = {};
    ASSERT_EQ(KelGetPhyFirmwareVersionExString(Handle, 0, text, sizeof(text)), KEL_SUCCESS);
    EXPECT_STREQ(text, "2.3.4.5.7");
    EXPECT_EQ(KelGetPhyFirmwareVersionExString(Handle, 1, text, sizeof(text)), 1u) << "only kind 0";
}

// ---- the EEPROM-mailbox PHY's EEPROM ----

void MailboxAqBoard(sim::SimQorvDescription& B)
{
    B.ApiVersion = {1, 9};
    B.Link.ExternalPhy = sim::SimPhyPartMailbox;
}

TEST_F(QorvLinkTest, MailboxPhyFoundOverI2cAndItsVersion)
{
    Start(MailboxAqBoard, 0x37D3);
    Bring();
    EXPECT_EQ(KelGetPhyAddress(Handle), 0xBEu) << "the address asks the detection first";
    KEL_PHY_EEPROM_INFO info{};
    ASSERT_EQ(KelDetectPhyEeprom(Handle, &info), KEL_SUCCESS);
    EXPECT_EQ(info.Size, 0xFFFFu);
    char text[16] = {};
    ASSERT_EQ(KelGetPhyFirmwareVersionExString(Handle, 0, text, sizeof(text)), KEL_SUCCESS);
    EXPECT_STREQ(text, "2.1.5");
}

TEST_F(QorvLinkTest, MailboxEepromImageWriteKeepsByteZeroForLastAndReloads)
{
    Start(MailboxAqBoard, 0x37D3);
    Bring();
    KelSetDebugMask(KelGetDebugMask() | 0x180);
    KEL_PHY_EEPROM_INFO info{};
    ASSERT_EQ(KelDetectPhyEeprom(Handle, &info), KEL_SUCCESS);
    Log.Commands.clear();
    const uint8_t image[1] = {0x5A};
    ASSERT_EQ(KelWritePhyEepromImage(Handle, image, 1, 0, nullptr), KEL_SUCCESS);
    std::vector<uint32_t> written;
    for (const auto& command : Log.Sent(0x0628)) {
        if (command.U32(20) == 0x5009) {
            written.push_back(command.U32(24));
        }
    }
    EXPECT_EQ(written, (std::vector<uint32_t>{0, 0x5A})) << "byte 0 as 0, then the image's byte";
    EXPECT_TRUE(Logged("Reload PHY successful after 200ms.\n")) << "done at the third loader read";
    uint8_t byte = 0;
    ASSERT_EQ(KelReadPhyEeprom8(Handle, 0, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, 0x5A);

    ASSERT_EQ(KelErasePhyEeprom(Handle), KEL_SUCCESS);
    EXPECT_EQ(KelResetPhy(Handle), 0xC86A2029u) << "no image to load";
}

TEST_F(QorvLinkTest, MailboxEepromImageReadBreathesEvery512Bytes)
{
    Start(MailboxAqBoard, 0x37D3);
    Bring();
    Log.Commands.clear();
    std::vector<uint8_t> buffer(1024);
    ASSERT_EQ(_KelCortinaReadPhyEepromImage(Handle, buffer.data(), 1024, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Sent(0x0008), 3u) << "taken, then taken again after bytes 0 and 512";
    EXPECT_FALSE(NvmHeld());
    EXPECT_EQ(_KelCortinaReadPhyEepromImage(Handle, buffer.data(), 0x10000, nullptr), 1u)
        << "beyond the PHY's 16-bit addresses";
}

// ---- the processor-memory PHY ----

TEST_F(QorvLinkTest, ProcessorMemoryPhyTakesWholeWordsAndChecksItsFirmware)
{
    Start([](sim::SimQorvDescription& B) { B.Link.ExternalPhy = sim::SimPhyPartProcessorMemory; }, 0x15FF);
    Bring();
    const std::vector<uint8_t> image(512, 0xA5);
    Log.Commands.clear();
    EXPECT_EQ(KelUploadFirmwareModule(Handle, 0, image.data(), 6, nullptr), 0xC86A2010u);
    EXPECT_EQ(Sent(0x0628), 0u) << "refused before any register access";
    Progress.clear();
    ASSERT_EQ(KelUploadFirmwareModule(Handle, 0, image.data(), 512, RecordProgress), KEL_SUCCESS);
    EXPECT_EQ(Progress, (std::vector<uint32_t>{0, 50}));
    EXPECT_EQ(KelUploadFirmwareModule(Handle, 1, image.data(), 512, nullptr), 1u) << "module type 0 only";
    EXPECT_EQ(KelResetPhy(Handle), KEL_SUCCESS);

    Board().Link.PhyChecksumBad = true;
    EXPECT_EQ(KelUploadFirmwareModule(Handle, 0, image.data(), 512, nullptr), 0xC86A2042u);
    Board().Link.PhyStuck = true;
    EXPECT_EQ(KelResetPhy(Handle), 0xC86A0004u);
}

}  // namespace
}  // namespace qorv_link_sim_test
