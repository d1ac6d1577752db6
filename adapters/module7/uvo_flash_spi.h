// The flash controller of a module-7 device as its register-level access drives it: the
// registers (BAR 0 offsets), the operations and start values, the status bits and limits.
#pragma once

#include <cstdint>

constexpr uint32_t UVO_REG_SPI_CONTROL = 0xB7020;    // bit 31 busy; written with the start value
constexpr uint32_t UVO_REG_SPI_STATUS = 0xB7024;     // after a command: bit 31 error, bit 30 size mismatch
constexpr uint32_t UVO_REG_SPI_OPERATION = 0xB70F4;
constexpr uint32_t UVO_REG_SPI_OFFSET = 0xB70F8;
constexpr uint32_t UVO_REG_SPI_COUNT = 0xB70FC;      // bytes (16 for an erase)
constexpr uint32_t UVO_REG_SPI_WRITE_DATA = 0xB7100;  // one dword per write
constexpr uint32_t UVO_REG_SPI_READ_DATA = 0xB7300;   // one dword per read

constexpr uint32_t UVO_SPI_BUSY = 1u << 31;
constexpr uint32_t UVO_SPI_ERROR = 1u << 31;
constexpr uint32_t UVO_SPI_SIZE_MISMATCH = 1u << 30;
constexpr uint32_t UVO_SPI_OP_READ = 0x11000;
constexpr uint32_t UVO_SPI_OP_WRITE = 0x21000;
constexpr uint32_t UVO_SPI_OP_ERASE = 0x41000;
constexpr uint32_t UVO_SPI_READ_START = 0x80000003;  // with the dword count in bits 8-15
constexpr uint32_t UVO_SPI_WRITE_START = 0xC0000003;  // writes and erases
constexpr uint32_t UVO_SPI_ERASE_COUNT = 16;
constexpr uint32_t UVO_SPI_PAGE = 64;
constexpr uint32_t UVO_SPI_TRIES = 4;
constexpr uint32_t UVO_SPI_WAIT_US = 500000;
