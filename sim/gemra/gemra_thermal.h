// The simulated I2C parameter register of kavro, jarko and jesko with its bit-banged bus, the kavro
// thermal sensor chip behind it, the MAC's own sensor registers and the sensor table the
// kavro NVM image carries when the thermal_sensors knob asks for one.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/sim_host.h"

namespace sim {

// The I2C parameter register of kavro and the later boards (fespo and fetru keep EEWR
// there): bit 8 bit-bang mode,
// bit 9 clock out, bit 10 data out, bit 11 data released, bit 12 data in, bit 13 clock
// output off, bit 14 clock in.
constexpr uint32_t GEMRA_I2CPARAMS = 0x0102C;
constexpr uint32_t GEMRA_I2C_CLK_OUT = 1u << 9;
constexpr uint32_t GEMRA_I2C_DATA_OUT = 1u << 10;
constexpr uint32_t GEMRA_I2C_DATA_RELEASED = 1u << 11;
constexpr uint32_t GEMRA_I2C_DATA_IN = 1u << 12;
constexpr uint32_t GEMRA_I2C_CLK_IN = 1u << 14;
// The MAC's sensor: temperature, and the two thresholds it alarms at.
constexpr uint32_t GEMRA_THERMAL_TEMPERATURE = 0x08100;
constexpr uint32_t GEMRA_THERMAL_HIGH = 0x08104;
constexpr uint32_t GEMRA_THERMAL_MIDDLE = 0x08108;
constexpr uint32_t GEMRA_THERMAL_LOW = 0x0810C;
constexpr uint32_t GEMRA_THERMAL_DEGREES = 0xFF;
constexpr uint8_t GEMRA_THERMAL_MAC_CELSIUS = 45;
constexpr uint8_t GEMRA_THERMAL_HIGH_CELSIUS = 110;
constexpr uint8_t GEMRA_THERMAL_MIDDLE_CELSIUS = 105;
constexpr uint8_t GEMRA_THERMAL_LOW_CELSIUS = 100;
// A threshold's hysteresis in bits 16-23: its alarm, set above the threshold, clears only
// below threshold - hysteresis; a threshold of 0 degrees raises none.
constexpr uint32_t GEMRA_THERMAL_HYSTERESIS_SHIFT = 16;
// The thermal status: the alarms of the three thresholds (0x8104 bit 30, 0x8108 bit 1,
// 0x810C bit 0), and the override whose bit 31 makes bits 0-8 the temperature.
constexpr uint32_t GEMRA_THERMAL_STATUS = 0x08110;
constexpr uint32_t GEMRA_THERMAL_ALARMS[] = {1u << 30, 1u << 1, 1u << 0};
constexpr uint32_t GEMRA_THERMAL_OVERRIDE = 0x0811C;
constexpr uint32_t GEMRA_THERMAL_OVERRIDE_ON = 1u << 31;
constexpr uint32_t GEMRA_THERMAL_TEMPERATURE_BITS = 0x1FF;
// The sensor chip on the bus; its temperature registers read 40 + the register's rank
// until written.
constexpr uint8_t GEMRA_THERMAL_CHIP = 0xF8;
constexpr uint8_t GEMRA_THERMAL_CHIP_TEMPERATURES[] = {0x00, 0x01, 0x23, 0x2A};
// The NVM's sensor table: word 0x3E points to a configuration word (sensor count in bits
// 0-2, the low-threshold delta in bits 6-10), followed by one word per sensor (limit in
// bits 0-7, register index in bits 8-9, location in bits 10-13).
constexpr uint16_t GEMRA_EEPROM_THERMAL_POINTER = 0x3E;
constexpr uint16_t GEMRA_EEPROM_THERMAL_TABLE = 0x150;
constexpr uint16_t GEMRA_THERMAL_DELTA = 5;
constexpr uint8_t GEMRA_THERMAL_LIMIT_BASE = 0x50;  // sensor i's limit: base + i

// The bus register on the models that have it, and the sensor registers on kavro; false for
// another offset or model.
bool GemraThermalRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
bool GemraThermalWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// The sensor table in a kavro image whose function asks for one.
void GemraAddThermalTable(const SimFunction& Function, std::vector<uint16_t>& Image);

}  // namespace sim
