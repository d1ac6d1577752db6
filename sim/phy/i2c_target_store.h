// A bit-banged I2C target's state kept in a device's register file: eight words from a base
// offset, each stored with bit 31 set so that a word never written keeps its power-up value.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"
#include "sim/phy/i2c_bitbang.h"

namespace sim {

inline SimI2cTargetState SimI2cLoadTarget(const SimDeviceVisit& V, uint32_t Base)
{
    SimI2cTargetState state;
    uint32_t* words[SimI2cStateWords] = {&state.Lines, &state.Mode,   &state.Bits,   &state.Shift,
                                        &state.Index, &state.Device, &state.Offset, &state.Data};
    for (uint32_t i = 0; i < SimI2cStateWords; i++) {
        const uint32_t stored = V.Get(Base + 4 * i);
        if ((stored & 0x80000000u) != 0) {
            *words[i] = stored & 0x7FFFFFFFu;
        }
    }
    return state;
}

inline void SimI2cStoreTarget(SimDeviceVisit& V, uint32_t Base, const SimI2cTargetState& State)
{
    const uint32_t words[SimI2cStateWords] = {State.Lines, State.Mode,   State.Bits,   State.Shift,
                                              State.Index, State.Device, State.Offset, State.Data};
    for (uint32_t i = 0; i < SimI2cStateWords; i++) {
        V.Set(Base + 4 * i, words[i] | 0x80000000u);
    }
}

}  // namespace sim
