// The simulated module-7 device's bit-bang register: the serial-flash part of sim/flash on
// its lines (bit 0 enabled, 1 chip enable released, 3 clock, 5 data out, 7 data in), over
// the adapter's flash. The second generation has it as the plain register 0x83110, the
// others behind the RDA window (0xB6820-0xB6B04), one semaphore-guarded transaction per
// read or write of the 64-bit register.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/uvo/uvo_hardware.h"

namespace sim {

struct SimUvoDevice;
struct SimFunction;

// What one process keeps of a function's lines and part between accesses (the part's
// command in flight, its status and write-enable latch): a real part forgets them when
// its power goes, as this one does with the process.
class SimUvoBitBang;
struct SimUvoBitBangDeleter {
    void operator()(SimUvoBitBang* BitBang) const;
};
using SimUvoBitBangState = std::unique_ptr<SimUvoBitBang, SimUvoBitBangDeleter>;

// Whether a write to Offset belongs to the bit-bang register or to the RDA window's
// command register (the window's other registers keep their values as plain ones).
// Every write asks: the offsets are compared before anything else.
bool SimUvoHasPlainBitBangRegister(const SimFunction& Function);
inline bool SimUvoTakesBitBangWrite(const SimFunction& Function, uint32_t Offset)
{
    return (Offset == UVO_REG_BIT_BANG || Offset == UVO_REG_RDA_COMMAND) &&
           (Offset == UVO_REG_BIT_BANG) == SimUvoHasPlainBitBangRegister(Function);
}
// That write: the register's lines move (the value read back carries the part's data bit
// in bit 7), or the RDA command runs at once and leaves its status, error word and data.
void SimUvoBitBangWrite(SimUvoDevice& Device, SimUvoBitBangState& State, uint32_t Offset, uint32_t Value);

}  // namespace sim
