// The simulated module-0 packet buffer behind the line register: a read loads a 16-byte
// line of the region into the data registers, a write stores them into it. Its bytes
// live in the device's register file, above the registers. The older generations split it
// by their allocation register and show it through a register window.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

// The line register was written: true when it took the write.
bool GemraPacketBufferWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// The allocation register of a generation that splits its buffer by it; false otherwise.
bool GemraPacketBufferRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
// The allocation register's reset value on the generations that split their buffer by it.
void GemraPacketBufferResetRegisters(const SimFunction& Function, SimRegisterValues& Registers);
// True when Offset falls in the generation's register window onto its buffer: the dword
// there is the function's own buffer memory, whatever register the later generations keep
// at that offset.
bool GemraInPacketBufferWindow(const SimFunction& Function, uint32_t Offset);
// An access through that window (only for offsets in it).
uint32_t GemraPacketBufferWindowRead(const SimDeviceVisit& V, uint32_t Offset);
void GemraPacketBufferWindowWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);

}  // namespace sim
