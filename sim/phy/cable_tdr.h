// The cable tests (time-domain reflectometry) of the copper PHYs, in their vendor registers
// (MMD 30): writing the start bit to the control register starts a measurement of the
// port's cable (sim/core/cable) that takes SimTdrNanoseconds on the host clock, during
// which the bit reads set; then the pair status register holds a code per pair (pair A in
// bits 0-3 up to pair D in bits 12-15) and the four distance registers each pair's
// distance. Two layouts: the 10GBASE-T PHYs' (0xC470, 0xC800 and the distance of each
// pair's worst reflection in metres, in the high byte of 0xC801-0xC807), and the TN PHY's
// (bit 12 of register 0, register 17 and each pair's length in tenths of a metre in
// registers 18-21). The registers live in the PHY's store.
#pragma once

#include <array>
#include <cstdint>

#include "sim/core/cable_descriptor.h"

namespace sim {

class SimMdioStore;

// Where a PHY kind keeps its test and how it tells what it found.
struct SimTdrLayout {
    uint16_t Control;
    uint16_t Start;  // written to start; reads set while the test runs
    uint16_t PairStatus;
    std::array<uint16_t, SimCablePairs> PairDistance;
    std::array<uint16_t, SimPairFaultKinds> Codes;  // the pair code of each SimPairFault
    uint32_t PerMetre;        // a distance register's count per metre
    uint32_t LongestMetres;   // the farthest its registers tell
    bool GoodPairsShowLength;  // a good pair reads the cable's length (else 0)
};
// The 10GBASE-T PHYs: codes good 0, open 7, short (either kind) 4, mismatch 5 (the pair
// works), 1 a pair the test could not judge.
constexpr SimTdrLayout SimTdrVendorLayout{0xC470, 0x0010, 0xC800, {0xC801, 0xC803, 0xC805, 0xC807},
                                          {0x0, 0x7, 0x4, 0x5, 0x1, 0x4}, 0x100, 0xFF, false};
// The TN PHY tells only opens (2) and shorts (3) from good pairs (0); a mismatch or a
// pair it could not judge reads bit 0 alone.
constexpr SimTdrLayout SimTdrTnLayout{0x0000, 0x1000, 0x0011, {0x0012, 0x0013, 0x0014, 0x0015},
                                      {0x0, 0x2, 0x3, 0x1, 0x1, 0x3}, 10, 6553, true};

constexpr uint16_t SimTdrControl = SimTdrVendorLayout.Control;
constexpr uint16_t SimTdrStart = SimTdrVendorLayout.Start;
constexpr uint16_t SimTdrPairStatus = SimTdrVendorLayout.PairStatus;
constexpr uint64_t SimTdrNanoseconds = 500'000'000;

// Whether a measurement started at Start is over at Now (never with the cable's knob).
constexpr bool SimTdrMeasured(const SimCableDescriptor& Cable, uint64_t Start, uint64_t Now)
{
    return !Cable.TdrNeverCompletes && Now - Start >= SimTdrNanoseconds;
}

// Whether the register is one of the test's (control, status and result registers).
constexpr bool SimTdrOwns(const SimTdrLayout& Layout, uint16_t Register)
{
    if (Register == Layout.Control || Register == Layout.PairStatus) {
        return true;
    }
    for (const uint16_t distance : Layout.PairDistance) {
        if (Register == distance) {
            return true;
        }
    }
    return false;
}
constexpr bool SimTdrOwns(uint16_t Register) { return SimTdrOwns(SimTdrVendorLayout, Register); }
uint16_t SimTdrRead(const SimTdrLayout& Layout, SimMdioStore& Store, const SimCableDescriptor& Cable, uint64_t Now,
                    uint16_t Register);
void SimTdrWrite(const SimTdrLayout& Layout, SimMdioStore& Store, uint64_t Now, uint16_t Register, uint16_t Value);
// The 10GBASE-T layout.
inline uint16_t SimTdrRead(SimMdioStore& Store, const SimCableDescriptor& Cable, uint64_t Now, uint16_t Register)
{
    return SimTdrRead(SimTdrVendorLayout, Store, Cable, Now, Register);
}
inline void SimTdrWrite(SimMdioStore& Store, uint64_t Now, uint16_t Register, uint16_t Value)
{
    SimTdrWrite(SimTdrVendorLayout, Store, Now, Register, Value);
}

}  // namespace sim
