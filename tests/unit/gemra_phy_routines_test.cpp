// PHY routines of the `gemra` layer: the second-generation M88 cable length on the
// media-swap PHY of the mixed host's fetru (bus 0x24), which reads page 5 and must leave
// the page it found; the 1000BASE-T master/slave setting; hemdozesmer's forced speed (bus
// 0x2F); and, on a small PHY of plain registers behind the PHY slots, the giske link-stall
// workaround and the wosk_3 initialisation script.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_phy_link.h"
#include "adapters/module0/gemrix_i.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemra_phy_routines_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t SwapBus = 0x24;
constexpr uint8_t HemdozesmerBus = 0x2F;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr uint32_t PageSelect = 22;
constexpr uint32_t CablePage = 5;
constexpr uint32_t CableRegister = 26;
constexpr uint32_t GigabitControl = 9;
constexpr uint32_t StallRegister = 776 * 32 + 16;

// A PHY of plain registers that logs every write; writes fail when asked to.
struct PlainPhy {
    std::map<uint32_t, uint16_t> Registers;
    std::vector<std::pair<uint32_t, uint16_t>> Writes;
    bool FailWrites = false;
};
PlainPhy* Phy = nullptr;

int32_t PlainRead(gemra_hw*, uint32_t Offset, uint16_t* Data)
{
    *Data = Phy->Registers[Offset];
    return GEMRA_SUCCESS;
}

int32_t PlainWrite(gemra_hw*, uint32_t Offset, uint16_t Data)
{
    Phy->Writes.emplace_back(Offset, Data);
    if (Phy->FailWrites) {
        return GEMRA_ERR_PHY;
    }
    Phy->Registers[Offset] = Data;
    return GEMRA_SUCCESS;
}

class GemraPhyRoutinesTest : public GemrixHostTest {
protected:
    void TearDown() override
    {
        Phy = nullptr;
        GemrixHostTest::TearDown();
    }
    void Open(uint8_t Bus)
    {
        StartBoard(Bus);
        ASSERT_EQ(Initialize(Bus, 0, LinkInit), KEL_SUCCESS);
    }
    gemra_hw& Hardware() { return _KelGemrixGetInterface(Handle)->Hardware; }
    // A hardware record whose PHY is Plain (the delays run on the host's virtual clock).
    gemra_hw& PlainHardware(uint32_t Type)
    {
        StartBoard(SwapBus);
        Phy = &Plain;
        Record.phy.type = Type;
        Record.phy.ops.read_reg = PlainRead;
        Record.phy.ops.write_reg = PlainWrite;
        return Record;
    }

    PlainPhy Plain;
    gemra_hw Record{};
};

// The cable-length code of page 5: the M88 table for codes 0-5, -2 above; either way the
// page register is back at the page it held, so later accesses reach the registers meant.
TEST_F(GemraPhyRoutinesTest, SecondGenerationCableLengthLeavesThePageItFound)
{
    struct Case {
        uint16_t Code;
        int32_t Status;
        uint16_t Minimum;
        uint16_t Maximum;
        uint16_t Length;
    };
    constexpr Case cases[] = {
        {2, GEMRA_SUCCESS, 80, 110, 95},
        {5, GEMRA_SUCCESS, 140, 255, 197},
        {6, GEMRA_ERR_PHY, 0, 0, 0},
    };
    Open(SwapBus);
    gemra_hw& hw = Hardware();
    ASSERT_EQ(hw.phy.id, 0x01410C90u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Code);
        ASSERT_EQ(gemra_write_phy_reg(&hw, PageSelect, CablePage), GEMRA_SUCCESS);
        ASSERT_EQ(gemra_write_phy_reg(&hw, CableRegister, static_cast<uint16_t>(c.Code << 7)), GEMRA_SUCCESS);
        ASSERT_EQ(gemra_write_phy_reg(&hw, PageSelect, 0), GEMRA_SUCCESS);
        hw.phy.min_cable_length = hw.phy.max_cable_length = hw.phy.cable_length = 0;
        EXPECT_EQ(gemra_get_cable_length(&hw), c.Status);
        EXPECT_EQ(hw.phy.min_cable_length, c.Minimum);
        EXPECT_EQ(hw.phy.max_cable_length, c.Maximum);
        EXPECT_EQ(hw.phy.cable_length, c.Length);
        EXPECT_EQ(PhyPage(SwapBus, 0, PageSelect), 0);
    }
}

// Register 9 tells what the PHY held (automatic without bit 12, else master or slave by
// bit 11); the requested mode then sets bits 11-12, and the hardware default keeps them.
TEST_F(GemraPhyRoutinesTest, MasterSlaveModeSavesAndSets)
{
    struct Case {
        const char* Name;
        uint16_t Before;
        uint32_t Requested;
        uint32_t Saved;
        uint16_t After;
    };
    constexpr Case cases[] = {
        {"automatic to master", 0x0200, gemra_ms_force_master, gemra_ms_auto, 0x1A00},
        {"master to slave", 0x1A00, gemra_ms_force_slave, gemra_ms_force_master, 0x1200},
        {"slave to automatic", 0x1200, gemra_ms_auto, gemra_ms_force_slave, 0x0200},
        {"default keeps", 0x1A00, gemra_ms_hw_default, gemra_ms_force_master, 0x1A00},
    };
    Open(SwapBus);
    gemra_hw& hw = Hardware();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(gemra_write_phy_reg(&hw, GigabitControl, c.Before), GEMRA_SUCCESS);
        hw.phy.ms_type = c.Requested;
        EXPECT_EQ(gemra_set_master_slave_mode(&hw), GEMRA_SUCCESS);
        EXPECT_EQ(hw.phy.saved_ms_type, c.Saved);
        EXPECT_EQ(PhyPage(SwapBus, 0, GigabitControl), c.After);
    }
}

// hemdozesmer's forced speed: register 0 forced with its reset bit (which the PHY clears),
// and the MAC-side clock of register 85 (page 2 register 21): 2.5 MHz for a forced 10 Mb/s,
// 25 MHz otherwise, with CRS on transmit.
TEST_F(GemraPhyRoutinesTest, HulgraForcedSpeedSetsTheMacSideClock)
{
    struct Case {
        const char* Name;
        uint8_t Forced;
        uint16_t Control;  // speed, autonegotiation and duplex bits of register 0
        uint16_t Clock;
    };
    constexpr Case cases[] = {
        {"10 full", 0x02, 0x0100, 4},
        {"100 full", 0x08, 0x2100, 5},
        {"100 half", 0x04, 0x2000, 5},
    };
    Open(HemdozesmerBus);
    gemra_hw& hw = Hardware();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        hw.mac.autoneg = false;
        hw.mac.forced_speed_duplex = c.Forced;
        hw.phy.autoneg_wait_to_complete = false;
        EXPECT_EQ(hw.phy.ops.force_speed_duplex(&hw), GEMRA_SUCCESS);
        EXPECT_EQ(PhyPage(HemdozesmerBus, 0, 0) & 0x3140, c.Control);
        EXPECT_EQ(PhyPage(HemdozesmerBus, 2, 21) & 0x0017, c.Clock | 0x0010);
    }
}

// The giske link stall: only a resolved gigabit link (register 17 bits 10, 11, 14, 15 as
// 0x8C00) outside loopback gets the two writes to page 776 register 16; other PHYs,
// loopback and other link states get none.
TEST_F(GemraPhyRoutinesTest, LinkStallWorkaroundOnlyOnAResolvedGigabitGiskeLink)
{
    struct Case {
        const char* Name;
        uint32_t Type;
        uint16_t Control;
        uint16_t Status;
        bool Writes;
    };
    constexpr Case cases[] = {
        {"gigabit link", gemra_phy_giske, 0x1140, 0xAC00, true},
        {"loopback", gemra_phy_giske, 0x4140, 0xAC00, false},
        {"100 Mb/s", gemra_phy_giske, 0x1140, 0x6C00, false},
        {"not resolved", gemra_phy_giske, 0x1140, 0x8400, false},
        {"another PHY", gemra_phy_gipru, 0x1140, 0xAC00, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        gemra_hw& hw = PlainHardware(c.Type);
        Plain.Registers[0] = c.Control;
        Plain.Registers[17] = c.Status;
        EXPECT_EQ(gemra_link_stall_workaround_wz(&hw), GEMRA_SUCCESS);
        using WRITES = std::vector<std::pair<uint32_t, uint16_t>>;
        const WRITES expected = c.Writes ? WRITES{{StallRegister, 0x0404}, {StallRegister, 0x0400}} : WRITES{};
        EXPECT_EQ(Plain.Writes, expected);
        Restart();
        Plain = {};
    }
}

// The wosk_3 script writes all its 32 pairs in order, from the transmitter word to the
// final autonegotiation restart, even when the PHY refuses them, and answers 0.
TEST_F(GemraPhyRoutinesTest, Wosk3ScriptWritesEveryPairWhateverTheStatus)
{
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        gemra_hw& hw = PlainHardware(gemra_phy_wosk_3);
        Plain.FailWrites = refuse;
        EXPECT_EQ(gemra_phy_init_script_wosk3(&hw), GEMRA_SUCCESS);
        ASSERT_EQ(Plain.Writes.size(), 32u);
        EXPECT_EQ(Plain.Writes.front(), (std::pair<uint32_t, uint16_t>{0x2F5B, 0x9018}));
        EXPECT_EQ(Plain.Writes[10], (std::pair<uint32_t, uint16_t>{0x0000, 0x0140}));
        EXPECT_EQ(Plain.Writes[23], (std::pair<uint32_t, uint16_t>{0x1895, 0x0003}));
        EXPECT_EQ(Plain.Writes.back(), (std::pair<uint32_t, uint16_t>{0x0000, 0x1340}));
        Restart();
        Plain = {};
    }
}

}  // namespace
}  // namespace gemra_phy_routines_test
