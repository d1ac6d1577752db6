// The simulated pavil's board thermal sensors as its EEPROM describes them: readings taken
// over I2C for the sensors the table places, thresholds written to the sensor and kept,
// and no answer for the second port, a missing or unreadable table or a sensor kind the
// functions do not know.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_type.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "sim/tolva/tolva_hardware_thermal.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_thermal_test {
namespace {

using namespace tolvatest;

constexpr uint16_t SensorPointerWord = 0x26;
constexpr uint16_t Table = 0x1F00;
constexpr uint16_t PastTheEeprom = 0x3000;
constexpr int32_t NotImplemented = TOLVA_NOT_IMPLEMENTED;
constexpr KEL_STATUS NoAnswer = 0xC86A0003;

// A sensor word: low byte the threshold, bits 8-9 the sensor input, bits 10-13 the place.
constexpr uint16_t Sensor(uint8_t Threshold, uint16_t Input, uint16_t Place)
{
    return static_cast<uint16_t>(Threshold | Input << 8 | Place << 10);
}

using Readings = std::array<tolva_thermal_sensor, 3>;

class TolvaThermalTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
    }
    void WriteWords(uint16_t Start, const std::vector<uint16_t>& Words)
    {
        for (size_t i = 0; i < Words.size(); i++) {
            ASSERT_EQ(KelWriteEeprom16(Handle, static_cast<uint32_t>(Start + i), Words[i]), KEL_SUCCESS);
        }
    }
    Readings Read(KEL_STATUS* Status)
    {
        Readings readings{};
        *Status = KelReadThermalData(Handle, readings.data());
        return readings;
    }
    // A sensor register read back over the port's I2C lines.
    uint8_t SensorRegister(uint8_t Register)
    {
        uint8_t value = 0;
        EXPECT_EQ(tolva_read_i2c_byte(Hw(), Register, sim::TOLVA_THERMAL_SENSOR_ADDRESS, &value), 0);
        return value;
    }
};

bool operator==(const tolva_thermal_sensor& A, const tolva_thermal_sensor& B)
{
    return A.location == B.location && A.temp == B.temp && A.caution_thresh == B.caution_thresh &&
           A.max_op_thresh == B.max_op_thresh;
}

// The sensors the table places are read from their inputs' registers; unplaced ones and
// those past the third keep nothing. Where the functions have no answer, both say so.
TEST_F(TolvaThermalTest, ReadingsAndThresholdsByTable)
{
    struct Case {
        const char* Name;
        uint8_t Function;
        uint16_t Pointer;
        std::vector<uint16_t> Table;  // at the pointer: the control word, then the sensors
        KEL_STATUS Read;
        int32_t Init;
        Readings Expected;
    };
    // Control word: bits 0-2 the sensor count, bits 3-5 the kind (0 only), bits 6-10 the
    // distance of the operating limit below the caution threshold.
    const Case cases[] = {
        {"one sensor on input 0", 0, Table, {0x0001 | 5 << 6, Sensor(90, 0, 1)}, KEL_SUCCESS, 0,
         Readings{{{1, 38, 90, 85}, {}, {}}}},
        {"three sensors, the middle one unplaced", 0, Table,
         {0x0003 | 10 << 6, Sensor(80, 2, 2), Sensor(70, 1, 0), Sensor(100, 3, 3)}, KEL_SUCCESS, 0,
         Readings{{{2, 47, 80, 70}, {}, {3, 52, 100, 90}}}},
        {"five sensors counted as three", 0, Table,
         {0x0005, Sensor(60, 1, 1), Sensor(61, 1, 1), Sensor(62, 1, 1), Sensor(63, 1, 1), Sensor(64, 1, 1)},
         KEL_SUCCESS, 0, Readings{{{1, 41, 60, 60}, {1, 41, 61, 61}, {1, 41, 62, 62}}}},
        {"no sensors", 0, Table, {0x0000}, KEL_SUCCESS, 0, Readings{}},
        {"the second port", 1, Table, {0x0001, Sensor(90, 0, 1)}, NoAnswer, NotImplemented, Readings{}},
        {"no table", 0, 0x0000, {}, NoAnswer, NotImplemented, Readings{}},
        {"an erased pointer", 0, 0xFFFF, {}, NoAnswer, NotImplemented, Readings{}},
        {"a table past the EEPROM", 0, PastTheEeprom, {}, NoAnswer, NotImplemented, Readings{}},
        {"an unknown sensor kind", 0, Table, {0x0009, Sensor(90, 0, 1)}, NoAnswer, NotImplemented, Readings{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenWithEeprom(PavilBus, c.Function);
        WriteWords(SensorPointerWord, {c.Pointer});
        WriteWords(c.Pointer, c.Table);
        EXPECT_EQ(tolva_init_thermal_sensor_thresh(Hw()), c.Init);
        KEL_STATUS status = 0;
        const Readings readings = Read(&status);
        EXPECT_EQ(status, c.Read);
        if (status == KEL_SUCCESS) {
            for (size_t i = 0; i < readings.size(); i++) {
                EXPECT_TRUE(readings[i] == c.Expected[i]) << "sensor " << i;
            }
        }
        Release();
    }
}

// Every sensor word's threshold goes to the threshold register of its input, placed or
// not, and the sensor keeps it; a temperature register reads its input.
TEST_F(TolvaThermalTest, ThresholdsReachTheSensor)
{
    OpenWithEeprom(PavilBus);
    WriteWords(SensorPointerWord, {Table});
    WriteWords(Table, {0x0004, Sensor(91, 0, 1), Sensor(92, 1, 0), Sensor(93, 2, 2), Sensor(94, 3, 4)});
    ASSERT_EQ(tolva_init_thermal_sensor_thresh(Hw()), 0);
    constexpr std::array<uint8_t, 4> ThresholdRegisters = {0x20, 0x19, 0x1A, 0x30};
    for (size_t input = 0; input < ThresholdRegisters.size(); input++) {
        EXPECT_EQ(SensorRegister(ThresholdRegisters[input]), 91u + input) << input;
    }
    EXPECT_EQ(Counter("tolva.thermal.write"), 4u);
    EXPECT_EQ(SensorRegister(0x2A), 52u);
}

}  // namespace
}  // namespace tolva_thermal_test
