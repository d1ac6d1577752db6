// A port's cable as the copper PHYs' cable tests measure it (sim/core/cable), of any
// family: its length, and per pair (A to D) a fault at a distance in metres. The TDR knob
// is the PHY's: its measurement never ends.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

// Untested: the PHY could not measure the pair (its TDR reports a test error there).
enum class SimPairFault : uint8_t { None, Open, Short, Mismatch, Untested };
struct SimCablePair {
    SimPairFault Fault = SimPairFault::None;
    uint32_t Distance = 0;
    bool operator==(const SimCablePair&) const = default;
};
constexpr uint32_t SimCablePairs = 4;
constexpr uint32_t SimDefaultCableLength = 3;
struct SimCableDescriptor {
    uint32_t Length = SimDefaultCableLength;
    std::array<SimCablePair, SimCablePairs> Pairs{};
    bool TdrNeverCompletes = false;
    bool operator==(const SimCableDescriptor&) const = default;
};

}  // namespace sim
