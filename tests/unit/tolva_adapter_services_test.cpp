// Module 3's adapter services on the simulated boards: analog registers by page under the
// MAC registers' semaphore, the identification LED blinking and the LED registers given
// back, interrupt throttling by vector, the station address, and combined I2C access.
#include <gtest/gtest.h>

#include <array>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "adapters/module3/tolva_phy_services.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "sim/core/eeprom_registers.h"
#include "tests/unit/tolva_sim_fixture.h"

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
        EXPECT_EQ(_KelTolvaWritePagedRegister(Handle, c.Page, 0x10, 0x55), c.Status);
        EXPECT_EQ(DeviceRegister(PavilBus, AnalogWindow), c.Window);
        EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), c.After);
    }
    SetDeviceRegister(PavilBus, SwFwSync, 0);
    uint8_t value = 0;
    EXPECT_EQ(_KelTolvaReadPagedRegister(Handle, 2, 0x10, &value), KEL_SUCCESS);
    EXPECT_EQ(_KelTolvaReadPagedRegister(Handle, 2, 0x10, nullptr), 1u);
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
        EXPECT_EQ(_KelTolvaSetInterruptThrottleRate(Handle, c.Vector, c.Interval), KEL_SUCCESS);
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

}  // namespace
