// The simulated module-3 device's interrupt registers: the extended cause register (read
// clears it), its set register, the mask set and clear registers, the auto-clear
// register, the general interrupt control and the mirror of the MSI-X pending bits.
// Cause bit k is MSI-X vector k; with MSI or the line every cause shares vector 0.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t TOLVA_EICS = 0x00808;
constexpr uint32_t TOLVA_EIAC = 0x00810;
constexpr uint32_t TOLVA_GPIE = 0x00898;
constexpr uint32_t TOLVA_PBACL = 0x11068;  // the later generations' mirror of pending bits 0-31
constexpr uint32_t TOLVA_CAUSE_BITS = 32;

}  // namespace sim
