// The simulated module-0 data path: transmit rings walked in DMA memory when their tail is
// written, frames handed to the shared wire by the port's loopback and link, and the
// receive side that filters each arriving frame by address, checks its protection and
// writes it into the ring of the queue the steering chooses, in that queue's descriptor
// form, counting the statistics of both sides.
#pragma once

#include <cstdint>
#include <cstddef>
#include <optional>
#include <span>

namespace sim {

struct SimDeviceVisit;
struct SimSession;

// A register write the data path acts on (a transmit tail): true when it took it. On the
// parts with a QAV scheduler running, the scheduler takes the tails of its queues.
bool GemraLanRegisterWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// A transmit ring whose registers start at Block of the port's file walked to Tail: the
// port's own, or VF Vf's, whose frames leave through its parent's port and count on its
// statistics too; the frames it sent.
uint32_t GemraLanTransmitRing(SimDeviceVisit& V, uint32_t Block, uint32_t Tail, std::optional<uint32_t> Vf);
// Whether queue 0's ring has room now for a frame of that many bytes.
bool GemraLanReceiveFits(const SimDeviceVisit& V, size_t Bytes);
// A frame that reached the port from the wire.
void GemraLanReceive(SimDeviceVisit& V, std::span<const uint8_t> Frame, bool BadCrc);
// After an access outside every visit: the frames it sent down cables arrive.
void GemraLanDeliver(SimSession& Session);

}  // namespace sim
