// The simulated I2C bus of kavro, jarko and jesko and the kavro thermal sensor: the lines
// the driver sets in the I2C parameter register move the shared bit-bang target, whose one
// device (present on kavro unless the knob removes it) keeps 256 byte registers in the
// register file; the MAC's own sensor (kavro and kavsi) reads its die temperature or the
// override, and raises and clears its three alarms by the thresholds and their hysteresis.
#include "sim/gemra/gemra_thermal.h"

#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware.h"
#include "sim/phy/i2c_target_store.h"

namespace sim {

namespace {

constexpr uint32_t ChipRegisters = 0x80300000;  // 256 words, bit 8 set once written
constexpr uint32_t TargetState = 0x80300400;
constexpr uint32_t Written = 0x100;
constexpr std::string_view ChipReadCounter = "gemra.thermal.chip_read";
constexpr std::string_view ChipWriteCounter = "gemra.thermal.chip_written";

GemraModel ModelOf(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    return row != nullptr ? row->Model : GemraModel::None;
}

// Kavro and the later boards; fespo and fetru keep their EEPROM write register there.
bool HasI2cBus(const SimFunction& Function)
{
    const GemraModel model = ModelOf(Function);
    return model == GemraModel::Kavro || model == GemraModel::Jarko || model == GemraModel::Jesko;
}

class ThermalChip final : public SimI2cDevices {
public:
    explicit ThermalChip(SimDeviceVisit& V) : V(V) {}
    bool Present(uint8_t Address) const override
    {
        return Address == GEMRA_THERMAL_CHIP && ModelOf(V.Function) == GemraModel::Kavro &&
               !V.Function.Gemra.ThermalChipAbsent;
    }
    uint8_t Read(uint8_t Address, uint8_t Offset) override
    {
        V.Session.Count(ChipReadCounter);
        if (Address != GEMRA_THERMAL_CHIP) {
            return 0xFF;
        }
        const uint32_t stored = V.Get(ChipRegisters + 4u * Offset);
        if ((stored & Written) != 0) {
            return static_cast<uint8_t>(stored);
        }
        for (uint8_t rank = 0; rank < std::size(GEMRA_THERMAL_CHIP_TEMPERATURES); rank++) {
            if (GEMRA_THERMAL_CHIP_TEMPERATURES[rank] == Offset) {
                return static_cast<uint8_t>(40 + rank);
            }
        }
        return 0;
    }
    void Write(uint8_t Address, uint8_t Offset, uint8_t Value) override
    {
        V.Session.Count(ChipWriteCounter);
        if (Address == GEMRA_THERMAL_CHIP) {
            V.Set(ChipRegisters + 4u * Offset, Written | Value);
        }
    }

private:
    SimDeviceVisit& V;
};

constexpr uint32_t ThresholdsWritten = 0x80320000;  // one bit per sensor register written
constexpr uint32_t SensorAlarms = 0x80320004;        // the alarms as the last look left them

bool IsSensorRegister(uint32_t Offset)
{
    return Offset == GEMRA_THERMAL_TEMPERATURE || Offset == GEMRA_THERMAL_HIGH || Offset == GEMRA_THERMAL_MIDDLE ||
           Offset == GEMRA_THERMAL_LOW || Offset == GEMRA_THERMAL_STATUS || Offset == GEMRA_THERMAL_OVERRIDE;
}
uint32_t WrittenBit(uint32_t Offset) { return 1u << ((Offset - GEMRA_THERMAL_TEMPERATURE) / 4); }

// The override's degrees while it is on, else the die's (the knob's, 45 without one).
uint32_t Temperature(const SimDeviceVisit& V)
{
    const uint32_t override = V.Get(GEMRA_THERMAL_OVERRIDE);
    if ((override & GEMRA_THERMAL_OVERRIDE_ON) != 0) {
        return override & GEMRA_THERMAL_TEMPERATURE_BITS;
    }
    const uint16_t knob = V.Function.Gemra.MacTemperature;
    return knob != 0 ? knob & GEMRA_THERMAL_TEMPERATURE_BITS : GEMRA_THERMAL_MAC_CELSIUS;
}

// A threshold as written, or its reset degrees with the written bits above them.
uint32_t Threshold(const SimDeviceVisit& V, uint32_t Offset)
{
    if ((V.Get(ThresholdsWritten) & WrittenBit(Offset)) != 0) {
        return V.Get(Offset);
    }
    return (V.Get(Offset) & ~GEMRA_THERMAL_DEGREES) |
           (Offset == GEMRA_THERMAL_HIGH     ? GEMRA_THERMAL_HIGH_CELSIUS
            : Offset == GEMRA_THERMAL_MIDDLE ? GEMRA_THERMAL_MIDDLE_CELSIUS
                                             : GEMRA_THERMAL_LOW_CELSIUS);
}

// Each alarm sets above its threshold and clears below threshold - hysteresis; a negative
// reading (bit 8) is below every threshold. The status's other bits are held as written.
uint32_t UpdateAlarms(SimDeviceVisit& V)
{
    const uint32_t raw = Temperature(V);
    const int32_t degrees = (raw & 0x100) != 0 ? -static_cast<int32_t>(raw & 0xFF) : static_cast<int32_t>(raw);
    uint32_t alarms = V.Get(SensorAlarms);
    const uint32_t offsets[] = {GEMRA_THERMAL_HIGH, GEMRA_THERMAL_MIDDLE, GEMRA_THERMAL_LOW};
    for (size_t n = 0; n < std::size(offsets); n++) {
        const uint32_t threshold = Threshold(V, offsets[n]);
        const int32_t limit = static_cast<int32_t>(threshold & GEMRA_THERMAL_DEGREES);
        const int32_t hysteresis = static_cast<int32_t>((threshold >> GEMRA_THERMAL_HYSTERESIS_SHIFT) & 0xFF);
        if (limit == 0) {
            alarms &= ~GEMRA_THERMAL_ALARMS[n];  // a threshold of 0 degrees is not programmed
        } else if (degrees > limit) {
            alarms |= GEMRA_THERMAL_ALARMS[n];
        } else if (degrees < limit - hysteresis) {
            alarms &= ~GEMRA_THERMAL_ALARMS[n];
        }
    }
    V.Set(SensorAlarms, alarms);
    return alarms;
}

// The master drives the clock by its clock-out bit and the data by its data-out bit unless
// it released the data line.
bool MasterData(uint32_t Lines) { return (Lines & GEMRA_I2C_DATA_RELEASED) != 0 || (Lines & GEMRA_I2C_DATA_OUT) != 0; }

}  // namespace

bool GemraThermalRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (Offset == GEMRA_I2CPARAMS && HasI2cBus(V.Function)) {
        const SimI2cTargetState state = SimI2cLoadTarget(V, TargetState);
        const uint32_t lines = V.Get(Offset);
        *Value = lines | ((lines & GEMRA_I2C_CLK_OUT) != 0 ? GEMRA_I2C_CLK_IN : 0) |
                 (SimI2cBusData(state) ? GEMRA_I2C_DATA_IN : 0);
        return true;
    }
    if (!IsSensorRegister(Offset) || ModelOf(V.Function) != GemraModel::Kavro) {
        return false;
    }
    if (Offset == GEMRA_THERMAL_TEMPERATURE) {
        *Value = (V.Get(Offset) & ~GEMRA_THERMAL_TEMPERATURE_BITS) | Temperature(V);
    } else if (Offset == GEMRA_THERMAL_STATUS) {
        *Value = V.Get(Offset) | UpdateAlarms(V);  // the sensor's other bits as they are held
    } else if (Offset == GEMRA_THERMAL_OVERRIDE) {
        *Value = V.Get(Offset);
    } else {
        *Value = Threshold(V, Offset);
    }
    return true;
}

bool GemraThermalWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    const bool programmable = IsSensorRegister(Offset) && Offset != GEMRA_THERMAL_TEMPERATURE &&
                              Offset != GEMRA_THERMAL_STATUS;
    if (programmable && ModelOf(V.Function) == GemraModel::Kavro) {
        V.Set(Offset, Value);
        V.Set(ThresholdsWritten, V.Get(ThresholdsWritten) | WrittenBit(Offset));
        UpdateAlarms(V);
        return true;
    }
    if (Offset != GEMRA_I2CPARAMS || !HasI2cBus(V.Function)) {
        return false;
    }
    const uint32_t lines = Value & ~(GEMRA_I2C_DATA_IN | GEMRA_I2C_CLK_IN);
    V.Set(Offset, lines);
    SimI2cTargetState state = SimI2cLoadTarget(V, TargetState);
    ThermalChip chip(V);
    SimI2cLinesChanged(state, chip, (lines & GEMRA_I2C_CLK_OUT) != 0, MasterData(lines));
    SimI2cStoreTarget(V, TargetState, state);
    return true;
}

void GemraAddThermalTable(const SimFunction& Function, std::vector<uint16_t>& Image)
{
    const uint32_t count = Function.Gemra.ThermalSensors;
    if (count == 0 || ModelOf(Function) != GemraModel::Kavro) {
        return;
    }
    Image[GEMRA_EEPROM_THERMAL_POINTER] = GEMRA_EEPROM_THERMAL_TABLE;
    Image[GEMRA_EEPROM_THERMAL_TABLE] = static_cast<uint16_t>(count | GEMRA_THERMAL_DELTA << 6);
    for (uint32_t i = 1; i <= count; i++) {
        const uint32_t index = (i - 1) % 4;
        Image[GEMRA_EEPROM_THERMAL_TABLE + i] = static_cast<uint16_t>((GEMRA_THERMAL_LIMIT_BASE + i) | index << 8 | i << 10);
    }
}

}  // namespace sim
