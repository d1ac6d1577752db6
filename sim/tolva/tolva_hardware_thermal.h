// The thermal sensor on the second model's board as the simulated device knows it: its
// I2C address, the registers its temperatures are read from, what they read before
// anything is written, and where the sensor keeps its registers in the function's state.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint8_t TOLVA_THERMAL_SENSOR_ADDRESS = 0xF8;
// The temperature registers of the sensor's four inputs and their readings (degrees C).
constexpr uint8_t TOLVA_THERMAL_TEMPERATURE_REGISTERS[] = {0x00, 0x01, 0x23, 0x2A};
constexpr uint8_t TOLVA_THERMAL_RESET_TEMPERATURES[] = {38, 41, 47, 52};
// Sensor register r lives at this base + r, as the byte | 0x100 once written.
constexpr uint32_t TOLVA_THERMAL_SENSOR_STATE = 0xC4000000;
constexpr uint32_t TOLVA_THERMAL_SENSOR_WRITTEN = 0x100;

}  // namespace sim
