// Module-3 knobs a library test sets on one function for the process it runs in, kept
// beside the host's description: the late presence bit of the EEPROM control register,
// frames lost at a steady rate on the port's wire, a redirection entry that steers its
// frames one queue low, a firmware that refuses to unmask its events, an IPsec receive
// check that always fails, and a switching loop between the port's pools.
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
    // Frames whose RSS hash picks this redirection entry land one queue below the one the
    // entry names (-1: none), once the entry has steered MisrouteAfter frames right.
    int32_t MisroutedRssEntry = -1;
    uint32_t MisrouteAfter = 0;
    // The newest model's firmware refuses a set-event-mask command that unmasks every
    // event (mask 0); masking still works.
    bool RefuseEventUnmask = false;
    // The port's IPsec receive check finds every protected frame's check value wrong.
    bool IpSecCheckFails = false;
    // A switching loop between the port's pools: a frame from one pool's address to
    // another's arrives with this byte inverted and comes round again each time the
    // receiving queue gives a descriptor back (-1: none).
    int32_t SwitchLoopByte = -1;
};

// The knobs of the function at Address ("SSSS:BB:DD.F"); knobs set again replace the
// earlier ones and restart the frame count.
void SetTolvaKnobs(const std::string& Address, const SimTolvaKnobs& Knobs);
// Every function back to no knobs.
void ClearTolvaKnobs();
// The function's knobs (all off when none were set).
SimTolvaKnobs TolvaKnobsOf(const SimFunction& Function);
// True when the frame the function sends now is one its knobs lose.
bool TolvaKnobsLoseFrame(const SimFunction& Function);
// True when the frame the function's redirection Entry steers now goes one queue low.
bool TolvaKnobsMisroute(const SimFunction& Function, uint32_t Entry);

}  // namespace sim
