// The module-3 device's host interface to its manageability firmware as the simulated
// device knows it: the control register, the command RAM, the commands the firmware
// answers and its reply status bytes.
#pragma once

#include <cstdint>

namespace sim {

// Control: bit 0 the interface is enabled, bit 1 a command is pending (set by the
// driver, cleared by the firmware), bit 2 the reply's status is valid.
constexpr uint32_t TOLVA_HICR = 0x15F00;
constexpr uint32_t TOLVA_HICR_ENABLE = 1u << 0;
constexpr uint32_t TOLVA_HICR_COMMAND = 1u << 1;
constexpr uint32_t TOLVA_HICR_STATUS_VALID = 1u << 2;
// Set by the driver before each command; kept as written.
constexpr uint32_t TOLVA_HI_PREPARE = 0x15F0C;
// The command RAM: dword i at 0x15800 + 4i, 1792 bytes.
constexpr uint32_t TOLVA_HI_RAM = 0x15800;
constexpr uint32_t TOLVA_HI_RAM_BYTES = 1792;

// A command's short header: code, data length, status in the reply, checksum (the bytes
// of header and data sum to 0).
constexpr uint32_t TOLVA_HI_HEADER = 4;
constexpr uint8_t TOLVA_HI_STATUS_SUCCESS = 0x01;
constexpr uint8_t TOLVA_HI_STATUS_UNKNOWN_COMMAND = 0x02;
constexpr uint8_t TOLVA_HI_STATUS_BAD_CHECKSUM = 0x03;
constexpr uint8_t TOLVA_HI_STATUS_BAD_LENGTH = 0x04;

// The driver reports its version: function, sub version, build, minor, major.
constexpr uint8_t TOLVA_HI_DRIVER_INFO = 0xDD;
constexpr uint8_t TOLVA_HI_DRIVER_INFO_LENGTH = 5;

}  // namespace sim
