// Module 0's connection-type, EEE, part-number, overheating and LED-blink slots on the
// simulated boards of the mixed host: the registers each one reads and writes as the simulated
// device keeps them, and the families that lack a slot.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_board_services_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr uint32_t RegCtrlExt = 0x0018;
constexpr uint32_t RegTransceiver = 0x0034;
constexpr uint32_t RegPcsLinkControl = 0x4208;
constexpr uint32_t RegEeeControl = 0x0E30;
constexpr uint32_t RegEeeSetup = 0x0E34;
constexpr uint32_t RegEeeAdvertisement = 0x0E38;
constexpr uint32_t RegThermalStatus = 0x8110;
constexpr uint32_t Copper = 2;
constexpr uint32_t Sgmii = 3;
constexpr uint32_t Serdes = 4;
constexpr uint32_t Kx1000 = 5;

class GemrixBoardServicesTest : public GemrixHostTest {
protected:
    void Open(uint8_t Bus)
    {
        StartBoard(Bus);
        ASSERT_EQ(Initialize(Bus, 0, LinkInit), KEL_SUCCESS);
    }
    uint32_t Eee(uint32_t Number)
    {
        uint32_t value = 0xDEAD;
        EXPECT_EQ(KelGetEeeParameter(Handle, Number, &value), KEL_SUCCESS) << Number;
        return value;
    }
};

// The connection types each part offers, and what switching to one leaves in the extended
// control's link mode, the transceiver control and the PCS link control.
TEST_F(GemrixBoardServicesTest, ConnectionTypesSwitchTheLinkMode)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint32_t Offered;
        uint32_t Type;
        uint32_t Reported;
        uint32_t LinkMode;       // bits 22-23 of extended control
        uint32_t Transceiver;    // bit 2
        uint32_t PcsLinkBits;    // bits 16-18
    };
    constexpr Case cases[] = {
        {"fespo SGMII", FespoBus, 3, Sgmii, Sgmii, 2, 0, 0},
        {"fespo SerDes stays copper", FespoBus, 3, Serdes, Copper, 0, 0, 0},
        {"fetru SGMII", FetruBus, 4, Sgmii, Sgmii, 2, 0, 0x10000},
        {"kavro SerDes", KavroBus, 4, Serdes, Serdes, 3, 4, 0x50000},
        {"jarko 1000BASE-KX", JarkoBus, 4, Kx1000, Kx1000, 1, 0, 0},
        {"jesko SerDes", JeskoBus, 4, Serdes, Serdes, 3, 4, 0x50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus);
        EXPECT_EQ(KelGetConnectionType(Handle), Copper);
        uint32_t count = 0;
        EXPECT_EQ(KelGetSupportedConnectionTypes(Handle, nullptr, &count), 0xC86A0002u);
        ASSERT_EQ(count, c.Offered);
        std::array<uint32_t, 4> types{};
        ASSERT_EQ(KelGetSupportedConnectionTypes(Handle, types.data(), &count), KEL_SUCCESS);
        EXPECT_EQ(types[0], Copper);
        EXPECT_EQ(types[1], Sgmii);
        EXPECT_EQ(types[2], Serdes);
        EXPECT_EQ(KelSetConnectionType(Handle, c.Type), KEL_SUCCESS);
        EXPECT_EQ(KelGetConnectionType(Handle), c.Reported);
        EXPECT_EQ((DeviceRegister(c.Bus, 0, RegCtrlExt) >> 22) & 0x3, c.LinkMode);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegTransceiver) & 0x4, c.Transceiver);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegPcsLinkControl) & 0x70000, c.PcsLinkBits);
        EXPECT_EQ(KelSetConnectionType(Handle, Copper), KEL_SUCCESS);
        EXPECT_EQ(KelGetConnectionType(Handle), Copper);
        Restart();
    }
}

// The numbered EEE parameters read back what was set in their register fields; 6-8 are
// read-only, 16 is no parameter; the defaults end parameter 10 at 60; jesko alone has 17.
TEST_F(GemrixBoardServicesTest, EeeParametersAndDefaults)
{
    struct Case {
        uint8_t Bus;
        uint32_t Seventeen;
    };
    for (const Case& c : {Case{KavroBus, 0}, Case{JarkoBus, 0}, Case{JeskoBus, 59}}) {
        SCOPED_TRACE(c.Bus);
        Open(c.Bus);
        struct Setting {
            uint32_t Number;
            uint32_t Value;
            uint32_t Register;
            uint32_t Bits;
        };
        constexpr Setting settings[] = {
            {2, 1, RegEeeControl, 1u << 17}, {5, 1, RegEeeControl, 1u << 28}, {9, 0xA5, RegEeeSetup, 0xA5u << 8},
            {11, 0x3F, RegEeeSetup, 0x3Fu << 16}, {14, 2, RegEeeSetup, 2u << 24}, {15, 0x2A, RegEeeSetup, 0x2Au << 26},
        };
        for (const Setting& s : settings) {
            SCOPED_TRACE(s.Number);
            ASSERT_EQ(KelSetEeeParameter(Handle, s.Number, s.Value), KEL_SUCCESS);
            EXPECT_EQ(Eee(s.Number), s.Value);
            EXPECT_EQ(DeviceRegister(c.Bus, 0, s.Register) & s.Bits, s.Bits);
        }
        EXPECT_EQ(KelSetEeeParameter(Handle, 6, 1), 1u);
        uint32_t value = 0;
        EXPECT_EQ(KelGetEeeParameter(Handle, 16, &value), 1u);
        ASSERT_EQ(KelSetEeeDefaults(Handle), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegEeeSetup) & 0xFF, 60u);
        EXPECT_EQ(Eee(11), 0u);
        EXPECT_EQ(Eee(12), 1u);
        EXPECT_EQ(Eee(14), 3u);
        EXPECT_EQ(Eee(15), 2u);
        EXPECT_EQ(Eee(17), c.Seventeen);
        Restart();
    }
}

// Kavro's EEE on advertises 100 and 1000 Mb/s and switches low-power idle on; off clears
// both. Fetru has none of the EEE slots.
TEST_F(GemrixBoardServicesTest, EnableEeeOnKavroAndNoneOnFetru)
{
    Open(KavroBus);
    ASSERT_EQ(KelEnableEee(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(KavroBus, 0, RegEeeAdvertisement) & 0xC, 0xCu);
    EXPECT_EQ(DeviceRegister(KavroBus, 0, RegEeeControl) & 0x70000, 0x70000u);
    ASSERT_EQ(KelEnableEee(Handle, false), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(KavroBus, 0, RegEeeAdvertisement) & 0xC, 0u);
    EXPECT_EQ(DeviceRegister(KavroBus, 0, RegEeeControl) & 0x70000, 0u);
    Restart();
    Open(FetruBus);
    uint32_t value = 0;
    EXPECT_EQ(KelSetEeeParameter(Handle, 1, 1), NotImplemented);
    EXPECT_EQ(KelGetEeeParameter(Handle, 1, &value), NotImplemented);
    EXPECT_EQ(KelEnableEee(Handle, true), NotImplemented);
    uint8_t overheated = 0;
    EXPECT_EQ(KelCheckOverheating(Handle, &overheated), NotImplemented);
}

// The numeric part number of the NVM words 8-9, and the length a short buffer needs.
TEST_F(GemrixBoardServicesTest, PartNumberStringAndShortBuffer)
{
    Open(FetruBus);
    std::array<char, 16> text{};
    uint32_t size = 11;
    ASSERT_EQ(KelReadPartNumberString(Handle, text.data(), &size), KEL_SUCCESS);
    EXPECT_EQ(std::string(text.data()), "E12340-005");
    size = 10;
    EXPECT_EQ(KelReadPartNumberString(Handle, text.data(), &size), 0xC86A0002u);
    EXPECT_EQ(size, 11u);
}

// Any of the thermal sensor's three alarm bits means overheating.
TEST_F(GemrixBoardServicesTest, OverheatingFromTheAlarmBits)
{
    Open(KavroBus);
    for (uint32_t bits : {0u, 1u << 13, 1u << 21, 1u << 29}) {
        SCOPED_TRACE(bits);
        SetDeviceRegister(KavroBus, 0, RegThermalStatus, bits);
        uint8_t overheated = 0xFF;
        ASSERT_EQ(KelCheckOverheating(Handle, &overheated), KEL_SUCCESS);
        EXPECT_EQ(overheated, bits != 0 ? 1 : 0);
    }
}

// Without an SFP module the byte write fails as the read does.
TEST_F(GemrixBoardServicesTest, SfpByteWriteWithoutAModule)
{
    Open(FetruBus);
    EXPECT_EQ(KelWriteI2CEeprom8(Handle, 0x10, 0x5A), 0xC86A100Au);
}

// The counting blink runs at least four 1.6 s periods whatever shorter period or time is
// asked, and gives the LED register back; jesko blinks through its own LED operations for
// the time asked.
TEST_F(GemrixBoardServicesTest, BlinkingGivesTheLedRegisterBack)
{
    struct Case {
        uint8_t Bus;
        uint32_t Seconds;
        uint32_t Period;
        uint64_t AtLeastMs;
        uint64_t AtMostMs;
    };
    for (const Case& c : {Case{KavroBus, 0, 1599, 4800, 6400}, Case{JarkoBus, 10, 3200, 6400, 10000},
                          Case{JeskoBus, 2, 0, 2000, 2100}}) {
        SCOPED_TRACE(c.Bus);
        Open(c.Bus);
        const uint32_t led = DeviceRegister(c.Bus, 0, 0x0E00);
        const uint64_t start = KelGetTimeNanoseconds();
        const KEL_STATUS status = c.Bus == JeskoBus ? KelBlinkAdapterLed(Handle, c.Seconds, c.Period)
                                                    : KelBlinkAdapterLedEx(Handle, c.Seconds, c.Period);
        const uint64_t elapsed = (KelGetTimeNanoseconds() - start) / 1000000;
        EXPECT_EQ(status, KEL_SUCCESS);
        EXPECT_GE(elapsed, c.AtLeastMs);
        EXPECT_LE(elapsed, c.AtMostMs);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, 0x0E00), led);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_board_services_test
