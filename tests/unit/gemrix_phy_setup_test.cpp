// The PHY side of module 0's adapter initialisation on the simulated boards, as a caller
// sees it: the PHY identifier known right after opening, the PHY operations the module
// installs itself when the family's PHY set-up does not run (hardware reset, I2C bytes),
// kavsi's mPHY settings and PHY power-up, and the two queues of the oldest chipset LAN.
#include <gtest/gtest.h>

#include <iterator>

#include "adapters/module0/gemra_type.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "sim/gemra/gemra_mphy.h"
#include "tests/unit/gemrix_link_fixture.h"

namespace gemrix_phy_setup_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t DrelBus = 0x19;
constexpr uint8_t CopperBus = 0x2C;
constexpr uint8_t KavsiBus = 0x24;
constexpr uint8_t OlderChipsetBus = 0x22;
constexpr uint32_t NvmAndFlash = GEMRIX_INIT_NVM | GEMRIX_INIT_FLASH;
constexpr uint32_t LinkInit = FullInit | 0x10000000;

class GemrixPhySetupTest : public GemrixLinkHostTest {};

// Every PHY entry identifies the PHY on first use, the identifier question too: right
// after opening without transmit and receive each board answers its PHY's identifier.
TEST_F(GemrixPhySetupTest, PhyIdRightAfterOpening)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        uint32_t Flags;
        uint32_t PhyId;
    };
    constexpr Case cases[] = {
        {"fespo", FespoBus, 0, NvmAndFlash, 0x01410C00},
        {"kavro", KavroBus, 0, NvmAndFlash, 0x015403A0},
        {"drel", DrelBus, 0, NvmAndFlash, 0x01540090},
        {"fespo without flags", FespoBus, 0, 0, 0x01410C00},
        {"dasol's emulation part", CopperBus, 0xF0F3, 0, 0x01410CD0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoardAs(c.Bus, c.DeviceId);
        ASSERT_EQ(Initialize(c.Bus, 0, c.Flags), KEL_SUCCESS);
        uint32_t id = 0;
        EXPECT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, c.PhyId);
        uint16_t high = 0;
        EXPECT_EQ(KelReadPhyRegister(Handle, 2, &high), KEL_SUCCESS);
        EXPECT_EQ(high, c.PhyId >> 16);
        Restart();
    }
}

// Opened without transmit and receive, a fespo gets the generic PHY hardware reset: the
// reset slot reaches the PHY instead of answering success for nothing.
TEST_F(GemrixPhySetupTest, PhyResetWithoutTransmitAndReceive)
{
    StartBoard(FespoBus);
    ASSERT_EQ(Initialize(FespoBus, 0, 0), KEL_SUCCESS);
    const uint64_t resets = Counter("gemra.phy.resets");
    EXPECT_EQ(KelResetPhy(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.phy.resets") - resets, 1u);
}

// The bit-banged I2C bytes come with that set-up too: kavro opened for its NVM alone reads
// the sensors of its thermal table over them.
TEST_F(GemrixPhySetupTest, I2cBytesWithoutTransmitAndReceive)
{
    StartBoard(KavroBus, [](sim::SimNicFaults& Faults) { Faults.ThermalSensors = 3; });
    ASSERT_EQ(Initialize(KavroBus, 0, GEMRIX_INIT_NVM), KEL_SUCCESS);
    gemra_thermal_sensor records[3] = {};
    EXPECT_EQ(KelReadThermalData(Handle, records), KEL_SUCCESS);
    EXPECT_EQ(records[1].temp, 40);
    EXPECT_EQ(records[2].temp, 41);
    EXPECT_EQ(Counter("gemra.thermal.chip_read"), 2u);
}

// Kavsi opened for transmit and receive applies the mPHY settings its NVM keeps (an
// address record, then its value) and brings its PHY out of power-down.
TEST_F(GemrixPhySetupTest, KavsiMphySettingsAndPhyPowerUp)
{
    constexpr uint16_t Section = 0x300;
    constexpr uint16_t Words[] = {6, 0, 9, 0x1234, 0x4000, 900, 0x5678, 0x9ABC};
    StartBoardAs(KavsiBus, 0x1F41);
    ASSERT_EQ(Initialize(KavsiBus, 0, GEMRIX_INIT_NVM), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x27, Section), KEL_SUCCESS);
    for (uint16_t i = 0; i < std::size(Words); i++) {
        ASSERT_EQ(KelWriteEeprom16(Handle, Section + i, Words[i]), KEL_SUCCESS);
    }
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    Release();
    ASSERT_TRUE(sim::GemraVisitDevice(Session(), Device(KavsiBus), nullptr,
                                      [](sim::SimDeviceVisit& V) { sim::GemraPhyWrite(V, 0, 0x1940); }));
    ASSERT_EQ(PhyPage(KavsiBus, 0, 0) & 0x0800, 0x0800);
    ASSERT_EQ(Initialize(KavsiBus, 0, LinkInit | GEMRIX_INIT_NVM), KEL_SUCCESS);
    uint32_t value = 0;
    EXPECT_TRUE(sim::GemraVisitDevice(Session(), Device(KavsiBus), nullptr,
                                      [&](sim::SimDeviceVisit& V) { value = sim::GemraMphyRegister(V, 0x1234); }));
    EXPECT_EQ(value, 0x9ABC5678u);
    EXPECT_EQ(PhyPage(KavsiBus, 0, 0) & 0x0800, 0);
}

// The oldest chipset LAN has two queues each way when its PHY's page 0x308 register 0x13
// shows one of the two settings that allow them, and only with transmit and receive (the
// setting is written first by an opening without them, whose release keeps the PHY as it is).
TEST_F(GemrixPhySetupTest, OldestChipsetLanQueues)
{
    struct Case {
        uint16_t Setting;
        uint32_t Flags;
        uint32_t Queues;
    };
    constexpr Case cases[] = {
        {0x03C7, LinkInit, 2}, {0x01FF, LinkInit, 2}, {0x0000, LinkInit, 1}, {0x03C7, NvmAndFlash, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Setting);
        StartBoardAs(OlderChipsetBus, 0x10C5);
        ASSERT_EQ(Initialize(OlderChipsetBus, 0, NvmAndFlash), KEL_SUCCESS);
        ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 0x308, 0x13, c.Setting), KEL_SUCCESS);
        ASSERT_EQ(Initialize(OlderChipsetBus, 0, c.Flags), KEL_SUCCESS);
        EXPECT_EQ(KelGetTxQueueCount(Handle), c.Queues);
        EXPECT_EQ(KelGetRxQueueCount(Handle), c.Queues);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_phy_setup_test
