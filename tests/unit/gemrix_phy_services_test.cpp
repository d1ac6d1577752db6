// Module 0's K1 and jumbo-frame workaround slots on the chipset-LAN boards of the mixed
// host: the interconnect's K1 bit, the receive addresses, their CRCs and the PHY's long-
// frame settings as the simulated device keeps them; and the MAC codes that lack them.
#include <gtest/gtest.h>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_phy_services_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t DrelBus = 0x19;
constexpr uint8_t SkelBus = 0x22;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr uint32_t RegCtrl = 0x0000;
constexpr uint32_t RegCtrlExt = 0x0018;
constexpr uint32_t RegRctl = 0x0100;
constexpr uint32_t RegRal = 0x5400;
constexpr uint32_t RegRah = 0x5404;
constexpr uint32_t RegFilterDebug = 0x5F04;
constexpr uint32_t RegAddressCrc = 0x5F50;
constexpr uint32_t ReceiveAddresses = 12;  // of both boards' MAC types

class GemrixPhyServicesTest : public GemrixHostTest {
protected:
    void Open(uint8_t Bus)
    {
        StartBoard(Bus);
        ASSERT_EQ(Initialize(Bus, 0, LinkInit), KEL_SUCCESS);
    }
};

// K1 follows the switch in interconnect register 7; device control and extended control
// come back as they were after the forced-speed pulse.
TEST_F(GemrixPhyServicesTest, K1SwitchesInTheInterconnect)
{
    for (uint8_t bus : {DrelBus, SkelBus}) {
        SCOPED_TRACE(bus);
        Open(bus);
        const uint32_t control = DeviceRegister(bus, 0, RegCtrl);
        const uint32_t extended = DeviceRegister(bus, 0, RegCtrlExt);
        ASSERT_EQ(KelSetK1Mode(Handle, true), KEL_SUCCESS);
        EXPECT_EQ(Interconnect(bus, 7) & 0x2, 0x2);
        ASSERT_EQ(KelSetK1Mode(Handle, false), KEL_SUCCESS);
        EXPECT_EQ(Interconnect(bus, 7) & 0x2, 0);
        EXPECT_EQ(DeviceRegister(bus, 0, RegCtrl), control);
        EXPECT_EQ(DeviceRegister(bus, 0, RegCtrlExt), extended);
        Restart();
    }
}

// The workaround on: every receive address up to one past the last valid, that one all
// ones, the CRC of each valid address, CRC stripping and the PHY's long-frame settings;
// off: the short-frame settings back and CRC stripping off. MAC loopback turns it off.
TEST_F(GemrixPhyServicesTest, JumboWorkaroundOnAndOff)
{
    Open(DrelBus);
    // A known station address: the bytes "123456", whose CRC-32 is 0x0972D361.
    SetDeviceRegister(DrelBus, 0, RegRal, 0x34333231);
    SetDeviceRegister(DrelBus, 0, RegRah, 0x80003635);
    ASSERT_EQ(KelSetJumboFrameWorkaround(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(DrelBus, 0, RegAddressCrc), 0x0972D361u);
    EXPECT_EQ(DeviceRegister(DrelBus, 0, RegRal + 8 * ReceiveAddresses), 0xFFFFFFFFu);
    for (uint32_t entry = 0; entry <= ReceiveAddresses; entry++) {
        EXPECT_NE(DeviceRegister(DrelBus, 0, RegRah + 8 * entry) & 0x80000000, 0u) << entry;
    }
    EXPECT_EQ(DeviceRegister(DrelBus, 0, RegRctl) & (1u << 26), 1u << 26);
    EXPECT_EQ(DeviceRegister(DrelBus, 0, RegCtrlExt) & (1u << 12), 1u << 12);
    EXPECT_EQ(DeviceRegister(DrelBus, 0, RegFilterDebug) & 0x3C000, 0x38000u);
    EXPECT_EQ(Interconnect(DrelBus, 1) & 1, 1);
    EXPECT_EQ(Interconnect(DrelBus, 16) & 0x0F00, 0x0B00);
    EXPECT_EQ((PhyPage(DrelBus, 769, 23) >> 5) & 0x7F, 0x37);
    EXPECT_EQ(PhyPage(DrelBus, 776, 23), 0xF100);
    EXPECT_EQ((PhyPage(DrelBus, 776, 20) >> 2) & 0x3FF, 0x1F);
    EXPECT_EQ(PhyPage(DrelBus, 770, 17) & (1u << 10), 1u << 10);
    EXPECT_EQ(PhyPage(DrelBus, 769, 20) & (1u << 14), 0);

    KEL_LINK_SETTINGS settings{};
    ASSERT_EQ(KelGetLinkSettings(Handle, &settings), KEL_SUCCESS);
    settings.LoopbackMode = 1;
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    ASSERT_EQ(KelResetLink(Handle, &settings, &state), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(DrelBus, 0, RegRctl) & (1u << 26), 0u);
    EXPECT_EQ(DeviceRegister(DrelBus, 0, RegCtrlExt) & (1u << 12), 0u);
    EXPECT_EQ(DeviceRegister(DrelBus, 0, RegFilterDebug) & 0x3C000, 0u);
    EXPECT_EQ(Interconnect(DrelBus, 1) & 1, 0);
    EXPECT_EQ(PhyPage(DrelBus, 776, 23), 0x7E00);
    EXPECT_EQ((PhyPage(DrelBus, 776, 20) >> 2) & 0x3FF, 8);
    EXPECT_EQ(PhyPage(DrelBus, 769, 16) & (1u << 13), 1u << 13);
    EXPECT_EQ(PhyPage(DrelBus, 770, 17) & (1u << 10), 0);
}

// K1 belongs to MAC codes 54 and up, the jumbo workaround to the chipset LANs alone.
TEST_F(GemrixPhyServicesTest, FamiliesWithoutThem)
{
    struct Case {
        uint8_t Bus;
        KEL_STATUS K1;
        KEL_STATUS Jumbo;
    };
    for (const Case& c : {Case{FetruBus, KEL_SUCCESS, 0xC86A0003}, Case{FespoBus, KEL_SUCCESS, 0xC86A0003}}) {
        SCOPED_TRACE(c.Bus);
        Open(c.Bus);
        EXPECT_EQ(KelSetK1Mode(Handle, false), c.K1);
        EXPECT_EQ(KelSetJumboFrameWorkaround(Handle, true), c.Jumbo);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_phy_services_test
