// Fault knobs of simulated devices: each holds the count of answers it still has to
// spoil; taking one counts it down, marks the host for saving and counts the fault.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct SimSession;

// True when Remaining was above 0 (the answer is to be spoiled); Counter names the fault.
bool TakeFault(SimSession& Session, uint32_t& Remaining, const std::string& Counter);

}  // namespace sim
