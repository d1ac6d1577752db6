// The cable test (time-domain reflectometry) of the 10GBASE-T PHYs, in their vendor
// registers (MMD 30): writing the start bit to the control register starts a measurement
// of the port's cable (sim/core/cable) that takes SimTdrNanoseconds on the host clock,
// during which the bit reads set; then the pair status register holds a code per pair
// (pair A in bits 0-3 up to pair D in bits 12-15) and the four distance registers the
// distance of each pair's worst reflection in metres, in their high byte. The registers
// live in the PHY's store.
#pragma once

#include <cstdint>

#include "sim/core/cable_descriptor.h"

namespace sim {

class SimMdioStore;

constexpr uint16_t SimTdrControl = 0xC470;
constexpr uint16_t SimTdrStart = 0x0010;  // written to start; reads set while the test runs
constexpr uint16_t SimTdrPairStatus = 0xC800;
constexpr uint16_t SimTdrPairDistance[SimCablePairs] = {0xC801, 0xC803, 0xC805, 0xC807};
constexpr uint16_t SimTdrLastRegister = 0xC807;
// The pair codes: a good pair, an impedance mismatch (the pair works), a short, an open.
constexpr uint16_t SimTdrPairGood = 0x0;
constexpr uint16_t SimTdrPairMismatch = 0x5;
constexpr uint16_t SimTdrPairShort = 0x4;
constexpr uint16_t SimTdrPairOpen = 0x7;
constexpr uint16_t SimTdrPairTestError = 0x1;  // the pair could not be measured
constexpr uint64_t SimTdrNanoseconds = 500'000'000;

// Whether the register is one of the test's (control, status and result registers).
constexpr bool SimTdrOwns(uint16_t Register)
{
    return Register == SimTdrControl || (Register >= SimTdrPairStatus && Register <= SimTdrLastRegister);
}
uint16_t SimTdrRead(SimMdioStore& Store, const SimCableDescriptor& Cable, uint64_t Now, uint16_t Register);
void SimTdrWrite(SimMdioStore& Store, uint64_t Now, uint16_t Register, uint16_t Value);

}  // namespace sim
