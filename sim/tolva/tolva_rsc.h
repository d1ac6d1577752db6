// Receive-side coalescing of the simulated module-3 device: on a queue whose RSC control
// enables it, consecutive in-order TCP/IPv4 segments of a flow are joined into one frame
// that the queue receives when the flow's burst ends, its descriptor counting the
// segments it holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

struct SimDeviceVisit;

// The queue's RSC control (in its receive block): bit 0 enables coalescing.
constexpr uint32_t TOLVA_Q_RSC_CONTROL = 0x2C;
constexpr uint32_t TOLVA_RSC_ENABLE = 1u << 0;
// The advanced write-back's count of coalesced segments (dword 0, bits 17-20).
constexpr uint32_t TOLVA_RXD_RSC_COUNT_SHIFT = 17;
constexpr uint32_t TOLVA_RXD_RSC_COUNT_MASK = 0xF;

struct TolvaRscFrame {
    std::vector<uint8_t> Bytes;
    uint32_t Segments = 0;
};

// A frame steered to Queue: true when coalescing took it (nothing to receive now). The
// flows it closes, in order, go to Closed, to be received before the frame when it was not
// taken.
bool TolvaRscReceive(SimDeviceVisit& V, uint32_t Queue, std::span<const uint8_t> Frame,
                     std::vector<TolvaRscFrame>* Closed);

}  // namespace sim
