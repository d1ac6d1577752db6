// The simulated module-3 data path: transmit rings walked in DMA memory when their tail is
// written, frames handed to the wire by the port's loopback and link, and the receive side
// that steers each arriving frame to a queue and writes it into that queue's ring with its
// status, errors and length, counting the statistics registers of both sides.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

struct SimDeviceVisit;
struct SimSession;

// A register write the data path acts on (a transmit tail): true when it took it.
bool TolvaLanRegisterWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// A frame that reached the port from the wire.
void TolvaLanReceive(SimDeviceVisit& V, std::span<const uint8_t> Frame, bool BadCrc);
// After an access outside every visit: the frames it sent down cables arrive.
void TolvaLanDeliver(SimSession& Session);

// Whether an offset is a transmit tail (a cheap range test for the register path).
inline bool TolvaIsLanRegister(uint32_t Offset)
{
    constexpr uint32_t firstTail = 0x6018;
    return Offset - firstTail < 0x40 * 128 && (Offset - firstTail) % 0x40 == 0;
}

}  // namespace sim
