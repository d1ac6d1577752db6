// Module-0 knobs a library test sets on one function for the process it runs in, kept
// beside the host's description: cause-set bits that never latch, and a copper PHY
// register that holds one value whatever is written or reset.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct SimFunction;

struct SimGemraRegisterKnobs {
    uint32_t LostCauses = 0;        // bits of the cause-set register (ICS) that set no cause
    bool PhyRegisterStuck = false;  // the PHY register below reads PhyStuckValue, takes no write
    uint8_t PhyStuckRegister = 0;
    uint16_t PhyStuckValue = 0;
};

// The knobs of the function at Address ("SSSS:BB:DD.F"); knobs set again replace the
// earlier ones.
void SetGemraRegisterKnobs(const std::string& Address, const SimGemraRegisterKnobs& Knobs);
// Every function back to no knobs.
void ClearGemraRegisterKnobs();
// The function's knobs (all off when none were set).
SimGemraRegisterKnobs GemraRegisterKnobsOf(const SimFunction& Function);

}  // namespace sim
