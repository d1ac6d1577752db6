// The module-3 NVM kept in flash (Pemra) as the simulated device knows it: the Shadow RAM
// that the EEPROM registers reach, its size in EEC, the update into one of the flash's two
// Shadow RAM sectors with EEC's start, valid-sector and done bits, the register semaphore
// of the software/firmware synchronisation register, and the firmware's thermal support.
#pragma once

#include <cstdint>

namespace sim {

// EEC: the Shadow RAM's size field (words = 1 << (field + 6)), the update's start (cleared
// by the device), the sector holding the valid image, the update done.
constexpr uint32_t TOLVA_SHADOW_SIZE_FIELD = 5;
constexpr uint32_t TOLVA_SHADOW_WORDS = 1u << (TOLVA_SHADOW_SIZE_FIELD + 6);
constexpr uint32_t TOLVA_EEC_FLASH_UPDATE = 1u << 23;
constexpr uint32_t TOLVA_EEC_SECTOR_1_VALID = 1u << 25;
constexpr uint32_t TOLVA_EEC_FLASH_UPDATE_DONE = 1u << 26;
// The two Shadow RAM sectors at the start of the flash.
constexpr uint32_t TOLVA_SHADOW_SECTOR_BYTES = 0x1000;
// How long an update keeps the done bit clear, on the host clock.
constexpr uint64_t TOLVA_FLASH_UPDATE_NS = 20'000'000;

// The synchronisation register's bit 31: set by the read that finds it clear.
constexpr uint32_t TOLVA_SW_FW_SYNC_REGISTER_SEMAPHORE = 1u << 31;
// FWSM bit 0: the firmware reads the PHY's thermal sensor.
constexpr uint32_t TOLVA_FWSM_THERMAL_SENSOR = 1u << 0;

}  // namespace sim
