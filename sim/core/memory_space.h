// Memory-space decoding of a simulated function: the command register of its
// configuration space (as the drivers have written it) gates its memory BARs.
#pragma once

#include <cstdint>

#include "sim/sim_jx.h"

namespace sim {

constexpr uint32_t SimConfigCommand = 0x04;
constexpr uint8_t SimCommandMemorySpace = 0x02;

inline bool SimMemorySpaceEnabled(SimSession& Session, const SimFunction& Function)
{
    return (ConfigSpaceOf(Session, Function)[SimConfigCommand] & SimCommandMemorySpace) != 0;
}

// A memory access the function does not decode: nothing is written and a read gives all
// ones, as a bus without a target answers.
inline void SimUndecodedAccess(SimSession& Session, std::string_view Counter, uint8_t* Bytes, uint64_t Length,
                               bool Write)
{
    Session.Count(Counter);
    if (!Write) {
        std::fill(Bytes, Bytes + Length, uint8_t{0xFF});
    }
}

}  // namespace sim
