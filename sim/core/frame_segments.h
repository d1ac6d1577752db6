// The segmentation offload of a device's transmit side, once for every family: a large
// TCP (or UDP) frame cut into frames of at most the MSS of payload, each with the headers
// copied and their per-segment fields moved on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// Where the headers of the frame lie, as the descriptors describe them.
struct SimSegmentation {
    size_t IpStart = 0;    // the IPv4 header
    size_t L4Start = 0;    // the TCP or UDP header
    size_t HeaderEnd = 0;  // the payload
    size_t Mss = 0;
    bool Tcp = true;
};

// The segments, in order: the headers before each piece of the payload, the IPv4 total
// length and identification (+1 a segment) and the TCP sequence number moved on (FIN and
// PSH only on the last), or the UDP length. Checksums are left to the caller. Empty when
// the headers do not fit the frame, there is no payload or no MSS: the frame leaves whole.
std::vector<std::vector<uint8_t>> SimFrameSegments(std::span<const uint8_t> Frame, const SimSegmentation& Where);

}  // namespace sim
