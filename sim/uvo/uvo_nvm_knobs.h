// The NVM side's knobs of a simulated module-7 adapter, held with its lead function's
// description in host.json: the table of knobs is the one place that names, reads, writes,
// checks and prints them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/sim_host.h"
#include "sim/sim_json_fields.h"

namespace sim {

struct SimSession;

const char* SimUvoFlashModeText(SimUvoFlashMode Mode);

// The adapter's knobs: its lead function's (null when that has no description).
SimUvoNvmKnobs* SimUvoNvmKnobsOf(SimSession& Session, const SimFunction& Function);
// The host.json section of the knobs (those apart from their defaults) and back; a bad
// field is refused with its path.
nlohmann::json SimUvoNvmKnobsToJson(const SimUvoNvmKnobs& Knobs);
SimUvoNvmKnobs SimUvoNvmKnobsFromJson(const Fields& Object);
bool SimUvoIsNvmKnob(const std::string& Field);
// One vornsim set key of the knobs; false with a reason.
bool SimUvoApplyNvmKnob(SimUvoNvmKnobs& Knobs, const std::string& Field, const std::string& Value,
                        std::string* Reason);
// The knobs that differ from their defaults, as " key=value" each (for vornsim show).
std::string SimUvoNvmKnobsText(const SimUvoNvmKnobs& Knobs);

struct SimUvoKnobHelp {
    const char* Key;
    const char* Text;
};
// The keys for vornsim --help, in table order.
std::span<const SimUvoKnobHelp> SimUvoNvmKnobHelp();

}  // namespace sim
