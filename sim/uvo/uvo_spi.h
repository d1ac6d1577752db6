// The simulated module-7 flash controller: 64-byte page reads and writes and 4 KB sector
// erases of the flash part by register, answering what a blank flash leaves the host.
#pragma once

#include <cstdint>
#include <cstring>

namespace sim {

struct SimUvoDevice;
struct SimUvoNvmKnobs;
class SimRegisterFile;

// The flash mode and window of the knobs in the flash access (0xB6108 bits 6 and 7) and
// exposure (0x9DE74 bit 3) registers.
void SimUvoPublishFlashMode(SimRegisterFile& Registers, const SimUvoNvmKnobs& Knobs);

constexpr bool SimUvoIsSpiRegister(uint32_t Offset) { return Offset >= 0xB7020 && Offset <= 0xB7300; }
// Whether a write inside the controller's block starts an operation (the control register
// with a start value): that one runs on the device, the others only keep their values.
bool SimUvoSpiStarts(uint32_t Offset, uint32_t Value);
void SimUvoSpiStart(SimUvoDevice& Device);
void SimUvoSpiStore(SimRegisterFile& Registers, uint32_t Offset, uint32_t Value);
// A read inside the block: the data port gives the next dword of the page read.
uint32_t SimUvoSpiRead(SimRegisterFile& Registers, uint32_t Offset);

// BAR 0 from the flash window on (0x1000000): the flash itself while 0x9DE74 bit 3 shows
// it exposed, all ones while not; writes are not taken.
constexpr bool SimUvoIsFlashWindow(uint64_t Offset) { return Offset >= 0x1000000; }
void SimUvoAccessFlashWindow(SimUvoDevice& Device, uint64_t Offset, uint8_t* Bytes, uint64_t Length, bool Write);

}  // namespace sim
