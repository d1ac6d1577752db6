// Little-endian fields in byte buffers, the layout of every record the simulated devices
// read and write (descriptors, snapshots, state slots, NVM words). At is a byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sim::le {

inline uint16_t Get16(std::span<const uint8_t> Bytes, size_t At)
{
    return static_cast<uint16_t>(Bytes[At] | Bytes[At + 1] << 8);
}
inline uint32_t Get32(std::span<const uint8_t> Bytes, size_t At)
{
    return Get16(Bytes, At) | uint32_t{Get16(Bytes, At + 2)} << 16;
}
inline void Put16(std::span<uint8_t> Bytes, size_t At, uint16_t Value)
{
    Bytes[At] = static_cast<uint8_t>(Value);
    Bytes[At + 1] = static_cast<uint8_t>(Value >> 8);
}
inline void Put32(std::span<uint8_t> Bytes, size_t At, uint32_t Value)
{
    Put16(Bytes, At, static_cast<uint16_t>(Value));
    Put16(Bytes, At + 2, static_cast<uint16_t>(Value >> 16));
}

}  // namespace sim::le
