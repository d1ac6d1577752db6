// The simulated module-0 device's interrupt registers: the cause register (read clears
// it), the cause set, and the mask set and clear registers. The device's interrupt is its
// function's one message or line: every cause shares it.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t GEMRA_ICR = 0x000C0;
constexpr uint32_t GEMRA_ICS = 0x000C8;
constexpr uint32_t GEMRA_IMS = 0x000D0;
constexpr uint32_t GEMRA_IMC = 0x000D8;
constexpr uint32_t GEMRA_INTERRUPT_VECTOR = 0;

}  // namespace sim
