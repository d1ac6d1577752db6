// Where a module-0 port's receive side puts a frame its address filters took: the queue
// the EtherType filters, the receive-address pools, the five-tuple filters and RSS choose,
// and the hash RSS computed, as the multiple-queue, filter and RSS registers say.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

struct SimDeviceVisit;

struct GemraRxVerdict {
    uint32_t Queue = 0;
    uint32_t HashType = 0;  // 0 without a hash
    uint32_t Hash = 0;
    uint32_t PacketType = 0;  // the advanced write-back's bits for the EtherType filter that matched
};

// Whether a valid receive address of the port holds Destination (6 bytes, wire order),
// with that entry's pool field (bits 18-25 of its high word) in *PoolField when asked.
bool GemraReceiveAddressHolds(const SimDeviceVisit& V, const uint8_t* Destination, uint32_t* PoolField = nullptr);

// Frame is at least an Ethernet header, destination first.
GemraRxVerdict GemraRxSteer(const SimDeviceVisit& V, std::span<const uint8_t> Frame);

}  // namespace sim
