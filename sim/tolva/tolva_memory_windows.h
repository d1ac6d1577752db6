// The module-3 device's packet buffer and descriptor cache behind their register windows.
#pragma once

#include <cstdint>

namespace sim {

struct SimDeviceVisit;

// A write of one of the windows' command registers (TolvaIsMemoryWindowRegister).
void TolvaMemoryWindowWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// A byte-addressed word of the packet buffer's receive (Transmit false) or transmit part.
uint32_t TolvaPacketBufferWord(const SimDeviceVisit& V, bool Transmit, uint32_t ByteAddress);
// A word of the descriptor cache's receive or transmit part, as the device holds it (for
// tests, which fill it as the device's fetches would).
uint32_t TolvaDescriptorCacheWord(const SimDeviceVisit& V, bool Transmit, uint32_t Index);
void SetTolvaDescriptorCacheWord(SimDeviceVisit& V, bool Transmit, uint32_t Index, uint32_t Value);

}  // namespace sim
