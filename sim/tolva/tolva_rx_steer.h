// Where a module-3 port's receive side puts a frame that reached it: whether its filters
// accept it, the queue and pool they and RSS choose, and the hash RSS computed. The receive
// path asks this of every frame before it writes a descriptor.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

struct SimDeviceVisit;

struct TolvaRxVerdict {
    bool Accept = true;      // false: the filters drop the frame (counted by the caller)
    uint16_t Queue = 0;      // receive queue of the function
    uint16_t Pool = 0;       // pool (virtualisation) the frame belongs to
    uint32_t RssHash = 0;    // hash the descriptor reports, 0 when RSS is off
    bool RssValid = false;   // whether the hash was computed
    uint32_t FilterId = 0;   // the tuple or flow-steering filter that matched, 0: none
    bool FilterMatched = false;
    uint64_t Pools = 0;      // every pool the receive address and VLAN pool filter name
    uint8_t RssType = 0;     // the hash's type as the descriptor reports it, 0 without
};

// The receive filters, tuple and flow-steering filters, pools and RSS of the function in
// the visit applied to one frame as it arrived on the wire (destination MAC first).
TolvaRxVerdict TolvaRxSteer(const SimDeviceVisit& V, std::span<const uint8_t> Frame);

// The pools of the receive address that holds Address (six bytes), 0 when none does.
uint64_t TolvaRxAddressPools(const SimDeviceVisit& V, const uint8_t* Address);

}  // namespace sim
