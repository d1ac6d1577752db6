// Module 3's adapter services on the simulated boards: analog registers by page under the
// MAC registers' semaphore, the identification LED blinking and the LED registers given
// back, interrupt throttling by vector, the station address, combined I2C access, double
// VLAN and the PHY's re-initialisation after a PHY module update.
#include <gtest/gtest.h>

#include <array>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "sim/core/eeprom_registers.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_adapter_services_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromInit = 0x20000000;
constexpr uint32_t AnalogWindow = 0x14F00;
constexpr uint32_t SwFwSync = 0x10160;
constexpr uint32_t LedControl = 0x00200;

class TolvaAdapterServicesTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(PavilBus, 0, EepromInit), KEL_SUCCESS);
    }
};

// Pages 0-14 select their page in analog register 1 first; page 15 is refused on pavil.
// The MAC registers' semaphore is given back, and a firmware holding it refuses the access.
TEST_F(TolvaAdapterServicesTest, PagedRegisters)
{
    struct Case {
        const char* Name;
        uint32_t Page;
        uint32_t Held;
        KEL_STATUS Status;
        uint32_t Window;  // the analog window's last command
        uint32_t After;   // the synchronisation register afterwards
    };
    const Case cases[] = {
        {"page 3", 3, 0, KEL_SUCCESS, 0x1055, 0},
        {"page 14", 14, 0, KEL_SUCCESS, 0x1055, 0},
        {"page 15", 15, 0, 1, 0, 0},
        // Held through the whole wait: refused, and the holder's bit forced free.
        {"the firmware holds the MAC registers", 3, 0x100, 0xC86A2019, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetDeviceRegister(PavilBus, AnalogWindow, 0);
        SetDeviceRegister(PavilBus, SwFwSync, c.Held);
        EXPECT_EQ(KelWritePagedRegister(Handle, c.Page, 0x10, 0x55), c.Status);
        EXPECT_EQ(DeviceRegister(PavilBus, AnalogWindow), c.Window);
        EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), c.After);
    }
    SetDeviceRegister(PavilBus, SwFwSync, 0);
    uint8_t value = 0;
    EXPECT_EQ(KelReadPagedRegister(Handle, 2, 0x10, &value), KEL_SUCCESS);
    EXPECT_EQ(KelReadPagedRegister(Handle, 2, 0x10, nullptr), 1u);
}

// Blinking toggles the LED every interval for the time asked, then turns it off and
// gives LEDCTL back; no time at all does only the latter.
TEST_F(TolvaAdapterServicesTest, BlinkingGivesTheLedsBack)
{
    struct Case {
        uint32_t Seconds, Interval;
        uint64_t AtLeastMs;
    };
    for (const Case& c : {Case{0, 100, 0}, Case{1, 250, 1000}}) {
        SCOPED_TRACE(c.Seconds);
        SetDeviceRegister(PavilBus, LedControl, 0x00120304);
        const uint64_t start = KelGetTimeNanoseconds();
        EXPECT_EQ(KelBlinkAdapterLed(Handle, c.Seconds, c.Interval), KEL_SUCCESS);
        EXPECT_GE((KelGetTimeNanoseconds() - start) / 1000000, c.AtLeastMs);
        EXPECT_EQ(DeviceRegister(PavilBus, LedControl), 0x00120304u);
    }
}

TEST_F(TolvaAdapterServicesTest, ThrottleStationAddressAndCombinedI2c)
{
    struct Case {
        uint32_t Vector, Interval, Register, Value;
    };
    const Case cases[] = {{3, 0x40, 0x0082C, 0x200}, {30, 0x40, 0x12318, 0x200}, {0, 0x1FFF, 0x00820, 0x0FF8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Vector);
        EXPECT_EQ(KelSetInterruptThrottleRate(Handle, c.Vector, c.Interval), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(PavilBus, c.Register), c.Value);
    }

    std::array<uint8_t, 6> address{};
    EXPECT_EQ(KelReadAdapterMacAddress(Handle, address.data()), KEL_SUCCESS);
    EXPECT_EQ(address, sim::SimStationAddress(Device(PavilBus).Mac));

    // An empty cage fails a combined read.
    uint16_t word = 0;
    const_cast<sim::SimFunction&>(Device(PavilBus)).Tolva.Module = "absent";
    EXPECT_EQ(KelReadI2CCombined(Handle, 0, &word, 0xA0), 0xC86A2019u);
    EXPECT_EQ(KelReadI2CCombined(Handle, 0, nullptr, 0xA0), 1u);
}

// Double VLAN turns the transmit side's outer tag and the extended VLAN mode on or off as
// a pair; an adapter reset turns it off; the first generation has no such switch.
TEST_F(TolvaAdapterServicesTest, DoubleVlan)
{
    constexpr uint32_t Dmatxctl = 0x04A80;
    constexpr uint32_t CtrlExt = 0x00018;
    constexpr uint32_t OuterTag = 1u << 3;
    constexpr uint32_t Extended = 1u << 26;
    struct Case {
        const char* Name;
        uint32_t Transmit, Ext;
        bool Enable;
        uint32_t TransmitAfter, ExtAfter;
    };
    const Case cases[] = {
        {"on", 0x1, 0, true, 0x1 | OuterTag, Extended},
        {"half on, made whole", OuterTag, 0, true, OuterTag, Extended},
        {"off", OuterTag, Extended, false, 0, 0},
        {"half on, turned off", 0, Extended, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetDeviceRegister(PavilBus, Dmatxctl, c.Transmit);
        SetDeviceRegister(PavilBus, CtrlExt, (DeviceRegister(PavilBus, CtrlExt) & ~Extended) | c.Ext);
        EXPECT_EQ(KelSetDoubleVlan(Handle, c.Enable), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(PavilBus, Dmatxctl), c.TransmitAfter);
        EXPECT_EQ(DeviceRegister(PavilBus, CtrlExt) & Extended, c.ExtAfter);
    }
    ASSERT_EQ(KelSetDoubleVlan(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, Dmatxctl) & OuterTag, 0u);
    EXPECT_EQ(DeviceRegister(PavilBus, CtrlExt) & Extended, 0u);
}

// Pemra and Penko start their PHY again: the reset bit pulsed, one vendor register's bit 0
// cleared, another's set, a second's wait; pavil has no such step.
TEST_F(TolvaAdapterServicesTest, PhyReinitialisation)
{
    EXPECT_EQ(KelReinitializePhy(Handle), 0xC86A0003u);
    ASSERT_EQ(Initialize(PemraBus, 0, EepromInit), KEL_SUCCESS);
    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 30, 0xC474, 0x0003), KEL_SUCCESS);
    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 30, 0xC442, 0x0010), KEL_SUCCESS);
    const uint64_t start = KelGetTimeNanoseconds();
    EXPECT_EQ(KelReinitializePhy(Handle), KEL_SUCCESS);
    EXPECT_GE((KelGetTimeNanoseconds() - start) / 1000000, 1000u);
    uint16_t value = 0;
    ASSERT_EQ(KelReadPhyRegister16Ex(Handle, 30, 0xC474, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x0002);
    ASSERT_EQ(KelReadPhyRegister16Ex(Handle, 30, 0xC442, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x0011);
}

}  // namespace
}  // namespace tolva_adapter_services_test
