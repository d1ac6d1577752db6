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

// The Shadow RAM's control word: bits 7:6 01 mark a valid bank, bits 10:8 the flash's
// size code.
constexpr uint16_t TOLVA_SHADOW_WORD0_VALID = 0x0040;
constexpr uint32_t TOLVA_SHADOW_WORD0_SIZE_SHIFT = 8;
// The modules behind the Shadow RAM sectors, each found by its pointer word in 4 KB units
// (bit 15 set): the PHY firmware, the firmware, the free provisioning area (made empty) and
// the option ROM, which runs to the flash's end. A new board's modules carry their first
// TOLVA_PEMRA_MODULE_CONTENT bytes.
struct TolvaPemraModule {
    uint16_t PointerWord;
    uint16_t Pointer;
    uint8_t Seed;  // of the content pattern; 0: none
};
constexpr TolvaPemraModule TolvaPemraModules[] = {
    {0x04, 0x8010, 0x19},  // at 64 KB
    {0x0F, 0x8050, 0x21},  // at 320 KB
    {0x3E, 0x8090, 0},     // at 576 KB
    {0x05, 0x80D0, 0x07},  // at 832 KB
};
constexpr uint16_t TOLVA_SHADOW_POINTER_SECTORS = 0x8000;
constexpr uint32_t TOLVA_PEMRA_MODULE_CONTENT = 0x4000;
// The byte at Offset of a new board's module.
constexpr uint8_t TolvaPemraModuleByte(uint8_t Seed, uint32_t Offset)
{
    return static_cast<uint8_t>(Seed + Offset * 13 + (Offset >> 8));
}

// The synchronisation register's bit 31: set by the read that finds it clear.
constexpr uint32_t TOLVA_SW_FW_SYNC_REGISTER_SEMAPHORE = 1u << 31;
// FWSM bit 0: the firmware reads the PHY's thermal sensor.
constexpr uint32_t TOLVA_FWSM_THERMAL_SENSOR = 1u << 0;

}  // namespace sim
