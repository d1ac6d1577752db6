// Where a module-0 port's receive side puts a frame its address filters took: the queue
// the receive-address pools, the five-tuple filters and RSS choose, and the hash RSS
// computed, as the multiple-queue, filter and RSS registers say.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

struct SimDeviceVisit;

struct GemraRxVerdict {
    uint32_t Queue = 0;
    uint32_t HashType = 0;  // 0 without a hash
    uint32_t Hash = 0;
};

// Frame is at least an Ethernet header, destination first.
GemraRxVerdict GemraRxSteer(const SimDeviceVisit& V, std::span<const uint8_t> Frame);

}  // namespace sim
