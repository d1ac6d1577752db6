// Registers that every function of one adapter shares (the software and firmware
// semaphores, the EEPROM interface and its image): they live in the register file of the
// adapter's lead function, so that what one function takes or writes the others see.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "sim/core/device_store.h"

namespace sim {

// The function whose device holds Offset for Function: the adapter's lead for a shared
// register, Function itself for the rest.
inline const SimFunction& SimRegisterOwner(const SimHost& Host, const SimFunction& Function, uint32_t Offset,
                                           std::span<const uint32_t> Shared, bool (*Belongs)(const SimFunction&))
{
    return std::find(Shared.begin(), Shared.end(), Offset) != Shared.end() ? AdapterLead(Host, Function, Belongs)
                                                                             : Function;
}

// Whether a knob is set on any function of Function's adapter: a knob of an adapter-wide
// part (its EEPROM) acts whichever function it was set on.
template <typename Knob>
bool SimAdapterKnob(const SimHost& Host, const SimFunction& Function, bool (*Belongs)(const SimFunction&), Knob Set)
{
    for (const SimFunction& other : Host.Functions) {
        if (other.Segment == Function.Segment && other.Bus == Function.Bus && other.Device == Function.Device &&
            Belongs(other) && Set(other)) {
            return true;
        }
    }
    return false;
}

}  // namespace sim
