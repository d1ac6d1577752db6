// Module-0 knobs a library test sets on one function for the process it runs in, kept
// beside the host's description: a darvi or dasol board whose NVM is an EEPROM in place of
// its protected flash, a circuit breaker whose receive side fails on its own, and QAV
// queues that fall to half their shaped rate after a number of frames.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct SimFunction;

struct SimGemraMngKnobs {
    // The board of a part that keeps its NVM in the protected flash carries an SPI EEPROM
    // instead (EECD reports no flash).
    bool NvmInEeprom = false;
    // The circuit breaker's receive side takes no frame, whatever its rule says; its
    // transmit side works.
    bool CircuitBreakerReceiveOpen = false;
    // Once the receive rule has handed frames to the manageability side, a rewrite that
    // takes that bit away is ignored: it goes on taking them.
    bool CircuitBreakerReceiveLatched = false;
    // After that many frames launched by the QAV scheduler, a shaped queue needs twice
    // its idle slope's time per frame (0: never).
    uint64_t QavSlowAfter = 0;
};

// The knobs of the function at Address ("SSSS:BB:DD.F"); knobs set again replace the
// earlier ones.
void SetGemraMngKnobs(const std::string& Address, const SimGemraMngKnobs& Knobs);
// Every function back to no knobs.
void ClearGemraMngKnobs();
// The function's knobs (all off when none were set).
SimGemraMngKnobs GemraMngKnobsOf(const SimFunction& Function);

}  // namespace sim
