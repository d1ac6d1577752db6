// The second model's board thermal sensor: a temperature register reads its input's
// reading until something is written to it; every register keeps the last byte written
// (the thresholds among them), stored in the function's state.
#include "sim/tolva/tolva_thermal_sensor.h"

#include <iterator>
#include <string_view>

#include "sim/core/device_store.h"
#include "sim/sim_session.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_thermal.h"

namespace sim {

namespace {

constexpr std::string_view SensorReadCounter = "tolva.thermal.read";
constexpr std::string_view SensorWriteCounter = "tolva.thermal.write";

uint8_t ResetValue(uint8_t Register)
{
    for (size_t i = 0; i < std::size(TOLVA_THERMAL_TEMPERATURE_REGISTERS); i++) {
        if (TOLVA_THERMAL_TEMPERATURE_REGISTERS[i] == Register) {
            return TOLVA_THERMAL_RESET_TEMPERATURES[i];
        }
    }
    return 0;
}

}  // namespace

bool TolvaHasThermalSensor(const SimDeviceVisit& V) { return TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavil; }

bool TolvaThermalSensor::Present(uint8_t Address) const { return Address == TOLVA_THERMAL_SENSOR_ADDRESS; }

uint8_t TolvaThermalSensor::Read(uint8_t, uint8_t Offset)
{
    V_.Session.Count(SensorReadCounter);
    const uint32_t stored = V_.Get(TOLVA_THERMAL_SENSOR_STATE + Offset);
    return (stored & TOLVA_THERMAL_SENSOR_WRITTEN) != 0 ? static_cast<uint8_t>(stored) : ResetValue(Offset);
}

void TolvaThermalSensor::Write(uint8_t, uint8_t Offset, uint8_t Value)
{
    V_.Session.Count(SensorWriteCounter);
    V_.Set(TOLVA_THERMAL_SENSOR_STATE + Offset, TOLVA_THERMAL_SENSOR_WRITTEN | Value);
}

}  // namespace sim
