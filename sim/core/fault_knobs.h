// Fault knobs of simulated devices: each holds the count of answers it still has to
// spoil; taking one counts it down, marks the host for saving and counts the fault.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>

namespace sim {

struct SimSession;

// True when Remaining was above 0 (the answer is to be spoiled); Counter names the fault.
bool TakeFault(SimSession& Session, uint32_t& Remaining, const std::string& Counter);

// A counter name that ends in a hexadecimal number ("<family>.aq.0x06EA"): Name holds the
// prefix and Digits zeros, and is rewritten in place, so that counting makes no string.
const std::string& SimHexCounterName(std::string& Name, uint32_t Value, size_t Digits);

}  // namespace sim
