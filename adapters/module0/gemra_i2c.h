// The femar family's bit-banged I2C bus behind the I2C parameter register, and the kavro
// thermal sensor it reaches: the sensor table in the NVM, the limits written to the sensor
// chip and the temperatures read back.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

// The I2C parameter register and its line bits.
constexpr uint32_t GEMRA_I2CPARAMS = 0x102C;
constexpr uint32_t GEMRA_I2C_BB_EN = 1u << 8;
constexpr uint32_t GEMRA_I2C_CLK_OUT = 1u << 9;
constexpr uint32_t GEMRA_I2C_DATA_OUT = 1u << 10;
constexpr uint32_t GEMRA_I2C_DATA_OE_N = 1u << 11;
constexpr uint32_t GEMRA_I2C_DATA_IN = 1u << 12;
constexpr uint32_t GEMRA_I2C_CLK_OE_N = 1u << 13;
constexpr uint32_t GEMRA_I2C_CLK_IN = 1u << 14;

// The thermal sensor chip on the bus, and the MAC's own sensor registers.
constexpr uint8_t GEMRA_I2C_THERMAL_SENSOR_ADDR = 0xF8;
constexpr uint32_t GEMRA_THMJT = 0x8100;
constexpr uint32_t GEMRA_THHIGHTC = 0x8104;
constexpr uint32_t GEMRA_THLOWTC = 0x810C;
constexpr uint16_t GEMRA_NVM_ETS_CFG = 0x3E;
// Positive results of these operations: the bus is busy, the sensor is not this port's.
constexpr int32_t GEMRA_I2C_SWFW_BUSY = 13;
constexpr int32_t GEMRA_THERMAL_NOT_IMPLEMENTED = 14;

int32_t gemra_read_i2c_byte_generic(gemra_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t* data);
int32_t gemra_write_i2c_byte_generic(gemra_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t data);
void gemra_set_i2c_bb(gemra_hw* hw);
int32_t gemra_init_thermal_sensor_thresh_generic(gemra_hw* hw);
int32_t gemra_get_thermal_sensor_data_generic(gemra_hw* hw);
