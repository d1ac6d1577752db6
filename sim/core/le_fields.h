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
inline uint64_t Get64(std::span<const uint8_t> Bytes, size_t At)
{
    return Get32(Bytes, At) | uint64_t{Get32(Bytes, At + 4)} << 32;
}
// A field of Width bits (at most 64) from bit Lsb of a packed record such as a queue
// context; bits past the record read as 0.
inline uint64_t Bits(std::span<const uint8_t> Bytes, uint32_t Lsb, uint32_t Width)
{
    uint64_t value = 0;
    for (uint32_t bit = 0; bit < Width; bit++) {
        const uint32_t at = Lsb + bit;
        if (at / 8 < Bytes.size() && (Bytes[at / 8] >> (at % 8) & 1) != 0) {
            value |= uint64_t{1} << bit;
        }
    }
    return value;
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

inline void Put64(std::span<uint8_t> Bytes, size_t At, uint64_t Value)
{
    Put32(Bytes, At, static_cast<uint32_t>(Value));
    Put32(Bytes, At + 4, static_cast<uint32_t>(Value >> 32));
}

}  // namespace sim::le
