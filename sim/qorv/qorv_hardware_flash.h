// The module-5 device's register-level flash interface as the simulated device knows it:
// the firmware-assisted byte write (command and data registers) and the erases of the
// flash access register, which debug firmware and blank devices use instead of NVM
// commands.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t QORV_REG_FLASH_COMMAND = 0xB6120;  // bits 0-23 byte offset, 24-27 command, 31 done
constexpr uint32_t QORV_REG_FLASH_DATA = 0xB6124;     // bits 0-7: the byte the next write programs
constexpr uint32_t QORV_FLASH_COMMAND_OFFSET_MASK = 0xFFFFFF;
constexpr uint32_t QORV_FLASH_COMMAND_SHIFT = 24;
constexpr uint32_t QORV_FLASH_COMMAND_MASK = 0xF;
constexpr uint32_t QORV_FLASH_COMMAND_WRITE_BYTE = 5;
constexpr uint32_t QORV_FLASH_COMMAND_DONE = 0x80000000;

// The flash access register (QORV_REG_FLASH_STATUS): the erases and their busy bit.
constexpr uint32_t QORV_FLA_DEVICE_ERASE = 0x80000000;
constexpr uint32_t QORV_FLA_BUSY = 0x40000000;
constexpr uint32_t QORV_FLA_SECTOR_ERASE = 0x20000000;
constexpr uint32_t QORV_FLA_SECTOR_SHIFT = 18;
constexpr uint32_t QORV_FLA_SECTOR_MASK = 0x7FF;
constexpr uint32_t QORV_FLASH_SECTOR = 4096;

}  // namespace sim
