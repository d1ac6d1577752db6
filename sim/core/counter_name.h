// Counter names that end in a hexadecimal number ("<family>.aq.0x06EA"), made without
// building a string per count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// Name holds the prefix and Digits zeros, and is rewritten in place with Value.
const std::string& SimHexCounterName(std::string& Name, uint32_t Value, size_t Digits);

}  // namespace sim
