// The simulated module-0 on-chip descriptor cache (MAC codes 63 and above): a receive and a
// transmit part, each read through a window of 1024 dwords whose bank its own register
// selects. The cache holds no data the tests give it: each dword reads as a mark of its
// part and its position, so a read from the wrong bank or index shows.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

constexpr uint32_t GEMRA_RX_CACHE_WINDOW = 0x06000;
constexpr uint32_t GEMRA_TX_CACHE_WINDOW = 0x07000;
constexpr uint32_t GEMRA_CACHE_WINDOW_DWORDS = 1024;
constexpr uint32_t GEMRA_RX_CACHE_BANK = 0x025FC;  // bits 0-1
constexpr uint32_t GEMRA_TX_CACHE_BANK = 0x035FC;
constexpr uint32_t GEMRA_CACHE_BANK_MASK = 0x3;

// What dword Position (bank x 1024 + window index) of a part reads as.
constexpr uint32_t GemraDescriptorCacheMark(bool Transmit, uint32_t Position)
{
    return 0xDC000000u | (Transmit ? 1u << 20 : 0u) | Position;
}

// A read of either window; false for any other offset.
bool GemraDescriptorCacheRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);

}  // namespace sim
