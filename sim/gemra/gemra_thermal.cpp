// The simulated I2C bus of kavro, jarko and jesko and the kavro thermal sensor: the lines
// the driver sets in the I2C parameter register move the shared bit-bang target, whose one
// device (present on kavro unless the knob removes it) keeps 256 byte registers in the
// register file; the MAC's own temperature and thresholds answer fixed values.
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

// The master drives the clock by its clock-out bit and the data by its data-out bit unless
// it released the data line.
bool MasterData(uint32_t Lines) { return (Lines & GEMRA_I2C_DATA_RELEASED) != 0 || (Lines & GEMRA_I2C_DATA_OUT) != 0; }

}  // namespace

bool GemraThermalRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (Offset == GEMRA_I2CPARAMS && HasI2cBus(V.Function)) {
        const SimI2cTargetState state = SimI2cLoadTarget(V, TargetState);
        const uint32_t lines = V.Get(Offset);
        *Value = lines | ((lines & GEMRA_I2C_CLK_OUT) != 0 ? GEMRA_I2C_CLK_IN : 0) |
                 (SimI2cBusData(state) ? GEMRA_I2C_DATA_IN : 0);
        return true;
    }
    const bool sensor = Offset == GEMRA_THERMAL_TEMPERATURE || Offset == GEMRA_THERMAL_HIGH || Offset == GEMRA_THERMAL_LOW;
    if (!sensor || ModelOf(V.Function) != GemraModel::Kavro) {
        return false;
    }
    // The degrees are the sensor's; the bits above them (a threshold's alarm enable among
    // them) are kept as written.
    *Value = (V.Get(Offset) & ~GEMRA_THERMAL_DEGREES) |
             (Offset == GEMRA_THERMAL_TEMPERATURE ? GEMRA_THERMAL_MAC_CELSIUS
              : Offset == GEMRA_THERMAL_HIGH      ? GEMRA_THERMAL_HIGH_CELSIUS
                                                  : GEMRA_THERMAL_LOW_CELSIUS);
    return true;
}

bool GemraThermalWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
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
