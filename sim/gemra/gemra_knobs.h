// Module-0 knobs a library test sets on one function for the process it runs in, kept
// beside the host's description: how long a Shadow RAM commit keeps the flash at work.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

struct SimFunction;

// A commit that never ends.
constexpr uint32_t GemraCommitNeverEnds = UINT32_MAX;

struct SimGemraKnobs {
    // A Shadow RAM commit of jarko or jesko keeps its NVM control register's bit 22 set (and
    // the old bank reported valid) for that many milliseconds of the host's clock (0: it
    // ends at once; GemraCommitNeverEnds: it never does).
    uint32_t CommitMs = 0;
};

// The knobs of the function at Address ("SSSS:BB:DD.F"); knobs set again replace the
// earlier ones.
void SetGemraKnobs(const std::string& Address, const SimGemraKnobs& Knobs);
// Every function back to no knobs.
void ClearGemraKnobs();
// The function's knobs (all off when none were set).
SimGemraKnobs GemraKnobsOf(const SimFunction& Function);

}  // namespace sim
