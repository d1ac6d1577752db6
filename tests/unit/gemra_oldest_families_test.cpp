// Module 0's oldest generations on their simulated boards of the mixed host (bogun's fibre
// board on bus 0x2B, bohak's copper board on bus 0x2C, bolin's two-port board on bus 0x2D,
// a bofel board with its wosk PHY on bus 0x2E, a two-port hemdozesmer board on bus 0x2F,
// each also standing in for the other device IDs of its family): bring-up and reset through the dispatchers, the PHY behind the
// bit-banged MDIO pins and the MDI control register, the copper and fibre links, the MAC
// set from the PHY's resolved link, the TBI workaround, the VFTA and LED quirks, and the
// bofel family's cable length, DSP, script, FIFO and long-link-loss workarounds, and
// hemdozesmer's sync bits, Hulgra pages, interconnect and forced NVM bits.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_families.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "sim/gemra/gemra_phy_wosk.h"
#include "tests/unit/gemrix_link_fixture.h"

namespace gemra_oldest_families_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t FiberBus = 0x2B;
constexpr uint8_t CopperBus = 0x2C;
constexpr uint8_t DualBus = 0x2D;
constexpr uint8_t WoskBus = 0x2E;
constexpr uint8_t ChipsetBus = 0x2F;
constexpr uint32_t RegSwsm = 0x5B50;
constexpr uint32_t RegSwFwSync = 0x5B5C;
constexpr uint32_t LinkInit = FullInit | GEMRIX_INIT_PHY_RESET_ALLOWED;
constexpr uint32_t RegCtrl = 0x0000;
constexpr uint32_t RegRctl = 0x0100;
constexpr uint32_t RegVfta = 0x5600;
constexpr uint32_t CtrlFullDuplex = 1u << 0;
constexpr uint32_t CtrlSpeed100 = 1u << 8;
constexpr uint32_t CtrlSpeed1000 = 1u << 9;
constexpr uint32_t CtrlLedPin = 1u << 18;
constexpr uint32_t CtrlLedOut = 1u << 22;
constexpr uint32_t RctlStoreBadPackets = 1u << 2;

class GemraOldestFamiliesTest : public GemrixLinkHostTest {
protected:
    // The board on Bus, answering as DeviceId, brought up with Flags.
    void Open(uint8_t Bus, uint16_t DeviceId, uint32_t Flags = LinkInit,
              const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartBoardAs(Bus, DeviceId, Knobs);
        ASSERT_EQ(Initialize(Bus, 0, Flags), KEL_SUCCESS);
    }
    void Restart()
    {
        StopHost();
        TearDown();
        SetUp();
    }
    gemra_hw& Hw() { return _KelGemrixGetInterface(Handle)->Hardware; }
    // The simulated wosk PHY of the bofel board.
    void OnWoskPhy(const std::function<void(sim::SimDeviceVisit&)>& Do)
    {
        std::string error;
        ASSERT_TRUE(sim::GemraVisitDevice(Session(), Device(WoskBus), &error, Do)) << error;
    }
    // Marks a wosk register, so that a test sees whether it was written.
    void WriteSentinel(uint32_t Address) { ASSERT_EQ(gemra_write_phy_reg(&Hw(), Address, 0xFFFF), GEMRA_SUCCESS); }
    uint16_t WoskRegister(uint32_t Address)
    {
        uint16_t value = 0;
        OnWoskPhy([&](sim::SimDeviceVisit& V) { value = sim::GemraPhyWoskRegister(V, Address); });
        return value;
    }
};

// Each device ID comes up with its MAC code, medium and PHY, starts (its hardware reset and
// initialisation, the station address read) and resets through the dispatchers: bojil's device reset goes through I/O space (which this host does
// not decode), the others' through memory.
TEST_F(GemraOldestFamiliesTest, BringUpAndReset)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        uint64_t MacCode;
        uint32_t Media;
        uint32_t PhyId;  // 0: no PHY
        bool ResetInMemory;
        uint16_t NvmWords;
    };
    constexpr Case cases[] = {
        {"bogun", FiberBus, 0x1000, 1, gemra_media_type_fiber, 0, true, 64},
        {"bohak fibre", FiberBus, 0x1001, 3, gemra_media_type_fiber, 0, true, 64},
        {"bojil fibre", FiberBus, 0x1009, 6, gemra_media_type_fiber, 0, false, 64},
        {"bohak copper", CopperBus, 0x1004, 3, gemra_media_type_copper, 0x01410C50, true, 64},
        {"bojil copper", CopperBus, 0x1008, 6, gemra_media_type_copper, 0x01410C30, false, 64},
        {"bodra", DualBus, 0x100E, 7, gemra_media_type_copper, 0x01410C20, false, 256},
        {"bolin", DualBus, 0x1010, 8, gemra_media_type_copper, 0x01410C20, false, 256},
        {"bokem b type", DualBus, 0x1026, 8, gemra_media_type_copper, 0x01410C20, true, 256},
        // The SPI part's size word names 4096 words.
        {"bofel", WoskBus, 0x1013, 11, gemra_media_type_copper, 0x02A80380, false, 4096},
        {"bofel b type", WoskBus, 0x1076, 11, gemra_media_type_copper, 0x02A80380, false, 4096},
        {"bomov", WoskBus, 0x1019, 13, gemra_media_type_copper, 0x02A80380, true, 4096},
        {"bomov b type", WoskBus, 0x1075, 13, gemra_media_type_copper, 0x02A80380, true, 4096},
        {"hemdozesmer", ChipsetBus, 0x1096, 40, gemra_media_type_copper, 0x01410CA0, true, 2048},
        {"hemdozesmer SerDes", ChipsetBus, 0x1098, 40, gemra_media_type_internal_serdes, 0, true, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, c.DeviceId, FullInit);  // with the PHY-reset flag too the start leaves the hardware alone
        EXPECT_EQ(KelGetMacType(Handle), c.MacCode);
        uint64_t resets = Counter("gemra.resets.device");
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        EXPECT_EQ(Counter("gemra.resets.device") - resets, c.ResetInMemory ? 1u : 0u);
        EXPECT_EQ(Hw().phy.media_type, c.Media);
        EXPECT_EQ(Hw().phy.id, c.PhyId);
        EXPECT_EQ(Hw().nvm.word_size, c.NvmWords);
        const uint8_t station[6] = {0x02, 0x4B, 0x52, c.Bus, 0x10, 0x00};
        EXPECT_EQ(std::memcmp(Hw().mac.perm_addr, station, sizeof(station)), 0);
        if (c.PhyId != 0) {
            uint16_t high = 0;
            uint16_t low = 0;
            EXPECT_EQ(KelReadPhyRegister(Handle, 2, &high), KEL_SUCCESS);
            EXPECT_EQ(KelReadPhyRegister(Handle, 3, &low), KEL_SUCCESS);
            EXPECT_EQ(uint32_t{high} << 16 | (low & 0xFFF0u), c.PhyId);
        }
        resets = Counter("gemra.resets.device");
        EXPECT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
        EXPECT_EQ(Counter("gemra.resets.device") - resets, c.ResetInMemory ? 1u : 0u);
        Restart();
    }
}

// The PHY's identifier decides: a record of one family on a board of another refuses its PHY.
TEST_F(GemraOldestFamiliesTest, ForeignPhyIdentifierFailsInitialisation)
{
    struct Case {
        const char* Name;
        uint16_t Board;  // on the copper bus
        uint32_t Type;
    };
    constexpr Case cases[] = {
        {"bohak record, bojil's PHY", 0x1008, gemra_mac_bohak},
        {"bojil record, bohak's PHY", 0x1004, gemra_mac_bojil},
        {"bodra record, bohak's PHY", 0x1004, gemra_mac_bodra},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(CopperBus, c.Board);
        Hw().mac.type = c.Type;
        (c.Type == gemra_mac_bodra ? gemra_init_function_pointers_bodra : gemra_init_function_pointers_bohak)(&Hw());
        ASSERT_EQ(gemra_init_mac_params(&Hw()), GEMRA_SUCCESS);
        EXPECT_EQ(gemra_init_phy_params(&Hw()), GEMRA_ERR_PHY);
        Restart();
    }
}

// The bit-banged PHY registers: 0-31 reach the PHY (a write reads back), 32 and above are
// refused before a frame goes out.
TEST_F(GemraOldestFamiliesTest, BitBangedPhyRegisters)
{
    Open(CopperBus, 0x1004);
    EXPECT_EQ(gemra_write_phy_reg_bohak(&Hw(), 4, 0x0061), GEMRA_SUCCESS);
    uint16_t value = 0;
    EXPECT_EQ(gemra_read_phy_reg_bohak(&Hw(), 4, &value), GEMRA_SUCCESS);
    EXPECT_EQ(value, 0x0061);
    EXPECT_EQ(KelReadPhyRegister(Handle, 4, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x0061);
    const uint64_t frames = Counter("gemra.phy.mdio_frames");
    EXPECT_EQ(gemra_write_phy_reg_bohak(&Hw(), 32, 0), GEMRA_ERR_PARAM);
    EXPECT_EQ(gemra_read_phy_reg_bohak(&Hw(), 40, &value), GEMRA_ERR_PARAM);
    EXPECT_EQ(Counter("gemra.phy.mdio_frames"), frames);
}

// Copper link set-up against partners of each speed: the MAC takes the PHY's resolved speed
// and duplex (bohak from the PHY's status, the others by themselves), the link check and the
// speed the layer reports agree.
TEST_F(GemraOldestFamiliesTest, CopperLinkFollowsThePartner)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        uint32_t PartnerSpeed;
        uint16_t Speed;
        uint32_t CtrlSpeedBits;  // checked on bohak only
    };
    constexpr Case cases[] = {
        {"bohak 1000", CopperBus, 0x1004, 0, 1000, CtrlFullDuplex | CtrlSpeed1000},
        {"bohak 100", CopperBus, 0x1004, 100, 100, CtrlFullDuplex | CtrlSpeed100},
        {"bohak 10", CopperBus, 0x1004, 10, 10, CtrlFullDuplex},
        {"bojil 100", CopperBus, 0x1008, 100, 100, 0},
        {"bolin 1000", DualBus, 0x1010, 0, 1000, 0},
        {"bokem b type 100", DualBus, 0x1026, 100, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, c.DeviceId, LinkInit, [&](sim::SimNicFaults& Faults) { Faults.PartnerSpeed = c.PartnerSpeed; });
        Hw().mac.autoneg = true;
        Hw().phy.autoneg_wait_to_complete = false;
        Hw().fc.requested_mode = gemra_fc_default;
        ASSERT_EQ(gemra_setup_link(&Hw()), GEMRA_SUCCESS);
        Hw().mac.get_link_status = true;
        EXPECT_EQ(gemra_check_for_link(&Hw()), GEMRA_SUCCESS);
        EXPECT_FALSE(Hw().mac.get_link_status);
        uint16_t speed = 0;
        uint16_t duplex = 0;
        EXPECT_EQ(gemra_get_speed_and_duplex(&Hw(), &speed, &duplex), GEMRA_SUCCESS);
        EXPECT_EQ(speed, c.Speed);
        EXPECT_EQ(duplex, 2);
        if (c.DeviceId == 0x1004) {
            EXPECT_EQ(DeviceRegister(c.Bus, 0, RegCtrl) & (CtrlFullDuplex | CtrlSpeed100 | CtrlSpeed1000),
                      c.CtrlSpeedBits);
        }
        Restart();
    }
}

// With autonegotiation off every copper link check of the bohak family answers -3; only a
// forced 10 Mb/s runs the polarity workaround (its PHY writes and its waits).
TEST_F(GemraOldestFamiliesTest, ForcedLinkChecks)
{
    struct Case {
        uint8_t Forced;
        bool Workaround;
    };
    for (const Case& c : {Case{0x08, false}, Case{0x04, false}, Case{0x02, true}}) {
        SCOPED_TRACE(static_cast<int>(c.Forced));
        Open(CopperBus, 0x1004);
        Hw().mac.autoneg = false;
        Hw().mac.forced_speed_duplex = c.Forced;
        for (int round = 0; round < 2; round++) {
            Hw().mac.get_link_status = true;
            const uint64_t frames = Counter("gemra.phy.mdio_frames");
            EXPECT_EQ(gemra_check_for_link(&Hw()), GEMRA_ERR_CONFIG);
            EXPECT_EQ(Counter("gemra.phy.mdio_frames") - frames > 10, c.Workaround);
        }
        Restart();
    }
}

// TBI compatibility: only bohak has it; with it on, a gigabit link keeps bad packets
// (store-bad-packets on) and a slower one does not.
TEST_F(GemraOldestFamiliesTest, TbiCompatibility)
{
    Open(CopperBus, 0x1008);
    gemra_set_tbi_compatibility_bohak(&Hw(), true);
    EXPECT_FALSE(gemra_tbi_compatibility_enabled_bohak(&Hw()));
    Restart();
    for (const uint32_t partner : {0u, 100u}) {
        SCOPED_TRACE(partner);
        Open(CopperBus, 0x1004, LinkInit, [&](sim::SimNicFaults& Faults) { Faults.PartnerSpeed = partner; });
        gemra_set_tbi_compatibility_bohak(&Hw(), true);
        gemra_set_tbi_sbp_bohak(&Hw(), partner != 0);
        SetDeviceRegister(CopperBus, 0, RegRctl, partner != 0 ? RctlStoreBadPackets : 0);
        Hw().mac.autoneg = true;
        Hw().mac.get_link_status = true;
        EXPECT_EQ(gemra_check_for_link(&Hw()), GEMRA_SUCCESS);
        EXPECT_EQ(gemra_tbi_sbp_enabled_bohak(&Hw()), partner == 0);
        EXPECT_EQ((DeviceRegister(CopperBus, 0, RegRctl) & RctlStoreBadPackets) != 0, partner == 0);
        gemra_set_tbi_compatibility_bohak(&Hw(), false);
        gemra_set_tbi_sbp_bohak(&Hw(), true);
        EXPECT_FALSE(gemra_tbi_sbp_enabled_bohak(&Hw()));
        Restart();
    }
}

// A fibre port with light: bogun reads its signal pin high, bohak's family low; both find
// the link. Without light the bohak family's set-up stops at "no signal".
TEST_F(GemraOldestFamiliesTest, FiberLink)
{
    for (const uint16_t id : {uint16_t{0x1000}, uint16_t{0x1001}, uint16_t{0x1009}}) {
        for (const bool lit : {true, false}) {
            SCOPED_TRACE(testing::Message() << std::hex << id << (lit ? " lit" : " dark"));
            Open(FiberBus, id, LinkInit, [&](sim::SimNicFaults& Faults) { Faults.CableUnplugged = !lit; });
            Hw().fc.requested_mode = gemra_fc_default;
            Hw().mac.autoneg_failed = false;
            EXPECT_EQ(gemra_setup_link(&Hw()), GEMRA_SUCCESS);
            EXPECT_EQ(Hw().mac.autoneg_failed, false);
            EXPECT_EQ(gemra_check_for_link(&Hw()), GEMRA_SUCCESS);
            uint16_t speed = 0;
            uint16_t duplex = 0;
            EXPECT_EQ(gemra_get_speed_and_duplex(&Hw(), &speed, &duplex), GEMRA_SUCCESS);
            EXPECT_EQ(speed, 1000);
            Restart();
        }
    }
}

// bojil loses the even neighbour of an odd VFTA entry: the write puts it back. bohak and
// even entries take the one write.
TEST_F(GemraOldestFamiliesTest, VftaWrite)
{
    struct Case {
        uint16_t DeviceId;
        uint32_t Index;
        uint64_t Writes;
    };
    for (const Case& c : {Case{0x1008, 5, 2}, Case{0x1008, 4, 1}, Case{0x1004, 5, 1}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.DeviceId << " index " << c.Index);
        Open(CopperBus, c.DeviceId);
        SetDeviceRegister(CopperBus, 0, RegVfta + 4 * (c.Index & ~1u), 0x1234);
        const uint64_t writes = Counter("gemra.registers.write");
        gemra_write_vfta(&Hw(), c.Index, 0xABCD);
        EXPECT_EQ(Counter("gemra.registers.write") - writes, c.Writes);
        EXPECT_EQ(DeviceRegister(CopperBus, 0, RegVfta + 4 * c.Index), 0xABCDu);
        if (c.Index % 2 != 0) {
            EXPECT_EQ(DeviceRegister(CopperBus, 0, RegVfta + 4 * (c.Index - 1)), 0x1234u);
        }
        Restart();
    }
}

// The LED pins: bojil's copper board drives its LED low, every other board high.
TEST_F(GemraOldestFamiliesTest, LedPins)
{
    struct Case {
        uint8_t Bus;
        uint16_t DeviceId;
        uint32_t On;
        uint32_t Off;
    };
    constexpr Case cases[] = {
        {FiberBus, 0x1000, CtrlLedPin | CtrlLedOut, CtrlLedOut},
        {FiberBus, 0x1009, CtrlLedPin | CtrlLedOut, CtrlLedOut},
        {CopperBus, 0x1004, CtrlLedPin | CtrlLedOut, CtrlLedOut},
        {CopperBus, 0x1008, CtrlLedOut, CtrlLedPin | CtrlLedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.DeviceId);
        Open(c.Bus, c.DeviceId);
        EXPECT_EQ(gemra_led_on(&Hw()), GEMRA_SUCCESS);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegCtrl) & (CtrlLedPin | CtrlLedOut), c.On);
        EXPECT_EQ(gemra_led_off(&Hw()), GEMRA_SUCCESS);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegCtrl) & (CtrlLedPin | CtrlLedOut), c.Off);
        Restart();
    }
}

// bolin's second port reports the adapter's NVM address with its lowest bit flipped.
TEST_F(GemraOldestFamiliesTest, SecondPortStationAddress)
{
    StartBoard(DualBus);
    for (const uint8_t function : {0, 1}) {
        ASSERT_EQ(Initialize(DualBus, function, FullInit), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        const uint8_t expected[6] = {0x02, 0x4B, 0x52, DualBus, 0x10, function};
        EXPECT_EQ(std::memcmp(Hw().mac.perm_addr, expected, sizeof(expected)), 0) << int{function};
    }
}

// The EEPROM's size class: forced by the family's override, or EECD's size bit (which the
// simulated board sets).
TEST_F(GemraOldestFamiliesTest, EepromSizeClass)
{
    Open(DualBus, 0x1010);
    struct Case {
        uint32_t Override;
        uint16_t Words;
        uint16_t AddressBits;
    };
    for (const Case& c : {Case{0, 256, 8}, Case{3, 64, 6}, Case{4, 256, 8}}) {
        Hw().nvm.override = c.Override;
        ASSERT_EQ(gemra_init_nvm_params(&Hw()), GEMRA_SUCCESS);
        EXPECT_EQ(Hw().nvm.word_size, c.Words) << c.Override;
        EXPECT_EQ(Hw().nvm.address_bits, c.AddressBits) << c.Override;
    }
}

// bokem's b type runs its PHY in class A mode when NVM word 7 asks (bit 15), which lets the
// PHY be reset again; an unprogrammed word (0xFFFF) asks nothing.
TEST_F(GemraOldestFamiliesTest, PhyClassFromTheNvm)
{
    for (const uint16_t word : {uint16_t{0x8000}, uint16_t{0xFFFF}, uint16_t{0x0000}}) {
        SCOPED_TRACE(word);
        Open(DualBus, 0x1026, LinkInit | GEMRIX_INIT_NVM);
        ASSERT_EQ(KelWriteEeprom16(Handle, 7, word), KEL_SUCCESS);
        Hw().phy.reset_disable = true;
        EXPECT_EQ(gemra_setup_copper_link_bodra(&Hw()), GEMRA_SUCCESS);
        EXPECT_EQ(Hw().phy.reset_disable, word != 0x8000);
        Restart();
    }
}

// The wosk cable length from the four channels' AGC codes: their average above a sum of
// 200, else the average of all but the smallest; a code of 0 or 127 is refused.
TEST_F(GemraOldestFamiliesTest, WoskCableLength)
{
    Open(WoskBus, 0x1076);
    struct Case {
        std::array<uint16_t, 4> Codes;
        int32_t Status;
        uint16_t Min;
        uint16_t Max;
        uint16_t Length;
    };
    constexpr Case cases[] = {
        {{60, 60, 60, 60}, GEMRA_SUCCESS, 50, 70, 60},
        {{10, 20, 20, 20}, GEMRA_SUCCESS, 0, 20, 10},
        {{37, 37, 37, 37}, GEMRA_SUCCESS, 20, 40, 30},
        {{0, 60, 60, 60}, GEMRA_ERR_PHY, 0, 0, 0},
        {{60, 60, 60, 127}, GEMRA_ERR_PHY, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Codes[0] << " " << c.Codes[3]);
        OnWoskPhy([&](sim::SimDeviceVisit& V) {
            for (uint32_t channel = 0; channel < 4; channel++) {
                sim::GemraPhyWoskSetAgcCode(V, channel, c.Codes[channel]);
            }
        });
        EXPECT_EQ(gemra_get_cable_length(&Hw()), c.Status);
        if (c.Status == GEMRA_SUCCESS) {
            EXPECT_EQ(Hw().phy.min_cable_length, c.Min);
            EXPECT_EQ(Hw().phy.max_cable_length, c.Max);
            EXPECT_EQ(Hw().phy.cable_length, c.Length);
        }
    }
}

// The bofel family's copper link against partners of each speed; on a long cable the b
// types' gigabit link takes the DSP change (the AGC parameters' EDAC bits cleared), which
// the link's loss undoes.
TEST_F(GemraOldestFamiliesTest, WoskLinkAndDspChange)
{
    for (const uint32_t partner : {0u, 100u}) {
        SCOPED_TRACE(partner);
        Open(WoskBus, 0x1076, LinkInit, [&](sim::SimNicFaults& Faults) { Faults.PartnerSpeed = partner; });
        OnWoskPhy([](sim::SimDeviceVisit& V) {
            for (uint32_t channel = 0; channel < 4; channel++) {
                sim::GemraPhyWoskSetAgcCode(V, channel, 60);
            }
        });
        Hw().mac.autoneg = true;
        Hw().phy.autoneg_wait_to_complete = false;
        Hw().fc.requested_mode = gemra_fc_default;
        for (const uint32_t reg : {0x1171u, 0x1271u, 0x1471u, 0x1871u}) {
            ASSERT_EQ(gemra_write_phy_reg(&Hw(), reg, 0xC123), GEMRA_SUCCESS);
        }
        ASSERT_EQ(gemra_setup_link(&Hw()), GEMRA_SUCCESS);
        Hw().mac.get_link_status = true;
        EXPECT_EQ(gemra_check_for_link(&Hw()), GEMRA_SUCCESS);
        uint16_t speed = 0;
        uint16_t duplex = 0;
        EXPECT_EQ(gemra_get_speed_and_duplex(&Hw(), &speed, &duplex), GEMRA_SUCCESS);
        EXPECT_EQ(speed, partner == 0 ? 1000 : 100);
        uint32_t dsp = 0;
        gemra_get_dsp_config_bofel(&Hw(), &dsp);
        EXPECT_EQ(dsp, partner == 0 ? 2u : 1u);
        EXPECT_EQ(WoskRegister(0x1471), partner == 0 ? 0x0123 : 0xC123);
        if (partner == 0) {
            BoardKnobs(WoskBus).PartnerAbsent = true;
            Hw().mac.get_link_status = true;
            EXPECT_EQ(gemra_check_for_link(&Hw()), GEMRA_SUCCESS);
            gemra_get_dsp_config_bofel(&Hw(), &dsp);
            EXPECT_EQ(dsp, 1u);
            EXPECT_EQ(WoskRegister(0x1871), 0x8123);
        }
        Restart();
    }
}

// The PHY initialisation script of each revision, when a caller asks for it: the first
// revisions' DSP words, the second revisions' one word, and bomov's analog fuse trim.
TEST_F(GemraOldestFamiliesTest, PhyInitialisationScript)
{
    struct Case {
        uint16_t DeviceId;
        uint16_t Word1F71;
        uint16_t Word1F73;
        uint16_t FuseBypass;
    };
    for (const Case& c : {Case{0x1013, 0xBD21, 0, 0}, Case{0x1019, 0xBD21, 0, 2}, Case{0x1076, 0, 0x0099, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.DeviceId);
        Open(WoskBus, c.DeviceId);
        EXPECT_EQ(gemra_phy_init_script_bofel(&Hw()), GEMRA_SUCCESS);  // not asked for: nothing
        EXPECT_EQ(WoskRegister(0x2F5B), 0);
        EXPECT_EQ(WoskRegister(0x1F71), 0);
        gemra_init_script_state_bofel(&Hw(), true);
        EXPECT_EQ(gemra_phy_init_script_bofel(&Hw()), GEMRA_SUCCESS);
        EXPECT_EQ(WoskRegister(0x1F71), c.Word1F71);
        EXPECT_EQ(WoskRegister(0x1F73), c.Word1F73);
        EXPECT_EQ(WoskRegister(0x20DE), c.FuseBypass);
        Restart();
    }
}

// bomov's transmit FIFO: a packet whose FIFO length would run past the FIFO's end resets
// the FIFO when it is idle (-8 while it is not); the head wraps at the FIFO's size.
TEST_F(GemraOldestFamiliesTest, TransmitFifoWorkaround)
{
    Open(WoskBus, 0x1019);
    gemra_dev_spec_bofel& spec = Hw().dev_spec.bofel;
    spec.tx_fifo_size = 40960;
    spec.tx_fifo_start = 0x0800;
    struct Case {
        uint32_t Head;
        uint32_t Packet;
        bool Busy;
        int32_t Status;
        uint32_t HeadAfter;
    };
    constexpr Case cases[] = {
        {0, 993, false, GEMRA_SUCCESS, 0},  // FIFO length 1024, far from the end
        {40940, 1000, true, GEMRA_ERR_FIFO_BUSY, 40940},
        {40940, 1000, false, GEMRA_SUCCESS, 0},
        {40940, 900, true, GEMRA_SUCCESS, 40940},  // below 1024 bytes: never reset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Head << " " << c.Packet);
        spec.tx_fifo_head = c.Head;
        SetDeviceRegister(WoskBus, 0, 0x3418, c.Busy ? 0x40 : 0);
        SetDeviceRegister(WoskBus, 0, 0x3410, 0);
        EXPECT_EQ(gemra_fifo_workaround_bomov(&Hw(), c.Packet), c.Status);
        EXPECT_EQ(spec.tx_fifo_head, c.HeadAfter);
        if (c.HeadAfter == 0 && c.Head != 0) {
            EXPECT_EQ(DeviceRegister(WoskBus, 0, 0x3420), 0x0800u);
        }
    }
    for (const auto& [head, after] : {std::pair<uint32_t, uint32_t>{40960 - 1024, 40960}, {40960 - 1008, 16}}) {
        spec.tx_fifo_head = head;
        gemra_update_tx_fifo_head_bomov(&Hw(), 1000);  // 1024 bytes in the FIFO
        EXPECT_EQ(spec.tx_fifo_head, after);
    }
}

// The long-link-loss workaround of the first revisions: after a parallel-detect fault
// without link it writes 2, 0, 2, ... to the DSP reset register each second and stops
// after ten rounds with a final 0; switched off, or on a second revision, it does nothing.
TEST_F(GemraOldestFamiliesTest, LongLinkLossWorkaround)
{
    for (const uint16_t id : {uint16_t{0x1019}, uint16_t{0x1075}}) {
        SCOPED_TRACE(testing::Message() << std::hex << id);
        Open(WoskBus, id, LinkInit, [](sim::SimNicFaults& Faults) { Faults.PartnerAbsent = true; });
        OnWoskPhy([](sim::SimDeviceVisit& V) { sim::GemraPhyWoskSetParallelFault(V, true); });
        EXPECT_EQ(gemra_wosk_ttl_workaround_bomov(&Hw()), GEMRA_SUCCESS);
        EXPECT_EQ(Hw().dev_spec.bofel.dsp_reset_counter, 0);  // not switched on
        gemra_set_ttl_workaround_state_bofel(&Hw(), true);
        EXPECT_EQ(gemra_ttl_workaround_enabled_bofel(&Hw()), id == 0x1019);
        std::vector<uint16_t> written;
        for (int second = 0; second < 11; second++) {
            WriteSentinel(0x1F33);
            EXPECT_EQ(gemra_wosk_ttl_workaround_bomov(&Hw()), GEMRA_SUCCESS);
            written.push_back(WoskRegister(0x1F33));
        }
        const std::vector<uint16_t> expected = id == 0x1019
                                                   ? std::vector<uint16_t>{2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 0}
                                                   : std::vector<uint16_t>(11, 0xFFFF);
        EXPECT_EQ(written, expected);
        Restart();
    }
}

// D3 LPLU: the first revisions keep it in the power-management register (bit 2), the
// second in the GMII FIFO register (bit 4); only the advertisements it may slow are taken.
TEST_F(GemraOldestFamiliesTest, WoskD3Lplu)
{
    struct Case {
        uint16_t DeviceId;
        uint32_t Register;
        uint16_t Bit;
    };
    for (const Case& c : {Case{0x1013, 25, 0x0004}, Case{0x1076, 20, 0x0010}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.DeviceId);
        Open(WoskBus, c.DeviceId);
        Hw().phy.autoneg_advertised = 0x20;  // 1000 full only: left alone
        EXPECT_EQ(gemra_set_d3_lplu_state(&Hw(), true), GEMRA_SUCCESS);
        EXPECT_EQ(WoskRegister(c.Register) & c.Bit, 0);
        Hw().phy.autoneg_advertised = 0x2F;
        EXPECT_EQ(gemra_set_d3_lplu_state(&Hw(), true), GEMRA_SUCCESS);
        EXPECT_EQ(WoskRegister(c.Register) & c.Bit, c.Bit);
        EXPECT_EQ(gemra_set_d3_lplu_state(&Hw(), false), GEMRA_SUCCESS);
        EXPECT_EQ(WoskRegister(c.Register) & c.Bit, 0);
        Restart();
    }
}

// Hulgra registers: registers 30 and 31 of a page select it through register 29, the others
// through register 22; every access gives the PHY's sync bit back.
TEST_F(GemraOldestFamiliesTest, HulgraPages)
{
    struct Case {
        uint32_t Offset;
        uint32_t Select;
    };
    for (const uint8_t function : {0, 1}) {
        StartBoard(ChipsetBus);
        ASSERT_EQ(Initialize(ChipsetBus, function, LinkInit), KEL_SUCCESS);
        for (const Case& c : {Case{2 * 32 + 30, 29}, Case{5 * 32 + 26, 22}, Case{193 * 32 + 16, 22}}) {
            SCOPED_TRACE(testing::Message() << int{function} << " " << c.Offset);
            EXPECT_EQ(gemra_write_phy_reg(&Hw(), c.Offset, 0x0123), GEMRA_SUCCESS);
            uint16_t page = 0;
            EXPECT_EQ(gemra_read_phy_reg_mdic(&Hw(), c.Select, &page), GEMRA_SUCCESS);
            EXPECT_EQ(page, c.Offset >> 5);
            EXPECT_EQ(DeviceRegister(ChipsetBus, function, RegSwFwSync), 0u);
        }
        StopHost();
        TearDown();
        SetUp();
    }
}

// The DSP distance code: minimum table[code], maximum table[code + 5]; codes above 5 fail.
TEST_F(GemraOldestFamiliesTest, HulgraCableLength)
{
    Open(ChipsetBus, 0x1096);
    struct Case {
        uint16_t Code;
        int32_t Status;
        uint16_t Min;
        uint16_t Max;
        uint16_t Length;
    };
    for (const Case& c : {Case{2, GEMRA_SUCCESS, 115, 150, 132}, Case{0, GEMRA_SUCCESS, 0, 60, 30},
                          Case{5, GEMRA_SUCCESS, 60, 255, 157}, Case{6, GEMRA_ERR_PHY, 0, 0, 0}}) {
        SCOPED_TRACE(c.Code);
        ASSERT_EQ(gemra_write_phy_reg(&Hw(), 186, c.Code), GEMRA_SUCCESS);
        EXPECT_EQ(gemra_get_cable_length(&Hw()), c.Status);
        if (c.Status == GEMRA_SUCCESS) {
            EXPECT_EQ(Hw().phy.min_cable_length, c.Min);
            EXPECT_EQ(Hw().phy.max_cable_length, c.Max);
            EXPECT_EQ(Hw().phy.cable_length, c.Length);
        }
    }
}

// Every NVM write forces bit 12 of word 0x19 on and bits 6-9 of word 0x1B off.
TEST_F(GemraOldestFamiliesTest, HemdozesmerNvmBits)
{
    Open(ChipsetBus, 0x1096);
    struct Case {
        std::array<uint16_t, 4> Written;  // words 0x18-0x1B
        std::array<uint16_t, 4> Stored;
    };
    constexpr Case cases[] = {
        {{0x0000, 0x0000, 0x0000, 0x0000}, {0x0000, 0x1000, 0x0000, 0x0000}},
        {{0xFFFF, 0xEFFF, 0x1234, 0xFFFF}, {0xFFFF, 0xFFFF, 0x1234, 0xFC3F}},
    };
    for (const Case& c : cases) {
        std::array<uint16_t, 4> words = c.Written;
        ASSERT_EQ(gemra_write_nvm(&Hw(), 0x18, 4, words.data()), GEMRA_SUCCESS);
        std::array<uint16_t, 4> stored{};
        ASSERT_EQ(gemra_read_nvm(&Hw(), 0x18, 4, stored.data()), GEMRA_SUCCESS);
        EXPECT_EQ(stored, c.Stored);
        EXPECT_EQ(DeviceRegister(ChipsetBus, 0, RegSwFwSync), 0u);
    }
}

// The link's speed configures the interconnect: half-duplex control 0 at 1000 Mb/s and 4
// below, the PHY passing false carrier only at half duplex. The interconnect's in-band
// MDIO mode spares the Hulgra accesses their checks.
TEST_F(GemraOldestFamiliesTest, InterconnectFollowsTheLink)
{
    for (const uint32_t partner : {0u, 100u}) {
        SCOPED_TRACE(partner);
        Open(ChipsetBus, 0x1096, FullInit, [&](sim::SimNicFaults& Faults) { Faults.PartnerSpeed = partner; });
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        EXPECT_FALSE(Hw().dev_spec.hemdozesmer.mdic_wa_enable);
        uint16_t speed = 0;
        uint16_t duplex = 0;
        EXPECT_EQ(gemra_get_speed_and_duplex(&Hw(), &speed, &duplex), GEMRA_SUCCESS);
        EXPECT_EQ(speed, partner == 0 ? 1000 : 100);
        uint16_t hd = 0xFFFF;
        EXPECT_EQ(gemra_read_trvk_reg_hemdozesmer(&Hw(), 16, &hd), GEMRA_SUCCESS);
        EXPECT_EQ(hd, partner == 0 ? 0x0000 : 0x0004);
        for (const uint16_t half : {uint16_t{1}, uint16_t{2}}) {
            EXPECT_EQ(gemra_cfg_trvk_10_100_hemdozesmer(&Hw(), half), GEMRA_SUCCESS);
            uint16_t mode = 0;
            EXPECT_EQ(gemra_read_phy_reg(&Hw(), 6192, &mode), GEMRA_SUCCESS);
            EXPECT_EQ((mode & 0x0800) != 0, half == 1);
        }
        ASSERT_EQ(gemra_write_trvk_reg_hemdozesmer(&Hw(), 31, 0x0000), GEMRA_SUCCESS);
        EXPECT_EQ(gemra_init_hw(&Hw()), GEMRA_SUCCESS);
        EXPECT_TRUE(Hw().dev_spec.hemdozesmer.mdic_wa_enable);
        uint16_t value = 0;
        EXPECT_EQ(gemra_read_phy_reg(&Hw(), 2, &value), GEMRA_SUCCESS);
        EXPECT_EQ(value, 0x0141);
        Restart();
    }
}

// The sync bits: taken and given back under the hardware semaphore; held by the firmware
// they time out with -13; a semaphore that never comes bounds the release too, which then
// leaves the bit and returns.
TEST_F(GemraOldestFamiliesTest, SyncBitsAreBounded)
{
    Open(ChipsetBus, 0x1096);
    EXPECT_EQ(gemra_acquire_swfw_sync_hemdozesmer(&Hw(), 0x8), GEMRA_SUCCESS);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, RegSwFwSync), 0x8u);
    SetDeviceRegister(ChipsetBus, 0, RegSwsm, 0x1);  // another agent holds the semaphore
    gemra_release_swfw_sync_hemdozesmer(&Hw(), 0x8);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, RegSwFwSync), 0x8u);
    SetDeviceRegister(ChipsetBus, 0, RegSwsm, 0);
    gemra_release_swfw_sync_hemdozesmer(&Hw(), 0x8);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, RegSwFwSync), 0u);
    SetDeviceRegister(ChipsetBus, 0, RegSwFwSync, 0x8u << 16);  // the firmware's
    EXPECT_EQ(gemra_acquire_swfw_sync_hemdozesmer(&Hw(), 0x8), GEMRA_ERR_SWFW_SYNC);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, RegSwsm) & 0x3, 0u);  // the semaphore given back
}

}  // namespace
}  // namespace gemra_oldest_families_test
