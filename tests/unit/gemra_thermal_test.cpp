// Module 0's thermal sensor on the simulated kavro: the data slot with the MAC's own sensor
// and the sensors of the NVM's table read over the bit-banged I2C bus, the ports and parts
// the sensor is not for, the limits the threshold set-up writes into the sensor chip, and a
// bus whose chip never answers or whose semaphore the firmware keeps; and the PHY's
// power-down, which manageability can hold off.
#include <gtest/gtest.h>

#include <array>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_i2c.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemra_thermal_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint32_t RegSwFwSync = 0x5B5C;
constexpr uint32_t SwFwI2c = 0x2;
// The I2C byte operations are the PHY layer's: the transmit-and-receive bring-up installs them.
constexpr uint32_t WholeInit = FullInit | GEMRIX_INIT_NVM;

using RECORDS = std::array<gemra_thermal_sensor, 3>;

class GemraThermalTest : public GemrixHostTest {
protected:
    void StartKavro(uint8_t Sensors, bool ChipAbsent = false)
    {
        StartBoard(KavroBus, [&](sim::SimNicFaults& Faults) {
            Faults.ThermalSensors = Sensors;
            Faults.ThermalChipAbsent = ChipAbsent;
        });
    }
    gemra_hw& Hardware() { return _KelGemrixGetInterface(Handle)->Hardware; }
};

// Sensor 0 is the MAC's own; the table's sensors 1 and 2 at most are read from the chip
// (a count of 2 reads sensor 1 only, a count above 3 stops at 3), at the register each
// sensor's index names, and the semaphore of the bus is free again afterwards.
TEST_F(GemraThermalTest, DataOfTheTablesSensors)
{
    struct Case {
        uint8_t Sensors;
        uint8_t Temperature1;
        uint8_t Temperature2;
        uint64_t ChipReads;
    };
    constexpr Case cases[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 40, 0, 1}, {3, 40, 41, 2}, {7, 40, 41, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.Sensors});
        StartKavro(c.Sensors);
        ASSERT_EQ(Initialize(KavroBus, 0, WholeInit), KEL_SUCCESS);
        RECORDS records{};
        records.fill({0xEE, 0xEE, 0xEE, 0xEE});
        EXPECT_EQ(KelReadThermalData(Handle, records.data()), KEL_SUCCESS);
        EXPECT_EQ(records[0].temp, 45);
        EXPECT_EQ(records[1].temp, c.Temperature1);
        EXPECT_EQ(records[2].temp, c.Temperature2);
        EXPECT_EQ(Counter("gemra.thermal.chip_read"), c.ChipReads);
        EXPECT_EQ(DeviceRegister(KavroBus, 0, RegSwFwSync) & SwFwI2c, 0u);
        StopHost();
        TearDown();
        SetUp();
    }
}

// The second port and the other parts have no sensor: the slot answers "not implemented"
// (jesko has no such slot at all), and the hardware layer 14 without touching the bus.
TEST_F(GemraThermalTest, OnlyKavroPortZero)
{
    struct Case {
        uint8_t Bus;
        uint8_t Function;
    };
    for (const Case& c : {Case{KavroBus, 1}, Case{JeskoBus, 0}}) {
        SCOPED_TRACE(c.Bus);
        StartBoard(c.Bus, [](sim::SimNicFaults& Faults) { Faults.ThermalSensors = 3; });
        ASSERT_EQ(Initialize(c.Bus, c.Function, WholeInit), KEL_SUCCESS);
        RECORDS records{};
        EXPECT_EQ(KelReadThermalData(Handle, records.data()), KEL_STATUS_NOT_IMPLEMENTED);
        EXPECT_EQ(gemra_get_thermal_sensor_data(&Hardware()), GEMRA_THERMAL_NOT_IMPLEMENTED);
        EXPECT_EQ(gemra_init_thermal_sensor_thresh(&Hardware()), GEMRA_THERMAL_NOT_IMPLEMENTED);
        EXPECT_EQ(Counter("gemra.thermal.chip_written"), 0u);
        StopHost();
        TearDown();
        SetUp();
    }
    StartKavro(0);
    ASSERT_EQ(Initialize(KavroBus, 0, WholeInit), KEL_SUCCESS);
    EXPECT_EQ(KelReadThermalData(Handle, nullptr), 1u);
}

// The threshold set-up (no slot reaches it) writes every listed sensor's limit into the
// chip, five here, the fifth over the first's register, and records the MAC's own
// thresholds and sensors 1 and 2 with the table's delta below their limits.
TEST_F(GemraThermalTest, ThresholdsOfFiveSensors)
{
    StartKavro(5);
    ASSERT_EQ(Initialize(KavroBus, 0, WholeInit), KEL_SUCCESS);
    EXPECT_EQ(gemra_init_thermal_sensor_thresh(&Hardware()), GEMRA_SUCCESS);
    EXPECT_EQ(Counter("gemra.thermal.chip_written"), 5u);
    const gemra_thermal_sensor* records = Hardware().mac.thermal_sensor_data;
    const RECORDS expected = {{{0, 1, 100, 110}, {0, 1, 0x51, 0x51 - 5}, {0, 2, 0x52, 0x52 - 5}}};
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].location, expected[i].location);
        EXPECT_EQ(records[i].caution_thresh, expected[i].caution_thresh);
        EXPECT_EQ(records[i].max_op_thresh, expected[i].max_op_thresh);
    }
    // The chip now holds the limits: sensor 5 (index 0) was written last over sensor 1's.
    uint8_t limit = 0;
    for (const auto& [reg, value] : {std::pair<uint8_t, uint8_t>{0x20, 0x55}, {0x19, 0x52}, {0x1A, 0x53}, {0x30, 0x54}}) {
        EXPECT_EQ(gemra_read_i2c_byte_generic(&Hardware(), reg, GEMRA_I2C_THERMAL_SENSOR_ADDR, &limit), GEMRA_SUCCESS);
        EXPECT_EQ(limit, value) << "register " << int{reg};
    }
}

// A chip that never acknowledges costs a read nine attempts 100 ms apart and fails it with
// the bus error, while the data slot still succeeds with what it has; a write fails at
// once. A bus semaphore the firmware keeps answers 13 and keeps the firmware's bit.
TEST_F(GemraThermalTest, ChipAbsentAndBusBusy)
{
    StartKavro(3, true);
    ASSERT_EQ(Initialize(KavroBus, 0, WholeInit), KEL_SUCCESS);
    uint8_t byte = 0;
    const uint64_t before = Session().Host.VirtualNanoseconds;
    EXPECT_EQ(gemra_read_i2c_byte_generic(&Hardware(), 0x00, GEMRA_I2C_THERMAL_SENSOR_ADDR, &byte), GEMRA_ERR_I2C);
    EXPECT_GE(Session().Host.VirtualNanoseconds - before, 900'000'000u);
    EXPECT_LT(Session().Host.VirtualNanoseconds - before, 1'000'000'000u);
    EXPECT_EQ(gemra_write_i2c_byte_generic(&Hardware(), 0x20, GEMRA_I2C_THERMAL_SENSOR_ADDR, 1), GEMRA_ERR_I2C);
    RECORDS records{};
    EXPECT_EQ(KelReadThermalData(Handle, records.data()), KEL_SUCCESS);
    EXPECT_EQ(records[0].temp, 45);
    EXPECT_EQ(records[1].temp, 0);
    EXPECT_EQ(DeviceRegister(KavroBus, 0, RegSwFwSync) & SwFwI2c, 0u);

    SetDeviceRegister(KavroBus, 0, RegSwFwSync, SwFwI2c << 16);
    const uint64_t written = Counter("gemra.thermal.chip_written");
    EXPECT_EQ(gemra_read_i2c_byte_generic(&Hardware(), 0x00, GEMRA_I2C_THERMAL_SENSOR_ADDR, &byte), GEMRA_I2C_SWFW_BUSY);
    EXPECT_EQ(gemra_write_i2c_byte_generic(&Hardware(), 0x20, GEMRA_I2C_THERMAL_SENSOR_ADDR, 1), GEMRA_I2C_SWFW_BUSY);
    EXPECT_EQ(Counter("gemra.thermal.chip_written"), written);
    EXPECT_EQ(DeviceRegister(KavroBus, 0, RegSwFwSync), SwFwI2c << 16);
}

}  // namespace

namespace {

using namespace gemrixtest;

constexpr uint8_t PowerBus = 0x1A;  // kavro: the femar family and jesko share the power-down
constexpr uint32_t RegManc = 0x5820;
constexpr uint32_t MancPassThrough = 1u << 17;
constexpr uint32_t MancBlockPhyReset = 1u << 18;
constexpr uint16_t PhyPowerDown = 1u << 11;

class GemraPowerDownTest : public GemrixHostTest {};

// The PHY powers down through the PHY slot only while manageability neither passes
// traffic through nor blocks the PHY's reset.
TEST_F(GemraPowerDownTest, KeptUpForManageability)
{
    struct Case {
        uint8_t Mode;
        uint32_t Manc;
        bool Down;
    };
    constexpr Case cases[] = {
        {0, 0, true}, {2, 0, true}, {2, MancPassThrough, false}, {3, MancPassThrough, true}, {0, MancBlockPhyReset, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int{c.Mode} << " manc " << c.Manc);
        StartBoard(PowerBus, [&](sim::SimNicFaults& Faults) { Faults.ManageabilityMode = c.Mode; });
        ASSERT_EQ(Initialize(PowerBus, 0, FullInit | GEMRIX_INIT_NVM), KEL_SUCCESS);
        gemra_hw& hw = _KelGemrixGetInterface(Handle)->Hardware;
        gemra_power_up_phy(&hw);
        SetDeviceRegister(PowerBus, 0, RegManc, c.Manc);
        gemra_power_down_phy(&hw);
        uint16_t control = 0;
        EXPECT_EQ(gemra_read_phy_reg(&hw, 0, &control), GEMRA_SUCCESS);
        EXPECT_EQ((control & PhyPowerDown) != 0, c.Down);
        StopHost();
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace gemra_thermal_test
