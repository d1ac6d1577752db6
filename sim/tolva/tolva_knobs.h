// Module-3 knobs a library test sets on one function for the process it runs in, kept
// beside the host's description: the late presence bit of the EEPROM control register,
// and frames lost at a steady rate on the port's wire.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct SimFunction;

struct SimTolvaKnobs {
    // EEC's presence bit shows only 100 us after the last EEPROM word read (the other
    // port's autoload reads the part meanwhile).
    bool EecPresentLate = false;
    // Every that-many-th frame the port sends is lost (0: none).
    uint32_t LoseEvery = 0;
};

// The knobs of the function at Address ("SSSS:BB:DD.F"); knobs set again replace the
// earlier ones and restart the frame count.
void SetTolvaKnobs(const std::string& Address, const SimTolvaKnobs& Knobs);
// Every function back to no knobs.
void ClearTolvaKnobs();
// The function's knobs (all off when none were set).
const SimTolvaKnobs& TolvaKnobsOf(const SimFunction& Function);
// True when the frame the function sends now is one its knobs lose.
bool TolvaKnobsLoseFrame(const SimFunction& Function);

}  // namespace sim
