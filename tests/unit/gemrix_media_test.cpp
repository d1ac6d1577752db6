// Module 0's media on the femar-family boards of the mixed host that are not plain copper:
// kavro's SFP port (bus 0x23), whose module decides the media and the link mode at
// initialisation, whose bytes are read and written through the I2C command register and
// whose link comes up over the PCS (or, with a copper module, over its SGMII PHY); and the
// fetru with the media-swap PHY (bus 0x24), whose link check finds the side with link.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "sim/gemra/gemra_media.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_media_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t SfpBus = 0x23;
constexpr uint8_t SwapBus = 0x24;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr KEL_STATUS NoLink = 0xC86A2008;
constexpr KEL_STATUS I2cFailed = 0xC86A100A;
constexpr uint32_t RegCtrl = 0x0000;
constexpr uint32_t RegCtrlExt = 0x0018;
constexpr uint32_t RegPcsLctl = 0x4208;
constexpr uint32_t RegPcsAnadv = 0x4218;
constexpr uint32_t CageOff = 1u << 7;
// The interrupt cause's link-change bit, which makes the link state check the link.
constexpr uint32_t RegIcr = 0x00C0;
constexpr uint32_t IcrLinkChange = 0x4;

uint32_t LinkMode(uint32_t CtrlExt) { return (CtrlExt >> 22) & 0x3; }

class GemrixMediaTest : public GemrixHostTest {
protected:
    void Open(uint8_t Bus, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartBoard(Bus, Knobs);
        ASSERT_EQ(Initialize(Bus, 0, LinkInit), KEL_SUCCESS);
    }
    void OpenSfp(const char* Module, bool Unplugged = false, uint32_t PartnerSpeed = 0)
    {
        Open(SfpBus, [&](sim::SimNicFaults& Faults) {
            Faults.SfpModule = Module;
            Faults.CableUnplugged = Unplugged;
            Faults.PartnerSpeed = PartnerSpeed;
        });
    }
    KEL_STATUS ResetLink(bool Autoneg, uint32_t Forced, KEL_LINK_STATE* State)
    {
        KEL_LINK_SETTINGS settings{};
        EXPECT_EQ(KelGetLinkSettings(Handle, &settings), KEL_SUCCESS);
        settings.AutoNegEnabled = Autoneg;
        settings.AutoNegAdvertisedSpeedDuplex = 0x2F;
        settings.AutoNegAdvertisedFlowControl = 3;
        settings.ForcedSpeedDuplex = Forced;
        settings.LoopbackMode = 0;
        State->Size = sizeof(*State);
        return KelResetLink(Handle, &settings, State);
    }
    uint8_t ModuleByte(uint32_t Address)
    {
        uint8_t value = 0;
        EXPECT_TRUE(sim::GemraVisitDevice(Session(), Device(SfpBus, 0), nullptr,
                                          [&](sim::SimDeviceVisit& V) { value = sim::GemraSfpByte(V, Address); }));
        return value;
    }
    const gemra_dev_spec_femar& Femar() { return _KelGemrixGetInterface(Handle)->Hardware.dev_spec.femar; }
};

// The module in the cage decides at initialisation: the media type, the SFP type, the
// capabilities and the link mode written back to extended control (a 100BASE-FX module
// keeps the mode the board came up with); an unrecognised or missing module leaves the
// port on its SerDes.
TEST_F(GemrixMediaTest, ModuleDecidesMediaAndLinkMode)
{
    struct Case {
        const char* Module;
        uint32_t Media;
        uint32_t SfpType;
        uint32_t Capabilities;
        uint32_t LinkMode;
        bool Plugged;
        bool Sgmii;
    };
    constexpr Case cases[] = {
        {"sx", 3, 1, 0x20, 3, true, false},        {"lx", 3, 1, 0x20, 3, true, false},
        {"sff", 3, 1, 0x20, 3, true, false},       {"fx", 3, 1, 0x08, 3, true, true},
        {"t", 0, 0, 0x2F, 2, true, true},          {"unknown", 3, 1, 0x20, 3, true, false},
        {"gbic", 3, 2, 0x20, 3, false, false},     {"absent", 3, 2, 0x20, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Module);
        OpenSfp(c.Module);
        EXPECT_EQ(KelGetMediaType(Handle), c.Media);
        EXPECT_EQ(KelGetSfpType(Handle), c.SfpType);
        uint32_t capabilities = 0;
        EXPECT_EQ(KelGetLinkCapabilities(Handle, &capabilities), KEL_SUCCESS);
        EXPECT_EQ(capabilities, c.Capabilities);
        const uint32_t ctrlExt = DeviceRegister(SfpBus, 0, RegCtrlExt);
        EXPECT_EQ(LinkMode(ctrlExt), c.LinkMode);
        EXPECT_EQ(ctrlExt & CageOff, 0u);  // the cage keeps its power
        EXPECT_EQ(Femar().module_plugged != 0, c.Plugged);
        EXPECT_EQ(Femar().sgmii_active != 0, c.Sgmii);
        Restart();
    }
}

// A copper module's PHY is found over I2C (the scan stops at its address) and answers
// register reads there; the MDI control register reaches no PHY on this board.
TEST_F(GemrixMediaTest, CopperModulePhyAnswersOverI2c)
{
    OpenSfp("t");
    uint16_t high = 0;
    uint16_t low = 0;
    EXPECT_EQ(KelReadPhyRegister(Handle, 2, &high), KEL_SUCCESS);
    EXPECT_EQ(KelReadPhyRegister(Handle, 3, &low), KEL_SUCCESS);
    EXPECT_EQ(high, 0x0141);
    EXPECT_EQ(low, 0x0CC0);
    EXPECT_EQ(_KelGemrixGetInterface(Handle)->Hardware.phy.addr, 3u);
    EXPECT_NE(KelReadPhyRegister(Handle, 256, &low), KEL_SUCCESS);  // out of the I2C PHY's range
}

// The module's bytes: identifier, compliance byte, vendor name and the base checksum read
// back as the module holds them; a write changes the one byte (the 16-bit interface's
// neighbour keeps its value); without a module or with the cage's power off every access
// fails.
TEST_F(GemrixMediaTest, ModuleBytesReadAndWritten)
{
    OpenSfp("lx");
    uint8_t byte = 0;
    ASSERT_EQ(KelReadI2CEeprom8(Handle, 0, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, 3);
    ASSERT_EQ(KelReadI2CEeprom8(Handle, 6, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, 0x02);
    std::string vendor;
    uint32_t sum = 0;
    for (uint8_t offset = 0; offset < 64; offset++) {
        ASSERT_EQ(KelReadI2CEeprom8(Handle, offset, &byte), KEL_SUCCESS);
        if (offset >= 20 && offset < 36) {
            vendor += static_cast<char>(byte);
        }
        sum += offset < 63 ? byte : 0;
    }
    EXPECT_EQ(vendor, "SIMULATED SFP   ");
    EXPECT_EQ(byte, static_cast<uint8_t>(sum));

    const uint8_t neighbour = ModuleByte(0x81);
    ASSERT_EQ(KelWriteI2CEeprom8(Handle, 0x80, 0x5A), KEL_SUCCESS);
    ASSERT_EQ(KelReadI2CEeprom8(Handle, 0x80, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(ModuleByte(0x81), neighbour);
    EXPECT_EQ(ModuleByte(0x80), 0x5A);

    SetDeviceRegister(SfpBus, 0, RegCtrlExt, DeviceRegister(SfpBus, 0, RegCtrlExt) | CageOff);
    EXPECT_EQ(KelReadI2CEeprom8(Handle, 0, &byte), I2cFailed);
    EXPECT_EQ(KelWriteI2CEeprom8(Handle, 0x80, 1), I2cFailed);
    Restart();

    OpenSfp("absent");
    EXPECT_EQ(KelReadI2CEeprom8(Handle, 0, &byte), I2cFailed);
}

// Link set-up on the SerDes port over the PCS (autonegotiation with the flow control
// advertised, or forced 1000 full), at the module's speed; no light or no module gives no
// link, while a SerDes port reports the speed its capabilities give.
TEST_F(GemrixMediaTest, SerdesLinkSetUp)
{
    struct Case {
        const char* Name;
        const char* Module;
        bool Autoneg;
        bool Unplugged;
        KEL_STATUS Status;
        uint32_t SpeedDuplex;
        uint32_t LctlMask;
        uint32_t Lctl;
    };
    // PCS link control: forced speed and duplex values (bits 2, 3), forced link (4), force
    // flow control (7, set by the flow-control resolution too), autonegotiation (16, 17).
    constexpr uint32_t autonegBits = 0x3003D;
    constexpr uint32_t forcedBits = 0x300BD;
    constexpr Case cases[] = {
        {"sx autonegotiated", "sx", true, false, KEL_SUCCESS, 0x20, autonegBits, 0x3000C},
        {"sx forced", "sx", false, false, KEL_SUCCESS, 0x20, forcedBits, 0x0009C},
        {"fx at 100", "fx", true, false, KEL_SUCCESS, 0x08, autonegBits, 0x3000C},
        {"sx without light", "sx", true, true, NoLink, 0x20, autonegBits, 0x3000C},
        {"no module", "absent", true, false, NoLink, 0x20, autonegBits, 0x3000C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenSfp(c.Module, c.Unplugged);
        KEL_LINK_STATE state{};
        EXPECT_EQ(ResetLink(c.Autoneg, 0x20, &state), c.Status);
        EXPECT_EQ(state.LinkEstablished, c.Status == KEL_SUCCESS);
        EXPECT_EQ(state.LinkSpeedDuplex, c.SpeedDuplex);
        EXPECT_EQ(DeviceRegister(SfpBus, 0, RegPcsLctl) & c.LctlMask, c.Lctl);
        // Forced 1000 full and link up in device control, the flow control advertised.
        EXPECT_EQ(DeviceRegister(SfpBus, 0, RegCtrl) & 0x1A41, 0x1A41u);
        if (c.Autoneg) {
            EXPECT_EQ(DeviceRegister(SfpBus, 0, RegPcsAnadv) & 0x180, 0x180u);
        }
        Restart();
    }
}

// On the SGMII path the copper module's PHY negotiates with the partner, the PCS
// autonegotiates towards it, and device control forces nothing.
TEST_F(GemrixMediaTest, SgmiiLinkSetUp)
{
    struct Case {
        const char* Name;
        bool Unplugged;
        uint32_t PartnerSpeed;
        KEL_STATUS Status;
        uint32_t SpeedDuplex;
    };
    constexpr Case cases[] = {
        {"1000 full", false, 0, KEL_SUCCESS, 0x20},
        {"partner at 100", false, 100, KEL_SUCCESS, 0x08},
        {"unplugged", true, 0, NoLink, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenSfp("t", c.Unplugged, c.PartnerSpeed);
        KEL_LINK_STATE state{};
        EXPECT_EQ(ResetLink(true, 0x20, &state), c.Status);
        EXPECT_EQ(state.LinkSpeedDuplex, c.SpeedDuplex);
        EXPECT_EQ(state.MediaType, 0u);
        EXPECT_EQ(DeviceRegister(SfpBus, 0, RegPcsLctl) & 0x70000, 0x30000u);
        EXPECT_EQ(DeviceRegister(SfpBus, 0, RegCtrl) & 0x1841, 0x0040u);  // bit 9 keeps its reset value
        Restart();
    }
}

// The media-swap PHY: the link check that a link change calls reads both sides and records
// which one has link (the fibre side first), marks the change, and leaves the PHY on page
// 0, where the link state reads the copper side's link.
TEST_F(GemrixMediaTest, MediaSwapLinkCheckFindsTheSideWithLink)
{
    struct Case {
        const char* Name;
        bool Unplugged;
        bool Fiber;
        KEL_STATUS Status;
        uint8_t Port;
        uint32_t SpeedDuplex;
    };
    constexpr Case cases[] = {
        {"copper", false, false, KEL_SUCCESS, 1, 0x20},
        {"fibre", true, true, NoLink, 2, 0xFFFFFFFF},
        {"both: fibre first", false, true, KEL_SUCCESS, 2, 0x20},
        {"neither", true, false, NoLink, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(SwapBus, [&](sim::SimNicFaults& Faults) {
            Faults.CableUnplugged = c.Unplugged;
            Faults.FiberLink = c.Fiber;
        });
        EXPECT_EQ(KelGetMediaType(Handle), 0u);
        SetDeviceRegister(SwapBus, 0, RegIcr, IcrLinkChange);
        KEL_LINK_STATE state{};
        EXPECT_EQ(ResetLink(true, 0, &state), c.Status);
        EXPECT_EQ(state.LinkSpeedDuplex, c.SpeedDuplex);
        EXPECT_EQ(Femar().media_port, c.Port);
        EXPECT_EQ(Femar().media_changed != 0, c.Port != 0);
        EXPECT_EQ(PhyPage(SwapBus, 0, 22), 0);
        // The PHY's own choice of media is left as it came up (copper or 1000BASE-X).
        EXPECT_EQ((PhyPage(SwapBus, 2, 16) >> 7) & 0x7, 3);
        Restart();
    }
}

// The fibre side's link going away is seen at the next check: the port changes to copper.
TEST_F(GemrixMediaTest, MediaSwapFollowsAChange)
{
    Open(SwapBus, [](sim::SimNicFaults& Faults) { Faults.FiberLink = true; });
    SetDeviceRegister(SwapBus, 0, RegIcr, IcrLinkChange);
    KEL_LINK_STATE state{};
    ASSERT_EQ(ResetLink(true, 0, &state), KEL_SUCCESS);
    ASSERT_EQ(Femar().media_port, 2);
    BoardKnobs(SwapBus).FiberLink = false;
    state.Size = sizeof(state);
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, 1);
    EXPECT_EQ(Femar().media_port, 1);
}

}  // namespace
}  // namespace gemrix_media_test
