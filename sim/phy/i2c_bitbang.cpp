// The bit-banged I2C target: edges of the clock and data lines move a small state machine
// that receives the address, offset and data bytes and sends the bytes read.
#include "sim/phy/i2c_bitbang.h"

namespace sim {

namespace {

enum : uint32_t { Idle = 0, Receiving = 1, Sending = 2 };

void Start(SimI2cTargetState& S)
{
    S.Mode = Receiving;
    S.Bits = 0;
    S.Shift = 0;
    S.Index = 0;
    S.Data = 1;
}

// A whole byte came in: the acknowledge it gets, and what it means.
bool TakeByte(SimI2cTargetState& S, SimI2cDevices& Devices)
{
    const uint8_t byte = static_cast<uint8_t>(S.Shift);
    if (S.Index == 0) {
        S.Device = byte;
        return Devices.Present(static_cast<uint8_t>(byte & 0xFE));
    }
    if (S.Index == 1) {
        S.Offset = byte;
        return true;
    }
    Devices.Write(static_cast<uint8_t>(S.Device & 0xFE), static_cast<uint8_t>(S.Offset), byte);
    S.Offset = (S.Offset + 1) & 0xFF;
    return true;
}

void LoadByte(SimI2cTargetState& S, SimI2cDevices& Devices)
{
    S.Shift = Devices.Read(static_cast<uint8_t>(S.Device & 0xFE), static_cast<uint8_t>(S.Offset));
    S.Offset = (S.Offset + 1) & 0xFF;
    S.Bits = 0;
    S.Data = (S.Shift >> 7) & 1;
}

void ClockFell(SimI2cTargetState& S, SimI2cDevices& Devices)
{
    if (S.Mode == Receiving) {
        if (S.Bits == 8) {
            // The acknowledge clock comes next: pull the line low for a byte taken.
            S.Data = TakeByte(S, Devices) ? 0 : 1;
            if (S.Data != 0) {
                S.Mode = Idle;
            }
        } else if (S.Bits == 9) {
            S.Data = 1;
            const bool reading = S.Index == 0 && (S.Device & 1) != 0;
            S.Index++;
            S.Bits = 0;
            S.Shift = 0;
            if (reading) {
                S.Mode = Sending;
                LoadByte(S, Devices);
            }
        }
        return;
    }
    if (S.Mode == Sending) {
        if (S.Bits == 9) {
            LoadByte(S, Devices);  // the master asked for the next byte
        } else if (S.Bits < 8) {
            S.Data = (S.Shift >> (7 - S.Bits)) & 1;
        } else {
            S.Data = 1;  // the master's acknowledge
        }
    }
}

void ClockRose(SimI2cTargetState& S, bool Data)
{
    if (S.Mode == Receiving) {
        if (S.Bits < 8) {
            S.Shift = (S.Shift << 1 | (Data ? 1 : 0)) & 0xFF;
        }
        S.Bits++;
    } else if (S.Mode == Sending) {
        S.Bits++;
        // A high line at the acknowledge ends the read.
        if (S.Bits == 9 && Data) {
            S.Mode = Idle;
            S.Data = 1;
        }
    }
}

}  // namespace

void SimI2cLinesChanged(SimI2cTargetState& S, SimI2cDevices& Devices, bool Clock, bool Data)
{
    const bool clockBefore = (S.Lines & 0x1) != 0;
    const bool masterDataBefore = (S.Lines & 0x2) != 0;
    S.Lines = (Clock ? 0x1u : 0) | (Data ? 0x2u : 0);
    if (clockBefore && Clock) {
        // The master's data moving while the clock is high: a start (falling) or a stop.
        if (masterDataBefore && !Data) {
            Start(S);
        } else if (!masterDataBefore && Data) {
            S.Mode = Idle;
            S.Data = 1;
        }
    } else if (clockBefore && !Clock) {
        ClockFell(S, Devices);
    } else if (!clockBefore && Clock) {
        ClockRose(S, SimI2cBusData(S));
    }
}

}  // namespace sim
