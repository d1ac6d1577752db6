// The module-3 device's link-encryption, IPsec and FCoE offloads on the simulated wire: what
// the transmit side does to a frame its descriptors mark, and what the receive side checks,
// restores and reports of a frame that arrives protected.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

struct SimDeviceVisit;

// What a transmit context descriptor asks of these offloads.
struct TolvaTxSecurity {
    uint32_t SaIndex = 0;
    bool Esp = false;
    bool Encrypt = false;
    bool Fcoe = false;
    uint32_t FcoeLength = 0;  // the FC frame's length as the context gives it: its low 9 bits
};
TolvaTxSecurity TolvaTxSecurityOf(const std::array<uint32_t, 4>& Context);

// The offloads the packet's last data descriptor and its context ask for, applied to the
// frame about to leave (IpStart: where the context puts the IP header).
void TolvaSecurityTransmit(const SimDeviceVisit& V, const std::array<uint32_t, 4>& Data,
                           const TolvaTxSecurity& Context, size_t IpStart, std::vector<uint8_t>& Frame);

// What the receive side made of an arriving frame.
struct TolvaRxSecurity {
    bool Drop = false;        // strict validation refused it
    bool Rewritten = false;   // Plain holds the frame as it goes on
    uint32_t Status = 0;      // descriptor dword 2 bits
    uint32_t PacketType = 0;  // descriptor dword 0 bits
    uint32_t Errors = 0;      // error bits, before their shift
};
TolvaRxSecurity TolvaSecurityReceive(const SimDeviceVisit& V, std::span<const uint8_t> Frame,
                                     std::vector<uint8_t>& Plain);

}  // namespace sim
