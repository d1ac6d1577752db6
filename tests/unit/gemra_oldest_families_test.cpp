// Module 0's oldest generations on their simulated boards of the mixed host (bogun's fibre
// board on bus 0x2B, bohak's copper board on bus 0x2C, bolin's two-port board on bus 0x2D,
// each also standing in for the other device IDs of its family): bring-up and reset through the dispatchers, the PHY behind the
// bit-banged MDIO pins and the MDI control register, the copper and fibre links, the MAC
// set from the PHY's resolved link, the TBI workaround, the VFTA and LED quirks.
#include <gtest/gtest.h>

#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_families.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_fixture.h"

namespace {

using namespace gemrixtest;

constexpr uint8_t FiberBus = 0x2B;
constexpr uint8_t CopperBus = 0x2C;
constexpr uint8_t DualBus = 0x2D;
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

class GemraOldestFamiliesTest : public GemrixHostTest {
protected:
    // The board on Bus, answering as DeviceId, brought up with Flags.
    void Open(uint8_t Bus, uint16_t DeviceId, uint32_t Flags = LinkInit,
              const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus) {
                    function.DeviceId = DeviceId;
                    function.Gemra.Present = true;
                    if (Knobs) {
                        Knobs(function.Gemra);
                    }
                }
            }
        });
        ASSERT_EQ(Initialize(Bus, 0, Flags), KEL_SUCCESS);
    }
    void Restart()
    {
        StopHost();
        TearDown();
        SetUp();
    }
    gemra_hw& Hw() { return _KelGemrixGetInterface(Handle)->Hardware; }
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
    };
    constexpr Case cases[] = {
        {"bogun", FiberBus, 0x1000, 1, gemra_media_type_fiber, 0, true},
        {"bohak fibre", FiberBus, 0x1001, 3, gemra_media_type_fiber, 0, true},
        {"bojil fibre", FiberBus, 0x1009, 6, gemra_media_type_fiber, 0, false},
        {"bohak copper", CopperBus, 0x1004, 3, gemra_media_type_copper, 0x01410C50, true},
        {"bojil copper", CopperBus, 0x1008, 6, gemra_media_type_copper, 0x01410C30, false},
        {"bodra", DualBus, 0x100E, 7, gemra_media_type_copper, 0x01410C20, false},
        {"bolin", DualBus, 0x1010, 8, gemra_media_type_copper, 0x01410C20, false},
        {"bokem b type", DualBus, 0x1026, 8, gemra_media_type_copper, 0x01410C20, true},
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
        EXPECT_EQ(Hw().nvm.word_size, c.Bus == DualBus ? 256 : 64);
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

}  // namespace
