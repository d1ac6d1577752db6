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

namespace sim {

// The SPI flash controller of MAC type 3: an operation on a byte offset and a length,
// started through the control register (bit 31 busy) and judged by the status register;
// program data goes in and read data comes out one dword after the other.
constexpr uint32_t QORV_REG_SPI_OPERATION = 0xB70F4;
constexpr uint32_t QORV_REG_SPI_OFFSET = 0xB70F8;
constexpr uint32_t QORV_REG_SPI_LENGTH = 0xB70FC;
constexpr uint32_t QORV_REG_SPI_CONTROL = 0xB7020;
constexpr uint32_t QORV_REG_SPI_STATUS = 0xB7024;
constexpr uint32_t QORV_REG_SPI_PROGRAM_DATA = 0xB7100;
constexpr uint32_t QORV_REG_SPI_READ_DATA = 0xB7300;
constexpr uint32_t QORV_SPI_ERASE_SECTOR = 0x41000;
constexpr uint32_t QORV_SPI_PROGRAM = 0x21000;
constexpr uint32_t QORV_SPI_READ = 0x11000;
constexpr uint32_t QORV_SPI_START = 0x80000000;
constexpr uint32_t QORV_SPI_READ_DWORDS_SHIFT = 8;
constexpr uint32_t QORV_SPI_READ_DWORDS_MASK = 0xFF;
constexpr uint32_t QORV_SPI_STATUS_ERROR = 0x80000000;
constexpr uint32_t QORV_SPI_STATUS_SIZE_MISMATCH = 0x40000000;
constexpr uint32_t QORV_SPI_MAX_BYTES = 64;

}  // namespace sim
