// The newest module-3 model's flash controller as its simulated device knows it beyond the
// reads: the cycle set-ups of a read, a program and a sector erase, the start of a program
// or erase, the program-data register and the part's program block.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t PESVO_FLCTL_PROGRAM_DATA = 0xB7100;  // one dword per write, in order
constexpr uint32_t PESVO_FLCTL_SETUP_PROGRAM = 0x21000;
constexpr uint32_t PESVO_FLCTL_SETUP_ERASE = 0x41000;
constexpr uint32_t PESVO_FLCTL_SIZE_MISMATCH = 1u << 30;
constexpr uint32_t PESVO_FLCTL_SECTOR = 4096;

}  // namespace sim
