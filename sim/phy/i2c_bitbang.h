// A target on a bit-banged I2C bus: the start and stop conditions, the address byte with
// its direction bit, a register offset and data bytes with acknowledges, sampled on the
// clock edges of the lines a MAC drives through one control register. The target's state
// is a handful of words the caller keeps (in a register file), and the bytes behind each
// device address come from the caller.
#pragma once

#include <cstdint>

namespace sim {

// The bus state between two line changes.
struct SimI2cTargetState {
    uint32_t Lines = 0x3;  // bit 0 the clock, bit 1 the master's data, as last seen
    uint32_t Mode = 0;     // 0 idle, 1 receiving, 2 sending
    uint32_t Bits = 0;     // clock pulses of the byte so far (9 with the acknowledge)
    uint32_t Shift = 0;
    uint32_t Index = 0;    // bytes of the transfer after the start (0 the address)
    uint32_t Device = 0;   // the address byte (bit 0 the direction)
    uint32_t Offset = 0;
    uint32_t Data = 1;     // the target's data line: 1 released
};
constexpr uint32_t SimI2cStateWords = 8;

// The devices behind the bus.
class SimI2cDevices {
public:
    // Whether a device answers at an 8-bit address (bit 0 clear).
    virtual bool Present(uint8_t Address) const = 0;
    virtual uint8_t Read(uint8_t Address, uint8_t Offset) = 0;
    virtual void Write(uint8_t Address, uint8_t Offset, uint8_t Value) = 0;

protected:
    ~SimI2cDevices() = default;
};

// The master changed its lines (clock and data levels it drives, 1 released): the target
// follows. The data level on the bus is the master's and the target's together.
void SimI2cLinesChanged(SimI2cTargetState& State, SimI2cDevices& Devices, bool Clock, bool Data);
inline bool SimI2cBusData(const SimI2cTargetState& State) { return (State.Lines & 0x2) != 0 && State.Data != 0; }

}  // namespace sim
