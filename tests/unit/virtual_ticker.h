// The progress timer of the tests whose engines run until their stop word reads 1: each
// tick is a millisecond of virtual time (the simulated stations act as the clock moves),
// and the run ends when Done says so or the budget of ticks is spent.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/sim_platform.h"
#include "sim/sim_session.h"

namespace simtest {

struct Ticker {
    sim::SimSession* Session = nullptr;
    uint32_t* Stop = nullptr;
    uint64_t Budget = 0;
    std::function<bool()> Done;
};
inline Ticker Ticks;

inline void Tick(void*)
{
    sim::SpendVirtualTime(*Ticks.Session, 1000000);
    if (Ticks.Budget > 0) {
        Ticks.Budget--;
    }
    if (Ticks.Budget == 0 || (Ticks.Done && Ticks.Done())) {
        *Ticks.Stop = 1;
    }
}

}  // namespace simtest
