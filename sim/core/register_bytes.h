// Bytes kept four to a word in a register file, from a base offset: the queues and byte
// registers the simulated firmwares keep among their own registers.
#pragma once

#include <cstdint>

#include "sim/core/register_file.h"

namespace sim {

inline uint8_t SimRegisterByte(const SimRegisterFile& R, uint32_t Base, uint32_t Index)
{
    return static_cast<uint8_t>(R.Get(Base + Index / 4 * 4) >> (8 * (Index % 4)));
}

inline void SimSetRegisterByte(SimRegisterFile& R, uint32_t Base, uint32_t Index, uint8_t Byte)
{
    const uint32_t at = Base + Index / 4 * 4;
    const uint32_t shift = 8 * (Index % 4);
    R.Set(at, (R.Get(at) & ~(0xFFu << shift)) | uint32_t{Byte} << shift);
}

}  // namespace sim
