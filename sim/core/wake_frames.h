// What a device's wake-up filters see in an arriving frame, for every family: whether it
// is a magic packet for the station (six 0xFF bytes and then the station's address sixteen
// times, anywhere in the frame, in a frame to the station or to a group), sent to the
// station's address exactly, to a multicast group, or to everyone. Each device maps these
// to its own status bits.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sim {

struct SimWakeMatch {
    bool Magic = false;
    bool Exact = false;
    bool Multicast = false;
    bool Broadcast = false;
};

SimWakeMatch SimWakeMatchOf(std::span<const uint8_t> Frame, const std::array<uint8_t, 6>& Station);

}  // namespace sim
