// Module 0's loopback scripts on the boards the other loopback tests leave alone, through
// KelResetLink and the link state as a caller sees them: the SerDes (transceiver) scripts
// of kavro's SFP port and hemdozesmer's SerDes port, the M88 script of the bodra family,
// bohak's script (refused on its fibre port), the Belvado script of hemdozesmer's Hulgra
// PHY, and that PHY's line loopback and checked page select.
#include <gtest/gtest.h>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_link_fixture.h"

namespace gemrix_scripts_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t FiberBus = 0x2B;
constexpr uint8_t BohakBus = 0x2C;
constexpr uint8_t BodraBus = 0x2D;
constexpr uint8_t HemdozesmerBus = 0x2F;
constexpr uint8_t SfpBus = 0x23;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr KEL_STATUS NoLink = 0xC86A2008;
constexpr KEL_STATUS Refused = 0xC86A2001;
constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr uint32_t RegCtrl = 0x0000;
constexpr uint32_t RegCtrlExt = 0x0018;
constexpr uint32_t RegSctl = 0x0024;
constexpr uint32_t RegTrvCtrl = 0x0034;
constexpr uint32_t RegRctl = 0x0100;
constexpr uint32_t RegPcsCfg = 0x4200;
constexpr uint32_t RegPcsLctl = 0x4208;

class GemrixScriptsTest : public GemrixLinkHostTest {
protected:
    // The board on Bus, answering as DeviceId (0: the board's own) with Knobs set.
    void Open(uint8_t Bus, uint16_t DeviceId = 0, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartBoardAs(Bus, DeviceId, Knobs);
        ASSERT_EQ(Initialize(Bus, 0, LinkInit), KEL_SUCCESS);
    }
    gemra_hw& Hw() { return _KelGemrixGetInterface(Handle)->Hardware; }
};

// Transceiver loopback on SerDes ports: kavro's script forces the MAC link up and the PCS
// into loopback (with the link down it also sets ILOS and forces the PCS link), reported as
// mode 3 with link; hemdozesmer's sets the receive control's loopback bits only. Mode 0
// takes the SerDes loopback off again.
TEST_F(GemrixScriptsTest, SerdesScripts)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        bool Unplugged;
        KEL_STATUS Status;
        uint32_t CtrlMask;
        uint32_t Ctrl;
        uint32_t Sctl;
        uint32_t LctlMask;
        uint32_t Lctl;
    };
    constexpr Case cases[] = {
        {"kavro with light", SfpBus, 0, false, KEL_SUCCESS, 0x180000C1, 0x41, 0x410, 0, 0},
        {"kavro without light", SfpBus, 0, true, KEL_SUCCESS, 0x180000C1, 0xC1, 0x410, 0x1003F, 0x3D},
        {"hemdozesmer SerDes", HemdozesmerBus, 0x1098, false, KEL_SUCCESS, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, c.DeviceId, [&](sim::SimNicFaults& Faults) { Faults.CableUnplugged = c.Unplugged; });
        SetDeviceRegister(c.Bus, 0, RegCtrl, DeviceRegister(c.Bus, 0, RegCtrl) | 0x18000080);
        KEL_LINK_STATE state{};
        EXPECT_EQ(ResetLink(3, 0, &state), c.Status);
        EXPECT_EQ(state.LoopbackMode, 3u);
        EXPECT_EQ((DeviceRegister(c.Bus, 0, RegRctl) >> 6) & 0x3, 3u);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegCtrl) & c.CtrlMask, c.Ctrl);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegPcsLctl) & c.LctlMask, c.Lctl);
        if (c.Bus == SfpBus) {
            EXPECT_EQ(DeviceRegister(c.Bus, 0, RegSctl), c.Sctl);
            EXPECT_EQ(DeviceRegister(c.Bus, 0, RegTrvCtrl) & 0x4, 0u);
            EXPECT_EQ(DeviceRegister(c.Bus, 0, RegPcsCfg) & 0x1, 0x1u);
            EXPECT_EQ(state.LinkEstablished, 1);
            EXPECT_EQ(ResetLink(0, 0, &state), c.Unplugged ? NoLink : KEL_SUCCESS);
            EXPECT_EQ(DeviceRegister(c.Bus, 0, RegSctl), 0x400u);
        } else {
            ResetLink(0, 0, &state);
        }
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegRctl) & 0xC0, 0u);
        EXPECT_EQ(State().LoopbackMode, 0u);
        Restart();
    }
}

// MAC loopback on hemdozesmer's SerDes port takes the link mode out of extended control and
// sets its interconnect control; mode 0 writes back the extended control of initialisation.
TEST_F(GemrixScriptsTest, HemdozesmerSerdesMacLoopbackAndBack)
{
    Open(HemdozesmerBus, 0x1098);
    const uint32_t saved = DeviceRegister(HemdozesmerBus, 0, RegCtrlExt);
    SetDeviceRegister(HemdozesmerBus, 0, RegCtrlExt, saved | 0x00C00000);
    KEL_LINK_STATE state{};
    ResetLink(1, 0, &state);
    EXPECT_EQ(State().LoopbackMode, 1u);
    EXPECT_EQ(DeviceRegister(HemdozesmerBus, 0, RegCtrlExt) & 0x00C00000, 0u);
    EXPECT_EQ(DeviceRegister(HemdozesmerBus, 0, RegTrvCtrl), 0x1F0582u);
    EXPECT_EQ(DeviceRegister(HemdozesmerBus, 0, RegCtrl) & 0x1A01, 0x1A01u);  // forced 1000 full
    ResetLink(0, 0, &state);
    EXPECT_EQ(DeviceRegister(HemdozesmerBus, 0, RegCtrlExt), saved);
    EXPECT_EQ(DeviceRegister(HemdozesmerBus, 0, RegRctl) & 0xC0, 0u);
}

// PHY loopback by each older family's script at each speed: the PHY's control register
// and the registers the script leaves, device control's forced speed, the mode reported;
// transceiver loopback on a copper bodra-family port runs PHY loopback instead. Mode 0
// takes the PHY out of loopback.
TEST_F(GemrixScriptsTest, OlderFamiliesPhyScripts)
{
    struct Register {
        uint32_t Number;
        uint16_t Value;
    };
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        uint32_t Mode;
        uint32_t Forced;
        uint16_t Control;
        uint32_t CtrlMask;
        uint32_t Ctrl;
        Register Left[3];
    };
    constexpr Case cases[] = {
        {"bolin M88 1000", BodraBus, 0, 2, 0x20, 0x4140, 0x1BC1, 0x1A81, {{16, 0x0808}, {29, 0x1A}, {30, 0x8FF0}}},
        {"bolin M88 100", BodraBus, 0, 2, 0x08, 0x6100, 0x1BC1, 0x19C1, {{16, 0x0808}, {20, 0x0C14}, {29, 0x1A}}},
        {"bodra M88 10", BodraBus, 0x100E, 2, 0x02, 0x4100, 0x1BC1, 0x18C1, {{16, 0x0808}, {20, 0x0C04}, {30, 0x8FF0}}},
        {"bolin transceiver runs PHY", BodraBus, 0, 3, 0x20, 0x4140, 0x1BC1, 0x1A81, {{16, 0x0808}, {29, 0x1A}, {30, 0x8FF0}}},
        {"bohak", BohakBus, 0, 2, 0x20, 0x4100, 0x1A81, 0x1A81, {{20, 0x0070}, {29, 0x1A}, {30, 0x8FF0}}},
        {"Belvado 1000", HemdozesmerBus, 0, 2, 0x20, 0x4140, 0, 0, {{0x55, 0x1046}, {0x1830, 0x01CC}, {0, 0x4140}}},
        {"Belvado 100", HemdozesmerBus, 0, 2, 0x08, 0x6100, 0, 0, {{0x55, 0x1045}, {0x1830, 0x01CC}, {0, 0x6100}}},
        {"Belvado 10", HemdozesmerBus, 0, 2, 0x02, 0x4100, 0, 0, {{0x55, 0x1044}, {0x1830, 0x01CC}, {0, 0x4100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, c.DeviceId, [](sim::SimNicFaults& Faults) { Faults.CableUnplugged = true; });
        KEL_LINK_STATE state{};
        EXPECT_EQ(ResetLink(c.Mode, c.Forced, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LoopbackMode, 2u);
        EXPECT_EQ(state.LinkEstablished, 1);
        EXPECT_EQ(Phy(0), c.Control);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegCtrl) & c.CtrlMask, c.Ctrl);
        for (const Register& left : c.Left) {
            EXPECT_EQ(Phy(left.Number), left.Value) << left.Number;
        }
        EXPECT_EQ(ResetLink(0, 0, &state), NoLink);
        EXPECT_EQ(Phy(0) & 0x4000, 0);
        EXPECT_EQ(State().LoopbackMode, 0u);
        Restart();
    }
}

// bohak's fibre port has no PHY to loop: PHY loopback is refused without a register write.
TEST_F(GemrixScriptsTest, BohakFibrePortRefusesPhyLoopback)
{
    Open(FiberBus, 0x1001);
    const uint32_t control = DeviceRegister(FiberBus, 0, RegCtrl);
    const uint64_t writes = Counter("gemra.registers.write");
    KEL_LINK_STATE state{};
    EXPECT_EQ(ResetLink(2, 0x20, &state), Refused);
    EXPECT_EQ(State().LoopbackMode, 0u);
    EXPECT_EQ(DeviceRegister(FiberBus, 0, RegCtrl), control);
    // Only the mode-0 clean-up of receive control wrote, before the script refused.
    EXPECT_LE(Counter("gemra.registers.write") - writes, 1u);
}

// The Hulgra PHY's line loopback is bit 14 of page 2 register 21: set and cleared, and
// refused while a loopback mode is in force.
TEST_F(GemrixScriptsTest, HulgraLineLoopback)
{
    Open(HemdozesmerBus);
    constexpr uint32_t macControl = 2 * 32 + 21;
    ASSERT_EQ(KelSetLineLoopback(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(Phy(macControl) & 0x4000, 0x4000);
    ASSERT_EQ(KelSetLineLoopback(Handle, false), KEL_SUCCESS);
    EXPECT_EQ(Phy(macControl) & 0x4000, 0);
    KEL_LINK_STATE state{};
    ASSERT_EQ(ResetLink(2, 0x20, &state), KEL_SUCCESS);
    EXPECT_EQ(KelSetLineLoopback(Handle, true), NotImplemented);
    EXPECT_EQ(Phy(macControl) & 0x4000, 0);
}

// With the MDI workaround on, a Hulgra page select that does not read back fails the
// access before the register is touched, and the PHY's sync bit is given back.
TEST_F(GemrixScriptsTest, HulgraPageThatDoesNotReadBack)
{
    Open(HemdozesmerBus, 0, [](sim::SimNicFaults& Faults) { Faults.PhyPageStuck = true; });
    Hw().dev_spec.hemdozesmer.mdic_wa_enable = true;
    const uint64_t writes = Counter("gemra.phy.write");
    EXPECT_NE(KelWritePhyRegister(Handle, 5 * 32 + 26, 0x0003), KEL_SUCCESS);
    // The page select was written, the register was not.
    EXPECT_EQ(Counter("gemra.phy.write") - writes, 1u);
    uint16_t value = 0;
    EXPECT_NE(KelReadPhyRegister(Handle, 5 * 32 + 26, &value), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(HemdozesmerBus, 0, 0x5B5C), 0u);
    // Page 0 needs no page change that could fail.
    EXPECT_EQ(KelReadPhyRegister(Handle, 2, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x0141);
}

// The chipset LAN's scripts for its other PHYs: the giske PHY's (Ath: its debug and paged
// registers, then the loopback value) and the 10/100 yalt PHY's (forced to 100 at most, the
// MAC forced to match, extended control's bit 15 set and bit 19 cleared afterwards).
TEST_F(GemrixScriptsTest, ChipsetLanAthAndYaltScripts)
{
    struct Paged {
        uint32_t Page;
        uint32_t Register;
        uint16_t Value;
    };
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        uint32_t Forced;
        uint16_t Control;
        uint32_t CtrlMask;
        uint32_t Ctrl;
        uint32_t SpeedDuplex;
        Paged Left[4];
    };
    constexpr Case cases[] = {
        {"Ath 1000", 0x19, 0x15B8, 0x20, 0x4140, 0, 0, 0x20,
         {{0, 20, 0x002C}, {769, 16, 0x21C0}, {776, 16, 0x0440}, {776, 18, 0x0101}}},
        {"Ath 10", 0x19, 0x15B8, 0x02, 0x4100, 0, 0, 0x02,
         {{0, 30, 0x03FF}, {769, 16, 0x21C0}, {776, 16, 0x0440}, {776, 18, 0x0101}}},
        {"yalt 1000 runs at 100", 0x22, 0x10C4, 0x20, 0x6100, 0x1B41, 0x1941, 0x08, {}},
        {"yalt 10", 0x22, 0x10C4, 0x02, 0x4100, 0x1B41, 0x1841, 0x02, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, c.DeviceId, [](sim::SimNicFaults& Faults) { Faults.CableUnplugged = true; });
        KEL_LINK_STATE state{};
        EXPECT_EQ(ResetLink(2, c.Forced, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LoopbackMode, 2u);
        EXPECT_EQ(state.LinkSpeedDuplex, c.SpeedDuplex);
        EXPECT_EQ(Phy(0), c.Control);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegCtrl) & c.CtrlMask, c.Ctrl);
        for (const Paged& left : c.Left) {
            if (left.Page == 0 && left.Register == 0) {
                continue;  // no more registers for this script
            }
            uint16_t value = 0;
            EXPECT_EQ(KelReadPhyRegister16Ex(Handle, left.Page, left.Register, &value), KEL_SUCCESS);
            EXPECT_EQ(value, left.Value) << left.Page << " " << left.Register;
        }
        if (c.DeviceId == 0x10C4) {
            EXPECT_EQ(DeviceRegister(c.Bus, 0, RegCtrlExt) & 0x88000, 0x8000u);
            uint32_t capabilities = 0;
            EXPECT_EQ(KelGetLinkCapabilities(Handle, &capabilities), KEL_SUCCESS);
            EXPECT_EQ(capabilities, 0x0Fu);  // a 10/100 PHY
        }
        Restart();
    }
}

}  // namespace

// The chipset LAN's interconnect scripts, on the older board retyped: the wosk_3 PHY's
// (the interconnect set for the speed with its loopback bits cleared, register 16 bit 14
// below 1000, then the PHY looped at the speed with the MAC forced and link up; extended
// control's bit 15 set and bit 19 cleared), and the jv PHY's (its speed code in page 2,
// the port-page bits, then the same loop). Mode 0 takes the PHY out of loopback.
TEST_F(GemrixScriptsTest, ChipsetLanInterconnectAndJvScripts)
{
    constexpr uint8_t bus = 0x22;
    constexpr uint32_t interconnectControl = 0x0034;
    struct Paged {
        uint32_t Page;
        uint32_t Register;
        uint16_t Mask;
        uint16_t Value;
    };
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        uint32_t Forced;
        uint16_t Control;
        uint32_t Ctrl;          // device control's speed, duplex, force and link-up bits
        uint16_t Trvk31;        // interconnect register 31 (0: not written)
        uint16_t SpecificBit14; // register 16 bit 14 afterwards
        bool ExtendedBits;      // extended control bit 15 set, bit 19 cleared
        Paged Left[4];
    };
    constexpr Case cases[] = {
        {"wosk_3 1000", 0x10C5, 0x20, 0x4140, 0x1A41, 0x2590, 0, true, {}},
        {"wosk_3 100", 0x10C5, 0x08, 0x6100, 0x1941, 0x2390, 0x4000, true, {}},
        {"wosk_3 10", 0x10C5, 0x02, 0x4100, 0x1841, 0x2190, 0x4000, true, {}},
        {"jv 1000", 0x10DE, 0x20, 0x4140, 0x1A41, 0, 0, false,
         {{2, 21, 0x7, 6}, {769, 16, 0x4C, 0x4C}, {776, 16, 0x40, 0x40}, {769, 20, 0x400, 0x400}}},
        {"jv 100", 0x10DE, 0x08, 0x6100, 0x1941, 0, 0, false,
         {{2, 21, 0x7, 5}, {769, 16, 0x4C, 0x4C}, {776, 16, 0x40, 0x40}, {769, 20, 0x400, 0x400}}},
        {"jv 10", 0x10DE, 0x02, 0x4100, 0x1841, 0, 0x4000, false,
         {{2, 21, 0x7, 4}, {769, 16, 0x4C, 0x4C}, {776, 16, 0x40, 0x40}, {769, 20, 0x400, 0x400}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(bus, c.DeviceId, [](sim::SimNicFaults& Faults) { Faults.CableUnplugged = true; });
        // The loopback bits of interconnect registers 2 and 3 set for the script that clears
        // them (bit 12 of 3 alone would say MAC loopback), and extended control's bit 19.
        if (c.Trvk31 != 0) {
            SetDeviceRegister(bus, 0, interconnectControl, 2u << 16 | 0x0003);
            SetDeviceRegister(bus, 0, interconnectControl, 3u << 16 | 0x1001);
        }
        SetDeviceRegister(bus, 0, RegCtrlExt, (DeviceRegister(bus, 0, RegCtrlExt) | 1u << 19) & ~(1u << 15));
        KEL_LINK_STATE state{};
        EXPECT_EQ(ResetLink(2, c.Forced, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LoopbackMode, 2u);
        EXPECT_EQ(state.LinkEstablished, 1);
        EXPECT_EQ(state.LinkSpeedDuplex, c.Forced);
        EXPECT_EQ(Phy(0), c.Control);
        EXPECT_EQ(DeviceRegister(bus, 0, RegCtrl) & 0x1BC1, c.Ctrl);
        EXPECT_EQ(Phy(16) & 0x4000, c.SpecificBit14);
        if (c.Trvk31 != 0) {
            EXPECT_EQ(Interconnect(bus, 31), c.Trvk31);
            EXPECT_EQ(Interconnect(bus, 2), 0x0001);
            EXPECT_EQ(Interconnect(bus, 3), 0x0001);
        }
        EXPECT_EQ(DeviceRegister(bus, 0, RegCtrlExt) & 0x88000, c.ExtendedBits ? 0x8000u : 0x80000u);
        for (const Paged& left : c.Left) {
            if (left.Mask == 0) {
                continue;
            }
            uint16_t value = 0;
            EXPECT_EQ(KelReadPhyRegister16Ex(Handle, left.Page, left.Register, &value), KEL_SUCCESS);
            EXPECT_EQ(value & left.Mask, left.Value) << left.Page << "." << left.Register;
        }
        EXPECT_EQ(ResetLink(0, 0, &state), NoLink);
        EXPECT_EQ(Phy(0) & 0x4000, 0);
        EXPECT_EQ(State().LoopbackMode, 0u);
        Restart();
    }
}

}  // namespace gemrix_scripts_test
