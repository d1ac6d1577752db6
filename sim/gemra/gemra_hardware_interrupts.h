// The simulated module-0 device's interrupt registers: the cause register (read clears
// it), the cause set, and the mask set and clear registers. The device's interrupt is its
// function's one message or line: every cause shares it.
#pragma once

#include <cstdint>

#include "sim/gemra/gemra_hardware.h"  // the cause register GEMRA_ICR

namespace sim {

constexpr uint32_t GEMRA_ICS = 0x000C8;
constexpr uint32_t GEMRA_IMS = 0x000D0;
constexpr uint32_t GEMRA_IMC = 0x000D8;
constexpr uint32_t GEMRA_INTERRUPT_VECTOR = 0;

// Dasol's vector routing under MSI-X: five 4-bit fields (vector in bits 0-2, bit 3 valid)
// for causes 20-23 and, in the last, every other cause.
constexpr uint32_t GEMRA_IVAR = 0x000E4;
constexpr uint32_t GEMRA_IVAR_FIRST_CAUSE = 20;
constexpr uint32_t GEMRA_IVAR_FIELDS = 5;
constexpr uint32_t GEMRA_IVAR_VALID = 0x8;
// The extended causes from femar on, one bit per MSI-X vector; bit 31 gathers the causes
// of the cause register. Femar maps each vector's causes in MSIXBM; the later generations
// (GPIE) give vector n cause bit n. EICR's read clears it; EIAC names the causes a sent
// message clears.
constexpr uint32_t GEMRA_GPIE = 0x01514;
constexpr uint32_t GEMRA_GPIE_MULTIPLE_MSIX = 1u << 4;
constexpr uint32_t GEMRA_EICS = 0x01520;
constexpr uint32_t GEMRA_EIMS = 0x01524;
constexpr uint32_t GEMRA_EIMC = 0x01528;
constexpr uint32_t GEMRA_EIAC = 0x0152C;
constexpr uint32_t GEMRA_EICR = 0x01580;
constexpr uint32_t GEMRA_MSIXBM = 0x01600;  // + 4 × vector
constexpr uint32_t GEMRA_PBACL = 0x05B68;   // the MSI-X pending bits of vectors 0-31
constexpr uint32_t GEMRA_EICR_OTHER = 0x80000000;
constexpr uint32_t GEMRA_EXTENDED_VECTORS = 25;

}  // namespace sim
