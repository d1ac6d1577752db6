// The SR-IOV parent's (MAC code 64) link-encryption channel and IPsec tables on the
// simulated wire: the registers that move table entries, the protection a transmitted
// frame gets when its descriptor asks, and what the receive side checks and reports.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

struct SimDeviceVisit;

bool GemraSecurityRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
bool GemraSecurityWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);

// The frame about to leave, protected as its last data descriptor asks: IPsec by the
// association the ring's last advanced context names, then link encryption.
void GemraSecurityTransmit(const SimDeviceVisit& V, const std::array<uint32_t, 4>& Last,
                           const std::array<uint32_t, 4>& Context, std::vector<uint8_t>& Frame);

// What the receive side made of an arriving frame: the advanced descriptor's bits.
struct GemraRxSecurity {
    bool Drop = false;       // strict validation refused it
    bool Rewritten = false;  // Plain holds the frame as it goes on
    uint32_t Dword0 = 0;
    uint32_t Dword2 = 0;
};
GemraRxSecurity GemraSecurityReceive(const SimDeviceVisit& V, std::span<const uint8_t> Frame,
                                     std::vector<uint8_t>& Plain);

}  // namespace sim
