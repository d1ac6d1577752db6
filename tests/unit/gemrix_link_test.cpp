// Module 0's link slots on the simulated copper boards of the mixed host: a link reset
// with the caller's settings and the link state it ends with (speed and duplex against
// the simulated partner, no link, forced speeds), the loopback mode read back from the
// MAC and the PHY, the stored settings, the link capabilities and the SFP answers of a
// copper port.
#include <gtest/gtest.h>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_link_fixture.h"

namespace gemrix_link_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr KEL_STATUS NoLink = 0xC86A2008;
constexpr uint32_t RegRctl = 0x0100;

class GemrixLinkTest : public GemrixLinkHostTest {
protected:
    void Open(uint8_t Bus, const std::function<void(sim::SimNicFaults&)>& Knobs = {}, uint32_t Flags = LinkInit)
    {
        StartBoard(Bus, Knobs);
        ASSERT_EQ(Initialize(Bus, 0, Flags), KEL_SUCCESS);
    }
    void Restart()
    {
        StopHost();
        TearDown();
        SetUp();
    }
    KEL_LINK_SETTINGS Settings()
    {
        KEL_LINK_SETTINGS settings{};
        EXPECT_EQ(KelGetLinkSettings(Handle, &settings), KEL_SUCCESS);
        return settings;
    }
};

// A link reset with autonegotiation or a forced speed, against partners of each speed or
// none: the reset's status, and the state's link, speed/duplex bit and media.
TEST_F(GemrixLinkTest, ResetLinkEndsWithTheResolvedLink)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        bool Autoneg;
        uint32_t Advertised;
        uint32_t Forced;
        uint32_t PartnerSpeed;
        bool PartnerAbsent;
        KEL_STATUS Status;
        uint8_t Link;
        uint32_t SpeedDuplex;
    };
    constexpr Case cases[] = {
        {"fetru 1000 full", FetruBus, true, 0x2F, 0, 0, false, KEL_SUCCESS, 1, 0x20},
        {"jarko 1000 full", JarkoBus, true, 0x2F, 0, 0, false, KEL_SUCCESS, 1, 0x20},
        {"jesko 1000 full", JeskoBus, true, 0x2F, 0, 0, false, KEL_SUCCESS, 1, 0x20},
        {"partner at 100", FetruBus, true, 0x2F, 0, 100, false, KEL_SUCCESS, 1, 0x8},
        {"100 half only", JarkoBus, true, 0x04, 0, 0, false, KEL_SUCCESS, 1, 0x4},
        {"partner at 10", JarkoBus, true, 0x2F, 0, 10, false, KEL_SUCCESS, 1, 0x2},
        {"forced 100 full", FetruBus, false, 0x2F, 0x08, 0, false, KEL_SUCCESS, 1, 0x8},
        {"forced 10 half", JarkoBus, false, 0x2F, 0x01, 0, false, KEL_SUCCESS, 1, 0x1},
        {"no partner", FetruBus, true, 0x2F, 0, 0, true, NoLink, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, [&](sim::SimNicFaults& Faults) {
            Faults.PartnerSpeed = c.PartnerSpeed;
            Faults.PartnerAbsent = c.PartnerAbsent;
        });
        KEL_LINK_SETTINGS settings = Settings();
        settings.AutoNegEnabled = c.Autoneg;
        settings.AutoNegAdvertisedSpeedDuplex = c.Advertised;
        settings.ForcedSpeedDuplex = c.Forced;
        settings.AutoNegAdvertisedFlowControl = 3;
        settings.LoopbackMode = 0;
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        EXPECT_EQ(KelResetLink(Handle, &settings, &state), c.Status);
        EXPECT_EQ(state.LinkEstablished, c.Link);
        EXPECT_EQ(state.LinkSpeedDuplex, c.SpeedDuplex);
        EXPECT_EQ(state.MediaType, 0u);
        EXPECT_EQ(state.LoopbackMode, 0u);
        EXPECT_EQ(state.FlowControl, 3u);
        // Loopback mode 0 stands for "leave it" while the link is set up, and is 0 again after.
        EXPECT_EQ(settings.LoopbackMode, 0u);
        EXPECT_EQ(Settings().AutoNegAdvertisedSpeedDuplex, c.Advertised);
        const KEL_LINK_STATE again = State();
        EXPECT_EQ(again.LinkEstablished, c.Link);
        EXPECT_EQ(again.LinkSpeedDuplex, c.SpeedDuplex);
        Restart();
    }
}

// The loopback mode in force: the MAC's receive control (MAC or transceiver loopback)
// comes before the PHY's loopback bit; a looped PHY has link.
TEST_F(GemrixLinkTest, LoopbackModeReadBackFromMacAndPhy)
{
    Open(FetruBus, [](sim::SimNicFaults& Faults) { Faults.CableUnplugged = true; });
    EXPECT_EQ(State().LoopbackMode, 0u);
    EXPECT_EQ(State().LinkEstablished, 0);
    uint16_t control = 0;
    ASSERT_EQ(KelReadPhyRegister(Handle, 0, &control), KEL_SUCCESS);
    ASSERT_EQ(KelWritePhyRegister(Handle, 0, control | 0x4000), KEL_SUCCESS);
    EXPECT_EQ(State().LoopbackMode, 2u);
    EXPECT_EQ(State().LinkEstablished, 1);
    SetDeviceRegister(FetruBus, 0, RegRctl, 0x3u << 6);
    EXPECT_EQ(State().LoopbackMode, 3u);
    SetDeviceRegister(FetruBus, 0, RegRctl, 0x1u << 6);
    EXPECT_EQ(State().LoopbackMode, 1u);
}

// Copper ports can do 10 to 1000 Mb/s, jesko 2500 too (kept in the shared code as 0xAF);
// a copper port without a module answers SFP type 2, and its module bytes fail.
TEST_F(GemrixLinkTest, CapabilitiesAndSfpOfCopperPorts)
{
    struct Case {
        uint8_t Bus;
        uint32_t Capabilities;
        uint16_t SharedAdvertised;
    };
    for (const Case& c : {Case{FespoBus, 0x2F, 0x2F}, Case{FetruBus, 0x2F, 0x2F}, Case{JeskoBus, 0x42F, 0xAF}}) {
        SCOPED_TRACE(c.Bus);
        Open(c.Bus, {}, 0);
        uint32_t capabilities = 0;
        EXPECT_EQ(KelGetLinkCapabilities(Handle, &capabilities), KEL_SUCCESS);
        EXPECT_EQ(capabilities, c.Capabilities);
        EXPECT_EQ(Settings().AutoNegAdvertisedSpeedDuplex, c.Capabilities);
        EXPECT_EQ(_KelGemrixGetInterface(Handle)->Hardware.phy.autoneg_advertised, c.SharedAdvertised);
        EXPECT_EQ(KelGetSfpType(Handle), 2u);
        Restart();
    }
    Open(FetruBus);
    uint8_t byte = 0;
    EXPECT_EQ(KelReadI2CEeprom8(Handle, 0, &byte), 0xC86A100Au);
}

}  // namespace
}  // namespace gemrix_link_test
